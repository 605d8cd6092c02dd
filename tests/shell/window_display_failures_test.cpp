// A display step that fails reaches the user, once per cause: on a system of sixteen boards of
// sixteen channels, more channels than a graph has traces, every frame of two acquisitions fails
// alike and one box says why the graphs stay empty. New display settings that still fail tell it
// again, once.
#include "display_manager/display_manager_widget.h"
#include "tests/shell/assembled_window.h"
#include "tests/support/emulated_boards.h"

#include <QCheckBox>
#include <QDialog>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string display_failure_box = "Display: Too many channels to display: a graph holds 247 traces at most.";

// Configure > Display..., the "FFT 2D" tab, a box of it clicked, Ok; true once the display has the
// new settings.
bool display_failure_click_setting(assembled_window::window_t& w, const char* box_name) {
    const Display_configuration before = w->display_manager()->configuration();
    auto* page = assembled_window::open_from_menu<QDialog>(*w, "Configure", "Display...", "Configure Display");
    EXPECT_NE(page, nullptr);
    if (!page)
        return false;
    auto* tabs = page->findChild<QTabWidget*>();
    for (int i = 0; tabs && i < tabs->count(); ++i)
        if (tabs->tabText(i) == "FFT 2D")
            tabs->setCurrentIndex(i);
    auto* box = assembled_window::find_shown<QCheckBox>(page, box_name);
    EXPECT_NE(box, nullptr) << box_name;
    if (!box)
        return false;
    assembled_window::click(box);
    assembled_window::click(assembled_window::find_shown<QAbstractButton>(page, "Ok"));
    return shell_dialogs::wait_until([&] { return w->display_manager()->configuration() != before; });
}

size_t display_failure_boxes(const assembled_window::window_t& w) {
    size_t count = 0;
    for (const auto& box : w.boxes())
        count += box == display_failure_box ? 1 : 0;
    return count;
}

} // namespace

TEST(WindowDisplayFailures, ToldOncePerCause) {
    EMULATE_BOARDS("30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30");
    assembled_window::window_t w("display-failures");
    ASSERT_EQ(w->display_manager()->configuration().data.plot_channels.size(), 256u);
    w.acquire_once();
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return display_failure_boxes(w) > 0; }))
        << "nothing told the user why the graphs stay empty";
    w.acquire_once();
    QCoreApplication::processEvents();
    EXPECT_EQ(display_failure_boxes(w), 1u) << "the same cause is told once";

    // Other display settings (the 2-D graphs' autoscale) that fail the same way: told once more.
    ASSERT_TRUE(display_failure_click_setting(w, "autoscaleCheck"));
    w.acquire_once();
    w.acquire_once();
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return display_failure_boxes(w) == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(display_failure_boxes(w), 2u);
    for (const auto& box : w.boxes())
        EXPECT_EQ(box, display_failure_box) << "no other box";
}
