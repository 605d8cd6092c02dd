#pragma once
// The plain types that cross the board API boundary.

#include <cstddef>
#include <cstdint>

// The board API's 32-bit result code: 512 is success, every other value a failure or a
// wait result (the codes and their texts are in board/return_codes.h).
using RETURN_CODE = uint32_t;

// An opaque board handle of the board API; null means no board.
using HANDLE = void*;

// The record KorvelGetPowerMonitorChannels fills for each channel, 52 bytes: the unit code,
// the channel's NUL-terminated name, then its reading, nominal value and limits in that unit.
struct power_monitor_record {
    int32_t unit;
    char name[32];
    int32_t reading;
    int32_t nominal;
    int32_t upper_limit;
    int32_t lower_limit;
};
static_assert(sizeof(power_monitor_record) == 52);
static_assert(offsetof(power_monitor_record, reading) == 36 && offsetof(power_monitor_record, lower_limit) == 48);
