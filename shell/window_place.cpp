// Where the user has the main window, carried over a restart: the window's geometry, its docks'
// layout and the user cursors shown. The docks and the tool bar are found again by their object
// names.
#include "shell/window_place.h"

#include "shell/display_controller.h"
#include "shell/main_window.h"
#include "shell/main_window_form.h"
#include "shell/startup.h"

#include <QToolBar>

#include <memory>

window_place_t Orvane::place() const {
    window_place_t place;
    place.geometry = saveGeometry();
    place.state = saveState();
    if (m_display)
        place.cursors = m_display->shown_cursors();
    return place;
}

void Orvane::take_place(const window_place_t& place) {
    if (!place.geometry.isEmpty())
        restoreGeometry(place.geometry);
    // The sidebar comes back shown, as its hide button and View's entry say.
    if (!place.state.isEmpty() && restoreState(place.state) && m_ui)
        m_ui->configToolBar->setHidden(false);
    if (m_display && m_ui)
        for (const auto& cursors : place.cursors)
            m_display->show_cursors_at(cursors);
}

startup_window_t orvane_startup_window(const window_settings_t& settings) {
    auto window = std::make_unique<Orvane>(nullptr, settings);
    Orvane* raw = window.get();
    startup_window_t made{std::move(window), [raw] { return raw->configuration_rejected(); }};
    made.hand_over = [raw]() -> std::function<void(QMainWindow&)> {
        return [place = raw->place()](QMainWindow& next) {
            if (auto* window = qobject_cast<Orvane*>(&next))
                window->take_place(place);
        };
    };
    return made;
}
