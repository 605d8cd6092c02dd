// The acquisition start on its thread: back-end choice, board handles, the buffers allocated and
// posted, the start of the capture with and without a sync device, and how a failing start ends.
#include <gtest/gtest.h>

#include "board/qvxsync_binding.h"
#include "platform/qvxapi/dma_test_api.h"
#include "tests/acquisition/acquisition_test_support.h"

namespace {

using namespace acquisition_test;
using emulated_boards::call_count;
using emulated_boards::set_fault;

// Every wait times out, so the buffers stay where the start put them.
void hold_every_buffer() {
    set_fault("KorvelWaitAsyncBufferComplete", 579);
}

struct buffer_count_case {
    const char* name;
    bool infinite;
    uint32_t buffers_per_acquisition;
    uint32_t buffers_per_frame;
    size_t posted;
    size_t spare;
};
PRINT_CASE_BY_NAME(buffer_count_case)

const buffer_count_case buffer_count_cases[] = {
    {"infinite_frame_of_one", true, 10, 1, 16, 0},
    {"infinite_frame_of_four", true, 10, 4, 16, 48},
    {"finite_shorter_than_a_frame", false, 2, 4, 4, 0},
    {"finite_longer_than_a_frame", false, 5, 1, 16, 0},
};

class StartBuffers : public testing::TestWithParam<buffer_count_case> {};

TEST_P(StartBuffers, AllocatesAndPostsUpToTheLimit) {
    EMULATE_FREE_BOARDS("56");
    hold_every_buffer();
    const auto& c = GetParam();
    auto tree = valid_config({56});
    tree.systems[1].acquire.infinite_acquisition = c.infinite;
    tree.systems[1].acquire.buffers_per_acquisition = c.buffers_per_acquisition;
    tree.display.data.buffers_per_frame = c.buffers_per_frame;

    Acquisition_run run;
    run.start(tree);
    ASSERT_TRUE(wait_until([&] { return run.state() == Acquisition_state::Running; }));
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.posted_buffer_count(1); }), c.posted);
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.spare_buffer_count(1); }), c.spare);
    EXPECT_EQ(call_count("KorvelPostAsyncBuffer"), c.posted);
    EXPECT_EQ(call_count("KorvelStartCapture"), 1u);

    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].code, 512u);
    EXPECT_EQ(run.stops[0].description, "");
    EXPECT_EQ(call_count("KorvelAbortAsyncRead"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartBuffers, testing::ValuesIn(buffer_count_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Start, ProgramsEveryBoardThenStartsOnlyBoardOneWithoutASyncDevice) {
    EMULATE_FREE_BOARDS("56,56");
    hold_every_buffer();
    Acquisition_run run;
    run.start(valid_config({56, 56}));
    ASSERT_TRUE(wait_until([&] { return run.state() == Acquisition_state::Running && run.parameter_reports == 2; }));

    // Both boards programmed and armed, 16 buffers posted to each, one capture started.
    EXPECT_EQ(call_count("KorvelSetCaptureClock"), 2u);
    EXPECT_EQ(call_count("KorvelBeforeAsyncRead"), 2u);
    EXPECT_EQ(call_count("KorvelPostAsyncBuffer"), 32u);
    EXPECT_EQ(call_count("KorvelStartCapture"), 1u);
    const auto start = emulated_boards::last_call_args("KorvelStartCapture");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].bits, uint64_t(reinterpret_cast<uintptr_t>(qvx::get_board_by_system_id(1, 1))));
    EXPECT_EQ(run.parameter_reports, 2);

    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(call_count("KorvelAbortAsyncRead"), 2u);
}

TEST(Start, IgnoredUnlessIdle) {
    EMULATE_FREE_BOARDS("56");
    hold_every_buffer();
    Acquisition_run run;
    const auto tree = valid_config({56});
    run.start(tree);
    run.start(tree);
    ASSERT_TRUE(wait_until([&] { return run.state() == Acquisition_state::Running; }));
    EXPECT_EQ(call_count("KorvelBeforeAsyncRead"), 1u);
    EXPECT_EQ(call_count("KorvelPostAsyncBuffer"), 16u);
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops.size(), 1u);
}

TEST(Start, MissingBoardHandleEndsTheStartAfterTheBoardsBefore) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    run.start(valid_config({56, 56})); // the emulated system has one board only
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].description, "Error: Unable to open board system Id 1, board Id 2");
    EXPECT_EQ(run.stops[0].code, 0u);
    EXPECT_EQ(call_count("KorvelSetCaptureClock"), 1u) << "board 1 is configured first";
    EXPECT_EQ(call_count("KorvelStartCapture"), 0u);
    EXPECT_EQ(run.state(), Acquisition_state::Idle);
}

TEST(Start, UnknownModeFails) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    auto tree = valid_config({56});
    tree.systems[1].acquire.mode = static_cast<Acquisition_mode>(3);
    run.start(tree);
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].description, "Invalid acquisition mode");
    EXPECT_EQ(run.stops[0].code, 0u);
    EXPECT_EQ(call_count("KorvelSetCaptureClock"), 0u);
}

TEST(Start, ParallelDmaWithoutAnEnabledChannelIsAClearError) {
    EMULATE_FREE_BOARDS("49");
    Acquisition_run run;
    auto tree = valid_config({49}, 0);
    tree.systems[1].acquire.parallel_dma = true;
    tree.systems[1].acquire.infinite_acquisition = false;
    run.start(tree);
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].description, "Parallel DMA needs at least one enabled channel");
    EXPECT_EQ(run.stops[0].code, 0u);
    EXPECT_EQ(call_count("KorvelSetCaptureClock"), 0u) << "refused before any board is touched";
}

TEST(Start, ParallelDmaPostsOneBufferPerChannelAndStep) {
    EMULATE_FREE_BOARDS("49");
    hold_every_buffer();
    Acquisition_run run;
    auto tree = valid_config({49}, 2);
    tree.systems[1].acquire.parallel_dma = true;
    tree.display.data.buffers_per_frame = 1;
    run.start(tree);
    ASSERT_TRUE(wait_until([&] { return run.state() == Acquisition_state::Running; }));
    // Kind 49 delivers two buffers per channel: a step of 4, 16 x 4 buffers, 16 posted.
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.posted_buffer_count(1); }), 16u);
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.spare_buffer_count(1); }), 48u);
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
}

TEST(Start, AFailedAbortReplacesSuccess) {
    EMULATE_FREE_BOARDS("56");
    hold_every_buffer();
    set_fault("KorvelAbortAsyncRead", 513);
    Acquisition_run run;
    run.start(valid_config({56}));
    ASSERT_TRUE(wait_until([&] { return run.state() == Acquisition_state::Running; }));
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].code, 513u);
    EXPECT_TRUE(run.stops[0].description.startsWith("KorvelAbortAsyncRead failed with error"));

    // The board was not stopped: what is posted to it must stay alive, since its DMA may still
    // write there (the emulator writes into every posted buffer; freed memory would crash).
    const auto write_posted =
        reinterpret_cast<qvxemu_dma_write_posted_t>(emulated_boards::emulator_export("qvxemu_dma_write_posted"));
    ASSERT_NE(write_posted, nullptr);
    EXPECT_EQ(write_posted(1, 1), 16);
}

TEST(Start, AfterASuccessfulAbortNothingIsLeftPosted) {
    EMULATE_FREE_BOARDS("56");
    hold_every_buffer();
    Acquisition_run run;
    run.start(valid_config({56}));
    ASSERT_TRUE(wait_until([&] { return run.state() == Acquisition_state::Running; }));
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
    const auto posted =
        reinterpret_cast<qvxemu_dma_posted_count_t>(emulated_boards::emulator_export("qvxemu_dma_posted_count"));
    ASSERT_NE(posted, nullptr);
    EXPECT_EQ(posted(1, 1), 0);
}

// The sync device: polarity rising and trigger disabled before the buffers, every board started,
// then the trigger enabled and, in continuous mode, one falling and one rising edge.
TEST(StartWithSyncDevice, StartsEveryBoardAndPulsesTheTriggerInContinuousMode) {
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
    EMULATE_FREE_BOARDS("56,56");
    hold_every_buffer();
    auto tree = valid_config({56, 56});
    tree.system_config.syncbox_index = 0;
    tree.systems[1].acquire.adma_mode = qvx::adma_mode_t::continuous;
    tree.systems[1].clock.clock_type = qvx::clock_source_t::external_10mhz_ref; // the sync device's 10 MHz reference
    tree.systems[1].clock.external_clock_freq_hz = highest_rate_hz(qvx::board_type_t{56});
    Acquisition_run run;
    run.start(tree);
    ASSERT_TRUE(wait_until([&] { return run.state() == Acquisition_state::Running || !run.stops.empty(); }));
    ASSERT_TRUE(run.stops.empty()) << run.stops[0].description.toStdString();
    EXPECT_EQ(call_count("KorvelStartCapture"), 2u);

    const auto state = sync_device_state(0);
    EXPECT_EQ(state.status, sb_trigger_status_enabled);
    EXPECT_EQ(state.status_calls, 2u);   // disabled, then enabled
    EXPECT_EQ(state.polarity_calls, 3u); // rising; falling, rising
    EXPECT_EQ(state.polarity, sb_trigger_polarity_rising);
    EXPECT_EQ(state.clock.source, sb_clock_source_external);

    // Continuous mode armed as triggered streaming, since the sync device starts the stream.
    const auto armed = emulated_boards::last_call_args("KorvelBeforeAsyncRead");
    ASSERT_EQ(armed.size(), 7u);
    EXPECT_EQ(armed[6].bits & 0x700, 0x400u);

    run.stop();
    ASSERT_TRUE(run.wait_stopped());
}

TEST(StartWithSyncDevice, ADeviceThatDoesNotOpenFailsWithItsCallText) {
    setenv("QVXSYNC_EMULATED_DEVICES", "0", 1);
    EMULATE_FREE_BOARDS("56");
    auto tree = valid_config({56});
    tree.system_config.syncbox_index = 3;
    tree.systems[1].clock.clock_type = qvx::clock_source_t::external_10mhz_ref;
    tree.systems[1].clock.external_clock_freq_hz = highest_rate_hz(qvx::board_type_t{56});
    Acquisition_run run;
    run.start(tree);
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_TRUE(run.stops[0].description.startsWith(
        "sb_device_set_clock(sb_device_handle(*syncbox_index), {sb_clock_source_external, 0}) failed with error "))
        << run.stops[0].description.toStdString();
    EXPECT_EQ(run.stops[0].code, 0u);
}

TEST(Start, PublishesItsCountsForTheProgressDialog) {
    EMULATE_FREE_BOARDS("56,56");
    hold_every_buffer();
    auto tree = valid_config({56, 56});
    tree.systems[1].acquire.infinite_acquisition = false;
    tree.systems[1].acquire.buffers_per_acquisition = 7;
    Acquisition_run run;
    run.start(tree);
    ASSERT_TRUE(wait_until([&] { return run.state() == Acquisition_state::Running; }));
    EXPECT_EQ(run.manager->published_buffers_per_acquisition(), 14u);
    EXPECT_EQ(run.manager->buffers_acquired(), 0u);
    run.stop();
    ASSERT_TRUE(run.wait_stopped());
}

} // namespace

namespace {

// The board calls of a start on a board of kind 56, in the order they must be made: dual-edge
// sampling off, capture clock, inputs, trigger, AUX I/O, then the back end's DMA set-up (pack
// mode, arming), the buffers and the capture.
const char* const start_sequence[] = {
    "KorvelSetParameterUL",     "KorvelSetCaptureClock", "KorvelInputControlEx",    "KorvelSetTriggerOperation",
    "KorvelSetExternalTrigger", "KorvelSetTriggerDelay", "KorvelSetTriggerTimeOut", "KorvelConfigureAuxIO",
    "KorvelSetParameter",       "KorvelBeforeAsyncRead", "KorvelPostAsyncBuffer",   "KorvelStartCapture",
};

class StartSequence : public testing::TestWithParam<size_t> {};

// Failing the call at each place of the sequence shows the order: every call before it was
// made, none after it, and the start ends with the failing call's text and code.
TEST_P(StartSequence, EachCallFollowsTheOnesBefore) {
    const size_t failing = GetParam();
    EMULATE_FREE_BOARDS("56");
    set_fault(start_sequence[failing], 513);
    Acquisition_run run;
    run.start(valid_config({56}));
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].code, 513u);
    EXPECT_TRUE(run.stops[0].description.startsWith(QString(start_sequence[failing]) + " failed with error"))
        << run.stops[0].description.toStdString();
    for (size_t i = 0; i < std::size(start_sequence); ++i) {
        if (i < failing) {
            EXPECT_GE(call_count(start_sequence[i]), 1u) << start_sequence[i] << " comes before";
        } else if (i > failing) {
            EXPECT_EQ(call_count(start_sequence[i]), 0u) << start_sequence[i] << " comes after";
        }
    }
    EXPECT_EQ(call_count("KorvelWaitAsyncBufferComplete"), 0u) << "no read before the capture started";
}

INSTANTIATE_TEST_SUITE_P(EveryCall, StartSequence, testing::Range(size_t(0), std::size(start_sequence)),
                         [](const auto& info) { return std::string(start_sequence[info.param]); });

} // namespace
