// Buffer_1d_graph_widget::display_dsp: spectra computed by the board or the GPU, in dB against
// a full-scale sine, over hertz (0 to half the sample rate per record) or bins.
//
// The display buffers keep the raw bins; the trace's vertical offset turns them into decibels
// relative to full scale. A single record is one copy, every record of a live frame is copied
// record by record through the copy thread, and a record file shown whole is thinned to what
// the view shows.
#include "graphs/buffer_1d_graph_widget.h"

#include "graphs/plot_walk.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <stdexcept>

template <typename T>
void Buffer_1d_graph_widget::display_dsp(Frame frame, uint32_t channel, uint32_t output, int32_t record,
                                         int32_t data_type, uint8_t buffer_id, std::string label) {
    // 1. The channel's FFT output: the last one naming it (several outputs of a channel differ
    // in buffer and record offset only), and where frame record q lies in its buffer.
    const output_records_t where = locate_output(frame, channel, output, record, output_lookup_t::fft);
    const layout_output_t& out = where.output;
    const int32_t spr = out.raw_samples;
    const Buffer& first_buffer = *frame.buffers.front();
    const Acquisition_configuration acquire = first_buffer.acquisition_configuration();
    const bool mapped = bool(first_buffer.mapped_file);

    // 2. Hertz per bin follow from the sample rate; a bins axis needs none.
    const double rate = m_samples_axis ? 1.0 : effective_sample_rate(first_buffer);
    const double record_span = m_samples_axis ? double(spr) : rate * 0.5;

    // 3. A full-resolution start: draw the group under the left edge of the view now.
    const uint64_t group = frame.buffers_per_group();
    if (record == -1 && frame.buffers.size() > group && m_high_res) {
        start_full_resolution(frame, buffer_id, double(acquire.records_per_buffer) * record_span,
                              {plot_kind::fft_output, channel, output, data_type, label}, [&](Frame group_frame) {
                                  display_dsp<T>(std::move(group_frame), channel, output, -1, data_type, buffer_id,
                                                 label);
                              });
        return;
    }

    // 4. The offset that puts a full-scale sine at 0 dB.
    const Board& board = frame.board(channel);
    double vertical_offset = 0;
    if (acquire.mode == Acquisition_mode::fpga_fft) {
        const Fft_configuration* fft = first_buffer.fft_configuration();
        if (!fft)
            throw std::runtime_error(tr("the configuration holds no on-board FFT").toStdString());
        const double power = full_scale_power(m_full_scale, fft->length_samples, board.bits_per_sample, fft->window);
        std::optional<uint32_t> datapath;
        if (board.fft_datapath)
            datapath = board.fft_datapath->major;
        vertical_offset = fft_output_offset(acquire.mode, fft, datapath, power);
    } else {
        const Gpu_configuration gpu = first_buffer.gpu_configuration();
        const double power = full_scale_power(m_full_scale, gpu.length_samples, board.bits_per_sample, gpu.window);
        vertical_offset = fft_output_offset(acquire.mode, nullptr, std::nullopt, power);
    }

    // 5. Points, records, thinning and the pool's size.
    int32_t record_count = 1;
    int32_t points = 0;
    double start = 0;
    uint64_t factor = 1;
    uint32_t first_visible = 0;
    int32_t record_index = record;
    decimate_dsp<T>(frame, buffer_id, record == -1, out, rate, record_count, points, start, factor, first_visible,
                    record_index);
    display_buffer_pool_t& pool = m_display_buffers.at(buffer_id);
    if (pool.buffers.empty())
        // Zero bins and no earlier trace: there is no buffer to hand over (the display refuses
        // a trace of zero points as well).
        throw std::runtime_error(tr("no bins to plot").toStdString());

    // 6. The oldest buffer must no longer be painted before it is overwritten.
    void* target = pool.buffers.front();
    if (!take_oldest(target))
        return;
    m_record_span = m_samples_axis ? double(points) : rate * 0.5;

    // 7. Fill it.
    T* destination = static_cast<T*>(target);
    const output_selector_t selector = out.selector;
    if (record_index == -1 && mapped) {
        // Every factor-th bin from the first visible record.
        thin_records<T>(frame, channel, output, where, spr, first_visible, factor, points, T(1), destination);
    } else {
        if (m_high_res) {
            const auto progress = m_high_res_progress.find(buffer_id);
            const double p = progress == m_high_res_progress.end() ? 0.0 : double(progress->second);
            start = p * double(frame.record_count()) * m_record_span / double(group);
        }
        const copies_finished finished{m_copy_worker};
        const uint64_t bytes = uint64_t(points) * sizeof(T);
        for_each_record(frame, channel, output, where, uint32_t(record_index), uint64_t(std::max(record_count, 0)),
                        [&](uint64_t k, const Buffer& b, int32_t r) {
                            m_copy_worker.post(destination + k * uint64_t(points),
                                               b.data_layout().sample_ptr<T>(b.data(), 0, r, selector), bytes);
                        });
    }

    // 8. The buffer just filled moves to the back, where the display reads it.
    pool.rotate();
    const T* shown = static_cast<const T*>(pool.buffers.back());
    const auto color = get_channel_color(m_channel_configs, buffer_id, std::nullopt);
    const double bins_per_unit = m_samples_axis ? 1.0 : 2.0 * double(spr) / rate;
    paintBuffer_1d trace = trace_of(buffer_id, color, label);
    trace.data = shown;
    trace.sampleCount = int32_t(uint32_t(points) * uint32_t(record_count));
    trace.dataType = bufferDataType(data_type);
    trace.verticalOffset_displayUnits = vertical_offset;
    trace.samplesPerHorizontalDisplayUnit = bins_per_unit / double(factor);
    trace.horizontalOffset_displayUnits = start;
    set_colormap_for_color(buffer_id, color);
    hand_over(trace);

    // 9. The slider of a record file spans every record of the channel in the file, as one
    // unthinned trace would. On a bins axis it counts bins, as the trace does.
    if ((record_index == -1 && mapped) || m_high_res) {
        const uint64_t records = frame.record_count() * (m_high_res ? uint64_t(m_high_res_groups) : 1);
        set_slider_span(0.0, bins_per_unit, double(uint64_t(spr) * records));
    }

    // 10. An armed reference capture takes the trace as shown, in dB.
    if (m_reference_armed && m_reference_buffer_id == buffer_id) {
        m_reference_armed = false;
        const size_t count = size_t(trace.sampleCount);
        std::vector<double> values = std::move(m_references[m_reference_slot]);
        values.clear();
        values.reserve(count);
        for (size_t j = 0; j < count; ++j)
            values.push_back(double(shown[j]) + vertical_offset);
        store_reference(std::move(values), 2.0 * double(points) / reference_clock_hz(first_buffer), "_dsp.json");
    }
}

#define PELORIN_DSP_PLOT_INSTANCE(T)                                                                                   \
    template void Buffer_1d_graph_widget::display_dsp<T>(Frame, uint32_t, uint32_t, int32_t, int32_t, uint8_t,         \
                                                         std::string);
PELORIN_DSP_PLOT_INSTANCE(uint8_t)
PELORIN_DSP_PLOT_INSTANCE(uint16_t)
PELORIN_DSP_PLOT_INSTANCE(uint32_t)
PELORIN_DSP_PLOT_INSTANCE(uint64_t)
PELORIN_DSP_PLOT_INSTANCE(int8_t)
PELORIN_DSP_PLOT_INSTANCE(int16_t)
PELORIN_DSP_PLOT_INSTANCE(int32_t)
PELORIN_DSP_PLOT_INSTANCE(int64_t)
PELORIN_DSP_PLOT_INSTANCE(float)
PELORIN_DSP_PLOT_INSTANCE(double)
