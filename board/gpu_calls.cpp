// The throwing calls over the GPU base library.
#include "board/gpu_calls.h"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "board/gpu_bindings.h"
#include "board/qvx_error.h"
#include "board/value_checks.h"
#include "platform/api/return_codes.h"

namespace qvx {

// Each call below hands its arguments to the library's wrapper and gives the answer to this check,
// together with the entry's name as text, so a failure surfaces as an exception that says which
// call failed. Two calls do more: the buffer wait picks out the time-out before checking, and the
// setup folds its sets into bit masks first. Nothing is kept between calls.
void check_gpu_call(RETURN_CODE code, const char* name) {
    if (code == qvxapi::code::success) [[likely]]
        return;
    // A code outside the list makes this conversion throw its own 574 error instead.
    throw qvx_error(from_c<return_code_t>(code), std::string(name));
}

void gpu_abort_capture(board_handle_t board) {
    check_gpu_call(QVX_GPU_AbortCapture(board), "QVX_GPU_AbortCapture");
}

int32_t gpu_get_buffer(board_handle_t board, void* buffer, uint32_t timeout_ms, void** stream) {
    const RETURN_CODE code = QVX_GPU_GetBuffer(board, buffer, timeout_ms, stream);
    // Taken out ahead of the check, which would turn an expired wait into an exception.
    if (code == qvxapi::code::wait_timeout)
        return 1;
    check_gpu_call(code, "QVX_GPU_GetBuffer");
    return 0;
}

void gpu_post_buffer(board_handle_t board, void* buffer, uint32_t bytes) {
    check_gpu_call(QVX_GPU_PostBuffer(board, buffer, bytes), "QVX_GPU_PostBuffer");
}

void gpu_start_capture(board_handle_t board) {
    check_gpu_call(QVX_GPU_StartCapture(board), "QVX_GPU_StartCapture");
}

void gpu_setup(board_handle_t board, const std::set<channel_t>& channels, int32_t transfer_offset,
               uint32_t samples_per_record, uint32_t records_per_buffer, uint32_t records_per_acquisition,
               adma_mode_t mode, const std::set<adma_flag_t>& flags, const std::set<gpu_flag_t>& gpu_flags) {
    uint32_t gpu_mask = 0;
    for (const gpu_flag_t flag : gpu_flags) {
        // Zero and combined values such as 3 are refused too: each element must be one single
        // flag.
        if (flag != 1 && flag != 2 && flag != 4)
            throw std::runtime_error(fmt::format("[{}] Error: invalid QVXGPU flag {}", "to_c", flag));
        // Flags {1, 4} give mask 5; an empty set leaves 0.
        gpu_mask |= flag;
    }
    const uint32_t mask = to_c(channels);
    uint32_t mode_bits = to_c(mode);
    for (const auto flag : flags)
        mode_bits |= to_c(flag);
    check_gpu_call(QVX_GPU_Setup(board, mask, transfer_offset, samples_per_record, records_per_buffer,
                                 records_per_acquisition, mode_bits, gpu_mask),
                   "QVX_GPU_Setup");
}

// `kernels` is a by-value copy, so the pointer given to the library is into storage that ends with
// this call.
uint32_t gpu_set_processing_pipeline(board_handle_t board, std::vector<_KERNEL> kernels, uint32_t count) {
    uint32_t result = 0;
    check_gpu_call(QVX_GPU_SetProcessingPipeline(board, kernels.data(), count, &result),
                   "QVX_GPU_SetProcessingPipeline");
    return result;
}

} // namespace qvx
