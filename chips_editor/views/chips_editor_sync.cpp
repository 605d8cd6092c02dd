// The chips editor's board and device documents downloaded from the cloud container: by "Sync..."
// and, in developer mode, when a board document cannot be opened. The download runs on a worker
// behind a progress dialog, so the window keeps drawing and its timers keep running meanwhile.
#include "chips_editor/views/chips_editor.h"

#include <QAction>

#include "chips_editor/cloud/sync_progress_dialog.h"
#include "platform/ui/dialogs.h"

std::optional<std::string> ChipsEditor::download_documents() {
    const auto failure = chips_editor::cloud::synchronise_with_progress(this, editor_folders);
    if (!failure)
        return std::nullopt;
    return failure->toStdString();
}

void ChipsEditor::connect_sync() {
    if (menu_actions.sync)
        connect(menu_actions.sync, &QAction::triggered, this, [this] { sync_documents(); });
}

void ChipsEditor::sync_documents() {
    if (const auto failure = download_documents())
        ui::message(this, ui::message_kind::warning, tr("Failed to install chips-editor configuration files"),
                    QString::fromStdString(*failure));
}
