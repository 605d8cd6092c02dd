// Memory kept alive for boards whose abort failed.
#include "model/posted_memory.h"

namespace sqvx {

posted_memory& posted_memory::instance() {
    // Never destroyed: a board may still be writing into what it holds when the process exits.
    static posted_memory* const the_memory = new posted_memory;
    return *the_memory;
}

void posted_memory::keep(qvx::board_handle_t board, std::shared_ptr<const void> memory) {
    std::lock_guard lock(mutex_);
    kept_[board].push_back(std::move(memory));
}

void posted_memory::release(qvx::board_handle_t board) {
    std::vector<std::shared_ptr<const void>> going;
    {
        std::lock_guard lock(mutex_);
        const auto it = kept_.find(board);
        if (it == kept_.end())
            return;
        going = std::move(it->second);
        kept_.erase(it);
    }
    // Released outside the lock: a block's owner may do anything when it goes.
}

size_t posted_memory::kept(qvx::board_handle_t board) const {
    std::lock_guard lock(mutex_);
    const auto it = kept_.find(board);
    return it == kept_.end() ? 0 : it->second.size();
}

void abort_keeping_posted_memory(qvx::board_handle_t board, const std::function<void()>& abort,
                                 const std::vector<std::shared_ptr<const void>>& posted) {
    try {
        abort();
    } catch (...) {
        for (const auto& memory : posted)
            posted_memory::instance().keep(board, memory);
        throw;
    }
    posted_memory::instance().release(board);
}

} // namespace sqvx
