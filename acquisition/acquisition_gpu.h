#pragma once
// The GPU back ends (acquire mode 2): the boards' records go by DMA into buffers of the GPU base
// library, which runs a pipeline of two kernels on every buffer (the transform, then the output
// selection) and hands back each completed buffer with its stream; the manager copies the results
// to host memory before the display sees them. Acquisition_GPU_OCT transforms with the OCT kernel
// (window with dispersion compensation, FFT); Acquisition_GPU_NUFFT with the NUFFT kernel, which
// may first resample the records along a linearisation function read from a side file or found
// from a K-clock channel. The manager picks one of them by `nufft_enabled`.
//
// Settings: the `acquire` section, the board's channels and the GPU settings (`gpu`).

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "acquisition/acquisition.h"
#include "board/gpu_calls.h"
#include "platform/api/gpu_types.h"

class Acquisition_GPU_OCT : public Acquisition {
  public:
    void abortCapture(qvx::board_handle_t board) override;
    data_layout_t configure(const Board& board, const SystemNode& node, std::optional<uint64_t> syncbox_index,
                            bool acquire_to_file) override;
    void postBuffer(qvx::board_handle_t board, void* data, uint32_t bytes) override;
    int32_t getBuffer(qvx::board_handle_t board, void* data, uint32_t timeout_ms, void** stream) override;
    void startCapture(qvx::board_handle_t board) override;
    // Selects the CUDA compute device of `device_index` for the board.
    void setupProcessing(qvx::board_handle_t board, SystemNode node) override;
};

// Shares everything with the OCT back end but the first kernel and its side file; sets up no
// processing of its own (the compute device is chosen only by the OCT back end).
class Acquisition_GPU_NUFFT final : public Acquisition_GPU_OCT {
  public:
    data_layout_t configure(const Board& board, const SystemNode& node, std::optional<uint64_t> syncbox_index,
                            bool acquire_to_file) override;
    void setupProcessing(qvx::board_handle_t board, SystemNode node) override;
};

// The pieces of configure, for the back ends and their tests.
namespace gpu_backend_detail {

// The OCT option value that asks for the raw records beside the processed outputs.
inline constexpr int raw_output_option = 1024;

// The OCT option bits: the OR of `oct_outputs` other than 1024; any of them not 1, 2, 4, 8, 16
// or 512 throws std::runtime_error "[to_c] Error: invalid QVX_GPU_OCT_OPTIONS <value>".
uint32_t oct_option_bits(const std::set<int>& oct_outputs);

// The PS-OCT option bits: the OR of `psoct_outputs`.
uint32_t psoct_option_bits(const std::set<int>& psoct_outputs);

// The window's real and imaginary arrays: the generated window W, with dispersion compensation
// times the file's pairs (R = W x re, I = W x im), else (W, 0).
struct window_arrays {
    std::vector<float> real, imag;
};
window_arrays gpu_window(const Gpu_configuration& gpu);

// The samples per record the transform kernel gets: `record_length`, less the samples the
// 16-byte NPT footer takes when footers are on, counted in the samples the board stores: 8 of
// 16 bits, 16 of 8 bits (8-bit kinds and 8-bit packing), 11 of 12-bit packing (so that no
// footer byte is taken for a sample). A record of no more than that with footers throws "The
// record length %1 leaves no samples beside the NPT footer" rather than wrapping.
uint32_t kernel_samples(const Acquisition_configuration& acquire, qvx::board_type_t kind);

// The values of a linearisation file: its 32-bit values in file order (trailing bytes ignored);
// "Invalid Linearization function file" when it cannot be opened.
std::vector<float> linearization_values(const std::string& path);

// The output kernel's list: the raw records (when `oct_outputs` holds 1024) first, as the layout
// has them, then the processed forms; `omitted_channel` (K-clock) is left out of the first form.
std::vector<gpu_output_entry> output_entries(const std::set<qvx::channel_t>& channels, const Gpu_configuration& gpu,
                                             uint32_t omitted_channel);

} // namespace gpu_backend_detail
