// The main window's board diagnostics: the power monitors of the boards, and the board API's
// call trace switch, log viewer and log clearing.
#include "shell/main_window.h"

#include "board/return_codes.h"
#include "board/sample_rates.h"
#include "board/supported_settings.h"
#include "config/configuration_pages.h"
#include "config/gpu_conf_widget.h"
#include "config/page_tree.h"
#include "model/sync_acquisition.h"
#include "platform/api/board_parameters.h"
#include "platform/api/gpu_entries.h"
#include "board/gpu_bindings.h"
#include "platform/ui/dialogs.h"
#include "shell/api_log_viewer.h"
#include "shell/linearization.h"
#include "shell/main_window_form.h"
#include "shell/power_monitor.h"

#include <QAction>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <exception>

// Fills two maps from the board map: one monitor per board, and one grouping dialog per system
// with several boards. The lookups answer null for whatever was not built, and the menu slots
// choose from that between the dialog and a single monitor. The trace slots ask the board library
// for its present state and pass it to one function that sets the menu text, tooltip and icon.
// Clearing the log and generating a linearization both need a stopped acquisition: each requests
// the stop, returns to the event loop and calls itself again by timer until the acquisition has
// ended.
void Orvane::build_board_tools() {
    // The GPU pages' linearization command is connected with the other page commands.
    build_power_monitors();
}

void Orvane::build_power_monitors() {
    for (const auto& [system_id, boards] : m_board_map) {
        std::vector<PowerMonitor*> monitors;
        for (const auto& [board_id, board] : boards) {
            // One board that fails must not cost the others their monitors: it is logged and
            // skipped, and as it gets no map entry, power_monitor() answers null for it.
            try {
                auto* monitor = new PowerMonitor(int(system_id), int(board_id), this);
                m_power_monitors[{system_id, board_id}] = monitor;
                monitors.push_back(monitor);
            } catch (const std::exception& error) {
                spdlog::warn("No power monitor for board {} of system {}: {}", board_id, system_id, error.what());
            }
        }
        // The test counts the system's boards, not the monitors built: with two boards of which
        // one failed, the dialog is still made and holds one page. A system with one board gets no
        // dialog, and its monitor is shown directly.
        if (boards.size() >= 2 && !monitors.empty())
            m_power_monitor_multi[system_id] = new PowerMonitorMultiBoard(std::move(monitors));
    }
}

void Orvane::release_power_monitors() {
    // The multi-board dialogs have no parent; they take their monitors with them.
    for (auto& [system_id, multi] : m_power_monitor_multi)
        delete multi;
    // The loop leaves pointers to deleted dialogs in the map, so it is emptied before
    // power_monitor_multi() can hand one out.
    m_power_monitor_multi.clear();
    m_power_monitors.clear();
}

PowerMonitor* Orvane::power_monitor(uint32_t system_id, uint32_t board_id) const {
    const auto found = m_power_monitors.find({system_id, board_id});
    return found == m_power_monitors.end() ? nullptr : found->second.data();
}

PowerMonitorMultiBoard* Orvane::power_monitor_multi(uint32_t system_id) const {
    const auto found = m_power_monitor_multi.find(system_id);
    return found == m_power_monitor_multi.end() ? nullptr : found->second;
}

// Without a dialog the fallback is board 1's monitor. If every monitor of a system with several
// boards failed, there is neither, and nothing opens.
void Orvane::on_actionPowerMonitor_triggered() {
    if (PowerMonitorMultiBoard* multi = power_monitor_multi(m_current_system_id)) {
        multi->show();
        multi->raise();
        return;
    }
    show_board_1_power_monitor();
}

void Orvane::show_board_1_power_monitor() {
    PowerMonitor* monitor = power_monitor(m_current_system_id, 1);
    // Board 1 may have no monitor although the system's dialog exists with the pages of its other
    // boards; nothing is shown then.
    if (!monitor)
        return;
    if (PowerMonitorMultiBoard* multi = power_monitor_multi(m_current_system_id)) {
        // The monitor is a page of the system's dialog: that dialog shows it.
        multi->tabs()->setCurrentWidget(monitor);
        multi->show();
        multi->raise();
        return;
    }
    monitor->show();
    monitor->raise();
}

namespace {

// Pause between two looks at m_acquisition_running while a stop is under way. Waiting by timer
// instead of in a loop keeps the event loop free to handle the stop.
constexpr int api_log_retry_ms = 100;
constexpr int linearization_retry_ms = 100;
constexpr uint32_t linearization_options_capability = 0x10000037;
// A single bit (0x40 is 1 << 6), so the capability's value is masked with it and its other bits do
// not matter.
constexpr uint64_t linearization_alternate_ranges = 0x40;

} // namespace

// The button must exist before this call, since its signal is connected unchecked;
// show_api_trace_state() also works without one and then sets only the menu text.
void Orvane::connect_api_log_button() {
    connect(m_api_log_button, &QPushButton::clicked, this, [this] { on_actionViewQVXApiLog_triggered(); });
    // The trace as the library has it now; a board that cannot be asked shows it off.
    bool on = false;
    try {
        on = api_trace_enabled();
    } catch (const std::exception&) {
    }
    show_api_trace_state(on);
}

// The menu text names what the next click will do, while the tooltip gives the present state: with
// the trace on, the action offers to stop it and the tooltip says it is enabled.
void Orvane::show_api_trace_state(bool on) {
    m_ui->actionEnableQVXApiLog->setText(on ? tr("Stop logging calls made to QVXApi.dll")
                                            : tr("Start logging calls made to QVXApi.dll"));
    if (!m_api_log_button)
        return;
    m_api_log_button->setToolTip(
        on ? tr("Logging Enable.\nLogging Api calls will slow down the system. Use for debugging only.")
           : tr("Logging Disabled."));
    // Loaded from the resource on each call and not taken from the button, because the whitening
    // below destroys the colours that the next switch to "on" needs.
    QPixmap pixmap = QIcon(":/res/page.png").pixmap(m_api_log_button->size());
    if (!on && !pixmap.isNull()) {
        // Only the icon's shape remains, in white.
        QPainter painter(&pixmap);
        // SourceIn weighs the white fill by the alpha already in the pixmap: an opaque pixel turns
        // white, a transparent one stays transparent. The default mode would paint a white
        // rectangle.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), Qt::white);
    }
    m_api_log_button->setIcon(QIcon(pixmap));
}

void Orvane::on_actionEnableQVXApiLog_triggered() {
    if (board_1_simulated())
        return;
    try {
        // The library is asked each time, so the choice does not rest on a remembered state. The
        // display follows the switch, and if that throws, menu and button keep what they showed.
        if (api_trace_enabled()) {
            disable_api_trace();
            show_api_trace_state(false);
        } else {
            enable_api_trace();
            show_api_trace_state(true);
        }
    } catch (const std::exception& error) {
        ui::message(this, ui::message_kind::warning, tr("QVXApi log"),
                    tr("The board API's call trace could not be switched:\n%1").arg(QString::fromUtf8(error.what())));
    }
}

void Orvane::on_actionViewQVXApiLog_triggered() {
    try {
        new ApiLogWidget(nullptr); // shows itself, deleted when closed
    } catch (const std::exception& error) {
        ui::message(this, ui::message_kind::warning, tr("QVXApi log"),
                    tr("The log file cannot be opened:\n%1").arg(QString::fromUtf8(error.what())));
    }
}

void Orvane::on_actionClearQVXApiLog_triggered() {
    if (m_acquisition_running) {
        // Remembers across the timer calls that an acquisition was interrupted. If a user stop is
        // already pending, no second one is requested and the passes only wait.
        m_api_log_clear_stopped = true;
        if (!m_user_stop)
            on_actionAcquireOff_triggered();
        QTimer::singleShot(api_log_retry_ms, this, [this] { on_actionClearQVXApiLog_triggered(); });
        return;
    }
    // Read and reset before the steps that can return early. If a failed clearing left the flag
    // set, a later one made with no acquisition running would start an acquisition at its end.
    const bool restart = m_api_log_clear_stopped;
    m_api_log_clear_stopped = false;
    // The library lets go of the file first; without a board there is no library holding it.
    if (qvx::board_handle_t board = qvx::get_board_by_system_id(1, 1)) {
        try {
            qvx::set_parameter(board, qvx::parameter_t{qvxapi::parameter::api_log_clear}, 1);
        } catch (const std::exception&) {
            ui::message(this, ui::message_kind::warning, tr("Error clearing log"),
                        tr("Failed to clear QVXApi log file.\n Make sure to close other applications linking to "
                           "QVXApi library."),
                        QMessageBox::Ok);
            return; // a stopped acquisition stays stopped
        }
    }
    try {
        const std::filesystem::path file = api_log_file();
        // A file that does not exist counts as cleared. An existing one is cut to 0 bytes and not
        // deleted, so its path stays valid.
        if (std::filesystem::exists(file))
            std::filesystem::resize_file(file, 0);
    } catch (const std::exception& error) {
        ui::message(this, ui::message_kind::warning, tr("Error clearing log"),
                    tr("Failed to clear QVXApi log file.\n%1").arg(QString::fromUtf8(error.what())), QMessageBox::Ok);
        return;
    }
    if (restart)
        on_actionAcquireOn_triggered();
}

// Acquires from board 1 of the current system, which needs the board to itself. Unlike the log
// clearing, it does not start the stopped acquisition again.
void Orvane::on_generate_linearization_function() {
    if (m_acquisition_running) {
        if (!m_user_stop)
            on_actionAcquireOff_triggered();
        QTimer::singleShot(linearization_retry_ms, this, [this] { on_generate_linearization_function(); });
        return;
    }
    const auto run_time_error = [](const char* what) {
        ui::message(nullptr, ui::message_kind::critical, QCoreApplication::translate("QObject", "Run-Time error"),
                    QString::fromUtf8(what), QMessageBox::Ok);
    };
    try {
        const uint32_t system_id = m_current_system_id;
        const qvx::board_handle_t board = qvx::get_board_by_system_id(system_id, 1);
        const qvx::board_type_t kind = qvx::get_board_kind(board);
        const uint64_t max_rate =
            uint64_t(qvx::sample_rate_hz(qvu::max_internal_sample_rate(kind, std::nullopt)).value_or(0));
        // The record length comes from the applied tree, so edits on the pages that have not been
        // applied do not count.
        const auto system = m_config.systems.find(system_id);
        if (system == m_config.systems.end())
            throw linearization_error(tr("The current system has no applied configuration.").toStdString());
        // This one length serves the acquired record, the k-clock samples and the resulting
        // function. They have to agree, because the GPU library gets bare pointers and n.
        const uint32_t n = kclock_record_length(system->second.acquire.record_length, max_rate,
                                                system->second.clock.internal_clock_freq_hz);

        const sqvx::acquisition_board_t channel_a{qvx::get_serial_number(board), 1, {}, {}, {}};
        sqvx::acquisition_request_t request{{channel_a}, sqvx::acquisition_parameters_t(n, 1), {}, {}, std::nullopt};
        // Optional, so that the buffer can be filled inside the try block and still be there after
        // it.
        std::optional<sqvx::host_buffer> record;
        try {
            record.emplace(sqvx::synchronous_acquisition::run(request));
        } catch (const std::exception& error) {
            run_time_error(error.what());
            return;
        }
        const bool alternate_ranges =
            (uint64_t(qvx::query_capability(board, qvx::capability_t{linearization_options_capability})) &
             linearization_alternate_ranges) != 0;
        const qvx::version_t cpld = qvx::get_cpld_version(board);
        const qvx::version_t revision = qvx::get_board_revision(board);
        const qvx::version_t fpga = qvx::get_fpga_version(board);
        // Tells kclock_samples() how to read the raw record. It depends on the request as well as
        // on the board's kind and versions, so it is made from the same request that was run.
        const data_layout_t layout =
            sqvx::synchronous_acquisition::layout(request, qvx::get_board_kind(board), fpga, revision, cpld,
                                                  alternate_ranges);
        const std::vector<float> kclock = kclock_samples(layout, record->data, n);
        std::vector<float> function(n, 0.0f);
        // The library reports by return code; anything but success is thrown, so that the outer
        // handler shows it like the other failures.
        const RETURN_CODE code = QVX_GPU_NUFFT_GetLinearizationFromKclock(kclock.data(), function.data(), n, 1);
        if (code != qvxapi::code::success)
            throw qvx::qvx_error(static_cast<qvx::return_code_t>(code), "QVX_GPU_NUFFT_GetLinearizationFromKclock");

        const std::filesystem::path file = linearization_file();
        if (!write_linearization_file(file, function))
            throw linearization_error(
                tr("%1 cannot be written.").arg(QString::fromStdString(file.string())).toStdString());
        // Comes last, so that the page turns to the default file only once the new function has
        // been written there; any earlier failure leaves the page as it was.
        if (GpuConfWidget* gpu = current_pages().gpu)
            gpu->set_linearization_file_default();
    } catch (const std::exception& error) {
        run_time_error(error.what());
    }
}
