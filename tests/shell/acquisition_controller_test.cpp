// The acquisition control without a main window: a controller with its acquisition manager on
// its thread, whose start and stop requests reach the test instead, which plays the manager's
// reports.
#include "shell/acquisition_controller.h"

#include "acquisition/acquisition_manager.h"
#include "acquisition/hud_widget.h"
#include "model/notifier.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/hang_bound.h"

#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

using shell_dialogs::messages_t;
using shell_dialogs::wait_until;

// Holds what the controller works on and counts its requests instead of carrying them out. No real
// acquisition runs: a test reports the buffer, the ready picture or the end by calling the
// controller itself.
struct acquisition_t {
    QWidget window;
    DisplayManagerWidget* display_manager = nullptr;
    MainMenuWidget* main_menu = nullptr;
    systems_map_t board_map;
    HostNode<Config_types> applied;
    uint32_t current_system_id = 1;
    int starts = 0, stops = 0, force_triggers = 0, monitors = 0;
    // The window's heads-up display outlives the manager's thread, as in the window.
    std::shared_ptr<Hud_widget> hud = std::make_shared<Hud_widget>();
    // Declared last, so it is destroyed first, while the window, the board map and the counters
    // its callbacks use still exist.
    std::unique_ptr<AcquisitionController> control;

    // The defaults give the one combination in which a start goes through: a manager is there and
    // the window is no record viewer.
    explicit acquisition_t(bool with_manager = true, bool record_viewer = false) {
        AcquisitionController::context_t context{.window = &window,
                                                 .record_viewer = record_viewer,
                                                 .display_manager = display_manager,
                                                 .main_menu = main_menu,
                                                 .board_map = board_map,
                                                 .applied = applied,
                                                 .current_system_id = current_system_id};
        // The callbacks capture this, so the fixture has to stay at its address for as long as the
        // controller lives.
        context.request_start = [this] { ++starts; };
        context.request_stop = [this] { ++stops; };
        context.request_force_trigger = [this] { ++force_triggers; };
        context.current_pages = [] { return SystemPages{}; };
        context.channels_page = [] { return nullptr; };
        context.show_board_1_power_monitor = [this] { ++monitors; };
        control = std::make_unique<AcquisitionController>(std::move(context));
        if (with_manager) {
            AcquisitionManager* manager = control->make_acquisition_manager(hud);
            // The thread has to run before the blocking call below: with no event loop to take the
            // call, it would never return.
            control->start_acquisition_thread();
            // The timers Qt restarts on the manager's thread are posted there: the thread's loop
            // takes them before the test goes on (and the thread may end).
            QMetaObject::invokeMethod(
                manager, [] {}, Qt::BlockingQueuedConnection);
        }
    }
    // Ends the thread before the members go. It also runs for a fixture without a manager, whose
    // thread was never started.
    ~acquisition_t() { control->end_acquisition_thread(); }
};

TEST(AcquisitionController, StartsOnlyWithAManagerAndOutsideAViewer) {
    // Each row is manager, viewer and the expected number of start requests. With a manager in a
    // viewer the request is still held back.
    for (const auto& [manager, viewer, starts] :
         {std::tuple{false, false, 0}, std::tuple{true, true, 0}, std::tuple{true, false, 1}}) {
        SCOPED_TRACE(std::string(manager ? "manager" : "no manager") + (viewer ? ", viewer" : ""));
        acquisition_t a(manager, viewer);
        a.control->start();
        a.control->start(); // again while running: nothing more
        EXPECT_EQ(a.starts, starts);
        // The running state has to agree with the requests: one request means running, none means
        // idle.
        EXPECT_EQ(a.control->acquisition_running(), starts == 1);
    }
}

TEST(AcquisitionController, AnEndRestartsOnlyAfterAnApplyAndNeverAfterTheUsersStop) {
    // The two flags choose which stops come before the end; restarted is what the end must then
    // do.
    struct case_t {
        std::string name;
        bool restart_after_apply;
        bool user_stop;
        bool restarted;
    };
    const case_t cases[] = {
        {"a plain end", false, false, false},
        {"an apply", true, false, true},
        {"an apply, then the user's stop", true, true, false},
        {"the user's stop", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        acquisition_t a;
        a.control->start();
        // The apply's stop comes first, so the third row shows a later user's stop cancelling a
        // restart that was already asked for.
        if (c.restart_after_apply)
            a.control->stop_for_restart();
        if (c.user_stop)
            a.control->stop();
        // A stop for a restart must not count as the user's own.
        EXPECT_EQ(a.control->user_stop_pending(), c.user_stop);
        // Each stop sends its own request: an apply followed by the user's stop gives 1 + 1 = 2,
        // so a pending stop does not swallow the next.
        EXPECT_EQ(a.stops, int(c.restart_after_apply) + int(c.user_stop));
        a.control->acquisition_stopped("done", qvxapi::code::success);
        // The restart is requested within the report itself, as no events run in between: the
        // first start plus the restart makes 2.
        EXPECT_EQ(a.starts, c.restarted ? 2 : 1);
        EXPECT_EQ(a.control->acquisition_running(), c.restarted);
        // The flags are the end's: they never outlive it.
        EXPECT_FALSE(a.control->user_stop_pending());
        EXPECT_FALSE(a.control->restart_after_apply());
    }
}

TEST(AcquisitionController, AFailedEndIsReportedAndStopsForGood) {
    acquisition_t a;
    a.control->start();
    a.control->stop_for_restart();
    QStringList lines;
    QString title;
    // Set up before the report, because the dialog opens during that call and is accepted here;
    // title and texts are copied out while it still exists.
    shell_dialogs::when_dialog_shows([&](QDialog& dialog) {
        title = dialog.windowTitle();
        for (auto* label : dialog.findChildren<QLabel*>())
            lines << label->text();
        dialog.accept();
    });
    a.control->acquisition_stopped("The capture failed", RETURN_CODE(513));
    EXPECT_EQ(title, "Acquisition Stopped");
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_FALSE(a.control->acquisition_running());
    EXPECT_EQ(a.starts, 1) << "no restart after a failure, even one an apply asked for";
    EXPECT_EQ(a.control->acquire_state_icon(), "stop");
    // A failed end clears the flag too, otherwise a later plain end could act on the old apply.
    EXPECT_FALSE(a.control->restart_after_apply());
}

TEST(AcquisitionController, TheStateButtonShowsWaitingThenPlaying) {
    acquisition_t a;
    QPushButton* button = a.control->make_acquire_state_button();
    // The window owns the button through Qt's parent link, so the test must not delete it.
    ASSERT_EQ(button->parent(), &a.window);
    a.control->update_acquire_state_text();
    EXPECT_EQ(button->toolTip(), "Acquire State");

    a.control->wait_buffer();
    EXPECT_EQ(a.control->acquire_state_icon(), "hourglass");
    EXPECT_NE(a.control->wait_started(), 0);
    // The first wait leaves the hourglass upright; repeated waits turn it.
    EXPECT_TRUE(a.control->hourglass_transform().isIdentity());
    a.control->wait_buffer(); // still waiting: the hourglass turns
    EXPECT_FALSE(a.control->hourglass_transform().isIdentity());
    a.control->update_acquire_state_text();
    // The last digit is left open, so the check holds for a wait of up to nine seconds on a slow
    // machine.
    EXPECT_TRUE(button->toolTip().startsWith("00:00:0")) << button->toolTip().toStdString();
    EXPECT_TRUE(button->toolTip().endsWith("\nWaiting for buffer...")) << button->toolTip().toStdString();

    // The ready buffer ends the wait: the icon changes at once, and the elapsed time leaves the
    // tip at its next update.
    a.control->buffer_ready();
    EXPECT_EQ(a.control->acquire_state_icon(), "play");
    a.control->update_acquire_state_text();
    EXPECT_EQ(button->toolTip(), "Acquire State");
}

TEST(AcquisitionController, TheSidebarsCommandsReachTheAcquisition) {
    acquisition_t a;
    // Sends a bare command number; the signal's other two fields stay at 0 and false.
    const auto command = [&](int32_t c) { a.control->main_menu_signal(main_menu_signal_t{c, 0, false}); };
    command(0);
    EXPECT_EQ(a.starts, 1);
    command(2);
    EXPECT_EQ(a.force_triggers, 1);
    command(1);
    EXPECT_EQ(a.stops, 1);
    // The sidebar's stop counts as the user's own, so it also rules out a restart after an apply.
    EXPECT_TRUE(a.control->user_stop_pending());
    // Pages that are not there and an unknown command change nothing.
    for (const int32_t c : {3, 4, 5, 6, 99})
        command(c);
    // Another payload cannot reach the command at all: the hub's typed front delivers only a
    // main_menu_signal_t.
    static_assert(
        !std::is_invocable_v<decltype(&AcquisitionController::main_menu_signal), AcquisitionController&, QVariant>);
    // A plain int is refused as well: a command number has to come wrapped in its signal type.
    static_assert(
        !std::is_invocable_v<decltype(&AcquisitionController::main_menu_signal), AcquisitionController&, int>);
    EXPECT_EQ(a.starts, 1);
    EXPECT_EQ(a.stops, 1);
    EXPECT_EQ(a.force_triggers, 1);
    a.control->hud_line_edit_clicked("temperature");
    EXPECT_EQ(a.monitors, 1);
}

TEST(AcquisitionController, AStuckProgressDialogOffersToCloseAndTheEndSaysDone) {
    acquisition_t a;
    // Set before the dialog shows, so that its patience runs out after a millisecond and the test
    // need not sit through the usual delay.
    a.control->set_progress_patience_ms(1);
    a.control->show_progress_dialog("Working", 0, false);
    QProgressDialog* dialog = a.control->progress_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parent(), &a.window);
    EXPECT_TRUE(dialog->isVisible());
    // The text changes some time after the dialog is shown, so the test polls for it with an upper
    // bound.
    ASSERT_TRUE(wait_until([&] { return dialog->labelText().contains("takes longer than expected"); }, hang_bound::ms));
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));

    messages_t messages;
    a.control->hide_progress_dialog("Saved");
    // The pointer is used after the hide, so hiding must not delete the dialog on the spot.
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown.front().title, "Saved");
    EXPECT_TRUE(messages.shown.front().text.startsWith("Done"));
    // Without a title the dialog goes silently.
    a.control->show_progress_dialog("Again", 3, true);
    a.control->hide_progress_dialog({});
    EXPECT_EQ(messages.shown.size(), 1u);
}

TEST(AcquisitionController, WaitingForTheEndReturnsWhenTheManagerReportsIt) {
    acquisition_t a;
    EXPECT_TRUE(a.control->wait_for_acquisition_end()) << "idle: at once";
    a.control->start();
    a.control->stop();
    // The end is reported by a timer on this same thread. It can fire only if the wait keeps
    // handling events; a wait that simply blocked would never see the end.
    QTimer::singleShot(20, [&] { a.control->acquisition_stopped("stopped", qvxapi::code::success); });
    EXPECT_TRUE(a.control->wait_for_acquisition_end());
    EXPECT_FALSE(a.control->acquisition_running());
}

} // namespace
