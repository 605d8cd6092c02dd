// The GPU back ends: the capture set-up of the GPU base library, the window with its dispersion
// compensation, the linearisation side file, the kernel records and the GPU layout.
#include "acquisition/acquisition_gpu.h"

#include <cstring>
#include <stdexcept>

#include <QCoreApplication>
#include <fmt/format.h>

#include "acquisition/acquisition_fpga.h"
#include "board/capabilities.h"
#include "board/gpu_bindings.h"
#include "board/value_checks.h"
#include "model/output_layouts.h"
#include "platform/api/board_parameters.h"
#include "platform/os/small_file.h"

namespace {

using namespace acquisition_detail;
using namespace gpu_backend_detail;

constexpr uint32_t gpu_infinite_records = 0x7FFFFFFF;
constexpr qvx::gpu_flag_t gpu_flag_to_file = 1;
// This and nufft_kernel_kind tell the two transform records apart; transform_kernel fills the rest
// the same way for both.
constexpr int32_t oct_kernel_kind = 3;
constexpr int32_t nufft_kernel_kind = 11;
constexpr int32_t output_kernel_kind = 4;
// Compared with the linearization setting in Acquisition_GPU_NUFFT::configure. Only
// file_linearization loads a table; with any other value, K-clock included, the kernel gets a null
// table of length 0.
constexpr int32_t kclock_linearization = 2;
constexpr int32_t file_linearization = 1;

[[noreturn]] void gpu_backend_fail(const char* text) {
    throw std::runtime_error(QCoreApplication::translate("AcquisitionManager", text).toStdString());
}

uint32_t gpu_channel_mask(const std::set<qvx::channel_t>& channels) {
    // The channel codes are combined bit by bit, so codes 1 and 2 would give a mask of 3; no
    // channels give 0.
    uint32_t mask = 0;
    for (const auto channel : channels)
        mask |= qvx::to_c(channel);
    return mask;
}

// What configure has set up before the pipeline call: the board armed for the GPU capture.
struct gpu_capture_t {
    std::set<qvx::channel_t> channels;
    std::set<qvx::adma_flag_t> flags;
    // Owns the samples that the kernel records point to. The capture must therefore stay alive,
    // with its window unchanged, until the pipeline call has returned.
    window_arrays window;
    uint32_t option_bits = 0;
};

// Steps shared by both back ends up to the window: the transfer, the GPU capture set-up, the FFT
// length check and the window with dispersion compensation.
gpu_capture_t set_up_gpu_capture(const Board& board, const SystemNode& node, std::optional<uint64_t> syncbox_index,
                                 bool acquire_to_file, const std::set<qvx::channel_t>& channels) {
    const Acquisition_configuration& acquire = node.acquire;
    const Gpu_configuration& gpu = node.gpu;
    gpu_capture_t capture;
    capture.channels = channels;
    capture.flags = transfer_flags(acquire);
    // Refused before the board is touched: the kernel's sample count would wrap.
    kernel_samples(acquire, board.kind);

    // As in the time-domain back end, the product is checked only for a finite acquisition. It
    // comes before the first board call, so a count that does not fit leaves the board's settings
    // alone.
    const uint32_t records_per_acquisition =
        acquire.infinite_acquisition ? gpu_infinite_records
                                     : checked_product(acquire.records_per_buffer, acquire.buffers_per_acquisition);

    qvx::set_parameter(handle_of(board), qvx::parameter_t{qvxapi::parameter::pack_mode},
                       static_cast<int32_t>(qvx::to_c(acquire.pack_mode)));

    // The same replacement as in the time-domain back end, made on a copy. Here the records are
    // not merged into one: gpu_setup gets the configured length and count in every mode.
    qvx::adma_mode_t mode = acquire.adma_mode;
    if (syncbox_index && mode == qvx::adma_mode_t::continuous)
        mode = qvx::adma_mode_t::triggered_streaming;

    std::set<qvx::gpu_flag_t> gpu_flags;
    if (acquire_to_file)
        gpu_flags.insert(gpu_flag_to_file);

    const int32_t offset = transfer_offset(acquire.pre_trigger_samples);

    // Gets the same flags that are kept in the capture, from which gpu_buffer_layout later
    // describes the buffers.
    qvx::gpu_setup(handle_of(board), channels, offset, acquire.record_length, acquire.records_per_buffer,
                   records_per_acquisition, mode, capture.flags, gpu_flags);

    // Only a lower bound, unlike check_fft_length of the on-board FFT: a record of 1000 samples
    // passes with an FFT length of 1000 or 1536, and fails with 999. The full record is compared,
    // even when footers shorten what the kernel works on.
    if (gpu.length_samples < acquire.record_length)
        gpu_backend_fail("Invalid FFT length");
    // Can throw for a bad dispersion file, as can the next line for an unknown output option.
    // Either way configure ends before the processing pipeline is set.
    capture.window = gpu_window(gpu);
    capture.option_bits = oct_option_bits(gpu.oct_outputs);
    return capture;
}

_KERNEL transform_kernel(int32_t kind, const Board& board, const SystemNode& node, const gpu_capture_t& capture) {
    const Acquisition_configuration& acquire = node.acquire;
    // Value initialisation leaves every field not assigned below at zero or null. The NUFFT back
    // end relies on this and adds its linearization table afterwards.
    _KERNEL kernel{};
    kernel.kind = kind;
    kernel.marker[0] = -1;
    kernel.marker[1] = 0;
    // The sample count without the footer, while the FFT length is passed as configured: 1024
    // samples of 2 bytes with footers give 1016.
    kernel.samples_per_record = int32_t(kernel_samples(acquire, board.kind));
    kernel.fft_length = int32_t(node.gpu.length_samples);
    const auto records = uint64_t(acquire.records_per_buffer) * uint64_t(sqvx::gpu_record_multiplier(board.kind));
    kernel.records_per_buffer = int32_t(checked_product(uint32_t(records), 1));
    kernel.channel_mask = int32_t(gpu_channel_mask(capture.channels));
    kernel.output_options = int32_t(capture.option_bits);
    // The real and imaginary arrays are filled together in gpu_window, so one length serves both.
    kernel.window_length = int32_t(capture.window.real.size());
    // The record's fields are pointers to non-const data, hence the casts. They borrow from the
    // capture and own nothing, so a copy of the record is valid only as long as the capture is.
    kernel.window_real = const_cast<float*>(capture.window.real.data());
    kernel.window_imag = const_cast<float*>(capture.window.imag.data());
    return kernel;
}

_KERNEL output_kernel(const std::vector<gpu_output_entry>& entries, uint32_t fft_length) {
    _KERNEL kernel{};
    kernel.kind = output_kernel_kind;
    // Borrowed from the caller's vector. Pass a named vector that lives past the pipeline call and
    // is not resized before it; a temporary would leave the pointer dangling.
    kernel.array = const_cast<gpu_output_entry*>(entries.data());
    kernel.array_size = int32_t(entries.size());
    kernel.fft_length = int32_t(fft_length);
    return kernel;
}

data_layout_t gpu_buffer_layout(const Board& board, const SystemNode& node, const gpu_capture_t& capture) {
    const Acquisition_configuration& acquire = node.acquire;
    const Gpu_configuration& gpu = node.gpu;
    sqvx::option_set_t options;
    for (const auto flag : capture.flags)
        options.insert(static_cast<int32_t>(flag));
    // Half the FFT length gives the bins per record, 1024 for 2048. The record length goes in as
    // well, in its configured form with the footer samples included.
    return sqvx::gpu_layout(sqvx::channel_set_t(capture.channels), gpu.length_samples / 2, acquire.records_per_buffer,
                            qvx::get_board_kind(handle_of(board)), gpu.oct_outputs, gpu.psoct_outputs,
                            acquire.pack_mode, options, acquire.record_length);
}

} // namespace

namespace gpu_backend_detail {

uint32_t oct_option_bits(const std::set<int>& oct_outputs) {
    uint32_t bits = 0;
    for (const int value : oct_outputs) {
        // Raw data is not a bit of the processed output: output_entries turns it into an entry of
        // its own. Without this skip the check below would meet it.
        if (value == raw_output_option)
            continue;
        // Each accepted value is a single bit, so the combined word tells exactly which options
        // were chosen: 1 and 4 give 5. A ready-made combination such as 3 is refused.
        if (value != 1 && value != 2 && value != 4 && value != 8 && value != 16 && value != 512)
            throw std::runtime_error(fmt::format("[{}] Error: invalid QVX_GPU_OCT_OPTIONS {}", "to_c", value));
        bits |= uint32_t(value);
    }
    return bits;
}

uint32_t psoct_option_bits(const std::set<int>& psoct_outputs) {
    uint32_t bits = 0;
    for (const int value : psoct_outputs)
        bits |= uint32_t(value);
    return bits;
}

window_arrays gpu_window(const Gpu_configuration& gpu) {
    // The same generated window and dispersion file as the on-board FFT's.
    Fft_configuration fft;
    // Exactly the fields that complex_window reads are copied. If that function comes to use
    // another setting, it must be copied here too, or the GPU window will silently use its
    // default.
    fft.window = gpu.window;
    fft.window_length_samples = gpu.window_length_samples;
    fft.padding_length_samples = gpu.padding_length_samples;
    fft.disp_comp_enabled = gpu.disp_comp_enabled;
    fft.disp_comp_file = gpu.disp_comp_file;
    const auto complex = fpga_fft_detail::complex_window(fft);
    window_arrays window;
    // The kernel record takes the real and imaginary parts through separate pointers, so the pairs
    // are split into two arrays of equal length. Without dispersion compensation the imaginary
    // array holds zeros but is still passed.
    window.real.reserve(complex.size());
    window.imag.reserve(complex.size());
    for (const auto& value : complex) {
        window.real.push_back(value.real());
        window.imag.push_back(value.imag());
    }
    return window;
}

uint32_t kernel_samples(const Acquisition_configuration& acquire, qvx::board_type_t kind) {
    constexpr uint32_t footer_bytes = 16;
    // Starts from 2 bytes a sample, where the 16 footer bytes take 8 samples.
    uint32_t footer_samples = footer_bytes / 2;
    // At 1.5 bytes a sample, 16 bytes are 10.67 samples; (32 + 2) / 3 in whole numbers gives 11.
    // Rounding down would leave part of the footer among the samples. This case is tested before
    // the board's sample size, so 12-bit packing takes precedence.
    if (acquire.pack_mode == qvx::pack_mode_t::pack_12_bits)
        footer_samples = (footer_bytes * 2 + 2) / 3; // 1.5 bytes a sample, taken up to whole samples
    else if (acquire.pack_mode == qvx::pack_mode_t::pack_8_bits || qvu::bytes_per_sample(kind) == 1)
        footer_samples = footer_bytes;
    if (!acquire.npt_footers)
        return acquire.record_length;
    // The subtraction below is unsigned and would wrap for a short record. Equality is refused
    // too, as it would leave 0 samples: with an 8-sample footer, 8 is refused and 9 leaves 1.
    if (acquire.record_length <= footer_samples)
        throw std::runtime_error(QCoreApplication::translate("AcquisitionManager",
                                                             "The record length %1 leaves no samples beside the NPT "
                                                             "footer")
                                     .arg(acquire.record_length)
                                     .toStdString());
    return acquire.record_length - footer_samples;
}

std::vector<float> linearization_values(const std::string& path) {
    const os::small_file_t file = os::read_small_file(path, os::file_kind_t::side_file);
    if (file.status == os::small_file_t::status_t::refused)
        throw std::runtime_error(
            QCoreApplication::translate("AcquisitionManager", "Invalid Linearization function file").toStdString() +
            ": " + path + ": " + file.why);
    if (!file.read())
        gpu_backend_fail("Invalid Linearization function file");
    // The table's length comes from the file, at 4 bytes a value in the host's byte order. The
    // division rounds down, so 4096 bytes give 1024 values.
    std::vector<float> values(file.text.size() / 4);
    if (!values.empty())
        std::memcpy(values.data(), file.text.data(), values.size() * 4);
    return values;
}

std::vector<gpu_output_entry> output_entries(const std::set<qvx::channel_t>& channels, const Gpu_configuration& gpu,
                                             uint32_t omitted_channel) {
    const uint32_t mask = gpu_channel_mask(channels);
    std::vector<gpu_output_entry> entries;
    // The raw entry goes in front of the processed one and carries no option bits. The processed
    // entry is always present, so the list is never empty.
    if (gpu.oct_outputs.contains(raw_output_option))
        entries.push_back({gpu_output_raw, mask, 0, 0, 0, 0});
    // The fifth field is the channel to omit. The OCT back end passes 0 and the NUFFT back end the
    // code of its K-clock channel.
    entries.push_back({gpu_output_processed, mask, oct_option_bits(gpu.oct_outputs),
                       psoct_option_bits(gpu.psoct_outputs), omitted_channel, 0});
    return entries;
}

} // namespace gpu_backend_detail

void Acquisition_GPU_OCT::abortCapture(qvx::board_handle_t board) {
    qvx::gpu_abort_capture(board);
}

data_layout_t Acquisition_GPU_OCT::configure(const Board& board, const SystemNode& node,
                                             std::optional<uint64_t> syncbox_index, bool acquire_to_file) {
    const auto channels = enabled_channels(node, board.board_id);
    // Must come before the pipeline call, since the kernel records are built from its result. Both
    // it and the entries are named locals because the records point into them.
    const gpu_capture_t capture = set_up_gpu_capture(board, node, syncbox_index, acquire_to_file, channels);
    const auto entries = output_entries(channels, node.gpu, 0);
    qvx::gpu_set_processing_pipeline(
        handle_of(board),
        {transform_kernel(oct_kernel_kind, board, node, capture), output_kernel(entries, node.gpu.length_samples)}, 2);
    return gpu_buffer_layout(board, node, capture);
}

void Acquisition_GPU_OCT::postBuffer(qvx::board_handle_t board, void* data, uint32_t bytes) {
    qvx::gpu_post_buffer(board, data, bytes);
}

int32_t Acquisition_GPU_OCT::getBuffer(qvx::board_handle_t board, void* data, uint32_t timeout_ms, void** stream) {
    // Unlike the host back ends, this one hands the stream pointer on to the library call instead
    // of clearing it.
    return qvx::gpu_get_buffer(board, data, timeout_ms, stream) ? buffer_wait_timed_out : buffer_complete;
}

void Acquisition_GPU_OCT::startCapture(qvx::board_handle_t board) {
    qvx::gpu_start_capture(board);
}

void Acquisition_GPU_OCT::setupProcessing(qvx::board_handle_t board, SystemNode node) {
    // Selects the CUDA device from the settings. The window and the kernels are not sent here but
    // in configure.
    qvx::check_gpu_call(QVX_GPU_SetCUDAComputeDevice(board, uint32_t(node.gpu.device_index)),
                        "QVX_GPU_SetCUDAComputeDevice");
}

data_layout_t Acquisition_GPU_NUFFT::configure(const Board& board, const SystemNode& node,
                                               std::optional<uint64_t> syncbox_index, bool acquire_to_file) {
    const Gpu_configuration& gpu = node.gpu;
    const auto channels = enabled_channels(node, board.board_id);
    const bool kclock = gpu.linearization == kclock_linearization;
    // Tested before set_up_gpu_capture, so a wrong number of channels is refused before the board
    // is touched. One channel carries the clock and the other the signal.
    if (kclock && channels.size() != 2)
        gpu_backend_fail("Must have two active channels when performing NUFFT with K-clock linearization");
    const gpu_capture_t capture = set_up_gpu_capture(board, node, syncbox_index, acquire_to_file, channels);

    // Declared outside the condition because the kernel record points into it until the pipeline
    // call returns.
    std::vector<float> linearization;
    if (gpu.linearization == file_linearization)
        linearization = linearization_values(gpu.linearization_file);

    // In K-clock mode the first enabled channel is the K-clock: its first processed output is
    // the one the layout drops.
    const uint32_t kclock_channel = kclock ? qvx::to_c(*channels.begin()) : 0;
    const auto entries = output_entries(channels, gpu, kclock_channel);
    _KERNEL nufft = transform_kernel(nufft_kernel_kind, board, node, capture);
    // A null pointer with length 0 stands for no table, rather than whatever data() returns for an
    // empty vector.
    nufft.linearization = linearization.empty() ? nullptr : linearization.data();
    nufft.linearization_length = int32_t(linearization.size());
    qvx::gpu_set_processing_pipeline(handle_of(board), {nufft, output_kernel(entries, gpu.length_samples)}, 2);

    data_layout_t layout = gpu_buffer_layout(board, node, capture);
    if (!kclock)
        return layout;
    auto outputs = layout.outputs;
    // Finds the first output whose selector holds the alternative with index 2; outputs of other
    // kinds in front of it, such as raw data, are passed over and stay.
    for (auto it = outputs.begin(); it != outputs.end(); ++it)
        if (it->selector.index() == 2) {
            // Erasing invalidates the iterator, so the loop must not go on; returning at once also
            // makes sure that a single output is dropped. The new layout keeps the interleave and
            // footer of the full one.
            outputs.erase(it);
            return data_layout_t(std::move(outputs), layout.interleave, layout.footer);
        }
    return layout;
}

// Empty because configure sends all that this mode needs: the window, the linearization table and
// the kernels.
void Acquisition_GPU_NUFFT::setupProcessing(qvx::board_handle_t /*board*/, SystemNode /*node*/) {}
