#pragma once
// The main window's place, carried over a restart (a new language, a new display engine): it
// reads where the user has the window (its geometry and its docks' and tool bar's layout) and the
// user cursors shown, and gives a window built for the restart all of it back before it is shown.
// The docks and the tool bar are found again by their object names.
//
// It is told the window whose geometry and layout it keeps, and what it needs of the others as
// callbacks: the sidebar that shows again with a restored layout, and the graphs' user cursors.
// GUI thread only.

#include "shell/window_place.h"

#include <functional>
#include <vector>

class QMainWindow;
class QWidget;

class WindowPlaceController {
  public:
    struct context_t {
        QMainWindow& window;
        // The sidebar, null while the window has none: a layout restored shows it, as its hide
        // button and View's entry say.
        std::function<QWidget*()> sidebar = {};
        // The user cursors the graphs show, and one pair shown again (nothing without graphs).
        std::function<std::vector<shown_user_cursors_t>()> shown_cursors = {};
        std::function<void(const shown_user_cursors_t&)> show_cursors_at = {};
    };

    explicit WindowPlaceController(context_t context);
    WindowPlaceController(const WindowPlaceController&) = delete;
    WindowPlaceController& operator=(const WindowPlaceController&) = delete;

    window_place_t place() const;
    // An empty geometry or layout keeps the window's own; a layout the window refuses changes
    // nothing, and the sidebar stays as it is.
    void take_place(const window_place_t& place) const;

  private:
    context_t m_context;
};
