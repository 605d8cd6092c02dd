#pragma once
// Extra export of the emulated board API library about a board's FFT module, for tests. The
// program never calls it; a test finds it in the loaded library by name.
//
// - int32_t qvxemu_fft_module_state(uint32_t system_id, uint32_t board_id, qvxemu_fft_state_t* out):
//   what the board's first DSP module keeps (the window and background record themselves are
//   read with KorvelFFTGetWindowFunction and KorvelFFTBackgroundSubtractionGetRecordS16); 0 on
//   success, -1 for no such board or a board without an FFT module.

#include <cstdint>

struct qvxemu_fft_state_t {
    uint32_t window_count;
    uint32_t background_count;
    uint32_t background_enabled;
    uint32_t scaling_set; // KorvelFFTSetScalingAndSlicing was called
    float scale;
    uint32_t slice;
    uint32_t gain_set; // KorvelFFTSetGainAndOffset was called
    float gain;
    float offset;
    uint32_t datapath;
    uint32_t setup_done; // KorvelFFTSetup succeeded; the set-up follows
    uint32_t channel_mask;
    uint32_t record_length;
    uint32_t fft_length;
    uint32_t format;
    uint32_t footer;
    uint32_t samples_per_record;
};

using qvxemu_fft_module_state_t = int32_t (*)(uint32_t system_id, uint32_t board_id, qvxemu_fft_state_t* out);
