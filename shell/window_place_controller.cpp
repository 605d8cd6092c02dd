// The main window's place across a restart: geometry, the docks' layout and the user cursors.
#include "shell/window_place_controller.h"

#include <QMainWindow>
#include <QWidget>

#include <utility>

WindowPlaceController::WindowPlaceController(context_t context) : m_context(std::move(context)) {}

window_place_t WindowPlaceController::place() const {
    window_place_t place;
    place.geometry = m_context.window.saveGeometry();
    place.state = m_context.window.saveState();
    // Without the callback the list stays empty, and take_place then has no cursors to show.
    if (m_context.shown_cursors)
        place.cursors = m_context.shown_cursors();
    return place;
}

void WindowPlaceController::take_place(const window_place_t& place) const {
    if (!place.geometry.isEmpty())
        m_context.window.restoreGeometry(place.geometry);
    QWidget* sidebar = m_context.sidebar ? m_context.sidebar() : nullptr;
    // The sidebar is tested last, so the layout is restored even when there is none. An empty or
    // refused layout ends the condition earlier and leaves the sidebar's visibility alone.
    if (!place.state.isEmpty() && m_context.window.restoreState(place.state) && sidebar)
        sidebar->setHidden(false);
    if (m_context.show_cursors_at)
        for (const auto& cursors : place.cursors)
            m_context.show_cursors_at(cursors);
}
