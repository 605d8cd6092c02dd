// The board names on the systems page (Configure > System...), opened from the assembled window
// as a user does: each name is whole where the page has room for it, and the page's window grows
// beside its tree for them rather than cutting them ("Board 1 : QX56-S5600..." was cut in a
// window with room to spare).
#include "config/custom_tree_widget.h"
#include "config/system_conf_widget.h"
#include "tests/shell/assembled_window.h"
#include "tests/shell/window_walk_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/widget_pictures.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The names of the tree's items, and those that carry a tip.
struct board_names_seen_t {
    std::vector<std::string> names, tips;
};

board_names_seen_t board_names_of(const QTreeWidget& tree) {
    board_names_seen_t seen;
    const auto note = [&seen](const QTreeWidgetItem* item) {
        seen.names.push_back(item->text(0).toStdString());
        if (!item->toolTip(0).isEmpty())
            seen.tips.push_back(item->toolTip(0).toStdString());
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        note(tree.topLevelItem(i));
        for (int b = 0; b < tree.topLevelItem(i)->childCount(); ++b)
            note(tree.topLevelItem(i)->child(b));
    }
    return seen;
}

} // namespace

// Two systems, the first of two boards, and a sync device (the page shows its second tree), in
// the Fusion style and each sans-serif font CI installs, at Qt's own default size and at the
// 11 points desktops commonly give their applications (set as the application's font before its
// first window, as a desktop's theme sets it; the 210-pixel tree cut the names there): every
// system and board name whole, none with a tip.
TEST(WindowBoardNames, EveryNameIsWholeOnTheSystemsPage) {
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
    EMULATE_BOARDS("56,56;29");
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const QFont font_before = QApplication::font();
    const std::vector<std::string> families = window_walk::installed_sans_families();
    ASSERT_FALSE(families.empty());
    // 0: the size Qt gives without a desktop.
    for (const std::string& family : families)
        for (const int points : {0, 11}) {
            const std::string name = family + (points > 0 ? "-" + std::to_string(points) + "pt" : "");
            SCOPED_TRACE(name);
            QFont font = font_before;
            font.setFamily(QString::fromStdString(family));
            if (points > 0)
                font.setPointSize(points);
            QApplication::setFont(font);
            assembled_window::window_t fixture("board-names-" + name);
            Orvane& window = *fixture.window;
            assembled_window::choose(window, "Configure", "System...");
            auto* page = assembled_window::shown_window<SystemConfWidget>("Configure System");
            ASSERT_NE(page, nullptr);
            auto* tree = page->findChild<CustomTreeWidget*>("systemsTree");
            ASSERT_NE(tree, nullptr);
            tree->expandAll();
            // The tree's own measure of its names against the room its column has.
            const QAbstractItemView* view = tree;
            const auto fits = [&] { return view->sizeHintForColumn(0) <= tree->viewport()->width(); };
            EXPECT_TRUE(QTest::qWaitFor(fits, hang_bound::ms))
                << "the names need " << view->sizeHintForColumn(0) << " pixels, the tree shows "
                << tree->viewport()->width();
            const board_names_seen_t seen = board_names_of(*tree);
            EXPECT_EQ(seen.names.size(), 5u) << "two systems, three boards";
            EXPECT_EQ(seen.tips, std::vector<std::string>{}) << "a whole name needs no tip";
            EXPECT_LE(page->frameGeometry().width(), 1280);
            widget_pictures::picture_of(*page, "board-names-" + name + ".png");
            page->hide();
        }
    QApplication::setFont(font_before);
}
