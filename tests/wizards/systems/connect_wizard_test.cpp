// The sync connection wizard: its selection, the cabling page's instructions and LEDs, and the
// buttons of each page.
#include "wizards/systems/blinking_led_button.h"
#include "wizards/systems/qvxsync_connect_wizard.h"

#include "tests/wizards/systems/sync_test_support.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

using selection_t = sync_selection_t;

// Finds the table by object name, so renaming the widget in the page breaks this lookup. It uses
// EXPECT because gtest's fatal assertions compile only in functions returning void.
QTableWidget* instructions_of(QVXsyncConnectWizard& w) {
    auto* table = w.page(1)->findChild<QTableWidget*>(QStringLiteral("instructionsTable"));
    EXPECT_NE(table, nullptr);
    return table;
}

// Also depends on the widget's object name within page 1.
QPushButton* next_step_of(QVXsyncConnectWizard& w) {
    auto* button = w.page(1)->findChild<QPushButton*>(QStringLiteral("nextStepButton"));
    EXPECT_NE(button, nullptr);
    return button;
}

// Which LEDs blink, in row order.
std::vector<bool> blinking(QVXsyncConnectWizard& w) {
    // The cast below is unchecked and relies on page 1 being the cabling page, so reordering the
    // wizard's pages means changing these helpers too.
    std::vector<bool> b;
    for (const BlinkingLedButton* led : static_cast<QVXsyncConnectDemoPage*>(w.page(1))->leds())
        b.push_back(led->blinking());
    return b;
}

} // namespace

// The steps share one wizard and build on each other: each expected list is the selection after
// all steps so far. Reordering or inserting a step changes the expectations that follow it.
TEST(SyncConnectWizard, SelectionFollowsAddAndRemove) {
    struct step_t {
        const char* what;
        bool add;
        uint32_t system_id, board_id;
        selection_t expected;
    };
    QVXsyncConnectWizard w;
    const step_t steps[] = {
        {"add", true, 2, 1, {{2, 1}}},
        {"add another", true, 3, 1, {{2, 1}, {3, 1}}},
        {"the same twice is listed twice", true, 2, 1, {{2, 1}, {3, 1}, {2, 1}}},
        {"remove takes the first equal entry", false, 2, 1, {{3, 1}, {2, 1}}},
        {"an absent pair changes nothing", false, 9, 1, {{3, 1}, {2, 1}}},
        {"(0, 0) takes every board", false, 0, 0, {}},
    };
    for (const auto& step : steps) {
        // Through the signals the systems page uses, which reach the slots.
        if (step.add)
            emit w.addBoardToSelection(step.system_id, step.board_id);
        else
            emit w.removeBoardFromSelection(step.system_id, step.board_id);
        EXPECT_EQ(w.selection(), step.expected) << step.what;
    }
}

TEST(SyncConnectWizard, CablingPageNamesEveryCableAndWalksTheLeds) {
    // Emulated boards become systems 1, 2 and 3 in list order. Selecting systems 2 and 3 therefore
    // picks a 56 and the 29, and two cables for each board make the four rows.
    EMULATE_BOARDS("56;56;29");
    QVXsyncConnectWizard w;
    w.onAddBoardToSelection(2, 1);
    w.onAddBoardToSelection(3, 1);
    // Showing the wizard enters its start page, which next() needs in order to move on to the
    // cabling page.
    w.show();
    w.next();
    ASSERT_EQ(w.currentId(), 1);
    QTableWidget* table = instructions_of(w);
    ASSERT_EQ(table->rowCount(), 4);
    const QString expected[] = {
        "Connect external clock cable ECLK1 to QX56 ECLK connector.",
        "Connect external trigger cable TRIG1 to QX56 TRIG IN connector.",
        "Connect external clock cable ECLK2 to QX29-D6 ECLK connector.",
        "Connect external trigger cable TRIG2 to QX29-D6 TRIG IN connector.",
    };
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(table->item(r, 0)->text(), expected[r]) << r;
    EXPECT_EQ(blinking(w), (std::vector<bool>{true, false, false, false}));

    QPushButton* next_step = next_step_of(w);
    // Entry i is the state after click i + 1. Each click moves the blinking one row down, and the
    // fourth stops the last LED without starting another.
    const std::vector<std::vector<bool>> after_click = {
        {false, true, false, false}, {false, false, true, false}, {false, false, false, true}, {false, false, false, false}};
    for (size_t click = 0; click < after_click.size(); ++click) {
        ASSERT_TRUE(next_step->isEnabled()) << click;
        next_step->click();
        EXPECT_EQ(blinking(w), after_click[click]) << "after click " << click + 1;
    }
    EXPECT_FALSE(next_step->isEnabled());
    const auto* demo = static_cast<QVXsyncConnectDemoPage*>(w.page(1));
    // Called directly because click() does nothing on a disabled button. The step must stay at 4,
    // one past the last row, rather than run on.
    static_cast<QVXsyncConnectDemoPage*>(w.page(1))->nextStep();
    EXPECT_EQ(demo->step(), 4);
    EXPECT_EQ(blinking(w), after_click.back());
    for (const BlinkingLedButton* led : demo->leds())
        EXPECT_EQ(led->styleSheet(), BlinkingLedButton::steady_style);

    // Back to the welcome page and forward again: the sequence starts afresh.
    w.back();
    ASSERT_EQ(w.currentId(), 0);
    // The pointers fetched earlier are used again after this, so the page has to reset its
    // existing button and step counter on entry, not replace the widgets.
    w.next();
    EXPECT_EQ(blinking(w), (std::vector<bool>{true, false, false, false}));
    EXPECT_TRUE(next_step->isEnabled());
    EXPECT_EQ(demo->step(), 0);
}

// With nothing selected there are no rows and no LEDs, so the button starts out disabled and a
// direct nextStep() must leave the step at 0.
TEST(SyncConnectWizard, CablingPageWithoutBoardsStartsNoLed) {
    EMULATE_BOARDS("56");
    QVXsyncConnectWizard w;
    w.show();
    w.next();
    EXPECT_EQ(instructions_of(w)->rowCount(), 0);
    EXPECT_TRUE(static_cast<QVXsyncConnectDemoPage*>(w.page(1))->leds().isEmpty());
    EXPECT_FALSE(next_step_of(w)->isEnabled());
    static_cast<QVXsyncConnectDemoPage*>(w.page(1))->nextStep(); // nothing to step through
    EXPECT_EQ(static_cast<QVXsyncConnectDemoPage*>(w.page(1))->step(), 0);
}

TEST(SyncConnectWizard, ButtonsOfEachPage) {
    EMULATE_BOARDS("56;56");
    sync_support::one_sync_device();
    sync_support::answered_boxes boxes;
    QVXsyncConnectWizard w;
    EXPECT_FALSE(w.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(w.wizardStyle(), QWizard::ModernStyle);
    w.onAddBoardToSelection(1, 1);
    w.onAddBoardToSelection(2, 1);
    // isVisible() is true only when the parents are visible as well, so the wizard has to be shown
    // before the button checks mean anything.
    w.show();
    struct page_buttons {
        bool back, next, cancel, finish;
        QString next_text;
    };
    const page_buttons expected[] = {
        {false, true, true, false, "Next"},
        {true, true, true, false, "Skip"},
        {false, false, true, true, ""},
    };
    for (int id = 0; id < 3; ++id) {
        // Page 0 is already current after show(), so the first pass checks it without advancing.
        if (id > 0)
            w.next();
        ASSERT_EQ(w.currentId(), id);
        const auto& e = expected[id];
        EXPECT_EQ(w.button(QWizard::BackButton)->isVisible(), e.back) << id;
        EXPECT_EQ(w.button(QWizard::NextButton)->isVisible(), e.next) << id;
        EXPECT_EQ(w.button(QWizard::CancelButton)->isVisible(), e.cancel) << id;
        EXPECT_EQ(w.button(QWizard::FinishButton)->isVisible(), e.finish) << id;
        // The text matters only where the button is visible, which is why the last page's entry
        // leaves it empty.
        if (e.next) {
            EXPECT_EQ(w.button(QWizard::NextButton)->text(), e.next_text) << id;
        }
    }
}

// Drives the colour changes by calling toggleLed() directly, so the test does not wait for a
// timer. The idle colour at construction differs from both blinking colours.
TEST(SyncConnectWizard, BlinkingLedColours) {
    BlinkingLedButton led;
    EXPECT_EQ(led.size(), QSize(15, 15));
    EXPECT_EQ(led.styleSheet(), "border-radius: 7px; background-color: #7CFC00;");
    led.startBlinking();
    EXPECT_TRUE(led.blinking());
    EXPECT_EQ(led.styleSheet(), "border-radius: 7px; background-color: darkgreen;");
    led.toggleLed();
    EXPECT_EQ(led.styleSheet(), "border-radius: 7px; background-color: #798f63;");
    led.toggleLed();
    EXPECT_EQ(led.styleSheet(), "border-radius: 7px; background-color: darkgreen;");
    // An odd number of toggles leaves the LED on #798f63, so the darkgreen expected below can only
    // come from stopBlinking() itself.
    led.toggleLed();
    led.stopBlinking();
    EXPECT_FALSE(led.blinking());
    EXPECT_EQ(led.styleSheet(), "border-radius: 7px; background-color: darkgreen;");
}
