// The return-code table: every row as the board API documents it, printing by display name,
// and the failure for a code without a row.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/return_codes.h"

namespace {

// One expected row. The display text is what printing must produce; the key is the second accepted
// name and differs from the display text in more than case for some rows, such as 531 with "NULL
// parameter" and "null_param". Both pointers refer to string literals, which live as long as the
// program.
struct expected_code {
    // Raw number, cast to qvx::return_code_t by the tests. The numbers have gaps, such as 523 to
    // 530, so a code cannot serve as an index into the table.
    uint32_t code;
    const char* display;
    const char* key;
};

// Typed from the board API's list of result codes.
const std::vector<expected_code> documented_codes = {
    {512, "Success", "success"},
    {513, "Failed", "failed"},
    {514, "Access denied", "access_denied"},
    {515, "DMA channel unavailable", "dma_channel_unavailable"},
    {516, "DMA channel invalid", "dma_channel_invalid"},
    {517, "DMA channel type_error", "dma_channel_type_error"},
    {518, "DMA in progress", "dma_in_progress"},
    {519, "DMA done", "dma_done"},
    {520, "DMA paused", "dma_paused"},
    {521, "DMA not paused", "dma_not_paused"},
    {522, "DMA command invalid", "dma_command_invalid"},
    {531, "NULL parameter", "null_param"},
    {533, "Unsupported function", "unsupported_function"},
    {534, "Invalid PCI space", "invalid_pci_space"},
    {535, "Invalid IOP space", "invalid_iop_space"},
    {536, "Invalid size", "invalid_size"},
    {537, "Invalid address", "invalid_address"},
    {538, "Invalid access type", "invalid_access_type"},
    {539, "Invalid index", "invalid_index"},
    {543, "Invalid register", "invalid_register"},
    {550, "Config access failed", "config_access_failed"},
    {551, "Invalid device info", "invalid_device_info"},
    {552, "No active driver", "no_active_driver"},
    {553, "Insufficient resources", "insufficient_resources"},
    {556, "Not initialized", "not_initialized"},
    {558, "Invalid power state", "invalid_power_state"},
    {559, "Powerdown", "power_down"},
    {561, "Not support this channel", "not_support_this_channel"},
    {562, "No action", "no_action"},
    {563, "HS not supported", "hs_not_supported"},
    {565, "VPD not enabled", "vpd_not_enabled"},
    {567, "Invalid offset", "invalid_offset"},
    {569, "PCI timeout", "pci_timeout"},
    {572, "Invalid handle", "invalid_handle"},
    {573, "Buffer not ready", "buffer_not_ready"},
    {574, "Invalid data", "invalid_data"},
    {575, "Do nothing", "do_nothing"},
    {576, "Dma SGL build failed", "dma_sgl_build_failed"},
    {577, "PM not supported", "pm_not_supported"},
    {578, "Invalid driver version", "invalid_driver_version"},
    {579, "Wait timeout", "wait_timeout"},
    {580, "Wait canceled", "wait_canceled"},
    {581, "Buffer too small", "buffer_too_small"},
    {582, "Buffer overflow", "buffer_overflow"},
    {583, "Invalid buffer", "invalid_buffer"},
    {584, "Invalid records per buffer", "invalid_records_per_buffer"},
    {585, "DMA pending", "dma_pending"},
    {586, "Lock and probe pages failed", "lock_and_probe_pages_failed"},
    {587, "Buffer requires too many descriptors", "max_descriptors_exceeded"},
    {588, "Buffer length must be multiple of burst length", "invalid_buffer_burst_length_alignment"},
    {589, "Transfer complete", "transfer_complete"},
    {590, "PLL not locked", "pll_not_locked"},
    {591, "Not supported in dual channel mode", "not_supported_in_dual_channel_mode"},
    {592, "Not supported in quad channel mode", "not_supported_in_quad_channel_mode"},
    {593, "File I/O error", "file_io_error"},
    {594, "Invalid clock frequency", "invalid_clock_frequency"},
    {595, "Invalid skip table", "invalid_skip_table"},
    {596, "Invalid dsp module", "invalid_dsp_module"},
    {597, "DES only supported in single channel mode", "des_only_supported_in_single_channel_mode"},
    {598, "Inconsistent channel", "inconsistent_channel"},
    {599, "DSP finite records per acquisition", "dsp_finite_records_per_acquisition"},
    {600, "Not enough NPT footers", "not_enough_npt_footers"},
    {601, "Invalid NPT footer", "invalid_npt_footer"},
    {602, "OCT ignore bad clock not supported", "oct_ignore_bad_clock_not_supported"},
    {603, "Error1", "error1"},
    {604, "Error2", "error2"},
    {605, "OCT no trigger detected", "oct_no_trigger_detected"},
    {606, "OCT trigger too fast", "oct_trigger_too_fast"},
    {607, "Network error", "network_error"},
    {608, "FFT size too large", "fft_size_too_large"},
    {609, "GPU error", "gpu_error"},
    {610, "Acquisition mode only supported in fifo streaming", "acquisition_mode_only_supported_in_fifo_streaming"},
    {611, "Interleave not supported in traditional mode", "interleave_not_supported_in_traditional_mode"},
    {612, "Record headers not supported", "record_headers_not_supported"},
    {613, "Record footers not supported", "record_footers_not_supported"},
    {614, "Fast buffer lock count exceeded", "fast_buffer_lock_count_exceeded"},
    {615, "Invalid state do retry", "invalid_state_do_retry"},
    {616, "Invalid input range", "invalid_input_range"},
    {617, "Busy", "busy"},
    {618, "No RC path variable", "no_rc_path_variable"},
    {619, "On-FPGA FFT Option Missing", "on_fpga_fft_option_missing"},
    {620, "Reference clock PLL not locked", "reference_clock_pll_not_locked"},
    {621, "ADC JESD PLL not locked", "adc_jesd_pll_not_locked"},
    {622, "ADC JESD link not locked", "adc_jesd_link_not_locked"},
    {623, "FPGA JESD link not locked", "fpga_jesd_link_not_locked"},
    {624, "Invalid firmware for QX53", "invalid_firmware_for_qx53"},
    {625, "Hardware removed", "hardware_removed"},
    {626, "Invalid firmware for QX51", "invalid_firmware_for_qx51"},
    {628, "Galvo error", "galvo_error"},
};

// Prints one code to a new stream and returns the text even when the stream has failed, which lets
// a caller check that a failure wrote nothing. The fail state goes to *failed; the default null
// pointer means the caller does not want it.
std::string printed(qvx::return_code_t code, bool* failed = nullptr) {
    std::ostringstream os;
    os << code;
    if (failed)
        *failed = os.fail();
    return os.str();
}

} // namespace

TEST(ReturnCodes, TableHoldsEveryDocumentedRowInAscendingOrder) {
    const auto& table = qvx::names<qvx::return_code_t>();
    // The size checks are ASSERTs because the loop reads documented_codes at the table's index.
    // Both sides are held against the literal 89, so losing the same row from both would still be
    // seen.
    ASSERT_EQ(table.size(), 89u);
    ASSERT_EQ(documented_codes.size(), 89u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const auto& want = documented_codes[i];
        EXPECT_EQ(table[i].value, want.code);
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the comma inside them would split the vector into two macro arguments. The display name
        // must stand before the key.
        EXPECT_EQ(table[i].names, (std::vector<std::string>{want.display, want.key}));
        EXPECT_TRUE(table[i].wide_names.empty());
        // The first row has no predecessor to compare with. Strictly less also rules out a code
        // that is stored twice.
        if (i > 0) {
            EXPECT_LT(table[i - 1].value, table[i].value);
        }
    }
    // The ends are pinned as literals, independently of the typed rows above.
    EXPECT_EQ(table.front().value, 512u);
    EXPECT_EQ(table.back().value, 628u);
}

TEST(ReturnCodes, ValueListIsTheTableCodesInOrder) {
    // The value list must match the table in length and order, each code once. As before, the
    // length is asserted before the loop indexes both lists.
    const auto& list = qvx::values<qvx::return_code_t>();
    ASSERT_EQ(list.size(), documented_codes.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(static_cast<uint32_t>(list[i]), documented_codes[i].code) << "position " << i;
}

TEST(ReturnCodes, EveryCodePrintsItsDisplayName) {
    for (const auto& row : documented_codes) {
        // Starts as true, the opposite of the expected result, so the check below passes only if
        // printed() really stores the stream's state.
        bool failed = true;
        EXPECT_EQ(printed(static_cast<qvx::return_code_t>(row.code), &failed), row.display);
        EXPECT_FALSE(failed) << row.code;
    }
}

// Ties the named enumerators to their numbers. The other tests cast from raw numbers and would not
// notice if a name were moved to another value.
TEST(ReturnCodes, CodesWithARoleHaveTheirNamedEnumerators) {
    EXPECT_EQ(static_cast<uint32_t>(qvx::return_code_t::success), 512u);
    EXPECT_EQ(static_cast<uint32_t>(qvx::return_code_t::failed), 513u);
    EXPECT_EQ(static_cast<uint32_t>(qvx::return_code_t::unsupported_function), 533u);
    EXPECT_EQ(static_cast<uint32_t>(qvx::return_code_t::invalid_data), 574u);
    EXPECT_EQ(static_cast<uint32_t>(qvx::return_code_t::wait_timeout), 579u);
    EXPECT_EQ(static_cast<uint32_t>(qvx::return_code_t::transfer_complete), 589u);
    EXPECT_EQ(printed(qvx::return_code_t::success), "Success");
    EXPECT_EQ(printed(qvx::return_code_t::unsupported_function), "Unsupported function");
    // 624 is reached by a cast here: a code needs a row in the table to print, not an enumerator
    // used by name.
    EXPECT_EQ(printed(static_cast<qvx::return_code_t>(624)), "Invalid firmware for QX53");
}

TEST(ReturnCodes, CodeWithoutARowWritesNothingAndFails) {
    // 523, 540 and 627 fall into gaps inside the table, 511 and 629 lie just outside its ends, and
    // the rest are far away. A lookup that took the nearest row or computed an index from the
    // first code would print something for at least one of them.
    for (uint32_t code : {523u, 540u, 627u, 0u, 511u, 629u, 9999u, 0xFFFFFFFFu}) {
        // Starts as false so that the expected true has to come from the stream.
        bool failed = false;
        EXPECT_EQ(printed(static_cast<qvx::return_code_t>(code), &failed), "") << code;
        EXPECT_TRUE(failed) << code;
    }
}

// Display names and keys go into one set, so a key that equals another row's display name is
// caught too. The comparison is case-sensitive, which is why "Success" and "success" count as two
// names. With no clash the set holds 2 * 89 = 178 entries.
TEST(ReturnCodes, DisplayNamesAndKeysAreUnique) {
    std::set<std::string> seen;
    for (const auto& row : qvx::names<qvx::return_code_t>())
        for (const auto& name : row.names)
            EXPECT_TRUE(seen.insert(name).second) << name;
    EXPECT_EQ(seen.size(), 2 * 89u);
}
