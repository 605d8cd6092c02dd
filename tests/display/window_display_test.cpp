// Display window tests: what a window keeps before its display exists and hands over, the
// 33 ms paint decision, sizes, time-based persistence, and the hub.
#include "window_fixture.h"

#include "platform/d3d11/window.h"
#include "tests/support/hang_bound.h"

#include <QScreen>
#include <QTest>

#include <cmath>
#include <limits>

using namespace window_test;

namespace {

// Builds a trace of four 16-bit samples for the tests. The buffer refers to the caller's array by
// address, as the pointer comparisons in TheThreeTracesReachTheDisplayInOrder rely on, so
// `samples` must hold at least four values and live as long as the window may use them. `label` is
// likewise stored as a bare pointer.
paintBuffer_1d trace_of(const int16_t* samples, uint8_t id, const char* label = "") {
    paintBuffer_1d b = engine_test::trace(samples, 4, bufferDataType::S16, id);
    b.samplesPerHorizontalDisplayUnit = 2; // four samples span 2 display units
    b.label = label;
    return b;
}

// Builds a full white vertical cursor with its handle and line shown. The braces zero the fields
// not set here. `name` is stored as a pointer, not copied, so the text must stay alive at least
// until the cursor has been given to the window.
paintCursor cursor_named(const char* name, double position) {
    paintCursor c{};
    c.axis = cursor_axis::vertical_line;
    c.position = position;
    c.verticalRange = 1;
    c.red = c.green = c.blue = 1;
    c.showHandle = c.showLine = true;
    c.name = name;
    return c;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Keeping and handing over.

using WindowKeeping = window_fixture;

// Pins down the answers a window gives with no display behind it. The calls at the end have no
// expectation after them: they pass simply by returning, so each one must check for a missing
// display before touching it.
TEST_F(WindowKeeping, AFreshWindowAnswersFromItsKeptDefaults) {
    bare_window window;
    EXPECT_FALSE(window.is_init());
    EXPECT_EQ(window.width(), 640);
    EXPECT_EQ(window.height(), 480);
    EXPECT_EQ(window.getDisplayType(), displayType::NONE);
    const DisplayConfig_1d c1 = window.getDisplayConfig_1d();
    // There is one vertical scale for each value a uint8_t trace id can take, 0 to 255. The loop
    // uses ASSERT so that a wrong default stops at the first entry and does not print 256
    // failures.
    for (size_t id = 0; id < 256; ++id) {
        ASSERT_EQ(c1.verticalScale[id].verticalRange_displayUnits, 1.0) << id;
        ASSERT_EQ(c1.verticalScale[id].verticalCenter_displayUnits, 0.0) << id;
    }
    EXPECT_EQ(c1.horizontalRange_displayUnits, 1.0);
    EXPECT_EQ(c1.horizontalCenter_displayUnits, 0.0);
    EXPECT_EQ(c1.axisRefreshMode, 0);
    EXPECT_EQ(c1.persistence, 0.0f);
    EXPECT_STREQ(c1.title, "");
    EXPECT_STREQ(c1.horizontalAxisLabel, "");
    EXPECT_STREQ(c1.verticalAxisLabel, "");
    const DisplayConfig_2d c2 = window.getDisplayConfig_2d();
    EXPECT_EQ(c2.lowerLimit, 0.0);
    EXPECT_EQ(c2.upperLimit, 1.0);
    EXPECT_EQ(c2.leftLimit, 0.0);
    EXPECT_EQ(c2.rightLimit, 1.0);
    EXPECT_EQ(c2.colormap, colormapId::INFERNO);
    EXPECT_EQ(c2.colormapMinLimit, 0.0);
    EXPECT_EQ(c2.colormapMaxLimit, 1.0);
    EXPECT_EQ(c2.gridRefreshMode, 0);
    EXPECT_EQ(c2.aspectRatio, 0);
    EXPECT_EQ(c2.orientation, 0);
    int16_t sample = 0;
    // With no display, nothing can still be reading the sample, so the answer has to be true; a
    // caller that waits for its data to be consumed would otherwise wait for a display that does
    // not exist.
    EXPECT_TRUE(window.is_data_consumed(&sample));
    EXPECT_EQ(window.probe_display(10, 10), nullptr);
    EXPECT_EQ(window.getDisplayEngineInfo(), nullptr);
    // Operations that need the display do nothing without it.
    window.autoscale();
    window.clearBuffer(3);
    window.clear_cursor_line("x");
    window.paint();
    window.resize_KD();
}

// The 1-D and 2-D configurations share one set of texts but keep their own numbers. Whichever
// configuration was set last decides the title and axis labels of both, while the horizontal range
// of 4 set through the 1-D one survives the later 2-D call.
TEST_F(WindowKeeping, TheStoredConfigurationsShareTheTextsLastGivenAndOwnThem) {
    bare_window window;
    {
        std::string title = "first title", horizontal = "time", vertical = "volts";
        DisplayConfig_1d c1 = window.getDisplayConfig_1d();
        c1.title = title.c_str();
        c1.horizontalAxisLabel = horizontal.c_str();
        c1.verticalAxisLabel = vertical.c_str();
        c1.horizontalRange_displayUnits = 4;
        window.setDisplayConfig(c1);
        // The assignment invalidates the pointer that c_str() returned, and the end of the block
        // destroys all three strings. The expectations after it therefore hold only if the window
        // copied the characters during setDisplayConfig.
        title.assign(40, 'x'); // the caller's texts change and go away
    }
    EXPECT_STREQ(window.getDisplayConfig_2d().title, "first title");
    EXPECT_STREQ(window.getDisplayConfig_2d().verticalAxisLabel, "volts");
    {
        std::string image_title = "image";
        DisplayConfig_2d c2 = window.getDisplayConfig_2d();
        c2.title = image_title.c_str();
        c2.horizontalAxisLabel = "x";
        // A null text is a valid input and counts as an empty one: it replaces the earlier
        // "volts", and the label reads back as "" and not as a null pointer, so readers can pass
        // it straight to string functions.
        c2.verticalAxisLabel = nullptr;
        c2.upperLimit = 0.5;
        window.setDisplayConfig(c2);
    }
    const DisplayConfig_1d c1 = window.getDisplayConfig_1d();
    EXPECT_STREQ(c1.title, "image");
    EXPECT_STREQ(c1.horizontalAxisLabel, "x");
    EXPECT_STREQ(c1.verticalAxisLabel, "");
    EXPECT_EQ(c1.horizontalRange_displayUnits, 4.0);
    EXPECT_EQ(window.getDisplayConfig_2d().upperLimit, 0.5);
    // A configuration read from the window and given back (texts pointing into the window)
    // keeps its texts.
    window.setDisplayConfig(window.getDisplayConfig_1d());
    EXPECT_STREQ(window.getDisplayConfig_2d().title, "image");
}

// Gives a window every kind of setting and data before it has a display, then creates the display
// and checks both the sequence of calls it receives and the state they leave. The sequence matters
// because some calls change what others set, as when an image switches the display type.
TEST_F(WindowKeeping, EverythingGivenBeforeTheDisplayIsHandedOverInOrder) {
    bare_window window;
    const int16_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, c[4] = {9, 10, 11, 12};
    // The array sizes match the images made from them, 2 × 2 = 4 bytes and 2 × 3 = 6 bytes. The
    // different shapes and addresses let the test tell which image was handed over.
    const uint8_t first_image[4] = {1, 2, 3, 4}, second_image[6] = {5, 6, 7, 8, 9, 10};
    window.setDisplayType(displayType::ONE_DIMENSIONAL);
    window.set_display_1d_oscilloscope(false);
    DisplayConfig_1d c1 = window.getDisplayConfig_1d();
    c1.title = "kept";
    c1.horizontalRange_displayUnits = 2;
    c1.verticalScale[0] = {8.0, 1.0}; // outside oscilloscope mode entry 0 stands for all
    window.setDisplayConfig(c1);
    window.legend_set_state(true);
    window.set_1d_graph_pixel_size(2);
    window.set_units("mV", "us");
    window.set_line_width(3);
    window.set_marker_size(4);
    window.set_persistence(0.25f);
    window.overflow_warning_set_state(true);
    // Traces and images are interleaved on purpose, and the ids 5, 1, 9 are not in numeric order.
    // The hand-over is expected to keep the traces in order of arrival and to send them before the
    // image, of which only the last one given remains.
    window.setBuffer(trace_of(a, 5));
    window.setBuffer(engine_test::image(first_image, 2, 2, bufferDataType::U8));
    window.setBuffer(trace_of(b, 1));
    window.setBuffer(engine_test::image(second_image, 2, 3, bufferDataType::U8));
    window.setBuffer(trace_of(c, 9));
    {
        std::string name = "first cursor";
        // The name is changed right after the call and destroyed at the end of the block, so the
        // display can later show "first cursor" only if the window took its own copy of the text.
        window.add_cursor_line(cursor_named(name.c_str(), 0.5));
        name = "changed";
    }
    window.add_cursor_line(cursor_named("second cursor", 0.25));

    // Before the hand-over the window answers from what it keeps.
    EXPECT_EQ(window.getDisplayType(), displayType::ONE_DIMENSIONAL);
    // Persistence set on its own is stored in the kept 1-D configuration. That is why the
    // hand-over below has no set_persistence call: the 0.25 travels inside "setDisplayConfig 1d".
    EXPECT_EQ(window.getDisplayConfig_1d().persistence, 0.25f);

    // Drops whatever was recorded so far, so that the comparison with the expected order sees the
    // calls of create_display alone.
    forget_calls();
    window.create_display();
    ASSERT_TRUE(window.is_init());

    // The order is a fixed one and not the order in which the setters were called: line width and
    // marker size were set before the buffers but arrive after the cursors. Both configurations
    // are sent although only the 1-D one was set, and five buffers shrink to three traces and one
    // image. The comparison is exact, so an added, missing or moved call fails it.
    const std::vector<std::string> expected_order = {
        "setDisplayType.",
        "set_display_1d_oscilloscope.",
        "setDisplayConfig 1d.",
        "setDisplayConfig 2d.",
        "legend_set_state(true).",
        "set_1d_graph_pixel_size.",
        "set_units.",
        "setBufferData 1d with id : 5.",
        "setBufferData 1d with id : 1.",
        "setBufferData 1d with id : 9.",
        "setBufferData 2d.",
        "add_cursor_line.",
        "add_cursor_line.",
        "set_line_width.",
        "set_marker_size.",
        "overflow_warning_set_state(true).",
    };
    EXPECT_EQ(call_lines(), expected_order);

    // Setting the image made the display 2-D, as it would have with the display there.
    EXPECT_EQ(engine->view().display_type, displayType::TWO_DIMENSIONAL);
    EXPECT_EQ(engine->data().buffers_2d.size(), 1u);
    // Compares addresses, not pixels: the display must have been given the second array itself.
    // The first image was replaced while the window was still waiting for its display.
    EXPECT_EQ(engine->data().buffers_2d.front().data, second_image);
    EXPECT_EQ(engine->view().config_1d.horizontalRange_displayUnits, 2.0);
    // Entry 5 was not set by the test. Its range of 8 and centre of 1 come from entry 0, which
    // shows that oscilloscope mode was switched off before the configuration arrived.
    EXPECT_EQ(engine->view().config_1d.verticalScale[5].verticalRange_displayUnits, 8.0);
    EXPECT_EQ(engine->view().config_1d.verticalScale[5].verticalCenter_displayUnits, 1.0);
    EXPECT_EQ(engine->view().config_1d.persistence, 0.25f);
    EXPECT_EQ(engine->texts().title, "kept");
    EXPECT_TRUE(engine->view().legend);
    EXPECT_EQ(engine->view().graph_pixel_size, 2);
    EXPECT_EQ(engine->texts().vertical_units, "mV");
    EXPECT_EQ(engine->texts().horizontal_units, "us");
    EXPECT_EQ(engine->view().marker_size, 4);
    EXPECT_EQ(engine->calls->count("set_line_width 3"), 1u);
    EXPECT_TRUE(engine->view().overflow_warning);
    ASSERT_EQ(engine->cursors().records.size(), 2u);
    EXPECT_STREQ(engine->cursors().records[0].name.c_str(), "first cursor");
    EXPECT_STREQ(engine->cursors().records[1].name.c_str(), "second cursor");

    // Afterwards every call is forwarded.
    forget_calls();
    window.set_persistence(0.5f);
    EXPECT_EQ(calls("set_persistence"), 1u);
    EXPECT_EQ(engine->view().config_1d.persistence, 0.5f);
}

// Checks the kept traces by position and address. The ids 2, 0, 7 would come out in another order
// if the window sorted them by id, and the three arrays are all zeros, so only their addresses
// tell them apart.
TEST_F(WindowKeeping, TheThreeTracesReachTheDisplayInOrder) {
    bare_window window;
    const int16_t a[4] = {}, b[4] = {}, c[4] = {};
    window.setBuffer(trace_of(a, 2));
    window.setBuffer(trace_of(b, 0));
    window.setBuffer(trace_of(c, 7));
    window.create_display();
    ASSERT_EQ(engine->data().buffers_1d.size(), 3u);
    EXPECT_EQ(engine->data().buffers_1d[0].data, a);
    EXPECT_EQ(engine->data().buffers_1d[1].data, b);
    EXPECT_EQ(engine->data().buffers_1d[2].data, c);
    // The test does not set a display type; giving a trace is enough to make the display
    // one-dimensional, just as giving an image makes it two-dimensional.
    EXPECT_EQ(engine->view().display_type, displayType::ONE_DIMENSIONAL);
}

// ---------------------------------------------------------------------------------------
// The concrete window: creation, the paint decision and sizes.

using WindowPainting = window_fixture;

// Unlike bare_window, this window has its display as soon as it is constructed, runs its 33 ms
// paint timer, and is left as the active Direct3D window.
TEST_F(WindowPainting, TheConstructorCreatesTheDisplayAndStartsTheTimer) {
    test_window window;
    ASSERT_TRUE(window.is_init());
    EXPECT_STREQ(window.getDisplayEngineInfo(), "RECORDING;test");
    EXPECT_TRUE(window.m_paint_timer.isActive());
    EXPECT_EQ(window.m_paint_timer.interval(), 33);
    EXPECT_EQ(d3d11::active_window(), &window);
    // At a ratio of 1 the 640 × 480 logical size is also the size in device pixels. On other
    // screens the numbers differ, so the check is left out there; the ratio of 1.5 has a test of
    // its own.
    if (window.screen()->devicePixelRatio() == 1.0) {
        EXPECT_EQ(calls("onResize(640,480)"), 1u);
        EXPECT_EQ(calls("set_text_scale_factor(1)"), 1u);
    }
}

// Separates the two halves of a tick: painting happens only when something asked for it,
// presenting happens on every tick. The ticks are made by calling paintEvent directly, so the
// counts do not depend on the timer.
TEST_F(WindowPainting, AnUnchangedWindowPaintsOnceButPresentsOnEveryTick) {
    test_window window;
    hold_still(window);
    forget_calls();
    for (int tick = 0; tick < 5; ++tick)
        window.paintEvent(nullptr);
    // The first of the five ticks meets the repaint request still pending from the setup and
    // clears it; the other four find nothing to do and only present.
    EXPECT_EQ(calls("paint"), 1u);
    EXPECT_EQ(calls("update"), 5u);
    EXPECT_FALSE(window.m_needs_repaint);

    // A change asks for one more paint.
    window.refresh_kdwindow();
    window.paintEvent(nullptr);
    window.paintEvent(nullptr);
    // The count runs on from the forget_calls above: one paint from the first five ticks and one
    // from the refresh. The second tick after the refresh adds none.
    EXPECT_EQ(calls("paint"), 2u);
}

TEST_F(WindowPainting, TheTimerDrivesTheTicks) {
    test_window window;
    window.show();
    // Twelve ticks in 400 ms; a loaded machine may run fewer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls("update") >= 3u; }, hang_bound::ms));
    EXPECT_GE(calls("update"), 3u);
    // Nothing is forgotten in this test, so the one paint is counted from construction on: ticks
    // that come from the real timer do not repaint an unchanged window either.
    EXPECT_EQ(calls("paint"), 1u);
}

TEST_F(WindowPainting, OnlyAFadingPersistenceRepaintsAnUnchangedWindow) {
    struct fading_case {
        float factor;
        size_t paints; // over four ticks after the window has settled
    };
    // Only a factor strictly between 0 and 1 makes an old picture fade with time. At 0 nothing
    // persists and at 1 nothing fades, so neither changes an idle window, and values outside that
    // range must not start endless repainting.
    const fading_case cases[] = {{0.9f, 4}, {0.5f, 4}, {0.0f, 0}, {1.0f, 0}, {1.5f, 0}, {-0.5f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        test_window window;
        hold_still(window, displayType::ONE_DIMENSIONAL);
        window.set_persistence_per_unit_time(c.factor);
        // Uses up the repaint that the setup may have left pending. Without this tick the cases
        // that expect 0 paints could count one that has nothing to do with fading.
        window.paintEvent(nullptr);
        forget_calls();
        for (int tick = 0; tick < 4; ++tick)
            window.paintEvent(nullptr);
        EXPECT_EQ(calls("paint"), c.paints);
        EXPECT_EQ(calls("update"), 4u);
    }
}

// A change that arrives while the display is still busy must be neither painted at once nor lost.
// The recording back end leaves a paint queued until finish_all, which lets the test hold the
// display in its busy state as long as it likes.
TEST_F(WindowPainting, NoPaintIsAskedForWhileTheDisplayIsStillPainting) {
    test_window window;
    hold_still(window);
    const int16_t first[4] = {1, 2, 3, 4}, second[4] = {4, 3, 2, 1};
    window.setBuffer(trace_of(first, 0));
    window.paintEvent(nullptr); // the first trace lays the frame out, which waits for its paint
    ASSERT_TRUE(engine->queued_paints().empty());

    // The second trace has the same id and length, so this time the layout stays and its paint
    // remains in the queue. From here on the display counts as painting.
    window.setBuffer(trace_of(second, 0));
    window.paintEvent(nullptr);
    EXPECT_FALSE(engine->queued_paints().empty()) << "the recording back end finishes paints when told";

    forget_calls();
    // The change comes while the earlier paint is queued. Both ticks present without asking for a
    // paint, and m_needs_repaint stays set, since it is the only record that the change still has
    // to be drawn.
    window.setBuffer(trace_of(first, 0));
    window.paintEvent(nullptr);
    window.paintEvent(nullptr);
    EXPECT_EQ(calls("paint"), 0u);
    EXPECT_EQ(calls("update"), 2u);
    EXPECT_TRUE(window.m_needs_repaint) << "the change waits for the display";

    // Once the display is free, the first tick draws the waiting change and clears the request, so
    // the second tick does not paint again and the count is 1, not 2.
    engine->finish_all();
    window.paintEvent(nullptr);
    window.paintEvent(nullptr);
    EXPECT_EQ(calls("paint"), 1u);
}

// The high-resolution flag outranks both reasons to paint: a fading persistence of 0.9, which
// would repaint on each tick, and an explicit refresh. Presentation goes on meanwhile, and
// painting resumes with the first tick after the flag is cleared.
TEST_F(WindowPainting, WhileAHighResolutionPlotRunsTicksOnlyPresent) {
    test_window window;
    hold_still(window);
    window.set_persistence_per_unit_time(0.9f);
    window.m_high_res_running = true;
    forget_calls();
    window.refresh_kdwindow();
    for (int tick = 0; tick < 3; ++tick)
        window.paintEvent(nullptr);
    EXPECT_EQ(calls("paint"), 0u);
    EXPECT_EQ(calls("update"), 3u);
    window.m_high_res_running = false;
    window.paintEvent(nullptr);
    EXPECT_EQ(calls("paint"), 1u);
}

TEST_F(WindowPainting, APaintTheDisplayRejectsDoesNotEscapeTheTick) {
    test_window window;
    hold_still(window, displayType::ONE_DIMENSIONAL);
    // A factor above 1 gives the display a persistence above 1, which it rejects.
    window.set_persistence_per_unit_time(2.0f);
    // With a factor of 2 the persistence is 2 to the power of the elapsed seconds, which exceeds 1
    // after any time at all; 33 ms already give about 1.02. The explicit refresh is needed because
    // a factor above 1 does not cause repaints by itself.
    window.refresh_kdwindow();
    forget_calls();
    // paintEvent is called by Qt's event loop, which does not support exceptions passing through
    // it. The tick therefore has to catch the rejection itself, report it once and carry on to the
    // presentation.
    EXPECT_NO_THROW(window.paintEvent(nullptr));
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(calls("update"), 1u) << "the frame is still presented";
    // It is not retried on every tick.
    window.paintEvent(nullptr);
    // Still one error after the second tick: the repaint request is cleared although the paint
    // failed. If it stayed set, the same error would be reported about 30 times a second.
    EXPECT_EQ(errors().size(), 1u);
}

// The persistence of a paint is the factor raised to the seconds since the previous paint, so the
// fading looks the same whatever the paint rate is.
TEST_F(WindowPainting, TimeBasedPersistenceFadesByTheFactorPerSecond) {
    test_window window;
    hold_still(window, displayType::ONE_DIMENSIONAL);
    window.set_persistence_per_unit_time(0.5f);
    // The first paint after construction has decades since the last one: nothing persists.
    window.paint();
    EXPECT_EQ(window.getDisplayConfig_1d().persistence, 0.0f);
    for (int round = 0; round < 2; ++round) {
        // The clock counts in units of 100 ns, so 2,500,000 ticks are 0.25 s. Moving the stored
        // time back takes the place of a real wait.
        window.m_last_paint_ticks = wall_clock_ticks() - 2'500'000; // a quarter of a second ago
        window.paint();
        // 0.5 to the power of 0.25 is about 0.841. The clock runs on between the line that sets
        // the time and the paint; the tolerance of 0.002 allows for roughly 3 ms of that. The
        // second round must give 0.841 again and not 0.707, because each paint starts from the
        // factor and not from the last persistence.
        EXPECT_NEAR(window.getDisplayConfig_1d().persistence, std::pow(0.5, 0.25), 2e-3);
    }
    window.set_persistence_per_unit_time(0);
    // The factor of 0 takes effect at once, without waiting for a paint. The paint after it then
    // checks that the elapsed time no longer brings a persistence back.
    EXPECT_EQ(window.getDisplayConfig_1d().persistence, 0.0f);
    window.m_last_paint_ticks = wall_clock_ticks() - 2'500'000;
    window.paint();
    EXPECT_EQ(window.getDisplayConfig_1d().persistence, 0.0f) << "a factor of 0 switches the fading off";
}

using WindowSizing = window_fixture;

TEST_F(WindowSizing, AVisibleResizeHandsTheNewSizeOnceAndRedraws) {
    test_window window;
    if (window.screen()->devicePixelRatio() != 1.0)
        GTEST_SKIP() << "sizes below are for a device pixel ratio of 1";
    // With the timer stopped, the ticks are those the test makes and those Qt sends for showing
    // and resizing the window.
    window.m_paint_timer.stop();
    window.show();
    QCoreApplication::processEvents();
    // Draws the newly shown window before the counters are cleared, so that the paint counted
    // later belongs to the resize.
    window.paintEvent(nullptr);
    forget_calls();

    window.resize(800, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls("onResize(800,600)"), 1u);
    window.paintEvent(nullptr);
    // At least one and not exactly one, because Qt may send a paint event of its own for the
    // resize in addition to the tick made here.
    EXPECT_GE(calls("paint"), 1u) << "a resize redraws";
    // set_current compares the window's size with the one last handed to the display and passes it
    // on only if they differ, so the count stays at 1. resize_KD makes no such comparison and
    // brings it to 2.
    window.set_current(); // the same size again
    EXPECT_EQ(calls("onResize(800,600)"), 1u);
    window.resize_KD(); // hands the size whatever was handed last
    EXPECT_EQ(calls("onResize(800,600)"), 2u);

    // A hidden window's resize reaches the display only through set_current.
    window.hide();
    window.resize(300, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls("onResize(300,200)"), 0u);
    window.set_current();
    EXPECT_EQ(calls("onResize(300,200)"), 1u);
}

TEST_F(WindowSizing, AnEmptyWindowGivesTheDisplayOnePixel) {
    test_window window;
    if (window.screen()->devicePixelRatio() != 1.0)
        GTEST_SKIP() << "sizes below are for a device pixel ratio of 1";
    window.m_paint_timer.stop();
    window.show();
    QCoreApplication::processEvents();
    window.resize(0, 0);
    QCoreApplication::processEvents();
    window.set_current();
    // Whether Qt or the window clamps it, the display never gets an empty size.
    EXPECT_EQ(calls("onResize(1,1)"), 1u);
    EXPECT_EQ(calls("onResize(0,0)"), 0u);
}

// Run by ctest with QT_SCALE_FACTOR=1.5 (see the CMakeLists.txt).
TEST_F(WindowSizing, OnAScreenOfRatioOneAndAHalfTheDisplayWorksInDevicePixels) {
    // 1.5 has an exact binary representation, so comparing the ratio with != is sound here.
    if (QGuiApplication::primaryScreen()->devicePixelRatio() != 1.5) {
        // The run registered for this test must not pass by skipping.
        ASSERT_TRUE(qEnvironmentVariableIsEmpty("PELORIN_REQUIRE_SCREEN_RATIO")) << "QT_SCALE_FACTOR did not apply";
        GTEST_SKIP() << "needs a screen of device pixel ratio 1.5 (QT_SCALE_FACTOR=1.5)";
    }
    test_window window;
    // The window is 640 × 480 in logical units; times 1.5 that is 960 × 720 device pixels. The
    // display works in device pixels throughout, and text is scaled by the same 1.5 so that it
    // keeps its apparent size.
    EXPECT_EQ(calls("onResize(960,720)"), 1u);
    EXPECT_EQ(calls("set_text_scale_factor(1.5)"), 1u);
    EXPECT_EQ(engine->view().window_width, 960);
    EXPECT_EQ(engine->view().window_height, 720);
}

// ---------------------------------------------------------------------------------------
// The hub.

using WindowHub = window_fixture;

namespace {

// Packs a scaling request the way the hub delivers it. As the cases below show, commands 0 and 1
// zoom the vertical axis in and out, 2 sets its range, 3 and 4 zoom the horizontal axis in and
// out, 5 sets the horizontal range and 6 the vertical centre. Only the commands that set something
// use `value`.
QVariant scaling(uint64_t window_id, int32_t graph_type, int32_t channel, int32_t command, double value = 0) {
    update_display_scaling_t request;
    request.window_id = window_id;
    request.graph_type = graph_type;
    request.channel = channel;
    request.operation = command;
    request.value = value;
    return QVariant::fromValue(request);
}

// Publishes under window id 7, the id most windows here are given. The id used for publishing is
// separate from the one inside a scaling request, so a request that names another window can still
// be delivered to this one.
void notify(notification_t event, const QVariant& payload, uint64_t window_id = 7) {
    notifier::instance().notify(event, payload, 0, window_id);
}

} // namespace

// Runs each command just inside and at its bounds, for time traces (graph type 0) and spectra (1),
// with the horizontal axis in seconds or hertz and in samples or bins. Each case checks the
// resulting configuration and whether the new view was published.
TEST_F(WindowHub, TraceScalingRequestsChangeTheAddressedEntryWithinItsBounds) {
    struct scaling_case {
        const char* name;
        int32_t graph_type;
        bool in_samples;
        int32_t command;
        double value;
        double range, centre, horizontal; // entry 0's range and centre, and the horizontal range, before
        double want_range, want_centre, want_horizontal;
    };
    // The bounds as products of their two factors, so that they are the very same doubles.
    const double tdmin = 1e-8 * 1.1, td_max_samples = 1e9 * 4.9, bins_max = 1e8 * 4.9, hz_max = 1e10 * 4.9;
    // Spectra have bounds of their own: the horizontal range stops shrinking at 11, and the
    // vertical range at 51, where a time trace may go down to 0.005.
    const double dsp_min = 10 * 1.1, dsp_zoom_in_bound = 10 * 5.1;
    // A zoom doubles or halves the range and scales the centre with it, so 1 and 0.5 become 0.5
    // and 0.25. The bound is compared with the range before the step: 0.005 stays, while 0.00502
    // is still halved to 0.00251, below the bound; likewise 149 grows to 298 although 150 no
    // longer grows. The cases at a bound need exact doubles, since the smallest rounding
    // difference would let the step through.
    const scaling_case cases[] = {
        {"zoom in", 0, false, 0, 0, 1, 0.5, 1, 0.5, 0.25, 1},
        {"zoom in at the time-domain bound", 0, false, 0, 0, 0.005, 0.001, 1, 0.005, 0.001, 1},
        {"zoom in just above it", 0, false, 0, 0, 0.00502, 0, 1, 0.00251, 0, 1},
        {"spectrum zoom in at its bound", 1, false, 0, 0, dsp_zoom_in_bound, 0, 1, dsp_zoom_in_bound, 0, 1},
        {"spectrum zoom in above it", 1, false, 0, 0, 52, 13, 1, 26, 6.5, 1},
        {"zoom out", 0, false, 1, 0, 149, -1, 1, 298, -2, 1},
        {"zoom out at the time-domain bound", 0, false, 1, 0, 150, 0, 1, 150, 0, 1},
        {"spectrum zoom out", 1, false, 1, 0, 1.4e6, 0, 1, 2.8e6, 0, 1},
        {"spectrum zoom out at its bound", 1, false, 1, 0, 1.5e6, 0, 1, 1.5e6, 0, 1},
        {"set range keeps the centre in proportion", 0, false, 2, 8, 4, 2, 1, 8, 4, 1},
        {"horizontal zoom in", 0, false, 3, 0, 1, 0, 1e-3, 1, 0, 5e-4},
        {"horizontal zoom in at the bound", 0, false, 3, 0, 1, 0, tdmin, 1, 0, tdmin},
        {"horizontal zoom out", 0, false, 4, 0, 1, 0, 400, 1, 0, 800},
        {"horizontal zoom out at the bound", 0, false, 4, 0, 1, 0, 490, 1, 0, 490},
        {"spectrum horizontal zoom in at its bound", 1, false, 3, 0, 1, 0, dsp_min, 1, 0, dsp_min},
        {"spectrum horizontal zoom out", 1, false, 4, 0, 1, 0, 1e10, 1, 0, 2e10},
        {"spectrum horizontal zoom out at the bound", 1, false, 4, 0, 1, 0, hz_max, 1, 0, hz_max},
        {"samples: horizontal zoom in", 0, true, 3, 0, 1, 0, 12, 1, 0, 6},
        {"samples: horizontal zoom in at the bound", 0, true, 3, 0, 1, 0, 11, 1, 0, 11},
        {"samples: horizontal zoom out at the bound", 0, true, 4, 0, 1, 0, td_max_samples, 1, 0, td_max_samples},
        {"bins: horizontal zoom in at the bound", 1, true, 3, 0, 1, 0, dsp_min, 1, 0, dsp_min},
        {"bins: horizontal zoom out", 1, true, 4, 0, 1, 0, 4e8, 1, 0, 8e8},
        {"bins: horizontal zoom out at the bound", 1, true, 4, 0, 1, 0, bins_max, 1, 0, bins_max},
        {"set horizontal range", 0, false, 5, 0.25, 1, 0, 1, 1, 0, 0.25},
        {"set vertical centre", 0, false, 6, -0.75, 1, 0, 1, 1, -0.75, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_window window(7, c.graph_type);
        hold_still(window, displayType::ONE_DIMENSIONAL);
        // Chooses between the bounds in seconds or hertz and those in samples or bins. It comes
        // before the configuration is set because a change of units also resets the horizontal
        // centre.
        notify(notification_t::horizontal_units_changed, QVariant(c.in_samples));
        DisplayConfig_1d config = window.getDisplayConfig_1d();
        config.verticalScale[0] = {c.range, c.centre}; // outside oscilloscope mode entry 0 is every entry
        config.horizontalRange_displayUnits = c.horizontal;
        window.setDisplayConfig(config);
        window.update_graph_view(); // the published view is now the one before the request
        // The spy is created after the publication above, so it counts only what the request
        // itself causes.
        hub_spy views(notification_t::graph_view_updated, 7);
        forget_calls();

        notify(notification_t::display_scaling_changed, scaling(7, c.graph_type, 0, c.command, c.value));

        const DisplayConfig_1d now = window.getDisplayConfig_1d();
        EXPECT_DOUBLE_EQ(now.verticalScale[0].verticalRange_displayUnits, c.want_range);
        EXPECT_DOUBLE_EQ(now.verticalScale[0].verticalCenter_displayUnits, c.want_centre);
        EXPECT_DOUBLE_EQ(now.horizontalRange_displayUnits, c.want_horizontal);
        EXPECT_GE(calls("setDisplayConfig 1d"), 1u) << "the configuration is set even when a bound stops the change";
        // A request stopped by a bound leaves all three values as they were, and an unchanged view
        // is not published, so the expected count is 0 for those cases and 1 for the others.
        const bool changed = c.want_range != c.range || c.want_centre != c.centre || c.want_horizontal != c.horizontal;
        ASSERT_EQ(views.count(), changed ? 1u : 0u);
        notifier::instance().clear();
        if (changed) {
            const auto view = views.last<update_graph_view_t>();
            EXPECT_EQ(view.window_id, 7u);
            EXPECT_EQ(view.graph_type, c.graph_type);
            EXPECT_DOUBLE_EQ(view.view.vertical.at(0).scaling, c.want_range);
            EXPECT_DOUBLE_EQ(view.view.vertical.at(0).offset, c.want_centre);
            EXPECT_DOUBLE_EQ(view.view.horizontal_scaling, c.want_horizontal);
        }
    }
}

// Requests that do not concern the window must be dropped before they reach the display, unlike
// those stopped by a bound, which still set the configuration.
TEST_F(WindowHub, ScalingRequestsForOthersOrOutOfRangeAreIgnored) {
    test_window window(7, 0);
    hold_still(window, displayType::ONE_DIMENSIONAL);
    window.update_graph_view();
    hub_spy views(notification_t::graph_view_updated, 7);
    forget_calls();
    const QVariant ignored[] = {
        scaling(8, 0, 0, 0),                        // another window's id
        scaling(7, 1, 0, 0),                        // another graph kind
        scaling(7, 0, 256, 0),                      // no such buffer
        scaling(7, 0, -1, 0),  scaling(7, 0, 0, 7), // no such command
        scaling(7, 0, 0, -1),
    };
    // All six are published under id 7, so the window does hear them and has to reject each by its
    // content. Channel 256 is one past the last of the 256 entries, and both it and -1 have to be
    // refused before they are used as an index.
    for (const auto& request : ignored)
        notifier::instance().notify(notification_t::display_scaling_changed, request, 0, 7);
    // The other window's request is published under its own id, which nobody here hears.
    notifier::instance().notify(notification_t::display_scaling_changed, scaling(8, 0, 0, 0), 0, 8);
    EXPECT_EQ(calls("setDisplayConfig 1d"), 0u);
    EXPECT_EQ(views.count(), 0u);
    EXPECT_EQ(window.getDisplayConfig_1d().verticalScale[0].verticalRange_displayUnits, 1.0);
}

// A range of -1 and a horizontal range of 0 are passed on to the display, which rejects both. The
// rejection is caught in the window's callback, with one error each: an exception would otherwise
// leave through notify into the code that published the request. The old ranges of 1 remain in
// force.
TEST_F(WindowHub, ARequestTheDisplayRejectsEndsInTheCallback) {
    test_window window(7, 0);
    hold_still(window, displayType::ONE_DIMENSIONAL);
    EXPECT_NO_THROW(notify(notification_t::display_scaling_changed, scaling(7, 0, 0, 2, -1.0)));
    EXPECT_NO_THROW(notify(notification_t::display_scaling_changed, scaling(7, 0, 0, 5, 0.0)));
    EXPECT_EQ(errors().size(), 2u);
    EXPECT_EQ(window.getDisplayConfig_1d().verticalScale[0].verticalRange_displayUnits, 1.0);
    EXPECT_EQ(window.getDisplayConfig_1d().horizontalRange_displayUnits, 1.0);
}

// One step changes the span by a factor of 1.1 and keeps its centre. Zooming in on 0 to 1.1 gives
// a span of 1 about 0.55, so 0.05 to 1.05; zooming out from 0.2 to 0.8 gives a span of 0.66 about
// 0.5, so 0.17 to 0.83.
TEST_F(WindowHub, ImageScalingRequestsShrinkOrGrowOneExtentAboutItsCentre) {
    struct image_case {
        const char* name;
        int32_t command;
        double low, high; // of the extent concerned
        double want_low, want_high;
        bool vertical;
    };
    const image_case cases[] = {
        {"vertical zoom in", 0, 0, 1.1, 0.05, 1.05, true},
        {"vertical zoom out", 1, 0, 1, -0.05, 1.05, true},
        {"horizontal zoom in", 3, 0, 1.1, 0.05, 1.05, false},
        {"horizontal zoom out", 4, 0.2, 0.8, 0.17, 0.83, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_window window(7, 2, 3);
        hold_still(window, displayType::TWO_DIMENSIONAL);
        DisplayConfig_2d config = window.getDisplayConfig_2d();
        (c.vertical ? config.lowerLimit : config.leftLimit) = c.low;
        (c.vertical ? config.upperLimit : config.rightLimit) = c.high;
        // Colour limits that differ from the defaults show that a zoom leaves them alone and that
        // the published view carries the window's own limits.
        config.colormapMinLimit = -5;
        config.colormapMaxLimit = 5;
        window.setDisplayConfig(config);
        hub_spy views(notification_t::image_view_updated, 7);

        notify(notification_t::display_scaling_changed, scaling(7, 2, 3, c.command));

        const DisplayConfig_2d now = window.getDisplayConfig_2d();
        EXPECT_NEAR(c.vertical ? now.lowerLimit : now.leftLimit, c.want_low, 1e-12);
        EXPECT_NEAR(c.vertical ? now.upperLimit : now.rightLimit, c.want_high, 1e-12);
        EXPECT_EQ(c.vertical ? now.leftLimit : now.lowerLimit, 0.0) << "the other extent stays";
        EXPECT_EQ(c.vertical ? now.rightLimit : now.upperLimit, 1.0);
        ASSERT_EQ(views.count(), 1u);
        const auto view = views.last<update_image_view_t>();
        notifier::instance().clear();
        EXPECT_EQ(view.window_id, 7u);
        EXPECT_EQ(view.channel, 3);
        // The published limits are compared exactly, without a tolerance: they must be the very
        // values now in the configuration, not a second calculation of them.
        EXPECT_EQ(view.view.lowerLimit, now.lowerLimit);
        EXPECT_EQ(view.view.upperLimit, now.upperLimit);
        EXPECT_EQ(view.view.leftLimit, now.leftLimit);
        EXPECT_EQ(view.view.rightLimit, now.rightLimit);
        EXPECT_EQ(view.view.clim_min, -5.0);
        EXPECT_EQ(view.view.clim_max, 5.0);
    }
}

TEST_F(WindowHub, AnImageIgnoresOtherChannelsAndTheTraceCommands) {
    test_window window(7, 2, 3);
    hold_still(window, displayType::TWO_DIMENSIONAL);
    hub_spy views(notification_t::image_view_updated, 7);
    // 2, 5 and 6 set ranges or a centre of traces and have no meaning for an image; 7 is no
    // command at all. The value of 0.5 is there so that a command wrongly obeyed would show in the
    // limits.
    for (int32_t command : {2, 5, 6, 7})
        notify(notification_t::display_scaling_changed, scaling(7, 2, 3, command, 0.5));
    // A valid zoom, but for channel 4, while this window shows channel 3. Both the kind of graph
    // and the channel have to match.
    notify(notification_t::display_scaling_changed, scaling(7, 2, 4, 0));
    EXPECT_EQ(views.count(), 0u);
    EXPECT_EQ(window.getDisplayConfig_2d().upperLimit, 1.0);
}

TEST_F(WindowHub, AChangeOfHorizontalUnitsResetsTheCentreOnce) {
    test_window window(7, 0);
    hold_still(window, displayType::ONE_DIMENSIONAL);
    // Reads the whole configuration, changes the centre and writes it back, so the other settings
    // keep their values.
    auto set_centre = [&](double centre) {
        DisplayConfig_1d config = window.getDisplayConfig_1d();
        config.horizontalCenter_displayUnits = centre;
        window.setDisplayConfig(config);
    };
    set_centre(5);
    // Publishes the view with the centre at 5 before the spy exists. The one publication counted
    // below is then the one caused by the reset to 0.
    window.update_graph_view();
    hub_spy views(notification_t::graph_view_updated, 7);

    notify(notification_t::horizontal_units_changed, QVariant(true));
    EXPECT_EQ(window.getDisplayConfig_1d().horizontalCenter_displayUnits, 0.0);
    EXPECT_EQ(views.count(), 1u);

    // A centre of 5 means something different in seconds and in samples, hence the reset on a
    // change. Repeating the current mode is no change, and must not undo where the user has moved
    // the view.
    set_centre(5);
    notify(notification_t::horizontal_units_changed, QVariant(true));
    EXPECT_EQ(window.getDisplayConfig_1d().horizontalCenter_displayUnits, 5.0) << "the mode did not change";

    // The payload may arrive as another type that converts to bool.
    notify(notification_t::horizontal_units_changed, QVariant(0));
    EXPECT_EQ(window.getDisplayConfig_1d().horizontalCenter_displayUnits, 0.0);

    // The constructor applied seconds without resetting anything.
    test_window fresh(9, 0);
    EXPECT_EQ(fresh.getDisplayConfig_1d().horizontalCenter_displayUnits, 0.0);
}

TEST_F(WindowHub, TheGraphViewIsPublishedOnlyWhenItChanged) {
    test_window window(7, 1);
    hold_still(window, displayType::ONE_DIMENSIONAL);
    hub_spy views(notification_t::graph_view_updated, 7);
    window.update_graph_view();
    ASSERT_EQ(views.count(), 1u) << "the first publication after construction";
    const auto first = views.last<update_graph_view_t>();
    EXPECT_EQ(first.graph_type, 1);
    EXPECT_EQ(first.view.vertical.size(), 256u);
    EXPECT_EQ(first.view.vertical.at(200).scaling, 1.0);
    EXPECT_EQ(first.view.horizontal_scaling, 1.0);
    window.update_graph_view();
    EXPECT_EQ(views.count(), 1u);

    // Each entry changes one of the values a graph view is made of. A value left out of the
    // window's comparison would show as a change that is not published.
    const struct {
        const char* name;
        void (*change)(DisplayConfig_1d&);
    } changes[] = {
        {"a range", [](DisplayConfig_1d& c) { c.verticalScale[0].verticalRange_displayUnits = 2; }},
        {"a centre", [](DisplayConfig_1d& c) { c.verticalScale[0].verticalCenter_displayUnits = 0.5; }},
        {"the horizontal range", [](DisplayConfig_1d& c) { c.horizontalRange_displayUnits = 3; }},
        {"the horizontal centre", [](DisplayConfig_1d& c) { c.horizontalCenter_displayUnits = -1; }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        // The configuration is read back from the window in each round, so the changes add up:
        // after the last one, the range is 2, the vertical centre 0.5, the horizontal range 3 and
        // the horizontal centre -1, which is what the final checks expect.
        DisplayConfig_1d config = window.getDisplayConfig_1d();
        change.change(config);
        window.setDisplayConfig(config);
        const size_t before = views.count();
        window.update_graph_view();
        window.update_graph_view();
        // Two calls after each change, one publication: the first call sends the new view and
        // remembers it, the second finds it equal and stays silent.
        EXPECT_EQ(views.count(), before + 1);
    }
    const auto last = views.last<update_graph_view_t>();
    EXPECT_EQ(last.view.vertical.at(255).scaling, 2.0) << "entry 0 stands for every entry";
    EXPECT_EQ(last.view.vertical.at(0).offset, 0.5);
    EXPECT_EQ(last.view.horizontal_scaling, 3.0);
    EXPECT_EQ(last.view.horizontal_offset, -1.0);
}

// Unlike the graph view, the image view is not compared with the last one sent: two calls without
// a change in between give two publications.
TEST_F(WindowHub, TheImageViewIsPublishedOnEveryCall) {
    test_window window(7, 2, 1);
    hold_still(window);
    hub_spy views(notification_t::image_view_updated, 7);
    window.update_image_view();
    window.update_image_view();
    EXPECT_EQ(views.count(), 2u);
    EXPECT_EQ(views.last<update_image_view_t>().channel, 1);
    EXPECT_EQ(views.last<update_image_view_t>().view.upperLimit, 1.0);
}

TEST_F(WindowHub, UserCursorPositionsAreKeptPerGraph) {
    test_window window(7);
    hold_still(window);
    notify(notification_t::vertical_cursors_changed, QVariant::fromValue(user_cursors_pos_t{0, {0.1, 0.2}}));
    notify(notification_t::vertical_cursors_changed, QVariant::fromValue(user_cursors_pos_t{1, {0.3}}));
    notify(notification_t::vertical_cursors_changed, QVariant::fromValue(user_cursors_pos_t{0, {0.4, 0.5}}));
    notify(notification_t::horizontal_cursors_changed, QVariant::fromValue(user_cursors_pos_t{1, {2e6, 3e6}}));
    ASSERT_EQ(window.m_vertical_cursors.size(), 2u);
    EXPECT_EQ(window.m_vertical_cursors.at(0).positions, (std::vector<double>{0.4, 0.5}));
    EXPECT_EQ(window.m_vertical_cursors.at(1).positions, (std::vector<double>{0.3}));
    // Only graph 1 was sent horizontal cursors; the vertical ones of graph 0 must not create an
    // entry for it here.
    ASSERT_EQ(window.m_horizontal_cursors.size(), 1u);
    EXPECT_EQ(window.m_horizontal_cursors.at(1).positions, (std::vector<double>{2e6, 3e6}));
    EXPECT_EQ(engine->cursors().records.size(), 0u) << "nothing is drawn";
}

// Two windows share id 7, so a message reaches both, and then one is destroyed. Its subscriptions
// have to end with it, or the next message would call into freed memory. The doomed window is held
// by a unique_ptr so that the test can destroy it before its sibling.
TEST_F(WindowHub, ADestroyedWindowIsNeverCalledAgainWhileItsSiblingsStillAre) {
    auto doomed = std::make_unique<test_window>(7, 0);
    test_window sibling(7, 0);
    // Stopped timers keep ticks of either window from running in the middle of the test.
    doomed->m_paint_timer.stop();
    sibling.m_paint_timer.stop();
    doomed->setDisplayType(displayType::ONE_DIMENSIONAL);
    sibling.setDisplayType(displayType::ONE_DIMENSIONAL);
    hub_spy views(notification_t::graph_view_updated, 7);

    // Both windows hear a request for their window id, and each publishes its new view.
    notify(notification_t::display_scaling_changed, scaling(7, 0, 0, 0));
    EXPECT_EQ(views.count(), 2u);

    doomed.reset();
    views.clear();
    notify(notification_t::display_scaling_changed, scaling(7, 0, 0, 0));
    EXPECT_EQ(views.count(), 1u) << "only the sibling answers";
    // The sibling has answered both requests, 1 to 0.5 and then to 0.25, so removing one window's
    // subscriptions has left those of the other in place.
    EXPECT_EQ(sibling.getDisplayConfig_1d().verticalScale[0].verticalRange_displayUnits, 0.25);
    // The other events of the destroyed window find nothing to call either.
    notify(notification_t::horizontal_units_changed, QVariant(true));
    notify(notification_t::vertical_cursors_changed, QVariant::fromValue(user_cursors_pos_t{0, {0.5}}));
    notify(notification_t::horizontal_cursors_changed, QVariant::fromValue(user_cursors_pos_t{0, {0.5}}));
    EXPECT_EQ(sibling.m_vertical_cursors.at(0).positions, (std::vector<double>{0.5}));
}
