#pragma once
// The one seam through which the program shows message boxes, so that tests (and runs
// without anyone at the screen) can answer them.
//
// By default a message box is a modal QMessageBox. A test installs an answerer with
// set_answerer(); with PELORIN_DIALOG_ANSWER=default in the environment every message is
// written to standard error as "title: text" and answered with its default button.

#include <QMessageBox>
#include <QString>

#include <QMap>

#include <functional>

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

// The same for a message of its own button texts: the box shows m.button_texts on its buttons;
// Escape and the title bar's close answer the button of the reject or no role, if any.
QMessageBox::StandardButton message(const message_t& m);

// Installs an answerer in place of the modal box; an empty one restores the box.
void set_answerer(answerer_t answerer);

} // namespace ui
