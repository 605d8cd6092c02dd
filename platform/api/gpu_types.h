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
    int32_t unused_36;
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
static_assert(offsetof(_KERNEL, window_real) == 40);
static_assert(offsetof(_KERNEL, window_imag) == 48);
static_assert(offsetof(_KERNEL, linearization) == 56);
static_assert(offsetof(_KERNEL, linearization_length) == 64);
