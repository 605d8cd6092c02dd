#pragma once
// The synchronisation as the editor window runs it: on a worker thread, while a modal
// progress dialog names the document being fetched and offers Cancel. The calling (GUI) thread
// keeps handling its events throughout, retries and waits included, and gets the result when the
// worker is done.

#include <optional>

#include <QString>

#include "chips_editor/cloud/cloud_sync.h"

class QWidget;

namespace chips_editor::cloud {

// Runs synchronise() with `settings` (the current user's when not given) and returns its error text.
// Cancel in the dialog ends the download as a failure ("The download was cancelled.").
std::optional<QString> synchronise_with_progress(QWidget* parent, const editor_folders_t& folders,
                                                 const std::optional<connection_settings_t>& settings = std::nullopt,
                                                 const client_options_t& options = {},
                                                 sync_report_t* report = nullptr);

} // namespace chips_editor::cloud
