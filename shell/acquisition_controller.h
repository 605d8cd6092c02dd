#pragma once
// The main window's acquisition control: starting and stopping acquisitions, the sidebar's
// commands, the end of an acquisition (the automatic restart and the report of a failure), the
// acquisition-state button, the shared progress dialog, the heads-up display's fields, and the
// acquisition manager on its thread.
//
// The window's acquisition state changes only here, on the GUI thread. A stop request only marks
// the stop as the user's; the window stays acquiring until the acquisition manager reports the
// end (acquisition_stopped).

#include "config/page_tree.h"
#include "model/board.h"
#include "model/config_tree.h"
#include "model/notifier.h"
#include "platform/api/return_codes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QThread>
#include <QTransform>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class AcquisitionManager;
class DisplayManagerWidget;
class Hud_widget;
class ChannelsConfWidget;
class MainMenuWidget;
class QProgressDialog;
class QPushButton;
class QTimer;
class QWidget;

class AcquisitionController : public QObject {
    Q_OBJECT

  public:
    struct context_t {
        QWidget* window = nullptr; // the parent of the dialogs; filters the progress dialog's keys
        bool record_viewer = false;
        // The window's widgets, null until they are made (and again as the window goes).
        DisplayManagerWidget* const& display_manager;
        MainMenuWidget* const& main_menu;
        // What a start sends: the systems and the applied tree (read only).
        const systems_map_t& board_map;
        const HostNode<Config_types>& applied;
        const uint32_t& current_system_id;
        // The acquisition manager is asked to start with the systems and the tree, and to stop.
        std::function<void()> request_start = {};
        // The configuration pages' answers still on their way run before a start reads the applied
        // tree; false when a system switch is on its way, which a start then leaves alone.
        std::function<bool()> answer_pages = {};
        std::function<void()> request_stop = {};
        // The sidebar's software trigger, to the acquisition manager.
        std::function<void()> request_force_trigger = {};
        // The pages of the current system, and the channels page, for the sidebar's and the
        // heads-up display's commands.
        std::function<SystemPages()> current_pages = {};
        std::function<ChannelsConfWidget*()> channels_page = {};
        // The HUD's temperature field: the power monitor of board 1.
        std::function<void()> show_board_1_power_monitor = {};
    };

    explicit AcquisitionController(context_t context);
    ~AcquisitionController() override;
    AcquisitionController(const AcquisitionController&) = delete;
    AcquisitionController& operator=(const AcquisitionController&) = delete;

    bool acquisition_running() const { return m_acquisition_running; }
    bool user_stop_pending() const { return m_user_stop; }
    bool restart_after_apply() const { return m_restart_after_apply; }
    bool clear_display_at_stop() const { return m_clear_display_at_stop; }
    const std::string& acquire_state_icon() const { return m_acquire_state_icon; }
    int64_t wait_started() const { return m_wait_started; }
    const QTransform& hourglass_transform() const { return m_hourglass_transform; }
    QPushButton* acquire_state_button() const { return m_acquire_state_button; }
    QProgressDialog* progress_dialog() const { return m_progress_dialog; }
    AcquisitionManager* acquisition_manager() const { return m_acquisition_manager; }
    // How long an uncancellable progress dialog stays so before it offers to close.
    void set_progress_patience_ms(int ms) { m_progress_patience_ms = ms; }

    // The acquisition manager, on a thread of its own that is not started yet; freed on that
    // thread as its event loop ends.
    AcquisitionManager* make_acquisition_manager(std::shared_ptr<Hud_widget> hud);
    void start_acquisition_thread();
    // A capture still running ends before the thread goes (as a user's stop, waited for at most a
    // while), then the thread ends.
    void stop_before_exit();
    void end_acquisition_thread();
    // The HUD's acquisition-state button (a child of the window) with its one-second timer.
    QPushButton* make_acquire_state_button();

    // Acquire On and Off, the sidebar's Force Trigger and the window's Force Trigger (a software
    // trigger on board 1 of the current system; a failure is reported, never thrown).
    void start();
    void stop();
    void force_trigger();
    // An apply while acquiring: the acquisition stops and starts again with the new tree.
    void stop_for_restart();
    // The running acquisition delivers frames of the old set-up: the held frame goes at its end.
    void mark_clear_display_at_stop() { m_clear_display_at_stop = true; }
    // A tree applied: while idle, the heads-up display's acquisition fields still describe the
    // last acquisition; once the tree in force would program the current system otherwise (its
    // record length, mode, AutoDMA mode or clock), they are emptied until the next start reports.
    void show_configuration_in_force(const HostNode<Config_types>& tree);
    // Runs the event loop until the acquisition has ended (at most 10 s); false when it did not.
    bool wait_for_acquisition_end();

    // The sidebar's commands (the hub's main-menu signal).
    void main_menu_signal(const main_menu_signal_t& signal);
    // The acquisition manager's reports.
    void acquisition_stopped(const QString& description, RETURN_CODE ret_code);
    void wait_buffer();
    void buffer_ready();
    // The acquisition-state button's tool tip: how long the engine has waited for a buffer, or
    // "Acquire State"; every second, by the timer.
    void update_acquire_state_text();
    void hud_line_edit_clicked(const std::string& str);

    void show_progress_dialog(const QString& text, int max_value, bool closable);
    void hide_progress_dialog(const QString& title);

  private:
    // The end of an acquisition after it was logged; the restart's polls for an idle display
    // come back here.
    void end_acquisition(const QString& description, RETURN_CODE ret_code);
    // The acquisition-state button shows the named icon ("stop", "play").
    void show_acquire_state(const char* name, const char* resource);
    // Every start and restart: the acquisition manager is asked to start, and the count of failed
    // board calls is noted, so that its report tells this acquisition's failure.
    void request_start();
    // The restart waits until the display's graphs show the last frame; look_for_picture takes
    // the end up again once they do, or after a while.
    void wait_for_picture(DisplayManagerWidget& display, const QString& description);
    void look_for_picture();

    context_t m_context;
    bool m_acquisition_running = false;
    bool m_user_stop = false;
    bool m_restart_after_apply = false;
    bool m_clear_display_at_stop = false;
    // A restart waiting for the graphs' windows to show the last frame: since when, whether it
    // waits now, the end it restarts after, and what wakes it (the display's pictureShown, a
    // look of its own after a while).
    QElapsedTimer m_picture_wait;
    bool m_waiting_for_picture = false;
    QString m_restart_description;
    QMetaObject::Connection m_picture_watch;
    QTimer* m_picture_look = nullptr;
    std::string m_acquire_state_icon = "stop";
    QPixmap m_hourglass_pixmap;
    QTransform m_hourglass_transform;
    int64_t m_wait_started = 0;           // wall-clock time in 100 ns ticks
    uint64_t m_failed_calls_at_start = 0; // qvx::failed_call_count() as the last start was asked for
    QPushButton* m_acquire_state_button = nullptr;
    QTimer* m_acquire_state_timer = nullptr;
    QProgressDialog* m_progress_dialog = nullptr;
    QTimer* m_progress_patience = nullptr;
    int m_progress_patience_ms = 20000;
    AcquisitionManager* m_acquisition_manager = nullptr;
    QThread m_acquisition_thread;
    // What the last start programmed for the current system, which the heads-up display's
    // acquisition fields describe; nothing once they were emptied.
    struct hud_programming_t {
        uint32_t system_id = 0;
        Acquisition_configuration acquire;
        Clock_configuration clock;
    };
    std::optional<hud_programming_t> m_hud_programming;
};
