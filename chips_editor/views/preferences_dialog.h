#pragma once
// The chips editor's preferences: the scripts of the settings, their names, order and texts. The
// dialog edits a working copy; nothing reaches the window until the dialog is accepted. While a
// script is typed, it is checked 250 ms after the last change (in check mode: no chip is touched)
// and its faulty lines are marked. Script files (*.psh) are imported with "Import" or by dropping
// them on the list of names.

#include <filesystem>

#include <QDialog>
#include <QList>
#include <QListWidget>
#include <QTextEdit>

#include "chips_editor/model/config_model.h"
#include "chips_editor/model/editor_files.h"
#include "chips_editor/scripts/script_language.h"

class QPushButton;
class QSplitter;
class QTimer;

// The list of script names; a dropped local ".psh" file is offered as a new script (`add_script`),
// any other drop is refused.
class ScriptListWidget : public QListWidget {
    Q_OBJECT
  public:
    explicit ScriptListWidget(QWidget* parent = nullptr);

  signals:
    void add_script(std::filesystem::path path);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class PreferencesDialog : public QDialog {
    Q_OBJECT
  public:
    // Builds the dialog over a copy of the preferences and shows it. The board and devices are
    // what a script is checked against.
    PreferencesDialog(QWidget* parent, chips_editor::board_device_t board, chips_editor::device_map devices,
                      preferences_config preferences);

    // The working copy (with the text being edited stored into its script).
    const preferences_config& edited_preferences();

    // Marks the line of a check-error record in the editor's marks (other records are ignored; a
    // line beyond the text's last marks nothing).
    void mark_error_line(const log_t& record);

    // The marks of the check under way or of the last one.
    const QList<QTextEdit::ExtraSelection>& marks() const { return error_marks; }
    ScriptListWidget* script_names() const { return script_list; }
    QTextEdit* editor() const { return script_editor; }
    QTimer* check_timer() const { return check_timer_; }
    QSplitter* splitter() const { return splitter_; }
    QTextEdit* manual() const { return manual_; }
    // The buttons "Import", "Add", "Remove", "Rename", "Ok", "Cancel" by their text; null for
    // any other text.
    QPushButton* button(const QString& text) const;

  public slots:
    void import_script(std::filesystem::path path);
    void accept() override;

  signals:
    // A check has ended and its marks are on the editor.
    void script_checked();

  private:
    void refresh_script_list(const QString& name);
    void current_changed(QListWidgetItem* current, QListWidgetItem* previous);
    void store_current_text();
    void import_clicked();
    void add_clicked();
    void remove_clicked();
    void rename_clicked();
    void check_script();
    bool refuse_taken_name(const QString& title, const std::string& name);

    ScriptListWidget* script_list;
    QTextEdit* script_editor;
    QList<QTextEdit::ExtraSelection> error_marks;
    preferences_config preferences;

    chips_editor::board_device_t board_;
    chips_editor::device_map devices_;
    QTimer* check_timer_;
    QSplitter* splitter_;
    QTextEdit* manual_;
    QList<QPushButton*> buttons_;
};

namespace chips_editor {

// The window's "Preferences" command: runs the dialog modally over a copy of `preferences`; when it
// is accepted, its working copy replaces `preferences` and true is returned. Cancelled, nothing
// changes.
bool edit_preferences(QWidget* parent, board_device_t board, device_map devices, preferences_config& preferences);

} // namespace chips_editor
