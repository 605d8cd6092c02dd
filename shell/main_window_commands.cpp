// The window's commands around records and boards: File > Save Data hands the frame the display
// holds to the save dialog, Tools > Acquire to file streams the next acquisition into a raw data
// file, and the systems page's "Properties..." opens the properties of the board selected there.
// Also the connections that carry the pages' commands (AUX I/O Force, the GPU page's
// linearization function) and the acquisition's sample rate (the footer viewer's times).
#include "shell/main_window.h"

#include "acquisition/acquire_to_file.h"
#include "acquisition/acquisition_manager.h"
#include "config/auxio_conf_widget.h"
#include "config/board_conf_widget.h"
#include "config/configuration_pages.h"
#include "config/gpu_conf_widget.h"
#include "config/page_tree.h"
#include "config/system_conf_widget.h"
#include "display_manager/display_manager_widget.h"
#include "platform/ui/dialogs.h"
#include "records/save_records_widget.h"
#include "shell/main_window_form.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

#include <exception>
#include <memory>
#include <string>

namespace {

// Ties the window's commands to the objects that carry them out, largely through queued signals
// that the receivers handle in their own event loop. The general connections are made once; those
// of the systems' pages can be repeated when pages are added. Saving takes the frame held at the
// moment of the click. Acquiring to a file runs in a fixed order: stop what is running, ask for
// name and directory, hand a writer to the acquisition manager, then trigger the normal start
// action.
QString window_commands_tr(const char* text) {
    return QCoreApplication::translate("Orvane", text);
}

// The name a new record file gets: the local date and time.
QString window_commands_default_name() {
    // With no AM/PM marker in the format, hh counts 24 hours, so three minutes past two in the
    // afternoon gives 14.03.00. Dots stand where a time would have colons, which Windows does not
    // allow in file names.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd_hh.mm.ss"));
}

} // namespace

// To be called once: the connections made directly here are not unique, and a second call would
// deliver their signals twice. Only connect_system_page_commands() can be repeated.
void Orvane::connect_window_commands() {
    // Queued delivery copies the arguments into an event. The copied shared pointers keep the
    // frame's buffers alive until the slot has run.
    connect(this, &Orvane::saveRecords, m_save_records_widget.get(), &Save_records_widget::onSaveRecords,
            Qt::QueuedConnection);
    connect(this, &Orvane::setAcquireToFileManager, m_acquisition_manager,
            &AcquisitionManager::onSetAcquireToFileManager, Qt::QueuedConnection);
    // The footer viewer counts its times in the acquisition's sample rate.
    if (m_display_manager)
        connect(m_acquisition_manager, &AcquisitionManager::setAcquisitionParameters, m_display_manager,
                &DisplayManagerWidget::onSetSampleRate, Qt::QueuedConnection);
    if (auto* system_page = m_pages->pages().system)
        connect(system_page, &SystemConfWidget::displayBoardProperties, this, &Orvane::displayBoardProperties);
    connect_system_page_commands();
}

void Orvane::connect_system_page_commands() {
    // Qt refuses a second identical connection of this type, so after a repeated call the old
    // pages still answer once and new ones get their first connection. This works for member
    // functions but not for lambdas.
    const auto once = Qt::UniqueConnection;
    for (const auto& [system_id, pages] : m_pages->pages().systems) {
        if (pages.auxio)
            connect(pages.auxio, &AuxioConfWidget::force_trigger_enable, this, &Orvane::forceTriggerEnable, once);
        if (pages.gpu)
            connect(pages.gpu, &GpuConfWidget::generate_linearization_function, this,
                    &Orvane::on_generate_linearization_function, once);
    }
}

void Orvane::on_actionSave_Records_triggered() {
    std::vector<std::shared_ptr<Buffer>> frame;
    // Copies shared pointers, not samples, so the frame outlives its replacement in the display.
    // Without a display manager the list stays empty and ends in the message below.
    if (m_display_manager)
        frame = m_display_manager->held_frame.buffers;
    if (frame.empty()) {
        ui::message(this, ui::message_kind::information, window_commands_tr("Save Records"),
                    window_commands_tr("No buffer to save"), QMessageBox::Ok);
        return;
    }
    emit saveRecords(std::move(frame));
}

void Orvane::on_actionAcquireToFile_triggered() {
    if (m_record_viewer || !m_acquisition_manager)
        return;
    // The stop comes before the dialog and is not taken back: after a cancel the acquisition stays
    // stopped. The flag marks the stop as requested, which keeps other commands from requesting it
    // again.
    if (m_acquisition_running) {
        m_user_stop = true;
        emit acquisitionStop();
    }

    // Lives on the stack and owns the widgets below, so every return frees them, while the two
    // line edits can still be read after exec() has ended.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("acquireToFileDialog"));
    dialog.setWindowTitle(window_commands_tr("Acquire to file"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* grid = new QGridLayout;
    auto* name = new QLineEdit(window_commands_default_name(), &dialog);
    name->setObjectName(QStringLiteral("fileNameLineEdit"));
    grid->addWidget(new QLabel(window_commands_tr("File name"), &dialog), 0, 0);
    grid->addWidget(name, 0, 1, 1, 2);
    // Only a proposal: nothing in this function checks that the folder exists or creates it.
    auto* directory = new QLineEdit(QDir::homePath() + QStringLiteral("/Documents/DedezuZuvo"), &dialog);
    directory->setObjectName(QStringLiteral("directoryLineEdit"));
    auto* choose = new QPushButton(QStringLiteral("..."), &dialog);
    choose->setObjectName(QStringLiteral("directoryPushButton"));
    choose->setMaximumWidth(30);
    grid->addWidget(new QLabel(window_commands_tr("Directory"), &dialog), 1, 0);
    grid->addWidget(directory, 1, 1);
    grid->addWidget(choose, 1, 2);
    layout->addLayout(grid);
    layout->addWidget(new QLabel(window_commands_tr("\nThis utility allows saving to file the next acquisition.\n\n"
                                                    "Saving to file might limit data throughput, resulting in a buffer "
                                                    "overflow."),
                                 &dialog));
    auto* start_hint = new QLabel(window_commands_tr("\n\nClick 'OK' to start acquiring data."), &dialog);
    start_hint->setAlignment(Qt::AlignRight);
    layout->addWidget(start_hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Capturing the dialog by reference holds because the button can only be clicked while exec()
    // keeps this function running.
    connect(choose, &QPushButton::clicked, &dialog, [&dialog, directory] {
        // A cancelled chooser leaves the field empty.
        directory->setText(QFileDialog::getExistingDirectory(&dialog, window_commands_tr("Save records"),
                                                             QDir::currentPath(), QFileDialog::ShowDirsOnly));
    });

    // Escape and the title bar's close button reject the dialog too, and so count as a cancel.
    if (dialog.exec() != QDialog::Accepted) {
        // A writer the manager still holds from an earlier request goes, and its files are complete.
        emit setAcquireToFileManager({});
        return;
    }
    std::shared_ptr<acquire_to_file_manager_t> writer;
    // If the writer cannot be made, the function returns before the signal: the manager keeps what
    // it had, and no acquisition starts.
    try {
        writer = std::make_shared<acquire_to_file_manager_t>(directory->text().toUtf8().toStdString(),
                                                             name->text().toUtf8().toStdString());
    } catch (const std::exception& e) {
        ui::message(this, ui::message_kind::critical, window_commands_tr("Error"), QString::fromUtf8(e.what()),
                    QMessageBox::Ok);
        return;
    }
    // The writer is sent before the start is triggered, so that the acquisition started here is
    // the one to be recorded. Shared ownership lets it live on after this function returns.
    emit setAcquireToFileManager(std::move(writer));
    m_ui->actionAcquireOn->trigger();
}

void Orvane::displayBoardProperties(uint32_t systemId, uint32_t boardId) {
    const auto system = m_board_map.find(systemId);
    if (system == m_board_map.end())
        return;
    const auto board = system->second.find(boardId);
    // Unknown ids, or a request made while there is no properties widget, are ignored without a
    // message.
    if (board == system->second.end() || !m_board_properties)
        return;
    m_board_properties->show_board(board->second);
}
