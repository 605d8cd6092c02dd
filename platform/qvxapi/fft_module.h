#pragma once
// The emulated boards' FFT module: the settings each module keeps (window, scaling and slicing,
// gain and offset, background record, the last set-up) and the transfer of spectra that
// KorvelBeforeAsyncRead arms with flag 0x4000. fft_coding.h says what the spectra hold.
//
// Settings are kept per module for the life of the library: a later KorvelFFTSetup or a later
// start changes only what it sets. A transfer takes a copy of the settings when it is armed.

#include "platform/qvxapi/dma.h"
#include "platform/qvxapi/emulator.h"
#include "platform/qvxapi/fft_coding.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qvxemu::fft {

struct setup_t {
    uint32_t channel_mask = 0;
    uint32_t record_length = 0;
    uint32_t fft_length = 0;
    uint32_t format = 0; // the code with its options
    uint32_t footer = 0; // 1: FFT footers
    uint32_t flags = 0;
    uint32_t samples_per_record = 0; // what KorvelFFTSetup returned
};

struct module_settings {
    std::vector<float> window_real; // empty: never set, (1, 0) for every sample
    std::vector<float> window_imaginary;
    fft_coding::scaling_t scaling;
    std::vector<int16_t> background;
    bool background_enabled = false;
    std::optional<setup_t> setup;
};

// A copy of the settings of the board's first DSP module; empty for a board without one.
std::optional<module_settings> first_module_settings(const board_t* board);

// The transfer of spectra for a KorvelBeforeAsyncRead with flag 0x4000, or the board API's code
// of a refused one (no FFT set-up, or a geometry other than the set-up's).
struct armed_t {
    std::unique_ptr<dma::transfer> transfer;
    RETURN_CODE refusal = 0;
};
armed_t arm(const dma::setup_t& setup, const module_settings& settings, uint32_t system_id, uint32_t board_id);

} // namespace qvxemu::fft
