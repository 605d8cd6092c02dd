// Every board call the main window makes while starting, acquiring and stopping, failed once.
//
// The table is not written out: each process first makes one good acquisition on two emulated
// boards (one system, "56,56") and reads from the emulator's call log which entries it called;
// those are the rows. A row makes the entry fail with a chosen code, acquires in loop mode (and
// stops, when the failure did not end the acquisition by itself), and expects:
// - for an entry that answers a return code, the "Acquisition Stopped" dialog with the call's
//   name and the code's text, shown once;
// - no restart after the failure, loop mode or not;
// - every board that was set up for a transfer aborted, and nothing left posted to any board
//   (a failed abort may leave buffers posted until the next good abort);
// - with the fault removed, a following good acquisition that delivers buffers and stops.
// An entry that answers a count, a handle or a text instead of a code gets its "zero" answer: the
// acquisition may fail or go on, but the window stays usable by the same rules.
//
// The rows are split over a few processes (ctest entries) by a hash of the entry's name, so that
// a new entry lands in one of them without editing this file.
#include "shell/main_window.h"

#include "acquisition/acquisition_manager.h"
#include "board/qvxapi_wrappers.h"
#include "platform/api/qvxapi_entries.h"
#include "platform/qvxapi/dma_test_api.h"
#include "shell/main_menu_widget.h"
#include "tests/shell/assembled_window.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint32_t faults_code = 520;
constexpr uint32_t faults_shards = 4;
constexpr uint32_t faults_boards = 2;

struct faults_entry_t {
    const char* name;
    bool answers_code; // the entry's result is a return code (its fault answers faults_code)
};

const std::vector<faults_entry_t>& faults_all_entries() {
    static const std::vector<faults_entry_t> entries = {
#define FAULTS_ENTRY_ROW(NAME, CLASS, WRAPPER, RESULT, MISSING, ...)                                                   \
    {#NAME, std::string_view(#MISSING) == "failed" || std::string_view(#MISSING) == "unsupported"},
        QVXAPI_ENTRIES(FAULTS_ENTRY_ROW)
#undef FAULTS_ENTRY_ROW
    };
    return entries;
}

using faults_counts_t = std::map<std::string, uint64_t>;

faults_counts_t faults_counts() {
    faults_counts_t counts;
    for (const auto& entry : faults_all_entries())
        counts[entry.name] = emulated_boards::call_count(entry.name);
    return counts;
}

// The entries called between the two snapshots.
std::vector<std::string> faults_called(const faults_counts_t& before, const faults_counts_t& after) {
    std::vector<std::string> called;
    for (const auto& [name, count] : after)
        if (count > before.at(name))
            called.push_back(name);
    return called;
}

int32_t faults_posted(uint32_t board_id) {
    const auto posted =
        reinterpret_cast<qvxemu_dma_posted_count_t>(emulated_boards::emulator_export("qvxemu_dma_posted_count"));
    return posted ? posted(1, board_id) : -1;
}

uint32_t faults_shard_of(const std::string& name) {
    // FNV-1a: the same on every build, whatever the standard library's hash.
    uint32_t hash = 2166136261u;
    for (const unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    return hash % faults_shards;
}

// What one acquisition through the window showed.
struct faults_run_t {
    bool dialog = false;
    int dialogs = 0;
    QString title;
    QStringList lines;
    QString description; // what the manager reported
    RETURN_CODE code = 0;
    bool ended = false; // the window was back to stopped within the time allowed
};

// One acquisition in loop mode: started with the sidebar's loop button, stopped with its stop
// button once buffers arrive (unless it ended by itself first), any "Acquisition Stopped" dialog
// read and closed with Ok.
faults_run_t faults_acquire(Orvane& window) {
    faults_run_t run;
    auto* menu = window.main_menu();
    QMetaObject::Connection stopped =
        QObject::connect(window.acquisition_manager(), &AcquisitionManager::acquisitionStopped, &window,
                         [&run](QString description, RETURN_CODE code) {
                             run.description = description;
                             run.code = code;
                         });
    // Every modal dialog of the run is answered: the report, or anything else that shows.
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&run] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        ++run.dialogs;
        run.dialog = true;
        run.title = dialog->windowTitle();
        run.lines.clear();
        for (auto* label : dialog->findChildren<QLabel*>())
            run.lines << label->text();
        if (auto* box = dialog->findChild<QDialogButtonBox*>(); box && box->button(QDialogButtonBox::Ok))
            box->button(QDialogButtonBox::Ok)->click();
        else
            dialog->reject();
    });
    answer.start();

    menu->loop_button()->click(); // the button is unchecked again at every stop
    // Buffers arrive (the state button shows it), or the acquisition ends by itself.
    shell_dialogs::wait_until([&] { return !window.acquisition_running() || window.acquire_state_icon() == "play"; });
    QTest::qWait(30); // pacing on purpose: a few buffers more before the stop
    if (window.acquisition_running())
        menu->stop_button()->click();
    run.ended = shell_dialogs::wait_until([&] { return !window.acquisition_running(); });
    // A report shows after the window's state changed; give it its time (a fixed wait on purpose:
    // the test counts the reports, one or none).
    QTest::qWait(50);
    answer.stop();
    QObject::disconnect(stopped);
    return run;
}

// The report of a failed call names the call and the code's text, and none of its lines says
// nothing (empty, or "No error").
void faults_expect_report_names(const faults_run_t& run, const char* call, uint32_t code) {
    const QString text = run.lines.join("");
    EXPECT_TRUE(text.contains(call)) << text.toStdString();
    EXPECT_TRUE(text.contains(KorvelErrorToText(RETURN_CODE(code)))) << text.toStdString();
    for (const QString& line : run.lines) {
        EXPECT_FALSE(line.trimmed().isEmpty()) << text.toStdString();
        EXPECT_FALSE(line.contains("No error")) << text.toStdString();
    }
}

class BoardCallFaults : public testing::TestWithParam<uint32_t> {};

TEST_P(BoardCallFaults, EveryCalledEntryFailsOnce) {
    EMULATE_BOARDS("56,56");
    assembled_window::live_window_t fixture("faults-" + std::to_string(GetParam()), false);
    Orvane& window = *fixture.window;
    window.show();
    // The texts a failure leaves behind are set by the failed calls themselves: they start empty.
    emulated_boards::set_last_error("", "");

    // The good run that makes the table.
    const auto before = faults_counts();
    const faults_run_t good = faults_acquire(window);
    ASSERT_TRUE(good.ended);
    ASSERT_FALSE(good.dialog) << good.lines.join("").toStdString();
    ASSERT_EQ(good.code, 512u) << good.description.toStdString();
    const auto called = faults_called(before, faults_counts());
    for (const char* expected : {"KorvelStartCapture", "KorvelPostAsyncBuffer", "KorvelAbortAsyncRead"})
        ASSERT_NE(std::find(called.begin(), called.end(), expected), called.end())
            << expected << " is among the calls of a good run";

    int rows = 0;
    for (const auto& entry : faults_all_entries()) {
        if (std::find(called.begin(), called.end(), entry.name) == called.end() ||
            faults_shard_of(entry.name) != GetParam())
            continue;
        ++rows;
        SCOPED_TRACE(entry.name);
        std::fprintf(stderr, "row %s\n", entry.name);
        const auto row_before = faults_counts();
        std::vector<uint64_t> set_up(faults_boards + 1), aborted(faults_boards + 1);
        for (uint32_t b = 1; b <= faults_boards; ++b) {
            set_up[b] = emulated_boards::board_call_count("KorvelBeforeAsyncRead", 1, b);
            aborted[b] = emulated_boards::board_call_count("KorvelAbortAsyncRead", 1, b);
        }

        emulated_boards::set_fault(entry.name, faults_code);
        const faults_run_t faulted = faults_acquire(window);
        const uint64_t starts_after_report = emulated_boards::call_count("KorvelStartCapture");
        QTest::qWait(100); // a fixed wait on purpose: no restart may come within it
        EXPECT_TRUE(faulted.ended) << "the faulted acquisition ends";
        EXPECT_FALSE(window.acquisition_running()) << "no restart after a failure";
        EXPECT_EQ(emulated_boards::call_count("KorvelStartCapture"), starts_after_report) << "no restart";
        EXPECT_EQ(window.acquire_state_icon(), "stop");
        EXPECT_LE(faulted.dialogs, 1) << "one report";
        if (entry.answers_code && emulated_boards::call_count(entry.name) > row_before.at(entry.name)) {
            ASSERT_TRUE(faulted.dialog) << "a failed call is reported";
            EXPECT_EQ(faulted.title, "Acquisition Stopped");
            EXPECT_EQ(faulted.code, faults_code) << faulted.description.toStdString();
            EXPECT_TRUE(faulted.description.contains(entry.name)) << faulted.description.toStdString();
            faults_expect_report_names(faulted, entry.name, faults_code);
        } else if (faulted.dialog) {
            EXPECT_EQ(faulted.title, "Acquisition Stopped");
        }
        for (uint32_t b = 1; b <= faults_boards; ++b) {
            SCOPED_TRACE(b);
            if (emulated_boards::board_call_count("KorvelBeforeAsyncRead", 1, b) > set_up[b]) {
                EXPECT_GT(emulated_boards::board_call_count("KorvelAbortAsyncRead", 1, b), aborted[b])
                    << "a board set up for a transfer is aborted";
            }
            if (std::string_view(entry.name) != "KorvelAbortAsyncRead") {
                EXPECT_EQ(faults_posted(b), 0) << "nothing left posted";
            }
        }

        emulated_boards::set_fault(entry.name, 0);
        const faults_run_t after = faults_acquire(window);
        EXPECT_TRUE(after.ended);
        EXPECT_FALSE(after.dialog) << after.lines.join("").toStdString();
        EXPECT_EQ(after.code, 512u) << "the following acquisition works: " << after.description.toStdString();
        for (uint32_t b = 1; b <= faults_boards; ++b)
            EXPECT_EQ(faults_posted(b), 0) << "nothing posted after the good acquisition, board " << b;
        if (testing::Test::HasFatalFailure())
            return;
    }
    std::fprintf(stderr, "%d rows of %zu called entries in this part\n", rows, called.size());
}

INSTANTIATE_TEST_SUITE_P(Part, BoardCallFaults, testing::Range(0u, faults_shards));

// The calls that fail most often on a real board, each in a process of its own (so that the
// boards are programmed at the start and every one of these calls is made): started with the
// sidebar's button, the "Acquisition Stopped" box names the failing call and its code's text, not
// "No error". A failing abort is met at the stop.
struct faults_report_row_t {
    const char* call;
    uint32_t code;
};

void PrintTo(const faults_report_row_t& row, std::ostream* os) {
    *os << row.call;
}

class BoardCallReport : public testing::TestWithParam<faults_report_row_t> {};

TEST_P(BoardCallReport, TheBoxNamesTheFailingCall) {
    EMULATE_BOARDS("56");
    const auto& row = GetParam();
    assembled_window::live_window_t fixture(std::string("report-") + row.call, false);
    Orvane& window = *fixture.window;
    window.show();
    const uint64_t calls = emulated_boards::call_count(row.call);
    emulated_boards::set_fault(row.call, row.code);
    const faults_run_t run = faults_acquire(window);
    EXPECT_GT(emulated_boards::call_count(row.call), calls) << "the acquisition makes the call";
    EXPECT_TRUE(run.ended);
    ASSERT_TRUE(run.dialog) << "the failure is reported";
    EXPECT_EQ(run.dialogs, 1);
    EXPECT_EQ(run.title, "Acquisition Stopped");
    EXPECT_EQ(run.code, row.code) << run.description.toStdString();
    faults_expect_report_names(run, row.call, row.code);
    emulated_boards::set_fault(row.call, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, BoardCallReport,
    testing::Values(faults_report_row_t{"KorvelStartCapture", 513}, faults_report_row_t{"KorvelPostAsyncBuffer", 520},
                    faults_report_row_t{"KorvelBeforeAsyncRead", 513},
                    faults_report_row_t{"KorvelWaitAsyncBufferComplete", 520},
                    faults_report_row_t{"KorvelAbortAsyncRead", 513}, faults_report_row_t{"KorvelInputControlEx", 616},
                    faults_report_row_t{"KorvelSetCaptureClock", 594}),
    [](const testing::TestParamInfo<faults_report_row_t>& info) { return std::string(info.param.call); });

} // namespace
