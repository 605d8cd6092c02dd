// Message boxes through one seam.
#include "platform/ui/dialogs.h"

#include <QAbstractButton>
#include <QInputDialog>
#include <QLineEdit>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ui {
namespace {

// The function-local static is built on first use and returned by reference, so message() reads
// the very object that set_answerer() replaces. It starts empty, which message() takes as no
// answerer installed.
answerer_t& installed() {
    static answerer_t answerer;
    return answerer;
}

// Held apart from the message answerer, so installing one leaves the other path as it was.
text_answerer_t& installed_text_answerer() {
    static text_answerer_t answerer;
    return answerer;
}

// The variable is read afresh on each call; unset, or set to anything but exactly "default", it
// gives false.
bool answering_by_default() {
    const char* mode = std::getenv("PELORIN_DIALOG_ANSWER");
    return mode && std::strcmp(mode, "default") == 0;
}

// Tries the bits from the lowest up and ends when the shift drops the last one, leaving 0: Yes |
// No (0x4000 and 0x10000) gives Yes, an empty set gives NoButton.
QMessageBox::StandardButton first_button(QMessageBox::StandardButtons buttons) {
    for (unsigned bit = 1; bit; bit <<= 1)
        if (buttons & bit)
            return QMessageBox::StandardButton(bit);
    return QMessageBox::NoButton;
}

QMessageBox::StandardButton answer_by_default(const message_t& m) {
    std::fprintf(stderr, "%s: %s\n", m.title.toUtf8().constData(), m.text.toUtf8().constData());
    return m.default_button != QMessageBox::NoButton ? m.default_button : first_button(m.buttons);
}

constexpr qsizetype breakable_run = 32;
constexpr QChar breakable_space(0x200B);

// The modal box of the message, as the seam shows it when nobody answers in its place.
QMessageBox::StandardButton show_box(const message_t& m) {
    QMessageBox box(m.parent);
    switch (m.kind) {
    case message_kind::information: box.setIcon(QMessageBox::Information); break;
    case message_kind::warning: box.setIcon(QMessageBox::Warning); break;
    case message_kind::critical: box.setIcon(QMessageBox::Critical); break;
    case message_kind::question: box.setIcon(QMessageBox::Question); break;
    }
    box.setWindowTitle(m.title);
    box.setText(breakable_text(m.text));
    box.setStandardButtons(m.buttons);
    // The default button and the texts below refer to buttons that exist only once
    // setStandardButtons has made them. A text for a button the box lacks is skipped, as button()
    // then gives null.
    if (m.default_button != QMessageBox::NoButton)
        box.setDefaultButton(m.default_button);
    for (auto it = m.button_texts.begin(); it != m.button_texts.end(); ++it)
        if (QAbstractButton* button = box.button(it.key()))
            button->setText(it.value());
    // As QMessageBox's own static functions answer.
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    // The clicked button is looked up by the object itself, so a changed text does not alter the
    // answer.
    return box.standardButton(box.clickedButton());
}

} // namespace

QString breakable_text(const QString& text) {
    // In markup an added character could land inside a tag or a link target, so rich text passes
    // through whole.
    if (Qt::mightBeRichText(text))
        return text;
    QString out;
    out.reserve(text.size() + text.size() / breakable_run + 1);
    qsizetype run = 0; // characters since the last place to break
    for (const QChar c : text) {
        out += c;
        if (c.isSpace()) {
            run = 0;
            continue;
        }
        ++run;
        // The count restarts at each break: 70 letters in a row get one after the 32nd and one
        // after the 64th, while "/tmp/a" gets one after each slash.
        if (c == '/' || c == '\\' || run == breakable_run) {
            out += breakable_space;
            run = 0;
        }
    }
    return out;
}

QMessageBox::StandardButton message(QWidget* parent, message_kind kind, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
    return message(message_t{kind, title, text, buttons, default_button, parent});
}

// An installed answerer wins over the environment variable, and either one keeps the box from
// being built.
QMessageBox::StandardButton message(const message_t& m) {
    if (installed())
        return installed()(m);
    if (answering_by_default())
        return answer_by_default(m);
    return show_box(m);
}

void set_answerer(answerer_t answerer) {
    installed() = std::move(answerer);
}

std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label, const QString& text) {
    if (installed_text_answerer())
        return installed_text_answerer()(text_request_t{title, label, text, parent});
    if (answering_by_default()) {
        std::fprintf(stderr, "%s: cancelled\n", title.toUtf8().constData());
        return std::nullopt;
    }
    // Only this flag tells a cancelled dialog from an empty line that was confirmed.
    bool ok = false;
    QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    if (!ok)
        return std::nullopt;
    return answer;
}

void set_text_answerer(text_answerer_t answerer) {
    installed_text_answerer() = std::move(answerer);
}

} // namespace ui
