#pragma once
// What the sync-device stand-in offers tests beyond the library's own entries: the settings each
// emulated device was given, and opening that fails on request (the program never calls these).

#include "platform/api/qvxsync_types.h"

#include <cstdint>

struct qvxsync_emulated_device_state {
    sb_clock_config clock;        // the last clock setting
    sb_trigger_polarity polarity; // the last trigger polarity
    sb_trigger_status status;     // the last trigger status
    uint32_t clock_calls;         // how many times each was set
    uint32_t polarity_calls;
    uint32_t status_calls;
};

// 0 and *state filled for an emulated device index, else -1.
using qvxsync_emulated_device_state_t = int32_t (*)(uint64_t index, qvxsync_emulated_device_state* state);
inline constexpr const char* qvxsync_emulated_device_state_name = "qvxsync_emulated_device_state";

// From now on sb_device_open answers `result` without opening anything (the handle is left as
// it was); 0 lets it open again. Returns 0.
using qvxsync_emulated_open_fault_t = int32_t (*)(int32_t result);
inline constexpr const char* qvxsync_emulated_open_fault_name = "qvxsync_emulated_open_fault";

// How many times sb_device_open was called since the library was loaded.
using qvxsync_emulated_open_calls_t = uint64_t (*)();
inline constexpr const char* qvxsync_emulated_open_calls_name = "qvxsync_emulated_open_calls";

// Plugs or unplugs emulated devices while the program runs: from now on there are `count`
// devices (at most 8; -1 goes back to QVXSYNC_EMULATED_DEVICES). Handles of unplugged devices
// answer -2 until they are plugged again. Returns 0, or -1 for a count above 8.
using qvxsync_set_device_count_t = int32_t (*)(int64_t count);
inline constexpr const char* qvxsync_set_device_count_name = "qvxsync_set_device_count";
