// The main window's settings that take effect when a window is built: the language and the
// display engine. Accepting a change ends the event loop with its restart code, and the start-up
// builds a new window with it.
#include "shell/main_window.h"

#include "display_manager/display_manager_widget.h"
#include "shell/settings_dialogs.h"
#include "shell/startup.h"

#include <QCoreApplication>

void Orvane::on_actionChangeLanguage_triggered() {
    Language_dialog dialog(translations_folder());
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!apply_language_choice(this, m_settings.folder + "/language.json", dialog.chosen()))
        return;
    release_sync_system_for_restart(m_sync_system_present, m_sync_system_id);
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
    release_sync_system_for_restart(m_sync_system_present, m_sync_system_id);
    QCoreApplication::exit(restart_for_display_engine);
}
