// The sync column of the systems page with the real wizard: the device found and lost, boards
// dropped onto it and back, the system created, released and restored, and what Ok and Cancel do
// with boards that were not tied.
#include "board/qvxapi_wrappers.h"
#include "config/custom_tree_widget.h"
#include "config/system_conf_widget.h"
#include "wizards/systems/qvxsync_connect_running_page.h"
#include "wizards/systems/qvxsync_connect_wizard.h"

#include "tests/support/hang_bound.h"
#include "tests/support/isolated_test_run.h"
#include "tests/wizards/systems/sync_test_support.h"

#include <QDataStream>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// Drives the systems page as a user would, with emulated boards and sync devices, and checks that
// its trees, its configuration and the wizard's selection agree. A board dragged onto the device
// enters the selection; a passed wizard run turns the selection into a new system, which becomes
// the page's configuration. Release, Cancel or the loss of the device sends boards back to their
// own systems. Emulated boards and the device count are set before the fixture is built, and the
// fixture sets the wizard factory before it builds the page. Device changes then reach the page
// through updateSlot or by showing it.
struct sync_page_fixture {
    // Declared before page, so the answerer is in place before the page exists and is removed
    // after the page is destroyed.
    sync_support::answered_boxes boxes;
    std::unique_ptr<SystemConfWidget> page;
    // Both trees belong to the page; these pointers are valid as long as it lives.
    CustomTreeWidget* systems = nullptr;
    CustomTreeWidget* sync = nullptr;

    // Systems 1..n of one board each, as the main window fills the page.
    explicit sync_page_fixture(uint32_t systems_count = 3) {
        SystemConfWidget::set_connect_wizard_factory([](QWidget* parent) { return new QVXsyncConnectWizard(parent); });
        page = std::make_unique<SystemConfWidget>();
        for (uint32_t s = 1; s <= systems_count; ++s) {
            page->add_system_item(s, true);
            // Kind and serial number come from the same Board lookup that serial_of uses, so the
            // expected texts match whatever the emulator reports.
            const Board board(s, 1);
            page->add_board_item(s, 1, board.kind, board.serial_number);
        }
        systems = page->findChild<CustomTreeWidget*>(QStringLiteral("systemsTree"));
        sync = page->findChild<CustomTreeWidget*>(QStringLiteral("qvxSyncTree"));
    }
    // The factory is static and outlives the fixture, so it is emptied here to keep a later test
    // from inheriting it.
    ~sync_page_fixture() { SystemConfWidget::set_connect_wizard_factory({}); }

    // Compares the whole text, so "System 1" does not match "System 10". Returns null when the
    // system has no item in the tree, as after its board was dropped onto the device.
    QTreeWidgetItem* board_item_of(uint32_t system_id) {
        for (int i = 0; i < systems->topLevelItemCount(); ++i)
            if (systems->topLevelItem(i)->text(0) == QStringLiteral("System %1").arg(system_id))
                return systems->topLevelItem(i)->child(0);
        return nullptr;
    }
    void drag(CustomTreeWidget* from, QTreeWidgetItem* item, CustomTreeWidget* to) {
        sync_support::drag_board(from, item, to);
    }
    void drag_onto_device(uint32_t system_id) { drag(systems, board_item_of(system_id), sync); }
    QVXsyncConnectWizard* wizard() { return qobject_cast<QVXsyncConnectWizard*>(page->sync_connect_wizard()); }
    // Flattens a tree into one list, each top item followed by its children indented by two
    // spaces, so a single comparison checks order, nesting and wording.
    std::vector<QString> texts(QTreeWidget* tree) {
        std::vector<QString> t;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            t.push_back(tree->topLevelItem(i)->text(0));
            for (int b = 0; b < tree->topLevelItem(i)->childCount(); ++b)
                t.push_back("  " + tree->topLevelItem(i)->child(b)->text(0));
        }
        return t;
    }
    // The test status is kept in the item's status tip role. Board counts from 0 under the first
    // device, and both items must exist.
    QString status_of(int board) {
        return sync->topLevelItem(0)->child(board)->data(0, Qt::StatusTipRole).toString();
    }
};

// The sync tree writes the kind and serial number with spaces around the dash; the systems tree
// writes them without.
QString kind_serial(uint32_t s) {
    return "QX56 - " + sync_support::serial_of(s);
}

} // namespace

// Run in a copy of the test executable in a folder of its own, where no library is found.
TEST(SyncPage, WithoutASyncLibraryTheColumnNeverShows) {
    // The variable tells the two runs apart: without it the test starts its copy and returns, with
    // it the copy carries on to the checks below. The process id in the folder name keeps parallel
    // runs from sharing a folder.
    if (!std::getenv("PELORIN_SYNC_PAGE_ALONE")) {
        const auto folder = std::filesystem::temp_directory_path() / ("sync-page-alone-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        isolated_test_run::run_current_test(isolated_test_run::place_self(folder), {"PELORIN_LIBRARY_DIR"},
                                            {"PELORIN_SYNC_PAGE_ALONE=1", "QVXSYNC_EMULATED_DEVICES=1"},
                                            folder / "output.txt");
        std::filesystem::remove_all(folder);
        return;
    }
    sync_support::answered_boxes boxes;
    SystemConfWidget::set_connect_wizard_factory([](QWidget* parent) { return new QVXsyncConnectWizard(parent); });
    SystemConfWidget page;
    for (uint32_t s = 1; s <= 3; ++s) {
        page.add_system_item(s, true);
        // Written by hand instead of read through Board, since this process finds no library to
        // ask.
        page.add_board_item(s, 1, qvx::board_type_t{56}, "P56000" + std::to_string(s));
    }
    auto* sync = page.findChild<CustomTreeWidget*>(QStringLiteral("qvxSyncTree"));
    page.show();
    page.updateSlot();
    page.on_detectQVXsyncDevices();
    EXPECT_FALSE(sync->isVisible());
    EXPECT_EQ(page.sync_devices(), 0u);
    EXPECT_FALSE(page.findChild<CustomTreeWidget*>(QStringLiteral("systemsTree"))->dragEnabled());
    EXPECT_EQ(page.sync_connect_wizard(), nullptr);
    // Choosing ordinary systems still works without the library, and none of them carries a sync
    // device index.
    for (uint32_t s = 1; s <= 3; ++s) {
        page.set_config(System_identity{s, std::nullopt, {}, {}});
        EXPECT_EQ(page.get_config().system_id, s);
        EXPECT_FALSE(page.get_config().syncbox_index.has_value());
    }
    SystemConfWidget::set_connect_wizard_factory({});
}

TEST(SyncPage, HotPlugShowsAndHidesTheColumn) {
    EMULATE_BOARDS("56;56;56");
    sync_support::plug_sync_devices(0);
    sync_page_fixture f;
    f.page->show();
    EXPECT_FALSE(f.sync->isVisible());
    sync_support::plug_sync_devices(1);
    f.page->updateSlot(); // one tick of the poll
    EXPECT_TRUE(f.sync->isVisible());
    EXPECT_TRUE(f.systems->dragEnabled());
    ASSERT_EQ(f.sync->topLevelItemCount(), 1);
    EXPECT_EQ(f.sync->topLevelItem(0)->text(0), "QVX Sync 4R3W"); // serial "SB4-10001"
    ASSERT_NE(f.wizard(), nullptr);

    // Boards under the device go back into their own systems when it goes.
    f.drag_onto_device(2);
    // System 2 had one board, so its item leaves the tree with that board: 3 - 1 = 2.
    EXPECT_EQ(f.systems->topLevelItemCount(), 2);
    sync_support::plug_sync_devices(0);
    f.page->updateSlot();
    EXPECT_FALSE(f.sync->isVisible());
    EXPECT_EQ(f.sync->topLevelItemCount(), 0);
    // System 2 returns to its place between 1 and 3 instead of being appended.
    EXPECT_EQ(f.texts(f.systems),
              (std::vector<QString>{"System 1", "  Board 1 : QX56-" + sync_support::serial_of(1), "System 2",
                                    "  Board 1 : QX56-" + sync_support::serial_of(2), "System 3",
                                    "  Board 1 : QX56-" + sync_support::serial_of(3)}));
    // The wizard outlives the device, so its selection has to be emptied as well; a later device
    // would otherwise start with a board that is no longer under it.
    EXPECT_TRUE(f.wizard()->selection().empty());
    EXPECT_EQ(f.page->get_config().system_id, 1u);

    // A hidden page does not poll.
    f.page->hide();
    sync_support::plug_sync_devices(1);
    f.page->updateSlot();
    EXPECT_EQ(f.page->sync_devices(), 0u);
    f.page->show();
    // Showing the page looks for devices at once, without waiting for a tick.
    EXPECT_EQ(f.page->sync_devices(), 1u);
}

TEST(SyncPage, DropCreateReleaseAndRestore) {
    EMULATE_BOARDS("56;56;56");
    sync_support::one_sync_device();
    sync_page_fixture f;
    f.page->show();
    QSignalSpy stops(f.page.get(), &SystemConfWidget::stop_acquisition);

    f.drag_onto_device(2);
    EXPECT_EQ(f.texts(f.sync), (std::vector<QString>{"QVX Sync 4R3W", "  " + kind_serial(2)}));
    EXPECT_EQ(f.status_of(0), "Untested");
    // Each entry is a system id and a board number.
    EXPECT_EQ(f.wizard()->selection(), (sync_selection_t{{2, 1}}));
    EXPECT_EQ(f.board_item_of(2), nullptr);

    // One board is not enough.
    f.page->on_createSystemButton_clicked();
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].text,
              "Please add at least 2 boards to the QVX Sync section\nbefore attempting to create a system.");
    EXPECT_FALSE(f.wizard()->isVisible());

    // Back and onto the device again: the systems tree keeps its order.
    f.drag(f.sync, f.sync->topLevelItem(0)->child(0), f.systems);
    EXPECT_EQ(f.systems->topLevelItem(1)->text(0), "System 2");
    EXPECT_TRUE(f.wizard()->selection().empty());
    f.drag_onto_device(3);
    f.drag_onto_device(2);
    // The selection keeps the order of the drops, 3 before 2. The created system further down
    // lists board 2 first all the same.
    EXPECT_EQ(f.wizard()->selection(), (sync_selection_t{{3, 1}, {2, 1}}));

    f.page->on_createSystemButton_clicked();
    // The spy was set before the refused click, so a count of 1 also shows that the refusal did
    // not stop the acquisition.
    EXPECT_EQ(stops.count(), 1);
    ASSERT_TRUE(f.wizard()->isVisible());
    EXPECT_EQ(f.wizard()->currentId(), 0);
    f.wizard()->next();
    f.wizard()->next();
    auto* tests = static_cast<QVXsyncConnectRunningPage*>(f.wizard()->page(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tests->tests_running(); }, hang_bound::ms));
    // The end of the tests does not mean that the page has already taken over the new system, so
    // its configuration is awaited separately. The id follows the three existing systems: 3 + 1 =
    // 4.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.page->get_config().system_id == 4; }, hang_bound::ms));
    const auto texts = f.boxes.texts();
    EXPECT_EQ(texts.back(), "All tests passed successfully.");
    EXPECT_EQ(f.texts(f.sync), (std::vector<QString>{"System 4 : QVX Sync 4R3W", "  Board 1 : " + kind_serial(2),
                                                     "  Board 2 : " + kind_serial(3)}));
    // The check mark moves from system 1 to the created system, and get_config follows it.
    EXPECT_EQ(f.sync->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(f.systems->topLevelItem(0)->checkState(0), Qt::Unchecked);
    const System_identity identity = f.page->get_config();
    EXPECT_EQ(identity.syncbox_index, std::optional<uint64_t>(0));
    EXPECT_EQ(identity.serial_numbers,
              (std::vector<std::string>{sync_support::serial_of(2).toStdString(), sync_support::serial_of(3).toStdString()}));
    // Creating the system selects it but does not apply it; that is left to Apply or Ok.
    EXPECT_TRUE(f.page->has_unapplied_changes());
    EXPECT_EQ(f.status_of(0), "Passed");
    EXPECT_EQ(f.status_of(1), "Passed");

    // A second creation is refused.
    f.page->on_createSystemButton_clicked();
    EXPECT_EQ(f.boxes.texts().back(),
              "An QVX Sync system already exists. Please release it\n before attempting to create a new system.");

    // Release of the chosen system 4.
    auto* create = f.page->findChild<QPushButton*>(QStringLiteral("createSystemButton"));
    const int stops_before = stops.count();
    f.page->on_releaseSystemButton_clicked();
    EXPECT_EQ(stops.count(), stops_before + 1);
    EXPECT_EQ(f.boxes.texts().back(), "QVXsync System 4 successfully released.");
    EXPECT_EQ(f.texts(f.sync), (std::vector<QString>{"QVX Sync 4R3W"}));
    EXPECT_EQ(f.systems->topLevelItemCount(), 3);
    EXPECT_EQ(f.systems->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(f.page->get_config().system_id, 1u);
    // After a release the create button stays disabled until enable_create_system_button is
    // called.
    EXPECT_FALSE(create->isEnabled());
    EXPECT_TRUE(f.wizard()->selection().empty());
    f.page->enable_create_system_button();
    EXPECT_TRUE(create->isEnabled());
    f.page->on_releaseSystemButton_clicked();
    EXPECT_EQ(f.boxes.texts().back(),
              "There is no QVXsync system to release.\n Please create a system before attempting to release it.");
    f.page->on_testSystemButton_clicked();
    EXPECT_EQ(f.boxes.texts().back(),
              "There is no QVXsync system to test.\n Please create a system before attempting to test it.");

    // Restored from a loaded configuration: a wrong id changes nothing.
    const auto before = f.texts(f.systems);
    // A system created beside these three gets number 4, so 5 does not fit. The exception must
    // come before any board moves, which the unchanged trees confirm.
    EXPECT_THROW(f.page->restore_sync_system({2, 3}, 5), std::runtime_error);
    EXPECT_EQ(f.texts(f.systems), before);
    EXPECT_EQ(f.texts(f.sync), (std::vector<QString>{"QVX Sync 4R3W"}));
}

TEST(SyncPage, StatusMatchesTheWholeSerialNumber) {
    EMULATE_BOARDS("56;56;56");
    sync_support::one_sync_device();
    sync_page_fixture f;
    f.page->show();
    f.drag_onto_device(2);
    const QString serial = sync_support::serial_of(2);
    f.page->set_board_test_status("Failed", serial.left(serial.size() - 1)); // a prefix names no board
    EXPECT_EQ(f.status_of(0), "Untested");
    // Makes a serial number that differs in case alone: P560002 would become p560002. One without
    // capital letters would stay equal to itself, so it gets an x at the end instead.
    f.page->set_board_test_status("Failed", serial.toLower() == serial ? serial + "x" : serial.toLower());
    EXPECT_EQ(f.status_of(0), "Untested");
    // An unknown status is refused even for a board that exists, and the old status stays.
    EXPECT_THROW(f.page->set_board_test_status("Done", serial), std::runtime_error);
    EXPECT_EQ(f.status_of(0), "Untested");
    // The exact serial number does change the status, which shows that the unchanged results above
    // came from the matching.
    f.page->set_board_test_status("Failed", serial);
    EXPECT_EQ(f.status_of(0), "Failed");
}

TEST(SyncPage, OnlySingleBoardSystemsAreDragged) {
    // A comma separates boards and a semicolon separates systems: system 1 has two boards, system
    // 2 has one. The fixture gives each system one board, so the page is filled by hand here.
    EMULATE_BOARDS("56,56;56");
    sync_support::one_sync_device();
    sync_support::answered_boxes boxes;
    SystemConfWidget page;
    for (uint32_t s : {1u, 2u}) {
        page.add_system_item(s, true);
        for (uint32_t b = 1; b <= (s == 1 ? 2u : 1u); ++b) {
            const Board board(s, b);
            page.add_board_item(s, b, board.kind, board.serial_number);
        }
    }
    auto* systems = page.findChild<CustomTreeWidget*>(QStringLiteral("systemsTree"));
    QTreeWidgetItem* of_two = systems->topLevelItem(0)->child(0);
    EXPECT_FALSE(systems->board_drag_payload(of_two).has_value());
    // Even a drag that ended as a move never takes a system item that still holds boards.
    systems->finish_board_drag(of_two, Qt::MoveAction);
    ASSERT_EQ(systems->topLevelItemCount(), 2);
    // The dragged board is gone, but the other one keeps system 1 in the tree.
    EXPECT_EQ(systems->topLevelItem(0)->childCount(), 1);
    EXPECT_TRUE(systems->board_drag_payload(systems->topLevelItem(1)->child(0)).has_value());
}

TEST(SyncPage, OkAndCancelReturnPendingBoards) {
    EMULATE_BOARDS("56;56;56");
    sync_support::one_sync_device();
    sync_page_fixture f;
    f.page->show();
    f.drag_onto_device(2);
    f.drag_onto_device(3);
    f.page->onCancelConfig();
    EXPECT_EQ(f.texts(f.sync), (std::vector<QString>{"QVX Sync 4R3W"}));
    EXPECT_EQ(f.systems->topLevelItemCount(), 3);
    EXPECT_EQ(f.page->get_config().system_id, 1u);
    EXPECT_TRUE(f.wizard()->selection().empty());

    // Restored system 4 (as a loaded configuration makes it: the board API first), then an
    // untested board of system 1 dropped onto it: Ok returns that one only.
    const std::string s2 = sync_support::serial_of(2).toStdString(), s3 = sync_support::serial_of(3).toStdString();
    // These pointers refer to the characters of s2 and s3, which must stay alive and unchanged
    // until the call below returns.
    const char* serials[] = {s2.c_str(), s3.c_str()};
    uint32_t status = 0;
    // The board API must know the system before the page restores it, and the id returned here, 4,
    // is the one passed to restore_sync_system.
    ASSERT_EQ(KorvelCreateQVXsyncSystemBySerialNumber(nullptr, serials, 2, &status), 4u);
    f.page->restore_sync_system({2, 3}, 4);
    EXPECT_EQ(f.texts(f.sync), (std::vector<QString>{"System 4 : QVX Sync 4R3W", "  Board 1 : " + kind_serial(2),
                                                     "  Board 2 : " + kind_serial(3)}));
    // Boards of a restored system count as passed although no test ran in this page.
    EXPECT_EQ(f.status_of(0), "Passed");
    EXPECT_EQ(f.status_of(1), "Passed");
    EXPECT_EQ(f.page->get_config().system_id, 4u);
    f.page->onApplyConfig();
    f.drag_onto_device(1);
    // The restored boards take places 0 and 1, so the dropped one is at 2.
    EXPECT_EQ(f.status_of(2), "Untested");
    f.page->onOkConfig();
    EXPECT_EQ(f.texts(f.sync), (std::vector<QString>{"System 4 : QVX Sync 4R3W", "  Board 1 : " + kind_serial(2),
                                                     "  Board 2 : " + kind_serial(3)}));
    // Systems 2 and 3 are still tied into system 4, which leaves system 1 alone in this tree.
    EXPECT_EQ(f.systems->topLevelItemCount(), 1);
    EXPECT_EQ(f.systems->topLevelItem(0)->text(0), "System 1");
}

// A device whose serial number cannot be read (it does not open) gives its item no digit, never
// the bytes a buffer happened to hold; opened later, the page reads it.
TEST(SyncPage, ADeviceWithoutASerialNumberHasNoModelDigit) {
    EMULATE_BOARDS("56;56");
    sync_support::one_sync_device();
    const auto open_fault =
        reinterpret_cast<qvxsync_emulated_open_fault_t>(sync_support::sync_export(qvxsync_emulated_open_fault_name));
    ASSERT_NE(open_fault, nullptr);
    // Set before the fixture is built, so the page's first look at the device already meets the
    // fault.
    open_fault(-2);
    sync_page_fixture f(2);
    ASSERT_EQ(f.sync->topLevelItemCount(), 1);
    // The question mark takes the place of the model digit that is otherwise read from the serial
    // number.
    EXPECT_EQ(f.sync->topLevelItem(0)->text(0), "QVX Sync ?R3W");
    open_fault(0);
    // Showing the page with no device drops the old item. The device plugged in afterwards then
    // counts as new, and its serial number is read again.
    sync_support::plug_sync_devices(0);
    f.page->show();
    sync_support::plug_sync_devices(1);
    f.page->updateSlot();
    ASSERT_EQ(f.sync->topLevelItemCount(), 1);
    EXPECT_EQ(f.sync->topLevelItem(0)->text(0), "QVX Sync 4R3W");
}
