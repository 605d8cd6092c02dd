// The main window's slots and accessors that forward to its controllers: each role's state and
// behaviour are in its controller (shell/<role>_controller.h), built in main_window.cpp.
#include "shell/main_window.h"

#include "config/configuration_pages.h"
#include "config/cpu_fft_conf_widget.h"
#include "config/page_tree.h"
#include "display_manager/display_manager_widget.h"
#include "shell/acquisition_controller.h"
#include "shell/board_tools_controller.h"
#include "shell/display_controller.h"
#include "shell/records_controller.h"
#include "shell/settings_dialogs.h"
#include "shell/startup.h"

#include <QCoreApplication>

#include <spdlog/spdlog.h>

// Acquisition control.

AcquisitionManager* Orvane::acquisition_manager() const {
    // These forwarders go straight through m_acquisition without a null test, so the controller
    // has to exist before a signal or another object can reach them.
    return m_acquisition->acquisition_manager();
}
bool Orvane::acquisition_running() const {
    return m_acquisition->acquisition_running();
}
bool Orvane::user_stop_pending() const {
    return m_acquisition->user_stop_pending();
}
bool Orvane::restart_after_apply() const {
    return m_acquisition->restart_after_apply();
}
bool Orvane::clear_display_at_stop() const {
    return m_acquisition->clear_display_at_stop();
}
// Handed on by reference with no copy made here: a caller that wants to keep the text for later
// copies it.
const std::string& Orvane::acquire_state_icon() const {
    return m_acquisition->acquire_state_icon();
}
int64_t Orvane::wait_started() const {
    return m_acquisition->wait_started();
}
const QTransform& Orvane::hourglass_transform() const {
    return m_acquisition->hourglass_transform();
}
QPushButton* Orvane::acquire_state_button() const {
    return m_acquisition->acquire_state_button();
}
QProgressDialog* Orvane::progress_dialog() const {
    return m_acquisition->progress_dialog();
}
void Orvane::set_progress_patience_ms(int ms) {
    m_acquisition->set_progress_patience_ms(ms);
}
void Orvane::on_main_menu_signal(const main_menu_signal_t& signal) {
    m_acquisition->main_menu_signal(signal);
}
void Orvane::on_waitBuffer() {
    m_acquisition->wait_buffer();
}
void Orvane::on_bufferReady() {
    m_acquisition->buffer_ready();
}
void Orvane::on_tryRead() {}
void Orvane::update_acquire_state_text() {
    m_acquisition->update_acquire_state_text();
}
void Orvane::onAcquisitionStopped(QString description, RETURN_CODE ret_code) {
    m_acquisition->acquisition_stopped(description, ret_code);
}
// The name is part of the wiring: setupUi connects an action to the slot named on_, the action's
// name and _triggered, so a rename here needs the same rename in the form.
void Orvane::on_actionAcquireOn_triggered() {
    m_acquisition->start();
}
void Orvane::on_actionAcquireOff_triggered() {
    m_acquisition->stop();
}
void Orvane::on_actionForce_Trigger_triggered() {
    m_acquisition->force_trigger();
}
// The save widget's signal reaches this slot through a queued connection, so it runs later from
// the event loop and not inside the emit. Stream to memory calls it directly, with a maximum of 0
// while the buffers are allocated and no count is known yet.
void Orvane::onShowProgressDialog(QString text, int max_value, bool closable) {
    m_acquisition->show_progress_dialog(text, max_value, closable);
}
void Orvane::onHideProgressDialog(QString title) {
    m_acquisition->hide_progress_dialog(title);
}
void Orvane::onHudLineEditClicked(std::string str) {
    m_acquisition->hud_line_edit_clicked(str);
}
// The result has to be checked before a new start: stream to memory takes false as a run that did
// not stop, warns and gives up, because a start during the old run would be ignored.
bool Orvane::wait_for_acquisition_end() {
    return m_acquisition->wait_for_acquisition_end();
}
void Orvane::stop_acquisition_for_restart() {
    m_acquisition->stop_for_restart();
}
void Orvane::mark_clear_display_at_stop() {
    m_acquisition->mark_clear_display_at_stop();
}

// Displays and cursors.

const std::string& Orvane::cursor_menu_layout() const {
    // m_display has to be built before this accessor or the display and cursor slots after it are
    // used; they do not test it for null.
    return m_display->cursor_menu_layout();
}
CursorWindow* Orvane::cursor_window() const {
    return m_display->cursor_window();
}
int Orvane::range_from_scale_applies() const {
    return m_display->range_from_scale_applies();
}
void Orvane::onDisplayConfigChanged(Display_configuration conf) {
    m_display->change_display_configuration(conf);
}
void Orvane::onCursorWindowClosed() {
    m_display->cursor_window_closed();
}
void Orvane::on_updated_graph_view(const update_graph_view_t& update) {
    m_display->update_graph_view(update);
}
void Orvane::on_updated_image_view(const update_image_view_t& update) {
    m_display->update_image_view(update);
}
// Both ids are uint8_t, so the compiler would accept them swapped: the source buffer comes first,
// the reference it is stored in second.
void Orvane::on_set_reference_td(uint8_t source_buffer_id, uint8_t dest_ref_id) {
    m_display->set_reference_td(source_buffer_id, dest_ref_id);
}
void Orvane::on_set_reference_dsp(uint8_t source_buffer_id, uint8_t dest_ref_id) {
    m_display->set_reference_dsp(source_buffer_id, dest_ref_id);
}
void Orvane::on_receive_reference(const notify_reference_t& reference) {
    m_display->receive_reference(reference);
}
// The form keeps one cursor action per Graph_type, so the type has to come in as an argument. The
// call flips the present state, which is why one action serves to show and to hide.
void Orvane::on_actionCursorsHorizontal_triggered(Graph_type graph_type) {
    m_display->toggle_horizontal_cursors(graph_type);
}
void Orvane::on_actionCursorsVertical_triggered(Graph_type graph_type) {
    m_display->toggle_vertical_cursors(graph_type);
}
void Orvane::on_horizontal_cursors_changed(const user_cursors_pos_t& cursors) {
    m_display->horizontal_cursors_changed(cursors);
}
void Orvane::on_vertical_cursors_changed(const user_cursors_pos_t& cursors) {
    m_display->vertical_cursors_changed(cursors);
}
void Orvane::refresh_cursor_window() {
    m_display->refresh_cursor_window();
}
void Orvane::on_channel_configs_changed() {
    m_display->channel_configs_changed();
}
// One button both hides the sidebar and brings it back: the controller toggles, and no wanted
// state is passed.
void Orvane::on_hideMenuButton_clicked() {
    m_display->toggle_sidebar();
}
void Orvane::on_actionSpectrumInformation_triggered() {
    m_display->show_spectrum_information();
}

// Records.

QDialog* Orvane::load_progress_dialog() const {
    return m_records->load_progress_dialog();
}
// The caller sees the controller's own pointer, not a share of the job. To keep the job alive
// across a change of that pointer, it must copy the shared_ptr.
const std::shared_ptr<record_load_job_t>& Orvane::records_load() const {
    return m_records->records_load();
}
bool Orvane::stream_first_check() const {
    return m_records->stream_first_check();
}
void Orvane::on_actionSave_Records_triggered() {
    m_records->save_data();
}
void Orvane::on_actionLoad_Records_triggered() {
    m_records->load_data();
}
void Orvane::on_actionAcquireToFile_triggered() {
    m_records->acquire_to_file();
}
void Orvane::on_actionStreamToMemory_triggered() {
    m_records->stream_to_memory();
}
void Orvane::monitor_stream_to_memory(std::optional<std::string> file_name, std::optional<std::string> directory) {
    // Both names arrive by value and are moved on, so the strings are not copied a second time.
    // Either may hold no value.
    m_records->monitor_stream_to_memory(std::move(file_name), std::move(directory));
}

// Board tools.

QWidget* Orvane::chips_editor() const {
    // This accessor can be called while there are no board tools and then answers null. The ones
    // below dereference m_board_tools directly and need it built.
    return m_board_tools ? m_board_tools->chips_editor() : nullptr;
}
bool Orvane::board_1_simulated() const {
    return m_board_tools->board_1_simulated();
}
PowerMonitor* Orvane::power_monitor(uint32_t system_id, uint32_t board_id) const {
    return m_board_tools->power_monitor(system_id, board_id);
}
PowerMonitorMultiBoard* Orvane::power_monitor_multi(uint32_t system_id) const {
    return m_board_tools->power_monitor_multi(system_id);
}
void Orvane::show_board_1_power_monitor() {
    m_board_tools->show_board_1_power_monitor();
}
void Orvane::on_generate_linearization_function() {
    m_board_tools->generate_linearization_function();
}
void Orvane::on_actionPowerMonitor_triggered() {
    m_board_tools->show_power_monitor();
}
// One action switches the trace on and off, so what it does depends on the state the controller
// holds.
void Orvane::on_actionEnableQVXApiLog_triggered() {
    m_board_tools->toggle_api_trace();
}
void Orvane::on_actionViewQVXApiLog_triggered() {
    m_board_tools->view_api_log();
}
void Orvane::on_actionClearQVXApiLog_triggered() {
    m_board_tools->clear_api_log();
}
void Orvane::on_actionBusBenchmark_triggered() {
    m_board_tools->run_bus_benchmark();
}
void Orvane::on_actionManagedBuffersBenchmark_triggered() {
    m_board_tools->run_managed_buffers_benchmark();
}
void Orvane::on_actionDiskBenchmark_triggered() {
    m_board_tools->run_disk_benchmark();
}
void Orvane::onBoardProperties() {
    m_board_tools->show_current_board_properties();
}
void Orvane::displayBoardProperties(uint32_t systemId, uint32_t boardId) {
    m_board_tools->show_board_properties(systemId, boardId);
}
void Orvane::onConfigureRegister() {
    m_board_tools->show_register_editor();
}

// Configurations (shell/configuration_controller.h). A record viewer answers its own display and
// CPU FFT pages.

void Orvane::onConfigApply() {
    // A record viewer applies its own pages, and the early return keeps m_configuration out of it.
    // Code that applies the pages should come through here so that both kinds of window are
    // served.
    if (m_record_viewer) {
        apply_viewer_pages();
        return;
    }
    m_configuration->onConfigApply();
}

void Orvane::onConfigOk() {
    // Goes through onConfigApply rather than the controller, so that Ok in a record viewer takes
    // the viewer's branch too.
    onConfigApply();
}

void Orvane::onConfigCancel() {
    // Cancel puts the applied configuration back into the pages. A normal window leaves that to
    // the controller; a viewer does it below from m_config, which still holds the applied values.
    if (!m_record_viewer) {
        m_configuration->onConfigCancel();
        return;
    }
    // Exceptions are caught here because Qt does not support throwing out of a slot into its event
    // loop. If the display page throws, the CPU FFT page is not reset either.
    try {
        m_viewer_pages->display.set_config(m_config.display);
        // Only system 0 is put back, so the viewer's pages and m_config both need an entry there.
        // The CPU FFT page itself may be absent, hence the test.
        if (auto* cpufft = m_viewer_pages->systems[0].cpufft)
            cpufft->set_config(m_config.systems[0].cpufft);
    } catch (const std::exception& e) {
        spdlog::warn("Showing the applied configuration failed: {}", e.what());
    }
}

void Orvane::set_and_apply_config(HostNode<Config_types> config) {
    // The tree is taken by value and moved on: a caller that passes an lvalue pays for one copy
    // and keeps its own tree unchanged.
    m_configuration->set_and_apply_config(std::move(config));
}

DisplayNode<Config_types> Orvane::onAcquireConfigChanged(Acquisition_configuration acq_config) {
    // The display tree goes back to the caller as the return value, which a queued connection
    // would drop, so this has to be called directly or through a connection that waits.
    return m_configuration->onAcquireConfigChanged(acq_config);
}

void Orvane::on_actionSave_triggered() {
    m_configuration->save();
}

bool Orvane::save_configuration(const std::string& path) {
    // The path comes from the caller and the result goes back to it, whereas the menu's slot above
    // passes no path and reports nothing.
    return m_configuration->save_configuration(path);
}

void Orvane::on_actionLoad_triggered() {
    m_configuration->load();
}

bool Orvane::load_configuration(const std::string& path) {
    return m_configuration->load_configuration(path);
}

void Orvane::on_actionLoadDefault_triggered() {
    m_configuration->load_default();
}

// Systems and sync-device systems (shell/systems_controller.h).

QString Orvane::make_system_title(uint32_t system_id) const {
    return m_systems->make_system_title(system_id);
}

void Orvane::show_configuration(HostNode<Config_types>& tree) {
    // The tree is passed on as a non-const reference, so the controller is able to change the
    // caller's tree.
    m_systems->show_configuration(tree);
}

void Orvane::onQVXsyncSystemCreated(uint32_t system_id) {
    m_systems->onQVXsyncSystemCreated(system_id);
}

void Orvane::onQVXsyncSystemReleased(uint32_t system_id) {
    m_systems->onQVXsyncSystemReleased(system_id);
}

// The settings that take effect when a window is built: the language and the display engine.
// Accepting a change ends the event loop with its restart code, and the start-up builds a new
// window with it.

void Orvane::on_actionChangeLanguage_triggered() {
    Language_dialog dialog(translations_folder());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // On false the slot ends here, with the sync system still held and the event loop running, so
    // the present window goes on working.
    if (!apply_language_choice(this, m_settings.folder + "/language.json", dialog.chosen()))
        return;
    // Released only once the choice has been applied, and before the loop is told to end: from
    // here on there is no way back to the present window.
    m_systems->release_sync_system_for_restart();
    // exit only asks the event loop to return, so this slot still runs to its end. The code tells
    // the start-up which setting caused the restart.
    QCoreApplication::exit(restart_for_language);
}

void Orvane::on_actionConfigureDisplayEngine_triggered() {
    // Stays empty when there is no display manager, no graph or no text from the graph; the dialog
    // opens all the same.
    QString info;
    std::optional<rendererBackend> drawing;
    if (auto* graph = m_display_manager ? m_display_manager->graph_1d(0) : nullptr) {
        if (const char* text = graph->getDisplayEngineInfo())
            info = QString::fromUtf8(text);
        // Without a graph this stays unset, and display_engine_in_force gets only the file's
        // choice to go by.
        drawing = graph->getRendererBackend();
    }
    // The dialog starts on what draws, which is not what the file asks for when its back end has
    // no device here (Ok then warns of no missing device). What Ok changes is measured against
    // the file's choice: one the file does not hold yet is written and the window rebuilt.
    const display_engine_choice_t asked{m_display_backend, m_display_device_index};
    Display_engine_dialog dialog(info, display_engine_in_force(asked, drawing));
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!apply_display_engine_choice(this, m_settings.display_engine_file, dialog, asked))
        return;
    // The same order as for the language: apply, release the sync system, then leave the loop.
    m_systems->release_sync_system_for_restart();
    QCoreApplication::exit(restart_for_display_engine);
}

// The window's place.

window_place_t Orvane::place() const {
    return m_window_place->place();
}
// Counterpart of place(): it accepts the value that place() returns.
void Orvane::take_place(const window_place_t& place) {
    m_window_place->take_place(place);
}
