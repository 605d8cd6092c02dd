// copy_worker_t: hand-over by atomic flag, short spin after each copy, then sleep.
#include "graphs/copy_worker.h"

#include "graphs/record_copy.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <system_error>

namespace {

// How long the worker keeps looking for the next copy before it sleeps. The plot routines
// post the records of a frame back to back, far closer together than this.
constexpr auto spin_before_sleep = std::chrono::microseconds(200);

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

copy_worker_t::~copy_worker_t() {
    try {
        if (thread.get_id() != std::this_thread::get_id())
            stop();
    } catch (...) {
        // @ignored: a join that fails leaves nothing to clean up that could still be saved.
    }
}

void copy_worker_t::start() {
    if (started)
        return;
    idle.store(true);
    stop_requested.store(false);
    try {
        thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    started = true;
}

void copy_worker_t::post(void* to, const void* from, uint64_t bytes) {
    post_gather(to, from, bytes, 1, 1);
}

void copy_worker_t::post_gather(void* to, const void* from, uint64_t count, uint32_t bytes_each, uint64_t apart) {
    void* const targets[] = {to};
    const void* const froms[] = {from};
    post_gather_outputs(targets, froms, count, bytes_each, apart);
}

void copy_worker_t::post_gather_outputs(std::span<void* const> to, std::span<const void* const> from, uint64_t count,
                                        uint32_t bytes_each, uint64_t apart) {
    if (to.size() != from.size())
        throw std::invalid_argument("copy_worker_t::post_gather_outputs: as many targets as sources");
    if (to.size() > max_outputs) {
        post_gather_outputs(to.first(max_outputs), from.first(max_outputs), count, bytes_each, apart);
        post_gather_outputs(to.subspan(max_outputs), from.subspan(max_outputs), count, bytes_each, apart);
        return;
    }
    if (!started)
        start();
    wait_idle();
    std::copy(to.begin(), to.end(), destinations);
    std::copy(from.begin(), from.end(), sources);
    outputs = to.size();
    size = count;
    element_bytes = bytes_each;
    stride = apart;
    // Publishes the fields to the worker.
    idle.store(false);
    if (m_sleeping.load()) {
        std::lock_guard lock(m_mutex);
        m_wake.notify_one();
    }
}

void copy_worker_t::wait_idle() const {
    for (unsigned spins = 0; !idle.load(); ++spins)
        if (spins > 4096)
            std::this_thread::yield();
        else
            relax();
}

void copy_worker_t::run() {
    auto last_work = std::chrono::steady_clock::now();
    unsigned spins = 0;
    while (!stop_requested.load()) {
        if (!idle.load()) {
            if (stop_requested.load())
                break;
            record_copy::gather_outputs({destinations, outputs}, {sources, outputs}, size, element_bytes, stride);
            idle.store(true);
            last_work = std::chrono::steady_clock::now();
            spins = 0;
            continue;
        }
        if (++spins % 256 != 0 || std::chrono::steady_clock::now() - last_work < spin_before_sleep) {
            relax();
            continue;
        }
        // Sleep until a post or a stop. The flag is set before the condition is looked at
        // again, so a poster either sees it (and wakes us) or has already cleared idle.
        std::unique_lock lock(m_mutex);
        m_sleeping.store(true);
        m_wake.wait(lock, [this] { return !idle.load() || stop_requested.load(); });
        m_sleeping.store(false);
        last_work = std::chrono::steady_clock::now();
    }
}

void copy_worker_t::stop() {
    stop_requested.store(true);
    if (!thread.joinable()) {
        started = false;
        return;
    }
    if (thread.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    {
        std::lock_guard lock(m_mutex);
        m_wake.notify_all();
    }
    thread.join();
    thread = std::thread();
    started = false;
    // A copy that was pending is dropped; the next start begins idle.
    idle.store(true);
}
