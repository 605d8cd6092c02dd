// The assembled window with a board whose wait answers at once, started with the sidebar's start
// button: "wait timeout" without waiting, or a buffer reported complete without a transfer. The
// read loop's notices to the window (tryRead, waitBuffer, bufferReady) are counted as the
// acquisition thread emits them and as the window's thread takes them: what is emitted and not
// yet taken is what waits in the window's event queue. The queue does not grow, nor the memory it
// holds, whatever the pace of either thread: tryRead and waitBuffer keep to their pace (at most
// one per 100 ms and per second), and whenever the window looks, what waits for it is no more than
// that pace produced since it last took its events. The stop button then ends the acquisition at
// the next pass, without waiting out the board's answers. Every other answer of the wait ends the
// acquisition at once with a report that names the failed call. How long the queue gets on a
// given machine is a figure, not a check: it grows with the time the window's thread is held.
#include "shell/main_window.h"

#include "acquisition/acquisition_manager.h"
#include "shell/main_menu_widget.h"
#include "tests/shell/assembled_window.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iostream>
#include <string>

namespace {

// The window's share of the loop's notices: emitted on the acquisition thread, taken on the
// window's (after the window's own slots, which were connected first).
struct at_once_notices_t {
    std::atomic<int> emitted[3] = {0, 0, 0}; // tryRead, waitBuffer, bufferReady
    int taken[3] = {0, 0, 0};
    int max_backlog = 0; // a figure of the machine's speed, shown, never held against a number
    // The most tryRead and waitBuffer notices found waiting beyond what their pace allows over the
    // time since the window's previous look (one each more: the one being emitted as it looked).
    int max_beyond_pace = 0;
    std::string worst_look; // what waited at the look that came nearest to the pace's allowance
    QElapsedTimer since_look;

    at_once_notices_t(AcquisitionManager* manager, QObject* window) {
        since_look.start();
        const auto count = [&](auto signal, int i) {
            QObject::connect(
                manager, signal, manager, [this, i] { ++emitted[i]; }, Qt::DirectConnection);
            QObject::connect(
                manager, signal, window, [this, i] { ++taken[i]; }, Qt::QueuedConnection);
        };
        count(&AcquisitionManager::tryRead, 0);
        count(&AcquisitionManager::waitBuffer, 1);
        count(&AcquisitionManager::bufferReady, 2);
    }
    // Samples the backlog; call on the window's thread, between turns of its event loop, each of
    // which takes every notice posted before it began.
    int backlog() {
        int waiting[3];
        for (int i = 0; i < 3; ++i)
            waiting[i] = emitted[i].load() - taken[i];
        const qint64 since = since_look.restart();
        const int paced = int(since / 100) + 2 + int(since / 1000) + 2;
        if (worst_look.empty() || waiting[0] + waiting[1] - paced > max_beyond_pace) {
            max_beyond_pace = waiting[0] + waiting[1] - paced;
            worst_look = std::to_string(waiting[0]) + " tryRead and " + std::to_string(waiting[1]) +
                         " waitBuffer waiting " + std::to_string(since) + " ms after the previous look";
        }
        max_backlog = std::max(max_backlog, waiting[0] + waiting[1] + waiting[2]);
        return waiting[0] + waiting[1] + waiting[2];
    }
};

enum class at_once_outcome_t {
    goes_on,  // until the stop button
    ends,     // by itself, normally: no report
    reported, // by itself, with a report naming the failed call
};

struct at_once_row_t {
    const char* name;
    uint32_t code; // the wait's answer, at once
    at_once_outcome_t outcome;
    const char* failed_call = nullptr;
};

void PrintTo(const at_once_row_t& row, std::ostream* os) {
    *os << row.name;
}

class BoardAnswersAtOnce : public testing::TestWithParam<at_once_row_t> {};

TEST_P(BoardAnswersAtOnce, TheWindowKeepsUpAndStops) {
    EMULATE_BOARDS("56");
    const auto& row = GetParam();
    emulated_boards::set_fault("KorvelWaitAsyncBufferComplete", row.code);
    assembled_window::live_window_t fixture(std::string("at-once-") + row.name, false);
    Orvane& window = *fixture.window;
    window.show();
    at_once_notices_t notices(window.acquisition_manager(), &window);
    auto* menu = window.main_menu();
    QStringList report;
    shell_dialogs::when_dialog_shows([&](QDialog& dialog) {
        report << dialog.windowTitle();
        for (auto* label : dialog.findChildren<QLabel*>())
            report << label->text();
        dialog.accept();
    });

    QElapsedTimer interval;
    interval.start();
    QTest::mouseClick(menu->single_button(), Qt::LeftButton);
    ASSERT_TRUE(window.acquisition_running());
    if (row.outcome == at_once_outcome_t::goes_on) {
        // Two hourglass turns while the board keeps answering at once.
        ASSERT_TRUE(shell_dialogs::wait_until([&] {
            notices.backlog();
            return notices.taken[1] >= 2;
        })) << "the loop goes on";
        // The counts first, then the time: all of them were emitted within it.
        const int try_reads = notices.emitted[0].load(), wait_buffers = notices.emitted[1].load();
        const qint64 elapsed = interval.elapsed();
        EXPECT_EQ(window.acquire_state_icon(), "hourglass");
        EXPECT_LE(try_reads, int(elapsed / 100) + 2) << "tryRead at most every 100 ms: " << elapsed;
        EXPECT_LE(wait_buffers, int(elapsed / 1000) + 1) << "waitBuffer at most every second: " << elapsed;
        EXPECT_EQ(notices.emitted[2].load(), 0);

        // The sidebar answers: the stop button ends the acquisition at the next pass (a pass the
        // pace holds back runs at once): at most that pass's tryRead and one already due.
        ASSERT_TRUE(menu->stop_button()->isEnabled());
        // Paced passes only: the stop's pass runs at once, outside the pace.
        EXPECT_LE(notices.max_beyond_pace, 0) << "the window's queue grew past the loop's pace: " << notices.worst_look;
        const int try_reads_at_stop = notices.emitted[0].load();
        QTest::mouseClick(menu->stop_button(), Qt::LeftButton);
        EXPECT_TRUE(shell_dialogs::wait_until([&] {
            notices.backlog();
            return !window.acquisition_running();
        })) << "the stop ends it";
        EXPECT_LE(notices.emitted[0].load() - try_reads_at_stop, 2) << "the stop waited out passes";
        EXPECT_TRUE(report.isEmpty()) << report.join("").toStdString();
    } else if (row.outcome == at_once_outcome_t::ends) {
        // The single acquisition's buffers are all there at once: it ends normally.
        ASSERT_TRUE(shell_dialogs::wait_until([&] {
            notices.backlog();
            return !window.acquisition_running();
        }));
        EXPECT_GE(notices.taken[2], 1) << "its buffers were reported";
        QTest::qWait(50); // a fixed wait on purpose: a report would show on the next turns
        EXPECT_TRUE(report.isEmpty()) << report.join("").toStdString();
    } else {
        // The acquisition ends by itself, reported with the call that failed.
        ASSERT_TRUE(shell_dialogs::wait_until([&] {
            notices.backlog();
            return !report.isEmpty() && !window.acquisition_running();
        })) << "report: "
            << report.join("").toStdString();
        EXPECT_EQ(report.value(0), "Acquisition Stopped");
        EXPECT_TRUE(report.join("").contains(row.failed_call)) << report.join("").toStdString();
    }
    EXPECT_EQ(window.acquire_state_icon(), "stop");
    // Every notice reaches the window: the queue ends empty.
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return notices.backlog() == 0; })) << notices.backlog() << " left";
    std::cout << "[ figure   ] the window's queue held at most " << notices.max_backlog << " notices; emitted "
              << notices.emitted[0] << " " << notices.emitted[1] << " " << notices.emitted[2] << "\n";
    emulated_boards::set_fault("KorvelWaitAsyncBufferComplete", 0);
}

// 579 "wait timeout" keeps the acquisition going; success hands over the single acquisition's
// buffers at once; every other answer is a failure of the wait.
constexpr auto at_once_reported = at_once_outcome_t::reported;
constexpr const char* at_once_wait = "KorvelWaitAsyncBufferComplete";
INSTANTIATE_TEST_SUITE_P(Answers, BoardAnswersAtOnce,
                         testing::Values(at_once_row_t{"WaitTimeout", 579, at_once_outcome_t::goes_on},
                                         at_once_row_t{"Success", 512, at_once_outcome_t::ends},
                                         at_once_row_t{"Failed", 513, at_once_reported, at_once_wait},
                                         at_once_row_t{"DmaPaused", 520, at_once_reported, at_once_wait},
                                         at_once_row_t{"WaitCanceled", 580, at_once_reported, at_once_wait},
                                         at_once_row_t{"HardwareRemoved", 625, at_once_reported, at_once_wait}),
                         [](const testing::TestParamInfo<at_once_row_t>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
