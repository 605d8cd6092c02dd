#pragma once
// Extra exports of the GPU stand-in libraries for tests. The program never calls them; a test
// finds them by name in the loaded library (each of the five libraries has its own set, acting on
// that library's entries only).
//
// - int32_t qvx_gpu_set_fault(const char* name, uint32_t code): from now on the named entry of
//   this library answers every call with `code` instead of doing anything (entries whose result
//   is a pointer answer null, truth results 0). Code 0 removes the fault. -1 for a name that is
//   no entry of this library.
//   QVX_GPU_EMULATED_FAULTS="QVX_GPU_Setup:513,QVX_CUDA_CopyDeviceToHost:583" sets faults when
//   the library is loaded (names of other libraries are ignored there).
// - void qvx_gpu_report_foreign_stream(int32_t on): QVX_GPU_GetBuffer hands back a stream that
//   belongs to no buffer of the library instead of the buffer's own.
// - int32_t qvx_gpu_posted_count(HANDLE board): the GPU buffers posted to the board and neither
//   completed nor aborted; -1 for a board the library was never set up for.
// - int32_t qvx_gpu_refused_frees(): the QVX_GPU_FreeBuffer calls refused because the buffer
//   was still posted to its board (freed before the board's capture was aborted).
// - int32_t qvx_gpu_decoded_pipeline(HANDLE board, qvx_gpu_decoded_t* out, float* window_real,
//   float* window_imag, uint32_t window_capacity, float* linearization, uint32_t capacity):
//   what QVX_GPU_Setup and QVX_GPU_SetProcessingPipeline kept for the board, with up to the
//   capacities of the copied window and linearisation values; 0 on success, -1 for a board
//   without a set-up.

#include <cstdint>

#include "platform/api/gpu_types.h"

struct qvx_gpu_decoded_t {
    // QVX_GPU_Setup
    uint32_t channel_mask;
    int32_t transfer_offset;
    uint32_t samples_per_record;
    uint32_t records_per_buffer;
    uint32_t records_per_acquisition;
    uint32_t mode; // AutoDMA mode with its flags
    uint32_t gpu_flags;
    // QVX_GPU_SetProcessingPipeline; pipeline_set is 0 until one was accepted.
    uint32_t pipeline_set;
    int32_t transform_kind; // 3 or 11
    int32_t samples;        // per record, as the transform kernel says
    int32_t fft_length;
    int32_t records;
    uint32_t kernel_channel_mask;
    uint32_t oct_options;
    uint32_t window_length;
    uint32_t linearization_count;
    uint32_t linearization_given; // the kernel's linearisation pointer was not null
    uint32_t kclock; // 1: positions from the zero crossings of the K-clock channel
    uint32_t kclock_channel;
    int32_t output_fft_length;
    uint32_t output_count;
    gpu_output_entry outputs[4];
    uint64_t buffer_bytes; // what every posted buffer must hold at least
};

using qvx_gpu_set_fault_t = int32_t (*)(const char* name, uint32_t code);
using qvx_gpu_report_foreign_stream_t = void (*)(int32_t on);
using qvx_gpu_refused_frees_t = int32_t (*)();
using qvx_gpu_posted_count_t = int32_t (*)(HANDLE board);
using qvx_gpu_decoded_pipeline_t = int32_t (*)(HANDLE board, qvx_gpu_decoded_t* out, float* window_real,
                                               float* window_imag, uint32_t window_capacity, float* linearization,
                                               uint32_t capacity);
