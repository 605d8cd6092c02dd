// The board tools without a main window: a controller on a board map of the test's own, its
// acquisition played by the test (what it asks, and when the acquisition ends).
#include "shell/board_tools_controller.h"

#include "config/board_conf_widget.h"
#include "model/board.h"
#include "shell/power_monitor.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/hang_bound.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using shell_dialogs::messages_t;
using shell_dialogs::wait_until;

// The acquisition as the tools see it: what they asked, and whether it stops when asked.
struct played_acquisition_t {
    bool running = false;
    bool stop_pending = false;
    bool stops = true; // a stop request ends the acquisition (at once, or when the test says)
    bool stop_at_once = true;
    int starts = 0, stops_asked = 0, waits = 0, benchmarks = 0, running_asked = 0;

    BoardToolsController::acquisition_t calls() {
        BoardToolsController::acquisition_t a;
        a.running = [this] {
            ++running_asked;
            return running;
        };
        a.user_stop_pending = [this] { return stop_pending; };
        a.start = [this] {
            ++starts;
            running = true;
        };
        a.stop = [this] {
            ++stops_asked;
            stop_pending = true;
            if (stops && stop_at_once)
                running = stop_pending = false;
        };
        a.stop_and_wait = [this] {
            ++waits;
            if (stops)
                running = stop_pending = false;
            return !running;
        };
        a.benchmark_ran = [this] { ++benchmarks; };
        return a;
    }
};

struct tools_t {
    QWidget window;
    QAction trace_action{&window};
    systems_map_t board_map;
    uint32_t current_system_id = 1;
    HostNode<Config_types> applied;
    played_acquisition_t acquisition;
    std::unique_ptr<BoardToolsController> tools;

    explicit tools_t(systems_map_t boards) : board_map(std::move(boards)) {
        BoardToolsController::context_t context{
            .window = &window, .board_map = board_map, .current_system_id = current_system_id, .applied = applied};
        context.trace_action = &trace_action;
        context.acquisition = acquisition.calls();
        tools = std::make_unique<BoardToolsController>(std::move(context));
    }
};

systems_map_t board_tools_simulated_system() {
    return {{1, {{1, Board::simulated(qvx::board_type_t{56}, std::nullopt)}}}};
}

systems_map_t board_tools_real_system() {
    systems_map_t map = board_tools_simulated_system();
    map[1][1].is_simulated = false;
    return map;
}

TEST(BoardToolsController, ABenchmarkRunsOnlyWhenTheAcquisitionHasEnded) {
    struct case_t {
        std::string name;
        bool simulated;
        bool running;
        bool stops;
        int waits;      // stop-and-wait requests
        bool refused;   // the "Benchmark" box
        int benchmarks; // the engine told before a bus benchmark
    };
    // The bus benchmark needs a real board 1; a running acquisition is stopped and waited for,
    // and one that does not end keeps the benchmark from running.
    const case_t cases[] = {
        {"simulated board", true, true, true, 0, false, 0},
        {"still running", false, true, false, 1, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools_t t(c.simulated ? board_tools_simulated_system() : board_tools_real_system());
        t.acquisition.running = c.running;
        t.acquisition.stops = c.stops;
        messages_t messages;
        t.tools->run_bus_benchmark();
        EXPECT_EQ(t.acquisition.waits, c.waits);
        EXPECT_EQ(t.acquisition.benchmarks, c.benchmarks);
        ASSERT_EQ(messages.shown.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(messages.shown.front().title, "Benchmark");
            EXPECT_EQ(messages.shown.front().text, "The acquisition did not stop, so the benchmark was not run.");
        }
    }
}

TEST(BoardToolsController, TheDiskBenchmarkOpensAfterTheAcquisitionEnded) {
    // The disk benchmark needs no board, but never runs beside an acquisition.
    tools_t t(board_tools_simulated_system());
    t.acquisition.running = true;
    QString shown_title;
    bool was_running = true;
    shell_dialogs::when_dialog_shows([&](QDialog& wizard) {
        shown_title = wizard.windowTitle();
        was_running = t.acquisition.running;
        wizard.reject();
    });
    t.tools->run_disk_benchmark();
    EXPECT_EQ(t.acquisition.waits, 1);
    EXPECT_FALSE(was_running);
    EXPECT_FALSE(shown_title.isNull());
}

TEST(BoardToolsController, ClearingTheLogStopsARunningAcquisitionOnceAndStartsItAgain) {
    shell_dialogs::identity();
    tools_t t(board_tools_real_system());
    t.acquisition.running = true;
    t.acquisition.stop_at_once = false; // the engine takes a while to end
    messages_t messages;
    t.tools->clear_api_log();
    EXPECT_EQ(t.acquisition.stops_asked, 1);
    // The retries find the stop pending and do not ask again.
    const int asked = t.acquisition.running_asked;
    ASSERT_TRUE(wait_until([&] { return t.acquisition.running_asked >= asked + 2; }, hang_bound::ms));
    EXPECT_EQ(t.acquisition.stops_asked, 1);
    EXPECT_EQ(t.acquisition.starts, 0);
    t.acquisition.running = t.acquisition.stop_pending = false;
    ASSERT_TRUE(wait_until([&] { return t.acquisition.starts == 1; }, hang_bound::ms));
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text.toStdString();
    // Cleared while idle, the log leaves the acquisition alone.
    t.acquisition.running = false;
    t.tools->clear_api_log();
    EXPECT_EQ(t.acquisition.starts, 1);
}

TEST(BoardToolsController, BoardPropertiesShowOnlyABoardOfTheMap) {
    tools_t t(board_tools_simulated_system());
    // Before the dialog is built (a record viewer's tools) nothing shows.
    t.tools->show_board_properties(1, 1);
    EXPECT_EQ(t.tools->board_properties(), nullptr);
    t.tools->build_board_properties();
    BoardProperties* dialog = t.tools->board_properties();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parent(), &t.window);
    for (const auto& [system, board] : {std::pair{2u, 1u}, std::pair{1u, 2u}}) {
        t.tools->show_board_properties(system, board);
        EXPECT_FALSE(dialog->isVisible()) << system << "/" << board;
    }
    // F4 without a multi-board dialog: board 1 of the current system.
    t.tools->show_current_board_properties();
    EXPECT_TRUE(dialog->isVisible());
    dialog->hide();
    t.current_system_id = 3;
    t.tools->show_current_board_properties();
    EXPECT_FALSE(dialog->isVisible());
}

TEST(BoardToolsController, TheTraceSwitchIsLeftAloneForASimulatedBoard) {
    tools_t t(board_tools_simulated_system());
    t.trace_action.setText("unchanged");
    messages_t messages;
    t.tools->toggle_api_trace();
    EXPECT_EQ(t.trace_action.text(), "unchanged");
    EXPECT_TRUE(messages.shown.empty());
}

TEST(BoardToolsController, TheLogButtonIsTheWindowsAndShowsTheTraceState) {
    shell_dialogs::identity();
    tools_t t(board_tools_real_system());
    QPushButton* button = t.tools->make_api_log_button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->parent(), &t.window);
    EXPECT_EQ(t.tools->api_log_button(), button);
    // The action and the tip say the same state.
    const bool on = t.trace_action.text().startsWith("Stop");
    EXPECT_TRUE(on || t.trace_action.text().startsWith("Start")) << t.trace_action.text().toStdString();
    EXPECT_EQ(button->toolTip().startsWith("Logging Enable"), on) << button->toolTip().toStdString();
}

TEST(BoardToolsController, LinearizationWithoutAnAppliedSystemIsToldAndWritesNothing) {
    shell_dialogs::identity();
    tools_t t(read_board_systems());
    messages_t messages;
    t.tools->generate_linearization_function();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown.front().title, "Run-Time error");
    EXPECT_TRUE(messages.shown.front().text.contains("no applied configuration"))
        << messages.shown.front().text.toStdString();
}

TEST(BoardToolsController, PowerMonitorsPerBoardAndGoneOnRelease) {
    shell_dialogs::identity();
    tools_t t(read_board_systems());
    t.tools->build_power_monitors();
    for (const auto& [system_id, boards] : t.board_map) {
        for (const auto& [board_id, board] : boards)
            EXPECT_NE(t.tools->power_monitor(system_id, board_id), nullptr) << system_id << "/" << board_id;
        EXPECT_EQ(t.tools->power_monitor_multi(system_id) != nullptr, boards.size() >= 2) << system_id;
    }
    EXPECT_EQ(t.tools->power_monitor(99, 1), nullptr);
    t.tools->release();
    EXPECT_EQ(t.tools->power_monitor(1, 1), nullptr);
    EXPECT_EQ(t.tools->power_monitor_multi(1), nullptr);
}

} // namespace
