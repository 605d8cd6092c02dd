// Buffer_1d_graph_widget: the full-resolution replot of a record file shown whole.
//
// "Show high resolution" sets m_high_res and asks the display manager to show the frame again.
// With m_high_res set, a plot routine that is asked for every record of a file of several record
// groups prepares the replot instead of thinning: it copies the frame, draws the group under the
// view's left edge and leaves an entry in m_pending_plots. At the end of the display pass
// plot_high_res starts the replot task, which draws the following groups one per buffer id and
// pass, with one paint per pass, while the window's paint timer only presents and a
// window-modal progress dialog keeps the user away.
//
// The task and the GUI thread share three facts through atomic mirrors: whether the replot frame
// still holds buffers (the poll's signal to hide the dialog), whether the dialog is visible (the
// user's only way to cut a replot short) and whether the window only presents
// (m_high_res_running, read by the paint timer). The task touches no widget; while it runs the GUI
// thread plots nothing on this widget, so the maps and pools are the task's alone.
#include "graphs/buffer_1d_graph_widget.h"

#include "display/display_log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QProgressDialog>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <type_traits>

namespace {

constexpr int high_res_poll_ms = 100;

} // namespace

bool Buffer_1d_graph_widget::high_res_running() const {
    return m_high_res_task.valid() && m_high_res_task.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

bool Buffer_1d_graph_widget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_progress_filtered) {
        if (event->type() == QEvent::Show)
            m_progress_visible = true;
        else if (event->type() == QEvent::Hide)
            m_progress_visible = false;
    }
    return QKDWindow_DX11::eventFilter(watched, event);
}

void Buffer_1d_graph_widget::show_progress_dialog() {
    if (!m_progress_dialog) {
        m_progress_dialog = new QProgressDialog(tr("Plotting data..."), QString(), 0, 0, m_parent);
        m_progress_dialog->setMinimumDuration(0);
        m_progress_dialog->setCancelButton(nullptr);
        m_progress_dialog->setWindowModality(Qt::WindowModal);
        m_progress_dialog->installEventFilter(this);
        m_progress_filtered = m_progress_dialog.data();
        connect(m_progress_dialog.data(), &QObject::destroyed, this, [this] {
            m_progress_visible = false;
            m_progress_filtered = nullptr;
        });
    }
    m_progress_dialog->show();
    m_progress_visible = m_progress_dialog->isVisible();
}

void Buffer_1d_graph_widget::show_full_res() {
    if (high_res_running())
        return;
    m_high_res = true;
    m_high_res_cancel = false;
    m_high_res_progress.clear();
    // Only the buffer ids that this replot prepares are replotted.
    m_pending_plots.clear();
    try {
        m_copy_worker.start();
    } catch (const std::exception& error) {
        report_window_step_failure(error, false);
    }
    emit display_frame();
}

void Buffer_1d_graph_widget::start_full_resolution(const Frame& frame, uint8_t buffer_id, double group_span,
                                                   pending_plot_t pending,
                                                   const std::function<void(Frame)>& plot_group) {
    show_progress_dialog();
    const uint64_t group = frame.buffers_per_group();
    const DisplayConfig_1d view = getDisplayConfig_1d();
    const double left = (view.horizontalCenter_displayUnits - view.horizontalRange_displayUnits * 0.5) / group_span;
    const double right =
        std::ceil((view.horizontalCenter_displayUnits + view.horizontalRange_displayUnits * 0.5) / group_span);
    set_persistence_per_unit_time(1.0f);
    m_high_res_groups = uint32_t(frame.buffers.size() / group);
    m_high_res_frame = Frame(frame.buffers);
    m_high_res_frame_held = true;
    // A right edge at or before the file's start leaves no group to continue with.
    m_high_res_group_limit = std::isnan(right) || right <= 0 ? 0 : uint32_t(std::min<double>(right, m_high_res_groups));
    m_display_all_records = true;
    // The group holding the left edge, never past the last group of the file.
    const double first_group = std::isnan(left) || left < 0 ? 0 : std::trunc(left);
    const uint64_t start_group = uint64_t(std::min<double>(first_group, double(m_high_res_groups - 1)));
    m_high_res_progress[buffer_id] = uint32_t(group * start_group);
    plot_group(Frame(frame_buffers(m_high_res_frame, m_high_res_progress[buffer_id], group)));
    if (m_display)
        m_display->update();
    m_high_res_progress[buffer_id] += uint32_t(group);
    m_pending_plots[buffer_id] = std::move(pending);
}

void Buffer_1d_graph_widget::plot_high_res() {
    if (high_res_running() || m_high_res_frame.buffers.empty())
        return;
    // The window only presents from before the task's first call on, so that no tick of the
    // paint timer paints between the start and the task's first step.
    m_high_res_running = true;
    m_progress_visible = m_progress_dialog && m_progress_dialog->isVisible();
    try {
        m_high_res_task = std::async(std::launch::async, [this] { high_res_loop(); });
    } catch (const std::exception& error) {
        // No thread for the task: the replot ends here, as if it had run.
        display_log(spdlog::level::err,
                    fmt::format("Buffer_1d_graph_widget: high-resolution plot not started: {}", error.what()));
        finish_high_res();
    }
    m_high_res_poll.setSingleShot(true);
    m_high_res_poll.setInterval(high_res_poll_ms);
    connect(&m_high_res_poll, &QTimer::timeout, this, &Buffer_1d_graph_widget::poll_high_res, Qt::UniqueConnection);
    m_high_res_poll.start();
}

void Buffer_1d_graph_widget::poll_high_res() {
    if (m_high_res_frame_held) {
        m_high_res_poll.start();
        return;
    }
    // The task's last step is done; collect it so that a new replot may start.
    if (m_high_res_task.valid()) {
        try {
            m_high_res_task.get();
        } catch (const std::exception& error) {
            report_window_step_failure(error, false);
        }
    }
    if (m_progress_dialog) {
        // reset() also stops the dialog's own timer, which would otherwise show it again.
        m_progress_dialog->reset();
        m_progress_dialog->hide();
    }
    m_progress_visible = false;
    emit high_res_finished();
}

void Buffer_1d_graph_widget::plot_pending_group(Frame group, uint8_t buffer_id, const pending_plot_t& pending) {
    const auto code = bufferDataType(pending.data_type);
    const bool known = visit_buffer_data_type(code, [&](const auto* sample) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(sample)>>;
        switch (pending.plot_kind) {
        case plot_kind::fft_output:
            display_dsp<T>(std::move(group), pending.channel, pending.output, -1, pending.data_type, buffer_id,
                           pending.label);
            break;
        case plot_kind::time_domain:
            display_td<T>(std::move(group), pending.channel, pending.output, -1, pending.data_type, buffer_id,
                          pending.label);
            break;
        default: break; // nothing else is replotted
        }
    });
    if (!known)
        throw std::runtime_error(
            QCoreApplication::translate("Buffer_1d_graph_widget", "invalid data type").toStdString());
}

void Buffer_1d_graph_widget::high_res_loop() {
    try {
        m_high_res_running = true;
        const uint64_t k = m_high_res_frame.buffers_per_group();
        const uint64_t end = k * uint64_t(m_high_res_group_limit);
        if (m_pending_plots.empty()) {
            finish_high_res();
            return;
        }
        // Every pending id ends in the same pass; the largest one, plotted last, decides.
        const uint8_t last_id = m_pending_plots.rbegin()->first;
        for (;;) {
            for (const auto& [id, pending] : m_pending_plots) {
                uint32_t& s = m_high_res_progress[id];
                // A preparation that drew the last visible group already leaves nothing to draw.
                if (uint64_t(s) < end)
                    plot_pending_group(Frame(frame_buffers(m_high_res_frame, s, k)), id, pending);
                if (id != last_id)
                    s += uint32_t(k);
                else {
                    present_pass();
                    s += uint32_t(k);
                    if (uint64_t(s) >= end || !m_progress_visible || m_high_res_cancel) {
                        finish_high_res();
                        return;
                    }
                }
            }
        }
    } catch (const std::exception& error) {
        display_log(spdlog::level::err,
                    fmt::format("Buffer_1d_graph_widget: high-resolution plot ended early: {}", error.what()));
    } catch (...) {
        display_log(spdlog::level::err, "Buffer_1d_graph_widget: high-resolution plot ended early");
    }
    finish_high_res();
}

void Buffer_1d_graph_widget::finish_high_res() noexcept {
    m_high_res = false;
    m_high_res_frame = Frame();
    m_high_res_running = false;
    try {
        m_copy_worker.stop();
    } catch (const std::exception& error) {
        report_window_step_failure(error, false);
    }
    m_high_res_frame_held = false;
}
