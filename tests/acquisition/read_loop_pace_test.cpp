// The read loop's pace when the boards answer at once: a wait that reports "wait timeout"
// without waiting, a wait that reports a buffer without filling it, a wait that fails, and a
// pass with nothing posted to wait on. The loop's notices are counted on the acquisition thread
// as they are emitted and held against their bounds over the interval measured: tryRead at most
// once per wait time-out (100 ms), waitBuffer at most once per ten of them. These bounds hold at
// any speed (a slow machine only emits fewer), as the counts are read before the interval ends.
#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include "tests/acquisition/acquisition_test_support.h"

namespace {

using namespace acquisition_test;
using emulated_boards::call_count;
using emulated_boards::set_fault;

// The loop's notices, counted on the thread that emits them (a direct connection), so that the
// count does not depend on when the test's thread takes them.
struct pace_counts_t {
    std::atomic<int> try_reads{0};
    std::atomic<int> wait_buffers{0};
    std::atomic<int> buffer_readies{0};
    std::atomic<int> frames_emitted{0};
    explicit pace_counts_t(AcquisitionManager* manager) {
        QObject::connect(
            manager, &AcquisitionManager::tryRead, manager, [this] { ++try_reads; }, Qt::DirectConnection);
        QObject::connect(
            manager, &AcquisitionManager::waitBuffer, manager, [this] { ++wait_buffers; }, Qt::DirectConnection);
        QObject::connect(
            manager, &AcquisitionManager::bufferReady, manager, [this] { ++buffer_readies; }, Qt::DirectConnection);
        QObject::connect(
            manager, &AcquisitionManager::frameAcquired, manager, [this] { ++frames_emitted; }, Qt::DirectConnection);
    }
};

// At most one per period over the interval, and one more for the interval's ends.
int pace_bound(qint64 elapsed_ms, int period_ms) {
    return int(elapsed_ms / period_ms) + 2;
}

// A board that answers "wait timeout" at once: the loop waits out the time-out between passes,
// goes on (waitBuffer keeps coming) and ends within a second of the stop request.
TEST(ReadLoopPace, AWaitThatTimesOutAtOnceIsPacedToItsTimeOut) {
    EMULATE_FREE_BOARDS("56,56");
    set_fault("KorvelWaitAsyncBufferComplete", 579);
    Acquisition_run run;
    pace_counts_t counts(run.manager);
    run.start(valid_config({56, 56}));
    ASSERT_TRUE(wait_until([&] { return run.state() == Acquisition_state::Running; }));
    QElapsedTimer interval;
    interval.start();
    const int try_reads = counts.try_reads, wait_buffers = counts.wait_buffers;
    const uint64_t waits = call_count("KorvelWaitAsyncBufferComplete");
    ASSERT_TRUE(wait_until([&] { return counts.wait_buffers >= wait_buffers + 2; })) << "the loop goes on";
    const int try_reads_now = counts.try_reads, wait_buffers_now = counts.wait_buffers;
    const uint64_t waits_now = call_count("KorvelWaitAsyncBufferComplete");
    const qint64 elapsed = interval.elapsed();
    EXPECT_LE(try_reads_now - try_reads, pace_bound(elapsed, 100)) << elapsed << " ms";
    EXPECT_LE(wait_buffers_now - wait_buffers, pace_bound(elapsed, 1000)) << elapsed << " ms";
    EXPECT_LE(waits_now - waits, uint64_t(2 * pace_bound(elapsed, 100))) << "one wait per board and pass";
    // The stop is served at the next pass (one held back by the pace runs at once): at most that
    // pass and one already due, however long the request takes to arrive.
    const int try_reads_at_stop = counts.try_reads;
    run.stop();
    EXPECT_TRUE(run.wait_stopped()) << "the stop is served";
    EXPECT_LE(counts.try_reads - try_reads_at_stop, 2) << "the stop waited out passes";
    ASSERT_EQ(run.stops.size(), 1u);
    EXPECT_EQ(run.stops[0].code, 512u);
    EXPECT_EQ(counts.buffer_readies, 0);
}

// A wait that answers success at once without a transfer: the buffer is taken as read and posted
// again, which the board refuses (it still holds it), so the acquisition ends through the stop
// path with the board's answer, after a handful of passes.
TEST(ReadLoopPace, AWaitThatSucceedsWithoutATransferEndsAtTheNextPost) {
    EMULATE_FREE_BOARDS("56");
    set_fault("KorvelWaitAsyncBufferComplete", 512);
    Acquisition_run run;
    run.return_at_once = true;
    pace_counts_t counts(run.manager);
    run.start(valid_config({56}));
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].code, 583u) << run.stops[0].description.toStdString();
    EXPECT_TRUE(run.stops[0].description.startsWith("KorvelPostAsyncBuffer failed with error"))
        << run.stops[0].description.toStdString();
    EXPECT_LE(counts.try_reads, 20);
    EXPECT_EQ(run.state(), Acquisition_state::Idle);
}

// Every failure the wait can answer ends the acquisition at its first pass, with the call and
// the code.
class ReadLoopPaceFailure : public testing::TestWithParam<uint32_t> {};

TEST_P(ReadLoopPaceFailure, AWaitThatFailsAtOnceEndsTheAcquisition) {
    EMULATE_FREE_BOARDS("56");
    const uint32_t code = GetParam();
    set_fault("KorvelWaitAsyncBufferComplete", code);
    Acquisition_run run;
    pace_counts_t counts(run.manager);
    run.start(valid_config({56}));
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].code, code);
    EXPECT_TRUE(run.stops[0].description.startsWith("KorvelWaitAsyncBufferComplete failed with error"))
        << run.stops[0].description.toStdString();
    EXPECT_EQ(call_count("KorvelWaitAsyncBufferComplete"), 1u);
    EXPECT_EQ(counts.try_reads, 1) << "only the start's";
    EXPECT_EQ(run.state(), Acquisition_state::Idle);
}

// 513 failed, 518 DMA in progress, 520 DMA paused, 531 null parameter, 572 invalid handle,
// 573 buffer not ready, 580 wait canceled, 583 invalid buffer, 625 hardware removed.
INSTANTIATE_TEST_SUITE_P(Codes, ReadLoopPaceFailure,
                         testing::Values(513u, 518u, 520u, 531u, 572u, 573u, 580u, 583u, 625u),
                         [](const testing::TestParamInfo<uint32_t>& info) { return std::to_string(info.param); });

// Every frame must be displayed and the display keeps them all: nothing is left posted to wait
// on, and the passes without a wait are paced like those whose waits return at once. A frame
// given back starts the next pass at once.
TEST(ReadLoopPace, APassWithNothingToWaitOnIsPacedUntilAFrameComesBack) {
    EMULATE_FREE_BOARDS("56");
    auto tree = valid_config({56});
    tree.display.data.display_all_buffers = true;
    Acquisition_run run;
    pace_counts_t counts(run.manager);
    run.start(tree);
    // Every buffer ends at the display: none is posted or spare, and every frame the loop emitted
    // has arrived (the last ones may still be on their way when the loop has none left).
    ASSERT_TRUE(wait_until([&] {
        return run.state() == Acquisition_state::Running &&
               run.query([](AcquisitionManager& m) { return m.posted_buffer_count(1) + m.spare_buffer_count(1); }) ==
                   0 &&
               run.held.size() > 0 && int(run.held.size()) == run.frames_received &&
               run.frames_received == counts.frames_emitted;
    }));
    const int held = int(run.held.size());
    QElapsedTimer interval;
    interval.start();
    const int try_reads = counts.try_reads, wait_buffers = counts.wait_buffers;
    ASSERT_TRUE(wait_until([&] { return counts.wait_buffers >= wait_buffers + 1; })) << "the loop waits for buffers";
    const int try_reads_now = counts.try_reads;
    const qint64 elapsed = interval.elapsed();
    EXPECT_LE(try_reads_now - try_reads, pace_bound(elapsed, 100)) << elapsed << " ms";
    EXPECT_EQ(run.frames_received, held) << "nothing arrives while the display holds every buffer";

    // The held frames go back: the loop takes up the buffers again without waiting out a pace at
    // every frame (the pace timer's expiries are counted, not the time: a loop paced at every
    // frame expires it about 50 times, whatever the speed). Whether the first pass after the
    // return waits out the rest of its time-out is a matter of time, not checked here.
    QTimer* pace = nullptr;
    for (QTimer* timer : run.manager->findChildren<QTimer*>())
        if (timer->isSingleShot() && timer->timerType() == Qt::PreciseTimer)
            pace = timer;
    ASSERT_NE(pace, nullptr);
    auto paced_out = std::make_shared<std::atomic<int>>(0);
    QObject::connect(
        pace, &QTimer::timeout, pace, [paced_out] { ++*paced_out; }, Qt::DirectConnection);
    run.return_all();
    ASSERT_TRUE(wait_until([&] { return run.frames_received >= held + 50; }));
    EXPECT_LT(paced_out->load(), 25) << "frames given back waited out the pace";
    run.stop();
    EXPECT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].code, 512u);
}

} // namespace
