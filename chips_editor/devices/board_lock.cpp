// The per-board locks of chip devices.
#include "chips_editor/devices/board_lock.h"

#include <map>
#include <memory>

namespace chips_editor {

std::recursive_mutex& board_lock(qvx::board_handle_t board) {
    static std::mutex table_mutex;
    static std::map<qvx::board_handle_t, std::unique_ptr<std::recursive_mutex>> locks;
    std::lock_guard guard(table_mutex);
    auto& lock = locks[board];
    if (!lock)
        lock = std::make_unique<std::recursive_mutex>();
    return *lock;
}

} // namespace chips_editor
