#pragma once
// Subscribes a page's member to a hub event. The hub keeps its callbacks until the owning window
// erases them, which may be after the page is gone, so the callback holds a guarded pointer.

#include "model/notifier.h"

#include <QPointer>
#include <QVariant>

// The hub's channel events as the channel pages publish them and the acquire page reads them: 5
// when a channel became enabled, 6 when it became disabled (the enumerator names in the hub
// header read the other way round).
constexpr auto event_channel_enabled = static_cast<notification_t>(5);
constexpr auto event_channel_disabled = static_cast<notification_t>(6);

template <class Page>
void subscribe_page(Page* page, notification_t id, void (Page::*member)(QVariant), uint32_t system_id,
                    uint64_t window_id) {
    QPointer<Page> self(page);
    notifier::instance().subscribe(
        id,
        [self, member](QVariant value) {
            if (self)
                (self.data()->*member)(std::move(value));
        },
        system_id, window_id);
}
