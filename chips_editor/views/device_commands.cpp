// The Device menu's commands, the shortcuts' register choice, and the register files of the
// current device, over the register views.
#include "chips_editor/views/device_commands.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>

#include <fmt/format.h>

#include "chips_editor/views/register_files.h"
#include "chips_editor/views/register_map_widget.h"
#include "platform/ui/dialogs.h"

namespace chips_editor {
namespace {

// Carries register lists between views, chips and files. A command takes the list from the view's
// model, passes it to the view's device or to a file, and puts results back into the model.
// Single-device commands catch device exceptions and show them as warnings, and writes share one
// helper for this. Path pickers and the drop search return nothing when there is no usable file,
// so callers need only test the result.
void device_commands_echo(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    // Standard output may be buffered when it is not a terminal; flushing makes the line visible
    // before the chip access begins.
    std::fflush(stdout);
}

void device_commands_warn(QWidget* parent, const std::string& name, const std::exception& e) {
    ui::message(parent, ui::message_kind::warning, QString::fromStdString(fmt::format("Device {}\n", name)),
                QString::fromUtf8(e.what()));
}

// Writes the list; a failure is shown. Whether it was written.
bool device_commands_write(QWidget* parent, const std::string& name, RegisterMapWidget& view,
                           std::vector<Register> list) {
    try {
        // The device gets the list by move, as it is not needed afterwards; the view's own
        // registers are not changed by this helper.
        view.device()->write_registers(std::move(list));
        return true;
    } catch (const std::exception& e) {
        device_commands_warn(parent, name, e);
        return false;
    }
}

QString device_commands_tr(const char* text) {
    // Free functions have no `tr`, so the window's class name is given as the context, which finds
    // the same translations as the window's own texts.
    return QCoreApplication::translate("ChipsEditor", text);
}

} // namespace

std::string write_echo(const std::string& name, const std::vector<Register>& registers) {
    std::string line = fmt::format("Write device {}", name);
    // Four digits are a minimum, not a limit: 0x12 prints as 0x0012 and 0x12345 in full. An empty
    // list leaves just the name.
    for (const auto& r : registers)
        line += fmt::format(" 0x{:04x}", r.address);
    return line + "\n";
}

bool write_device(QWidget* parent, const std::string& name, RegisterMapWidget* view,
                  std::optional<std::vector<Register>> registers) {
    if (!view)
        return false;
    auto list = registers ? std::move(*registers) : view->model().registers();
    // Echoed before the write, so the line appears even when the write then fails.
    device_commands_echo(write_echo(name, list));
    return device_commands_write(parent, name, *view, std::move(list));
}

std::optional<std::vector<Register>> shortcut_registers(RegisterMapWidget* view) {
    if (!view)
        return std::nullopt;
    auto selected = view->selected_registers();
    // An empty selection becomes "no list" rather than an empty list: `write_device` takes the
    // first as all registers and would take the second as none.
    if (selected.empty())
        return std::nullopt;
    return selected;
}

void read_device_command(QWidget* parent, const std::string& name, RegisterMapWidget* view) {
    if (!view)
        return;
    try {
        // With `false` a failing register raises an exception instead of shortening the result.
        // The result is held locally, so the model is not touched until the read has finished.
        auto read = view->device()->read_registers(view->model().registers(), false);
        if (!read.empty())
            view->model().set_registers(std::move(read));
    } catch (const std::exception& e) {
        device_commands_warn(parent, name, e);
    }
}

void write_device_command(QWidget* parent, const std::string& name, RegisterMapWidget* view) {
    if (!view)
        return;
    // Names only the device, without the addresses that `write_echo` adds.
    device_commands_echo(fmt::format("Write device {}\n", name));
    device_commands_write(parent, name, *view, view->model().registers());
}

void read_selected_command(RegisterMapWidget* view) {
    if (view)
        view->read_selected_registers();
}

void write_selected_command(RegisterMapWidget* view) {
    if (view)
        view->write_selected_registers();
}

void read_all_devices_command(const view_map& views) {
    // Iterates over a copy, so a change to the caller's map cannot disturb the loop. Only the
    // pointers are copied, not the views.
    const view_map copy = views;
    for (const auto& [name, view] : copy) {
        if (!view)
            continue;
        device_commands_echo(fmt::format("Read device {}\n", name));
        const auto& list = view->model().registers();
        auto read = view->device()->read_registers(list, true);
        if (read.empty())
            continue;
        // Equal sizes mean no register failed, so the list can be replaced whole. If 5 of 8 were
        // read, replacing it would drop three rows, so the five are updated one by one below.
        if (read.size() == list.size()) {
            view->model().set_registers(std::move(read));
            continue;
        }
        // Stopped at a failing register: only those read before it take their values.
        for (const auto& r : read)
            view->model().update_register(r);
    }
}

void write_all_devices_command(QWidget* parent, const view_map& views) {
    const view_map copy = views;
    for (const auto& [name, view] : copy) {
        if (!view)
            continue;
        device_commands_echo(fmt::format("Write device {}\n", name));
        // The result is not used: a failure has been shown by the helper, and the loop moves on to
        // the next device.
        device_commands_write(parent, name, *view, view->model().registers());
    }
}

std::optional<std::filesystem::path> choose_existing_file(QWidget* parent, const QString& caption,
                                                          const QString& folder, const QString& filter) {
    const QString chosen = ui::open_file_name(parent, caption, folder, filter);
    if (chosen.isEmpty())
        return std::nullopt;
    const std::filesystem::path path = chosen.toStdString();
    std::error_code ec;
    // The `error_code` form does not throw for a path that cannot be examined; such a path counts
    // as missing.
    if (!std::filesystem::exists(path, ec))
        return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> choose_save_file(QWidget* parent, const QString& caption, const QString& folder,
                                                      const QString& filter) {
    const QString chosen = ui::save_file_name(parent, caption, folder, filter);
    if (chosen.isEmpty())
        return std::nullopt;
    // Existence is not checked, since the name may be that of a file still to be created.
    return std::filesystem::path(chosen.toStdString());
}

bool device_export(QWidget* parent, const std::string& name, RegisterMapWidget* view,
                   const std::filesystem::path& path) {
    if (!view)
        return false;
    const auto& model = view->model();
    // The address and data sizes go along with the values, as the register list alone is not all
    // that the export takes.
    if (export_registers(path, name, model.registers(), model.addr_size(), model.data_size()))
        return true;
    ui::message(parent, ui::message_kind::warning, device_commands_tr("Export device registers"),
                QString::fromStdString(fmt::format("Could not write the register file {}", path.string())));
    return false;
}

bool device_import(const std::string& name, RegisterMapWidget* view, const std::filesystem::path& path,
                   const import_console_t& console) {
    if (!view)
        return false;
    // Each callback may be empty, so each is tested or replaced before use.
    if (console.clear)
        console.clear();
    const auto show = [&](std::string text) {
        if (console.show)
            console.show(log_t{log_kind::console, 0, std::move(text)});
    };
    show(fmt::format("\n>>> Importing register file \"{}\" to device {}\n", path.string(), name));
    // The parser is given a callable in every case; without a `post` callback its records are
    // discarded.
    const log_callback post = console.post ? console.post : log_callback([](log_t) {});
    // The view's current registers and data size are handed to the parser as its basis, and the
    // result is kept apart from the model until it is known to be usable.
    auto imported = parse_register_file(path, view->model().registers(), view->model().data_size(), post);
    // An empty result is the failure signal, and returning here leaves the model as it was.
    if (imported.empty()) {
        show("\nFailed to import registers !!!\n");
        return false;
    }
    view->model().set_registers(std::move(imported));
    view->table().reset();
    return true;
}

std::optional<std::filesystem::path> find_dropped_file(const QList<QUrl>& urls,
                                                       const std::vector<std::string>& extensions) {
    // The order of the URLs decides, not the order of the extensions: the first file matching any
    // wanted extension wins, and later files are ignored.
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const std::filesystem::path path = url.toLocalFile().toStdString();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            continue;
        const std::string extension = path.extension().string();
        // Covers names with no extension and names ending in a dot, such as "dump.", whose
        // extension is ".". It also keeps `substr(1)` below from throwing on an empty string.
        if (extension.size() < 2)
            continue;
        for (const auto& wanted : extensions)
            if (extension.substr(1) == wanted)
                return path;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> accept_dropped_file(QDropEvent* event,
                                                         const std::vector<std::string>& extensions) {
    const QMimeData* mime = event->mimeData();
    // An event without data or without URLs is treated like one with no matching file.
    auto found = mime && mime->hasUrls() ? find_dropped_file(mime->urls(), extensions) : std::nullopt;
    if (found)
        event->acceptProposedAction();
    else
        event->ignore();
    return found;
}

} // namespace chips_editor
