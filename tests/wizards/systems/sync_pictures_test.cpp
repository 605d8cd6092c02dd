// Pictures of the systems page with its sync column and of the sync connection wizard's pages,
// kept in PELORIN_TEST_KEEP_FILES when it is set (looked at under a real display server).
#include "config/custom_tree_widget.h"
#include "config/system_conf_widget.h"
#include "wizards/systems/qvxsync_connect_running_page.h"
#include "wizards/systems/qvxsync_connect_wizard.h"

#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"
#include "tests/wizards/systems/sync_test_support.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

void sync_picture_keep(QWidget& widget, const std::string& name) {
    const QImage picture = widget.grab().toImage();
    EXPECT_FALSE(picture.isNull()) << name;
    picture.save(QString::fromStdString(keep_files::path_for(name, std::filesystem::temp_directory_path()).string()),
                 "PNG");
}

} // namespace

// The page grows by the sync column while a device is connected.
TEST(SyncPictures, PageWithItsSyncColumnAndTheWizard) {
    EMULATE_BOARDS("56;56;29;56");
    sync_support::one_sync_device();
    sync_support::answered_boxes boxes;
    boxes.answer = [](const ui::message_t& m) {
        return m.kind == ui::message_kind::critical ? QMessageBox::Abort : QMessageBox::Ok;
    };
    SystemConfWidget::set_connect_wizard_factory([](QWidget* parent) { return new QVXsyncConnectWizard(parent); });
    SystemConfWidget page;
    for (uint32_t s = 1; s <= 4; ++s) {
        page.add_system_item(s, true);
        const Board board(s, 1);
        page.add_board_item(s, 1, board.kind, board.serial_number);
    }
    auto* systems = page.findChild<CustomTreeWidget*>(QStringLiteral("systemsTree"));
    auto* sync = page.findChild<CustomTreeWidget*>(QStringLiteral("qvxSyncTree"));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, hang_bound::ms));
    sync_support::drop_board(systems, sync, 2);
    sync_support::drop_board(systems, sync, 3);
    auto* wizard = qobject_cast<QVXsyncConnectWizard*>(page.sync_connect_wizard());
    ASSERT_NE(wizard, nullptr);
    page.on_createSystemButton_clicked();
    wizard->next();
    QTest::qWait(50); // pacing on purpose: the page lays itself out before its picture
    sync_picture_keep(*wizard, "sync_wizard_cabling.png");
    wizard->next();
    auto* tests = static_cast<QVXsyncConnectRunningPage*>(wizard->page(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tests->tests_running(); }, hang_bound::ms));
    QTest::qWait(50); // pacing on purpose, as above
    sync_picture_keep(*wizard, "sync_wizard_testing.png");
    wizard->accept();
    // One more board, untested, under the created system.
    sync_support::drop_board(systems, sync, 4);
    (void)QTest::qWaitFor([&] { return sync->topLevelItem(0)->text(0) == "System 5 : QVX Sync 4R3W"; }, hang_bound::ms);
    EXPECT_EQ(sync->topLevelItem(0)->text(0), "System 5 : QVX Sync 4R3W");
    EXPECT_GT(page.width(), 450) << "the sync column is shown beside the systems";
    sync_picture_keep(page, "sync_systems_page.png");
    SystemConfWidget::set_connect_wizard_factory({});
}
