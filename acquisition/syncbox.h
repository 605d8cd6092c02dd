#pragma once
// The sync device of an acquiring system, reached by its index: the process-wide table of open
// sync devices and the calls the acquisition start makes on them. Used by the acquisition thread
// only.

#include <cstdint>
#include <string_view>

#include "platform/api/qvxsync_types.h"

namespace syncbox {

// The handle of the device of the index. The first look-up of an index opens the device; a
// device that does not open keeps a null handle and is not opened again, so that every later
// call on it fails with the library's own answer.
sb_device_handle device(uint64_t index);

// Throws std::runtime_error "<call> failed with error <result>" unless the result is 0.
void check(int32_t result, std::string_view call);

// The calls of the start, each failing with its call text.
void set_trigger_polarity(uint64_t index, sb_trigger_polarity polarity);
void set_trigger_status(uint64_t index, sb_trigger_status status);
// The device's own clock: the internal source at a frequency, or the external source.
void set_internal_clock(uint64_t index, uint64_t frequency_hz);
void set_external_clock(uint64_t index);

} // namespace syncbox
