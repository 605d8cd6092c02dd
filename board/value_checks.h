#pragma once
// The checks and conversions of every value that crosses the board API boundary.
//
// `values<T>()` is the list of board API values the program knows for enumeration T, in a fixed
// order that callers may walk (AutoDMA modes, trigger operations, slopes, FFT windows) and in
// which `channel_index` counts. `from_c<T>` checks a value that comes from the board API,
// `to_c<T>` one that goes to it: a listed value passes unchanged, any other raises qvx_error 574
// ("Invalid data") with a text such as "[to_c] Error: invalid channel 3". The compound
// conversions turn channel masks into channel sets, the 64-bit option mask into an option set,
// and raw board configuration values into typed ones.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/variant.hpp>

#include "board/board_kinds.h"
#include "board/board_options.h"
#include "board/enums.h"
#include "board/input_ranges.h"
#include "board/qvx_error.h"
#include "board/return_codes.h"
#include "board/sample_rates.h"
#include "board/versions.h"

QVX_DECLARE_VALUE_LIST(adma_flag_t);
QVX_DECLARE_VALUE_LIST(aux_io_mode_t);
QVX_DECLARE_VALUE_LIST(bus_type_t);
QVX_DECLARE_VALUE_LIST(capability_t);
QVX_DECLARE_VALUE_LIST(board_config_id_t);
QVX_DECLARE_VALUE_LIST(led_state_t);
QVX_DECLARE_VALUE_LIST(memory_size_t);
QVX_DECLARE_VALUE_LIST(oct_ibc_mode_t);
QVX_DECLARE_VALUE_LIST(parameter_t);
QVX_DECLARE_VALUE_LIST(parameter_ul_t);
QVX_DECLARE_VALUE_LIST(dsp_module_type_t);
QVX_DECLARE_VALUE_LIST(dsp_parameter_u32_t);
QVX_DECLARE_VALUE_LIST(fft_footer_t);
QVX_DECLARE_VALUE_LIST(fft_output_format_option_t);
QVX_DECLARE_VALUE_LIST(fft_output_format_t);

namespace qvx {

// A board configuration value, by the kind its configuration id gives it.
using board_config_value_t = boost::variant<board_type_t,                // id 1
                                            memory_size_t,               // id 3
                                            board_options_t,             // id 4
                                            uint32_t,                    // ids 2, 5, 9
                                            std::chrono::year_month_day, // ids 6, 7, 8, 10
                                            bus_type_t,                  // id 11
                                            std::string>;                // id 12

// How the checks of enumeration T name it in their texts, and in which directions it is checked.
struct check_rule {
    std::string_view subject; // "[{}] Error: invalid <subject> {}"
    bool from = false;        // from_c<T> exists: the value comes from the board API
    bool to = false;          // to_c<T> exists: the value goes to the board API
};

template <class T> inline constexpr check_rule check_rule_of{};

template <> inline constexpr check_rule check_rule_of<board_type_t>{"board type", true, false};
template <> inline constexpr check_rule check_rule_of<channel_t>{"channel", true, true};
template <> inline constexpr check_rule check_rule_of<return_code_t>{"return code", true, true};
template <> inline constexpr check_rule check_rule_of<board_config_id_t>{"config database ID", true, true};
template <> inline constexpr check_rule check_rule_of<dsp_module_type_t>{"DSP module type", true, false};
template <> inline constexpr check_rule check_rule_of<memory_size_t>{"memory size", true, false};
template <> inline constexpr check_rule check_rule_of<bus_type_t>{"bus type", true, false};
template <> inline constexpr check_rule check_rule_of<adma_flag_t>{"AutoDMA flag", false, true};
template <> inline constexpr check_rule check_rule_of<adma_mode_t>{"AutoDMA mode", false, true};
template <> inline constexpr check_rule check_rule_of<aux_io_mode_t>{"AUX I/O mode", false, true};
template <> inline constexpr check_rule check_rule_of<coupling_t>{"coupling", false, true};
template <> inline constexpr check_rule check_rule_of<impedance_t>{"impedance", false, true};
template <> inline constexpr check_rule check_rule_of<input_range_t>{"input range", false, true};
template <> inline constexpr check_rule check_rule_of<pack_mode_t>{"pack mode", false, true};
template <> inline constexpr check_rule check_rule_of<parameter_t>{"parameter", false, true};
template <> inline constexpr check_rule check_rule_of<parameter_ul_t>{"parameter_ul", false, true};
template <> inline constexpr check_rule check_rule_of<sample_rate_t>{"sample rate ID", false, true};
template <> inline constexpr check_rule check_rule_of<trigger_slope_t>{"trigger slope", false, true};
template <> inline constexpr check_rule check_rule_of<trigger_source_t>{"trigger source", false, true};
template <> inline constexpr check_rule check_rule_of<dsp_parameter_u32_t>{"DSP parameter U32", false, true};
template <> inline constexpr check_rule check_rule_of<fft_output_format_t>{"FFT output format", false, true};
template <>
inline constexpr check_rule check_rule_of<fft_output_format_option_t>{"FFT output format option", false, true};
template <> inline constexpr check_rule check_rule_of<ext_trigger_range_t>{"external trigger range", false, true};
template <> inline constexpr check_rule check_rule_of<led_state_t>{"LED state", false, true};
template <> inline constexpr check_rule check_rule_of<capability_t>{"capability", false, true};
template <> inline constexpr check_rule check_rule_of<trigger_operation_t>{"trigger operation", false, true};
template <> inline constexpr check_rule check_rule_of<dsp_window_t>{"DSP window item", false, true};
template <> inline constexpr check_rule check_rule_of<clock_edge_t>{"clock edge", false, true};
template <> inline constexpr check_rule check_rule_of<clock_source_t>{"clock source", false, true};
template <> inline constexpr check_rule check_rule_of<oct_ibc_mode_t>{"OCT IBC mode", false, true};
template <> inline constexpr check_rule check_rule_of<fft_footer_t>{"FFT footer", false, true};

// Throws qvx_error 574 with "[<direction>] Error: invalid <subject> <value>".
[[noreturn]] void throw_invalid_value(std::string_view direction, std::string_view subject, uint32_t value);

template <class T> bool is_listed(T value) {
    const auto& list = values<T>();
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The conversions of T; specialised below. from_c<T>(args...) and to_c<T>(value) call them.
template <class T> struct c_conversion;

template <class T>
requires(check_rule_of<T>.from || check_rule_of<T>.to) struct c_conversion<T> {
    static T from_c(uint32_t value) requires(check_rule_of<T>.from) {
        if (!is_listed(static_cast<T>(value)))
            throw_invalid_value("from_c", check_rule_of<T>.subject, value);
        return static_cast<T>(value);
    }
    static uint32_t to_c(T value) requires(check_rule_of<T>.to) {
        if (!is_listed(value))
            throw_invalid_value("to_c", check_rule_of<T>.subject, static_cast<uint32_t>(value));
        return static_cast<uint32_t>(value);
    }
};

// Channel mask (A = 0x1 to P = 0x8000) and channel set.
template <> struct c_conversion<std::set<channel_t>> {
    static std::set<channel_t> from_c(uint32_t mask);
    static uint32_t to_c(std::set<channel_t> channels);
};

// The 64-bit option mask and the option set; every bit converts, both ways without loss.
template <> struct c_conversion<board_options_t> {
    static board_options_t from_c(uint64_t mask);
    static uint64_t to_c(const board_options_t& options);
};

// A raw board configuration value, read as the configuration id says; ids 0 and above 12 raise
// qvx_error 574 "Invalid board config value id". For id 12 the raw value is the address of a
// NUL-terminated text; a null address gives the empty text.
template <> struct c_conversion<board_config_value_t> {
    static board_config_value_t from_c(uint64_t raw, board_config_id_t id);
};

// A power monitor's unit code 0 to 5; any other raises std::runtime_error
// "Invalid power unit in from_c".
template <> struct c_conversion<power_unit_t> { static power_unit_t from_c(int32_t code); };

template <class T, class... Args>
auto from_c(Args&&... args) -> decltype(c_conversion<T>::from_c(std::forward<Args>(args)...)) {
    return c_conversion<T>::from_c(std::forward<Args>(args)...);
}

template <class T> auto to_c(const T& value) -> decltype(c_conversion<T>::to_c(value)) {
    return c_conversion<T>::to_c(value);
}

// The channel's position in values<channel_t>() (A = 0 to P = 15); std::runtime_error
// "Channel is invalid, can't get index" for any other value.
int64_t channel_index(channel_t channel);

} // namespace qvx
