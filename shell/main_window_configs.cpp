// Configurations in the main window: the pages' Ok, Apply and Cancel, the comparison of the
// pages' tree with the one in force and what a difference sets off (a restart of the running
// acquisition, the horizontal units, cleared displays), the configuration files (Save, Load,
// Load default) and the adaptation of the menus and display pages to the acquisition mode.
//
// The applied tree changes only here. A file is read into a tree of its own and checked against
// the pages before anything is stopped, released or shown, so that a file that does not read or
// fit leaves the window as it was.
#include "shell/main_window.h"

#include "board/capabilities.h"
#include "board/gpu_bindings.h"
#include "board/qvxapi_wrappers.h"
#include "config/configuration_pages.h"
#include "config/configuration_section_widget.h"
#include "config/cpu_fft_conf_widget.h"
#include "config/display_conf_widget.h"
#include "config/fft_conf_widget.h"
#include "config/gpu_conf_widget.h"
#include "config/page_tree.h"
#include "config/system_conf_widget.h"
#include "display_manager/display_1d_conf_widgets.h"
#include "display_manager/display_manager_widget.h"
#include "display_manager/dsp2d_display_conf_widget.h"
#include "model/explained_error.h"
#include "model/json_archive.h"
#include "model/notifier.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/save_file_dialog.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window_form.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QTimer>
#include <QtGlobal>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <spdlog/spdlog.h>

namespace {

QString configs_tr(const char* text) {
    return QCoreApplication::translate("Orvane", text);
}

// The key of each channel of the system's boards, counted through the system from 1 (board by
// board, a board's channels in ascending id), to whether it is enabled.
std::map<uint8_t, bool> configs_channel_map(const HostNode<Config_types>& tree, uint32_t system_id) {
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
bool configs_gpu_usable() {
    return RTQVX_CUDA() == 0 && RTQVX_GPU() == 0 && RTQVX_CUDA_OCT() == 0;
}

void configs_show_box(QCheckBox* box, bool uncheck, bool enabled, const QString& text, const QString& tip) {
    if (!box)
        return;
    if (uncheck)
        box->setChecked(false);
    box->setEnabled(enabled);
    box->setText(text);
    box->setToolTip(tip);
}

// `why`: the file and what is wrong with it, below the box's own text.
void configs_warn_invalid_file(QWidget* parent, const QString& why) {
    ui::message(parent, ui::message_kind::warning, configs_tr("Load configuration"),
                QCoreApplication::translate("QObject", "Error while opening configuration file. Please make sure "
                                                       "that configuration file is valid.") +
                    "\n\n" + why,
                QMessageBox::Ok);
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
            kind = configs_tr("FPGA or GPU FFT");
            tip = configs_tr("Select acquisition mode 'On-FPGA FFT' or 'QVX-GPU' to enable this option.");
        } else if (dsp_module) {
            kind = configs_tr("FPGA FFT");
            tip = configs_tr("Select acquisition mode 'On-FPGA FFT' to enable this option.");
        } else if (gpu_usable) {
            kind = configs_tr("GPU FFT");
            tip = configs_tr("Select acquisition mode 'QVX-GPU' to enable this option.");
        } else {
            kind = configs_tr("FFT");
            tip = configs_tr("This option cannot be enabled because acquisition modes 'QVX-GPU' and 'On-FPGA FFT' "
                             "are unavailable.");
        }
    } else {
        boxes.enabled_1d = boxes.enabled_2d = true;
    }
    if (set_tip)
        boxes.tip_1d = boxes.tip_2d = tip;
    if (multiple_outputs) {
        boxes.uncheck_2d = true;
        boxes.enabled_2d = false;
        boxes.tip_2d = configs_tr("2D DSP data not supported for boards with multiple outputs per channel.");
    }
    if (mode == Acquisition_mode::fpga_fft) {
        kind = configs_tr("FPGA FFT");
        boxes.fft_kind = "FPGA FFT";
        if (gpu_usable)
            boxes.tip_1d = boxes.tip_2d = configs_tr("To show GPU FFT instead, select acquisition mode 'QVX-GPU'.");
    } else if (mode == Acquisition_mode::gpu) {
        kind = configs_tr("GPU FFT");
        boxes.fft_kind = "GPU FFT";
        if (dsp_module)
            boxes.tip_1d = boxes.tip_2d =
                configs_tr("To show FPGA FFT instead, select acquisition mode 'On-FPGA FFT'.");
    }
    boxes.text_1d = configs_tr("Show ") + kind;
    boxes.text_2d = configs_tr("Show 2D ") + kind;
    return boxes;
}

void Orvane::connect_page_answers() {
    // The window answers its pages itself (queued, so that a page's slot has returned and, for
    // Ok, the page has closed); the pages' own answers are taken off. Called again whenever pages
    // are added (their set connects every page to itself again), so each connection is made once.
    const auto queued_once = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    for (ConfigurationSectionWidget* page : findChildren<ConfigurationSectionWidget*>(Qt::FindDirectChildrenOnly)) {
        disconnect(page, nullptr, m_pages.get(), nullptr);
        connect(page, &ConfigurationSectionWidget::configOk, this, &Orvane::onConfigOk, queued_once);
        connect(page, &ConfigurationSectionWidget::configApply, this, &Orvane::onConfigApply, queued_once);
        connect(page, &ConfigurationSectionWidget::configCancel, this, &Orvane::onConfigCancel, queued_once);
    }
}

void Orvane::onConfigApply() {
    if (m_record_viewer) {
        apply_viewer_pages();
        return;
    }
    HostNode<Config_types> fresh;
    try {
        fresh = m_pages->pages().get_config();
    } catch (const std::exception& e) {
        spdlog::warn("Collecting the configuration from the pages failed: {}", e.what());
        return;
    }
    if (fresh == m_config) {
        emit configApplied();
        return;
    }

    bool switched = false;
    if (fresh.system_config.system_id != m_current_system_id) {
        // In two turns: the progress dialog shows first, and this apply comes again.
        if (!apply_system_switch(fresh))
            return;
        switched = true;
    } else if (acquisition_running()) {
        // Restarted with the new tree when the manager reports the stop.
        stop_acquisition_for_restart();
    }

    const auto old_system = m_config.systems.find(m_current_system_id);
    const auto new_system = fresh.systems.find(m_current_system_id);
    if (new_system != fresh.systems.end() &&
        (old_system == m_config.systems.end() || old_system->second.acquire != new_system->second.acquire))
        fresh.display = onAcquireConfigChanged(new_system->second.acquire);
    if (configs_channel_map(fresh, m_current_system_id) != configs_channel_map(m_config, m_current_system_id))
        QTimer::singleShot(0, this, [this] { refresh_cursor_window(); });

    m_config = std::move(fresh);
    m_pages->set_applied(m_config);

    const auto system = m_config.systems.find(m_current_system_id);
    const bool samples = system == m_config.systems.end() || sidebar_sample_units(system->second.clock.clock_type);
    const bool units_changed = samples != m_horizontal_units_samples;
    m_horizontal_units_samples = samples;
    notifier::instance().notify(notification_t::horizontal_units_changed, QVariant::fromValue(samples), 0, m_window_id);

    if ((switched || units_changed) && m_display_manager) {
        if (acquisition_running()) {
            // The running acquisition still delivers frames of the old set-up: none is shown, and
            // the held frame goes when it stops.
            m_display_manager->clear_displays();
            m_display_manager->display_suspended = true;
            mark_clear_display_at_stop();
        } else {
            m_display_manager->clear_frame();
        }
    }
    on_configuration_applied(m_config);
    emit configApplied();
}

void Orvane::onConfigOk() {
    onConfigApply();
}

void Orvane::onConfigCancel() {
    try {
        if (m_record_viewer) {
            m_viewer_pages->display.set_config(m_config.display);
            if (auto* cpufft = m_viewer_pages->systems[0].cpufft)
                cpufft->set_config(m_config.systems[0].cpufft);
            return;
        }
        m_pages->pages().set_config(m_config);
    } catch (const std::exception& e) {
        spdlog::warn("Showing the applied configuration failed: {}", e.what());
    }
}

void Orvane::set_and_apply_config(HostNode<Config_types> config) {
    try {
        m_pages->pages().set_config(std::move(config));
    } catch (const std::exception& e) {
        spdlog::warn("The configuration could not be shown: {}", e.what());
        return;
    }
    onConfigApply();
}

DisplayNode<Config_types> Orvane::onAcquireConfigChanged(Acquisition_configuration acq_config) {
    const auto system = m_board_map.find(m_current_system_id);
    Board board;
    if (system != m_board_map.end() && system->second.count(1))
        board = system->second.at(1);
    const bool dsp_module = board.fft_module_version.has_value();
    const bool gpu_usable = configs_gpu_usable();
    const fft_output_boxes_t boxes =
        fft_output_boxes(dsp_module, gpu_usable, acq_config.mode, qvu::records_per_trigger(board.kind) == 2);

    const DisplayPages& display = m_pages->pages().display;
    QCheckBox* box_1d = display.dsp1d ? display.dsp1d->show_dsp_output_checkbox() : nullptr;
    QCheckBox* box_2d = display.dsp2d ? display.dsp2d->show_2d_fft_checkbox() : nullptr;
    configs_show_box(box_1d, boxes.uncheck_1d, boxes.enabled_1d, boxes.text_1d, boxes.tip_1d);
    configs_show_box(box_2d, boxes.uncheck_2d, boxes.enabled_2d, boxes.text_2d, boxes.tip_2d);
    if (m_main_menu && !boxes.fft_kind.empty())
        m_main_menu->set_fft_kind(boxes.fft_kind);
    update_actions_for_mode(acq_config.mode);
    return display.get_config();
}

void Orvane::update_actions_for_mode() {
    const auto system = m_config.systems.find(m_current_system_id);
    update_actions_for_mode(system == m_config.systems.end() ? Acquisition_mode::time_domain
                                                             : system->second.acquire.mode);
}

void Orvane::update_actions_for_mode(Acquisition_mode mode) {
    const SystemPages pages = current_pages();
    const auto fft = pages.ffts.find(0);
    FftConfWidget* fft_page = fft == pages.ffts.end() ? nullptr : fft->second;
    const bool on_board_fft = mode == Acquisition_mode::fpga_fft;
    const bool gpu = mode == Acquisition_mode::gpu;
    const bool time_domain = mode == Acquisition_mode::time_domain;
    m_ui->actionFFT->setVisible(on_board_fft && fft_page);
    m_ui->actionQVX_GPU->setVisible(gpu);
    m_ui->actionCPUFFT->setVisible(time_domain);
    // The pages of the other modes' processing go out of sight.
    if (fft_page && !on_board_fft)
        fft_page->hide();
    if (pages.gpu && !gpu)
        pages.gpu->hide();
    if (pages.cpufft && !time_domain)
        pages.cpufft->hide();
}

void Orvane::on_actionSave_triggered() {
    const std::string path = ui::save_file_name(this, configs_tr("Save configuration"), {}, {}).toUtf8().toStdString();
    if (!path.empty())
        save_configuration(path);
}

bool Orvane::save_configuration(const std::string& path) {
    try {
        save_configuration_file(path, m_config);
        return true;
    } catch (const configuration_save_error& e) {
        spdlog::warn("{}", e.what());
        if (e.opened())
            ui::message(this, ui::message_kind::warning, configs_tr("Error saving file"),
                        configs_tr("The configuration could not be written completely. The file was left as it "
                                   "was."),
                        QMessageBox::Ok);
        else
            ui::message(this, ui::message_kind::warning, configs_tr("Error opening file"),
                        configs_tr("File cannot be opened."), QMessageBox::Ok);
    }
    return false;
}

void Orvane::on_actionLoad_triggered() {
    const std::string path = ui::open_file_name(this, configs_tr("Load configuration"), {}, {}).toUtf8().toStdString();
    if (!path.empty())
        load_configuration(path);
}

bool Orvane::load_configuration(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ui::message(this, ui::message_kind::warning, configs_tr("Error opening file"),
                    configs_tr("Configuration file cannot be opened. Please make sure that no other process is "
                               "using it."),
                    QMessageBox::Ok);
        return false;
    }
    json_archive::read_fault_t fault;
    bool read = false;
    try {
        // The whole file is read and checked against the pages before anything changes.
        HostNode<Config_types> loaded;
        read_configuration(in, loaded, &fault);
        read = true;
        in.close();
        // A sync-device system the file does not ask for goes first: its pages would not fit
        // the file's systems. A release the board API refuses fails the load.
        if (m_sync_system_present && !loaded.system_config.syncbox_index && !release_sync_system_for_load())
            throw std::runtime_error(configs_tr("Failed to release QVX Sync system.").toStdString());
        // The file's systems are mapped onto this computer's (a sync-device system it names is
        // made again), then checked against the pages.
        show_configuration(loaded);
        m_pages->pages().check(loaded);
        // Shown all or nothing: a page that refuses its part gives every page back what it showed.
        m_pages->pages().set_config(std::move(loaded));
        onConfigApply();
        return true;
    } catch (const std::exception& e) {
        const std::string why = read ? path + ": " + explained_text(e) : json_archive::read_fault_text(path, fault, e);
        spdlog::warn("Loading the configuration file failed: {}", why);
        configs_warn_invalid_file(this, QString::fromStdString(why));
        return false;
    }
}

bool Orvane::release_sync_system_for_load() {
    if (!m_sync_system_present)
        return true;
    if (!release_sync_system())
        return false;
    if (auto* page = m_pages->pages().system)
        page->release_first_sync_system();
    return true;
}

void Orvane::on_actionLoadDefault_triggered() {
    const auto answer = ui::message(this, ui::message_kind::question, configs_tr("Load default configuration"),
                                    configs_tr("You are about to reset all configuration to the default values.\n") +
                                        configs_tr("Do you want to continue?"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (!release_sync_system_for_load() && m_sync_system_present) {
        // The defaults hold no sync-device system: the window lets go of its part of it anyway.
        onQVXsyncSystemReleased(m_sync_system_id);
        if (auto* page = m_pages->pages().system)
            page->release_first_sync_system();
    }
    set_and_apply_config(m_default_config);
}
