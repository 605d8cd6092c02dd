// The configuration's one road on the assembled window, as a user walks it: a page opened from
// the Configure menu, a value typed, the page left by its Apply, Ok or Cancel button, by Escape or
// by its title bar's close; what the window then applies, shows and tells. Nothing here calls a
// slot or emits a signal.
#include "tests/shell/assembled_window.h"

#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace assembled_window;

enum class road_leave_t { apply, ok, cancel, escape, title_bar };

struct road_row_t {
    const char* name;
    road_leave_t leave;
    bool applied; // the typed value is in force afterwards
    bool open;    // the page is still on the screen
};

// The record length the Acquire page shows.
QSpinBox* road_length(QWidget* page) {
    return page ? page->findChild<QSpinBox*>("recordLengthSpinBox") : nullptr;
}

uint32_t road_applied_length(Orvane& window) {
    return window.applied_configuration().systems.at(1).acquire.record_length;
}

} // namespace

// Apply and Ok put the typed record length in force (once, and configApplied tells it); Cancel,
// Escape and the title bar's close leave the one in force and show it again on the page. Apply
// leaves the page open; every other way closes it.
TEST(WindowConfigurationRoad, ThePagesWaysOutAppliedOrShownAgain) {
    EMULATE_BOARDS("56");
    const road_row_t rows[] = {
        {"Apply", road_leave_t::apply, true, true},           {"Ok", road_leave_t::ok, true, false},
        {"Cancel", road_leave_t::cancel, false, false},       {"Escape", road_leave_t::escape, false, false},
        {"title bar", road_leave_t::title_bar, false, false},
    };
    for (const road_row_t& row : rows) {
        SCOPED_TRACE(row.name);
        window_t w(std::string("road-") + row.name);
        QSignalSpy applied(w.window.get(), &Orvane::configApplied);
        auto* page = open_from_menu<QDialog>(*w, "Configure", "Acquire...", "Configure Acquire");
        ASSERT_NE(page, nullptr);
        QSpinBox* length = road_length(page);
        ASSERT_NE(length, nullptr);
        const uint32_t before = road_applied_length(*w);
        ASSERT_EQ(uint32_t(length->value()), before);
        const uint32_t typed = before * 2;
        length->setFocus();
        length->selectAll();
        QTest::keyClicks(length, QString::number(typed));
        QTest::keyClick(length, Qt::Key_Tab);
        ASSERT_EQ(uint32_t(length->value()), typed);

        switch (row.leave) {
        case road_leave_t::apply: click(find_shown<QPushButton>(page, "Apply")); break;
        case road_leave_t::ok: click(find_shown<QPushButton>(page, "Ok")); break;
        case road_leave_t::cancel: click(find_shown<QPushButton>(page, "Cancel")); break;
        case road_leave_t::escape: QTest::keyClick(page, Qt::Key_Escape); break;
        case road_leave_t::title_bar:
            // What the window system delivers for a click on the close button of the title bar.
            ASSERT_NE(page->windowHandle(), nullptr);
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(page->windowHandle());
            break;
        }
        if (row.applied) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return road_applied_length(*w) == typed; }, hang_bound::ms))
                << "the typed record length was not applied";
            EXPECT_EQ(applied.count(), 1);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return uint32_t(length->value()) == before; }, hang_bound::ms))
                << "the page does not show the applied record length again";
            EXPECT_EQ(road_applied_length(*w), before);
            EXPECT_EQ(applied.count(), 0);
        }
        EXPECT_EQ(page->isVisible(), row.open);
        EXPECT_TRUE(w.messages.shown.empty()) << w.boxes().front();
    }
}
