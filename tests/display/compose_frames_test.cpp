// Composed frames compared with small reference pictures (tests/display/expected/compose_*.png,
// compared exactly: any change to a frame element shows), and the static layer: drawn in the
// three frames after a change and then kept by the back buffer.
#include "compose_fixture.h"
#include "engine_recording_backend.h"

#include "display/frame_layout.h"

#include <cmath>

using namespace compose_test;

namespace {

// Two traces over two periods, a sine and a ramp, 200 samples each.
struct trace_data {
    std::vector<double> sine, ramp;
    trace_data() {
        for (int k = 0; k < 200; ++k) {
            sine.push_back(0.8 * std::sin(k * 2 * M_PI / 100));
            ramp.push_back(-0.9 + 0.009 * (k % 100) * 2);
        }
    }
};

class ComposedFrames : public compose_fixture {
  protected:
    // A 1-D display of `width` x `height` with both traces over 0..200 s (or a window of them).
    void show_traces(int width, int height, double range, double centre, bool oscilloscope) {
        open(width, height);
        if (oscilloscope) {
            engine->setDisplayType(displayType::ONE_DIMENSIONAL);
            engine->set_display_1d_oscilloscope(true);
        }
        DisplayConfig_1d config = engine->view().config_1d;
        config.title = "Trace";
        config.horizontalAxisLabel = "Time (s)";
        config.verticalAxisLabel = "Volts";
        config.horizontalRange_displayUnits = range;
        config.horizontalCenter_displayUnits = centre;
        for (auto& scale : config.verticalScale)
            scale = {2, 0};
        config.axisRefreshMode = refresh_mode::never;
        engine->setDisplayConfig(config);
        engine->setBufferData(trace_of(data.sine, 0, {1, 0.85f, 0.2f}, "sine"));
        engine->setBufferData(trace_of(data.ramp, 1, {0.3f, 0.8f, 1}, "ramp"));
    }

    trace_data data;
};

TEST_F(ComposedFrames, A1dFrameWithGridAxesLegendBannerAndCursors) {
    show_traces(320, 240, 200, 100, false);
    engine->legend_set_state(true);
    engine->overflow_warning_set_state(true);
    engine->add_cursor_line(cursor_of(cursor_axis::vertical_line, 60, {0.2f, 1, 0.2f}, "A"));
    engine->add_cursor_line(cursor_of(cursor_axis::horizontal_line, 0.25, {1, 0.3f, 1}, "B"));
    frame();
    expect_matches_reference("compose_1d");
}

TEST_F(ComposedFrames, AnOscilloscopeFrameWithGraticuleScaleTextsSliderAndItsCursors) {
    // A 100 s window in the middle of the 200 s record: the slider shows half the record.
    show_traces(320, 256, 100, 100, true);
    frame();
    expect_matches_reference("compose_oscilloscope");
}

TEST_F(ComposedFrames, A2dFrameWithAxesNumbersColourBarAndBanner) {
    open(320, 240);
    std::vector<uint16_t> pixels;
    for (int line = 0; line < 24; ++line)
        for (int sample = 0; sample < 32; ++sample)
            pixels.push_back(uint16_t(40 * sample + 20 * line + 7 * ((line / 4 + sample / 4) % 2)));
    DisplayConfig_2d config = engine->view().config_2d;
    config.title = "Image";
    config.horizontalAxisLabel = "x (mm)";
    config.verticalAxisLabel = "y (mm)";
    config.colormap = colormapId::VIRIDIS;
    config.colormapMinLimit = 0;
    config.colormapMaxLimit = 1700;
    config.gridRefreshMode = refresh_mode::never;
    engine->setDisplayConfig(config);
    engine->legend_set_state(true);
    engine->overflow_warning_set_state(true);
    paintBuffer_2d b = engine_test::image(pixels.data(), 24, 32, bufferDataType::U16);
    b.pixelHeight = 0.25;
    b.pixelWidth = 0.25;
    engine->setBufferData(b);
    frame();
    expect_matches_reference("compose_2d");
}

TEST_F(ComposedFrames, OnAWhiteBackgroundTextsAndLinesAreBlack) {
    show_traces(320, 240, 200, 100, false);
    engine->set_white_background(true);
    engine->add_cursor_line(cursor_of(cursor_axis::vertical_line, 60, {0.2f, 0.6f, 0.2f}, "A"));
    frame();
    expect_matches_reference("compose_1d_white");
}

// ---------------------------------------------------------------------------------------

class StaticLayer : public ComposedFrames {
  protected:
    // Paints one pixel of the back buffer directly, as a stand-in for anything left there.
    void mark(int x, int y) {
        d3d11::ref<d3d11::texture2d> buffer;
        ASSERT_EQ(engine->renderer().swap_chain()->get_buffer(0, &buffer), d3d11::s_ok);
        uint8_t* p = buffer->data() + (size_t(y) * buffer->width() + size_t(x)) * 4;
        p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
    }
    bool marked(int x, int y) const { return pixel(x, y) == qRgb(255, 0, 0); }
};

TEST_F(StaticLayer, IsRedrawnInThreeFramesAfterAChangeAndThenKept) {
    show_traces(320, 240, 200, 100, false);
    // The first update lays out and presents twice, each a static frame.
    frame();
    EXPECT_EQ(engine->view().view_1d.static_redraw, 2);
    mark(1, 1); // in the margin, where only a clear reaches
    frame();
    EXPECT_EQ(engine->view().view_1d.static_redraw, 1);
    EXPECT_FALSE(marked(1, 1));
    mark(1, 1);
    frame(); // the third static frame clears too
    EXPECT_EQ(engine->view().view_1d.static_redraw, 0);
    EXPECT_FALSE(marked(1, 1));
    const QImage last_static = back_buffer();

    // Later frames draw only the dynamic layer: the margin keeps what it holds, texts and
    // numbers included, and the frame is the same as the last static one.
    mark(1, 1);
    frame();
    frame();
    EXPECT_TRUE(marked(1, 1));
    mark(1, 1); // restore for the comparison below
    QImage now = back_buffer();
    now.setPixel(1, 1, last_static.pixel(1, 1));
    EXPECT_EQ(now, last_static);

    // The data area is redrawn in every frame: a changed trace shows at once.
    for (auto& v : data.sine)
        v = -v;
    engine->setBufferData(trace_of(data.sine, 0, {1, 0.85f, 0.2f}, "sine"));
    frame();
    EXPECT_TRUE(marked(1, 1));
    EXPECT_NE(back_buffer(), last_static);

    // A change of the axes redraws the static layer again, three times.
    DisplayConfig_1d config = engine->view().config_1d;
    config.horizontalRange_displayUnits = 100;
    engine->setDisplayConfig(config);
    frame();
    EXPECT_FALSE(marked(1, 1));
    EXPECT_EQ(engine->view().view_1d.static_redraw, 2);
    frame();
    frame();
    EXPECT_EQ(engine->view().view_1d.static_redraw, 0);
    mark(1, 1);
    frame();
    EXPECT_TRUE(marked(1, 1));
}

TEST_F(StaticLayer, A2dFrameWithoutAnImageDrawsOnlyTheStaticLayer) {
    open(200, 150);
    DisplayConfig_2d config = engine->view().config_2d;
    config.title = "Nothing";
    config.gridRefreshMode = refresh_mode::never; // no autoscale owed, which would redraw every frame
    engine->setDisplayConfig(config);
    engine->setDisplayType(displayType::TWO_DIMENSIONAL);
    frame();
    frame();
    frame();
    EXPECT_EQ(engine->view().view_2d.static_redraw, 0);
    const QImage before = back_buffer();
    bool title = false;
    for (int x = 0; x < before.width(); ++x)
        for (int y = 0; y < 16; ++y)
            title = title || before.pixel(x, y) != qRgb(0, 0, 0);
    EXPECT_TRUE(title) << "the title is drawn";
    mark(100, 75); // inside the data area: nothing draws there without an image
    frame();
    EXPECT_TRUE(marked(100, 75));
}

} // namespace
