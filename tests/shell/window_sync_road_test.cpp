// The sync road on the assembled window, as a user walks it: two single-board systems and one
// sync device; Configure > System..., both boards dragged onto the device, "Create System", the
// wizard's cable tests, Apply, an acquisition of the new system, then "Release" and Apply. On the
// way: leaving the page is never refused unless a regrouping waits to be applied (Cancel after
// ticking another system or after dropping boards gives everything back and closes; Escape only
// hides; the title bar's close is a Cancel), and a configuration load whose sync-system release
// the board API refuses fails with its message and leaves the system in place.
#include "tests/shell/assembled_window.h"

#include "acquisition/acquisition_manager.h"
#include "config/custom_tree_widget.h"
#include "config/system_conf_widget.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/wizards/systems/sync_test_support.h"
#include "wizards/systems/qvxsync_connect_running_page.h"
#include "wizards/systems/qvxsync_connect_wizard.h"

#include <QSignalSpy>
#include <QTreeWidget>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

namespace {

using namespace assembled_window;

// The program's log (spdlog's default logger) while the recorder lives.
struct sync_road_log_t {
    std::ostringstream text;
    std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();
    sync_road_log_t() {
        spdlog::set_default_logger(
            std::make_shared<spdlog::logger>("sync-road", std::make_shared<spdlog::sinks::ostream_sink_mt>(text)));
    }
    ~sync_road_log_t() { spdlog::set_default_logger(previous); }
    sync_road_log_t(const sync_road_log_t&) = delete;
    sync_road_log_t& operator=(const sync_road_log_t&) = delete;
    bool holds(const std::string& part) const { return text.str().find(part) != std::string::npos; }
};

SystemConfWidget* sync_road_open_page(Orvane& window) {
    assembled_window::choose(window, "Configure", "System...");
    return shown_window<SystemConfWidget>("Configure System");
}

QTreeWidgetItem* sync_road_system_item(QTreeWidget* tree, const QString& text) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == text)
            return tree->topLevelItem(i);
    return nullptr;
}

// Ticks the item as the keyboard does: selected, then Space.
void sync_road_tick(QTreeWidget* tree, QTreeWidgetItem* item) {
    ASSERT_NE(item, nullptr);
    tree->setFocus();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    QTest::keyClick(tree->viewport(), Qt::Key_Space);
}

} // namespace

TEST(WindowSyncRoad, CreateAcquireAndReleaseFromTheSystemsPage) {
    sync_support::one_sync_device();
    EMULATE_BOARDS("56;56");
    window_t w("sync-road");
    const std::string regrouped =
        "QVX Sync Connection Wizard: The systems configuration has changed. Please select Ok or Apply.";
    const std::string s1 = w->board_map().at(1).at(1).serial_number;
    const std::string s2 = w->board_map().at(2).at(1).serial_number;

    // A configuration of the two single-board systems, saved for later.
    const auto single_boards = w.scratch.root / "single-boards.json";
    ui::set_save_file_chooser(
        [&](const ui::save_file_request_t&) { return QString::fromStdString(single_boards.string()); });
    assembled_window::choose(*w, "Configure", "SaveConfig");
    ASSERT_TRUE(std::filesystem::exists(single_boards));

    SystemConfWidget* page = sync_road_open_page(*w);
    ASSERT_NE(page, nullptr);
    auto* systems = page->findChild<CustomTreeWidget*>("systemsTree");
    auto* sync = page->findChild<CustomTreeWidget*>("qvxSyncTree");
    ASSERT_TRUE(sync->isVisible()) << "the sync column shows with a device";

    // Another system ticked, then Cancel: no message, the page closes, the applied system is shown.
    sync_road_tick(systems, sync_road_system_item(systems, "System 2"));
    ASSERT_EQ(page->chosen_system(), 2u);
    click(find_shown<QAbstractButton>(page, "Cancel"));
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
    EXPECT_FALSE(page->isVisible());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return page->chosen_system() == 1; }, hang_bound::ms))
        << "System 1 again";

    // Both boards dropped onto the device, then Cancel: they go back, and the page closes.
    page = sync_road_open_page(*w);
    sync_support::drop_board(systems, sync, 2);
    sync_support::drop_board(systems, sync, 1);
    ASSERT_EQ(sync->topLevelItem(0)->childCount(), 2);
    click(find_shown<QAbstractButton>(page, "Cancel"));
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(sync->topLevelItem(0)->childCount(), 0);
    EXPECT_NE(sync_road_system_item(systems, "System 1"), nullptr);
    EXPECT_NE(sync_road_system_item(systems, "System 2"), nullptr);

    // The same with the title bar's close: a Cancel.
    page = sync_road_open_page(*w);
    sync_support::drop_board(systems, sync, 2);
    ASSERT_EQ(sync->topLevelItem(0)->childCount(), 1);
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(page->windowHandle());
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(sync->topLevelItem(0)->childCount(), 0);
    EXPECT_NE(sync_road_system_item(systems, "System 2"), nullptr);

    // Without a created system, "Test" and "Release" say so, and "Create System" asks for two boards.
    page = sync_road_open_page(*w);
    click(find_shown<QAbstractButton>(page, "Test"));
    click(find_shown<QAbstractButton>(page, "Release"));
    click(find_shown<QAbstractButton>(page, "Create System"));
    EXPECT_EQ(w.boxes(),
              (std::vector<std::string>{
                  "QVX Sync Connection Wizard: There is no QVXsync system to test.\n Please create a system before "
                  "attempting to test it.",
                  "QVX Sync Connection Wizard: There is no QVXsync system to release.\n Please create a system "
                  "before attempting to release it.",
                  "QVX Sync Connection Wizard: Please add at least 2 boards to the QVX Sync section\nbefore "
                  "attempting to create a system."}));
    w.messages.shown.clear();

    // Dropped again, "Create System": the wizard, its cable tests, the created system.
    sync_support::drop_board(systems, sync, 2);
    sync_support::drop_board(systems, sync, 1);
    auto* wizard = qobject_cast<QVXsyncConnectWizard*>(page->sync_connect_wizard());
    ASSERT_NE(wizard, nullptr);
    keep_picture(page, "systems-page-boards-on-device.png");
    click(find_shown<QAbstractButton>(page, "Create System"));
    ASSERT_TRUE(wizard->isVisible()) << "Create System opens the sync connection wizard";
    keep_picture(wizard, "sync-wizard-opened.png");
    click(wizard->button(QWizard::NextButton));
    click(wizard->button(QWizard::NextButton));
    auto* tests = static_cast<QVXsyncConnectRunningPage*>(wizard->page(2));
    ASSERT_EQ(wizard->currentPage(), tests);
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] { return sync->topLevelItem(0)->text(0).startsWith("System 3") && !tests->tests_running(); },
        hang_bound::ms))
        << "the cable tests did not create the system";
    ASSERT_FALSE(w.boxes().empty());
    EXPECT_EQ(w.boxes().back(), "QVX Sync Connection Wizard: All tests passed successfully.");
    QTreeWidgetItem* created = sync->topLevelItem(0);
    EXPECT_EQ(created->text(0).left(11), "System 3 : ");
    EXPECT_EQ(created->checkState(0), Qt::Checked);
    ASSERT_EQ(created->childCount(), 2);
    EXPECT_EQ(created->child(0)->text(0), QString::fromStdString("Board 1 : QX56 - " + s1));
    EXPECT_EQ(created->child(1)->text(0), QString::fromStdString("Board 2 : QX56 - " + s2));
    keep_picture(wizard, "sync-wizard-tests-passed.png");
    keep_picture(page, "systems-page-system-created.png");
    click(wizard->button(QWizard::FinishButton));
    EXPECT_FALSE(wizard->isVisible());

    // Not applied yet: Cancel and the title bar's close are refused with the message, Escape hides.
    const size_t before = w.boxes().size();
    click(find_shown<QAbstractButton>(page, "Cancel"));
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(page->windowHandle());
    ASSERT_EQ(w.boxes().size(), before + 2);
    EXPECT_EQ(w.boxes()[before], regrouped);
    EXPECT_EQ(w.boxes()[before + 1], regrouped);
    EXPECT_TRUE(page->isVisible());
    QTest::keyClick(page, Qt::Key_Escape);
    EXPECT_FALSE(page->isVisible()) << "Escape hides the page";
    EXPECT_EQ(w.boxes().size(), before + 2);

    // Shown again, Apply: the window makes the board API's sync system 3.
    page = sync_road_open_page(*w);
    ASSERT_EQ(sync->topLevelItem(0)->text(0).left(11), "System 3 : ") << "the page kept the created system";
    click(find_shown<QAbstractButton>(page, "Apply"));
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return w->current_system_id() == 3 && !w->system_change_pending(); },
                                          hang_bound::ms));
    EXPECT_TRUE(w->sync_system_present());
    EXPECT_EQ(emulated_sync::last_create_entries(), (std::vector<std::string>{"JeGpfv", s1, s2}));
    ASSERT_EQ(w->board_map().at(3).size(), 2u);
    click(find_shown<QAbstractButton>(page, "Ok"));

    // The boards take the sync device's clock as their 10 MHz reference: the clock page.
    assembled_window::choose(*w, "Configure", "Clock...");
    QDialog* clock = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->objectName() == "ClockConfWidget")
            clock = qobject_cast<QDialog*>(top);
    ASSERT_NE(clock, nullptr);
    auto* source = clock->findChild<QComboBox*>("clockTypeComboBox");
    const int reference = source->findData(QVariant(uint32_t(qvx::clock_source_t::external_10mhz_ref)));
    ASSERT_GE(reference, 0) << "no external 10 MHz reference offered";
    pick(source, source->itemText(reference));
    if (auto* frequency = clock->findChild<QLineEdit*>("externalFreqLineEdit"); frequency && frequency->isEnabled())
        type_into(frequency, "1000000000");
    click(find_shown<QAbstractButton>(clock, "Ok"));
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        return w->applied_configuration().systems.at(3).clock.clock_type == qvx::clock_source_t::external_10mhz_ref;
    }));

    // One acquisition of system 3: both boards start and a frame holds the records of both.
    QSignalSpy stopped(w->acquisition_manager(), &AcquisitionManager::acquisitionStopped);
    const auto frame = w.acquire_once();
    ASSERT_FALSE(stopped.isEmpty());
    EXPECT_EQ(stopped.front().at(1).value<RETURN_CODE>(), 512u) << stopped.front().at(0).toString().toStdString();
    std::set<uint32_t> boards_in_frame;
    for (const auto& buffer : frame)
        boards_in_frame.insert(buffer->board.board_id);
    EXPECT_EQ(boards_in_frame, (std::set<uint32_t>{1, 2}));
    for (uint32_t board_id : {1u, 2u})
        EXPECT_GE(emulated_boards::board_call_count("KorvelStartCapture", 3, board_id), 1u) << board_id;

    // "Test" on the created system stops a running acquisition.
    click(w->main_menu()->loop_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return w->acquire_state_icon() == "play"; }));
    page = sync_road_open_page(*w);
    const size_t shown_before_test = w.boxes().size();
    click(find_shown<QAbstractButton>(page, "Test"));
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return !w->acquisition_running(); })) << "Test stops the acquisition";
    EXPECT_EQ(w.boxes().size(), shown_before_test);
    click(find_shown<QAbstractButton>(page, "Cancel"));
    EXPECT_FALSE(page->isVisible());

    // Configure > LoadConfig of the single-board file while the board API refuses the release:
    // the load fails with its message, the log names the release, the system stays.
    {
        sync_road_log_t log;
        emulated_boards::set_fault("KorvelReleaseQVXsyncSystem", 513);
        ui::set_open_file_chooser(
            [&](const ui::save_file_request_t&) { return QString::fromStdString(single_boards.string()); });
        const size_t shown = w.boxes().size();
        assembled_window::choose(*w, "Configure", "LoadConfig");
        emulated_boards::set_fault("KorvelReleaseQVXsyncSystem", 0);
        ASSERT_EQ(w.boxes().size(), shown + 1);
        EXPECT_NE(w.boxes().back().find(
                      "Error while opening configuration file. Please make sure that configuration file is valid."),
                  std::string::npos)
            << w.boxes().back();
        EXPECT_TRUE(log.holds("Failed to release QVX Sync system."));
        EXPECT_TRUE(w->sync_system_present());
        EXPECT_EQ(w->current_system_id(), 3u);
        EXPECT_EQ(w->board_map().count(3), 1u);
    }

    // "Release" on the page, then Apply: the board API releases system 3, system 1 is current.
    page = sync_road_open_page(*w);
    const uint64_t releases = emulated_boards::call_count("KorvelReleaseQVXsyncSystem");
    click(find_shown<QAbstractButton>(page, "Release"));
    EXPECT_EQ(w.boxes().back(), "QVX Sync Connection Wizard: QVXsync System 3 successfully released.");
    EXPECT_FALSE(find_shown<QAbstractButton>(page, "Create System")->isEnabled()) << "until the page is opened again";
    click(find_shown<QAbstractButton>(page, "Apply"));
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return w->current_system_id() == 1 && !w->system_change_pending(); },
                                          hang_bound::ms));
    EXPECT_EQ(emulated_boards::call_count("KorvelReleaseQVXsyncSystem"), releases + 1);
    EXPECT_FALSE(w->sync_system_present());
    EXPECT_EQ(w->board_map().count(3), 0u);
    EXPECT_NE(sync_road_system_item(systems, "System 1"), nullptr);
    EXPECT_NE(sync_road_system_item(systems, "System 2"), nullptr);
    click(find_shown<QAbstractButton>(page, "Cancel"));
    EXPECT_FALSE(page->isVisible()) << "applied: Cancel closes";
}
