// The testing page of the sync connection wizard against the emulated board API: the order of
// what it reports, failed cables retried or given up, a library without the clock test, and a
// run that is left while it waits for the answer.
#include "wizards/systems/qvxsync_connect_running_page.h"
#include "wizards/systems/qvxsync_connect_wizard.h"

#include "tests/support/hang_bound.h"
#include "tests/wizards/systems/sync_test_support.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace {

// Takes the real wizard to its testing page on emulated boards and checks what the page emits,
// which message boxes it raises and which results it keeps. The fixture puts the page's signals
// and the success box into one list, so a test can compare their order across threads. A test sets
// the cables and the answer to a failure box first, then calls run, waits for the task to end, and
// then reads the list, the boxes and the API call counts. Those counts are compared as absolute
// numbers, so they must start from zero.
const QString sync_tests_all_passed = "All tests passed successfully.";

// What the page emits, in order, from whichever thread emits it.
struct emitted_t {
    // Guards events, because the recording lambdas run in whichever thread emits while the test's
    // thread reads.
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }
    // Hands out a copy made under the lock, so the caller can iterate over it without holding the
    // mutex.
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return events;
    }
};

// Direct connections run each lambda inside the emit itself. A queued delivery would wait for the
// event loop and could land after the success box, and the list would no longer show the order of
// emission.
void record(QVXsyncConnectRunningPage* page, emitted_t& emitted) {
    QObject::connect(
        page, &QVXsyncConnectRunningPage::extClockTestStatus, page,
        [&](std::string s, int system, int) { emitted.add("ext " + s + " " + std::to_string(system)); },
        Qt::DirectConnection);
    QObject::connect(
        page, &QVXsyncConnectRunningPage::trigTestStatus, page,
        [&](std::string s, int system, int) { emitted.add("trig " + s + " " + std::to_string(system)); },
        Qt::DirectConnection);
    QObject::connect(
        page, &QVXsyncConnectRunningPage::boardTestsStatus, page,
        [&](QString s, QString serial) { emitted.add("board " + s.toStdString() + " " + serial.toStdString()); },
        Qt::DirectConnection);
    QObject::connect(
        page, &QVXsyncConnectRunningPage::QVXsyncSystemCreated, page, [&] { emitted.add("created"); },
        Qt::DirectConnection);
}

struct sync_tests_fixture {
    QVXsyncConnectWizard wizard;
    // The cast is unchecked: it relies on the wizard giving its testing page the id 2, the id that
    // run also asserts.
    QVXsyncConnectRunningPage* page = static_cast<QVXsyncConnectRunningPage*>(wizard.page(2));
    emitted_t emitted;
    sync_support::answered_boxes boxes;

    sync_tests_fixture() {
        record(page, emitted);
        // Each success box notes where it came in the order.
        boxes.answer = [this](const ui::message_t& m) {
            if (m.text == sync_tests_all_passed)
                emitted.add("success box");
            // The condition groups as (on_failure && critical), so an unset on_failure is not
            // called and a failure box then gets Ok like the others.
            return on_failure && m.kind == ui::message_kind::critical ? on_failure(m) : QMessageBox::Ok;
        };
    }
    // The answer to a failure box (the other boxes are answered Ok).
    std::function<QMessageBox::StandardButton(const ui::message_t&)> on_failure;

    // The wizard has no current page until it is shown, so show comes before the two steps from
    // page 0 to page 2. The boards are added before that, since entering page 2 starts the tests.
    // A failed ASSERT leaves just this helper, not the calling test.
    void run(std::vector<uint32_t> systems) {
        for (uint32_t s : systems)
            wizard.onAddBoardToSelection(s, 1);
        wizard.show();
        wizard.next();
        wizard.next();
        ASSERT_EQ(wizard.currentId(), 2);
    }
    // Until the task has ended and the page has shown what it posted.
    bool wait_until_done() {
        const bool done = QTest::qWaitFor([this] { return !page->tests_running(); }, hang_bound::ms);
        // The task may end while calls it posted to this thread are still queued. The second pass
        // gives a turn to events posted during the first.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return done;
    }
    QPushButton* status_button(int row, int column) {
        auto* tree = page->findChild<QTreeWidget*>(QStringLiteral("boardsTree"));
        return qobject_cast<QPushButton*>(tree->itemWidget(tree->topLevelItem(row), column));
    }
    // The status a button shows, as its tool tip tells it.
    QString shows(int row, int column) {
        // Column 1 holds the clock test and column 2 the trigger test. A cell without a button
        // gives an empty string, which matches no status.
        const QPushButton* button = status_button(row, column);
        return button ? button->toolTip() : QString();
    }
};

std::string serial(uint32_t system) {
    return sync_support::serial_of(system).toStdString();
}

} // namespace

TEST(SyncConnectionTests, EveryCablePassesInOrder) {
    EMULATE_BOARDS("56;56;56");
    sync_support::one_sync_device();
    sync_tests_fixture f;
    f.run({2, 3});
    ASSERT_TRUE(f.wait_until_done());
    // Each board goes through clock, trigger and its own verdict before the next board starts, and
    // the system is created before the user is told of success.
    const std::vector<std::string> expected = {
        "ext inProgress 2", "ext Passed 2", "trig inProgress 2", "trig Passed 2", "board Passed " + serial(2),
        "ext inProgress 3", "ext Passed 3", "trig inProgress 3", "trig Passed 3", "board Passed " + serial(3),
        "created",          "success box"};
    EXPECT_EQ(f.emitted.all(), expected);
    EXPECT_EQ(f.page->results(), (std::map<int, std::vector<bool>>{{2, {true, true}}, {3, {true, true}}}));
    auto* tree = f.page->findChild<QTreeWidget*>(QStringLiteral("boardsTree"));
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "QX56 (System 2)");
    for (int row : {0, 1})
        for (int column : {1, 2})
            EXPECT_EQ(f.shows(row, column), "Passed") << row << column;
    EXPECT_EQ(emulated_boards::call_count("KorvelTestQVXsyncExtClockConnection"), 2u);
    EXPECT_EQ(emulated_boards::call_count("KorvelTestQVXsyncTrigConnection"), 2u);
}

TEST(SyncConnectionTests, AnUnpluggedTriggerCableIsRetriedAlone) {
    EMULATE_BOARDS("56;56;56");
    sync_support::one_sync_device();
    sync_support::set_cables(3, true, false);
    sync_tests_fixture f;
    uint64_t trig_calls_at_box = 0;
    // The cable is plugged in before Retry is returned, as the repeated test would otherwise meet
    // the same failure. The call count is taken while the box is open, so it covers the first pass
    // alone.
    f.on_failure = [&](const ui::message_t& m) {
        trig_calls_at_box = emulated_boards::call_count("KorvelTestQVXsyncTrigConnection");
        EXPECT_EQ(m.title, "QVX Sync Connection Wizard");
        EXPECT_EQ(m.button_texts.value(QMessageBox::Retry), "Retry failed tests");
        EXPECT_EQ(m.button_texts.value(QMessageBox::Abort), "Exit wizard");
        sync_support::set_cables(3, true, true);
        return QMessageBox::Retry;
    };
    f.run({2, 3});
    ASSERT_TRUE(f.wait_until_done());
    ASSERT_EQ(f.boxes.shown.size(), 2u);
    // The cable number is the board's place in the selection, not its system id: of {2, 3}, system
    // 3 comes second, hence TRIG2.
    EXPECT_EQ(f.boxes.shown[0].text, "Tests have failed. Please follow these instructions and try again:\n\n"
                                     "Connect external trigger cable TRIG2 to QX56 TRIG IN connector.");
    EXPECT_EQ(f.boxes.shown[1].text, sync_tests_all_passed);
    const auto events = f.emitted.all();
    const std::vector<std::string> tail = {"board Passed " + serial(2), "board Passed " + serial(3), "created",
                                           "success box"};
    ASSERT_GE(events.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()), tail);
    EXPECT_NE(std::find(events.begin(), events.end(), "board Failed " + serial(3)), events.end());
    EXPECT_EQ(std::count(events.begin(), events.end(), "created"), 1);
    // Only the one failed test ran again.
    EXPECT_EQ(trig_calls_at_box, 2u);
    // Two trigger calls in the first pass and one in the retry make 3, while the clock count stays
    // at 2.
    EXPECT_EQ(emulated_boards::call_count("KorvelTestQVXsyncTrigConnection"), 3u);
    EXPECT_EQ(emulated_boards::call_count("KorvelTestQVXsyncExtClockConnection"), 2u);
    // The icons keep the first pass's results.
    EXPECT_EQ(f.shows(1, 2), "Failed");
    EXPECT_EQ(f.shows(1, 1), "Passed");
}

TEST(SyncConnectionTests, ExitWizardCreatesNothing) {
    EMULATE_BOARDS("56;56;56");
    sync_support::one_sync_device();
    sync_support::set_cables(2, false, true);
    sync_tests_fixture f;
    f.on_failure = [](const ui::message_t&) { return QMessageBox::Abort; };
    f.run({2, 3});
    ASSERT_TRUE(f.wait_until_done());
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].text, "Tests have failed. Please follow these instructions and try again:\n\n"
                                     "Connect external clock cable ECLK1 to QX56 ECLK connector.");
    const auto events = f.emitted.all();
    EXPECT_EQ(std::count(events.begin(), events.end(), "created"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "success box"), 0);
    // Abort ends the run without closing the wizard or leaving the testing page.
    EXPECT_EQ(f.wizard.currentId(), 2);
    EXPECT_TRUE(f.wizard.isVisible());
}

TEST(SyncConnectionTests, WithoutTheClockTestEveryClockCableFails) {
    // The choice of emulated boards cannot be changed later in the process, so a refused variant
    // skips the test instead of failing it.
    if (!emulated_boards::emulate_variant("56;56;56", "lacks-ext-clock-test"))
        GTEST_SKIP() << "the emulated boards are chosen once per process: this test needs a process of its own";
    sync_support::one_sync_device();
    sync_tests_fixture f;
    f.on_failure = [](const ui::message_t&) { return QMessageBox::Abort; };
    f.run({2, 3});
    ASSERT_TRUE(f.wait_until_done());
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    // One line per failed cable, in selection order. No trigger line appears, so a failed clock
    // test does not count against the same board's trigger.
    EXPECT_EQ(f.boxes.shown[0].text, "Tests have failed. Please follow these instructions and try again:\n\n"
                                     "Connect external clock cable ECLK1 to QX56 ECLK connector.\n"
                                     "Connect external clock cable ECLK2 to QX56 ECLK connector.");
}

// Leaving the page while its task waits for the answer: entering it again cancels the old run,
// whose late answer reaches no one, and the new run judges only its own results; destroying the
// page while its task waits returns at once.
TEST(SyncConnectionTests, ARunWaitingForTheAnswerIsCancelled) {
    EMULATE_BOARDS("56;56;56");
    sync_support::one_sync_device();
    sync_support::set_cables(3, true, false);
    sync_tests_fixture f;
    int failure_boxes = 0;
    // This runs inside the old run's box. The cables are mended first, so that the new run started
    // by the second next passes; otherwise it would raise another failure box and enter this
    // handler again.
    f.on_failure = [&](const ui::message_t&) {
        ++failure_boxes;
        EXPECT_TRUE(f.page->tests_running()) << "the task waits for this answer";
        sync_support::set_cables(3, true, true);
        f.wizard.restart();
        f.wizard.next();
        f.wizard.next();           // a new run, while the old one waited
        return QMessageBox::Abort; // late: belongs to the old run
    };
    f.run({2, 3});
    ASSERT_TRUE(f.wait_until_done());
    EXPECT_EQ(failure_boxes, 1);
    const auto events = f.emitted.all();
    EXPECT_EQ(std::count(events.begin(), events.end(), "created"), 1);
    EXPECT_EQ(f.boxes.texts().back(), sync_tests_all_passed);
    EXPECT_EQ(f.page->results(), (std::map<int, std::vector<bool>>{{2, {true, true}}, {3, {true, true}}}));

    // Destroyed while its task waits for the answer.
    sync_support::set_cables(2, false, false);
    auto wizard = std::make_unique<QVXsyncConnectWizard>();
    auto* page = static_cast<QVXsyncConnectRunningPage*>(wizard->page(2));
    bool destroyed_in_box = false;
    // The answerer is shared by the whole process, so the fixture's handler also answers for this
    // second wizard. Resetting the wizard destroys its page too, and the Retry returned afterwards
    // has no page left to act on.
    f.on_failure = [&](const ui::message_t&) {
        EXPECT_TRUE(page->tests_running());
        wizard.reset();
        destroyed_in_box = true;
        return QMessageBox::Retry;
    };
    wizard->onAddBoardToSelection(2, 1);
    wizard->show();
    wizard->next();
    wizard->next();
    // Waits on a local flag, because page dangles once the wizard is reset and may not be asked
    // whether its tests run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return destroyed_in_box; }, hang_bound::ms));
    EXPECT_EQ(wizard, nullptr);
}
