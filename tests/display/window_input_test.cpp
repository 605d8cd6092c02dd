// Display window tests: the mouse, the wheel, the context menu and the tool tip, driven with
// Qt Test events.
//
// The window asks the display's probe what lies under the pointer. A test scripts that answer
// with a cursor whose handle box covers the whole window and whose name is the probe text
// wanted: the probe names the first cursor under the point. Such a cursor has no drawable axis,
// so no frame redraws its box; where a test wants the display's own answer it scripts nothing.
#include "tests/support/hang_bound.h"
#include "window_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

using namespace window_test;

namespace {

constexpr double range_ms2 = 2e-3; // the horizontal range of the 1-D views below

class WindowInput : public window_fixture {
  protected:
    // A shown window of the given kind, its paint timer stopped so that no frame is drawn
    // behind the test's back, and its frame laid out once for what it shows. A 1-D window is
    // an oscilloscope display (each trace has a vertical scale of its own) 2 ms across, with
    // trace 3 at range 1.6 about 0.4, and a trace 4 of 1000 samples at 1 MHz (1 ms), far below
    // the view.
    std::unique_ptr<test_window> open(int32_t graph_type = 0, displayType type = displayType::ONE_DIMENSIONAL) {
        auto window = std::make_unique<test_window>(7, graph_type, 3);
        window->m_paint_timer.stop();
        window->show();
        QCoreApplication::processEvents();
        window->setDisplayType(type);
        if (type == displayType::ONE_DIMENSIONAL) {
            window->set_display_1d_oscilloscope(true);
            window->setBuffer(far_trace());
            DisplayConfig_1d config = window->getDisplayConfig_1d();
            config.horizontalRange_displayUnits = range_ms2;
            config.horizontalCenter_displayUnits = 0;
            config.verticalScale[3] = {1.6, 0.4};
            window->setDisplayConfig(config);
            EXPECT_EQ(window->getDisplayConfig_1d().horizontalRange_displayUnits, range_ms2);
            EXPECT_EQ(window->getDisplayConfig_1d().verticalScale[3].verticalRange_displayUnits, 1.6);
        }
        window->paintEvent(nullptr);
        ratio = window->screen()->devicePixelRatio();
        return window;
    }

    paintBuffer_1d far_trace() {
        paintBuffer_1d b = engine_test::trace(samples.data(), int32_t(samples.size()), bufferDataType::S16, 4);
        b.samplesPerHorizontalDisplayUnit = 1e6;
        b.verticalOffset_displayUnits = 100;
        return b;
    }

    // From now on the probe answers `text` everywhere.
    void script_probe(test_window& window, const std::string& text) {
        paintCursor c{};
        c.axis = 99; // stored, never drawn
        c.verticalRange = 1;
        c.name = text.c_str();
        window.add_cursor_line(c);
        cursor_record& record = cursors_of(*engine).records.back();
        const double everywhere[4] = {-10, -10, 10, 10};
        std::copy(std::begin(everywhere), std::end(everywhere), record.handle_box);
    }

    // The data area in device pixels.
    DisplayAreaSize area(test_window& window) {
        DisplayAreaSize a = engine->get_display_area_size();
        if (window.getDisplayType() == displayType::ONE_DIMENSIONAL) {
            a.width *= engine->view().graph_pixel_size;
            a.height *= engine->view().graph_pixel_size;
        }
        return a;
    }

    void drag(test_window& window, QPoint from, std::initializer_list<QPoint> through, bool release = true) {
        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, from);
        for (const QPoint& to : through)
            QTest::mouseMove(&window, to);
        if (release)
            QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, std::data(through)[through.size() - 1]);
    }

    std::vector<int16_t> samples = std::vector<int16_t>(1000, 0);
    double ratio = 1;
};

const QPoint centre(320, 240);

} // namespace

// ---------------------------------------------------------------------------------------
// Dragging a 1-D display.

TEST_F(WindowInput, DraggingTheEmptyDataAreaMovesTheViewWithThePointer) {
    auto window = open();
    hub_spy views(notification_t::graph_view_updated, 7);
    // The display's own probe: nothing but the data area lies under the middle of the window.
    ASSERT_THAT(window->probe_display(int(centre.x() * ratio), int(centre.y() * ratio)),
                testing::StartsWith("DisplayHvalue:"));
    drag(*window, centre, {centre + QPoint(40, 0), centre + QPoint(100, 0)});
    EXPECT_THAT(window->m_grabbed_element, testing::StartsWith("DisplayHvalue:"));
    const double w = area(*window).width;
    EXPECT_NEAR(window->getDisplayConfig_1d().horizontalCenter_displayUnits, -ratio * 100 / w * range_ms2, 1e-15);
    EXPECT_EQ(views.count(), 2u) << "each move that changes the centre publishes the view once";
    EXPECT_DOUBLE_EQ(views.last<update_graph_view_t>().view.horizontal_offset,
                     window->getDisplayConfig_1d().horizontalCenter_displayUnits);
}

TEST_F(WindowInput, OnAThousandPixelDataAreaAHundredPixelDragMovesTwoTenthsOfTheRange) {
    auto window = open();
    window->resize(1000, 600);
    QCoreApplication::processEvents();
    if (ratio != 1.0)
        GTEST_SKIP() << "for a device pixel ratio of 1";
    view_of(*engine).view_1d.image_width = 1000; // the data area as the example has it
    drag(*window, QPoint(500, 300), {QPoint(600, 300)});
    EXPECT_NEAR(window->getDisplayConfig_1d().horizontalCenter_displayUnits, -0.2e-3, 1e-15);
}

TEST_F(WindowInput, EachGrabbedElementMovesWhatItShouldAndADragIsMeasuredFromThePress) {
    struct gesture_case {
        const char* name;
        const char* probe;    // the scripted probe text; null: the display's own answer
        double horizontal;    // the horizontal centre moves by this times r x dx / W x range
        double span_factor;   // ... and by this times r x dx / W x the trace's span (slider)
        bool moves_trace_3;   // trace 3's centre moves by r x dy / H x its range
        double release_step;  // the release moves the centre by this times the range
        size_t views;         // view publications during the two moves
        size_t release_views; // ... and at the release
    };
    // A release that steps the view publishes it, as every other move of the view does: a view
    // moved and never published is set back by the next Apply of a settings page.
    const gesture_case cases[] = {
        {"the empty data area", nullptr, -1, 0, false, 0, 2, 0},
        {"a sample of trace 3", "BufferID:3;SampleIdx:10;SampleValue:5;DisplayHvalue:0.001;DisplayVValue:0.5;", -1, 0,
         true, 0, 2, 0},
        {"the cursor of trace 3", "BUFFER_ID_3_CURSOR", 0, 0, true, 0, 2, 0},
        {"the trigger cursor", "T0_CURSOR", -1, 0, false, 0, 2, 0},
        {"the slider", "slider", 0, 1, false, 0, 2, 0},
        {"the right slider tick", "right_slider_tick", 0, 1, false, 0.5, 2, 1},
        {"the left slider tick", "left_slider_tick", 0, 1, false, -0.5, 2, 1},
        {"a buffer cursor whose id does not read", "BUFFER_ID_x_CURSOR", 0, 0, false, 0, 0, 0},
        {"a trace whose id does not read", "BufferID:;SampleIdx:10;", 0, 0, false, 0, 0, 0},
        {"a user cursor name too short to read", "USER_CURSOR", 0, 0, false, 0, 0, 0},
        {"anything else", "LEGEND", 0, 0, false, 0, 0, 0},
    };
    const QPoint move(100, 40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = open();
        if (c.probe)
            script_probe(*window, c.probe);
        hub_spy views(notification_t::graph_view_updated, 7);
        const DisplayConfig_1d before = window->getDisplayConfig_1d();
        const double w = area(*window).width, h = area(*window).height;

        // Two moves: the second is measured from the press, not from the first.
        drag(*window, centre, {centre + QPoint(30, -70), centre + move}, false);
        const DisplayConfig_1d moved = window->getDisplayConfig_1d();
        const double expected_centre =
            c.horizontal * ratio * move.x() / w * range_ms2 + c.span_factor * ratio * move.x() / w * 1e-3;
        EXPECT_NEAR(moved.horizontalCenter_displayUnits, expected_centre, 1e-15);
        const double expected_trace_3 = c.moves_trace_3 ? 0.4 + ratio * move.y() / h * 1.6 : 0.4;
        EXPECT_NEAR(moved.verticalScale[3].verticalCenter_displayUnits, expected_trace_3, 1e-12);
        EXPECT_EQ(moved.verticalScale[4].verticalCenter_displayUnits,
                  before.verticalScale[4].verticalCenter_displayUnits)
            << "no other trace moves";
        EXPECT_EQ(moved.horizontalRange_displayUnits, before.horizontalRange_displayUnits);
        EXPECT_EQ(views.count(), c.views);

        QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, centre + move);
        EXPECT_NEAR(window->getDisplayConfig_1d().horizontalCenter_displayUnits,
                    expected_centre + c.release_step * range_ms2, 1e-15);
        EXPECT_EQ(views.count(), c.views + c.release_views);
        if (c.release_views > 0) {
            EXPECT_DOUBLE_EQ(views.last<update_graph_view_t>().view.horizontal_offset,
                             window->getDisplayConfig_1d().horizontalCenter_displayUnits)
                << "the stepped view is the one published";
        }
        notifier::instance().clear();
    }
}

TEST_F(WindowInput, AHeldCursorShowsItsLineUntilReleased) {
    const struct {
        const char* probe;
        std::function<std::pair<bool, bool>(const displayEngine&)> flags;
    } cases[] = {
        {"BUFFER_ID_3_CURSOR", [](const displayEngine& e) { return e.cursors().buffer_flags.at(3); }},
        {"T0_CURSOR", [](const displayEngine& e) { return e.cursors().t0_flags; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probe);
        auto window = open();
        script_probe(*window, c.probe);
        QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, centre);
        EXPECT_EQ(c.flags(*engine), std::make_pair(true, true));
        QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, centre);
        EXPECT_EQ(c.flags(*engine), std::make_pair(true, false));
    }
}

TEST_F(WindowInput, OnlyTheLeftButtonsReleaseStepsTheSlider) {
    auto window = open();
    script_probe(*window, "right_slider_tick");
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_NEAR(window->getDisplayConfig_1d().horizontalCenter_displayUnits, 1e-3, 1e-15);
    // Another button's click after it does not step the slider again.
    QTest::mouseClick(window.get(), Qt::MiddleButton, Qt::NoModifier, centre);
    EXPECT_NEAR(window->getDisplayConfig_1d().horizontalCenter_displayUnits, 1e-3, 1e-15);
    // A move without the left button held does not drag.
    QTest::mouseMove(window.get(), centre + QPoint(50, 0));
    EXPECT_NEAR(window->getDisplayConfig_1d().horizontalCenter_displayUnits, 1e-3, 1e-15);
}

TEST_F(WindowInput, AtGraphPixelSizeTwoADragStillFollowsThePointer) {
    auto window = open();
    window->set_1d_graph_pixel_size(2);
    engine->update_layout(engine->view().window_width, engine->view().window_height);
    const DisplayAreaSize graph = engine->get_display_area_size();
    drag(*window, centre, {centre + QPoint(100, 0)});
    // The data area's width in device pixels is twice its width in graph pixels.
    EXPECT_NEAR(window->getDisplayConfig_1d().horizontalCenter_displayUnits,
                -ratio * 100 / (2.0 * graph.width) * range_ms2, 1e-15);
}

TEST_F(WindowInput, DraggingAUserCursorMovesOnePositionAndPublishesIt) {
    struct cursor_case {
        const char* name;
        bool vertical;
        int32_t key;
        std::vector<double> positions; // the record before
        size_t index;                  // the position that moves; past the end: nothing moves
    };
    const cursor_case cases[] = {
        {"USER_CURSOR_d_2H", false, 1, {1e-4, 2e-4}, 1}, {"USER_CURSOR_t_1H", false, 0, {3e-4, 4e-4}, 0},
        {"USER_CURSOR_t_1V", true, 0, {0.1, -0.1}, 0},   {"USER_CURSOR_d_2V", true, 1, {0.1, -0.1}, 1},
        {"USER_CURSOR_t_2V", true, 0, {0.1}, 1},
    };
    const QPoint move(100, 40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = open();
        const notification_t event =
            c.vertical ? notification_t::vertical_cursors_changed : notification_t::horizontal_cursors_changed;
        notifier::instance().notify(event, QVariant::fromValue(user_cursors_pos_t{c.key, c.positions}), 0, 7);
        script_probe(*window, c.name);
        hub_spy published(event, 7);
        forget_calls();
        const double w = area(*window).width, h = area(*window).height;

        drag(*window, centre, {centre + QPoint(7, 7), centre + move});

        const auto& kept = (c.vertical ? window->m_vertical_cursors : window->m_horizontal_cursors).at(c.key);
        if (c.index >= c.positions.size()) {
            EXPECT_EQ(kept.positions, c.positions);
            EXPECT_EQ(published.count(), 0u);
            notifier::instance().clear();
            continue;
        }
        const double start = c.positions[c.index];
        const double expected = c.vertical ? start - ratio * move.y() / h : start + ratio * move.x() / w * range_ms2;
        std::vector<double> positions = c.positions;
        positions[c.index] = expected;
        ASSERT_EQ(kept.positions.size(), positions.size());
        EXPECT_NEAR(kept.positions[c.index], expected, 1e-12);
        EXPECT_EQ(kept.positions[1 - c.index], c.positions[1 - c.index]);
        ASSERT_EQ(published.count(), 2u) << "one publication per move";
        const auto last = published.last<user_cursors_pos_t>();
        EXPECT_EQ(last.graph_type, c.key);
        EXPECT_EQ(last.positions, kept.positions);

        // The display holds one cursor line of that name, at the new position.
        size_t found = 0;
        for (const cursor_record& r : engine->cursors().records) {
            if (std::string(r.name.c_str()) != c.name)
                continue;
            ++found;
            EXPECT_EQ(r.cursor.axis, c.vertical ? cursor_axis::horizontal_line : cursor_axis::vertical_line);
            EXPECT_NEAR(r.cursor.position, expected, 1e-12);
            EXPECT_EQ(r.cursor.verticalRange, 1.0);
            EXPECT_EQ(r.cursor.verticalCenter, 0.0);
            EXPECT_EQ(r.cursor.red, 0.0f);
            EXPECT_EQ(r.cursor.green, 1.0f);
            EXPECT_EQ(r.cursor.blue, 1.0f);
            EXPECT_TRUE(r.cursor.showHandle);
            EXPECT_TRUE(r.cursor.showLine);
            EXPECT_FALSE(r.cursor.showLabel);
        }
        EXPECT_EQ(found, 1u);
        // The view is not published, and the display lays its frame out again on each move.
        EXPECT_EQ(window->getDisplayConfig_1d().horizontalCenter_displayUnits, 0.0);
        const std::string resize =
            fmt::format("onResize({},{})", int(window->width() * ratio), int(window->height() * ratio));
        EXPECT_EQ(calls(resize), 2u);
        notifier::instance().clear();
    }
}

// ---------------------------------------------------------------------------------------
// Images: dragging and the wheel.

TEST_F(WindowInput, DraggingAnImageMovesItsViewWithThePointer) {
    auto window = open(2, displayType::TWO_DIMENSIONAL);
    DisplayConfig_2d config = window->getDisplayConfig_2d();
    config.lowerLimit = 0.2;
    config.upperLimit = 0.6;
    config.leftLimit = 0.1;
    config.rightLimit = 0.9;
    window->setDisplayConfig(config);
    const double w = area(*window).width, h = area(*window).height;
    ASSERT_GT(w, 0);
    hub_spy views(notification_t::image_view_updated, 7);
    drag(*window, centre, {centre + QPoint(10, 10), centre + QPoint(64, -48)});
    const DisplayConfig_2d now = window->getDisplayConfig_2d();
    // Each move publishes the moved view (the next Apply keeps it), the last one what is shown.
    ASSERT_EQ(views.count(), 2u);
    const image_view_t published = views.last<update_image_view_t>().view;
    EXPECT_EQ(published.lowerLimit, now.lowerLimit);
    EXPECT_EQ(published.upperLimit, now.upperLimit);
    EXPECT_EQ(published.leftLimit, now.leftLimit);
    EXPECT_EQ(published.rightLimit, now.rightLimit);
    const double vertical_centre = ratio * -48 / h * 0.4 + 0.4;
    const double horizontal_centre = 0.5 - ratio * 64 / w * 0.8;
    EXPECT_NEAR(now.lowerLimit, vertical_centre - 0.2, 1e-12);
    EXPECT_NEAR(now.upperLimit, vertical_centre + 0.2, 1e-12);
    EXPECT_NEAR(now.leftLimit, horizontal_centre - 0.4, 1e-12);
    EXPECT_NEAR(now.rightLimit, horizontal_centre + 0.4, 1e-12);
}

TEST_F(WindowInput, TheWheelZoomsAnImageAboutThePointer) {
    struct wheel_case {
        const char* name;
        QPointF at;   // window position
        QPoint angle; // eighths of a degree
        double low, high, left, right;
    };
    const double in = 1 / double(1.1f), in2 = 1 / double(1.2f);
    const wheel_case cases[] = {
        {"one notch up at the bottom left", {0, 480}, {0, 120}, 0, in, 0, in},
        {"one notch down in the middle", {320, 240}, {0, -120}, 0.5 - 0.55, 0.5 + 0.55, 0.5 - 0.55, 0.5 + 0.55},
        {"two notches up at the top right", {640, 0}, {0, 240}, 1 - in2, 1, 1 - in2, 1},
        {"a sideways turn", {320, 240}, {120, 0}, 0, 1, 0, 1},
        {"less than half a degree", {320, 240}, {0, 3}, 0, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = open(2, displayType::TWO_DIMENSIONAL);
        hub_spy views(notification_t::image_view_updated, 7);
        QWheelEvent wheel(c.at, window->mapToGlobal(c.at), QPoint(), c.angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window.get(), &wheel);
        const DisplayConfig_2d now = window->getDisplayConfig_2d();
        EXPECT_NEAR(now.lowerLimit, c.low, 1e-6);
        EXPECT_NEAR(now.upperLimit, c.high, 1e-6);
        EXPECT_NEAR(now.leftLimit, c.left, 1e-6);
        EXPECT_NEAR(now.rightLimit, c.right, 1e-6);
        const bool zoomed = c.high - c.low != 1;
        EXPECT_EQ(views.count(), zoomed ? 1u : 0u);
        notifier::instance().clear();
    }
}

TEST_F(WindowInput, TheWheelLeavesATraceDisplayAlone) {
    auto window = open();
    const DisplayConfig_1d before = window->getDisplayConfig_1d();
    QWheelEvent wheel(QPointF(centre), window->mapToGlobal(QPointF(centre)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window.get(), &wheel);
    const DisplayConfig_1d after = window->getDisplayConfig_1d();
    EXPECT_EQ(after.horizontalRange_displayUnits, before.horizontalRange_displayUnits);
    EXPECT_EQ(after.horizontalCenter_displayUnits, before.horizontalCenter_displayUnits);
    EXPECT_EQ(after.verticalScale[3].verticalRange_displayUnits, before.verticalScale[3].verticalRange_displayUnits);
}

// ---------------------------------------------------------------------------------------
// The context menu.

namespace {

// Runs once the next menu is open: notes its actions' texts, then picks the one named (or
// none, closing the menu).
void answer_next_menu(QStringList& seen, const QString& pick) {
    QTimer::singleShot(0, [&seen, pick] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            ADD_FAILURE() << "no menu opened";
            return;
        }
        for (QAction* action : menu->actions()) {
            seen << action->text();
            if (action->text() == pick)
                menu->setActiveAction(action);
        }
        QTest::keyClick(menu, pick.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
    });
}

} // namespace

TEST_F(WindowInput, TheContextMenuOffersWhatTheGraphHas) {
    struct menu_case {
        const char* name;
        int32_t graph_type;
        bool high_resolution;
        QStringList expected;
    };
    const menu_case cases[] = {
        {"time domain", 0, false, {"Center", "Take Screenshot"}},
        {"spectrum with a high-resolution plot", 1, true, {"Center", "Take Screenshot", "Show high resolution"}},
        {"image", 2, false, {"Take Screenshot"}},
        {"image with a high-resolution plot", 2, true, {"Take Screenshot", "Show high resolution"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window =
            open(c.graph_type, c.graph_type == 2 ? displayType::TWO_DIMENSIONAL : displayType::ONE_DIMENSIONAL);
        window->m_high_res_available = c.high_resolution;
        QStringList seen;
        answer_next_menu(seen, "");
        QTest::mousePress(window.get(), Qt::RightButton, Qt::NoModifier, centre);
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(window->screenshots, 0);
        EXPECT_EQ(window->full_resolution_requests, 0);
    }
}

TEST_F(WindowInput, TheContextMenusActionsDoWhatTheySay) {
    auto window = open(1);
    window->m_high_res_available = true;
    QStringList seen;
    answer_next_menu(seen, "Take Screenshot");
    QTest::mousePress(window.get(), Qt::RightButton, Qt::NoModifier, centre);
    EXPECT_EQ(window->screenshots, 1);
    answer_next_menu(seen, "Show high resolution");
    QTest::mousePress(window.get(), Qt::RightButton, Qt::NoModifier, centre);
    EXPECT_EQ(window->full_resolution_requests, 1);

    // "Center" centres on the value under the pointer of the last move.
    hub_spy views(notification_t::graph_view_updated, 7);
    QTest::mouseMove(window.get(), QPoint(100, 100));
    script_probe(*window, "DisplayHvalue:0.00125;");
    answer_next_menu(seen, "Center");
    QTest::mousePress(window.get(), Qt::RightButton, Qt::NoModifier, QPoint(500, 400));
    EXPECT_EQ(window->getDisplayConfig_1d().horizontalCenter_displayUnits, 0.00125);
    EXPECT_EQ(views.count(), 1u);
    EXPECT_EQ(window->screenshots, 1);
}

TEST_F(WindowInput, CenterDoesNothingWithoutAValueUnderThePointer) {
    auto window = open();
    script_probe(*window, "DisplayHvalue:not a number;");
    QStringList seen;
    answer_next_menu(seen, "Center");
    QTest::mousePress(window.get(), Qt::RightButton, Qt::NoModifier, centre);
    EXPECT_EQ(window->getDisplayConfig_1d().horizontalCenter_displayUnits, 0.0);
}

// ---------------------------------------------------------------------------------------
// The tool tip.

namespace {

void enter(QWindow& window, QPointF at) {
    QEnterEvent event(at, at, window.mapToGlobal(at));
    QCoreApplication::sendEvent(&window, &event);
}

void leave(QWindow& window) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&window, &event);
}

} // namespace

TEST_F(WindowInput, TheToolTipDescribesWhatLiesUnderTheRestingPointer) {
    struct tip_case {
        const char* name;
        int32_t graph_type;
        const char* probe;
        const char* expected; // null: no tool tip
    };
    const tip_case cases[] = {
        {"a time-domain sample", 0,
         "BufferID:0;SampleIdx:1024;SampleValue:300;DisplayHvalue:2.048e-06;DisplayVValue:0.1465;",
         "index: 1024 → 2.048 us\nvalue: 300 [0x012c] → 146.5 mV"},
        {"a spectrum bin", 1, "BufferID:1;SampleIdx:7;SampleValue:4095;DisplayHvalue:1500000;DisplayVValue:-3.5;",
         "index: 7 → 1.500 MHz\nvalue: 4095 [0x0fff] → -3.500 dB"},
        {"a bin of a floating-point spectrum", 1,
         "BufferID:1;SampleIdx:9;SampleValue:85.42082214355469;DisplayHvalue:2;DisplayVValue:-74.25;",
         "index: 9 → 2.000 Hz\nvalue: 85.42 → -74.25 dB"},
        {"a sample of a floating-point trace", 0,
         "BufferID:2;SampleIdx:3;SampleValue:0.25;DisplayHvalue:3e-09;DisplayVValue:0.25;",
         "index: 3 → 3.000 ns\nvalue: 0.25 → 250.0 mV"},
        {"the empty data area", 0, "DisplayHvalue:0.00025;", "250.0 us"},
        {"the empty data area of a spectrum", 1, "DisplayHvalue:2000;", "2.000 kHz"},
        {"a horizontal value that does not read", 0, "DisplayHvalue:abc;", nullptr},
        {"a sample value that does not read", 0,
         "BufferID:0;SampleIdx:1;SampleValue:x;DisplayHvalue:1;DisplayVValue:1;", nullptr},
        {"a vertical value that does not read", 0,
         "BufferID:0;SampleIdx:1;SampleValue:1;DisplayHvalue:1;DisplayVValue:;", nullptr},
        {"a cursor handle", 0, "T0_CURSOR", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = open(c.graph_type);
        script_probe(*window, c.probe);
        const QPoint at(200, 150);
        enter(*window, at);
        QTest::mouseMove(window.get(), at + QPoint(5, 5)); // a move to where the last one ended is dropped
        QTest::mouseMove(window.get(), at);
        EXPECT_TRUE(window->m_tool_tip_timer.isActive());
        EXPECT_EQ(window->m_tool_tip_timer.interval(), 1000);
        EXPECT_TRUE(window->m_tool_tip_timer.isSingleShot());
        window->showToolTip();
        QLabel* label = window->m_tool_tip_label.data();
        ASSERT_NE(label, nullptr);
        if (!c.expected) {
            EXPECT_FALSE(label->isVisible());
            continue;
        }
        ASSERT_TRUE(label->isVisible());
        EXPECT_EQ(label->text().toStdString(), c.expected);
        EXPECT_TRUE(label->windowFlags().testFlag(Qt::ToolTip));
        // Its bottom edge sits at the pointer.
        const QPoint global = window->mapToGlobal(at);
        EXPECT_EQ(label->pos(), QPoint(global.x(), global.y() - label->height()));
        // The next move hides it.
        QTest::mouseMove(window.get(), at + QPoint(1, 0));
        EXPECT_FALSE(label->isVisible());
    }
}

TEST_F(WindowInput, TheToolTipOfAnImageNamesThePixel) {
    auto window = open(2, displayType::TWO_DIMENSIONAL);
    std::vector<uint16_t> image(16 * 8, 12);
    paintBuffer_2d b = engine_test::image(image.data(), 8, 16, bufferDataType::U16);
    b.pixelWidth = 0.5;
    b.pixelHeight = 2;
    window->setBuffer(b);
    // The image drawn over the whole window.
    const float corners[8] = {1, 1, 1, -1, -1, -1, -1, 1};
    std::copy(std::begin(corners), std::end(corners), view_of(*engine).view_2d.image_corners);
    const QPoint at(500, 100);
    enter(*window, at);
    QTest::mouseMove(window.get(), at);
    const std::string probe = window->probe_display(int(at.x() * ratio), int((window->height() - at.y()) * ratio));
    ASSERT_THAT(probe, testing::StartsWith("PixelValue:12;"));
    window->showToolTip();
    const auto field = [&](const char* key) {
        const size_t from = probe.find(key) + std::strlen(key);
        return probe.substr(from, probe.find(';', from) - from);
    };
    EXPECT_EQ(window->m_tool_tip_label->text().toStdString(),
              fmt::format("[x = {}, y = {}]\nvalue : 12.00\nindex: {}", field("PixelHPos:"), field("PixelVPos:"),
                          field("SampleIndex:")));
}

TEST_F(WindowInput, TheToolTipShowsAfterASecondOfRestUnlessThePointerLeft) {
    for (bool leaves : {false, true}) {
        SCOPED_TRACE(leaves ? "the pointer leaves" : "the pointer rests");
        auto window = open();
        script_probe(*window, "DisplayHvalue:1;");
        enter(*window, centre);
        QTest::mouseMove(window.get(), centre);
        if (leaves)
            leave(*window);
        QLabel* label = window->m_tool_tip_label.data();
        // The rest is a one-shot second; the test does not wait it out: the running timer is
        // restarted at a millisecond.
        QTimer& rest = window->m_tool_tip_timer;
        EXPECT_EQ(rest.interval(), 1000);
        EXPECT_TRUE(rest.isSingleShot());
        EXPECT_EQ(rest.isActive(), !leaves);
        if (leaves) {
            QTest::qWait(20); // a fixed wait on purpose: the tip may not show within it
            EXPECT_FALSE(label->isVisible());
        } else {
            rest.setInterval(1);
            EXPECT_TRUE(QTest::qWaitFor([&] { return label->isVisible(); }, hang_bound::ms));
            EXPECT_EQ(label->text(), QString("1.000 s"));
        }
    }
}

TEST_F(WindowInput, TheToolTipLabelBelongsToTheParentWidget) {
    auto parent = std::make_unique<QWidget>();
    auto window = std::make_unique<test_window>(7, 0, 0, parent.get());
    EXPECT_EQ(window->m_tool_tip_label->parentWidget(), parent.get());
    EXPECT_FALSE(window->m_tool_tip_label->isVisible());
    // The parent may go first; the window then has no label to show.
    parent.reset();
    EXPECT_EQ(window->m_tool_tip_label.data(), nullptr);
    window->setDisplayType(displayType::ONE_DIMENSIONAL);
    script_probe(*window, "DisplayHvalue:1;");
    enter(*window, centre);
    QTest::mouseMove(window.get(), centre);
    window->showToolTip();
}
