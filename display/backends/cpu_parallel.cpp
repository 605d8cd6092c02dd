// The thread count the CPU back end's passes plan with, and the pool that runs their
// parallel loops.
#include "display/backends/cpu_parallel.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace cpu_parallel {

namespace {

std::atomic<unsigned> planned_count{0};

// One loop on the pool. It lives on the caller's stack; helpers join it under the pool's
// mutex and the caller waits until every helper that joined has left.
struct job {
    void (*call)(void*, int64_t);
    void* context;
    int64_t pieces;
    std::atomic<int64_t> next{0};
    int64_t helpers_wanted = 0;         // guarded by the pool's mutex
    std::atomic<int64_t> helpers_in{0}; // written under the pool's mutex

    void work() {
        for (int64_t piece = next.fetch_add(1); piece < pieces; piece = next.fetch_add(1))
            call(context, piece);
    }
};

class pool {
  public:
    ~pool() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        rest();
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    void run(int64_t pieces, int64_t team, void (*call)(void*, int64_t), void* context) {
        job j{call, context, pieces};
        std::unique_lock running(m_running, std::try_to_lock);
        if (!running || team <= 1) {
            j.work(); // the pool serves another loop: this one runs here
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            // Threads are made as loops first ask for them and kept for the process's life.
            while (int64_t(m_threads.size()) < std::min<int64_t>(team - 1, max_helpers))
                m_threads.emplace_back([this] { serve(); });
            j.helpers_wanted = team - 1;
            m_job = &j;
            m_resting.store(false, std::memory_order_relaxed);
            ++m_generation;
            m_published.store(m_generation, std::memory_order_release);
        }
        m_wake.notify_all();
        j.work();
        std::unique_lock lock(m_mutex);
        m_job = nullptr; // no helper joins any more
        if (j.helpers_in.load() != 0) {
            // A helper still ends its last piece: waited for awake, as a wake-up would cost
            // more.
            lock.unlock();
            spin_until([&] { return j.helpers_in.load(std::memory_order_acquire) == 0; }, helper_end_wait);
            lock.lock();
        }
        m_left.wait(lock, [&] { return j.helpers_in.load() == 0; });
    }

  private:
    static constexpr int64_t max_helpers = 255;
    // How long a thread stays awake for the next loop before it sleeps: the loops of one
    // pass follow each other within microseconds, and waking a sleeping thread takes tens of
    // them. Longer gaps (a step of a pass on one thread, the next buffer, the next frame) are
    // slept through: waiting awake for them cost more processor time than the wake-up, and
    // took a core from the program's other threads.
    static constexpr std::chrono::microseconds default_spin_time{15};
    // How long the thread that started a loop waits awake for the helpers still ending their
    // last piece. They are at work, so the wait is as long awake as asleep; asleep, a wake-up
    // (tens of microseconds on a busy machine) comes after it, on every loop. The line pass
    // splits a trace's samples between the threads, whose shares of the work differ by tens
    // of microseconds. Measured with the benchmark's frames of 4 × 4,000 samples on two cores of
    // a shared host, the median frame took 1.12-1.40 ms with 15 µs and 0.96-1.18 ms with 150,
    // in runs taken in turn.
    static constexpr std::chrono::microseconds helper_end_wait{150};

    // Polls `done` for up to `time`; whether it came true.
    template <typename Done> static bool spin_until(Done&& done, std::chrono::microseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        for (;;) {
            for (int k = 0; k < 64; ++k) {
                if (done())
                    return true;
#if defined(__SSE2__)
                __builtin_ia32_pause();
#endif
            }
            if (std::chrono::steady_clock::now() >= until)
                return done();
        }
    }

  public:
    // The pool's threads that wait awake for the next loop sleep now.
    void rest() {
        m_resting.store(true, std::memory_order_relaxed);
    }

    unsigned threads_awake() const {
        return m_awake.load();
    }
    void set_spin_time(std::chrono::microseconds time) {
        m_spin_us.store(time.count() > 0 ? time.count() : default_spin_time.count(), std::memory_order_relaxed);
    }

  private:
    bool resting() const {
        return m_resting.load(std::memory_order_relaxed);
    }

    void serve() {
        uint64_t served = 0; // the last loop this thread served
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (!m_stop && m_generation == served && !resting()) {
                // The next loop of a frame comes soon: looked for awake first.
                lock.unlock();
                ++m_awake;
                spin_until([&] { return m_published.load(std::memory_order_acquire) != served || resting(); },
                           std::chrono::microseconds(m_spin_us.load(std::memory_order_relaxed)));
                --m_awake;
                lock.lock();
            }
            m_wake.wait(lock, [&] { return m_stop || (m_job && m_generation != served && m_job->helpers_wanted > 0); });
            if (m_stop)
                return;
            served = m_generation;
            job* j = m_job;
            --j->helpers_wanted;
            ++j->helpers_in;
            lock.unlock();
            j->work();
            lock.lock();
            if (j->helpers_in.fetch_sub(1) == 1)
                m_left.notify_all(); // j may be gone from here on
        }
    }

    std::mutex m_running; // held by the loop on the pool
    std::mutex m_mutex;
    std::condition_variable m_wake, m_left;
    std::vector<std::thread> m_threads;
    job* m_job = nullptr;
    uint64_t m_generation = 0;
    std::atomic<uint64_t> m_published{0}; // m_generation, for the threads waiting awake
    bool m_stop = false;
    std::atomic<bool> m_resting{false}; // set by rest(), cleared by the next loop
    std::atomic<int64_t> m_spin_us{default_spin_time.count()};
    std::atomic<unsigned> m_awake{0}; // threads waiting awake for a loop
};

pool& the_pool() {
    static pool instance;
    return instance;
}

} // namespace

unsigned usable_processors() {
    // The processors this process may run on: under an affinity mask (taskset, a container's
    // CPU set) fewer than the machine has, and planning more threads than that only makes
    // them take turns.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
        if (const int count = CPU_COUNT(&allowed); count > 0)
            return unsigned(count);
    return std::max(std::thread::hardware_concurrency(), 1u);
}

unsigned hardware_threads() {
    if (const unsigned set = planned_count.load(std::memory_order_relaxed))
        return set;
    // Read once: the mask is set before the process starts (or before its first pass).
    static const unsigned usable = usable_processors();
    return usable;
}

unsigned planned_threads() {
    return planned_count.load(std::memory_order_relaxed);
}

void set_hardware_threads(unsigned count) {
    planned_count.store(count, std::memory_order_relaxed);
}

void rest() {
    the_pool().rest();
}

namespace testing {

unsigned threads_waiting_awake() {
    return the_pool().threads_awake();
}

void set_wait_awake(std::chrono::microseconds time) {
    the_pool().set_spin_time(time);
}

} // namespace testing

void run_pieces(int64_t pieces, int64_t team, void (*call)(void*, int64_t), void* context) {
    the_pool().run(pieces, std::min(team, pieces), call, context);
}

} // namespace cpu_parallel
