// Load Data reads the description or QVF header here, on the GUI thread; the records are read by
// a load job on a thread of its own, polled from the GUI thread (never waiting more than 1 ms).
//
// The stream's progress checks are single shots of the event loop; they read the acquisition
// engine's state and counters, which its thread writes, as atomics.
#include "shell/records_controller.h"

#include "acquisition/acquire_to_file.h"
#include "acquisition/acquisition_manager.h"
#include "display_manager/display_manager_widget.h"
#include "platform/ui/dialogs.h"
#include "records/record_loading.h"
#include "records/save_records_widget.h"
#include "shell/record_loading.h"
#include "shell/window_screenshot.h"
#include "shell/window_texts.h"
#include "wizards/stream_to_memory/stream_to_memory_services.h"
#include "wizards/stream_to_memory/stream_to_memory_wizard.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <utility>

namespace {

constexpr int records_first_poll_ms = 100;
constexpr int records_next_poll_ms = 50;
constexpr int records_stream_check_ms = 100;

// The name a new record file gets: the local date and time.
QString records_default_name() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd_hh.mm.ss"));
}

} // namespace

RecordsController::RecordsController(context_t context) : m_context(std::move(context)) {
    if (!m_context.live)
        return;
    m_save_records_widget = std::make_unique<Save_records_widget>();
    m_save_records_widget->hide();
    // The save dialog's progress reaches the window's progress dialog.
    connect(
        m_save_records_widget.get(), &Save_records_widget::showProgressDialog, this,
        [this](QString text, int max_value, bool closable) { m_context.progress.show(text, max_value, closable); },
        Qt::QueuedConnection);
    connect(
        m_save_records_widget.get(), &Save_records_widget::hideProgressDialog, this,
        [this](QString title) { m_context.progress.hide(title); }, Qt::QueuedConnection);
    // Load Data opens where records were last written.
    connect(m_save_records_widget.get(), &Save_records_widget::saveRecords, this,
            [this](const std::string&, const std::string& directory) {
                if (!directory.empty())
                    m_records_folder = QString::fromStdString(directory);
            });
}

QString RecordsController::records_folder() const {
    QString folder = m_records_folder;
    if (folder.isEmpty() && m_save_records_widget)
        folder = m_save_records_widget->form().pathLineEdit->text();
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QDir::homePath();
}

RecordsController::~RecordsController() {
    abandon_load();
}

void RecordsController::abandon_load() {
    if (m_records_load)
        m_records_load->abandon();
}

void RecordsController::save_data() {
    frame_t frame;
    if (DisplayManagerWidget* manager = m_context.display_manager())
        frame = manager->held_frame.buffers;
    if (frame.empty()) {
        ui::message(m_context.window, ui::message_kind::information, orvane_tr("Save Records"),
                    orvane_tr("No buffer to save"), QMessageBox::Ok);
        return;
    }
    m_context.save_records(std::move(frame));
}

void RecordsController::acquire_to_file() {
    const acquisition_t& acquisition = m_context.acquisition;
    if (!m_context.live || !acquisition.available())
        return;
    acquisition.stop();

    QDialog dialog(m_context.window);
    dialog.setObjectName(QStringLiteral("acquireToFileDialog"));
    dialog.setWindowTitle(orvane_tr("Acquire to file"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* grid = new QGridLayout;
    auto* name = new QLineEdit(records_default_name(), &dialog);
    name->setObjectName(QStringLiteral("fileNameLineEdit"));
    grid->addWidget(new QLabel(orvane_tr("File name"), &dialog), 0, 0);
    grid->addWidget(name, 0, 1, 1, 2);
    auto* directory = new QLineEdit(QDir::homePath() + QStringLiteral("/Documents/DedezuZuvo"), &dialog);
    directory->setObjectName(QStringLiteral("directoryLineEdit"));
    auto* choose = new QPushButton(QStringLiteral("..."), &dialog);
    choose->setObjectName(QStringLiteral("directoryPushButton"));
    choose->setMaximumWidth(30);
    grid->addWidget(new QLabel(orvane_tr("Directory"), &dialog), 1, 0);
    grid->addWidget(directory, 1, 1);
    grid->addWidget(choose, 1, 2);
    layout->addLayout(grid);
    layout->addWidget(new QLabel(orvane_tr("\nThis utility allows saving to file the next acquisition.\n\n"
                                           "Saving to file might limit data throughput, resulting in a buffer "
                                           "overflow."),
                                 &dialog));
    auto* start_hint = new QLabel(orvane_tr("\n\nClick 'OK' to start acquiring data."), &dialog);
    start_hint->setAlignment(Qt::AlignRight);
    layout->addWidget(start_hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(choose, &QPushButton::clicked, &dialog, [&dialog, directory] {
        // A cancelled chooser leaves the field empty.
        directory->setText(QFileDialog::getExistingDirectory(&dialog, orvane_tr("Save records"), QDir::currentPath(),
                                                             QFileDialog::ShowDirsOnly));
    });

    // A refused name, or a recording the user does not want written over, returns to the dialog
    // with what was typed, as a file dialog does.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) {
            // A writer the manager still holds from an earlier request goes, and its files are
            // complete.
            acquisition.set_acquire_to_file({});
            return;
        }
        if (const QString refusal = Save_records_widget::name_refusal(name->text()); !refusal.isEmpty()) {
            ui::message(m_context.window, ui::message_kind::warning, orvane_tr("Acquire to file"), refusal,
                        QMessageBox::Ok);
            continue;
        }
        const auto existing =
            acquire_to_file_existing(directory->text().toUtf8().toStdString(), name->text().toUtf8().toStdString());
        if (!existing)
            break;
        const QString question =
            orvane_tr("%1 already exists.\nDo you want to replace it?").arg(QString::fromStdString(*existing));
        if (ui::message(m_context.window, ui::message_kind::question, orvane_tr("Acquire to file"), question,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
            break;
    }
    std::shared_ptr<acquire_to_file_manager_t> writer;
    try {
        writer = std::make_shared<acquire_to_file_manager_t>(directory->text().toUtf8().toStdString(),
                                                             name->text().toUtf8().toStdString());
    } catch (const std::exception& e) {
        ui::message(m_context.window, ui::message_kind::critical, orvane_tr("Error"), QString::fromUtf8(e.what()),
                    QMessageBox::Ok);
        return;
    }
    acquisition.set_acquire_to_file(std::move(writer));
    acquisition.trigger_acquire_on();
}

void RecordsController::load_data() {
    if (!m_context.live)
        return;
    // Stopped by the user's choice, even when no file is then chosen: no automatic restart.
    m_context.acquisition.stop();
    QWidget* window = m_context.window;
    const QString chosen =
        choose_record_file(window, orvane_tr("Load Data file"), "JSON (*.json);;QVF (*.qvf)", records_folder());
    if (chosen.isEmpty())
        return;
    m_records_folder = QFileInfo(chosen).absolutePath();
    const std::string file_name = chosen.toUtf8().toStdString();
    const std::filesystem::path path = std::filesystem::u8path(file_name);
    record_load_request_t request;
    request.description_path = path;
    request.file_name = file_name;
    std::shared_ptr<data_layout_t> layout;
    const record_file_kind_t kind = record_file_kind(file_name);
    std::unique_ptr<std::istream> in;
    try {
        // A FIFO, a device or a folder chosen is refused here, in words, before anything is read
        // (a file of neither kind is opened as a stream only to be told so).
        in = open_record_file(path, kind == record_file_kind_t::unknown ? record_file_kind_t::qvf : kind);
    } catch (const record_file_unopened& e) {
        ui::message(window, ui::message_kind::warning, orvane_tr("Error opening file"),
                    e.absent() ? orvane_tr("Data file cannot be opened. Please make sure that no other process is "
                                           "using it.")
                               : QString::fromUtf8(e.what()),
                    QMessageBox::Ok);
        return;
    }
    try {
        switch (kind) {
        case record_file_kind_t::raw_description: {
            read_raw_description(*in, request);
            const uint64_t size = std::filesystem::file_size(request.data_path);
            if (size >= record_map_threshold_bytes)
                request.map = ui::message(window, ui::message_kind::question, orvane_tr("Load as memory mapped file"),
                                          QString::fromStdString(record_map_question(size)),
                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
            break;
        }
        case record_file_kind_t::qvf: request.data_offset = read_qvf_header(*in, request.frame, layout); break;
        case record_file_kind_t::unknown:
            throw std::runtime_error(
                orvane_tr("This is neither a record description (\".json\") nor a QVF file (\".qvf\"):\n")
                    .toStdString() +
                file_name);
        }
    } catch (const std::exception& e) {
        ui::message(window, ui::message_kind::warning, orvane_tr("Load failed"), QString::fromUtf8(e.what()),
                    QMessageBox::Ok);
        return;
    }
    request.adma_flags = record_adma_flags(request.frame);

    // An earlier load still running is let go of; it ends on its own thread.
    abandon_load();
    m_records_load = record_load_job_t::start(std::move(request), std::move(layout));
    if (!m_load_progress)
        m_load_progress = new Records_load_progress(window, orvane_tr("Loading data..."));
    m_load_progress->show();
    const QString name = QString::fromUtf8(file_name.c_str());
    const auto* job = m_records_load.get();
    QTimer::singleShot(records_first_poll_ms, this, [this, name, job] {
        if (m_records_load.get() == job)
            poll_records_loading(name);
    });
}

void RecordsController::poll_records_loading(QString file_name) {
    if (!m_records_load)
        return;
    if (!m_load_progress || !m_load_progress->isVisible()) {
        // Abandoned: its buffers stay with the job and go with it.
        m_records_load->abandon();
        m_records_load.reset();
        return;
    }
    if (!m_records_load->wait_for(std::chrono::milliseconds(1))) {
        const auto* job = m_records_load.get();
        QTimer::singleShot(records_next_poll_ms, this, [this, file_name, job] {
            if (m_records_load.get() == job)
                poll_records_loading(file_name);
        });
        return;
    }
    const auto job = std::move(m_records_load);
    m_load_progress->hide();
    try {
        m_context.open_viewer(job->take(), file_name);
    } catch (const std::exception& e) {
        ui::message(m_context.window, ui::message_kind::warning, orvane_tr("Load failed"), QString::fromUtf8(e.what()),
                    QMessageBox::Ok);
    }
}

void RecordsController::stream_to_memory() {
    const acquisition_t& acquisition = m_context.acquisition;
    if (!m_context.live || !acquisition.available() || m_context.board_1_simulated())
        return;
    // Not waited for: the user spends a while in the wizard.
    acquisition.stop();

    std::optional<std::string> file_name, directory;
    {
        const std::unique_ptr<StreamToMemoryMainWindow> services = m_context.stream_services();
        StreamToMemoryWizard wizard(services.get(), m_context.window);
        if (wizard.exec() != QDialog::Accepted)
            return; // the wizard applied again what it found
        file_name = wizard.file_name;
        directory = wizard.directory;
    } // the wizard and its connection to the applies go here

    // The stop asked for above may still be under way: a start now would be ignored, and the run
    // that ends would be taken for this one.
    if (!acquisition.wait_for_end()) {
        ui::message(m_context.window, ui::message_kind::warning, orvane_tr("Stream to memory"),
                    orvane_tr("The acquisition did not stop, so the stream to memory was not started."),
                    QMessageBox::Ok);
        return;
    }
    // The acquire section shows the wizard's buffer count (the transfers the memory page checked)
    // without having applied it: the run takes it.
    m_context.apply_pages();
    acquisition.start();
    if (!acquisition.running())
        return;
    m_stream_first_check = true;
    QTimer::singleShot(records_stream_check_ms, this, [this, file_name, directory] {
        m_context.progress.show("Allocating buffers", 0, true);
        monitor_stream_to_memory(file_name, directory);
    });
}

void RecordsController::monitor_stream_to_memory(std::optional<std::string> file_name,
                                                 std::optional<std::string> directory) {
    QProgressDialog* progress = m_context.progress.dialog();
    const bool closed = !progress || !progress->isVisible();
    if (m_context.acquisition.running()) {
        // Closing the dialog ends the run as the user's stop, in any state of the engine (the
        // stop request holds for a start under way too), and nothing is saved.
        if (closed) {
            m_context.acquisition.stop();
            m_stream_first_check = true;
            return;
        }
        const AcquisitionManager* manager = m_context.acquisition.manager();
        if (manager && manager->state() == Acquisition_state::Running) {
            if (m_stream_first_check) {
                progress->setMaximum(
                    int(std::min<uint64_t>(uint64_t(manager->published_buffers_per_acquisition()) + 1, INT_MAX)));
                progress->setLabelText(orvane_tr("Acquiring data"));
                m_stream_first_check = false;
            }
            progress->setValue(int(std::min<uint64_t>(manager->buffers_acquired(), uint64_t(progress->maximum()))));
        }
        QTimer::singleShot(records_stream_check_ms, this,
                           [this, file_name, directory] { monitor_stream_to_memory(file_name, directory); });
        return;
    }

    m_stream_first_check = true;
    m_context.progress.hide(QString());
    DisplayManagerWidget* display = m_context.display_manager();
    if (closed || !file_name || !directory || !display || !m_save_records_widget)
        return;
    auto frame = display->held_frame.buffers;
    if (frame.empty()) {
        spdlog::warn("Stream to memory: the display holds no frame to save");
        return;
    }
    m_save_records_widget->save_frame_binary(std::move(frame), *file_name, *directory);
}

void RecordsController::show_screenshot() {
    DisplayManagerWidget* manager = m_context.display_manager();
    if (!manager)
        return;
    std::vector<screenshot_graph_t> graphs;
    for (const auto& [kind, dock] : {std::pair{0, manager->td_dock}, std::pair{1, manager->fd_dock}})
        graphs.push_back(
            {dock, [manager, kind = kind](int* w, int* h) { return manager->grab_screenshot_1d(kind, w, h); }});
    // The 2-D graphs in the channel order of the applied display settings.
    for (const auto& [channel, settings] : to_display_configuration(m_context.applied.display).dsp2d.configs_2d) {
        const auto dock = manager->docks_2d.find(channel);
        if (dock == manager->docks_2d.end())
            continue;
        const uint32_t id = channel;
        graphs.push_back(
            {dock->second, [manager, id](int* w, int* h) { return manager->grab_screenshot_2d(id, w, h); }});
    }
    const QPixmap picture = compose_window_picture(*m_context.window, graphs);
    const QPixmap framed = frame_window_picture(m_context.window, picture, m_context.title());
    auto* dialog = new Screenshot_dialog(m_context.window, framed);
    dialog->show();
}

#include "moc_records_controller.cpp"
