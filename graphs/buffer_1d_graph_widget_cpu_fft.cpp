// Buffer_1d_graph_widget::display_cpu_fft: the spectrum of one time-domain record, computed
// here: windowed, zero-padded to the FFT length, transformed, and shown in the form the
// configuration selects (dB against a full-scale sine, power, magnitude, real or imaginary
// part), N/2 single-precision bins.
#include "graphs/buffer_1d_graph_widget.h"

#include "board/capabilities.h"
#include "board/typed_calls.h"
#include "graphs/complex_fft.h"
#include "graphs/plot_walk.h"

#include <QCoreApplication>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

struct fft_parameters_t {
    uint32_t length = 0;
    uint32_t window_length = 0;
    uint32_t padding_length = 0;
    int32_t window = 0;
};

template <typename C> fft_parameters_t parameters_of(const C& c) {
    return {c.length_samples, c.window_length_samples, c.padding_length_samples, c.window};
}

} // namespace

template <typename T>
void Buffer_1d_graph_widget::display_cpu_fft(Frame frame, uint32_t channel, uint32_t output, int32_t record,
                                             uint8_t buffer_id, std::string label) {
    // 1. The channel's time-domain output, and where frame record q lies in its buffer.
    const output_records_t where = locate_output(frame, channel, output, record, output_lookup_t::raw);
    const layout_output_t& out = where.output;
    const output_selector_t& selector = out.selector;

    // 2. The acquisition that made the frame.
    const Buffer& first_buffer = *frame.buffers.front();
    const Acquisition_configuration acquire = first_buffer.acquisition_configuration();

    // 3. The transform of the acquisition that made the frame. Outside the on-board FFT a
    // record's footer is not signal: the window ends before it and the padding grows by it.
    fft_parameters_t fft;
    switch (acquire.mode) {
    case Acquisition_mode::fpga_fft: {
        const Fft_configuration* board_fft = first_buffer.fft_configuration();
        if (!board_fft)
            throw std::runtime_error(tr("the configuration holds no on-board FFT").toStdString());
        fft = parameters_of(*board_fft);
        break;
    }
    case Acquisition_mode::gpu: fft = parameters_of(first_buffer.gpu_configuration()); break;
    default: fft = parameters_of(first_buffer.cpu_fft_configuration()); break;
    }
    if (acquire.mode != Acquisition_mode::fpga_fft && out.footer_bytes && *out.footer_bytes > 0) {
        const uint32_t footer = uint32_t(*out.footer_bytes);
        if (footer > fft.window_length)
            throw std::runtime_error(tr("the record footer (%1) is longer than the FFT window (%2)")
                                         .arg(footer)
                                         .arg(fft.window_length)
                                         .toStdString());
        fft.window_length -= footer;
        fft.padding_length += footer;
    }
    const uint32_t n = fft.length;

    // 4. The window, as the board library computes it (an unknown window code fails here),
    // computed again only when its code or lengths change.
    cpu_fft_work_t& work = m_cpu_fft;
    if (work.window_code != fft.window || work.window_length != fft.window_length ||
        work.padding_length != fft.padding_length) {
        work.window_code = -1;
        work.window = qvx::dsp_generate_window_function(qvx::dsp_window_t(uint32_t(fft.window)), fft.window_length,
                                                        fft.padding_length);
        work.window_code = fft.window;
        work.window_length = fft.window_length;
        work.padding_length = fft.padding_length;
    }
    const std::vector<float>& window = work.window;

    // 5. One record at a time.
    if (record == -1)
        throw std::runtime_error(tr("displaying entire frame and performing CPU FFTs is not supported").toStdString());
    if (n < 2 || !std::has_single_bit(n) || n > (1u << 30))
        throw std::runtime_error(tr("invalid CPU FFT length %1: a power of two from 2 is needed").arg(n).toStdString());

    // 6. N/2 bins of single precision.
    display_buffer_pool_t& pool = pool_of(buffer_id);
    pool.resize(uint64_t(n / 2) * sizeof(float), m_renderer_backend, m_device_index);

    // 7. The oldest buffer must no longer be painted before it is overwritten.
    if (!take_oldest(pool.buffers.front()))
        return;

    // 8. Work arrays: the data and, kept while the length stays, the bit-reversal table and the
    // cosine/sine table (built by the first transform of the length).
    if (work.length != n) {
        work.length = 0;
        work.data.assign(size_t(2) * n, 0.0);
        work.bits.assign(size_t(std::ceil(std::sqrt(double(n)) + 2)), 0);
        work.trig.assign(n / 2, 0.0);
        work.length = n;
    }
    double* const a = work.data.data();

    // 9. The windowed record; what the record lacks of N stays zero. A record longer than the
    // transform (or than the window) is cut there.
    const std::shared_ptr<Buffer> b = frame.buffer(channel, output, uint32_t(record));
    const data_layout_t& layout = b->data_layout();
    const uint8_t* data = b->data();
    const int32_t r = where.buffer_record(uint32_t(record));
    const double code_scale = out.data_type == layout_data_type_t::u12_packed ? 16.0 : 1.0;
    const size_t count = std::min({size_t(std::max(out.raw_samples, 0)), size_t(n), window.size()});
    // The record's samples lie a fixed step apart: read them through the first one's address when
    // the layout places the last where that step puts it, else (12-bit packed samples) one by one.
    const T* first = nullptr;
    ptrdiff_t step = 1;
    if (count > 1 && out.data_type != layout_data_type_t::u12_packed) {
        try {
            first = layout.sample_ptr<T>(data, 0, r, selector);
            step = layout.sample_ptr<T>(data, 1, r, selector) - first;
            if (layout.sample_ptr<T>(data, int32_t(count - 1), r, selector) != first + ptrdiff_t(count - 1) * step)
                first = nullptr;
        } catch (const std::exception&) {
            first = nullptr; // the reads one by one give the reason
        }
    }
    for (size_t i = 0; i < count; ++i) {
        T sample;
        if (first)
            std::memcpy(&sample, first + ptrdiff_t(i) * step, sizeof(T));
        else
            sample = layout.sample<T>(data, int32_t(i), r, selector);
        a[2 * i] = double(window[i]) * (double(sample) * code_scale);
        a[2 * i + 1] = 0.0;
    }
    std::fill(a + 2 * count, a + size_t(2) * n, 0.0);

    // 10. The transform (its tables are built on the first call of a length: bits[0] is 0 then).
    complex_fft(int(2 * n), -1, a, work.bits.data(), work.trig.data());

    // 11. The display form.
    const Board& board = frame.board(channel);
    spectrum_form_t form;
    if (acquire.mode == Acquisition_mode::fpga_fft) {
        const bool datapath_1 = board.fft_datapath && board.fft_datapath->major == 1;
        form = onboard_form(*first_buffer.fft_configuration(), datapath_1);
    } else if (acquire.mode == Acquisition_mode::gpu) {
        form = oct_output_form(b->gpu_configuration().oct_outputs);
    } else {
        form = oct_output_form(b->cpu_fft_configuration().oct_outputs);
    }
    const double vertical_offset =
        form.is_decibel() ? form.offset(full_scale_power(m_full_scale, n, board.bits_per_sample, fft.window)) : 0.0;
    form.values(a, n / 2, static_cast<float*>(pool.buffers.front()));

    // 12. The trace. Its colour is that of the channel the buffer id stands for.
    pool.rotate();
    const float* shown = static_cast<const float*>(pool.buffers.back());
    const auto per_channel = uint8_t(qvu::records_per_trigger(board.kind));
    const uint8_t colour_id = uint8_t(buffer_id - uint8_t(per_channel * uint8_t(m_channel_count)));
    const auto color = get_channel_color(m_channel_configs, colour_id, std::nullopt);
    const double rate = effective_sample_rate(*b);
    m_record_span = m_samples_axis ? 0.5 * double(n) : 0.5 * rate;
    paintBuffer_1d trace = trace_of(buffer_id, color, label);
    trace.data = shown;
    trace.sampleCount = int32_t(n / 2);
    trace.dataType = bufferDataType::FLOAT;
    trace.verticalOffset_displayUnits = vertical_offset;
    trace.samplesPerHorizontalDisplayUnit = m_samples_axis ? 1.0 : double(n) / rate;
    trace.horizontalOffset_displayUnits = 0.0;
    set_colormap_for_color(buffer_id, color);
    hand_over(trace);

    // 13. An armed reference capture takes the trace as shown.
    if (m_reference_armed && m_reference_buffer_id == buffer_id) {
        m_reference_armed = false;
        std::vector<double> values = std::move(m_references[m_reference_slot]);
        values.clear();
        values.reserve(n / 2);
        for (size_t k = 0; k < n / 2; ++k)
            values.push_back(double(shown[k]) + vertical_offset);
        store_reference(std::move(values), double(n) / reference_clock_hz(*b), "_dsp.json");
    }
}

#define PELORIN_CPU_FFT_PLOT_INSTANCE(T)                                                                               \
    template void Buffer_1d_graph_widget::display_cpu_fft<T>(Frame, uint32_t, uint32_t, int32_t, uint8_t, std::string);
PELORIN_CPU_FFT_PLOT_INSTANCE(uint8_t)
PELORIN_CPU_FFT_PLOT_INSTANCE(uint16_t)
PELORIN_CPU_FFT_PLOT_INSTANCE(uint32_t)
PELORIN_CPU_FFT_PLOT_INSTANCE(uint64_t)
PELORIN_CPU_FFT_PLOT_INSTANCE(int8_t)
PELORIN_CPU_FFT_PLOT_INSTANCE(int16_t)
PELORIN_CPU_FFT_PLOT_INSTANCE(int32_t)
PELORIN_CPU_FFT_PLOT_INSTANCE(int64_t)
PELORIN_CPU_FFT_PLOT_INSTANCE(float)
PELORIN_CPU_FFT_PLOT_INSTANCE(double)
