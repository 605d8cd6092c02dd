// The programming of the boards at a start, read back from what the emulated boards were given:
// the skip rule for unchanged configurations, dual-edge sampling, the clock, the inputs, the
// trigger and the AUX I/O.
#include <bit>
#include <cmath>
#include <gtest/gtest.h>

#include <limits>

#include "tests/acquisition/acquisition_test_support.h"

namespace {

using namespace acquisition_test;
using emulated_boards::board_setting;
using emulated_boards::call_count;
using emulated_boards::set_fault;

// Low half of the key under which the emulated boards keep this per-channel parameter; the
// DualEdge cases put the channel into the upper 32 bits to read it back.
constexpr uint64_t dual_edge_parameter = 0x10000047;

// Starts, lets the start finish and stops again; the result of the acquisition.
stop_t start_and_stop(Acquisition_run& run, const HostNode<Config_types>& tree) {
    // run.stops grows over the life of the run, so a helper called several times on one run has to
    // look for a stop beyond those already collected.
    const size_t before = run.stops.size();
    run.start(tree);
    // A start that fails reports a stop without reaching Running, so either event ends the wait.
    // state() is a blocking call queued behind the start on the acquisition thread, so it doesn't
    // answer from before the start was handled.
    EXPECT_TRUE(wait_until([&] { return run.state() == Acquisition_state::Running || run.stops.size() > before; }));
    // A failed start has already delivered its stop. Requesting another one and waiting for it
    // would hang until the time-out.
    if (run.stops.size() == before) {
        run.stop();
        EXPECT_TRUE(run.wait_stopped(before + 1));
    }
    // The default stop_t has code 0, which is also the code of a refused configuration. Tests that
    // expect 0 therefore check the description as well.
    return run.stops.empty() ? stop_t{} : run.stops.back();
}

// One system with two boards of kind 56, so that a count of 2 for a per-board call means one full
// programming of the system. The tests that need other kinds or a single board set up the
// emulation and the wait fault themselves.
class Programming : public testing::Test {
  protected:
    void SetUp() override {
        EMULATE_FREE_BOARDS("56,56");
        set_fault("KorvelWaitAsyncBufferComplete", 579);
    }
};

// Follows the cumulative number of KorvelSetCaptureClock calls over four starts on one run: 2
// after the first, still 2 after the unchanged second, 4 after the benchmark, still 4 after the
// last. The counters are not reset in between, so an unchanged number proves that a start made no
// such call.
TEST_F(Programming, AnUnchangedConfigurationIsNotProgrammedAgain) {
    Acquisition_run run;
    const auto tree = valid_config({56, 56});
    ASSERT_EQ(start_and_stop(run, tree).code, 512u);
    EXPECT_EQ(call_count("KorvelSetCaptureClock"), 2u);
    EXPECT_EQ(run.parameter_reports, 2);

    // Same configuration, no benchmark: no board call of the programming, no parameters, but
    // the buffers are set up and posted as usual.
    ASSERT_EQ(start_and_stop(run, tree).code, 512u);
    EXPECT_EQ(call_count("KorvelSetCaptureClock"), 2u);
    // One call per board and supported channel, all of them from the first start.
    EXPECT_EQ(call_count("KorvelInputControlEx"), 2 * qvu::supported_channels(qvx::board_type_t{56}).size());
    EXPECT_EQ(call_count("KorvelConfigureAuxIO"), 2u);
    EXPECT_EQ(run.parameter_reports, 2);
    // Two boards times two starts: this call belongs to arming the boards and is not covered by
    // the skip rule.
    EXPECT_EQ(call_count("KorvelBeforeAsyncRead"), 4u);
    // One call per start, not per board, although the system has two boards.
    EXPECT_EQ(call_count("KorvelStartCapture"), 2u);

    // A benchmark drove the boards: every board is programmed again.
    run.call([](AcquisitionManager& m) { m.onBenchmarkRan(); });
    // onBenchmarkRan was queued to the acquisition thread before this start, so the manager has
    // handled it by the time it decides whether to program.
    ASSERT_EQ(start_and_stop(run, tree).code, 512u);
    EXPECT_EQ(call_count("KorvelSetCaptureClock"), 4u);
    EXPECT_EQ(run.parameter_reports, 4);

    // And the benchmark flag was cleared by that start.
    ASSERT_EQ(start_and_stop(run, tree).code, 512u);
    EXPECT_EQ(call_count("KorvelSetCaptureClock"), 4u);
}

// The skip rule compares the display settings too: a difference in a single display flag costs a
// full programming, 2 + 2 = 4 clock calls.
TEST_F(Programming, ADisplayOnlyChangeProgramsEveryBoard) {
    Acquisition_run run;
    auto tree = valid_config({56, 56});
    ASSERT_EQ(start_and_stop(run, tree).code, 512u);
    // Flipped instead of set, so that the configuration differs whatever the default is.
    tree.display.data.display_all_records = !tree.display.data.display_all_records;
    ASSERT_EQ(start_and_stop(run, tree).code, 512u);
    EXPECT_EQ(call_count("KorvelSetCaptureClock"), 4u);
    EXPECT_EQ(call_count("KorvelConfigureAuxIO"), 4u);
}

// A start that failed halfway must not count as the last programmed configuration. Otherwise the
// retry with the same tree would be skipped and board 2 would run without ever being set up.
TEST_F(Programming, AfterAStartThatFailedWhileProgrammingEveryBoardIsProgrammedAgain) {
    Acquisition_run run;
    const auto tree = valid_config({56, 56});
    set_fault("KorvelConfigureAuxIO", 513);
    const stop_t failed = start_and_stop(run, tree);
    EXPECT_EQ(failed.code, 513u);
    // rfind with position 0 finds the text only at the very beginning, so this checks the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(failed.description.toStdString().rfind("KorvelConfigureAuxIO failed with error", 0), 0u);
    EXPECT_EQ(call_count("KorvelSetCaptureClock"), 1u) << "board 1 failed, board 2 never reached";

    // Fault 0 lets the call succeed again, as the next start shows.
    set_fault("KorvelConfigureAuxIO", 0);
    ASSERT_EQ(start_and_stop(run, tree).code, 512u);
    EXPECT_EQ(call_count("KorvelSetCaptureClock"), 3u) << "both boards programmed";
    // Board 1 had reported its parameters before its AUX I/O call failed, so the count is 1 from
    // the failed start plus 2 from the retry.
    EXPECT_EQ(run.parameter_reports, 3);
}

struct timeout_case {
    const char* name;
    trig_mode_t mode;
    uint32_t record_length;
    uint64_t rate_hz;
    int64_t ticks; // of 10 us
};
PRINT_CASE_BY_NAME(timeout_case)

class TriggerTimeout : public testing::TestWithParam<timeout_case> {};

// The expected time-out is record length divided by sample rate in ticks of 10 us, cut to a whole
// number and raised to at least 100 ticks. A normal trigger gets 0 instead.
TEST_P(TriggerTimeout, IsOneRecordOfTimeAtLeastAMillisecond) {
    EMULATE_FREE_BOARDS("56");
    set_fault("KorvelWaitAsyncBufferComplete", 579);
    const auto& c = GetParam();
    auto tree = valid_config({56});
    tree.systems[1].trigger.trig_mode = c.mode;
    tree.systems[1].acquire.record_length = c.record_length;
    tree.systems[1].clock.internal_clock_freq_hz = c.rate_hz;
    Acquisition_run run;
    start_and_stop(run, tree);
    EXPECT_EQ(board_setting(1, 1, "trigger_timeout"), c.ticks);
}

// 8192 samples take 8.192 us at 1 GHz, less than one tick, so the floor of 100 applies. At 1 MHz
// they take 8.192 ms, which is 819.2 ticks and becomes 819.
const timeout_case timeout_cases[] = {
    {"floor_of_a_millisecond", trig_mode_t::automatic, 8192, 1'000'000'000, 100},
    {"record_time_at_1_MHz", trig_mode_t::automatic, 8192, 1'000'000, 819},
    {"normal_trigger_waits_forever", trig_mode_t::normal, 8192, 1'000'000, 0},
};
// The case name becomes part of the test name, so it has to be unique in the table and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TriggerTimeout, testing::ValuesIn(timeout_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Programming, EveryInputIsProgrammedAndAMissingOneGetsTheKindsDefault) {
    Acquisition_run run;
    auto tree = valid_config({56, 56});
    auto& channels = tree.systems[1].boards[1].channels;
    const auto last = *qvu::supported_channels(qvx::board_type_t{56}).rbegin();
    // valid_config adds every supported channel, so erasing one is what makes the manager fall
    // back on its own default for that input.
    channels.erase(int32_t(last));
    channels[1].coupling = qvx::coupling_t::ac;
    ASSERT_EQ(start_and_stop(run, tree).code, 512u);
    EXPECT_EQ(board_setting(1, 1, "input_coupling", 1), int64_t(qvx::coupling_t::ac));
    // board_setting gives -1 for a setting that was never programmed.
    EXPECT_NE(board_setting(1, 1, "input_coupling", uint64_t(last)), -1) << "the missing channel is programmed";
    // valid_config enabled channel A alone, so on board 2 the other channels checked here are
    // disabled ones.
    for (const auto channel : qvu::supported_channels(qvx::board_type_t{56}))
        EXPECT_NE(board_setting(1, 2, "input_range", uint64_t(channel)), -1) << "disabled channels too";
}

TEST_F(Programming, TriggerEngineKDefaultsWhenMissing) {
    Acquisition_run run;
    auto tree = valid_config({56, 56});
    // valid_config had set engine 1 to disable as well; with the entry erased, the value read back
    // below has to come from the manager's default.
    tree.systems[1].trigger.engines.erase(1);
    // Source, slope and level all differ from valid_config, so values left at those settings would
    // not pass.
    tree.systems[1].trigger.engines[0] = {qvx::trigger_source_t::chan_b, qvx::trigger_slope_t::negative, 200};
    tree.systems[1].trigger.delay_samples = 64;
    ASSERT_EQ(start_and_stop(run, tree).code, 512u);
    EXPECT_EQ(board_setting(1, 1, "trigger_source", 0), int64_t(qvx::trigger_source_t::chan_b));
    EXPECT_EQ(board_setting(1, 1, "trigger_slope", 0), int64_t(qvx::trigger_slope_t::negative));
    EXPECT_EQ(board_setting(1, 1, "trigger_level", 0), 200);
    EXPECT_EQ(board_setting(1, 1, "trigger_source", 1), int64_t(qvx::trigger_source_t::disable));
    EXPECT_EQ(board_setting(1, 1, "trigger_delay"), 64);
}

TEST_F(Programming, SoftwareTriggerEnableAddsItsBitToTheAuxMode) {
    Acquisition_run run;
    auto tree = valid_config({56, 56});
    tree.systems[1].auxio.mode = qvx::aux_io_mode_t{2};
    tree.systems[1].auxio.parameter = 7;
    tree.systems[1].auxio.software_trigger_enable = true;
    ASSERT_EQ(start_and_stop(run, tree).code, 512u);
    // Mode 2 combined with the software trigger bit 0x10 gives 0x12.
    EXPECT_EQ(board_setting(1, 1, "aux_io_mode"), 0x12);
    EXPECT_EQ(board_setting(1, 1, "aux_io_parameter"), 7);
}

TEST_F(Programming, ExternalClockLevelFollowsTheCaptureClockOnlyWhereItApplies) {
    Acquisition_run run;
    auto tree = valid_config({56, 56});
    auto& clock = tree.systems[1].clock;
    clock.clock_type = qvx::clock_source_t::external;
    clock.external_clock_freq_hz = 100'000'000;
    clock.ext_clk_level_enalbed = true;
    clock.ext_clk_level = 40;
    start_and_stop(run, tree);
    EXPECT_EQ(board_setting(1, 1, "clock_source"), 2);
    // Settings are read back as integers, so the float level is compared by its bit pattern,
    // 0x42200000 for 40.0f.
    EXPECT_EQ(board_setting(1, 1, "external_clock_level"), int64_t(std::bit_cast<uint32_t>(40.0f)));
    ASSERT_FALSE(run.parameters.empty());
    EXPECT_EQ(run.parameters.back().sample_rate, 100'000'000u);
    EXPECT_EQ(run.parameters.back().clock, qvx::clock_source_t::external);
}

TEST(ProgrammingClock, TenMegahertzReferenceSendsNoLevel) {
    EMULATE_FREE_BOARDS("56");
    set_fault("KorvelWaitAsyncBufferComplete", 579);
    Acquisition_run run;
    auto tree = valid_config({56});
    auto& clock = tree.systems[1].clock;
    clock.clock_type = qvx::clock_source_t::external_10mhz_ref;
    clock.external_clock_freq_hz = highest_rate_hz(qvx::board_type_t{56});
    // The level is enabled on purpose: the reference clock type alone has to keep it from being
    // sent.
    clock.ext_clk_level_enalbed = true;
    start_and_stop(run, tree);
    EXPECT_EQ(board_setting(1, 1, "clock_source"), 7);
    EXPECT_EQ(board_setting(1, 1, "external_clock_level"), -1);
    // The missing setting shows that no level was stored, the count that the call was not even
    // attempted.
    EXPECT_EQ(call_count("KorvelSetExternalClockLevel"), 0u);
}

TEST(ProgrammingClock, InternalClockReportsItsRateToTheDisplay) {
    EMULATE_FREE_BOARDS("56");
    set_fault("KorvelWaitAsyncBufferComplete", 579);
    Acquisition_run run;
    const auto tree = valid_config({56});
    start_and_stop(run, tree);
    // A single board gives a single report. The assertion also guards the indexing below.
    ASSERT_EQ(run.parameters.size(), 1u);
    EXPECT_EQ(run.parameters[0].sample_rate, tree.systems.at(1).clock.internal_clock_freq_hz);
    EXPECT_EQ(run.parameters[0].samples_per_record, 1024u);
    EXPECT_EQ(run.parameters[0].mode, Acquisition_mode::time_domain);
    EXPECT_EQ(run.parameters[0].adma_mode, qvx::adma_mode_t::npt);
    EXPECT_EQ(run.parameters[0].clock, qvx::clock_source_t::internal);
}

TEST(ProgrammingClock, SyncDeviceRunsItsInternalClockForTheInternalReference) {
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
    EMULATE_FREE_BOARDS("50");
    set_fault("KorvelWaitAsyncBufferComplete", 579);
    Acquisition_run run;
    auto tree = valid_config({50});
    // Selects the emulated sync device whose state is read back under the same index below.
    tree.system_config.syncbox_index = 0;
    tree.systems[1].clock.clock_type = qvx::clock_source_t::internal_10mhz_ref;
    tree.systems[1].clock.external_clock_freq_hz = 500'000'000;
    const stop_t result = start_and_stop(run, tree);
    EXPECT_EQ(result.code, 512u) << result.description.toStdString();

    const auto state = sync_device_state(0);
    EXPECT_EQ(state.clock.source, sb_clock_source_internal);
    EXPECT_EQ(state.clock.frequency_hz, 500'000'000);
    // The board takes the clock source of the first entry of its external-clock table: for
    // kind 50 the AC-coupled external clock, at the frequency of the sync device.
    EXPECT_EQ(board_setting(1, 1, "clock_source"), int64_t(qvx::clock_source_t::external_ac));
    ASSERT_FALSE(run.parameters.empty());
    EXPECT_EQ(run.parameters.back().sample_rate, 500'000'000u);
}

// The refusal comes from the manager's own check and not from a board call, hence code 0 with a
// description and no clock call. No wait fault is set because this start is not expected to reach
// the reading of buffers.
TEST(ProgrammingClock, SyncDeviceNeedsAnExternalClockInput) {
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    auto tree = valid_config({56}); // kind 56 takes only a 10 MHz reference
    tree.system_config.syncbox_index = 0;
    tree.systems[1].clock.clock_type = qvx::clock_source_t::internal_10mhz_ref;
    tree.systems[1].clock.external_clock_freq_hz = 10'000'000;
    const stop_t result = start_and_stop(run, tree);
    EXPECT_EQ(result.description, "Board type does not support external clock. Cannot be used with QVXsync");
    EXPECT_EQ(result.code, 0u);
    EXPECT_EQ(call_count("KorvelSetCaptureClock"), 0u);
}

struct dual_edge_case {
    const char* name;
    const char* systems;
    uint32_t kind;
    int32_t clock_type;
    bool dual_edge_setting;
    // Sets the internal rate to twice the highest one of the kind; used by the internal-clock
    // rows.
    bool above_highest_rate;
    uint32_t enabled;
    // 0 means that the parameter was written as off, which differs from -1. The failing rows
    // expect -1 because they are refused before any board call for it.
    int64_t parameter_on_a; // -1: never programmed
    int64_t parameter_on_b;
    bool fails;
};
PRINT_CASE_BY_NAME(dual_edge_case)

const dual_edge_case dual_edge_cases[] = {
    {"off_at_the_highest_internal_rate", "56", 56, 1, true, false, 1, 0, -1, false},
    {"above_the_highest_internal_rate_one_channel", "56", 56, 1, false, true, 1, 1, -1, false},
    {"above_the_highest_internal_rate_two_channels", "56", 56, 1, false, true, 2, -1, -1, true},
    {"external_clock_asks_for_it", "56", 56, 2, true, false, 1, 1, -1, false},
    {"external_clock_two_channels", "56", 56, 2, true, false, 2, -1, -1, true},
    {"kind_without_dual_edge_never_touches_it", "49", 49, 2, true, false, 2, -1, -1, false},
};

// With the internal clock the rate decides and the user's setting is ignored: the first row sets
// it and still expects 0, the second leaves it unset and expects 1. With the external clock the
// setting decides. More than one enabled channel is refused, except for a kind without dual edge,
// where the setting has no effect at all.
class DualEdge : public testing::TestWithParam<dual_edge_case> {};

TEST_P(DualEdge, FollowsTheClockAndTheEnabledChannels) {
    const auto& c = GetParam();
    EMULATE_FREE_BOARDS(c.systems);
    set_fault("KorvelWaitAsyncBufferComplete", 579);
    auto tree = valid_config({c.kind}, c.enabled);
    auto& clock = tree.systems[1].clock;
    clock.clock_type = qvx::clock_source_t(c.clock_type);
    clock.dual_edge_sampling = c.dual_edge_setting;
    clock.external_clock_freq_hz = 100'000'000;
    if (c.above_highest_rate)
        clock.internal_clock_freq_hz = 2 * highest_rate_hz(qvx::board_type_t{c.kind});
    Acquisition_run run;
    const stop_t result = start_and_stop(run, tree);
    if (c.fails) {
        EXPECT_EQ(result.description, "Cannot acquire in dual edge sampling with more than one enabled channel");
        EXPECT_EQ(result.code, 0u);
        EXPECT_EQ(call_count("KorvelSetCaptureClock"), 0u);
    }
    // For channel A the key is 0x110000047, for channel B 0x210000047. Both checks also run for
    // the refused rows.
    EXPECT_EQ(board_setting(1, 1, "parameter", (uint64_t(1) << 32) | dual_edge_parameter), c.parameter_on_a);
    EXPECT_EQ(board_setting(1, 1, "parameter", (uint64_t(2) << 32) | dual_edge_parameter), c.parameter_on_b);
}

INSTANTIATE_TEST_SUITE_P(Cases, DualEdge, testing::ValuesIn(dual_edge_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgrammingBadClock, IgnoreBadClockIsSentInWholeNanosecondsOrSwitchedOff) {
    EMULATE_FREE_BOARDS("50,50");
    set_fault("KorvelWaitAsyncBufferComplete", 579);
    auto tree = valid_config({50, 50});
    tree.systems[1].clock.ignore_bad_clock = true;
    tree.systems[1].clock.ibc_trigger_edge = 1;
    // 2^-28 s is 3.725... ns and 2^-20 s 953.67... ns, both exact in float and double.
    tree.systems[1].clock.good_clock_duration = std::ldexp(1.0f, -28);
    tree.systems[1].clock.bad_clock_duration = std::ldexp(1.0f, -20);
    Acquisition_run run;
    start_and_stop(run, tree);
    EXPECT_EQ(board_setting(1, 1, "ignore_bad_clock_mode"), 1);
    // Whole nanoseconds, to the nearest; the board API takes them in seconds.
    EXPECT_EQ(std::bit_cast<double>(uint64_t(board_setting(1, 1, "ignore_bad_clock_good"))), 4.0 / 1e9);
    // Both durations lie above the half, 3.725 and 953.67, so cutting off instead of rounding
    // would give 3 and 953 and fail.
    EXPECT_EQ(std::bit_cast<double>(uint64_t(board_setting(1, 1, "ignore_bad_clock_bad"))), 954.0 / 1e9);

    // A duration that is not a number, or whose nanoseconds do not fit, is refused by name before
    // the board is asked (the configuration reader accepts any float).
    const struct {
        // Each row pairs one bad duration with a usable 1e-6 s, so the message has to name the
        // right one of the two.
        float good, bad;
        const char* named;
    } refused[] = {{std::nanf(""), 1e-6f, "good clock duration of nan s"},
                   {1e-6f, std::numeric_limits<float>::infinity(), "bad clock duration of inf s"},
                   {1e30f, 1e-6f, "good clock duration of 1e+30 s"},
                   {1e-6f, -1e30f, "bad clock duration of -1e+30 s"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.named);
        tree.systems[1].clock.good_clock_duration = c.good;
        tree.systems[1].clock.bad_clock_duration = c.bad;
        // The first start of this run already made such calls, so the check is that the count
        // stays where it was.
        const uint64_t calls = call_count("KorvelOCTIgnoreBadClock");
        const stop_t result = start_and_stop(run, tree);
        EXPECT_TRUE(result.description.contains(c.named)) << result.description.toStdString();
        EXPECT_EQ(result.code, 0u);
        EXPECT_EQ(call_count("KorvelOCTIgnoreBadClock"), calls);
    }

    // Off: sent as mode 0 to a kind that has it.
    tree.systems[1].clock.ignore_bad_clock = false;
    // The tree still holds the last refused row, a bad clock duration of -1e30 s, so this start
    // also shows that the durations do not matter while the feature is off. Reading board 2 shows
    // that the programming got past board 1.
    start_and_stop(run, tree);
    EXPECT_EQ(board_setting(1, 2, "ignore_bad_clock_mode"), 0);
}

} // namespace
