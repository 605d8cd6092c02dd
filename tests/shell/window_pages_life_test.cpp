// The configuration pages go with the main window that made them: the channel pages, which only a
// shown system's channels page holds (the others have no parent), leave no widget behind when the
// window goes, whichever system was shown last, also after the systems were switched; the window's
// hub subscriptions go with them.
#include "config/configuration_section_widget.h"
#include "config/custom_tree_widget.h"
#include "config/input_channel_conf_widget.h"
#include "config/system_conf_widget.h"
#include "tests/shell/assembled_window.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include <QApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// The widgets of a class that are alive now.
template <class W> int pages_life_alive() {
    int alive = 0;
    for (QWidget* widget : QApplication::allWidgets())
        alive += qobject_cast<W*>(widget) != nullptr;
    return alive;
}

} // namespace

TEST(WindowPagesLife, EveryPageGoesWithTheWindowAlsoAfterASystemSwitch) {
    EMULATE_BOARDS("56;56");
    for (const bool switched : {false, true}) {
        SCOPED_TRACE(switched ? "after a switch to system 2" : "system 1 shown");
        {
            assembled_window::window_t w(switched ? "pages-life-switched" : "pages-life");
            ASSERT_GT(pages_life_alive<InputChannelConfWidget>(), 0);
            if (switched) {
                assembled_window::choose(*w, "Configure", "System...");
                auto* page = assembled_window::shown_window<SystemConfWidget>("Configure System");
                ASSERT_NE(page, nullptr);
                auto* tree = page->findChild<CustomTreeWidget*>("systemsTree");
                QTreeWidgetItem* item = nullptr;
                for (int i = 0; i < tree->topLevelItemCount(); ++i)
                    if (tree->topLevelItem(i)->text(0) == "System 2")
                        item = tree->topLevelItem(i);
                ASSERT_NE(item, nullptr);
                tree->setFocus();
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
                QTest::keyClick(tree->viewport(), Qt::Key_Space);
                assembled_window::click(assembled_window::find_shown<QAbstractButton>(page, "Ok"));
                ASSERT_TRUE(shell_dialogs::wait_until([&] { return w->current_system_id() == 2; }));
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(pages_life_alive<InputChannelConfWidget>(), 0) << "channel pages outlived their window";
        EXPECT_EQ(pages_life_alive<ConfigurationSectionWidget>(), 0) << "pages outlived their window";
    }
}
