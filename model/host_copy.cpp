// Host copies of GPU Buffers and the stream wait they rely on.
#include "model/host_copy.h"

#include "board/gpu_bindings.h"
#include "board/qvx_error.h"
#include "model/buffer.h"

namespace code = qvxapi::code;

void throw_gpu_call_failed(RETURN_CODE code, const char* function) {
    // qvx_error writes a code it has no text for as its number, so the library's answer is kept
    // even when it is not one of the board API's codes.
    throw qvx::qvx_error(static_cast<qvx::return_code_t>(code), function);
}

void qvx::cuda_stream_synchronize(void* stream) {
    if (const RETURN_CODE code = QVX_CUDA_StreamSynchronize(stream); code != code::success)
        throw_gpu_call_failed(code, "QVX_CUDA_StreamSynchronize");
}

void queue_host_copies(const std::vector<std::shared_ptr<Buffer>>& frame, device_to_host_copy_t copy) {
    if (!copy)
        copy = &QVX_CUDA_CopyDeviceToHost;
    for (size_t i = 0; i < frame.size(); ++i) {
        Buffer& buffer = *frame[i];
        if (!buffer.dma.stream)
            continue;
        const auto& dma = buffer.dma;
        const RETURN_CODE code =
            copy(dma.memory.pointer, dma.host_copy.pointer, static_cast<uint32_t>(dma.memory.size), dma.stream);
        if (code != code::success) {
            for (size_t j = 0; j < i; ++j)
                if (frame[j]->dma.stream)
                    frame[j]->host_copy_current = false;
            throw_gpu_call_failed(code, "QVX_CUDA_CopyDeviceToHost");
        }
        buffer.host_copy_current = true;
    }
}

void release_host_copies(const std::vector<std::shared_ptr<Buffer>>& frame) {
    for (const auto& buffer : frame)
        if (buffer->dma.stream)
            buffer->host_copy_current = false;
}
