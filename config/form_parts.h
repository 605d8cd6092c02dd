#pragma once
// Small pieces the pages build their forms from in code.

#include <QLabel>

// Gives the control its object name (the tests and the style find it by that name) and returns it.
template <class W> W* named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

// The page's line for values it could not show as stored; hidden while there is nothing to say.
inline QLabel* problem_label(QWidget* parent) {
    auto* label = named(new QLabel(parent), "problemLabel");
    label->setWordWrap(true);
    label->hide();
    return label;
}

inline void show_problem(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}
