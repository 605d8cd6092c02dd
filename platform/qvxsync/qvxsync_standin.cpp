// The sync-device library, standing in with emulated devices.
//
// QVXSYNC_EMULATED_DEVICES gives the number of devices (default 0, at most 8); a test can plug and
// unplug devices while the program runs (qvxsync_set_device_count). Each has a serial
// number whose third character is the model digit, and version texts; the clock and trigger
// settings it is given are kept and can be read back through qvxsync_emulated_device_state.
// Results: 0 success, -1 a null pointer where one is needed, -2 no such device or handle.
#include "platform/api/qvxsync_entries.h"
#include "platform/os/environment_count.h"
#include "platform/qvxsync/qvxsync_emulator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>

#define PELORIN_STANDIN_VISIBLE __attribute__((visibility("default")))

struct sb_device {
    uint64_t index;
    qvxsync_emulated_device_state state;
    int32_t id_led;
    bool update_started;
};

namespace emulator {
namespace {

constexpr int32_t ok = 0;
constexpr int32_t invalid_argument = -1;
constexpr int32_t no_device = -2;
constexpr uint64_t max_devices = 8;

std::mutex mutex;
sb_device devices[max_devices];
int32_t open_fault = 0; // what sb_device_open answers instead of opening; 0: it opens
uint64_t open_calls = 0;
// The count a test plugged in, or -1 while the environment's count holds.
std::atomic<int64_t> plugged_count{-1};

uint64_t device_count() {
    const int64_t plugged = plugged_count.load();
    if (plugged >= 0)
        return uint64_t(plugged);
    return os::environment_count("libQVXsync", "QVXSYNC_EMULATED_DEVICES", 0, max_devices);
}

// The device behind a handle, or null for one that is not an opened emulated device.
sb_device* device_of(sb_device_handle handle) {
    for (uint64_t i = 0; i < device_count(); ++i)
        if (handle == &devices[i])
            return handle;
    return nullptr;
}

// Runs `f` on the device behind the handle, under the lock; no_device for any other handle.
template <typename F> int32_t with_device(sb_device_handle handle, F f) {
    sb_device* device = device_of(handle);
    if (!device)
        return no_device;
    std::lock_guard lock(mutex);
    return f(*device);
}

template <typename T> int32_t read_into(T* out, const T& value) {
    if (!out)
        return invalid_argument;
    *out = value;
    return ok;
}

// Keeps a setting and counts how often it was given.
template <typename T> int32_t keep(T& setting, uint32_t& calls, const T& value) {
    setting = value;
    ++calls;
    return ok;
}

int32_t fill_version(sb_version* version, int32_t major_version, int32_t minor_version, int32_t revision) {
    if (!version)
        return invalid_argument;
    *version = {};
    version->major_version = major_version;
    version->minor_version = minor_version;
    version->revision = revision;
    std::snprintf(version->text, sizeof version->text, "%d.%d.%d", major_version, minor_version, revision);
    return ok;
}

} // namespace

int32_t sb_get_device_count(uint64_t* count) {
    return read_into(count, device_count());
}

int32_t sb_get_library_version(sb_version* version) {
    return fill_version(version, 2, 1, 0);
}

int32_t sb_device_open(uint64_t index, sb_device_handle* handle) {
    if (!handle)
        return invalid_argument;
    std::lock_guard lock(mutex);
    ++open_calls;
    if (open_fault != 0)
        return open_fault;
    if (index >= device_count())
        return no_device;
    devices[index].index = index;
    *handle = &devices[index];
    return ok;
}

int32_t sb_device_close(sb_device_handle handle) {
    return with_device(handle, [](sb_device&) { return ok; });
}

int32_t sb_device_get_driver_version(sb_device_handle handle, sb_version* version) {
    return with_device(handle, [&](sb_device&) { return fill_version(version, 1, 4, 2); });
}

int32_t sb_device_get_firmware_version(sb_device_handle handle, sb_version* version) {
    return with_device(handle, [&](sb_device&) { return fill_version(version, 3, 0, 7); });
}

int32_t sb_device_update_start_async(sb_device_handle handle, const uint8_t* image, uint64_t) {
    return with_device(handle, [&](sb_device& device) {
        if (!image)
            return invalid_argument;
        device.update_started = true;
        return ok;
    });
}

int32_t sb_device_update_get_status(sb_device_handle handle, int32_t* state, int32_t* progress) {
    return with_device(handle, [&](sb_device&) {
        if (state)
            *state = 0;
        if (progress)
            *progress = 100;
        return ok;
    });
}

int32_t sb_device_update_write(sb_device_handle handle, const uint8_t* data, uint64_t size) {
    return with_device(handle, [&](sb_device&) { return data || size == 0 ? ok : invalid_argument; });
}

int32_t sb_device_update_complete(sb_device_handle handle) {
    return with_device(handle, [](sb_device& device) {
        device.update_started = false;
        return ok;
    });
}

int32_t sb_device_update_reset(sb_device_handle handle) {
    return sb_device_update_complete(handle);
}

int32_t sb_device_get_id_led_state(sb_device_handle handle, int32_t* on) {
    return with_device(handle, [&](sb_device& device) { return read_into(on, device.id_led); });
}

int32_t sb_device_set_id_led_state(sb_device_handle handle, int32_t on) {
    return with_device(handle, [&](sb_device& device) {
        device.id_led = on ? 1 : 0;
        return ok;
    });
}

int32_t sb_device_get_trigger_polarity(sb_device_handle handle, sb_trigger_polarity* polarity) {
    return with_device(handle, [&](sb_device& device) { return read_into(polarity, device.state.polarity); });
}

int32_t sb_device_set_trigger_polarity(sb_device_handle handle, sb_trigger_polarity polarity) {
    return with_device(
        handle, [&](sb_device& device) { return keep(device.state.polarity, device.state.polarity_calls, polarity); });
}

int32_t sb_device_get_trigger_status(sb_device_handle handle, sb_trigger_status* status) {
    return with_device(handle, [&](sb_device& device) { return read_into(status, device.state.status); });
}

int32_t sb_device_set_trigger_status(sb_device_handle handle, sb_trigger_status status) {
    return with_device(handle,
                       [&](sb_device& device) { return keep(device.state.status, device.state.status_calls, status); });
}

int32_t sb_device_get_clock(sb_device_handle handle, sb_clock_config* clock) {
    return with_device(handle, [&](sb_device& device) { return read_into(clock, device.state.clock); });
}

int32_t sb_device_set_clock(sb_device_handle handle, sb_clock_config clock) {
    return with_device(handle,
                       [&](sb_device& device) { return keep(device.state.clock, device.state.clock_calls, clock); });
}

// The serial number as strncpy writes it: at most `size` bytes, NUL-terminated only when it
// fits, so a 3-byte buffer receives exactly the first three characters. The third character is
// the model digit.
int32_t sb_device_get_serial(sb_device_handle handle, char* buffer, uint64_t size) {
    return with_device(handle, [&](sb_device& device) {
        if (!buffer)
            return invalid_argument;
        char serial[16];
        std::snprintf(serial, sizeof serial, "SB4-%05llu", 10001ULL + device.index);
        std::strncpy(buffer, serial, size);
        return ok;
    });
}

} // namespace emulator

#define PELORIN_QVXSYNC_EXPORT(ctx, use, name, params, args)                                                           \
    extern "C" PELORIN_STANDIN_VISIBLE int32_t name params {                                                           \
        return emulator::name args;                                                                                    \
    }
QVXSYNC_ENTRIES(PELORIN_QVXSYNC_EXPORT, _)
#undef PELORIN_QVXSYNC_EXPORT

extern "C" PELORIN_STANDIN_VISIBLE int32_t qvxsync_emulated_device_state(uint64_t index,
                                                                         qvxsync_emulated_device_state* state) {
    if (!state || index >= emulator::device_count())
        return -1;
    std::lock_guard lock(emulator::mutex);
    *state = emulator::devices[index].state;
    return 0;
}

extern "C" PELORIN_STANDIN_VISIBLE int32_t qvxsync_emulated_open_fault(int32_t result) {
    std::lock_guard lock(emulator::mutex);
    emulator::open_fault = result;
    return 0;
}

extern "C" PELORIN_STANDIN_VISIBLE uint64_t qvxsync_emulated_open_calls() {
    std::lock_guard lock(emulator::mutex);
    return emulator::open_calls;
}

extern "C" PELORIN_STANDIN_VISIBLE int32_t qvxsync_set_device_count(int64_t count) {
    if (count > int64_t(emulator::max_devices))
        return -1;
    emulator::plugged_count.store(count < 0 ? -1 : count);
    return 0;
}
