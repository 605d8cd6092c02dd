// The NPT footers of a whole frame.
#include "model/frame_footers.h"

#include <algorithm>
#include <span>
#include <stdexcept>

namespace {
namespace frame_footer_reading {

// Bytes a reader may address: a buffer over a mapped record file owns no memory of its own.
uint64_t readable_bytes(const Buffer& buffer) {
    return buffer.mapped_file ? buffer.layout.buffer_bytes() : buffer.dma.memory.size;
}

} // namespace frame_footer_reading
} // namespace

uint64_t footer_block_stride(const Frame& frame) {
    if (frame.buffers.empty())
        return 0;
    const Buffer& first = *frame.buffers.front();
    const Acquisition_configuration& acquire = first.acquisition_configuration();
    // With two enabled channels of two outputs each, a block spans four buffers, so block 3 starts
    // at buffer 12.
    if (acquire.parallel_dma && acquire.mode != Acquisition_mode::gpu)
        return frame.buffers_per_group();
    // A negative board count becomes 0 here; cast directly, it would turn into a huge stride.
    return uint64_t(std::max(first.boards_in_system, 0));
}

template <class Footer> std::vector<Footer> frame_footers(const Frame& frame) {
    const uint64_t stride = footer_block_stride(frame);
    const uint64_t per_buffer =
        frame.buffers.empty() ? 0 : frame.buffers.front()->acquisition_configuration().records_per_buffer;
    // A zero stride or zero records per buffer ends in the exception below, which also keeps the
    // division in the loop from dividing by zero.
    const uint64_t records = stride && per_buffer ? frame.record_count() : 0;
    if (records == 0)
        throw std::runtime_error("the frame holds no records");
    std::vector<Footer> footers(records);
    // With 8 records, 4 per buffer and a stride of 2, blocks 0 and 1 read buffers 0 and 2 and fill
    // entries 0-3 and 4-7.
    for (uint64_t block = 0; block < records / per_buffer; ++block) {
        const uint64_t index = block * stride;
        if (index >= frame.buffers.size())
            break;
        Buffer& buffer = *frame.buffers[index];
        const std::span<const uint8_t> bytes(buffer.data(), frame_footer_reading::readable_bytes(buffer));
        sqvx::extract_footers<Footer>(bytes, buffer.data_layout(),
                                      std::span<Footer>(footers.data() + block * per_buffer, per_buffer));
    }
    return footers;
}

// The template's body is visible only in this file, so another footer type needs an instantiation
// here and its extern declaration in the header.
template std::vector<qvx_footer_type_0> frame_footers<qvx_footer_type_0>(const Frame&);
template std::vector<qvx_footer_type_1> frame_footers<qvx_footer_type_1>(const Frame&);
