#pragma once
// What the emulated board API knows of the sync devices: it asks the sync-device library of the
// process (libQVXsync.so, the one the program loaded, else the one beside this library), as a
// driver would ask the hardware.

#include "platform/qvxapi/emulator.h"

namespace qvxemu::sync_devices {

// A sync device is connected (the sync library counts at least one).
bool connected();

// The board is tied into a live sync-device system whose device (index 0) has not enabled its
// trigger yet: its records are held back.
bool holds_trigger(const board_t* board);

} // namespace qvxemu::sync_devices
