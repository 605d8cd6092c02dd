#pragma once
// The display settings page "Configure Display" of one main window: which channels are
// plotted, how many buffers make a frame and how its records are stepped through, and, as
// three tabs, the settings of the time-domain, FFT and 2-D graphs. It lives with the other
// configuration pages because it is one of them (Ok, Cancel, Apply); its tabs are plain widgets
// of the display manager's folder.

#include "config/configuration_section_widget.h"
#include "display_manager/system_channels.h"
#include "model/display_config.h"

#include <cstdint>
#include <map>

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class TdDisplayConfWidget;
class Dsp1dDisplayConfWidget;
class Dsp2dDisplayConfWidget;

class DisplayConfWidget : public ConfigurationSectionWidget {
    Q_OBJECT

  public:
    DisplayConfWidget(system_channels_t layout, uint64_t window_id, QWidget* parent = nullptr);
    ~DisplayConfWidget() override;

    void set_config(const display_conf_t& config);
    // Also hands the plotted channels to the two 1-D tabs.
    display_conf_t get_config();

    void focus_buffers_per_frame();

    // The tabs; the page tree shows and collects their records itself.
    TdDisplayConfWidget* td_widget = nullptr;
    Dsp1dDisplayConfWidget* dsp1d_widget = nullptr;
    Dsp2dDisplayConfWidget* dsp2d_widget = nullptr;

  public slots:
    void on_buffers_per_frame_changed(int value);
    void on_system_selection_changed(uint32_t system_id);

  private:
    void build_form();
    void build_channel_boxes();
    void wire_channel_boxes();
    void update_show_all_text();
    void on_show_all_clicked();

    system_channels_t m_layout;
    uint64_t m_window_id = 0;
    std::map<uint32_t, QCheckBox*> m_channel_boxes;
    QGridLayout* m_channel_grid = nullptr;
    QPushButton* m_show_all = nullptr;
    QLabel* m_buffers_label = nullptr;
    QSpinBox* m_buffers_per_frame = nullptr;
    QCheckBox* m_all_records = nullptr;
    QSpinBox* m_delay = nullptr;
    QCheckBox* m_entire_frame = nullptr;
    QCheckBox* m_all_buffers = nullptr;
};
