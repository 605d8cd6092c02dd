#pragma once
// Extra exports of the emulated board API library for tests of sync-device systems. The
// program never calls them; a test finds them in the loaded library by name.
//
// - int32_t qvxemu_choose_sync_system_id(uint32_t system_id): from now on
//   KorvelCreateQVXsyncSystemBySerialNumber answers this id for a system it creates (one that
//   takes an id in use creates nothing); 0 goes back to the number of systems + 1. Returns 0.
// - int32_t qvxemu_last_sync_serials(char* buffer, uint32_t capacity): the entries of the last
//   KorvelCreateQVXsyncSystemBySerialNumber call, as it received them (a marker entry too), each
//   followed by a NUL; writes what fits of them into the buffer and returns the bytes they take
//   (more than `capacity` when the buffer was short), -1 when there was no such call. A null
//   buffer with capacity 0 only measures.
//
// - int32_t qvxemu_set_sync_cable(uint32_t system_id, uint32_t board_id, int32_t clock,
//   int32_t trigger): the sync device's external clock cable (clock) and trigger cable (trigger)
//   to that board are plugged (non-zero) or not; every cable is plugged until a test says
//   otherwise. KorvelTestQVXsyncExtClockConnection / KorvelTestQVXsyncTrigConnection answer 1
//   for a plugged cable and 0 for an unplugged one or a null sync-device or board handle.
//   Returns 0, or -1 for no such board.
// - int32_t qvxemu_set_sync_cable_delay(uint32_t milliseconds): each cable test takes that long
//   from now on (0: none). Returns 0.
//
// Creating a sync-device system needs a connected sync device (libQVXsync.so counts one); the
// boards of a live sync-device system deliver no records until device 0 enables its trigger.
//
// The handle and count of that call are in its recorded arguments (qvxemu_last_call_args).
// qvxemu_reset also releases every sync-device system.

#include <cstdint>

using qvxemu_choose_sync_system_id_t = int32_t (*)(uint32_t system_id);
using qvxemu_last_sync_serials_t = int32_t (*)(char* buffer, uint32_t capacity);
using qvxemu_set_sync_cable_t = int32_t (*)(uint32_t system_id, uint32_t board_id, int32_t clock, int32_t trigger);
using qvxemu_set_sync_cable_delay_t = int32_t (*)(uint32_t milliseconds);
