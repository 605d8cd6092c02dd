// The value lists and the checks and conversions of every value that crosses the board API
// boundary: failed checks with their exact messages, channel masks, 64-bit option masks, board
// configuration values by id, channel positions, power units and versions.
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/value_checks.h"

namespace {

using qvx::channel_t;

// Flattens a value list to plain numbers so that lists of different enum types can share one
// vector type and a mismatch prints as numbers. Order and repeats are kept: the expected list for
// clock_source_t holds 2 twice, and dropping repeats here would hide that.
template <class T> std::vector<uint32_t> listed() {
    std::vector<uint32_t> out;
    for (const auto value : qvx::values<T>())
        out.push_back(static_cast<uint32_t>(value));
    return out;
}

// Both ends are included, so range(0, 5) gives six numbers; a first above last gives an empty
// vector. Keep last below 0xFFFFFFFF, because v wraps to 0 after that value and the loop condition
// would hold for every v.
std::vector<uint32_t> range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> out;
    for (uint32_t v = first; v <= last; ++v)
        out.push_back(v);
    return out;
}

// Takes its argument by value and changes that copy, so the tables can list short offsets: 0x09
// becomes 0x10000009.
std::vector<uint32_t> plus_base(std::vector<uint32_t> ids) {
    for (auto& id : ids)
        id += 0x10000000;
    return ids;
}

// Appends without sorting, which the order checks rely on: for board_type_t the number 61 has to
// come between 56 and 57, just as the expected list spells it.
std::vector<uint32_t> concat(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The message of the qvx_error that `call` throws (code 574 expected), or what went wrong.
std::string invalid_data_message(const std::function<void()>& call) {
    // Every outcome becomes a string, so one comparison in the caller covers the exception type,
    // its code and its text. Handlers are tried from top to bottom, so the specific qvx_error
    // handler has to stay ahead of the general one.
    try {
        call();
    } catch (const qvx::qvx_error& e) {
        // A qvx_error with another code gets its number put in front, so even a correct text then
        // fails the comparison.
        if (e.code != qvx::return_code_t::invalid_data)
            return "code " + std::to_string(static_cast<uint32_t>(e.code)) + ": " + e.what();
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    // Reached only when the call returns normally. This text equals no expected message, so a
    // check that stops throwing fails its case.
    return "no exception";
}

// Counterpart of invalid_data_message for checks that throw a plain std::runtime_error. A
// qvx_error is caught first and prefixed, so the wrong exception type can't pass on matching text.
// An exception that is neither of the two leaves this function and reaches the test itself.
std::string runtime_error_message(const std::function<void()>& call) {
    try {
        call();
    } catch (const qvx::qvx_error& e) {
        return std::string("qvx_error: ") + e.what();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no exception";
}

// Casts without any check, which is how the tests build enum values outside the lists, such as
// as<channel_t>(3) with two channel bits set, and hand them to to_c.
template <class T> T as(uint32_t v) {
    return static_cast<T>(v);
}

// Every listed value passes the checks of T unchanged, in each direction T is checked in.
template <class T, bool from, bool to> void expect_listed_values_pass() {
    for (const auto value : qvx::values<T>()) {
        const auto raw = static_cast<uint32_t>(value);
        // The flags are template arguments so that if constexpr discards the unused branch at
        // compile time. A type checked in one direction then needs no conversion for the other; a
        // plain if would still have to compile both calls.
        if constexpr (from) {
            EXPECT_EQ(qvx::from_c<T>(raw), value) << raw;
        }
        if constexpr (to) {
            EXPECT_EQ(qvx::to_c(value), raw) << raw;
        }
    }
}

} // namespace

TEST(ValueChecks, EveryValueListHoldsItsDocumentedValuesInOrder) {
    // Both sides are held as raw numbers so that one table can cover many enum types; name only
    // labels a failure.
    struct list_case {
        const char* name;
        std::vector<uint32_t> actual;
        std::vector<uint32_t> expected;
    };
    // The expected numbers follow the order of each value list, not numeric order: aux_io_mode_t
    // has its even numbers first and ends with 15, 13. Vector equality compares length, order and
    // repeats, so a reordered list fails just as a missing value does.
    const std::vector<list_case> cases = {
        {"adma_mode_t", listed<qvx::adma_mode_t>(), {0, 0x100, 0x200, 0x400}},
        {"adma_flag_t",
         listed<qvx::adma_flag_t>(),
         {0x1, 0x8, 0x10, 0x20, 0x800, 0x1000, 0x2000, 0x4000, 0x10000, 0x20000}},
        {"aux_io_mode_t", listed<qvx::aux_io_mode_t>(), {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 15, 13}},
        {"board_type_t", listed<qvx::board_type_t>(), concat(range(1, 56), {61, 57, 58, 59, 60})},
        {"bus_type_t", listed<qvx::bus_type_t>(), range(0, 5)},
        {"capability_t", listed<qvx::capability_t>(),
         plus_base({0x01, 0x09, 0x24, 0x25, 0x26, 0x27, 0x2D, 0x2E, 0x2F, 0x33, 0x37, 0x38,
                    0x2A, 0x2C, 0x2B, 0x30, 0x31, 0x46, 0x71, 0x73, 0x74, 0x75, 0x76, 0x77,
                    0x78, 0x79, 0x80, 0x72, 0x86, 0x81, 0x82, 0x83, 0x84, 0x85})},
        {"channel_t",
         listed<channel_t>(),
         {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000}},
        {"clock_edge_t", listed<qvx::clock_edge_t>(), {0, 1}},
        {"clock_source_t", listed<qvx::clock_source_t>(), {1, 2, 2, 3, 4, 5, 6, 7, 8, 10, 15, 16, 17, 18}},
        {"coupling_t", listed<qvx::coupling_t>(), {1, 2, 4}},
        {"ext_trigger_range_t", listed<qvx::ext_trigger_range_t>(), range(0, 4)},
        {"board_config_id_t", listed<qvx::board_config_id_t>(), range(0, 12)},
        {"impedance_t", listed<qvx::impedance_t>(), {1, 2, 4, 8, 16}},
        {"input_range_t", listed<qvx::input_range_t>(),
         concat(concat(concat(range(1, 18), {33, 37, 40}), range(48, 89)), {96, 97, 98})},
        {"led_state_t", listed<qvx::led_state_t>(), {0, 1}},
        {"memory_size_t", listed<qvx::memory_size_t>(), range(0, 22)},
        {"oct_ibc_mode_t", listed<qvx::oct_ibc_mode_t>(), {0, 1, 2}},
        {"pack_mode_t", listed<qvx::pack_mode_t>(), {0, 1, 2}},
        {"parameter_t", listed<qvx::parameter_t>(),
         plus_base({0x09, 0x39, 0x40, 0x50, 0x51, 0x52, 0x42, 0x41,  0x44,  0x45,  0x48,  0x49,  0x70, 0x80,
                    0x72, 0x43, 0x90, 0x93, 0x94, 0x95, 0x96, 0x100, 0x101, 0x102, 0x103, 0x104, 0x105})},
        {"parameter_ul_t", listed<qvx::parameter_ul_t>(),
         plus_base(
             {0x02, 0x03, 0x14, 0x1A, 0x21, 0x22, 0x2A, 0x46, 0x47, 0x91, 0x92, 0x60, 0x80, 0x97, 0x98, 0x1C, 0x101})},
        {"trigger_operation_t", listed<qvx::trigger_operation_t>(), range(0, 6)},
        {"trigger_slope_t", listed<qvx::trigger_slope_t>(), {1, 2}},
        {"trigger_source_t", listed<qvx::trigger_source_t>(), range(0, 17)},
        {"dsp_module_type_t", listed<qvx::dsp_module_type_t>(), {0xFFFF, 0x10000, 0x10001, 0x10002, 0x10003}},
        {"dsp_parameter_u32_t", listed<qvx::dsp_parameter_u32_t>(), range(0, 4)},
        {"dsp_window_t", listed<qvx::dsp_window_t>(), range(0, 5)},
        {"fft_footer_t", listed<qvx::fft_footer_t>(), {0, 1}},
        {"fft_output_format_option_t", listed<qvx::fft_output_format_option_t>(), {0x1000}},
        {"fft_output_format_t", listed<qvx::fft_output_format_t>(),
         concat({0, 1, 0x101, 2, 0x102, 3, 4, 10, 11, 12}, range(0x400, 0x415))},
    };
    // EXPECT_EQ rather than ASSERT_EQ lets the loop go on after a mismatch, so one run reports
    // every wrong list by name.
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
    // The counts pin the longer lists a second time, apart from the tables, so adding a value
    // means changing both places.
    EXPECT_EQ(listed<qvx::capability_t>().size(), 34u);
    EXPECT_EQ(listed<qvx::parameter_t>().size(), 27u);
    EXPECT_EQ(listed<qvx::parameter_ul_t>().size(), 17u);
    // Ten numbers written out plus the 22 from 0x400 to 0x415, both included, make 32.
    EXPECT_EQ(listed<qvx::fft_output_format_t>().size(), 32u);
}

TEST(ValueChecks, EveryListedValuePassesUnchanged) {
    // The two flags are from and to. board_type_t and dsp_module_type_t are checked only when read
    // through from_c, three types in both directions, and the rest only when passed to to_c.
    expect_listed_values_pass<qvx::board_type_t, true, false>();
    expect_listed_values_pass<channel_t, true, true>();
    expect_listed_values_pass<qvx::return_code_t, true, true>();
    expect_listed_values_pass<qvx::board_config_id_t, true, true>();
    expect_listed_values_pass<qvx::dsp_module_type_t, true, false>();
    expect_listed_values_pass<qvx::adma_flag_t, false, true>();
    expect_listed_values_pass<qvx::adma_mode_t, false, true>();
    expect_listed_values_pass<qvx::aux_io_mode_t, false, true>();
    expect_listed_values_pass<qvx::coupling_t, false, true>();
    expect_listed_values_pass<qvx::impedance_t, false, true>();
    expect_listed_values_pass<qvx::input_range_t, false, true>();
    expect_listed_values_pass<qvx::pack_mode_t, false, true>();
    expect_listed_values_pass<qvx::parameter_t, false, true>();
    expect_listed_values_pass<qvx::parameter_ul_t, false, true>();
    // sample_rate_t, like return_code_t, has no entry in the table of expected lists, so this
    // shows that its listed values pass but not which values they are.
    expect_listed_values_pass<qvx::sample_rate_t, false, true>();
    expect_listed_values_pass<qvx::trigger_slope_t, false, true>();
    expect_listed_values_pass<qvx::trigger_source_t, false, true>();
    expect_listed_values_pass<qvx::dsp_parameter_u32_t, false, true>();
    expect_listed_values_pass<qvx::fft_output_format_t, false, true>();
    expect_listed_values_pass<qvx::fft_output_format_option_t, false, true>();
    expect_listed_values_pass<qvx::ext_trigger_range_t, false, true>();
    expect_listed_values_pass<qvx::led_state_t, false, true>();
    expect_listed_values_pass<qvx::capability_t, false, true>();
    expect_listed_values_pass<qvx::trigger_operation_t, false, true>();
    expect_listed_values_pass<qvx::dsp_window_t, false, true>();
    expect_listed_values_pass<qvx::clock_edge_t, false, true>();
    expect_listed_values_pass<qvx::clock_source_t, false, true>();
    expect_listed_values_pass<qvx::oct_ibc_mode_t, false, true>();
    expect_listed_values_pass<qvx::fft_footer_t, false, true>();
}

// Every check and conversion that refuses a value, with the exact message of its qvx_error 574.
TEST(ValueChecks, RefusedValuesRaiseInvalidDataWithTheirCheckText) {
    using qvx::from_c;
    using qvx::to_c;
    // The call is stored rather than run, so that it throws inside invalid_data_message and not
    // while the table is being built.
    struct refusal {
        std::function<void()> call;
        std::string message;
    };
    // Shared ending of every message in the table, including those without a function prefix; the
    // entries leave it out.
    const std::string tail = " failed with error Invalid data";
    // Many inputs sit just outside a list, such as board types 0 and 62 around 1 to 61, or in a
    // gap, such as clock source 9 between 8 and 10. Messages print the number in decimal, so
    // 0x10000 appears as 65536. Board configuration id 0 is itself a listed id that passes to_c,
    // yet it has no kind of value, so reading a value for it is refused like the unlisted id 13.
    const std::vector<refusal> cases = {
        {[] { to_c(as<channel_t>(3)); }, "[to_c] Error: invalid channel 3"},
        {[] { from_c<channel_t>(0); }, "[from_c] Error: invalid channel 0"},
        {[] { from_c<channel_t>(0x10000); }, "[from_c] Error: invalid channel 65536"},
        {[] { from_c<qvx::board_type_t>(0); }, "[from_c] Error: invalid board type 0"},
        {[] { from_c<qvx::board_type_t>(62); }, "[from_c] Error: invalid board type 62"},
        {[] { from_c<qvx::return_code_t>(9999); }, "[from_c] Error: invalid return code 9999"},
        {[] { to_c(as<qvx::return_code_t>(523)); }, "[to_c] Error: invalid return code 523"},
        {[] { from_c<qvx::board_config_id_t>(13); }, "[from_c] Error: invalid config database ID 13"},
        {[] { to_c(as<qvx::board_config_id_t>(13)); }, "[to_c] Error: invalid config database ID 13"},
        {[] { from_c<qvx::dsp_module_type_t>(0x10004); }, "[from_c] Error: invalid DSP module type 65540"},
        {[] { from_c<qvx::board_config_value_t>(uint64_t{0x17}, as<qvx::board_config_id_t>(3)); },
         "[from_c] Error: invalid memory size 23"},
        {[] { from_c<qvx::board_config_value_t>(uint64_t{0x6}, as<qvx::board_config_id_t>(11)); },
         "[from_c] Error: invalid bus type 6"},
        {[] { from_c<qvx::board_config_value_t>(uint64_t{0}, as<qvx::board_config_id_t>(1)); },
         "[from_c] Error: invalid board type 0"},
        {[] { to_c(as<qvx::adma_flag_t>(0x2)); }, "[to_c] Error: invalid AutoDMA flag 2"},
        {[] { to_c(as<qvx::adma_mode_t>(0x300)); }, "[to_c] Error: invalid AutoDMA mode 768"},
        {[] { to_c(as<qvx::aux_io_mode_t>(16)); }, "[to_c] Error: invalid AUX I/O mode 16"},
        {[] { to_c(as<qvx::coupling_t>(3)); }, "[to_c] Error: invalid coupling 3"},
        {[] { to_c(as<qvx::impedance_t>(3)); }, "[to_c] Error: invalid impedance 3"},
        {[] { to_c(as<qvx::input_range_t>(32)); }, "[to_c] Error: invalid input range 32"},
        {[] { to_c(as<qvx::pack_mode_t>(3)); }, "[to_c] Error: invalid pack mode 3"},
        {[] { to_c(as<qvx::parameter_t>(0x10000001)); }, "[to_c] Error: invalid parameter 268435457"},
        {[] { to_c(as<qvx::parameter_ul_t>(0x10000001)); }, "[to_c] Error: invalid parameter_ul 268435457"},
        {[] { to_c(as<qvx::sample_rate_t>(3)); }, "[to_c] Error: invalid sample rate ID 3"},
        {[] { to_c(as<qvx::trigger_slope_t>(0)); }, "[to_c] Error: invalid trigger slope 0"},
        {[] { to_c(as<qvx::trigger_source_t>(18)); }, "[to_c] Error: invalid trigger source 18"},
        {[] { to_c(as<qvx::dsp_parameter_u32_t>(5)); }, "[to_c] Error: invalid DSP parameter U32 5"},
        {[] { to_c(as<qvx::fft_output_format_t>(5)); }, "[to_c] Error: invalid FFT output format 5"},
        {[] { to_c(as<qvx::fft_output_format_option_t>(0x800)); },
         "[to_c] Error: invalid FFT output format option 2048"},
        {[] { to_c(as<qvx::ext_trigger_range_t>(5)); }, "[to_c] Error: invalid external trigger range 5"},
        {[] { to_c(as<qvx::led_state_t>(2)); }, "[to_c] Error: invalid LED state 2"},
        {[] { to_c(as<qvx::capability_t>(0x10000000)); }, "[to_c] Error: invalid capability 268435456"},
        {[] { to_c(as<qvx::trigger_operation_t>(7)); }, "[to_c] Error: invalid trigger operation 7"},
        {[] { to_c(as<qvx::dsp_window_t>(6)); }, "[to_c] Error: invalid DSP window item 6"},
        {[] { to_c(as<qvx::clock_edge_t>(2)); }, "[to_c] Error: invalid clock edge 2"},
        {[] { to_c(as<qvx::clock_source_t>(9)); }, "[to_c] Error: invalid clock source 9"},
        {[] { to_c(as<qvx::oct_ibc_mode_t>(3)); }, "[to_c] Error: invalid OCT IBC mode 3"},
        {[] { to_c(as<qvx::fft_footer_t>(2)); }, "[to_c] Error: invalid FFT footer 2"},
        {[] { from_c<std::set<channel_t>>(uint32_t{0x10003}); }, "[from_c] Error: invalid channel 65536"},
        {[] {
             // One valid and one invalid member: the message names the bad member, 3, and not the
             // combined mask. The reverse direction does likewise, as mask 0x10003 is refused for
             // its single bit 65536.
             to_c(std::set<channel_t>{channel_t::A, as<channel_t>(3)});
         },
         "[to_c] Error: invalid channel 3"},
        {[] { from_c<qvx::board_config_value_t>(uint64_t{5}, as<qvx::board_config_id_t>(0)); },
         "Invalid board config value id"},
        {[] { from_c<qvx::board_config_value_t>(uint64_t{5}, as<qvx::board_config_id_t>(13)); },
         "Invalid board config value id"},
        {[] { from_c<qvx::board_config_value_t>(uint64_t{5}, as<qvx::board_config_id_t>(0xFFFFFFFF)); },
         "Invalid board config value id"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(invalid_data_message(c.call), c.message + tail);
}

TEST(ValueChecks, ChannelIndexAndPowerUnitsRaiseRuntimeErrors) {
    // Written out by hand instead of taken from values<channel_t>(), so the expected positions
    // don't depend on the list's order. A must give 0 and P must give 15.
    const std::vector<channel_t> in_order = {
        channel_t::A, channel_t::B, channel_t::C, channel_t::D, channel_t::E, channel_t::F, channel_t::G, channel_t::H,
        channel_t::I, channel_t::J, channel_t::K, channel_t::L, channel_t::M, channel_t::N, channel_t::O, channel_t::P};
    for (std::size_t i = 0; i < in_order.size(); ++i)
        EXPECT_EQ(qvx::channel_index(in_order[i]), static_cast<int64_t>(i));
    // No bit, two bits, and one bit just past channel P: an index exists only for exactly one of
    // the sixteen channel bits.
    for (uint32_t bad : {0u, 3u, 0x10000u})
        EXPECT_EQ(runtime_error_message([&] { qvx::channel_index(as<channel_t>(bad)); }),
                  "Channel is invalid, can't get index");

    // The codes are signed here, unlike the uint32_t used for the enums above, which is why -1 can
    // be among the refused inputs below.
    for (int32_t code = 0; code <= 5; ++code)
        EXPECT_EQ(static_cast<int32_t>(qvx::from_c<qvx::power_unit_t>(code)), code);
    for (int32_t bad : {6, -1, 100})
        EXPECT_EQ(runtime_error_message([&] { qvx::from_c<qvx::power_unit_t>(bad); }), "Invalid power unit in from_c");
}

TEST(ValueChecks, ChannelMasksAndSetsConvertBothWays) {
    // An empty mask is a valid empty set, although from_c<channel_t>(0) refuses 0 as a single
    // channel.
    EXPECT_EQ(qvx::from_c<std::set<channel_t>>(uint32_t{0}), std::set<channel_t>{});
    // Bits 0 and 15 give A and P. The parentheses around the braced set are needed because the
    // preprocessor would otherwise split the macro arguments at its comma.
    EXPECT_EQ(qvx::from_c<std::set<channel_t>>(uint32_t{0x8001}), (std::set<channel_t>{channel_t::A, channel_t::P}));
    EXPECT_EQ(qvx::to_c(std::set<channel_t>{}), 0u);
    EXPECT_EQ(qvx::to_c(std::set<channel_t>{channel_t::C, channel_t::A}), 0x5u);
    // Goes through all 65536 masks. The size check proves one member for each set bit, and the way
    // back proves that they were the right bits. ASSERT stops at the first bad mask instead of
    // printing thousands of failures.
    for (uint32_t mask = 0; mask <= 0xFFFF; ++mask) {
        const auto channels = qvx::from_c<std::set<channel_t>>(mask);
        ASSERT_EQ(channels.size(), static_cast<std::size_t>(__builtin_popcount(mask))) << mask;
        ASSERT_EQ(qvx::to_c(channels), mask);
    }
}

TEST(ValueChecks, OptionMasksAndSetsConvertWithoutLoss) {
    using qvx::board_option_high_t;
    using qvx::board_option_low_t;
    // The lowest and highest bits, one from each 32-bit half. Bit 63 is bit 31 of the high half,
    // hence 0x80000000 as the high option below.
    const uint64_t ends = (uint64_t{1} << 63) | 1u;
    const auto options = qvx::from_c<qvx::board_options_t>(ends);
    EXPECT_EQ(options, (qvx::board_options_t{as<board_option_low_t>(0x1), as<board_option_high_t>(0x80000000u)}));
    EXPECT_EQ(qvx::to_c(options), ends);
    EXPECT_EQ(qvx::from_c<qvx::board_options_t>(uint64_t{0}), qvx::board_options_t{});
    EXPECT_EQ(qvx::to_c(qvx::board_options_t{}), 0u);
    // No bit is refused here, unlike channel masks. Sixty-four members also show that a low and a
    // high option with the same number, such as 0x8000 in both halves, stay distinct in the set.
    EXPECT_EQ(qvx::from_c<qvx::board_options_t>(~uint64_t{0}).size(), 64u);
    // Mask bit 47 is bit 15 of the high half, kept unshifted.
    EXPECT_EQ(qvx::from_c<qvx::board_options_t>(uint64_t{1} << 47),
              qvx::board_options_t{as<board_option_high_t>(0x8000)});

    // The fixed seed gives the same 2000 masks in every run, so a failure can be repeated.
    std::mt19937_64 random(2024);
    for (int i = 0; i < 2000; ++i) {
        const uint64_t mask = random();
        const auto set = qvx::from_c<qvx::board_options_t>(mask);
        ASSERT_EQ(set.size(), static_cast<std::size_t>(__builtin_popcountll(mask)));
        ASSERT_EQ(qvx::to_c(set), mask);
    }
}

TEST(ValueChecks, BoardConfigValuesByIdTakeTheirKind) {
    using namespace std::chrono;
    // The id goes through the unchecked cast, and it alone decides which alternative of the
    // variant comes back. The which() numbers below follow the order of those alternatives, so
    // reordering the variant breaks them.
    auto value = [](uint64_t raw, uint32_t id) {
        return qvx::from_c<qvx::board_config_value_t>(raw, as<qvx::board_config_id_t>(id));
    };
    // Fills the upper 32 bits to show that kinds held in the lower half ignore them.
    const uint64_t high_junk = uint64_t{0xABCD1234} << 32;

    const auto kind = value(high_junk | 29, 1);
    EXPECT_EQ(kind.which(), 0);
    EXPECT_EQ(boost::get<qvx::board_type_t>(kind), as<qvx::board_type_t>(29));

    for (uint32_t id : {2u, 5u, 9u}) {
        const auto number = value(high_junk | 0x12345678, id);
        EXPECT_EQ(number.which(), 3) << id;
        EXPECT_EQ(boost::get<uint32_t>(number), 0x12345678u) << id;
    }

    // Only the low byte counts for the memory size: 0x105 is read as 5, and 0xFF16 as 0x16, which
    // is 22, the last listed size. Checking the whole number would refuse both.
    const auto memory = value(0x105, 3);
    EXPECT_EQ(memory.which(), 1);
    EXPECT_EQ(boost::get<qvx::memory_size_t>(memory), as<qvx::memory_size_t>(5));
    EXPECT_EQ(boost::get<qvx::memory_size_t>(value(0xFF16, 3)), as<qvx::memory_size_t>(22));

    // Options use all 64 bits, so here the upper half has meaning: bit 63 must arrive as high
    // option 0x80000000.
    const auto options = value((uint64_t{1} << 63) | 0x200, 4);
    EXPECT_EQ(options.which(), 2);
    EXPECT_EQ(boost::get<qvx::board_options_t>(options),
              (qvx::board_options_t{as<qvx::board_option_low_t>(0x200), as<qvx::board_option_high_t>(0x80000000u)}));

    for (uint32_t id : {6u, 7u, 8u, 10u}) {
        // A date is packed with the year from bit 16 up, the month in bits 8 to 15 and the day in
        // bits 0 to 7, so 2024-10-05 is 0x07E80A05.
        const auto date = value(high_junk | (2024u << 16) | (10u << 8) | 5u, id);
        EXPECT_EQ(date.which(), 4) << id;
        EXPECT_EQ(boost::get<year_month_day>(date), (year_month_day{year{2024}, month{10}, day{5}})) << id;
    }
    // Dates are taken as the board stores them, unchecked.
    const auto odd = boost::get<year_month_day>(value((9999u << 16) | (13u << 8) | 0u, 7));
    // The parts are read back one by one because month 13 and day 0 form no real date;
    // year_month_day stores such fields as given.
    EXPECT_EQ(static_cast<int>(odd.year()), 9999);
    EXPECT_EQ(static_cast<unsigned>(odd.month()), 13u);
    EXPECT_EQ(static_cast<unsigned>(odd.day()), 0u);

    // Bit 16 is set, and 0x10002 as a whole is no listed bus type (0 to 5), so the higher bits
    // must be dropped before the check.
    const auto bus = value(0x10002, 11);
    EXPECT_EQ(bus.which(), 5);
    EXPECT_EQ(boost::get<qvx::bus_type_t>(bus), qvx::bus_type_t::pcie);

    // For id 12 the raw number is the address of a zero-terminated text. The array has to stay
    // alive while value() reads through that address; the result is a std::string compared by its
    // content.
    static const char text[] = "calibrated by line 3";
    const auto named = value(reinterpret_cast<uintptr_t>(text), 12);
    EXPECT_EQ(named.which(), 6);
    EXPECT_EQ(boost::get<std::string>(named), text);

    // A wrong alternative is refused by boost::get.
    EXPECT_THROW((void)boost::get<std::string>(value(7, 2)), boost::bad_get);
}

// A board that reports a null text address gives the empty text instead of a crash.
TEST(ValueChecks, NullTextAddressGivesTheEmptyText) {
    const auto named = qvx::from_c<qvx::board_config_value_t>(uint64_t{0}, as<qvx::board_config_id_t>(12));
    EXPECT_EQ(boost::get<std::string>(named), "");
}

TEST(ValueChecks, VersionsPrintAndCompareMajorFirst) {
    auto text = [](qvx::version_t v) {
        std::ostringstream os;
        os << v;
        return os.str();
    };
    EXPECT_EQ(text({3, 14}), "3.14");
    EXPECT_EQ(text({0, 0}), "0.0");
    // 4000000000 is above the largest signed 32-bit number, 2147483647, so printing through a
    // signed type would show a negative major number.
    EXPECT_EQ(text({4000000000u, 7}), "4000000000.7");
    // The minor number is far larger on the left, yet the major number decides; the minor counts
    // only when the majors are equal, as in the next check.
    EXPECT_LT((qvx::version_t{6, 99}), (qvx::version_t{7, 0}));
    EXPECT_LT((qvx::version_t{7, 0}), (qvx::version_t{7, 1}));
    EXPECT_EQ((qvx::version_t{2, 5}), (qvx::version_t{2, 5}));
    // The same rule from the other side, with a minor number so large that adding the two parts or
    // comparing the minor first would give the wrong order.
    EXPECT_GT((qvx::version_t{1, 0}), (qvx::version_t{0, 4000000000u}));
}
