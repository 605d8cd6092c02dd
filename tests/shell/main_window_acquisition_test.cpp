// Acquisition control of the main window on the emulated board: the sidebar's commands, the
// start and stop rules, the automatic restart, the report of a failed acquisition, the
// acquisition-state button and the shared progress dialog.
#include "shell/main_window.h"

#include "acquisition/acquisition_manager.h"
#include "board/qvxapi_wrappers.h"
#include "config/acquire_conf_widget.h"
#include "config/clock_conf_widget.h"
#include "config/configuration_pages.h"
#include "config/input_channel_conf_widget.h"
#include "config/page_tree.h"
#include "config/trigger_conf_widget.h"
#include "display_manager/display_manager_widget.h"
#include "model/buffer.h"
#include "model/notifier.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window_form.h"
#include "tests/shell/assembled_window.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/queued_spy.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <QTabWidget>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

void acq_publish(int32_t command, int32_t channel = 0, bool flag = false) {
    notifier::instance().notify(notification_t::main_menu_signal,
                                QVariant::fromValue(main_menu_signal_t{command, channel, flag}), 0, 0);
}

// The texts of the labels of the dialog "Acquisition Stopped" the next stop shows; it is closed
// with Ok.
struct acq_stopped_dialog_t {
    QString title;
    QStringList lines;
    bool seen = false;
    void expect() {
        shell_dialogs::when_dialog_shows([this](QDialog& dialog) {
            seen = true;
            title = dialog.windowTitle();
            for (auto* label : dialog.findChildren<QLabel*>())
                lines << label->text();
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
    }
};

// A main window on a settings folder of its own. `detached`: its start and stop requests do not
// reach the acquisition manager, so that the test plays the manager's part.
using acq_window_t = assembled_window::live_window_t;

} // namespace

// The lines of the report, by mode and what the board API's last error holds.
TEST(AcquisitionStoppedLines, ByCodeModeAndLastError) {
    struct row_t {
        RETURN_CODE code;
        bool gpu;
        qvx::last_error_t last;
        bool last_error_fails;
        QStringList lines;
        bool asks_last_error;
    };
    const QString d = "Capture failed";
    const QString e513 = QString("Capture failed (") + KorvelErrorToText(RETURN_CODE(513)) + ")\n";
    const std::vector<row_t> rows = {
        {RETURN_CODE(0), false, {"first", "second"}, false, {"Capture failed\n"}, false},
        {RETURN_CODE(0), true, {}, false, {"Capture failed\n"}, false},
        {RETURN_CODE(513), true, {"first", "second"}, false, {e513}, false},
        {RETURN_CODE(513), false, {"first", "second"}, false, {"second\n", "first\n"}, true},
        {RETURN_CODE(513), false, {"", "second"}, false, {"second\n"}, true},
        {RETURN_CODE(513), false, {"first", ""}, false, {"first\n"}, true},
        {RETURN_CODE(513), false, {"", ""}, false, {e513}, true},
        // A text that says nothing is never the whole report.
        {RETURN_CODE(513), false, {"No error", ""}, false, {e513}, true},
        {RETURN_CODE(513), false, {"", "No error"}, false, {e513}, true},
        {RETURN_CODE(513), false, {"No error", " "}, false, {e513}, true},
        {RETURN_CODE(513), false, {"No error", "second"}, false, {"second\n"}, true},
        {RETURN_CODE(513), false, {"first", "second"}, true, {e513}, true},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        bool asked = false;
        const auto lines = acquisition_stopped_lines(d, row.code, row.gpu, [&] {
            asked = true;
            if (row.last_error_fails)
                throw std::runtime_error("KorvelGetLastError failed");
            return row.last;
        });
        EXPECT_EQ(lines, row.lines) << "row " << i;
        EXPECT_EQ(asked, row.asks_last_error) << "row " << i;
    }
    EXPECT_NE(KorvelErrorToText(RETURN_CODE(513)), std::string("")) << "the code has a text of its own";
}

// Start and stop are idempotent; the window stays acquiring until the manager reports the end.
TEST(AcquisitionControl, StartAndStopAreIdempotent) {
    EMULATE_BOARDS("56");
    acq_window_t fixture("acq-idempotent", true);
    Orvane& window = *fixture.window;
    QSignalSpy starts(&window, &Orvane::acquisitionStart);
    QSignalSpy stops(&window, &Orvane::acquisitionStop);

    window.on_actionAcquireOff_triggered();
    EXPECT_EQ(stops.count(), 0);
    EXPECT_FALSE(window.user_stop_pending()) << "a stop while idle leaves no mark";

    window.on_actionAcquireOn_triggered();
    window.on_actionAcquireOn_triggered();
    acq_publish(0);
    EXPECT_EQ(starts.count(), 1);
    EXPECT_TRUE(window.acquisition_running());
    EXPECT_TRUE(window.display_manager()->acquisition_running);
    EXPECT_TRUE(window.main_menu()->stop_button()->isEnabled());
    EXPECT_FALSE(window.main_menu()->single_button()->isEnabled());
    EXPECT_FALSE(window.main_menu()->force_button()->isEnabled()) << "automatic trigger: nothing to force";

    acq_publish(1);
    window.on_actionAcquireOff_triggered();
    EXPECT_EQ(stops.count(), 2) << "each request reaches the manager";
    EXPECT_TRUE(window.acquisition_running()) << "acquiring until the manager reports the end";
    EXPECT_TRUE(window.user_stop_pending());

    window.onAcquisitionStopped("stopped", RETURN_CODE(512));
    EXPECT_FALSE(window.acquisition_running());
    EXPECT_FALSE(window.user_stop_pending());
    EXPECT_FALSE(window.display_manager()->acquisition_running);
    EXPECT_EQ(window.acquire_state_icon(), "stop");
    EXPECT_TRUE(window.main_menu()->single_button()->isEnabled());
    EXPECT_FALSE(window.main_menu()->stop_button()->isEnabled());
    EXPECT_EQ(starts.count(), 1) << "a user stop never restarts";
}

// The end of an acquisition, by how it ended and what was asked for meanwhile.
TEST(AcquisitionControl, RestartRules) {
    EMULATE_BOARDS("56");
    acq_window_t fixture("acq-restart", true);
    Orvane& window = *fixture.window;
    QSignalSpy starts(&window, &Orvane::acquisitionStart);
    auto* loop = window.main_menu()->loop_button();
    ASSERT_TRUE(loop->isCheckable());

    struct row_t {
        const char* name;
        bool loop;
        bool user_stop;
        RETURN_CODE code;
        bool restarts;
    };
    const std::vector<row_t> rows = {
        {"success, single", false, false, RETURN_CODE(512), false},
        {"success, loop", true, false, RETURN_CODE(512), true},
        {"user stop, loop", true, true, RETURN_CODE(512), false},
        {"failure, loop", true, false, RETURN_CODE(513), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        starts.clear();
        if (row.loop)
            loop->click(); // checks it and publishes command 0
        else
            window.main_menu()->single_button()->click();
        ASSERT_EQ(starts.count(), 1);
        ASSERT_EQ(loop->isChecked(), row.loop);
        if (row.user_stop)
            window.main_menu()->stop_button()->click();
        acq_stopped_dialog_t report;
        if (row.code != 512)
            report.expect();
        window.onAcquisitionStopped("ended", row.code);
        EXPECT_EQ(report.seen, row.code != 512);
        EXPECT_EQ(starts.count(), row.restarts ? 2 : 1);
        EXPECT_EQ(window.acquisition_running(), row.restarts);
        EXPECT_FALSE(window.user_stop_pending()) << "cleared after every end";
        if (row.restarts) {
            // The restart carries the configuration applied last.
            const auto args = starts.back();
            EXPECT_EQ(args.at(1).value<HostNode<Config_types>>(), window.applied_configuration());
            window.main_menu()->stop_button()->click();
            window.onAcquisitionStopped("ended", RETURN_CODE(512));
        }
        EXPECT_FALSE(window.acquisition_running());
        EXPECT_FALSE(loop->isChecked()) << "the idle sidebar offers both starts again";
    }
}

// A restart waits while the display is busy, looking again every 5 ms; a user stop asked for
// meanwhile ends the wait without a restart.
TEST(AcquisitionControl, RestartWaitsForABusyDisplay) {
    EMULATE_BOARDS("56");
    acq_window_t fixture("acq-busy", true);
    Orvane& window = *fixture.window;
    QSignalSpy starts(&window, &Orvane::acquisitionStart);
    DisplayManagerWidget* display = window.display_manager();

    // The display is busy drawing the frame it holds (without one it would be idle at once).
    const auto hold_a_frame = [&] {
        display->held_frame.buffers = {std::make_shared<Buffer>(64, window.applied_configuration(),
                                                                window.board_map().at(1).at(1), data_layout_t{})};
        display->display_ready = false;
    };
    window.main_menu()->loop_button()->click();
    ASSERT_EQ(starts.count(), 1);
    hold_a_frame();
    std::ostringstream log;
    {
        // The end is logged once, however often the restart looks for an idle display, and a
        // normal end only below the default level.
        const auto previous = spdlog::default_logger();
        auto capture = std::make_shared<spdlog::logger>("acquisition-end-test",
                                                        std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
        capture->set_level(spdlog::level::debug);
        spdlog::set_default_logger(capture);
        window.onAcquisitionStopped("ended", RETURN_CODE(512));
        EXPECT_EQ(starts.count(), 1) << "the display is busy";
        EXPECT_TRUE(display->has_frame()) << "a held frame stays on screen";
        EXPECT_TRUE(window.acquisition_running()) << "restart pending";
        QTest::qWait(40); // a fixed wait on purpose: no start may come within it
        EXPECT_EQ(starts.count(), 1) << "still busy";
        spdlog::set_default_logger(previous);
    }
    const std::string lines = log.str();
    size_t ends = 0;
    for (size_t at = lines.find("Acquisition"); at != std::string::npos; at = lines.find("Acquisition", at + 1))
        ++ends;
    EXPECT_EQ(ends, 1u) << lines;
    EXPECT_NE(lines.find("[debug] Acquisition ended: ended"), std::string::npos) << lines;
    // The restart comes at the next look (every 5 ms), before a half-second timer started as the
    // display is freed, however late the load makes both: due timers run in their deadlines' order.
    auto starts_at_half_second = std::make_shared<int>(-1);
    QTimer::singleShot(500, &window, [&starts, starts_at_half_second] { *starts_at_half_second = starts.count(); });
    display->display_ready = true;
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return *starts_at_half_second >= 0; }));
    EXPECT_EQ(*starts_at_half_second, 2) << "the restart did not look again soon";
    EXPECT_EQ(starts.count(), 2);
    EXPECT_TRUE(window.acquisition_running());
    EXPECT_FALSE(display->has_frame()) << "the restart lets go of the held frame";
    QTest::qWait(30); // a fixed wait on purpose: no further start may come within it
    EXPECT_EQ(starts.count(), 2) << "one restart, no more polling";

    // Busy again, and the user stops while the restart waits.
    hold_a_frame();
    window.onAcquisitionStopped("ended", RETURN_CODE(512));
    window.main_menu()->stop_button()->click();
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return !window.acquisition_running(); }, hang_bound::ms))
        << "the next poll sees the user stop";
    EXPECT_EQ(starts.count(), 2);
    display->display_ready = true;
    QTest::qWait(20); // a fixed wait on purpose: the stopped restart may not start within it
    EXPECT_EQ(starts.count(), 2);
    EXPECT_EQ(window.acquire_state_icon(), "stop");
}

// The sidebar's other commands: force trigger, the pages, and the channel page only with the flag.
TEST(AcquisitionControl, SidebarCommandsAndNoKeyboardStart) {
    EMULATE_BOARDS("16"); // four channels
    acq_window_t fixture("acq-commands", false);
    Orvane& window = *fixture.window;
    QSignalSpy force(&window, &Orvane::forceTrigger);
    QSignalSpy starts(&window, &Orvane::acquisitionStart);
    acq_publish(2);
    EXPECT_EQ(force.count(), 1);
    acq_publish(99);
    acq_publish(6, 3, false);
    auto* channels = window.configuration_pages()->channels_page();
    ASSERT_NE(channels, nullptr);
    EXPECT_FALSE(channels->isVisible());
    acq_publish(6, 3, true);
    EXPECT_TRUE(channels->isVisible());
    ASSERT_NE(channels->findChild<QTabWidget*>(), nullptr);
    EXPECT_EQ(channels->findChild<QTabWidget*>()->currentIndex(), 2);
    channels->hide();
    const SystemPages pages = window.configuration_pages()->pages().systems.at(1);
    acq_publish(3);
    EXPECT_TRUE(pages.acquire->isVisible());
    acq_publish(4);
    EXPECT_TRUE(pages.trigger->isVisible());
    acq_publish(5);
    EXPECT_TRUE(pages.clock->isVisible());
    pages.acquire->hide();
    pages.trigger->hide();
    pages.clock->hide();

    // Ctrl+A belongs to an action in no menu or widget: the keyboard starts nothing.
    window.show();
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(starts.count(), 0);
    EXPECT_FALSE(window.acquisition_running());
    EXPECT_TRUE(window.form()->actionAcquireOn->associatedObjects().size() <= 1)
        << "the action is in no menu or tool bar";
}

// Force trigger reaches board 1 of the system shown; its failure is reported, not thrown.
TEST(AcquisitionControl, ForceTriggerFailureIsReported) {
    EMULATE_BOARDS("56");
    acq_window_t fixture("acq-force", false);
    Orvane& window = *fixture.window;
    shell_dialogs::messages_t messages;
    const uint64_t before = emulated_boards::board_call_count("KorvelForceTrigger", 1, 1);
    window.on_actionForce_Trigger_triggered();
    EXPECT_EQ(emulated_boards::board_call_count("KorvelForceTrigger", 1, 1), before + 1);
    EXPECT_TRUE(messages.shown.empty());
    emulated_boards::set_fault("KorvelForceTrigger", 513);
    EXPECT_NO_THROW(window.on_actionForce_Trigger_triggered());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, "Force Trigger");
    emulated_boards::set_fault("KorvelForceTrigger", 0);
}

// The acquisition-state button: the hourglass turns by 20 degrees per wait, the first wait after
// another icon starts the clock again; buffers show the play icon.
TEST(AcquisitionControl, StateIcons) {
    EMULATE_BOARDS("56");
    acq_window_t fixture("acq-icons", false);
    Orvane& window = *fixture.window;
    ASSERT_NE(window.acquire_state_button(), nullptr);
    EXPECT_EQ(window.acquire_state_icon(), "stop");
    EXPECT_FALSE(window.acquire_state_button()->icon().isNull()) << "the stop image is a resource";
    EXPECT_FALSE(QPixmap(":/res/Hourglass_cyan.png").isNull());
    EXPECT_FALSE(QPixmap(":/res/play_cyan.png").isNull());

    window.on_waitBuffer();
    EXPECT_EQ(window.acquire_state_icon(), "hourglass");
    const int64_t first_wait = window.wait_started();
    EXPECT_GT(first_wait, 0);
    EXPECT_TRUE(window.hourglass_transform().isIdentity());
    const auto angle = [&] {
        const QTransform& t = window.hourglass_transform();
        return std::atan2(t.m12(), t.m11()) * 180.0 / M_PI;
    };
    window.on_waitBuffer();
    EXPECT_NEAR(angle(), 20.0, 1e-9);
    window.on_waitBuffer();
    EXPECT_NEAR(angle(), 40.0, 1e-9);
    EXPECT_EQ(window.wait_started(), first_wait) << "the same wait";

    window.on_bufferReady();
    EXPECT_EQ(window.acquire_state_icon(), "play");
    window.on_tryRead();
    EXPECT_EQ(window.acquire_state_icon(), "play");
    QTest::qWait(2); // pacing on purpose: the clock moves on, so that the next wait starts later
    window.on_waitBuffer();
    EXPECT_TRUE(window.hourglass_transform().isIdentity()) << "a new wait starts upright";
    EXPECT_GT(window.wait_started(), first_wait);
}

// The acquisition's notices as its thread sends them: a stream reports thousands of buffers a
// second, and the window's thread is woken once for them, not once for each, and not again while
// the play icon they show holds; a wait reported in between still shows, and the buffers after it
// show the play icon again. The read passes change nothing in the window: one call until the stop.
TEST(AcquisitionControl, NoticesOfAStreamWakeTheWindowOnceWhileItsAnswerHolds) {
    EMULATE_BOARDS("56");
    acq_window_t fixture("acq-notices", false);
    Orvane& window = *fixture.window;
    AcquisitionManager* manager = window.acquisition_manager();
    // The window's queued calls, counted as its thread takes them.
    struct call_count_t : QObject {
        int calls = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            calls += event->type() == QEvent::MetaCall;
            return false;
        }
    } count;
    window.installEventFilter(&count);
    const auto from_the_acquisition_thread = [&](const std::function<void()>& send) {
        std::thread thread(send);
        thread.join();
        QCoreApplication::sendPostedEvents(&window);
    };

    struct row_t {
        const char* sent;
        std::function<void()> send;
        const char* icon;
        int calls;
    };
    const auto buffers = [&](int n) {
        for (int i = 0; i < n; ++i)
            emit manager->bufferReady();
    };
    const auto read_passes = [&](int n) {
        for (int i = 0; i < n; ++i)
            emit manager->tryRead();
    };
    const row_t rows[] = {
        {"1000 buffers", [&] { buffers(1000); }, "play", 1},
        {"1000 more buffers", [&] { buffers(1000); }, "play", 0},
        {"1000 read passes", [&] { read_passes(1000); }, "play", 1},
        {"1000 more read passes", [&] { read_passes(1000); }, "play", 0},
        {"buffers, a wait",
         [&] {
             buffers(1);
             emit manager->waitBuffer();
         },
         "hourglass", 1},
        {"buffers, a wait, buffers",
         [&] {
             buffers(1);
             emit manager->waitBuffer();
             buffers(10);
         },
         "play", 3},
        {"a stop, buffers and read passes",
         [&] {
             emit manager->acquisitionStopped(QString(), 512);
             buffers(10);
             read_passes(10);
         },
         "play", 3},
    };
    for (const row_t& row : rows) {
        QCoreApplication::sendPostedEvents(&window); // what the window's start left
        count.calls = 0;
        from_the_acquisition_thread(row.send);
        EXPECT_EQ(window.acquire_state_icon(), row.icon) << row.sent;
        EXPECT_EQ(count.calls, row.calls) << row.sent;
    }
    window.removeEventFilter(&count);
}

// The shared progress dialog: one dialog, Escape does not close it, the close button only when
// asked for, "Done" with as many blanks as the title has characters.
TEST(AcquisitionControl, ProgressDialog) {
    EMULATE_BOARDS("56");
    acq_window_t fixture("acq-progress", false);
    Orvane& window = *fixture.window;
    shell_dialogs::messages_t messages;
    window.onHideProgressDialog("");
    EXPECT_EQ(window.progress_dialog(), nullptr);
    EXPECT_TRUE(messages.shown.empty());
    window.show();
    window.onShowProgressDialog("Changing acquisition system...");
    QProgressDialog* dialog = window.progress_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->labelText(), "Changing acquisition system...");
    EXPECT_EQ(dialog->maximum(), 0);
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible()) << "Escape does not close it";
    window.onShowProgressDialog("Loading data...", 5, true);
    EXPECT_EQ(window.progress_dialog(), dialog) << "one dialog serves every request";
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(dialog->maximum(), 5);
    window.onHideProgressDialog("Saved");
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, "Saved");
    EXPECT_EQ(messages.shown[0].text, "Done     ");
}

// A step that never ends (a stop the board never finishes) keeps the window behind the dialog
// only for a while: then the dialog offers to close, and closing it leaves the window usable.
TEST(AcquisitionControl, AProgressThatNeverEndsOffersToClose) {
    EMULATE_BOARDS("56");
    acq_window_t fixture("acq-progress-patience", true);
    Orvane& window = *fixture.window;
    window.show();
    window.set_progress_patience_ms(50);
    window.onShowProgressDialog("Stopping acquisition...");
    QProgressDialog* dialog = window.progress_dialog();
    ASSERT_NE(dialog, nullptr);
    const auto close_button = [&] {
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->isVisible() && button->text() == "Close")
                return button;
        return static_cast<QPushButton*>(nullptr);
    };
    EXPECT_EQ(close_button(), nullptr) << "at first it cannot be closed";
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return close_button() != nullptr; }, hang_bound::ms));
    EXPECT_TRUE(dialog->labelText().startsWith("Stopping acquisition...\n\n")) << dialog->labelText().toStdString();
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    close_button()->click();
    EXPECT_FALSE(dialog->isVisible());

    // A step that ends in time never offers it, and the next one starts without the button.
    window.set_progress_patience_ms(200);
    window.onShowProgressDialog("Changing acquisition system...");
    EXPECT_EQ(close_button(), nullptr);
    EXPECT_EQ(dialog->labelText(), "Changing acquisition system...");
    window.onHideProgressDialog("");
    QTest::qWait(400); // a fixed wait on purpose: past the patience of 200 ms, nothing may show
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(close_button(), nullptr);
}

// Through the real acquisition manager: the sidebar's start acquires until its stop; a start
// that fails is reported with the board API's texts, or with the code's text when it has none.
TEST(AcquisitionControl, RealManagerRunsStopsAndReportsFailures) {
    EMULATE_BOARDS("56");
    acq_window_t fixture("acq-real", false);
    Orvane& window = *fixture.window;
    window.show();
    // Taken on this thread: the manager emits it on the acquisition thread, which may still be
    // reporting while the test clears what it recorded.
    queued_spy stopped(window.acquisition_manager(), &AcquisitionManager::acquisitionStopped);
    auto* menu = window.main_menu();

    menu->loop_button()->click();
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return window.acquire_state_icon() == "play"; }))
        << "buffers arrive and the state button shows it";
    menu->stop_button()->click();
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !window.acquisition_running(); }));
    EXPECT_EQ(window.acquire_state_icon(), "stop");
    EXPECT_TRUE(menu->single_button()->isEnabled());

    // Whatever the board API's last-error texts held before, the failure replaces them with its
    // own, which the report shows.
    const QStringList failure_lines = {"KorvelStartCapture failed on board 1 of system 1\n",
                                       QString("Error 513: ") + KorvelErrorToText(RETURN_CODE(513)) + "\n"};
    for (const auto& [first, second] :
         std::vector<std::pair<const char*, const char*>>{{"", ""}, {"first text", "second text"}}) {
        SCOPED_TRACE(first);
        emulated_boards::set_last_error(first, second);
        emulated_boards::set_fault("KorvelStartCapture", 513);
        stopped.clear();
        acq_stopped_dialog_t report;
        report.expect();
        menu->loop_button()->click();
        ASSERT_TRUE(shell_dialogs::wait_until([&] { return report.seen; }));
        EXPECT_EQ(report.title, "Acquisition Stopped");
        ASSERT_EQ(stopped.count(), 1);
        EXPECT_EQ(report.lines, failure_lines);
        QTest::qWait(50); // a fixed wait on purpose: no restart may come within it
        EXPECT_FALSE(window.acquisition_running()) << "a failure never restarts, loop or not";
        EXPECT_EQ(stopped.count(), 1);
        EXPECT_EQ(window.acquire_state_icon(), "stop");
        emulated_boards::set_fault("KorvelStartCapture", 0);
    }
    emulated_boards::set_last_error("No error", "");
}

// The report is the failed acquisition's own. The board API keeps its last-error texts until a
// call fails again: a start that fails without a failed board call (the board answers no kind, so
// the data layout cannot be made) shows its own description, not the texts an earlier
// acquisition's failed call left; a failed call shows its texts, also when it leaves the same
// texts as the failure before it.
TEST(AcquisitionControl, AFailedStartReportsItsOwnFailureNotAnEarlierOne) {
    EMULATE_BOARDS("56");
    assembled_window::window_t fixture("acq-own-failure");
    Orvane& window = *fixture.window;
    const QStringList capture_failed = {"KorvelStartCapture failed on board 1 of system 1\n",
                                        QString("Error 513: ") + KorvelErrorToText(RETURN_CODE(513)) + "\n"};
    const QStringList no_kind = {QString("[from_c] Error: invalid board type 0 failed with error ") +
                                 KorvelErrorToText(RETURN_CODE(574)) + " (" + KorvelErrorToText(RETURN_CODE(574)) +
                                 ")\n"};
    const struct {
        const char* entry;
        uint32_t code;
        QStringList lines;
    } starts[] = {
        {"KorvelStartCapture", 513, capture_failed}, {"KorvelGetBoardKind", 513, no_kind},
        {"KorvelStartCapture", 513, capture_failed}, {"KorvelStartCapture", 513, capture_failed},
        {"KorvelGetBoardKind", 513, no_kind},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.entry);
        emulated_boards::set_fault(start.entry, start.code);
        acq_stopped_dialog_t report;
        report.expect();
        assembled_window::click(window.main_menu()->single_button());
        ASSERT_TRUE(shell_dialogs::wait_until([&] { return report.seen; }));
        EXPECT_EQ(report.title, "Acquisition Stopped");
        EXPECT_EQ(report.lines, start.lines);
        ASSERT_TRUE(shell_dialogs::wait_until([&] { return !window.acquisition_running(); }));
        emulated_boards::set_fault(start.entry, 0);
    }
    // And a good start after them reports nothing.
    acq_stopped_dialog_t report;
    report.expect();
    fixture.acquire_once();
    EXPECT_FALSE(report.seen);
    for (const std::string& box : fixture.boxes())
        ADD_FAILURE() << "unexpected box " << box;
    emulated_boards::set_last_error("No error", "");
}
