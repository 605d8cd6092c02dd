// The synchronisation on a worker thread behind a progress dialog.
#include "chips_editor/cloud/sync_progress_dialog.h"

#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressDialog>

namespace chips_editor::cloud {

std::optional<QString> synchronise_with_progress(QWidget* parent, const editor_folders_t& folders,
                                                 const std::optional<connection_settings_t>& settings,
                                                 const client_options_t& options, sync_report_t* report) {
    const connection_settings_t connection = settings ? *settings : connection_settings();
    QProgressDialog dialog(QCoreApplication::translate("ChipsEditor", "Listing the chips-editor configuration files..."),
                           QCoreApplication::translate("ChipsEditor", "Cancel"), 0, 0, parent);
    dialog.setWindowTitle(QCoreApplication::translate("ChipsEditor", "Sync"));
    // The label shows blob names as the service gives them: plain text, never markup.
    auto* label = new QLabel(dialog.labelText());
    label->setTextFormat(Qt::PlainText);
    dialog.setLabel(label);
    // Modal for the whole application: no command of any window may start while documents are
    // fetched (the editor may still be under construction, or hidden), but every window draws.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(300); // a quick synchronisation does not flash a dialog

    std::atomic<bool> cancel{false};
    QObject::connect(&dialog, &QProgressDialog::canceled, [&cancel] { cancel = true; });
    client_options_t worker_options = options;
    worker_options.cancel = &cancel;

    QEventLoop loop;
    std::optional<std::string> result;
    sync_report_t worker_report;
    // Progress reaches the dialog as queued calls; the dialog is their context, so none arrives
    // after it is gone.
    const sync_progress_t progress = [&dialog](size_t done, size_t total, const std::string& name) {
        QMetaObject::invokeMethod(
            &dialog,
            [&dialog, done, total, name] {
                if (dialog.wasCanceled())
                    return;
                dialog.setMaximum(int(total));
                dialog.setValue(int(done));
                if (!name.empty())
                    dialog.setLabelText(QCoreApplication::translate("ChipsEditor", "Downloading %1")
                                            .arg(QString::fromStdString(name)));
            },
            Qt::QueuedConnection);
    };
    std::thread worker([&] {
        try {
            result = synchronise(folders, connection, worker_options, &worker_report, progress);
        } catch (...) {
            result = "The synchronisation failed.";
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (report)
        *report = worker_report;
    if (!result)
        return std::nullopt;
    return QString::fromStdString(*result);
}

} // namespace chips_editor::cloud
