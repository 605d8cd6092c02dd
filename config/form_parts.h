#pragma once
// Small pieces the pages build their forms from in code.

#include <QComboBox>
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

// Selects the item that shows the text; false, and the selection unchanged, when there is none.
inline bool select_text(QComboBox* list, const QString& text) {
    const int index = list->findText(text);
    if (index >= 0)
        list->setCurrentIndex(index);
    return index >= 0;
}
