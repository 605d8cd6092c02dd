// The record viewer: an Orvane that shows loaded records instead of acquiring them. It has the
// display pages, the graphs and their docks, and read-only pages of the recorded processing;
// nothing in it talks to a board, starts an acquisition or writes a settings file.
#include "shell/main_window.h"

#include "acquisition/hud_widget.h"
#include "board/capabilities.h"
#include "board/input_ranges.h"
#include "config/configuration_pages.h"
#include "config/configuration_section_widget.h"
#include "config/cpu_fft_conf_widget.h"
#include "config/display_conf_widget.h"
#include "config/fft_conf_widget.h"
#include "config/fft_domain.h"
#include "config/gpu_conf_widget.h"
#include "config/page_tree.h"
#include "display/host_buffers.h"
#include "display_manager/display_manager_widget.h"
#include "display_manager/system_channels.h"
#include "model/buffer.h"
#include "model/channel_configs.h"
#include "model/checked_map.h"
#include "model/json_archive.h"
#include "model/text_aliases.h"
#include "model/typed_hub.h"
#include "records/record_common.h"
#include "records/record_loading.h"
#include "records/save_records_widget.h"
#include "shell/acquisition_controller.h"
#include "shell/board_tools_controller.h"
#include "shell/display_controller.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window_form.h"
#include "shell/records_controller.h"
#include "shell/settings_files.h"
#include "shell/window_texts.h"

#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>

#include <spdlog/spdlog.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Viewer windows are numbered from 1 (the live window is 0); the GUI thread alone counts.
uint64_t viewer_next_window_id() {
    static uint64_t counter = 0;
    return ++counter;
}

// The colours and labels of the live window's file, read without taking the file over: a
// viewer never writes it.
std::unique_ptr<channel_configs_t> viewer_channel_configs(const std::string& path) {
    auto configs = std::make_unique<channel_configs_t>();
    const auto text = json_archive::settings_file_text(path);
    if (!text)
        return configs;
    try {
        read_channel_configs(*text, *configs);
    } catch (const std::exception& error) {
        // What was read before the fault stays; the viewer shows the rest in default colours.
        spdlog::warn("Record viewer: the channel settings of {} could not be read whole: {}", path, error.what());
    }
    return configs;
}

bool viewer_samples_axis(const Clock_configuration& clock) {
    return sidebar_sample_units(clock.clock_type);
}

// The recorded channels: the enabled channels of every board of the system.
uint32_t viewer_display_channels(const Buffer& first) {
    return uint32_t(first.enabled_channel_count()) * uint32_t(std::max(first.boards_in_system, 0));
}

uint32_t viewer_outputs_per_channel(const Buffer& first) {
    return uint32_t(qvu::records_per_trigger(first.board.kind));
}

// Every channel output is a trace of each graph, and the frequency-domain graph draws each twice
// (on-board and CPU FFT); the trace ids below the references' must name them all. A description
// counting more boards than any system has would otherwise build pages without end.
void viewer_check_channel_count(const Buffer& first) {
    constexpr uint64_t trace_ids = 247; // 248 to 251 name the references
    const uint64_t outputs = uint64_t(first.enabled_channel_count()) * uint64_t(std::max(first.boards_in_system, 0)) *
                             viewer_outputs_per_channel(first);
    if (2 * outputs > trace_ids)
        throw std::runtime_error(
            orvane_tr("The records hold %1 channel outputs (%2 boards); a viewer shows at most %3.")
                .arg(outputs)
                .arg(first.boards_in_system)
                .arg(trace_ids / 2)
                .toStdString());
}

// The sidebar shows which 1-D graphs are on and which references they draw.
void viewer_sidebar_follows(MainMenuWidget* menu, const Display_configuration& display) {
    if (!menu)
        return;
    menu->update_output_visibility(display);
    menu->update_references(display.td.show_references, display.dsp1d.show_references);
}

} // namespace

Orvane::Orvane(std::vector<std::shared_ptr<Buffer>> buffers, std::string name, QWidget* parent)
    : Orvane(std::move(buffers), std::move(name), parent, window_settings_t::process_defaults()) {}

Orvane::Orvane(std::vector<std::shared_ptr<Buffer>> buffers, std::string name, QWidget* parent,
               window_settings_t settings)
    : QMainWindow(parent), m_ui(std::make_unique<Ui_Orvane>()), m_hud(std::make_shared<Hud_widget>()),
      m_settings(std::move(settings)), m_record_viewer(true) {
    if (buffers.empty() || !buffers.front())
        throw std::runtime_error(orvane_tr("No records were loaded.").toStdString());
    m_window_id = viewer_next_window_id();
    make_acquisition();
    make_records();
    make_display(viewer_channel_configs(m_settings.channel_configs_file));
    try {
        const Buffer& first = *buffers.front();
        viewer_check_channel_count(first);
        setStyleSheet("QToolTip {background-color: white}");
        m_ui->setupUi(this);
        for (QMenu* menu : {m_ui->menuFile, m_ui->menuTools, m_ui->menuHelp, m_ui->menuInput, m_ui->menuBenchmarks,
                            m_ui->menuDebugging})
            if (menu)
                menu->menuAction()->setVisible(false);
        for (QAction* action :
             {m_ui->actionFeedback, m_ui->actionSystem, m_ui->actionAcquireOptions, m_ui->actionTrigger,
              m_ui->actionClock, m_ui->actionSave, m_ui->actionLoad, m_ui->actionLoadDefault,
              m_ui->actionChangeLanguage, m_ui->actionConfigureDisplayEngine})
            if (action)
                action->setVisible(false);
        // Hidden actions keep their shortcuts: nothing that acquires, saves or loads may fire.
        for (QAction* action : {m_ui->actionAcquireOn,      m_ui->actionAcquireOff,
                                m_ui->actionSave,           m_ui->actionLoad,
                                m_ui->actionLoadDefault,    m_ui->actionSave_Records,
                                m_ui->actionLoad_Records,   m_ui->actionAutoRestart,
                                m_ui->actionForce_Trigger,  m_ui->actionAcquireToFile,
                                m_ui->actionStreamToMemory, m_ui->actionExit,
                                m_ui->actionBusBenchmark,   m_ui->actionManagedBuffersBenchmark,
                                m_ui->actionDiskBenchmark,  m_ui->actionEnableQVXApiLog,
                                m_ui->actionClearQVXApiLog, m_ui->actionPowerMonitor,
                                m_ui->actionSystem,         m_ui->actionAcquireOptions,
                                m_ui->actionTrigger,        m_ui->actionClock,
                                m_ui->actionAuxIO})
            if (action) {
                action->setEnabled(false);
                action->setShortcut({});
            }
        text_aliases::load(ui_label_table());
        make_board_tools(); // none of its tools is built: a viewer reaches no board

        build_viewer_pages(buffers);

        m_current_system_id = 0;
        m_config = HostNode<Config_types>{};
        m_config.systems[0].clock = first.config.clock;
        m_config.systems[0].cpufft = first.config.cpufft;
        const bool samples_axis = viewer_samples_axis(first.config.clock);

        // The signal section of the sidebar alone, with a page per recorded channel output. Built
        // before the graphs: its horizontal list publishes its first entry while it is filled.
        m_main_menu = new MainMenuWidget(m_window_id, samples_axis, m_display->channel_configs(), this);
        m_main_menu->acquire_group()->hide();
        m_main_menu->trigger_group()->hide();
        m_main_menu->add_record_tabs(viewer_display_channels(first), viewer_outputs_per_channel(first));
        m_main_menu->select_system(0);
        if (first.config.acquire.mode == Acquisition_mode::fpga_fft)
            m_main_menu->set_fft_kind("FPGA FFT");
        else if (first.config.acquire.mode == Acquisition_mode::gpu)
            m_main_menu->set_fft_kind("GPU FFT");

        const auto engine = read_display_engine_file(m_settings.display_engine_file, [](rendererBackend b, uint32_t i) {
            return getDeviceName(b, i) != nullptr;
        });
        m_display_backend = engine.backend;
        m_display_device_index = engine.device_index;

        // The lanes and the time axis are laid out before the graphs are built: the graphs start
        // with them and publish them, and the sidebar and the display page show them.
        m_config.display = m_viewer_pages->display.get_config();
        init_viewer_display(m_config, buffers);
        m_viewer_pages->display.set_config(m_config.display);
        hub::subscribe<notification_t::graph_view_updated>(this, &Orvane::on_updated_graph_view, 0, m_window_id);
        build_layout(to_display_configuration(m_config.display));
        connect_display_reactions();

        hub::publish<notification_t::autoscale_requested>(autoscale_channel_t{1, -1}, 0, m_window_id);
        register_buffer_metatypes();
        connect(this, &Orvane::displayFrame, m_display_manager, &DisplayManagerWidget::onFrameAcquired,
                Qt::QueuedConnection);
        connect(m_main_menu, &MainMenuWidget::notify_channel_configs_changed, this, &Orvane::on_channel_configs_changed,
                Qt::QueuedConnection);
        m_display_manager->onSetSampleRate(uint64_t(record_sample_rate_hz(first)));

        setWindowTitle(QCoreApplication::applicationName() + QString::fromUtf8("®") + orvane_tr("Data viewer - ") +
                       QString::fromStdString(name));
        hub::publish<notification_t::horizontal_units_changed>(samples_axis, 0, m_window_id);
        // A change of units centres the graphs on 0, and the window keeps the views they publish:
        // the records are laid out again.
        init_viewer_display(m_config, buffers);
        emit displayConfigChanged(to_display_configuration(m_config.display));

        const Display_configuration display = to_display_configuration(m_config.display);
        m_display->place_docks(display);
        viewer_sidebar_follows(m_main_menu, display);
        m_constructing = false;
        emit displayFrame(buffers, true);
    } catch (...) {
        // Half built: nothing of it may stay registered where the live window would find it.
        release_viewer();
        throw;
    }
}

void Orvane::release_viewer() {
    // A viewer leaves the hub's other entries, the alias tables and every file alone.
    notifier::instance().erase_window(m_window_id);
    m_records->abandon_load();
    m_ui.reset();
    // The display manager shares the heads-up display, which is also a child of the window: it
    // goes first, as in the live window.
    disconnect(this, nullptr, nullptr, nullptr);
    delete m_display_manager;
    m_display_manager = nullptr;
}

void Orvane::build_viewer_pages(const std::vector<std::shared_ptr<Buffer>>& buffers) {
    const Buffer& first = *buffers.front();
    const Board board = first.board;
    m_viewer_pages = std::make_unique<HostPages>();
    auto* display = new DisplayConfWidget(system_channels_t::from_board_type(board.kind, first.boards_in_system),
                                          m_window_id, this);
    m_viewer_pages->display = {display, display->td_widget, display->dsp1d_widget, display->dsp2d_widget};

    SystemPages& system = m_viewer_pages->systems[0];
    system.cpufft = new CpuFftConfWidget(board, this, m_window_id);
    system.cpufft->set_config(first.config.cpufft);
    const auto mode = first.config.acquire.mode;
    m_ui->actionCPUFFT->setVisible(mode == Acquisition_mode::time_domain);

    if (mode == Acquisition_mode::gpu) {
        system.gpu = new GpuConfWidget(board, this, m_window_id);
        system.gpu->set_config(first.config.gpu);
        system.gpu->setEnabled(false);
    }
    m_ui->actionQVX_GPU->setVisible(system.gpu != nullptr);

    if (mode == Acquisition_mode::fpga_fft && !first.config.ffts.empty()) {
        auto* fft = new FftConfWidget(FFTDomain(board), this, m_window_id);
        fft->set_config(first.config.ffts.begin()->second);
        fft->setEnabled(false);
        system.ffts[0] = fft;
    }
    m_ui->actionFFT->setVisible(!system.ffts.empty());

    for (ConfigurationSectionWidget* page :
         std::initializer_list<ConfigurationSectionWidget*>{display, system.cpufft}) {
        page->hide();
        connect(page, &ConfigurationSectionWidget::configOk, this, [this, page] {
            apply_viewer_pages();
            page->hide();
        });
        connect(page, &ConfigurationSectionWidget::configApply, this, &Orvane::apply_viewer_pages);
        connect(page, &ConfigurationSectionWidget::configCancel, this, [this, page] {
            m_viewer_pages->display.set_config(m_config.display);
            m_viewer_pages->systems[0].cpufft->set_config(m_config.systems[0].cpufft);
            page->hide();
        });
    }
    if (system.gpu)
        system.gpu->hide();
    for (const auto& [id, fft] : system.ffts)
        fft->hide();
}

void Orvane::apply_viewer_pages() {
    if (!m_viewer_pages || m_constructing)
        return;
    m_config.display = m_viewer_pages->display.get_config();
    m_config.systems[0].cpufft = m_viewer_pages->systems[0].cpufft->get_config();
    // The records are computed again with the CPU FFT settings the user chose.
    if (m_display_manager)
        for (const auto& buffer : m_display_manager->held_frame.buffers)
            if (buffer)
                buffer->set_cpu_fft_configuration(m_config.systems[0].cpufft);
    onDisplayConfigChanged(to_display_configuration(m_config.display));
    emit configApplied();
}

void Orvane::init_viewer_display(HostNode<Config_types>& tree, const std::vector<std::shared_ptr<Buffer>>& buffers) {
    const Buffer& first = *buffers.front();
    const int64_t outputs = viewer_outputs_per_channel(first);
    const int64_t c = int64_t(viewer_display_channels(first)) * outputs;
    const int64_t n = c / outputs;
    auto& view = tree.display.td.config_1d.graph_view;
    if (c > 0) {
        // The span of channel 1 of board 1, enabled or not.
        const Channel_configuration& channel = checked_at(checked_at(first.config.boards, 1u).channels, 1);
        const double span = qvx::get_input_range_pkpk(channel.range);
        const double s = nice_scale(double(c) * span, 8);
        for (int64_t i = 0; i < c && i < 256; ++i) {
            auto& lane = view.vertical[static_cast<uint8_t>(i + 1)];
            lane.scaling = s;
            lane.offset = s / (2.0 * double(n)) - s / 2.0 + double(i) * s / double(n);
        }
    }
    const auto& clock = first.config.clock;
    const double rate =
        !viewer_samples_axis(clock) && clock.internal_clock_freq_hz != 0 ? double(clock.internal_clock_freq_hz) : 1.0;
    const double t = first.config.acquire.record_length / rate;
    view.horizontal_scaling = nice_scale(t, 10);
    view.horizontal_offset = t / 2;
}
