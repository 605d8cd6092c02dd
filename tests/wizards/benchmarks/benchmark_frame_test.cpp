// The frame of the benchmark wizards with a worker of the test's own: which buttons each page
// shows, Back from the conclusion, Cancel on every page, a run again after Back, the conclusion
// texts and the waiting for a cancelled worker before the next run.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include "tests/support/hang_bound.h"
#include "wizards/benchmarks/benchmark_texts.h"
#include "wizards/benchmarks/benchmark_wizard.h"

namespace {

using body_t = std::function<void(benchmark_state_t&, const benchmark_settings_t&)>;

// An options page without controls: a test sets transfer_count directly, and leaving the page by
// Next copies it into the state shared with the other pages.
class FakeOptionPage : public BenchmarkOptionPage {
  public:
    using BenchmarkOptionPage::BenchmarkOptionPage;
    // QWizard calls this when Next is pressed and stays on the page if it returns false. A count
    // changed after Next therefore misses the run that Next starts.
    bool validatePage() override {
        m_state->transfer_count = transfer_count;
        return true;
    }
    void updateSummary() override {}
    int32_t transfer_count = 10;
};

// Runs a function chosen by the test in place of a real benchmark. The worker's thread reads body,
// so it has to be set before the running page is entered.
class FakeRunningPage : public BenchmarkRunningPage {
  public:
    using BenchmarkRunningPage::BenchmarkRunningPage;
    void runBenchmark(const benchmark_settings_t& settings) override {
        // Counted before the body is called, so a run whose body throws still counts.
        ++runs;
        body(*m_state, settings);
    }
    body_t body = [](benchmark_state_t&, const benchmark_settings_t&) {};
    // Atomic because the worker's thread increments it while the test's thread may read it.
    std::atomic<int> runs{0};
};

class FakeWizard : public BenchmarkWizard {
  public:
    // The order of the pages fixes the ids the tests use: introduction 0, options 1, running 2,
    // conclusion 3. The three pointers only borrow pages that belong to the wizard.
    FakeWizard() : BenchmarkWizard(nullptr) {
        options = new FakeOptionPage(&state(), this);
        running = new FakeRunningPage(&state(), this);
        conclusion = new BenchmarkConclusionPage(&state(), this);
        add_benchmark_pages(new BenchmarkIntroPage("Welcome", "Text", this), options, running, conclusion);
    }
    FakeOptionPage* options;
    FakeRunningPage* running;
    BenchmarkConclusionPage* conclusion;
};

struct shown_t {
    bool back, next, cancel, finish;
    friend bool operator==(const shown_t&, const shown_t&) = default;
};

// Lets GoogleTest name the buttons when a comparison fails; without it the struct would be printed
// as raw bytes.
std::ostream& operator<<(std::ostream& os, const shown_t& s) {
    return os << "back " << s.back << ", next " << s.next << ", cancel " << s.cancel << ", finish " << s.finish;
}

shown_t shown(QWizard& wizard) {
    // isHidden() asks about the button itself, while isVisible() would also be false whenever a
    // parent window is not on screen.
    const auto visible = [&](QWizard::WizardButton b) { return !wizard.button(b)->isHidden(); };
    return {visible(QWizard::BackButton), visible(QWizard::NextButton), visible(QWizard::CancelButton),
            visible(QWizard::FinishButton)};
}

// A worker that counts steps until it is told to end or the run is cancelled.
body_t stepping_until(std::atomic<bool>& done) {
    // The flag is captured by reference, so it has to outlive the worker. If it or abort is
    // already set at the start, no step is counted.
    return [&done](benchmark_state_t& state, const benchmark_settings_t&) {
        while (!done && !state.abort) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++state.transfers_done;
        }
    };
}

// Keeps the event loop running while it waits, because the step from the running page to the
// conclusion is made by a poll on this thread; a plain sleep would hold that poll up.
void wait_for_conclusion(QWizard& wizard) {
    QTRY_COMPARE_WITH_TIMEOUT(wizard.currentId(), 3, hang_bound::ms);
}

} // namespace

TEST(BenchmarkFrame, EachPageShowsItsButtons) {
    FakeWizard wizard;
    std::atomic<bool> done{false};
    wizard.running->body = stepping_until(done);
    // Showing the wizard makes page 0 current. Before that currentId() is -1 and next() has no
    // page to leave.
    wizard.show();
    EXPECT_EQ(wizard.currentId(), 0);
    EXPECT_EQ(shown(wizard), (shown_t{false, true, true, false})) << "introduction";
    wizard.next();
    EXPECT_EQ(shown(wizard), (shown_t{true, true, true, false})) << "options";
    wizard.next();
    ASSERT_EQ(wizard.currentId(), 2);
    EXPECT_EQ(shown(wizard), (shown_t{false, false, true, false})) << "running";
    // Up to here the worker cannot end, so the running page is sure to be current while its
    // buttons are read.
    done = true;
    wait_for_conclusion(wizard);
    EXPECT_EQ(shown(wizard), (shown_t{true, false, false, true})) << "conclusion";
    EXPECT_EQ(wizard.button(QWizard::BackButton)->text(), "Back");
    EXPECT_EQ(wizard.button(QWizard::FinishButton)->text(), "Finish");
    EXPECT_EQ(wizard.wizardStyle(), QWizard::ModernStyle);
    EXPECT_FALSE(wizard.windowFlags() & Qt::WindowContextHelpButtonHint);
}

TEST(BenchmarkFrame, BackFromTheConclusionLandsOnTheOptionsAndNextRunsAgainFromAFreshStart) {
    FakeWizard wizard;
    // The first run leaves a mark in several fields of the state, each of which the second run
    // must find cleared. Since it sets both an error and abort, it also shows that an error text
    // wins over the text for a cancelled run.
    wizard.running->body = [](benchmark_state_t& state, const benchmark_settings_t&) {
        state.transfers_done = 7;
        state.current_rate = 5.0;
        state.set_error("board 2 is gone");
        state.abort = true;
    };
    wizard.show();
    wizard.next();
    wizard.next();
    wait_for_conclusion(wizard);
    EXPECT_EQ(wizard.conclusion->result_label()->text(), "The benchmark failed with error: board 2 is gone.\n");

    // Back has to jump from page 3 to page 1, because entering page 2 would start another run.
    wizard.button(QWizard::BackButton)->click();
    EXPECT_EQ(wizard.currentId(), 1) << "never the running page";
    EXPECT_EQ(wizard.running->runs, 1) << "going back starts nothing";

    // The second run sees nothing of the first: no progress, rates or error.
    struct seen_t {
        // Each start value differs from what a fresh run should report, so the checks below cannot
        // pass if the second body never ran.
        int32_t done = -1;
        double current = -1, average = -1;
        bool abort = true;
        std::string error = "unset";
        int32_t count = 0;
    } seen;
    wizard.options->transfer_count = 40;
    wizard.running->body = [&seen](benchmark_state_t& state, const benchmark_settings_t& settings) {
        // Copied before the body changes the state. The test reads the copy only after the
        // conclusion is reached, when the body has returned.
        seen = {state.transfers_done, state.current_rate, state.average_rate, state.abort, state.error(),
                settings.transfer_count};
        // Divided by 1e9 and rounded to three decimals this gives the 1.235 GB/s expected below.
        state.average_rate = 1234567890.0;
    };
    wizard.next();
    wait_for_conclusion(wizard);
    EXPECT_EQ(seen.done, 0);
    EXPECT_EQ(seen.current, 0.0);
    EXPECT_EQ(seen.average, 0.0);
    EXPECT_FALSE(seen.abort);
    EXPECT_EQ(seen.error, "");
    EXPECT_EQ(seen.count, 40) << "the settings the options page wrote";
    EXPECT_EQ(wizard.running->progress_bar()->maximum(), 40);
    EXPECT_EQ(wizard.conclusion->result_label()->text(), "The average transfer rate was 1.235 GB/s.\n");
}

TEST(BenchmarkFrame, CancelOnTheIntroductionAndOptionsClosesWithoutARun) {
    for (int page = 0; page < 2; ++page) {
        FakeWizard wizard;
        wizard.show();
        // Page 0 takes no step and cancels on the introduction; page 1 takes one step and cancels
        // on the options.
        for (int i = 0; i < page; ++i)
            wizard.next();
        // The slot that QWizard's Cancel button triggers.
        wizard.reject();
        EXPECT_TRUE(wizard.isHidden()) << page;
        EXPECT_EQ(wizard.result(), QDialog::Rejected);
        EXPECT_EQ(wizard.running->runs, 0);
    }
}

TEST(BenchmarkFrame, CancelWhileRunningShowsTheAbortAtOnceAndTheWorkerStops) {
    FakeWizard wizard;
    std::atomic<bool> never{false};
    wizard.running->body = stepping_until(never);
    wizard.show();
    wizard.next();
    wizard.next();
    // Makes sure the worker is inside its loop, so the cancel meets a run in progress and not one
    // about to start.
    QTRY_VERIFY_WITH_TIMEOUT(wizard.state().transfers_done > 0, hang_bound::ms);
    wizard.reject();
    // No events are processed between reject() and this check, so the page change has to happen
    // inside reject() and cannot come from a later poll.
    EXPECT_EQ(wizard.currentId(), 3) << "at once, while the worker may still run";
    EXPECT_EQ(wizard.conclusion->result_label()->text(), "The benchmark was aborted.\n");
    EXPECT_FALSE(wizard.isHidden()) << "Cancel on the running page does not close";
    // The flag named never stays false, so only the abort set by the cancel can end the worker.
    // The wait also keeps that flag alive for as long as the worker reads it.
    QTRY_VERIFY_WITH_TIMEOUT(!wizard.running->worker_running(), hang_bound::ms);
}

// The body is held at go until the cancel has been made. If the start of a run cleared abort on
// the worker's own thread, it could wipe out a cancel that came first, and the body would then see
// false.
TEST(BenchmarkFrame, ACancelBeforeTheWorkersFirstStepIsNotUndone) {
    FakeWizard wizard;
    std::atomic<bool> go{false};
    bool abort_seen = false;
    wizard.running->body = [&](benchmark_state_t& state, const benchmark_settings_t&) {
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        abort_seen = state.abort;
    };
    wizard.show();
    wizard.next();
    wizard.next();
    wizard.reject();
    go = true;
    wizard.running->wait_for_worker();
    // A plain bool is enough here: the worker writes it before it ends, and it is read after the
    // wait for the worker.
    EXPECT_TRUE(abort_seen);
}

TEST(BenchmarkFrame, NextWaitsForACancelledWorkerBeforeTheNextRunStarts) {
    FakeWizard wizard;
    std::atomic<int> started{0};
    std::atomic<bool> first_ended{false};
    bool first_ended_when_second_began = false;
    wizard.running->body = [&](benchmark_state_t& state, const benchmark_settings_t&) {
        // The first run gets 1 here and goes on to the slow path. The second gets 2, notes whether
        // the first had ended, and returns at once.
        if (++started == 2) {
            first_ended_when_second_began = first_ended;
            return;
        }
        // A board wait that ignores the cancel for a while.
        while (!state.abort)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Keeps the first worker alive well past the cancel, so that Back and Next are both
        // pressed while it still runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first_ended = true;
    };
    wizard.show();
    wizard.next();
    wizard.next();
    wizard.reject();
    ASSERT_EQ(wizard.currentId(), 3);
    wizard.button(QWizard::BackButton)->click();
    ASSERT_EQ(wizard.currentId(), 1);
    // Without this overlap the test would prove nothing, as Next would have no worker to wait for.
    EXPECT_TRUE(wizard.running->worker_running());
    wizard.next();
    wait_for_conclusion(wizard);
    EXPECT_TRUE(first_ended_when_second_began);
    EXPECT_EQ(wizard.running->runs, 2);
}

// std::bad_alloc derives from std::exception but not from std::runtime_error, so its what() text
// is expected. A thrown int carries no text and gets the fixed words "unknown error".
TEST(BenchmarkFrame, FailuresThatAreNotRuntimeErrorsReachTheConclusion) {
    struct row {
        const char* name;
        body_t body;
        const char* text;
    };
    const row rows[] = {
        {"bad_alloc", [](benchmark_state_t&, const benchmark_settings_t&) { throw std::bad_alloc(); },
         "The benchmark failed with error: std::bad_alloc.\n"},
        {"not an exception", [](benchmark_state_t&, const benchmark_settings_t&) { throw 42; },
         "The benchmark failed with error: unknown error.\n"},
    };
    for (const row& r : rows) {
        FakeWizard wizard;
        wizard.running->body = r.body;
        wizard.show();
        wizard.next();
        wizard.next();
        wait_for_conclusion(wizard);
        EXPECT_EQ(wizard.conclusion->result_label()->text(), r.text) << r.name;
    }
}

// Board rates use steps of 1000 and disk rates steps of 1024: 1536 is 1.536 kB for a board but
// 1536 / 1024 = 1.500 kB for a disk, and 1234567890 / 1024^3 rounds to 1.150. The two spaces in
// the disk texts are part of the expected format.
TEST(BenchmarkFrame, RateTexts) {
    struct row {
        double rate;
        const char* board;
        const char* disk;
    };
    const row rows[] = {
        {1234567890.0, "1.235 GB/s", "1.150  GB/s"},
        {0.0, "0.0B/s", "0.0B/s"},
        {1536.0, "1.536 kB/s", "1.500  kB/s"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(board_rate_text(r.rate), r.board) << r.rate;
        EXPECT_EQ(disk_rate_text(r.rate), r.disk) << r.rate;
    }
    EXPECT_EQ(disk_rate_text(-5.0), "0.0B/s") << "no negative byte counts";
    // 1e30 is far above 2^64, about 1.8e19, and converting such a double straight to a 64-bit
    // integer is undefined, so the largest value is expected.
    EXPECT_EQ(whole_bytes(1e30), ~0ull) << "kept within 64 bits";
}

TEST(BenchmarkFrame, ARunThatEndsAtOnceMovesOnAtTheFirstPoll) {
    FakeWizard wizard;
    wizard.show();
    wizard.next();
    wizard.next();
    // The worker ends before the first poll runs (however slowly its thread starts).
    wizard.running->wait_for_worker();
    // The event loop first runs here, so the first poll already finds the worker ended and has no
    // progress to show. The default body leaves the average at 0, which gives the 0.0B/s below.
    wait_for_conclusion(wizard);
    EXPECT_EQ(wizard.running->progress_bar()->value(), wizard.running->progress_bar()->minimum() - 1)
        << "the bar was never updated (a reset bar shows minimum - 1)";
    EXPECT_EQ(wizard.running->rate_label()->text(), "");
    EXPECT_EQ(wizard.conclusion->result_label()->text(), "The average transfer rate was 0.0B/s.\n");
}
