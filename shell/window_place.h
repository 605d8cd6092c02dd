#pragma once
// What a restart of the main window (a new language, a new display engine) carries over to the
// window built after it: where the user had the window (its size and place on the screen, maximised
// or not), how its docks were laid out, and the user cursors shown with their positions.

#include "model/notifier.h"

#include <QByteArray>

#include <array>
#include <vector>

// One pair of user cursors shown on a 1-D graph: the horizontal pair (`vertical` false) is at
// positions in the graph's horizontal units, the vertical pair at fractions of its height from
// the middle.
struct shown_user_cursors_t {
    Graph_type graph = Graph_type::time_domain;
    bool vertical = false;
    std::array<double, 2> positions{};

    bool operator==(const shown_user_cursors_t&) const = default;
};

struct window_place_t {
    QByteArray geometry; // QWidget::saveGeometry
    QByteArray state;    // QMainWindow::saveState: the docks and the tool bar
    std::vector<shown_user_cursors_t> cursors;
};
