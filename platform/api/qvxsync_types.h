#pragma once
// The types exchanged with the sync-device library QVXsync.dll, laid out as the library has them.

#include <cstddef>
#include <cstdint>
#include <type_traits>

// An opened sync device; null means no device.
struct sb_device;
using sb_device_handle = sb_device*;

// A version filled by the library: three numbers and a NUL-terminated text (the program reads
// only the text).
struct sb_version {
    int32_t major_version;
    int32_t minor_version;
    int32_t revision;
    char text[32];
};

enum sb_clock_source : int32_t {
    sb_clock_source_internal = 0,
    sb_clock_source_external = 1,
};

enum sb_trigger_polarity : int32_t {
    sb_trigger_polarity_rising = 0,
    sb_trigger_polarity_falling = 1,
};

enum sb_trigger_status : int32_t {
    sb_trigger_status_disabled = 0,
    sb_trigger_status_enabled = 1,
};

// The device's clock setting, passed by value.
struct sb_clock_config {
    sb_clock_source source;
    int64_t frequency_hz;
};

static_assert(sizeof(sb_device_handle) == 8);
static_assert(std::is_standard_layout_v<sb_version> && std::is_trivially_copyable_v<sb_version>);
static_assert(sizeof(sb_version) == 44 && offsetof(sb_version, major_version) == 0 &&
              offsetof(sb_version, minor_version) == 4 && offsetof(sb_version, revision) == 8 &&
              offsetof(sb_version, text) == 12);
static_assert(sizeof(sb_clock_source) == 4 && sizeof(sb_trigger_polarity) == 4 && sizeof(sb_trigger_status) == 4);
static_assert(std::is_standard_layout_v<sb_clock_config> && std::is_trivially_copyable_v<sb_clock_config>);
static_assert(sizeof(sb_clock_config) == 16 && offsetof(sb_clock_config, source) == 0 &&
              offsetof(sb_clock_config, frequency_hz) == 8);
