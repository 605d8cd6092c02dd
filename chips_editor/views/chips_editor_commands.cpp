// The commands of the chips editor's Device, Tools and Board menus and of the F5 and F6 keys. The
// actions exist (chips_editor.cpp builds the menus); the handlers are connected here. What each
// command does over the views is in device_commands.h; the preferences dialog is its own file.
#include "chips_editor/views/chips_editor.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QTextEdit>

#include "chips_editor/views/device_commands.h"
#include "chips_editor/views/preferences_dialog.h"
#include "platform/ui/dialogs.h"

namespace {

// Connects menu actions, shortcuts and file drops to the operations on register views. Handlers
// look up the current tab's name and view when they run, then pass both to functions in
// `chips_editor`, which do the chip and file work. File commands first ask for a path and stop if
// none comes back. The same extension list decides both whether a drag is accepted and whether its
// drop is used.
const std::vector<std::string> chips_editor_dropped_extensions{"yaml", "reg", "txt"};

QString chips_editor_folder_text(const std::filesystem::path& folder) {
    return QString::fromStdString(folder.string());
}

} // namespace

// Meant to run once, after the actions are created: a second call would connect the handlers
// again, and one click would then run a command twice.
void ChipsEditor::connect_commands() {
    const auto on = [this](QAction* action, auto handler) {
        // A menu entry that was not created is skipped. Passing `this` as the context ends the
        // connection when the window is destroyed.
        if (action)
            connect(action, &QAction::triggered, this, handler);
    };
    const auto& a = menu_actions;
    on(a.read_device, [this] {
        // Looked up at each trigger rather than captured at connection, because loading a board
        // replaces the views and a stored pointer would go stale.
        const auto name = current_device_name();
        chips_editor::read_device_command(this, name, device_view(name));
    });
    on(a.write_device, [this] {
        const auto name = current_device_name();
        chips_editor::write_device_command(this, name, device_view(name));
    });
    on(a.read_selected, [this] { chips_editor::read_selected_command(device_view(current_device_name())); });
    on(a.write_selected, [this] { chips_editor::write_selected_command(device_view(current_device_name())); });
    on(a.read_all, [this] { chips_editor::read_all_devices_command(device_views); });
    on(a.write_all, [this] { chips_editor::write_all_devices_command(this, device_views); });
    on(a.export_registers, [this] {
        if (const auto path = chips_editor::choose_save_file(this, tr("Export device registers"),
                                                             chips_editor_folder_text(editor_folders.editor),
                                                             tr("Device registers (*.txt)")))
            device_export(*path);
    });
    on(a.import_registers, [this] {
        if (const auto path = chips_editor::choose_existing_file(this, tr("Import device registers"),
                                                                 chips_editor_folder_text(editor_folders.editor),
                                                                 tr("Device registers (*.txt)")))
            device_import(*path);
    });
    on(a.preferences, [this] {
        // A false result leaves both the menu and the settings file untouched. After an accepted
        // edit the Script menu is rebuilt, since its entries come from the preferences' script
        // list.
        if (!chips_editor::edit_preferences(this, current_board, device_map(), settings.preferences))
            return;
        rebuild_script_menu();
        save_settings(settings_file);
    });
    const QString config_filter = "Chips Editor " + tr("Config (*.yaml)");
    on(a.open_config, [this, config_filter] {
        const auto path = chips_editor::choose_existing_file(this, tr("Open Config"),
                                                             chips_editor_folder_text(boards_folder), config_filter);
        if (!path)
            return;
        // Loads the document without changing `current_board`, so the window title and the new
        // devices still use the selected board. Unlike selecting a board, a failure here does not
        // lead to the generic document.
        if (const auto error = load_board(*path))
            ui::message(this, ui::message_kind::warning, tr("Board configuration file"), *error);
    });
    on(a.save_config, [this, config_filter] {
        if (const auto path = chips_editor::choose_save_file(this, tr("Save Config"),
                                                             chips_editor_folder_text(boards_folder), config_filter))
            save_settings(*path);
    });
    on(a.add, [this] {
        if (const auto path = chips_editor::choose_existing_file(this, tr("Add custom board"),
                                                                 chips_editor_folder_text(boards_folder),
                                                                 tr("Board configuration (*.yaml)")))
            add_board(chips_editor::added_board_entry(*path));
    });
}

void ChipsEditor::read_shortcut() {
    const auto name = current_device_name();
    // The view is checked first because an empty choice means "whole device" to `read_device`.
    // With two rows selected two registers are read; with none selected, all of the view's.
    if (RegisterMapWidget* view = device_view(name))
        read_device(name, chips_editor::shortcut_registers(view));
}

void ChipsEditor::write_shortcut() {
    const auto name = current_device_name();
    // Follows the same rule as reading: with no selection, every register of the view is written
    // to the chip.
    if (RegisterMapWidget* view = device_view(name))
        write_device(name, chips_editor::shortcut_registers(view));
}

// Supplies the window as the parent for a failure warning. The success result is dropped, as the
// user has been told by then.
void ChipsEditor::write_device(std::string name, std::optional<std::vector<Register>> registers) {
    chips_editor::write_device(this, name, device_view(name), std::move(registers));
}

void ChipsEditor::device_export(const std::filesystem::path& path) {
    const auto name = current_device_name();
    chips_editor::device_export(this, name, device_view(name), path);
}

void ChipsEditor::device_import(const std::filesystem::path& path) {
    const auto name = current_device_name();
    // The three callbacks differ in timing: clearing and showing act on the console at once, while
    // posted records wait in the log queue. The heading therefore appears before the parser's
    // records.
    const chips_editor::import_console_t to_console{[this] { console->clear(); },
                                                    [this](log_t record) { show_log(record); },
                                                    [this](log_t record) { push_log(std::move(record)); }};
    chips_editor::device_import(name, device_view(name), path, to_console);
}

void ChipsEditor::dragEnterEvent(QDragEnterEvent* event) {
    // Accepting the event here is what lets Qt deliver the drop later; a drag without a suitable
    // file is ignored.
    chips_editor::accept_dropped_file(event, chips_editor_dropped_extensions);
}

void ChipsEditor::dropEvent(QDropEvent* event) {
    // The drop is tested afresh, because the path found when the drag entered is not kept.
    const auto path = chips_editor::accept_dropped_file(event, chips_editor_dropped_extensions);
    if (!path)
        return;
    // `extension()` includes the dot, unlike the entries of the list above. "a.yaml" is loaded as
    // settings, while "a.reg" and "a.txt" are imported into the current device.
    if (path->extension() == ".yaml")
        load_settings(*path);
    else
        device_import(*path);
}
