/*
 * Gives the main window its board tools: power monitors, the API trace and its log, benchmarks, a
 * linearization run, and the properties and register dialogs. The board map, current system and
 * applied configuration are held by reference and looked up at each command, while the acquisition
 * is driven through callbacks. Work that needs the boards idle takes one of two routes: log
 * clearing and linearization request a stop and call themselves again from a timer until nothing
 * runs, whereas the benchmarks block in stop_and_wait. The build methods have to run before the
 * show methods can find a monitor or the properties dialog.
 */
#include "shell/board_tools_controller.h"

#include "board/gpu_bindings.h"
#include "board/return_codes.h"
#include "board/sample_rates.h"
#include "board/supported_settings.h"
#include "board/typed_calls.h"
#include "chips_editor/views/chips_editor.h"
#include "config/board_conf_widget.h"
#include "config/gpu_conf_widget.h"
#include "model/sync_acquisition.h"
#include "platform/api/board_parameters.h"
#include "platform/api/gpu_entries.h"
#include "platform/ui/dialogs.h"
#include "shell/api_log_viewer.h"
#include "shell/linearization.h"
#include "shell/power_monitor.h"
#include "shell/window_texts.h"
#include "wizards/benchmarks/bus_benchmark.h"
#include "wizards/benchmarks/disk_benchmark.h"
#include "wizards/benchmarks/managed_buffers_benchmark.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <filesystem>

namespace {

// Milliseconds between two checks whether the acquisition has ended. The wait passes through the
// event loop, so the window stays responsive meanwhile.
constexpr int board_tools_api_log_retry_ms = 100;
constexpr int board_tools_linearization_retry_ms = 100;

// The call log's icon with only its shape left, in white: the trace is off.
void board_tools_whiten(QPixmap& pixmap) {
    // A resource that fails to load gives a null pixmap, on which a painter cannot start.
    if (pixmap.isNull())
        return;
    QPainter painter(&pixmap);
    // SourceIn keeps the alpha of what is already there and takes only the colour from the fill: a
    // transparent pixel stays transparent, and a half-opaque one becomes half-opaque white.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), Qt::white);
}

} // namespace

// Moving the context does not copy the board map, the current system id or the applied
// configuration: these members are references, so the caller's objects must outlive the
// controller.
BoardToolsController::BoardToolsController(context_t context) : m_context(std::move(context)) {}

// The parentless windows would have no other owner, so they must go here. The window has to be
// alive still, because the properties dialog is held as a plain pointer and would otherwise be
// deleted a second time.
BoardToolsController::~BoardToolsController() {
    release();
}

void BoardToolsController::build_board_properties() {
    if (!m_board_properties)
        m_board_properties = new BoardProperties(m_context.window);
}

// A system that has monitors is skipped by the overload, so this can be called again after the map
// has grown.
void BoardToolsController::build_power_monitors() {
    for (const auto& [system_id, boards] : m_context.board_map)
        build_power_monitors(system_id);
}

void BoardToolsController::build_power_monitors(uint32_t system_id) {
    const auto system = m_context.board_map.find(system_id);
    // One monitor is enough for the system to count as built. A board whose monitor failed beside
    // a working one is therefore not tried again until release_power_monitors has emptied the
    // system's entries.
    const bool built = std::any_of(m_power_monitors.begin(), m_power_monitors.end(),
                                   [system_id](const auto& monitor) { return monitor.first.first == system_id; });
    if (system == m_context.board_map.end() || built)
        return; // no such system, or its monitors are there already
    const auto& boards = system->second;
    std::vector<PowerMonitor*> monitors;
    for (const auto& [board_id, board] : boards) {
        // The try is inside the loop, so a board that fails costs its own monitor and the others
        // are still made.
        try {
            auto* monitor = new PowerMonitor(int(system_id), int(board_id), m_context.window);
            m_power_monitors[{system_id, board_id}] = monitor;
            monitors.push_back(monitor);
        } catch (const std::exception& error) {
            spdlog::warn("No power monitor for board {} of system {}: {}", board_id, system_id, error.what());
        }
    }
    // The number of boards decides, not the number of monitors: with three boards of which one
    // failed, the dialog gets two pages. It is not made when no monitor could be built, and a lone
    // board keeps its free-standing monitor.
    if (boards.size() >= 2 && !monitors.empty())
        m_power_monitor_multi[system_id] = new PowerMonitorMultiBoard(std::move(monitors));
}

void BoardToolsController::release_power_monitors(uint32_t system_id) {
    // The multi-board dialog has no parent and takes its monitors with it; a monitor of its own
    // is a child of the window.
    if (const auto multi = m_power_monitor_multi.find(system_id); multi != m_power_monitor_multi.end()) {
        // The dialog goes before the loop below, because deleting its monitors turns their
        // QPointers in m_power_monitors to null.
        delete multi->second;
        m_power_monitor_multi.erase(multi);
    }
    // The iterator advances by hand: erase already returns the following entry, so an increment in
    // the loop head would skip one.
    for (auto monitor = m_power_monitors.begin(); monitor != m_power_monitors.end();) {
        if (monitor->first.first != system_id) {
            ++monitor;
            continue;
        }
        // For a monitor that went with the dialog this pointer is null and the delete does
        // nothing; a free-standing monitor is really deleted here.
        delete monitor->second.data();
        monitor = m_power_monitors.erase(monitor);
    }
}

QPushButton* BoardToolsController::make_api_log_button() {
    m_api_log_button = new QPushButton(m_context.window);
    m_api_log_button->setFixedSize(24, 18);
    m_api_log_button->setContentsMargins(0, 0, 0, 0);
    QPixmap log_pixmap = QIcon(":/res/page.png").pixmap(m_api_log_button->size());
    board_tools_whiten(log_pixmap);
    m_api_log_button->setIcon(QIcon(log_pixmap));
    connect(m_api_log_button, &QPushButton::clicked, this, [this] { view_api_log(); });
    // The trace as the library has it now; a board that cannot be asked shows it off.
    bool on = false;
    // A failed read must not cost the button: the exception is logged and the state stays false.
    try {
        on = api_trace_enabled();
    } catch (const std::exception& error) {
        spdlog::warn("The board API's trace state could not be read: {}", error.what());
    }
    // This also sets the text of the menu action, so making the button brings the menu in line
    // with the library.
    show_api_trace_state(on);
    return m_api_log_button;
}

// Pointers are reset and the maps emptied after the deletes, so the destructor can call this again
// after an explicit call without harm.
void BoardToolsController::release() {
    delete m_chips_editor;
    m_chips_editor = nullptr;
    delete m_board_properties;
    m_board_properties = nullptr;
    // The multi-board dialogs have no parent; they take their monitors with them.
    for (auto& [system_id, multi] : m_power_monitor_multi)
        delete multi;
    m_power_monitor_multi.clear();
    // Clearing drops only the QPointers; a free-standing monitor lives on as a child of the
    // window.
    m_power_monitors.clear();
}

// Null has two causes: no entry for this board, or an entry whose monitor has been deleted
// elsewhere, which the QPointer notices.
PowerMonitor* BoardToolsController::power_monitor(uint32_t system_id, uint32_t board_id) const {
    const auto found = m_power_monitors.find({system_id, board_id});
    return found == m_power_monitors.end() ? nullptr : found->second.data();
}

PowerMonitorMultiBoard* BoardToolsController::power_monitor_multi(uint32_t system_id) const {
    const auto found = m_power_monitor_multi.find(system_id);
    return found == m_power_monitor_multi.end() ? nullptr : found->second;
}

bool BoardToolsController::board_1_simulated() const {
    const auto system = m_context.board_map.find(m_context.current_system_id);
    if (system == m_context.board_map.end())
        return true;
    const auto board = system->second.find(1);
    // The end test comes first, since is_simulated may be read only through a valid iterator.
    // Answering true for a missing board keeps toggle_api_trace and the board benchmarks from
    // going on without hardware.
    return board == system->second.end() || board->second.is_simulated;
}

void BoardToolsController::show_power_monitor() {
    if (PowerMonitorMultiBoard* multi = power_monitor_multi(m_context.current_system_id)) {
        multi->show();
        multi->raise();
        return;
    }
    show_board_1_power_monitor();
}

void BoardToolsController::show_board_1_power_monitor() {
    // Without a monitor for board 1 nothing opens, even if the system's dialog exists with the
    // pages of other boards; show_power_monitor would still open that dialog.
    PowerMonitor* monitor = power_monitor(m_context.current_system_id, 1);
    if (!monitor)
        return;
    if (PowerMonitorMultiBoard* multi = power_monitor_multi(m_context.current_system_id)) {
        // The monitor is a page of the system's dialog: that dialog shows it.
        multi->tabs()->setCurrentWidget(monitor);
        multi->show();
        multi->raise();
        return;
    }
    monitor->show();
    monitor->raise();
}

// The menu text names what the next click does, while the tool tip and icon show the present
// state, so the two read as opposites. Either target may be absent and is then passed over.
void BoardToolsController::show_api_trace_state(bool on) {
    if (m_context.trace_action)
        m_context.trace_action->setText(on ? orvane_tr("Stop logging calls made to QVXApi.dll")
                                           : orvane_tr("Start logging calls made to QVXApi.dll"));
    if (!m_api_log_button)
        return;
    m_api_log_button->setToolTip(
        on ? orvane_tr("Logging Enable.\nLogging Api calls will slow down the system. Use for debugging only.")
           : orvane_tr("Logging Disabled."));
    // The icon is loaded anew each time, because whitening destroys the colours and the "on" look
    // could not be won back from the button's own icon.
    QPixmap pixmap = QIcon(":/res/page.png").pixmap(m_api_log_button->size());
    if (!on)
        board_tools_whiten(pixmap);
    m_api_log_button->setIcon(QIcon(pixmap));
}

void BoardToolsController::toggle_api_trace() {
    if (board_1_simulated())
        return;
    // The library is asked for the state, so a trace switched by other means is still toggled the
    // right way. The display changes after the switch has succeeded; if the call throws, button
    // and menu keep what they showed.
    try {
        if (api_trace_enabled()) {
            disable_api_trace();
            show_api_trace_state(false);
        } else {
            enable_api_trace();
            show_api_trace_state(true);
        }
    } catch (const std::exception& error) {
        ui::message(
            m_context.window, ui::message_kind::warning, orvane_tr("QVXApi log"),
            orvane_tr("The board API's call trace could not be switched:\n%1").arg(QString::fromUtf8(error.what())));
    }
}

void BoardToolsController::view_api_log() {
    try {
        // Without a parent the viewer is a top-level window of its own, and several can be open,
        // each with its own snapshot.
        new ApiLogWidget(nullptr); // shows itself, deleted when closed
    } catch (const std::exception& error) {
        ui::message(m_context.window, ui::message_kind::warning, orvane_tr("QVXApi log"),
                    orvane_tr("The log file cannot be opened:\n%1").arg(QString::fromUtf8(error.what())));
    }
}

// Runs in rounds: while an acquisition is running, each round only makes sure a stop is requested
// and schedules the next one. The round that finds it ended clears the log, first through the
// library and then on disk.
void BoardToolsController::clear_api_log() {
    const acquisition_t& acquisition = m_context.acquisition;
    if (acquisition.running()) {
        // Kept in a member because the next round is a new call and would lose a local.
        m_api_log_clear_stopped = true;
        if (!acquisition.user_stop_pending())
            acquisition.stop();
        // With this as the timer's context object, a pending round is dropped if the controller is
        // destroyed first.
        QTimer::singleShot(board_tools_api_log_retry_ms, this, [this] { clear_api_log(); });
        return;
    }
    // The flag is taken and reset before any of the early returns, so a failed clearing cannot
    // make a later, unrelated one start an acquisition.
    const bool restart = m_api_log_clear_stopped;
    m_api_log_clear_stopped = false;
    // The library lets go of the file first; without a board there is no library holding it.
    if (qvx::board_handle_t board = qvx::get_board_by_system_id(1, 1)) {
        try {
            qvx::set_parameter(board, qvx::parameter_t{qvxapi::parameter::api_log_clear}, 1);
        } catch (const std::exception&) {
            ui::message(m_context.window, ui::message_kind::warning, orvane_tr("Error clearing log"),
                        orvane_tr("Failed to clear QVXApi log file.\n Make sure to close other applications "
                                  "linking to QVXApi library."),
                        QMessageBox::Ok);
            return; // a stopped acquisition stays stopped
        }
    }
    try {
        // A file that does not exist counts as cleared. An existing one is cut to zero bytes
        // rather than removed.
        const std::filesystem::path file = api_log_file();
        if (std::filesystem::exists(file))
            std::filesystem::resize_file(file, 0);
    } catch (const std::exception& error) {
        ui::message(m_context.window, ui::message_kind::warning, orvane_tr("Error clearing log"),
                    orvane_tr("Failed to clear QVXApi log file.\n%1").arg(QString::fromUtf8(error.what())),
                    QMessageBox::Ok);
        return;
    }
    if (restart)
        acquisition.start();
}

bool BoardToolsController::stop_for_benchmark() {
    if (!m_context.acquisition.running())
        return true;
    // A benchmark measures the bus or the disk alone: it waits for the acquisition's end.
    if (m_context.acquisition.stop_and_wait())
        return true;
    ui::message(m_context.window, ui::message_kind::warning, orvane_tr("Benchmark"),
                orvane_tr("The acquisition did not stop, so the benchmark was not run."), QMessageBox::Ok);
    return false;
}

// The simulation test stands first so that a refused benchmark does not stop a running
// acquisition. benchmark_ran is called before the wizard opens, in spite of its name, and only
// once the acquisition has ended.
bool BoardToolsController::ready_for_board_benchmark() {
    if (board_1_simulated() || !stop_for_benchmark())
        return false;
    m_context.acquisition.benchmark_ran();
    return true;
}

void BoardToolsController::run_bus_benchmark() {
    if (!ready_for_board_benchmark())
        return;
    BusBenchmarkWizard wizard(int32_t(m_context.current_system_id), m_context.window);
    wizard.exec();
}

void BoardToolsController::run_managed_buffers_benchmark() {
    if (!ready_for_board_benchmark())
        return;
    ManagedBuffersBenchmarkWizard wizard(int32_t(m_context.current_system_id), m_context.window);
    wizard.exec();
}

// Needs no board, so it also runs on a simulated system and does not have the engine give up its
// buffers.
void BoardToolsController::run_disk_benchmark() {
    if (!stop_for_benchmark())
        return;
    DiskBenchmarkWizard wizard(m_context.window);
    wizard.exec();
}

// Records the k-clock on board 1, decodes it to floats, has the GPU library turn them into a
// linearization function, and writes that to the file. Any step that fails ends the run with a
// message, and the GPU page is left as it was.
void BoardToolsController::generate_linearization_function() {
    const acquisition_t& acquisition = m_context.acquisition;
    if (acquisition.running()) {
        if (!acquisition.user_stop_pending())
            acquisition.stop();
        QTimer::singleShot(board_tools_linearization_retry_ms, this, [this] { generate_linearization_function(); });
        return;
    }
    const auto run_time_error = [](const char* what) {
        ui::message(nullptr, ui::message_kind::critical, QCoreApplication::translate("QObject", "Run-Time error"),
                    QString::fromUtf8(what), QMessageBox::Ok);
    };
    try {
        const uint32_t system_id = m_context.current_system_id;
        const qvx::board_handle_t board = qvx::get_board_by_system_id(system_id, 1);
        const qvx::board_type_t kind = qvx::get_board_kind(board);
        // A rate that cannot be expressed in hertz enters the length calculation as 0.
        const uint64_t max_rate =
            uint64_t(qvx::sample_rate_hz(qvu::max_internal_sample_rate(kind, std::nullopt)).value_or(0));
        const auto system = m_context.applied.systems.find(system_id);
        if (system == m_context.applied.systems.end())
            throw linearization_error(orvane_tr("The current system has no applied configuration.").toStdString());
        const uint32_t n = kclock_record_length(system->second.acquire.record_length, max_rate,
                                                system->second.clock.internal_clock_freq_hz);

        const sqvx::acquisition_board_t channel_a{qvx::get_serial_number(board), 1, {}, {}, {}};
        sqvx::acquisition_request_t request{{channel_a}, sqvx::acquisition_parameters_t(n, 1), {}, {}, std::nullopt};
        // Declared outside the inner try because the samples are still needed after it; the
        // optional allows it to start empty.
        std::optional<sqvx::host_buffer> record;
        try {
            record.emplace(sqvx::synchronous_acquisition::run(request));
        } catch (const std::exception& error) {
            run_time_error(error.what());
            return;
        }
        const bool alternate_ranges =
            (qvx::query_capability(board, qvx::capability_t{qvxapi::capability::board_features}) &
             qvxapi::board_feature::alternate_input_ranges) != 0;
        const qvx::version_t cpld = qvx::get_cpld_version(board);
        const qvx::version_t revision = qvx::get_board_revision(board);
        const qvx::version_t fpga = qvx::get_fpga_version(board);
        // The layout is taken from the same request that was run, together with the board's
        // versions, so changing the request changes how the samples are decoded too.
        const data_layout_t layout = sqvx::synchronous_acquisition::layout(request, qvx::get_board_kind(board), fpga,
                                                                           revision, cpld, alternate_ranges);
        const std::vector<float> kclock = kclock_samples(layout, record->data, n);
        // The library writes through a raw pointer, so the vector must already hold n elements;
        // the same n sizes the input and is passed as the length.
        std::vector<float> function(n, 0.0f);
        const RETURN_CODE code = QVX_GPU_NUFFT_GetLinearizationFromKclock(kclock.data(), function.data(), n, 1);
        if (code != qvxapi::code::success)
            throw qvx::qvx_error(static_cast<qvx::return_code_t>(code), "QVX_GPU_NUFFT_GetLinearizationFromKclock");

        // The page is told last, so it never selects a file that this run failed to write.
        const std::filesystem::path file = linearization_file();
        if (!write_linearization_file(file, function))
            throw linearization_error(
                orvane_tr("%1 cannot be written.").arg(QString::fromStdString(file.string())).toStdString());
        // The callback itself may be unset, and calling an empty std::function throws, so it is
        // tested before its result is.
        if (GpuConfWidget* gpu = m_context.current_gpu_page ? m_context.current_gpu_page() : nullptr)
            gpu->set_linearization_file_default();
    } catch (const std::exception& error) {
        run_time_error(error.what());
    }
}

void BoardToolsController::show_current_board_properties() {
    if (QWidget* multi = m_context.multi_board_properties
                             ? m_context.multi_board_properties(m_context.current_system_id)
                             : nullptr) {
        multi->show();
        multi->raise();
        return;
    }
    show_board_properties(m_context.current_system_id, 1);
}

// Quietly does nothing for an unknown system or board, or before build_board_properties. One
// dialog serves all boards and is handed the one to show.
void BoardToolsController::show_board_properties(uint32_t system_id, uint32_t board_id) {
    const auto system = m_context.board_map.find(system_id);
    if (system == m_context.board_map.end())
        return;
    const auto board = system->second.find(board_id);
    if (board == system->second.end() || !m_board_properties)
        return;
    m_board_properties->show_board(board->second);
}

void BoardToolsController::show_register_editor() {
    try {
        // If the constructor throws, the member stays null and the next call tries again. The
        // editor has no parent and is deleted in release.
        if (!m_chips_editor)
            m_chips_editor = new ChipsEditor();
        m_chips_editor->show();
        m_chips_editor->raise();
    } catch (const std::runtime_error& e) {
        const char* text = e.what();
        ui::message(nullptr, ui::message_kind::critical, "Error",
                    text ? QString::fromStdString(text) : QString("Unknown exception"), QMessageBox::Ok);
    }
}

#include "moc_board_tools_controller.cpp"
