// Tools > Stream to memory: the wizard prepares one finite acquisition through the ordinary
// configuration sections; the window then runs it, shows its progress in the shared progress
// dialog and, when the wizard named a file, saves the frame the display holds at the end as raw
// data with its description.
//
// Everything here runs on the GUI thread. The progress checks are single shots of the event
// loop; they read the acquisition engine's state and counters, which its thread writes, as
// atomics.
#include "shell/main_window.h"

#include "acquisition/acquisition_manager.h"
#include "config/configuration_pages.h"
#include "config/display_conf_widget.h"
#include "config/page_tree.h"
#include "display_manager/display_manager_widget.h"
#include "platform/ui/dialogs.h"
#include "records/save_records_widget.h"
#include "wizards/stream_to_memory/stream_to_memory_services.h"
#include "wizards/stream_to_memory/stream_to_memory_wizard.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace {

QString stream_tr(const char* text) { return QCoreApplication::translate("Orvane", text); }

constexpr int stream_check_ms = 100;

// The window's services as the wizard sees them. The applies it connects are taken off again
// when the wizard's run is over (the wizard goes then too).
class orvane_stream_services_t : public StreamToMemoryMainWindow {
  public:
    explicit orvane_stream_services_t(Orvane& window) : m_window(window) {}
    ~orvane_stream_services_t() override {
        for (const auto& connection : m_connections)
            QObject::disconnect(connection);
    }
    orvane_stream_services_t(const orvane_stream_services_t&) = delete;
    orvane_stream_services_t& operator=(const orvane_stream_services_t&) = delete;

    const HostNode<Config_types>& applied_configuration() const override { return m_window.applied_configuration(); }
    void set_and_apply_config(const HostNode<Config_types>& config) override { m_window.set_and_apply_config(config); }
    void open_acquire_section(bool modal) override { m_window.on_actionAcquireOptions_triggered(modal); }
    void open_clock_section(bool modal) override { m_window.on_actionClock_triggered(modal); }
    void open_trigger_section(bool modal) override { m_window.on_actionTrigger_triggered(modal); }
    void open_display_section(bool modal) override { m_window.on_actionDisplay_triggered(modal); }
    void open_channel_section(int channel_index, bool modal) override {
        m_window.on_actionChannels_triggered(channel_index, modal);
    }
    void focus_display_buffers_per_frame() override {
        if (auto* pages = m_window.configuration_pages())
            if (auto* display = pages->pages().display.display)
                display->focus_buffers_per_frame();
    }
    QMetaObject::Connection on_config_applied(QObject* context, std::function<void()> slot,
                                              Qt::ConnectionType type) override {
        auto connection = QObject::connect(&m_window, &Orvane::configApplied, context, std::move(slot), type);
        m_connections.push_back(connection);
        return connection;
    }

  private:
    Orvane& m_window;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace

void Orvane::connect_save_progress() {
    connect(m_save_records_widget.get(), &Save_records_widget::showProgressDialog, this, &Orvane::onShowProgressDialog,
            Qt::QueuedConnection);
    connect(m_save_records_widget.get(), &Save_records_widget::hideProgressDialog, this, &Orvane::onHideProgressDialog,
            Qt::QueuedConnection);
}

void Orvane::on_actionStreamToMemory_triggered() {
    if (m_record_viewer || !m_acquisition_manager || board_1_simulated())
        return;
    if (m_acquisition_running) {
        // Not waited for: the user spends a while in the wizard.
        m_user_stop = true;
        emit acquisitionStop();
    }

    std::optional<std::string> file_name, directory;
    {
        orvane_stream_services_t services(*this);
        StreamToMemoryWizard wizard(&services, this);
        if (wizard.exec() != QDialog::Accepted)
            return; // the wizard applied again what it found
        file_name = wizard.file_name;
        directory = wizard.directory;
    } // the wizard and its connection to the applies go here

    // The stop asked for above may still be under way: a start now would be ignored, and the run
    // that ends would be taken for this one.
    if (!wait_for_acquisition_end()) {
        ui::message(this, ui::message_kind::warning, stream_tr("Stream to memory"),
                    stream_tr("The acquisition did not stop, so the stream to memory was not started."),
                    QMessageBox::Ok);
        return;
    }
    // The acquire section shows the wizard's buffer count (the transfers the memory page checked)
    // without having applied it: the run takes it.
    onConfigApply();
    on_actionAcquireOn_triggered();
    if (!m_acquisition_running)
        return;
    m_stream_first_check = true;
    QTimer::singleShot(stream_check_ms, this, [this, file_name, directory] {
        onShowProgressDialog("Allocating buffers", 0, true);
        monitor_stream_to_memory(file_name, directory);
    });
}

void Orvane::monitor_stream_to_memory(std::optional<std::string> file_name, std::optional<std::string> directory) {
    const bool closed = !m_progress_dialog || !m_progress_dialog->isVisible();
    if (m_acquisition_running) {
        // Closing the dialog ends the run as the user's stop, in any state of the engine (the
        // stop request holds for a start under way too), and nothing is saved.
        if (closed) {
            m_user_stop = true;
            emit acquisitionStop();
            m_stream_first_check = true;
            return;
        }
        if (m_acquisition_manager && m_acquisition_manager->state() == Acquisition_state::Running) {
            if (m_stream_first_check) {
                m_progress_dialog->setMaximum(int(std::min<uint64_t>(
                    uint64_t(m_acquisition_manager->published_buffers_per_acquisition()) + 1, INT_MAX)));
                m_progress_dialog->setLabelText(stream_tr("Acquiring data"));
                m_stream_first_check = false;
            }
            m_progress_dialog->setValue(int(std::min<uint64_t>(m_acquisition_manager->buffers_acquired(),
                                                               uint64_t(m_progress_dialog->maximum()))));
        }
        QTimer::singleShot(stream_check_ms, this,
                           [this, file_name, directory] { monitor_stream_to_memory(file_name, directory); });
        return;
    }

    m_stream_first_check = true;
    onHideProgressDialog(QString());
    if (closed || !file_name || !directory || !m_display_manager)
        return;
    auto frame = m_display_manager->held_frame.buffers;
    if (frame.empty()) {
        spdlog::warn("Stream to memory: the display holds no frame to save");
        return;
    }
    m_save_records_widget->save_frame_binary(std::move(frame), *file_name, *directory);
}
