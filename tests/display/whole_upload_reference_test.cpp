// The picture a display leaves after a sequence of frames is the picture of its last frame alone.
//
// A display on the CPU back end is shown a sequence of frames (a trace that jumps, a sine that
// shrinks, a trace that goes, a cursor that moves, a 2-D image beside a trace) the way the program
// shows them: each frame's image uploaded only where it changed, the quiet frames drawn only where
// their traces changed. Its picture is then compared pixel for pixel with that of a fresh window
// given only the last frame, whose renderer uploads every texture whole and draws every frame
// whole: a reference that shares none of the shortcuts, so that a texel or a pixel the shortcuts
// leave stale (a ghost of a trace that is no longer there) shows as a difference.
//
// With PELORIN_TEST_KEEP_FILES set, both pictures of every case are written there.
#include "compose_fixture.h"
#include "cpu_display_fixture.h"
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "display/korvel_display.h"
#include "display/renderer.h"
#include "engine_recording_backend.h"
#include "platform/d3d11/window.h"
#include "tests/support/keep_files.h"
#include "window_traces.h"

#include <QGuiApplication>
#include <QImage>
#include <QWindow>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

class WholeUploadReference : public engine_test::cpu_display_test {};

constexpr int whole_reference_width = 320;
constexpr int whole_reference_height = 200;
constexpr size_t whole_reference_samples = 1500; // the record: 1.5 ms at 1 MS/s

// `amplitude` volts of a sine of `periods` periods over the record, shifted by `phase`, about
// `offset` volts.
std::vector<int16_t> whole_reference_sine(double amplitude, double periods, double phase, double offset) {
    std::vector<int16_t> samples(whole_reference_samples);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = 2 * std::numbers::pi * periods * double(i) / double(samples.size()) + phase;
        samples[i] = int16_t(std::lround((amplitude * std::sin(t) + offset) * 32768));
    }
    return samples;
}

// A flat line at `volts`.
std::vector<int16_t> whole_reference_level(double volts) {
    return std::vector<int16_t>(whole_reference_samples, int16_t(std::lround(volts * 32768)));
}

// A 64 × 48 image of a bright band across the lines at `place` (0 to 1) of the samples.
std::vector<float> whole_reference_band(double place) {
    constexpr int32_t lines = 48, samples = 64;
    std::vector<float> image(size_t(lines) * samples);
    for (int32_t l = 0; l < lines; ++l)
        for (int32_t s = 0; s < samples; ++s) {
            const double d = (s - place * samples) / 4.0;
            image[size_t(l) * samples + size_t(s)] = float(std::exp(-d * d) + 0.1 * (l % 8) / 8.0);
        }
    return image;
}

// What one frame shows: its traces (trace k has id k), a vertical cursor, and the image of the
// 2-D display beside it (none: no 2-D display).
struct whole_reference_frame {
    std::vector<std::vector<int16_t>> traces;
    std::optional<double> cursor; // seconds
    std::vector<float> image;
};

struct whole_reference_case {
    const char* name;
    std::vector<whole_reference_frame> frames;
};

// The frames of a case: `before` once, then `after` four times (the picture settles: the static
// layer is drawn in three frames, the fourth is a quiet one).
std::vector<whole_reference_frame> whole_reference_change(const whole_reference_frame& before,
                                                          const whole_reference_frame& after) {
    std::vector<whole_reference_frame> frames(5, after);
    frames.front() = before;
    return frames;
}

// The pictures of the 1-D window and, when the frames have an image, the 2-D window.
struct whole_reference_pictures {
    QImage traces, image;
};

// Shows the frames in order, each painted and presented once, and captures the windows after
// the last.
whole_reference_pictures whole_reference_show(const std::vector<whole_reference_frame>& frames) {
    const bool with_image = !frames.back().image.empty();
    QWindow traces_window;
    traces_window.resize(whole_reference_width, whole_reference_height);
    traces_window.show();
    QWindow image_window;
    if (with_image) {
        image_window.setPosition(whole_reference_width, 0);
        image_window.resize(whole_reference_width, whole_reference_height);
        image_window.show();
    }
    QGuiApplication::processEvents();
    whole_reference_pictures pictures;
    {
        d3d11::set_active_window(&traces_window);
        KorvelDisplay traces(whole_reference_width, whole_reference_height, rendererBackend::CPU, 0);
        traces.setDisplayType(displayType::ONE_DIMENSIONAL);
        traces.onResize(whole_reference_width, whole_reference_height);
        DisplayConfig_1d config = traces.getDisplayConfig_1d();
        config.horizontalRange_displayUnits = 1.5e-3;
        config.horizontalCenter_displayUnits = 0.75e-3;
        config.axisRefreshMode = refresh_mode::never; // the scale stays as set
        for (auto& scale : config.verticalScale)
            scale = {2.0, 0};
        traces.setDisplayConfig(config);

        std::unique_ptr<KorvelDisplay> image;
        if (with_image) {
            d3d11::set_active_window(&image_window);
            image =
                std::make_unique<KorvelDisplay>(whole_reference_width, whole_reference_height, rendererBackend::CPU, 0);
            image->setDisplayType(displayType::TWO_DIMENSIONAL);
            image->onResize(whole_reference_width, whole_reference_height);
            DisplayConfig_2d config_2d = image->getDisplayConfig_2d();
            config_2d.colormap = colormapId::INFERNO;
            config_2d.colormapMinLimit = 0;
            config_2d.colormapMaxLimit = 1.2;
            config_2d.gridRefreshMode = refresh_mode::never;
            image->setDisplayConfig(config_2d);
        }

        constexpr float trace_colours[][3] = {{1.0f, 0.85f, 0.1f}, {0.2f, 0.8f, 1.0f}};
        constexpr const char* trace_labels[] = {"A", "B"};
        size_t shown_traces = 0;
        bool cursor_shown = false;
        for (const whole_reference_frame& frame : frames) {
            for (size_t k = 0; k < frame.traces.size(); ++k)
                traces.setBufferData(window_traces::trace(frame.traces[k], uint8_t(k), trace_colours[k][0],
                                                          trace_colours[k][1], trace_colours[k][2], trace_labels[k]));
            for (size_t k = frame.traces.size(); k < shown_traces; ++k)
                traces.clearBufferData(uint8_t(k));
            shown_traces = frame.traces.size();
            if (frame.cursor)
                traces.add_cursor_line(
                    compose_test::cursor_of(cursor_axis::vertical_line, *frame.cursor, {0.2f, 1.0f, 0.2f}, "V"));
            else if (cursor_shown)
                traces.clear_cursor_line("V");
            cursor_shown = frame.cursor.has_value();
            traces.paint();
            traces.paintSynchronize();
            traces.update();
            if (image) {
                image->setBufferData(engine_test::image(frame.image.data(), 48, 64, bufferDataType::FLOAT));
                image->paint();
                image->paintSynchronize();
                image->update();
            }
        }
        pictures.traces = d3d11::capture_client_area(&traces_window).convertToFormat(QImage::Format_RGB32);
        if (image)
            pictures.image = d3d11::capture_client_area(&image_window).convertToFormat(QImage::Format_RGB32);
    }
    return pictures;
}

// What differs between the shown picture and the reference, in words, or nothing.
std::string whole_reference_stale(const QImage& shown, const QImage& reference) {
    if (shown.size() != reference.size())
        return fmt::format("a picture of {}x{} where the reference is {}x{}", shown.width(), shown.height(),
                           reference.width(), reference.height());
    size_t stale = 0;
    int first_x = -1, first_y = -1;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != reference.pixel(x, y) && stale++ == 0) {
                first_x = x;
                first_y = y;
            }
    if (stale == 0)
        return {};
    return fmt::format("{} stale pixels of {} (the first at ({}, {}) shows #{:06x} where the last frame uploaded "
                       "whole shows #{:06x})",
                       stale, size_t(shown.width()) * size_t(shown.height()), first_x, first_y,
                       shown.pixel(first_x, first_y) & 0xFFFFFFu, reference.pixel(first_x, first_y) & 0xFFFFFFu);
}

void whole_reference_keep(const QImage& picture, const std::string& name) {
    if (!picture.isNull() && keep_files::folder())
        picture.save(QString::fromStdString(keep_files::path_for(name, {}).string()));
}

TEST_F(WholeUploadReference, AfterEverySequenceThePictureIsThatOfTheLastFrameAlone) {
    const auto sine = [](double amplitude, double phase = 0) { return whole_reference_sine(amplitude, 3, phase, 0); };
    const auto frame = [](std::vector<std::vector<int16_t>> traces, std::optional<double> cursor = {},
                          std::vector<float> image = {}) {
        return whole_reference_frame{std::move(traces), cursor, std::move(image)};
    };
    const auto level = whole_reference_level;
    const whole_reference_case cases[] = {
        {"a_trace_that_jumps", whole_reference_change(frame({level(0.5)}), frame({level(-0.5)}))},
        {"a_sine_that_shrinks", whole_reference_change(frame({sine(0.8)}), frame({sine(0.1)}))},
        {"a_trace_that_goes",
         whole_reference_change(frame({sine(0.3), whole_reference_sine(0.2, 7, 0, -0.5)}), frame({sine(0.3)}))},
        {"a_trace_that_moves_every_frame",
         {frame({sine(0.4, 0.0)}), frame({sine(0.4, 0.7)}), frame({sine(0.4, 1.4)}), frame({sine(0.4, 2.1)}),
          frame({sine(0.4, 2.8)})}},
        {"a_cursor_that_moves", whole_reference_change(frame({level(0.5)}, 0.3e-3), frame({level(-0.5)}, 1.1e-3))},
        {"a_cursor_that_goes", whole_reference_change(frame({sine(0.3)}, 0.6e-3), frame({sine(0.3)}))},
        {"an_image_beside_a_trace", whole_reference_change(frame({level(0.5)}, {}, whole_reference_band(0.2)),
                                                           frame({level(-0.5)}, {}, whole_reference_band(0.8)))},
    };
    for (const whole_reference_case& c : cases) {
        // The program's way: only what changed uploaded, the quiet frames drawn restricted.
        displayRenderer::force_whole_uploads(false);
        displayRenderer::allow_restricted_frames(true);
        const whole_reference_pictures shown = whole_reference_show(c.frames);
        // The reference: a fresh window given the last frame only, everything uploaded and drawn
        // whole (as often as the sequence shows it at its end, so that the static layer is the same).
        displayRenderer::force_whole_uploads(true);
        displayRenderer::allow_restricted_frames(false);
        const std::vector<whole_reference_frame> last(4, c.frames.back());
        const whole_reference_pictures reference = whole_reference_show(last);

        whole_reference_keep(shown.traces, fmt::format("whole-upload-{}-shown.png", c.name));
        whole_reference_keep(reference.traces, fmt::format("whole-upload-{}-reference.png", c.name));
        whole_reference_keep(shown.image, fmt::format("whole-upload-{}-image-shown.png", c.name));
        whole_reference_keep(reference.image, fmt::format("whole-upload-{}-image-reference.png", c.name));
        ASSERT_FALSE(reference.traces.isNull()) << c.name;
        EXPECT_EQ(whole_reference_stale(shown.traces, reference.traces), "") << c.name << ": the traces' window";
        if (!c.frames.back().image.empty()) {
            ASSERT_FALSE(reference.image.isNull()) << c.name;
            EXPECT_EQ(whole_reference_stale(shown.image, reference.image), "") << c.name << ": the image's window";
        }
    }
    EXPECT_TRUE(errors().empty()) << errors().front();
}

} // namespace
