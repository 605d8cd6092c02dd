// The read loop on the acquisition thread: frames and their order, the flow control towards the
// display, the end of finite acquisitions, stops and failures, frames of an earlier run, rate
// reports and force triggers.
#include <atomic>

#include <gtest/gtest.h>

#include "tests/acquisition/acquisition_test_support.h"
#include "tests/support/hang_bound.h"
#include "tests/support/queued_spy.h"

namespace {

using namespace acquisition_test;
using emulated_boards::call_count;
using emulated_boards::set_fault;

std::vector<uint32_t> board_ids(const AcquisitionManager::frame_t& frame) {
    std::vector<uint32_t> ids;
    for (const auto& buffer : frame)
        ids.push_back(buffer->board.board_id);
    return ids;
}

TEST(ReadLoop, AFiniteAcquisitionEndsWithExactlyItsBuffers) {
    EMULATE_FREE_BOARDS("56");
    auto tree = valid_config({56});
    tree.systems[1].acquire.infinite_acquisition = false;
    tree.systems[1].acquire.buffers_per_acquisition = 3;
    tree.display.data.display_all_buffers = true; // every frame reaches the display
    Acquisition_run run;
    run.return_at_once = true;
    run.start(tree);
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].description, "");
    EXPECT_EQ(run.stops[0].code, 512u);
    EXPECT_EQ(run.frames_received, 3);
    EXPECT_EQ(run.buffer_readies, 3);
    EXPECT_EQ(run.manager->buffers_acquired(), 3u);
    EXPECT_EQ(run.state(), Acquisition_state::Idle);
}

TEST(ReadLoop, FramesHoldEachStepBoardByBoard) {
    EMULATE_FREE_BOARDS("56,56");
    auto tree = valid_config({56, 56});
    tree.display.data.buffers_per_frame = 2;
    tree.display.data.display_all_buffers = true;
    tree.systems[1].acquire.infinite_acquisition = false;
    tree.systems[1].acquire.buffers_per_acquisition = 4; // 8 buffers: two frames of two steps
    Acquisition_run run;
    run.return_at_once = true;
    std::vector<AcquisitionManager::frame_t> frames;
    run.on_frame = [&](const auto& frame) { frames.push_back(frame); };
    run.start(tree);
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].code, 512u);
    ASSERT_EQ(frames.size(), 2u);
    for (const auto& frame : frames)
        EXPECT_EQ(board_ids(frame), (std::vector<uint32_t>{1, 2, 1, 2}));
    // Every board's buffers in completion order: a board's buffers are distinct within a frame.
    EXPECT_NE(frames[0][0], frames[0][2]);
    EXPECT_NE(frames[0][1], frames[0][3]);
}

TEST(ReadLoop, AtMostTwoFramesAreWithTheDisplay) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    run.start(valid_config({56}));
    ASSERT_TRUE(wait_until([&] { return run.frames_received == 2; }));
    // The loop goes on (its steps keep completing) while the frames beyond two are dropped and
    // their buffers posted again.
    const int readies = run.buffer_readies;
    ASSERT_TRUE(wait_until([&] { return run.buffer_readies > readies + 20; }));
    EXPECT_EQ(run.frames_received, 2);
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.display_frame_count(); }), 2u);

    run.give_back_oldest();
    ASSERT_TRUE(wait_until([&] { return run.frames_received == 3; }));
    const int readies_after = run.buffer_readies;
    ASSERT_TRUE(wait_until([&] { return run.buffer_readies > readies_after + 20; }));
    EXPECT_EQ(run.frames_received, 3);
    EXPECT_EQ(run.must_display, (std::vector<bool>{false, false, false}));

    run.return_all();
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].code, 512u);
}

TEST(ReadLoop, EveryFrameIsSentWhenAllMustBeDisplayed) {
    EMULATE_FREE_BOARDS("56");
    auto tree = valid_config({56});
    tree.display.data.display_all_buffers = true;
    Acquisition_run run;
    run.start(tree);
    // The display keeps everything: all 16 buffers end up with it and the loop waits for them.
    ASSERT_TRUE(wait_until([&] { return run.frames_received == 16 && run.wait_buffers > 0; }));
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.display_frame_count(); }), 16u);
    for (bool must : run.must_display)
        EXPECT_TRUE(must);
    while (!run.held.empty())
        run.give_back_oldest();
    ASSERT_TRUE(wait_until([&] { return run.frames_received > 16; }));
    run.return_all();
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].code, 512u) << run.stops[0].description.toStdString();
}

TEST(ReadLoop, AFrameGivenBackWhenNoneIsCountedStopsTheAcquisition) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    run.start(valid_config({56}));
    ASSERT_TRUE(wait_until([&] { return run.frames_received == 2; }));
    set_fault("KorvelWaitAsyncBufferComplete", 579); // no further frame
    const auto first = run.held[0];
    run.give_back_oldest();
    run.give_back_oldest();
    run.give_back(first); // a third time: nothing is counted any more
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].description, "m_display_frame_count cannot be zero");
    EXPECT_EQ(run.stops[0].code, 0u);
    EXPECT_EQ(run.frames_received, 2);
}

TEST(ReadLoop, AStopWaitsUntilTheDisplayHoldsFewerThanTwoFrames) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    run.start(valid_config({56}));
    ASSERT_TRUE(wait_until([&] { return run.frames_received == 2; }));
    run.stop();
    ASSERT_TRUE(wait_until([&] { return run.state() == Acquisition_state::Stopping; }));
    EXPECT_FALSE(wait_until([&] { return !run.stops.empty(); }, 300)); // a fixed wait on purpose: no stop in it
    EXPECT_EQ(call_count("KorvelAbortAsyncRead"), 1u) << "the boards are aborted at once";

    run.give_back_oldest();
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].code, 512u);
    EXPECT_EQ(run.state(), Acquisition_state::Idle);
    // Frames handed back after the stop are only released.
    const auto posts = call_count("KorvelPostAsyncBuffer");
    run.give_back_oldest();
    run.query([](AcquisitionManager&) { return 0; });
    EXPECT_EQ(call_count("KorvelPostAsyncBuffer"), posts);
}

TEST(ReadLoop, TenPassesWithoutACompleteStepGiveOneNotice) {
    EMULATE_FREE_BOARDS("56");
    set_fault("KorvelWaitAsyncBufferComplete", 579);
    Acquisition_run run;
    run.start(valid_config({56}));
    ASSERT_TRUE(wait_until([&] { return run.wait_buffers >= 3; }));
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    QCoreApplication::processEvents();
    // One board: one wait per pass.
    EXPECT_EQ(uint64_t(run.wait_buffers), call_count("KorvelWaitAsyncBufferComplete") / 10);
}

TEST(ReadLoop, ForceTriggerRepeatsAFramesRecordsPlusOneOnEveryBoard) {
    EMULATE_FREE_BOARDS("56,56");
    set_fault("KorvelWaitAsyncBufferComplete", 579);
    auto tree = valid_config({56, 56});
    tree.systems[1].acquire.records_per_buffer = 2;
    tree.display.data.buffers_per_frame = 3;
    Acquisition_run run;
    run.start(tree);
    ASSERT_TRUE(wait_until([&] { return run.state() == Acquisition_state::Running; }));
    run.call([](AcquisitionManager& m) { m.onForceTrigger(); });
    run.call([](AcquisitionManager& m) { m.onForceTriggerEnable(); });
    ASSERT_TRUE(wait_until([&] { return call_count("KorvelForceTrigger") >= 14; }));
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(call_count("KorvelForceTrigger"), 14u);
    EXPECT_EQ(call_count("KorvelForceTriggerEnable"), 2u);
}

TEST(ReadLoop, ForceTriggerWithoutAClockRateStillEnds) {
    EMULATE_FREE_BOARDS("56");
    set_fault("KorvelWaitAsyncBufferComplete", 579);
    // An external clock of unknown rate: the wait between two rounds of triggers must not
    // become infinite.
    auto tree = valid_config({56});
    tree.systems[1].clock.clock_type = qvx::clock_source_t::external;
    tree.systems[1].clock.external_clock_freq_hz = 0;
    Acquisition_run run;
    run.start(tree);
    ASSERT_TRUE(wait_until([&] { return run.state() == Acquisition_state::Running || !run.stops.empty(); }));
    ASSERT_TRUE(run.stops.empty()) << run.stops[0].description.toStdString();
    run.call([](AcquisitionManager& m) { m.onForceTrigger(); });
    ASSERT_TRUE(wait_until([&] { return call_count("KorvelForceTrigger") == 3; }));
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].code, 512u);
}

TEST(ReadLoop, ThroughputIsReportedToTheHeadsUpDisplay) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    run.return_at_once = true;
    run.start(valid_config({56}));
    ASSERT_TRUE(wait_until([&] { return run.throughputs.size() >= 2; }, hang_bound::ms));
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    for (float rate : run.throughputs)
        EXPECT_GT(rate, 0.0f);
    ASSERT_TRUE(wait_until([&] { return run.manager->hud_section()->fftPerSecondLineEdit()->text().endsWith("B/s"); }));
    EXPECT_EQ(run.manager->hud_section()->fftPerSecondLineEdit()->toolTip(), "Data throughput");
}

// Slow on purpose: the temperature is asked for every 30 s. The board answers in real time,
// and the heads-up display reads the temperature itself when asked: a board that could not
// answer at the start shows its temperature after the first request.
TEST(ReadLoop, TemperatureIsAskedForEveryThirtySecondsWhileAcquiring) {
    unsetenv("QVXAPI_EMULATED_PACE");
    EMULATE_BOARDS("56");
    emulated_boards::set_fault("KorvelGetParameter", 572);
    // The read loop runs on the test's clock, so that half a minute passes at once.
    constexpr int64_t second = 10'000'000;
    std::atomic<int64_t> ticks{0};
    Acquisition_run run;
    QMetaObject::invokeMethod(
        run.manager, [&] { run.manager->setTickClock([&ticks] { return ticks.load(); }); },
        Qt::BlockingQueuedConnection);
    // Taken on this thread: the loop emits it on the acquisition thread.
    queued_spy requests(run.manager, &AcquisitionManager::setMaxTemperature);
    auto* temperature = run.manager->hud_section()->temperatureLineEdit();
    EXPECT_EQ(temperature->text(), QString::fromUtf8("--°C"));
    emulated_boards::set_fault("KorvelGetParameter", 0);
    run.return_at_once = true;
    run.start(valid_config({56}));
    ASSERT_TRUE(wait_until([&] { return run.state() == Acquisition_state::Running; }));

    // A pass of the loop at each time: the rate it reports shows that it saw that time.
    const auto pass_at = [&](int64_t seconds) {
        const size_t reports = run.throughputs.size();
        ticks = seconds * second;
        return wait_until([&] { return run.throughputs.size() > reports; });
    };
    ASSERT_TRUE(pass_at(29));
    EXPECT_EQ(requests.count(), 0) << "not before 30 s";
    ASSERT_TRUE(pass_at(31));
    // The heads-up display and the recorder both take the request on this thread, the display
    // first: wait for both.
    ASSERT_TRUE(wait_until([&] { return temperature->text() == QString::fromUtf8("42°C") && requests.count() >= 1; }));
    EXPECT_EQ(requests.count(), 1);
    ASSERT_TRUE(pass_at(60));
    EXPECT_EQ(requests.count(), 1) << "30 s from the last request, not from the start";
    ASSERT_TRUE(pass_at(62));
    ASSERT_TRUE(wait_until([&] { return requests.count() == 2; }));
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].code, 512u);
}

struct failure_case {
    const char* name;
    const char* entry;
    bool during_loop; // made to fail once frames flow, else from the start
};
PRINT_CASE_BY_NAME(failure_case)

const failure_case failure_cases[] = {
    {"post_at_start", "KorvelPostAsyncBuffer", false},
    {"start_capture", "KorvelStartCapture", false},
    {"wait_in_loop", "KorvelWaitAsyncBufferComplete", true},
    {"post_in_loop", "KorvelPostAsyncBuffer", true},
};

class Failure : public testing::TestWithParam<failure_case> {};

// Whatever step fails, the acquisition ends through the one stop path: the boards are aborted
// and acquisitionStopped carries the call's text and its code.
TEST_P(Failure, EndsTheAcquisitionWithItsTextAndCode) {
    const auto& c = GetParam();
    EMULATE_FREE_BOARDS("56");
    if (!c.during_loop)
        set_fault(c.entry, 513);
    Acquisition_run run;
    run.return_at_once = true;
    run.start(valid_config({56}));
    if (c.during_loop) {
        ASSERT_TRUE(wait_until([&] { return run.frames_received >= 3; }));
        set_fault(c.entry, 513);
    }
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].code, 513u);
    EXPECT_TRUE(run.stops[0].description.startsWith(QString(c.entry) + " failed with error"))
        << run.stops[0].description.toStdString();
    EXPECT_EQ(call_count("KorvelAbortAsyncRead"), 1u);
    EXPECT_EQ(run.state(), Acquisition_state::Idle);
    if (!c.during_loop) {
        EXPECT_EQ(run.frames_received, 0);
        EXPECT_EQ(call_count("KorvelStartCapture"), c.entry == std::string("KorvelStartCapture") ? 1u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Failure, testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadLoop, AFrameOfAnEarlierRunIsOnlyReleased) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    auto tree = valid_config({56});
    run.start(tree);
    ASSERT_TRUE(wait_until([&] { return run.frames_received == 2; }));
    set_fault("KorvelWaitAsyncBufferComplete", 579); // no further frame
    run.give_back_oldest();                          // one frame stays with the display across the stop
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    ASSERT_EQ(run.held.size(), 1u);
    const uint64_t old_size = buffer_bytes_of(*run.held[0][0]);

    // A new run with buffers of another size, whose buffers never complete.
    tree.systems[1].acquire.record_length = 2048;
    run.start(tree);
    ASSERT_TRUE(wait_until([&] { return run.state() == Acquisition_state::Running; }));
    const auto posts = call_count("KorvelPostAsyncBuffer");
    run.give_back_oldest();
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.posted_buffer_count(1); }), 16u);
    EXPECT_EQ(call_count("KorvelPostAsyncBuffer"), posts) << "the old frame is not posted into the new run";
    const auto last_post = emulated_boards::last_call_args("KorvelPostAsyncBuffer");
    ASSERT_EQ(last_post.size(), 3u);
    EXPECT_NE(last_post[2].bits, old_size);
    EXPECT_EQ(run.state(), Acquisition_state::Running) << "nor does it stop the new run";

    run.stop();
    ASSERT_TRUE(run.wait_stopped(2));
    EXPECT_EQ(run.stops[1].code, 512u);
}

// Parallel DMA on two boards of two channels: a step of 8 buffers (kind 49 delivers two per
// channel) against an acquisition of 5. Each pass reads one buffer per board, so the pass that
// reaches 5 reads a sixth: the count of buffers still to read stays at 0 instead of wrapping,
// and the acquisition ends at the next pass.
TEST(ReadLoop, AFiniteParallelAcquisitionAlwaysEnds) {
    EMULATE_FREE_BOARDS("49,49");
    auto tree = valid_config({49, 49}, 2);
    tree.systems[1].acquire.parallel_dma = true;
    tree.systems[1].acquire.infinite_acquisition = false;
    tree.systems[1].acquire.buffers_per_acquisition = 5;
    Acquisition_run run;
    run.return_at_once = true;
    run.start(tree);
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].code, 512u) << run.stops[0].description.toStdString();
    EXPECT_EQ(run.manager->buffers_acquired(), 6u);
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.buffers_to_acquire(); }), 0u);
}

} // namespace
