// The on-board FFT back end: the FFT module's programming, the DMA of its spectra and the side
// files (dispersion compensation, background subtraction).
#include "acquisition/acquisition_fpga.h"

#include <bit>
#include <cstring>
#include <stdexcept>

#include <QCoreApplication>

#include "model/output_layouts.h"
#include "platform/api/board_parameters.h"
#include "platform/os/small_file.h"

namespace {

using namespace acquisition_detail;
namespace flag = qvxapi::transfer_flag;

// The text doubles as the translation key in the "AcquisitionManager" context, so callers pass the
// literal English message. Being noreturn, it can end a branch of a function that must return a
// value.
[[noreturn]] void fail(const char* text) {
    throw std::runtime_error(QCoreApplication::translate("AcquisitionManager", text).toStdString());
}

// The whole content of a side file that must hold `size` bytes, read only from a regular file of
// at most that size: a FIFO or a device chosen as the file is refused in words, never waited on.
std::vector<char> fpga_side_file(const std::string& path, uint64_t size, const char* invalid, const char* wrong_size) {
    // The expected size is also the read limit, so a file that is too long shows up as oversized
    // rather than being read in full. The tests below run from the most specific cause to the
    // least, so that the user gets the message that fits.
    const os::small_file_t file = os::read_small_file(path, size);
    if (file.oversized)
        fail(wrong_size);
    if (file.status == os::small_file_t::status_t::refused)
        throw std::runtime_error(QCoreApplication::translate("AcquisitionManager", invalid).toStdString() + ": " +
                                 path + ": " + file.why);
    if (!file.read())
        fail(invalid);
    // A file that is too short passes the limit, so the exact size is compared as well. With 8192
    // bytes expected, 8191 fails here and 8193 has already failed as oversized. Callers rely on
    // this when they copy without further bounds checks.
    if (file.text.size() != size)
        fail(wrong_size);
    return {file.text.begin(), file.text.end()};
}

} // namespace

namespace fpga_fft_detail {

Fft_configuration fft_settings(const SystemNode& node) {
    if (node.ffts.empty())
        fail("This board does not have any DSP module");
    const auto it = node.ffts.find(system_fft_key);
    return it == node.ffts.end() ? Fft_configuration{} : it->second;
}

qvx::dsp_handle_t first_module(qvx::board_handle_t board) {
    const auto modules = qvx::dsp_get_modules(board);
    if (modules.empty())
        fail("This board does not have any DSP module");
    return modules.front();
}

void check_fft_length(uint32_t record_length, uint32_t fft_length) {
    // A record of 1000 samples gives p = 1024, so an FFT length of 2048 passes and 1536 is
    // refused. The value is widened because a record above 2147483648 samples rounds up to
    // 4294967296, which 32 bits cannot hold; no non-zero length is a multiple of that, so it is
    // refused. A record length of 0 counts as 1.
    const uint64_t p = std::bit_ceil(uint64_t(record_length == 0 ? 1 : record_length));
    // A length of 0 is a multiple of everything, yet would post buffers of no bytes.
    if (fft_length == 0 || fft_length % p != 0)
        fail("Invalid FFT length");
}

std::vector<std::complex<float>> complex_window(const Fft_configuration& fft) {
    // The size of the generated window, not the settings, decides everything after it: the size
    // demanded of the dispersion file, both loops and the length of the result.
    const std::vector<float> w = qvx::dsp_generate_window_function(
        static_cast<qvx::dsp_window_t>(fft.window), fft.window_length_samples, fft.padding_length_samples);
    std::vector<std::complex<float>> window(w.size());
    if (fft.disp_comp_enabled) {
        // Each window sample needs one pair of 4-byte floats, real part first. A window of 2048
        // samples therefore needs a file of exactly 16384 bytes.
        const auto bytes =
            fpga_side_file(fft.disp_comp_file, 8 * uint64_t(w.size()), "Invalid Dispersion compensation file",
                           "Dispersion compensation file does not have the right size");
        for (size_t j = 0; j < w.size(); ++j) {
            // Copied rather than read through a cast pointer, since a char buffer gives no right
            // to be read as floats. A pair (0.5, -0.5) under a window value of 0.5 becomes (0.25,
            // -0.25).
            float pair[2];
            std::memcpy(pair, bytes.data() + 8 * j, 8); // little-endian, as the host
            window[j] = {pair[0] * w[j], pair[1] * w[j]};
        }
    } else {
        for (size_t j = 0; j < w.size(); ++j)
            window[j] = {w[j], 0.0f};
    }
    return window;
}

std::vector<int16_t> background_record(const std::string& path, uint32_t record_length) {
    const auto bytes = fpga_side_file(path, 2 * uint64_t(record_length), "Invalid Background subtraction file",
                                      "Background subtraction file does not have the right size");
    std::vector<int16_t> record(record_length);
    // A record length of 0 accepts an empty file, and an empty vector may hand memcpy a null
    // pointer, hence the guard. Otherwise the byte count equals the vector's size, because
    // fpga_side_file has already enforced it.
    if (!record.empty())
        std::memcpy(record.data(), bytes.data(), bytes.size());
    return record;
}

} // namespace fpga_fft_detail

using namespace fpga_fft_detail;

// Aborting and waiting go through the DSP calls, while posting and starting use the same calls as
// the time-domain back end.
void Acquisition_FPGA::abortCapture(qvx::board_handle_t board) {
    qvx::dsp_abort_capture(board);
}

data_layout_t Acquisition_FPGA::configure(const Board& board, const SystemNode& node,
                                          std::optional<uint64_t> /*syncbox_index*/, bool /*acquire_to_file*/) {
    const Fft_configuration fft = fft_settings(node);
    const Acquisition_configuration& acquire = node.acquire;
    const auto channels = enabled_channels(node, board.board_id);
    // Checked here too: a restart that skips setupProcessing still never posts empty buffers.
    check_fft_length(acquire.record_length, fft.length_samples);

    std::set<qvx::fft_output_format_option_t> options;
    if (fft.raw_plus_fft)
        options.insert(qvx::fft_output_format_option_t{flag::raw_plus_fft});

    // Chosen the same way as in setupProcessing, so the window and the background record
    // programmed there belong to the module set up here.
    const qvx::dsp_handle_t module = first_module(handle_of(board));
    // The FFT set-up returns the record size that the DMA must be armed with, so it has to come
    // before before_async_read. The configured record length is the input of the FFT, not the size
    // of what is transferred.
    const uint32_t samples_per_record =
        qvx::fft_setup(module, channels, acquire.record_length, fft.length_samples,
                       static_cast<qvx::fft_output_format_t>(uint32_t(fft.format.code)), options,
                       qvx::fft_footer_t{acquire.npt_footers ? 1u : 0u}, 0);

    // The custom slice and scale apply only to a known datapath of major version 1; for other
    // boards the setting is passed over without an error.
    if (board.fft_datapath && board.fft_datapath->major == 1 && fft.dp1_custom_scale_enable) {
        // Checked before the cast to 8 bits, where 256 would turn into 0 and select another slice
        // without notice.
        if (fft.dp1_custom_slice < 0 || fft.dp1_custom_slice > 255)
            throw std::runtime_error(
                QCoreApplication::translate("AcquisitionManager", "The custom slice %1 is not between 0 and 255")
                    .arg(fft.dp1_custom_slice)
                    .toStdString());
        qvx::fft_set_scaling_and_slicing(module, uint8_t(fft.dp1_custom_slice), fft.dp1_custom_scale);
    }
    if (fft.custom_gain_enable)
        qvx::fft_set_gain_and_offset(module, fft.custom_gain, fft.custom_offset);

    // The time-domain transfer's flags, and the FFT transfer's own.
    std::set<qvx::adma_flag_t> flags = transfer_flags(acquire);
    flags.insert(qvx::adma_flag_t{flag::fft_transfer});

    const int32_t offset = transfer_offset(acquire.pre_trigger_samples);
    // A finite acquisition is ended by the manager; the board runs until aborted. The product is
    // still checked, so that a count the manager could not hold is refused before arming.
    if (!acquire.infinite_acquisition)
        checked_product(acquire.records_per_buffer, acquire.buffers_per_acquisition);
    // The handle is looked up from the board record here as well. The mode goes in as configured,
    // since this back end ignores the sync device.
    qvx::before_async_read(handle_of(board), channels, offset, samples_per_record, acquire.records_per_buffer,
                           infinite_records, acquire.adma_mode, flags);

    // Only the FFT output options go into this set; the DMA flags do not, and the layout learns of
    // the footers through its own argument.
    sqvx::option_set_t layout_options;
    for (const auto option : options)
        layout_options.insert(static_cast<int32_t>(option));
    // Half the FFT length is the number of bins described per spectrum: a length of 2048 gives
    // 1024.
    return sqvx::fpga_fft_layout(sqvx::channel_set_t(channels), fft.length_samples / 2, acquire.records_per_buffer,
                                 uint32_t(fft.format.code), qvx::get_board_kind(handle_of(board)), layout_options,
                                 acquire.record_length, acquire.npt_footers);
}

void Acquisition_FPGA::postBuffer(qvx::board_handle_t board, void* data, uint32_t bytes) {
    qvx::post_async_buffer(board, data, bytes);
}

int32_t Acquisition_FPGA::getBuffer(qvx::board_handle_t board, void* data, uint32_t timeout_ms, void** stream) {
    if (stream)
        *stream = nullptr;
    // As in the time-domain wait, true stands for a time-out.
    return qvx::dsp_get_buffer(board, data, timeout_ms) ? buffer_wait_timed_out : buffer_complete;
}

void Acquisition_FPGA::startCapture(qvx::board_handle_t board) {
    qvx::start_capture(board);
}

void Acquisition_FPGA::setupProcessing(qvx::board_handle_t board, SystemNode node) {
    const Fft_configuration fft = fft_settings(node);
    const qvx::dsp_handle_t module = first_module(board);
    // The type is tested before anything is programmed, so a module of another kind is left
    // untouched.
    if (qvx::from_c<qvx::dsp_module_type_t>(qvx::dsp_get_info(module).module_type) !=
        qvx::dsp_module_type_t{qvxapi::dsp_module::fft})
        fail("DSP module is not FFT");
    // Refused before the window is generated and the side files are read.
    check_fft_length(node.acquire.record_length, fft.length_samples);

    qvx::fft_set_window_function(module, complex_window(fft));

    if (fft.background_subtraction_enabled) {
        // The record is read and loaded before subtraction is switched on. A missing file or one
        // of the wrong size throws first, and the enabling call is not reached.
        qvx::fft_background_subtraction_set_record_s16(
            module, background_record(fft.background_subtraction_file, node.acquire.record_length));
        qvx::fft_background_subtraction_set_enabled(module, true);
    } else {
        // Switched off explicitly, so that the result does not depend on what an earlier
        // acquisition set.
        qvx::fft_background_subtraction_set_enabled(module, false);
    }
}
