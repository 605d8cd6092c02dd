// Buffer_1d_graph_widget: construction, plot dispatch, display buffers, decimation and reference
// slots (the full-resolution replot is in buffer_1d_graph_widget_high_res.cpp).
#include "graphs/buffer_1d_graph_widget.h"

#include "graphs/plot_walk.h"
#include "graphs/reference_file.h"
#include "model/typed_hub.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

namespace {

// Vertical window of every buffer id when a graph is created: 160 dB of spectrum, 0.8 V of
// trace, both about 0.
constexpr double initial_db_range = 160.0;
constexpr double initial_volt_range = 0.8;

// Returns the count as the signed 32-bit number the display takes. 2147483647 still passes and one
// more throws, because the cast alone would turn it negative. For a plot started by display_buffer
// the throw ends in the removal of the trace.
int32_t checked_points(uint64_t points) {
    if (points > uint64_t(std::numeric_limits<int32_t>::max()))
        throw std::runtime_error(
            QCoreApplication::translate("Buffer_1d_graph_widget", "trace too long for the display").toStdString());
    return int32_t(points);
}

} // namespace

Buffer_1d_graph_widget::Buffer_1d_graph_widget(uint64_t window_id, Graph_type graph_type, rendererBackend backend,
                                               unsigned device_index, channel_configs_t& configs, QWidget* parent)
    : QKDWindow_DX11(window_id, backend, device_index, parent), m_channel_configs(configs), m_parent(parent),
      m_alive(std::make_shared<Buffer_1d_graph_widget*>(this)) {
    setDisplayType(displayType::ONE_DIMENSIONAL);
    set_display_1d_oscilloscope(true);
    m_graph_type = graph_type;

    DisplayConfig_1d config = getDisplayConfig_1d();
    // Captures by reference, so the unit strings are read when it is called: each case must assign
    // both before calling it. It changes only the local config, which reaches the display through
    // setDisplayConfig after the switch.
    const auto set_scales = [&](double range) {
        set_units(m_vertical_units.toUtf8().constData(), m_horizontal_units.toUtf8().constData());
        for (verticalScale_1d& scale : config.verticalScale)
            scale = {range, 0.0};
    };
    switch (graph_type) {
    case Graph_type::frequency_domain:
        m_horizontal_units = tr("Hz");
        m_vertical_units = tr("dB");
        set_scales(initial_db_range);
        break;
    case Graph_type::time_domain:
        m_horizontal_units = tr("s");
        m_vertical_units = tr("V");
        set_scales(initial_volt_range);
        break;
    // An image graph keeps the display's own scales and empty units, and load_reference returns
    // early for it.
    case Graph_type::image: break;
    }
    setDisplayConfig(config);

    // No separator after "reference": the slot number and the graph kind's suffix follow it.
    m_reference_dir =
        (QDir::homePath() + "/" + "Documents/DedezuZuvo/" + QCoreApplication::applicationName() + "/" + "reference")
            .toStdString();
    for (int slot = 1; slot <= 4; ++slot)
        load_reference(slot);

    // The callback holds a weak pointer instead of this, so a notification that arrives after the
    // widget is gone finds nothing to lock and does nothing.
    hub::subscribe<notification_t::horizontal_units_changed>(
        [alive = std::weak_ptr<Buffer_1d_graph_widget*>(m_alive)](bool samples_axis) {
            // The lock keeps alive only the small cell that holds the pointer, not the widget. The
            // call is therefore good only while the callback and the destructor run on the same
            // thread.
            if (const auto widget = alive.lock())
                (*widget)->on_horizontal_units_changed(samples_axis);
        },
        0, window_id);
}

// The order matters: first the sources of new calls (hub, poll timer) are cut, then the threads
// that touch the plotting state end, and only then are the buffers they write to freed.
Buffer_1d_graph_widget::~Buffer_1d_graph_widget() {
    m_alive.reset();
    m_high_res_poll.stop();
    // A destructor is noexcept by default, so an exception that left it would end the program. It
    // is reported here and the freeing below still takes place.
    try {
        // A running replot ends after its current pass.
        m_high_res_cancel = true;
        // A future that never had a task is not valid and must not be waited on. wait(), unlike
        // get(), does not rethrow what the task threw.
        if (m_high_res_task.valid())
            m_high_res_task.wait();
        m_copy_worker.stop();
        // The pools wait for their own buffers; this makes the wait short.
        paintSynchronize();
    } catch (const std::exception& error) {
        report_window_step_failure(error, false);
    }
    // Freed here by hand because each pool calls back into wait_consumed of this widget. Left to
    // member destruction, the map would go after the members declared below it.
    m_display_buffers.clear();
    // A dialog with a parent is deleted by Qt. The pointer reads null if that has already
    // happened.
    if (m_progress_dialog && !m_progress_dialog->parent())
        delete m_progress_dialog;
}

// Finds the output in the frame's layout, picks the sample type from it and runs the matching plot
// routine. Whatever is thrown on the way ends in remove_trace. The early returns and a failure
// leave m_high_res_available as the last completed call set it.
void Buffer_1d_graph_widget::display_buffer(Frame frame, uint32_t channel, uint32_t output, int32_t record,
                                            int32_t kind, uint8_t buffer_id, std::string label, bool autoscale) {
    // The replot task owns the widget's plotting state until it ends.
    if (high_res_running())
        return;
    try {
        if (kind == plot_kind::fft_output || kind == plot_kind::cpu_fft || kind == plot_kind::time_domain) {
            // A channel the frame does not hold takes its trace off, as the failed lookup would,
            // without the cost of a throw at every pass.
            if (!frame.has_channel(channel)) {
                remove_trace(buffer_id);
                return;
            }
            // With record -1 the layout is read from record 0 and stands for every record of the
            // frame.
            const uint32_t r = record == -1 ? 0 : uint32_t(record);
            // The argument is the channel's position in the frame; the layout lookup needs the
            // channel's id.
            const int32_t channel_id = int32_t(frame.channel_id(channel));
            layout_output_t found;
            {
                // The inner block drops this reference to the buffer before plotting starts; only
                // the description of the output is kept.
                const std::shared_ptr<Buffer> buffer = frame.buffer(channel, output, r);
                found = find_output_of(buffer->data_layout(), channel_id,
                                       kind == plot_kind::fft_output ? output_lookup_t::fft : output_lookup_t::raw);
            }
            if (kind == plot_kind::cpu_fft && record == -1) {
                // A spectrum of every record of a frame is never computed.
                remove_trace(buffer_id);
                return;
            }
            if (autoscale)
                QKDWindow::autoscale();
            const plot_type_t type = plot_type_of(found.data_type, kind != plot_kind::fft_output);
            // The lambda's argument carries no data: its type alone selects the template instance.
            // The type code is passed on separately, except to the CPU FFT, which takes none.
            with_sample_type(type.plotted, [&]<typename T>(T) {
                const int32_t code = int32_t(type.code);
                switch (kind) {
                case plot_kind::fft_output:
                    display_dsp<T>(frame, channel, output, record, code, buffer_id, label);
                    break;
                case plot_kind::cpu_fft: display_cpu_fft<T>(frame, channel, output, record, buffer_id, label); break;
                case plot_kind::time_domain:
                    display_td<T>(frame, channel, output, record, code, buffer_id, label);
                    break;
                }
            });
        }
        if (autoscale)
            paint();
        // The replot is offered only for a record file shown whole. The test for an empty frame
        // must come first, since front() of an empty list is undefined.
        m_high_res_available = !frame.buffers.empty() && frame.buffers.front()->mapped_file && record == -1;
    } catch (const std::exception&) {
        remove_trace(buffer_id);
    }
}

void Buffer_1d_graph_widget::set_request(const plot_request_t& request) {
    // Belongs to the pass and not to the settings, so it is taken over even when the comparison
    // below finds nothing changed.
    m_whole_record = request.whole_record;
    // An unchanged settings part writes nothing: a replot task may be reading it.
    if (!request.same_settings(m_request)) {
        m_display_all_records = request.display_all_records;
        m_channel_count = request.channel_count;
        // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not
        // end.
        for (int id = 0; id < 256; ++id) {
            m_output_styles[uint8_t(id)] = request.output_style;
            m_saturations[uint8_t(id)] = request.saturation;
        }
    }
    // Stored last: the comparison above needs the previous request.
    m_request = request;
}

// An id without a pool returns at once, so a plot that fails again at every pass costs one lookup.
// The qualified call goes to the window itself, past the virtual clearBuffer of this class.
void Buffer_1d_graph_widget::remove_trace(uint8_t buffer_id) {
    if (!is_buffer_displayed(buffer_id))
        return;
    try {
        QKDWindow::clearBuffer(buffer_id);
    } catch (const std::exception& error) {
        report_window_step_failure(error, true);
    }
    // Done even when clearing failed. The next plot of this id gets a new pool from pool_of.
    m_display_buffers.erase(buffer_id);
}

// The flush comes first so that paints still queued can finish. The first 1025 checks spin without
// giving up the processor, for short waits; after that the thread yields between checks. There is
// no timeout: it returns only when the display has let go of the data.
void Buffer_1d_graph_widget::wait_consumed(void* data) {
    flush_paints();
    for (unsigned spins = 0; !data_consumed(data); ++spins)
        if (spins > 1024)
            std::this_thread::yield();
}

// Each call overwrites m_data_updated, so after a pass with several traces the flag tells about
// the last one. A refusal leaves the buffer untouched.
bool Buffer_1d_graph_widget::take_oldest(void* oldest) {
    if (m_display_all_records)
        wait_consumed(oldest);
    if (!data_consumed(oldest)) {
        overflow_warning_set_state(true);
        m_data_updated = false;
        return false;
    }
    overflow_warning_set_state(false);
    m_data_updated = true;
    return true;
}

// The returned reference stays valid while pools are added for other ids, as a std::map does not
// move its entries, but not past a remove_trace of this id. The callback holds this, so no pool
// may outlive the widget.
display_buffer_pool_t& Buffer_1d_graph_widget::pool_of(uint8_t buffer_id) {
    auto it = m_display_buffers.find(buffer_id);
    if (it == m_display_buffers.end())
        it = m_display_buffers.emplace(buffer_id, display_buffer_pool_t([this](void* data) { wait_consumed(data); }))
                 .first;
    return it->second;
}

// record_span must be in the unit of the horizontal axis, as the view's centre and range are.
thinning_t Buffer_1d_graph_widget::thinning_for(const Frame& frame, int32_t spr, double record_span) {
    const DisplayConfig_1d view = getDisplayConfig_1d();
    return plan_thinning(uint32_t(frame.record_count()), spr, record_span, view.horizontalCenter_displayUnits,
                         view.horizontalRange_displayUnits, m_whole_record);
}

// One record of 1000 two-byte samples gives 1000 points and 2000 bytes; 8 such records live give
// 8000 points and 16000 bytes. Only the thinned case writes stride, offset, factor and first, so
// the caller must set them beforehand.
void Buffer_1d_graph_widget::decimate_td_bytes(size_t sample_bytes, const Frame& frame, uint8_t buffer_id,
                                               bool all_records, const layout_output_t& output, double samples_per_unit,
                                               int32_t& points, int32_t& stride, double& offset, uint64_t& factor,
                                               uint32_t& first) {
    // The pool holds the channel's samples alone, one after another, whatever their stride in the
    // board's buffer.
    const int32_t spr = output.samples_per_record;
    uint64_t bytes = 0;
    if (!all_records) {
        points = spr;
        bytes = uint64_t(spr) * sample_bytes;
    } else if (!frame.buffers.front()->mapped_file || m_high_res) {
        // The product is formed in 64 bits and checked before it is narrowed.
        points = checked_points(frame.record_count() * uint64_t(spr));
        bytes = uint64_t(points) * sample_bytes;
    } else {
        // Samples divided by samples per unit give the record's width: 1000 samples at 1000000 per
        // second span 0.001 s.
        const thinning_t t = thinning_for(frame, spr, double(spr) / samples_per_unit);
        first = t.first;
        offset = t.offset;
        factor = t.factor;
        points = t.points;
        stride = 1;
        bytes = uint64_t(points) * sample_bytes;
    }
    pool_of(buffer_id).resize(bytes, m_renderer_backend, m_device_index);
}

// Unlike the time-domain version, points is the length of one record when nothing is thinned, and
// record_count tells how many follow: 8 records of 500 four-byte bins give 500 points and 16000
// bytes. Only the thinned case puts the whole total into points.
void Buffer_1d_graph_widget::decimate_dsp_bytes(size_t sample_bytes, const Frame& frame, uint8_t buffer_id,
                                                bool all_records, const layout_output_t& output, double sample_rate,
                                                int32_t& record_count, int32_t& points, double& offset,
                                                uint64_t& factor, uint32_t& first, int32_t& record_index) {
    const int32_t spr = output.raw_samples; // the bins of a record, without a footer
    uint64_t bytes = 0;
    if (!all_records) {
        points = spr;
        // A negative count becomes 0 here; converted to unsigned as it is, -1 would ask for an
        // enormous buffer.
        bytes = uint64_t(std::max(record_count, 0)) * uint64_t(spr) * sample_bytes;
    } else if (!frame.buffers.front()->mapped_file || m_high_res) {
        const uint64_t records = frame.record_count();
        // Called only for its throw: the total over all records must fit the display's count,
        // although points holds one record.
        checked_points(records * uint64_t(spr));
        record_count = int32_t(records);
        record_index = 0;
        points = spr;
        bytes = records * uint64_t(spr) * sample_bytes;
    } else {
        // A record of bins covers 0 Hz to half the sample rate, or spr bins on a bins axis.
        const double span = m_samples_axis ? double(spr) : sample_rate / 2;
        // At 1000000 samples per second a record spans 500000 Hz.
        const thinning_t t = thinning_for(frame, spr, span);
        first = t.first;
        offset = t.offset;
        factor = t.factor;
        points = t.points;
        bytes = uint64_t(points) * sample_bytes;
    }
    pool_of(buffer_id).resize(bytes, m_renderer_backend, m_device_index);
}

// Fields not set here stay zero from the braces; the caller still has to fill in the data pointer,
// sample count, data type and horizontal scale.
paintBuffer_1d Buffer_1d_graph_widget::trace_of(uint8_t buffer_id, const channel_configs_t::color_t& color,
                                                const std::string& label) {
    paintBuffer_1d trace{};
    trace.dataLocation = data_location::host;
    trace.sampleStride = 1;
    trace.verticalDisplayUnitsPerRawUnit = 1.0;
    trace.saturation = m_saturations[buffer_id];
    trace.red = color.r;
    trace.green = color.g;
    trace.blue = color.b;
    trace.plotStyle = m_output_styles[buffer_id];
    trace.bufferID = buffer_id;
    trace.label = label.c_str();
    return trace;
}

// For other colours nothing is called and the id keeps the map it has.
void Buffer_1d_graph_widget::set_colormap_for_color(uint8_t buffer_id, const channel_configs_t::color_t& color) {
    if (const auto map = colormap_for_color(color))
        apply_colormap(buffer_id, *map);
}

// Only the axis labels change at once. Traces already handed over keep their scale until they are
// plotted again, when the flag is read.
void Buffer_1d_graph_widget::on_horizontal_units_changed(bool samples_axis) {
    m_samples_axis = samples_axis;
    if (graph_type() == Graph_type::time_domain)
        m_horizontal_units = m_samples_axis ? tr("samples") : tr("s");
    else
        m_horizontal_units = m_samples_axis ? tr("bins") : tr("Hz");
    guarded([&] { set_units(m_vertical_units.toUtf8().constData(), m_horizontal_units.toUtf8().constData()); });
}

// Reference slots.

void Buffer_1d_graph_widget::set_reference(uint8_t buffer_id, uint8_t slot) {
    // Only one capture can be armed at a time: a second call before the capture replaces the
    // first.
    m_reference_armed = true;
    m_reference_buffer_id = buffer_id;
    m_reference_slot = slot;
}

// Slot 2 of a time-domain graph gives a name ending in reference2_td.json. The suffixes must match
// those given to store_reference, or a saved trace is not found at the next start.
std::string Buffer_1d_graph_widget::reference_path(uint8_t slot, Graph_type kind) const {
    return m_reference_dir + std::to_string(unsigned(slot)) +
           (kind == Graph_type::time_domain ? "_td.json" : "_dsp.json");
}

void Buffer_1d_graph_widget::load_reference(int slot) {
    const uint8_t n = uint8_t(slot);
    if (graph_type() != Graph_type::time_domain && graph_type() != Graph_type::frequency_domain)
        return;
    // Read whole into temporaries: a bad file leaves the slot as it was.
    std::optional<reference_trace_t> trace = read_reference_file(reference_path(n, graph_type()));
    if (!trace)
        return;
    m_references[n] = std::move(trace->values);
    m_reference_scales[n] = trace->samples_per_unit;
}

void Buffer_1d_graph_widget::display_reference(uint8_t slot) {
    if (high_res_running())
        return;
    // find, not the index operator, which would add an empty entry for an absent slot.
    const auto it = m_references.find(slot);
    if (it == m_references.end() || it->second.empty())
        return;
    const bool td = graph_type() == Graph_type::time_domain;
    std::string label = "Ref" + std::to_string(unsigned(slot));
    const auto& labels = td ? m_channel_configs.refs_td_label : m_channel_configs.refs_dsp_label;
    if (const auto l = labels.find(slot); l != labels.end())
        label = l->second;
    const auto color = get_channel_color(m_channel_configs, slot, graph_type());
    // The subtraction wraps in eight bits: slot 1 gives -8, which is 248.
    const uint8_t id = reference_buffer_id(slot);
    paintBuffer_1d trace{};
    trace.data = it->second.data();
    trace.sampleCount = checked_points(it->second.size());
    trace.dataType = bufferDataType::DOUBLE;
    trace.dataLocation = data_location::host;
    trace.sampleStride = 1;
    trace.verticalDisplayUnitsPerRawUnit = 1.0;
    trace.verticalOffset_displayUnits = 0.0;
    // On a samples axis one sample is one unit. Otherwise the stored scale applies: at 1000000
    // samples per second, sample 500 lies at 0.0005 s.
    trace.samplesPerHorizontalDisplayUnit = m_samples_axis ? 1.0 : m_reference_scales[slot];
    trace.horizontalOffset_displayUnits = 0.0;
    trace.saturation = 1.0;
    trace.red = color.r;
    trace.green = color.g;
    trace.blue = color.b;
    trace.plotStyle = m_output_styles[id];
    trace.bufferID = id;
    trace.label = label.c_str();
    hand_over(trace);
    set_colormap_for_color(id, color);
}

void Buffer_1d_graph_widget::store_reference(std::vector<double> values, double samples_per_unit, const char* suffix) {
    const uint8_t n = m_reference_slot;
    // values is empty after the move, so the file below is written from the slot.
    m_references[n] = std::move(values);
    m_reference_scales[n] = samples_per_unit;
    write_reference_file(m_reference_dir + std::to_string(unsigned(n)) + suffix,
                         {m_reference_scales[n], m_references[n]});
    if (m_window_id == 0)
        return; // the main window's own slots already hold the trace
    const notify_reference_t payload{std::string(suffix) == "_td.json" ? 0 : 1, n};
    // Holds a copy of the payload and nothing of the widget, since a queued call runs after this
    // function has returned.
    const auto publish = [payload] { hub::publish<notification_t::reference_received>(payload, 0, 0); };
    // The hub lives on the GUI thread; a capture made by the replot task is delivered there.
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        publish();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), publish, Qt::QueuedConnection);
}

#include "moc_buffer_1d_graph_widget.cpp"
