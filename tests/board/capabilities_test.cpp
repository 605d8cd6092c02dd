// Board capability facts: every scalar fact and yes/no capability swept over the kinds 0 to 62
// and over the versions around every firmware and hardware threshold, against expectations
// typed here from the board documentation's lists.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/capabilities.h"
#include "tests/board/capability_expectations.h"

using namespace capability_expectations;

namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;
constexpr uint64_t GiB = 1024 * MiB;

// Turns the scoped enum into a plain number, so that it compares with the integer tables and shows
// as a number in failure messages.
int bus_number(qvx::bus_type_t b) {
    return static_cast<int>(b);
}

TEST(CapabilityFacts, BitsAndBytesPerSample) {
    const auto bits = expected_bits();
    for (int k = first_kind; k <= last_kind; ++k) {
        SCOPED_TRACE("kind " + std::to_string(k));
        EXPECT_EQ(qvu::bits_per_sample(kind_of(k)), bits.at(k));
        // Rounds up to whole bytes: 12 bits give (12 + 7) / 8 = 2, 8 bits give 1, and 0 bits stay
        // 0.
        EXPECT_EQ(qvu::bytes_per_sample(kind_of(k)), (bits.at(k) + 7) / 8);
    }
    // These literal values don't depend on the shared expectation table, so a mistake made there
    // can't hide one in the code. Kind 39 has a name but still answers 0.
    EXPECT_EQ(qvu::bytes_per_sample(kind_of(13)), 1);
    EXPECT_EQ(qvu::bytes_per_sample(kind_of(17)), 2);
    EXPECT_EQ(qvu::bytes_per_sample(kind_of(29)), 2);
    EXPECT_EQ(qvu::bytes_per_sample(kind_of(39)), 0);
    EXPECT_EQ(qvu::bits_per_sample(kind_of(1000)), 0);
}

TEST(CapabilityFacts, BusTypeAndSerialNumberLetter) {
    // The first argument is the answer for kinds that no row names. Here that is 2, which also
    // covers 0 and 62.
    const auto bus = by_kind<int>(2, {{1, kinds_from(1, 10)}, {4, {28}}, {3, {39}}, {5, {43}}});
    for (int k = first_kind; k <= last_kind; ++k)
        EXPECT_EQ(bus_number(qvu::get_bus_type(kind_of(k))), bus.at(k)) << "kind " << k;
    // An unknown kind gets the default bus and no exception.
    EXPECT_EQ(bus_number(qvu::get_bus_type(kind_of(0xFFFFFFFF))), 2);

    // Buses 1 and 2 share a letter, so the letter doesn't identify the bus. Numbers outside 1 to 5
    // must give an empty optional and not a made-up character.
    const std::map<int, std::optional<char>> letters{
        {0, std::nullopt}, {1, 'S'}, {2, 'S'}, {3, 'T'}, {4, 'U'}, {5, 'C'}, {6, std::nullopt}, {100, std::nullopt}};
    for (const auto& [b, letter] : letters)
        EXPECT_EQ(qvu::serial_number_letter(static_cast<qvx::bus_type_t>(b)), letter) << "bus " << b;
    // Chains the two lookups: kind 56 gives bus 2, and bus 2 gives S.
    EXPECT_EQ(qvu::serial_number_letter(qvu::get_bus_type(kind_of(56))), std::optional<char>('S'));
    EXPECT_EQ(qvu::simulated_serial_number(kind_of(56)), 380000);
}

// Works out the expected generation in two steps. A fixed answer is taken first, with -1 for kinds
// that have none; the stepped kinds then replace it by 2 or 4 according to the version. What is
// still negative, kinds 0, 60 and 62, must throw, and so must the two capabilities that are
// derived from the generation.
TEST(CapabilityFacts, GenerationFollowsTheFpgaVersionLexicographically) {
    // Kinds whose generation does not depend on the FPGA version.
    const auto fixed = by_kind<int>(-1, {
                                            {0, kinds_from(1, 6)},
                                            {1, join({kinds_from(7, 24), {26, 28}})},
                                            {2, {25, 27, 29, 30, 33, 36, 38, 39, 42, 43, 46, 49, 55, 56, 61}},
                                            {3, {32, 34}},
                                            {4, {35, 37, 44, 45, 47, 48, 51, 52, 53, 54, 57, 58}},
                                        });
    // Generation 2 before the version, 4 from it.
    const std::map<int, from_version> stepped{{31, {7, 0}}, {40, {7, 0}}, {41, {7, 0}}, {50, {5, 0}}, {59, {20, 0}}};
    // 6.99 and 19.255 have a high minor number under a major number that is too low. They catch a
    // comparison that looks at major and minor separately.
    const auto versions = probes({{7, 0}, {5, 0}, {20, 0}, {6, 99}, {19, 255}});

    for (int k = first_kind; k <= last_kind; ++k) {
        for (const auto& v : versions) {
            SCOPED_TRACE("kind " + std::to_string(k) + " fpga " + text(v));
            int expected = fixed.at(k);
            if (auto s = stepped.find(k); s != stepped.end())
                expected = at_least(v, s->second) ? 4 : 2;
            if (expected < 0) {
                // This text doesn't end with the kind, unlike the link and alignment errors below.
                EXPECT_EQ(runtime_error_text([&] { qvu::get_generation(kind_of(k), v); }),
                          "Invalid board type in qvu::get_generation");
                EXPECT_THROW(qvu::supports_npt(kind_of(k), v), std::runtime_error);
                EXPECT_THROW(qvu::supports_traditional_mode(kind_of(k), v), std::runtime_error);
                continue;
            }
            EXPECT_EQ(qvu::get_generation(kind_of(k), v), expected);
            // Generation 0 is the only one without NPT.
            EXPECT_EQ(qvu::supports_npt(kind_of(k), v), expected >= 1);
            // Generation 2 is the gap: it has NPT but no traditional mode. So kind 31 gains
            // traditional mode when its version goes from 6.99 to 7.0.
            EXPECT_EQ(qvu::supports_traditional_mode(kind_of(k), v), expected == 1 || expected == 3 || expected == 4);
        }
    }
    // The documented examples; 6.99 packs above 7.0 as one 64-bit number.
    EXPECT_EQ(qvu::get_generation(kind_of(31), version(6, 99)), 2);
    EXPECT_EQ(qvu::get_generation(kind_of(31), version(7, 0)), 4);
    EXPECT_EQ(qvu::get_generation(kind_of(59), version(19, 255)), 2);
    EXPECT_EQ(qvu::get_generation(kind_of(59), version(20, 0)), 4);
    // Kind 1 is of generation 0, so the answer is a plain false and not an exception.
    EXPECT_FALSE(qvu::supports_npt(kind_of(1), version(0, 0)));
}

// One link speed and width with the kinds that share it, which keeps the table readable; the test
// regroups it for by_kind.
struct link_line {
    int gen;
    int lanes;
    std::vector<int> kinds;
};

TEST(CapabilityFacts, PcieLink) {
    // Generation 0 with 0 lanes is a valid answer for six kinds. It must not be mixed up with
    // kinds in no line, which throw.
    const std::vector<link_line> lines{
        {0, 0, {1, 2, 3, 7, 8, 9}}, {1, 4, {11}},         {1, 8, {13, 14, 15, 16, 18, 22, 24}},
        {1, 1, {32, 34, 37, 52}},   {2, 8, {25, 27, 30}}, {2, 4, {35, 44, 45, 47, 48, 54, 57}},
        {3, 8, {29, 33, 40}},       {3, 4, {51, 53, 58}}, {4, 8, {46, 49}},
        {4, 16, {55, 56, 59, 61}},
    };
    std::vector<std::pair<std::pair<int, int>, std::vector<int>>> rows;
    for (const auto& l : lines)
        rows.push_back({{l.gen, l.lanes}, l.kinds});
    // The pair -1, -1 marks a kind without an answer, since 0, 0 is already taken by a real one.
    const auto link = by_kind<std::pair<int, int>>({-1, -1}, rows);

    for (int k = first_kind; k <= last_kind; ++k) {
        SCOPED_TRACE("kind " + std::to_string(k));
        if (link.at(k).first < 0) {
            // Both functions must refuse the same kinds, and the text has to name the function
            // that was called.
            EXPECT_EQ(runtime_error_text([&] { qvu::pcie_link_speed_gen(kind_of(k)); }),
                      "Invalid board type in qvu::pcie_link_speed_gen: " + kind_name(k));
            EXPECT_EQ(runtime_error_text([&] { qvu::pcie_link_width(kind_of(k)); }),
                      "Invalid board type in qvu::pcie_link_width: " + kind_name(k));
            continue;
        }
        EXPECT_EQ(qvu::pcie_link_speed_gen(kind_of(k)), link.at(k).first);
        EXPECT_EQ(qvu::pcie_link_width(kind_of(k)), link.at(k).second);
    }
    // Spells out the full text once, so that a mistake in the kind_name helper can't cancel out on
    // both sides.
    EXPECT_EQ(runtime_error_text([] { qvu::pcie_link_width(kind_of(12)); }),
              "Invalid board type in qvu::pcie_link_width: QX12");
}

TEST(CapabilityFacts, Alignments) {
    // The pair is the pre-trigger alignment and then the record alignment. They differ only for
    // kinds 1, 2 and 3, with 4 and 16, so a mix-up of the two functions would show only there.
    const auto align = by_kind<std::pair<int, int>>(
        {-1, -1}, {
                      {{4, 16}, {1, 2, 3}},
                      {{16, 16}, {7, 9}},
                      {{32, 32}, {8, 11, 14, 16, 18, 22, 24, 32, 34, 35, 37, 44, 47, 52, 54, 57}},
                      {{64, 64}, {13, 45, 48}},
                      {{128, 128}, {25, 29, 30, 33, 46, 49, 51, 53, 55, 56, 58, 59, 61}},
                  });
    for (int k = first_kind; k <= last_kind; ++k) {
        SCOPED_TRACE("kind " + std::to_string(k));
        if (align.at(k).first < 0) {
            // A missing alignment throws instead of returning 0 or -1, which a caller might divide
            // by or round with.
            EXPECT_EQ(runtime_error_text([&] { qvu::pre_trigger_alignment_samples(kind_of(k)); }),
                      "Invalid board type in qvu::pre_trigger_alignment_samples: " + kind_name(k));
            EXPECT_EQ(runtime_error_text([&] { qvu::record_alignment_samples(kind_of(k)); }),
                      "Invalid board type in qvu::record_alignment_samples: " + kind_name(k));
            continue;
        }
        EXPECT_EQ(qvu::pre_trigger_alignment_samples(kind_of(k)), align.at(k).first);
        EXPECT_EQ(qvu::record_alignment_samples(kind_of(k)), align.at(k).second);
    }
    // Kind 15 has a PCIe link but no alignment.
    EXPECT_EQ(qvu::pcie_link_width(kind_of(15)), 8);
    EXPECT_THROW(qvu::pre_trigger_alignment_samples(kind_of(15)), std::runtime_error);
}

TEST(CapabilityFacts, MemorySizeOptions) {
    using sizes = std::vector<uint64_t>;
    // Kinds that no row names get an empty list, which means a count of 0 and no exception. A
    // leading 0 is a real entry: kind 11 has three options, the first of them 0.
    const auto memory = by_kind<sizes>({}, {
                                               {{512 * KiB}, {1}},
                                               {{512 * KiB, 32 * MiB}, {2, 3}},
                                               {{32 * MiB, 512 * MiB}, {7, 8, 9}},
                                               {{0, 256 * MiB, 2 * GiB}, {11}},
                                               {{0, 256 * MiB, 2 * GiB, 4 * GiB}, {13}},
                                               {{256 * MiB, 2 * GiB, 4 * GiB}, {14, 16, 18}},
                                               {{4 * GiB}, {22, 24}},
                                               {{8 * GiB}, {25, 27, 29, 30, 33, 39, 42, 43, 51, 53, 58}},
                                               {{16 * GiB}, {31, 36, 40, 41, 46, 49, 50, 54, 55, 56, 59, 61}},
                                               {{32 * MiB}, {32, 34}},
                                               {{1 * GiB}, {35, 44, 45, 47, 48, 57}},
                                               {{512 * MiB}, {37, 52}},
                                           });
    for (int k = first_kind; k <= last_kind; ++k) {
        SCOPED_TRACE("kind " + std::to_string(k));
        const auto got = qvu::memory_size_options(kind_of(k));
        const auto& want = memory.at(k);
        // The count must be compared on its own, because the sizes can't show where the list ends.
        // Kind 11 fills the slots with 0, 256 MiB, 2 GiB and 0, where the first 0 counts and the
        // last one is filler.
        ASSERT_EQ(got.count, static_cast<int32_t>(want.size()));
        // Goes through all four slots, so the ones past the count must be zero and not left over.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(got.sizes[i], i < want.size() ? want[i] : 0u) << "size " << i;
    }
}

TEST(CapabilityFacts, MinimumFftLengthAndSimulatedSerialNumber) {
    // 256 is the answer for the many kinds that aren't named, unknown ones included.
    const auto fft = by_kind<int>(256, {{128, {7, 9}}, {512, {45, 48}}});
    // Some kinds share a number, such as 31 and 41 with 830000, so a kind can't be found from its
    // simulated serial number. The last row lists known kinds that answer 0, the same as the
    // default for 0 and 62.
    const auto serial = by_kind<int>(0, {
                                            {100000, {1}},          {110000, {43}},     {120000, {51}},
                                            {200000, {2}},          {300000, {3}},      {340000, {55}},
                                            {380000, {56}},         {390000, {61}},     {400000, {59}},
                                            {500000, {46}},         {530000, {49}},     {600000, {7}},
                                            {610000, {45}},         {620000, {48}},     {630000, {47}},
                                            {640000, {54}},         {680000, {57}},     {690000, {44}},
                                            {700000, {8}},          {710000, {52}},     {750000, {58}},
                                            {760000, {53}},         {780000, {28}},     {790000, {40}},
                                            {800000, {9}},          {810000, {26}},     {820000, {30}},
                                            {830000, {31, 41}},     {840000, {37}},     {850000, {32}},
                                            {860000, {33, 39}},     {870000, {34}},     {880000, {35, 38}},
                                            {890000, {36}},         {900000, {11, 20}}, {910000, {13, 21}},
                                            {920000, {14, 15, 19}}, {930000, {18}},     {940000, {16, 17}},
                                            {950000, {22}},         {960000, {24}},     {970000, {25, 42}},
                                            {980000, {27, 29}},     {990000, {12}},     {0, {4, 5, 6, 10, 23, 50, 60}},
                                        });
    for (int k = first_kind; k <= last_kind; ++k) {
        EXPECT_EQ(qvu::min_fft_length(kind_of(k)), fft.at(k)) << "kind " << k;
        EXPECT_EQ(qvu::simulated_serial_number(kind_of(k)), serial.at(k)) << "kind " << k;
    }
}

// A limit that can rise twice with the FPGA version. Kinds in no line have a limit of 0 at every
// version.
struct npt_line {
    std::vector<int> kinds;
    uint32_t value;
    // Left empty, the value holds at every version.
    std::optional<from_version> from; // 0 before it
    uint32_t later_value = 0;
    // Must be later than from, because the test applies this step second and lets it replace the
    // first value.
    std::optional<from_version> later_from;
};

TEST(CapabilityFacts, NptPreTriggerLimitByFpgaVersion) {
    const std::vector<npt_line> lines{
        {{31, 32, 34, 35, 36, 37, 38, 40, 41, 44, 46, 47, 49, 50, 54, 55, 56, 57, 59, 61}, 4080, {}, 0, {}},
        {{45, 48, 52}, 8160, {}, 0, {}},
        {{51, 53, 58}, 8176, {}, 0, {}},
        {{11, 20}, 2032, from_version{15, 0}, 0, {}},
        {{14, 15, 18, 19}, 4080, from_version{18, 4}, 0, {}},
        {{22, 24}, 4080, from_version{4, 5}, 0, {}},
        {{25, 42}, 8176, from_version{18, 4}, 0, {}},
        {{30}, 8176, from_version{2, 9}, 0, {}},
        {{43}, 8176, from_version{26, 2}, 0, {}},
        {{27, 29, 33, 39}, 8176, from_version{26, 2}, 16352, from_version{35, 5}},
    };
    // Guards the table itself: a kind named in two lines would silently take its value from the
    // last matching one. insert reports false for a kind that is already there, and the test
    // stops.
    std::set<int> named;
    for (const auto& l : lines)
        for (int k : l.kinds)
            ASSERT_TRUE(named.insert(k).second) << k;
    // 26.1 and 35.4 are the last minor versions before the two steps of kinds 27, 29, 33 and 39.
    const auto versions = probes({{15, 0}, {18, 4}, {4, 5}, {2, 9}, {26, 2}, {35, 5}, {26, 1}, {35, 4}});

    for (int k = first_kind; k <= last_kind; ++k) {
        for (const auto& v : versions) {
            uint32_t expected = 0;
            for (const auto& l : lines) {
                if (std::find(l.kinds.begin(), l.kinds.end(), k) == l.kinds.end())
                    continue;
                // Below the first version the expected limit stays 0; it isn't an error.
                if (!l.from || at_least(v, *l.from))
                    expected = l.value;
                // Has to follow the check above, since from 35.5 on both conditions hold and the
                // later value must win. For kind 29 the result goes from 0 at 26.1 to 8176 at 26.2
                // and 16352 at 35.5.
                if (l.later_from && at_least(v, *l.later_from))
                    expected = l.later_value;
            }
            EXPECT_EQ(qvu::max_npt_pre_trigger_samples(kind_of(k), v), expected) << "kind " << k << " fpga " << text(v);
        }
    }
    // Repeats the two steps of kind 29 with literal versions, independent of the probe list and
    // the loop above.
    EXPECT_EQ(qvu::max_npt_pre_trigger_samples(kind_of(29), version(26, 1)), 0u);
    EXPECT_EQ(qvu::max_npt_pre_trigger_samples(kind_of(29), version(26, 2)), 8176u);
    EXPECT_EQ(qvu::max_npt_pre_trigger_samples(kind_of(29), version(35, 4)), 8176u);
    EXPECT_EQ(qvu::max_npt_pre_trigger_samples(kind_of(29), version(35, 5)), 16352u);
}

// The yes/no capabilities that depend on nothing but the kind.
TEST(CapabilityFacts, KindOnlyPredicates) {
    // One capability with a list of kinds and the answer that the list stands for.
    struct row {
        const char* name;
        // A plain function pointer, so a capability fits in this table only if it takes the kind
        // alone.
        bool (*predicate)(qvx::board_type_t);
        bool listed;            // what the listed kinds give
        std::vector<int> kinds; // every other value, 0 and 62 included, gives !listed
    };
    // Four rows list the kinds that lack the capability and the last row lists those that have it.
    // The flag tells which, so a kind added to a list means the opposite in the last row.
    const std::vector<row> rows{
        {"fifo-only streaming", qvu::supports_fifo_only_streaming, false, {7, 8, 9, 28}},
        {"sample interleave", qvu::supports_sample_interleave, false, {1, 2, 3, 7, 8, 9, 11, 12, 20, 28, 37, 52}},
        {"triggered streaming", qvu::supports_triggered_streaming, false, {8, 28}},
        {"record headers",
         qvu::supports_record_headers,
         false,
         {32, 34, 35, 37, 38, 44, 45, 47, 48, 50, 51, 52, 53, 57, 58}},
        {"ignore bad clock", qvu::supports_oct_ignore_bad_clock, true, {13, 14, 18, 25, 27, 29, 33, 35, 39, 42,
                                                                        43, 44, 45, 47, 48, 50, 53, 54, 57, 58}},
    };
    for (const auto& r : rows) {
        // Kinds outside the list get the opposite answer. For record headers that is true, even
        // for 0 and 62.
        const auto expected = by_kind<bool>(!r.listed, {{r.listed, r.kinds}});
        for (int k = first_kind; k <= last_kind; ++k)
            EXPECT_EQ(r.predicate(kind_of(k)), expected.at(k)) << r.name << ", kind " << k;
    }
    // Follows from the lists of exceptions: a value that isn't a board kind also answers true, so
    // a caller can't use these functions to tell whether a kind is known.
    EXPECT_TRUE(qvu::supports_fifo_only_streaming(kind_of(0)));
    EXPECT_TRUE(qvu::supports_record_headers(kind_of(62)));
}

// The yes/no capabilities that depend on the kind and the FPGA version.
TEST(CapabilityFacts, FirmwarePredicates) {
    // One capability with the lines that grant it. Each line holds kinds, the version it starts
    // from and the version it ends at; either version may be left empty.
    struct row {
        const char* name;
        bool (*predicate)(qvx::board_type_t, qvx::version_t);
        std::vector<gated_line> lines;
    };
    // Parallel DMA shows how the rows relate: kinds 46, 49 and 59 both support and require it,
    // while 29, 33, 39 and 43 support it from 28.0 but never require it. A change to the required
    // row must stay within the supported one.
    const std::vector<row> rows{
        {"12-bit packing",
         qvu::supports_12bit_packing,
         {{{51, 53, 58}, {}, {}}, {{25, 27, 29, 30, 33, 39, 42, 43, 56, 61}, from_version{16, 5}, {}}}},
        {"8-bit packing",
         qvu::supports_8bit_packing,
         {{{50, 51, 53, 58}, {}, {}},
          {{16, 17}, from_version{4, 15}, {}},
          {{25, 27, 29, 30, 33, 39, 42, 43, 56, 61}, from_version{16, 5}, {}}}},
        {"parallel DMA supported",
         qvu::supports_parallel_dma,
         {{{46, 49}, {}, {}}, {{29, 33, 39, 43}, from_version{28, 0}, {}}, {{59}, from_version{20, 0}, {}}}},
        {"parallel DMA required", qvu::requires_parallel_dma, {{{46, 49}, {}, {}}, {{59}, from_version{20, 0}, {}}}},
        {"record footers",
         qvu::supports_npt_footers,
         {{{35, 43, 44, 45, 47, 48, 50, 51, 52, 53, 54, 56, 57, 58, 61}, {}, {}},
          {{13, 21, 26}, from_version{43, 12}, {}},
          {{14, 15, 18, 19}, from_version{21, 1}, {}},
          {{25, 42}, from_version{19, 0}, {}},
          {{27, 29, 33, 39}, from_version{25, 3}, {}},
          {{30}, from_version{3, 14}, {}},
          {{32, 34}, from_version{6, 2}, {}},
          {{37}, from_version{5, 0}, {}},
          {{46, 49}, from_version{18, 0}, {}}}},
        {"AUX-input parameter",
         qvu::supports_aux_in_parameter,
         {{{31, 32, 34, 35, 36, 40, 41, 43, 44, 45, 48, 50, 53}, {}, {}},
          {{14}, from_version{21, 6}, {}},
          {{25, 42}, from_version{18, 12}, {}},
          {{30}, from_version{2, 12}, {}},
          {{29, 33, 39}, from_version{26, 0}, from_version{65, 0}}}},
    };
    for (const auto& r : rows) {
        // Starts afresh for each capability: a kind may appear in several rows of the table but
        // only once within one.
        std::set<int> named;
        for (const auto& l : r.lines)
            for (int k : l.kinds)
                ASSERT_TRUE(named.insert(k).second) << r.name << " names kind " << k << " twice";
        // The versions to try come from the lines of this row, so a new threshold needs no
        // separate list here.
        const auto versions = probes_of(r.lines);
        for (int k = first_kind; k <= last_kind; ++k)
            for (const auto& v : versions)
                EXPECT_EQ(r.predicate(kind_of(k), v), gated(r.lines, k, v))
                    << r.name << ", kind " << k << ", FPGA " << text(v);
    }
    EXPECT_FALSE(qvu::requires_parallel_dma(kind_of(59), version(19, 255)));
    EXPECT_TRUE(qvu::requires_parallel_dma(kind_of(59), version(20, 0)));
    // The end version is exclusive: 64.255 still has the parameter and 65.0 no longer does. It is
    // the only capability in the table with an upper end.
    EXPECT_TRUE(qvu::supports_aux_in_parameter(kind_of(29), version(64, 255)));
    EXPECT_FALSE(qvu::supports_aux_in_parameter(kind_of(29), version(65, 0)));
}

// Bit 512 of the low half, the option that prints as "Dual-edge sampling".
qvx::board_options_t dual_edge_option() {
    return qvx::board_options_t{qvx::board_option_t{static_cast<qvx::board_option_low_t>(512)}};
}

TEST(CapabilityFacts, DualEdgeSamplingByOptionsAndRevision) {
    const std::vector<int> always{29, 33, 50, 55, 56, 59};
    const std::vector<int> with_option{35, 44, 53, 58};
    const auto revisions = probes({{1, 2}, {1, 1}});
    // The test relies on the position: only set 1 holds the right option. Set 2 has another low
    // bit, and set 3 has the same number 512 in the high half, which must not count.
    const std::vector<qvx::board_options_t> option_sets{
        {},
        dual_edge_option(),
        {qvx::board_option_t{static_cast<qvx::board_option_low_t>(64)}},
        {qvx::board_option_t{static_cast<qvx::board_option_high_t>(512)}},
    };
    for (int k = first_kind; k <= last_kind; ++k) {
        for (size_t o = 0; o < option_sets.size(); ++o) {
            for (const auto& rev : revisions) {
                // Three rules are applied in turn, and the later ones replace the earlier. Some
                // kinds always qualify, some need option set 1, and kind 51 looks at the revision
                // alone.
                bool expected = std::find(always.begin(), always.end(), k) != always.end();
                if (std::find(with_option.begin(), with_option.end(), k) != with_option.end())
                    expected = o == 1;
                // For kind 51 the options make no difference: revision 1.1 fails even with the
                // option, and 1.2 passes without it.
                if (k == 51)
                    expected = at_least(rev, {1, 2});
                EXPECT_EQ(qvu::supports_dual_edge_sampling(kind_of(k), option_sets[o], rev), expected)
                    << "kind " << k << ", options " << o << ", revision " << text(rev);
            }
        }
    }
    EXPECT_FALSE(qvu::supports_dual_edge_sampling(kind_of(35), {}, version(0, 0)));
    EXPECT_TRUE(qvu::supports_dual_edge_sampling(kind_of(35), dual_edge_option(), version(0, 0)));
    EXPECT_FALSE(qvu::supports_dual_edge_sampling(kind_of(51), dual_edge_option(), version(1, 1)));
    EXPECT_TRUE(qvu::supports_dual_edge_sampling(kind_of(51), {}, version(1, 2)));
}

TEST(CapabilityFacts, BoardApiDualEdgeSamplingFromLibrary5_9_20) {
    const auto listed = by_kind<bool>(false, {{true, {25, 27, 29, 33, 35, 42, 44, 51, 53, 58}}});
    struct api {
        uint32_t major, minor, revision;
        bool new_enough;
    };
    // The versions are compared part by part. 5.10.0 passes although its revision is below 20, and
    // 5.8.999 fails although its revision is above. 4000000000 is beyond the signed 32-bit range,
    // so a signed comparison would wrongly reject 5.9.4000000000.
    const std::vector<api> versions{{0, 0, 0, false},         {5, 9, 19, false},    {5, 9, 20, true},
                                    {5, 9, 21, true},         {5, 10, 0, true},     {6, 0, 0, true},
                                    {5, 8, 999, false},       {4, 999, 999, false}, {5, 0, 4000000000u, false},
                                    {5, 9, 4000000000u, true}};
    for (int k = first_kind; k <= last_kind; ++k) {
        for (const auto& a : versions) {
            qvx::software_version_t v{};
            v.major = a.major;
            v.minor = a.minor;
            v.revision = a.revision;
            // The text must have no influence; only the three numbers decide.
            v.text = "ignored";
            // Both conditions are needed: a new library doesn't help a kind that isn't listed, nor
            // a listed kind an old library.
            EXPECT_EQ(qvu::api_supports_dual_edge_sampling(kind_of(k), v), listed.at(k) && a.new_enough)
                << "kind " << k << ", library " << a.major << "." << a.minor << "." << a.revision;
        }
    }
}

// Values from outside (a record file, a corrupt configuration) never divide by zero, read past a
// table or fail while naming the kind.
TEST(CapabilityFacts, UnknownKindsAnswerWithoutATableGap) {
    // 0 and 62 border the valid kinds, and the two largest values sit at the signed and unsigned
    // 32-bit limits, where an index or a signed conversion would go wrong.
    for (uint32_t raw : {0u, 62u, 63u, 255u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE("kind " + std::to_string(raw));
        const auto k = static_cast<qvx::board_type_t>(raw);
        EXPECT_EQ(qvu::bits_per_sample(k), 0);
        EXPECT_EQ(qvu::bytes_per_sample(k), 0);
        EXPECT_EQ(qvu::memory_size_options(k).count, 0);
        EXPECT_EQ(qvu::min_fft_length(k), 256);
        // 99.99 is above the version thresholds used in these tests, so the 0 must come from the
        // kind and not from firmware that is too old.
        EXPECT_EQ(qvu::max_npt_pre_trigger_samples(k, version(99, 99)), 0u);
        EXPECT_EQ(qvu::simulated_serial_number(k), 0);
        EXPECT_FALSE(qvu::supports_parallel_dma(k, version(99, 99)));
        EXPECT_FALSE(qvu::supports_dual_edge_sampling(k, dual_edge_option(), version(9, 9)));
        // These kinds have no name to print, so the text ends with the number, for example 62.
        // Building the message must not fail in its turn.
        EXPECT_EQ(runtime_error_text([&] { qvu::record_alignment_samples(k); }),
                  "Invalid board type in qvu::record_alignment_samples: " + std::to_string(raw));
        EXPECT_EQ(runtime_error_text([&] { qvu::pcie_link_speed_gen(k); }),
                  "Invalid board type in qvu::pcie_link_speed_gen: " + std::to_string(raw));
    }
}

} // namespace
