#pragma once
// The main window's texts: the window, its controllers, its form and its settings dialogs speak in
// one translation context, "Orvane", whichever file the text lies in.

#include <QCoreApplication>
#include <QString>

inline QString orvane_tr(const char* text) {
    return QCoreApplication::translate("Orvane", text);
}
