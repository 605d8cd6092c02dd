#pragma once
// copy_worker_t: the copy thread of a 1-D graph widget.
//
// The plot routines hand it one block at a time (post) so that the copy of one record runs
// while the next record is being located. A hand-over is a few plain stores and one atomic
// store, and the worker spins for a short while after every copy, so that the records of a
// frame follow each other without a wake-up in between; when nothing has come for that while
// it sleeps on a condition variable instead of keeping a core busy.
//
// One thread at a time posts (the GUI thread, or the high-resolution replot task); start and
// stop belong to that thread too.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

struct copy_worker_t {
    copy_worker_t() = default;
    // Stops and joins the thread; never throws.
    ~copy_worker_t();
    copy_worker_t(const copy_worker_t&) = delete;
    copy_worker_t& operator=(const copy_worker_t&) = delete;

    // Starts the thread unless it runs; std::system_error (resource_unavailable_try_again)
    // when it cannot be created.
    void start();
    // Hands over one copy, starting the thread first when needed. Waits until the previous
    // copy is done, then returns without waiting for this one.
    void post(void* destination, const void* source, uint64_t size);
    // The same for `count` elements of `element_bytes` bytes, `stride` elements apart in the
    // source, copied one after another (record_copy::gather).
    void post_gather(void* destination, const void* source, uint64_t count, uint32_t element_bytes, uint64_t stride);
    // The same for several outputs of one record, in one sweep over it (record_copy::gather_outputs):
    // output j's `count` elements from from[j] into to[j]. More than max_outputs go in turns.
    void post_gather_outputs(std::span<void* const> to, std::span<const void* const> from, uint64_t count,
                             uint32_t element_bytes, uint64_t stride);
    // Returns once no copy is pending (the last posted one is done).
    void wait_idle() const;
    // Ends and joins the thread. A copy that is still pending is not made. Called on the
    // worker itself: std::system_error (resource_deadlock_would_occur).
    void stop();
    // The thread body.
    void run();

    // The outputs one post hands over at most.
    static constexpr size_t max_outputs = 16;

    std::thread thread;
    void* destinations[max_outputs] = {};
    const void* sources[max_outputs] = {};
    size_t outputs = 0;
    uint64_t size = 0; // elements of element_bytes bytes
    uint32_t element_bytes = 1;
    uint64_t stride = 1;
    bool started = false;
    std::atomic<bool> idle{true};
    std::atomic<bool> stop_requested{false};

  private:
    // Set by the worker before it sleeps; a poster that sees it wakes the worker.
    std::atomic<bool> m_sleeping{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

// Waits for the copy thread when it leaves scope, so that no copy still writes into a display
// buffer that a failure is about to free.
struct copies_finished {
    copy_worker_t& worker;
    ~copies_finished() { worker.wait_idle(); }
};
