// The systems page: its items and the tick rule, the record it gives, its buttons, its Ok / Apply
// / Cancel refusals, and identifying a board by blinking its LED (the emulated board keeps every
// state it was switched to).

#include "config/custom_tree_widget.h"
#include "config/identify_board_widget.h"
#include "config/system_board_data.h"
#include "config/system_conf_widget.h"
#include "model/board.h"
#include "platform/ui/dialogs.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <qpa/qwindowsysteminterface.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Every message the page shows, answered with Ok.
struct systems_messages_t {
    std::vector<ui::message_t> shown;
    systems_messages_t() {
        ui::set_answerer([this](const ui::message_t& m) {
            shown.push_back(m);
            return QMessageBox::Ok;
        });
    }
    ~systems_messages_t() { ui::set_answerer({}); }
    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const auto& m : shown)
            t.push_back(m.text.toStdString());
        return t;
    }
};

QTreeWidget* systems_tree(SystemConfWidget& page) {
    auto* tree = page.findChild<QTreeWidget*>("systemsTree");
    EXPECT_NE(tree, nullptr);
    return tree;
}

QPushButton* systems_button(QWidget& page, const char* name) {
    auto* button = page.findChild<QPushButton*>(name);
    EXPECT_NE(button, nullptr) << name;
    return button;
}

// The tick of every system item, in tree order: 1 ticked, 0 not.
std::vector<int> systems_ticks(SystemConfWidget& page) {
    std::vector<int> ticks;
    QTreeWidget* tree = systems_tree(page);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        ticks.push_back(tree->topLevelItem(i)->checkState(0) == Qt::Checked ? 1 : 0);
    return ticks;
}

// The page as the main window fills it: one system item per system, in ascending id order,
// then its boards.
std::unique_ptr<SystemConfWidget> systems_page_of(const systems_map_t& systems) {
    auto page = std::make_unique<SystemConfWidget>();
    for (const auto& [system_id, boards] : systems) {
        page->add_system_item(system_id, true);
        for (const auto& [board_id, board] : boards)
            page->add_board_item(system_id, board_id, board.kind, board.serial_number);
    }
    return page;
}

// A page of simulated systems of one board each (no board API needed).
std::unique_ptr<SystemConfWidget> simulated_systems_page(int count) {
    auto page = std::make_unique<SystemConfWidget>();
    for (int id = 1; id <= count; ++id) {
        page->add_system_item(uint32_t(id), true);
        page->add_board_item(uint32_t(id), 1, qvx::board_type_t{56}, "P56000" + std::to_string(id));
    }
    return page;
}

void select_board(SystemConfWidget& page, uint32_t system_index, int board_index) {
    QTreeWidget* tree = systems_tree(page);
    tree->setCurrentItem(tree->topLevelItem(int(system_index))->child(board_index));
}

// The page's LED timer and the dialog's blink timer, to be driven by the test.
QTimer* systems_led_timer(SystemConfWidget& page) {
    for (QTimer* t : page.findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        if (t->interval() == 1000 || (!t->isActive() && t->interval() != 6000))
            return t;
    ADD_FAILURE() << "no LED timer";
    return nullptr;
}

void systems_tick(QTimer* timer) {
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    QMetaObject::invokeMethod(timer, "timeout");
}

TEST(SystemConfWidget, ThreeSystemsAtStartUp) {
    EMULATE_BOARDS("56;56;29");
    const systems_map_t systems = read_board_systems();
    auto page = systems_page_of(systems);
    QTreeWidget* tree = systems_tree(*page);
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(systems_ticks(*page), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(page->chosen_system(), 1u);
    for (int i = 0; i < 3; ++i) {
        const QTreeWidgetItem* system = tree->topLevelItem(i);
        EXPECT_EQ(system->text(0), QStringLiteral("System %1").arg(i + 1));
        EXPECT_FALSE(system->flags() & Qt::ItemIsDragEnabled);
        ASSERT_EQ(system->childCount(), 1);
        const Board& board = systems.at(uint32_t(i + 1)).at(1);
        const std::string kind = i == 2 ? "QX29" : "QX56";
        EXPECT_EQ(system->child(0)->text(0).toStdString(), "Board 1 : " + kind + "-" + board.serial_number);
    }
    EXPECT_FALSE(systems_button(*page, "boardPropertiesButton")->isEnabled());
    EXPECT_FALSE(systems_button(*page, "identifyButton")->isEnabled());
    // The sync column is there, hidden while no sync device is known.
    auto* sync_tree = page->findChild<QTreeWidget*>("qvxSyncTree");
    ASSERT_NE(sync_tree, nullptr);
    EXPECT_TRUE(sync_tree->isHidden());
    EXPECT_TRUE(systems_button(*page, "createSystemButton")->isHidden());
    EXPECT_EQ(page->sync_devices(), 0u);

    const System_identity identity = page->get_config();
    EXPECT_EQ(identity.system_id, 1u);
    EXPECT_EQ(identity.serial_numbers, (std::vector<std::string>{systems.at(1).at(1).serial_number}));
    EXPECT_FALSE(identity.syncbox_index);
    EXPECT_EQ(identity.board_types, (std::map<uint32_t, int32_t>{{1, 56}, {2, 56}, {3, 29}}));

    // The page the configuration pages build from the systems gives the same.
    SystemConfWidget built(systems, nullptr);
    EXPECT_EQ(built.get_config(), identity);
}

// A name longer than the tree may grow for keeps the whole name in its item's tip; the names
// that fit have none, and the tree has grown beside them as far as it goes.
TEST(SystemConfWidget, ANameTooLongForThePageIsWholeInItsTip) {
    auto page = std::make_unique<SystemConfWidget>();
    page->add_system_item(1, true);
    page->add_board_item(1, 1, qvx::board_type_t{56}, "P5600001");
    page->add_system_item(2, true);
    page->add_board_item(2, 1, qvx::board_type_t{56}, std::string(120, '7'));
    page->show();
    QTreeWidget* tree = systems_tree(*page);
    tree->expandAll();
    QTreeWidgetItem* long_board = tree->topLevelItem(1)->child(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !long_board->toolTip(0).isEmpty(); }, hang_bound::ms));
    EXPECT_EQ(long_board->toolTip(0), long_board->text(0));
    for (const QTreeWidgetItem* item : {tree->topLevelItem(0), tree->topLevelItem(0)->child(0), tree->topLevelItem(1)})
        EXPECT_EQ(item->toolTip(0), QString()) << item->text(0).toStdString();
    EXPECT_GT(tree->width(), 210) << "the tree widened";
    const QAbstractItemView* view = tree; // the tree's own measure of its names
    EXPECT_GT(view->sizeHintForColumn(0), tree->viewport()->width()) << "and the long name is still cut";
}

TEST(SystemConfWidget, TwoBoardSystemGivesBothSerialNumbersInOrder) {
    EMULATE_BOARDS("56,56;29");
    const systems_map_t systems = read_board_systems();
    auto page = systems_page_of(systems);
    QTreeWidget* tree = systems_tree(*page);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 2);
    EXPECT_TRUE(tree->topLevelItem(0)->child(0)->text(0).startsWith("Board 1 : "));
    EXPECT_TRUE(tree->topLevelItem(0)->child(1)->text(0).startsWith("Board 2 : "));
    tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(page->get_config().serial_numbers, (std::vector<std::string>{systems.at(2).at(1).serial_number}));
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(page->get_config().system_id, 1u);
    EXPECT_EQ(page->get_config().serial_numbers,
              (std::vector<std::string>{systems.at(1).at(1).serial_number, systems.at(1).at(2).serial_number}));
}

// Exactly one system stays ticked, whatever the user clicks and whatever is shown.
TEST(SystemConfWidget, TickRule) {
    struct step_t {
        const char* what;
        int tick;             // system item index to tick, or -1
        int untick;           // system item index to untick, or -1
        uint32_t show_system; // set_config with this id, or 0
        std::vector<int> ticks;
        uint32_t chosen;
    };
    const std::vector<step_t> steps = {
        {"tick system 2", 1, -1, 0, {0, 1, 0}, 2},
        {"untick the chosen one", -1, 1, 0, {0, 1, 0}, 2},
        {"untick one that is not ticked", -1, 0, 0, {0, 1, 0}, 2},
        {"show the current id", -1, -1, 2, {0, 1, 0}, 2},
        {"show an unknown id", -1, -1, 42, {0, 1, 0}, 2},
        {"show system 3", -1, -1, 3, {0, 0, 1}, 3},
        {"tick system 1", 0, -1, 0, {1, 0, 0}, 1},
    };
    auto page = simulated_systems_page(3);
    QTreeWidget* tree = systems_tree(*page);
    for (const step_t& s : steps) {
        if (s.tick >= 0)
            tree->topLevelItem(s.tick)->setCheckState(0, Qt::Checked);
        if (s.untick >= 0)
            tree->topLevelItem(s.untick)->setCheckState(0, Qt::Unchecked);
        if (s.show_system) {
            System_identity identity;
            identity.system_id = s.show_system;
            page->set_config(identity);
        }
        EXPECT_EQ(systems_ticks(*page), s.ticks) << s.what;
        EXPECT_EQ(page->chosen_system(), s.chosen) << s.what;
        EXPECT_EQ(page->get_config().system_id, s.chosen) << s.what;
    }
}

// Ids of 10 and more are the items' own, not a digit of their texts.
TEST(SystemConfWidget, TenAndMoreSystems) {
    EMULATE_BOARDS("56;56;56;56;56;56;56;56;56;56;56");
    const systems_map_t systems = read_board_systems();
    ASSERT_EQ(systems.size(), 11u);
    auto page = systems_page_of(systems);
    QTreeWidget* tree = systems_tree(*page);
    tree->topLevelItem(10)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(page->get_config().system_id, 11u);
    EXPECT_EQ(page->get_config().serial_numbers, (std::vector<std::string>{systems.at(11).at(1).serial_number}));
    EXPECT_EQ(systems_ticks(*page), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(tree->topLevelItem(10)->checkState(0), Qt::Unchecked);

    QSignalSpy properties(page.get(), &SystemConfWidget::displayBoardProperties);
    select_board(*page, 9, 0);
    systems_button(*page, "boardPropertiesButton")->click();
    ASSERT_EQ(properties.count(), 1);
    EXPECT_EQ(properties[0][0].toUInt(), 10u);
    EXPECT_EQ(properties[0][1].toUInt(), 1u);
}

TEST(SystemConfWidget, BoardButtonsFollowTheSelection) {
    auto page = std::make_unique<SystemConfWidget>();
    page->add_system_item(1, true);
    page->add_board_item(1, 1, qvx::board_type_t{56}, "P560001");
    page->add_board_item(1, 2, qvx::board_type_t{56}, "P560002");
    QTreeWidget* tree = systems_tree(*page);
    QPushButton* properties_button = systems_button(*page, "boardPropertiesButton");
    QPushButton* identify_button = systems_button(*page, "identifyButton");
    QSignalSpy properties(page.get(), &SystemConfWidget::displayBoardProperties);

    select_board(*page, 0, 1);
    EXPECT_TRUE(properties_button->isEnabled());
    EXPECT_TRUE(identify_button->isEnabled());
    properties_button->click();
    ASSERT_EQ(properties.count(), 1);
    EXPECT_EQ(properties[0][0].toUInt(), 1u);
    EXPECT_EQ(properties[0][1].toUInt(), 2u);

    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_FALSE(properties_button->isEnabled());
    EXPECT_FALSE(identify_button->isEnabled());
    select_board(*page, 0, 0);
    EXPECT_TRUE(properties_button->isEnabled());
    tree->clearSelection();
    EXPECT_FALSE(properties_button->isEnabled());
    EXPECT_FALSE(identify_button->isEnabled());
}

// The main window always adds a system before its boards; a board without one is not added.
TEST(SystemConfWidget, BoardWithoutItsSystemIsNotAdded) {
    auto page = std::make_unique<SystemConfWidget>();
    page->add_board_item(4, 1, qvx::board_type_t{56}, "P560001");
    EXPECT_EQ(systems_tree(*page)->topLevelItemCount(), 0);
    EXPECT_EQ(page->get_config(), System_identity{});
    page->add_system_item(2, true); // only system 1 is ticked by the flag
    page->add_board_item(2, 1, qvx::board_type_t{29}, "Q290001");
    EXPECT_EQ(systems_ticks(*page), (std::vector<int>{0}));
    EXPECT_EQ(systems_tree(*page)->topLevelItem(0)->childCount(), 1);
}

// What a drop on the systems tree asks for happens after the drop has returned: kinds and serial
// numbers travel through queued connections.
TEST(SystemConfWidget, TreeSignalsAddAndSortQueued) {
    auto page = simulated_systems_page(1);
    auto* tree = page->findChild<CustomTreeWidget*>("systemsTree");
    ASSERT_NE(tree, nullptr);
    emit tree->addSystem(12);
    emit tree->addSystem(3);
    emit tree->addBoard(12, 1, qvx::board_type_t{29}, "Q29-12");
    emit tree->sortSystems();
    EXPECT_EQ(tree->topLevelItemCount(), 1);
    QCoreApplication::processEvents();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "System 3");
    EXPECT_EQ(tree->topLevelItem(2)->text(0), "System 12");
    ASSERT_EQ(tree->topLevelItem(2)->childCount(), 1);
    EXPECT_EQ(tree->topLevelItem(2)->child(0)->text(0), "Board 1 : QX29-Q29-12");
    EXPECT_EQ(systems_ticks(*page), (std::vector<int>{1, 0, 0})); // added systems are not ticked
    EXPECT_EQ(page->get_config().board_types, (std::map<uint32_t, int32_t>{{1, 56}, {12, 29}}));
}

// Systems that come back in any order are sorted by their ids, 10 after 9.
TEST(SystemConfWidget, SortingOrdersSystemsById) {
    auto page = std::make_unique<SystemConfWidget>();
    for (uint32_t id : {10u, 3u, 1u, 9u, 2u})
        page->add_system_item(id, true);
    page->add_board_item(10, 1, qvx::board_type_t{56}, "P560010");
    page->on_sortSystems();
    QTreeWidget* tree = systems_tree(*page);
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(0);
    EXPECT_EQ(texts, (QStringList{"System 1", "System 2", "System 3", "System 9", "System 10"}));
    EXPECT_EQ(tree->topLevelItem(4)->childCount(), 1);
    EXPECT_TRUE(tree->topLevelItem(4)->isExpanded());
}

// The board data text reads back field by field, "-" in a serial number included.
TEST(SystemBoardData, RoundTripAndRefusals) {
    const std::vector<system_board_data_t> boards = {
        {1, qvx::board_type_t{56}, "P560001"},
        {12, qvx::board_type_t{29}, "Q29-0001-B"},
        {3, qvx::board_type_t{60}, ""},
        {7, qvx::board_type_t{13}, "-"},
    };
    for (const auto& board : boards) {
        const std::string text = board_data_text(board);
        EXPECT_EQ(parse_board_data_text(text), board) << text;
    }
    EXPECT_EQ(board_data_text(boards[0]), "01-QX56-P560001");
    EXPECT_EQ(board_data_text(boards[1]), "12-QX29-Q29-0001-B");
    for (const char* bad : {"", "QX56-P560001", "-QX56-P1", "x1-QX56-P1", "01-QX99-P1", "01-QX56", "01"})
        EXPECT_FALSE(parse_board_data_text(bad)) << bad;

    EXPECT_EQ(board_type_from_string("QX29"), qvx::board_type_t{29});
    EXPECT_THROW(board_type_from_string("QX29 "), std::ios_base::failure);
    EXPECT_THROW(board_type_from_string(""), std::ios_base::failure);
}

// Ok and Apply need a ticked system; Cancel and the title bar's close are refused only while a
// regrouping is not applied (another ticked system is simply given back by the window's Cancel);
// Escape only hides the page; the base's signal order is kept.
TEST(SystemConfWidget, OkApplyCancel) {
    auto page = simulated_systems_page(2);
    QTreeWidget* tree = systems_tree(*page);
    std::vector<std::string> order;
    QObject::connect(page.get(), &ConfigurationSectionWidget::configOk, [&] { order.push_back("ok"); });
    QObject::connect(page.get(), &ConfigurationSectionWidget::configApply, [&] { order.push_back("apply"); });
    QObject::connect(page.get(), &ConfigurationSectionWidget::configCancel, [&] { order.push_back("cancel"); });
    QObject::connect(page.get(), &ConfigurationSectionWidget::configChanged, [&] { order.push_back("changed"); });
    const std::string regrouped = "The systems configuration has changed. Please select Ok or Apply.";
    {
        // Nothing changed since start-up: Cancel closes at once.
        systems_messages_t messages;
        page->onCancelConfig();
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(order, (std::vector<std::string>{"cancel"}));
        order.clear();
        // Another system ticked is no regrouping: Cancel closes at once too.
        tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
        EXPECT_EQ(page->chosen_system(), 2u);
        order.clear();
        page->onCancelConfig();
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(order, (std::vector<std::string>{"cancel"}));
        tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
        order.clear();
    }
    {
        systems_messages_t messages;
        {
            const QSignalBlocker blocker(tree); // no tick at all, as after a sync device went away
            tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        }
        page->onOkConfig();
        page->onApplyConfig();
        EXPECT_EQ(messages.texts(), (std::vector<std::string>(2, "Please select a system to acquire data on.")));
        EXPECT_EQ(messages.shown[0].kind, ui::message_kind::information);
        EXPECT_TRUE(order.empty());
        const QSignalBlocker blocker(tree);
        tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    }
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get(), hang_bound::ms));
    EXPECT_FALSE(page->has_unapplied_changes());
    page->mark_config_changed();
    {
        systems_messages_t messages;
        page->onCancelConfig();
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(page->windowHandle());
        EXPECT_EQ(messages.texts(), (std::vector<std::string>(2, regrouped)));
        EXPECT_TRUE(page->isVisible());
        EXPECT_TRUE(order.empty());
        // Escape only hides the page: no message, no signal, the regrouping kept.
        QTest::keyClick(page.get(), Qt::Key_Escape);
        EXPECT_EQ(messages.shown.size(), 2u);
        EXPECT_FALSE(page->isVisible());
        EXPECT_TRUE(order.empty());
        EXPECT_TRUE(page->has_unapplied_changes());
    }
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get(), hang_bound::ms));
    page->mark_config_changed();
    page->onApplyConfig();
    EXPECT_FALSE(page->has_unapplied_changes());
    EXPECT_EQ(order, (std::vector<std::string>{"apply", "changed"}));
    order.clear();
    {
        systems_messages_t messages;
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(page->windowHandle());
        EXPECT_TRUE(messages.shown.empty());
    }
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(order, (std::vector<std::string>{"cancel"}));
    order.clear();

    // Showing the page forgets a regrouping; Ok closes with the base's order.
    page->mark_config_changed();
    page->show();
    EXPECT_FALSE(page->has_unapplied_changes());
    page->onOkConfig();
    EXPECT_EQ(order, (std::vector<std::string>{"ok", "changed"}));
    EXPECT_FALSE(page->isVisible());
}

// Identifying blinks the board's own LED in step with the dialog's, once a second, and leaves it
// off; another board takes the blinking over at the next tick.
TEST(SystemConfWidget, IdentifyBlinksTheBoardsLed) {
    EMULATE_BOARDS("56,56;29");
    using emulated_boards::led_states;
    auto page = systems_page_of(read_board_systems());
    auto* dialog = page->findChild<IdentifyBoardWidget*>();
    ASSERT_NE(dialog, nullptr);
    QTimer* led_timer = systems_led_timer(*page);

    select_board(*page, 0, 1);
    systems_button(*page, "identifyButton")->click();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Identify");
    EXPECT_EQ(dialog->system_id_edit->text(), "1");
    EXPECT_EQ(dialog->board_id_edit->text(), "2");
    EXPECT_TRUE(led_states(1, 2).empty()) << "nothing before the first tick";
    systems_tick(led_timer);
    EXPECT_EQ(led_states(1, 2), (std::vector<uint32_t>{1}));
    systems_tick(led_timer);
    systems_tick(led_timer);
    EXPECT_EQ(led_states(1, 2), (std::vector<uint32_t>{1, 0, 1}));
    const auto timeline = emulated_boards::led_timeline(1, 2);
    EXPECT_LE(timeline[0].steady_nanoseconds, timeline[2].steady_nanoseconds);

    // The dialog's own LED changes with its timer.
    const bool phase = dialog->blink_phase;
    systems_tick(dialog->blink_timer);
    EXPECT_NE(dialog->blink_phase, phase);
    EXPECT_EQ(dialog->led->lit, dialog->blink_phase);

    if (const auto dir = keep_files::folder()) {
        page->show();
        EXPECT_TRUE(page->grab().save(QString::fromStdString((*dir / "systems_page_identify.png").string())));
        EXPECT_TRUE(dialog->grab().save(QString::fromStdString((*dir / "identify_dialog.png").string())));
    }
    dialog->close();
    EXPECT_EQ(led_states(1, 2), (std::vector<uint32_t>{1, 0, 1, 0}));
    EXPECT_FALSE(led_timer->isActive());
    EXPECT_FALSE(dialog->blink_timer->isActive());

    // Reopened, the board starts from off again: the first tick switches it on.
    systems_button(*page, "identifyButton")->click();
    systems_tick(led_timer);
    EXPECT_EQ(led_states(1, 2).back(), 1u);
    // Another board while the dialog is open: the blinking moves there, the first board keeps
    // its last state.
    select_board(*page, 1, 0);
    systems_button(*page, "identifyButton")->click();
    EXPECT_EQ(dialog->system_id_edit->text(), "2");
    EXPECT_EQ(dialog->board_id_edit->text(), "1");
    const size_t first_board_calls = led_states(1, 2).size();
    systems_tick(led_timer);
    systems_tick(led_timer);
    EXPECT_EQ(led_states(1, 2).size(), first_board_calls);
    EXPECT_EQ(led_states(1, 2).back(), 1u);
    EXPECT_EQ(led_states(2, 1), (std::vector<uint32_t>{0, 1}));

    // Destroying the page while identifying leaves the board's LED off.
    page.reset();
    EXPECT_EQ(led_states(2, 1), (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(led_states(1, 2).back(), 1u);
}

// A board that refuses its LED stops the blinking with one message; the program goes on.
TEST(SystemConfWidget, FailingLedStopsTheBlinkingOnce) {
    EMULATE_BOARDS("56;29");
    auto page = systems_page_of(read_board_systems());
    // A system the board API does not have: no handle for its board.
    page->add_system_item(5, false);
    page->add_board_item(5, 1, qvx::board_type_t{56}, "P560099");
    QTimer* led_timer = systems_led_timer(*page);
    auto* dialog = page->findChild<IdentifyBoardWidget*>();
    ASSERT_NE(dialog, nullptr);
    {
        systems_messages_t messages;
        select_board(*page, 2, 0);
        systems_button(*page, "identifyButton")->click();
        systems_tick(led_timer);
        EXPECT_FALSE(led_timer->isActive());
        dialog->close();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].kind, ui::message_kind::critical);
        EXPECT_TRUE(messages.shown[0].text.contains("KorvelSetLED")) << messages.shown[0].text.toStdString();
    }
    {
        systems_messages_t messages;
        emulated_boards::set_fault("KorvelSetLED", 513);
        select_board(*page, 0, 0);
        systems_button(*page, "identifyButton")->click();
        systems_tick(led_timer);
        EXPECT_FALSE(led_timer->isActive());
        dialog->close();
        EXPECT_EQ(messages.shown.size(), 1u);
        emulated_boards::set_fault("KorvelSetLED", 0);
        // The next identification blinks again.
        systems_button(*page, "identifyButton")->click();
        systems_tick(led_timer);
        EXPECT_EQ(emulated_boards::led_states(1, 1), (std::vector<uint32_t>{1}));
        dialog->close();
        EXPECT_EQ(messages.shown.size(), 1u);
    }
}

// The LED: green when lit, dark green when not, in a gray ring.
TEST(LedWidget, Colours) {
    LedWidget led;
    EXPECT_EQ(led.size(), QSize(32, 32));
    struct case_t {
        bool lit;
        QColor fill;
    };
    for (const case_t& c : {case_t{true, QColor(Qt::green)}, case_t{false, QColor(Qt::darkGreen)}}) {
        led.lit = c.lit;
        const QImage picture = led.grab().toImage();
        const int scale = int(led.devicePixelRatioF());
        EXPECT_EQ(picture.pixelColor(16 * scale, 16 * scale), c.fill) << c.lit;
        EXPECT_EQ(picture.pixelColor(9 * scale, 16 * scale), c.fill) << c.lit;
        // The ring: a 2-pixel line around the ellipse, at the left edge and at the top.
        for (const QPoint at : {QPoint(1, 16), QPoint(16, 1)}) {
            const QColor ring = picture.pixelColor(at * scale);
            const QColor gray(Qt::gray);
            EXPECT_NEAR(ring.red(), gray.red(), 24) << c.lit;
            EXPECT_NEAR(ring.green(), gray.green(), 24) << c.lit;
            EXPECT_NEAR(ring.blue(), gray.blue(), 24) << c.lit;
        }
        if (const auto dir = keep_files::folder())
            picture.save(QString::fromStdString((*dir / (c.lit ? "led_lit.png" : "led_unlit.png")).string()));
    }
}

} // namespace
