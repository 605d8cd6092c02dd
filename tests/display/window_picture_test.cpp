// The display windows on the CPU back end, drawing for real: a time-domain window with two
// sine traces beside an image window, as a graph tab shows them.
//
// The first test checks that what reaches the screen looks like an oscilloscope screen: the
// traces in their colours across the data area, the image in its colour map, the frame around
// them; the second, that a window fed frames faster than it ticks ends showing the last one.
// With PELORIN_WINDOW_PICTURE set to a file name it also writes the picture there; the
// reference picture of the README is made this way under a real X server:
//
//     xvfb-run -a -s "-screen 0 1600x900x24" env QT_QPA_PLATFORM=xcb
//         PELORIN_WINDOW_PICTURE=resources/screenshots/display-window.png
//         <build>/bin/display_tests --gtest_filter=WindowPicture.*
//
// (resources/screenshots/make-display-window-picture.sh does exactly that.) Under X the
// picture is the server's own copy of the window; elsewhere it is put together from what
// each display window presented.
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "display/qkd_window_dx11.h"
#include "engine_recording_backend.h"
#include "model/notifier.h"
#include "platform/d3d11/window.h"
#include "tests/support/hang_bound.h"
#include "tests/support/steady_picture.h"
#include "window_traces.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>
#include <vector>

namespace {

class graph_window : public QKDWindow_DX11 {
  public:
    graph_window(int32_t graph_type, QWidget* parent) : QKDWindow_DX11(0, rendererBackend::CPU, 0, parent) {
        m_graph_type = Graph_type(graph_type);
    }
    void take_screenshot_() override {}
};

class WindowPicture : public engine_test::logged_test {
  protected:
    void SetUp() override {
        logged_test::SetUp();
        set_device_probes({[] { return 0; }, [](uint32_t) { return false; }});
        register_cpu_display_backend([] { return std::make_unique<device_frame_renderer>(); });
    }
    void TearDown() override {
        notifier::instance().clear();
        register_display_backend(rendererBackend::CPU, {});
        set_device_probes({});
        logged_test::TearDown();
    }
};

using window_traces::sine_traces;
using window_traces::trace;

// A spectrogram-like image: a line that wanders across the frequencies over time, over a
// faint floor.
std::vector<float> spectrogram(int32_t lines, int32_t samples) {
    std::vector<float> image(size_t(lines) * size_t(samples));
    for (int32_t l = 0; l < lines; ++l) {
        const double peak = samples * (0.5 + 0.3 * std::sin(l / 25.0));
        for (int32_t s = 0; s < samples; ++s) {
            const double d = (s - peak) / 12.0;
            const double harmonic = (s - peak / 2) / 6.0;
            image[size_t(l) * size_t(samples) + size_t(s)] =
                float(std::exp(-d * d) + 0.35 * std::exp(-harmonic * harmonic) + 0.08 * (1 + std::sin(s * 0.7 + l)));
        }
    }
    return image;
}

// What the window shows, in device pixels.
QImage shown(QWindow& window) {
    return d3d11::capture_client_area(&window).convertToFormat(QImage::Format_RGB32);
}

// A sine and a cosine of 2,000 samples, shifted by `shift` of a period.
window_traces::sine_traces shifted_traces(double shift) {
    window_traces::sine_traces waves;
    for (size_t i = 0; i < waves.sine.size(); ++i) {
        const double phase = 2 * std::numbers::pi * (double(i) / 1000 + shift);
        waves.sine[i] = int16_t(std::lround(0.45 * 32768 * std::sin(phase)));
        waves.cosine[i] = int16_t(std::lround(0.2 * 32768 * std::cos(phase)));
    }
    return waves;
}

void hand_traces(graph_window& window, const window_traces::sine_traces& waves) {
    window.setBuffer(window_traces::trace(waves.sine, 0, 1.0f, 0.85f, 0.1f, "A"));
    window.setBuffer(window_traces::trace(waves.cosine, 1, 0.1f, 0.9f, 1.0f, "B"));
}

} // namespace

TEST_F(WindowPicture, ATraceWindowAndAnImageWindowDrawLikeAnOscilloscope) {
    QWidget tab;
    tab.setWindowTitle("Pelorin display windows");
    auto* layout = new QHBoxLayout(&tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The windows are owned by their containers, as in a dock widget.
    auto* traces = new graph_window(0, &tab);
    auto* image = new graph_window(2, &tab);
    layout->addWidget(QWidget::createWindowContainer(traces, &tab));
    layout->addWidget(QWidget::createWindowContainer(image, &tab));

    const sine_traces waves;
    traces->set_display_1d_oscilloscope(true);
    DisplayConfig_1d c1 = traces->getDisplayConfig_1d();
    c1.title = "Channel A and B";
    c1.horizontalAxisLabel = "Time";
    c1.verticalAxisLabel = "Voltage";
    c1.horizontalRange_displayUnits = 2e-3;
    c1.horizontalCenter_displayUnits = 1e-3;
    // Each trace has a scale of its own: channel A in the upper part, channel B below it.
    for (auto& scale : c1.verticalScale)
        scale = {1.6, 0};
    c1.verticalScale[0] = {1.6, -0.25};
    c1.verticalScale[1] = {1.6, 0.4};
    traces->setDisplayConfig(c1);
    traces->legend_set_state(true);
    traces->set_units("V", "s");
    traces->setBuffer(trace(waves.sine, 0, 1.0f, 0.85f, 0.1f, "Channel A"));
    traces->setBuffer(trace(waves.cosine, 1, 0.1f, 0.9f, 1.0f, "Channel B"));

    const int32_t lines = 240, samples = 320;
    const std::vector<float> pixels = spectrogram(lines, samples);
    image->setDisplayType(displayType::TWO_DIMENSIONAL);
    DisplayConfig_2d c2 = image->getDisplayConfig_2d();
    c2.title = "Spectrogram";
    c2.horizontalAxisLabel = "Frequency";
    c2.verticalAxisLabel = "Time";
    c2.colormap = colormapId::INFERNO;
    c2.colormapMinLimit = 0;
    c2.colormapMaxLimit = 1.2;
    c2.aspectRatio = aspect_ratio::automatic;
    image->setDisplayConfig(c2);
    image->legend_set_state(true);
    paintBuffer_2d b{};
    b.data = pixels.data();
    b.dataType = bufferDataType::FLOAT;
    b.dataLocation = data_location::host;
    b.lineCount = lines;
    b.samplesPerLine = samples;
    b.lineStride = samples;
    b.sampleStride = 1;
    b.pixelHeight = 1;
    b.pixelWidth = 1;
    image->setBuffer(b);

    tab.resize(1280, 480);
    tab.show();
    // The 33 ms timers paint and present; the CPU back end paints on its own thread.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return traces->is_data_consumed(const_cast<int16_t*>(waves.sine.data())) &&
                   image->is_data_consumed(const_cast<float*>(pixels.data()));
        },
        hang_bound::ms));
    steady_picture::wait_steady([&] { return shown(*traces); });
    steady_picture::wait_steady([&] { return shown(*image); });
    ASSERT_TRUE(traces->is_init() && image->is_init());
    EXPECT_TRUE(errors().empty()) << errors().front();

    const QImage left = shown(*traces), right = shown(*image);
    ASSERT_FALSE(left.isNull());
    ASSERT_FALSE(right.isNull());

    // The traces: both colours, in many columns across the data area.
    std::set<int> yellow_columns, cyan_columns;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x) {
            const QColor c = left.pixelColor(x, y);
            if (c.red() > 180 && c.green() > 150 && c.blue() < 90)
                yellow_columns.insert(x);
            if (c.red() < 90 && c.green() > 150 && c.blue() > 180)
                cyan_columns.insert(x);
        }
    EXPECT_GT(yellow_columns.size(), size_t(left.width() / 2)) << "the sine trace crosses the data area";
    EXPECT_GT(cyan_columns.size(), size_t(left.width() / 2)) << "the cosine trace crosses the data area";
    // The frame is mostly dark, with the grid and texts in grey or white.
    size_t dark = 0, light = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x) {
            const QColor c = left.pixelColor(x, y);
            dark += c.lightness() < 40;
            light += c.red() > 100 && std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12;
        }
    EXPECT_GT(dark, size_t(left.width()) * size_t(left.height()) / 2);
    EXPECT_GT(light, 500u) << "grid, axis numbers and texts";

    // The image: many colours of the colour map.
    std::set<QRgb> colours;
    for (int y = 0; y < right.height(); y += 2)
        for (int x = 0; x < right.width(); x += 2)
            colours.insert(right.pixel(x, y));
    EXPECT_GT(colours.size(), 200u);

    const QByteArray out = qgetenv("PELORIN_WINDOW_PICTURE");
    if (out.isEmpty())
        return;
    QImage picture;
    if (QGuiApplication::platformName() == "xcb") {
        // The X server's own copy of the tab, both windows in it.
        picture = tab.screen()->grabWindow(tab.winId()).toImage();
    } else {
        picture = QImage(left.width() + right.width(), std::max(left.height(), right.height()), QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        painter.drawImage(0, 0, left);
        painter.drawImage(left.width(), 0, right);
    }
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(QString::fromLocal8Bit(out), "PNG")) << out.constData();
}

// Fed frames faster than its 33 ms ticks take them, as a display pass feeds it while an
// acquisition runs, a window gives the frames it skips back and, once the feeding stops,
// shows the last frame fed, exactly as a window fed that frame alone shows it.
TEST_F(WindowPicture, AWindowFedFasterThanItTicksEndsShowingTheLastFrameFed) {
    std::vector<window_traces::sine_traces> frames;
    for (int k = 0; k < 60; ++k)
        frames.push_back(shifted_traces(k / 60.0));

    graph_window fed(0, nullptr), alone(0, nullptr);
    for (graph_window* window : {&fed, &alone}) {
        DisplayConfig_1d config = window->getDisplayConfig_1d();
        config.horizontalRange_displayUnits = 2e-3;
        config.horizontalCenter_displayUnits = 1e-3;
        config.axisRefreshMode = refresh_mode::never;
        for (auto& scale : config.verticalScale)
            scale = {1.2, 0};
        window->setDisplayConfig(config);
        window->resize(400, 260);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    hand_traces(alone, frames.back());

    // As a display pass: both traces of a frame, then a paint, and a caller asking whether the
    // frame is consumed yet (asking paints nothing held back); the window's ticks come between the
    // frames, about one for every ten.
    const uint64_t painted_before = displayEngine_cpu::frames_painted();
    for (const auto& frame : frames) {
        hand_traces(fed, frame);
        fed.paint();
        (void)fed.is_data_consumed(const_cast<int16_t*>(frame.sine.data()));
        QTest::qWait(3);
    }
    const QImage expected = steady_picture::wait_steady([&] { return shown(alone); });
    ASSERT_TRUE(steady_picture::drawn(expected));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(fed) == expected; }, hang_bound::ms))
        << "the window fed 60 frames does not show the last of them";
    // The painter publishes a frame's picture as it finishes the frame's last trace and gives
    // that trace's samples back just after, so a tick between the two may already show the
    // picture: every frame's samples come back, but not always before the picture shows.
    const auto all_given_back = [&] {
        return std::all_of(frames.begin(), frames.end(), [&](const window_traces::sine_traces& frame) {
            return fed.is_data_consumed(const_cast<int16_t*>(frame.sine.data())) &&
                   fed.is_data_consumed(const_cast<int16_t*>(frame.cosine.data()));
        });
    };
    EXPECT_TRUE(QTest::qWaitFor(all_given_back, hang_bound::ms)) << "a frame's samples are held for good";
    for (const auto& frame : frames) {
        EXPECT_TRUE(fed.is_data_consumed(const_cast<int16_t*>(frame.sine.data())));
        EXPECT_TRUE(fed.is_data_consumed(const_cast<int16_t*>(frame.cosine.data())));
    }
    EXPECT_TRUE(errors().empty()) << errors().front();
    // How many frames were painted depends on how the ticks fell; said, not checked.
    std::printf("  60 frames fed, %llu painted (both windows)\n",
                (unsigned long long)(displayEngine_cpu::frames_painted() - painted_before));
}
