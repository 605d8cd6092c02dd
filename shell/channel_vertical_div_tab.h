#pragma once
// The page of one channel output, or of one reference trace, in a signal tab of the sidebar: a
// title, the list of volts (or decibels) per vertical division and the two vertical zoom
// buttons; in the live window a channel's page also has "Disable", which switches the input
// channel off in the configuration pages, and "...", which opens the channel's page. Every
// scale change goes out on the notification hub as a display-scaling request under the page's
// window; the graph windows of that window carry it out and publish their new view, which the
// page then shows without asking again.
//
// Also the compact push button of every "..." and of "Force".

#include "model/channel_configs.h"
#include "model/notifier.h"

#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;

// A push button as wide as its text and 10 pixels, whatever width the style gives a button.
class CustomButton : public QPushButton {
    Q_OBJECT
  public:
    explicit CustomButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
};

// Which channel a page is for; for a reference trace only `is_channel` (false) counts.
struct channel_identity_t {
    uint32_t system_id = 0;
    uint32_t board_id = 0;
    uint32_t channel_number = 0; // in the system, from 1
    bool is_channel = false;
};

class ChannelVerticalDivTab : public QWidget {
    Q_OBJECT

  public:
    // `label` is the default label (3, 1.0, 3' or Ref2); `tab_id` names the trace in the graph's
    // view and in the scaling requests. The page is built hidden and publishes nothing while
    // it is built.
    ChannelVerticalDivTab(uint64_t window_id, Graph_type graph_type, std::string label, uint8_t tab_id,
                          rgb_color_t colour, channel_identity_t identity, QWidget* parent);

    // Makes current the item keyed exactly `data` (as "2e-03\n"), without publishing. A key of the
    // graphs' 1-2-5 series that no item has gets an item in its place first; any other key leaves
    // the list as it is.
    void select_scale(const std::string& data);

    uint8_t tab_id() const { return m_tab_id; }
    rgb_color_t colour() const { return m_colour; }
    const std::string& label() const { return m_label; }
    QLabel* title() const { return m_title; }
    // Null on references and in record viewers.
    QCheckBox* disable_box() const { return m_disable_box; }
    QComboBox* vertical_scale() const { return m_vertical_scale; }
    QPushButton* zoom_in_button() const { return m_zoom_in_button; }
    QPushButton* zoom_out_button() const { return m_zoom_out_button; }
    QPushButton* settings_button() const; // null where there is no "..."
    Graph_type graph_type() const { return m_graph_type; }
    const channel_identity_t& identity() const { return m_identity; }

  private:
    void publish_scaling(display_scaling_operation operation, double value) const;
    // "V" for the time domain, "dB" for the frequency domain.
    QString graph_unit() const;
    void on_disable_toggled(bool disabled);

    QCheckBox* m_disable_box = nullptr;
    QComboBox* m_vertical_scale = nullptr;
    QPushButton* m_zoom_in_button = nullptr;
    QPushButton* m_zoom_out_button = nullptr;
    CustomButton* m_settings_button = nullptr;
    uint8_t m_tab_id = 0;
    rgb_color_t m_colour;
    QLabel* m_title = nullptr;
    std::string m_label;
    Graph_type m_graph_type = Graph_type::time_domain;
    channel_identity_t m_identity;
    uint64_t m_window_id = 0;
};

// The title of a page: "Reference 2" (a leading "Ref" dropped from a longer label), "Input Ch 3"
// for a time-domain channel, "Ch 3 - CPU FFT" for a label ending in an apostrophe, else
// "Ch 3 - FFT". Translated in the QWidget context.
QString vertical_div_tab_title(Graph_type graph_type, const std::string& label, bool is_channel);
