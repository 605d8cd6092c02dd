#pragma once
// The host copies of GPU Buffers, driven from outside the Buffer: the acquisition queues a
// device-to-host copy on every GPU Buffer's stream and marks the copy current just before it
// hands a frame to the display; the display clears the marks just before it hands the frame
// back, so that the acquisition posts and waits for the GPU library's own buffer again.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/api/api_types.h"

class Buffer;

namespace qvx {

// Waits until the stream's queued work has finished; any result but 512 throws qvx::qvx_error
// with that code and "QVX_CUDA_StreamSynchronize".
void cuda_stream_synchronize(void* stream);

} // namespace qvx

// The device-to-host copy of the CUDA base library (QVX_CUDA_CopyDeviceToHost's signature).
using device_to_host_copy_t = RETURN_CODE (*)(const void* device, void* host, uint32_t size, void* stream);

// For every Buffer of the frame that has a stream, in frame order: queues the copy of its memory
// into its host copy and sets host_copy_current. A copy that fails throws qvx::qvx_error with its
// code and "QVX_CUDA_CopyDeviceToHost"; the marks this call set before it are cleared again, so
// that no Buffer keeps a host copy that was never completed. `copy` defaults to the library's.
void queue_host_copies(const std::vector<std::shared_ptr<Buffer>>& frame, device_to_host_copy_t copy = nullptr);

// Clears host_copy_current on every Buffer of the frame that has a stream.
void release_host_copies(const std::vector<std::shared_ptr<Buffer>>& frame);

// Throws qvx::qvx_error for a failed GPU library call, keeping the code the library answered.
[[noreturn]] void throw_gpu_call_failed(RETURN_CODE code, const char* function);
