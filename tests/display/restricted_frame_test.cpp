// Frames that redraw only the rows their traces change: a display on the CPU back end, driven
// through a sequence of frames (traces that move, shrink, appear and go, cursors, the legend, the
// banner, a white background, the plain graph, persistence, a resize), shows after every update
// exactly the picture it shows when every frame is drawn whole from textures uploaded whole (a
// reference that shares neither shortcut); and the frames between the changes are in fact drawn
// restricted, over fewer rows than the window has, their image written straight into the back
// buffer; a frame of the image drawn before draws nothing.
#include "compose_fixture.h"
#include "cpu_display_fixture.h"
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "display/korvel_display.h"
#include "engine_recording_backend.h"
#include "platform/d3d11/faults.h"
#include "platform/d3d11/window.h"
#include "window_traces.h"

#include <QGuiApplication>
#include <QImage>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

class RestrictedFrame : public engine_test::cpu_display_test {};

// A sine of `amplitude` volts, `periods` periods over the record, shifted by `phase`.
std::vector<int16_t> restricted_sine(double amplitude, double periods, double phase, double offset = 0) {
    std::vector<int16_t> samples(1500);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = 2 * std::numbers::pi * periods * double(i) / double(samples.size()) + phase;
        samples[i] = int16_t(std::lround((amplitude * std::sin(t) + offset) * 32768));
    }
    return samples;
}

// One step of the sequence: what changes before the frame, by name.
struct restricted_step {
    std::string what;
    std::function<void(KorvelDisplay&)> change;
};

// Runs every step (each followed by a few frames of traces that keep moving) and returns the
// window's picture after every update.
std::vector<QImage> run_restricted_sequence(const std::vector<restricted_step>& steps) {
    QWindow window;
    window.resize(320, 200);
    window.show();
    QGuiApplication::processEvents();
    d3d11::set_active_window(&window);
    std::vector<QImage> pictures;
    {
        KorvelDisplay display(320, 200, rendererBackend::CPU, 0);
        display.setDisplayType(displayType::ONE_DIMENSIONAL);
        display.onResize(320, 200);
        DisplayConfig_1d config = display.getDisplayConfig_1d();
        config.horizontalRange_displayUnits = 1.5e-3; // the record, 1,500 samples at 1 MS/s
        config.horizontalCenter_displayUnits = 0.75e-3;
        config.axisRefreshMode = refresh_mode::never; // the scale stays as set
        for (auto& scale : config.verticalScale)
            scale = {2.0, 0};
        display.setDisplayConfig(config);
        std::vector<std::vector<int16_t>> held; // the samples of the buffers handed over
        double phase = 0;
        for (const restricted_step& step : steps) {
            step.change(display);
            for (int frame = 0; frame < 4; ++frame) {
                // The trace moves along and up and down: rows it left are rows that change.
                phase += 0.15;
                held.push_back(restricted_sine(0.3, 3, phase, 0.3 + 0.15 * std::sin(phase * 7)));
                display.setBufferData(window_traces::trace(held.back(), 0, 1.0f, 0.85f, 0.1f, "A"));
                display.paint();
                display.paintSynchronize();
                display.update();
                pictures.push_back(d3d11::capture_client_area(&window));
            }
        }
    }
    return pictures;
}

TEST_F(RestrictedFrame, EveryPictureIsThatOfWholeFramesAndTheQuietFramesAreDrawnInFewerRows) {
    std::vector<std::vector<int16_t>> second; // kept alive for the frames that show it
    const std::vector<restricted_step> steps = {
        {"one trace", [](KorvelDisplay&) {}},
        {"a second trace",
         [&](KorvelDisplay& d) {
             second.push_back(restricted_sine(0.1, 7, 0, -0.5));
             d.setBufferData(window_traces::trace(second.back(), 1, 0.2f, 0.8f, 1.0f, "B"));
         }},
        {"the second trace moves and grows",
         [&](KorvelDisplay& d) {
             second.push_back(restricted_sine(0.25, 5, 1, -0.4));
             d.setBufferData(window_traces::trace(second.back(), 1, 0.2f, 0.8f, 1.0f, "B"));
         }},
        {"the second trace shrinks",
         [&](KorvelDisplay& d) {
             second.push_back(restricted_sine(0.05, 5, 1, -0.6));
             d.setBufferData(window_traces::trace(second.back(), 1, 0.2f, 0.8f, 1.0f, "B"));
         }},
        {"a vertical cursor",
         [](KorvelDisplay& d) {
             d.add_cursor_line(compose_test::cursor_of(cursor_axis::vertical_line, 0.0005, {0.2f, 1, 0.2f}, "V"));
         }},
        {"the cursor moves",
         [](KorvelDisplay& d) {
             d.add_cursor_line(compose_test::cursor_of(cursor_axis::vertical_line, 0.0009, {0.2f, 1, 0.2f}, "V"));
         }},
        {"the cursor goes", [](KorvelDisplay& d) { d.clear_cursor_line("V"); }},
        {"the legend", [](KorvelDisplay& d) { d.legend_set_state(true); }},
        {"the banner", [](KorvelDisplay& d) { d.overflow_warning_set_state(true); }},
        {"no banner", [](KorvelDisplay& d) { d.overflow_warning_set_state(false); }},
        {"a white background", [](KorvelDisplay& d) { d.set_white_background(true); }},
        {"black again", [](KorvelDisplay& d) { d.set_white_background(false); }},
        {"the plain graph", [](KorvelDisplay& d) { d.set_display_1d_oscilloscope(false); }},
        {"the oscilloscope", [](KorvelDisplay& d) { d.set_display_1d_oscilloscope(true); }},
        {"persistence", [](KorvelDisplay& d) { d.set_persistence(0.6f); }},
        {"no persistence", [](KorvelDisplay& d) { d.set_persistence(0); }},
        {"a resize", [](KorvelDisplay& d) { d.onResize(300, 180); }},
    };

    displayRenderer::allow_restricted_frames(false);
    displayRenderer::force_whole_uploads(true);
    const uint64_t presents_before = displayRenderer::restricted_presents();
    const uint64_t direct_before = displayRenderer::images_written_into_back_buffer();
    const std::vector<QImage> whole = run_restricted_sequence(steps);
    EXPECT_EQ(displayRenderer::restricted_presents(), presents_before) << "switched off, nothing is restricted";
    EXPECT_EQ(displayRenderer::images_written_into_back_buffer(), direct_before)
        << "whole frames draw the image from its texture";

    second.clear();
    displayRenderer::force_whole_uploads(false);
    displayRenderer::allow_restricted_frames(true);
    const uint64_t restricted_before = displayRenderer::restricted_presents();
    const uint64_t rows_before = displayRenderer::restricted_present_rows();
    const uint64_t written_before = displayRenderer::images_written_into_back_buffer();
    const std::vector<QImage> restricted = run_restricted_sequence(steps);
    const uint64_t restricted_frames = displayRenderer::restricted_presents() - restricted_before;
    const uint64_t restricted_rows = displayRenderer::restricted_present_rows() - rows_before;
    // The image of a restricted frame, drawn one texel to a pixel, goes from the back end's rows
    // straight into the back buffer: it is not taken into its texture first.
    EXPECT_GE(displayRenderer::images_written_into_back_buffer() - written_before, restricted_frames);

    ASSERT_EQ(restricted.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        ASSERT_FALSE(whole[i].isNull());
        EXPECT_TRUE(restricted[i] == whole[i]) << "frame " << i % 4 << " after \"" << steps[i / 4].what << "\"";
    }
    // Most steps leave three of their four frames to repeat the one before but for the traces.
    EXPECT_GE(restricted_frames, steps.size());
    EXPECT_LT(double(restricted_rows) / double(restricted_frames), 200.0 * 0.8)
        << "a restricted frame draws the rows of its traces, not the window's";
}

} // namespace

namespace {

// A frame whose image is the one of the frame before (nothing painted since) draws and presents
// nothing: no row is drawn, none is compared, and the window keeps its picture.
TEST_F(RestrictedFrame, AFrameOfTheSameImageDrawsNothing) {
    QWindow window;
    window.resize(320, 200);
    window.show();
    QGuiApplication::processEvents();
    d3d11::set_active_window(&window);
    KorvelDisplay display(320, 200, rendererBackend::CPU, 0);
    display.setDisplayType(displayType::ONE_DIMENSIONAL);
    display.onResize(320, 200);
    const std::vector<int16_t> samples = restricted_sine(0.3, 3, 0.5);
    display.setBufferData(window_traces::trace(samples, 0, 1.0f, 0.85f, 0.1f, "A"));
    // Past the frames that draw the static layer, and one more with the trace as it is.
    for (int frame = 0; frame < 5; ++frame) {
        display.paint();
        display.paintSynchronize();
        display.update();
    }
    const QImage shown = d3d11::capture_client_area(&window);
    const uint64_t presents = displayRenderer::restricted_presents();
    const uint64_t rows = displayRenderer::restricted_present_rows();
    const uint64_t compared = d3d11::testing::compared_rows();
    display.paintSynchronize(); // a frame asked for, nothing new painted: the same image
    display.update();
    EXPECT_GE(displayRenderer::restricted_presents(), presents + 1);
    EXPECT_EQ(displayRenderer::restricted_present_rows(), rows) << "no row drawn";
    EXPECT_EQ(d3d11::testing::compared_rows(), compared) << "no row compared";
    EXPECT_TRUE(d3d11::capture_client_area(&window) == shown);
}

} // namespace
