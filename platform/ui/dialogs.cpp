// Message boxes through one seam.
#include "platform/ui/dialogs.h"

#include <QAbstractButton>
#include <QInputDialog>
#include <QLineEdit>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ui {
namespace {

answerer_t& installed() {
    static answerer_t answerer;
    return answerer;
}

text_answerer_t& installed_text_answerer() {
    static text_answerer_t answerer;
    return answerer;
}

bool answering_by_default() {
    const char* mode = std::getenv("PELORIN_DIALOG_ANSWER");
    return mode && std::strcmp(mode, "default") == 0;
}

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

} // namespace

QMessageBox::StandardButton message(QWidget* parent, message_kind kind, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
    const message_t m{kind, title, text, buttons, default_button, parent};
    if (installed())
        return installed()(m);
    if (answering_by_default())
        return answer_by_default(m);
    switch (kind) {
    case message_kind::information: return QMessageBox::information(parent, title, text, buttons, default_button);
    case message_kind::warning: return QMessageBox::warning(parent, title, text, buttons, default_button);
    case message_kind::critical: return QMessageBox::critical(parent, title, text, buttons, default_button);
    case message_kind::question: return QMessageBox::question(parent, title, text, buttons, default_button);
    }
    return QMessageBox::NoButton;
}

QMessageBox::StandardButton message(const message_t& m) {
    if (m.button_texts.isEmpty())
        return message(m.parent, m.kind, m.title, m.text, m.buttons, m.default_button);
    if (installed())
        return installed()(m);
    if (const char* mode = std::getenv("PELORIN_DIALOG_ANSWER"); mode && std::strcmp(mode, "default") == 0)
        return answer_by_default(m);
    QMessageBox box(m.parent);
    switch (m.kind) {
    case message_kind::information: box.setIcon(QMessageBox::Information); break;
    case message_kind::warning: box.setIcon(QMessageBox::Warning); break;
    case message_kind::critical: box.setIcon(QMessageBox::Critical); break;
    case message_kind::question: box.setIcon(QMessageBox::Question); break;
    }
    box.setWindowTitle(m.title);
    box.setText(m.text);
    box.setStandardButtons(m.buttons);
    if (m.default_button != QMessageBox::NoButton)
        box.setDefaultButton(m.default_button);
    for (auto it = m.button_texts.begin(); it != m.button_texts.end(); ++it)
        if (QAbstractButton* button = box.button(it.key()))
            button->setText(it.value());
    box.exec();
    return box.standardButton(box.clickedButton());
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
