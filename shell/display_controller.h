#pragma once
// The main window's displays and cursors: new display settings reach the sidebar, the graph docks,
// the Cursors menu and the display manager; the views the graphs publish are kept in the applied
// configuration (and move the input ranges that follow the vertical scale); reference traces are
// stored on request and shown when one was written; the user cursors of the two 1-D graphs are
// shown, hidden and read out in the cursor window; the channels' colours and labels; the sidebar's
// hiding and the spectrum information.
//
// It owns the cursor window, the channel configurations, the cursor menu's layout and the
// cursors' last positions. The display manager and the sidebar are the window's widgets, which it
// drives; the applied configuration and the display pages belong to the configuration, which
// lets it keep the display part of the applied tree in step with the graphs. GUI thread only.

#include "display/display_types.h"
#include "display_manager/display_configuration.h"
#include "model/config_tree.h"
#include "model/notifier.h"
#include "shell/window_place.h"

#include <QObject>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CursorWindow;
class DisplayManagerWidget;
class MainMenuWidget;
class QDockWidget;
class QMainWindow;
class QPushButton;
class channel_configs_t;
struct DisplayPages;
struct Ui_Orvane;

class DisplayController : public QObject {
    Q_OBJECT

  public:
    struct context_t {
        QMainWindow* window = nullptr; // holds the docks; the parent of the cursor window
        Ui_Orvane* form = nullptr;     // the Cursors menu and its actions, the sidebar's tool bar
        uint64_t window_id = 0;
        bool record_viewer = false;
        // The window's widgets, null until they are made (and again as the window goes).
        DisplayManagerWidget* const& display_manager;
        MainMenuWidget* const& main_menu;
        QPushButton* const& hide_sidebar_button;
        // The applied tree, read only; and its display part, which this controller keeps up to
        // date with what the graphs show (their views, the references written).
        const HostNode<Config_types>& applied;
        std::function<DisplayNode<Config_types>&()> applied_display = {};
        const uint32_t& current_system_id;
        // The window is still being built: a view the graphs publish then applies nothing.
        const bool& constructing;
        // The display pages of the window (a viewer's own ones).
        std::function<const DisplayPages&()> display_pages = {};
        // A new view of the time-domain graph, handed to the current system's channel pages; true
        // when one of them follows the vertical scale with its input range.
        std::function<bool(const update_graph_view_t& view)> channel_pages_follow_view = {};
        // Applies what the pages show.
        std::function<void()> apply_pages = {};
    };

    DisplayController(context_t context, std::unique_ptr<channel_configs_t> channel_configs);
    ~DisplayController() override;
    DisplayController(const DisplayController&) = delete;
    DisplayController& operator=(const DisplayController&) = delete;

    channel_configs_t& channel_configs() const { return *m_channel_configs; }
    // The 1-D graphs that have user cursors.
    const std::vector<Graph_type>& graph_kinds() const { return m_graph_kinds; }
    CursorWindow* cursor_window() const { return m_cursor_window; }
    // "td_and_dsp", "td" or "dsp": the graphs the Cursors menu serves; empty until the first
    // display settings arrive.
    const std::string& cursor_menu_layout() const { return m_cursor_menu_layout; }
    // How often a graph view changed an input range that follows the vertical scale.
    int range_from_scale_applies() const { return m_range_from_scale_applies; }

    // The cursor window, made as the window's layout starts.
    void build_cursor_window();

    // New display settings: the sidebar's outputs and references, the docks, the Cursors menu,
    // then the display manager (displayConfigChanged).
    void change_display_configuration(const Display_configuration& conf);
    // Shows the graph docks the settings ask for (in the bottom dock area) and takes the others
    // out of the window.
    void place_docks(const Display_configuration& config);
    // The graphs' views and the references (the hub's notifications and the pages' buttons).
    void update_graph_view(const update_graph_view_t& update);
    void update_image_view(const update_image_view_t& update);
    void set_reference_td(uint8_t source_buffer_id, uint8_t dest_ref_id);
    void set_reference_dsp(uint8_t source_buffer_id, uint8_t dest_ref_id);
    void receive_reference(const notify_reference_t& reference);
    // The user cursors: a menu action shows its pair or hides it; the cursor window's read-out.
    void toggle_horizontal_cursors(Graph_type graph_type);
    void toggle_vertical_cursors(Graph_type graph_type);
    void cursor_window_closed();
    void horizontal_cursors_changed(const user_cursors_pos_t& cursors);
    void vertical_cursors_changed(const user_cursors_pos_t& cursors);
    void refresh_cursor_window();
    // The user cursors shown, with their last positions; and a pair shown at given positions
    // (what a restarted window takes over).
    std::vector<shown_user_cursors_t> shown_cursors() const;
    void show_cursors_at(const shown_user_cursors_t& cursors);
    // Colours or labels changed in the sidebar: the graphs draw them.
    void channel_configs_changed();
    // View > Hide (or Show) settings sidebar.
    void toggle_sidebar();
    // Tools > Spectrum information, on the frame the display holds.
    void show_spectrum_information();
    // A display step failed (the graphs stay empty): the user is told once per cause, until the
    // display settings change; the same cause again, frame after frame, is not told again.
    void tell_display_failure(const QString& text);
    const std::vector<QString>& display_failures_told() const { return m_display_failures_told; }

    // The Cursors menu serves the 1-D graphs the settings show; a graph that goes loses its
    // shown cursors.
    void arrange_cursor_menu(const Display_configuration& conf);

  signals:
    void displayConfigChanged(Display_configuration config);
    void addCursorLine(Graph_type graph_type, paintCursor cursor);
    void clearCursorLine(Graph_type graph_type, const char* cursor_name);

  private:
    // The sidebar's lists show the scales the graphs draw at (after new settings).
    void show_views_in_force();
    // A graph view changed the input range of a channel that follows the vertical scale: the
    // configuration is applied, so that the boards get the new range.
    void apply_ranges_from_scale();
    void show_user_cursors(Graph_type graph_type, bool vertical,
                           const std::optional<std::array<double, 2>>& at = std::nullopt);
    bool user_cursors_shown(Graph_type graph_type, bool vertical) const;
    void place_dock(QDockWidget* dock, bool shown);

    context_t m_context;
    std::unique_ptr<channel_configs_t> m_channel_configs;
    CursorWindow* m_cursor_window = nullptr;
    std::vector<Graph_type> m_graph_kinds{Graph_type::time_domain, Graph_type::frequency_domain};
    std::string m_cursor_menu_layout;
    std::map<int, user_cursors_pos_t> m_horizontal_cursors;
    std::map<int, user_cursors_pos_t> m_vertical_cursors;
    int m_range_from_scale_applies = 0;
    // The display failures told under the display settings they were told for.
    std::vector<QString> m_display_failures_told;
    std::optional<Display_configuration> m_display_failures_settings;
};

// The channels of a system by their number in it, (board id - 1) x the board's channel count +
// the channel's place on its board + 1, each with its enabled flag (what the cursor read-out
// lists).
std::map<uint8_t, bool> enabled_system_channels(const SystemNode& system);

// The view a 1-D graph draws, as the graphs publish it: every trace's vertical span and centre, the
// horizontal span and centre.
graph_view_t graph_view_of(const DisplayConfig_1d& shown);
