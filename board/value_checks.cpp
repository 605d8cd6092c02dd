// The value lists of the enumerations without name tables, and the conversions of the
// typed layer.
#include "board/value_checks.h"

#include <cstdint>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/api/board_parameters.h"

namespace qvx {
namespace {

using namespace qvxapi; // the parameter ids named in the lists below

// The entries are single bits and the check looks for an exact match, so flags have to be
// converted one at a time and joined afterwards: 0x1 | 0x8 gives 0x9, which is not listed and
// would raise.
constexpr uint32_t adma_flags[] = {0x1, 0x8, 0x10, 0x20, 0x800, 0x1000, 0x2000, 0x4000, 0x10000, 0x20000};
constexpr uint32_t aux_io_modes[] = {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 15, 13};
constexpr uint32_t bus_types[] = {0, 1, 2, 3, 4, 5};
// Some ids stand in more than one list: 0x10000009 here and in parameters, 0x1000002A and
// 0x10000046 here and in parameters_ul. A value is checked against the list of its own
// enumeration, so the overlap does not mix them.
constexpr uint32_t capabilities[] = {0x10000001, 0x10000009, 0x10000024, 0x10000025, 0x10000026, 0x10000027,
                                     0x1000002D, 0x1000002E, 0x1000002F, 0x10000033, capability::board_features,
                                     0x10000038, 0x1000002A, 0x1000002C, 0x1000002B, capability::pcie_link_speed,
                                     capability::pcie_link_width, 0x10000046, 0x10000071, 0x10000073, 0x10000074,
                                     0x10000075, 0x10000076, 0x10000077, 0x10000078, 0x10000079, 0x10000080, 0x10000072,
                                     0x10000086, 0x10000081, 0x10000082, 0x10000083, 0x10000084, 0x10000085};
constexpr uint32_t board_config_ids[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr uint32_t led_states[] = {0, 1};
constexpr uint32_t memory_sizes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
constexpr uint32_t oct_ibc_modes[] = {0, 1, 2};
constexpr uint32_t parameters[] = {0x10000009, 0x10000039, 0x10000040, 0x10000050, 0x10000051, 0x10000052, 0x10000042,
                                   0x10000041, 0x10000044, 0x10000045, 0x10000048, 0x10000049, 0x10000070, parameter::temperature,
                                   parameter::pack_mode, 0x10000043, parameter::api_trace, 0x10000093, 0x10000094, 0x10000095, 0x10000096,
                                   0x10000100, 0x10000101, parameter::api_log_clear, 0x10000103, 0x10000104, 0x10000105};
constexpr uint32_t parameters_ul[] = {0x10000002, 0x10000003, 0x10000014, 0x1000001A, 0x10000021, 0x10000022,
                                      0x1000002A, 0x10000046, parameter::dual_edge_sampling, 0x10000091, 0x10000092, 0x10000060,
                                      parameter::temperature, parameter::aux_in_buffers_per_trigger, 0x10000098, 0x1000001C, 0x10000101};
constexpr uint32_t dsp_module_types[] = {0xFFFF, 0x10000, 0x10001, 0x10002, 0x10003};
constexpr uint32_t dsp_parameters_u32[] = {0, 1, 2, 3, 4};
constexpr uint32_t fft_footers[] = {0, 1};
// An output format joined with this option, such as 0x1001, is in neither list, so the two must be
// converted separately and combined after to_c.
constexpr uint32_t fft_output_format_options[] = {0x1000};
constexpr uint32_t fft_output_formats[] = {0,     1,     0x101, 2,     0x102, 3,     4,     10,    11,    12,    0x400,
                                           0x401, 0x402, 0x403, 0x404, 0x405, 0x406, 0x407, 0x408, 0x409, 0x40A, 0x40B,
                                           0x40C, 0x40D, 0x40E, 0x40F, 0x410, 0x411, 0x412, 0x413, 0x414, 0x415};

// The highest unit code from_c accepts. It must follow power_unit_t, because the cast there relies
// on this bound and on no value list.
constexpr int32_t last_power_unit = 5;

} // namespace

// The list is a function-local static: it is built on the first call, under the language's
// thread-safe initialisation, and lives to the end of the program. Callers may therefore keep the
// reference, and static objects of other source files may call values<T>() during their own start.
#define QVX_DEFINE_VALUE_LIST(T, raw)                                                                                  \
    template <> const std::vector<T>& values<T>() {                                                                    \
        static const std::vector<T> list = value_list<T>(raw);                                                         \
        return list;                                                                                                   \
    }

// A new enumeration needs its raw array, a line here and a QVX_DECLARE_VALUE_LIST line in the
// header; the type and the array must belong together, as the raw numbers carry no type that could
// reveal a mix-up.
QVX_DEFINE_VALUE_LIST(adma_flag_t, adma_flags)
QVX_DEFINE_VALUE_LIST(aux_io_mode_t, aux_io_modes)
QVX_DEFINE_VALUE_LIST(bus_type_t, bus_types)
QVX_DEFINE_VALUE_LIST(capability_t, capabilities)
QVX_DEFINE_VALUE_LIST(board_config_id_t, board_config_ids)
QVX_DEFINE_VALUE_LIST(led_state_t, led_states)
QVX_DEFINE_VALUE_LIST(memory_size_t, memory_sizes)
QVX_DEFINE_VALUE_LIST(oct_ibc_mode_t, oct_ibc_modes)
QVX_DEFINE_VALUE_LIST(parameter_t, parameters)
QVX_DEFINE_VALUE_LIST(parameter_ul_t, parameters_ul)
QVX_DEFINE_VALUE_LIST(dsp_module_type_t, dsp_module_types)
QVX_DEFINE_VALUE_LIST(dsp_parameter_u32_t, dsp_parameters_u32)
QVX_DEFINE_VALUE_LIST(fft_footer_t, fft_footers)
QVX_DEFINE_VALUE_LIST(fft_output_format_option_t, fft_output_format_options)
QVX_DEFINE_VALUE_LIST(fft_output_format_t, fft_output_formats)

#undef QVX_DEFINE_VALUE_LIST

void throw_invalid_value(std::string_view direction, std::string_view subject, uint32_t value) {
    // The value is printed in decimal, so a rejected 0x10000 appears as 65536.
    throw qvx_error(return_code_t::invalid_data, fmt::format("[{}] Error: invalid {} {}", direction, subject, value));
}

// Splits the mask into its set bits and checks them singly: 0x5 gives the channels 0x1 and 0x4. A
// set bit that is no listed channel raises qvx_error, and mask 0 gives the empty set.
std::set<channel_t> c_conversion<std::set<channel_t>>::from_c(uint32_t mask) {
    std::set<channel_t> channels;
    for (unsigned bit = 0; bit < 32; ++bit)
        if (mask & (1u << bit))
            channels.insert(qvx::from_c<channel_t>(1u << bit));
    return channels;
}

// Ors the checked channel values together, so {0x1, 0x4} gives 0x5 and an empty set gives 0. An
// unlisted channel raises instead of leaking a stray bit into the mask.
uint32_t c_conversion<std::set<channel_t>>::to_c(std::set<channel_t> channels) {
    uint32_t mask = 0;
    for (const auto channel : channels)
        mask |= qvx::to_c(channel);
    return mask;
}

board_options_t c_conversion<board_options_t>::from_c(uint64_t mask) {
    board_options_t options;
    for (unsigned bit = 0; bit < 64; ++bit) {
        if (!(mask & (uint64_t{1} << bit)))
            continue;
        // The option enumerations are 32 bits wide, so the upper half is shifted down before the
        // cast: bit 35 becomes the high option 1 << 3. No list is consulted, which lets unknown
        // option bits survive the round trip.
        if (bit < 32)
            options.insert(static_cast<board_option_low_t>(1u << bit));
        else
            options.insert(static_cast<board_option_high_t>(1u << (bit - 32)));
    }
    return options;
}

uint64_t c_conversion<board_options_t>::to_c(const board_options_t& options) {
    uint64_t mask = 0;
    for (const auto& option : options) {
        // The alternative held by the variant tells which half the bit belongs to. The high value
        // is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
        // undefined: high option 0x8 returns to bit 35.
        if (const auto* low = std::get_if<board_option_low_t>(&option))
            mask |= static_cast<uint32_t>(*low);
        else
            mask |= uint64_t{static_cast<uint32_t>(std::get<board_option_high_t>(option))} << 32;
    }
    return mask;
}

board_config_value_t c_conversion<board_config_value_t>::from_c(uint64_t raw, board_config_id_t id) {
    // Most kinds use just the low half of the raw value; the option mask and the text address
    // below need all 64 bits and take raw itself.
    const auto low32 = static_cast<uint32_t>(raw);
    switch (static_cast<uint32_t>(id)) {
    case 1: return qvx::from_c<board_type_t>(low32);
    case 2:
    case 5:
    case 9: return low32;
    // The size code is the low byte; higher bits are dropped before the list check, so 0x112 is
    // read as code 0x12, which is 18.
    case 3: return qvx::from_c<memory_size_t>(low32 & 0xFFu);
    case 4: return qvx::from_c<board_options_t>(raw);
    case 6:
    case 7:
    case 8:
    case 10:
        // The date is packed as year in the upper 16 bits, then month and day in a byte each:
        // 0x07E5030F gives 2021, 3, 15. The constructor does not reject impossible dates; ok() on
        // the result tells.
        return std::chrono::year_month_day{std::chrono::year{static_cast<int>((low32 >> 16) & 0xFFFFu)},
                                           std::chrono::month{(low32 >> 8) & 0xFFu}, std::chrono::day{low32 & 0xFFu}};
    case 11: return qvx::from_c<bus_type_t>(low32 & 0xFFFFu);
    case 12: {
        // The board API hands the text over as an address in the raw value.
        const auto* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(raw));
        // The text is copied into the returned string, so the result does not depend on how long
        // the board API keeps its buffer.
        return std::string(text ? text : "");
    }
    // Id 0 is in board_config_ids and passes from_c<board_config_id_t>, but no kind of value
    // belongs to it, so it ends here.
    default: throw qvx_error(return_code_t::invalid_data, "Invalid board config value id");
    }
}

power_unit_t c_conversion<power_unit_t>::from_c(int32_t code) {
    // The code is signed, so negative values need their own test. It must come before the cast,
    // which would accept any number.
    if (code < 0 || code > last_power_unit)
        throw std::runtime_error("Invalid power unit in from_c");
    return static_cast<power_unit_t>(code);
}

int64_t channel_index(channel_t channel) {
    // This is a copy of the list; begin, end and the found iterator must all come from it for the
    // comparison and the subtraction to be valid.
    const auto list = values<channel_t>();
    const auto found = std::find(list.begin(), list.end(), channel);
    if (found == list.end())
        throw std::runtime_error("Channel is invalid, can't get index");
    // The result is a position and not the channel's bit: channel 0x4 stands third and gives 2.
    return found - list.begin();
}

} // namespace qvx
