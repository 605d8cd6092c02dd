// Output lookup, sample rates and record groups of frames for the plot routines.
#include "graphs/plot_support.h"


#include <stdexcept>
#include <variant>

using graph_texts::tr;

// Works in two passes: the first finds the selector that names the channel, the second the output
// that carries it. With an on-board output and then a GPU output both naming channel 1, the GPU
// selector is kept because later matches overwrite earlier ones.
layout_output_t find_channel_output(std::vector<layout_output_t> outputs, int32_t channel) {
    std::optional<output_selector_t> found;
    for (const layout_output_t& o : outputs) {
        // get_if gives null when the selector holds another alternative, so outputs that are
        // neither FFT kind are passed over.
        if (const auto* fft = std::get_if<fft_output_t>(&o.selector); fft && fft->channel == channel)
            found = o.selector;
        if (const auto* gpu = std::get_if<gpu_output_t>(&o.selector); gpu && gpu->channel == channel)
            found = o.selector;
    }
    if (!found)
        throw std::runtime_error("selected output not in layout");
    // The first output carrying the selector, as the layout's own lookup answers.
    for (const layout_output_t& o : outputs)
        if (o.selector == *found)
            return o;
    throw std::runtime_error("selected output not in layout");
}

int32_t fft_output_type_bits(int32_t code) {
    // Codes 1 to 4 and 5 to 8 both run through 8, 16, 32 and 64 bits; 9 and 10 add a second 32 and
    // 64. Code 6, for example, gives 16.
    switch (code) {
    case 0: return 0;
    case 1:
    case 5: return 8;
    case 2:
    case 6: return 16;
    case 3:
    case 7:
    case 9: return 32;
    case 4:
    case 8:
    case 10: return 64;
    }
    throw std::runtime_error(tr("Invalid data type").toStdString());
}

double effective_sample_rate(const Buffer& buffer) {
    const Clock_configuration& clock = buffer.config.clock;
    const uint64_t hz = clock.clock_type == qvx::clock_source_t::internal ? clock.internal_clock_freq_hz
                        : clock.external_clock_freq_hz == 0                        ? 1
                                                                                   : clock.external_clock_freq_hz;
    // Converted to double before doubling, so a large 64-bit rate cannot wrap. An external clock
    // of 0 with dual-edge sampling gives 2, since the replacement by 1 comes first.
    return clock.dual_edge_sampling ? double(hz) * 2 : double(hz);
}

double reference_clock_hz(const Buffer& buffer) {
    const uint64_t hz = buffer.config.clock.internal_clock_freq_hz;
    return hz == 0 ? 1.0 : double(hz);
}

bool separate_channel_buffers(const Frame& frame) {
    // The frame must hold at least one buffer, as front() on an empty list is undefined. The first
    // buffer's settings answer for the whole frame.
    const Acquisition_configuration& a = frame.buffers.front()->acquisition_configuration();
    return a.parallel_dma && a.mode != Acquisition_mode::gpu;
}

std::vector<std::shared_ptr<Buffer>> frame_buffers(const Frame& frame, uint64_t index, uint64_t count) {
    // Comparing `count` with what remains after `index` avoids the sum index + count, which could
    // wrap. Of 10 buffers, index 8 allows a count of 2 but not 3; an index of 10 with count 0
    // gives an empty list.
    if (index > frame.buffers.size() || count > frame.buffers.size() - index)
        throw std::out_of_range("Frame does not contain requested buffers");
    // The copied shared pointers keep these buffers alive even if the frame lets go of them.
    return {frame.buffers.begin() + std::ptrdiff_t(index), frame.buffers.begin() + std::ptrdiff_t(index + count)};
}

plot_type_t plot_type_of(layout_data_type_t type, bool packed_allowed) {
    switch (type) {
    case layout_data_type_t::u8: return {type, bufferDataType::U8};
    case layout_data_type_t::u12_packed:
        // Leaving the switch leads to the throw at the end, the same path a value outside the
        // enumeration takes.
        if (!packed_allowed)
            break;
        // `plotted` stays u12_packed while the code says U16, so a caller can still tell that the
        // samples need unpacking; with_sample_type maps both types to uint16_t.
        return {type, bufferDataType::U16};
    case layout_data_type_t::u16: return {type, bufferDataType::U16};
    case layout_data_type_t::u32: return {type, bufferDataType::U32};
    case layout_data_type_t::u64: return {type, bufferDataType::U64};
    case layout_data_type_t::s8: return {type, bufferDataType::S8};
    case layout_data_type_t::s16: return {type, bufferDataType::S16};
    case layout_data_type_t::s32: return {type, bufferDataType::S32};
    case layout_data_type_t::s64: return {type, bufferDataType::S64};
    case layout_data_type_t::float32: return {type, bufferDataType::FLOAT};
    case layout_data_type_t::float64: return {type, bufferDataType::DOUBLE};
    }
    throw std::runtime_error(tr("invalid data type").toStdString());
}
