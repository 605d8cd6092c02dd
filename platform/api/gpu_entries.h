/*
 * Holds the entry points as data that expands to nothing until a user supplies X. QVX_GPU_UNITS
 * hands each library's list over by name, so one macro can walk the libraries and apply a second,
 * differently named macro to the entries; the same macro would not expand again inside itself. The
 * context argument passes through unchanged. Parameters and arguments are parenthesised so that
 * their commas stay within one macro argument, and they can follow a function name directly as a
 * declaration and as a call. Both must therefore keep the same names and order, with () for an
 * entry that takes nothing.
 */
#pragma once
// The entries of the five GPU processing libraries, written once as X-macro lists.
//
// Every use is generated from these lists: the bindings' pointer tables and lookup order, their
// log lines, the exported wrappers, and the stand-in libraries' exports. Each list is called as
// LIST(X, context) and expands to one X(context, linkage, result, name, missing, parameters,
// arguments) per entry, in the order the loader binds them:
// - linkage: C for a plain exported name, CXX for a C++ function exported and looked up under
//   its decorated name (QVX_GPU_AddProcessingKernel only);
// - missing: what the wrapper answers when the entry is absent: 513 ("Failed"), or 0 for the
//   entries whose result is a pointer, a handle or a truth value;
// - parameters: 64 bits wide for a pointer, a handle or a 64-bit value, 32 for a 32-bit integer.
//
// Streams, plans and events are opaque pointer-sized tokens of the libraries. Where only the
// width of a parameter is fixed, its name says what it is taken to be.

#include "platform/api/gpu_types.h"

// The linkage column of an entry, C or CXX, is the suffix that picks one of these two. The CXX
// form is empty, which leaves ordinary C++ linkage, where the parameter types are part of the
// exported name. A C entry's name carries no types, so a wrong parameter list still finds its
// function and goes wrong only when called. Check the order of pointers by hand, since the
// compiler accepts swapped void* arguments: the stream comes third in QVX_CUDA_AverageRecords and
// QVX_CUDA_OCT_PostFFT, but last in QVX_CUDA_MultiplyRecords.
#define PELORIN_GPU_LINKAGE_C extern "C"
#define PELORIN_GPU_LINKAGE_CXX

// The name under which an entry is looked up in its library.
#define PELORIN_GPU_SYMBOL_C(name) #name
// The C form turns the name into a string literal, so QVX_GPU_PostBuffer gives
// "QVX_GPU_PostBuffer". This form pastes the name onto a prefix and yields the constant of that
// name, so each CXX entry needs its own pelorin_gpu_decorated_ constant, and one without it does
// not compile where the symbol is used. The constant must follow the signature: in the string
// below, 27 is the length of QVX_GPU_AddProcessingKernel, Pv the void pointer and 7_KERNEL the
// seven-letter record name. Renaming the record or changing a parameter type changes that string,
// while the return type has no part in it.
#define PELORIN_GPU_SYMBOL_CXX(name) pelorin_gpu_decorated_##name

// The decorated name of `RETURN_CODE QVX_GPU_AddProcessingKernel(void*, _KERNEL)` in the
// platform's C++ ABI: the plain name with its length, then a pointer to void and the record.
inline constexpr char pelorin_gpu_decorated_QVX_GPU_AddProcessingKernel[] = "_Z27QVX_GPU_AddProcessingKernelPv7_KERNEL";

// QVX_GPU.dll, the GPU base library: board set-up, the processing pipeline and its buffers.
#define QVX_GPU_ENTRIES(X, ctx)                                                                                        \
    X(ctx, C, RETURN_CODE, QVX_GPU_GetVersion, 513,                                                                    \
      (uint32_t * major_version, uint32_t * minor_version, uint32_t * revision),                                       \
      (major_version, minor_version, revision))                                                                        \
    X(ctx, C, RETURN_CODE, QVX_GPU_QueryCUDADeviceName, 513, (int32_t index, char* name, int32_t size),                \
      (index, name, size))                                                                                             \
    X(ctx, C, RETURN_CODE, QVX_GPU_QueryCUDADeviceCount, 513, (uint32_t * count), (count))                             \
    X(ctx, C, RETURN_CODE, QVX_GPU_SetCUDAComputeDevice, 513, (HANDLE board, uint32_t device), (board, device))        \
    X(ctx, C, RETURN_CODE, QVX_GPU_QueryCUDADeviceSerialNumber, 513, (int32_t index, char* serial, int32_t size),      \
      (index, serial, size))                                                                                           \
    X(ctx, C, RETURN_CODE, QVX_GPU_Setup, 513,                                                                         \
      (HANDLE board, uint32_t channel_mask, int32_t transfer_offset, uint32_t samples_per_record,                      \
       uint32_t records_per_buffer, uint32_t records_per_acquisition, uint32_t mode, uint32_t gpu_flags),              \
      (board, channel_mask, transfer_offset, samples_per_record, records_per_buffer, records_per_acquisition, mode,    \
       gpu_flags))                                                                                                     \
    X(ctx, C, RETURN_CODE, QVX_GPU_SetProcessingPipeline, 513,                                                         \
      (HANDLE board, const _KERNEL* kernels, uint32_t count, uint32_t* result), (board, kernels, count, result))       \
    X(ctx, CXX, RETURN_CODE, QVX_GPU_AddProcessingKernel, 513, (HANDLE board, _KERNEL kernel), (board, kernel))        \
    X(ctx, C, RETURN_CODE, QVX_GPU_PostBuffer, 513, (HANDLE board, void* buffer, uint32_t size),                       \
      (board, buffer, size))                                                                                           \
    X(ctx, C, void*, QVX_GPU_AllocBuffer, 0, (HANDLE board, uint32_t size, void** stream), (board, size, stream))      \
    X(ctx, C, RETURN_CODE, QVX_GPU_StartCapture, 513, (HANDLE board), (board))                                         \
    X(ctx, C, RETURN_CODE, QVX_GPU_AbortCapture, 513, (HANDLE board), (board))                                         \
    X(ctx, C, RETURN_CODE, QVX_GPU_FreeBuffer, 513, (HANDLE board, void* buffer), (board, buffer))                     \
    X(ctx, C, RETURN_CODE, QVX_GPU_GetBuffer, 513, (HANDLE board, void* buffer, uint32_t timeout_ms, void** stream),   \
      (board, buffer, timeout_ms, stream))                                                                             \
    X(ctx, C, RETURN_CODE, QVX_GPU_ManageGetBuffer, 513,                                                               \
      (HANDLE board, void* buffer, uint32_t timeout_ms, uint32_t mode), (board, buffer, timeout_ms, mode))             \
    X(ctx, C, RETURN_CODE, QVX_GPU_GenerateCPUBoxcarFunction, 513,                                                     \
      (float* function, uint32_t length, uint32_t width, uint32_t offset), (function, length, width, offset))

// QVX_CUDA.dll, the CUDA base library: devices, memory, streams, events and record arithmetic.
#define QVX_CUDA_ENTRIES(X, ctx)                                                                                       \
    X(ctx, C, RETURN_CODE, QVX_CUDA_GetVersion, 513,                                                                   \
      (uint32_t * major_version, uint32_t * minor_version, uint32_t * revision),                                       \
      (major_version, minor_version, revision))                                                                        \
    X(ctx, C, RETURN_CODE, QVX_CUDA_QueryDeviceCount, 513, (uint32_t * count), (count))                                \
    X(ctx, C, RETURN_CODE, QVX_CUDA_QueryDeviceName, 513, (int32_t index, char* name, int32_t size),                   \
      (index, name, size))                                                                                             \
    X(ctx, C, RETURN_CODE, QVX_CUDA_QueryDeviceSerialNumber, 513, (int32_t index, char* serial, int32_t size),         \
      (index, serial, size))                                                                                           \
    X(ctx, C, RETURN_CODE, QVX_CUDA_SetComputeDevice, 513, (int32_t index), (index))                                   \
    X(ctx, C, RETURN_CODE, QVX_CUDA_GetComputeCapability, 513,                                                         \
      (int32_t index, int32_t * major_version, int32_t * minor_version), (index, major_version, minor_version))        \
    X(ctx, C, void*, QVX_CUDA_AllocCPUBuffer, 0, (uint32_t size), (size))                                              \
    X(ctx, C, void*, QVX_CUDA_AllocGPUBuffer, 0, (uint32_t size), (size))                                              \
    X(ctx, C, void*, QVX_CUDA_CreateStream, 0, (), ())                                                                 \
    X(ctx, C, RETURN_CODE, QVX_CUDA_CopyHostToDevice, 513,                                                             \
      (const void* host, void* device, uint32_t size, void* stream), (host, device, size, stream))                     \
    X(ctx, C, RETURN_CODE, QVX_CUDA_CopyDeviceToHost, 513,                                                             \
      (const void* device, void* host, uint32_t size, void* stream), (device, host, size, stream))                     \
    X(ctx, C, RETURN_CODE, QVX_CUDA_Copy, 513,                                                                         \
      (const void* source, void* destination, uint32_t size, uint32_t direction, void* stream),                        \
      (source, destination, size, direction, stream))                                                                  \
    X(ctx, C, RETURN_CODE, QVX_CUDA_FreeCPUBuffer, 513, (void* buffer), (buffer))                                      \
    X(ctx, C, RETURN_CODE, QVX_CUDA_FreeGPUBuffer, 513, (void* buffer), (buffer))                                      \
    X(ctx, C, RETURN_CODE, QVX_CUDA_DestroyStream, 513, (void* stream), (stream))                                      \
    X(ctx, C, RETURN_CODE, QVX_CUDA_StreamSynchronize, 513, (void* stream), (stream))                                  \
    X(ctx, C, RETURN_CODE, QVX_CUDA_BaseProcessBuffer, 513,                                                            \
      (const void* input, void* output, void* parameters, void* stream), (input, output, parameters, stream))          \
    /* Non-zero when the stream has no queued work left. */                                                            \
    X(ctx, C, int32_t, QVX_CUDA_StreamQuery, 0, (void* stream), (stream))                                              \
    X(ctx, C, RETURN_CODE, QVX_CUDA_SeparateDataFromNPTFooters, 513,                                                   \
      (const void* input, void* data, uint32_t records, uint32_t record_bytes, uint32_t footer_bytes, void* stream),   \
      (input, data, records, record_bytes, footer_bytes, stream))                                                      \
    X(ctx, C, RETURN_CODE, QVX_CUDA_ExtractNPTFooters, 513,                                                            \
      (const void* input, void* footers, uint32_t records, uint32_t record_bytes, uint32_t footer_bytes,               \
       void* stream),                                                                                                  \
      (input, footers, records, record_bytes, footer_bytes, stream))                                                   \
    X(ctx, C, RETURN_CODE, QVX_CUDA_AverageRecords, 513,                                                               \
      (const void* input, void* output, void* stream, uint32_t samples, uint32_t records, uint32_t channels,           \
       uint32_t data_type, uint32_t average_count),                                                                    \
      (input, output, stream, samples, records, channels, data_type, average_count))                                   \
    X(ctx, C, RETURN_CODE, QVX_CUDA_MultiplyRecords, 513,                                                              \
      (const void* first, const void* second, void* output, uint32_t samples, uint32_t records, uint32_t data_type,    \
       void* stream),                                                                                                  \
      (first, second, output, samples, records, data_type, stream))                                                    \
    X(ctx, C, RETURN_CODE, QVX_CUDA_ConvertToVolts, 513,                                                               \
      (const void* input, void* output, uint32_t samples, uint32_t records, uint32_t data_type, const void* ranges,    \
       uint32_t channels, void* stream),                                                                               \
      (input, output, samples, records, data_type, ranges, channels, stream))                                          \
    X(ctx, C, RETURN_CODE, QVX_CUDA_AddBuffers, 513,                                                                   \
      (const void* first, const void* second, void* output, uint32_t samples, uint32_t data_type, void* stream),       \
      (first, second, output, samples, data_type, stream))                                                             \
    X(ctx, C, RETURN_CODE, QVX_CUDA_StreamAddCallback, 513,                                                            \
      (void* stream, void* callback, void* user_data, uint32_t flags), (stream, callback, user_data, flags))           \
    X(ctx, C, RETURN_CODE, QVX_CUDA_StreamWaitEvent, 513, (void* stream, void* event, uint32_t flags),                 \
      (stream, event, flags))                                                                                          \
    X(ctx, C, RETURN_CODE, QVX_CUDA_EventCreate, 513, (void** event), (event))                                         \
    X(ctx, C, RETURN_CODE, QVX_CUDA_EventDestroy, 513, (void* event), (event))                                         \
    X(ctx, C, RETURN_CODE, QVX_CUDA_EventRecord, 513, (void* event, void* stream), (event, stream))                    \
    X(ctx, C, RETURN_CODE, QVX_CUDA_ConvertFromFloat, 513,                                                             \
      (const void* input, void* output, uint32_t samples, uint32_t data_type, void* stream),                           \
      (input, output, samples, data_type, stream))

// QVX_CUDA_OCT.dll: window, FFT plans and the steps around the OCT transform.
#define QVX_CUDA_OCT_ENTRIES(X, ctx)                                                                                   \
    X(ctx, C, RETURN_CODE, QVX_CUDA_OCT_GetVersion, 513,                                                               \
      (uint32_t * major_version, uint32_t * minor_version, uint32_t * revision),                                       \
      (major_version, minor_version, revision))                                                                        \
    /* A device copy of a host window (zeros without one), freed with QVX_CUDA_FreeGPUBuffer. */                       \
    X(ctx, C, float*, QVX_CUDA_OCT_GenerateGPUWindowFunction, 0, (uint32_t length, const float* window, void* stream), \
      (length, window, stream))                                                                                        \
    X(ctx, C, RETURN_CODE, QVX_CUDA_OCT_PreFFT, 513,                                                                   \
      (const void* input, void* output, const float* window_real, const float* window_imag, uint32_t samples,          \
       uint32_t fft_length, uint32_t records, uint32_t data_type, uint32_t flags),                                     \
      (input, output, window_real, window_imag, samples, fft_length, records, data_type, flags))                       \
    X(ctx, C, void*, QVX_CUDA_OCT_CreateFFTPlan, 0,                                                                    \
      (uint32_t fft_length, uint32_t batch, uint32_t kind, void* stream), (fft_length, batch, kind, stream))           \
    X(ctx, C, RETURN_CODE, QVX_CUDA_OCT_DestroyFFTPlan, 513, (void* plan), (plan))                                     \
    X(ctx, C, RETURN_CODE, QVX_CUDA_OCT_FFT, 513, (void* plan, const void* input, void* output),                       \
      (plan, input, output))                                                                                           \
    X(ctx, C, RETURN_CODE, QVX_CUDA_OCT_IFFT, 513, (void* plan, const void* input, void* output),                      \
      (plan, input, output))                                                                                           \
    X(ctx, C, RETURN_CODE, QVX_CUDA_OCT_SetFFTPlanStream, 513, (void* plan, void* stream), (plan, stream))             \
    X(ctx, C, RETURN_CODE, QVX_CUDA_OCT_PostFFT, 513,                                                                  \
      (const void* input, void* output, void* stream, uint32_t fft_length, uint32_t records, uint32_t output_kind,     \
       uint32_t flags),                                                                                                \
      (input, output, stream, fft_length, records, output_kind, flags))

// QVX_GPU_NUFFT.dll: the NUFFT acquisition pipeline of a board.
#define QVX_GPU_NUFFT_ENTRIES(X, ctx)                                                                                  \
    X(ctx, C, RETURN_CODE, QVX_GPU_NUFFT_GetVersion, 513,                                                              \
      (uint32_t * major_version, uint32_t * minor_version, uint32_t * revision),                                       \
      (major_version, minor_version, revision))                                                                        \
    X(ctx, C, RETURN_CODE, QVX_GPU_NUFFT_Setup, 513,                                                                   \
      (HANDLE board, uint32_t channel_mask, int32_t transfer_offset, uint32_t samples_per_record,                      \
       uint32_t records_per_buffer, uint32_t records_per_acquisition, uint32_t mode, uint32_t fft_length,              \
       uint32_t output_kind, uint32_t gpu_flags, const float* window_real, const float* window_imag),                  \
      (board, channel_mask, transfer_offset, samples_per_record, records_per_buffer, records_per_acquisition, mode,    \
       fft_length, output_kind, gpu_flags, window_real, window_imag))                                                  \
    X(ctx, C, RETURN_CODE, QVX_GPU_NUFFT_SetWindowFunction, 513,                                                       \
      (HANDLE board, uint32_t length, const float* real, const float* imag), (board, length, real, imag))              \
    X(ctx, C, RETURN_CODE, QVX_GPU_NUFFT_SetLinearizationFunction, 513,                                                \
      (HANDLE board, uint32_t length, const float* function), (board, length, function))                               \
    X(ctx, C, RETURN_CODE, QVX_GPU_NUFFT_PostBuffer, 513, (HANDLE board, void* buffer, uint32_t size),                 \
      (board, buffer, size))                                                                                           \
    X(ctx, C, void*, QVX_GPU_NUFFT_AllocBuffer, 0, (HANDLE board, uint32_t size, void** stream),                       \
      (board, size, stream))                                                                                           \
    X(ctx, C, RETURN_CODE, QVX_GPU_NUFFT_StartCapture, 513, (HANDLE board), (board))                                   \
    X(ctx, C, RETURN_CODE, QVX_GPU_NUFFT_AbortCapture, 513, (HANDLE board), (board))                                   \
    X(ctx, C, RETURN_CODE, QVX_GPU_NUFFT_FreeBuffer, 513, (HANDLE board, void* buffer), (board, buffer))               \
    X(ctx, C, RETURN_CODE, QVX_GPU_NUFFT_GetBuffer, 513, (HANDLE board, void* buffer, uint32_t timeout_ms),            \
      (board, buffer, timeout_ms))                                                                                     \
    X(ctx, C, RETURN_CODE, QVX_GPU_NUFFT_GetLinearizationFromKclock, 513,                                              \
      (const float* kclock, float* linearization, uint32_t samples, uint32_t mode),                                    \
      (kclock, linearization, samples, mode))

// QVX_CUDA_NUFFT.dll: linearization and NUFFT plans.
#define QVX_CUDA_NUFFT_ENTRIES(X, ctx)                                                                                 \
    X(ctx, C, RETURN_CODE, QVX_CUDA_NUFFT_GetVersion, 513,                                                             \
      (uint32_t * major_version, uint32_t * minor_version, uint32_t * revision),                                       \
      (major_version, minor_version, revision))                                                                        \
    X(ctx, C, void*, QVX_CUDA_NUFFT_CreateLinearizationPlan, 0,                                                        \
      (uint32_t samples, uint32_t fft_length, uint32_t records, void* stream), (samples, fft_length, records, stream)) \
    X(ctx, C, RETURN_CODE, QVX_CUDA_NUFFT_GetLinearizationFromKclock, 513,                                             \
      (void* plan, const void* kclock, void* linearization), (plan, kclock, linearization))                            \
    X(ctx, C, RETURN_CODE, QVX_CUDA_NUFFT_DestroyLinearizationPlan, 513, (void* plan), (plan))                         \
    X(ctx, C, RETURN_CODE, QVX_CUDA_NUFFT_GetLinearizationFromPrecalibratedFunction, 513,                              \
      (void* plan, const void* function, uint32_t length, uint32_t samples, uint32_t flags, void* linearization),      \
      (plan, function, length, samples, flags, linearization))                                                         \
    X(ctx, C, void*, QVX_CUDA_NUFFT_CreateNuFFTPlan, 0,                                                                \
      (uint32_t samples, uint32_t fft_length, uint32_t records, void* stream), (samples, fft_length, records, stream)) \
    X(ctx, C, RETURN_CODE, QVX_CUDA_NUFFT_NuFFT, 513,                                                                  \
      (void* plan, const void* input, void* output, const void* linearization, uint32_t records, void* stream),        \
      (plan, input, output, linearization, records, stream))                                                           \
    X(ctx, C, RETURN_CODE, QVX_CUDA_NUFFT_NuFFT_Plus_Resampled, 513,                                                   \
      (void* plan, const void* input, void* output, void* resampled, const void* linearization, uint32_t records,      \
       void* stream),                                                                                                  \
      (plan, input, output, resampled, linearization, records, stream))                                                \
    X(ctx, C, RETURN_CODE, QVX_CUDA_NUFFT_DestroyNuFFTPlan, 513, (void* plan), (plan))                                 \
    X(ctx, C, RETURN_CODE, QVX_CUDA_NUFFT_SetLinearizationPlanStream, 513, (void* plan, void* stream), (plan, stream)) \
    X(ctx, C, RETURN_CODE, QVX_CUDA_NUFFT_SetNuFFTPlanStream, 513, (void* plan, void* stream), (plan, stream))

// The five libraries: X(context, unit, library file, loader, log prefix, entry list).
#define QVX_GPU_UNITS(X, ctx)                                                                                          \
    X(ctx, gpu_base, "QVX_GPU.dll", RTQVX_GPU, "[QVX-GPU-BASE] ", QVX_GPU_ENTRIES)                                     \
    X(ctx, cuda_base, "QVX_CUDA.dll", RTQVX_CUDA, "[QVX-CUDA-BASE] ", QVX_CUDA_ENTRIES)                                \
    X(ctx, cuda_oct, "QVX_CUDA_OCT.dll", RTQVX_CUDA_OCT, "[QVX-CUDA-OCT] ", QVX_CUDA_OCT_ENTRIES)                      \
    X(ctx, gpu_nufft, "QVX_GPU_NUFFT.dll", RTQVX_GPU_NUFFT, "[QVX-GPU-NUFFT] ", QVX_GPU_NUFFT_ENTRIES)                 \
    X(ctx, cuda_nufft, "QVX_CUDA_NUFFT.dll", RTQVX_CUDA_NUFFT, "[QVX-CUDA-NUFFT] ", QVX_CUDA_NUFFT_ENTRIES)
