// The supported choices of each board kind as data: one row per kind in each table below, row 0
// standing for every value outside 1 to 61, so that no lookup can read past a table. The lists a
// row points to are written once and shared by the kinds that offer the same choices.
#include "board/supported_settings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <span>
#include <stdexcept>

#include <fmt/format.h>

namespace qvu {
namespace {

using qvx::version_t;
using cs = qvx::clock_source_t;

// 61 kinds plus row 0. The static_asserts tie the four per-kind tables to this number, so a new
// kind means raising it and adding a row at the end of each table in the same change.
constexpr size_t settings_row_count = 62;

// Kind 61 yields row 61, while 62 yields row 0. The cast to an unsigned type turns a negative enum
// value into a very large one, so a single comparison covers both ends. The result is used
// directly as an index, so a kind's row must stand at the position equal to its number.
constexpr size_t settings_row_of(qvx::board_type_t kind) {
    const auto k = static_cast<uint32_t>(kind);
    return k < settings_row_count ? k : 0;
}

// ---------------------------------------------------------------------------------------------
// Channels, couplings and input ranges

constexpr uint16_t no_channels = 0;
// One bit per channel, filled from bit 0 without gaps: A is 1 channel, AB 2, AD 4, AH 8 and AP 16.
// supported_channels casts each bit unchanged to qvx::channel_t, so the bits must equal the values
// of that enum.
constexpr uint16_t A = 0x1;
constexpr uint16_t AB = 0x3;
constexpr uint16_t AD = 0xF;
constexpr uint16_t AH = 0xFF;
constexpr uint16_t AP = 0xFFFF;

// Bits that combine in a row's mask and are cast unchanged to qvx::coupling_t. A further coupling
// also has to be added to the loop in supported_couplings, or it would be dropped without notice.
constexpr uint8_t ac = 1;
constexpr uint8_t dc = 2;
constexpr uint8_t gnd = 4;

constexpr auto ohm_1M = qvx::impedance_t::ohm_1M;
constexpr auto ohm_50 = qvx::impedance_t::ohm_50;
constexpr auto ohm_100 = qvx::impedance_t::ohm_100;

// The input ranges of one impedance, as board API range ids by increasing span.
struct range_list {
    // Used as the key when input_range_table builds its result, so an impedance may appear once
    // per table; a second entry would overwrite the first.
    qvx::impedance_t impedance;
    std::span<const uint8_t> ranges;
};

// A kind's range tables. From `extra_from` (a board revision) on, every list of the table gains
// one range at its end.
struct range_rule {
    // An empty table here means that the kind offers no impedance and no input range at all.
    std::span<const range_list> normal;
    std::span<const range_list> alternate; // with the option "Alternate input ranges"
    // The bound is inclusive. When it is unset, the two extra ids below are not read.
    std::optional<version_t> extra_from{};
    uint8_t extra_normal = 0;
    uint8_t extra_alternate = 0;
};

// Range ids are kept in one byte, since the largest in use is 98, and range_ids converts them to
// the API's enum.
constexpr uint8_t ids_1_to_12[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr uint8_t ids_1_to_13[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
constexpr uint8_t ids_1_to_15[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr uint8_t ids_1_to_16[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint8_t ids_2_to_12[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr uint8_t ids_2_to_16[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint8_t ids_200mV_to_4V[] = {6, 7, 9, 11, 12};
constexpr uint8_t ids_200mV_to_16V[] = {6, 7, 9, 11, 12, 14, 18};
constexpr uint8_t ids_40mV_to_4V[] = {2, 5, 6, 7, 10, 11, 12};
constexpr uint8_t ids_40mV_to_10V[] = {2, 5, 6, 7, 10, 11, 12, 15};
constexpr uint8_t ids_100mV_to_4V[] = {5, 6, 7, 10, 11, 12};
// The order follows the span, not the id: 48 is the 250 mV range and so stands between 6 (200 mV)
// and 7 (400 mV). Callers receive the list in this order, so sorting it by id would misplace that
// range.
constexpr uint8_t ids_100mV_to_4V_with_250mV[] = {5, 6, 48, 7, 10, 11, 12};
constexpr uint8_t id_200mV[] = {6};
constexpr uint8_t id_400mV[] = {7};
constexpr uint8_t id_500mV[] = {8};
constexpr uint8_t id_560mV[] = {98};
constexpr uint8_t id_1V[] = {10};
constexpr uint8_t id_1V25[] = {33};

// The number in a table's name is that of one kind using it; other kinds may share it. Changing a
// table therefore changes every kind whose rule points to it, so look for its users in `inputs`
// first.
constexpr range_list table_1[] = {{ohm_50, ids_1_to_13}, {ohm_1M, ids_1_to_16}};
constexpr range_list table_2[] = {{ohm_50, ids_2_to_12}, {ohm_1M, ids_2_to_16}};
constexpr range_list table_7[] = {{ohm_50, ids_1_to_12}, {ohm_1M, ids_1_to_15}};
constexpr range_list table_9[] = {{ohm_50, ids_200mV_to_4V}, {ohm_1M, ids_200mV_to_16V}};
constexpr range_list table_26[] = {{ohm_50, ids_40mV_to_4V}, {ohm_1M, ids_40mV_to_10V}};
constexpr range_list table_13[] = {{ohm_50, ids_40mV_to_4V}};
constexpr range_list table_16[] = {{ohm_50, ids_100mV_to_4V}};
constexpr range_list table_16_alternate[] = {{ohm_50, ids_100mV_to_4V_with_250mV}};
constexpr range_list table_200mV[] = {{ohm_50, id_200mV}};
constexpr range_list table_400mV[] = {{ohm_50, id_400mV}};
constexpr range_list table_500mV[] = {{ohm_50, id_500mV}};
constexpr range_list table_560mV[] = {{ohm_50, id_560mV}};
constexpr range_list table_1V[] = {{ohm_50, id_1V}};
constexpr range_list table_1V25[] = {{ohm_50, id_1V25}};
constexpr range_list table_1V_100_ohm[] = {{ohm_100, id_1V}};

// Both spans are empty, so input_range_table returns an empty table and the queries built on it
// give empty lists or false, without an exception.
constexpr range_rule no_ranges{};
// Naming the same table twice means that the alternate option changes nothing for the kind.
constexpr range_rule ranges_1{table_1, table_1};
constexpr range_rule ranges_2{table_2, table_2};
constexpr range_rule ranges_7{table_7, table_7};
// From revision 1.3 both lists gain id 97 at the end: 50 ohm offers 1 to 12 and then 97, 1 Mohm
// offers 1 to 15 and then 97. Before that revision the result equals that of ranges_7.
constexpr range_rule ranges_37{table_7, table_7, version_t{1, 3}, 97, 97}; // "uncalibrated +/-750mV"
constexpr range_rule ranges_9{table_9, table_9};
// The alternate table has a 50 ohm entry alone, so with the option switched on a query for 1 Mohm
// yields an empty list, although the normal table has ranges for it.
constexpr range_rule ranges_26{table_26, table_500mV};
constexpr range_rule ranges_13{table_13, table_500mV};
constexpr range_rule ranges_14{table_13, table_13};
constexpr range_rule ranges_16{table_16, table_16_alternate};
constexpr range_rule ranges_35{table_16, table_16};
constexpr range_rule ranges_22{table_1V25, table_200mV};
// The extra id depends on the table in use: from revision 1.4 the normal list is 10, 60 and the
// alternate list is 8, 58.
constexpr range_rule ranges_30{table_1V, table_500mV, version_t{1, 4}, 60, 58}; // "0 to 2V", "0 to 1V"
constexpr range_rule ranges_31{table_1V, table_1V};
constexpr range_rule ranges_18{table_400mV, table_400mV};
constexpr range_rule ranges_46{table_560mV, table_560mV};
constexpr range_rule ranges_48{table_500mV, table_500mV};
constexpr range_rule ranges_51{table_1V_100_ohm, table_1V_100_ohm};

// Kind 29 offers other couplings at one board revision exactly.
struct revision_override {
    // Compared for equality, not as a lower bound. Kind 29 has dc at revision 1.6, ac at 1.7 and
    // dc again at 1.8.
    version_t revision;
    // Replaces the row's mask as a whole, so a coupling that stays available must be named here
    // again.
    uint8_t couplings;
};

struct inputs_row {
    // Also the source of the channel count, which is the number of set bits; there is no separate
    // count to keep in step.
    uint16_t channels;
    uint8_t couplings;
    // Refers to one of the rules above, so kinds with the same ranges share one object. It must
    // have static storage for the table to be constexpr.
    const range_rule& ranges;
    std::optional<revision_override> coupling_override{};
};

// clang-format off
// kind       channels  couplings  input ranges
constexpr inputs_row inputs[] = {
    /*  0 */ {no_channels, ac | dc, no_ranges},
    /*  1 */ {AB, ac | dc, ranges_1},
    /*  2 */ {AB, ac | dc, ranges_2},
    /*  3 */ {AB, ac | dc, ranges_2},
    /*  4 */ {AB, ac | dc, no_ranges},
    /*  5 */ {AB, ac | dc, no_ranges},
    /*  6 */ {AB, ac | dc, no_ranges},
    /*  7 */ {AB, ac | dc, ranges_7},
    /*  8 */ {AB, ac | dc, ranges_7},
    /*  9 */ {AB, ac | dc, ranges_9},
    /* 10 */ {AB, ac | dc, no_ranges},
    /* 11 */ {AB, ac | dc, ranges_9},
    /* 12 */ {AB, ac | dc, no_ranges},
    /* 13 */ {AB, ac | dc, ranges_13},
    /* 14 */ {AB, ac | dc, ranges_14},
    /* 15 */ {AB, dc, no_ranges},
    /* 16 */ {AD, ac | dc, ranges_16},
    /* 17 */ {AD, ac | dc, ranges_16},
    /* 18 */ {AB, dc, ranges_18},
    /* 19 */ {AB, dc, ranges_14},
    /* 20 */ {AB, ac | dc, ranges_9},
    /* 21 */ {AB, ac | dc, ranges_13},
    /* 22 */ {AB, ac, ranges_22},
    /* 23 */ {no_channels, ac | dc, no_ranges},
    /* 24 */ {AB, dc, ranges_22},
    /* 25 */ {AB, dc, ranges_18},
    /* 26 */ {AB, ac | dc, ranges_26},
    /* 27 */ {AB, dc, ranges_18},
    /* 28 */ {AB, ac | dc, ranges_7},
    /* 29 */ {AB, dc, ranges_18, revision_override{{1, 7}, ac}},
    /* 30 */ {AP, dc, ranges_30},
    /* 31 */ {AH, dc, ranges_31},
    /* 32 */ {AB, ac | dc, ranges_2},
    /* 33 */ {AB, dc, ranges_18},
    /* 34 */ {AB, ac | dc, ranges_2},
    /* 35 */ {AB, ac | dc | gnd, ranges_35},
    /* 36 */ {AB, dc, ranges_18},
    /* 37 */ {AB, ac | dc, ranges_37},
    /* 38 */ {AB, dc, ranges_35},
    /* 39 */ {AB, dc, ranges_18},
    /* 40 */ {AH, dc, ranges_31},
    /* 41 */ {AH, dc, ranges_31},
    /* 42 */ {AB, dc, ranges_18},
    /* 43 */ {AB, dc, ranges_18},
    /* 44 */ {AB, dc, ranges_18},
    /* 45 */ {AB, ac | dc, ranges_35},
    /* 46 */ {AD, ac, ranges_46},
    /* 47 */ {AB, dc, ranges_22},
    /* 48 */ {AB, ac | dc, ranges_48},
    /* 49 */ {AD, ac, ranges_46},
    /* 50 */ {AD, dc, ranges_18},
    /* 51 */ {A, ac, ranges_51},
    /* 52 */ {AB, ac | dc, ranges_7},
    /* 53 */ {AB, dc, ranges_18},
    /* 54 */ {AD, ac | dc, ranges_16},
    /* 55 */ {AB, dc, ranges_18},
    /* 56 */ {AB, dc, ranges_18},
    /* 57 */ {AB, dc, ranges_22},
    /* 58 */ {AB, dc, ranges_18},
    /* 59 */ {AB, dc, ranges_18},
    /* 60 */ {no_channels, ac | dc, no_ranges},
    /* 61 */ {AB, dc, ranges_18},
};
// This catches a missing or surplus row but not two swapped ones. The row numbers in the comments
// are for the reader alone and must be kept right by hand.
static_assert(std::size(inputs) == settings_row_count, "one row per board kind, row 0 for the others");
// clang-format on

// ---------------------------------------------------------------------------------------------
// External trigger ranges

constexpr uint8_t v5_50 = 1 << 0;   // "5V/50ohm"
// The position of each bit is the numeric value of the range in qvx::ext_trigger_range_t: `ttl` is
// bit 2 and comes out as range 2. supported_external_trigger_ranges tests bits 0 to 4, so a new
// range needs a wider loop there too.
constexpr uint8_t v1_50 = 1 << 1;   // "1V/50ohm"
constexpr uint8_t ttl = 1 << 2;     // "TTL"
constexpr uint8_t v2v5_50 = 1 << 3; // "2.5V/50ohm"
constexpr uint8_t v5_300 = 1 << 4;  // "5V/300ohm"

// The trigger ranges as a set of bits (bit n for range n), changing at an FPGA or CPLD version.
struct trigger_rule {
    // `unknown` is the default, so a rule left empty makes the query throw. `nothing` means that
    // the ranges are known and do not depend on a version, even where the set is empty, as for
    // kinds 23 and 39.
    enum class by : uint8_t { unknown, nothing, fpga, cpld } changes = by::unknown;
    // The mask for versions below `from`, or for every version where the rule is fixed.
    uint8_t before = 0;
    version_t from{};
    // Replaces `before` instead of adding to it. Kind 22 goes from 5V/50ohm and TTL to TTL alone,
    // while kind 16 keeps 5V/50ohm only because its second mask repeats it.
    uint8_t after = 0;
};
// Differs from fixed(0): this one leads to an exception, fixed(0) to an empty set.
constexpr trigger_rule no_trigger{};
// `from` and `after` keep their defaults, which the query does not read for a fixed rule.
constexpr trigger_rule fixed(uint8_t ranges) {
    return {trigger_rule::by::nothing, ranges};
}
// The bound is inclusive: with {1, 2}, version 1.1 still gets `before` and 1.2 gets `after`. The
// CPLD version has no influence on such a rule.
constexpr trigger_rule by_fpga(uint8_t before, version_t from, uint8_t after) {
    return {trigger_rule::by::fpga, before, from, after};
}
// The same rule on the CPLD version, with the FPGA version ignored. The two builders take the same
// arguments, so picking the wrong one would compile and test the wrong version.
constexpr trigger_rule by_cpld(uint8_t before, version_t from, uint8_t after) {
    return {trigger_rule::by::cpld, before, from, after};
}

// clang-format off
constexpr trigger_rule triggers[] = {
    /*  0 */ no_trigger,
    /*  1 */ fixed(v5_50 | v1_50),
    /*  2 */ fixed(v5_50 | v1_50),
    /*  3 */ fixed(v5_50 | v1_50),
    /*  4 */ fixed(v5_50 | v1_50),
    /*  5 */ fixed(v5_50 | v1_50),
    /*  6 */ fixed(v5_50 | v1_50),
    /*  7 */ fixed(v5_50 | v1_50),
    /*  8 */ fixed(v5_50 | v1_50),
    /*  9 */ fixed(v5_50 | v1_50),
    /* 10 */ fixed(v5_50 | v1_50),
    /* 11 */ fixed(v5_50 | v1_50),
    /* 12 */ fixed(v5_50 | v1_50),
    /* 13 */ fixed(v5_50 | v5_300),
    /* 14 */ by_cpld(v5_50, {14, 8}, v5_50 | ttl),
    /* 15 */ by_cpld(v5_50, {14, 8}, v5_50 | ttl),
    /* 16 */ by_fpga(v5_50, {1, 2}, v5_50 | ttl),
    /* 17 */ by_fpga(v5_50, {1, 2}, v5_50 | ttl),
    /* 18 */ by_cpld(v5_50, {14, 8}, v5_50 | ttl),
    /* 19 */ by_cpld(v5_50, {14, 8}, v5_50 | ttl),
    /* 20 */ fixed(v5_50 | v1_50),
    /* 21 */ fixed(v5_50),
    /* 22 */ by_fpga(v5_50 | ttl, {1, 2}, ttl),
    /* 23 */ fixed(0),
    /* 24 */ by_fpga(v5_50 | ttl, {1, 2}, ttl),
    /* 25 */ fixed(ttl | v2v5_50),
    /* 26 */ fixed(v5_50),
    /* 27 */ fixed(ttl | v2v5_50),
    /* 28 */ fixed(v5_50 | v1_50),
    /* 29 */ fixed(ttl | v2v5_50),
    /* 30 */ fixed(ttl),
    /* 31 */ fixed(ttl | v2v5_50),
    /* 32 */ fixed(ttl | v2v5_50),
    /* 33 */ fixed(ttl | v2v5_50),
    /* 34 */ fixed(ttl | v2v5_50),
    /* 35 */ fixed(v5_50 | ttl),
    /* 36 */ fixed(ttl | v2v5_50),
    /* 37 */ fixed(ttl | v2v5_50),
    /* 38 */ fixed(ttl | v2v5_50),
    /* 39 */ fixed(0),
    /* 40 */ fixed(ttl | v2v5_50),
    /* 41 */ fixed(ttl | v2v5_50),
    /* 42 */ fixed(ttl | v2v5_50),
    /* 43 */ fixed(ttl | v2v5_50),
    /* 44 */ fixed(v5_50 | ttl),
    /* 45 */ fixed(v5_50 | ttl),
    /* 46 */ fixed(ttl),
    /* 47 */ fixed(v5_50 | ttl),
    /* 48 */ fixed(v5_50 | ttl),
    /* 49 */ fixed(ttl),
    /* 50 */ fixed(ttl),
    /* 51 */ fixed(ttl | v2v5_50),
    /* 52 */ fixed(ttl | v2v5_50),
    /* 53 */ fixed(ttl),
    /* 54 */ fixed(v5_50 | ttl),
    /* 55 */ fixed(ttl),
    /* 56 */ fixed(ttl),
    /* 57 */ fixed(v5_50 | ttl),
    /* 58 */ fixed(ttl),
    /* 59 */ fixed(ttl),
    /* 60 */ no_trigger,
    /* 61 */ fixed(ttl),
};
// A row of the wrong length cannot occur here, but a row left as no_trigger passes this check and
// shows up as an exception at run time.
static_assert(std::size(triggers) == settings_row_count, "one row per board kind, row 0 for the others");
// clang-format on

// ---------------------------------------------------------------------------------------------
// External clock frequencies: each kind's sources in their stored order, whole hertz.

constexpr external_clock_range_t clocks_1[] = {{cs::external, 10e3, 50e6}};
// Each entry is a source followed by its lowest and highest frequency. As with the range tables,
// the number in the name is that of one kind using the list, and other kinds may share it.
constexpr external_clock_range_t clocks_2[] = {{cs::external, 1e6, 20e6}};
constexpr external_clock_range_t clocks_3[] = {{cs::external, 1e6, 50e6}};
// The three ranges meet at 10 MHz and 80 MHz, so together they span 0 to 125 MHz. Moving one bound
// without its neighbour would open a gap or an overlap.
constexpr external_clock_range_t clocks_7[] = {
    {cs::external, 80e6, 125e6}, {cs::medium_external, 10e6, 80e6}, {cs::slow_external, 0, 10e6}};
// Ranges of different sources may overlap: 100 MHz lies in both entries here, so a frequency alone
// does not determine the source.
constexpr external_clock_range_t clocks_8[] = {{cs::external, 20e6, 250e6}, {cs::slow_external, 0, 250e6}};
// The bounds stored for external_10mhz_ref are 100 to 130 MHz, so a caller must not take them for
// the frequency of a 10 MHz signal.
constexpr external_clock_range_t clocks_9[] = {{cs::external_ac, 1e3, 125e6},
                                               {cs::external_dc, 1e3, 125e6},
                                               {cs::slow_external, 0, 10e6},
                                               {cs::external_10mhz_ref, 100e6, 130e6}};
constexpr external_clock_range_t clocks_11[] = {{cs::external_ac, 1e6, 180e6},
                                                {cs::external_dc, 1e6, 180e6},
                                                {cs::slow_external, 0, 10e6},
                                                {cs::external_10mhz_ref, 150e6, 180e6}};
constexpr external_clock_range_t clocks_13[] = {
    {cs::external_ac, 200e6, 1e9}, {cs::slow_external, 0, 60e6}, {cs::external_10mhz_ref, 200e6, 1e9}};
constexpr external_clock_range_t clocks_14[] = {
    {cs::external_ac, 2e6, 500e6}, {cs::slow_external, 0, 60e6}, {cs::external_10mhz_ref, 10e6, 500e6}};
// Differs from clocks_14 in one number: the upper bound of external_ac is 250 MHz instead of 500
// MHz.
constexpr external_clock_range_t clocks_15[] = {
    {cs::external_ac, 2e6, 250e6}, {cs::slow_external, 0, 60e6}, {cs::external_10mhz_ref, 10e6, 500e6}};
constexpr external_clock_range_t clocks_16[] = {
    {cs::external, 1e6, 125e6}, {cs::slow_external, 0, 10e6}, {cs::external_10mhz_ref, 10e6, 125e6}};
constexpr external_clock_range_t clocks_19[] = {{cs::external_ac, 2e6, 100e6}, {cs::external_10mhz_ref, 10e6, 100e6}};
constexpr external_clock_range_t clocks_21[] = {{cs::external_ac, 200e6, 500e6},
                                                {cs::external_10mhz_ref, 200e6, 500e6}};
constexpr external_clock_range_t clocks_22[] = {{cs::external_ac, 50e6, 250e6}, {cs::external_10mhz_ref, 50e6, 250e6}};
constexpr external_clock_range_t clocks_25[] = {{cs::external_ac, 300e6, 1800e6},
                                                {cs::external_10mhz_ref, 300e6, 1800e6}};
// The same bounds as clocks_13, but the reference source is external_10mhz_pxi. The two lists can
// therefore not be merged.
constexpr external_clock_range_t clocks_26[] = {
    {cs::external_ac, 200e6, 1e9}, {cs::slow_external, 0, 60e6}, {cs::external_10mhz_pxi, 200e6, 1e9}};
constexpr external_clock_range_t clocks_27[] = {{cs::external_ac, 300e6, 2e9}, {cs::external_10mhz_ref, 300e6, 2e9}};
constexpr external_clock_range_t clocks_30[] = {
    {cs::external, 1e6, 100e6}, {cs::slow_external, 0, 10e6}, {cs::external_10mhz_ref, 10e6, 100e6}};
// The reference source comes first here, as in clocks_36 and clocks_41. Callers get the entries in
// stored order, so rearranging them to match the other lists would change the result.
constexpr external_clock_range_t clocks_31[] = {{cs::external_10mhz_ref, 100e6, 370e6}, {cs::external, 100e6, 370e6}};
// Equal bounds describe a range of one frequency: with external_10mhz_ref this list allows 20 MHz
// alone.
constexpr external_clock_range_t clocks_32[] = {
    {cs::external_ac, 2e6, 20e6}, {cs::slow_external, 0, 20e6}, {cs::external_10mhz_ref, 20e6, 20e6}};
constexpr external_clock_range_t clocks_33[] = {{cs::external_ac, 300e6, 1e9}, {cs::external_10mhz_ref, 300e6, 1e9}};
constexpr external_clock_range_t clocks_34[] = {
    {cs::external_ac, 2e6, 50e6}, {cs::slow_external, 0, 50e6}, {cs::external_10mhz_ref, 50e6, 50e6}};
constexpr external_clock_range_t clocks_35[] = {{cs::external_ac, 30e6, 500e6}, {cs::external_10mhz_ref, 30e6, 500e6}};
constexpr external_clock_range_t clocks_36[] = {{cs::external_10mhz_ref, 1e9, 3e9}, {cs::external, 1e9, 3e9}};
constexpr external_clock_range_t clocks_37[] = {
    {cs::external, 0, 125e6}, {cs::slow_external, 0, 10e6}, {cs::external_10mhz_ref, 10e6, 125e6}};
constexpr external_clock_range_t clocks_41[] = {{cs::external_10mhz_ref, 100e6, 180e6}, {cs::external, 100e6, 180e6}};
constexpr external_clock_range_t clocks_46[] = {{cs::external_10mhz_ref, 1200e6, 1500e6}};
constexpr external_clock_range_t clocks_49[] = {{cs::external_10mhz_ref, 2400e6, 3e9}};
constexpr external_clock_range_t clocks_50[] = {{cs::external_ac, 400e6, 2e9}, {cs::external_10mhz_ref, 400e6, 2e9}};
constexpr external_clock_range_t clocks_51[] = {{cs::external_ac, 200e6, 750e6},
                                                {cs::external_10mhz_ref, 200e6, 750e6}};
constexpr external_clock_range_t clocks_52[] = {{cs::external, 20e6, 250e6}, {cs::external_10mhz_ref, 20e6, 250e6}};
// The lower bounds differ by source: 800 MHz for external_ac but 2.4 GHz for external_10mhz_ref.
constexpr external_clock_range_t clocks_55[] = {{cs::external_ac, 800e6, 3200e6},
                                                {cs::external_10mhz_ref, 2400e6, 3200e6}};
constexpr external_clock_range_t clocks_56[] = {{cs::external_10mhz_ref, 1e6, 5e9}};
constexpr external_clock_range_t clocks_58[] = {{cs::external_ac, 300e6, 750e6},
                                                {cs::external_10mhz_ref, 300e6, 750e6}};
constexpr external_clock_range_t clocks_61[] = {{cs::external_10mhz_ref, 1e6, 1e9}};

// clang-format off
constexpr std::span<const external_clock_range_t> clocks[] = {
    /*  0 */ {},
    /*  1 */ clocks_1,
    /*  2 */ clocks_2,
    /*  3 */ clocks_3,
    /*  4 */ {},
    /*  5 */ {},
    /*  6 */ {},
    /*  7 */ clocks_7,
    /*  8 */ clocks_8,
    /*  9 */ clocks_9,
    /* 10 */ {},
    /* 11 */ clocks_11,
    /* 12 */ {},
    /* 13 */ clocks_13,
    /* 14 */ clocks_14,
    /* 15 */ clocks_15,
    /* 16 */ clocks_16,
    /* 17 */ clocks_16,
    /* 18 */ clocks_14,
    /* 19 */ clocks_19,
    /* 20 */ clocks_11,
    /* 21 */ clocks_21,
    /* 22 */ clocks_22,
    /* 23 */ {},
    /* 24 */ clocks_22,
    /* 25 */ clocks_25,
    /* 26 */ clocks_26,
    /* 27 */ clocks_27,
    /* 28 */ clocks_8,
    /* 29 */ clocks_27,
    /* 30 */ clocks_30,
    /* 31 */ clocks_31,
    /* 32 */ clocks_32,
    /* 33 */ clocks_33,
    /* 34 */ clocks_34,
    /* 35 */ clocks_35,
    /* 36 */ clocks_36,
    /* 37 */ clocks_37,
    /* 38 */ clocks_14,
    /* 39 */ {},
    /* 40 */ clocks_31,
    /* 41 */ clocks_41,
    /* 42 */ clocks_33,
    /* 43 */ clocks_33,
    /* 44 */ clocks_35,
    /* 45 */ clocks_13,
    /* 46 */ clocks_46,
    /* 47 */ clocks_22,
    /* 48 */ clocks_13,
    /* 49 */ clocks_49,
    /* 50 */ clocks_50,
    /* 51 */ clocks_51,
    /* 52 */ clocks_52,
    /* 53 */ clocks_33,
    /* 54 */ clocks_16,
    /* 55 */ clocks_55,
    /* 56 */ clocks_56,
    /* 57 */ clocks_22,
    /* 58 */ clocks_58,
    /* 59 */ clocks_55,
    /* 60 */ {},
    /* 61 */ clocks_61,
};
// An empty row passes this check. It marks a kind without external clock data, for which
// supported_external_clock_frequencies throws.
static_assert(std::size(clocks) == settings_row_count, "one row per board kind, row 0 for the others");
// clang-format on

// ---------------------------------------------------------------------------------------------
// Internal sample rates

// The ladder from 1 kS/s to 10 MS/s (ids 1 to 28), and the same from 10 kS/s.
constexpr uint32_t ladder[] = {1, 2, 4, 8, 10, 12, 14, 16, 18, 20, 24, 26, 28};
// The number of leading entries to skip, not an id: leaving out 1, 2 and 4 makes the list start at
// id 8. It must be adapted if entries are added at the front of `ladder`.
constexpr size_t ladder_from_10k = 3;

// Joins the ladder, less its first `Skip` entries, with `tail` at compile time. Taking the tail as
// an array reference lets the compiler deduce N, so the result has the exact length: for L8({33,
// 34}) that is 13 - 3 + 2 = 12 ids, 8 to 28 and then 33, 34.
template <size_t Skip, size_t N> constexpr auto ladder_then(const uint32_t (&tail)[N]) {
    // constexpr evaluation needs the array initialised; the two loops below then overwrite every
    // element, so no zero id is left in the list.
    std::array<uint32_t, std::size(ladder) - Skip + N> ids{};
    size_t i = 0;
    for (size_t j = Skip; j < std::size(ladder); ++j)
        ids[i++] = ladder[j];
    for (uint32_t id : tail)
        ids[i++] = id;
    return ids;
}
// The whole ladder followed by the tail: L({30, 34, 36}) has 13 + 3 = 16 ids. The result must be
// stored in a named constant, as below, because the rows of `rates` hold spans that do not own
// their ids.
template <size_t N> constexpr auto L(const uint32_t (&tail)[N]) {
    return ladder_then<0>(tail);
}
// The same with the ladder starting at id 8.
template <size_t N> constexpr auto L8(const uint32_t (&tail)[N]) {
    return ladder_then<ladder_from_10k>(tail);
}

constexpr auto rates_1 = L8({33, 34});
constexpr auto rates_2 = L8({30});
constexpr auto rates_7 = L({30, 34, 36, 37});
constexpr auto rates_8 = L({33, 34, 37, 43});
constexpr auto rates_11 = L({30, 34, 36, 37, 38, 39});
constexpr auto rates_12 = L({30, 34, 36, 37, 43});
constexpr auto rates_13 = L({30, 34, 36, 43, 48, 53});
constexpr auto rates_14 = L({30, 34, 36, 37, 43, 48});
constexpr auto rates_19 = L({30, 34, 36});
constexpr auto rates_21 = L({30, 34, 36, 43, 48});
constexpr auto rates_22 = L({30, 34, 36, 37, 40, 43});
constexpr auto rates_25 = L({30, 34, 36, 40, 48, 50, 53, 55, 58, 61});
constexpr auto rates_29 = L({30, 34, 36, 40, 48, 50, 53, 55, 58, 61, 63});
constexpr auto rates_31 = L({30, 34, 36, 40, 43, 150});
constexpr auto rates_33 = L({30, 34, 36, 40, 48, 50, 53});
constexpr auto rates_36 = L({30, 34, 36, 40, 48, 58, 63, 106, 117});
constexpr auto rates_41 = L({30, 34, 36, 39});
// The ids do not grow with their place in the list: 192 stands before 58. Code that compares rates
// must go through rate_hz and not compare ids.
constexpr uint32_t rates_46[] = {55, 192, 58};
constexpr uint32_t rates_49[] = {55, 192, 58, 106, 193, 117};
constexpr uint32_t rates_51[] = {36, 40, 48, 53};
// A complete list and not an addition to rates_51: it repeats the four older ids and adds 49 and
// 58.
constexpr uint32_t rates_51_from_1_2[] = {36, 40, 48, 49, 53, 58};
// Written out in full, like the lists after it, because L and L8 begin the ladder at id 1 or 8 and
// these kinds start higher up.
constexpr uint32_t rates_53[] = {20, 24, 26, 28, 30, 34, 36, 40, 48, 50, 53};
constexpr uint32_t rates_54[] = {14, 16, 18, 20, 24, 26, 28, 30, 34, 36, 37};
constexpr uint32_t rates_55[] = {20, 24, 26, 28, 30, 34, 36, 43, 48, 53, 63, 106, 117, 120};
constexpr uint32_t rates_56[] = {20, 26, 28, 30, 34, 36, 40, 48, 53, 56, 108, 160};
constexpr uint32_t rates_58[] = {20, 24, 26, 28, 30, 34, 36, 40, 48, 49};
constexpr uint32_t rates_61[] = {20, 26, 28, 30, 34, 36, 40, 48, 53};

// The extended rate mode (1): rates appended, or a list that replaces the base list.
constexpr uint32_t mode_1_29[] = {106, 117, 123, 128};
constexpr uint32_t mode_1_56[] = {176};
// Has to replace rates_55, since appending could not remove an entry: id 117 is gone in the
// extended mode, while 128, 140 and 169 are new.
constexpr uint32_t mode_1_55[] = {20, 24, 26, 28, 30, 34, 36, 43, 48, 53, 63, 106, 120, 128, 140, 169};
// Rates the extended mode appends only with the option "Dual-edge sampling".
constexpr uint32_t option_25[] = {106, 117, 123};
constexpr uint32_t option_35[] = {53};
constexpr uint32_t option_53[] = {59, 63};
constexpr uint32_t option_58[] = {53, 58};

using ids = std::span<const uint32_t>;

// The spans are applied from top to bottom: the base list, its replacement by revision, then in
// mode 1 the replacement, the appended rates and those tied to the option. An empty span skips its
// step, except for `base`.
struct rates_row {
    ids base;                // empty: the kind has no internal rates
    version_t base_revision; // from this board revision on, `base_from_revision` (where given)
    ids base_from_revision;
    // Takes the place of whichever base list the revision selected, so a row that filled both this
    // and `base_from_revision` would lose the revision's list in mode 1.
    ids mode_1_replace;
    ids mode_1_append;
    // Needs both the extended mode and the option; with either one missing these rates are left
    // out.
    ids mode_1_option_append;
    // Must be set by hand, as nothing derives it from the lists or checks it against them. Kind
    // 27, for example, shares rates_25, which ends with id 61, but has 53 here, and kind 4 has a
    // value without any list.
    uint32_t max_rate; // highest internal rate, independent of the lists
};

// clang-format off
// kind       base list, by revision   extended mode: replace, append   with dual-edge option   highest
constexpr rates_row rates[] = {
    /*  0 */ {{}, {}, {}, {}, {}, {}, 30},
    /*  1 */ {rates_1, {}, {}, {}, {}, {}, 34},
    /*  2 */ {rates_2, {}, {}, {}, {}, {}, 30},
    /*  3 */ {rates_1, {}, {}, {}, {}, {}, 34},
    /*  4 */ {{}, {}, {}, {}, {}, {}, 34},
    /*  5 */ {{}, {}, {}, {}, {}, {}, 30},
    /*  6 */ {{}, {}, {}, {}, {}, {}, 30},
    /*  7 */ {rates_7, {}, {}, {}, {}, {}, 37},
    /*  8 */ {rates_8, {}, {}, {}, {}, {}, 43},
    /*  9 */ {rates_7, {}, {}, {}, {}, {}, 37},
    /* 10 */ {{}, {}, {}, {}, {}, {}, 37},
    /* 11 */ {rates_11, {}, {}, {}, {}, {}, 39},
    /* 12 */ {rates_12, {}, {}, {}, {}, {}, 43},
    /* 13 */ {rates_13, {}, {}, {}, {}, {}, 53},
    /* 14 */ {rates_14, {}, {}, {}, {}, {}, 48},
    /* 15 */ {rates_12, {}, {}, {}, {}, {}, 43},
    /* 16 */ {rates_7, {}, {}, {}, {}, {}, 37},
    /* 17 */ {rates_7, {}, {}, {}, {}, {}, 37},
    /* 18 */ {rates_14, {}, {}, {}, {}, {}, 48},
    /* 19 */ {rates_19, {}, {}, {}, {}, {}, 36},
    /* 20 */ {rates_11, {}, {}, {}, {}, {}, 39},
    /* 21 */ {rates_21, {}, {}, {}, {}, {}, 48},
    /* 22 */ {rates_22, {}, {}, {}, {}, {}, 43},
    /* 23 */ {{}, {}, {}, {}, {}, {}, 48},
    /* 24 */ {rates_22, {}, {}, {}, {}, {}, 43},
    /* 25 */ {rates_25, {}, {}, {}, {}, option_25, 61},
    /* 26 */ {rates_13, {}, {}, {}, {}, {}, 53},
    /* 27 */ {rates_25, {}, {}, {}, {}, option_25, 53},
    /* 28 */ {rates_8, {}, {}, {}, {}, {}, 43},
    /* 29 */ {rates_29, {}, {}, {}, mode_1_29, {}, 63},
    /* 30 */ {rates_19, {}, {}, {}, {}, {}, 36},
    /* 31 */ {rates_31, {}, {}, {}, {}, {}, 150},
    /* 32 */ {rates_2, {}, {}, {}, {}, {}, 30},
    /* 33 */ {rates_33, {}, {}, {}, {}, {}, 53},
    /* 34 */ {rates_1, {}, {}, {}, {}, {}, 34},
    /* 35 */ {rates_14, {}, {}, {}, {}, option_35, 48},
    /* 36 */ {rates_36, {}, {}, {}, {}, {}, 117},
    /* 37 */ {rates_7, {}, {}, {}, {}, {}, 37},
    /* 38 */ {rates_14, {}, {}, {}, {}, {}, 48},
    /* 39 */ {{}, {}, {}, {}, {}, {}, 53},
    /* 40 */ {rates_31, {}, {}, {}, {}, {}, 150},
    /* 41 */ {rates_41, {}, {}, {}, {}, {}, 39},
    /* 42 */ {rates_25, {}, {}, {}, {}, option_25, 53},
    /* 43 */ {rates_33, {}, {}, {}, {}, {}, 53},
    /* 44 */ {rates_14, {}, {}, {}, {}, {}, 48},
    /* 45 */ {rates_13, {}, {}, {}, {}, {}, 53},
    /* 46 */ {rates_46, {}, {}, {}, {}, {}, 58},
    /* 47 */ {rates_22, {}, {}, {}, {}, {}, 43},
    /* 48 */ {rates_13, {}, {}, {}, {}, {}, 53},
    /* 49 */ {rates_49, {}, {}, {}, {}, {}, 117},
    /* 50 */ {rates_13, {}, {}, {}, {}, {}, 53},
    /* 51 */ {rates_51, {1, 2}, rates_51_from_1_2, {}, {}, {}, 49},
    /* 52 */ {rates_12, {}, {}, {}, {}, {}, 43},
    /* 53 */ {rates_53, {}, {}, {}, {}, option_53, 53},
    /* 54 */ {rates_54, {}, {}, {}, {}, {}, 37},
    /* 55 */ {rates_55, {}, {}, mode_1_55, {}, {}, 120},
    /* 56 */ {rates_56, {}, {}, {}, mode_1_56, {}, 160},
    /* 57 */ {rates_22, {}, {}, {}, {}, {}, 43},
    /* 58 */ {rates_58, {}, {}, {}, {}, option_58, 49},
    /* 59 */ {rates_55, {}, {}, mode_1_55, {}, {}, 120},
    /* 60 */ {{}, {}, {}, {}, {}, {}, 30},
    /* 61 */ {rates_61, {}, {}, {}, {}, {}, 53},
};
static_assert(std::size(rates) == settings_row_count, "one row per board kind, row 0 for the others");
// clang-format on

std::vector<qvx::input_range_t> range_ids(std::span<const uint8_t> list) {
    std::vector<qvx::input_range_t> out;
    // One place more than the list needs, so that input_range_table can append the extra range of
    // a later revision without a reallocation.
    out.reserve(list.size() + 1);
    for (uint8_t id : list)
        out.push_back(static_cast<qvx::input_range_t>(id));
    return out;
}

// An id without a known frequency counts as 0 Hz. It therefore passes any limit that is not
// negative and stays in the list.
double rate_hz(uint32_t id) {
    return qvx::sample_rate_hz(static_cast<qvx::sample_rate_t>(id)).value_or(0.0);
}

// The rank is spelled out so that the order 50 ohm, 100 ohm, 1 Mohm does not depend on the enum's
// values. Any other impedance comes last.
int impedance_rank(qvx::impedance_t impedance) {
    switch (impedance) {
    case qvx::impedance_t::ohm_50: return 0;
    case qvx::impedance_t::ohm_100: return 1;
    case qvx::impedance_t::ohm_1M: return 2;
    default: return 3;
    }
}

} // namespace

// Impedances of equal rank are compared by value. Without that step two different impedances of
// rank 3 would count as equivalent, and an ordered container would keep just one of them.
bool impedance_table_order::operator()(qvx::impedance_t a, qvx::impedance_t b) const {
    const int ra = impedance_rank(a), rb = impedance_rank(b);
    return ra != rb ? ra < rb : static_cast<uint32_t>(a) < static_cast<uint32_t>(b);
}

std::set<qvx::channel_t> supported_channels(qvx::board_type_t kind) {
    std::set<qvx::channel_t> out;
    const uint16_t mask = inputs[settings_row_of(kind)].channels;
    // The counter must be wider than the 16-bit mask: after 0x8000 it becomes 0x10000 and ends the
    // loop, where a uint16_t would wrap to 0 and loop forever.
    for (uint32_t bit = 1; bit <= 0x8000; bit <<= 1)
        if (mask & bit)
            out.insert(static_cast<qvx::channel_t>(bit));
    return out;
}

// Gives 4 for the mask 0xF, and 0 for kinds 23 and 60 as well as for values outside the tables, so
// callers must check before dividing by it.
int32_t channel_count(qvx::board_type_t kind) {
    return std::popcount(inputs[settings_row_of(kind)].channels);
}

int64_t samples_per_channel(qvx::board_type_t kind, int64_t memory_bytes) {
    // One position holds a sample of every channel. The first factor is widened to 64 bits so that
    // the product is computed in the type of `memory_bytes`.
    const int64_t bytes_per_position = int64_t{bytes_per_sample(kind)} * channel_count(kind);
    // A kind without channels gives 0 here instead of a division by zero. Otherwise an incomplete
    // last position is dropped: with 2 channels of 2 bytes, 1002 bytes hold 250 samples per
    // channel.
    return bytes_per_position == 0 ? 0 : memory_bytes / bytes_per_position;
}

std::set<qvx::coupling_t> supported_couplings(qvx::board_type_t kind, qvx::version_t board_revision) {
    const auto& row = inputs[settings_row_of(kind)];
    uint8_t mask = row.couplings;
    // The test is for equality, so later revisions fall back to the row's own mask.
    if (row.coupling_override && board_revision == row.coupling_override->revision)
        mask = row.coupling_override->couplings;
    std::set<qvx::coupling_t> out;
    for (uint8_t bit : {ac, dc, gnd})
        if (mask & bit)
            out.insert(static_cast<qvx::coupling_t>(bit));
    return out;
}

// Goes through the full set, so the exception for a single revision applies here in the same way.
bool supports_coupling(qvx::board_type_t kind, qvx::coupling_t coupling, qvx::version_t board_revision) {
    return supported_couplings(kind, board_revision).contains(coupling);
}

input_range_table_t input_range_table(qvx::board_type_t kind, bool alternate_ranges, qvx::version_t board_revision) {
    const range_rule& rule = inputs[settings_row_of(kind)].ranges;
    // Decided once for the whole table: either every impedance gains the extra range or none does.
    const bool extra = rule.extra_from && board_revision >= *rule.extra_from;
    input_range_table_t table;
    for (const auto& list : alternate_ranges ? rule.alternate : rule.normal) {
        // A reference to the stored list, so that the push_back below changes the table and not a
        // copy.
        auto& ranges = table[list.impedance] = range_ids(list.ranges);
        if (extra)
            ranges.push_back(
                static_cast<qvx::input_range_t>(alternate_ranges ? rule.extra_alternate : rule.extra_normal));
    }
    return table;
}

std::vector<qvx::impedance_t> supported_impedances(qvx::board_type_t kind) {
    std::vector<qvx::impedance_t> out;
    // The revision can be left at its default because a later one lengthens existing lists and
    // adds no impedance. The normal table is read, so the answer does not reflect the alternate
    // option.
    for (const auto& [impedance, ranges] : input_range_table(kind, false, {}))
        out.push_back(impedance);
    return out;
}

std::vector<qvx::input_range_t> supported_input_ranges(qvx::board_type_t kind, qvx::impedance_t impedance,
                                                       bool alternate_ranges, qvx::version_t board_revision) {
    // Not const, so that the list found can be moved out of this local table instead of copied.
    auto table = input_range_table(kind, alternate_ranges, board_revision);
    // find is used because operator[] would insert an empty entry for an impedance the kind does
    // not have. Such an impedance gives an empty list.
    const auto it = table.find(impedance);
    return it == table.end() ? std::vector<qvx::input_range_t>{} : std::move(it->second);
}

bool supports_input_range(qvx::board_type_t kind, qvx::input_range_t range, qvx::impedance_t impedance,
                          bool alternate_ranges, qvx::version_t board_revision) {
    const auto ranges = supported_input_ranges(kind, impedance, alternate_ranges, board_revision);
    // An impedance the kind lacks leaves nothing to search, so the answer is false and not an
    // error.
    return std::find(ranges.begin(), ranges.end(), range) != ranges.end();
}

std::set<qvx::ext_trigger_range_t>
supported_external_trigger_ranges(qvx::board_type_t kind, qvx::version_t fpga_version, qvx::version_t cpld_version) {
    const trigger_rule& rule = triggers[settings_row_of(kind)];
    uint8_t mask = rule.before;
    // For kind 16, FPGA version 1.1 selects range 0 alone, and 1.2 selects ranges 0 and 2.
    switch (rule.changes) {
    case trigger_rule::by::unknown:
        // Reached for row 0, and so for any value outside the tables, and for kind 60. Callers
        // that may hold such a kind must be ready for the exception.
        throw std::runtime_error("Invalid board type in qvu::supported_external_trigger_ranges");
    case trigger_rule::by::nothing: break;
    case trigger_rule::by::fpga: mask = fpga_version >= rule.from ? rule.after : rule.before; break;
    case trigger_rule::by::cpld: mask = cpld_version >= rule.from ? rule.after : rule.before; break;
    }
    std::set<qvx::ext_trigger_range_t> out;
    // Five ranges are defined above, bits 0 to 4; the loop variable is also the enum value.
    for (uint32_t range = 0; range < 5; ++range)
        if (mask & (1u << range))
            out.insert(static_cast<qvx::ext_trigger_range_t>(range));
    return out;
}

std::vector<external_clock_range_t> supported_external_clock_frequencies(qvx::board_type_t kind) {
    const auto entries = clocks[settings_row_of(kind)];
    // An empty row is an error here, unlike in the channel and input range queries, so a caller
    // does not get an empty list back.
    if (entries.empty())
        throw std::runtime_error(fmt::format("Board type {} not present in {}", qvx::name_or_number(kind),
                                             "supported_external_clock_frequencies"));
    // A copy in table order that belongs to the caller.
    return {entries.begin(), entries.end()};
}

std::vector<qvx::sample_rate_t> supported_internal_sample_rates(qvx::board_type_t kind, int32_t rate_mode,
                                                                qvx::board_options_t options,
                                                                qvx::version_t board_revision,
                                                                std::optional<double> limit_hz) {
    const rates_row& row = rates[settings_row_of(kind)];
    // An empty base list alone marks a kind without internal rates, so filling only the other
    // lists of a row would still end in this exception.
    if (row.base.empty())
        throw std::runtime_error(fmt::format("Invalid board type in {}: {}", "qvu::supported_internal_sample_rates",
                                             qvx::name_or_number(kind)));
    ids base = row.base;
    // The list is checked for content first, because most rows leave the revision at its default,
    // which would otherwise match and select an empty list. Kind 51 has four rates at revision 1.1
    // and six from 1.2 on.
    if (!row.base_from_revision.empty() && board_revision >= row.base_revision)
        base = row.base_from_revision;
    // A copy that the steps below can edit, since the tables are constant.
    std::vector<uint32_t> list(base.begin(), base.end());
    // Any other mode value leaves the base list as it is.
    if (rate_mode == 1) {
        // Replacing must come before appending, since assign discards what the list holds.
        if (!row.mode_1_replace.empty())
            list.assign(row.mode_1_replace.begin(), row.mode_1_replace.end());
        list.insert(list.end(), row.mode_1_append.begin(), row.mode_1_append.end());
        // Kind 25 gains ids 106, 117 and 123 here; in mode 1 without the option it keeps its base
        // list.
        if (options.contains(qvx::dual_edge_sampling_option))
            list.insert(list.end(), row.mode_1_option_append.begin(), row.mode_1_option_append.end());
    }
    // The limit is applied last, so that it also covers the rates added for the extended mode.
    // Without a limit nothing is removed.
    if (limit_hz) {
        // A board that samples on both clock edges reaches twice its ADC clock in the extended mode.
        const bool both_edges = rate_mode == 1 && supports_dual_edge_sampling(kind, options, board_revision);
        // A limit of 250 MHz admits rates up to 500 MS/s when both edges are used.
        const double limit = both_edges ? 2 * *limit_hz : *limit_hz;
        // A rate equal to the limit stays. A low limit can remove everything, and the caller then
        // gets an empty list, not an exception.
        std::erase_if(list, [&](uint32_t id) { return rate_hz(id) > limit; });
    }
    std::vector<qvx::sample_rate_t> out;
    out.reserve(list.size());
    for (uint32_t id : list)
        out.push_back(static_cast<qvx::sample_rate_t>(id));
    return out;
}

// Does not throw for an unknown kind: row 0 supplies id 30, although the list query rejects the
// same kind. It takes neither mode nor options, so the limit is used as given, without doubling.
qvx::sample_rate_t max_internal_sample_rate(qvx::board_type_t kind, std::optional<double> limit_hz) {
    const uint32_t id = rates[settings_row_of(kind)].max_rate;
    // When the limit is below the kind's highest rate, the result is made from the limit itself
    // and is not checked against the kind's list. At equality the table's id is returned.
    if (limit_hz && rate_hz(id) > *limit_hz)
        return qvx::sample_rate_from_hz(*limit_hz);
    return static_cast<qvx::sample_rate_t>(id);
}

} // namespace qvu
