#pragma once
// What the 1-D plot routines share about frames and layouts: the output of a channel, the
// bits of an FFT output sample type, the sample rate of the horizontal axis, the buffers of
// a record group and the volts of a sample code.

#include "display/display_types.h"
#include "model/data_layout.h"
#include "model/frame.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace graph_texts {
// A text of the graphs, translated in the 1-D graph widget's context.
inline QString tr(const char* text) {
    return QCoreApplication::translate("Buffer_1d_graph_widget", text);
}
} // namespace graph_texts

// The FFT output of channel `channel` (an on-board or a GPU output naming it; the last one in
// layout order wins); "selected output not in layout" when there is none.
layout_output_t find_channel_output(std::vector<layout_output_t> outputs, int32_t channel);

// Bits of one sample of an FFT output sample type code (0 gives 0); "Invalid data type" for a
// code outside the list.
int32_t fft_output_type_bits(int32_t code);

// Samples per second of the horizontal axis of a buffer: the internal clock, or the external
// one (1 when it is 0), doubled with dual-edge sampling. The clock decimation plays no part.
double effective_sample_rate(const Buffer& buffer);

// The clock of a captured spectrum's reference scale: the internal clock setting, whatever
// clock is in use (1 when it is 0, so that the scale stays a number).
double reference_clock_hz(const Buffer& buffer);

// The frame keeps every channel in buffers of its own (parallel DMA outside GPU mode).
bool separate_channel_buffers(const Frame& frame);

// Copies of `count` buffer pointers of the frame from `index`; std::out_of_range when the frame
// holds fewer.
std::vector<std::shared_ptr<Buffer>> frame_buffers(const Frame& frame, uint64_t index, uint64_t count);

// The sample type a layout data type is plotted as and the display's code for it. 12-bit
// packed samples are plotted as 16-bit codes (the plot kinds that may see them unpack them).
struct plot_type_t {
    layout_data_type_t plotted; // the type whose accessors read the samples
    bufferDataType code;
};
// "invalid data type" for a type without a plot routine; `packed_allowed` false refuses 12-bit
// packed data too.
plot_type_t plot_type_of(layout_data_type_t type, bool packed_allowed);

// Calls f(T{}) with T the element type of a plotted type (as plot_type_of returns it).
template <typename F> decltype(auto) with_sample_type(layout_data_type_t plotted, F&& f);

// The paintBuffer_1d vertical scale of a time-domain trace: raw code × first + second gives
// volts, for a channel of peak-to-peak span R and mid-range O (volts at the probe tip). Integer
// codes span the input range from the smallest code to the largest. Floating-point samples are
// taken as fractions of full scale (-1 to 1 across the range): volts = O + v × R / 2.
template <typename T> std::pair<double, double> td_vertical_scale(double R, double O) {
    if constexpr (std::is_floating_point_v<T>) {
        return {R / 2, O};
    } else {
        const double max = double(std::numeric_limits<T>::max()), min = double(std::numeric_limits<T>::min());
        const double span = max - min;
        return {R / span, O - R * (max + min) / (2 * span)};
    }
}

template <typename F> decltype(auto) with_sample_type(layout_data_type_t plotted, F&& f) {
    switch (plotted) {
    case layout_data_type_t::u8: return f(uint8_t{});
    case layout_data_type_t::u12_packed:
    case layout_data_type_t::u16: return f(uint16_t{});
    case layout_data_type_t::u32: return f(uint32_t{});
    case layout_data_type_t::u64: return f(uint64_t{});
    case layout_data_type_t::s8: return f(int8_t{});
    case layout_data_type_t::s16: return f(int16_t{});
    case layout_data_type_t::s32: return f(int32_t{});
    case layout_data_type_t::s64: return f(int64_t{});
    case layout_data_type_t::float32: return f(float{});
    case layout_data_type_t::float64: return f(double{});
    }
    return f(uint8_t{}); // not reached: plot_type_of refuses every other value
}
