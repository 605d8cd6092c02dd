// A display window on the OpenCL back end beside one on the CPU back end, both drawing the
// same two traces for real: their screenshots must be the same picture, the scene being one
// where both back ends' rules give every pixel the same value (which the test checks with
// the two rule painters at the windows' image size).
//
// Under a real X server:
//
//     xvfb-run -a -s "-screen 0 1600x900x24" env QT_QPA_PLATFORM=xcb PELORIN_OPENCL_DEVICE_TYPE=cpu
//         PELORIN_WINDOW_PICTURE=/tmp/opencl-window.png
//         <build>/bin/display_backends_opencl_tests --gtest_filter=OpenclWindow.*
//
// writes the two windows side by side, the OpenCL one on the right.
#include "opencl_scene_support.h"

#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "display/qkd_window_dx11.h"
#include "model/notifier.h"
#include "platform/d3d11/window.h"
#include "tests/display/window_traces.h"
#include "tests/support/hang_bound.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class graph_window : public QKDWindow_DX11 {
  public:
    graph_window(rendererBackend backend, QWidget* parent) : QKDWindow_DX11(0, backend, 0, parent) {
        m_graph_type = Graph_type(0);
    }
    void take_screenshot_() override {}
};

class OpenclWindow : public backend_test::logged_test {
  protected:
    void SetUp() override {
        logged_test::SetUp();
        opencl_test::use_cpu_device();
        set_device_probes({[] { return 0; }, ocl::opencl_device_supported});
        register_display_backend(rendererBackend::CPU,
                                 [this](rendererBackend, int32_t width, int32_t height, uint32_t) {
                                     auto made = std::make_unique<displayEngine_cpu>(
                                         std::make_unique<device_frame_renderer>(), width, height);
                                     cpu_engine = made.get();
                                     return std::unique_ptr<displayEngine>(std::move(made));
                                 });
        register_opencl_display_backend([] { return std::make_unique<device_frame_renderer>(); });
    }
    void TearDown() override {
        notifier::instance().clear();
        register_display_backend(rendererBackend::CPU, {});
        register_display_backend(rendererBackend::OPENCL, {});
        set_device_probes({});
        logged_test::TearDown();
    }
    displayEngine* cpu_engine = nullptr;
};

// Two traces of 60 samples, 40 a period.
paintBuffer_1d wave(const std::vector<int16_t>& samples, uint8_t id, std::array<float, 3> colour, const char* label) {
    return window_traces::trace(samples, id, colour[0], colour[1], colour[2], label);
}

std::array<float, 3> level_colour(int r, int g, int b) {
    auto level = [](int k) {
        float f = float(k) / 255.0f;
        while (f * 255.0f < float(k))
            f = std::nextafter(f, 2.0f);
        return f;
    };
    return {level(r), level(g), level(b)};
}

} // namespace

TEST_F(OpenclWindow, TwoTracesOnOpenclLookExactlyAsOnTheCpu) {
    QWidget tab;
    auto* layout = new QHBoxLayout(&tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* on_cpu = new graph_window(rendererBackend::CPU, &tab);
    auto* on_opencl = new graph_window(rendererBackend::OPENCL, &tab);
    layout->addWidget(QWidget::createWindowContainer(on_cpu, &tab));
    layout->addWidget(QWidget::createWindowContainer(on_opencl, &tab));

    const window_traces::sine_traces waves(60, 40);
    const paintBuffer_1d a = wave(waves.sine, 0, level_colour(255, 217, 26), "Channel A");
    const paintBuffer_1d b = wave(waves.cosine, 1, level_colour(26, 230, 255), "Channel B");
    DisplayConfig_1d config{};
    for (graph_window* w : {on_cpu, on_opencl}) {
        config = w->getDisplayConfig_1d();
        config.title = "Channel A and B";
        config.horizontalAxisLabel = "Time";
        config.verticalAxisLabel = "Voltage";
        config.horizontalRange_displayUnits = 62e-6;
        config.horizontalCenter_displayUnits = 30e-6;
        config.axisRefreshMode = 0;
        for (auto& scale : config.verticalScale)
            scale = {1.6, 0};
        config.verticalScale[0] = {1.6, -0.25};
        config.verticalScale[1] = {1.6, 0.4};
        w->setDisplayConfig(config);
        w->legend_set_state(true);
        w->set_units("V", "s");
        w->setBuffer(a);
        w->setBuffer(b);
    }
    tab.resize(1200, 420);
    tab.show();
    // At least 700 ms of frames (pacing on purpose: both engines settle), then until both took
    // the traces.
    for (int waited = 0; waited < hang_bound::ms; waited += 100) {
        QTest::qWait(100);
        if (waited >= 700 && on_cpu->is_data_consumed(const_cast<int16_t*>(waves.sine.data())) &&
            on_opencl->is_data_consumed(const_cast<int16_t*>(waves.sine.data())))
            break;
    }
    // Further frames: the OpenCL window shows a paint one update after its read-back (pacing on
    // purpose: what is compared below is the engines' state, not a picture to wait for).
    QTest::qWait(300);
    ASSERT_TRUE(on_cpu->is_init() && on_opencl->is_init());
    EXPECT_TRUE(errors().empty()) << errors().front();

    // The scene is one where the two rule sets agree on every pixel of the trace image.
    ASSERT_NE(cpu_engine, nullptr);
    const int32_t width = cpu_engine->view().view_1d.image_width, height = cpu_engine->view().view_1d.image_height;
    ASSERT_GT(width, 100);
    {
        cl_rules::painter rules(width, height);
        reference::painter cpu_rules(width, height);
        const DisplayConfig_1d shown = cpu_engine->view().config_1d;
        const std::vector<paintBuffer_1d> traces{a, b};
        for (size_t i = 0; i < traces.size(); ++i) {
            const auto& codes = i == 0 ? waves.sine : waves.cosine;
            rules.paint(std::vector<float>(codes.begin(), codes.end()), shown, traces[i], i == 0, i == 1, nullptr);
            cpu_rules.paint(std::vector<double>(codes.begin(), codes.end()), shown, traces[i], i == 0, i == 1,
                            nullptr);
        }
        ASSERT_EQ(rules.bytes, cpu_rules.bytes()) << "the scene touches a rule difference";
    }

    const QImage left = d3d11::capture_client_area(on_cpu).convertToFormat(QImage::Format_RGB32);
    const QImage right = d3d11::capture_client_area(on_opencl).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(left.isNull());
    ASSERT_EQ(left.size(), right.size());
    int differing = 0, lit = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x) {
            differing += left.pixel(x, y) != right.pixel(x, y);
            const QColor c = right.pixelColor(x, y);
            lit += c.red() > 200 && c.green() > 180 && c.blue() < 60;
        }
    EXPECT_EQ(differing, 0) << "of " << left.width() * left.height() << " pixels";
    EXPECT_GT(lit, 300) << "the yellow trace shows on the OpenCL window";

    const QByteArray out = qgetenv("PELORIN_WINDOW_PICTURE");
    if (out.isEmpty())
        return;
    QImage picture;
    if (QGuiApplication::platformName() == "xcb") {
        picture = tab.screen()->grabWindow(tab.winId()).toImage();
    } else {
        picture = QImage(left.width() + right.width(), left.height(), QImage::Format_RGB32);
        QPainter painter(&picture);
        painter.drawImage(0, 0, left);
        painter.drawImage(left.width(), 0, right);
    }
    EXPECT_TRUE(picture.save(QString::fromLocal8Bit(out), "PNG")) << out.constData();
}
