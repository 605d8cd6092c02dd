#pragma once
// The settings tabs of the two 1-D graphs, time domain and FFT: drawing style, persistence,
// reference traces, and the vertical axes, which the tabs drive through the notification hub
// (range and centre requests to the display window, autoscale requests) while keeping a copy of
// the axis view the window publishes back, so that the view is saved with the configuration.
// The twins share one implementation; they differ in their record, their "show" boxes, their
// graph code, their scale list and how "Vertically equidistant" stacks the traces.

#include "display_manager/scale_lists.h"
#include "display_manager/system_channels.h"
#include "model/display_config.h"
#include "model/notifier.h"

#include <QWidget>

#include <cstdint>
#include <map>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QSlider;
class QSpinBox;

class Display_1d_conf_widget : public QWidget {
    Q_OBJECT

  public:
    // The page's plotted channels, used by "Vertically equidistant".
    void set_plot_channels(std::map<uint32_t, bool> plotted) { m_plot_channels = std::move(plotted); }
    const std::map<uint32_t, bool>& plot_channels() const { return m_plot_channels; }

    // Reference slot n was written: it is shown from now on, and "Show" is ticked when n is the
    // slot on display.
    void receive_reference(uint8_t n);

    // The vertical range per item of the scale list is the graticule's eight divisions of the
    // item's value.
    static constexpr int divisions = graticule_vertical_divisions;

  signals:
    // The user asked to store trace `source_buffer_id` as reference `dest_ref_id` (1 to 4).
    void set_reference(uint8_t source_buffer_id, uint8_t dest_ref_id);

  public slots:
    void on_updated_graph_view(const update_graph_view_t& notice);
    void on_system_selection_changed(uint32_t system_id);

  protected:
    struct kind_t {
        const char* class_name; // translation context of the channel list
        int32_t graph;          // 0 time domain, 1 frequency domain
        double horizontal_scaling;
        int first_multiplier; // scale list: first m and power of ten p
        int first_power;
        QString unit;
        bool cpu_traces; // the lists go on with the CPU FFT traces
    };

    Display_1d_conf_widget(const kind_t& kind, system_channels_t layout, uint64_t window_id, QWidget* parent);

    // The row of "show" check boxes, for the twin to fill.
    QHBoxLayout* show_row() const { return m_show_row; }

    void set_common(const config_1d_t& config, const std::map<uint8_t, bool>& show_references);
    void get_common(config_1d_t& config, std::map<uint8_t, bool>& show_references);

    // One request of action 6 (vertical centre) per plotted trace, for the twin's stacking.
    void publish_centre(int32_t buffer_id, double value) const;
    double scaling_of(uint8_t buffer_id) const;
    int plotted_count() const;
    int32_t outputs() const { return m_outputs; }

    virtual void stack_vertically() = 0;

  private:
    void build_form();
    void fill_lists();
    void fill_scale_list();
    void follow_view();
    void publish_range(int32_t channel) const;
    void on_scale_selected();
    void on_apply_to_all();
    void on_set_reference();
    void on_reference_selected(int index);
    void show_ref_row_as_ticked();

    kind_t m_kind;
    std::map<uint32_t, bool> m_plot_channels;
    graph_view_t m_view;
    system_channels_t m_layout;
    bool m_follow = true;
    int32_t m_outputs = 1;
    uint64_t m_window_id = 0;
    std::map<uint8_t, bool> m_shown_references;

    QHBoxLayout* m_show_row = nullptr;
    QComboBox* m_style = nullptr;
    QSpinBox* m_line_width = nullptr;
    QSpinBox* m_marker_size = nullptr;
    QSlider* m_persistence = nullptr;
    QSlider* m_saturation = nullptr;
    QComboBox* m_channels = nullptr;
    QComboBox* m_scales = nullptr;
    QComboBox* m_references = nullptr;
    QCheckBox* m_show_reference = nullptr;
    QComboBox* m_sources = nullptr;
};

class TdDisplayConfWidget : public Display_1d_conf_widget {
    Q_OBJECT

  public:
    TdDisplayConfWidget(system_channels_t layout, uint64_t window_id, QWidget* parent = nullptr);

    void set_config(const td_display_conf_t& config);
    td_display_conf_t get_config();

  private:
    // Each plotted trace gets one of equal bands, its zero in the band's middle.
    void stack_vertically() override;

    QCheckBox* m_show_output = nullptr;
};

class Dsp1dDisplayConfWidget : public Display_1d_conf_widget {
    Q_OBJECT

  public:
    Dsp1dDisplayConfWidget(system_channels_t layout, uint64_t window_id, QWidget* parent = nullptr);

    void set_config(const dsp1d_display_conf_t& config);
    dsp1d_display_conf_t get_config();

    // "Show FFT", which the main window relabels and enables by acquisition mode.
    QCheckBox* show_dsp_output_checkbox() const { return m_show_dsp; }

  private:
    // Each plotted channel output gets one band, shared by its board (or GPU) FFT trace and its
    // CPU FFT trace, their zero at the band's top.
    void stack_vertically() override;

    QCheckBox* m_show_dsp = nullptr;
    QCheckBox* m_show_cpu_dsp = nullptr;
};
