// The configuration of a live window: applying the pages' tree, Cancel, the configuration files
// and the adaptation to the acquisition mode.
#include "shell/configuration_controller.h"

#include "board/capabilities.h"
#include "board/gpu_bindings.h"
#include "config/configuration_section_widget.h"
#include "config/cpu_fft_conf_widget.h"
#include "config/display_conf_widget.h"
#include "config/fft_conf_widget.h"
#include "config/gpu_conf_widget.h"
#include "config/page_tree.h"
#include "display_manager/display_1d_conf_widgets.h"
#include "display_manager/dsp2d_display_conf_widget.h"
#include "model/explained_error.h"
#include "model/json_archive.h"
#include "model/notifier.h"
#include "model/typed_hub.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/save_file_dialog.h"
#include "shell/default_display_layout.h"
#include "shell/main_menu_widget.h"
#include "shell/regrouped_configuration.h"
#include "shell/window_texts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

// The key of each channel of the system's boards, counted through the system from 1 (board by
// board, a board's channels in ascending id), to whether it is enabled.
std::map<uint8_t, bool> configuration_channel_map(const HostNode<Config_types>& tree, uint32_t system_id) {
    std::map<uint8_t, bool> map;
    const auto system = tree.systems.find(system_id);
    if (system == tree.systems.end())
        return map;
    for (const auto& [board_id, board] : system->second.boards) {
        const auto per_board = static_cast<uint32_t>(board.channels.size());
        uint32_t index = 0;
        for (const auto& [channel_id, channel] : board.channels) {
            map[static_cast<uint8_t>((board_id - 1) * per_board + index + 1)] = channel.enable;
            ++index;
        }
    }
    return map;
}

// The GPU processing counts as usable only when its three libraries load (the first that does
// not ends the test).
bool configuration_gpu_usable() {
    return RTQVX_CUDA() == 0 && RTQVX_GPU() == 0 && RTQVX_CUDA_OCT() == 0;
}

void configuration_show_box(QCheckBox* box, bool uncheck, bool enabled, const QString& text, const QString& tip) {
    if (!box)
        return;
    if (uncheck)
        box->setChecked(false);
    box->setEnabled(enabled);
    box->setText(text);
    box->setToolTip(tip);
}

// `why`: the file and what is wrong with it, below the box's own text.
void configuration_warn_invalid_file(QWidget* parent, const QString& why) {
    ui::message(parent, ui::message_kind::warning, orvane_tr("Load configuration"),
                QCoreApplication::translate("QObject", "Error while opening configuration file. Please make sure "
                                                       "that configuration file is valid.") +
                    "\n\n" + why,
                QMessageBox::Ok);
}

// The start-up box for a refused stored configuration: why (not JSON, not readable as a
// configuration, or not fitting this computer's boards, with the file and what is wrong) and
// where the file was kept.
QString configuration_rejection_text(const ConfigurationPages::stored_rejection_t& rejection) {
    using kind_t = ConfigurationPages::stored_rejection_t::kind_t;
    const QString reason = QString::fromStdString(rejection.reason);
    QString why;
    switch (rejection.kind) {
    case kind_t::not_json: why = orvane_tr("The stored configuration is not a JSON file: %1.").arg(reason); break;
    case kind_t::unreadable: why = orvane_tr("The stored configuration cannot be read: %1.").arg(reason); break;
    case kind_t::unfit:
        why = orvane_tr("The stored configuration does not fit this computer's boards: %1.").arg(reason);
        break;
    }
    if (rejection.kept.empty())
        return why + " " + orvane_tr("It could not be kept and was removed; the default configuration is used.");
    return why + " " +
           orvane_tr("It was kept as %1 and the default configuration is used.")
               .arg(QString::fromStdString(rejection.kept.string()));
}

} // namespace

fft_output_boxes_t fft_output_boxes(bool dsp_module, bool gpu_usable, Acquisition_mode mode, bool multiple_outputs) {
    fft_output_boxes_t boxes;
    QString kind;
    QString tip;
    bool set_tip = false;
    if (mode == Acquisition_mode::time_domain) {
        boxes.uncheck_1d = boxes.uncheck_2d = true;
        boxes.enabled_1d = boxes.enabled_2d = false;
        set_tip = true;
        if (dsp_module && gpu_usable) {
            kind = orvane_tr("FPGA or GPU FFT");
            tip = orvane_tr("Select acquisition mode 'On-FPGA FFT' or 'QVX-GPU' to enable this option.");
        } else if (dsp_module) {
            kind = orvane_tr("FPGA FFT");
            tip = orvane_tr("Select acquisition mode 'On-FPGA FFT' to enable this option.");
        } else if (gpu_usable) {
            kind = orvane_tr("GPU FFT");
            tip = orvane_tr("Select acquisition mode 'QVX-GPU' to enable this option.");
        } else {
            kind = orvane_tr("FFT");
            tip = orvane_tr("This option cannot be enabled because acquisition modes 'QVX-GPU' and "
                            "'On-FPGA FFT' are unavailable.");
        }
    } else {
        boxes.enabled_1d = boxes.enabled_2d = true;
    }
    if (set_tip)
        boxes.tip_1d = boxes.tip_2d = tip;
    if (multiple_outputs) {
        boxes.uncheck_2d = true;
        boxes.enabled_2d = false;
        boxes.tip_2d = orvane_tr("2D DSP data not supported for boards with multiple outputs per channel.");
    }
    if (mode == Acquisition_mode::fpga_fft) {
        kind = orvane_tr("FPGA FFT");
        boxes.fft_kind = "FPGA FFT";
        if (gpu_usable)
            boxes.tip_1d = boxes.tip_2d = orvane_tr("To show GPU FFT instead, select acquisition mode 'QVX-GPU'.");
    } else if (mode == Acquisition_mode::gpu) {
        kind = orvane_tr("GPU FFT");
        boxes.fft_kind = "GPU FFT";
        if (dsp_module)
            boxes.tip_1d = boxes.tip_2d = orvane_tr("To show FPGA FFT instead, select acquisition mode 'On-FPGA FFT'.");
    }
    boxes.text_1d = orvane_tr("Show ") + kind;
    boxes.text_2d = orvane_tr("Show 2D ") + kind;
    return boxes;
}

ConfigurationController::ConfigurationController(QWidget* window, const uint64_t& window_id,
                                                 const systems_map_t& board_map, const uint32_t& current_system_id,
                                                 calls_t calls)
    : m_window(window), m_window_id(window_id), m_board_map(board_map), m_current_system_id(current_system_id),
      m_calls(std::move(calls)) {}

ConfigurationController::~ConfigurationController() = default;

void ConfigurationController::build_pages(host_info_t host) {
    m_pages = std::make_unique<ConfigurationPages>(m_board_map, m_window, m_window_id, std::move(host));
    HostNode<Config_types> defaults = m_pages->pages().get_config();
    apply_default_display_layout(defaults, m_board_map, defaults.system_config.system_id);
    m_pages->pages().set_config(defaults);
    m_default_config = std::move(defaults);
}

void ConfigurationController::release_pages() {
    m_pages.reset();
}

void ConfigurationController::connect_pages() {
    if (!m_window)
        return;
    // Heard at once and answered on a later turn of the event loop, so that a page's slot has
    // returned (and, for Ok, the page has closed) before the answer runs; a start that comes
    // first has the answers run before it (answer_pages_now). Only the window's own pages: a
    // record viewer answers its own.
    const auto once = Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection);
    for (ConfigurationSectionWidget* page :
         m_window->findChildren<ConfigurationSectionWidget*>(Qt::FindDirectChildrenOnly)) {
        connect(page, &ConfigurationSectionWidget::configOk, this, &ConfigurationController::page_apply, once);
        connect(page, &ConfigurationSectionWidget::configApply, this, &ConfigurationController::page_apply, once);
        connect(page, &ConfigurationSectionWidget::configCancel, this, &ConfigurationController::page_cancel, once);
    }
}

void ConfigurationController::page_apply() {
    due_answer_t answer;
    if (m_pages) {
        try {
            answer.shown = m_pages->pages().get_config();
        } catch (const std::exception& e) {
            spdlog::warn("Collecting the configuration from the pages failed: {}", e.what());
        }
    }
    answer_due(std::move(answer));
}

void ConfigurationController::page_cancel() {
    answer_due({.cancel = true, .shown = std::nullopt});
}

void ConfigurationController::answer_due(due_answer_t answer) {
    m_due_answers.push_back(std::move(answer));
    QMetaObject::invokeMethod(
        this, [this] { answer_next_due(); }, Qt::QueuedConnection);
}

void ConfigurationController::answer_next_due() {
    // Nothing left when answer_pages_now answered it already.
    if (m_due_answers.empty())
        return;
    due_answer_t next = std::move(m_due_answers.front());
    m_due_answers.pop_front();
    answer(std::move(next));
}

void ConfigurationController::answer(due_answer_t answer) {
    m_apply_waits_for_switch = false;
    if (answer.cancel)
        onConfigCancel();
    else if (answer.shown)
        apply_shown(std::move(*answer.shown));
}

const HostNode<Config_types>& ConfigurationController::applied_after_due_answers() const {
    const HostNode<Config_types>* tree = &m_config;
    for (const due_answer_t& due : m_due_answers)
        if (!due.cancel && due.shown)
            tree = &*due.shown;
    return *tree;
}

bool ConfigurationController::answer_pages_now() {
    bool completed = true;
    while (!m_due_answers.empty()) {
        due_answer_t next = std::move(m_due_answers.front());
        m_due_answers.pop_front();
        answer(std::move(next));
        completed = completed && !m_apply_waits_for_switch;
    }
    return completed;
}

ConfigurationController::stored_t ConfigurationController::load_stored_configuration(const std::string& folder) {
    m_configuration_file = folder + "/configuration.json";
    if (!m_pages || !std::filesystem::exists(m_configuration_file))
        return stored_t::absent;
    if (m_pages->load_stored(m_configuration_file, m_calls.fit_to_systems))
        return stored_t::shown;
    m_configuration_rejected = true;
    return stored_t::rejected;
}

void ConfigurationController::tell_stored_rejection() const {
    if (!m_pages || !m_pages->stored_rejection())
        return;
    ui::message(nullptr, ui::message_kind::warning, orvane_tr("Configuration"),
                configuration_rejection_text(*m_pages->stored_rejection()), QMessageBox::Ok);
}

void ConfigurationController::take_units_of_shown() {
    if (!m_pages)
        return;
    const HostNode<Config_types> shown = m_pages->pages().get_config();
    const auto system = shown.systems.find(m_current_system_id);
    m_horizontal_units_samples = system == shown.systems.end() || horizontal_units_in_samples(system->second.clock);
}

bool ConfigurationController::save_on_exit() {
    if (m_configuration_rejected || m_configuration_file.empty())
        return false;
    try {
        // The answers still due are not run as the window goes; what they apply is written.
        save_configuration_file(m_configuration_file, applied_after_due_answers());
        return true;
    } catch (const std::exception& e) {
        spdlog::warn("Saving the configuration to {} failed: {}", m_configuration_file, e.what());
        return false;
    }
}

void ConfigurationController::onConfigApply() {
    // The pages' answers still due are older than this apply: they come first. When one waits for
    // a system switch, the switch's second turn applies what the pages show then.
    if (!answer_pages_now())
        return;
    m_apply_waits_for_switch = false;
    if (!m_pages)
        return;
    const regroup_turn_t regroup = std::exchange(m_regroup, regroup_turn_t::none);
    HostNode<Config_types> fresh;
    try {
        fresh = m_pages->pages().get_config();
        if (regroup != regroup_turn_t::none)
            fresh = regrouped_configuration(m_config, fresh, m_pages->pages());
    } catch (const std::exception& e) {
        spdlog::warn("Collecting the configuration from the pages failed: {}", e.what());
        return;
    }
    apply_shown(std::move(fresh), regroup);
}

void ConfigurationController::apply_shown(HostNode<Config_types> fresh, regroup_turn_t regroup) {
    if (!m_pages)
        return;
    if (fresh == m_config) {
        emit configApplied();
        return;
    }

    const uint32_t current = m_current_system_id;
    bool switched = false;
    if (fresh.system_config.system_id != current && m_calls.switch_system) {
        // In two turns: the progress dialog shows first, and this apply comes again.
        if (!m_calls.switch_system(fresh)) {
            m_apply_waits_for_switch = true;
            // A regrouping's second turn comes with the switch's; a switch that failed ends it.
            if (regroup == regroup_turn_t::first)
                m_regroup = regroup_turn_t::second;
            return;
        }
        switched = true;
        if (regroup != regroup_turn_t::none) {
            // The switch collected every page again: the regrouping keeps only its own part, and
            // the new system's layout of what is applied. The channels the display plots (and
            // their images) are the new system's, as the display pages show them after the switch:
            // the released system's would leave its lanes and scales to the system left.
            auto channels = std::move(fresh.display.data.plot_channels);
            auto images = std::move(fresh.display.dsp2d.configs_2d);
            fresh = regrouped_configuration(m_config, fresh, m_pages->pages());
            fresh.display.data.plot_channels = std::move(channels);
            fresh.display.dsp2d.configs_2d = std::move(images);
            apply_default_display_layout(fresh, m_board_map, m_current_system_id);
        }
    } else if (m_calls.acquisition_running && m_calls.acquisition_running()) {
        // Restarted with the new tree when the acquisition reports its stop.
        if (m_calls.restart_acquisition)
            m_calls.restart_acquisition();
    }

    // The switch may have made another system current.
    const uint32_t system_id = m_current_system_id;
    const auto old_system = m_config.systems.find(system_id);
    const auto new_system = fresh.systems.find(system_id);
    if (new_system != fresh.systems.end() &&
        (old_system == m_config.systems.end() || old_system->second.acquire != new_system->second.acquire))
        fresh.display = onAcquireConfigChanged(new_system->second.acquire);
    if (configuration_channel_map(fresh, system_id) != configuration_channel_map(m_config, system_id) &&
        m_calls.refresh_cursor_window)
        QTimer::singleShot(0, this, [this] { m_calls.refresh_cursor_window(); });

    m_config = std::move(fresh);

    const auto system = m_config.systems.find(system_id);
    const bool samples = system == m_config.systems.end() || horizontal_units_in_samples(system->second.clock);
    const bool units_changed = samples != m_horizontal_units_samples;
    m_horizontal_units_samples = samples;
    hub::publish<notification_t::horizontal_units_changed>(samples, 0, m_window_id);

    if ((switched || units_changed) && m_calls.invalidate_displays)
        m_calls.invalidate_displays();
    if (m_calls.applied)
        m_calls.applied(m_config);
    emit configApplied();
}

void ConfigurationController::onConfigOk() {
    onConfigApply();
}

void ConfigurationController::onRegroupApply() {
    m_regroup = regroup_turn_t::first;
    onConfigApply();
}

void ConfigurationController::onConfigCancel() {
    if (!m_pages)
        return;
    try {
        m_pages->pages().set_config(m_config);
    } catch (const std::exception& e) {
        spdlog::warn("Showing the applied configuration failed: {}", e.what());
    }
}

void ConfigurationController::set_and_apply_config(HostNode<Config_types> config) {
    if (!m_pages)
        return;
    // Before the pages show the tree: a Cancel still due would show the applied one over it.
    answer_pages_now();
    try {
        m_pages->pages().set_config(std::move(config));
    } catch (const std::exception& e) {
        spdlog::warn("The configuration could not be shown: {}", e.what());
        return;
    }
    onConfigApply();
}

DisplayNode<Config_types> ConfigurationController::onAcquireConfigChanged(const Acquisition_configuration& acq_config) {
    const auto system = m_board_map.find(m_current_system_id);
    Board board;
    if (system != m_board_map.end() && system->second.count(1))
        board = system->second.at(1);
    const bool dsp_module = board.fft_module_version.has_value();
    const fft_output_boxes_t boxes = fft_output_boxes(dsp_module, configuration_gpu_usable(), acq_config.mode,
                                                      qvu::records_per_trigger(board.kind) == 2);

    const DisplayPages& display = m_pages->pages().display;
    QCheckBox* box_1d = display.dsp1d ? display.dsp1d->show_dsp_output_checkbox() : nullptr;
    QCheckBox* box_2d = display.dsp2d ? display.dsp2d->show_2d_fft_checkbox() : nullptr;
    configuration_show_box(box_1d, boxes.uncheck_1d, boxes.enabled_1d, boxes.text_1d, boxes.tip_1d);
    configuration_show_box(box_2d, boxes.uncheck_2d, boxes.enabled_2d, boxes.text_2d, boxes.tip_2d);
    if (m_calls.fft_kind && !boxes.fft_kind.empty())
        m_calls.fft_kind(boxes.fft_kind);
    update_actions_for_mode(acq_config.mode);
    return display.get_config();
}

void ConfigurationController::update_actions_for_mode() {
    const auto system = m_config.systems.find(m_current_system_id);
    update_actions_for_mode(system == m_config.systems.end() ? Acquisition_mode::time_domain
                                                             : system->second.acquire.mode);
}

void ConfigurationController::update_actions_for_mode(Acquisition_mode mode) {
    SystemPages pages;
    if (m_pages)
        if (const auto found = m_pages->pages().systems.find(m_current_system_id);
            found != m_pages->pages().systems.end())
            pages = found->second;
    const auto fft = pages.ffts.find(0);
    FftConfWidget* fft_page = fft == pages.ffts.end() ? nullptr : fft->second;
    const bool on_board_fft = mode == Acquisition_mode::fpga_fft;
    const bool gpu = mode == Acquisition_mode::gpu;
    const bool time_domain = mode == Acquisition_mode::time_domain;
    if (m_calls.show_mode_actions)
        m_calls.show_mode_actions(on_board_fft && fft_page, gpu, time_domain);
    // The pages of the other modes' processing go out of sight.
    if (fft_page && !on_board_fft)
        fft_page->hide();
    if (pages.gpu && !gpu)
        pages.gpu->hide();
    if (pages.cpufft && !time_domain)
        pages.cpufft->hide();
}

void ConfigurationController::save() {
    const std::string path =
        ui::save_file_name(m_window, orvane_tr("Save configuration"), {}, {}).toUtf8().toStdString();
    if (!path.empty())
        save_configuration(path);
}

bool ConfigurationController::save_configuration(const std::string& path) {
    try {
        save_configuration_file(path, m_config);
        return true;
    } catch (const configuration_save_error& e) {
        spdlog::warn("{}", e.what());
        if (e.opened())
            ui::message(m_window, ui::message_kind::warning, orvane_tr("Error saving file"),
                        orvane_tr("The configuration could not be written completely. The file was left as "
                                  "it was."),
                        QMessageBox::Ok);
        else
            ui::message(m_window, ui::message_kind::warning, orvane_tr("Error opening file"),
                        orvane_tr("File cannot be opened."), QMessageBox::Ok);
    }
    return false;
}

void ConfigurationController::load() {
    const std::string path =
        ui::open_file_name(m_window, orvane_tr("Load configuration"), {}, {}).toUtf8().toStdString();
    if (!path.empty())
        load_configuration(path);
}

bool ConfigurationController::load_configuration(const std::string& path) {
    // The pages' answers still due are older than the file, which is then shown and applied last
    // (a Cancel still due would show the applied tree over it). Before the systems are read: an
    // Apply still due may switch them.
    answer_pages_now();
    std::optional<std::string> text;
    try {
        text = configuration_file_text(path);
    } catch (const configuration_file_refused& e) {
        // A FIFO chosen in the dialog would hold the window until some writer came.
        spdlog::warn("Loading the configuration file failed: {}", e.what());
        configuration_warn_invalid_file(m_window, QString::fromStdString(e.what()));
        return false;
    }
    if (!text) {
        ui::message(m_window, ui::message_kind::warning, orvane_tr("Error opening file"),
                    orvane_tr("Configuration file cannot be opened. Please make sure that no other process "
                              "is using it."),
                    QMessageBox::Ok);
        return false;
    }
    std::istringstream in(*text);
    json_archive::read_fault_t fault;
    bool read = false;
    try {
        if (!m_pages)
            throw std::runtime_error("the window has no configuration pages");
        // The whole file is read and checked against the pages before anything changes.
        HostNode<Config_types> loaded;
        read_configuration(in, loaded, &fault);
        read = true;
        // A sync-device system the file does not ask for goes first: its pages would not fit
        // the file's systems. A release the board API refuses fails the load.
        if (!loaded.system_config.syncbox_index && m_calls.release_sync_for_load && !m_calls.release_sync_for_load())
            throw std::runtime_error(orvane_tr("Failed to release QVX Sync system.").toStdString());
        // The file's systems are mapped onto this computer's (a sync-device system it names is
        // made again), then checked against the pages.
        if (m_calls.fit_to_systems)
            m_calls.fit_to_systems(loaded);
        m_pages->pages().check(loaded);
        // Shown all or nothing: a page that refuses its part gives every page back what it showed.
        m_pages->pages().set_config(std::move(loaded));
        onConfigApply();
        return true;
    } catch (const std::exception& e) {
        const std::string why = read ? path + ": " + explained_text(e) : json_archive::read_fault_text(path, fault, e);
        spdlog::warn("Loading the configuration file failed: {}",
                     read ? why : json_archive::read_fault_log_text(path, fault, e));
        configuration_warn_invalid_file(m_window, QString::fromStdString(why));
        return false;
    }
}

void ConfigurationController::load_default() {
    const auto answer = ui::message(m_window, ui::message_kind::question, orvane_tr("Load default configuration"),
                                    orvane_tr("You are about to reset all configuration to the default values.\n") +
                                        orvane_tr("Do you want to continue?"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // The defaults hold no sync-device system.
    if (m_calls.drop_sync_system)
        m_calls.drop_sync_system();
    set_and_apply_config(m_default_config);
}

#include "moc_configuration_controller.cpp"
