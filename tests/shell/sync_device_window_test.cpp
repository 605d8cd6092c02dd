// A sync-device system made on the systems page of a live main window: the boards of two
// single-board systems dropped onto the sync device, the cables tested by the wizard, the system
// applied (the board API makes it from the serial numbers) and an acquisition on it, which starts
// every board and delivers records once the sync device enables its trigger.
#include "shell/main_window.h"

#include "acquisition/acquisition_manager.h"
#include "config/configuration_pages.h"
#include "config/custom_tree_widget.h"
#include "config/system_conf_widget.h"
#include "model/buffer.h"
#include "platform/os/library_loader.h"
#include "platform/qvxapi/sync_test_api.h"
#include "platform/qvxsync/qvxsync_emulator.h"
#include "platform/ui/dialogs.h"
#include "tests/shell/assembled_window.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/emulated_sync.h"
#include "tests/support/hang_bound.h"
#include "tests/support/queued_spy.h"
#include "tests/wizards/systems/sync_test_support.h"
#include "wizards/systems/qvxsync_connect_running_page.h"
#include "wizards/systems/qvxsync_connect_wizard.h"

#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

TEST(SyncDeviceWindow, MadeOnThePageAppliedAndAcquired) {
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
    EMULATE_BOARDS("56;56;56");
    std::vector<ui::message_t> boxes;
    ui::set_answerer([&](const ui::message_t& m) {
        boxes.push_back(m);
        return QMessageBox::Ok;
    });
    assembled_window::live_window_t live("sync-device-window", false);
    Orvane& window = *live.window;
    SystemConfWidget* page = window.configuration_pages()->pages().system;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->sync_devices(), 1u);
    auto* systems = page->findChild<CustomTreeWidget*>(QStringLiteral("systemsTree"));
    auto* sync = page->findChild<CustomTreeWidget*>(QStringLiteral("qvxSyncTree"));
    auto* wizard = qobject_cast<QVXsyncConnectWizard*>(page->sync_connect_wizard());
    ASSERT_NE(wizard, nullptr) << "the window installs the wizard";
    const std::string s2 = window.board_map().at(2).at(1).serial_number;
    const std::string s3 = window.board_map().at(3).at(1).serial_number;

    // Dropped in the other order: the created system orders its boards by their own systems.
    sync_support::drop_board(systems, sync, 3);
    sync_support::drop_board(systems, sync, 2);
    EXPECT_EQ(wizard->selection(), (sync_selection_t{{3, 1}, {2, 1}}));
    QSignalSpy stops(page, &SystemConfWidget::stop_acquisition);
    page->on_createSystemButton_clicked();
    EXPECT_EQ(stops.count(), 1);
    ASSERT_TRUE(wizard->isVisible());
    wizard->next();
    wizard->next();
    auto* tests = static_cast<QVXsyncConnectRunningPage*>(wizard->page(2));
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !tests->tests_running(); }, hang_bound::ms));
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return page->get_config().system_id == 4; }, hang_bound::ms));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "All tests passed successfully.");
    QTreeWidgetItem* created = sync->topLevelItem(0);
    EXPECT_EQ(created->text(0), "System 4 : QVX Sync 4R3W");
    EXPECT_EQ(created->checkState(0), Qt::Checked);
    ASSERT_EQ(created->childCount(), 2);
    EXPECT_EQ(created->child(0)->text(0), QString::fromStdString("Board 1 : QX56 - " + s2));
    EXPECT_EQ(created->child(1)->text(0), QString::fromStdString("Board 2 : QX56 - " + s3));
    wizard->accept();

    // Apply: the window asks the board API for the system, with its marker.
    page->onApplyConfig();
    // The window takes the page's apply on a later turn, and switches on the turn after.
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] { return window.current_system_id() == 4 && !window.system_change_pending(); }, hang_bound::ms));
    EXPECT_EQ(emulated_sync::last_create_entries(), (std::vector<std::string>{"JeGpfv", s2, s3}));
    EXPECT_EQ(window.sync_system_id(), 4u);
    EXPECT_EQ(window.current_system_id(), 4u);
    EXPECT_EQ(window.board_map().at(4).size(), 2u);

    // An acquisition on system 4 starts both boards and delivers records.
    // Taken on this thread: the manager emits them on the acquisition thread.
    queued_spy frames(window.acquisition_manager(), &AcquisitionManager::frameAcquired);
    queued_spy stopped(window.acquisition_manager(), &AcquisitionManager::acquisitionStopped);
    // Kind 56 takes the sync device's clock as its 10 MHz reference.
    HostNode<Config_types> tree = window.applied_configuration();
    tree.systems.at(4).clock.clock_type = qvx::clock_source_t::external_10mhz_ref;
    tree.systems.at(4).clock.external_clock_freq_hz = 1'000'000'000;
    emit window.acquisitionStart(window.board_map(), tree);
    EXPECT_TRUE(shell_dialogs::wait_until([&] { return frames.count() >= 1 || stopped.count() > 0; }, hang_bound::ms));
    if (stopped.isEmpty()) {
        emit window.acquisitionStop();
        EXPECT_TRUE(stopped.wait(hang_bound::ms));
    }
    ASSERT_FALSE(stopped.isEmpty());
    EXPECT_EQ(std::get<1>(stopped.front()), 512u) << std::get<0>(stopped.front()).toStdString();
    ASSERT_GE(frames.count(), 1);
    // A frame holds the records of both boards.
    std::set<uint32_t> boards_in_frame;
    for (const auto& buffer : std::get<0>(frames.front()))
        boards_in_frame.insert(buffer->board.board_id);
    EXPECT_EQ(boards_in_frame, (std::set<uint32_t>{1, 2}));
    for (uint32_t board_id : {1u, 2u})
        EXPECT_GE(emulated_boards::board_call_count("KorvelStartCapture", 4, board_id), 1u) << board_id;
    // The boards' records came once the sync device had enabled its trigger.
    void* sync_library = os::loaded_module("QVXsync.dll");
    const auto state_of = reinterpret_cast<qvxsync_emulated_device_state_t>(
        sync_library ? os::find_entry(sync_library, qvxsync_emulated_device_state_name) : nullptr);
    ASSERT_NE(state_of, nullptr);
    qvxsync_emulated_device_state state{};
    ASSERT_EQ(state_of(0, &state), 0);
    EXPECT_GE(state.status_calls, 2u) << "disabled at the set-up, enabled at the start";
    ui::set_answerer({});
}
