// An Apply that restarts the acquisition keeps where the user looks: zoomed in to 50 ns per
// division on the trigger point while the loop runs (the view dragged there, or stepped there by
// clicks on the slider's end ticks), a change of the trigger's level or slope, or of
// Infinite/Finite on the Acquire page, applied, and the time-domain graph still shows the same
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
#include <optional>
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

// Where the graph's probe answers `name` (a slider tick), in the window's own pixels; the first
// such place from the bottom left.
std::optional<QPoint> apply_view_place_of(QKDWindow* graph, const std::string& name) {
    const double ratio = graph->devicePixelRatio();
    for (int y = graph->height() - 1; y >= graph->height() / 2; --y)
        for (int x = 0; x < graph->width(); ++x) {
            const char* probe = graph->probe_display(int(x * ratio), int((graph->height() - y) * ratio));
            if (probe && name == probe)
                return QPoint(x, y);
        }
    return std::nullopt;
}

void apply_view_screen(const std::string& name) {
    if (const auto folder = keep_files::folder())
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString((*folder / name).string()));
}

// The ways a user moves the view toward the trigger point, one step at a time.
struct apply_view_mover_t {
    const char* name;
    std::function<void(window_t&)> step;
};

double apply_view_centre_of(window_t& w) {
    return apply_view_of(w).horizontalCenter_displayUnits;
}

bool apply_view_trigger_well_in_view(window_t& w) {
    return std::abs(apply_view_centre_of(w)) < apply_view_of(w).horizontalRange_displayUnits / 4;
}

const apply_view_mover_t apply_view_movers[] = {
    // Dragged right in steps of a fifth of the graph.
    {"dragged",
     [](window_t& w) {
         auto* graph = w->display_manager()->graph_1d(0);
         apply_view_drag(graph, graph->width() / 5);
     }},
    // A click on the slider's left end tick steps the view half a span back, one on its right
    // end tick half a span on.
    {"ticks",
     [](window_t& w) {
         auto* graph = w->display_manager()->graph_1d(0);
         const char* tick = apply_view_centre_of(w) > 0 ? "left_slider_tick" : "right_slider_tick";
         const auto at = apply_view_place_of(graph, tick);
         ASSERT_TRUE(at.has_value()) << "no " << tick << " on the graph";
         const double centre = apply_view_centre_of(w);
         QTest::mouseClick(graph, Qt::LeftButton, {}, *at);
         ASSERT_NE(apply_view_centre_of(w), centre) << "the click on " << tick << " did not step the view";
     }},
};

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
    for (const auto& mover : apply_view_movers)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(mover.name) + ", " + c.name);
            const std::string name = std::string(mover.name) + "-" + c.name;
            window_t w("apply-view-" + name);
            QSignalSpy starts(w.window.get(), &Orvane::acquisitionStart);
            click(w->main_menu()->loop_button());
            ASSERT_TRUE(shell_dialogs::wait_until([&] { return starts.count() >= 1 && w->acquisition_running(); }));
            pick(w->main_menu()->time_domain_tab()->horizontal_scale(), "50 ns");
            ASSERT_TRUE(
                shell_dialogs::wait_until([&] { return apply_view_of(w).horizontalRange_displayUnits < 1e-6; }));
            // Moved until the trigger point is well in view; at 50 ns it is not at first, so the
            // view moves at least once.
            int steps = 0;
            for (; steps < 40 && !apply_view_trigger_well_in_view(w); ++steps) {
                mover.step(w);
                ASSERT_FALSE(HasFatalFailure());
            }
            ASSERT_GT(steps, 0) << "the trigger point was in view before the view moved";
            ASSERT_TRUE(apply_view_trigger_well_in_view(w));
            const DisplayConfig_1d before = apply_view_of(w);
            QDialog* page = nullptr;
            c.change(w, page);
            apply_view_screen("apply-view-before-" + name + ".png");
            const int started = starts.count();
            click(find_shown<QAbstractButton>(page, "Apply"));
            ASSERT_TRUE(shell_dialogs::wait_until([&] { return starts.count() > started; }));
            QSignalSpy frames(w->acquisition_manager(), &AcquisitionManager::frameAcquired);
            ASSERT_TRUE(shell_dialogs::wait_until([&] { return frames.count() >= 3; }));
            apply_view_screen("apply-view-after-" + name + ".png");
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
