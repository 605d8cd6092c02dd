#pragma once
// The main window's sidebar, and, reduced to its signal section, a record viewer's: the
// "Acquire" group (loop start, single start, stop, "..." for the acquisition page), the
// "Trigger" group (the trigger mode, "Force", "..." for the trigger page) and the "Signal"
// section with one scale panel per 1-D graph kind.
//
// The sidebar starts and stops nothing itself: each button is a command published on the
// notification hub (event 17), which the main window carries out inside the click. The trigger
// mode follows the selected system's trigger page and the page follows the mode (events 13 and
// 14). Colours and labels live in the window's channel_configs_t; a change made here is
// announced with notify_channel_configs_changed.

#include "display_manager/display_configuration.h"
#include "model/board.h"
#include "model/channel_configs.h"
#include "model/notifier.h"

#include <QWidget>

#include <cstdint>
#include <map>
#include <string>

class CustomButton;
class Graph1DSignalTab;
class QComboBox;
class QGroupBox;
class QPushButton;
class QTabWidget;

class MainMenuWidget : public QWidget {
    Q_OBJECT
  public:
    // `sample_units`: the signal panels start in samples and bins (true) or seconds and hertz.
    MainMenuWidget(uint64_t window_id, bool sample_units, channel_configs_t& channel_configs, QWidget* parent);

    // The channel pages of every board of every given system, in both panels. Time domain: one
    // page per channel output with ids from 1; FFT: the on-board outputs with ids from 1, then
    // their CPU FFT twins (labels with "'") with the ids after them, per system.
    void add_system_tabs(const systems_map_t& systems);
    // A record viewer's pages: `channels` channels of `outputs_per_channel` outputs, filed as
    // board 1 of system 0.
    void add_record_tabs(uint32_t channels, uint32_t outputs_per_channel);
    void remove_system_tabs(uint32_t system_id);
    void select_system(uint32_t system_id);
    // Button states while acquiring: `trig_mode` is the selected system's applied trigger mode.
    void acquisition_started(int trig_mode);
    void acquisition_stopped();
    bool loop_checked() const;
    void set_fft_kind(const std::string& kind);
    void update_graph_view(const update_graph_view_t& view);
    void update_references(const std::map<uint8_t, bool>& time_domain, const std::map<uint8_t, bool>& fft);
    void update_output_visibility(const Display_configuration& display);
    // A channel's colour or label changed (`index` its position, from 0) or a reference's
    // (`index` 248 + the reference's number - 1): the tab bars follow.
    void on_channel_config_changed(int index);

    uint32_t system_id() const { return m_system_id; }
    QGroupBox* acquire_group() const { return m_acquire_group; }
    QGroupBox* trigger_group() const { return m_trigger_group; }
    QPushButton* loop_button() const { return m_loop_button; }
    QPushButton* single_button() const { return m_single_button; }
    QPushButton* stop_button() const { return m_stop_button; }
    QPushButton* acquire_settings_button() const;
    QPushButton* force_button() const;
    QPushButton* trigger_settings_button() const;
    QComboBox* trigger_mode() const { return m_trigger_mode; }
    QTabWidget* signal_tabs() const { return m_signal_tabs; }
    Graph1DSignalTab* time_domain_tab() const { return m_time_domain_tab; }
    Graph1DSignalTab* fft_tab() const { return m_fft_tab; }

  signals:
    void notify_channel_configs_changed();

  private:
    // Tabs for every output of the systems' boards; outputs_per_channel 0 takes each board's from its kind.
    void add_system_tabs(const systems_map_t& systems, uint32_t outputs_per_channel);
    void publish_command(int32_t command) const;
    void on_trigger_mode_selected(int index);
    void on_trigger_configuration_changed(const trig_conf_t& notice);

    QGroupBox* m_acquire_group = nullptr;
    QGroupBox* m_trigger_group = nullptr;
    QPushButton* m_loop_button = nullptr;
    QPushButton* m_single_button = nullptr;
    QPushButton* m_stop_button = nullptr;
    CustomButton* m_force_button = nullptr;
    QTabWidget* m_signal_tabs = nullptr;
    Graph1DSignalTab* m_time_domain_tab = nullptr;
    Graph1DSignalTab* m_fft_tab = nullptr;
    uint32_t m_system_id = 0;
    uint64_t m_window_id = 0;
    channel_configs_t& m_channel_configs;

    QComboBox* m_trigger_mode = nullptr;
    CustomButton* m_acquire_settings_button = nullptr;
    CustomButton* m_trigger_settings_button = nullptr;
};

// The horizontal unit the sidebar starts with for a clock type: seconds and hertz for the
// internal clock and the two 10 MHz reference clocks (1, 7, 8), samples and bins otherwise,
// since an external clock's rate is not known.
bool sidebar_sample_units(qvx::clock_source_t clock_type);
