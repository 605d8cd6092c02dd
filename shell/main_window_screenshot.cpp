// The main window's screenshots: the window with its graphs' own pictures, in a dialog of its own.
#include "shell/main_window.h"

#include "display_manager/display_manager_widget.h"
#include "shell/window_screenshot.h"

#include <vector>

void Orvane::show_screenshot() {
    if (!m_display_manager)
        return;
    DisplayManagerWidget* manager = m_display_manager;
    std::vector<screenshot_graph_t> graphs;
    for (const auto& [kind, dock] : {std::pair{0, manager->td_dock}, std::pair{1, manager->fd_dock}})
        graphs.push_back({dock, [manager, kind](int* w, int* h) { return manager->grab_screenshot_1d(kind, w, h); }});
    // The 2-D graphs in the channel order of the applied display settings.
    for (const auto& [channel, settings] : to_display_configuration(m_config.display).dsp2d.configs_2d) {
        const auto dock = manager->docks_2d.find(channel);
        if (dock == manager->docks_2d.end())
            continue;
        const uint32_t id = channel;
        graphs.push_back(
            {dock->second, [manager, id](int* w, int* h) { return manager->grab_screenshot_2d(id, w, h); }});
    }
    const QPixmap picture = compose_window_picture(*this, graphs);
    const QPixmap framed = frame_window_picture(this, picture, m_system_titles[m_current_system_id]);
    auto* dialog = new Screenshot_dialog(this, framed);
    dialog->show();
}
