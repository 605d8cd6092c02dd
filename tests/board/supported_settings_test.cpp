// Supported channels, couplings, input ranges, trigger ranges, clock frequencies and sample rates
// by board kind, swept over the kinds 0 to 62 against expectations typed here from the board
// documentation's tables.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/supported_settings.h"
#include "tests/board/capability_expectations.h"

using namespace capability_expectations;

namespace {

// Turns enumerators into plain ints, so that results can be compared with the typed lists and
// failures print numbers. A std::set is walked in ascending order, so an expectation for such a
// result has to be typed in ascending order as well.
template <class E> std::vector<int> numbers(const std::set<E>& s) {
    std::vector<int> out;
    for (auto e : s)
        out.push_back(static_cast<int>(e));
    return out;
}

// The same conversion for vectors. It keeps the order and any repeats, so comparing the result
// also checks the order in which the library lists its values.
template <class E> std::vector<int> numbers(const std::vector<E>& s) {
    std::vector<int> out;
    for (auto e : s)
        out.push_back(static_cast<int>(e));
    return out;
}

// Linear search that does not need sorted input, which matters because several expected lists are
// not in numeric order. A braced list can be passed directly, as in contains({16, 17}, kind).
bool contains(const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Wraps one raw bit of the low option word in the two types that the library calls expect. The
// rate tests use 512 for the dual-edge option and 64 as a different option that must have no
// effect.
qvx::board_options_t low_option(uint32_t bit_value) {
    return qvx::board_options_t{qvx::board_option_t{static_cast<qvx::board_option_low_t>(bit_value)}};
}

// ---------------------------------------------------------------------------------------------
// Channels

std::map<int, std::vector<int>> expected_channels() {
    // Expected channel values by kind, typed as groups of kinds that share a list. The values are
    // single bits, so the list for kind 30 ends at 32768 = 2^15 and has 16 entries. The length of
    // a list doubles as the expected channel count in the test below.
    return by_kind<std::vector<int>>(
        {}, {
                {{1, 2},
                 join({kinds_from(1, 15),
                       kinds_from(18, 22),
                       kinds_from(24, 29),
                       kinds_from(32, 39),
                       kinds_from(42, 45),
                       {47, 48, 52, 53},
                       kinds_from(55, 59),
                       {61}})},
                {{1, 2, 4, 8}, {16, 17, 46, 49, 50, 54}},
                {{1, 2, 4, 8, 16, 32, 64, 128}, {31, 40, 41}},
                {{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768}, {30}},
                {{1}, {51}},
                {{}, {23, 60}},
            });
}

TEST(SupportedSettings, ChannelsAndSamplesPerChannel) {
    const auto channels = expected_channels();
    const auto bits = expected_bits();
    // Covers no memory, less than one sample, an odd size that does not divide evenly, two large
    // powers of two beyond 32 bits, and the largest int64_t. The last would overflow if the
    // library multiplied before dividing.
    const std::vector<int64_t> memories{0, 1, 1000003, 8589934592LL, 17179869184LL, 0x7FFFFFFFFFFFFFFFLL};
    for (int k = first_kind; k <= last_kind; ++k) {
        SCOPED_TRACE("kind " + std::to_string(k));
        EXPECT_EQ(numbers(qvu::supported_channels(kind_of(k))), channels.at(k));
        // The count is derived from the list, so this also checks that channel_count agrees with
        // supported_channels.
        const int count = static_cast<int>(channels.at(k).size());
        EXPECT_EQ(qvu::channel_count(kind_of(k)), count);
        // Bytes for one sample on all channels. Bits are rounded up to whole bytes first: 12 bits
        // give (12 + 7) / 8 = 2 bytes, and two channels make 4. The division has to come before
        // the multiplication, otherwise the rounding would be applied to the wrong quantity. With
        // 4 bytes, 1000003 bytes of memory hold 250000 samples, the rest being dropped.
        const int64_t per_sample = (bits.at(k) + 7) / 8 * count;
        for (int64_t m : memories)
            EXPECT_EQ(qvu::samples_per_channel(kind_of(k), m), per_sample == 0 ? 0 : m / per_sample) << m;
    }
    // A worked value: kind 30 has 16 channels at 2 bytes, so 32 bytes per step, and 8589934592 /
    // 32 = 268435456.
    EXPECT_EQ(qvu::samples_per_channel(kind_of(30), 8589934592LL), 268435456);
    // Kinds without a sample format or without channels give 0 instead of dividing by zero.
    for (int k : {0, 4, 5, 6, 10, 23, 39, 60, 62})
        EXPECT_EQ(qvu::samples_per_channel(kind_of(k), 1 << 30), 0) << k;
    // A number far outside the known kinds must give a count of 0 and not throw.
    EXPECT_EQ(qvu::channel_count(static_cast<qvx::board_type_t>(0xFFFFFFFFu)), 0);
}

// ---------------------------------------------------------------------------------------------
// Couplings

std::vector<int> expected_couplings(int kind, const qvx::version_t& revision) {
    // Built on the first call and kept, since the sweep asks for it many times. It holds the
    // couplings that do not depend on the revision; the one exception is handled after it.
    static const auto table = by_kind<std::vector<int>>(
        {1, 2}, {
                    {{1, 2}, join({kinds_from(1, 14), {16, 17, 20, 21, 23, 26, 28, 32, 34, 37, 45, 48, 52, 54, 60}})},
                    {{2},
                     join({{15, 18, 19, 24, 25, 27, 29, 30, 31, 33, 36},
                           kinds_from(38, 44),
                           {47, 50, 53},
                           kinds_from(55, 59),
                           {61}})},
                    {{1}, {22, 46, 49, 51}},
                    {{1, 2, 4}, {35}},
                });
    // Kind 29 at revision 1.7 exactly has coupling 1 instead of 2. This replaces the list, it does
    // not extend it, and later revisions such as 1.8 go back to the table's {2}.
    if (kind == 29 && revision.major == 1 && revision.minor == 7)
        return {1};
    return table.at(kind);
}

TEST(SupportedSettings, CouplingsByRevision) {
    // The revisions surround 1.7 to prove that both parts are compared for equality: 1.6 and 1.8
    // are its neighbours, 7.1 swaps the parts, 2.7 shares the minor part and 1.70 begins with the
    // same digits.
    const std::vector<qvx::version_t> revisions{version(0, 0), version(1, 6), version(1, 7), version(1, 8),
                                                version(7, 1), version(2, 7), version(1, 70)};
    for (int k = first_kind; k <= last_kind; ++k) {
        for (const auto& rev : revisions) {
            SCOPED_TRACE("kind " + std::to_string(k) + ", revision " + text(rev));
            const auto want = expected_couplings(k, rev);
            EXPECT_EQ(numbers(qvu::supported_couplings(kind_of(k), rev)), want);
            // 0, 3 and 8 are in no expected list. 3 is the bits of 1 and 2 together, so it must be
            // refused even where both are supported.
            for (int c : {0, 1, 2, 3, 4, 8})
                EXPECT_EQ(qvu::supports_coupling(kind_of(k), static_cast<qvx::coupling_t>(c), rev), contains(want, c))
                    << "coupling " << c;
        }
    }
    // The exception for kind 29 stated in literals, so a mistake made in both the library and
    // expected_couplings does not go unseen.
    EXPECT_TRUE(qvu::supports_coupling(kind_of(29), static_cast<qvx::coupling_t>(1), version(1, 7)));
    EXPECT_FALSE(qvu::supports_coupling(kind_of(29), static_cast<qvx::coupling_t>(1), version(1, 6)));
    EXPECT_FALSE(qvu::supports_coupling(kind_of(29), static_cast<qvx::coupling_t>(1), version(1, 8)));
    EXPECT_TRUE(qvu::supports_coupling(kind_of(29), static_cast<qvx::coupling_t>(2), version(1, 8)));
}

// ---------------------------------------------------------------------------------------------
// Input ranges

constexpr int ohm_50 = 2;
// Raw impedance numbers, cast to qvx::impedance_t for the calls. They are not in the order of the
// lists: kinds with both have ohm_50 (2) before mohm_1 (1).
constexpr int mohm_1 = 1;
constexpr int ohm_100 = 16;

using range_table = std::vector<std::pair<int, std::vector<int>>>; // impedance -> ranges, in order

// One group of kinds with the same input ranges. The order within a range_table matters, both of
// the impedances and of the ranges under each, because the results are compared as sequences.
struct range_line {
    std::vector<int> kinds;
    range_table normal;
    // When present it replaces the normal table completely, it is not merged with it. Kind 26 has
    // two impedances normally but just ohm_50 with range 8 in the alternate table.
    std::optional<range_table> alternate; // absent: the same as normal
};

// A kind may stand in one line at most, which the range test checks before using the lines. A kind
// in no line, such as 12, is expected to have no impedances and no ranges.
const std::vector<range_line>& range_lines() {
    static const std::vector<range_line> lines{
        {{1}, {{ohm_50, kinds_from(1, 13)}, {mohm_1, kinds_from(1, 16)}}, {}},
        {{2, 3, 32, 34}, {{ohm_50, kinds_from(2, 12)}, {mohm_1, kinds_from(2, 16)}}, {}},
        {{7, 8, 28, 52, 37}, {{ohm_50, kinds_from(1, 12)}, {mohm_1, kinds_from(1, 15)}}, {}},
        {{9, 11, 20}, {{ohm_50, {6, 7, 9, 11, 12}}, {mohm_1, {6, 7, 9, 11, 12, 14, 18}}}, {}},
        {{26},
         {{ohm_50, {2, 5, 6, 7, 10, 11, 12}}, {mohm_1, {2, 5, 6, 7, 10, 11, 12, 15}}},
         range_table{{ohm_50, {8}}}},
        {{13, 21}, {{ohm_50, {2, 5, 6, 7, 10, 11, 12}}}, range_table{{ohm_50, {8}}}},
        {{14, 19}, {{ohm_50, {2, 5, 6, 7, 10, 11, 12}}}, {}},
        {{16, 17, 54}, {{ohm_50, {5, 6, 7, 10, 11, 12}}}, range_table{{ohm_50, {5, 6, 48, 7, 10, 11, 12}}}},
        {{35, 38, 45}, {{ohm_50, {5, 6, 7, 10, 11, 12}}}, {}},
        {{22, 24, 47, 57}, {{ohm_50, {33}}}, range_table{{ohm_50, {6}}}},
        {{30}, {{ohm_50, {10}}}, range_table{{ohm_50, {8}}}},
        {{31, 40, 41}, {{ohm_50, {10}}}, {}},
        {{18, 25, 27, 29, 33, 36, 39, 42, 43, 44, 50, 53, 55, 56, 58, 59, 61}, {{ohm_50, {7}}}, {}},
        {{46, 49}, {{ohm_50, {98}}}, {}},
        {{48}, {{ohm_50, {8}}}, {}},
        {{51}, {{ohm_100, {10}}}, {}},
    };
    return lines;
}

// Picks the kind's normal or alternate table and then adds what later revisions bring. It works on
// a copy, so the additions do not leak into range_lines(). For kind 30 at revision 1.4 the normal
// list {10} becomes {10, 60} and the alternate list {8} becomes {8, 58}.
range_table expected_range_table(int kind, bool alternate, const qvx::version_t& revision) {
    range_table table;
    for (const auto& line : range_lines())
        if (contains(line.kinds, kind))
            table = alternate && line.alternate ? *line.alternate : line.normal;
    // From revision 1.3 on, kind 37 gets range 97 at the end of the list of each impedance,
    // whether or not alternate ranges were asked for.
    if (kind == 37 && at_least(revision, {1, 3}))
        for (auto& [imp, ranges] : table)
            ranges.push_back(97);
    // Index 0 is enough because kind 30 has a single impedance in both of its tables.
    if (kind == 30 && at_least(revision, {1, 4}))
        table[0].second.push_back(alternate ? 58 : 60);
    return table;
}

TEST(SupportedSettings, InputRangeTablesByAlternateRangesAndRevision) {
    // insert() reports a kind that was already named. Without this check a kind typed in two lines
    // would quietly take the later one in expected_range_table.
    std::set<int> named;
    for (const auto& line : range_lines())
        for (int k : line.kinds)
            ASSERT_TRUE(named.insert(k).second) << k;

    // Built from the two revisions at which expected_range_table changes its answer.
    const auto revisions = probes({{1, 3}, {1, 4}});
    for (int k = first_kind; k <= last_kind; ++k) {
        for (bool alt : {false, true}) {
            for (const auto& rev : revisions) {
                SCOPED_TRACE("kind " + std::to_string(k) + (alt ? ", alternate" : "") + ", revision " + text(rev));
                const auto want = expected_range_table(k, alt, rev);
                // The library's table is rebuilt with plain ints so that it can be compared with
                // the expected one in a single step, order included.
                range_table got;
                for (const auto& [imp, ranges] : qvu::input_range_table(kind_of(k), alt, rev))
                    got.push_back({static_cast<int>(imp), numbers(ranges)});
                EXPECT_EQ(got, want);

                // Includes impedances that a kind does not have. For those the inner search finds
                // nothing, the list stays empty, and both the list call and the yes-or-no call
                // must agree with that.
                for (int imp : {0, 1, 2, 4, 8, 16, 32}) {
                    std::vector<int> list;
                    for (const auto& [i, ranges] : want)
                        if (i == imp)
                            list = ranges;
                    const auto ranges =
                        qvu::supported_input_ranges(kind_of(k), static_cast<qvx::impedance_t>(imp), alt, rev);
                    EXPECT_EQ(numbers(ranges), list) << "impedance " << imp;
                    for (int r : {0, 1, 7, 8, 10, 13, 16, 18, 33, 48, 58, 60, 97, 98})
                        EXPECT_EQ(qvu::supports_input_range(kind_of(k), static_cast<qvx::input_range_t>(r),
                                                            static_cast<qvx::impedance_t>(imp), alt, rev),
                                  contains(list, r))
                            << "impedance " << imp << ", range " << r;
                }
            }
        }
        // supported_impedances takes neither alternate ranges nor a revision, so its answer is
        // expected to match the normal table. Revision 0.0 is enough here because the later
        // additions bring ranges, not impedances.
        std::vector<int> impedances;
        for (const auto& [imp, ranges] : expected_range_table(k, false, version(0, 0)))
            impedances.push_back(imp);
        EXPECT_EQ(numbers(qvu::supported_impedances(kind_of(k))), impedances) << "kind " << k;
    }

    // The result is {2, 1}, so the impedances follow the table's order and not their numeric
    // order.
    EXPECT_EQ(numbers(qvu::supported_impedances(kind_of(1))), (std::vector<int>{ohm_50, mohm_1}));
    EXPECT_EQ(numbers(qvu::supported_impedances(kind_of(51))), (std::vector<int>{ohm_100}));
    EXPECT_TRUE(qvu::supported_impedances(kind_of(12)).empty());
    // Range 48 stands between 6 and 7 because the list goes by voltage: 200 mV, 250 mV, 400 mV.
    // Sorting by number would break this.
    EXPECT_EQ(
        numbers(qvu::supported_input_ranges(kind_of(16), static_cast<qvx::impedance_t>(ohm_50), true, version(0, 0))),
        (std::vector<int>{5, 6, 48, 7, 10, 11, 12}));
    // An impedance the kind does not have gives an empty list, not an error.
    EXPECT_TRUE(
        qvu::supported_input_ranges(kind_of(16), static_cast<qvx::impedance_t>(mohm_1), true, version(0, 0)).empty());
    // The two sides of the step at revision 1.4: range 60 is refused at 1.3 and accepted at 1.4.
    EXPECT_FALSE(qvu::supports_input_range(kind_of(30), static_cast<qvx::input_range_t>(60),
                                           static_cast<qvx::impedance_t>(ohm_50), false, version(1, 3)));
    EXPECT_TRUE(qvu::supports_input_range(kind_of(30), static_cast<qvx::input_range_t>(60),
                                          static_cast<qvx::impedance_t>(ohm_50), false, version(1, 4)));
}

// ---------------------------------------------------------------------------------------------
// External trigger ranges

constexpr int v5_50 = 0, v1_50 = 1, ttl = 2, v2_5_50 = 3, v5_300 = 4;

// An absent result and an empty one mean different things: std::nullopt says that the call must
// throw, while an empty vector, as for kinds 23 and 39, says that it must succeed with no ranges.
std::optional<std::vector<int>> expected_trigger_ranges(int kind, const qvx::version_t& fpga,
                                                        const qvx::version_t& cpld) {
    // Holds the kinds whose answer does not depend on a version. Kinds that do depend on one are
    // not listed, so the checks below have to return before this table is read.
    static const auto fixed = by_kind<std::optional<std::vector<int>>>(
        std::nullopt,
        {
            {std::vector<int>{v5_50, v1_50}, join({kinds_from(1, 12), {20, 28}})},
            {std::vector<int>{v5_50, v5_300}, {13}},
            {std::vector<int>{v5_50}, {21, 26}},
            {std::vector<int>{v5_50, ttl}, {35, 44, 45, 47, 48, 54, 57}},
            {std::vector<int>{ttl, v2_5_50}, {25, 27, 29, 31, 32, 33, 34, 36, 37, 38, 40, 41, 42, 43, 51, 52}},
            {std::vector<int>{ttl}, {30, 46, 49, 50, 53, 55, 56, 58, 59, 61}},
            {std::vector<int>{}, {23, 39}},
        });
    // These kinds look at the CPLD version alone and gain ttl from 14.8 on; the FPGA version must
    // make no difference.
    if (contains({14, 15, 18, 19}, kind))
        return at_least(cpld, {14, 8}) ? std::vector<int>{v5_50, ttl} : std::vector<int>{v5_50};
    // Here the FPGA version decides, again by adding ttl, from 1.2 on.
    if (contains({16, 17}, kind))
        return at_least(fpga, {1, 2}) ? std::vector<int>{v5_50, ttl} : std::vector<int>{v5_50};
    // The opposite direction: from FPGA version 1.2 on these kinds lose v5_50 and keep ttl.
    if (contains({22, 24}, kind))
        return at_least(fpga, {1, 2}) ? std::vector<int>{ttl} : std::vector<int>{v5_50, ttl};
    return fixed.at(kind);
}

TEST(SupportedSettings, ExternalTriggerRangesByFpgaAndCpldVersion) {
    // Both versions run through the same set, so each pairing is tried and a mix-up of the two
    // arguments shows as a wrong answer.
    const auto versions = probes({{1, 2}, {14, 8}, {14, 7}});
    for (int k = first_kind; k <= last_kind; ++k) {
        for (const auto& fpga : versions) {
            for (const auto& cpld : versions) {
                SCOPED_TRACE("kind " + std::to_string(k) + ", FPGA " + text(fpga) + ", CPLD " + text(cpld));
                const auto want = expected_trigger_ranges(k, fpga, cpld);
                // When a throw is expected, its text is compared and the rest is skipped, because
                // *want below may be read only when there is a value.
                if (!want) {
                    EXPECT_EQ(
                        runtime_error_text([&] { qvu::supported_external_trigger_ranges(kind_of(k), fpga, cpld); }),
                        "Invalid board type in qvu::supported_external_trigger_ranges");
                    continue;
                }
                EXPECT_EQ(numbers(qvu::supported_external_trigger_ranges(kind_of(k), fpga, cpld)), *want);
            }
        }
    }
    // For kind 14 the step lies between CPLD 14.7 and 14.8 even with FPGA version 0.0.
    EXPECT_EQ(numbers(qvu::supported_external_trigger_ranges(kind_of(14), version(0, 0), version(14, 7))),
              (std::vector<int>{v5_50}));
    EXPECT_EQ(numbers(qvu::supported_external_trigger_ranges(kind_of(14), version(0, 0), version(14, 8))),
              (std::vector<int>{v5_50, ttl}));
    EXPECT_EQ(numbers(qvu::supported_external_trigger_ranges(kind_of(22), version(1, 2), version(0, 0))),
              (std::vector<int>{ttl}));
}

// ---------------------------------------------------------------------------------------------
// External clock frequencies

struct clock_entry {
    // Raw number of the clock source. Entries are compared in order, and the sources are not
    // sorted within a kind: kind 9 lists 5, 6, 4, 7.
    int source;
    // Lowest and highest frequency in hertz. The two may be equal: source 7 of kind 32 has
    // 20000000 for both, which is one fixed frequency.
    double min_hz;
    double max_hz;
    // Compares the source and both limits exactly. EXPECT_EQ on vectors of entries needs it.
    bool operator==(const clock_entry&) const = default;
};

// Lets GoogleTest print entries readably when a comparison fails; without it the report would show
// raw bytes. It has to stay in the same namespace as clock_entry to be found.
std::ostream& operator<<(std::ostream& os, const clock_entry& e) {
    return os << "{" << e.source << ": " << e.min_hz << " to " << e.max_hz << "}";
}

std::map<int, std::vector<clock_entry>> expected_clocks() {
    // Expected external clock entries by kind. The empty default marks kinds that have no entry,
    // for which the library is expected to throw and not to return an empty list.
    return by_kind<std::vector<clock_entry>>(
        {},
        {
            {{{2, 10000, 50000000}}, {1}},
            {{{2, 1000000, 20000000}}, {2}},
            {{{2, 1000000, 50000000}}, {3}},
            {{{2, 80000000, 125000000}, {3, 10000000, 80000000}, {4, 0, 10000000}}, {7}},
            {{{2, 20000000, 250000000}, {4, 0, 250000000}}, {8, 28}},
            {{{5, 1000, 125000000}, {6, 1000, 125000000}, {4, 0, 10000000}, {7, 100000000, 130000000}}, {9}},
            {{{5, 1000000, 180000000}, {6, 1000000, 180000000}, {4, 0, 10000000}, {7, 150000000, 180000000}}, {11, 20}},
            {{{5, 200000000, 1000000000}, {4, 0, 60000000}, {7, 200000000, 1000000000}}, {13, 45, 48}},
            {{{5, 2000000, 500000000}, {4, 0, 60000000}, {7, 10000000, 500000000}}, {14, 18, 38}},
            {{{5, 2000000, 250000000}, {4, 0, 60000000}, {7, 10000000, 500000000}}, {15}},
            {{{2, 1000000, 125000000}, {4, 0, 10000000}, {7, 10000000, 125000000}}, {16, 17, 54}},
            {{{5, 2000000, 100000000}, {7, 10000000, 100000000}}, {19}},
            {{{5, 200000000, 500000000}, {7, 200000000, 500000000}}, {21}},
            {{{5, 50000000, 250000000}, {7, 50000000, 250000000}}, {22, 24, 47, 57}},
            {{{5, 300000000, 1800000000}, {7, 300000000, 1800000000}}, {25}},
            {{{5, 200000000, 1000000000}, {4, 0, 60000000}, {10, 200000000, 1000000000}}, {26}},
            {{{5, 300000000, 2000000000}, {7, 300000000, 2000000000}}, {27, 29}},
            {{{2, 1000000, 100000000}, {4, 0, 10000000}, {7, 10000000, 100000000}}, {30}},
            {{{7, 100000000, 370000000}, {2, 100000000, 370000000}}, {31, 40}},
            {{{5, 2000000, 20000000}, {4, 0, 20000000}, {7, 20000000, 20000000}}, {32}},
            {{{5, 300000000, 1000000000}, {7, 300000000, 1000000000}}, {33, 42, 43, 53}},
            {{{5, 2000000, 50000000}, {4, 0, 50000000}, {7, 50000000, 50000000}}, {34}},
            {{{5, 30000000, 500000000}, {7, 30000000, 500000000}}, {35, 44}},
            {{{7, 1000000000, 3000000000.0}, {2, 1000000000, 3000000000.0}}, {36}},
            {{{2, 0, 125000000}, {4, 0, 10000000}, {7, 10000000, 125000000}}, {37}},
            {{{7, 100000000, 180000000}, {2, 100000000, 180000000}}, {41}},
            {{{7, 1200000000, 1500000000}}, {46}},
            {{{7, 2400000000.0, 3000000000.0}}, {49}},
            {{{5, 400000000, 2000000000}, {7, 400000000, 2000000000}}, {50}},
            {{{5, 200000000, 750000000}, {7, 200000000, 750000000}}, {51}},
            {{{2, 20000000, 250000000}, {7, 20000000, 250000000}}, {52}},
            {{{5, 800000000, 3200000000.0}, {7, 2400000000.0, 3200000000.0}}, {55, 59}},
            {{{7, 1000000, 5000000000.0}}, {56}},
            {{{5, 300000000, 750000000}, {7, 300000000, 750000000}}, {58}},
            {{{7, 1000000, 1000000000}}, {61}},
        });
}

TEST(SupportedSettings, ExternalClockFrequencies) {
    const auto clocks = expected_clocks();
    for (int k = first_kind; k <= last_kind; ++k) {
        SCOPED_TRACE("kind " + std::to_string(k));
        // The message has to contain the kind's own name, so the expected text is put together for
        // each kind.
        if (clocks.at(k).empty()) {
            EXPECT_EQ(runtime_error_text([&] { qvu::supported_external_clock_frequencies(kind_of(k)); }),
                      "Board type " + kind_name(k) + " not present in supported_external_clock_frequencies");
            continue;
        }
        // Copies the library's entries into the test's own type, which has the comparison and the
        // printing that the check needs.
        std::vector<clock_entry> got;
        for (const auto& e : qvu::supported_external_clock_frequencies(kind_of(k)))
            got.push_back({static_cast<int>(e.clock_source), e.min_hz, e.max_hz});
        EXPECT_EQ(got, clocks.at(k));
    }
    EXPECT_EQ(runtime_error_text([] { qvu::supported_external_clock_frequencies(kind_of(12)); }),
              "Board type QX12 not present in supported_external_clock_frequencies");
    // A call returns a copy: changing it leaves the next answer alone.
    auto copy = qvu::supported_external_clock_frequencies(kind_of(32));
    // Changes the returned list, then asks again: if the call handed out its stored table, the
    // next answer would start at 1 instead of 2000000.
    copy[0].min_hz = 1;
    EXPECT_EQ(qvu::supported_external_clock_frequencies(kind_of(32))[0].min_hz, 2000000);
}

// ---------------------------------------------------------------------------------------------
// Internal sample rates

// Frequencies of the sample-rate ids used by the rate lists.
const std::map<int, double>& rate_hz() {
    // An id used in the lists below must have an entry here, since the limit step looks it up with
    // at(), which throws for an unknown key. The last two are written as divisions because their
    // frequencies are not whole numbers of hertz.
    static const std::map<int, double> hz{
        {1, 1e3},     {2, 2e3},     {4, 5e3},       {8, 10e3},      {10, 20e3},   {12, 50e3},   {14, 100e3},
        {16, 200e3},  {18, 500e3},  {20, 1e6},      {24, 2e6},      {26, 5e6},    {28, 10e6},   {30, 20e6},
        {33, 25e6},   {34, 50e6},   {36, 100e6},    {37, 125e6},    {38, 160e6},  {39, 180e6},  {40, 200e6},
        {43, 250e6},  {45, 400e6},  {48, 500e6},    {49, 750e6},    {50, 800e6},  {53, 1e9},    {55, 1.2e9},
        {56, 1.25e9}, {58, 1.5e9},  {59, 1.6e9},    {61, 1.8e9},    {63, 2e9},    {106, 2.4e9}, {108, 2.5e9},
        {117, 3e9},   {120, 3.2e9}, {123, 3.6e9},   {128, 4e9},     {140, 4.8e9}, {150, 370e6}, {160, 5e9},
        {169, 6.4e9}, {176, 10e9},  {192, 4e9 / 3}, {193, 8e9 / 3},
    };
    return hz;
}

// The steps from 1 kHz to 10 MHz that many kinds share, starting at the given id. ladder(1)
// returns all 13 ids; ladder(8) leaves out 1, 2 and 4 and so starts at 10 kHz.
std::vector<int> ladder(int from_id) {
    std::vector<int> out;
    for (int id : {1, 2, 4, 8, 10, 12, 14, 16, 18, 20, 24, 26, 28})
        if (id >= from_id)
            out.push_back(id);
    return out;
}

// The rates of a kind before mode, options and limit are applied. std::nullopt marks a kind for
// which the library must throw. The order of each list is part of the expectation.
std::optional<std::vector<int>> base_rates(int kind, const qvx::version_t& revision) {
    const auto L = ladder(1);
    const auto L8 = ladder(8);
    // Initialised once, from the ladders of the first call. That is sound because L and L8 come
    // out the same in each call.
    static const auto table = by_kind<std::optional<std::vector<int>>>(
        std::nullopt, {
                          {join({L8, {33, 34}}), {1, 3, 34}},
                          {join({L8, {30}}), {2, 32}},
                          {join({L, {30, 34, 36, 37}}), {7, 9, 16, 17, 37}},
                          {join({L, {33, 34, 37, 43}}), {8, 28}},
                          {join({L, {30, 34, 36, 37, 38, 39}}), {11, 20}},
                          {join({L, {30, 34, 36, 37, 43}}), {12, 15, 52}},
                          {join({L, {30, 34, 36, 43, 48, 53}}), {13, 26, 45, 48, 50}},
                          {join({L, {30, 34, 36, 37, 43, 48}}), {14, 18, 35, 38, 44}},
                          {join({L, {30, 34, 36}}), {19, 30}},
                          {join({L, {30, 34, 36, 43, 48}}), {21}},
                          {join({L, {30, 34, 36, 37, 40, 43}}), {22, 24, 47, 57}},
                          {join({L, {30, 34, 36, 40, 48, 50, 53, 55, 58, 61}}), {25, 27, 42}},
                          {join({L, {30, 34, 36, 40, 48, 50, 53, 55, 58, 61, 63}}), {29}},
                          {join({L, {30, 34, 36, 40, 43, 150}}), {31, 40}},
                          {join({L, {30, 34, 36, 40, 48, 50, 53}}), {33, 43}},
                          {join({L, {30, 34, 36, 40, 48, 58, 63, 106, 117}}), {36}},
                          {join({L, {30, 34, 36, 39}}), {41}},
                          {std::vector<int>{55, 192, 58}, {46}},
                          {std::vector<int>{55, 192, 58, 106, 193, 117}, {49}},
                          {std::vector<int>{}, {51}}, // by revision, below
                          {std::vector<int>{20, 24, 26, 28, 30, 34, 36, 40, 48, 50, 53}, {53}},
                          {std::vector<int>{14, 16, 18, 20, 24, 26, 28, 30, 34, 36, 37}, {54}},
                          {std::vector<int>{20, 24, 26, 28, 30, 34, 36, 43, 48, 53, 63, 106, 117, 120}, {55, 59}},
                          {std::vector<int>{20, 26, 28, 30, 34, 36, 40, 48, 53, 56, 108, 160}, {56}},
                          {std::vector<int>{20, 24, 26, 28, 30, 34, 36, 40, 48, 49}, {58}},
                          {std::vector<int>{20, 26, 28, 30, 34, 36, 40, 48, 53}, {61}},
                      });
    // Kind 51 is answered here, before the table is read, because its list depends on the
    // revision: from 1.2 on it also has 49 and 58, placed in order between the others.
    if (kind == 51)
        return at_least(revision, {1, 2}) ? std::vector<int>{36, 40, 48, 49, 53, 58} : std::vector<int>{36, 40, 48, 53};
    return table.at(kind);
}

// The documented steps, on the test's own tables.
std::optional<std::vector<int>> expected_rates(int kind, int rate_mode, bool dual_edge_option,
                                               const qvx::version_t& revision, std::optional<double> limit) {
    // The steps build on each other: base list, then additions by mode, then the limit. The limit
    // has to come last, since it must also remove rates that the mode has just added.
    auto list = base_rates(kind, revision);
    if (!list)
        return std::nullopt;
    // Adds to the end without sorting or removing repeats, so the ids must be given in the order
    // in which the library is expected to list them.
    auto append = [&](std::vector<int> ids) { list->insert(list->end(), ids.begin(), ids.end()); };
    // Only mode 1 changes the list. Modes 0 and 2 keep the base rates, although the limit still
    // applies to them.
    if (rate_mode == 1) {
        if (kind == 29)
            append({106, 117, 123, 128});
        if (kind == 56)
            append({176});
        // A full replacement, not an addition: compared with their base list these two kinds lose
        // 117 and gain 128, 140 and 169.
        if (kind == 55 || kind == 59)
            list = {20, 24, 26, 28, 30, 34, 36, 43, 48, 53, 63, 106, 120, 128, 140, 169};
        // These kinds need the option as well as mode 1. Kinds 29, 55, 56 and 59 above change with
        // the mode alone.
        if (dual_edge_option) {
            if (contains({25, 27, 42}, kind))
                append({106, 117, 123});
            if (kind == 35)
                append({53});
            if (kind == 53)
                append({59, 63});
            if (kind == 58)
                append({53, 58});
        }
    }
    if (limit) {
        // Kinds for which mode 1 doubles the limit: some without condition, some only with the
        // option, and kind 51 from revision 1.2 on. Kinds 25, 27 and 42 gain rates with the option
        // but are not in this list, so their limit stays as given.
        bool both_edges = contains({29, 33, 50, 55, 56, 59}, kind) ||
                          (contains({35, 44, 53, 58}, kind) && dual_edge_option) ||
                          (kind == 51 && at_least(revision, {1, 2}));
        // For kind 29 in mode 1 a limit of 1e9 becomes 2e9, which keeps 63 (2 GHz) and removes 106
        // (2.4 GHz). In mode 0 the same limit ends the list at 53 (1 GHz).
        const double l = rate_mode == 1 && both_edges ? 2 * *limit : *limit;
        // A rate equal to the limit stays. With 250e6 the id 43 is kept, with 250e6 - 0.5 it goes.
        // A limit of 0 or below leaves an empty list, which is a valid answer and not an error.
        std::erase_if(*list, [&](int id) { return rate_hz().at(id) > l; });
    }
    return list;
}

TEST(SupportedSettings, InternalSampleRatesByModeOptionsRevisionAndLimit) {
    // An absent limit and a limit of 0.0 are different cases: the first keeps the whole list, the
    // second empties it. The pair 250e6 and 250e6 - 0.5 tests the edge from both sides.
    const std::vector<std::optional<double>> limits{std::nullopt, 0.0,   1e4,   250e6, 250e6 - 0.5, 5e8,
                                                    1e9,          1.8e9, 2.5e9, 1e11,  -1.0};
    const auto revisions = probes({{1, 2}});
    for (int k = first_kind; k <= last_kind; ++k) {
        for (int mode : {0, 1, 2}) {
            for (bool option : {false, true}) {
                for (const auto& rev : revisions) {
                    for (const auto& limit : limits) {
                        SCOPED_TRACE("kind " + std::to_string(k) + ", mode " + std::to_string(mode) +
                                     (option ? ", dual-edge option" : "") + ", revision " + text(rev) + ", limit " +
                                     (limit ? std::to_string(*limit) : "none"));
                        // The case without the option still sets another bit, so a library that
                        // checked merely for any option at all would fail here.
                        const auto options = option ? low_option(512) : low_option(64);
                        const auto want = expected_rates(k, mode, option, rev, limit);
                        // An unknown kind must throw whatever the mode, option, revision or limit,
                        // so this is checked before any list is compared.
                        if (!want) {
                            EXPECT_EQ(runtime_error_text([&] {
                                          qvu::supported_internal_sample_rates(kind_of(k), mode, options, rev, limit);
                                      }),
                                      "Invalid board type in qvu::supported_internal_sample_rates: " + kind_name(k));
                            continue;
                        }
                        EXPECT_EQ(numbers(qvu::supported_internal_sample_rates(kind_of(k), mode, options, rev, limit)),
                                  *want);
                    }
                }
            }
        }
    }
}

// The last n ids as ints. n is cut down to the length of the list, so a list that is too short
// comes back whole and fails the comparison instead of reading before its beginning.
std::vector<int> tail(std::vector<qvx::sample_rate_t> ids, size_t n) {
    auto all = numbers(ids);
    return std::vector<int>(all.end() - static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end());
}

// Single answers worked out by hand. They guard against an error that the library and
// expected_rates might share, above all in which kinds double the limit.
TEST(SupportedSettings, InternalSampleRateExamples) {
    const auto none = qvx::board_options_t{};
    const auto de = low_option(512);
    const auto k29_doubled = qvu::supported_internal_sample_rates(kind_of(29), 1, none, version(0, 0), 1e9);
    EXPECT_EQ(tail(k29_doubled, 1), (std::vector<int>{63}));
    EXPECT_EQ(tail(qvu::supported_internal_sample_rates(kind_of(29), 0, none, version(0, 0), 1e9), 1),
              (std::vector<int>{53}));
    // The option adds 106, 117 and 123 after 61, the last base rate of kind 25.
    EXPECT_EQ(tail(qvu::supported_internal_sample_rates(kind_of(25), 1, de, version(0, 0), std::nullopt), 4),
              (std::vector<int>{61, 106, 117, 123}));
    // The limit is not doubled for kind 25. It keeps 61 at exactly 1.8 GHz; a doubled limit of 3.6
    // GHz would have let 123 through as well.
    EXPECT_EQ(tail(qvu::supported_internal_sample_rates(kind_of(25), 1, de, version(0, 0), 1.8e9), 1),
              (std::vector<int>{61}));
    // With the option kind 35 gains 53 and its limit is doubled; without it, in the next check,
    // the list ends at 48.
    EXPECT_EQ(tail(qvu::supported_internal_sample_rates(kind_of(35), 1, de, version(0, 0), 1e9), 3),
              (std::vector<int>{43, 48, 53}));
    EXPECT_EQ(tail(qvu::supported_internal_sample_rates(kind_of(35), 1, none, version(0, 0), 1e9), 2),
              (std::vector<int>{43, 48}));
}

// Finds the id whose rate is at most 1 Hz from f, ends included: 1e9 - 1 still gives 53. The rates
// lie at least 1000 Hz apart, so the first match is also the only possible one.
std::optional<int> id_within_1hz(double f) {
    for (const auto& [id, hz] : rate_hz())
        if (f - 1 <= hz && hz <= f + 1)
            return id;
    return std::nullopt;
}

TEST(SupportedSettings, HighestInternalSampleRate) {
    // Expected highest rate by kind, with 30 (20 MHz) as the default. It is typed separately and
    // not taken from the rate lists, because the two do not always agree: kind 27 has 53 here
    // while its list goes up to 61.
    const auto highest = by_kind<int>(30, {
                                              {30, {2, 5, 6, 32, 60}},
                                              {34, {1, 3, 4, 34}},
                                              {36, {19, 30}},
                                              {37, {7, 9, 10, 16, 17, 37, 54}},
                                              {39, {11, 20, 41}},
                                              {43, {8, 12, 15, 22, 24, 28, 47, 52, 57}},
                                              {48, {14, 18, 21, 23, 35, 38, 44}},
                                              {49, {51, 58}},
                                              {53, {13, 26, 27, 33, 39, 42, 43, 45, 48, 50, 53, 61}},
                                              {58, {46}},
                                              {61, {25}},
                                              {63, {29}},
                                              {117, {36, 49}},
                                              {120, {55, 59}},
                                              {150, {31, 40}},
                                              {160, {56}},
                                          });
    // Chosen so that the three outcomes below all occur: limits above a kind's highest rate,
    // limits on or within 1 Hz of a known rate, and 3.3e8, which is close to none.
    const std::vector<double> limits{1e3, 20e6, 50e6 + 1, 250e6, 370e6, 400e6, 1e9 + 0.5, 1e9 - 1, 2e9, 1e11, 3.3e8};
    for (int k = first_kind; k <= last_kind; ++k) {
        SCOPED_TRACE("kind " + std::to_string(k));
        const int id = highest.at(k);
        EXPECT_EQ(static_cast<int>(qvu::max_internal_sample_rate(kind_of(k), std::nullopt)), id);
        for (double limit : limits) {
            // A limit at or above the kind's highest rate has no effect.
            if (rate_hz().at(id) <= limit) {
                EXPECT_EQ(static_cast<int>(qvu::max_internal_sample_rate(kind_of(k), limit)), id) << limit;
            } else if (auto near = id_within_1hz(limit)) {
                // Below the highest rate the limit itself is turned into an id. The answer is not
                // the next lower rate from the kind's list.
                EXPECT_EQ(static_cast<int>(qvu::max_internal_sample_rate(kind_of(k), limit)), *near) << limit;
            } else {
                // A limit that is too low and matches no known rate is an error. For kind 13 that
                // happens with 3.3e8, since the result is not rounded down to 250 MHz.
                EXPECT_EQ(runtime_error_text([&] { qvu::max_internal_sample_rate(kind_of(k), limit); }),
                          "Invalid frequency")
                    << limit;
            }
        }
    }
    // The highest rate of kind 13 is 1e9, which is within this limit, so the first branch answers.
    // With 400e6 in the next line the limit's own id, 45, comes back, although the rate list of
    // kind 13 does not contain it.
    EXPECT_EQ(static_cast<int>(qvu::max_internal_sample_rate(kind_of(13), 1e9 + 0.5)), 53);
    EXPECT_EQ(static_cast<int>(qvu::max_internal_sample_rate(kind_of(13), 400e6)), 45);
    EXPECT_EQ(static_cast<int>(qvu::max_internal_sample_rate(kind_of(27), std::nullopt)), 53);
    // Kind 51 stays at 49 (750 MHz) here; this call takes no revision, so the longer list from
    // revision 1.2 on has no influence.
    EXPECT_EQ(static_cast<int>(qvu::max_internal_sample_rate(kind_of(51), std::nullopt)), 49);
}

} // namespace
