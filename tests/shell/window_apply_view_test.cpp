// An Apply that restarts the acquisition keeps where the user looks: zoomed in to 50 ns per
// division on the trigger point while the loop runs, a change of the trigger's level or slope, or
// of Infinite/Finite on the Acquire page, applied, and the time-domain graph still shows the same
// span around the same place, the trigger point in view, on the records of the restarted run.
#include "acquisition/acquisition_manager.h"
#include "graphs/buffer_1d_graph_widget.h"
#include "shell/graph_1d_signal_tab.h"
#include "tests/shell/assembled_window.h"
#include "tests/support/emulated_boards.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace assembled_window;

DisplayConfig_1d apply_view_of(window_t& w) {
    return w->display_manager()->graph_1d(0)->getDisplayConfig_1d();
}

// A drag of the mouse across the graph's data area, by `dx` pixels, as the user pans the view.
void apply_view_drag(QWindow* graph, int dx) {
    const QPoint from(graph->width() / 2 - dx / 2, graph->height() / 2);
    const QPoint to = from + QPoint(dx, 0);
    QTest::mousePress(graph, Qt::LeftButton, {}, from);
    QTest::mouseMove(graph, to);
    QTest::mouseRelease(graph, Qt::LeftButton, {}, to);
}

void apply_view_screen(const std::string& name) {
    if (const auto folder = keep_files::folder())
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString((*folder / name).string()));
}

struct apply_view_case_t {
    const char* name;
    // The change made on its page (shown), before Apply.
    std::function<void(window_t&, QDialog*&)> change;
};

} // namespace

TEST(WindowApplyView, AnApplyThatRestartsTheAcquisitionKeepsTheZoomedView) {
    EMULATE_BOARDS("56");
    const apply_view_case_t cases[] = {
        {"trigger-level",
         [](window_t& w, QDialog*& page) {
             page = open_from_menu<QDialog>(*w, "Configure", "Trigger...", "Configure Trigger");
             ASSERT_NE(page, nullptr);
             auto* level = page->findChild<QSpinBox*>("engineJLevelSpinBox");
             type_into(level, level->value() + 10);
         }},
        {"trigger-slope",
         [](window_t& w, QDialog*& page) {
             page = open_from_menu<QDialog>(*w, "Configure", "Trigger...", "Configure Trigger");
             ASSERT_NE(page, nullptr);
             auto* slope = page->findChild<QComboBox*>("engineJSlopeComboBox");
             pick(slope, slope->itemText(slope->currentIndex() == 0 ? 1 : 0));
         }},
        {"infinite",
         [](window_t& w, QDialog*& page) {
             page = open_from_menu<QDialog>(*w, "Configure", "Acquire...", "Configure Acquire");
             ASSERT_NE(page, nullptr);
             click(page->findChild<QRadioButton*>("infiniteNumBufsRadioButton"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window_t w(std::string("apply-view-") + c.name);
        QSignalSpy starts(w.window.get(), &Orvane::acquisitionStart);
        click(w->main_menu()->loop_button());
        ASSERT_TRUE(shell_dialogs::wait_until([&] { return starts.count() >= 1 && w->acquisition_running(); }));
        pick(w->main_menu()->time_domain_tab()->horizontal_scale(), "50 ns");
        ASSERT_TRUE(shell_dialogs::wait_until([&] { return apply_view_of(w).horizontalRange_displayUnits < 1e-6; }));
        auto* graph = w->display_manager()->graph_1d(0);
        // Dragged right in steps of a fifth of the graph until the trigger point is well in view.
        for (int i = 0; i < 40 && apply_view_of(w).horizontalCenter_displayUnits >
                                      apply_view_of(w).horizontalRange_displayUnits / 4;
             ++i)
            apply_view_drag(graph, graph->width() / 5);
        const DisplayConfig_1d before = apply_view_of(w);
        QDialog* page = nullptr;
        c.change(w, page);
        apply_view_screen(std::string("apply-view-before-") + c.name + ".png");
        const int started = starts.count();
        click(find_shown<QAbstractButton>(page, "Apply"));
        ASSERT_TRUE(shell_dialogs::wait_until([&] { return starts.count() > started; }));
        QSignalSpy frames(w->acquisition_manager(), &AcquisitionManager::frameAcquired);
        ASSERT_TRUE(shell_dialogs::wait_until([&] { return frames.count() >= 3; }));
        apply_view_screen(std::string("apply-view-after-") + c.name + ".png");
        const DisplayConfig_1d after = apply_view_of(w);
        EXPECT_DOUBLE_EQ(after.horizontalRange_displayUnits, before.horizontalRange_displayUnits);
        EXPECT_DOUBLE_EQ(after.horizontalCenter_displayUnits, before.horizontalCenter_displayUnits);
        // The applied tree holds the view too (it is what the next Apply and the exit keep).
        const graph_view_t& applied = w->applied_configuration().display.td.config_1d.graph_view;
        EXPECT_DOUBLE_EQ(applied.horizontal_scaling, before.horizontalRange_displayUnits);
        EXPECT_DOUBLE_EQ(applied.horizontal_offset, before.horizontalCenter_displayUnits);
        // The trigger point (the time axis' 0) is in view, before and after.
        for (const DisplayConfig_1d& view : {before, after})
            EXPECT_LT(std::abs(view.horizontalCenter_displayUnits), view.horizontalRange_displayUnits / 2);
    }
}
