// The main window's slots and functions that hand the window's commands to its controllers.
#include "shell/main_window.h"

#include "config/configuration_pages.h"
#include "config/cpu_fft_conf_widget.h"
#include "config/page_tree.h"
#include "display_manager/display_manager_widget.h"
#include "shell/settings_dialogs.h"
#include "shell/startup.h"

#include <QCoreApplication>

#include <spdlog/spdlog.h>

// Configurations (shell/configuration_controller.h). A record viewer answers its own display and
// CPU FFT pages.

void Orvane::onConfigApply() {
    if (m_record_viewer) {
        apply_viewer_pages();
        return;
    }
    m_configuration->onConfigApply();
}

void Orvane::onConfigOk() {
    onConfigApply();
}

void Orvane::onConfigCancel() {
    if (!m_record_viewer) {
        m_configuration->onConfigCancel();
        return;
    }
    try {
        m_viewer_pages->display.set_config(m_config.display);
        if (auto* cpufft = m_viewer_pages->systems[0].cpufft)
            cpufft->set_config(m_config.systems[0].cpufft);
    } catch (const std::exception& e) {
        spdlog::warn("Showing the applied configuration failed: {}", e.what());
    }
}

void Orvane::set_and_apply_config(HostNode<Config_types> config) {
    m_configuration->set_and_apply_config(std::move(config));
}

DisplayNode<Config_types> Orvane::onAcquireConfigChanged(Acquisition_configuration acq_config) {
    return m_configuration->onAcquireConfigChanged(acq_config);
}

void Orvane::on_actionSave_triggered() {
    m_configuration->save();
}

bool Orvane::save_configuration(const std::string& path) {
    return m_configuration->save_configuration(path);
}

void Orvane::on_actionLoad_triggered() {
    m_configuration->load();
}

bool Orvane::load_configuration(const std::string& path) {
    return m_configuration->load_configuration(path);
}

void Orvane::on_actionLoadDefault_triggered() {
    m_configuration->load_default();
}

// Systems and sync-device systems (shell/systems_controller.h).

QString Orvane::make_system_title(uint32_t system_id) const {
    return m_systems->make_system_title(system_id);
}

void Orvane::show_configuration(HostNode<Config_types>& tree) {
    m_systems->show_configuration(tree);
}

void Orvane::onQVXsyncSystemCreated(uint32_t system_id) {
    m_systems->onQVXsyncSystemCreated(system_id);
}

void Orvane::onQVXsyncSystemReleased(uint32_t system_id) {
    m_systems->onQVXsyncSystemReleased(system_id);
}

// The settings that take effect when a window is built: the language and the display engine.
// Accepting a change ends the event loop with its restart code, and the start-up builds a new
// window with it.

void Orvane::on_actionChangeLanguage_triggered() {
    Language_dialog dialog(translations_folder());
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!apply_language_choice(this, m_settings.folder + "/language.json", dialog.chosen()))
        return;
    m_systems->release_sync_system_for_restart();
    QCoreApplication::exit(restart_for_language);
}

void Orvane::on_actionConfigureDisplayEngine_triggered() {
    QString info;
    if (auto* graph = m_display_manager ? m_display_manager->graph_1d(0) : nullptr)
        if (const char* text = graph->getDisplayEngineInfo())
            info = QString::fromUtf8(text);
    const display_engine_choice_t current{m_display_backend, m_display_device_index};
    Display_engine_dialog dialog(info, current);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!apply_display_engine_choice(this, m_settings.display_engine_file, dialog, current))
        return;
    m_systems->release_sync_system_for_restart();
    QCoreApplication::exit(restart_for_display_engine);
}
