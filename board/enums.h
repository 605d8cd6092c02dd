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

namespace qvx {

enum class adma_mode_t : uint32_t {
    traditional = 0,
    continuous = 0x100,
    npt = 0x200,
    triggered_streaming = 0x400,
};

// Input channels, one bit each.
enum class channel_t : uint32_t {
    A = 0x1,
    B = 0x2,
    C = 0x4,
    D = 0x8,
    E = 0x10,
    F = 0x20,
    G = 0x40,
    H = 0x80,
    I = 0x100,
    J = 0x200,
    K = 0x400,
    L = 0x800,
    M = 0x1000,
    N = 0x2000,
    O = 0x4000,
    P = 0x8000,
};

enum class clock_edge_t : uint32_t { rising = 0, falling = 1 };

// Two sources share the value 2; it prints as "External".
enum class clock_source_t : uint32_t {
    internal = 1,
    external = 2,
    fast_external = 2,
    medium_external = 3,
    slow_external = 4,
    external_ac = 5,
    external_dc = 6,
    external_10mhz_ref = 7,
    internal_10mhz_ref = 8,
    external_10mhz_pxi = 10,
    internal_div_4 = 15,
    internal_div_5 = 16,
    master = 17,
    internal_set_vco = 18,
};

enum class coupling_t : uint32_t { ac = 1, dc = 2, gnd = 4 };

enum class ext_trigger_range_t : uint32_t {
    v5_50ohm = 0,
    v1_50ohm = 1,
    ttl = 2,
    v2v5_50ohm = 3,
    v5_300ohm = 4,
};

// Input impedances, bit flags.
enum class impedance_t : uint32_t {
    ohm_1M = 1,
    ohm_50 = 2,
    ohm_75 = 4,
    ohm_300 = 8,
    ohm_100 = 16,
};

enum class pack_mode_t : uint32_t { pack_default = 0, pack_8_bits = 1, pack_12_bits = 2 };

enum class trigger_operation_t : uint32_t {
    j = 0,
    k = 1,
    j_or_k = 2,
    j_and_k = 3,
    j_xor_k = 4,
    j_and_not_k = 5,
    not_j_and_k = 6,
};

enum class trigger_slope_t : uint32_t { positive = 1, negative = 2 };

enum class trigger_source_t : uint32_t {
    chan_a = 0,
    chan_b = 1,
    external = 2,
    disable = 3,
    chan_c = 4,
    chan_d = 5,
    chan_e = 6,
    chan_f = 7,
    chan_g = 8,
    chan_h = 9,
    chan_i = 10,
    chan_j = 11,
    chan_k = 12,
    chan_l = 13,
    chan_m = 14,
    chan_n = 15,
    chan_o = 16,
    chan_p = 17,
};

// On-board FFT window functions.
enum class dsp_window_t : uint32_t {
    none = 0,
    hanning = 1,
    hamming = 2,
    blackman = 3,
    blackman_harris = 4,
    bartlett = 5,
};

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
