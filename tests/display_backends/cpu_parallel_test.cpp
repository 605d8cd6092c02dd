// The pool of the CPU back end's parallel loops: every piece of every loop runs once and is
// done when the loop returns, whether the pool's threads are still awake from the loop
// before (loops right after each other, as within a frame) or asleep (loops far apart, as
// frames are), and when a helper's piece outlasts the time a waiting thread stays awake;
// rest() sends the threads waiting awake to sleep at once, and the next loop wakes them.
#include "display/backends/cpu_parallel.h"
#include "tests/support/hang_bound.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The pool's threads wait awake for `time` after a loop; the default again (and asleep) after.
struct wait_awake_scope {
    explicit wait_awake_scope(std::chrono::microseconds time) { cpu_parallel::testing::set_wait_awake(time); }
    ~wait_awake_scope() {
        cpu_parallel::testing::set_wait_awake(std::chrono::microseconds(0));
        cpu_parallel::rest();
    }
};

// Whether `condition` comes true within the hang bound (the pool's counters give no signal:
// they are looked at every millisecond, which leaves the processors to the pool's threads).
template <typename Condition> bool comes_true(Condition&& condition) {
    const auto until = std::chrono::steady_clock::now() + hang_bound::bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A loop of two pieces that each wait for the other to start, so that a thread of the pool
// serves one of them whatever the timing; whether both ran.
bool loop_served_by_a_helper() {
    std::atomic<int> started{0};
    std::atomic<bool> met{true};
    cpu_parallel::for_each_task(
        2,
        [&](int64_t) {
            started.fetch_add(1);
            if (!comes_true([&] { return started.load() == 2; }))
                met.store(false);
        },
        2);
    return met.load() && started.load() == 2;
}

// One loop of `pieces` pieces of one index each; whether every piece ran exactly once by the
// time it returned.
bool loop_runs_every_piece_once(int pieces) {
    std::vector<std::atomic<int>> counts(static_cast<size_t>(pieces));
    for (auto& n : counts)
        n.store(0);
    cpu_parallel::for_ranges(pieces, 1, [&](int64_t first, int64_t last) {
        for (int64_t i = first; i < last; ++i)
            counts[size_t(i)].fetch_add(1);
    });
    return std::all_of(counts.begin(), counts.end(), [](const std::atomic<int>& n) { return n.load() == 1; });
}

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

TEST(CpuParallelPool, RestSendsTheThreadsWaitingAwakeToSleepAndTheNextLoopWakesThem) {
    const planned_threads_scope threads(2);
    // Waiting awake far longer than the test runs: only a loop or rest() ends the wait.
    const wait_awake_scope awake(std::chrono::hours(1));
    bool served = false;
    ASSERT_TRUE(parallel_loops_finish([&] { served = loop_served_by_a_helper(); })) << "the loop hung";
    ASSERT_TRUE(served);
    EXPECT_TRUE(comes_true([] { return cpu_parallel::testing::threads_waiting_awake() >= 1; }))
        << "the thread that served the loop does not wait awake for the next";
    cpu_parallel::rest();
    EXPECT_TRUE(comes_true([] { return cpu_parallel::testing::threads_waiting_awake() == 0; }))
        << "rest() left threads waiting awake";

    // Loops right after rest(): while the threads still wait awake (a loop at once) and once
    // they sleep; each wakes them, and the thread that serves the last waits awake after it.
    struct rest_case {
        const char* name;
        bool until_asleep;
    };
    for (const rest_case c : {rest_case{"a loop at once", false}, rest_case{"a loop once asleep", true}}) {
        SCOPED_TRACE(c.name);
        bool once = true;
        ASSERT_TRUE(parallel_loops_finish([&] {
            for (int round = 0; round < 20; ++round) {
                once &= loop_runs_every_piece_once(97);
                cpu_parallel::rest();
                if (c.until_asleep)
                    once &= comes_true([] { return cpu_parallel::testing::threads_waiting_awake() == 0; });
            }
            served = loop_served_by_a_helper();
        })) << "the loops hung";
        EXPECT_TRUE(once);
        EXPECT_TRUE(served);
        EXPECT_TRUE(comes_true([] { return cpu_parallel::testing::threads_waiting_awake() >= 1; }))
            << "no thread waits awake after the loop that followed rest()";
        cpu_parallel::rest();
        EXPECT_TRUE(comes_true([] { return cpu_parallel::testing::threads_waiting_awake() == 0; }));
    }
}

TEST(CpuParallelPool, LoopsAndRestsFromTwoThreadsRunEveryPieceOnce) {
    const planned_threads_scope threads(4);
    // Two workers (two displays) share the pool: one's loop finds it busy with the other's and
    // runs on its own thread, and one's rest() meets the other's loops.
    std::atomic<bool> all_once{true};
    ASSERT_TRUE(parallel_loops_finish([&] {
        auto worker = [&](int rest_every) {
            for (int l = 0; l < 300; ++l) {
                if (!loop_runs_every_piece_once(1 + l % 61))
                    all_once.store(false);
                if (l % rest_every == 0)
                    cpu_parallel::rest();
            }
        };
        std::thread other(worker, 3);
        worker(7);
        other.join();
    })) << "the loops hung";
    EXPECT_TRUE(all_once.load());
}
