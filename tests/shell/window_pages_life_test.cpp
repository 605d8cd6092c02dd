// The configuration pages go with the main window that made them: the channel pages, which only a
// shown system's channels page holds (the others have no parent), leave no widget behind when the
// window goes, whichever system was shown last, also after the systems were switched.
#include "config/configuration_section_widget.h"
#include "config/input_channel_conf_widget.h"
#include "tests/shell/assembled_window.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include <QApplication>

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
                ASSERT_TRUE(assembled_window::pick_system(*w, 2));
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(pages_life_alive<InputChannelConfWidget>(), 0) << "channel pages outlived their window";
        EXPECT_EQ(pages_life_alive<ConfigurationSectionWidget>(), 0) << "pages outlived their window";
    }
}
