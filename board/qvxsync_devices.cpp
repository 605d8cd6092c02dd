// The sync devices of the systems page and of the connection tests.
#include "board/qvxsync_devices.h"

#include "board/qvxsync_binding.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace qvxsync_devices {

// Failures are reported as absence: no devices, a null handle or no digit. Opened handles stay in
// one map, under a lock held across the open, so two threads cannot open the same index twice.
size_t count() {
    uint64_t n = 0;
    if (::sb_get_device_count(&n) != 0)
        return 0;
    return size_t(n);
}

sb_device_handle handle(size_t index) {
    static std::mutex mutex;
    static std::map<size_t, sb_device_handle> opened;
    std::lock_guard lock(mutex);
    // A new index gets a null entry, which counts as not yet opened.
    sb_device_handle& entry = opened[index];
    if (!entry) {
        sb_device_handle device = nullptr;
        if (::sb_device_open(uint64_t(index), &device) == 0)
            entry = device;
    }
    return entry;
}

std::optional<char> model_digit(sb_device_handle device) {
    char serial[3] = {0, 0, 0};
    if (!device || ::sb_device_get_serial(device, serial, sizeof serial) != 0)
        return std::nullopt;
    const char digit = serial[2];
    // Accepts '5' (0x35), but not a space (0x20) or the zero that remains when nothing was written
    // to the third byte.
    if (digit < 0x21 || digit > 0x7E)
        return std::nullopt;
    return digit;
}

} // namespace qvxsync_devices
