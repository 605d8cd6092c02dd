// Board set-up from an acquisition request: the record geometry and the AutoDMA mode chosen for a
// request, the trigger level codes, the clock, the placing of channel entries on boards, and what
// the boards are programmed with.
#include "model/sqvx_setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "board/typed_calls.h"
#include "model/output_layouts.h"
#include "tests/support/emulated_boards.h"

namespace sqvx_test {

namespace {

using namespace sqvx;
using qvx::adma_mode_t;
using qvx::channel_t;

// Channel numbers are single bits, so channels can be combined into a mask; the DMA set-up further
// down is expected to pass board 2's channels as one such value.
constexpr uint32_t A = 0x1, B = 0x2, C = 0x4;
// The records per acquisition expected when a request gives no record count.
constexpr uint64_t infinite = 0x7FFFFFFF;

// The cast checks nothing, so the tables can name kinds by their plain numbers.
qvx::board_type_t kind(uint32_t k) {
    return static_cast<qvx::board_type_t>(k);
}

// The facts the emulated boards report (firmware recent enough for every feature).
board_facts_t facts(uint32_t k) {
    // Only the kind varies, so rows of a table that differ in their results do so because of the
    // kind or the request, never because of versions.
    return {kind(k), {52, 4}, {2, 0}, {20, 1}, false};
}

// The last three values are a range of 800 mV, coupling 1 (DC) and 50 Ohm. The board reference is
// a variant: monostate for any board, a uint32_t for a board id, a board kind, or a serial number
// string. Callers write uint32_t{1} so that the id alternative is chosen.
acquisition_board_t entry(board_ref_t board, uint32_t channel) {
    return {std::move(board), channel, 800, 1, 50};
}

// A request on board 1 for the given channels.
acquisition_request_t request(std::vector<uint32_t> channels, acquisition_parameters_t parameters,
                              std::optional<int32_t> trigger_source = 1) {
    // The clock and the trigger start from their own defaults; tests change the fields they are
    // about afterwards.
    acquisition_request_t r{{}, std::move(parameters), {}, {}, std::nullopt};
    for (uint32_t c : channels)
        r.boards.push_back(entry(uint32_t{1}, c));
    // An empty source means no trigger at all, which is different from source 0, the external
    // trigger.
    r.trigger.source = trigger_source;
    return r;
}

// Runs `f` and gives the sqvx_exception it throws (code -1 when it throws none).
std::pair<int32_t, std::string> sqvx_failure(const std::function<void()>& f) {
    // Only sqvx_exception is caught; another exception type leaves the helper and fails the test.
    // The -1 differs from the codes the tests expect (1 and 62), so a call that wrongly succeeds
    // shows up in the code comparison.
    try {
        f();
    } catch (const sqvx_exception& e) {
        return {e.code, e.what()};
    }
    return {-1, ""};
}

// The size check has to come first: with a text shorter than the ending, the unsigned subtraction
// would wrap and compare would throw out_of_range.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A buffer is expected to take the smallest record count that divides the requested count and
// holds more than 1 Mi samples, or the whole count if that is reached first. With 2 x 4096 samples
// a record, 128 records are exactly 1 Mi and not enough, so an open count gives 129; of the
// divisors of 1000, 125 is too small and 200 is the next.
TEST(SqvxSetup, RecordGeometryOfRequests) {
    // Kind 35 does not need parallel DMA, so its channels share the 4 Mi samples of a record; kinds
    // 46 and 49 need it, and 49 delivers every record twice.
    struct row {
        const char* what;
        uint32_t kind, channels;
        // Empty means open: a record without a set length, or an acquisition without a set number
        // of records.
        std::optional<uint32_t> record_length, records;
        uint32_t pre_trigger;
        // Record length less pre-trigger samples, as in 4096 - 100 = 3996, or -1 for an open
        // record.
        int64_t post;
        uint32_t samples_per_record, records_per_buffer;
        // Counted as the board delivers records, not as the request states them: 3 records split
        // in 2 give 6, 10 records of two channels with parallel DMA give 20, and kind 49 turns 10
        // into 20.
        uint64_t records_per_acquisition;
        // Whether flag 0x20000 is expected. The one-channel rows of kinds 46 and 49 expect it
        // unset, so the kind alone does not decide it.
        bool parallel;
    };
    const row rows[] = {
        {"2 x 4096, open count: 129 x 8192 > 1 Mi", 35, 2, 4096, {}, 0, 4096, 4096, 129, infinite, false},
        {"1000 records: 200 divides them", 35, 2, 4096, 1000, 0, 4096, 4096, 200, 1000, false},
        {"7 records: 7 reached first", 35, 2, 4096, 7, 0, 4096, 4096, 7, 7, false},
        {"8 Mi samples: split in 2", 35, 1, 8388608, 3, 0, 8388608, 4194304, 1, 6, false},
        {"open record", 35, 1, {}, 1, 0, -1, 0x400000, 1, 1, false},
        {"open record of 2 channels", 35, 2, {}, 1, 0, -1, 0x200000, 1, 1, false},
        {"pre-trigger samples", 35, 2, 4096, 1000, 100, 3996, 4096, 200, 1000, false},
        {"parallel: 257 x 4096 > 1 Mi", 46, 2, 4096, {}, 0, 4096, 4096, 257, infinite, true},
        {"parallel, 10 records of each channel", 46, 2, 4096, 10, 0, 4096, 4096, 10, 20, true},
        {"parallel, one channel", 46, 1, 4096, 10, 0, 4096, 4096, 10, 10, false},
        {"kind 49 delivers records twice", 49, 1, 4096, 10, 0, 4096, 4096, 10, 20, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint32_t> channels;
        // The first r.channels channel bits: 1 is A, 2 is B.
        for (uint32_t i = 0; i < r.channels; ++i)
            channels.push_back(1u << i);
        const auto cfg = board_configuration(
            request(channels, acquisition_parameters_t(r.record_length, r.records, r.pre_trigger)), facts(r.kind));
        EXPECT_EQ(cfg.pre_trigger_samples, r.pre_trigger);
        EXPECT_EQ(cfg.post_trigger_samples, r.post);
        EXPECT_EQ(cfg.samples_per_record, r.samples_per_record);
        EXPECT_EQ(cfg.records_per_buffer, r.records_per_buffer);
        EXPECT_EQ(cfg.records_per_acquisition, r.records_per_acquisition);
        // The flags are a set, so count gives 0 or 1 and the other flags do not disturb this
        // check.
        EXPECT_EQ(cfg.adma_flags.count(0x20000), r.parallel ? 1u : 0u);
        EXPECT_EQ(cfg.adma_flags.count(0x1), 1u) << "always";
    }

    struct refused {
        const char* what;
        uint32_t channels;
        uint32_t record_length;
        std::optional<uint32_t> records;
        uint32_t pre_trigger;
    };
    // The numbers behind the refusals: 10 000 000 samples need three parts of at most 4 194 304,
    // and a third is no multiple of 4096. Records of 4097 samples fill whole 4 Ki blocks only from
    // 4096 records on, about 16 Mi samples, far over 4 Mi. In the last row, 4096 - 4097 would be
    // -1, the very value that stands for an open record.
    const refused refusals[] = {
        {"10 000 000 samples: 3333333 is not a multiple of 4096", 1, 10000000, 1, 0},
        {"no buffer of whole 4 Ki samples below 4 Mi", 1, 4097, {}, 0},
        {"more pre-trigger samples than the record has", 1, 4096, 1, 4097},
    };
    for (const refused& r : refusals) {
        SCOPED_TRACE(r.what);
        std::vector<uint32_t> channels = {A, B};
        // Cuts the list to the row's number of channels; 1 leaves channel A alone.
        channels.resize(r.channels);
        const auto [code, message] = sqvx_failure([&] {
            board_configuration(request(channels, acquisition_parameters_t(r.record_length, r.records, r.pre_trigger)),
                                facts(35));
        });
        // Bad geometry gives code 1, while a request that no mode can serve gives 62 in the next
        // test.
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(ends_with(message, ": Invalid data acquisition parameters")) << message;
    }
}

// The rows follow an order of preference: continuous without a trigger source; triggered streaming
// when a buffer holds one record without pre-trigger samples and the kind can stream; NPT while
// the pre-trigger samples fit its limit; traditional after that. What none of them can serve is
// refused.
TEST(SqvxSetup, AutoDmaModeChoice) {
    // Kind 35: generation 4, triggered streaming, NPT up to 4080 pre-trigger samples, traditional.
    // Kind 56: generation 2, no traditional mode. Kind 8: generation 1, no triggered streaming,
    // no pre-trigger samples in NPT. Kind 32: generation 3.
    struct row {
        const char* what;
        uint32_t kind;
        std::optional<int32_t> trigger;
        uint32_t pre_trigger;
        // With 8192 samples of one channel, 1 record makes a buffer of one record and 1000 records
        // make buffers of 200, which rules triggered streaming out.
        uint32_t records;
        adma_mode_t mode;
        // Whether flag 0x800 is expected. It depends on the mode as well as the kind: generation 2
        // has it in streaming and NPT but not in continuous mode, and generation 3 has it in NPT
        // but not in traditional mode.
        bool fifo_only;
    };
    const row rows[] = {
        {"no trigger source", 35, std::nullopt, 0, 1000, adma_mode_t::continuous, false},
        {"one record a buffer, no pre-trigger", 35, 1, 0, 1, adma_mode_t::triggered_streaming, false},
        {"several records a buffer", 35, 1, 0, 1000, adma_mode_t::npt, false},
        {"pre-trigger at the NPT limit", 35, 1, 4080, 1000, adma_mode_t::npt, false},
        {"pre-trigger beyond the NPT limit", 35, 1, 4096, 1000, adma_mode_t::traditional, false},
        {"external trigger", 35, 0, 0, 1000, adma_mode_t::npt, false},
        {"generation 2, streaming", 56, 2, 0, 1, adma_mode_t::triggered_streaming, true},
        {"generation 2, NPT", 56, 1, 64, 1000, adma_mode_t::npt, true},
        {"generation 2, no trigger", 56, std::nullopt, 0, 1000, adma_mode_t::continuous, false},
        {"no triggered streaming", 8, 1, 0, 1, adma_mode_t::npt, false},
        {"no NPT pre-trigger", 8, 1, 64, 1, adma_mode_t::traditional, false},
        {"generation 3, NPT", 32, 1, 0, 1000, adma_mode_t::npt, true},
        {"generation 3, traditional", 32, 1, 4096, 1000, adma_mode_t::traditional, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto cfg = board_configuration(
            request({A}, acquisition_parameters_t(8192, r.records, r.pre_trigger), r.trigger), facts(r.kind));
        EXPECT_EQ(cfg.adma_mode, r.mode);
        EXPECT_EQ(cfg.adma_flags.count(0x800), r.fifo_only ? 1u : 0u);
    }
    // Kind 35 takes the same 4096 pre-trigger samples in traditional mode in the table above; kind
    // 56 has no such mode to fall back on.
    const auto [code, message] =
        sqvx_failure([&] { board_configuration(request({A}, acquisition_parameters_t(8192, 1000, 4096)), facts(56)); });
    EXPECT_EQ(code, 62) << "a pre-trigger beyond NPT on a kind without traditional mode";
    EXPECT_TRUE(ends_with(message, ": No acquisition mode can support acquisition configuration")) << message;
}

// Options 1 and 2 each add a flag, while 4 and 8 change only the pack mode. The 4096 pre-trigger
// samples keep kind 35 in traditional mode for all rows, so the mode does not vary with the
// options.
TEST(SqvxSetup, DataOptionsGiveFlagsAndPackModes) {
    struct row {
        std::set<int32_t> options;
        std::set<int32_t> flags; // besides 0x1
        qvx::pack_mode_t pack;
    };
    const row rows[] = {
        {{}, {}, qvx::pack_mode_t::pack_default},
        {{1}, {0x8}, qvx::pack_mode_t::pack_default},
        {{2, 4}, {0x10000}, qvx::pack_mode_t::pack_8_bits},
        {{1, 2, 8}, {0x8, 0x10000}, qvx::pack_mode_t::pack_12_bits},
    };
    for (const row& r : rows) {
        auto flags = r.flags;
        flags.insert(0x1);
        const auto cfg =
            board_configuration(request({A}, acquisition_parameters_t(8192, 1000, 4096, r.options)), facts(35));
        // The whole set is compared, so a flag too many fails as well as a missing one.
        EXPECT_EQ(cfg.adma_flags, flags);
        EXPECT_EQ(cfg.pack_mode, r.pack);
    }
}

TEST(SqvxSetup, TriggerLevelCodes) {
    // 128 + trunc(level x 1.28), held to 8 bits: +100 % is full scale, never a wrapped 0.
    const std::pair<int32_t, uint8_t> codes[] = {{-100, 0}, {-50, 64},  {0, 128},   {1, 129},  {50, 192},
                                                 {99, 254}, {100, 255}, {150, 255}, {-101, 0}, {-1000, 0}};
    // Level 99 tells truncation from rounding: 99 x 1.28 = 126.72 becomes 126 and the code 254,
    // where rounding would give 255. Level 100 comes to 256, which 8 bits would wrap to 0, so it
    // has to be held at 255 before it is narrowed.
    for (const auto& [level, code] : codes)
        EXPECT_EQ(trigger_level_code(level), code) << level;

    for (const auto& [level, code] : {std::pair<int32_t, uint8_t>{-100, 0}, {50, 192}, {100, 255}}) {
        auto r = request({A, B}, acquisition_parameters_t(4096, 1000));
        r.trigger.source = 2;
        r.trigger.level = level;
        r.trigger.slope = 1;
        const auto t = board_configuration(r, facts(35)).trigger;
        EXPECT_EQ(t.j_level, code) << level;
        EXPECT_EQ(t.k_level, code) << level;
        // Both engines are set alike, although operation j lets only engine J trigger. Source 2 is
        // channel B and slope 1 is negative.
        EXPECT_EQ(t.j_source, qvx::trigger_source_t::chan_b);
        EXPECT_EQ(t.k_source, qvx::trigger_source_t::chan_b);
        EXPECT_EQ(t.j_slope, qvx::trigger_slope_t::negative);
        EXPECT_EQ(t.operation, qvx::trigger_operation_t::j);
    }
    // Without a source the engines trigger on channel A (while the mode streams).
    const auto t = board_configuration(request({A}, acquisition_parameters_t(4096, 1000), std::nullopt), facts(35));
    EXPECT_EQ(t.trigger.j_source, qvx::trigger_source_t::chan_a);
    // The default level 0 gives the middle code, 128 + 0.
    EXPECT_EQ(t.trigger.j_level, 128);
    EXPECT_EQ(t.trigger.external_coupling, qvx::coupling_t::dc) << "trigger coupling 0 is DC";
}

// One settings object is changed step by step, so each step also carries what the earlier ones
// set; the order of the steps matters.
TEST(SqvxSetup, ClockSetUp) {
    clock_settings_t clock;
    clock.sample_rate_hz = 500000000;
    auto c = clock_setup(clock, kind(35));
    EXPECT_EQ(c.source, qvx::clock_source_t::internal);
    // The internal clock is expected to give its rate as an id. std::get throws if the variant
    // holds the other alternative, so this checks the form of the rate as well as its value.
    EXPECT_EQ(std::get<qvx::sample_rate_t>(c.rate), qvx::sample_rate_t{48});
    EXPECT_EQ(c.edge, qvx::clock_edge_t::rising);
    EXPECT_FALSE(c.dual_edge);

    clock.clock_type = 2;
    clock.clock_edge = 2;
    clock.decimation = 4;
    c = clock_setup(clock, kind(35));
    EXPECT_EQ(c.source, qvx::clock_source_t::external_10mhz_ref);
    // With the 10 MHz reference the same setting comes back in hertz, as a double.
    EXPECT_EQ(std::get<double>(c.rate), 500e6);
    EXPECT_TRUE(c.dual_edge);
    // Edge setting 2 asks for both edges through dual_edge; the edge itself stays at rising.
    EXPECT_EQ(c.edge, qvx::clock_edge_t::rising);
    EXPECT_EQ(c.decimation, 4);
    clock.clock_type = 3;
    clock.clock_edge = 1;
    c = clock_setup(clock, kind(35));
    EXPECT_EQ(c.source, qvx::clock_source_t::internal_10mhz_ref);
    EXPECT_EQ(c.edge, qvx::clock_edge_t::falling);

    // The edge is still 1, which was accepted just before, so the refusal can only come from the
    // type.
    clock.clock_type = 4;
    auto [code, message] = sqvx_failure([&] { clock_setup(clock, kind(35)); });
    EXPECT_EQ(code, 62);
    EXPECT_TRUE(ends_with(message, ": Unsupported clock type")) << message;
    // Back to an accepted type, so that edge 3 is what gets refused.
    clock.clock_type = 0;
    clock.clock_edge = 3;
    std::tie(code, message) = sqvx_failure([&] { clock_setup(clock, kind(35)); });
    EXPECT_EQ(code, 62);
    EXPECT_TRUE(ends_with(message, ": Unsupported clock edge")) << message;
}

// The placing of entries as it is specified: a depth-first search from the last entry, each
// entry's candidates in list order; the last complete placing reached stands.
std::optional<std::pair<uint32_t, std::vector<uint32_t>>>
last_complete_placing(const std::vector<channel_candidates_t>& candidates) {
    // Overwritten at each complete placing and never used to stop the search, which makes the last
    // one stand. For two entries that can each take board 1 or 2, the search first reaches {2, 1},
    // then {1, 2}, and returns {1, 2}.
    std::optional<std::pair<uint32_t, std::vector<uint32_t>>> last;
    std::vector<uint32_t> boards(candidates.size());
    // The system is left out of the key because a search stays in one system once its first
    // candidate is chosen.
    std::set<std::pair<uint32_t, channel_t>> taken;
    // Here e is the number of entries still to place, so entry e - 1 is next and 0 means complete.
    // System 0 means none chosen yet, which works because system ids start at 1.
    std::function<void(size_t, uint32_t)> search = [&](size_t e, uint32_t system) {
        if (e == 0) {
            last = {system, boards};
            return;
        }
        for (const channel_candidate_t& c : candidates[e - 1]) {
            if ((system && c.system_id != system) || taken.count({c.board_id, c.channel}))
                continue;
            taken.insert({c.board_id, c.channel});
            boards[e - 1] = c.board_id;
            search(e - 1, c.system_id);
            // Frees the channel again for the next candidates. The boards element needs no reset,
            // since it is written again before another placing can be complete.
            taken.erase({c.board_id, c.channel});
        }
    };
    // Without this check an empty list would count at once as a complete placing on system 0.
    if (!candidates.empty())
        search(candidates.size(), 0);
    return last;
}

TEST(SqvxSetup, PlacingAgreesWithTheExhaustiveSearch) {
    // The fixed seed makes the trials the same on each run, so the trial number in a failure
    // message is enough to find the case again.
    std::mt19937 random(20240611);
    for (int trial = 0; trial < 400; ++trial) {
        const size_t entries = 1 + random() % 5;
        std::vector<channel_candidates_t> candidates(entries);
        acquisition_request_t r = request({}, acquisition_parameters_t(4096, 1));
        for (auto& list : candidates) {
            const channel_t channel = random() % 2 ? channel_t::A : channel_t::B;
            std::set<std::pair<uint32_t, uint32_t>> seen;
            // Zero to four draws. A repeated board is dropped, so a list can be shorter than
            // drawn, or empty, in which case no placing exists and 0 is expected. With at most 4
            // candidates for 5 entries, the reference search has no more than 1024 placings to go
            // through.
            for (size_t n = random() % 5; n > 0; --n) {
                const uint32_t system = 1 + random() % 2, board = 1 + random() % 3;
                if (seen.insert({system, board}).second)
                    list.push_back({system, board, channel});
            }
            // The entry names no board, so the board ids compared below must have been written by
            // assign_channels.
            r.boards.push_back(entry(std::monostate{}, uint32_t(channel)));
        }
        const auto expected = last_complete_placing(candidates);
        const uint32_t system = assign_channels(candidates, r);
        // This has to be an ASSERT: if nothing was placed, the entries would still hold monostate
        // and std::get below would throw.
        ASSERT_EQ(system, expected ? expected->first : 0u) << "trial " << trial;
        for (size_t e = 0; expected && e < entries; ++e)
            ASSERT_EQ(std::get<uint32_t>(r.boards[e].board), expected->second[e])
                << "trial " << trial << " entry " << e;
    }
}

TEST(SqvxSetup, PlacingManyEntriesDoesNotTryEveryPermutation) {
    // Thirteen entries for channel A of twelve boards: the exhaustive search would try 12! ways.
    channel_candidates_t boards;
    for (uint32_t b = 1; b <= 12; ++b)
        boards.push_back({1, b, channel_t::A});
    acquisition_request_t r = request(std::vector<uint32_t>(13, A), acquisition_parameters_t(4096, 1));
    EXPECT_EQ(assign_channels(std::vector<channel_candidates_t>(13, boards), r), 0u);
    // A failed placing must leave the request as it was; request() gave the entries board 1.
    EXPECT_EQ(std::get<uint32_t>(r.boards[0].board), 1u) << "unchanged";
    // Twelve place, the last entry on the last board.
    r.boards.resize(12);
    EXPECT_EQ(assign_channels(std::vector<channel_candidates_t>(12, boards), r), 1u);
    // The last entry is placed first and ends on its last candidate, board 12; the one before it
    // then gets 11, and so on down to board 1.
    for (uint32_t e = 0; e < 12; ++e)
        EXPECT_EQ(std::get<uint32_t>(r.boards[e].board), e + 1);
}

TEST(SqvxSetup, ChannelEntriesResolveAndPlaceAcrossEmulatedBoards) {
    // A semicolon separates systems and a comma the boards of one: system 1 has two boards of kind
    // 35, system 2 one of kind 16.
    EMULATE_BOARDS("35,35;16");
    const std::string serial_of_1_2 = qvx::get_serial_number(qvx::get_board_by_system_id(1, 2));
    acquisition_request_t r = request({}, acquisition_parameters_t(4096, 1));
    r.boards = {entry(std::monostate{}, A), entry(uint32_t{2}, B), entry(kind(16), A), entry(serial_of_1_2, A),
                entry(std::monostate{}, C)};
    const auto candidates = resolve_channels(r);
    ASSERT_EQ(candidates.size(), 5u);
    // Candidates come by system and then by board. This order is part of the result, because the
    // last complete placing depends on it.
    EXPECT_EQ(candidates[0], (channel_candidates_t{{1, 1, channel_t::A}, {1, 2, channel_t::A}, {2, 1, channel_t::A}}));
    // Board id 2 exists only in system 1, so a bare id selects across systems and is not tied to
    // system 1.
    EXPECT_EQ(candidates[1], (channel_candidates_t{{1, 2, channel_t::B}}));
    EXPECT_EQ(candidates[2], (channel_candidates_t{{2, 1, channel_t::A}}));
    EXPECT_EQ(candidates[3], (channel_candidates_t{{1, 2, channel_t::A}}));
    EXPECT_EQ(candidates[4], (channel_candidates_t{{2, 1, channel_t::C}})) << "only kind 16 has channel C";

    // Two entries for channel A of any board: both boards of system 1 (system 2 has one board).
    acquisition_request_t two = request({}, acquisition_parameters_t(4096, 1));
    two.boards = {entry(std::monostate{}, A), entry(std::monostate{}, A)};
    // The last entry's final candidate is the board of system 2, but that leaves no second channel
    // A there. The last placing that completes is therefore board 2 for the last entry and board 1
    // for the first.
    EXPECT_EQ(assign_channels(resolve_channels(two), two), 1u);
    EXPECT_EQ(std::get<uint32_t>(two.boards[0].board), 1u);
    EXPECT_EQ(std::get<uint32_t>(two.boards[1].board), 2u);
    // Channel A by kind 16 with channel C of any board: system 2.
    acquisition_request_t other = request({}, acquisition_parameters_t(4096, 1));
    other.boards = {entry(kind(16), A), entry(std::monostate{}, C)};
    // Both entries land on the one board of system 2: a board can serve several entries as long as
    // their channels differ.
    EXPECT_EQ(assign_channels(resolve_channels(other), other), 2u);
    // Three entries for channel A: no system has three.
    acquisition_request_t three = request({}, acquisition_parameters_t(4096, 1));
    three.boards = std::vector<acquisition_board_t>(3, entry(std::monostate{}, A));
    EXPECT_EQ(assign_channels(resolve_channels(three), three), 0u);

    acquisition_request_t bad = request({}, acquisition_parameters_t(4096, 1));
    bad.boards = {entry(kind(56), A)};
    auto [code, message] = sqvx_failure([&] { resolve_channels(bad); });
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(ends_with(message, ": Invalid channel configuration")) << message;
    // 3 has the bits of both A and B, and an entry must name a single channel. This gives code 62,
    // unlike the valid channel above that no board matches, which gives 1.
    bad.boards = {entry(std::monostate{}, 3)};
    std::tie(code, message) = sqvx_failure([&] { resolve_channels(bad); });
    EXPECT_EQ(code, 62);
    EXPECT_TRUE(ends_with(message, ": 3 is not a valid input channel")) << message;
}

uint64_t parameter_index(uint32_t channel, uint32_t parameter) {
    // The channel goes in the upper 32 bits and the parameter in the lower. It must be widened
    // before the shift, because shifting a 32-bit value by 32 is undefined.
    return uint64_t(channel) << 32 | parameter;
}

TEST(SqvxSetup, BoardsAreProgrammedFromTheConfiguration) {
    using emulated_boards::board_setting;
    EMULATE_BOARDS("35,35");
    acquisition_request_t r = request({}, acquisition_parameters_t(4096, 1000, 64, std::set<int32_t>{2, 8}));
    // The third entry repeats channel B of board 2 with other settings, so the range, coupling and
    // impedance checks for that channel also show which of the two entries was used.
    r.boards = {{uint32_t{1}, A, 400, 1, 50}, {uint32_t{2}, B, 2000, 0, 1000000}, {uint32_t{2}, B, 800, 1, 50}};
    r.clock.sample_rate_hz = 500000000;
    // Channel B, negative slope, +50 % (code 128 + 64 = 192), with a time-out of 100 us and a
    // delay of 16.
    r.trigger = {2, 1, 50, 1, 1, 100, 16};
    const auto cfg = board_configuration(r, read_board_facts(1));
    EXPECT_EQ(cfg.channels.size(), 2u) << "the first entry of a channel wins";
    configure_boards(1, cfg);

    EXPECT_EQ(board_setting(1, 1, "clock_source"), 1);
    EXPECT_EQ(board_setting(1, 1, "clock_rate"), 48) << "500 MHz";
    EXPECT_EQ(board_setting(1, 1, "clock_edge"), 0);
    EXPECT_EQ(board_setting(1, 1, "input_range", A), 6) << "400 mV: +-200 mV";
    EXPECT_EQ(board_setting(1, 1, "input_coupling", A), 2) << "DC";
    EXPECT_EQ(board_setting(1, 1, "input_impedance", A), 2) << "50 Ohm";
    EXPECT_EQ(board_setting(1, 1, "bw_limit", A), 0);
    // A setting that was not programmed reads as -1, so this also shows that board 2's entry did
    // not reach board 1.
    EXPECT_EQ(board_setting(1, 1, "input_range", B), -1) << "board 1 has no entry for B";
    EXPECT_EQ(board_setting(1, 2, "input_range", B), 10) << "2000 mV: +-1 V";
    EXPECT_EQ(board_setting(1, 2, "input_coupling", B), 1) << "AC";
    EXPECT_EQ(board_setting(1, 2, "input_impedance", B), 1) << "1 MOhm";
    // The trigger and auxiliary settings are expected on both boards, although channel B has an
    // entry on board 2 only.
    for (uint32_t board : {1u, 2u}) {
        SCOPED_TRACE(board);
        for (uint64_t engine : {0u, 1u}) {
            EXPECT_EQ(board_setting(1, board, "trigger_source", engine), 1) << "channel B";
            EXPECT_EQ(board_setting(1, board, "trigger_slope", engine), 2) << "negative";
            EXPECT_EQ(board_setting(1, board, "trigger_level", engine), 192);
        }
        EXPECT_EQ(board_setting(1, board, "trigger_operation"), 0);
        EXPECT_EQ(board_setting(1, board, "external_trigger_coupling"), 1) << "trigger coupling 1 is AC";
        EXPECT_EQ(board_setting(1, board, "external_trigger_range"), 1) << "1 V";
        EXPECT_EQ(board_setting(1, board, "trigger_delay"), 16);
        EXPECT_EQ(board_setting(1, board, "trigger_timeout"), 10) << "100 us in ticks of 10 us";
        EXPECT_EQ(board_setting(1, board, "aux_io_mode"), 0);
        // The kind sets dual-edge sampling up; a single-edge internal clock switches it off.
        EXPECT_EQ(board_setting(1, board, "parameter", parameter_index(A, 0x10000047)), 0);
    }

    setup_autodma_boards(1, cfg);
    EXPECT_EQ(board_setting(1, 2, "record_pre_trigger"), 64);
    // 4096 - 64.
    EXPECT_EQ(board_setting(1, 2, "record_post_trigger"), 4032);
    EXPECT_EQ(board_setting(1, 2, "parameter", parameter_index(0, 0x10000072)), 2) << "12-bit packing";
    // Only the last call is kept, so these arguments are those of board 2, which is set up after
    // board 1.
    const auto args = emulated_boards::last_call_args("KorvelBeforeAsyncRead");
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[1].bits, B) << "board 2's channels";
    // The pre-trigger count is passed as a negative offset; the cast brings the sign back from the
    // raw argument bits.
    EXPECT_EQ(int32_t(args[2].bits), -64);
    EXPECT_EQ(args[3].bits, cfg.samples_per_record);
    EXPECT_EQ(args[4].bits, cfg.records_per_buffer);
    EXPECT_EQ(args[5].bits, 1000u);
    // 64 pre-trigger samples are within kind 35's NPT limit. Flag 0x10000 comes from option 2,
    // while option 8 leaves no bit here and shows only in the packing parameter above.
    EXPECT_EQ(args[6].bits, 0x200u | 0x10000 | 0x1) << "NPT with footers";

    // Set only now, after a set-up that worked, so that the failure below comes from this call
    // alone. It is reported with code 1, not with the 513 of the fault.
    emulated_boards::set_fault("KorvelSetParameter", 513);
    const auto [code, message] = sqvx_failure([&] { setup_autodma_boards(1, cfg); });
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(ends_with(message, ": Unbale to set pack_mode")) << message;
}

TEST(SqvxSetup, DualEdgeSetUpWithRatesInHertzAndOnOneChannel) {
    using emulated_boards::board_setting;
    EMULATE_BOARDS("35");
    // A 10 MHz reference clock gives the rate in hertz: no id to look at, and no failure.
    acquisition_request_t r = request({B}, acquisition_parameters_t(4096, 1000));
    r.clock.clock_type = 2;
    r.clock.sample_rate_hz = 500000000;
    configure_boards(1, board_configuration(r, read_board_facts(1)));
    EXPECT_EQ(board_setting(1, 1, "clock_source"), 7);
    EXPECT_EQ(board_setting(1, 1, "clock_rate"), 500000000);
    // The switch-off is written for channel A even though the request has only channel B.
    EXPECT_EQ(board_setting(1, 1, "parameter", parameter_index(A, 0x10000047)), 0);
    // Both edges on the one channel of the request.
    r.clock.clock_edge = 2;
    // The same board is programmed a second time, so the new settings must replace those of the
    // first pass.
    configure_boards(1, board_configuration(r, read_board_facts(1)));
    EXPECT_EQ(board_setting(1, 1, "parameter", parameter_index(B, 0x10000047)), 1);
}

} // namespace

} // namespace sqvx_test
