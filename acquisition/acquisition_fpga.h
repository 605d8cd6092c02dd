#pragma once
// The on-board FFT back end (acquire mode 1): the board's first DSP module turns every record
// into a spectrum, optionally with the raw record beside it, and the board delivers the spectra
// by DMA. setupProcessing programs the module's window (with dispersion compensation) and its
// background subtraction; configure sets up the FFT, its scaling and gain, arms the DMA for the
// FFT output and describes the buffers with the on-board FFT layout.
//
// The FFT settings are the entry 0 of the system's `ffts` map: the configuration keeps one
// on-board FFT record per system, under the key 0, which the FFT page of the system's first board
// edits. A map without that key gets the default record, whose FFT length of 0 is refused.

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/acquisition.h"

class Acquisition_FPGA final : public Acquisition {
  public:
    void abortCapture(qvx::board_handle_t board) override;
    data_layout_t configure(const Board& board, const SystemNode& node, std::optional<uint64_t> syncbox_index,
                            bool acquire_to_file) override;
    void postBuffer(qvx::board_handle_t board, void* data, uint32_t bytes) override;
    int32_t getBuffer(qvx::board_handle_t board, void* data, uint32_t timeout_ms, void** stream) override;
    void startCapture(qvx::board_handle_t board) override;
    void setupProcessing(qvx::board_handle_t board, SystemNode node) override;
};

// The pieces of setupProcessing, for the back end and its tests.
namespace fpga_fft_detail {

// The key of the system's on-board FFT settings in `ffts`.
inline constexpr uint32_t system_fft_key = 0;

// The FFT settings of the node: entry 0 of `ffts`, the default record when it is absent. An empty
// map throws "This board does not have any DSP module".
Fft_configuration fft_settings(const SystemNode& node);

// The board's first DSP module; a board without any throws "This board does not have any DSP
// module" rather than reading past an empty list.
qvx::dsp_handle_t first_module(qvx::board_handle_t board);

// Checks the FFT length against the record length: a non-zero multiple of the record length
// taken up to a power of two, else "Invalid FFT length".
void check_fft_length(uint32_t record_length, uint32_t fft_length);

// The complex window of the settings: the generated window W, with dispersion compensation the
// file's pairs each scaled by W[j], else (W[j], 0).
std::vector<std::complex<float>> complex_window(const Fft_configuration& fft);

// The background record of the file: exactly 2 x record_length bytes of little-endian int16.
std::vector<int16_t> background_record(const std::string& path, uint32_t record_length);

} // namespace fpga_fft_detail
