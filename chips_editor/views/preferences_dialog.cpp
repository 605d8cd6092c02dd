// The preferences dialog: the script list with its buttons and drops, the script editor with its
// delayed check and line marks, and the script manual.
#include "chips_editor/views/preferences_dialog.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "chips_editor/scripts/script_import.h"
#include "chips_editor/views/device_commands.h"
#include "platform/ui/dialogs.h"

namespace {

// Shared by the enter, move and drop handlers, so that all three agree on which files are taken.
const std::vector<std::string> preferences_script_extensions{"psh"};

} // namespace

ScriptListWidget::ScriptListWidget(QWidget* parent) : QListWidget(parent) {}

// Decides as soon as a drag comes over the list whether it may be dropped. The returned path is
// not needed yet, and the base handler is not called, so the answer is accept_dropped_file's
// alone.
void ScriptListWidget::dragEnterEvent(QDragEnterEvent* event) {
    chips_editor::accept_dropped_file(event, preferences_script_extensions);
}

// Qt asks again on each move inside the widget. Without this override QListWidget would answer by
// its own rules, which can differ from the answer given on entry.
void ScriptListWidget::dragMoveEvent(QDragMoveEvent* event) {
    chips_editor::accept_dropped_file(event, preferences_script_extensions);
}

// Only announces the file; the dialog connects the signal to import_script, so a drop and the
// "Import" button end in the same code.
void ScriptListWidget::dropEvent(QDropEvent* event) {
    if (const auto path = chips_editor::accept_dropped_file(event, preferences_script_extensions))
        emit add_script(*path);
}

// Builds the widgets from top to bottom, connects them, then fills the list from the working copy.
// The order matters: button() finds only what is already in buttons_, so each connect on a button
// must follow the loop that creates it.
PreferencesDialog::PreferencesDialog(QWidget* parent, chips_editor::board_device_t board,
                                     chips_editor::device_map devices, preferences_config preferences_)
    : QDialog(parent), preferences(std::move(preferences_)), board_(std::move(board)), devices_(std::move(devices)) {
    setWindowTitle("Chips Editor - " + tr("Preferences"));
    auto* layout = new QVBoxLayout(this);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter_);

    auto* list_pane = new QWidget(splitter_);
    auto* form = new QFormLayout(list_pane);
    auto* group = new QGroupBox(tr("Scripts"), list_pane);
    auto* group_layout = new QVBoxLayout(group);
    script_list = new ScriptListWidget(group);
    script_list->setSelectionMode(QAbstractItemView::SingleSelection);
    script_list->setDragEnabled(true);
    // In a scroll area the drag events arrive at the viewport, so it is the viewport that has to
    // accept drops.
    script_list->viewport()->setAcceptDrops(true);
    script_list->setDropIndicatorShown(true);
    script_list->setDragDropMode(QAbstractItemView::InternalMove);
    group_layout->addWidget(script_list);
    auto* list_buttons = new QHBoxLayout;
    // These texts are also the keys that button() searches for. They are not passed through tr(),
    // so the lookups work in any interface language; a translated text here would make button()
    // return null.
    for (const char* text : {"Import", "Add", "Remove", "Rename"}) {
        auto* b = new QPushButton(text, group);
        buttons_.append(b);
        list_buttons->addWidget(b);
    }
    group_layout->addLayout(list_buttons);
    form->addRow(group);
    splitter_->addWidget(list_pane);
    // A change of the current item drives the editor: current_changed saves the old text and loads
    // the new one.
    connect(script_list, &QListWidget::currentItemChanged, this, &PreferencesDialog::current_changed);
    connect(script_list, &ScriptListWidget::add_script, this, &PreferencesDialog::import_script);
    connect(button("Import"), &QPushButton::clicked, this, &PreferencesDialog::import_clicked);
    connect(button("Add"), &QPushButton::clicked, this, &PreferencesDialog::add_clicked);
    connect(button("Remove"), &QPushButton::clicked, this, &PreferencesDialog::remove_clicked);
    connect(button("Rename"), &QPushButton::clicked, this, &PreferencesDialog::rename_clicked);

    script_editor = new QTextEdit(splitter_);
    splitter_->addWidget(script_editor);
    // setSizes works on the panes the splitter already holds, so both must have been added before.
    splitter_->setSizes({preferences.splitter[0], preferences.splitter[1]});

    check_timer_ = new QTimer(this);
    // Single shot, so one pause in typing leads to one check and not to a repeating one.
    check_timer_->setSingleShot(true);
    connect(check_timer_, &QTimer::timeout, this, &PreferencesDialog::check_script);
    // Disabled means that the editor shows no script. store_current_text relies on this, and
    // current_changed enables the editor once a script is loaded.
    script_editor->setEnabled(false);
    script_editor->setFont(QFont("consolas", 10));
    script_editor->setTextColor(QColor(0, 0, 100));
    script_editor->setCursorWidth(2);
    // Pasted text comes in plain, without the fonts and colours of its source.
    script_editor->setAcceptRichText(false);
    // Each change starts the wait anew: changes at 0, 100 and 200 ms give a single check at 450
    // ms. setPlainText also raises textChanged, so loading another script schedules a check as
    // well.
    connect(script_editor, &QTextEdit::textChanged, this, [this] {
        check_timer_->stop();
        check_timer_->start(250);
    });

    manual_ = new QTextEdit(this);
    manual_->setLineWrapMode(QTextEdit::WidgetWidth);
    manual_->setReadOnly(true);
    // The manual is compiled in as a Qt resource. If it can't be opened, the pane stays empty and
    // the dialog works on.
    QFile manual_file(":/chipseditor/script-manual.md");
    if (manual_file.open(QIODevice::ReadOnly))
        manual_->setMarkdown(QString::fromUtf8(manual_file.readAll()));
    layout->addWidget(manual_);

    auto* dialog_buttons = new QHBoxLayout;
    dialog_buttons->addStretch();
    for (const char* text : {"Ok", "Cancel"}) {
        auto* b = new QPushButton(text, this);
        buttons_.append(b);
        dialog_buttons->addWidget(b);
    }
    dialog_buttons->addStretch();
    layout->addLayout(dialog_buttons);
    connect(button("Ok"), &QPushButton::clicked, this, &PreferencesDialog::accept);
    connect(button("Cancel"), &QPushButton::clicked, this, &PreferencesDialog::reject);

    // The item's text is the only link between a row and its script, so it must equal the script's
    // name exactly.
    for (const auto& s : preferences.scripts)
        script_list->addItem(QString::fromStdString(s.name));
    // An empty name sorts the rows and gives them their markers without choosing one; the editor
    // stays disabled until an item becomes current.
    refresh_script_list({});

    resize(preferences.width, preferences.height);
    show();
}

// Compares the visible texts one by one and returns the first match.
QPushButton* PreferencesDialog::button(const QString& text) const {
    for (auto* b : buttons_)
        if (b->text() == text)
            return b;
    return nullptr;
}

// Not const, because it first writes the editor's text into the working copy. The reference is
// valid only as long as the dialog lives.
const preferences_config& PreferencesDialog::edited_preferences() {
    store_current_text();
    return preferences;
}

void PreferencesDialog::accept() {
    // An edit typed less than a check's delay before Ok is kept all the same.
    store_current_text();
    // Stopped so that a check still waiting can't run on a dialog that is closing.
    check_timer_->stop();
    QDialog::accept();
}

// Writes the editor's text back under the current item's name. It does nothing without a current
// item or with a disabled editor, whose content belongs to no script.
void PreferencesDialog::store_current_text() {
    if (const auto* item = script_list->currentItem(); item && script_editor->isEnabled())
        chips_editor::set_script_data(preferences, item->text().toStdString(),
                                      script_editor->toPlainText().toStdString());
}

// Sorts the rows, makes the named one current and redraws the markers. setCurrentRow can call back
// through current_changed, which calls this method again with the same name; by then the row is
// current, no further signal comes and the nesting ends.
void PreferencesDialog::refresh_script_list(const QString& name) {
    script_list->sortItems(Qt::AscendingOrder);
    if (!name.isEmpty())
        for (int row = 0; row < script_list->count(); ++row)
            if (script_list->item(row)->text() == name) {
                script_list->setCurrentRow(row);
                break;
            }
    // Runs after the selection, since the black marker goes to the row that is current now; the
    // others get grey.
    for (int row = 0; row < script_list->count(); ++row) {
        QPixmap marker(8, 8);
        marker.fill(row == script_list->currentRow() ? QColor(0, 0, 0) : QColor(150, 150, 150));
        script_list->item(row)->setIcon(QIcon(marker));
    }
}

// The editor still holds the previous script's text when this is called, so that text must be
// stored before setPlainText replaces it. With no current item nothing is loaded; remove_clicked
// handles the emptied list itself.
void PreferencesDialog::current_changed(QListWidgetItem* current, QListWidgetItem* previous) {
    if (!current)
        return;
    if (previous)
        chips_editor::set_script_data(preferences, previous->text().toStdString(),
                                      script_editor->toPlainText().toStdString());
    script_editor->setEnabled(true);
    script_editor->setPlainText(
        QString::fromStdString(chips_editor::script_data(preferences, current->text().toStdString())));
    refresh_script_list(current->text());
}

void PreferencesDialog::import_clicked() {
    if (const auto path = chips_editor::choose_existing_file(this, tr("Import Script"), {}, tr("Script (*.psh)")))
        import_script(*path);
}

// Common end of "Import" and of a drop. The text being edited is stored first, so that the working
// copy is up to date before it changes. Both failures tell the user and return before the list
// widget is touched; only an added script gets a row and becomes current.
void PreferencesDialog::import_script(std::filesystem::path path) {
    store_current_text();
    const auto result = chips_editor::import_script_file(preferences, path);
    switch (result.status) {
    case chips_editor::script_import_status::already_exists:
        ui::message(this, ui::message_kind::information, tr("Import Script"),
                    tr("This script already exist.\nRemove it first."));
        return;
    case chips_editor::script_import_status::unreadable:
        ui::message(this, ui::message_kind::information, tr("Import Script"), QString::fromStdString(result.error));
        return;
    case chips_editor::script_import_status::added: break;
    }
    const QString name = QString::fromStdString(result.name);
    script_list->addItem(name);
    refresh_script_list(name);
}

// True means that the name is taken and the user has been told, so the caller just returns. Names
// must stay unique because scripts are looked up by name alone.
bool PreferencesDialog::refuse_taken_name(const QString& title, const std::string& name) {
    if (!chips_editor::find_script(preferences, name))
        return false;
    ui::message(this, ui::message_kind::information, title,
                tr("A script named \"%1\" already exists.").arg(QString::fromStdString(name)));
    return true;
}

void PreferencesDialog::add_clicked() {
    const auto name = ui::get_text(this, tr("New Script"), tr("Script name:"));
    if (!name || name->isEmpty())
        return;
    if (refuse_taken_name(tr("New Script"), name->toStdString()))
        return;
    store_current_text();
    // The script must be in the working copy before its row is selected, because selecting it
    // makes current_changed ask for its text.
    preferences.scripts.push_back(script_t{name->toStdString(), {}});
    chips_editor::sort_scripts(preferences);
    script_list->addItem(*name);
    refresh_script_list(*name);
    script_editor->setPlaceholderText("Write your script here !");
}

// Removes the script from the working copy and then its row.
void PreferencesDialog::remove_clicked() {
    const auto selected = script_list->selectedItems();
    QListWidgetItem* item = selected.isEmpty() ? nullptr : selected.first();
    if (!item)
        return;
    const std::string name = item->text().toStdString();
    auto& scripts = preferences.scripts;
    if (auto it = std::find_if(scripts.begin(), scripts.end(), [&](const script_t& s) { return s.name == name; });
        it != scripts.end())
        scripts.erase(it);
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete script_list->takeItem(script_list->row(item));
    if (preferences.scripts.empty()) {
        // current_changed returns early when no item is left, so the editor is emptied here.
        // clear() can raise textChanged and start the delay again, which is why the timer is
        // stopped last.
        script_editor->clear();
        script_editor->setEnabled(false);
        check_timer_->stop();
    }
}

void PreferencesDialog::rename_clicked() {
    QListWidgetItem* item = nullptr;
    for (auto* selected : script_list->selectedItems())
        if (chips_editor::find_script(preferences, selected->text().toStdString())) {
            item = selected;
            break;
        }
    if (!item)
        return;
    const auto name = ui::get_text(this, tr("Rename Script"), tr("Script name:"), item->text());
    // An unchanged name ends here; refuse_taken_name would otherwise report the script's own name
    // as taken.
    if (!name || name->isEmpty() || *name == item->text())
        return;
    if (refuse_taken_name(tr("Rename Script"), name->toStdString()))
        return;
    // Stored while the row and the script still share the old name, as the text is filed under the
    // row's name.
    store_current_text();
    const std::string old_name = item->text().toStdString();
    for (auto& s : preferences.scripts)
        if (s.name == old_name) {
            s.name = name->toStdString();
            break;
        }
    // The row must follow the script's new name, or later stores and loads would look for the old
    // one.
    item->setText(*name);
}

// Runs the editor's text in check mode and collects the marks through mark_error_line. They are
// put on the editor together once execute_script has returned, then the checked text is stored,
// and script_checked is raised last.
void PreferencesDialog::check_script() {
    check_timer_->stop();
    const auto* item = script_list->currentItem();
    if (!item)
        return;
    const script_t script{item->text().toStdString(), script_editor->toPlainText().toStdString()};
    error_marks.clear();
    chips_editor::execute_script(
        script, board_, devices_, [this](log_t record) { mark_error_line(record); }, true);
    script_editor->setExtraSelections(error_marks);
    chips_editor::set_script_data(preferences, script.name, script.data);
    emit script_checked();
}

void PreferencesDialog::mark_error_line(const log_t& record) {
    if (record.kind != chips_editor::log_kind::check_error || record.line < 0)
        return;
    const QString text = script_editor->toPlainText();
    qsizetype position = 0;
    for (int32_t passed = 0; passed < record.line; ++passed) {
        const qsizetype feed = text.indexOf('\n', position);
        if (feed < 0)
            return;
        position = feed + 1;
    }
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(script_editor->document());
    mark.cursor.setPosition(int(position));
    // The cursor selects no text; this property makes the format cover the whole width of its
    // line.
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    mark.format.setBackground(QColor(200, 50, 50));
    mark.format.setForeground(QColor(255, 255, 0));
    error_marks.append(mark);
}

namespace chips_editor {

// The dialog works on its own copy, so a cancelled dialog needs no undoing.
bool edit_preferences(QWidget* parent, board_device_t board, device_map devices, preferences_config& preferences) {
    PreferencesDialog dialog(parent, std::move(board), std::move(devices), preferences);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const auto& edited = dialog.edited_preferences();
    // Copied member by member while the dialog still exists. A further setting made editable in
    // the dialog has to be added here, or accepting would lose it.
    preferences.width = edited.width;
    preferences.height = edited.height;
    preferences.splitter = edited.splitter;
    preferences.scripts = edited.scripts;
    return true;
}

} // namespace chips_editor

#include "moc_preferences_dialog.cpp"
