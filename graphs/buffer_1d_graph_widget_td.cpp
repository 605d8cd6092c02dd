// Buffer_1d_graph_widget::display_td: time-domain records as traces in volts against seconds
// (or samples), the trigger at 0.
//
// The display buffers keep the raw codes; the trace's vertical scale and offset turn them into
// volts. A single record is one copy, a live frame shown whole is copied record by record
// through the copy thread, and a record file shown whole is thinned to what the view shows.
// Every copy takes the channel's own samples only, one after another: where the outputs are
// interleaved sample by sample they are gathered from between the others' (record_copy.h), one
// sweep over a single record serving every channel of the last pass that reads it.
#include "graphs/buffer_1d_graph_widget.h"

#include "board/input_ranges.h"
#include "graphs/plot_walk.h"
#include "graphs/record_copy.h"

#include <spdlog/spdlog.h>

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// A probe attenuation that was never set (0) or is no number draws the channel at the tip.
double attenuation_of(const Channel_configuration& channel) {
    const double a = channel.probe_attenuation;
    return std::isfinite(a) && a > 0 ? a : 1.0;
}

} // namespace

bool Buffer_1d_graph_widget::filled_by_sweep(uint8_t buffer_id, const Buffer* buffer, int32_t record,
                                             const void* target) {
    const auto swept = m_swept.find(buffer_id);
    if (swept == m_swept.end())
        return false;
    const swept_trace_t was = swept->second;
    m_swept.erase(swept);
    return was.pass == m_pass_number && was.buffer == buffer && was.record == record && was.target == target;
}

template <typename T>
void Buffer_1d_graph_widget::find_sweep_partners(const Frame& frame, uint32_t channel, uint32_t output, int32_t record,
                                                 const output_records_t& where, uint8_t buffer_id, uint64_t bytes) {
    m_sweep_partners.clear();
    const uint64_t first = record >= 0 ? uint64_t(record) : 0;
    const uint64_t end = record >= 0 ? first + 1 : frame.record_count();
    const std::shared_ptr<Buffer> used = frame.buffer(channel, output, uint32_t(first));
    const data_layout_t& layout = used->data_layout();
    const void* own = layout.sample_ptr<T>(used->data(), 0, where.buffer_record(first), where.output.selector);
    for (const plotted_trace_t& other : m_plotted_before) {
        if (other.buffer_id == buffer_id ||
            std::any_of(m_plotted_now.begin(), m_plotted_now.end(),
                        [&](const plotted_trace_t& t) { return t.buffer_id == other.buffer_id; }))
            continue; // this trace, or one plotted already in this pass
        try {
            const output_records_t there =
                locate_output(frame, other.channel, other.output, record, output_lookup_t::raw);
            if (there.output.data_type != where.output.data_type ||
                there.output.samples_per_record != where.output.samples_per_record ||
                there.interleave != where.interleave || there.output_count != where.output_count)
                continue;
            bool same_records = true;
            for (uint64_t q = first; q < end && same_records; ++q)
                same_records = there.buffer_record(q) == where.buffer_record(q) &&
                               frame.buffer(other.channel, other.output, uint32_t(q)) ==
                                   frame.buffer(channel, output, uint32_t(q));
            if (!same_records)
                continue;
            // Only a buffer the other trace would fill as it is: its own plot sizes a pool anew,
            // and waits for the display where it must.
            const auto pool = m_display_buffers.find(other.buffer_id);
            if (pool == m_display_buffers.end() || pool->second.size != bytes || pool->second.buffers.empty())
                continue;
            void* oldest = pool->second.buffers.front();
            if (!data_consumed(oldest))
                continue;
            const void* from = layout.sample_ptr<T>(used->data(), 0, there.buffer_record(first), there.output.selector);
            if (from == own || std::any_of(m_sweep_partners.begin(), m_sweep_partners.end(),
                                           [&](const sweep_partner_t& p) { return p.first_source == from; }))
                continue;
            m_sweep_partners.push_back({other.buffer_id, oldest, there.output.selector, from});
        } catch (const std::exception& e) {
            // The other trace finds its own fault when its plot comes; this one goes on.
            spdlog::debug("Trace {} is left to its own copy: {}", int(other.buffer_id), e.what());
        }
    }
    const Buffer* marked = record >= 0 ? used.get() : frame.buffers.front().get();
    const int32_t marked_record = record >= 0 ? where.buffer_record(first) : -1;
    for (const sweep_partner_t& p : m_sweep_partners)
        m_swept[p.buffer_id] = {marked, marked_record, p.oldest, m_pass_number};
}

template <typename T>
void Buffer_1d_graph_widget::list_sweep(const Buffer& buffer, int32_t record, const output_selector_t& own, T* target,
                                        uint64_t at) {
    const data_layout_t& layout = buffer.data_layout();
    m_sweep_targets.assign(1, target + at);
    m_sweep_sources.assign(1, layout.sample_ptr<T>(buffer.data(), 0, record, own));
    for (const sweep_partner_t& p : m_sweep_partners) {
        m_sweep_targets.push_back(static_cast<T*>(p.oldest) + at);
        m_sweep_sources.push_back(layout.sample_ptr<T>(buffer.data(), 0, record, p.selector));
    }
}

template <typename T>
void Buffer_1d_graph_widget::copy_interleaved_record(const Frame& frame, uint32_t channel, uint32_t output,
                                                     uint32_t record, const std::shared_ptr<Buffer>& used,
                                                     const output_records_t& where, uint8_t buffer_id, T* target,
                                                     int32_t points, int32_t stride) {
    if (filled_by_sweep(buffer_id, used.get(), where.buffer_record(record), target))
        return; // filled by the sweep of an earlier trace of this pass
    find_sweep_partners<T>(frame, channel, output, int32_t(record), where, buffer_id, uint64_t(points) * sizeof(T));
    list_sweep<T>(*used, where.buffer_record(record), where.output.selector, target, 0);
    record_copy::gather_outputs(m_sweep_targets, m_sweep_sources, uint64_t(points), sizeof(T), uint64_t(stride));
}

template <typename T>
std::shared_ptr<Buffer> Buffer_1d_graph_widget::copy_interleaved_frame(const Frame& frame, uint32_t channel,
                                                                       uint32_t output, const output_records_t& where,
                                                                       uint8_t buffer_id, T* target, int32_t spr,
                                                                       int32_t stride) {
    const uint64_t records = frame.record_count();
    std::shared_ptr<Buffer> last = frame.buffer(channel, output, uint32_t(records - 1));
    if (filled_by_sweep(buffer_id, frame.buffers.front().get(), -1, target))
        return last; // filled by the sweep of an earlier trace of this pass
    find_sweep_partners<T>(frame, channel, output, -1, where, buffer_id, records * uint64_t(spr) * sizeof(T));
    const copies_finished finished{m_copy_worker};
    for_each_record(frame, channel, output, where, 0, records, [&](uint64_t d, const Buffer& b, int32_t r) {
        list_sweep<T>(b, r, where.output.selector, target, d * uint64_t(spr));
        m_copy_worker.post_gather_outputs(m_sweep_targets, m_sweep_sources, uint64_t(spr), sizeof(T), uint64_t(stride));
    });
    return last;
}

template <typename T>
void Buffer_1d_graph_widget::display_td(Frame frame, uint32_t channel, uint32_t output, int32_t record,
                                        int32_t data_type, uint8_t buffer_id, std::string label) {
    // 1. The output's descriptor, from the buffer of the first record shown, and where frame
    // record q lies in its buffer.
    const int32_t channel_id = int32_t(frame.channel_id(channel));
    const output_records_t where = locate_output(frame, channel, output, record, output_lookup_t::raw);
    const layout_output_t& out = where.output;
    const output_selector_t& selector = out.selector;
    const bool packed = out.data_type == layout_data_type_t::u12_packed;
    const int32_t spr = out.samples_per_record;
    const Buffer& first_buffer = *frame.buffers.front();
    const Acquisition_configuration acquire = first_buffer.acquisition_configuration();
    const bool mapped = bool(first_buffer.mapped_file);

    // 2. Samples per horizontal display unit.
    const double rate = m_samples_axis ? 1.0 : effective_sample_rate(first_buffer);

    // 3. A full-resolution start: draw the group under the left edge of the view now, leave the
    // rest to the replot loop.
    const uint64_t group = frame.buffers_per_group();
    if (record == -1 && frame.buffers.size() > group && m_high_res) {
        const double group_span = double(acquire.records_per_buffer) * double(spr) / rate;
        start_full_resolution(frame, buffer_id, group_span, {plot_kind::time_domain, channel, output, data_type, label},
                              [&](Frame group_frame) {
                                  display_td<T>(std::move(group_frame), channel, output, -1, data_type, buffer_id,
                                                label);
                              });
        return;
    }

    // 4. How far apart this output's samples are in the board's buffer (the copy packs them).
    const auto buffer_record = [&](uint64_t q) { return where.buffer_record(q); };
    int32_t stride = packed ? 1 : where.interleave == layout_interleave_t::sample ? int32_t(where.output_count) : 1;

    // 5. Points, thinning and the pool's size.
    int32_t points = 0;
    double start = 0;
    uint64_t factor = 1;
    uint32_t first_visible = 0;
    decimate_td<T>(frame, buffer_id, record == -1, out, rate, points, stride, start, factor, first_visible);
    display_buffer_pool_t& pool = m_display_buffers.at(buffer_id);
    if (points <= 0 || pool.buffers.empty()) {
        // The view shows no record of the file: nothing of this channel is drawn.
        QKDWindow::clearBuffer(buffer_id);
        m_data_updated = false;
        return;
    }

    // 6. The oldest buffer must no longer be painted before it is overwritten.
    void* target = pool.buffers.front();
    if (!take_oldest(target))
        return;

    // 7. Fill it.
    T* destination = static_cast<T*>(target);
    std::shared_ptr<Buffer> used;
    const T code_scale = T(packed ? 16 : 1);
    if (record >= 0) {
        used = frame.buffer(channel, output, uint32_t(record));
        const data_layout_t& layout = used->data_layout();
        const uint8_t* data = used->data();
        const int32_t r = buffer_record(uint32_t(record));
        if (packed) {
            for (int32_t i = 0; i < points; ++i)
                destination[i] = T(layout.sample<T>(data, i, r, selector) * code_scale);
            record_copy::count_copy(uint64_t(points) * sizeof(T), uint64_t(points) * 3 / 2);
        } else if (stride == 1) {
            record_copy::gather(destination, layout.sample_ptr<T>(data, 0, r, selector), uint64_t(points), sizeof(T),
                                1);
        } else {
            copy_interleaved_record<T>(frame, channel, output, uint32_t(record), used, where, buffer_id, destination,
                                       points, stride);
        }
        m_plotted_now.push_back({channel, output, buffer_id});
    } else if (mapped && !m_high_res) {
        // Plain subsampling across the records: every factor-th sample from the first visible record.
        used =
            thin_records<T>(frame, channel, output, where, spr, first_visible, factor, points, code_scale, destination);
    } else if (!packed && stride > 1 && !m_high_res) {
        // A live frame whose outputs are interleaved sample by sample: one sweep a record fills
        // this trace and the other traces of the last pass that read the same records.
        used = copy_interleaved_frame<T>(frame, channel, output, where, buffer_id, destination, spr, stride);
        m_plotted_now.push_back({channel, output, buffer_id});
    } else {
        const uint64_t records = frame.record_count();
        const copies_finished finished{m_copy_worker};
        used = for_each_record(frame, channel, output, where, 0, records, [&](uint64_t d, const Buffer& b, int32_t r) {
            const data_layout_t& layout = b.data_layout();
            const uint8_t* data = b.data();
            T* to = destination + d * uint64_t(spr);
            if (packed) {
                for (int32_t i = 0; i < spr; ++i)
                    to[i] = T(layout.sample<T>(data, i, r, selector) * code_scale);
                record_copy::count_copy(uint64_t(spr) * sizeof(T), uint64_t(spr) * 3 / 2);
            } else {
                m_copy_worker.post_gather(to, layout.sample_ptr<T>(data, 0, r, selector), uint64_t(spr), sizeof(T),
                                          uint64_t(stride));
            }
        });
        if (m_high_res) {
            const auto progress = m_high_res_progress.find(buffer_id);
            const double p = progress == m_high_res_progress.end() ? 0.0 : double(progress->second);
            start = double(records) * p * double(spr) / rate / double(group);
        }
    }
    // 8. The buffer just filled moves to the back, where the display reads it.
    pool.rotate();
    const T* shown = static_cast<const T*>(pool.buffers.back());

    // 9. Volts from the channel's input range and probe.
    const Channel_configuration settings = used->enabled_channel(channel_id);
    const double attenuation = attenuation_of(settings);
    const double R = qvx::get_input_range_pkpk(settings.range) * attenuation;
    const double O = qvx::get_input_range_offset(settings.range) * attenuation;
    const auto [per_code, offset] = td_vertical_scale<T>(R, O);
    m_record_span = double(spr) / rate;

    // 10. The trace.
    const auto color = get_channel_color(m_channel_configs, buffer_id, std::nullopt);
    paintBuffer_1d trace = trace_of(buffer_id, color, label);
    trace.data = shown;
    trace.sampleCount = points;
    trace.dataType = bufferDataType(data_type);
    trace.verticalDisplayUnitsPerRawUnit = per_code;
    trace.verticalOffset_displayUnits = offset;
    trace.samplesPerHorizontalDisplayUnit = rate / double(factor);
    trace.horizontalOffset_displayUnits = start - double(acquire.pre_trigger_samples) / rate;
    set_colormap_for_color(buffer_id, color);
    hand_over(trace);

    // 11. The slider of a record file spans every sample of the channel in the file.
    if (record == -1 && mapped) {
        const double records = double(frame.record_count()) * (m_high_res ? double(m_high_res_groups) : 1.0);
        set_slider_span(-double(acquire.pre_trigger_samples) / rate, rate, double(spr) * records);
    }

    // 12. An armed reference capture takes the trace as plotted, in volts.
    if (m_reference_armed && m_reference_buffer_id == buffer_id) {
        m_reference_armed = false;
        std::vector<double> values = std::move(m_references[m_reference_slot]);
        values.clear();
        values.reserve(size_t(points));
        for (int32_t i = 0; i < points; ++i)
            values.push_back(double(shown[i]) * per_code + offset);
        store_reference(std::move(values), double(used->config.clock.internal_clock_freq_hz), "_td.json");
    }
}

template void Buffer_1d_graph_widget::display_td<uint8_t>(Frame, uint32_t, uint32_t, int32_t, int32_t, uint8_t,
                                                          std::string);
template void Buffer_1d_graph_widget::display_td<uint16_t>(Frame, uint32_t, uint32_t, int32_t, int32_t, uint8_t,
                                                           std::string);
template void Buffer_1d_graph_widget::display_td<uint32_t>(Frame, uint32_t, uint32_t, int32_t, int32_t, uint8_t,
                                                           std::string);
template void Buffer_1d_graph_widget::display_td<uint64_t>(Frame, uint32_t, uint32_t, int32_t, int32_t, uint8_t,
                                                           std::string);
template void Buffer_1d_graph_widget::display_td<int8_t>(Frame, uint32_t, uint32_t, int32_t, int32_t, uint8_t,
                                                         std::string);
template void Buffer_1d_graph_widget::display_td<int16_t>(Frame, uint32_t, uint32_t, int32_t, int32_t, uint8_t,
                                                          std::string);
template void Buffer_1d_graph_widget::display_td<int32_t>(Frame, uint32_t, uint32_t, int32_t, int32_t, uint8_t,
                                                          std::string);
template void Buffer_1d_graph_widget::display_td<int64_t>(Frame, uint32_t, uint32_t, int32_t, int32_t, uint8_t,
                                                          std::string);
template void Buffer_1d_graph_widget::display_td<float>(Frame, uint32_t, uint32_t, int32_t, int32_t, uint8_t,
                                                        std::string);
template void Buffer_1d_graph_widget::display_td<double>(Frame, uint32_t, uint32_t, int32_t, int32_t, uint8_t,
                                                         std::string);
