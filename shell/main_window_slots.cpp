// The main window's slots and accessors that forward to its controllers, and the controllers'
// making: each role's state and behaviour are in its controller (shell/<role>_controller.h).
#include "shell/main_window.h"

#include "acquisition/acquisition_manager.h"
#include "config/board_conf_widget.h"
#include "config/configuration_pages.h"
#include "config/display_conf_widget.h"
#include "config/input_channel_conf_widget.h"
#include "model/channel_configs.h"
#include "config/page_tree.h"
#include "display_manager/display_manager_widget.h"
#include "shell/acquisition_controller.h"
#include "shell/board_tools_controller.h"
#include "shell/display_controller.h"
#include "shell/main_window_form.h"
#include "shell/records_controller.h"
#include "wizards/stream_to_memory/stream_to_memory_services.h"

#include <QAction>

#include <vector>

namespace {

// The window's services as the stream-to-memory wizard sees them. The applies it connects are
// taken off again when the wizard's run is over (the wizard goes then too).
class orvane_stream_services_t : public StreamToMemoryMainWindow {
  public:
    explicit orvane_stream_services_t(Orvane& window) : m_window(window) {}
    ~orvane_stream_services_t() override {
        for (const auto& connection : m_connections)
            QObject::disconnect(connection);
    }
    orvane_stream_services_t(const orvane_stream_services_t&) = delete;
    orvane_stream_services_t& operator=(const orvane_stream_services_t&) = delete;

    const HostNode<Config_types>& applied_configuration() const override { return m_window.applied_configuration(); }
    void set_and_apply_config(const HostNode<Config_types>& config) override { m_window.set_and_apply_config(config); }
    void open_acquire_section(bool modal) override { m_window.on_actionAcquireOptions_triggered(modal); }
    void open_clock_section(bool modal) override { m_window.on_actionClock_triggered(modal); }
    void open_trigger_section(bool modal) override { m_window.on_actionTrigger_triggered(modal); }
    void open_display_section(bool modal) override { m_window.on_actionDisplay_triggered(modal); }
    void open_channel_section(int channel_index, bool modal) override {
        m_window.on_actionChannels_triggered(channel_index, modal);
    }
    void focus_display_buffers_per_frame() override {
        if (auto* pages = m_window.configuration_pages())
            if (auto* display = pages->pages().display.display)
                display->focus_buffers_per_frame();
    }
    QMetaObject::Connection on_config_applied(QObject* context, std::function<void()> slot,
                                              Qt::ConnectionType type) override {
        auto connection = QObject::connect(&m_window, &Orvane::configApplied, context, std::move(slot), type);
        m_connections.push_back(connection);
        return connection;
    }

  private:
    Orvane& m_window;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace

// Acquisition control.

void Orvane::make_acquisition() {
    AcquisitionController::context_t context{.window = this,
                                             .record_viewer = m_record_viewer,
                                             .display_manager = m_display_manager,
                                             .main_menu = m_main_menu,
                                             .board_map = m_board_map,
                                             .applied = m_config,
                                             .current_system_id = m_current_system_id};
    context.request_start = [this] { emit acquisitionStart(m_board_map, m_config); };
    context.request_stop = [this] { emit acquisitionStop(); };
    context.request_force_trigger = [this] { emit forceTrigger(); };
    context.current_pages = [this] { return current_pages(); };
    context.channels_page = [this]() -> ChannelsConfWidget* {
        return m_pages ? m_pages->channels_page() : nullptr;
    };
    context.show_board_1_power_monitor = [this] { show_board_1_power_monitor(); };
    m_acquisition = std::make_unique<AcquisitionController>(std::move(context));
}

AcquisitionManager* Orvane::acquisition_manager() const { return m_acquisition->acquisition_manager(); }
bool Orvane::acquisition_running() const { return m_acquisition->acquisition_running(); }
bool Orvane::user_stop_pending() const { return m_acquisition->user_stop_pending(); }
bool Orvane::restart_after_apply() const { return m_acquisition->restart_after_apply(); }
bool Orvane::clear_display_at_stop() const { return m_acquisition->clear_display_at_stop(); }
const std::string& Orvane::acquire_state_icon() const { return m_acquisition->acquire_state_icon(); }
int64_t Orvane::wait_started() const { return m_acquisition->wait_started(); }
const QTransform& Orvane::hourglass_transform() const { return m_acquisition->hourglass_transform(); }
QPushButton* Orvane::acquire_state_button() const { return m_acquisition->acquire_state_button(); }
QProgressDialog* Orvane::progress_dialog() const { return m_acquisition->progress_dialog(); }
void Orvane::set_progress_patience_ms(int ms) { m_acquisition->set_progress_patience_ms(ms); }
void Orvane::on_main_menu_signal(QVariant var) { m_acquisition->main_menu_signal(var); }
void Orvane::on_waitBuffer() { m_acquisition->wait_buffer(); }
void Orvane::on_bufferReady() { m_acquisition->buffer_ready(); }
void Orvane::on_tryRead() {}
void Orvane::update_acquire_state_text() { m_acquisition->update_acquire_state_text(); }
void Orvane::onAcquisitionStopped(QString description, RETURN_CODE ret_code) {
    m_acquisition->acquisition_stopped(description, ret_code);
}
void Orvane::on_actionAcquireOn_triggered() { m_acquisition->start(); }
void Orvane::on_actionAcquireOff_triggered() { m_acquisition->stop(); }
void Orvane::on_actionForce_Trigger_triggered() { m_acquisition->force_trigger(); }
void Orvane::onShowProgressDialog(QString text, int max_value, bool closable) {
    m_acquisition->show_progress_dialog(text, max_value, closable);
}
void Orvane::onHideProgressDialog(QString title) { m_acquisition->hide_progress_dialog(title); }
void Orvane::onHudLineEditClicked(std::string str) { m_acquisition->hud_line_edit_clicked(str); }
bool Orvane::wait_for_acquisition_end() { return m_acquisition->wait_for_acquisition_end(); }
void Orvane::stop_acquisition_for_restart() { m_acquisition->stop_for_restart(); }
void Orvane::mark_clear_display_at_stop() { m_acquisition->mark_clear_display_at_stop(); }

// Displays and cursors.

void Orvane::make_display(std::unique_ptr<channel_configs_t> channel_configs) {
    DisplayController::context_t context{.window = this,
                                         .form = m_ui,
                                         .window_id = m_window_id,
                                         .record_viewer = m_record_viewer,
                                         .display_manager = m_display_manager,
                                         .main_menu = m_main_menu,
                                         .hide_sidebar_button = m_hide_sidebar_button,
                                         .applied = m_config,
                                         .current_system_id = m_current_system_id,
                                         .constructing = m_constructing};
    context.applied_display = [this]() -> DisplayNode<Config_types>& { return m_config.display; };
    context.display_pages = [this]() -> const DisplayPages& {
        return m_record_viewer ? m_viewer_pages->display : m_pages->pages().display;
    };
    context.channel_pages_follow_view = [this](const QVariant& view) {
        bool range_moved = false;
        if (!m_pages)
            return false;
        const auto& systems = m_pages->pages().systems;
        if (const auto system = systems.find(m_current_system_id); system != systems.end())
            for (const auto& [board_id, board] : system->second.boards)
                for (const auto& [channel, page] : board.channels) {
                    page->on_updated_graph_view(view);
                    range_moved = page->range_from_scale_enabled() || range_moved;
                }
        return range_moved;
    };
    context.apply_pages = [this] { onConfigApply(); };
    m_display = std::make_unique<DisplayController>(std::move(context), std::move(channel_configs));
}

const std::string& Orvane::cursor_menu_layout() const { return m_display->cursor_menu_layout(); }
CursorWindow* Orvane::cursor_window() const { return m_display->cursor_window(); }
int Orvane::range_from_scale_applies() const { return m_display->range_from_scale_applies(); }
void Orvane::onDisplayConfigChanged(Display_configuration conf) { m_display->change_display_configuration(conf); }
void Orvane::onCursorWindowClosed() { m_display->cursor_window_closed(); }
void Orvane::on_updated_graph_view(QVariant var) { m_display->update_graph_view(var); }
void Orvane::on_updated_image_view(QVariant var) { m_display->update_image_view(var); }
void Orvane::on_set_reference_td(uint8_t source_buffer_id, uint8_t dest_ref_id) {
    m_display->set_reference_td(source_buffer_id, dest_ref_id);
}
void Orvane::on_set_reference_dsp(uint8_t source_buffer_id, uint8_t dest_ref_id) {
    m_display->set_reference_dsp(source_buffer_id, dest_ref_id);
}
void Orvane::on_receive_reference(QVariant var) { m_display->receive_reference(var); }
void Orvane::on_actionCursorsHorizontal_triggered(Graph_type graph_type) {
    m_display->toggle_horizontal_cursors(graph_type);
}
void Orvane::on_actionCursorsVertical_triggered(Graph_type graph_type) { m_display->toggle_vertical_cursors(graph_type); }
void Orvane::on_horizontal_cursors_changed(QVariant var) { m_display->horizontal_cursors_changed(var); }
void Orvane::on_vertical_cursors_changed(QVariant var) { m_display->vertical_cursors_changed(var); }
void Orvane::refresh_cursor_window() { m_display->refresh_cursor_window(); }
void Orvane::on_channel_configs_changed() { m_display->channel_configs_changed(); }
void Orvane::on_hideMenuButton_clicked() { m_display->toggle_sidebar(); }
void Orvane::on_actionSpectrumInformation_triggered() { m_display->show_spectrum_information(); }

// Records.

void Orvane::make_records() {
    RecordsController::context_t context{.window = this, .applied = m_config};
    context.live = !m_record_viewer;
    context.display_manager = [this] { return m_display_manager; };
    context.acquisition.available = [this] { return !m_record_viewer && acquisition_manager(); };
    context.acquisition.running = [this] { return acquisition_running(); };
    context.acquisition.start = [this] { on_actionAcquireOn_triggered(); };
    context.acquisition.trigger_acquire_on = [this] { m_ui->actionAcquireOn->trigger(); };
    context.acquisition.stop = [this] { on_actionAcquireOff_triggered(); };
    context.acquisition.wait_for_end = [this] { return wait_for_acquisition_end(); };
    context.acquisition.manager = [this]() -> const AcquisitionManager* { return acquisition_manager(); };
    context.acquisition.set_acquire_to_file = [this](std::shared_ptr<acquire_to_file_manager_t> writer) {
        emit setAcquireToFileManager(std::move(writer));
    };
    context.progress.show = [this](QString text, int max_value, bool closable) {
        onShowProgressDialog(std::move(text), max_value, closable);
    };
    context.progress.hide = [this](QString title) { onHideProgressDialog(std::move(title)); };
    context.progress.dialog = [this] { return progress_dialog(); };
    context.apply_pages = [this] { onConfigApply(); };
    context.board_1_simulated = [this] { return board_1_simulated(); };
    context.save_records = [this](RecordsController::frame_t frame) { emit saveRecords(std::move(frame)); };
    context.open_viewer = [this](RecordsController::frame_t buffers, const QString& file_name) {
        auto* viewer = new Orvane(std::move(buffers), file_name.toUtf8().toStdString(), nullptr, m_settings);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->show();
        emit recordViewerOpened(viewer);
    };
    context.stream_services = [this]() -> std::unique_ptr<StreamToMemoryMainWindow> {
        return std::make_unique<orvane_stream_services_t>(*this);
    };
    context.title = [this] { return m_system_titles[m_current_system_id]; };
    m_records = std::make_unique<RecordsController>(std::move(context));
}

QDialog* Orvane::load_progress_dialog() const { return m_records->load_progress_dialog(); }
const std::shared_ptr<record_load_job_t>& Orvane::records_load() const { return m_records->records_load(); }
bool Orvane::stream_first_check() const { return m_records->stream_first_check(); }
void Orvane::on_actionSave_Records_triggered() { m_records->save_data(); }
void Orvane::on_actionLoad_Records_triggered() { m_records->load_data(); }
void Orvane::on_actionAcquireToFile_triggered() { m_records->acquire_to_file(); }
void Orvane::on_actionStreamToMemory_triggered() { m_records->stream_to_memory(); }
void Orvane::monitor_stream_to_memory(std::optional<std::string> file_name, std::optional<std::string> directory) {
    m_records->monitor_stream_to_memory(std::move(file_name), std::move(directory));
}

// Board tools.

void Orvane::make_board_tools() {
    BoardToolsController::context_t context{
        .window = this, .board_map = m_board_map, .current_system_id = m_current_system_id, .applied = m_config};
    context.trace_action = m_ui->actionEnableQVXApiLog;
    context.multi_board_properties = [this](uint32_t system_id) -> QWidget* {
        return m_pages ? m_pages->multi_board_properties(system_id) : nullptr;
    };
    context.current_gpu_page = [this] { return current_pages().gpu; };
    context.acquisition.running = [this] { return acquisition_running(); };
    context.acquisition.user_stop_pending = [this] { return user_stop_pending(); };
    context.acquisition.start = [this] { on_actionAcquireOn_triggered(); };
    context.acquisition.stop = [this] { on_actionAcquireOff_triggered(); };
    context.acquisition.stop_and_wait = [this] {
        on_actionAcquireOff_triggered();
        return wait_for_acquisition_end();
    };
    context.acquisition.benchmark_ran = [this] { emit benchmarkRan(); };
    m_board_tools = std::make_unique<BoardToolsController>(std::move(context));
}

QWidget* Orvane::chips_editor() const { return m_board_tools ? m_board_tools->chips_editor() : nullptr; }
bool Orvane::board_1_simulated() const { return m_board_tools->board_1_simulated(); }
PowerMonitor* Orvane::power_monitor(uint32_t system_id, uint32_t board_id) const {
    return m_board_tools->power_monitor(system_id, board_id);
}
PowerMonitorMultiBoard* Orvane::power_monitor_multi(uint32_t system_id) const {
    return m_board_tools->power_monitor_multi(system_id);
}
void Orvane::show_board_1_power_monitor() { m_board_tools->show_board_1_power_monitor(); }
void Orvane::on_generate_linearization_function() { m_board_tools->generate_linearization_function(); }
void Orvane::on_actionPowerMonitor_triggered() { m_board_tools->show_power_monitor(); }
void Orvane::on_actionEnableQVXApiLog_triggered() { m_board_tools->toggle_api_trace(); }
void Orvane::on_actionViewQVXApiLog_triggered() { m_board_tools->view_api_log(); }
void Orvane::on_actionClearQVXApiLog_triggered() { m_board_tools->clear_api_log(); }
void Orvane::on_actionBusBenchmark_triggered() { m_board_tools->run_bus_benchmark(); }
void Orvane::on_actionManagedBuffersBenchmark_triggered() { m_board_tools->run_managed_buffers_benchmark(); }
void Orvane::on_actionDiskBenchmark_triggered() { m_board_tools->run_disk_benchmark(); }
void Orvane::onBoardProperties() { m_board_tools->show_current_board_properties(); }
void Orvane::displayBoardProperties(uint32_t systemId, uint32_t boardId) {
    m_board_tools->show_board_properties(systemId, boardId);
}
void Orvane::onConfigureRegister() { m_board_tools->show_register_editor(); }
