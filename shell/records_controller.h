#pragma once
// The main window's records: File > Save Data (the save dialog), Load Data (the file is read on
// a load job's thread, polled from the GUI thread, and shown in a record viewer), Tools > Acquire
// to file, Tools > Stream to memory (a finite acquisition whose last frame can be saved as raw
// data) and the graphs' screenshots.
//
// It owns the save dialog, the load job and its busy dialog, and the stream's progress checks.
// The acquisition, the progress dialog, the applied configuration, the display and the viewer's
// making belong to other roles: it is told them through its context. GUI thread only.

#include "model/config_tree.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AcquisitionManager;
class Buffer;
class DisplayManagerWidget;
class QDialog;
class QProgressDialog;
class QMainWindow;
class QWidget;
class Save_records_widget;
class StreamToMemoryMainWindow;
class acquire_to_file_manager_t;
class record_load_job_t;

class RecordsController : public QObject {
    Q_OBJECT

  public:
    using frame_t = std::vector<std::shared_ptr<Buffer>>;

    // What the records ask of the acquisition control.
    struct acquisition_t {
        // The window can acquire (a live window with its acquisition manager).
        std::function<bool()> available = {};
        std::function<bool()> running = {};
        // The window's Acquire On, and the same through the menu's action; the user's stop.
        std::function<void()> start = {};
        std::function<void()> trigger_acquire_on = {};
        std::function<void()> stop = {};
        // Runs the event loop until the acquisition has ended (at most a while); false when not.
        std::function<bool()> wait_for_end = {};
        // The engine's state and counters, for the stream's progress; null when there is none.
        std::function<const AcquisitionManager*()> manager = {};
        // The writer of the next acquisition; empty releases the one the engine holds.
        std::function<void(std::shared_ptr<acquire_to_file_manager_t>)> set_acquire_to_file = {};
    };

    // The shared progress dialog (the acquisition control's).
    struct progress_t {
        std::function<void(QString text, int max_value, bool closable)> show = {};
        std::function<void(QString title)> hide = {};
        std::function<QProgressDialog*()> dialog = {};
    };

    struct context_t {
        QMainWindow* window = nullptr; // the parent of the dialogs, and what a screenshot shows
        const HostNode<Config_types>& applied;
        // The live window saves records; a record viewer has no save dialog.
        bool live = true;
        std::function<DisplayManagerWidget*()> display_manager = {};
        acquisition_t acquisition = {};
        progress_t progress = {};
        // Applies what the pages show (the stream takes the wizard's buffer count so).
        std::function<void()> apply_pages = {};
        std::function<bool()> board_1_simulated = {};
        // Hands the frame the display holds to the save dialog (queued).
        std::function<void(frame_t)> save_records = {};
        // Opens a record viewer of loaded records named by the file; throws when it cannot.
        std::function<void(frame_t, const QString& file_name)> open_viewer = {};
        // The window's services as the stream-to-memory wizard sees them, for one run.
        std::function<std::unique_ptr<StreamToMemoryMainWindow>()> stream_services = {};
        // The title a screenshot's frame shows (the current system's).
        std::function<QString()> title = {};
    };

    explicit RecordsController(context_t context);
    ~RecordsController() override;
    RecordsController(const RecordsController&) = delete;
    RecordsController& operator=(const RecordsController&) = delete;

    Save_records_widget* save_records_widget() const { return m_save_records_widget.get(); }
    QDialog* load_progress_dialog() const { return m_load_progress; }
    const std::shared_ptr<record_load_job_t>& records_load() const { return m_records_load; }
    bool stream_first_check() const { return m_stream_first_check; }

    // File > Save Data: the frame the display holds to the save dialog ("No buffer to save"
    // without one).
    void save_data();
    // Load Data: a running acquisition stops (as the user's stop), a file is chosen and read.
    void load_data();
    // Tools > Acquire to file: the dialog, then the writer to the engine and Acquire On.
    void acquire_to_file();
    // Tools > Stream to memory.
    void stream_to_memory();
    // The progress check of a stream-to-memory run; again every 100 ms while it runs. Saves at
    // the end when both texts are set and the user did not close the progress dialog.
    void monitor_stream_to_memory(std::optional<std::string> file_name, std::optional<std::string> directory);
    // A graph asked for a screenshot: the window's picture in a dialog of its own.
    void show_screenshot();
    // A load under way is let go of (it ends on its own thread).
    void abandon_load();

    // The folder Load Data's chooser opens in: where records were last saved or loaded, at first
    // the folder Save Data writes to (the home folder when it is not there).
    QString records_folder() const;

  private:
    void poll_records_loading(QString file_name);

    context_t m_context;
    std::unique_ptr<Save_records_widget> m_save_records_widget;
    // Where records were last saved or loaded this session; empty before either.
    QString m_records_folder;
    std::shared_ptr<record_load_job_t> m_records_load;
    QDialog* m_load_progress = nullptr;
    bool m_stream_first_check = true;
};
