#pragma once
// The seams through which the program asks the user for a file name to save under or to open, so
// that tests (and runs without anyone at the screen) can answer them.
//
// By default they are QFileDialog::getSaveFileName and QFileDialog::getOpenFileName. A test
// installs a chooser with set_save_file_chooser() or set_open_file_chooser(); with
// PELORIN_DIALOG_ANSWER=default in the environment the request is written to standard error and
// answered as cancelled (an empty name).

#include <QString>

#include <functional>

class QWidget;

namespace ui {

struct save_file_request_t {
    QString caption;
    QString folder;
    QString filter;
};

using save_file_chooser_t = std::function<QString(const save_file_request_t&)>;

// The chosen file name; empty when the user cancelled.
QString save_file_name(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);

// Installs a chooser in place of the file dialog; an empty one restores the dialog.
void set_save_file_chooser(save_file_chooser_t chooser);

// The chosen file to open; empty when the user cancelled.
QString open_file_name(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);

// Installs a chooser in place of the open-file dialog; an empty one restores the dialog.
void set_open_file_chooser(save_file_chooser_t chooser);

} // namespace ui
