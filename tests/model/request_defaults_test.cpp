// Filling acquisition requests with defaults: what each board kind's capability lists give for a
// request that leaves everything out, what a request that gives a value keeps, and the failures
// of kinds whose lists hold nothing to choose. The expected defaults are worked out by hand from
// the kinds' lists of impedances, couplings, input ranges, trigger ranges and highest rates.

#include "model/sqvx_defaults.h"

#include "model/output_layouts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using qvx::board_type_t;
using qvx::version_t;
using testing::EndsWith;

constexpr version_t none{0, 0};

// The facts of board 1 that the defaults depend on.
sqvx::board_facts_t facts(board_type_t kind, version_t fpga = none, version_t revision = none, version_t cpld = none,
                          bool alternate = false) {
    return {kind, fpga, revision, cpld, alternate};
}

sqvx::acquisition_request_t filled_request(const sqvx::acquisition_request_t& request, board_type_t kind,
                                           version_t fpga, version_t revision, version_t cpld, bool alternate) {
    return sqvx::fill_request_defaults(request, facts(kind, fpga, revision, cpld, alternate));
}

sqvx::acquisition_board_t filled_channel(sqvx::acquisition_board_t entry, board_type_t kind, version_t revision,
                                         bool alternate) {
    sqvx::fill_channel_defaults(entry, facts(kind, none, revision, none, alternate));
    return entry;
}

sqvx::trigger_settings_t filled_trigger(sqvx::trigger_settings_t trigger, board_type_t kind, version_t fpga,
                                        version_t cpld) {
    sqvx::fill_trigger_defaults(trigger, facts(kind, fpga, none, cpld));
    return trigger;
}

sqvx::clock_settings_t filled_clock(sqvx::clock_settings_t clock, board_type_t kind) {
    sqvx::fill_clock_defaults(clock, kind);
    return clock;
}

sqvx::acquisition_request_t request_for(std::vector<sqvx::acquisition_board_t> boards) {
    return {std::move(boards), sqvx::acquisition_parameters_t(4096, 10), {}, {}, std::nullopt};
}

sqvx::acquisition_board_t channel_a() {
    return {std::monostate{}, 1, std::nullopt, std::nullopt, std::nullopt};
}

// The message of the sqvx_exception that `call` throws, whose code must be 62.
std::string failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const sqvx_exception& e) {
        EXPECT_EQ(e.code, 62);
        return e.what();
    }
    return "(no exception)";
}

} // namespace

TEST(RequestDefaults, AnEmptyRequestGetsTheKindsDefaults) {
    struct case_t {
        uint32_t kind;
        version_t fpga, revision, cpld;
        bool alternate;
        uint32_t ohms, coupling, millivolts;
        int32_t trigger_range;
        uint64_t sample_rate_hz;
    };
    const case_t cases[] = {
        // 50 Ohm before 1 MOhm; AC and DC; +-400 mV; 5 V and 1 V trigger ranges; 50 MS/s.
        {1, none, none, none, false, 50, 1, 800, 0, 50000000},
        // Alternate ranges of kind 13 hold only +-500 mV; 5 V into 50 or 300 Ohm both give code 0.
        {13, none, none, none, true, 50, 1, 1000, 0, 1000000000},
        // AC only; +-1.25 V only, or +-200 mV with alternate ranges; TTL before 5 V.
        {22, {1, 1}, none, none, false, 50, 0, 2500, 3, 250000000},
        {22, {1, 2}, none, none, true, 50, 0, 400, 3, 250000000},
        // 100 Ohm only, with +-1 V; AC only; TTL and 2.5 V; 750 MS/s.
        {51, none, none, none, false, 100, 0, 2000, 3, 750000000},
        // AC only at board revision 1.7 exactly, DC otherwise.
        {29, none, {1, 7}, none, false, 50, 0, 800, 3, 2000000000},
        {29, none, {1, 8}, none, false, 50, 1, 800, 3, 2000000000},
        // TTL from CPLD 14.8.
        {14, none, none, {14, 7}, false, 50, 1, 800, 0, 500000000},
        {14, none, none, {14, 8}, false, 50, 1, 800, 3, 500000000},
        // DC only, +-1 V only, 370 MS/s; a rate beyond 32 bits.
        {31, none, none, none, false, 50, 1, 2000, 3, 370000000},
        {56, none, none, none, false, 50, 1, 800, 3, 5000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        const auto filled = filled_request(request_for({channel_a(), channel_a()}), board_type_t{c.kind}, c.fpga,
                                           c.revision, c.cpld, c.alternate);
        ASSERT_EQ(filled.boards.size(), 2u);
        for (const auto& entry : filled.boards) {
            EXPECT_EQ(entry.channel, 1u);
            EXPECT_TRUE(std::holds_alternative<std::monostate>(entry.board));
            EXPECT_EQ(entry.impedance_ohms, c.ohms);
            EXPECT_EQ(entry.coupling, c.coupling);
            EXPECT_EQ(entry.input_range_mv, c.millivolts);
        }
        EXPECT_EQ(filled.parameters, sqvx::acquisition_parameters_t(4096, 10, 0, std::set<int32_t>{}));
        EXPECT_EQ(filled.clock.clock_type, 0);
        EXPECT_EQ(filled.clock.clock_edge, 0);
        EXPECT_EQ(filled.clock.expected_frequency_hz, 0u);
        EXPECT_EQ(filled.clock.sample_rate_hz, c.sample_rate_hz);
        EXPECT_EQ(filled.clock.decimation, 0);
        // No source stays no source: that is continuous streaming.
        EXPECT_EQ(filled.trigger.source, std::nullopt);
        EXPECT_EQ(filled.trigger.slope, 0);
        EXPECT_EQ(filled.trigger.level, 0);
        EXPECT_EQ(filled.trigger.range, c.trigger_range);
        EXPECT_EQ(filled.trigger.coupling, 0);
        EXPECT_EQ(filled.trigger.timeout, 0);
        EXPECT_EQ(filled.trigger.delay, 0);
        EXPECT_EQ(filled.wait_timeout, std::nullopt);
    }
}

// Every value given is kept, even one the kind does not offer (conversion checks it later), and
// a kind with no lists at all (23) then needs none.
TEST(RequestDefaults, GivenValuesAreKept) {
    sqvx::acquisition_request_t request{
        {{uint32_t{2}, 0x8000, 5000, 0, 1000000}, {std::string("SN42"), 2, 40, 1, 75}},
        sqvx::acquisition_parameters_t(std::nullopt, 1, 128, std::set<int32_t>{1, 8}),
        {3, 2, 10000000, 1000, 4},
        {0, 1, -50, 2, 1, 250, 64},
        800,
    };
    for (uint32_t kind : {13u, 23u}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        const auto filled = filled_request(request, board_type_t{kind}, none, none, none, false);
        ASSERT_EQ(filled.boards.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(filled.boards[i].board, request.boards[i].board);
            EXPECT_EQ(filled.boards[i].channel, request.boards[i].channel);
            EXPECT_EQ(filled.boards[i].input_range_mv, request.boards[i].input_range_mv);
            EXPECT_EQ(filled.boards[i].coupling, request.boards[i].coupling);
            EXPECT_EQ(filled.boards[i].impedance_ohms, request.boards[i].impedance_ohms);
        }
        EXPECT_EQ(filled.parameters, request.parameters);
        EXPECT_EQ(filled.clock.clock_type, 3);
        EXPECT_EQ(filled.clock.clock_edge, 2);
        EXPECT_EQ(filled.clock.expected_frequency_hz, 10000000u);
        EXPECT_EQ(filled.clock.sample_rate_hz, 1000u);
        EXPECT_EQ(filled.clock.decimation, 4);
        EXPECT_EQ(filled.trigger.source, 0);
        EXPECT_EQ(filled.trigger.slope, 1);
        EXPECT_EQ(filled.trigger.level, -50);
        EXPECT_EQ(filled.trigger.range, 2);
        EXPECT_EQ(filled.trigger.coupling, 1);
        EXPECT_EQ(filled.trigger.timeout, 250);
        EXPECT_EQ(filled.trigger.delay, 64);
        // The wait time-out is not a board setting; the run reads the caller's own.
        EXPECT_EQ(filled.wait_timeout, std::nullopt);
    }
}

// The input range is sought among the ranges of the entry's own impedance when it has one.
TEST(RequestDefaults, ChannelDefaultsFollowTheEntrysImpedance) {
    auto entry = channel_a();
    entry.impedance_ohms = 1000000;
    // Kind 9's 1 MOhm ranges start at +-200 mV, then +-400 mV.
    const auto filled = filled_channel(entry, board_type_t{9}, none, false);
    EXPECT_EQ(filled.impedance_ohms, 1000000u);
    EXPECT_EQ(filled.coupling, 1u);
    EXPECT_EQ(filled.input_range_mv, 800u);

    // Kind 13 has no 1 MOhm ranges; with the range given there is nothing to seek.
    EXPECT_THAT(failure_of([&] { filled_channel(entry, board_type_t{13}, none, false); }),
                EndsWith(": Could not determine default input range"));
    entry.input_range_mv = 400;
    EXPECT_EQ(filled_channel(entry, board_type_t{13}, none, false).input_range_mv, 400u);

    auto odd = channel_a();
    odd.impedance_ohms = 51;
    EXPECT_THAT(failure_of([&] { filled_channel(odd, board_type_t{1}, none, false); }),
                EndsWith(": 51 Ohm is not a valid impedance"));
}

// The board configuration's own trigger defaults take an absent source as channel A.
TEST(RequestDefaults, TriggerDefaultsOfTheBoardConfigurationTriggerOnChannelA) {
    const auto filled = filled_trigger({}, board_type_t{25}, none, none);
    EXPECT_EQ(filled.source, 1);
    EXPECT_EQ(filled.range, 3); // TTL and 2.5 V
    EXPECT_EQ(filled.slope, 0);
    EXPECT_EQ(filled.coupling, 0);

    sqvx::trigger_settings_t external;
    external.source = 0;
    EXPECT_EQ(filled_trigger(external, board_type_t{25}, none, none).source, 0);

    const auto clock = filled_clock({}, board_type_t{7});
    EXPECT_EQ(clock.sample_rate_hz, 125000000u);
    EXPECT_EQ(clock.clock_type, 0);
}

// Kinds whose lists hold nothing to choose fail on the first value left to them, channels first.
TEST(RequestDefaults, KindsWithoutAChoiceFail) {
    struct case_t {
        uint32_t kind;
        bool with_channel;
        const char* text;
    };
    const case_t cases[] = {
        {4, true, "Could not determine default impedance"},       // no input ranges at all
        {23, true, "Could not determine default impedance"},      // neither input nor trigger ranges
        {23, false, "Could not determine default trigger range"}, // no trigger ranges
        {39, true, "Could not determine default trigger range"},  // inputs fine, no trigger ranges
        {60, false, "Could not determine default trigger range"}, // not a kind the trigger table knows
        {0, true, "Could not determine default impedance"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        auto request = c.with_channel ? request_for({channel_a()}) : request_for({});
        EXPECT_THAT(failure_of([&] { filled_request(request, board_type_t{c.kind}, none, none, none, false); }),
                    EndsWith(std::string(": ") + c.text));
        // The same request with the values given passes.
        for (auto& entry : request.boards) {
            entry.impedance_ohms = 50;
            entry.input_range_mv = 800;
        }
        request.trigger.range = 0;
        EXPECT_NO_THROW(filled_request(request, board_type_t{c.kind}, none, none, none, false));
    }
}
