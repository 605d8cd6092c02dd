#pragma once
// A window kept at its minimum size: a window system without a window manager (a bare X server)
// does not heed a window's size hints and may make the window smaller than its layout allows, and
// then the graphs, the sidebar and the heads-up display's fields lie over each other. A window
// made smaller than its minimum asks at once for the size it needs.

#include <QSize>

class QWidget;

// Keeps the widget at least at its minimum size whenever it is a window of its own (a dock then
// when floating). The keeper is a child of the widget.
void keep_minimum_size(QWidget* widget);

// The least size the widget and its layout allow.
QSize window_least_size(const QWidget& window);
