// A sync-device system as the sync wizard makes it, used as a new user does: two QX56 boards
// dragged onto the device on Configure > System..., "Create System", the wizard's cable tests,
// Finish and Ok, then the sidebar's single-acquisition button, with the settings the window gives
// the new system (no clock chosen by hand): it acquires. And "Release" on the systems page: the
// window leaves the released system at once, for the system the page ticks, and acquires there,
// applying nothing of what other pages show unapplied.
#include "tests/shell/assembled_window.h"

#include "acquisition/acquisition_manager.h"
#include "tests/shell/sidebar_scales_check.h"
#include "tests/shell/sync_wizard_walk.h"
#include "tests/support/emulated_boards.h"

#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace assembled_window;

// Both boards onto the device, "Create System", the wizard's tests, Finish, then Ok: the window
// on the new system 3.
void sync_defaults_create(window_t& w) {
    sync_wizard_walk::walked_t walked;
    ASSERT_NO_FATAL_FAILURE(sync_wizard_walk::to_the_tests(*w, walked));
    auto* sync = walked.page->findChild<CustomTreeWidget*>("qvxSyncTree");
    ASSERT_TRUE(sync->topLevelItem(0)->text(0).startsWith("System 3"));
    ASSERT_FALSE(w.boxes().empty());
    ASSERT_EQ(w.boxes().back(), "QVX Sync Connection Wizard: All tests passed successfully.");
    click(walked.wizard->button(QWizard::FinishButton));
    click(find_shown<QAbstractButton>(walked.page, "Ok"));
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return w->current_system_id() == 3 && !w->system_change_pending(); }));
    ASSERT_TRUE(w->sync_system_present());
}

// Configure > System... and its "Release": the window then on the system the page ticks, out of
// its switch. `page` and `ticked` tell which.
void sync_defaults_release(window_t& w, SystemConfWidget*& page, uint32_t& ticked) {
    page = sync_wizard_walk::systems_page(*w);
    ASSERT_NE(page, nullptr);
    click(find_shown<QAbstractButton>(page, "Release"));
    ASSERT_FALSE(w.boxes().empty());
    EXPECT_EQ(w.boxes().back(), "QVX Sync Connection Wizard: QVXsync System 3 successfully released.");
    ticked = page->chosen_system();
    ASSERT_TRUE(ticked == 1 || ticked == 2) << ticked;
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        return w->current_system_id() == ticked && !w->system_change_pending();
    })) << "the window stays on system "
        << w->current_system_id();
    EXPECT_FALSE(w->sync_system_present());
}

// One acquisition from the sidebar: how it stopped, and the boards of its frame.
struct sync_defaults_run_t {
    RETURN_CODE code = 0;
    std::string description;
    std::set<uint32_t> boards;
};

sync_defaults_run_t sync_defaults_acquire(window_t& w) {
    QSignalSpy stopped(w->acquisition_manager(), &AcquisitionManager::acquisitionStopped);
    // A failed start shows the window's "Acquisition Stopped" box: read and closed with its Ok.
    std::string stopped_box;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = shown_window<QDialog>("Acquisition Stopped"); box && QApplication::activeModalWidget() == box) {
            for (QLabel* line : box->findChildren<QLabel*>())
                stopped_box += line->text().toStdString() + "\n";
            box->accept();
        }
    });
    answer.start();
    click(w->main_menu()->single_button());
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return !stopped.isEmpty() && !w->acquisition_running(); }));
    answer.stop();
    EXPECT_EQ(stopped_box, "") << "the start failed";
    sync_defaults_run_t run;
    if (stopped.isEmpty())
        return run;
    run.description = stopped.front().at(0).toString().toStdString();
    run.code = stopped.front().at(1).value<RETURN_CODE>();
    if (run.code == 512 && shell_dialogs::wait_until([&] { return w->display_manager()->has_frame(); }))
        for (const auto& buffer : w->display_manager()->held_frame.buffers)
            run.boards.insert(buffer->board.board_id);
    return run;
}

} // namespace

TEST(WindowSyncDefaults, ASystemTheWizardMakesAcquiresWithTheSettingsItIsGiven) {
    sync_support::one_sync_device();
    EMULATE_BOARDS("56;56");
    window_t w("sync-defaults");
    ASSERT_NO_FATAL_FAILURE(sync_defaults_create(w));
    const qvx::clock_source_t clock = w->applied_configuration().systems.at(3).clock.clock_type;
    EXPECT_EQ(sidebar_scales::sidebar_scales_against_graphs(*w), "") << "on the new system";
    const auto run = sync_defaults_acquire(w);
    EXPECT_EQ(run.code, 512u) << "clock type " << int(clock) << ": " << run.description;
    EXPECT_EQ(run.boards, (std::set<uint32_t>{1, 2}));
    for (uint32_t board_id : {1u, 2u})
        EXPECT_GE(emulated_boards::board_call_count("KorvelStartCapture", 3, board_id), 1u) << board_id;
    for (const auto& box : w.boxes())
        EXPECT_EQ(box.find("does not support external clock"), std::string::npos) << box;
    EXPECT_EQ(sidebar_scales::sidebar_scales_against_graphs(*w), "") << "after its acquisition";
    keep_picture(w.window.get(), "sync-defaults-acquired.png");
}

// "Release" on the systems page: at once the window is on the system the page ticks (its title,
// its channel tabs) and acquires there, before any Apply.
TEST(WindowSyncDefaults, AReleasedSystemIsLeftAtOnce) {
    sync_support::one_sync_device();
    EMULATE_BOARDS("56;56");
    window_t w("sync-release");
    ASSERT_NO_FATAL_FAILURE(sync_defaults_create(w));
    const QString single_title = w->system_titles().at(1);
    const uint64_t releases = emulated_boards::call_count("KorvelReleaseQVXsyncSystem");
    SystemConfWidget* page = nullptr;
    uint32_t ticked = 0;
    ASSERT_NO_FATAL_FAILURE(sync_defaults_release(w, page, ticked));
    EXPECT_EQ(w->board_map().count(3), 0u);
    EXPECT_EQ(emulated_boards::call_count("KorvelReleaseQVXsyncSystem"), releases + 1);
    EXPECT_EQ(w->windowTitle(), w->system_titles().at(ticked));
    EXPECT_EQ(w->main_menu()->time_domain_tab()->channel_tabs()->count(), 2) << "one board's two channels";
    keep_picture(w.window.get(), "sync-released.png");
    (void)single_title;

    const auto run = sync_defaults_acquire(w);
    EXPECT_EQ(run.code, 512u) << run.description;
    EXPECT_EQ(run.boards, (std::set<uint32_t>{1}));
    EXPECT_GE(emulated_boards::board_call_count("KorvelStartCapture", ticked, 1), 1u);

    // The page, still open, closes with Ok without a regrouping to apply.
    click(find_shown<QAbstractButton>(page, "Ok"));
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return !page->isVisible(); }));
    EXPECT_EQ(w->current_system_id(), ticked);
}

namespace {

// The value typed into the spin box as a user types it, then Tab to the next field (Return would
// be the page's Ok).
void sync_release_type_value(QSpinBox* spin, int value) {
    ASSERT_NE(spin, nullptr);
    ASSERT_TRUE(spin->isVisible());
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, QString::number(value));
    QTest::keyClick(spin, Qt::Key_Tab);
}

// What the board was last programmed with: the samples a record of its last armed acquisition
// has (KorvelBeforeAsyncRead's fourth argument); 0 when it was never armed.
uint64_t sync_release_programmed_length(uint32_t system_id) {
    const auto args = emulated_boards::board_last_call_args("KorvelBeforeAsyncRead", system_id, 1);
    return args.size() > 3 ? args[3].bits : 0;
}

} // namespace

// "Release" while another page shows an edit not applied (Configure > Display...'s buffers per
// frame): the window leaves the released system and applies that regrouping only. The display
// page still shows the edit, the applied tree (what the window programs and stores) keeps the
// applied value, and the system the window goes to keeps its applied settings.
TEST(WindowSyncDefaults, AReleaseAppliesNoOtherPagesEdit) {
    sync_support::one_sync_device();
    EMULATE_BOARDS("56;56");
    window_t w("sync-release-edits");
    ASSERT_NO_FATAL_FAILURE(sync_defaults_create(w));
    const HostNode<Config_types> before = w->applied_configuration();
    const uint32_t applied_buffers = before.display.data.buffers_per_frame;
    auto* display = open_from_menu<QDialog>(*w, "Configure", "Display...", "Configure Display");
    ASSERT_NE(display, nullptr);
    auto* buffers = display->findChild<QSpinBox*>("buffersPerFrameSpin");
    ASSERT_NO_FATAL_FAILURE(sync_release_type_value(buffers, int(applied_buffers) + 2));
    ASSERT_EQ(buffers->value(), int(applied_buffers) + 2);

    SystemConfWidget* page = nullptr;
    uint32_t ticked = 0;
    ASSERT_NO_FATAL_FAILURE(sync_defaults_release(w, page, ticked));
    const HostNode<Config_types>& applied = w->applied_configuration();
    EXPECT_EQ(applied.display.data.buffers_per_frame, applied_buffers) << "the display page's edit was applied";
    EXPECT_EQ(applied.systems.at(ticked), before.systems.at(ticked));
    EXPECT_EQ(applied.systems.count(3), 0u);
    EXPECT_TRUE(display->isVisible());
    EXPECT_EQ(buffers->value(), int(applied_buffers) + 2) << "the display page shows its edit";

    const auto run = sync_defaults_acquire(w);
    EXPECT_EQ(run.code, 512u) << run.description;
    EXPECT_EQ(sync_release_programmed_length(ticked), before.systems.at(ticked).acquire.record_length);
    EXPECT_EQ(w->applied_configuration().display.data.buffers_per_frame, applied_buffers);
}

// The same before the sync system was applied: on system 1 an edit of Configure > Acquire...'s
// record length not applied, then on Configure > System... the sync system made by the wizard and
// released again before Ok. The board is programmed with the applied record length, and the
// Acquire page still shows the edit.
TEST(WindowSyncDefaults, AReleaseBeforeTheSystemIsAppliedProgramsNoOtherPagesEdit) {
    sync_support::one_sync_device();
    EMULATE_BOARDS("56;56");
    window_t w("sync-release-unapplied");
    const uint32_t applied_length = w->applied_configuration().systems.at(1).acquire.record_length;
    auto* acquire = open_from_menu<QDialog>(*w, "Configure", "Acquire...", "Configure Acquire");
    ASSERT_NE(acquire, nullptr);
    auto* length = acquire->findChild<QSpinBox*>("recordLengthSpinBox");
    const int edited = int(applied_length / 2);
    ASSERT_NO_FATAL_FAILURE(sync_release_type_value(length, edited));
    ASSERT_EQ(length->value(), edited);

    sync_wizard_walk::walked_t walked;
    ASSERT_NO_FATAL_FAILURE(sync_wizard_walk::to_the_tests(*w, walked));
    click(walked.wizard->button(QWizard::FinishButton));
    QSignalSpy applies(w.window.get(), &Orvane::configApplied);
    click(find_shown<QAbstractButton>(walked.page, "Release"));
    ASSERT_FALSE(w.boxes().empty());
    EXPECT_EQ(w.boxes().back(), "QVX Sync Connection Wizard: QVXsync System 3 successfully released.");
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !applies.isEmpty() && !w->system_change_pending(); }));
    EXPECT_EQ(w->current_system_id(), 1u);
    EXPECT_FALSE(w->sync_system_present());
    EXPECT_EQ(w->board_map().count(3), 0u);
    EXPECT_EQ(w->applied_configuration().systems.at(1).acquire.record_length, applied_length)
        << "the Acquire page's edit was applied";
    EXPECT_EQ(length->value(), edited) << "the Acquire page shows its edit";

    const auto run = sync_defaults_acquire(w);
    EXPECT_EQ(run.code, 512u) << run.description;
    EXPECT_EQ(sync_release_programmed_length(1), applied_length) << "the board was programmed with the edit";
}
