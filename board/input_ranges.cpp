// The input-range table: names, span and offset of every range, from one list of rows.
#include "board/input_ranges.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace qvx {
namespace {

// One constant table of rows feeds everything here: the name table, the sorted list of ranges with
// volts, and the span and offset look-ups. The name table and the list are each built on the first
// request and then kept for the life of the program, while the look-ups scan the rows on every
// call. NaN marks a row without volts, which keeps its names but is left out of the list and
// refused by the look-ups.
constexpr double no_volts = std::numeric_limits<double>::quiet_NaN();

// The text views refer to string literals, so they stay valid for the whole run and can be copied
// freely.
struct input_range_row {
    uint32_t value;
    std::string_view display;
    std::string_view key;
    std::u16string_view wide;
    // The full width from lowest to highest voltage, not the amplitude: +/-20mV has 0.04.
    double pkpk;   // volts, NaN for the range without volts
    // The middle of the range, so its ends are offset - pkpk/2 and offset + pkpk/2. For "0 to
    // -40mV" that is -0.02 - 0.02 = -0.04 and -0.02 + 0.02 = 0.
    double offset; // volts, NaN for the range without volts
};

// In stored order: the bipolar and uncalibrated ranges, then the positive and the negative
// unipolar ranges. Bipolar names spell the plus-minus sign "+/-" and have no key; their wide
// text has U+00B1. Unipolar keys are the display name with blanks turned into underscores.
constexpr input_range_row input_range_rows[] = {
    {1, "+/-20mV", {}, u"\u00B120mV", 0.04, 0.0},
    {2, "+/-40mV", {}, u"\u00B140mV", 0.08, 0.0},
    {3, "+/-50mV", {}, u"\u00B150mV", 0.1, 0.0},
    {4, "+/-80mV", {}, u"\u00B180mV", 0.16, 0.0},
    {5, "+/-100mV", {}, u"\u00B1100mV", 0.2, 0.0},
    {6, "+/-200mV", {}, u"\u00B1200mV", 0.4, 0.0},
    {7, "+/-400mV", {}, u"\u00B1400mV", 0.8, 0.0},
    {8, "+/-500mV", {}, u"\u00B1500mV", 1.0, 0.0},
    {98, "+/-560mV", {}, u"\u00B1560mV", 1.12, 0.0},
    {9, "+/-800mV", {}, u"\u00B1800mV", 1.6, 0.0},
    {10, "+/-1V", {}, u"\u00B11V", 2.0, 0.0},
    {11, "+/-2V", {}, u"\u00B12V", 4.0, 0.0},
    {12, "+/-4V", {}, u"\u00B14V", 8.0, 0.0},
    {13, "+/-5V", {}, u"\u00B15V", 10.0, 0.0},
    {14, "+/-8V", {}, u"\u00B18V", 16.0, 0.0},
    {15, "+/-10V", {}, u"\u00B110V", 20.0, 0.0},
    {16, "+/-20V", {}, u"\u00B120V", 40.0, 0.0},
    {17, "+/-40V", {}, u"\u00B140V", 80.0, 0.0},
    {18, "+/-16V", {}, u"\u00B116V", 32.0, 0.0},
    {32, "uncalibrated", {}, {}, no_volts, no_volts},
    {97, "uncalibrated +/-750mV", {}, u"~\u00B1750mV", 1.5, 0.0},
    {33, "+/-1.25V", {}, u"\u00B11.25V", 2.5, 0.0},
    {37, "+/-2.5V", {}, u"\u00B12.5V", 5.0, 0.0},
    {40, "+/-125mV", {}, u"\u00B1125mV", 0.25, 0.0},
    {48, "+/-250mV", {}, u"\u00B1250mV", 0.5, 0.0},
    {49, "0 to 40mV", "0_to_40mV", {}, 0.04, 0.02},
    {50, "0 to 80mV", "0_to_80mV", {}, 0.08, 0.04},
    {51, "0 to 100mV", "0_to_100mV", {}, 0.1, 0.05},
    {52, "0 to 160mV", "0_to_160mV", {}, 0.16, 0.08},
    {53, "0 to 200mV", "0_to_200mV", {}, 0.2, 0.1},
    {54, "0 to 250mV", "0_to_250mV", {}, 0.25, 0.125},
    {55, "0 to 400mV", "0_to_400mV", {}, 0.4, 0.2},
    {56, "0 to 500mV", "0_to_500mV", {}, 0.5, 0.25},
    {57, "0 to 800mV", "0_to_800mV", {}, 0.8, 0.4},
    {58, "0 to 1V", "0_to_1V", {}, 1.0, 0.5},
    {59, "0 to 1600mV", "0_to_1600mV", {}, 1.6, 0.8},
    {60, "0 to 2V", "0_to_2V", {}, 2.0, 1.0},
    {61, "0 to 2.5V", "0_to_2.5V", {}, 2.5, 1.25},
    {62, "0 to 4V", "0_to_4V", {}, 4.0, 2.0},
    {63, "0 to 5V", "0_to_5V", {}, 5.0, 2.5},
    {64, "0 to 8V", "0_to_8V", {}, 8.0, 4.0},
    {65, "0 to 10V", "0_to_10V", {}, 10.0, 5.0},
    {66, "0 to 16V", "0_to_16V", {}, 16.0, 8.0},
    {67, "0 to 20V", "0_to_20V", {}, 20.0, 10.0},
    {68, "0 to 80V", "0_to_80V", {}, 80.0, 40.0},
    {69, "0 to 32V", "0_to_32V", {}, 32.0, 16.0},
    {70, "0 to -40mV", "0_to_-40mV", {}, 0.04, -0.02},
    {71, "0 to -80mV", "0_to_-80mV", {}, 0.08, -0.04},
    {72, "0 to -100mV", "0_to_-100mV", {}, 0.1, -0.05},
    {73, "0 to -160mV", "0_to_-160mV", {}, 0.16, -0.08},
    {74, "0 to -200mV", "0_to_-200mV", {}, 0.2, -0.1},
    {75, "0 to -250mV", "0_to_-250mV", {}, 0.25, -0.125},
    {76, "0 to -400mV", "0_to_-400mV", {}, 0.4, -0.2},
    {77, "0 to -500mV", "0_to_-500mV", {}, 0.5, -0.25},
    {78, "0 to -800mV", "0_to_-800mV", {}, 0.8, -0.4},
    {79, "0 to -1V", "0_to_-1V", {}, 1.0, -0.5},
    {80, "0 to -1600mV", "0_to_-1600mV", {}, 1.6, -0.8},
    {81, "0 to -2V", "0_to_-2V", {}, 2.0, -1.0},
    {82, "0 to -2.5V", "0_to_-2.5V", {}, 2.5, -1.25},
    {83, "0 to -4V", "0_to_-4V", {}, 4.0, -2.0},
    {84, "0 to -5V", "0_to_-5V", {}, 5.0, -2.5},
    {85, "0 to -8V", "0_to_-8V", {}, 8.0, -4.0},
    {86, "0 to -10V", "0_to_-10V", {}, 10.0, -5.0},
    {87, "0 to -16V", "0_to_-16V", {}, 16.0, -8.0},
    {88, "0 to -20V", "0_to_-20V", {}, 20.0, -10.0},
    {89, "0 to -80V", "0_to_-80V", {}, 80.0, -40.0},
    {96, "0 to -32V", "0_to_-32V", {}, 32.0, -16.0},
};

// Scans from the front because the rows are not sorted by value (98 stands between 8 and 9), so a
// binary search would miss some. The pointer refers to the constant table and stays valid; a value
// without a row gives null.
const input_range_row* find_row(input_range_t range) {
    for (const auto& row : input_range_rows)
        if (row.value == static_cast<uint32_t>(range))
            return &row;
    return nullptr;
}

// Accepts null so that a find_row result can be passed straight in. The test needs isnan, since
// NaN compares unequal even to itself. Value 32 fails it, while 97, also named uncalibrated,
// passes with its 1.5 V span.
bool has_volts(const input_range_row* row) {
    return row && !std::isnan(row->pkpk);
}

} // namespace

template <> const name_table_t& names<input_range_t>() {
    // Initialising a local static runs once even when several threads arrive together, so callers
    // can share the returned reference.
    static const name_table_t table = [] {
        std::vector<name_row_data> rows;
        for (const auto& row : input_range_rows)
            rows.push_back({row.value, row.display, row.key, row.wide});
        return make_name_table(rows);
    }();
    return table;
}

// Every range with volts, in ascending order of value.
template <> const std::vector<input_range_t>& values<input_range_t>() {
    // Derived from the rows, so a new row with volts appears here without a second list to
    // maintain.
    static const std::vector<input_range_t> list = [] {
        std::vector<input_range_t> ranges;
        for (const auto& row : input_range_rows)
            if (has_volts(&row))
                ranges.push_back(static_cast<input_range_t>(row.value));
        // Needed because the stored order differs from the numeric one: 8, 98, 9 becomes 8, 9,
        // ..., 98.
        std::sort(ranges.begin(), ranges.end());
        return ranges;
    }();
    return list;
}

double get_input_range_pkpk(input_range_t range) {
    const auto* row = find_row(range);
    // Covers both an unknown value (null row) and a row without volts, and must come before the
    // row is dereferenced.
    if (!has_volts(row))
        throw std::runtime_error("Invalid range for getting pkpk");
    return row->pkpk;
}

double get_input_range_offset(input_range_t range) {
    const auto* row = find_row(range);
    // The test looks at the span only, which is enough as long as a row has both numbers or
    // neither; a row with a NaN offset alone would pass and return NaN.
    if (!has_volts(row))
        throw std::runtime_error("Invalid range for getting offset");
    return row->offset;
}

} // namespace qvx
