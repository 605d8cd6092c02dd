// Frame layout for several window sizes and settings, the oscilloscope graticule, the
// oscilloscope scale texts and colour-bar numbers, and the geometry of the slider and the
// cursors with their hit boxes.
#include "compose_fixture.h"
#include "engine_recording_backend.h"

#include "display/axes.h"
#include "display/cursor_drawing.h"
#include "display/cursor_store.h"
#include "display/frame_layout.h"
#include "display/grid.h"

#include <gmock/gmock.h>

#include <functional>
#include <limits>

using namespace engine_test;
using namespace axis_numbers;
using namespace compose_test;

namespace {

// Margins of a view in whole pixels.
struct margins {
    int left, right, bottom, top;
    bool operator==(const margins&) const = default;
};

std::ostream& operator<<(std::ostream& out, const margins& m) {
    return out << "left " << m.left << ", right " << m.right << ", bottom " << m.bottom << ", top " << m.top;
}

margins margins_of(const view_state& v) {
    return {int(std::lround((v.left + 1) * v.width / 2)), int(std::lround((1 - v.right) * v.width / 2)),
            int(std::lround((v.bottom + 1) * v.height / 2)), int(std::lround((1 - v.top) * v.height / 2))};
}

class FrameLayout : public logged_test {};

void set_texts(displayEngine& e, const char* title, const char* horizontal, const char* vertical) {
    DisplayConfig_1d config = e.view().config_1d;
    config.title = title;
    config.horizontalAxisLabel = horizontal;
    config.verticalAxisLabel = vertical;
    e.setDisplayConfig(config);
}

// Without a drawing renderer every text measures 0 wide, so the left margin is its 3 pixels
// plus what the labels and the oscilloscope add.
TEST_F(FrameLayout, ViewsAndMarginsForWindowSizesAndSettings) {
    struct layout_case {
        const char* name;
        int width, height;
        std::function<void(recording_engine&)> setup;
        bool two_d;
        int view_width, view_height, viewport_x, viewport_y;
        margins m;
        int image_width, image_height;
    };
    const layout_case cases[] = {
        {"odd sizes lose a pixel", 801, 601, [](recording_engine&) {}, false, 800, 600, 0, 0, {3, 14, 14, 2}, 783, 584},
        {"no size", 0, 0, [](recording_engine&) {}, false, 1, 1, 0, 0, {3, 14, 14, 2}, 1, 1},
        {"one pixel", 1, 1, [](recording_engine&) {}, false, 1, 1, 0, 0, {3, 14, 14, 2}, 1, 1},
        {"title",
         800,
         600,
         [](recording_engine& e) { set_texts(e, "T", "", ""); },
         false,
         800,
         600,
         0,
         0,
         {3, 14, 14, 16},
         783,
         570},
        {"title at scale 1.5",
         800,
         600,
         [](recording_engine& e) {
             set_texts(e, "T", "", "");
             e.set_text_scale_factor(1.5f);
         },
         false,
         800,
         600,
         0,
         0,
         {3, 14, 21, 24},
         783,
         555},
        {"horizontal label",
         800,
         600,
         [](recording_engine& e) { set_texts(e, "", "t", ""); },
         false,
         800,
         600,
         0,
         0,
         {3, 14, 28, 2},
         783,
         570},
        {"vertical label",
         800,
         600,
         [](recording_engine& e) { set_texts(e, "", "", "v"); },
         false,
         800,
         600,
         0,
         0,
         {17, 14, 14, 2},
         769,
         584},
        {"graph pixels of 2",
         801,
         601,
         [](recording_engine& e) { e.set_1d_graph_pixel_size(2); },
         false,
         800,
         600,
         0,
         0,
         {3, 14, 14, 2},
         392,
         292},
        {"oscilloscope, wide window",
         1000,
         600,
         [](recording_engine& e) {
             e.setDisplayType(displayType::ONE_DIMENSIONAL);
             e.set_display_1d_oscilloscope(true);
         },
         false,
         750,
         600,
         125,
         0,
         {41, 14, 47, 2},
         695,
         551},
        {"oscilloscope, tall window",
         800,
         800,
         [](recording_engine& e) {
             e.setDisplayType(displayType::ONE_DIMENSIONAL);
             e.set_display_1d_oscilloscope(true);
         },
         false,
         800,
         640,
         0,
         80,
         {41, 14, 47, 2},
         745,
         591},
        {"oscilloscope mode without a 1-D display",
         1000,
         600,
         [](recording_engine& e) { view_of(e).oscilloscope = true; },
         false,
         1000,
         600,
         0,
         0,
         {3, 14, 14, 2},
         983,
         584},
        {"2-D legend",
         800,
         600,
         [](recording_engine& e) {
             e.setDisplayType(displayType::TWO_DIMENSIONAL);
             e.legend_set_state(true);
         },
         true,
         800,
         600,
         0,
         0,
         {3, 13, 14, 2},
         783,
         584},
        {"collapsed", 20, 20, [](recording_engine&) {}, false, 20, 20, 0, 0, {3, 14, 14, 2}, 3, 4},
        {"collapsed entirely", 10, 10, [](recording_engine&) {}, false, 10, 10, 0, 0, {3, 14, 14, 2}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built at the size it is laid out for: a pass measures on the layout of the one before.
        recording_engine e(c.width, c.height);
        c.setup(e);
        e.update_layout(c.width, c.height);
        const view_state& v = c.two_d ? e.view().view_2d : e.view().view_1d;
        EXPECT_EQ(v.width, c.view_width);
        EXPECT_EQ(v.height, c.view_height);
        EXPECT_EQ(e.view().viewport_x, c.viewport_x);
        EXPECT_EQ(e.view().viewport_y, c.viewport_y);
        EXPECT_EQ(margins_of(v), c.m);
        EXPECT_EQ(e.view().view_1d.image_width, c.image_width);
        EXPECT_EQ(e.view().view_1d.image_height, c.image_height);
        EXPECT_TRUE(e.view().texture_1d_stale);
        EXPECT_TRUE(v.axes_changed);
        EXPECT_GE(v.data_width, 0);
        EXPECT_GE(v.data_height, 0);
        EXPECT_EQ(e.view().graticule_image.size(), size_t(e.view().view_1d.image_width) *
                                                       e.view().view_1d.image_height * 4 * e.view().graph_pixel_size *
                                                       e.view().graph_pixel_size);
    }
}

TEST_F(FrameLayout, TheWindowSizeIsKeptEven) {
    recording_engine e(801, 601);
    EXPECT_EQ(e.view().window_width, 800);
    EXPECT_EQ(e.view().window_height, 600);
    e.update_layout(-5, 3);
    EXPECT_EQ(e.view().window_width, 0);
    EXPECT_EQ(e.view().window_height, 2);
}

// ---------------------------------------------------------------------------------------
// The graticule.

class Graticule : public logged_test {
  protected:
    // Builds the graticule of a wg x hg pixel image; on(x, y) then reads a pixel (row 0 is the
    // bottom of the data area).
    void build(int wg, int hg) {
        engine = std::make_unique<recording_engine>(100, 100);
        view_of(*engine).view_1d.image_width = wg;
        view_of(*engine).view_1d.image_height = hg;
        build_graticule(*engine);
        width = wg;
    }
    bool on(int x, int y) const {
        const uint8_t* p = &engine->view().graticule_image[(size_t(y) * size_t(width) + size_t(x)) * 4];
        if (p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255)
            return true;
        EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) << x << ", " << y;
        return false;
    }
    std::unique_ptr<recording_engine> engine;
    int width = 0;
};

TEST_F(Graticule, TenByEightDivisionsWithDotsAndCentreTicks) {
    build(100, 80);
    for (int y = 0; y < 80; ++y) {
        EXPECT_TRUE(on(0, y) && on(50, y) && on(99, y)) << "solid columns, row " << y;
        EXPECT_EQ(on(7, y), y == 0 || y == 40 || y == 79) << "only the solid rows are full, row " << y;
    }
    // Division line (row 10): a dot at every fifth of a division, 2 pixels apart, and the
    // tick across the vertical centre line.
    EXPECT_TRUE(on(2, 10) && on(4, 10) && on(98, 10));
    EXPECT_FALSE(on(3, 10));
    EXPECT_TRUE(on(49, 10) && on(51, 10) && on(52, 10));
    EXPECT_FALSE(on(53, 10));
    // A fifth of a division up (row 2): dots of the vertical division lines and the tick.
    EXPECT_TRUE(on(10, 2) && on(90, 2) && on(48, 2));
    EXPECT_FALSE(on(2, 2) || on(11, 2));
    // Between them nothing but the solid columns.
    EXPECT_FALSE(on(10, 3) || on(48, 3));
    // The centre band: dots at every fifth across the horizontal centre line, no centre tick.
    for (int y : {38, 39, 41, 42}) {
        EXPECT_TRUE(on(2, y) && on(48, y)) << y;
        EXPECT_FALSE(on(3, y) || on(49, y)) << y;
    }
}

TEST_F(Graticule, NarrowGraticulesHaveFewerDotsAndNoCentreTicks) {
    build(5, 80);
    EXPECT_FALSE(on(1, 10) || on(3, 10)) << "no centre tick 5 pixels wide or narrower";
    EXPECT_TRUE(on(0, 10) && on(2, 10) && on(4, 10));
    build(20, 80);
    // Twenty dots at most, at round(0.4 j): 0 to 8, then the centre tick 8 to 12.
    for (int x = 0; x <= 12; ++x)
        EXPECT_TRUE(on(x, 10)) << x;
    EXPECT_FALSE(on(13, 10) || on(18, 10));
}

TEST_F(Graticule, LargerGraphPixelsKeepTheScreenResolution) {
    recording_engine e(801, 601);
    e.set_1d_graph_pixel_size(2);
    e.update_layout(801, 601);
    EXPECT_EQ(e.view().graticule_image.size(), size_t(2 * 392) * size_t(2 * 292) * 4);
}

// ---------------------------------------------------------------------------------------

TEST(ScaleTexts, PerDivisionTexts) {
    const std::pair<std::string, std::string> cases[] = {
        {horizontal_division_text(0.01, "s"), "1ms"},
        {horizontal_division_text(5, "s"), "500ms"},
        {horizontal_division_text(10000, "s"), "1Ks"},
        {horizontal_division_text(20, "s"), "2s"},
        {horizontal_division_text(1e-8, "s"), "1ns"},
        {horizontal_division_text(1e19, "s"), "1E18s"},
        {vertical_division_text(8000, "V"), "1000V  "},
        {vertical_division_text(16000, "V"), "2KV  "},
        {vertical_division_text(8, "V"), "1V  "},
        {vertical_division_text(0.8, "V"), "100mV  "},
        {vertical_division_text(8e6, "V"), "1000KV  "},
        // Values that never reach 1 to 1000 end the scaling instead of looping.
        {horizontal_division_text(std::numeric_limits<double>::infinity(), "s"), "infs"},
        {horizontal_division_text(std::numeric_limits<double>::quiet_NaN(), "s"), "nans"},
        {horizontal_division_text(0, "s"), "0s"},
        {vertical_division_text(5e-324, "V"), "0V  "},
    };
    for (const auto& [got, expected] : cases)
        EXPECT_EQ(got, expected);
}

TEST(ColourBar, NumbersAndCornerText) {
    struct bar_case {
        double min, max;
        std::vector<std::string> texts;
        std::string corner;
    };
    const bar_case cases[] = {
        {0, 1, {"0.00", "0.25", "0.50", "0.75", "1.00"}, ""},
        {0, 10000, {"0.0", "2.5", "5.0", "7.5", "10.0"}, "*E3"},
        {100, 101, {"0.00", "0.25", "0.50", "0.75", "1.00"}, " +100.00*E0"},
        {-1, 1, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}, ""},
        {5, 5, {"5", "5", "5", "5", "5"}, ""},
    };
    for (const auto& c : cases) {
        DisplayConfig_2d config{};
        config.colormapMinLimit = c.min;
        config.colormapMaxLimit = c.max;
        const auto values = colour_bar_values(config);
        ASSERT_EQ(values.size(), 5u);
        EXPECT_DOUBLE_EQ(values[0], c.min);
        EXPECT_DOUBLE_EQ(values[4], c.max);
        const auto numbers = colour_bar_number_texts(values);
        EXPECT_EQ(numbers.texts, c.texts) << c.min << " to " << c.max;
        EXPECT_EQ(corner_text(numbers.offset, numbers.multiplier, numbers.digits), c.corner) << c.min;
    }
    // A range beyond a double's reach still gives five texts.
    DisplayConfig_2d huge{};
    huge.colormapMinLimit = -1e308;
    huge.colormapMaxLimit = 1e308;
    EXPECT_EQ(colour_bar_number_texts(colour_bar_values(huge)).texts.size(), 5u);
}

// ---------------------------------------------------------------------------------------
// Slider and cursors, drawn into a window.

class SliderAndCursors : public compose_fixture {
  protected:
    // 512 x 256 pixels: one pixel is 1/256 by 1/128, so edges and cursor positions below are
    // exact binary fractions.
    void SetUp() override { open(512, 256); }

    // One trace of `count` samples at one sample per unit, and a horizontal window.
    void show(int32_t count, double range, double centre, bool oscilloscope) {
        samples.assign(size_t(count), 0.0);
        if (oscilloscope) {
            engine->setDisplayType(displayType::ONE_DIMENSIONAL);
            engine->set_display_1d_oscilloscope(true);
        }
        DisplayConfig_1d config = engine->view().config_1d;
        config.horizontalRange_displayUnits = range;
        config.horizontalCenter_displayUnits = centre;
        config.axisRefreshMode = refresh_mode::never;
        engine->setDisplayConfig(config);
        engine->setBufferData(trace_of(samples, 0, {1, 1, 0}, "trace"));
        frame();
    }

    double px() const { return pixel_width_ndc(engine->view().view_1d); }
    double py() const { return pixel_height_ndc(engine->view().view_1d); }

    std::vector<double> samples;
};

TEST_F(SliderAndCursors, ARecordInsideTheViewGivesAFullWidthBar) {
    show(500, 1000, 500, true);
    const auto& s = engine->slider();
    EXPECT_DOUBLE_EQ(s.bar_box[0], engine->view().view_1d.left);
    EXPECT_NEAR(s.bar_box[2], image_right_1d(*engine), 1e-12);
    // Its centre line c = 14 + 7 + 5 pixels below the data area, the bar 4 + 1 above and 4 below.
    EXPECT_NEAR((engine->view().view_1d.bottom - s.bar_box[3]) / py(), 22, 1e-9);
    EXPECT_NEAR((engine->view().view_1d.bottom - s.bar_box[1]) / py(), 31, 1e-9);
    EXPECT_NEAR((s.left_tick_box[2] - s.left_tick_box[0]) / px(), 6, 1e-9);
    EXPECT_NEAR(s.right_tick_box[0], image_right_1d(*engine), 1e-12);
}

TEST_F(SliderAndCursors, ARecordOfWhichATenthIsVisibleGivesATenthOfTheBar) {
    show(10000, 1000, 5000, true);
    const auto& s = engine->slider();
    const double l = engine->view().view_1d.left, rt = image_right_1d(*engine);
    EXPECT_NEAR(s.bar_box[0], l + 0.45 * (rt - l), 1e-12);
    EXPECT_NEAR(s.bar_box[2] - s.bar_box[0], std::ceil(0.1 * (rt - l) / px()) * px(), 1e-12);
}

TEST_F(SliderAndCursors, ATinyVisiblePartStillGivesTwelvePixels) {
    show(1000000, 1000, 500000, true);
    const auto& s = engine->slider();
    EXPECT_NEAR((s.bar_box[2] - s.bar_box[0]) / px(), 12, 1e-9);
}

TEST_F(SliderAndCursors, TheProbeNamesTheSliderParts) {
    show(500, 1000, 500, true);
    const auto& s = engine->slider();
    auto probe_at = [&](const double(&box)[4]) {
        const view_state& v = engine->view().view_1d;
        const double nx = (box[0] + box[2]) / 2, ny = (box[1] + box[3]) / 2;
        return std::string(
            engine->probe_display(int32_t(std::lround((nx + 1) * v.width / 2)) + engine->view().viewport_x,
                                  int32_t(std::lround((ny + 1) * v.height / 2)) + engine->view().viewport_y));
    };
    EXPECT_EQ(probe_at(s.bar_box), "slider");
    EXPECT_EQ(probe_at(s.left_tick_box), "left_slider_tick");
    EXPECT_EQ(probe_at(s.right_tick_box), "right_slider_tick");
}

TEST_F(SliderAndCursors, AnOverriddenSpanWithoutSamplesKeepsTheBarAndLeavesOutTheRecord) {
    show(500, 1000, 500, true);
    engine->override_slider_span(0, 0, 0); // no extent: NaN ends
    view_of(*engine).view_1d.static_redraw = 3;
    frame();
    const auto& s = engine->slider();
    for (double v : s.bar_box)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_DOUBLE_EQ(s.bar_box[0], engine->view().view_1d.left);
}

TEST_F(SliderAndCursors, OutsideOscilloscopeModeThereIsNoSlider) {
    show(500, 1000, 500, false);
    EXPECT_EQ(engine->slider().bar_box[0], -1);
    EXPECT_EQ(engine->slider().bar_box[2], -1);
}

TEST_F(SliderAndCursors, CursorLinesHandlesAndEdgeArrows) {
    // The image is w x h pixels (its left edge follows the width of the axis numbers); one
    // display unit per pixel across.
    show(100, 100, 50, false);
    const int w = engine->view().view_1d.image_width, h = engine->view().view_1d.image_height;
    show(w, w, w / 2.0, false);
    ASSERT_EQ(engine->view().view_1d.image_width, w);
    const double l = engine->view().view_1d.left, b = engine->view().view_1d.bottom;
    const double rt = image_right_1d(*engine), tt = image_top_1d(*engine);
    const int left_px = int(std::lround((l + 1) / px())), bottom_px = int(std::lround((b + 1) / py()));
    const double middle = w / 2.0;
    engine->add_cursor_line(cursor_of(cursor_axis::vertical_line, middle, {0, 1, 0}, "middle"));
    engine->add_cursor_line(cursor_of(cursor_axis::vertical_line, 0, {0, 1, 0}, "left edge"));
    engine->add_cursor_line(cursor_of(cursor_axis::vertical_line, w - 1, {0, 1, 0}, "right")); // one pixel inside
    paintCursor top = cursor_of(cursor_axis::horizontal_line, 1, {1, 0, 1}, "top");
    top.verticalRange = 2;
    engine->add_cursor_line(top);
    engine->add_cursor_line(cursor_of(cursor_axis::horizontal_line, -0.5, {1, 0, 1}, "bottom edge"));
    engine->add_cursor_line(cursor_of(cursor_axis::horizontal_line, 0.25, {1, 0, 1}, "inside"));
    frame();
    ASSERT_DOUBLE_EQ((rt - l) / px(), w);
    ASSERT_DOUBLE_EQ((tt - b) / py(), h);
    // A handle box in pixels from the image's bottom left corner.
    auto box = [&](const char* name) {
        for (const auto& c : engine->cursors().records)
            if (c.name == cursor_key(name))
                return std::vector<double>{(c.handle_box[0] - l) / px(), (c.handle_box[1] - b) / py(),
                                           (c.handle_box[2] - l) / px(), (c.handle_box[3] - b) / py()};
        ADD_FAILURE() << name;
        return std::vector<double>(4, 0);
    };
    using testing::DoubleNear;
    using testing::ElementsAre;
    auto near = [](double a, double b, double c, double d) {
        return ElementsAre(DoubleNear(a, 1e-9), DoubleNear(b, 1e-9), DoubleNear(c, 1e-9), DoubleNear(d, 1e-9));
    };
    // Handle 10 pixels high and 5 to each side, hanging from the bottom edge at the middle.
    EXPECT_THAT(box("middle"), near(middle - 5, -10, middle + 5, 0));
    // At the edges: arrows under the corners, and no line.
    EXPECT_THAT(box("left edge"), near(0, -10, 10, 0));
    EXPECT_THAT(box("right"), near(w - 10, -10, w, 0));
    EXPECT_THAT(box("top"), near(-10, h - 10, 0, h));
    EXPECT_THAT(box("bottom edge"), near(-10, 0, 0, 10));
    EXPECT_THAT(box("inside"), near(-10, h * 0.75 - 5, 0, h * 0.75 + 5));

    // The middle line is dashed in green across the image: 21 dashes and 20 gaps. The
    // cursors on the edges draw no line.
    auto green_in_column = [&](int x) {
        int green = 0;
        for (int y = window->height() - bottom_px - h; y < window->height() - bottom_px; ++y) // the image's rows
            green += pixel(x, y) == qRgb(0, 255, 0);
        return green;
    };
    const int middle_column = left_px + int(std::floor(middle));
    EXPECT_GT(green_in_column(middle_column), h / 3);
    EXPECT_LT(green_in_column(middle_column), h);
    EXPECT_EQ(green_in_column(left_px + 1), 0);
    EXPECT_EQ(green_in_column(left_px + w - 2), 0);

    // The probe names a cursor by its handle, which hangs below the data area.
    EXPECT_STREQ(engine->probe_display(middle_column, bottom_px - 5), "middle");
    EXPECT_STREQ(engine->probe_display(left_px + 2, bottom_px - 5), "left edge");
}

TEST_F(SliderAndCursors, OscilloscopeCursorsFollowTheTraces) {
    show(500, 1000, 500, true);
    ASSERT_GE(engine->cursors().records.size(), 2u);
    const auto& t0 = engine->cursors().records[engine->cursors().records.size() - 2];
    const auto& own = engine->cursors().records.back();
    EXPECT_EQ(t0.name, cursor_key("T0_CURSOR"));
    EXPECT_EQ(t0.cursor.axis, cursor_axis::vertical_line);
    EXPECT_TRUE(t0.cursor.showHandle);
    EXPECT_FALSE(t0.cursor.showLine);
    EXPECT_FALSE(t0.cursor.showLabel);
    EXPECT_EQ(own.name, cursor_key("BUFFER_ID_0_CURSOR"));
    EXPECT_EQ(own.cursor.axis, cursor_axis::horizontal_line);
    EXPECT_TRUE(own.cursor.showHandle);
    EXPECT_FALSE(own.cursor.showLine);
    EXPECT_TRUE(own.cursor.showLabel);
    EXPECT_EQ(own.color_bytes[0], 255);
    EXPECT_EQ(own.color_bytes[2], 0);
    // Another frame replaces them rather than adding more.
    const size_t count = engine->cursors().records.size();
    frame();
    EXPECT_EQ(engine->cursors().records.size(), count);
}

TEST_F(SliderAndCursors, ALongTraceTagWidensTheMarginAndIsDrawnWhole) {
    // The trace lies a quarter of the range above its zero level, clear of its tag's rows.
    const char* label = "A rather long channel name";
    engine->setDisplayType(displayType::ONE_DIMENSIONAL);
    engine->set_display_1d_oscilloscope(true);
    DisplayConfig_1d config = engine->view().config_1d;
    config.horizontalRange_displayUnits = 100;
    config.horizontalCenter_displayUnits = 50;
    config.axisRefreshMode = refresh_mode::never;
    config.verticalAxisLabel = "Volts";
    engine->setDisplayConfig(config);
    samples.assign(100, engine->view().config_1d.verticalScale[0].verticalRange_displayUnits / 4);
    engine->setBufferData(trace_of(samples, 0, {1, 1, 0}, label));
    frame();

    const double width = text_width(*engine, engine->view().view_1d, label, engine->texts().number_text_size) / px();
    ASSERT_GT(width, 38) << "the tag must be wider than an oscilloscope's usual room for it";
    // The oscilloscope's view is letterboxed: its left edge is the viewport's.
    const int view_left_px = engine->view().viewport_x;
    const int left_px = view_left_px + int(std::lround((engine->view().view_1d.left + 1) / px()));
    const auto& own = engine->cursors().records.back();
    const int row = window->height() - int(std::lround(((own.handle_box[1] + own.handle_box[3]) / 2 + 1) / py()));
    const QImage image = back_buffer();
    int leftmost = image.width(), rightmost = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = row - 9; y <= row + 9; ++y) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 100 && qGreen(p) > 100 && qBlue(p) < 80) {
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
            }
        }
    EXPECT_GE(leftmost, view_left_px + 1) << "the tag reaches the view's left edge";
    EXPECT_GE(rightmost - leftmost + 1, width - 2) << "the tag is cut";
    // The whole tag and its handle stand in the margin, clear of the vertical label (14 pixels
    // wide, one pixel from the edge, then a pixel of space) and of the data image drawn over
    // each frame.
    EXPECT_GE(leftmost, view_left_px + 1 + 14 + 1) << "the tag runs over the vertical label";
    EXPECT_LE(rightmost, left_px) << "the tag reaches into the data area";
}

TEST(CursorsOfBuffers, NamesContainingABuffersCursorNameFindThatBuffer) {
    std::vector<paintBuffer_1d> buffers(3);
    buffers[0].bufferID = 11;
    buffers[1].bufferID = 3;
    buffers[2].bufferID = 1;
    cursor_record c;
    c.name = cursor_key("my BUFFER_ID_3_CURSOR tag");
    EXPECT_EQ(find_buffer_of_cursor(buffers, c) - buffers.begin(), 1);
    c.name = cursor_key("BUFFER_ID_11_CURSOR");
    EXPECT_EQ(find_buffer_of_cursor(buffers, c) - buffers.begin(), 0) << "id 1 is not part of id 11";
    c.name = cursor_key("BUFFER_ID_7_CURSOR");
    EXPECT_EQ(find_buffer_of_cursor(buffers, c), buffers.end());

    std::vector<cursor_record> cursors(2);
    cursors[0].name = cursor_key("BUFFER_ID_11_CURSOR");
    cursors[1].name = cursor_key("BUFFER_ID_1_CURSOR");
    EXPECT_EQ(find_cursor_of_buffer(cursors, 1) - cursors.begin(), 1);
    EXPECT_EQ(find_cursor_of_buffer(cursors, 2), cursors.end());
}

} // namespace
