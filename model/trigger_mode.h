#pragma once
// The trigger mode of a system: the index of the main menu's trigger-mode list. It is stored in
// the trigger configuration and travels on the notification hub between the main menu and the
// trigger page, which treats the value as opaque.

#include <QMetaType>

#include <cstdint>

enum class trig_mode_t : int32_t {
    automatic = 0,
    normal = 1,
};

Q_DECLARE_METATYPE(trig_mode_t)
