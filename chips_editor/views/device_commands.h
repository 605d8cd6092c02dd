#pragma once
// What the chips editor's Device menu, its F5/F6 shortcuts, its register export and import and its
// file drops do, over the register views of the loaded board. The window's handlers call these with
// the current tab's device name and view; a null view (no board loaded, no tab) does nothing.
//
// Reads and writes echo what they do on the process's standard output ("Read device pll",
// "Write device pll 0x0012 0x001a"). A read or write that fails is shown in a warning titled
// "Device <name>\n" with the failure's text; no failure leaves a command as an exception.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QList>
#include <QString>
#include <QUrl>

#include "chips_editor/model/register.h"
#include "chips_editor/scripts/script_language.h"

class QDropEvent;
class QWidget;
class RegisterMapWidget;

namespace chips_editor {

// Device name to its register view, ordered by name.
using view_map = std::map<std::string, RegisterMapWidget*>;

// "Write device pll 0x0012 0x001a\n": the name and the address of each register, in list order.
std::string write_echo(const std::string& name, const std::vector<Register>& registers);

// Writes the given registers (all of the view's when none are given) to the view's chip, after the
// write echo. A failure is shown on `parent`; false then, and when there is no view.
bool write_device(QWidget* parent, const std::string& name, RegisterMapWidget* view,
                  std::optional<std::vector<Register>> registers = std::nullopt);

// The registers F5 and F6 act on: the view's selection, or nothing (the whole device) when nothing
// is selected.
std::optional<std::vector<Register>> shortcut_registers(RegisterMapWidget* view);

// "Read Device": every register read; the view's list replaced only when all were read. A failure
// is shown on `parent` and leaves the view as it was.
void read_device_command(QWidget* parent, const std::string& name, RegisterMapWidget* view);
// "Write Device": echoes the device name, writes every register of the view.
void write_device_command(QWidget* parent, const std::string& name, RegisterMapWidget* view);
// "Read Selected Registers" and "Write Selected Registers": the view's selection.
void read_selected_command(RegisterMapWidget* view);
void write_selected_command(RegisterMapWidget* view);
// "Read All Devices": each device in name order, reading up to its first failing register, quietly.
// The registers read take their values; the rows after a failure keep theirs.
void read_all_devices_command(const view_map& views);
// "Write All Devices": each device in name order; a failure is shown and the next device written.
void write_all_devices_command(QWidget* parent, const view_map& views);

// The file the user picks in an open-file dialog, when it exists; nothing for a cancelled dialog or
// a name that names nothing.
std::optional<std::filesystem::path> choose_existing_file(QWidget* parent, const QString& caption,
                                                          const QString& folder, const QString& filter);
// The name the user picks in a save-file dialog; nothing when cancelled.
std::optional<std::filesystem::path> choose_save_file(QWidget* parent, const QString& caption, const QString& folder,
                                                      const QString& filter);

// Writes the view's registers, with the values it shows, as an export file. Without a view the file
// is not touched. The file is written under a temporary name and renamed into place; a file that
// cannot be written is reported on `parent` ("Export device registers") and false returned.
bool device_export(QWidget* parent, const std::string& name, RegisterMapWidget* view,
                   const std::filesystem::path& path);

// Where an import's lines go: `clear` empties the console, `show` puts a record in it at once,
// `post` queues a record to be shown after those before it.
struct import_console_t {
    std::function<void()> clear;
    log_callback show;
    log_callback post;
};

// Imports a register file into the view: the console is cleared, the heading
// "\n>>> Importing register file \"<path>\" to device <name>\n" shown at once, the parser's records
// posted, and the view's list replaced when the file was read whole; otherwise the view keeps its
// values and "\nFailed to import registers !!!\n" is shown. False without a view or on failure.
bool device_import(const std::string& name, RegisterMapWidget* view, const std::filesystem::path& path,
                   const import_console_t& console);

// The first dropped URL that is an existing local file (not a folder) whose extension, without its dot,
// is one of `extensions` (compared exactly).
std::optional<std::filesystem::path> find_dropped_file(const QList<QUrl>& urls,
                                                       const std::vector<std::string>& extensions);

// Accepts the drag or drop event's proposed action when it carries such a file, ignores the event
// otherwise; the file found.
std::optional<std::filesystem::path> accept_dropped_file(QDropEvent* event, const std::vector<std::string>& extensions);

} // namespace chips_editor
