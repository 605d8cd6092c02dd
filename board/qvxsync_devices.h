#pragma once
// The sync devices as the systems page and the sync connection tests see them: how many are
// connected, the handle of an opened one, and its model digit. Safe to call from any thread
// (the connection tests run on a worker).

#include "platform/api/qvxsync_types.h"

#include <cstddef>
#include <optional>

namespace qvxsync_devices {

// The number of connected sync devices; 0 when the library or its entry is missing or fails.
size_t count();

// The handle of the device of the index, opened on first use and never closed; null while it
// does not open (a later call tries again, so that a device plugged in late is found).
sb_device_handle handle(size_t index);

// The model digit of a device: the third character of its serial number, read into a zeroed
// 3-byte buffer; empty when the read fails or gives no printable character there.
std::optional<char> model_digit(sb_device_handle device);

} // namespace qvxsync_devices
