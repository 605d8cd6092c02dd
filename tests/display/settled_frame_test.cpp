// A display at rest: once an update composes the same bytes as the one before it, the updates
// after it present the frame as it is (nothing composed, nothing written into the window) until
// something is handed over or the back end publishes a new image; the picture stays the one that
// composing would give.
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "display/korvel_display.h"
#include "engine_recording_backend.h"
#include "platform/d3d11/faults.h"
#include "platform/d3d11/window.h"
#include "window_traces.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

class SettledFrame : public engine_test::logged_test {
  protected:
    void SetUp() override {
        logged_test::SetUp();
        set_device_probes({[] { return 0; }, [](uint32_t) { return false; }});
        set_engine_constructor([this](rendererBackend, int32_t width, int32_t height, uint32_t) {
            auto made = std::make_unique<displayEngine_cpu>(std::make_unique<device_frame_renderer>(), width, height);
            engine = made.get();
            return std::unique_ptr<displayEngine>(std::move(made));
        });
        window.resize(200, 120);
        window.show();
        QGuiApplication::processEvents();
        d3d11::set_active_window(&window);
        display = std::make_unique<KorvelDisplay>(200, 120, rendererBackend::CPU, 0);
        display->setDisplayType(displayType::ONE_DIMENSIONAL);
        display->onResize(200, 120);
        display->setBufferData(window_traces::trace(waves.sine, 0, 1.0f, 0.85f, 0.1f, "A"));
        display->paint();
        display->paintSynchronize();
    }
    void TearDown() override {
        display.reset();
        set_engine_constructor({});
        set_device_probes({});
        logged_test::TearDown();
    }

    // How often the back buffer was drawn into so far.
    uint64_t back_buffer_writes() const {
        auto& renderer = static_cast<device_frame_renderer*>(engine->renderer())->renderer;
        d3d11::ref<d3d11::texture2d> buffer;
        EXPECT_EQ(renderer.swap_chain()->get_buffer(0, &buffer), d3d11::s_ok);
        return buffer->writes();
    }
    // Updates until one draws nothing into the back buffer (at most 10).
    bool settle() {
        for (int i = 0; i < 10; ++i) {
            const uint64_t before = back_buffer_writes();
            display->update();
            if (back_buffer_writes() == before)
                return true;
        }
        return false;
    }

    window_traces::sine_traces waves;
    QWindow window;
    displayEngine_cpu* engine = nullptr;
    std::unique_ptr<KorvelDisplay> display;
};

TEST_F(SettledFrame, UpdatesAtRestComposeNothingAndWriteNothingIntoTheWindow) {
    ASSERT_TRUE(settle());
    const QImage settled = d3d11::capture_client_area(&window);
    const auto flushes = d3d11::testing::flushes_of(&window);
    const int presents = d3d11::testing::call_count("present");
    const uint64_t writes = back_buffer_writes();
    for (int i = 0; i < 5; ++i)
        display->update();
    EXPECT_EQ(d3d11::testing::call_count("present"), presents + 5) << "every update still presents";
    EXPECT_EQ(back_buffer_writes(), writes);
    EXPECT_EQ(d3d11::testing::flushes_of(&window).flushes, flushes.flushes);
    EXPECT_EQ(d3d11::capture_client_area(&window), settled);

    // A call that changes nothing shown makes the next update compose: the same bytes come out.
    display->set_log_x_axis(false);
    display->update();
    EXPECT_GT(back_buffer_writes(), writes);
    EXPECT_EQ(d3d11::testing::flushes_of(&window).flushes, flushes.flushes);
    EXPECT_EQ(d3d11::capture_client_area(&window), settled);
}

TEST_F(SettledFrame, WhatIsHandedOverOrPaintedAfterwardsIsShown) {
    ASSERT_TRUE(settle());
    const QImage plain = d3d11::capture_client_area(&window);
    const auto flushes = d3d11::testing::flushes_of(&window).flushes;

    display->set_white_background(true);
    display->update();
    EXPECT_GT(d3d11::testing::flushes_of(&window).flushes, flushes);
    ASSERT_TRUE(settle());
    const QImage white = d3d11::capture_client_area(&window);
    EXPECT_NE(white, plain);

    // A new image from the back end's worker, with nothing handed over after the paint's calls.
    const auto before_paint = d3d11::testing::flushes_of(&window).flushes;
    display->setBufferData(window_traces::trace(waves.cosine, 0, 1.0f, 0.85f, 0.1f, "A"));
    display->paint();
    display->update();                       // may come before the worker publishes
    while (!engine->queued_paints().empty()) // no call handed over from here on
        std::this_thread::yield();
    ASSERT_TRUE(settle());
    EXPECT_GT(d3d11::testing::flushes_of(&window).flushes, before_paint);
    EXPECT_NE(d3d11::capture_client_area(&window), white);
}

} // namespace
