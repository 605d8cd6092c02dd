#pragma once
// The chips editor's window: one register table per chip of the selected board, in tabs; the menus
// Tools, Board, Device and (in developer mode) Script; the console dock that shows what scripts
// and imports report; and everything the editor works on: the boards found, the loaded board
// description, the devices with their views, the settings and the queue of console records.
//
// Developer mode (the constructor's argument, else bit 0 of DEDEZUZUVO_DEVELOPER_MODE) decides which
// menu entries exist, whether the console may start visible, whether the Script menu exists and
// which document a board loads: its own (developer mode) or the generic one.
//
// Where the code lives: construction, menus and closing in chips_editor.cpp; board entries and
// board loading in chips_editor_boards.cpp; the console and script runs in chips_editor_console.cpp;
// the commands of the Device, Tools and Board menus in chips_editor_commands.cpp; the documents'
// download in chips_editor_sync.cpp.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QString>

#include "chips_editor/model/config_model.h"
#include "chips_editor/model/editor_files.h"
#include "chips_editor/scripts/script_runs.h"
#include "chips_editor/views/register_map_widget.h"

class QAction;
class QDockWidget;
class QMenu;
class QTabWidget;
class QTextEdit;

namespace chips_editor {

// Registers the window's compiled-in resources (":/chipseditor/chips-editor.png",
// ":/chipseditor/script-manual.md"); more calls do nothing.
void init_window_resources();

// Developer mode from the text of DEDEZUZUVO_DEVELOPER_MODE (null: unset): leading blanks skipped,
// the decimal digits up to the first other character read as an unsigned 32-bit number, bit 0 of
// it. No digit, or a number beyond 32 bits, means off.
bool developer_mode_from(const char* text);

// The window's menu actions; the developer-mode ones are null outside developer mode.
struct editor_actions_t {
    QAction* console = nullptr; // Tools: the console dock's toggle
    QAction* preferences = nullptr;
    QAction* open_config = nullptr;
    QAction* save_config = nullptr;
    QAction* sync = nullptr; // Board
    QAction* add = nullptr;
    QAction* read_device = nullptr; // Device
    QAction* write_device = nullptr;
    QAction* read_selected = nullptr;
    QAction* write_selected = nullptr;
    QAction* read_all = nullptr;
    QAction* write_all = nullptr;
    QAction* export_registers = nullptr;
    QAction* import_registers = nullptr;
};

} // namespace chips_editor

class ChipsEditor : public QMainWindow {
    Q_OBJECT
  public:
    // Builds the window and loads every board found, the last one staying current; does not
    // show it.
    explicit ChipsEditor(std::optional<bool> developer = std::nullopt, QWidget* parent = nullptr);
    // Waits for a script run that is still going.
    ~ChipsEditor() override;

    // Board entries and board loading.
    // Adds the entry to the Board menu in bold, makes it current and loads it; an entry whose
    // label is known already is neither added nor loaded.
    void add_board(chips_editor::board_device_t entry);
    // Makes the entry current and loads it, unless it is the current one already.
    void select_board(chips_editor::board_device_t entry);
    // Loads the current entry: its own document in developer mode (falling back to the generic one
    // for a board with a handle), otherwise the generic one.
    void load_current_board();
    // Loads one board document; the error text, or nothing on success. A document that cannot be
    // read leaves the board and its views as they were.
    std::optional<QString> load_board(const std::filesystem::path& path);
    // Replaces every device view with one per device of `board`.
    void build_device_views();
    // Reads the registers (all of the view's when none are given) from the chip into its view,
    // stopping quietly at the first register that fails.
    void read_device(const std::string& name, std::optional<std::vector<Register>> registers = std::nullopt);
    void read_all_devices();

    // Script runs and the console.
    // Runs the script of that name in the background, behind a run still going; an unknown name
    // does nothing.
    void async_script(const std::string& name);
    // Device name to the device of its view.
    chips_editor::device_map device_map() const;
    // Queues a console record; callable from any thread.
    void push_log(log_t record);
    // Shows the oldest queued record; false when none waited.
    bool drain_log_queue();
    // Shows a record: kinds 1 and 2 in the console, 3 in an "Importing" box, 4 in the console and an
    // "Executing" box; other kinds nowhere.
    void show_log(const log_t& record);
    // Shows a record of `kind` with `text` at once.
    void console_log(int32_t kind, const QString& text);
    // One Script-menu action per script of the settings, in list order.
    void rebuild_script_menu();
    // Appends a line of plain text to the console.
    void console_append(const QString& text);

    // The settings document: read (a failure shown as a warning, the settings left as they were)
    // and written with the window's size and console visibility.
    void load_settings(const std::filesystem::path& path);
    void save_settings(const std::filesystem::path& path);

    // The view of the named device (null when none), and the current tab's device name.
    RegisterMapWidget* device_view(const std::string& name) const;
    std::string current_device_name() const;

    // Writes the registers (all of the view's when none are given) to the chip.
    void write_device(std::string name, std::optional<std::vector<Register>> registers = std::nullopt);
    // The current tab's registers written to an export file, and a register file imported into
    // the current tab's view (its lines shown in the console).
    void device_export(const std::filesystem::path& path);
    void device_import(const std::filesystem::path& path);

    // What the window holds, for the commands and for tests (the accessors of the members that
    // carry the names end in "_").
    bool developer() const { return developer_mode; }
    // NOLINTNEXTLINE(bugprone-derived-method-shadowing-base-method): the menu's actions by role, not QWidget's list
    const chips_editor::editor_actions_t& actions() const { return menu_actions; }
    QMenu* board_menu_() const { return board_menu; }
    QMenu* script_menu_() const { return script_menu; }
    QTabWidget* device_tabs_() const { return device_tabs; }
    QTextEdit* console_() const { return console; }
    QDockWidget* console_dock_() const { return console_dock; }
    QAction* current_board_action_() const { return current_board_action; }
    const chips_editor::board_device_t& current_board_() const { return current_board; }
    const std::map<std::string, chips_editor::board_device_t>& board_entries_() const { return board_entries; }
    const chips_editor_config& settings_() const { return settings; }
    chips_editor_config& settings_() { return settings; }
    const board_config& board_() const { return board; }
    const chips_editor::editor_folders_t& folders() const { return editor_folders; }
    // How many times load_board has run, and whether a script run is queued or going.
    int board_loads() const { return board_load_count; }
    bool script_running() const { return script_runs.busy(); }
    void wait_for_scripts() { script_runs.wait(); }
    size_t queued_logs() const { return log_queue.size(); }
    bool log_drain_scheduled() const { return log_queue.draining(); }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void build_menus();
    // The Device menu's enabling rule, before it shows.
    void update_device_menu();
    // The commands of the Device, Tools and Board menus and of F5/F6 (chips_editor_commands.cpp).
    void connect_commands();
    void read_shortcut();
    void write_shortcut();
    // Makes the board and device documents present again: in developer mode downloaded from the
    // cloud container (chips_editor_sync.cpp), otherwise the generic ones installed. The error
    // text, or nothing.
    std::optional<std::string> restore_documents();
    std::optional<std::string> download_documents();
    // "Sync...": downloads the documents; a failure is shown in a warning box (chips_editor_sync.cpp).
    void connect_sync();
    void sync_documents();
    // The registers of every view with its device, for the read-back after a run.
    chips_editor::read_back_map read_back_lists() const;
    // Stores registers read back after a run into the views that still show those devices.
    void store_read_back(const chips_editor::read_back_map& values);
    // The start-up script of the loaded board, run in the background like a menu run.
    void run_startup_script();

    QWidget* central = nullptr;
    QTabWidget* device_tabs = nullptr;
    QTextEdit* console = nullptr;
    QDockWidget* console_dock = nullptr;
    QMenu* board_menu = nullptr;
    QMenu* script_menu = nullptr; // null outside developer mode
    QMenu* tools_menu = nullptr;
    QMenu* device_menu = nullptr;
    QAction* current_board_action = nullptr;
    bool developer_mode = false;
    chips_editor::editor_folders_t editor_folders;
    std::filesystem::path settings_file;
    std::filesystem::path boards_folder;
    std::filesystem::path devices_folder;
    std::map<std::string, RegisterMapWidget*> device_views;
    chips_editor_config settings;
    board_config board;
    chips_editor::board_device_t current_board;
    std::map<std::string, chips_editor::board_device_t> board_entries;
    chips_editor::editor_actions_t menu_actions;
    int board_load_count = 0;
    // The last failure of the generic board document that was reported, so that it is shown once.
    std::optional<QString> reported_generic_failure;
    // Declared before the runs: a run still going pushes records until the runner has waited.
    chips_editor::record_queue log_queue;
    chips_editor::script_run_queue script_runs;
};
