// The pool of the CPU back end's parallel loops: every piece of every loop runs once and is
// done when the loop returns, whether the pool's threads are still awake from the loop
// before (loops right after each other, as within a frame) or asleep (loops far apart, as
// frames are), and when a helper's piece outlasts the time a waiting thread stays awake.
#include "display/backends/cpu_parallel.h"
#include "tests/support/hang_bound.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Runs `loops` on a thread of its own and waits for them within the hang bound; false when
// they hang (the thread is then left behind, and the test fails).
template <typename Loops> bool parallel_loops_finish(Loops&& loops) {
    struct state {
        std::mutex mutex;
        std::condition_variable done_changed;
        bool done = false;
    };
    auto s = std::make_shared<state>();
    std::thread runner([s, &loops] {
        loops();
        std::lock_guard lock(s->mutex);
        s->done = true;
        s->done_changed.notify_all();
    });
    std::unique_lock lock(s->mutex);
    if (!s->done_changed.wait_for(lock, hang_bound::bound, [&] { return s->done; })) {
        runner.detach();
        return false;
    }
    lock.unlock();
    runner.join();
    return true;
}

struct planned_threads_scope {
    explicit planned_threads_scope(unsigned count) { cpu_parallel::set_hardware_threads(count); }
    ~planned_threads_scope() { cpu_parallel::set_hardware_threads(0); }
};

} // namespace

TEST(CpuParallelPool, EveryPieceRunsOnceWhetherTheThreadsAreAwakeOrAsleep) {
    const planned_threads_scope threads(4);
    struct gap_case {
        const char* name;
        std::chrono::microseconds gap; // between loops: none (awake), or long past the pool's wait awake
    };
    for (const gap_case c : {gap_case{"back to back", std::chrono::microseconds(0)},
                             gap_case{"far apart", std::chrono::microseconds(5000)}}) {
        SCOPED_TRACE(c.name);
        constexpr int loops = 60, pieces = 97;
        std::vector<std::array<std::atomic<int>, pieces>> counts(loops);
        for (auto& loop : counts)
            for (auto& n : loop)
                n.store(0);
        bool all_done_at_return = true;
        ASSERT_TRUE(parallel_loops_finish([&] {
            for (int l = 0; l < loops; ++l) {
                cpu_parallel::for_ranges(pieces, 1, [&](int64_t first, int64_t last) {
                    for (int64_t i = first; i < last; ++i)
                        counts[size_t(l)][size_t(i)].fetch_add(1);
                });
                for (const auto& n : counts[size_t(l)])
                    all_done_at_return &= n.load() == 1;
                // Not a wait for a condition: the gap lets the pool's threads fall asleep.
                if (c.gap.count() > 0)
                    std::this_thread::sleep_for(c.gap);
            }
        })) << "the loops hung";
        EXPECT_TRUE(all_done_at_return);
        for (const auto& loop : counts)
            for (const auto& n : loop)
                ASSERT_EQ(n.load(), 1);
    }
}

TEST(CpuParallelPool, ALoopWaitsForAHelperPieceThatOutlastsTheWaitAwake) {
    const planned_threads_scope threads(2);
    // Two tasks, the second far longer than a thread waits awake: when the helper takes it,
    // the caller, done with its own, ends up waiting asleep for it.
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    bool both_done_at_return = false;
    ASSERT_TRUE(parallel_loops_finish([&] {
        for (int round = 0; round < 5; ++round) {
            started.store(0);
            finished.store(0);
            cpu_parallel::for_each_task(
                2,
                [&](int64_t task) {
                    started.fetch_add(1);
                    if (task == 1)
                        std::this_thread::sleep_for(std::chrono::milliseconds(3));
                    finished.fetch_add(1);
                },
                2);
            both_done_at_return = finished.load() == 2 && started.load() == 2;
            if (!both_done_at_return)
                return;
        }
    })) << "the loops hung";
    EXPECT_TRUE(both_done_at_return);
}
