// The chips editor's board entries and board loading: the Board menu's entries, the choice of the
// document a board loads, the reading of a board document into device views, and the reading of
// chip registers into the views.
#include "chips_editor/views/chips_editor.h"

#include <sstream>

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTextEdit>
#include <fmt/format.h>

#include "platform/os/small_file.h"
#include "platform/ui/dialogs.h"

namespace {

// Turns a chosen board entry into a set of device tabs. An entry is put in the menu and selected,
// selection picks the document to load, and the parsed document replaces `board`, from which the
// views are rebuilt. The startup script and the first register read come last because both work
// through those views. Load failures travel back as text, and the caller decides how to show them;
// device failures go to the console.
void boards_set_weight(QAction* action, int weight) {
    if (!action)
        return;
    QFont font = action->font();
    font.setWeight(QFont::Weight(weight));
    action->setFont(font);
}

} // namespace

void ChipsEditor::add_board(chips_editor::board_device_t entry) {
    // The label is the key: adding a label that is already listed neither replaces its entry nor
    // selects it.
    if (board_entries.count(entry.label))
        return;
    board_entries[entry.label] = entry;
    auto* action = new QAction(QString::fromStdString(entry.label), board_menu);
    boards_set_weight(current_board_action, 400);
    boards_set_weight(action, 700);
    current_board_action = action;
    board_menu->addAction(action);
    connect(action, &QAction::triggered, this, [this, action, entry] {
        // The old mark is cleared before the new one is set, so choosing the action that is
        // already current still leaves it bold (700, then 400, then 700).
        boards_set_weight(current_board_action, 400);
        boards_set_weight(action, 700);
        current_board_action = action;
        select_board(entry);
    });
    select_board(std::move(entry));
}

void ChipsEditor::select_board(chips_editor::board_device_t entry) {
    // Only the handle and label are compared, so choosing the current board again does not reload
    // its document.
    if (entry.handle == current_board.handle && entry.label == current_board.label)
        return;
    current_board = std::move(entry);
    load_current_board();
}

void ChipsEditor::load_current_board() {
    const QString title = tr("Board configuration file");
    if (developer_mode) {
        const auto failure = load_board(current_board.document);
        if (!failure)
            return;
        // An entry without a handle has no generic document to fall back on, so its failure ends
        // the load here.
        if (!current_board.handle) {
            ui::message(this, ui::message_kind::critical, title, *failure);
            return;
        }
        ui::message(this, ui::message_kind::warning, title,
                    *failure + "\n" + tr("Loading generic board configuration."));
    }
    if (!current_board.handle)
        return; // a document added by hand has no generic fallback
    const auto failure = load_board(boards_folder / "generic.yaml");
    if (!failure) {
        // Forgetting the old failure after a success lets the same text be shown again if the
        // document breaks later.
        reported_generic_failure.reset();
        return;
    }
    // Every board loads the generic document: its failure is shown once, not once per board.
    if (reported_generic_failure == failure)
        return;
    reported_generic_failure = failure;
    ui::message(this, ui::message_kind::warning, title, *failure);
}

std::optional<std::string> ChipsEditor::restore_documents() {
    if (developer_mode)
        return download_documents();
    return chips_editor::install_generic_documents(editor_folders);
}

// Returns nothing on success, otherwise the text to show. Until the parsed board is moved into
// `board`, a failure leaves the previous board and its tabs in place.
std::optional<QString> ChipsEditor::load_board(const std::filesystem::path& path) {
    ++board_load_count;
    try {
        os::small_file_t document = os::read_small_file(path, os::file_kind_t::chips_document);
        // Only an absent file triggers a restore, and the read is retried once; a file that exists
        // but cannot be read goes straight to the failure text.
        if (document.status == os::small_file_t::status_t::absent) {
            if (const auto failure = restore_documents())
                return QString::fromStdString(*failure);
            document = os::read_small_file(path, os::file_kind_t::chips_document);
        }
        if (!document.read())
            return tr("Failed to open board configuration file '") + QString::fromStdString(path.string()) + "' !" +
                   (document.why.empty() ? QString() : "\n" + QString::fromStdString(document.why));
        std::istringstream file(document.text);
        // Device documents are found in the devices folder; the working directory is left alone.
        // The board is read whole before it replaces the one loaded.
        board_config loaded = chips_editor::read_board(file, devices_folder);
        board = std::move(loaded);
    } catch (const std::exception& e) {
        return tr("Invalid board configuration file !\n") +
               QString::fromStdString(chips_editor::yaml_refusal_text(path, e));
    }
    // The views must exist before the script starts, since its device map and read-back lists are
    // taken from `device_views`.
    build_device_views();
    run_startup_script();
    read_device(current_device_name());
    return std::nullopt;
}

void ChipsEditor::build_device_views() {
    {
        // Removing tabs makes others current: none of the old devices is read on the way out.
        const QSignalBlocker blocker(device_tabs);
        while (device_tabs->count() > 0)
            device_tabs->removeTab(0);
    }
    // Removing a tab does not delete its page, so each old view is deleted here, later from the
    // event loop. The map is cleared at once so that no lookup finds a view awaiting deletion.
    for (auto& [name, view] : device_views)
        view->deleteLater();
    device_views.clear();
    setWindowTitle(QString::fromStdString(chips_editor::window_title(current_board)));
    for (const chip_device_config& config : board.devices) {
        try {
            // Thrown to the handler below: the first device keeps the name, the second gets a
            // console line, and the loop goes on with the rest.
            if (device_views.count(config.name))
                throw std::runtime_error("Another device has this name");
            auto device = std::make_shared<chip_device>(config, current_board);
            auto* view = new RegisterMapWidget(config.registers, std::move(device), developer_mode, device_tabs);
            // The first tab added becomes current at once, so the map already holds the view when
            // that signal goes out.
            device_views[config.name] = view;
            device_tabs->addTab(view, QString::fromStdString(config.name));
        } catch (const std::exception& e) {
            console_append(QString::fromStdString(fmt::format("Creating Device {} failed, {}", config.name, e.what())));
        }
    }
}

void ChipsEditor::read_device(const std::string& name, std::optional<std::vector<Register>> registers) {
    RegisterMapWidget* view = device_view(name);
    if (!view || !view->device())
        return;
    try {
        // Without a given list the whole model is read. The list is a local copy, so updating the
        // model does not alter what was requested.
        const std::vector<Register> list = registers ? std::move(*registers) : view->model().registers();
        for (const Register& r : view->device()->read_registers(list, true))
            view->model().update_register(r);
    } catch (const std::exception& e) {
        console_append(QString::fromStdString(fmt::format("Reading device {} failed, {}", name, e.what())));
    }
}

void ChipsEditor::read_all_devices() {
    // The names are collected first, so the loop does not depend on the map staying unchanged; a
    // name that has gone by its turn is skipped by `read_device`.
    std::vector<std::string> names;
    for (const auto& [name, view] : device_views)
        names.push_back(name);
    for (const std::string& name : names)
        read_device(name);
}
