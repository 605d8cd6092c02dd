// Load Data: the description or QVF header is read here, on the GUI thread; the records are read
// by a load job on a thread of its own, polled from the GUI thread (never waiting more than 1 ms),
// and shown in a record viewer window.
#include "shell/main_window.h"
#include "shell/record_loading.h"

#include "platform/ui/dialogs.h"
#include "records/record_loading.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>

namespace {

QString loading_window_tr(const char* text) { return QCoreApplication::translate("Orvane", text); }

record_file_chooser_t& loading_chooser() {
    static record_file_chooser_t chooser;
    return chooser;
}

constexpr int loading_first_poll_ms = 100;
constexpr int loading_next_poll_ms = 50;

} // namespace

void set_record_file_chooser(record_file_chooser_t chooser) { loading_chooser() = std::move(chooser); }

QString choose_record_file(QWidget* parent, const QString& caption, const QString& filter) {
    if (loading_chooser())
        return loading_chooser()(parent, caption, filter);
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

Records_load_progress::Records_load_progress(QWidget* parent, const QString& text) : QDialog(parent) {
    setWindowFlags(windowFlags() | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(text, this));
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0); // busy
    layout->addWidget(bar);
}

void Records_load_progress::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Orvane::on_actionLoad_Records_triggered() {
    if (m_record_viewer)
        return;
    // Stopped by the user's choice, even when no file is then chosen: no automatic restart.
    if (m_acquisition_running) {
        m_user_stop = true;
        emit acquisitionStop();
    }
    const QString chosen =
        choose_record_file(this, loading_window_tr("Load Data file"), "JSON (*.json);;QVF (*.qvf)");
    if (chosen.isEmpty())
        return;
    const std::string file_name = chosen.toUtf8().toStdString();
    const std::filesystem::path path = std::filesystem::u8path(file_name);
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    if (!in || std::filesystem::is_directory(path, error)) {
        ui::message(this, ui::message_kind::warning, loading_window_tr("Error opening file"),
                    loading_window_tr("Data file cannot be opened. Please make sure that no other process is using it."),
                    QMessageBox::Ok);
        return;
    }

    record_load_request_t request;
    request.description_path = path;
    request.file_name = file_name;
    std::shared_ptr<data_layout_t> layout;
    try {
        switch (record_file_kind(file_name)) {
        case record_file_kind_t::raw_description: {
            read_raw_description(in, request);
            const uint64_t size = std::filesystem::file_size(request.data_path);
            if (size >= record_map_threshold_bytes)
                request.map = ui::message(this, ui::message_kind::question,
                                          loading_window_tr("Load as memory mapped file"),
                                          QString::fromStdString(record_map_question(size)),
                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
            break;
        }
        case record_file_kind_t::qvf: request.data_offset = read_qvf_header(in, request.frame, layout); break;
        case record_file_kind_t::unknown:
            throw std::runtime_error(
                loading_window_tr("This is neither a record description (\".json\") nor a QVF file (\".qvf\"):\n")
                    .toStdString() +
                file_name);
        }
    } catch (const std::exception& e) {
        ui::message(this, ui::message_kind::warning, loading_window_tr("Load failed"), QString::fromUtf8(e.what()),
                    QMessageBox::Ok);
        return;
    }
    in.close();
    request.adma_flags = record_adma_flags(request.frame);

    // An earlier load still running is let go of; it ends on its own thread.
    if (m_records_load)
        m_records_load->abandon();
    m_records_load = record_load_job_t::start(std::move(request), std::move(layout));
    if (!m_load_progress)
        m_load_progress = new Records_load_progress(this, loading_window_tr("Loading data..."));
    m_load_progress->show();
    const QString name = QString::fromUtf8(file_name.c_str());
    const auto* job = m_records_load.get();
    QTimer::singleShot(loading_first_poll_ms, this, [this, name, job] {
        if (m_records_load.get() == job)
            poll_records_loading(name);
    });
}

void Orvane::poll_records_loading(QString file_name) {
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
        QTimer::singleShot(loading_next_poll_ms, this, [this, file_name, job] {
            if (m_records_load.get() == job)
                poll_records_loading(file_name);
        });
        return;
    }
    const auto job = std::move(m_records_load);
    m_load_progress->hide();
    try {
        auto* viewer = new Orvane(job->take(), file_name.toUtf8().toStdString(), nullptr, m_settings);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->show();
        emit recordViewerOpened(viewer);
    } catch (const std::exception& e) {
        ui::message(this, ui::message_kind::warning, loading_window_tr("Load failed"), QString::fromUtf8(e.what()),
                    QMessageBox::Ok);
    }
}
