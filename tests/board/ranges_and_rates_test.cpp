// Input ranges (names, span and offset in volts) and sample rates (fixed frequencies and the
// search from a frequency back to its id).
#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/input_ranges.h"
#include "board/sample_rates.h"

namespace ranges_and_rates_test {

namespace {

// Joins the two pieces around the single code point U+00B1, so plus_minus(U"~", U"750mV") gives
// "~±750mV". Writing the sign as a number keeps the result independent of the encoding this source
// is saved in. The left piece has to become a std::u32string first, because + cannot join a bare
// pointer and a character into a string.
std::u32string plus_minus(const char32_t* before, const char32_t* after) {
    return std::u32string(before) + char32_t{0x00B1} + after;
}

// One expected row, shared by the table, volts, printing and reading tests. The display name and
// the key are both names that must read back, but printing uses the display name. The rows are
// compared by position, so their order matters: 98 stands between 8 and 9, and 97 follows 32.
struct range_row {
    // Raw number of the range, cast to qvx::input_range_t where a call needs it. The tests cast
    // instead of naming enumerators, which lets the same code also try numbers that have no row.
    uint32_t value;
    std::string display;
    std::string key;     // empty: none
    std::u32string wide; // empty: none
    // False for 32 alone. The zeros in that row's span and offset are fillers and are not
    // compared; the volts functions are expected to throw for it.
    bool has_volts;
    // Full width from the lowest to the highest voltage, so "+/-20mV" has 0.04 and "0 to 40mV" has
    // 0.04 too.
    double span;
    // Middle of the range in volts: 0 for the symmetric ranges, 0.02 for "0 to 40mV" and -0.02 for
    // "0 to -40mV". Span and offset together give the ends, as in -0.02 - 0.04 / 2 = -0.04.
    double offset;
};

// Typed from the board API's list of input ranges, in stored order. Volts are the doubles
// nearest to the decimals written.
const std::vector<range_row> documented_ranges = {
    {1, "+/-20mV", "", plus_minus(U"", U"20mV"), true, 0.04, 0.0},
    {2, "+/-40mV", "", plus_minus(U"", U"40mV"), true, 0.08, 0.0},
    {3, "+/-50mV", "", plus_minus(U"", U"50mV"), true, 0.1, 0.0},
    {4, "+/-80mV", "", plus_minus(U"", U"80mV"), true, 0.16, 0.0},
    {5, "+/-100mV", "", plus_minus(U"", U"100mV"), true, 0.2, 0.0},
    {6, "+/-200mV", "", plus_minus(U"", U"200mV"), true, 0.4, 0.0},
    {7, "+/-400mV", "", plus_minus(U"", U"400mV"), true, 0.8, 0.0},
    {8, "+/-500mV", "", plus_minus(U"", U"500mV"), true, 1.0, 0.0},
    {98, "+/-560mV", "", plus_minus(U"", U"560mV"), true, 1.12, 0.0},
    {9, "+/-800mV", "", plus_minus(U"", U"800mV"), true, 1.6, 0.0},
    {10, "+/-1V", "", plus_minus(U"", U"1V"), true, 2.0, 0.0},
    {11, "+/-2V", "", plus_minus(U"", U"2V"), true, 4.0, 0.0},
    {12, "+/-4V", "", plus_minus(U"", U"4V"), true, 8.0, 0.0},
    {13, "+/-5V", "", plus_minus(U"", U"5V"), true, 10.0, 0.0},
    {14, "+/-8V", "", plus_minus(U"", U"8V"), true, 16.0, 0.0},
    {15, "+/-10V", "", plus_minus(U"", U"10V"), true, 20.0, 0.0},
    {16, "+/-20V", "", plus_minus(U"", U"20V"), true, 40.0, 0.0},
    {17, "+/-40V", "", plus_minus(U"", U"40V"), true, 80.0, 0.0},
    {18, "+/-16V", "", plus_minus(U"", U"16V"), true, 32.0, 0.0},
    {32, "uncalibrated", "", {}, false, 0.0, 0.0},
    {97, "uncalibrated +/-750mV", "", plus_minus(U"~", U"750mV"), true, 1.5, 0.0},
    {33, "+/-1.25V", "", plus_minus(U"", U"1.25V"), true, 2.5, 0.0},
    {37, "+/-2.5V", "", plus_minus(U"", U"2.5V"), true, 5.0, 0.0},
    {40, "+/-125mV", "", plus_minus(U"", U"125mV"), true, 0.25, 0.0},
    {48, "+/-250mV", "", plus_minus(U"", U"250mV"), true, 0.5, 0.0},
    {49, "0 to 40mV", "0_to_40mV", {}, true, 0.04, 0.02},
    {50, "0 to 80mV", "0_to_80mV", {}, true, 0.08, 0.04},
    {51, "0 to 100mV", "0_to_100mV", {}, true, 0.1, 0.05},
    {52, "0 to 160mV", "0_to_160mV", {}, true, 0.16, 0.08},
    {53, "0 to 200mV", "0_to_200mV", {}, true, 0.2, 0.1},
    {54, "0 to 250mV", "0_to_250mV", {}, true, 0.25, 0.125},
    {55, "0 to 400mV", "0_to_400mV", {}, true, 0.4, 0.2},
    {56, "0 to 500mV", "0_to_500mV", {}, true, 0.5, 0.25},
    {57, "0 to 800mV", "0_to_800mV", {}, true, 0.8, 0.4},
    {58, "0 to 1V", "0_to_1V", {}, true, 1.0, 0.5},
    {59, "0 to 1600mV", "0_to_1600mV", {}, true, 1.6, 0.8},
    {60, "0 to 2V", "0_to_2V", {}, true, 2.0, 1.0},
    {61, "0 to 2.5V", "0_to_2.5V", {}, true, 2.5, 1.25},
    {62, "0 to 4V", "0_to_4V", {}, true, 4.0, 2.0},
    {63, "0 to 5V", "0_to_5V", {}, true, 5.0, 2.5},
    {64, "0 to 8V", "0_to_8V", {}, true, 8.0, 4.0},
    {65, "0 to 10V", "0_to_10V", {}, true, 10.0, 5.0},
    {66, "0 to 16V", "0_to_16V", {}, true, 16.0, 8.0},
    {67, "0 to 20V", "0_to_20V", {}, true, 20.0, 10.0},
    {68, "0 to 80V", "0_to_80V", {}, true, 80.0, 40.0},
    {69, "0 to 32V", "0_to_32V", {}, true, 32.0, 16.0},
    {70, "0 to -40mV", "0_to_-40mV", {}, true, 0.04, -0.02},
    {71, "0 to -80mV", "0_to_-80mV", {}, true, 0.08, -0.04},
    {72, "0 to -100mV", "0_to_-100mV", {}, true, 0.1, -0.05},
    {73, "0 to -160mV", "0_to_-160mV", {}, true, 0.16, -0.08},
    {74, "0 to -200mV", "0_to_-200mV", {}, true, 0.2, -0.1},
    {75, "0 to -250mV", "0_to_-250mV", {}, true, 0.25, -0.125},
    {76, "0 to -400mV", "0_to_-400mV", {}, true, 0.4, -0.2},
    {77, "0 to -500mV", "0_to_-500mV", {}, true, 0.5, -0.25},
    {78, "0 to -800mV", "0_to_-800mV", {}, true, 0.8, -0.4},
    {79, "0 to -1V", "0_to_-1V", {}, true, 1.0, -0.5},
    {80, "0 to -1600mV", "0_to_-1600mV", {}, true, 1.6, -0.8},
    {81, "0 to -2V", "0_to_-2V", {}, true, 2.0, -1.0},
    {82, "0 to -2.5V", "0_to_-2.5V", {}, true, 2.5, -1.25},
    {83, "0 to -4V", "0_to_-4V", {}, true, 4.0, -2.0},
    {84, "0 to -5V", "0_to_-5V", {}, true, 5.0, -2.5},
    {85, "0 to -8V", "0_to_-8V", {}, true, 8.0, -4.0},
    {86, "0 to -10V", "0_to_-10V", {}, true, 10.0, -5.0},
    {87, "0 to -16V", "0_to_-16V", {}, true, 16.0, -8.0},
    {88, "0 to -20V", "0_to_-20V", {}, true, 20.0, -10.0},
    {89, "0 to -80V", "0_to_-80V", {}, true, 80.0, -40.0},
    {96, "0 to -32V", "0_to_-32V", {}, true, 32.0, -16.0},
};

// One expected pair of id and frequency. The ids do not follow the frequencies: 144 is 300 MHz
// although 140 is 4.8 GHz, so neither order may be derived from the other.
struct rate_row {
    uint32_t id;
    // Compared for exact equality with the looked-up value. The ids 192 to 194 are thirds of whole
    // numbers of hertz, so their literals carry enough digits to select the nearest double.
    double hz;
};

// Typed from the board API's list of sample-rate ids, in ascending order of id.
const std::vector<rate_row> documented_rates = {{1, 1e3},
                                                {2, 2e3},
                                                {4, 5e3},
                                                {8, 10e3},
                                                {10, 20e3},
                                                {12, 50e3},
                                                {14, 100e3},
                                                {16, 200e3},
                                                {18, 500e3},
                                                {20, 1e6},
                                                {24, 2e6},
                                                {26, 5e6},
                                                {28, 10e6},
                                                {30, 20e6},
                                                {33, 25e6},
                                                {34, 50e6},
                                                {36, 100e6},
                                                {37, 125e6},
                                                {38, 160e6},
                                                {39, 180e6},
                                                {40, 200e6},
                                                {43, 250e6},
                                                {45, 400e6},
                                                {48, 500e6},
                                                {49, 750e6},
                                                {50, 800e6},
                                                {53, 1e9},
                                                {55, 1.2e9},
                                                {56, 1.25e9},
                                                {58, 1.5e9},
                                                {59, 1.6e9},
                                                {61, 1.8e9},
                                                {63, 2e9},
                                                {106, 2.4e9},
                                                {108, 2.5e9},
                                                {117, 3e9},
                                                {120, 3.2e9},
                                                {123, 3.6e9},
                                                {128, 4e9},
                                                {140, 4.8e9},
                                                {144, 300e6},
                                                {148, 350e6},
                                                {150, 370e6},
                                                {160, 5e9},
                                                {162, 5.2e9},
                                                {168, 6e9},
                                                {169, 6.4e9},
                                                {171, 7.2e9},
                                                {173, 8e9},
                                                {175, 9.6e9},
                                                {176, 10e9},
                                                {178, 10.4e9},
                                                {192, 1333333333.3333333},
                                                {193, 2666666666.6666667},
                                                {194, 5333333333.3333333}};

// The valid ids in the board API's order, repeated ids included.
const std::vector<uint32_t> documented_rate_list = {
    1,   2,   4,   8,   10,  12,  14,  16,  18,  20,  24,  26,  28,  30,  33,  34,  36,  37,  38,  39,  40,
    43,  45,  48,  49,  50,  53,  53,  55,  56,  58,  59,  61,  63,  63,  106, 108, 117, 117, 120, 123, 128,
    128, 140, 144, 148, 150, 160, 160, 162, 168, 169, 171, 173, 175, 176, 176, 178, 192, 193, 194};

// Copies each code point into one 16-bit unit without forming surrogate pairs. That is exact for
// values below 0x10000, which covers the ASCII text and U+00B1 used in the rows.
std::u16string utf16(const std::u32string& text) {
    return std::u16string(text.begin(), text.end());
}

} // namespace

TEST(InputRanges, TableHoldsTheSixtySevenRowsInStoredOrder) {
    const auto& table = qvx::names<qvx::input_range_t>();
    // The count is checked against a literal first, so a row dropped from both tables at once is
    // still noticed. These two checks are ASSERTs because the loop below indexes both tables with
    // the same i and must not run past the shorter one.
    ASSERT_EQ(documented_ranges.size(), 67u);
    ASSERT_EQ(table.size(), documented_ranges.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& want = documented_ranges[i];
        // Adds the range's display name to any failure in this pass, since the comparisons below
        // would otherwise not say which row they belong to.
        SCOPED_TRACE(want.display);
        EXPECT_EQ(table[i].value, want.value);
        // The display name has to come first and the key, where there is one, second; the vector
        // comparison fails on swapped names as well as on wrong ones. Range 49 expects {"0 to
        // 40mV", "0_to_40mV"}, range 1 just {"+/-20mV"}.
        std::vector<std::string> names{want.display};
        if (!want.key.empty())
            names.push_back(want.key);
        EXPECT_EQ(table[i].names, names);
        // Stays empty for the ranges without a wide name, so an unexpected wide name in the table
        // fails just as a wrong one does.
        std::vector<std::u16string> wide;
        if (!want.wide.empty())
            wide.push_back(utf16(want.wide));
        EXPECT_EQ(table[i].wide_names, wide);
    }
}

TEST(InputRanges, SpanAndOffsetOfEveryRange) {
    for (const auto& row : documented_ranges) {
        SCOPED_TRACE(row.display);
        const auto range = static_cast<qvx::input_range_t>(row.value);
        if (row.has_volts) {
            // Exact comparison of doubles, without a tolerance. It holds only while both sides are
            // the double nearest to the same decimal; a value computed in another way could differ
            // in the last bit and fail here.
            EXPECT_EQ(qvx::get_input_range_pkpk(range), row.span);
            EXPECT_EQ(qvx::get_input_range_offset(range), row.offset);
        } else {
            // The offset of such a range is left to the next test, which checks both functions
            // together with their messages.
            EXPECT_THROW((void)qvx::get_input_range_pkpk(range), std::runtime_error);
        }
    }
}

// Of these numbers, 32 has a row but no volts and the others have no row at all. 19, 31, 95 and 99
// lie directly beside used numbers, which catches a bound that is off by one; 0 and 0xFFFFFFFF are
// the ends of the 32-bit range.
TEST(InputRanges, RangesWithoutVoltsFailWithTheirMessages) {
    for (uint32_t value : {32u, 0u, 19u, 31u, 99u, 95u, 0xFFFFFFFFu}) {
        const auto range = static_cast<qvx::input_range_t>(value);
        try {
            (void)qvx::get_input_range_pkpk(range);
            // Reached only when the call returns normally. ADD_FAILURE records the failure and
            // goes on, so the remaining values are still tried.
            ADD_FAILURE() << value;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid range for getting pkpk");
        }
        // The second call needs its own try block: inside the first one it would be skipped as
        // soon as the span call throws.
        try {
            (void)qvx::get_input_range_offset(range);
            ADD_FAILURE() << value;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid range for getting offset");
        }
    }
}

// The expected list is built from runs of numbers instead of from documented_ranges, because that
// table is in stored order and this list must ascend. The runs give 18 + 3 + 42 + 3 = 66 values,
// one fewer than the table's 67 rows: 32 is left out for having no volts, while 97 has volts and
// stays.
TEST(InputRanges, ValueListIsEveryRangeWithVoltsAscending) {
    std::vector<uint32_t> expected;
    for (uint32_t v = 1; v <= 18; ++v)
        expected.push_back(v);
    for (uint32_t v : {33u, 37u, 40u})
        expected.push_back(v);
    // 48 is a symmetric range, but its number directly precedes the one-sided ranges 49 to 89, so
    // one run covers them.
    for (uint32_t v = 48; v <= 89; ++v)
        expected.push_back(v);
    for (uint32_t v : {96u, 97u, 98u})
        expected.push_back(v);
    std::vector<uint32_t> list;
    for (const auto range : qvx::values<qvx::input_range_t>())
        list.push_back(static_cast<uint32_t>(range));
    EXPECT_EQ(list, expected);
    EXPECT_EQ(list.size(), 66u);
}

TEST(InputRanges, EveryRangePrintsItsDisplayNameAndEveryNameReadsBack) {
    for (const auto& row : documented_ranges) {
        // A fresh stream for each row keeps the text and any failure state of one range out of the
        // next check.
        std::ostringstream os;
        os << static_cast<qvx::input_range_t>(row.value);
        EXPECT_EQ(os.str(), row.display);
        std::vector<std::string> names{row.display};
        if (!row.key.empty())
            names.push_back(row.key);
        for (const auto& name : names) {
            // Names such as "0 to 40mV" contain blanks, so the extraction must take in the whole
            // name; stopping at the first blank, as reading into a std::string does, would leave
            // just "0".
            std::istringstream is(name);
            // Starts at 0, which belongs to no row, so a read that stores nothing shows up as a
            // wrong value.
            qvx::input_range_t range{};
            is >> range;
            EXPECT_FALSE(is.fail()) << name;
            EXPECT_EQ(static_cast<uint32_t>(range), row.value) << name;
        }
    }
    // A number without a row must set the stream's fail state and write no text, not even the
    // number.
    std::ostringstream os;
    os << static_cast<qvx::input_range_t>(19);
    EXPECT_TRUE(os.fail());
    EXPECT_EQ(os.str(), "");
}

TEST(InputRanges, ReadingAcceptsNarrowNamesOnly) {
    struct reading_case {
        std::string text;
        // 0 can stand for failure because no range has that number.
        uint32_t value; // 0: fails
    };
    // The accepted texts cover both spellings of 96 and the pair "uncalibrated" and "uncalibrated
    // +/-750mV", where one name is the beginning of the other and must not be chosen too early.
    // The refused ones differ from a real name by the ± sign, by a lower-case v, or by one blank
    // at the end.
    const std::vector<reading_case> cases = {
        {"+/-20mV", 1},    {"0_to_-32V", 96},    {"0 to -32V", 96},
        {"0_to_2.5V", 61}, {"uncalibrated", 32}, {"uncalibrated +/-750mV", 97},
        {"\u00b120mV", 0}, {"+/-20mv", 0},       {"0_to_40mv", 0},
        {"0 to 40mV ", 0},
    };
    for (const auto& c : cases) {
        std::istringstream is(c.text);
        // 5 is a real range but not the answer to any case, so the check below can tell a variable
        // left alone from one that was overwritten. A failed read must leave it at 5.
        auto range = static_cast<qvx::input_range_t>(5);
        is >> range;
        EXPECT_EQ(is.fail(), c.value == 0) << c.text;
        EXPECT_EQ(static_cast<uint32_t>(range), c.value == 0 ? 5u : c.value) << c.text;
    }
}

TEST(SampleRates, EveryDocumentedIdHasItsFrequencyAndOthersNone) {
    std::set<uint32_t> documented;
    for (const auto& row : documented_rates) {
        // The ids are collected here so that the sweep further down can tell which numbers must
        // have no frequency.
        documented.insert(row.id);
        const auto hz = qvx::sample_rate_hz(static_cast<qvx::sample_rate_t>(row.id));
        // An ASSERT, because the next line dereferences the optional and may do so only when it
        // holds a value.
        ASSERT_TRUE(hz.has_value()) << row.id;
        EXPECT_EQ(*hz, row.hz) << row.id;
    }
    // Being a set, it would come out smaller than 55 if an id had been typed twice in the rows.
    EXPECT_EQ(documented.size(), 55u);
    // Runs past the highest documented id, 194, and so tries the gaps between ids, such as 3 and
    // 107, as well as numbers beyond the end.
    for (uint32_t id = 0; id <= 300; ++id)
        if (!documented.count(id)) {
            EXPECT_FALSE(qvx::sample_rate_hz(static_cast<qvx::sample_rate_t>(id)).has_value()) << id;
        }
    EXPECT_EQ(*qvx::sample_rate_hz(static_cast<qvx::sample_rate_t>(176)), 1e10);
}

TEST(SampleRates, ValueListHasEveryIdOnceOrTwiceAndTheRatesAreDistinct) {
    std::vector<uint32_t> list;
    for (const auto id : qvx::values<qvx::sample_rate_t>())
        list.push_back(static_cast<uint32_t>(id));
    // Order and repeats both count. 53, 63, 117, 128, 160 and 176 appear twice in a row, which
    // makes 61 entries from 55 ids.
    EXPECT_EQ(list, documented_rate_list);
    // Repeated ids give the same double and collapse in the set, so its size counts distinct
    // frequencies. A size of 55 shows that no two ids share one.
    std::set<double> rates;
    for (const auto id : qvx::values<qvx::sample_rate_t>()) {
        const auto hz = qvx::sample_rate_hz(id);
        ASSERT_TRUE(hz.has_value()) << static_cast<uint32_t>(id);
        rates.insert(*hz);
    }
    EXPECT_EQ(rates.size(), 55u);
    // The set is sorted, so comparing neighbours is enough; the loop starts at the second element
    // because the first has no predecessor. The smallest gap is the 1000 Hz from 1 kHz to 2 kHz.
    // Gaps this wide keep the 1 Hz windows of the search from overlapping, so a frequency can
    // match at most one rate.
    for (auto it = std::next(rates.begin()); it != rates.end(); ++it)
        EXPECT_GE(*it - *std::prev(it), 1000.0);
}

TEST(SampleRates, FromHzFindsTheRateWithinOneHertz) {
    struct hz_case {
        double hz;
        uint32_t id; // 0: "Invalid frequency"
    };
    // A comparison with NaN is false, so a range test written the wrong way round could let it
    // through as a match. The cases therefore demand the same error for it as for the infinities.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The window includes its ends: 1e9 + 1 and 999 are found, 1e9 + 1.5 and 998.9 are not. For
    // the rate 1333333333.33, the input 1333333334 is 0.67 Hz away and matches, while 1333333335
    // is 1.67 Hz away and fails.
    const std::vector<hz_case> cases = {
        {1e9, 53},
        {1e9 + 1, 53},
        {1e9 - 1, 53},
        {1e9 + 1.5, 0},
        {1e9 - 1.5, 0},
        {1333333333, 192},
        {1333333334, 192},
        {1333333335, 0},
        {300e6, 144},
        {1e3, 1},
        {999, 1},
        {998.9, 0},
        {10.4e9, 178},
        {0, 0},
        {-1e9, 0},
        {nan, 0},
        {inf, 0},
        {-inf, 0},
        {5333333333.0, 194},
        {2666666667, 193},
    };
    for (const auto& c : cases) {
        if (c.id) {
            EXPECT_EQ(static_cast<uint32_t>(qvx::sample_rate_from_hz(c.hz)), c.id) << c.hz;
        } else {
            try {
                (void)qvx::sample_rate_from_hz(c.hz);
                ADD_FAILURE() << c.hz;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Invalid frequency") << c.hz;
            }
        }
    }
    // Repeats the window check around each documented rate, just inside on both sides and just
    // outside above. Doubles near 10 GHz are about 0.000002 Hz apart, so the 0.001 Hz margin
    // survives the addition even at the top rate.
    for (const auto& row : documented_rates) {
        for (double delta : {0.0, 0.999, -0.999})
            EXPECT_EQ(static_cast<uint32_t>(qvx::sample_rate_from_hz(row.hz + delta)), row.id) << row.hz << delta;
        EXPECT_THROW((void)qvx::sample_rate_from_hz(row.hz + 1.001), std::runtime_error) << row.hz;
    }
}

} // namespace ranges_and_rates_test
