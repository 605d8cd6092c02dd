#pragma once
// The throwing calls over the GPU base library that the GPU acquisition back ends make: each
// calls the library's entry of the same name through its exported wrapper (gpu_bindings.h) and
// turns every answer other than 512 into qvx::qvx_error with the validated return code and the
// entry's name ("QVX_GPU_Setup", ...). A code outside the board API's list is reported as the
// validation's own 574 error. The stream wait is qvx::cuda_stream_synchronize (model/host_copy.h).

#include <cstdint>
#include <set>
#include <vector>

#include "board/typed_calls.h"
#include "platform/api/gpu_types.h"

namespace qvx {

// The GPU flag values QVX_GPU_Setup knows.
using gpu_flag_t = uint32_t;

// 512 passes; any other answer throws qvx_error with the code and the call's name.
void check_gpu_call(RETURN_CODE code, const char* name);

void gpu_abort_capture(board_handle_t board);
// Waits for the oldest posted buffer: 0 when complete, 1 when the time-out (579) expired. `stream`
// receives the completed buffer's stream.
int32_t gpu_get_buffer(board_handle_t board, void* buffer, uint32_t timeout_ms, void** stream);
void gpu_post_buffer(board_handle_t board, void* buffer, uint32_t bytes);
void gpu_start_capture(board_handle_t board);
// Folds the channels into a mask, ORs the converted AutoDMA flags into the converted mode and the
// GPU flags into a mask; a GPU flag other than 1, 2 or 4 throws std::runtime_error
// "[to_c] Error: invalid QVXGPU flag <flag>" before the library is called.
void gpu_setup(board_handle_t board, const std::set<channel_t>& channels, int32_t transfer_offset,
               uint32_t samples_per_record, uint32_t records_per_buffer, uint32_t records_per_acquisition,
               adma_mode_t mode, const std::set<adma_flag_t>& flags, const std::set<gpu_flag_t>& gpu_flags);
// The library's 32-bit answer (not used by the back ends).
uint32_t gpu_set_processing_pipeline(board_handle_t board, std::vector<_KERNEL> kernels, uint32_t count);

} // namespace qvx
