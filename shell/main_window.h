#pragma once
// The main window: the live window on this computer's board systems. It owns the configuration
// pages of every system, the display manager with its graph docks, the heads-up display, the
// acquisition manager on a thread of its own and the record-saving dialog, and it saves the
// applied configuration when it goes.
//
// A stored configuration that the pages refuse is kept aside as "configuration.json.rejected"
// (".rejected.2" and so on when one was kept before; the start-up box says which and why) and
// the window marks itself rejected: the start-up then throws it away unshown and builds a
// fresh one from the defaults, and a rejected window saves nothing.

#include "acquisition/acquisition_manager.h"
#include "board/typed_calls.h"
#include "display/display_types.h"
#include "display_manager/display_configuration.h"
#include "model/board.h"
#include "model/config_tree.h"
#include "model/notifier.h"
#include "shell/configuration_controller.h"
#include "shell/default_display_layout.h"
#include "shell/systems_controller.h"
#include "shell/window_place_controller.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <QTransform>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AcquisitionManager;
class acquire_to_file_manager_t;
class Buffer;
class BoardProperties;
class AcquisitionController;
class BoardToolsController;
class RecordsController;
class DisplayController;
class QDialog;
class record_load_job_t;
class ConfigurationPages;
class CursorWindow;
class QDockWidget;
class DisplayManagerWidget;
class Hud_widget;
class MainMenuWidget;
class QProgressDialog;
class PowerMonitor;
class PowerMonitorMultiBoard;
class QTimer;
class QPushButton;
class QShortcut;
class Save_records_widget;
class channel_configs_t;
struct HostPages;
struct SystemPages;
struct Ui_Orvane;

// Where a window keeps its settings; the defaults are the process's settings paths.
struct window_settings_t {
    std::string folder;               // holds configuration.json
    std::string channel_configs_file; // channel_configs.json
    std::string display_engine_file;  // DisplayEngine.json

    static window_settings_t process_defaults();
};

class Orvane : public QMainWindow {
    Q_OBJECT

  public:
    explicit Orvane(QWidget* parent = nullptr);
    Orvane(QWidget* parent, window_settings_t settings);
    // A record viewer of loaded buffers (at least one; the first describes them all), named by
    // the loaded file's path; see shell/record_viewer.cpp.
    Orvane(std::vector<std::shared_ptr<Buffer>> buffers, std::string name, QWidget* parent);
    Orvane(std::vector<std::shared_ptr<Buffer>> buffers, std::string name, QWidget* parent, window_settings_t settings);
    ~Orvane() override;

    bool is_record_viewer() const { return m_record_viewer; }
    uint64_t window_id() const { return m_window_id; }
    QDialog* load_progress_dialog() const;
    const std::shared_ptr<record_load_job_t>& records_load() const;
    const HostPages* viewer_pages() const { return m_viewer_pages.get(); }

    bool configuration_rejected() const { return m_configuration_rejected; }
    const HostNode<Config_types>& applied_configuration() const { return m_config; }
    const systems_map_t& board_map() const { return m_board_map; }
    uint32_t current_system_id() const { return m_current_system_id; }
    rendererBackend display_backend() const { return m_display_backend; }
    uint32_t display_device_index() const { return m_display_device_index; }
    const std::string& configuration_file() const { return m_configuration_file; }
    Ui_Orvane* form() const { return m_ui.get(); }
    ConfigurationPages* configuration_pages() const { return m_pages.get(); }
    DisplayManagerWidget* display_manager() const { return m_display_manager; }
    AcquisitionManager* acquisition_manager() const;
    MainMenuWidget* main_menu() const { return m_main_menu; }
    QWidget* chips_editor() const;
    QPushButton* hide_sidebar_button() const { return m_hide_sidebar_button; }
    bool acquisition_running() const;
    bool user_stop_pending() const;
    bool restart_after_apply() const;
    bool clear_display_at_stop() const;
    const std::string& acquire_state_icon() const;
    int64_t wait_started() const;
    const QTransform& hourglass_transform() const;
    QPushButton* acquire_state_button() const;
    QProgressDialog* progress_dialog() const;
    // How long an uncancellable progress dialog stays so before it offers to close.
    void set_progress_patience_ms(int ms);

    // Acquisition control (shell/acquisition_controller.h). The acquisition manager's reports
    // and the sidebar's commands; plain functions, connected by hand.
    void on_main_menu_signal(const main_menu_signal_t& signal);
    void on_waitBuffer();
    void on_bufferReady();
    void on_tryRead();
    // The acquisition-state button's tool tip: how long the engine has waited for a buffer, or
    // "Acquire State"; every second, by the window's timer.
    void update_acquire_state_text();

    // Configurations (shell/configuration_controller.h): the pages' Ok, Apply and Cancel, the
    // configuration files and the adaptation to the acquisition mode.
    DisplayNode<Config_types> onAcquireConfigChanged(Acquisition_configuration acq_config);
    // Writes the applied tree; a failure is told to the user and leaves the file as it was.
    bool save_configuration(const std::string& path);
    // Reads, shows and applies a configuration file; a failure is told to the user and changes
    // nothing.
    bool load_configuration(const std::string& path);
    void set_and_apply_config(HostNode<Config_types> config);
    const HostNode<Config_types>& default_configuration() const { return m_default_config; }
    bool horizontal_units_samples() const { return m_horizontal_units_samples; }

    // The title of a system: "QX56 - <serial> - [ <api> <driver> <fpga> ] - Pelorin® 3.1.3" for
    // one board, "2x QX56 [ <driver> <api>] - Pelorin® 3.1.3" for several.
    QString make_system_title(uint32_t system_id) const;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Where the user has the window, its docks and its user cursors (shell/window_place_controller.h);
    // a window built for a restart takes them over before it is shown.
    window_place_t place() const;
    void take_place(const window_place_t& place);
    // The record viewers this window opened that are still open.
    std::vector<Orvane*> record_viewers() const;

    // Systems and sync-device systems (shell/systems_controller.h).
    // Fits a tree read from a file to this computer's systems: its systems are mapped onto the
    // present ones (ascending id, by board count and the kind of board 1), and a sync-device system
    // it holds is created again from its boards' serial numbers (or kept, when the window holds
    // that one already). std::runtime_error with an empty text when it does not fit; a sync-device
    // system created on the way is released again then.
    void show_configuration(HostNode<Config_types>& tree);
    // The window's part of a sync-device system the board API created, and of one released.
    void onQVXsyncSystemCreated(uint32_t system_id);
    void onQVXsyncSystemReleased(uint32_t system_id);
    bool sync_system_present() const { return m_sync_system_present; }
    uint32_t sync_system_id() const { return m_sync_system_id; }
    bool system_change_pending() const { return m_system_change_pending; }
    const std::map<uint32_t, QString>& system_titles() const { return m_system_titles; }

  signals:
    void acquisitionStart(const std::map<uint32_t, std::map<uint32_t, Board>>& board_map,
                          const HostNode<Config_types>& config);
    void acquisitionStop();
    void displayConfigChanged(Display_configuration config);
    void displayFrame(std::vector<std::shared_ptr<Buffer>> buffers, bool must_display_frame);
    // A record viewer opened by Load Data (shown, deleted when closed).
    void recordViewerOpened(Orvane* viewer);
    void benchmarkRan();
    void forceTrigger();
    void forceTriggerEnable();
    void configApplied();
    // The frame the display holds, to the save dialog (queued).
    void saveRecords(std::vector<std::shared_ptr<Buffer>> buffers);
    // The writer of the next acquisition, to the acquisition manager (queued); empty releases
    // the one it holds.
    void setAcquireToFileManager(std::shared_ptr<acquire_to_file_manager_t> acquire_to_file_manager);

  public slots:
    void on_actionAcquireOptions_triggered(bool modal = false);
    void on_actionDisplay_triggered(bool modal = false);
    void on_actionClock_triggered(bool modal = false);
    void on_actionTrigger_triggered(bool modal = false);
    void onAcquisitionStopped(QString description, RETURN_CODE ret_code);
    void on_actionAcquireOn_triggered();
    void on_actionAcquireOff_triggered();
    void on_actionForce_Trigger_triggered();
    void onShowProgressDialog(QString text, int max_value = 0, bool closable = false);
    void onHideProgressDialog(QString title);
    void onHudLineEditClicked(std::string str);
    void onConfigApply();
    void onConfigOk();
    void onConfigCancel();
    void on_actionSave_triggered();
    void on_actionLoad_triggered();
    void on_actionLoadDefault_triggered();
    void onBoardProperties();
    void onConfigureRegister();
    void on_actionExit_triggered();
    void on_actionAbout_triggered();
    void on_actionFeedback_triggered();
    void on_actionBusBenchmark_triggered();
    void on_actionManagedBuffersBenchmark_triggered();
    void on_actionDiskBenchmark_triggered();
    void on_actionSpectrumInformation_triggered();
    void on_actionSystem_triggered();
    void on_actionAuxIO_triggered();
    void on_actionFFT_triggered();
    void on_actionQVX_GPU_triggered();
    void on_actionCPUFFT_triggered();
    // Configure > Language and Configure > Display Engine: a modal dialog; when accepted with a
    // new setting, the event loop ends with the restart code of that setting.
    void on_actionChangeLanguage_triggered();
    void on_actionConfigureDisplayEngine_triggered();
    // Load Data (shell/records_controller.h).
    void on_actionLoad_Records_triggered();
    // File > Save Data and Tools > Acquire to file (shell/records_controller.h), and the systems
    // page's board properties (shell/board_tools_controller.h).
    void on_actionSave_Records_triggered();
    void on_actionAcquireToFile_triggered();
    void displayBoardProperties(uint32_t systemId, uint32_t boardId);

  public:
    // Connected by hand, not slots: the channel actions carry their index, and the sidebar's hide
    // button is made in code.
    void on_actionChannels_triggered(int channel_index, bool modal = false);
    void on_hideMenuButton_clicked();

    // Display reactions (shell/display_controller.h): display settings, graph views, reference
    // traces and the user cursors.
  public slots:
    void onDisplayConfigChanged(Display_configuration conf);
    void onCursorWindowClosed();

  public:
    // Plain functions, connected by hand.
    void on_updated_image_view(const update_image_view_t& update);
    void on_set_reference_td(uint8_t source_buffer_id, uint8_t dest_ref_id);
    void on_set_reference_dsp(uint8_t source_buffer_id, uint8_t dest_ref_id);
    void on_receive_reference(const notify_reference_t& reference);
    void on_actionCursorsHorizontal_triggered(Graph_type graph_type);
    void on_actionCursorsVertical_triggered(Graph_type graph_type);
    void on_horizontal_cursors_changed(const user_cursors_pos_t& cursors);
    void on_vertical_cursors_changed(const user_cursors_pos_t& cursors);
    void refresh_cursor_window();
    // "td_and_dsp", "td" or "dsp": the graphs the Cursors menu serves; empty until the first
    // display settings arrive.
    const std::string& cursor_menu_layout() const;
    CursorWindow* cursor_window() const;
    // How often a graph view changed an input range that follows the vertical scale.
    int range_from_scale_applies() const;

  signals:
    void addCursorLine(Graph_type graph_type, paintCursor cursor);
    void clearCursorLine(Graph_type graph_type, const char* cursor_name);

  private:
    // The subscriptions and connections of the display reactions; after build_layout.
    void connect_display_reactions();

  public:
    // Board diagnostics (shell/board_tools_controller.h): the power monitors, the board API call
    // log with its trace switch, and the linearization function of the GPU page.
    PowerMonitor* power_monitor(uint32_t system_id, uint32_t board_id) const;
    PowerMonitorMultiBoard* power_monitor_multi(uint32_t system_id) const;
    // The monitor of board 1 of the current system (the HUD's temperature field).
    void show_board_1_power_monitor();
    // The GPU page's "Generate linearization function": a k-clock record of board 1 of the
    // current system becomes "Linearization.bin" in the working folder, and the page selects it.
    // While an acquisition runs it is stopped first (and not started again). Connected by hand.
    void on_generate_linearization_function();

  public slots:
    // Tools > Power monitor: the system's multi-board dialog when it has one, else the monitor of
    // its board 1.
    void on_actionPowerMonitor_triggered();
    // Debugging > the board API's call trace on or off, a viewer on its log, the log emptied.
    void on_actionEnableQVXApiLog_triggered();
    void on_actionViewQVXApiLog_triggered();
    void on_actionClearQVXApiLog_triggered();

    // Stream to memory (shell/records_controller.h): the wizard prepares a finite acquisition,
    // the window runs it with its progress and, when the wizard named a file, saves the frame
    // the display holds at its end as raw data.
  public slots:
    void on_actionStreamToMemory_triggered();

  public:
    // The progress check of a stream-to-memory run; again every 100 ms while it runs. Saves
    // at the end when both texts are set and the user did not close the progress dialog.
    void monitor_stream_to_memory(std::optional<std::string> file_name, std::optional<std::string> directory);
    // The next progress check is the first of its run (it sets the dialog's maximum).
    bool stream_first_check() const;

  private:
    // Runs the event loop until the acquisition has ended (at most 10 s); false when it did not.
    bool wait_for_acquisition_end();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // A graph's new view: kept in the applied configuration, followed by the input ranges that
    // follow the scale and shown by the sidebar. Plain functions, connected by hand.
    void on_updated_graph_view(const update_graph_view_t& update);
    // Colours or labels changed in the sidebar: the graphs draw them.
    void on_channel_configs_changed();
    void build_layout(Display_configuration config);
    void build_viewer_pages(const std::vector<std::shared_ptr<Buffer>>& buffers);
    // The records' lanes (one per channel output over channel 1's range) and time axis, in the
    // tree's time-domain view.
    void init_viewer_display(HostNode<Config_types>& tree, const std::vector<std::shared_ptr<Buffer>>& buffers);
    void apply_viewer_pages();
    // What a viewer lets go of, when it closes and when it could not be built.
    void release_viewer();
    // The viewers opened from this window: they close with it, and none outlives it (the hub they
    // listen on is cleared as it goes).
    std::vector<QPointer<Orvane>> m_record_viewers;
    void close_record_viewers();
    // Every other window the program shows closes with the main window: the windows without a
    // parent (the save dialog, the multi-board monitors, the register editor, the call-log
    // viewers, screenshots) would keep the event loop going, and this window's own windows would
    // stay on the screen until its teardown.
    void close_other_windows();
    void start_acquisition_thread();
    // The commands of the pages that reach the window or the acquisition manager (the AUX I/O
    // pages' Force, the GPU pages' linearization function); again for pages added later.
    void connect_system_page_commands();
    // The save dialog, the acquire-to-file writer, the sample rate of the footer viewer, the
    // systems page's board properties and the acquisition-state timer (after the acquisition
    // thread's connections).
    void connect_window_commands();
    // An apply while acquiring stops the acquisition and starts it again with the new tree; an
    // apply that changes the set-up clears the held frame when the acquisition ends.
    void stop_acquisition_for_restart();
    void mark_clear_display_at_stop();
    void update_channel_actions();
    // The display side of the tree applied last: actions, docks, the sidebar's outputs and
    // references, the graphs.
    void on_configuration_applied(const HostNode<Config_types>& tree);
    bool board_1_simulated() const;
    // The current system's pages; empty ones for a system without pages.
    SystemPages current_pages() const;

    // Owned here, so that a window whose construction fails does not leak its form.
    std::unique_ptr<Ui_Orvane> m_ui;
    std::shared_ptr<Hud_widget> m_hud;
    window_settings_t m_settings;
    QShortcut* m_board_properties_shortcut = nullptr;
    QShortcut* m_configure_register_shortcut = nullptr;
    QShortcut* m_clear_frame_shortcut = nullptr;
    DisplayManagerWidget* m_display_manager = nullptr;
    QPushButton* m_display_settings_button = nullptr;
    QPushButton* m_hide_sidebar_button = nullptr;
    rendererBackend m_display_backend = rendererBackend::CUDA;
    uint32_t m_display_device_index = 0;
    bool m_constructing = true;
    uint64_t m_window_id = 0;
    MainMenuWidget* m_main_menu = nullptr;
    // The record viewer.
    bool m_record_viewer = false;
    std::unique_ptr<HostPages> m_viewer_pages;

    // Controllers of the window's roles (shell/<role>_controller.h); the window's slots forward
    // to them (shell/main_window_slots.cpp).
    // Made first by both kinds of window (a viewer's never starts an acquisition).
    void make_acquisition();
    std::unique_ptr<AcquisitionController> m_acquisition;
    // Made by both kinds of window; the live one builds its tools.
    void make_board_tools();
    std::unique_ptr<BoardToolsController> m_board_tools;
    // Made first by both kinds of window (a viewer's has no save dialog).
    void make_records();
    std::unique_ptr<RecordsController> m_records;
    // Made by both kinds of window, with the channels' colours and labels they show.
    void make_display(std::unique_ptr<channel_configs_t> channel_configs);
    std::unique_ptr<DisplayController> m_display;

    // The configuration and the systems (shell/configuration_controller.h,
    // shell/systems_controller.h), built with every window; a record viewer builds no pages.
    // Their state keeps the names of the window's members below. Built in main_window.cpp.
    std::unique_ptr<SystemsController> make_systems_controller();
    std::unique_ptr<ConfigurationController> make_configuration_controller();
    // The displays hold a frame of another set-up: cleared at once, or at the stop when acquiring.
    void invalidate_displays();
    std::unique_ptr<SystemsController> m_systems = make_systems_controller();
    // The window's place across a restart (shell/window_place_controller.h), built with every
    // window. Built in main_window.cpp.
    std::unique_ptr<WindowPlaceController> make_window_place();
    std::unique_ptr<WindowPlaceController> m_window_place = make_window_place();
    std::unique_ptr<ConfigurationController> m_configuration = make_configuration_controller();
    HostNode<Config_types>& m_config = m_configuration->applied_tree();
    const HostNode<Config_types>& m_default_config = m_configuration->default_configuration();
    const std::unique_ptr<ConfigurationPages>& m_pages = m_configuration->pages_holder();
    const std::string& m_configuration_file = m_configuration->configuration_file();
    const bool& m_horizontal_units_samples = m_configuration->horizontal_units_samples_ref();
    const bool& m_configuration_rejected = m_configuration->configuration_rejected_ref();
    const systems_map_t& m_board_map = m_systems->board_map();
    uint32_t& m_current_system_id = m_systems->current_system_ref();
    std::map<uint32_t, QString>& m_system_titles = m_systems->titles_ref();
    const bool& m_sync_system_present = m_systems->sync_present_ref();
    const uint32_t& m_sync_system_id = m_systems->sync_id_ref();
    const bool& m_system_change_pending = m_systems->change_pending_ref();
};

// The lines of the dialog "Acquisition Stopped" for a failed acquisition: for code 0 the
// description; in GPU mode the description with the translated text of the code; otherwise
// the board API's two last-error texts (second first) that say something (not empty, not "No
// error"), else (or when they cannot be read) the description with the text of the code. Each
// line ends in "\n".
QStringList acquisition_stopped_lines(const QString& description, RETURN_CODE ret_code, bool gpu_mode,
                                      const std::function<qvx::last_error_t()>& last_error);
QStringList acquisition_stopped_lines(const QString& description, RETURN_CODE ret_code, bool gpu_mode);
// The same for the acquisition started when qvx::failed_call_count() was `failed_calls_at_start`:
// the board API's texts are shown only when one of the board calls since then failed, for they
// stay from the last failure, which may be an earlier acquisition's.
QStringList acquisition_stopped_lines(const QString& description, RETURN_CODE ret_code, bool gpu_mode,
                                      uint64_t failed_calls_at_start);

// The main window as the start-up's restart loop builds it: a window built for a restart takes
// over the place of the one before.
struct startup_window_t;
startup_window_t orvane_startup_window(const window_settings_t& settings = window_settings_t::process_defaults());
