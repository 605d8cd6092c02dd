// Board options: the low and high option tables, printing single options, and the order of an
// option set.
#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "board/board_options.h"

namespace {

// Both texts are names of the same bit. Their order matters, since printing uses the display text
// and expect_rows wants it first.
struct option_row {
    uint32_t value;
    std::string display;
    std::string key;
};

// Typed from the board API's list of options; bits 19 to 31 follow the numbering rule.
std::vector<option_row> documented_low_options() {
    // 0x80 appears twice because that bit has two pairs of names. Printing takes the first of
    // them, so these two rows can't be swapped.
    std::vector<option_row> rows = {
        {0x1, "Streaming DMA", "streaming_dma"},
        {0x2, "External clock", "external_clock"},
        {0x4, "Dual-port _memory", "dual_port_memory"},
        {0x8, "180MHz Oscillator", "oscillator_180MHz"},
        {0x10, "LVTTL external clock", "lvttl_ext_clock"},
        {0x20, "Software SPI", "sw_spi"},
        {0x40, "Alternate input ranges", "alt_input_ranges"},
        {0x80, "Variable rate 10MHz PLL", "variable_rate_10mhz_pll"},
        {0x80, "Multiple-frequency VCO", "multi_freq_vco"},
        {0x100, "2GHz ADC", "adc_2GHz"},
        {0x200, "Dual-edge sampling", "dual_edge_sampling"},
        {0x400, "dclk phase", "dclk_phase"},
        {0x800, "Wideband", "wideband"},
        {0x1000, "Low crosstalk", "low_crosstalk"},
        {0x2000, "On-FPGA FFT", "on_fpga_fft"},
        {0x4000, "Analog input", "analog_input"},
        {0x8000, "User calibration", "user_calibration"},
        {0x10000, "DAC output", "dac_output"},
        {0x20000, "DES calibration", "des_calibration"},
        {0x40000, "Export friendly", "export_friendly"},
    };
    // Adds 13 generated rows to the 20 typed ones, which makes 33 rows for 32 bits. The shift is
    // done on an unsigned 1 so that bit 31 is well defined.
    for (int bit = 19; bit <= 31; ++bit)
        rows.push_back({uint32_t{1} << bit, "Low option " + std::to_string(bit), "low_option_" + std::to_string(bit)});
    return rows;
}

std::vector<option_row> documented_high_options() {
    std::vector<option_row> rows;
    // Bit 15 is the only one with a name of its own; the rest follow the numbering rule.
    for (int bit = 0; bit <= 31; ++bit)
        rows.push_back(bit == 15 ? option_row{0x8000, "OEM FPGA", "oem_fpga"}
                                 : option_row{uint32_t{1} << bit, "High option " + std::to_string(bit),
                                              "high_option_" + std::to_string(bit)});
    return rows;
}

// Compares row by row, order included. A failed ASSERT leaves only this helper, so the caller goes
// on with its next table.
void expect_rows(const qvx::name_table_t& table, const std::vector<option_row>& expected) {
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(table[i].value, expected[i].value);
        EXPECT_EQ(table[i].names, (std::vector<std::string>{expected[i].display, expected[i].key}));
        EXPECT_TRUE(table[i].wide_names.empty());
    }
}

// The enum of the low half converts to the common option type on return, so low(512) and high(512)
// stay different options although the number is the same.
qvx::board_option_t low(uint32_t v) {
    return static_cast<qvx::board_option_low_t>(v);
}
qvx::board_option_t high(uint32_t v) {
    return static_cast<qvx::board_option_high_t>(v);
}

} // namespace

TEST(BoardOptions, TablesHoldEveryDocumentedRow) {
    {
        SCOPED_TRACE("low options");
        expect_rows(qvx::names<qvx::board_option_low_t>(), documented_low_options());
    }
    {
        SCOPED_TRACE("high options");
        expect_rows(qvx::names<qvx::board_option_high_t>(), documented_high_options());
    }
    // Literal counts, so that dropping a row from both the table and the generator above is still
    // noticed.
    EXPECT_EQ(qvx::names<qvx::board_option_low_t>().size(), 33u);
    EXPECT_EQ(qvx::names<qvx::board_option_high_t>().size(), 32u);
}

TEST(BoardOptions, OptionsPrintByTheFirstRowOfTheirHalf) {
    struct print_case {
        qvx::board_option_t option;
        std::string text; // empty: printing fails
    };
    // A value prints only if a row matches it exactly. 3 and 0x30000 each combine two bits and 0
    // has none, so these print nothing and fail the stream instead of being split into names.
    const std::vector<print_case> cases = {
        {low(128), "Variable rate 10MHz PLL"},
        {low(4), "Dual-port _memory"},
        {low(512), "Dual-edge sampling"},
        {low(0x80000000u), "Low option 31"},
        {low(0x80000), "Low option 19"},
        {high(32768), "OEM FPGA"},
        {high(16384), "High option 14"},
        {high(1), "High option 0"},
        {high(0x80000000u), "High option 31"},
        {low(3), ""},
        {low(0), ""},
        {high(0x30000), ""},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        os << c.option;
        EXPECT_EQ(os.str(), c.text);
        EXPECT_EQ(os.fail(), c.text.empty()) << c.text;
    }
    // Formatting through fmt is a separate entry point and must give the same text as the stream.
    EXPECT_EQ(fmt::format("{}", low(2)), "External clock");
}

TEST(BoardOptions, SetOrdersLowBeforeHighAndBitsAsUnsigned) {
    // low(0x80000000) stands before high(1), so the half is compared before the bits. It also
    // stands after low(0x40000000); a signed comparison would make it negative and put it first.
    const std::vector<qvx::board_option_t> in_order = {low(1),  low(512),    low(0x40000000u), low(0x80000000u),
                                                       high(1), high(32768), high(0x80000000u)};
    auto shuffled = in_order;
    // The seed is fixed so that a failing order can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        // Only the comparison of the set decides the result; the order of insertion must not show.
        const qvx::board_options_t set(shuffled.begin(), shuffled.end());
        EXPECT_EQ(std::vector<qvx::board_option_t>(set.begin(), set.end()), in_order);
    }

    // Written high first on purpose; the printed list comes out low first.
    const qvx::board_options_t two = {high(32768), low(512)};
    std::vector<std::string> printed;
    for (const auto& option : two)
        printed.push_back(fmt::format("{}", option));
    EXPECT_EQ(printed, (std::vector<std::string>{"Dual-edge sampling", "OEM FPGA"}));
}

// Reads back the display text as well as the key. For 0x80 this means four different texts that
// lead to the same bit, while printing gives only the first.
TEST(BoardOptions, EveryNameReadsBackAsItsBit) {
    for (const auto& row : documented_low_options())
        for (const auto& name : {row.display, row.key}) {
            // Many display texts contain blanks, such as "External clock", so the reader has to
            // take the whole text and not just the first word.
            std::istringstream is(name);
            // Zero has no row, so a read that stores nothing fails the value check.
            qvx::board_option_low_t option{};
            is >> option;
            EXPECT_FALSE(is.fail()) << name;
            EXPECT_EQ(static_cast<uint32_t>(option), row.value) << name;
        }
    for (const auto& row : documented_high_options())
        for (const auto& name : {row.display, row.key}) {
            std::istringstream is(name);
            qvx::board_option_high_t option{};
            is >> option;
            EXPECT_FALSE(is.fail()) << name;
            EXPECT_EQ(static_cast<uint32_t>(option), row.value) << name;
        }
}
