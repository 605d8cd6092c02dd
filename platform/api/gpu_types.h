#pragma once
// The records exchanged with the GPU processing libraries.

#include "platform/api/api_types.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// One processing step of the GPU base library's pipeline, exchanged with it in memory: passed
// by value to QVX_GPU_AddProcessingKernel and as a contiguous array to
// QVX_GPU_SetProcessingPipeline. Little-endian, 72 bytes. What a field holds depends on the step
// kind: kinds 3 (OCT FFT) and 11 (NUFFT) describe the transform, kind 4 the output.
//
// The name is the libraries' own and stays at global scope: it is part of the decorated name
// under which QVX_GPU_AddProcessingKernel is exported and looked up.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the libraries' own name (above)
struct _KERNEL {
    int32_t kind;
    int32_t unused_4;
    union {
        int32_t marker[2]; // kinds 3 and 11: {-1, 0}
        void* array;       // kind 4: the array the step works through
    };
    union {
        int32_t samples_per_record; // kinds 3 and 11 (less 8 when NPT footers are enabled)
        int32_t array_size;         // kind 4: the number of elements of `array`
    };
    int32_t fft_length;         // FFT length in samples
    int32_t records_per_buffer; // kinds 3 and 11 (doubled for board kind 49)
    int32_t channel_mask;       // kinds 3 and 11: the enabled channels
    int32_t output_options;     // kinds 3 and 11: OCT output option bits
    // Kinds 3 and 11: the element count of each window array. The library copies that many
    // values during the pipeline call (the arrays need not outlive it) and refuses 0.
    int32_t window_length;
    float* window_real;           // kinds 3 and 11: window times the dispersion compensation's real part
    float* window_imag;           // kinds 3 and 11: window times its imaginary part
    void* linearization;          // kind 11: 32-bit elements, or null
    int32_t linearization_length; // kind 11: the element count of `linearization`
    int32_t unused_68;
};

static_assert(std::is_standard_layout_v<_KERNEL> && std::is_trivially_copyable_v<_KERNEL>);
static_assert(sizeof(_KERNEL) == 72 && alignof(_KERNEL) == 8);
static_assert(offsetof(_KERNEL, kind) == 0);
static_assert(offsetof(_KERNEL, marker) == 8 && offsetof(_KERNEL, array) == 8);
static_assert(offsetof(_KERNEL, samples_per_record) == 16 && offsetof(_KERNEL, array_size) == 16);
static_assert(offsetof(_KERNEL, fft_length) == 20);
static_assert(offsetof(_KERNEL, records_per_buffer) == 24);
static_assert(offsetof(_KERNEL, channel_mask) == 28);
static_assert(offsetof(_KERNEL, output_options) == 32);
static_assert(offsetof(_KERNEL, window_length) == 36);
static_assert(offsetof(_KERNEL, window_real) == 40);
static_assert(offsetof(_KERNEL, window_imag) == 48);
static_assert(offsetof(_KERNEL, linearization) == 56);
static_assert(offsetof(_KERNEL, linearization_length) == 64);

// One entry of the output kernel's list (`_KERNEL::array` of kind 4, `array_size` entries): what
// the library writes into every buffer. The entries' outputs follow each other in list order, each
// output holding all records of the buffer one after another:
// - `form` 2, raw records: for every channel of `channel_mask` (ascending), the board's records of
//   that channel as delivered (record header or NPT footer share included), 16 bits per sample;
// - `form` 1, processed forms, FFT length / 2 float32 values per record: for every output index
//   the OCT option bits give (0 real part (8), 1 imaginary part (16), 2 the one of 10 log10 |X|^2
//   (1), |X|^2 (2) or |X| (512) of the smallest code set, 3 phase (4)), ascending, one output per
//   channel of `channel_mask` (ascending); then for every PS-OCT output index (0 the one of total
//   power in dB (0x20) or linear (0x40) of the smallest code set, 1 retardance (0x80), 2 phase
//   difference (0x100)), one output computed from the spectra of channels A and B.
//   `omitted_channel`, when not 0, names the channel whose output of the first index is not
//   written (the K-clock channel of a NUFFT pipeline linearised from the K-clock).
struct gpu_output_entry {
    int32_t form;             // 1 processed forms, 2 raw records
    uint32_t channel_mask;    // the channels written
    uint32_t oct_options;     // form 1: the OCT option bits
    uint32_t psoct_options;   // form 1: the PS-OCT option bits
    uint32_t omitted_channel; // form 1: see above; 0 for none
    uint32_t reserved;        // 0
};

inline constexpr int32_t gpu_output_processed = 1;
inline constexpr int32_t gpu_output_raw = 2;

static_assert(std::is_standard_layout_v<gpu_output_entry> && sizeof(gpu_output_entry) == 24);
