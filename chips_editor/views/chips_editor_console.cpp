// The chips editor's console and script runs: records queued from any thread and shown one per
// pass of the event loop, the Script menu, runs in the background and the read-back of the views
// after a run.
#include "chips_editor/views/chips_editor.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

#include "platform/ui/dialogs.h"

void ChipsEditor::console_append(const QString& text) {
    // As plain text in a paragraph of its own: a record that looks like markup (a device named
    // "<b>") is shown as it is, never rendered.
    QTextCursor cursor(console->document());
    cursor.movePosition(QTextCursor::End);
    if (!console->document()->isEmpty())
        cursor.insertBlock();
    QTextCharFormat format;
    format.setForeground(QColor(0, 0, 100));
    cursor.insertText(text, format);
    console->moveCursor(QTextCursor::End);
}

chips_editor::device_map ChipsEditor::device_map() const {
    chips_editor::device_map devices;
    for (const auto& [name, view] : device_views)
        devices[name] = view->device();
    return devices;
}

void ChipsEditor::push_log(log_t record) {
    log_queue.push(std::move(record));
}

bool ChipsEditor::drain_log_queue() {
    return log_queue.drain_one();
}

void ChipsEditor::show_log(const log_t& record) {
    const QString text = QString::fromStdString(record.text);
    switch (record.kind) {
    case 1:
    case 2: console_append(text); break;
    case chips_editor::log_kind::import_error:
        ui::message(this, ui::message_kind::information, "Importing", text);
        break;
    case chips_editor::log_kind::run_error:
        console_append(text);
        ui::message(this, ui::message_kind::information, "Executing", text);
        break;
    default: break; // check errors belong to the preferences dialog; other kinds are nobody's
    }
}

void ChipsEditor::console_log(int32_t kind, const QString& text) {
    show_log({kind, 0, text.toStdString()});
}

void ChipsEditor::rebuild_script_menu() {
    if (!script_menu)
        return;
    script_menu->clear();
    for (const script_t& script : settings.preferences.scripts) {
        QAction* action = script_menu->addAction(QString::fromStdString(script.name));
        connect(action, &QAction::triggered, this, [this, name = script.name] {
            console_dock->setVisible(true);
            console->clear();
            async_script(name);
        });
    }
}

chips_editor::read_back_map ChipsEditor::read_back_lists() const {
    chips_editor::read_back_map lists;
    for (const auto& [name, view] : device_views)
        lists[name] = {view->device(), view->model().registers()};
    return lists;
}

void ChipsEditor::store_read_back(const chips_editor::read_back_map& values) {
    for (const auto& [name, entry] : values) {
        RegisterMapWidget* view = device_view(name);
        // A board loaded meanwhile has other devices: their views keep what they show.
        if (!view || view->device() != entry.device)
            continue;
        for (const Register& r : entry.registers) {
            try {
                view->model().update_register(r);
            } catch (const std::exception&) {
                // @ignored: the view's list changed meanwhile; the register is no longer shown
            }
        }
    }
}

namespace {

void console_start_run(ChipsEditor* window, chips_editor::script_run_queue& runs, const script_t& script,
                       const chips_editor::board_device_t& board, chips_editor::device_map devices,
                       chips_editor::read_back_map lists,
                       const std::function<void(const chips_editor::read_back_map&)>& store) {
    runs.start(
        script, board, std::move(devices), [window](log_t record) { window->push_log(std::move(record)); },
        std::move(lists),
        [window, store](chips_editor::read_back_map values) {
            // The values go into the views on the GUI thread.
            QMetaObject::invokeMethod(
                window, [store, values = std::move(values)] { store(values); }, Qt::QueuedConnection);
        });
}

} // namespace

void ChipsEditor::async_script(const std::string& name) {
    const script_t* script = chips_editor::find_script(settings.preferences, name);
    if (!script)
        return;
    console_start_run(this, script_runs, *script, current_board, device_map(), read_back_lists(),
                      [this](const chips_editor::read_back_map& values) { store_read_back(values); });
}

void ChipsEditor::run_startup_script() {
    if (board.startup.data.empty())
        return;
    console_start_run(this, script_runs, board.startup, current_board, device_map(), read_back_lists(),
                      [this](const chips_editor::read_back_map& values) { store_read_back(values); });
}
