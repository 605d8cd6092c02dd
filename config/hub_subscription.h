#pragma once
// The hub's channel events as the channel pages publish them and the acquire page reads them: 5
// when a channel became enabled, 6 when it became disabled (the enumerator names in the hub
// header read the other way round). Both carry the channel's number in its system, from 1.

#include "model/notifier.h"

constexpr auto event_channel_enabled = static_cast<notification_t>(5);
constexpr auto event_channel_disabled = static_cast<notification_t>(6);
