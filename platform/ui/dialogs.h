#pragma once
// The one seam through which the program shows message boxes, so that tests (and runs
// without anyone at the screen) can answer them.
//
// By default a message box is a modal QMessageBox. A test installs an answerer with
// set_answerer(); with PELORIN_DIALOG_ANSWER=default in the environment every message is
// written to standard error as "title: text" and answered with its default button.
//
// The same seam asks for a line of text (QInputDialog::getText by default, a text answerer in
// tests, "cancelled" under PELORIN_DIALOG_ANSWER=default). The file choosers, open and save, are
// declared in save_file_dialog.h, included here.

#include <QMessageBox>
#include <QString>

#include <QMap>

#include <functional>
#include <optional>

#include "platform/ui/save_file_dialog.h"

namespace ui {

enum class message_kind { information, warning, critical, question };

struct message_t {
    message_kind kind;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button;
    QWidget* parent = nullptr; // the box's parent, null for a box of its own
    // Texts of the box's buttons other than the standard ones, by button.
    QMap<QMessageBox::StandardButton, QString> button_texts = {};
};

using answerer_t = std::function<QMessageBox::StandardButton(const message_t&)>;

// Shows the message (or hands it to the installed answerer) and returns the button chosen.
QMessageBox::StandardButton message(QWidget* parent, message_kind kind, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton default_button = QMessageBox::NoButton);

// The text as a box shows it: a plain text's long words (a path, a file name) get places to break
// (a zero-width space after each separator, and every 32 characters of a run without one), so
// that the box wraps them at its usual width instead of growing to the screen's and cutting them.
// Rich text and words of up to 32 characters stay as they are.
QString breakable_text(const QString& text);

// The same for a message of its own button texts: the box shows m.button_texts on its buttons;
// Escape and the title bar's close answer the button of the reject or no role, if any.
QMessageBox::StandardButton message(const message_t& m);

// Installs an answerer in place of the modal box; an empty one restores the box.
void set_answerer(answerer_t answerer);

struct text_request_t {
    QString title;
    QString label;
    QString text; // the text the field starts with
    QWidget* parent = nullptr;
};

// The answer: the text confirmed, or nothing when the user cancelled.
using text_answerer_t = std::function<std::optional<QString>(const text_request_t&)>;

// Asks for one line of text (normal echo); nothing when cancelled.
std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label, const QString& text = {});

// Installs a text answerer in place of the input dialog; an empty one restores the dialog.
void set_text_answerer(text_answerer_t answerer);

} // namespace ui
