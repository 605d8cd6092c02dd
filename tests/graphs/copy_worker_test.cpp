// The copy thread: start and stop in any order, one copy at a time, and no copy after a stop.
#include "graphs/copy_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::vector<uint32_t> counting(size_t n, uint32_t from) {
    std::vector<uint32_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST(CopyWorker, StopBeforeStartThenPostStartsANewThread) {
    copy_worker_t w;
    w.stop();
    EXPECT_FALSE(w.started);
    const auto source = counting(1000, 7);
    std::vector<uint32_t> to(1000);
    w.post(to.data(), source.data(), source.size() * 4);
    EXPECT_TRUE(w.started);
    w.wait_idle();
    EXPECT_EQ(to, source);
}

TEST(CopyWorker, ASecondPostWaitsForTheFirstCopy) {
    copy_worker_t w;
    // A copy large enough to be running when the second post arrives.
    const auto big = counting(16 << 20, 1);
    const auto small = counting(16, 100);
    std::vector<uint32_t> a(big.size()), b(small.size());
    w.post(a.data(), big.data(), big.size() * 4);
    w.post(b.data(), small.data(), small.size() * 4);
    EXPECT_EQ(a, big) << "the first copy is complete when the second post returns";
    w.wait_idle();
    EXPECT_EQ(b, small);
}

TEST(CopyWorker, AStopRightAfterAPostMakesNoCopyAfterwards) {
    // Whether the worker saw the copy before the stop depends on timing; what may never happen is
    // a copy after stop returned, or a copy cut short.
    const auto source = counting(1 << 16, 1);
    for (int round = 0; round < 50; ++round) {
        copy_worker_t w;
        std::vector<uint32_t> to(source.size(), 0);
        w.post(to.data(), source.data(), source.size() * 4);
        w.stop();
        const std::vector<uint32_t> after_stop = to;
        EXPECT_TRUE(after_stop == source || after_stop == std::vector<uint32_t>(source.size(), 0)) << round;
        EXPECT_FALSE(w.started);
        EXPECT_TRUE(w.idle.load());
    }
}

TEST(CopyWorker, CanBeStartedAgainAfterAStop) {
    copy_worker_t w;
    for (int round = 0; round < 3; ++round) {
        w.start();
        w.start();
        const auto source = counting(64, uint32_t(round));
        std::vector<uint32_t> to(64);
        w.post(to.data(), source.data(), 64 * 4);
        w.wait_idle();
        EXPECT_EQ(to, source) << round;
        w.stop();
        EXPECT_FALSE(w.thread.joinable());
    }
}

// Between frames the worker must not keep a core busy: once idle for a moment it sleeps.
TEST(CopyWorker, AnIdleWorkerSleepsInsteadOfSpinning) {
    copy_worker_t w;
    const auto source = counting(64, 3);
    std::vector<uint32_t> to(64);
    w.post(to.data(), source.data(), 64 * 4);
    w.wait_idle();
    const auto cpu_seconds = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    const double before = cpu_seconds();
    // A span of wall time in which nothing is posted; what the process spends in it is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(cpu_seconds() - before, 0.05) << "a spinning worker would take the whole 0.2 s";
    // And it still wakes at once for the next copy.
    const auto next = counting(64, 9);
    w.post(to.data(), next.data(), 64 * 4);
    w.wait_idle();
    EXPECT_EQ(to, next);
}

TEST(CopyWorker, StoppingFromTheWorkerThreadIsRefused) {
    copy_worker_t w;
    std::error_code code;
    std::promise<void> thread_stored;
    // A thread that w takes for its worker, calling stop as a copy body could.
    w.thread = std::thread([&, stored = thread_stored.get_future()]() mutable {
        stored.wait();
        try {
            w.stop();
        } catch (const std::system_error& e) {
            code = e.code();
        }
    });
    w.started = true;
    thread_stored.set_value();
    w.thread.join();
    EXPECT_EQ(code, std::errc::resource_deadlock_would_occur);
    EXPECT_TRUE(w.started) << "a refused stop leaves the worker as it was";
    w.thread = std::thread();
    w.started = false;
}

} // namespace
