// The back-end interface's shared helpers and the time-domain back end.
#include "acquisition/acquisition.h"

#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "model/output_layouts.h"
#include "platform/api/board_parameters.h"

namespace acquisition_detail {

namespace flag = qvxapi::transfer_flag;

// Converts only after the range check, since a count above 2147483647 has no signed 32-bit form.
// The largest count let through gives -2147483647, so the negation cannot overflow; 0 stays 0.
int32_t transfer_offset(uint32_t pre_trigger_samples) {
    if (pre_trigger_samples > uint32_t(std::numeric_limits<int32_t>::max()))
        throw std::runtime_error(fmt::format("Type {} cannot be used to fit value {}", "int", pre_trigger_samples));
    return -static_cast<int32_t>(pre_trigger_samples);
}

uint32_t checked_product(uint32_t a, uint32_t b) {
    // One factor is widened first, so the multiplication itself runs in 64 bits and the check sees
    // the true product. 65536 x 65536 gives 4294967296 and is refused; in 32 bits it would have
    // wrapped to 0 and passed.
    const uint64_t product = uint64_t(a) * b;
    if (product > std::numeric_limits<uint32_t>::max())
        throw std::runtime_error(fmt::format("Type {} cannot be used to fit value {}", "unsigned int", product));
    return uint32_t(product);
}

qvx::board_handle_t handle_of(const Board& board) {
    return qvx::get_board_by_system_id(board.system_id, board.board_id);
}

std::set<qvx::adma_flag_t> transfer_flags(const Acquisition_configuration& acquire) {
    std::set<qvx::adma_flag_t> flags{qvx::adma_flag_t{flag::base}};
    if (acquire.npt_footers)
        flags.insert(qvx::adma_flag_t{flag::record_footers});
    if (acquire.parallel_dma)
        flags.insert(qvx::adma_flag_t{flag::parallel_dma});
    if (acquire.sample_interleave)
        flags.insert(qvx::adma_flag_t{flag::sample_interleave});
    if (acquire.fifo_only_streaming)
        flags.insert(qvx::adma_flag_t{flag::fifo_only_streaming});
    return flags;
}

} // namespace acquisition_detail

namespace {

using namespace acquisition_detail;

} // namespace

void Acquisition_TD::abortCapture(qvx::board_handle_t board) {
    qvx::abort_async_read(board);
}

data_layout_t Acquisition_TD::configure(const Board& board, const SystemNode& node,
                                        std::optional<uint64_t> syncbox_index, bool /*acquire_to_file*/) {
    const Acquisition_configuration& acquire = node.acquire;
    const auto channels = enabled_channels(node, board.board_id);

    // One long record per buffer in the streaming modes.
    uint32_t samples_per_record = acquire.record_length;
    uint32_t records_per_buffer = acquire.records_per_buffer;
    const bool streaming =
        acquire.adma_mode == qvx::adma_mode_t::continuous || acquire.adma_mode == qvx::adma_mode_t::triggered_streaming;
    // The buffer keeps its sample count and only its division changes: 100 records of 1024 samples
    // become one record of 102400. A product beyond 32 bits throws here, before any call has
    // reached the board.
    if (streaming && records_per_buffer > 1) {
        samples_per_record = checked_product(acquire.record_length, acquire.records_per_buffer);
        records_per_buffer = 1;
    }

    const auto flags = transfer_flags(acquire);

    qvx::set_parameter(handle_of(board), qvx::parameter_t{qvxapi::parameter::pack_mode},
                       static_cast<int32_t>(qvx::to_c(acquire.pack_mode)));

    const int32_t offset = transfer_offset(acquire.pre_trigger_samples);

    // Works on a copy, because the node is const. Both the arming call and the layout below must
    // get this adjusted mode. The streaming test above may use the configured mode, as continuous
    // and triggered streaming both count as streaming there.
    qvx::adma_mode_t mode = acquire.adma_mode;
    if (syncbox_index && mode == qvx::adma_mode_t::continuous)
        mode = qvx::adma_mode_t::triggered_streaming;

    // The product is worked out only for a finite acquisition, so a large buffer count left in the
    // settings cannot make an infinite one throw.
    const uint32_t records_per_acquisition =
        acquire.infinite_acquisition ? infinite_records
                                     : checked_product(acquire.records_per_buffer, acquire.buffers_per_acquisition);

    qvx::before_async_read(handle_of(board), channels, offset, samples_per_record, records_per_buffer,
                           records_per_acquisition, mode, flags);

    // With parallel DMA each buffer carries one channel.
    const sqvx::channel_set_t layout_channels =
        acquire.parallel_dma ? sqvx::channel_set_t{qvx::channel_t::A} : sqvx::channel_set_t(channels);
    // The layout gets the same flags that armed the board, as plain integers, so that the
    // description and the transfer cannot disagree about footers or interleave.
    sqvx::option_set_t options;
    for (const auto flag : flags)
        options.insert(static_cast<int32_t>(flag));
    return sqvx::td_layout(layout_channels, acquire.record_length, acquire.records_per_buffer, mode,
                           qvx::get_board_kind(handle_of(board)), options, acquire.pack_mode);
}

void Acquisition_TD::postBuffer(qvx::board_handle_t board, void* data, uint32_t bytes) {
    qvx::post_async_buffer(board, data, bytes);
}

int32_t Acquisition_TD::getBuffer(qvx::board_handle_t board, void* data, uint32_t timeout_ms, void** stream) {
    // Cleared before the wait, so the caller finds null even when the wait throws.
    if (stream)
        *stream = nullptr;
    // A true result from the wait means that the time ran out, not that a buffer arrived.
    return qvx::wait_async_buffer_complete(board, data, timeout_ms) ? buffer_wait_timed_out : buffer_complete;
}

void Acquisition_TD::startCapture(qvx::board_handle_t board) {
    qvx::start_capture(board);
}

// Nothing to prepare: configure makes all the settings of this mode.
void Acquisition_TD::setupProcessing(qvx::board_handle_t /*board*/, SystemNode /*node*/) {}
