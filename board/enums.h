#pragma once
// The board API's enumerations as the typed board layer sees them.
//
// Each enumerator's value is the board API's own number, so a value that passes its check
// crosses the boundary unchanged. The enumerations users see have name tables (printed by
// display name, read back by display name or key); the others only have value lists
// (board/value_checks.h). Board kinds, board options, input ranges, sample rates and return codes
// live in their own headers.

#include <cstdint>
#include <ostream>

#include "board/name_tables.h"

// Each enumeration with a name table is one list, X(enumerator, value, display name[, key[, wide
// display name]]) per row in table order: the enumeration and its name table (enums.cpp) are both
// generated from it, so that a value and its names cannot drift apart. A row without a key is
// printed only; a second row of one value is read but never printed.
// clang-format off
#define QVX_ADMA_MODE_ROWS(X) \
    X(traditional, 0x000, "Traditional", "traditional") \
    X(continuous, 0x100, "Continuous", "continuous") \
    X(npt, 0x200, "NPT", "npt") \
    X(triggered_streaming, 0x400, "Triggered streaming", "triggered_streaming")

#define QVX_CHANNEL_ROWS(X) \
    X(A, 0x0001, "A", "a") \
    X(B, 0x0002, "B", "b") \
    X(C, 0x0004, "C", "c") \
    X(D, 0x0008, "D", "d") \
    X(E, 0x0010, "E", "e") \
    X(F, 0x0020, "F", "f") \
    X(G, 0x0040, "G", "g") \
    X(H, 0x0080, "H", "h") \
    X(I, 0x0100, "I", "i") \
    X(J, 0x0200, "J", "j") \
    X(K, 0x0400, "K", "k") \
    X(L, 0x0800, "L", "l") \
    X(M, 0x1000, "M", "m") \
    X(N, 0x2000, "N", "n") \
    X(O, 0x4000, "O", "o") \
    X(P, 0x8000, "P", "p")

#define QVX_CLOCK_EDGE_ROWS(X) \
    X(rising, 0, "Rising", "rising") \
    X(falling, 1, "Falling", "falling")

#define QVX_CLOCK_SOURCE_ROWS(X) \
    X(internal, 1, "Internal", "internal") \
    X(external, 2, "External", "external") \
    X(fast_external, 2, "Fast external", "fast_external") \
    X(medium_external, 3, "Medium external", "medium_external") \
    X(slow_external, 4, "Slow external", "slow_external") \
    X(external_ac, 5, "External AC", "external_ac") \
    X(external_dc, 6, "External DC", "external_dc") \
    X(external_10mhz_ref, 7, "External 10MHz reference", "external_10mhz_ref") \
    X(internal_10mhz_ref, 8, "Internal 10MHz reference", "internal_10mhz_ref") \
    X(external_10mhz_pxi, 10, "External 10MHz PXI", "external_10mhz_pxi") \
    X(internal_div_4, 15, "Internal /4", "internal_div_4") \
    X(internal_div_5, 16, "Internal /5", "internal_div_5") \
    X(master, 17, "Master", "master") \
    X(internal_set_vco, 18, "Internal set VCO", "internal_set_vco")

#define QVX_COUPLING_ROWS(X) \
    X(ac, 1, "AC", "ac") \
    X(dc, 2, "DC", "dc") \
    X(gnd, 4, "GND", "gnd")

#define QVX_EXT_TRIGGER_RANGE_ROWS(X) \
    X(v5_50ohm, 0, "5V/50ohm", "5V_50ohm", u"5V/50\u2126") \
    X(v1_50ohm, 1, "1V/50ohm", "1V_50ohm", u"1V/50\u2126") \
    X(ttl, 2, "TTL", "ttl") \
    X(v2v5_50ohm, 3, "2.5V/50ohm", "2V5_50ohm", u"2.5V/50\u2126") \
    X(v5_300ohm, 4, "5V/300ohm", "5V_300ohm", u"5V/300\u2126")

#define QVX_IMPEDANCE_ROWS(X) \
    X(ohm_1M, 1, "1 MOhm", "1M_ohm", u"1 M\u2126") \
    X(ohm_50, 2, "50 Ohm", "50_ohm", u"50 \u2126") \
    X(ohm_75, 4, "75 Ohm", "75_ohm", u"75 \u2126") \
    X(ohm_300, 8, "300 Ohm", "300_ohm", u"300 \u2126") \
    X(ohm_100, 16, "100 Ohm", "100_ohm", u"100 \u2126")

#define QVX_PACK_MODE_ROWS(X) \
    X(pack_default, 0, "Default", "default") \
    X(pack_8_bits, 1, "8b/S") \
    X(pack_12_bits, 2, "12b/S")

#define QVX_TRIGGER_OPERATION_ROWS(X) \
    X(j, 0, "J", "j") \
    X(k, 1, "K", "k") \
    X(j_or_k, 2, "J OR K", "j_or_k") \
    X(j_and_k, 3, "J AND K", "j_and_k") \
    X(j_xor_k, 4, "J XOR K", "j_xor_k") \
    X(j_and_not_k, 5, "J AND NOT K", "j_and_not_k") \
    X(not_j_and_k, 6, "NOT J AND K", "not_j_and_k")

#define QVX_TRIGGER_SLOPE_ROWS(X) \
    X(positive, 1, "Positive", "positive") \
    X(negative, 2, "Negative", "negative")

#define QVX_TRIGGER_SOURCE_ROWS(X) \
    X(chan_a, 0, "Channel A", "chan_a") \
    X(chan_b, 1, "Channel B", "chan_b") \
    X(external, 2, "External", "external") \
    X(disable, 3, "Disabled", "disable") \
    X(chan_c, 4, "Channel C", "chan_c") \
    X(chan_d, 5, "Channel D", "chan_d") \
    X(chan_e, 6, "Channel E", "chan_e") \
    X(chan_f, 7, "Channel F", "chan_f") \
    X(chan_g, 8, "Channel G", "chan_g") \
    X(chan_h, 9, "Channel H", "chan_h") \
    X(chan_i, 10, "Channel I", "chan_i") \
    X(chan_j, 11, "Channel J", "chan_j") \
    X(chan_k, 12, "Channel K", "chan_k") \
    X(chan_l, 13, "Channel L", "chan_l") \
    X(chan_m, 14, "Channel M", "chan_m") \
    X(chan_n, 15, "Channel N", "chan_n") \
    X(chan_o, 16, "Channel O", "chan_o") \
    X(chan_p, 17, "Channel P", "chan_p")

#define QVX_DSP_WINDOW_ROWS(X) \
    X(none, 0, "None", "none") \
    X(hanning, 1, "Hann", "hanning") \
    X(hamming, 2, "Hamming", "hamming") \
    X(blackman, 3, "Blackman", "blackman") \
    X(blackman_harris, 4, "Blackman-Harris", "blackman_harris") \
    X(bartlett, 5, "Bartlett", "bartlett")
// clang-format on

#define QVX_ENUMERATOR(name, value, ...) name = value,

namespace qvx {

enum class adma_mode_t : uint32_t { QVX_ADMA_MODE_ROWS(QVX_ENUMERATOR) };

// Input channels, one bit each.
enum class channel_t : uint32_t { QVX_CHANNEL_ROWS(QVX_ENUMERATOR) };

enum class clock_edge_t : uint32_t { QVX_CLOCK_EDGE_ROWS(QVX_ENUMERATOR) };

// Two sources share the value 2; it prints as "External".
enum class clock_source_t : uint32_t { QVX_CLOCK_SOURCE_ROWS(QVX_ENUMERATOR) };

enum class coupling_t : uint32_t { QVX_COUPLING_ROWS(QVX_ENUMERATOR) };

enum class ext_trigger_range_t : uint32_t { QVX_EXT_TRIGGER_RANGE_ROWS(QVX_ENUMERATOR) };

// Input impedances, bit flags.
enum class impedance_t : uint32_t { QVX_IMPEDANCE_ROWS(QVX_ENUMERATOR) };

enum class pack_mode_t : uint32_t { QVX_PACK_MODE_ROWS(QVX_ENUMERATOR) };

enum class trigger_operation_t : uint32_t { QVX_TRIGGER_OPERATION_ROWS(QVX_ENUMERATOR) };

enum class trigger_slope_t : uint32_t { QVX_TRIGGER_SLOPE_ROWS(QVX_ENUMERATOR) };

enum class trigger_source_t : uint32_t { QVX_TRIGGER_SOURCE_ROWS(QVX_ENUMERATOR) };

// On-board FFT window functions.
enum class dsp_window_t : uint32_t { QVX_DSP_WINDOW_ROWS(QVX_ENUMERATOR) };
#undef QVX_ENUMERATOR

// Enumerations with value lists only; their values are the board API's.
enum class adma_flag_t : uint32_t {};
enum class aux_io_mode_t : uint32_t {};
enum class capability_t : uint32_t {};
enum class board_config_id_t : uint32_t {};
enum class memory_size_t : uint32_t {};
enum class oct_ibc_mode_t : uint32_t {};
enum class parameter_t : uint32_t {};
enum class parameter_ul_t : uint32_t {};
enum class dsp_module_type_t : uint32_t {};
enum class dsp_parameter_u32_t : uint32_t {};
enum class fft_footer_t : uint32_t {};
enum class fft_output_format_option_t : uint32_t {};
enum class fft_output_format_t : uint32_t {};

enum class led_state_t : uint32_t { off = 0, on = 1 };

enum class bus_type_t : uint32_t {
    undefined = 0,
    pci = 1,
    pcie = 2,
    thunderbolt = 3,
    usb = 4,
    oculink = 5,
};

// Units of the power monitor's readings.
enum class power_unit_t : uint32_t {
    millivolts = 0,
    millidegrees_celsius = 1,
    milliamperes = 2,
    microvolts = 3,
    microdegrees_celsius = 4,
    microamperes = 5,
};

// Writes "Undefined", "PCI", "PCIe", "Thunderbolt", "USB" or "OCuLink"; any other value writes
// nothing and sets failbit.
std::ostream& operator<<(std::ostream& os, bus_type_t bus);

} // namespace qvx

QVX_DECLARE_NAME_TABLE(adma_mode_t);
QVX_DECLARE_NAME_TABLE(channel_t);
QVX_DECLARE_NAME_TABLE(clock_edge_t);
QVX_DECLARE_NAME_TABLE(clock_source_t);
QVX_DECLARE_NAME_TABLE(coupling_t);
QVX_DECLARE_NAME_TABLE(ext_trigger_range_t);
QVX_DECLARE_NAME_TABLE(impedance_t);
QVX_DECLARE_NAME_TABLE(pack_mode_t);
QVX_DECLARE_NAME_TABLE(trigger_operation_t);
QVX_DECLARE_NAME_TABLE(trigger_slope_t);
QVX_DECLARE_NAME_TABLE(trigger_source_t);
QVX_DECLARE_NAME_TABLE(dsp_window_t);

QVX_DECLARE_VALUE_LIST(adma_mode_t);
QVX_DECLARE_VALUE_LIST(channel_t);
QVX_DECLARE_VALUE_LIST(clock_edge_t);
QVX_DECLARE_VALUE_LIST(clock_source_t);
QVX_DECLARE_VALUE_LIST(coupling_t);
QVX_DECLARE_VALUE_LIST(ext_trigger_range_t);
QVX_DECLARE_VALUE_LIST(impedance_t);
QVX_DECLARE_VALUE_LIST(pack_mode_t);
QVX_DECLARE_VALUE_LIST(trigger_operation_t);
QVX_DECLARE_VALUE_LIST(trigger_slope_t);
QVX_DECLARE_VALUE_LIST(trigger_source_t);
QVX_DECLARE_VALUE_LIST(dsp_window_t);

template <> struct fmt::formatter<qvx::bus_type_t> : fmt::ostream_formatter {};
