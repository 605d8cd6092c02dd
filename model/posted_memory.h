#pragma once
// Memory posted to a board for DMA, kept alive while the board may still write into it.
//
// A board writes into a posted buffer until an abort of its transfer succeeds. When the abort
// fails the board may go on writing, so whoever posted the memory hands it here instead of
// releasing it: it stays alive, held by the board's handle, until an abort of that board succeeds
// (or the process ends). The acquisition manager and the synchronous burst acquisition both stop
// boards through abort_keeping_posted_memory, so a buffer is never released under a running
// transfer, whichever of them posted it.
//
// Safe to use from any thread.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "board/typed_calls.h"

namespace sqvx {

// The memory kept for boards whose abort failed.
class posted_memory {
  public:
    static posted_memory& instance();

    // Keeps the memory alive until release(board).
    void keep(qvx::board_handle_t board, std::shared_ptr<const void> memory);
    // The board has stopped writing: what was kept for it may go.
    void release(qvx::board_handle_t board);
    // How many blocks are kept for the board.
    size_t kept(qvx::board_handle_t board) const;

  private:
    posted_memory() = default;

    mutable std::mutex mutex_;
    std::map<qvx::board_handle_t, std::vector<std::shared_ptr<const void>>> kept_;
};

// Aborts the board's transfer with `abort`. On success whatever was kept for the board is
// released; when `abort` throws, every block of `posted` is kept for the board (see above) and
// the exception passes on.
void abort_keeping_posted_memory(qvx::board_handle_t board, const std::function<void()>& abort,
                                 const std::vector<std::shared_ptr<const void>>& posted);

} // namespace sqvx
