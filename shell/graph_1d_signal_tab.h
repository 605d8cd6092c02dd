#pragma once
// The scale panel of one 1-D graph kind (time domain or FFT) in the sidebar: the horizontal
// scale list with its zoom buttons and, in the live window, "..." for the clock page; below it
// the vertical-division pages of the selected system's channel outputs, in tabs painted in the
// channels' colours, and the pages of the reference traces on display.
//
// The panel keeps the pages of every system and shows those of one; it follows the graph's
// view, the horizontal unit (seconds and hertz, or samples and bins) and the channels switched
// off in the input-channel pages. Scale changes go out on the notification hub; views coming
// back are shown without publishing.
//
// The tab bars' context menu changes a channel's or a reference's colour and label in the
// window's channel_configs_t. Its menu and dialogs run through a replaceable seam
// (tab_bar_dialogs), so that tests can answer them.

#include "display_manager/display_configuration.h"
#include "model/channel_configs.h"
#include "model/display_config.h"
#include "model/notifier.h"

#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class ChannelVerticalDivTab;
class CustomButton;
class Graph1DSignalTab;
class QAction;
class QColorDialog;
class QComboBox;
class QInputDialog;
class QMenu;
class QPushButton;

// Paints each tab in the colour stored for its position; a position without one is black (and
// the black entry is stored).
class CustomTabBar : public QTabBar {
    Q_OBJECT
  public:
    explicit CustomTabBar(QWidget* parent = nullptr);

    std::map<int, rgb_color_t> m_colours;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// How the tab bar's context menu and its two dialogs are run: each function gets the prepared
// menu or dialog and returns the action chosen (null for none) or whether the dialog was
// accepted. The defaults run them modally.
struct tab_bar_dialogs_t {
    std::function<QAction*(QMenu& menu, QPoint global_position)> menu;
    std::function<bool(QColorDialog& dialog)> colour;
    std::function<bool(QInputDialog& dialog)> label;
};
// Installs the functions given (an empty one restores that default).
void set_tab_bar_dialogs(tab_bar_dialogs_t dialogs);

// The prepared label dialog: text mode, "Enter a label:", at most three ASCII characters.
void prepare_label_dialog(QInputDialog& dialog);

class CustomTabWidget : public QTabWidget {
    Q_OBJECT
  public:
    CustomTabWidget(Graph_type graph_type, bool references, channel_configs_t& channel_configs,
                    Graph1DSignalTab* parent);

    CustomTabBar* custom_tab_bar() const { return m_tab_bar; }

  public slots:
    // The tab at `pos` (tab bar coordinates) offers "Change Color" and "Change Label".
    void showTabBarMenu(const QPoint& pos);

  private:
    CustomTabBar* m_tab_bar = nullptr;
    channel_configs_t* m_channel_configs = nullptr;
    Graph_type m_graph_type = Graph_type::time_domain;
    bool m_references = false;
};

void set_tab_colour(CustomTabWidget* tabs, int position, rgb_color_t colour);

// A tab's text: the user's label for `number` (with an apostrophe when the default label has
// one), else the default label. Channel labels without a reference kind, else the reference
// labels of that graph kind.
std::string channel_tab_title(const std::string& default_label, const channel_maps_t& configs, uint8_t number,
                              std::optional<Graph_type> reference_kind);

// A channel tab's key: system, board and the channel's number in the system.
struct channel_tab_key_t {
    uint32_t system_id = 0;
    uint32_t board_id = 0;
    uint32_t channel_number = 0;
};

class Graph1DSignalTab : public QWidget {
    Q_OBJECT
  public:
    Graph1DSignalTab(uint64_t window_id, Graph_type graph_type, bool sample_units, channel_configs_t& channel_configs,
                     QWidget* parent);

    void add_channel_tab(channel_tab_key_t key, std::string label, rgb_color_t colour, uint8_t tab_id);
    void remove_system(uint32_t system_id);
    void select_system(uint32_t system_id);
    void update_graph_view(const graph_view_t& view);
    // The on-board FFT pages (the first half) are retitled "Ch <label> - <kind>".
    void set_fft_kind(const std::string& kind);
    void update_references(const std::map<uint8_t, bool>& shown);
    // FFT panel: the on-board and the CPU FFT halves follow their "show" settings; the time
    // domain panel ignores it.
    void update_output_visibility(const Display_configuration& display);
    void on_horizontal_units_changed(bool sample_units);

    CustomTabWidget* channel_tabs() const { return m_channel_tabs; }
    CustomTabWidget* reference_tabs() const { return m_reference_tabs; }
    void set_channel_tab_title(int position, const std::string& title);
    void refresh_reference_colour(int reference);
    void refresh_reference_title(int reference);

    QComboBox* horizontal_scale() const { return m_horizontal_scale; }
    QPushButton* horizontal_zoom_out_button() const { return m_horizontal_zoom_out_button; }
    QPushButton* horizontal_zoom_in_button() const { return m_horizontal_zoom_in_button; }
    QPushButton* clock_settings_button() const;
    Graph_type graph_type() const { return m_graph_type; }
    bool sample_units() const { return m_sample_units; }
    const graph_view_t& graph_view() const { return m_graph_view; }
    // The pages of a board in the order they were added; empty for an unknown one.
    std::vector<ChannelVerticalDivTab*> board_tabs(uint32_t system_id, uint32_t board_id) const;
    const std::vector<ChannelVerticalDivTab*>& reference_list() const { return m_reference_list; }

  private:
    void fill_horizontal_scale();
    void publish_horizontal(display_scaling_operation operation, double value) const;
    void on_config_channel_disabled(const disable_channel_t& notice);
    // The position in m_reference_tabs of the tab showing reference `reference` + 1; -1 when it
    // is not shown.
    int reference_position(int reference) const;

    graph_view_t m_graph_view;
    QComboBox* m_horizontal_scale = nullptr;
    QPushButton* m_horizontal_zoom_out_button = nullptr;
    QPushButton* m_horizontal_zoom_in_button = nullptr;
    CustomButton* m_clock_settings_button = nullptr;
    CustomTabWidget* m_channel_tabs = nullptr;
    CustomTabWidget* m_reference_tabs = nullptr;
    Graph_type m_graph_type = Graph_type::time_domain;
    bool m_sample_units = false;
    std::map<uint32_t, std::map<uint32_t, std::vector<ChannelVerticalDivTab*>>> m_channel_registry;
    std::vector<ChannelVerticalDivTab*> m_reference_list;
    uint64_t m_window_id = 0;
    channel_configs_t& m_channel_configs;
};
