#pragma once
// The settings tab of the 2-D images: whether they are shown, and per channel its colour map,
// colour limits, aspect ratio, rotation and pixel size. It keeps one entry per channel of the
// system and follows the visible window each 2-D display reports through the hub.

#include "display_manager/system_channels.h"
#include "model/display_config.h"
#include "model/notifier.h"

#include <QWidget>

#include <cstdint>
#include <map>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;

class Dsp2dDisplayConfWidget : public QWidget {
    Q_OBJECT

  public:
    Dsp2dDisplayConfWidget(system_channels_t layout, uint64_t window_id, QWidget* parent = nullptr);
    ~Dsp2dDisplayConfWidget() override;

    void set_config(const dsp2d_display_conf_t& config);
    dsp2d_display_conf_t get_config();

    // "Show 2D FFT", which the main window relabels and enables by acquisition mode.
    QCheckBox* show_2d_fft_checkbox() const { return m_show_output; }

  public slots:
    void on_updated_image_view(const update_image_view_t& notice);
    void on_system_selection_changed(uint32_t system_id);

  private:
    void build_form();
    void fill_channel_list();
    void reset_settings();
    int selected_channel() const;
    config_2d_t& entry(int channel);
    void show_channel(int channel);
    void store_controls(int channel);
    void on_channel_selected();

    system_channels_t m_layout;
    std::map<int, config_2d_t> m_configs;
    uint64_t m_window_id = 0;
    // The channel whose settings the controls hold, stored into its entry before the controls
    // show another one.
    int m_shown_channel = 1;

    QCheckBox* m_show_output = nullptr;
    QComboBox* m_channels = nullptr;
    QCheckBox* m_autoscale = nullptr;
    QComboBox* m_cmap = nullptr;
    QDoubleSpinBox* m_clim_min = nullptr;
    QDoubleSpinBox* m_clim_max = nullptr;
    QCheckBox* m_show_channel = nullptr;
    QComboBox* m_aspect = nullptr;
    QComboBox* m_orientation = nullptr;
    QDoubleSpinBox* m_pixel_height = nullptr;
    QDoubleSpinBox* m_pixel_width = nullptr;
};

// A channel's settings as a colour map can draw them: an entry never shown in the settings
// (all zeros: colour limits 0 to 0, pixels of 0, an empty view) or one read from a damaged file
// would divide by a zero span. Limits that span nothing or are not numbers open to one unit
// above the lower, pixel sizes below 1 become 1, and an empty view becomes 0 to 1. A sound
// entry comes back unchanged.
config_2d_t drawable_config_2d(config_2d_t config);
