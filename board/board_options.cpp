// The name tables of the low and high board options.
#include "board/board_options.h"

#include <fmt/format.h>

namespace qvx {
namespace {

// Bits 0 to 18 of the low half; bit 7 has two rows and prints as the first. The underscore in
// "Dual-port _memory" is the board API's own text.
constexpr name_row_data named_low_option_rows[] = {
    {1u << 0, "Streaming DMA", "streaming_dma"},
    {1u << 1, "External clock", "external_clock"},
    {1u << 2, "Dual-port _memory", "dual_port_memory"},
    {1u << 3, "180MHz Oscillator", "oscillator_180MHz"},
    {1u << 4, "LVTTL external clock", "lvttl_ext_clock"},
    {1u << 5, "Software SPI", "sw_spi"},
    {1u << 6, "Alternate input ranges", "alt_input_ranges"},
    {1u << 7, "Variable rate 10MHz PLL", "variable_rate_10mhz_pll"},
    {1u << 7, "Multiple-frequency VCO", "multi_freq_vco"},
    {1u << 8, "2GHz ADC", "adc_2GHz"},
    {1u << 9, "Dual-edge sampling", "dual_edge_sampling"},
    {1u << 10, "dclk phase", "dclk_phase"},
    {1u << 11, "Wideband", "wideband"},
    {1u << 12, "Low crosstalk", "low_crosstalk"},
    {1u << 13, "On-FPGA FFT", "on_fpga_fft"},
    {1u << 14, "Analog input", "analog_input"},
    {1u << 15, "User calibration", "user_calibration"},
    {1u << 16, "DAC output", "dac_output"},
    {1u << 17, "DES calibration", "des_calibration"},
    {1u << 18, "Export friendly", "export_friendly"},
};
constexpr unsigned first_unnamed_low_bit = 19;

// The one named high option, bit 15 of the high half (mask bit 47).
constexpr unsigned oem_fpga_bit = 15;

name_row_t numbered_row(unsigned bit, const char* display_prefix, const char* key_prefix) {
    return name_row_t{1u << bit, {fmt::format("{}{}", display_prefix, bit), fmt::format("{}{}", key_prefix, bit)}, {}};
}

} // namespace

template <> const name_table_t& names<board_option_low_t>() {
    static const name_table_t table = [] {
        auto rows = make_name_table(named_low_option_rows);
        for (unsigned bit = first_unnamed_low_bit; bit < 32; ++bit)
            rows.push_back(numbered_row(bit, "Low option ", "low_option_"));
        return rows;
    }();
    return table;
}

template <> const name_table_t& names<board_option_high_t>() {
    static const name_table_t table = [] {
        name_table_t rows;
        for (unsigned bit = 0; bit < 32; ++bit)
            rows.push_back(bit == oem_fpga_bit ? name_row_t{1u << bit, {"OEM FPGA", "oem_fpga"}, {}}
                                               : numbered_row(bit, "High option ", "high_option_"));
        return rows;
    }();
    return table;
}

std::ostream& operator<<(std::ostream& os, const board_option_t& option) {
    return std::visit([&os](auto value) -> std::ostream& { return os << value; }, option);
}

} // namespace qvx
