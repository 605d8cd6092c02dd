// The request value checks as tables of accepted values, and the defaults as lists of
// preferences walked against the kind's capability lists.

#include "model/config_values.h"

#include "board/float_conversion.h"
#include "board/sample_rates.h"
#include "board/supported_settings.h"
#include "model/output_layouts.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sqvx {

namespace {

// Turns the plain numbers of an acquisition request into the board layer's enumerations and picks
// values for those left out. Coupling, impedance, range, slope and source values go through
// convert, which searches a constant table and ends in refuse_value when the key is absent;
// channels are tested by bit arithmetic and sample rates by a walk over the ids. The defaults
// fetch the board kind's capability list through list_or_empty and let first_preferred choose from
// it. They return request codes and units, not enumerations, so their tables must use the same
// numbering as the conversion tables. No state is kept between calls.
[[noreturn]] void refuse_value(const std::string& text) {
    throw sqvx_exception(invalid_value_code, text);
}

// The value paired with `key` in a table of (key, value) pairs, if any.
template <class Key, class Value, size_t N>
std::optional<Value> lookup(const std::array<std::pair<Key, Value>, N>& table, Key key) {
    // The scan stops at the first match, so a repeated key further down a table would never be
    // reached.
    for (const auto& [k, v] : table)
        if (k == key)
            return v;
    return std::nullopt;
}

// The value paired with `key`, or the failure with `format` filled with the key.
template <class Key, class Value, size_t N>
Value convert(const std::array<std::pair<Key, Value>, N>& table, Key key, std::string_view format) {
    // This tests whether a value was found, not the value itself, so an enumerator equal to zero
    // still counts as a match.
    if (const auto value = lookup(table, key))
        return *value;
    // The format arrives as a function argument, which fmt cannot check at compile time, hence
    // fmt::runtime. A text with {} prints the key, so 60 gives "60 Ohm is not a valid impedance";
    // a text without it leaves the key unused. refuse_value never returns, so no return statement
    // is needed after it.
    refuse_value(fmt::format(fmt::runtime(format), key));
}

// default_coupling returns codes in this numbering, so a change here must be made there too.
constexpr std::array<std::pair<int32_t, qvx::coupling_t>, 2> input_couplings{{
    {0, qvx::coupling_t::ac},
    {1, qvx::coupling_t::dc},
}};

// The trigger input counts its couplings the other way round.
constexpr std::array<std::pair<int32_t, qvx::coupling_t>, 2> trigger_couplings{{
    {0, qvx::coupling_t::dc},
    {1, qvx::coupling_t::ac},
}};

constexpr std::array<std::pair<int32_t, qvx::ext_trigger_range_t>, 4> trigger_ranges{{
    {0, qvx::ext_trigger_range_t::v5_50ohm},
    {1, qvx::ext_trigger_range_t::v1_50ohm},
    {2, qvx::ext_trigger_range_t::v2v5_50ohm},
    {3, qvx::ext_trigger_range_t::ttl},
}};

constexpr std::array<std::pair<int32_t, qvx::trigger_slope_t>, 2> trigger_slopes{{
    {0, qvx::trigger_slope_t::positive},
    {1, qvx::trigger_slope_t::negative},
}};

// 0 external, then the channels; the board's ids skip 3 (trigger disabled) between B and C.
constexpr std::array<std::pair<int32_t, qvx::trigger_source_t>, 17> trigger_sources{{
    {0, qvx::trigger_source_t::external},
    {1, qvx::trigger_source_t::chan_a},
    {2, qvx::trigger_source_t::chan_b},
    {3, qvx::trigger_source_t::chan_c},
    {4, qvx::trigger_source_t::chan_d},
    {5, qvx::trigger_source_t::chan_e},
    {6, qvx::trigger_source_t::chan_f},
    {7, qvx::trigger_source_t::chan_g},
    {8, qvx::trigger_source_t::chan_h},
    {9, qvx::trigger_source_t::chan_i},
    {10, qvx::trigger_source_t::chan_j},
    {11, qvx::trigger_source_t::chan_k},
    {12, qvx::trigger_source_t::chan_l},
    {13, qvx::trigger_source_t::chan_m},
    {14, qvx::trigger_source_t::chan_n},
    {15, qvx::trigger_source_t::chan_o},
    {16, qvx::trigger_source_t::chan_p},
}};

// Millivolts (full scale) to input range ids; each id's bipolar range is half the millivolts.
constexpr std::array<std::pair<uint32_t, uint32_t>, 23> input_ranges_mv{{
    {40, 1},    {80, 2},     {100, 3},    {160, 4},    {200, 5},    {250, 40},   {400, 6},    {500, 48},
    {800, 7},   {1000, 8},   {1120, 98},  {1600, 9},   {2000, 10},  {2500, 33},  {4000, 11},  {5000, 37},
    {8000, 12}, {10000, 13}, {16000, 14}, {20000, 15}, {32000, 18}, {40000, 16}, {80000, 17},
}};

// Ohms must match a key exactly; nothing is rounded to the nearest impedance. The numbers in
// default_impedance must stay among these keys, because default_input_range passes its ohms
// through this table.
constexpr std::array<std::pair<uint32_t, qvx::impedance_t>, 5> impedances_ohm{{
    {50, qvx::impedance_t::ohm_50},
    {75, qvx::impedance_t::ohm_75},
    {100, qvx::impedance_t::ohm_100},
    {300, qvx::impedance_t::ohm_300},
    {1000000, qvx::impedance_t::ohm_1M},
}};

// The first preference (a value of the kind's list, then what it gives) that the list holds.
template <class Item, class Result, size_t N, class List>
std::optional<Result> first_preferred(const std::array<std::pair<Item, Result>, N>& preferences, const List& list) {
    // The outer loop runs over the preferences, so their order decides and the order of the
    // capability list has no effect. With impedances, a list holding 75 Ohm and then 1 MOhm gives
    // 1000000, since 1 MOhm comes earlier in the preferences.
    for (const auto& [item, result] : preferences)
        if (std::find(list.begin(), list.end(), item) != list.end())
            return result;
    return std::nullopt;
}

// A capability list, or an empty one for a kind the capability tables do not know.
template <class Query> auto list_or_empty(Query query) -> decltype(query()) {
    // An unknown kind becomes an empty list, in which nothing can be found, so the caller fails
    // with its own text instead of the query's error. Exceptions not derived from
    // std::runtime_error still pass through.
    try {
        return query();
    } catch (const std::runtime_error&) {
        return {};
    }
}

} // namespace

qvx::channel_t check_input_channel(uint32_t channel) {
    // A power of two shares no bit with the number below it: 8 & 7 is 0 and passes, while 6 & 5 is
    // 4 and is refused because 6 names two channels. Zero would pass that test, so it is refused
    // separately.
    if (channel == 0 || channel > 0x8000 || (channel & (channel - 1)) != 0)
        refuse_value(fmt::format("{} is not a valid input channel", channel));
    return qvx::channel_t{channel};
}

qvx::coupling_t to_coupling(int32_t code) {
    return convert(input_couplings, code, "Invalid input coupling");
}

qvx::impedance_t to_impedance(uint32_t ohms) {
    return convert(impedances_ohm, ohms, "{} Ohm is not a valid impedance");
}

// The table holds plain id numbers, which are wrapped into the enumeration only after a match: 400
// mV finds 6 and gives input_range_t{6}.
qvx::input_range_t to_input_range(uint32_t millivolts) {
    return qvx::input_range_t{convert(input_ranges_mv, millivolts, "{} mV is not a valid input range")};
}

// Ids without a frequency of their own are skipped. The match is exact and no nearest rate is
// sought.
qvx::sample_rate_t to_sample_rate(uint64_t hz) {
    // The ids' own frequencies, in whole hertz as a request gives them: a third of a gigahertz
    // matches its truncated value (1333333333 Hz).
    for (const qvx::sample_rate_t id : qvx::values<qvx::sample_rate_t>())
        if (const auto id_hz = qvx::sample_rate_hz(id); id_hz && qvx::truncated_to<uint64_t>(*id_hz) == hz)
            return id;
    refuse_value(fmt::format("{} Hz is not a valid internal sample rate", hz));
}

// Returns the same enumeration as to_coupling, so the compiler cannot notice if the two are
// swapped: code 0 is DC here and AC there.
qvx::coupling_t to_trigger_coupling(int32_t code) {
    return convert(trigger_couplings, code, "sqvx trigger coupling is not recognized");
}

qvx::ext_trigger_range_t to_trigger_range(int32_t code) {
    return convert(trigger_ranges, code, "Unrecognized sqvx trigger range\n");
}

qvx::trigger_slope_t to_trigger_slope(int32_t code) {
    return convert(trigger_slopes, code, "QVX trigger slope not recognized.\n");
}

qvx::trigger_source_t to_trigger_source(int32_t code) {
    return convert(trigger_sources, code, "Unrecognized QVX trigger source");
}

// Options are looked up as separate members of the set, not as bits of one number: {1, 2} gives
// both flags, while {3} gives none.
std::set<int32_t> to_adma_flags(const std::set<int32_t>& data_options) {
    std::set<int32_t> flags;
    if (data_options.contains(1))
        flags.insert(flag::record_headers);
    if (data_options.contains(2))
        flags.insert(flag::record_footers);
    return flags;
}

uint32_t default_impedance(qvx::board_type_t kind) {
    static constexpr std::array<std::pair<qvx::impedance_t, uint32_t>, 5> preferences{{
        {qvx::impedance_t::ohm_50, 50},
        {qvx::impedance_t::ohm_1M, 1000000},
        {qvx::impedance_t::ohm_75, 75},
        {qvx::impedance_t::ohm_300, 300},
        {qvx::impedance_t::ohm_100, 100},
    }};
    if (const auto ohms = first_preferred(preferences, list_or_empty([&] { return qvu::supported_impedances(kind); })))
        return *ohms;
    refuse_value("Could not determine default impedance");
}

int32_t default_coupling(qvx::board_type_t kind, qvx::version_t board_revision) {
    static constexpr std::array<std::pair<qvx::coupling_t, int32_t>, 2> preferences{{
        {qvx::coupling_t::dc, 1},
        {qvx::coupling_t::ac, 0},
    }};
    if (const auto code =
            first_preferred(preferences, list_or_empty([&] { return qvu::supported_couplings(kind, board_revision); })))
        return *code;
    refuse_value("Could not determine default coupling");
}

uint32_t default_input_range(qvx::board_type_t kind, uint32_t impedance_ohms, bool alternate_ranges,
                             qvx::version_t board_revision) {
    // Each pair must agree with input_ranges_mv, as id 7 with 800 mV, because the millivolts
    // returned stand for the id that was found in the list.
    static constexpr std::array<std::pair<qvx::input_range_t, uint32_t>, 6> preferences{{
        {qvx::input_range_t{7}, 800},
        {qvx::input_range_t{10}, 2000},
        {qvx::input_range_t{8}, 1000},
        {qvx::input_range_t{98}, 1120},
        {qvx::input_range_t{6}, 400},
        {qvx::input_range_t{33}, 2500},
    }};
    // Converted outside the query, so an invalid impedance is reported with its own message and
    // not as a missing default range.
    const qvx::impedance_t impedance = to_impedance(impedance_ohms);
    if (const auto millivolts =
            first_preferred(preferences, list_or_empty([&] {
                                return qvu::supported_input_ranges(kind, impedance, alternate_ranges, board_revision);
                            })))
        return *millivolts;
    refuse_value("Could not determine default input range");
}

// The codes follow the numbering of trigger_ranges. A kind offering just the 1 V and 2.5 V ranges
// gets 1, because 1 V stands earlier in the preferences.
int32_t default_trigger_range(qvx::board_type_t kind, qvx::version_t fpga_version, qvx::version_t cpld_version) {
    static constexpr std::array<std::pair<qvx::ext_trigger_range_t, int32_t>, 5> preferences{{
        {qvx::ext_trigger_range_t::ttl, 3},
        {qvx::ext_trigger_range_t::v5_50ohm, 0},
        {qvx::ext_trigger_range_t::v5_300ohm, 0},
        {qvx::ext_trigger_range_t::v1_50ohm, 1},
        {qvx::ext_trigger_range_t::v2v5_50ohm, 2},
    }};
    if (const auto code = first_preferred(
            preferences,
            list_or_empty([&] { return qvu::supported_external_trigger_ranges(kind, fpga_version, cpld_version); })))
        return *code;
    refuse_value("Could not determine default trigger range");
}

qvx::clock_source_t external_clock_for_frequency(uint64_t hz, qvx::board_type_t kind) {
    const auto clocks = list_or_empty([&] { return qvu::supported_external_clock_frequencies(kind); });
    // The bounds are compared in floating point; whole hertz up to 2^53 convert to double exactly.
    const double frequency = static_cast<double>(hz);
    for (const auto& clock : clocks)
        if (clock.min_hz <= frequency && frequency <= clock.max_hz)
            return clock.clock_source;
    // Reached when no range holds the frequency and also when the kind has no clock list at all.
    refuse_value(fmt::format("Invalid expected frequency : {} Hz", hz));
}

} // namespace sqvx
