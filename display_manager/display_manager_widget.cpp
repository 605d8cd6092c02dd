// The display manager's construction, its frame intake and hand-back, the display pass under the
// display timer and the reaction to new display settings.
#include "display_manager/display_manager_widget.h"

#include "acquisition/hud_widget.h"
#include "board/capabilities.h"
#include "board/typed_calls.h"
#include "display_manager/display_manager_hud_section.h"
#include "display_manager/fft_metrics_dialog.h"
#include "display_manager/npt_footer_widget.h"
#include "display_manager/system_channels.h"
#include "model/frame_footers.h"
#include "model/host_copy.h"
#include "model/mapped_records.h"
#include "model/typed_hub.h"
#include "platform/os/string_concat_warning.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QWidget>

#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <spdlog/spdlog.h>

namespace {
namespace display_pass_detail {

// Must-display frames are offered again at this pace while the display is busy.
constexpr int reoffer_ms = 5;

// Translates under the context "DisplayManagerWidget", so the messages thrown from the display
// pass are looked up with that name even though this is a free function.
QString manager_text(const char* text) {
    return QCoreApplication::translate("DisplayManagerWidget", text);
}

// The record a horizontal offset of the whole-frame view falls in. A span of 0 (nothing drawn
// yet), a negative or non-finite offset gives record 0; the index never leaves uint32_t.
uint32_t record_at(double offset, double span) {
    // Both comparisons are written negated because a NaN fails every comparison: !(span > 0) is
    // true for NaN, where span <= 0 would let it through. The isfinite test also catches a
    // quotient that overflows to infinity.
    if (!(span > 0) || !(offset >= 0) || !std::isfinite(offset / span))
        return 0;
    // An offset of 250 over a span of 100 gives 2.5, hence record 2. The cap comes before the
    // cast, because converting a double that does not fit uint32_t is undefined.
    return uint32_t(std::min(std::trunc(offset / span), double(std::numeric_limits<uint32_t>::max())));
}

// Makers for the real graph widgets. The public constructor passes them whole, and the other
// constructor takes from them whichever maker its caller left empty.
DisplayManagerWidget::graph_factory_t real_graphs() {
    DisplayManagerWidget::graph_factory_t factory;
    factory.make_1d = [](uint64_t window_id, Graph_type type, rendererBackend backend, unsigned device,
                         channel_configs_t& configs, QWidget* parent) {
        return new Buffer_1d_graph_widget(window_id, type, backend, device, configs, parent);
    };
    factory.make_2d = [](uint64_t window_id, int channel, rendererBackend backend, unsigned device, QWidget* parent) {
        return new Buffer_2d_graph_widget(window_id, channel, backend, device, parent);
    };
    return factory;
}

} // namespace display_pass_detail
} // namespace

// Delegates with a complete factory, so that both constructors share one set-up sequence.
DisplayManagerWidget::DisplayManagerWidget(uint64_t window_id, Display_configuration config,
                                           rendererBackend renderer_backend, unsigned int device_index,
                                           std::shared_ptr<Hud_widget> hud, channel_configs_t& channel_configs,
                                           QWidget* parent)
    : DisplayManagerWidget(window_id, std::move(config), renderer_backend, device_index, std::move(hud),
                           channel_configs, parent, display_pass_detail::real_graphs()) {}

// The order of the body matters: the section exists before anything is connected to it, the graphs
// before the styles, views and docks that use them, and the timer is set up before a frame can
// start it.
DisplayManagerWidget::DisplayManagerWidget(uint64_t window_id, Display_configuration conf, rendererBackend backend,
                                           unsigned int device, std::shared_ptr<Hud_widget> hud,
                                           channel_configs_t& configs, QWidget* parent, graph_factory_t factory)
    : QObject(parent), config(std::move(conf)), display_timer(new QTimer(this)), renderer_backend(backend),
      device_index(device), window_id(window_id), channel_configs(configs), m_hud(std::move(hud)),
      m_factory(std::move(factory)), m_parent(parent) {
    // Registered ahead of the connections below: a queued connection copies its arguments into an
    // event, and Qt can do that only for types its metatype system knows.
    register_display_metatypes();
    register_buffer_metatypes();
    register_footer_metatypes();
    // Each maker is filled in separately, so a caller may replace just one kind of graph and still
    // get real widgets for the other.
    if (!m_factory.make_1d || !m_factory.make_2d) {
        const auto real = display_pass_detail::real_graphs();
        if (!m_factory.make_1d)
            m_factory.make_1d = real.make_1d;
        if (!m_factory.make_2d)
            m_factory.make_2d = real.make_2d;
    }

    // The record-index section of the heads-up display.
    m_hud_section = new Display_manager_hud_section();
    // The section is created without a parent. With a heads-up display it goes into that strip;
    // otherwise m_own_hud_section takes it, and the connections below work the same either way.
    if (m_hud)
        m_hud->add_right_widget(m_hud_section, 0);
    else
        m_own_hud_section.reset(m_hud_section);
    // Direct, so the spin box already holds the new value when the emit returns. show_held_frame
    // relies on this when it announces the maximum first and the index after it.
    connect(this, &DisplayManagerWidget::setRecordIdx, m_hud_section, &Display_manager_hud_section::onSetRecordIdx,
            Qt::DirectConnection);
    connect(this, &DisplayManagerWidget::setRecordMaxIdx, m_hud_section,
            &Display_manager_hud_section::onSetRecordMaxIdx, Qt::DirectConnection);
    // Queued, so a change announced during a pass step arrives after that step has returned to the
    // event loop. show_held_frame moves the box itself, and a direct call would alter the
    // selection in the middle of that method.
    connect(m_hud_section, &Display_manager_hud_section::recordIdxChanged, this,
            &DisplayManagerWidget::onRecordIdxChanged, Qt::QueuedConnection);

    // The footer viewer.
    npt_footer_widget = new NptFooterWidget(parent);
    connect(this, &DisplayManagerWidget::nptFooterDisabled, npt_footer_widget, &NptFooterWidget::onNptFooterDisabled,
            Qt::QueuedConnection);
    // The lambda fixes the argument type, which picks the matching onUpdateNptFooter_Widget, and
    // moves the vector that the queued call delivers.
    connect(
        this, &DisplayManagerWidget::updateNptFooter_type0_Widget, npt_footer_widget,
        [w = npt_footer_widget](std::vector<qvx_footer_type_0> f) { w->onUpdateNptFooter_Widget(std::move(f)); },
        Qt::QueuedConnection);
    connect(
        this, &DisplayManagerWidget::updateNptFooter_type1_Widget, npt_footer_widget,
        [w = npt_footer_widget](std::vector<qvx_footer_type_1> f) { w->onUpdateNptFooter_Widget(std::move(f)); },
        Qt::QueuedConnection);
    // The viewer sends a record number counted from 1, as the spin box does, not an index. Its
    // choice passes through the box, which clamps it and then announces the index to this object,
    // the viewer and the spectral dialog alike.
    connect(
        npt_footer_widget, &NptFooterWidget::recordIdxChanged, m_hud_section,
        [s = m_hud_section](uint32_t number) { s->on_recordIndexSpinBox_valueChanged(int(number)); },
        Qt::QueuedConnection);
    connect(m_hud_section, &Display_manager_hud_section::recordIdxChanged, npt_footer_widget,
            &NptFooterWidget::onRecordIdxChanged, Qt::QueuedConnection);
    connect(m_hud_section, &Display_manager_hud_section::timestampButtonClicked, this,
            &DisplayManagerWidget::on_timestampButton_clicked);

    // The spectral-metrics dialog.
    spectrum_information = new SpectrumInformation(parent);
    connect(
        m_hud_section, &Display_manager_hud_section::recordIdxChanged, spectrum_information,
        [d = spectrum_information](uint32_t index) { d->on_record_idx_changed(int(index)); }, Qt::QueuedConnection);
    connect(spectrum_information, &SpectrumInformation::record_idx_changed, m_hud_section,
            &Display_manager_hud_section::on_recordIndexSpinBox_valueChanged, Qt::QueuedConnection);

    // selected_record is the user's choice, current_record the one the next step draws, and
    // last_record the one that ends the pass. display_ready is true while no pass is running, and
    // the first frame is taken only if it is.
    selected_record = last_record = current_record = 0;
    display_ready = true;

    // Key 0 is the time-domain graph and key 1 the frequency-domain graph; plot_requests uses the
    // same keys, and the display pass looks both graphs up with at(), which throws if one is
    // absent.
    graphs_1d[0] =
        m_factory.make_1d(window_id, Graph_type::time_domain, renderer_backend, device_index, channel_configs, parent);
    graphs_1d[1] = m_factory.make_1d(window_id, Graph_type::frequency_domain, renderer_backend, device_index,
                                     channel_configs, parent);
    watch_picture(graphs_1d[0]);
    watch_picture(graphs_1d[1]);

    // A file may name any number of channels; 2-D graphs are made only for channels that exist.
    const uint32_t limit = channel_limit();
    // The plotted flag is not looked at: a listed channel that is switched off gets its image
    // graph too, so switching it on later finds one. Channel 0 and those above the limit are left
    // out.
    for (const auto& [channel, plotted] : config.data.plot_channels)
        if (channel >= 1 && channel <= limit) {
            channels_2d.insert(channel);
            new_channels_2d.insert(channel);
        }

    create_2d_graphs();
    apply_graph_styles();
    apply_2d_settings();
    graphs_1d[0]->update_graph_view();
    graphs_1d[1]->update_graph_view();

    make_1d_dock(td_dock, graphs_1d[0], QString(11, QLatin1Char(' ')) + QObject::tr("Time Domain"));
    make_1d_dock(fd_dock, graphs_1d[1], QString(11, QLatin1Char(' ')) + QObject::tr("Frequency Domain"));
    create_2d_docks();
    reload_references();

    // Single-shot, because display_step starts it again after each record but the last. The delay
    // thus counts from the end of a step, and a slow step cannot pile up timeouts.
    display_timer->setSingleShot(true);
    display_timer->setInterval(std::max(0, config.data.display_all_records_delay));
    // The step is posted, not called, so that the queued recordIdxChanged caused by setRecordIdx
    // is delivered first, while display_ready is still false and the redraw it asks for does
    // nothing. After the last record it would start the whole pass again. The pass number drops a
    // step whose pass has ended meanwhile.
    connect(display_timer, &QTimer::timeout, display_timer, [this] {
        emit setRecordIdx(current_record);
        QTimer::singleShot(0, this, [this, pass = m_pass] {
            if (pass == m_pass && !display_ready)
                display_buffer_timer_handle();
        });
    });

    hub::subscribe<notification_t::autoscale_requested>(this, &DisplayManagerWidget::on_do_autoscaling, 0, window_id);
    hub::subscribe<notification_t::system_selection_changed>(this, &DisplayManagerWidget::on_system_selection_changed,
                                                             0, window_id);

    for (auto& [key, request] : plot_requests)
        request.display_all_records = config.data.display_all_records;
    hand_plot_requests();
    for (const auto& [key, graph] : graphs_1d) {
        // The context object here is the graph, so Qt would keep this connection after the manager
        // is gone, with a dangling this in the lambda. The handle is stored for the destructor to
        // disconnect; the screenshot connection has this object as receiver and ends with it.
        m_graph_connections.push_back(
            connect(graph, &Buffer_1d_graph_widget::display_frame, graph, [this, g = graph] { on_display_frame(g); }));
        connect(graph, &Buffer_1d_graph_widget::take_screenshot_, this, &DisplayManagerWidget::take_screenshot);
    }
}

DisplayManagerWidget::~DisplayManagerWidget() {
    // The graphs may outlive this object (the window deletes them later): their requests to be
    // drawn again must not reach it any more.
    for (const auto& connection : m_graph_connections)
        disconnect(connection);
    display_timer->stop();
    // Frames still held or waiting are let go by dropping their references; no frameConsumed is
    // emitted for them.
    held_frame = Frame();
    waiting_frames.clear();
}

// The largest number of channels that one board system offers, such as 4 channels on each of 2
// boards giving 8. At least one system is tried and at most 64. An exception part way keeps the
// maximum found up to then.
uint32_t DisplayManagerWidget::channel_limit() {
    uint32_t limit = 0;
    try {
        const uint32_t systems = std::max<uint32_t>(1, qvx::num_of_systems());
        for (uint32_t id = 1; id <= systems && id <= 64; ++id) {
            const auto layout = system_channels_t::from_system_id(id);
            limit = std::max(limit, uint32_t(layout.channels_per_board) * uint32_t(layout.boards_in_system));
        }
    } catch (const std::exception& e) {
        spdlog::warn("Display: the board systems could not be counted: {}", e.what());
    }
    // Without an answer, as many as the largest board has.
    return limit ? limit : 16;
}

QWidget* DisplayManagerWidget::widget_parent() const {
    return m_parent;
}

// Returns null for a key that has no graph, as graph_2d does, instead of inserting an empty entry
// as operator[] would.
Buffer_1d_graph_widget* DisplayManagerWidget::graph_1d(int graph) const {
    const auto g = graphs_1d.find(graph);
    return g == graphs_1d.end() ? nullptr : g->second;
}

Buffer_2d_graph_widget* DisplayManagerWidget::graph_2d(uint32_t channel) const {
    const auto g = graphs_2d.find(channel);
    return g == graphs_2d.end() ? nullptr : g->second;
}

// Frames in and out.

void DisplayManagerWidget::onFrameAcquired(std::vector<std::shared_ptr<Buffer>> buffers, bool must_display_frame) {
    // A frame goes one of three ways: shown at once, queued until the display is free, or handed
    // straight back. An empty one is dropped without a frameConsumed.
    if (buffers.empty())
        return;
    // The queue must be empty as well: if the display has just become free while frames wait, a
    // newcomer shown at once would overtake them.
    if (display_ready && waiting_frames.empty()) {
        take_frame(std::move(buffers));
        return;
    }
    // Such a frame is queued however long the display stays busy, and the queue has no bound here,
    // so its buffers stay out of the acquisition's hands until their turn.
    if (must_display_frame) {
        waiting_frames.push_back(std::move(buffers));
        offer_waiting_frame();
        return;
    }
    // The frame is skipped: the warning tells the user, and the buffers go back at once. The next
    // frame that is taken clears the warning.
    set_overflow_warning(true);
    return_frame(std::move(buffers));
}

void DisplayManagerWidget::offer_waiting_frame() {
    // One timer at a time serves the whole queue. Without m_offer_scheduled each queued frame
    // would start its own chain of timers.
    if (waiting_frames.empty() || m_offer_scheduled)
        return;
    m_offer_scheduled = true;
    QTimer::singleShot(display_pass_detail::reoffer_ms, this, [this] {
        // Cleared before anything else, or the call at the end of this lambda would return early
        // and the remaining frames would wait for the next must-display frame.
        m_offer_scheduled = false;
        ++m_reoffers;
        if (waiting_frames.empty())
            return;
        // At most one frame leaves the queue per tick, the oldest first, so frames are shown in
        // order of arrival.
        if (display_ready) {
            auto buffers = std::move(waiting_frames.front());
            waiting_frames.pop_front();
            take_frame(std::move(buffers));
        }
        offer_waiting_frame();
    });
}

void DisplayManagerWidget::take_frame(std::vector<std::shared_ptr<Buffer>> buffers) {
    set_overflow_warning(false);
    if (!held_frame.buffers.empty()) {
        // The old buffers are moved out and held_frame is reset before they are handed back, so a
        // slot that runs directly on frameConsumed finds no frame held here that is already on its
        // way out.
        auto previous = std::move(held_frame.buffers);
        held_frame = Frame();
        return_frame(std::move(previous));
    }
    try {
        // Passed without a move, because the handler below still needs the buffers to return them.
        held_frame.set_buffers(buffers);
    } catch (const std::exception& e) {
        // A frame the display cannot read still belongs to the acquisition.
        held_frame = Frame();
        return_frame(std::move(buffers));
        report_failure(QString::fromUtf8(e.what()));
        return;
    }
    // From here until the pass ends, arriving frames are queued or handed back, and redraw
    // requests are ignored.
    display_ready = false;
    run_guarded(&DisplayManagerWidget::show_held_frame);
}

// True while a 1-D or 2-D graph still has a picture to show; entries without a widget are skipped.
bool DisplayManagerWidget::picture_pending() const {
    const auto pending = [](const auto& graphs) {
        return std::any_of(graphs.begin(), graphs.end(),
                           [](const auto& g) { return g.second && g.second->frame_pending(); });
    };
    return pending(graphs_1d) || pending(graphs_2d);
}

void DisplayManagerWidget::watch_picture(QKDWindow* graph) {
    if (graph)
        connect(graph, &QKDWindow::picture_shown, this, [this] {
            // Each graph reports its own picture, but pictureShown goes out only when no other
            // graph is still waiting, so a listener learns that the whole display is up to date.
            if (!picture_pending())
                emit pictureShown();
        });
}

void DisplayManagerWidget::return_frame(std::vector<std::shared_ptr<Buffer>> buffers) {
    // Done while the buffers are still in hand: once frameConsumed is emitted they belong to the
    // receiver, which may run directly inside the emit.
    release_host_copies(buffers);
    emit frameConsumed(std::move(buffers));
}

void DisplayManagerWidget::set_overflow_warning(bool state) {
    m_overflow_warning = state;
    // Only a graph whose output is switched on is told, while m_overflow_warning keeps the state
    // in either case.
    if (config.td.show_output)
        graphs_1d[0]->overflow_warning_set_state(state);
    if (config.dsp1d.show_dsp_output || config.dsp1d.show_cpu_dsp_output)
        graphs_1d[1]->overflow_warning_set_state(state);
}

int DisplayManagerWidget::outputs_per_channel() const {
    // Without a frame there is no board to ask, so one output is assumed. Otherwise the first
    // buffer's board answers for the whole frame.
    if (held_frame.buffers.empty())
        return 1;
    return qvu::records_per_trigger(held_frame.buffers.front()->board.kind);
}

// The display pass.

void DisplayManagerWidget::run_guarded(void (DisplayManagerWidget::*step)()) {
    // Steps run from timers and slots, and an exception must not travel through Qt's event loop.
    // Whatever a step throws ends the pass here and leaves the display ready for the next frame;
    // the held frame stays.
    try {
        (this->*step)();
    } catch (const std::exception& e) {
        display_timer->stop();
        // A step already posted by the timer's handler carries the old number and is dropped;
        // stopping the timer alone would not recall it.
        ++m_pass;
        end_pass_requests();
        display_ready = true;
        report_failure(QString::fromUtf8(e.what()));
    }
}

void DisplayManagerWidget::report_failure(const QString& text) {
    spdlog::warn("Display: {}", text.toStdString());
    emit displayStepFailed(text);
}

// Passes each graph the request stored under its own key. It has to follow a change to
// plot_requests for the graphs to learn of it; a missing key gets a default request through
// operator[].
void DisplayManagerWidget::hand_plot_requests() {
    for (const auto& [key, graph] : graphs_1d)
        graph->set_request(plot_requests[key]);
}

void DisplayManagerWidget::end_pass_requests() {
    // whole_record holds for a single step: it is cleared after the plotting, and also when a step
    // fails, so an autoscale does not leave later steps decimating whole records.
    for (auto& [key, request] : plot_requests)
        request.whole_record = false;
    hand_plot_requests();
}

void DisplayManagerWidget::redraw_held_frame() {
    // Does nothing during a pass, so a request then neither restarts nor disturbs it.
    if (!has_frame() || !display_ready)
        return;
    display_ready = false;
    run_guarded(&DisplayManagerWidget::show_held_frame);
}

void DisplayManagerWidget::show_held_frame() {
    // The callers have already set display_ready to false, so it must be set back here, or no
    // further frame would be taken.
    if (display_suspended || held_frame.buffers.empty()) {
        display_ready = true;
        return;
    }
    ++m_pass;
    // A frame without records is shown as one step (the graphs clear), never as a pass of
    // 2^32 steps.
    const uint64_t records = held_frame.record_count();
    // Ten records give a last index of 9, and the spin box shows "/10". An empty frame gives last
    // index 0, not the 0xFFFFFFFF that 0 - 1 would wrap to.
    const uint32_t n = uint32_t(std::min<uint64_t>(records, std::numeric_limits<uint32_t>::max()));
    const uint32_t last_index = n ? n - 1 : 0;
    // Ahead of the index, because the box clamps to its range: index 7 announced while the maximum
    // is still 5 would show as record 5.
    emit setRecordMaxIdx(last_index);
    // Set on leaving the whole-frame view. Moving the box announces the record through a queued
    // signal, so this pass still draws selected_record, and the redraw that follows brings the
    // pending one.
    if (pending_record_valid) {
        emit setRecordIdx(pending_record);
        pending_record_valid = false;
    }
    if (config.data.display_all_records) {
        current_record = 0;
        last_record = last_index;
    } else {
        current_record = last_record = selected_record;
    }
    send_footers();
    // A hidden dialog is not given the frame, which spares its work on every pass.
    if (spectrum_information->isVisible())
        spectrum_information->set_frame(held_frame.buffers);
    display_step();
}

void DisplayManagerWidget::send_footers() {
    const Buffer& first = *held_frame.buffers.front();
    if (!first.data_layout().footer) {
        emit nptFooterDisabled();
        return;
    }
    // Failures are caught here and not left to run_guarded: unreadable footers or an unknown
    // format only switch the viewer off, and the record itself is still drawn.
    try {
        check_mapped_records(held_frame, std::nullopt); // footers of records no longer in their file are none
        switch (first.data_layout().footer->format) {
        case 0: emit updateNptFooter_type0_Widget(frame_footers<qvx_footer_type_0>(held_frame)); return;
        case 1: emit updateNptFooter_type1_Widget(frame_footers<qvx_footer_type_1>(held_frame)); return;
        default: throw std::runtime_error("");
        }
    } catch (const std::exception&) {
        emit nptFooterDisabled();
    }
}

void DisplayManagerWidget::display_buffer_timer_handle() {
    run_guarded(&DisplayManagerWidget::display_step);
}

void DisplayManagerWidget::display_step() {
    // release_frame can empty the held frame between two steps without stopping the timer; the
    // step that comes next ends the pass here.
    if (held_frame.buffers.empty()) {
        display_ready = true;
        return;
    }
    Buffer_1d_graph_widget* td = graphs_1d.at(0);
    Buffer_1d_graph_widget* fd = graphs_1d.at(1);
    const int opc = outputs_per_channel();
    if (opc > 1 && !held_frame.buffers.front()->acquisition_configuration().parallel_dma)
        throw std::runtime_error(display_pass_detail::manager_text(
                                     "Displaying multiple outputs per channel in non parallel DMA mode not supported.")
                                     .toStdString());
    const std::map<uint32_t, bool> channels = config.data.plot_channels;
    const bool cpu_fft = config.dsp1d.show_cpu_dsp_output;
    // Trace ids must stay clear of the reference curves (248 to 251): past some 120 channels the
    // CPU FFT ids would wrap onto them.
    if (!channels.empty()) {
        // The map is sorted, so its last key is the highest channel and its first the lowest. Two
        // outputs, channels 1 to 4 and the CPU FFT give 2 * 4 + 2 * 4 = 16. Channel 0 is refused
        // because trace ids count from 1.
        const uint64_t last_channel = channels.rbegin()->first;
        const uint64_t top_id = uint64_t(opc) * last_channel + (cpu_fft ? uint64_t(opc) * channels.size() : 0);
        if (top_id > highest_trace_id || channels.begin()->first == 0)
            throw std::runtime_error(
                display_pass_detail::manager_text("Too many channels to display: a graph holds %1 traces at most.")
                    .arg(highest_trace_id)
                    .toStdString());
    }

    // -1 asks the graphs for the whole frame; any other value is the index of one record.
    const int32_t record = config.data.display_entire_frame ? -1 : int32_t(current_record);
    // Records of a mapped file that has been cut short since it was loaded are refused in words,
    // before any graph reads them (the images read every record of the frame).
    check_mapped_records(held_frame, record < 0 || config.dsp2d.show_output ? std::nullopt
                                                                            : std::optional<uint64_t>(current_record));
    // Target 0 autoscales the graph as a whole before any data arrives, -1 each trace, and another
    // value the trace with that id. Ids start at 1, so target 0 matches no trace in the loop
    // below. The reference curves are reloaded for the new scale.
    if (autoscale_td_pending && autoscale_td_target == 0) {
        td->autoscale();
        reload_references();
        td->paint();
    }
    if (autoscale_dsp_pending && autoscale_dsp_target == 0) {
        fd->autoscale();
        reload_references();
        fd->paint();
    }
    // A pass that serves an autoscale of one trace or of every trace decimates whole records.
    plot_requests[0].whole_record = autoscale_td_pending && autoscale_td_target != 0;
    plot_requests[1].whole_record = autoscale_dsp_pending && autoscale_dsp_target != 0;
    td->start_pass(plot_requests[0]);
    fd->start_pass(plot_requests[1]);

    bool paint_td = false;
    bool paint_dsp = false;
    const uint32_t entries = uint32_t(channels.size());
    for (const auto& [c, plotted] : channels) {
        for (int d = 1; d <= opc; ++d) {
            // With two outputs, channel 3 gets ids 5 and 6 (2 * 3 - 2 + 1 and + 2); with one
            // output the id is the channel number.
            const uint8_t id = uint8_t(opc == 2 ? 2 * c - 2 + uint32_t(d) : c);
            std::string label;
            // Labels are looked up by trace id, not by channel. Without one the channel number
            // serves, so the second output of channel 3 reads "3.2".
            if (const auto l = channel_configs.channels_label.find(id); l != channel_configs.channels_label.end())
                label = l->second;
            else
                label = std::to_string(c);
            PELORIN_STRING_CONCAT_BEGIN
            if (opc == 2)
                label += "." + std::to_string(d);
            PELORIN_STRING_CONCAT_END
            if (!plotted)
                continue;
            if (config.td.show_output) {
                const bool a = autoscale_td_pending && (autoscale_td_target == -1 || autoscale_td_target == id);
                td->display_buffer(held_frame, c, uint32_t(d), record, plot_kind::time_domain, id, label, a);
                // Accumulated over the traces, so the graph is painted once after the loop, and
                // not at all if no trace brought new data.
                paint_td = paint_td || td->data_updated();
            }
            if (config.dsp1d.show_dsp_output) {
                const bool a = autoscale_dsp_pending && (autoscale_dsp_target == -1 || autoscale_dsp_target == id);
                fd->display_buffer(held_frame, c, uint32_t(d), record, plot_kind::fft_output, id, label, a);
                paint_dsp = paint_dsp || fd->data_updated();
            }
            if (cpu_fft) {
                // Counted on from the listed entries, including those switched off, so hiding a
                // channel does not renumber the others. With channels 1 to 4 and one output each,
                // channel 2 gets 4 + 2 = 6.
                const uint32_t k = uint32_t(opc) * entries + id;
                const bool a =
                    autoscale_dsp_pending && (autoscale_dsp_target == -1 || autoscale_dsp_target == int32_t(k));
                fd->display_buffer(held_frame, c, uint32_t(d), record, plot_kind::cpu_fft, uint8_t(k % 256),
                                   label + "'", a);
                paint_dsp = paint_dsp || fd->data_updated();
            }
            if (config.dsp2d.show_output) {
                if (opc == 2)
                    throw std::runtime_error(
                        display_pass_detail::manager_text(
                            "Displaying 2D DSP data with multiple outputs per channel is not supported.")
                            .toStdString());
                const config_2d_t settings = settings_2d(c);
                Buffer_2d_graph_widget* image = graph_2d(c);
                if (!image)
                    continue; // a channel beyond every system selected so far has no image
                // The image is scaled before its data arrives; its view is brought up to date
                // after the loop.
                if (settings.autoscale)
                    image->autoscale();
                image->display_buffer(held_frame.buffers, uint32_t(held_frame.channel_id(c)));
                if (image->data_copied())
                    image->paint();
            }
        }
    }

    td->plot_high_res();
    fd->plot_high_res();
    // Placed after both plot_high_res calls, so whole_record stays in force until the plotting of
    // this step is done.
    end_pass_requests();
    if (paint_td)
        td->paint();
    if (paint_dsp)
        fd->paint();
    // The request stays pending until a step has brought new data, so an autoscale asked for while
    // nothing is plotted is served by a later step.
    if (autoscale_td_pending && paint_td) {
        autoscale_td_pending = false;
        td->update_graph_view();
    }
    if (autoscale_dsp_pending && paint_dsp) {
        autoscale_dsp_pending = false;
        fd->update_graph_view();
    }
    for (const auto& [c, plotted] : channels) {
        if (settings_2d(c).autoscale)
            if (Buffer_2d_graph_widget* image = graph_2d(c))
                image->update_image_view();
    }

    ++current_record;
    // With last_record 9, the step that drew record 9 leaves 10 here and ends the pass. The test
    // for 0 covers a last_record of 0xFFFFFFFF, where the increment wraps and could never exceed
    // it. Otherwise the timer brings the next record.
    if (current_record > last_record || current_record == 0)
        display_ready = true;
    else
        display_timer->start();
}

void DisplayManagerWidget::on_display_frame(Buffer_1d_graph_widget* graph) {
    // Removes the traces, so that the redraw starts from empty ones. The counter is wider than the
    // 8-bit ids so that it cannot wrap before reaching the limit.
    for (uint32_t id = 1; id < trace_id_limit; ++id)
        graph->clearBuffer(uint8_t(id));
    // Outside a pass the step draws the record last shown again (a running pass draws its next
    // record on its own).
    if (!has_frame() || !display_ready)
        return;
    // A finished pass leaves current_record one past the last, so it is set back. Going straight
    // to the step draws one record, without sending the footers again or starting a pass over all
    // records.
    current_record = last_record;
    display_ready = false;
    display_buffer_timer_handle();
}

void DisplayManagerWidget::onRecordIdxChanged(uint32_t record_idx) {
    // When all records are shown, the pass itself moves the spin box and these signals are its
    // echo; taking them as a choice would cut last_record short. A change made after the pass has
    // ended runs the whole pass again.
    if (!config.data.display_all_records) {
        selected_record = current_record = last_record = record_idx;
    }
    redraw_held_frame();
}

void DisplayManagerWidget::onDisplayConfigChanged(Display_configuration conf) {
    Buffer_1d_graph_widget* td = graphs_1d.at(0);
    Buffer_1d_graph_widget* fd = graphs_1d.at(1);
    // Read before any view changes, because both directions of the conversion below need the
    // record length in display units that the current views are based on.
    const double span0 = td->record_span();
    const double span1 = fd->record_span();
    if (config.data.display_entire_frame && !conf.data.display_entire_frame) {
        pending_record_valid = false;
        if (conf.td.show_output) {
            // A reference into conf, so the offset written back below is stored with the new
            // settings and agrees with what the graph shows.
            double& offset = conf.td.config_1d.graph_view.horizontal_offset;
            pending_record = display_pass_detail::record_at(offset, span0);
            pending_record_valid = true;
            DisplayConfig_1d view = td->getDisplayConfig_1d();
            // The place in the frame becomes a record and a place in it: with a span of 100, an
            // offset of 250 gives record 2 and a centre of 50.
            view.horizontalCenter_displayUnits = offset - double(pending_record) * span0;
            td->setDisplayConfig(view);
            td->update_graph_view();
            offset = view.horizontalCenter_displayUnits;
        }
        if (conf.dsp1d.show_dsp_output || conf.dsp1d.show_cpu_dsp_output) {
            double& offset = conf.dsp1d.config_1d.graph_view.horizontal_offset;
            // The time-domain graph picks the record if it is shown; the frequency-domain offset
            // decides only when it is not.
            if (!conf.td.show_output) {
                pending_record = display_pass_detail::record_at(offset, span1);
                pending_record_valid = true;
            }
            DisplayConfig_1d view = fd->getDisplayConfig_1d();
            // If the time-domain graph picked the record, this graph's own offset may point into
            // another one, so it is centred on half a record instead of on a remainder.
            view.horizontalCenter_displayUnits =
                conf.td.show_output ? span1 * 0.5 : offset - double(pending_record) * span1;
            fd->setDisplayConfig(view);
            fd->update_graph_view();
            offset = view.horizontalCenter_displayUnits;
        }
    } else if (!config.data.display_entire_frame && conf.data.display_entire_frame) {
        // The reverse conversion: record 2 with a centre of 50 and a span of 100 becomes 250. Each
        // graph uses its own span, and the result is written into conf as above.
        const auto enter = [&](Buffer_1d_graph_widget* graph, double span, double& offset) {
            DisplayConfig_1d view = graph->getDisplayConfig_1d();
            view.horizontalCenter_displayUnits += double(selected_record) * span;
            graph->setDisplayConfig(view);
            graph->update_graph_view();
            offset = view.horizontalCenter_displayUnits;
        };
        enter(td, span0, conf.td.config_1d.graph_view.horizontal_offset);
        enter(fd, span1, conf.dsp1d.config_1d.graph_view.horizontal_offset);
    }

    // Traces that the new settings no longer draw would otherwise stay on screen. This must come
    // before config is replaced, because clear_displays walks the old channel list to find the
    // images to clear.
    if (conf.data.plot_channels != config.data.plot_channels ||
        conf.dsp1d.show_dsp_output != config.dsp1d.show_dsp_output ||
        conf.dsp1d.show_cpu_dsp_output != config.dsp1d.show_cpu_dsp_output)
        clear_displays();

    config = std::move(conf);
    display_timer->setInterval(std::max(0, config.data.display_all_records_delay));
    for (auto& [key, request] : plot_requests)
        request.display_all_records = config.data.display_all_records;
    plot_requests[1].channel_count = config.data.plot_channels.size();

    apply_graph_styles();
    apply_2d_settings();
    reload_references();
    // If a pass is still running this does nothing, and its next step picks up the new settings.
    // After clear_displays no pass is running, so the redraw starts at once.
    redraw_held_frame();
}

void DisplayManagerWidget::clear_displays() {
    display_timer->stop();
    // Together with stopping the timer this ends a running pass: a step already posted finds
    // another number and does nothing.
    ++m_pass;
    display_ready = true;
    for (const auto& [key, graph] : graphs_1d)
        for (uint32_t id = 1; id < trace_id_limit; ++id)
            graph->clearBuffer(uint8_t(id));
    for (const auto& [channel, plotted] : config.data.plot_channels)
        if (Buffer_2d_graph_widget* image = graph_2d(channel))
            image->clearBuffer();
    // Index 0 and maximum index 0 put the box at "1/1".
    emit setRecordIdx(0);
    emit setRecordMaxIdx(0);
    emit nptFooterDisabled();
    if (spectrum_information->isVisible())
        spectrum_information->clear_frame();
}

void DisplayManagerWidget::clear_frame() {
    // Checked before anything is touched, so a refused call leaves the frame and the picture as
    // they were.
    if (acquisition_running)
        throw std::runtime_error("Error: cannot clear frame while acquisition is running");
    held_frame = Frame();
    clear_displays();
}

void DisplayManagerWidget::release_frame() {
    if (acquisition_running)
        throw std::runtime_error("Error: cannot clear frame while acquisition is running");
    // Drops the frame but leaves the picture on screen, unlike clear_frame. Redraws then do
    // nothing until another frame is taken.
    held_frame = Frame();
}

void DisplayManagerWidget::refresh_display() {
    redraw_held_frame();
}

void DisplayManagerWidget::on_timestampButton_clicked() {
    npt_footer_widget->show();
}

void DisplayManagerWidget::onSetSampleRate(uint64_t sample_rate) {
    npt_footer_widget->set_sample_rate(sample_rate);
}

#include "moc_display_manager_widget.cpp"
