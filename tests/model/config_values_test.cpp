// The request value checks: every accepted value with what it converts to, the values around
// them that must fail with their texts, and the defaults the capability lists give by kind.

#include "model/config_values.h"

#include "model/output_layouts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace config_values_test {

namespace {

using qvx::board_type_t;
using qvx::version_t;

// Lets the tables below hold plain numbers. Any uint32_t is accepted, so kinds for which the tests
// expect no defaults, such as 0 and 62, can be passed too.
board_type_t kind(uint32_t value) {
    return board_type_t{value};
}

// Runs `call`, which must fail with an sqvx_exception of code 62 whose message ends in
// ": " followed by `text`.
void expect_failure(const std::function<void()>& call, const std::string& text, const std::string& what) {
    // Catches sqvx_exception alone; an exception of another type leaves the helper, and GoogleTest
    // reports it as a failure of the running test.
    try {
        call();
        ADD_FAILURE() << what << ": no exception";
    } catch (const sqvx_exception& e) {
        EXPECT_EQ(e.code, 62) << what;
        const std::string message = e.what();
        // The separator belongs to the ending so that the text must match from its first
        // character: with "51 Ohm ..." expected, a message ending in ": 151 Ohm ..." does not
        // pass.
        const std::string ending = ": " + text;
        EXPECT_TRUE(message.size() >= ending.size() && message.ends_with(ending))
            << what << ": \"" << message << "\" does not end in \"" << ending << "\"";
    }
}

// Gives the number behind an enumeration, so results can be compared with the plain numbers of the
// tables and a failure prints both as numbers.
template <class T> uint32_t raw(T value) {
    return static_cast<uint32_t>(value);
}

} // namespace

TEST(ConfigValues, InputChannelsAreSingleBits) {
    // Covers bits 0 to 15, so the highest accepted channel is 0x8000; the check must hand the bit
    // back unchanged.
    for (uint32_t bit = 0; bit < 16; ++bit)
        EXPECT_EQ(raw(sqvx::check_input_channel(1u << bit)), 1u << bit);
    // Zero has no bit set, 3 and 0x8001 have two accepted bits each, and 0x10000 and 0x80000000
    // are single bits above bit 15. The message gives the value in decimal, so 0x8001 appears as
    // 32769.
    for (uint32_t bad : {0u, 3u, 0x8001u, 0x10000u, 0xFFFFFFFFu, 0x80000000u})
        expect_failure([&] { sqvx::check_input_channel(bad); }, std::to_string(bad) + " is not a valid input channel",
                       "channel " + std::to_string(bad));
}

// Code to board value, as lists of (input, expected board value); every other input fails.
TEST(ConfigValues, CodesConvertToTheBoardValues) {
    struct case_t {
        const char* name;
        // Takes int64_t so that one table can hold signed codes, Ohm, mV and sample rates above 32
        // bits; each lambda casts to the type it passes to its function.
        std::function<uint32_t(int64_t)> convert;
        std::vector<std::pair<int64_t, uint32_t>> accepted;
        std::vector<int64_t> refused;
        // Builds the expected message from the refused input, since some texts repeat the value
        // and others do not.
        std::function<std::string(int64_t)> text;
    };
    // Makes a text function that ignores its input. The inner lambda keeps its own copy of the
    // string, so it stays valid after the call.
    const auto fixed = [](std::string text) { return [text](int64_t) { return text; }; };
    // Codes and board values are separate numberings and must not be mixed: input coupling turns
    // code 0 into 1, trigger coupling turns it into 2, and trigger source turns 0, 1, 2 into 2, 0,
    // 1 before settling at code plus one. The refused rate 4294968296 is 2^32 + 1000: cut to 32
    // bits it would become 1000, an accepted rate.
    const case_t cases[] = {
        {"input coupling",
         [](int64_t v) { return raw(sqvx::to_coupling(int32_t(v))); },
         {{0, 1}, {1, 2}},
         {-1, 2, 4},
         fixed("Invalid input coupling")},
        {"trigger coupling",
         [](int64_t v) { return raw(sqvx::to_trigger_coupling(int32_t(v))); },
         {{0, 2}, {1, 1}},
         {-1, 2},
         fixed("sqvx trigger coupling is not recognized")},
        {"impedance",
         [](int64_t v) { return raw(sqvx::to_impedance(uint32_t(v))); },
         {{50, 2}, {75, 4}, {100, 16}, {300, 8}, {1000000, 1}},
         {0, 1, 2, 49, 51, 1000, 999999, 1000001},
         [](int64_t v) { return std::to_string(v) + " Ohm is not a valid impedance"; }},
        {"trigger range",
         [](int64_t v) { return raw(sqvx::to_trigger_range(int32_t(v))); },
         {{0, 0}, {1, 1}, {2, 3}, {3, 2}},
         {-1, 4, 5},
         fixed("Unrecognized sqvx trigger range\n")},
        {"trigger slope",
         [](int64_t v) { return raw(sqvx::to_trigger_slope(int32_t(v))); },
         {{0, 1}, {1, 2}},
         {-1, 2},
         fixed("QVX trigger slope not recognized.\n")},
        {"trigger source",
         [](int64_t v) { return raw(sqvx::to_trigger_source(int32_t(v))); },
         {{0, 2},
          {1, 0},
          {2, 1},
          {3, 4},
          {4, 5},
          {5, 6},
          {6, 7},
          {7, 8},
          {8, 9},
          {9, 10},
          {10, 11},
          {11, 12},
          {12, 13},
          {13, 14},
          {14, 15},
          {15, 16},
          {16, 17}},
         {-1, 17, 100},
         fixed("Unrecognized QVX trigger source")},
        {"input range (mV)",
         [](int64_t v) { return raw(sqvx::to_input_range(uint32_t(v))); },
         {{40, 1},    {80, 2},     {100, 3},    {160, 4},    {200, 5},    {250, 40},   {400, 6},   {500, 48},
          {800, 7},   {1000, 8},   {1120, 98},  {1600, 9},   {2000, 10},  {2500, 33},  {4000, 11}, {5000, 37},
          {8000, 12}, {10000, 13}, {16000, 14}, {20000, 15}, {32000, 18}, {40000, 16}, {80000, 17}},
         {0, 20, 39, 41, 399, 401, 450, 1100, 1200, 3000, 100000},
         [](int64_t v) { return std::to_string(v) + " mV is not a valid input range"; }},
        {"internal sample rate (Hz)",
         [](int64_t v) { return raw(sqvx::to_sample_rate(uint64_t(v))); },
         {{1000, 1},         {2000, 2},         {5000, 4},         {10000, 8},         {20000, 10},
          {50000, 12},       {100000, 14},      {200000, 16},      {500000, 18},       {1000000, 20},
          {2000000, 24},     {5000000, 26},     {10000000, 28},    {20000000, 30},     {25000000, 33},
          {50000000, 34},    {100000000, 36},   {125000000, 37},   {160000000, 38},    {180000000, 39},
          {200000000, 40},   {250000000, 43},   {300000000, 144},  {350000000, 148},   {370000000, 150},
          {400000000, 45},   {500000000, 48},   {750000000, 49},   {800000000, 50},    {1000000000, 53},
          {1200000000, 55},  {1250000000, 56},  {1333333333, 192}, {1500000000, 58},   {1600000000, 59},
          {1800000000, 61},  {2000000000, 63},  {2400000000, 106}, {2500000000, 108},  {2666666666, 193},
          {3000000000, 117}, {3200000000, 120}, {3600000000, 123}, {4000000000, 128},  {4800000000, 140},
          {5000000000, 160}, {5200000000, 162}, {5333333333, 194}, {6000000000, 168},  {6400000000, 169},
          {7200000000, 171}, {8000000000, 173}, {9600000000, 175}, {10000000000, 176}, {10400000000, 178}},
         {0, 999, 1001, 2500000001, 2499999999, 1333333334, 2666666667, 10400000001, 20000000000, 4294968296},
         [](int64_t v) { return std::to_string(v) + " Hz is not a valid internal sample rate"; }},
    };
    for (const auto& c : cases) {
        for (const auto& [input, expected] : c.accepted)
            EXPECT_EQ(c.convert(input), expected) << c.name << " " << input;
        // The converted value is dropped because the exception is what counts; the same input goes
        // to the conversion and to the text function.
        for (int64_t input : c.refused)
            expect_failure([&] { c.convert(input); }, c.text(input), std::string(c.name) + " " + std::to_string(input));
    }
}

TEST(ConfigValues, DataOptionsGiveOnlyTheHeaderAndFooterFlags) {
    // Options are separate numbers in a set and not bits of a mask: {1, 2} gives both flags, while
    // {3} gives none. Unknown options, -1 included, are passed over without an exception.
    const std::vector<std::pair<std::set<int32_t>, std::set<int32_t>>> cases = {
        {{}, {}},
        {{1}, {0x8}},
        {{2}, {0x10000}},
        {{1, 2}, {0x8, 0x10000}},
        {{1, 4}, {0x8}},
        {{2, 8}, {0x10000}},
        {{3}, {}},
        {{4, 8, 16, -1}, {}},
        {{1, 2, 4, 8}, {0x8, 0x10000}},
    };
    for (const auto& [options, flags] : cases)
        EXPECT_EQ(sqvx::to_adma_flags(options), flags);
}

TEST(ConfigValues, DefaultsFollowTheKindsLists) {
    // Fills the version arguments in the cases that do not depend on a particular firmware
    // version.
    const version_t none{0, 0};

    // Impedance: 50 Ohm before 1 MOhm; a kind with 100 Ohm only; kinds without a range table.
    EXPECT_EQ(sqvx::default_impedance(kind(1)), 50u); // 50 Ohm and 1 MOhm
    EXPECT_EQ(sqvx::default_impedance(kind(13)), 50u);
    // With neither 50 Ohm nor 1 MOhm on offer, the one impedance the kind has becomes the default.
    EXPECT_EQ(sqvx::default_impedance(kind(51)), 100u);
    for (uint32_t k : {4u, 23u, 60u, 0u, 62u})
        expect_failure([&] { sqvx::default_impedance(kind(k)); }, "Could not determine default impedance",
                       "impedance of kind " + std::to_string(k));

    // Coupling: DC before AC.
    EXPECT_EQ(sqvx::default_coupling(kind(1), none), 1);  // AC and DC
    // The result is the request code that to_coupling accepts, 0 for AC and 1 for DC, and not the
    // board values 1 and 2 that it converts to.
    EXPECT_EQ(sqvx::default_coupling(kind(15), none), 1); // DC only
    EXPECT_EQ(sqvx::default_coupling(kind(22), none), 0); // AC only
    EXPECT_EQ(sqvx::default_coupling(kind(35), none), 1); // AC, DC and GND
    // For this kind the version decides: 1.7 gives AC and 1.8 gives DC, so the pair of checks pins
    // the exact step.
    EXPECT_EQ(sqvx::default_coupling(kind(29), version_t{1, 7}), 0);
    EXPECT_EQ(sqvx::default_coupling(kind(29), version_t{1, 8}), 1);

    // Input range: 800 mV, then 2000, 1000, 1120, 400, 2500, among the ranges of the impedance.
    struct range_case_t {
        uint32_t kind;
        uint32_t ohms;
        // Can change the result for the same kind and impedance: kind 22 at 50 Ohm gives 2500 mV
        // without it and 400 mV with it.
        bool alternate;
        uint32_t expected_mv;
    };
    // Rows reach different depths of the preference order. Kind 30 gives 2000, so it lacks 800;
    // kind 48 gives 1000, so it lacks 800 and 2000; kind 46 falls through to 1120; kind 22 without
    // the alternate flag ends at 2500, the last choice.
    const range_case_t ranges[] = {
        {1, 50, false, 800},    {1, 1000000, false, 800}, {9, 1000000, false, 800}, {22, 50, false, 2500},
        {22, 50, true, 400},    {26, 50, true, 1000},     {46, 50, false, 1120},    {30, 50, false, 2000},
        {51, 100, false, 2000}, {48, 50, false, 1000},    {13, 50, true, 1000},     {16, 50, true, 800},
    };
    for (const auto& c : ranges)
        EXPECT_EQ(sqvx::default_input_range(kind(c.kind), c.ohms, c.alternate, none), c.expected_mv)
            << "kind " << c.kind << " " << c.ohms << " Ohm";
    // Kind 13 has only 50 Ohm ranges, kind 51 only 100 Ohm ones, kind 4 none at all.
    for (const auto& [k, ohms] : {std::pair{13u, 1000000u}, {51u, 50u}, {4u, 50u}})
        expect_failure([&, k = k, ohms = ohms] { sqvx::default_input_range(kind(k), ohms, false, none); },
                       "Could not determine default input range", "input range of kind " + std::to_string(k));
    // A number that is no impedance at all fails with the text of the impedance check, while a
    // valid impedance the kind lacks, such as 50 Ohm for kind 51, fails for want of a default
    // range.
    expect_failure([&] { sqvx::default_input_range(kind(1), 51, false, none); }, "51 Ohm is not a valid impedance",
                   "input range for 51 Ohm");

    // Trigger range: TTL, then 5 V, 1 V, 2.5 V.
    struct trigger_case_t {
        uint32_t kind;
        version_t fpga;
        version_t cpld;
        // A request code as to_trigger_range accepts it: 3 stands for TTL and 0 for 5 V in the
        // rows below.
        int32_t expected;
    };
    // Kind 14 turns on the CPLD version, with 14.7 and 14.8 on either side of the step. Kind 22
    // changes its list between FPGA 1.1 and 1.2, but TTL is in both lists, so the default stays 3.
    const trigger_case_t triggers[] = {
        {1, none, none, 0},              // 5V/50ohm and 1V/50ohm
        {13, none, none, 0},             // 5V/50ohm and 5V/300ohm
        {14, none, version_t{14, 7}, 0}, // 5V/50ohm
        {14, none, version_t{14, 8}, 3}, // and TTL from CPLD 14.8
        {22, version_t{1, 1}, none, 3},  // 5V/50ohm and TTL
        {22, version_t{1, 2}, none, 3},  // TTL only
        {25, none, none, 3},             // TTL and 2.5V/50ohm
        {21, none, none, 0},             // 5V/50ohm
    };
    for (const auto& c : triggers)
        EXPECT_EQ(sqvx::default_trigger_range(kind(c.kind), c.fpga, c.cpld), c.expected) << "kind " << c.kind;
    for (uint32_t k : {23u, 39u, 60u, 0u, 62u})
        expect_failure([&] { sqvx::default_trigger_range(kind(k), none, none); },
                       "Could not determine default trigger range", "trigger range of kind " + std::to_string(k));
}

TEST(ConfigValues, ExternalClockIsTheFirstRangeHoldingTheFrequency) {
    struct case_t {
        uint32_t kind;
        // Needs 64 bits: the 5 GHz row is above the largest 32-bit number.
        uint64_t hz;
        uint32_t expected_source;
    };
    // For kind 7 the ranges are tried in the order 2, 3, 4. Exactly 80 MHz lies in 2 and 3 and
    // gives 2; exactly 10 MHz lies in 3 and 4 and gives 3; one hertz less is held by 4 alone.
    // Reordering a capability list would therefore change results at the shared bounds.
    const case_t cases[] = {
        {7, 100000000, 2},                     // 2: 80 MHz to 125 MHz
        {7, 80000000, 2},                      // both bounds included, the first entry wins
        {7, 125000000, 2},   {7, 10000000, 3}, // 3: 10 MHz to 80 MHz
        {7, 9999999, 4},                       // 4: 0 to 10 MHz
        {7, 0, 4},                             // no expected frequency: only a range from 0 Hz takes it
        {9, 100000000, 5},                     // 5 and 6 overlap; 5 comes first
        {56, 5000000000, 7}, {31, 370000000, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raw(sqvx::external_clock_for_frequency(c.hz, kind(c.kind))), c.expected_source)
            << "kind " << c.kind << " " << c.hz << " Hz";

    // 125000001 is one hertz above the highest range of kind 7, and 5000000001 one above that of
    // kind 56. Zero is no special value: kind 7 accepts it through its range from 0 Hz, while kind
    // 1 refuses it.
    const std::vector<std::pair<uint32_t, uint64_t>> refused = {
        {7, 125000001}, {1, 0}, {1, 9999}, {56, 5000000001}, {4, 10000000}, {60, 0}, {0, 1000000},
    };
    // The lambda below copies k and hz by name because C++17 does not let a lambda capture
    // structured bindings directly.
    for (const auto& [k, hz] : refused)
        expect_failure([&, k = k, hz = hz] { sqvx::external_clock_for_frequency(hz, kind(k)); },
                       "Invalid expected frequency : " + std::to_string(hz) + " Hz",
                       "kind " + std::to_string(k) + " " + std::to_string(hz) + " Hz");
}
} // namespace config_values_test
