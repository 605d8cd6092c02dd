// The cable tests of the sync device: whether its external clock and its trigger output reach a
// board. Every board's cables are connected unless a test unplugged them (qvxemu_set_sync_cable);
// a test can also make each test call take a while (qvxemu_set_sync_cable_delay), so that a run
// of tests can be watched or interrupted.
#include "platform/qvxapi/behaviours.h"
#include "platform/qvxapi/sync_devices.h"
#include "platform/qvxapi/sync_test_api.h"

#include "platform/qvxsync/qvxsync_emulator.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace qvxemu {
namespace {

struct sync_cable_state {
    bool clock = true;
    bool trigger = true;
};

std::mutex sync_cable_mutex;
std::map<const board_t*, sync_cable_state> sync_cables;
std::atomic<uint32_t> sync_cable_delay_ms{0};

// The cables of the board behind the handle (the same board in its own and in a sync system).
std::optional<sync_cable_state> sync_cables_of(HANDLE sync_device, HANDLE board) {
    if (!sync_device || !board)
        return std::nullopt;
    const board_t* b = emulator::instance().board_of(board);
    if (!b)
        return std::nullopt;
    std::lock_guard lock(sync_cable_mutex);
    return sync_cables[b];
}

void sync_cable_wait() {
    if (const uint32_t ms = sync_cable_delay_ms.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The sync-device library of the process: the loaded one, else the one beside this library.
void* sync_library() {
    static void* const library = [] {
        if (void* loaded = dlopen("libQVXsync.so", RTLD_NOW | RTLD_NOLOAD))
            return loaded;
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&sync_library), &info) == 0 || !info.dli_fname)
            return static_cast<void*>(nullptr);
        std::string folder = info.dli_fname;
        folder.erase(folder.find_last_of('/') + 1);
        return dlopen((folder + "libQVXsync.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    }();
    return library;
}

} // namespace

bool sync_devices::connected() {
    using count_t = int32_t (*)(uint64_t*);
    void* library = sync_library();
    const auto count = library ? reinterpret_cast<count_t>(dlsym(library, "sb_get_device_count")) : nullptr;
    uint64_t n = 0;
    return count && count(&n) == 0 && n > 0;
}

bool sync_devices::holds_trigger(const board_t* board) {
    if (!board || !emulator::instance().in_live_sync_system(board))
        return false;
    void* library = sync_library();
    const auto state_of_device = library ? reinterpret_cast<qvxsync_emulated_device_state_t>(
                                               dlsym(library, qvxsync_emulated_device_state_name))
                                         : nullptr;
    qvxsync_emulated_device_state state{};
    if (!state_of_device || state_of_device(0, &state) != 0)
        return true; // no device: no trigger ever comes
    return state.status != sb_trigger_status_enabled;
}

namespace behaviour {

uint8_t KorvelTestQVXsyncExtClockConnection(HANDLE sync_device, HANDLE board) {
    const auto cables = sync_cables_of(sync_device, board);
    sync_cable_wait();
    return cables && cables->clock ? 1 : 0;
}

uint8_t KorvelTestQVXsyncTrigConnection(HANDLE sync_device, HANDLE board) {
    const auto cables = sync_cables_of(sync_device, board);
    sync_cable_wait();
    return cables && cables->trigger ? 1 : 0;
}

} // namespace behaviour
} // namespace qvxemu

extern "C" QVXEMU_EXPORT int32_t qvxemu_set_sync_cable(uint32_t system_id, uint32_t board_id, int32_t clock,
                                                       int32_t trigger) {
    const qvxemu::board_t* board = qvxemu::emulator::instance().board(system_id, board_id);
    if (!board)
        return -1;
    std::lock_guard lock(qvxemu::sync_cable_mutex);
    qvxemu::sync_cables[board] = {clock != 0, trigger != 0};
    return 0;
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_set_sync_cable_delay(uint32_t milliseconds) {
    qvxemu::sync_cable_delay_ms.store(milliseconds);
    return 0;
}
