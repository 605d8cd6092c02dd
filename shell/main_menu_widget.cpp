// The main window's sidebar.

#include "shell/main_menu_widget.h"

#include "board/capabilities.h"
#include "graphs/channel_colors.h"
#include "model/typed_hub.h"
#include "shell/channel_vertical_div_tab.h"
#include "shell/graph_1d_signal_tab.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The button has an icon and no text. A checkable one stays pressed after a click until
// acquisition_stopped() unchecks it; the parent owns it.
QPushButton* main_menu_icon_button(const char* icon, bool checkable, QWidget* parent) {
    auto* button = new QPushButton(QIcon(icon), {}, parent);
    button->setCheckable(checkable);
    return button;
}

QGroupBox* main_menu_group(const QString& title, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    group->setFlat(true);
    group->setEnabled(true);
    return group;
}

// One channel output as the walk over a system's boards meets it.
struct main_menu_output_t {
    // The channel in the key is counted through the whole system, not within its board.
    channel_tab_key_t key;
    std::string label;
    uint8_t colour_number; // the output's place in the system, from 1
};

// The outputs of one system in board and channel order; a board's channels deliver as many outputs
// as its kind has records per trigger, unless the caller gives the count.
std::vector<main_menu_output_t> main_menu_system_outputs(uint32_t system_id, const std::map<uint32_t, Board>& boards,
                                                         uint32_t outputs_per_channel) {
    std::vector<main_menu_output_t> outputs;
    // Not reset between boards: two boards of two channels each number their channels 1, 2, 3 and
    // 4.
    uint32_t channels_seen = 0;
    for (const auto& [board_id, board] : boards) {
        // A count of 0 stands for "ask the board's kind", so boards of different kinds in one
        // system can have different numbers of outputs per channel.
        const uint32_t per_channel =
            outputs_per_channel ? outputs_per_channel : uint32_t(qvu::records_per_trigger(board.kind));
        for (uint32_t channel = 0; channel < board.channel_count; ++channel) {
            const uint32_t c = ++channels_seen;
            // With one output per channel, channel 3 is labelled "3"; with two, its outputs are
            // "3.0" and "3.1".
            for (uint32_t o = 0; o < per_channel; ++o) {
                const std::string label =
                    per_channel == 1 ? std::to_string(c) : std::to_string(c) + "." + std::to_string(o);
                // The size is read before the new entry is in, so the first output gets colour
                // number 1.
                outputs.push_back({{system_id, board_id, c}, label, uint8_t(outputs.size() + 1)});
            }
        }
    }
    return outputs;
}

} // namespace

bool sidebar_sample_units(qvx::clock_source_t clock_type) {
    using qvx::clock_source_t;
    // Written as exclusions: a clock type not named here starts in samples.
    return clock_type != clock_source_t::internal && clock_type != clock_source_t::external_10mhz_ref &&
           clock_type != clock_source_t::internal_10mhz_ref;
}

// Builds the three sections from top to bottom. The channel configurations are kept by reference
// and must outlive the widget.
MainMenuWidget::MainMenuWidget(uint64_t window_id, bool sample_units, channel_configs_t& channel_configs,
                               QWidget* parent)
    : QWidget(parent), m_window_id(window_id), m_channel_configs(channel_configs) {
    auto* layout = new QVBoxLayout(this);

    m_acquire_group = main_menu_group(tr("Acquire"), this);
    auto* acquire = new QHBoxLayout(m_acquire_group);
    acquire->setSpacing(3);
    m_loop_button = main_menu_icon_button(":/res/start_loop.png", true, m_acquire_group);
    m_loop_button->setFocus();
    m_single_button = main_menu_icon_button(":/res/start.png", true, m_acquire_group);
    m_single_button->setFocus();
    m_stop_button = main_menu_icon_button(":/res/stop.png", false, m_acquire_group);
    m_stop_button->setEnabled(false);
    m_acquire_settings_button = new CustomButton("...", m_acquire_group);
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_loop_button, m_single_button, m_stop_button, m_acquire_settings_button})
        acquire->addWidget(w);
    // Both start buttons send command 0, so the command alone does not tell a loop from a single
    // run; loop_checked() does. Stop sends 1, Force 2, and the two "..." buttons 3 for acquisition
    // and 4 for the trigger.
    connect(m_loop_button, &QPushButton::clicked, this, [this] { publish_command(0); });
    connect(m_single_button, &QPushButton::clicked, this, [this] { publish_command(0); });
    connect(m_stop_button, &QPushButton::clicked, this, [this] { publish_command(1); });
    connect(m_acquire_settings_button, &QPushButton::clicked, this, [this] { publish_command(3); });
    layout->addWidget(m_acquire_group);

    m_trigger_group = main_menu_group(tr("Trigger"), this);
    auto* trigger = new QHBoxLayout(m_trigger_group);
    trigger->setSpacing(3);
    m_trigger_mode = new QComboBox(m_trigger_group);
    m_trigger_mode->addItem(tr("Automatic"));
    m_trigger_mode->addItem(tr("Normal"));
    m_force_button = new CustomButton(tr("Force"), m_trigger_group);
    m_force_button->setEnabled(false);
    m_trigger_settings_button = new CustomButton("...", m_trigger_group);
    trigger->addWidget(m_trigger_mode);
    trigger->addWidget(m_force_button);
    trigger->addWidget(m_trigger_settings_button);
    // Connected after the two modes are in the list: the first item added to an empty combo box
    // changes its current index, which would publish a mode nobody chose.
    connect(m_trigger_mode, &QComboBox::currentIndexChanged, this, &MainMenuWidget::on_trigger_mode_selected);
    connect(m_force_button, &QPushButton::clicked, this, [this] { publish_command(2); });
    connect(m_trigger_settings_button, &QPushButton::clicked, this, [this] { publish_command(4); });
    hub::subscribe<notification_t::trigger_configuration_changed>(
        this, &MainMenuWidget::on_trigger_configuration_changed, 0, window_id);
    layout->addWidget(m_trigger_group);

    m_signal_tabs = new QTabWidget(this);
    m_time_domain_tab = new Graph1DSignalTab(window_id, Graph_type::time_domain, sample_units, channel_configs, this);
    m_fft_tab = new Graph1DSignalTab(window_id, Graph_type::frequency_domain, sample_units, channel_configs, this);
    // The order of the two tabs matters: update_output_visibility() addresses them by position, 0
    // for time domain and 1 for FFT.
    m_signal_tabs->addTab(m_time_domain_tab, tr("Time Domain"));
    m_signal_tabs->addTab(m_fft_tab, tr("FFT"));
    layout->addWidget(new QLabel(tr("Signal"), this));
    layout->addWidget(m_signal_tabs);
}

// This getter and the next two are defined here because the header only declares CustomButton:
// turning its pointer into a QPushButton* needs the complete class.
QPushButton* MainMenuWidget::acquire_settings_button() const {
    return m_acquire_settings_button;
}
QPushButton* MainMenuWidget::force_button() const {
    return m_force_button;
}
QPushButton* MainMenuWidget::trigger_settings_button() const {
    return m_trigger_settings_button;
}

// Sent under this window's id, so that with several windows open the command can be told apart
// from another sidebar's.
void MainMenuWidget::publish_command(int32_t command) const {
    hub::publish<notification_t::main_menu_signal>(main_menu_signal_t{command, 0, false}, 0, m_window_id);
}

// Runs for a choice by the user and for an index set by on_trigger_configuration_changed() alike.
// A negative index means that no entry is selected, which is no mode to publish.
void MainMenuWidget::on_trigger_mode_selected(int index) {
    if (index < 0)
        return;
    hub::publish<notification_t::trigger_mode_changed>(trig_mode_t(index), m_system_id, m_window_id);
    // The single-start button is disabled from acquisition_started() to acquisition_stopped() and
    // so serves as the mark of a running acquisition. Outside one, Force stays disabled whatever
    // the mode.
    if (!m_single_button->isEnabled())
        m_force_button->setEnabled(index == int(trig_mode_t::normal));
}

// Takes the mode over from the trigger page. The box shows the selected system only, so a notice
// for another system is dropped.
void MainMenuWidget::on_trigger_configuration_changed(const trig_conf_t& notice) {
    // A mode the list does not offer would empty it and send the page a mode of -1.
    if (notice.system_id != m_system_id || int(notice.trig_mode) < 0 ||
        int(notice.trig_mode) >= m_trigger_mode->count())
        return;
    // The change comes back through on_trigger_mode_selected(), which publishes it and updates
    // Force. A notice repeating the same mode changes no index, so the exchange between page and
    // box ends there.
    m_trigger_mode->setCurrentIndex(int(notice.trig_mode)); // publishes only a real change
}

void MainMenuWidget::add_system_tabs(const systems_map_t& systems) { add_system_tabs(systems, 0); }

void MainMenuWidget::add_system_tabs(const systems_map_t& systems, uint32_t outputs_per_channel) {
    for (const auto& [system_id, boards] : systems) {
        const auto outputs = main_menu_system_outputs(system_id, boards, outputs_per_channel);
        auto colour = [this](const main_menu_output_t& o) {
            return get_channel_color(m_channel_configs, o.colour_number, std::nullopt);
        };
        // The ids start again at 1 for each system and each panel; only the CPU FFT twins carry on
        // counting.
        uint8_t id = 1;
        for (const auto& o : outputs)
            m_time_domain_tab->add_channel_tab(o.key, o.label, colour(o), id++);
        // The on-board FFT outputs, then their CPU FFT twins with the ids after them; the panel
        // files both per board, so each board's list holds its on-board outputs, then its twins.
        id = 1;
        // With outputs "1" and "2", the on-board pages get ids 1 and 2, and their twins "1'" and
        // "2'" get 3 and 4.
        for (const auto& o : outputs)
            m_fft_tab->add_channel_tab(o.key, o.label, colour(o), id++);
        for (const auto& o : outputs)
            m_fft_tab->add_channel_tab(o.key, o.label + "'", colour(o), id++);
    }
}

// Makes up a board so that a record goes through the same path as real systems. The board's kind
// is left unset, which does no harm because the output count is given.
void MainMenuWidget::add_record_tabs(uint32_t channels, uint32_t outputs_per_channel) {
    Board board;
    board.system_id = 0;
    board.board_id = 1;
    board.channel_count = channels;
    // A count other than 2 is taken as 1. A 0 must not be passed on, since it would have the count
    // looked up from the kind.
    add_system_tabs({{0, {{1, board}}}}, outputs_per_channel == 2 ? 2 : 1);
}

void MainMenuWidget::remove_system_tabs(uint32_t system_id) {
    m_time_domain_tab->remove_system(system_id);
    m_fft_tab->remove_system(system_id);
}

// The id kept here is the one later trigger modes are published under and trigger notices are
// compared with.
void MainMenuWidget::select_system(uint32_t system_id) {
    m_system_id = system_id;
    m_time_domain_tab->select_system(system_id);
    m_fft_tab->select_system(system_id);
}

// Stop is enabled before it is given the focus, because a disabled widget does not accept it. Mode
// 0 is the list's first entry, Automatic, where Force has no use; any other mode enables it.
void MainMenuWidget::acquisition_started(int trig_mode) {
    m_stop_button->setEnabled(true);
    m_single_button->setEnabled(false);
    m_loop_button->setEnabled(false);
    m_stop_button->setFocus();
    m_force_button->setEnabled(trig_mode != 0);
}

// Unchecks both start buttons, which their click left pressed. setChecked() does not emit clicked,
// so no command goes out. The single-start button is enabled before it takes the focus.
void MainMenuWidget::acquisition_stopped() {
    m_single_button->setEnabled(true);
    m_single_button->setChecked(false);
    m_loop_button->setEnabled(true);
    m_loop_button->setChecked(false);
    m_stop_button->setEnabled(false);
    m_single_button->setFocus();
    m_force_button->setEnabled(false);
}

bool MainMenuWidget::loop_checked() const {
    return m_loop_button->isChecked();
}

void MainMenuWidget::set_fft_kind(const std::string& kind) {
    m_fft_tab->set_fft_kind(kind);
}

// A view of another graph type matches neither panel and is ignored.
void MainMenuWidget::update_graph_view(const update_graph_view_t& view) {
    if (view.graph_type == int32_t(Graph_type::time_domain))
        m_time_domain_tab->update_graph_view(view.view);
    else if (view.graph_type == int32_t(Graph_type::frequency_domain))
        m_fft_tab->update_graph_view(view.view);
}

void MainMenuWidget::update_references(const std::map<uint8_t, bool>& time_domain, const std::map<uint8_t, bool>& fft) {
    m_time_domain_tab->update_references(time_domain);
    m_fft_tab->update_references(fft);
}

void MainMenuWidget::update_output_visibility(const Display_configuration& display) {
    // Read before the tabs change, since hiding or showing one can move the selection. It is put
    // back below if that tab is still visible.
    const int current = m_signal_tabs->currentIndex();
    m_fft_tab->update_output_visibility(display);
    m_signal_tabs->setTabVisible(0, display.td.show_output);
    // One tab serves both the on-board and the CPU FFT, so it stays as long as either is shown.
    m_signal_tabs->setTabVisible(1, display.dsp1d.show_dsp_output || display.dsp1d.show_cpu_dsp_output);
    if (current >= 0 && m_signal_tabs->isTabVisible(current))
        m_signal_tabs->setCurrentIndex(current);
}

void MainMenuWidget::on_channel_config_changed(int index) {
    // Indexes from 248 up are references: 250 gives r = 2, which is reference 3 and key 3 in the
    // label maps.
    if (index > 247) {
        const int r = index - 248;
        m_time_domain_tab->refresh_reference_colour(r);
        m_fft_tab->refresh_reference_colour(r);
        // Titles are refreshed only where a label is stored; the colour is refreshed in either
        // case.
        if (m_channel_configs.refs_td_label.count(uint8_t(r + 1)))
            m_time_domain_tab->refresh_reference_title(r);
        if (m_channel_configs.refs_dsp_label.count(uint8_t(r + 1)))
            m_fft_tab->refresh_reference_title(r);
    } else {
        const int p = index;
        const auto k = uint8_t(p + 1);
        // The number of time-domain pages is the distance from an on-board FFT page to its CPU
        // twin. With 4 pages, position 1 recolours pages 1 and 5 of the FFT panel.
        const int t = m_time_domain_tab->channel_tabs()->count();
        const rgb_color_t colour = get_channel_color(m_channel_configs, k, std::nullopt);
        set_tab_colour(m_time_domain_tab->channel_tabs(), p, colour);
        set_tab_colour(m_fft_tab->channel_tabs(), p, colour);
        set_tab_colour(m_fft_tab->channel_tabs(), p + t, colour);
        // find() rather than operator[], which would store an empty label for a channel that has
        // none. Such a channel keeps its title.
        if (const auto label = m_channel_configs.channels_label.find(k);
            label != m_channel_configs.channels_label.end()) {
            m_time_domain_tab->set_channel_tab_title(p, label->second);
            m_fft_tab->set_channel_tab_title(p, label->second);
            m_fft_tab->set_channel_tab_title(p + t, label->second + "'");
        }
    }
    // Sent for channels and references alike, after the tab bars have been updated.
    emit notify_channel_configs_changed();
}

#include "moc_main_menu_widget.cpp"
