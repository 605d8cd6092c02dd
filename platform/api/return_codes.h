/*
 * Keeps a table of status numbers, each paired with an identifier and a readable text, as a macro
 * that produces nothing until it is handed another macro to apply to each row. The second half of
 * the header does this once, turning the rows into typed constants in qvxapi::code and leaving the
 * texts out. The table macro stays defined afterwards, so an including file can expand the same
 * rows into something else, while the helper that builds the constants is undefined again. The
 * numbers have gaps, for example 522 is followed by 531 and 626 by 628, so a code minus 512 is not
 * a row's position in the table.
 */
#pragma once
// The board API's return codes, once, as data: the list the typed layer's enumeration and its
// texts are generated from, and the plain constants the emulated library answers with.
//
// 512 is the only success; 513 and 533 are what a caller answers for a missing library entry;
// 579 and 589 are the wait results that a buffer wait reports instead of a failure.

#include "platform/api/api_types.h"

// Every return code as X(code, key, display name), in ascending order of code. The keys are
// stored, not derived: several do not follow the display names.
#define QVX_RETURN_CODES(X)                                                                                            \
    X(512, success, "Success")                                                                                         \
    X(513, failed, "Failed")                                                                                           \
    X(514, access_denied, "Access denied")                                                                             \
    X(515, dma_channel_unavailable, "DMA channel unavailable")                                                         \
    X(516, dma_channel_invalid, "DMA channel invalid")                                                                 \
    X(517, dma_channel_type_error, "DMA channel type_error")                                                           \
    X(518, dma_in_progress, "DMA in progress")                                                                         \
    X(519, dma_done, "DMA done")                                                                                       \
    X(520, dma_paused, "DMA paused")                                                                                   \
    X(521, dma_not_paused, "DMA not paused")                                                                           \
    X(522, dma_command_invalid, "DMA command invalid")                                                                 \
    X(531, null_param, "NULL parameter")                                                                               \
    X(533, unsupported_function, "Unsupported function")                                                               \
    X(534, invalid_pci_space, "Invalid PCI space")                                                                     \
    X(535, invalid_iop_space, "Invalid IOP space")                                                                     \
    X(536, invalid_size, "Invalid size")                                                                               \
    X(537, invalid_address, "Invalid address")                                                                         \
    X(538, invalid_access_type, "Invalid access type")                                                                 \
    X(539, invalid_index, "Invalid index")                                                                             \
    X(543, invalid_register, "Invalid register")                                                                       \
    X(550, config_access_failed, "Config access failed")                                                               \
    X(551, invalid_device_info, "Invalid device info")                                                                 \
    X(552, no_active_driver, "No active driver")                                                                       \
    X(553, insufficient_resources, "Insufficient resources")                                                           \
    X(556, not_initialized, "Not initialized")                                                                         \
    X(558, invalid_power_state, "Invalid power state")                                                                 \
    X(559, power_down, "Powerdown")                                                                                    \
    X(561, not_support_this_channel, "Not support this channel")                                                       \
    X(562, no_action, "No action")                                                                                     \
    X(563, hs_not_supported, "HS not supported")                                                                       \
    X(565, vpd_not_enabled, "VPD not enabled")                                                                         \
    X(567, invalid_offset, "Invalid offset")                                                                           \
    X(569, pci_timeout, "PCI timeout")                                                                                 \
    X(572, invalid_handle, "Invalid handle")                                                                           \
    X(573, buffer_not_ready, "Buffer not ready")                                                                       \
    X(574, invalid_data, "Invalid data")                                                                               \
    X(575, do_nothing, "Do nothing")                                                                                   \
    X(576, dma_sgl_build_failed, "Dma SGL build failed")                                                               \
    X(577, pm_not_supported, "PM not supported")                                                                       \
    X(578, invalid_driver_version, "Invalid driver version")                                                           \
    X(579, wait_timeout, "Wait timeout")                                                                               \
    X(580, wait_canceled, "Wait canceled")                                                                             \
    X(581, buffer_too_small, "Buffer too small")                                                                       \
    X(582, buffer_overflow, "Buffer overflow")                                                                         \
    X(583, invalid_buffer, "Invalid buffer")                                                                           \
    X(584, invalid_records_per_buffer, "Invalid records per buffer")                                                   \
    X(585, dma_pending, "DMA pending")                                                                                 \
    X(586, lock_and_probe_pages_failed, "Lock and probe pages failed")                                                 \
    X(587, max_descriptors_exceeded, "Buffer requires too many descriptors")                                           \
    X(588, invalid_buffer_burst_length_alignment, "Buffer length must be multiple of burst length")                    \
    X(589, transfer_complete, "Transfer complete")                                                                     \
    X(590, pll_not_locked, "PLL not locked")                                                                           \
    X(591, not_supported_in_dual_channel_mode, "Not supported in dual channel mode")                                   \
    X(592, not_supported_in_quad_channel_mode, "Not supported in quad channel mode")                                   \
    X(593, file_io_error, "File I/O error")                                                                            \
    X(594, invalid_clock_frequency, "Invalid clock frequency")                                                         \
    X(595, invalid_skip_table, "Invalid skip table")                                                                   \
    X(596, invalid_dsp_module, "Invalid dsp module")                                                                   \
    X(597, des_only_supported_in_single_channel_mode, "DES only supported in single channel mode")                     \
    X(598, inconsistent_channel, "Inconsistent channel")                                                               \
    X(599, dsp_finite_records_per_acquisition, "DSP finite records per acquisition")                                   \
    X(600, not_enough_npt_footers, "Not enough NPT footers")                                                           \
    X(601, invalid_npt_footer, "Invalid NPT footer")                                                                   \
    X(602, oct_ignore_bad_clock_not_supported, "OCT ignore bad clock not supported")                                   \
    X(603, error1, "Error1")                                                                                           \
    X(604, error2, "Error2")                                                                                           \
    X(605, oct_no_trigger_detected, "OCT no trigger detected")                                                         \
    X(606, oct_trigger_too_fast, "OCT trigger too fast")                                                               \
    X(607, network_error, "Network error")                                                                             \
    X(608, fft_size_too_large, "FFT size too large")                                                                   \
    X(609, gpu_error, "GPU error")                                                                                     \
    X(610, acquisition_mode_only_supported_in_fifo_streaming, "Acquisition mode only supported in fifo streaming")     \
    X(611, interleave_not_supported_in_traditional_mode, "Interleave not supported in traditional mode")               \
    X(612, record_headers_not_supported, "Record headers not supported")                                               \
    X(613, record_footers_not_supported, "Record footers not supported")                                               \
    X(614, fast_buffer_lock_count_exceeded, "Fast buffer lock count exceeded")                                         \
    X(615, invalid_state_do_retry, "Invalid state do retry")                                                           \
    X(616, invalid_input_range, "Invalid input range")                                                                 \
    X(617, busy, "Busy")                                                                                               \
    X(618, no_rc_path_variable, "No RC path variable")                                                                 \
    X(619, on_fpga_fft_option_missing, "On-FPGA FFT Option Missing")                                                   \
    X(620, reference_clock_pll_not_locked, "Reference clock PLL not locked")                                           \
    X(621, adc_jesd_pll_not_locked, "ADC JESD PLL not locked")                                                         \
    X(622, adc_jesd_link_not_locked, "ADC JESD link not locked")                                                       \
    X(623, fpga_jesd_link_not_locked, "FPGA JESD link not locked")                                                     \
    X(624, invalid_firmware_for_qx53, "Invalid firmware for QX53")                                                     \
    X(625, hardware_removed, "Hardware removed")                                                                       \
    X(626, invalid_firmware_for_qx51, "Invalid firmware for QX51")                                                     \
    X(628, galvo_error, "Galvo error")

namespace qvxapi::code {

// Takes three parameters because each row passes three, though display is dropped here. The row
// X(579, wait_timeout, "Wait timeout") becomes inline constexpr RETURN_CODE wait_timeout = 579;
// with the semicolon supplied by this macro, since the rows have no separators of their own. The
// key is pasted in as the variable's name, so it has to be a valid C++ identifier and not a
// keyword. The number must convert implicitly to RETURN_CODE in a constant expression. With
// inline, the header can be included in several source files and each name still denotes one
// object across the program.
#define QVX_RETURN_CODE_CONSTANT(code, key, display) inline constexpr RETURN_CODE key = code;
// Expands the whole table at this point, so it has to stand after the helper's definition, before
// its #undef, and inside the namespace, which keeps short keys such as failed, busy and success
// out of the global scope. Two rows with the same key would stop the build as a redefinition, but
// two rows with the same number would compile here and give two names for one value. A new row
// needs a trailing backslash unless it is the last one; without it the table ends early. The
// compiler sees the expansion as one line, so an error in a row may be reported here.
QVX_RETURN_CODES(QVX_RETURN_CODE_CONSTANT)
#undef QVX_RETURN_CODE_CONSTANT

} // namespace qvxapi::code
