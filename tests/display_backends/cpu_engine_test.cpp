// The CPU engine: its slots, the worker thread and its two queues, failures inside a
// paint, stopping, idling, and its registration as the CPU back end.
#include "backend_test_support.h"

#include "display/backends/display_engine_cpu.h"
#include "display/engine_access.h"
#include "display/korvel_display.h"
#include "tests/support/hang_bound.h"

#include <gtest/gtest.h>

#include <time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <set>
#include <thread>

using namespace backend_test;
using namespace std::chrono_literals;

namespace {

// Records what the worker paints; holds it at every item until released, or slows it.
class watching_observer : public paint_observer {
  public:
    bool hold = false;
    std::chrono::milliseconds delay{0};
    bool fail = false;

    void painting(int dimensions, const void* data) override {
        std::unique_lock lock(m_mutex);
        m_seen.push_back({dimensions, data});
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !hold; });
        lock.unlock();
        if (delay.count())
            std::this_thread::sleep_for(delay);
        if (fail)
            throw std::runtime_error("boom");
    }
    void release() {
        std::lock_guard lock(m_mutex);
        hold = false;
        m_changed.notify_all();
    }
    void wait_for(size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_seen.size() >= count; });
    }
    std::vector<std::pair<int, const void*>> seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<int, const void*>> m_seen;
};

class CpuEngine : public logged_test {
  protected:
    std::shared_ptr<recording_renderer::log> calls = std::make_shared<recording_renderer::log>();
    // Declared before the engine, so that the engine (and its worker) goes first.
    watching_observer observer;
    std::unique_ptr<displayEngine_cpu> engine;

    void SetUp() override {
        logged_test::SetUp();
        engine = std::make_unique<displayEngine_cpu>(std::make_unique<recording_renderer>(calls), 64, 48);
    }
    void TearDown() override {
        observer.release();
        engine.reset();
        logged_test::TearDown();
    }

    // A 1-D display of one 16-sample trace, never autoscaled.
    void one_dimensional(const paintBuffer_1d& buffer) {
        engine->setDisplayType(displayType::ONE_DIMENSIONAL);
        engine->setBufferData(buffer);
        view_of(*engine).config_1d = config_1d(16, 40);
    }
    void two_dimensional(const paintBuffer_2d& buffer) {
        engine->setDisplayType(displayType::TWO_DIMENSIONAL);
        engine->setBufferData(buffer);
        view_of(*engine).config_2d = config_2d(0, 10, colormapId::MAGMA);
        view_of(*engine).config_2d.gridRefreshMode = refresh_mode::never;
    }
    // The 1-D image size the layout gave the engine's 64 × 48 window, in bytes.
    size_t image_1d_bytes() const {
        return size_t(engine->view().view_1d.image_width) * engine->view().view_1d.image_height * 4;
    }
    std::string error_text(const char* operation, const char* what) {
        return "ID" + std::to_string(engine->get_id()) + ". Error in " + operation + " : " + what;
    }
};

const std::vector<int16_t> ramp_samples = {0, 2, 4, 6, 8, 10, 12, 14, 12, 10, 8, 6, 4, 2, 0, -2};

} // namespace

TEST_F(CpuEngine, DescribesItselfAndPaintsAFrameAsThePainterDoes) {
    EXPECT_EQ(engine->engine_info(), "CPU;DirectX 11");
    EXPECT_EQ(engine->renderer_backend(), rendererBackend::CPU);
    paintBuffer_1d b = trace(ramp_samples.data(), 16, bufferDataType::S16, 7);
    b.red = 0.5f;
    one_dimensional(b);
    engine->paint();
    engine->paintSynchronize();
    EXPECT_TRUE(engine->is_data_consumed(ramp_samples.data()));
    const int32_t width = engine->view().view_1d.image_width, height = engine->view().view_1d.image_height;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    EXPECT_EQ(calls->all(), (std::vector<std::string>{"texture_1d " + size, "render_texture_1d " + size}));

    cpu_painter painter;
    std::vector<uint8_t> expected(image_1d_bytes());
    painter.paint_trace<int16_t>(expected, ramp_samples, width, height, engine->view().config_1d, b, true, true,
                                 nullptr);
    const std::vector<uint8_t> image = engine->latest_image_1d();
    EXPECT_EQ(image, expected);
    EXPECT_NE(std::count(image.begin(), image.end(), 255), 0);

    // The update hands the renderer that image.
    engine->update_1d();
    ASSERT_NE(host_image_of(*engine), nullptr);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), host_image_of(*engine)));
}

TEST_F(CpuEngine, PaintsEveryOneDimensionalItemBeforeTheNextTwoDimensionalOne) {
    // Both queues are filled while the worker is held at its first item.
    std::vector<std::vector<int16_t>> traces(3, ramp_samples);
    std::vector<std::vector<uint16_t>> images(3, std::vector<uint16_t>(12, 4));
    data_of(*engine).buffers_1d = {trace(traces[0].data(), 16, bufferDataType::S16)};
    data_of(*engine).buffers_2d = {image(images[0].data(), 3, 4, bufferDataType::U16)};
    view_of(*engine).config_1d = config_1d(16, 40);
    view_of(*engine).config_2d = config_2d(0, 10, colormapId::GRAY);
    view_of(*engine).config_2d.gridRefreshMode = refresh_mode::never;
    engine->paintData_2d(); // the image sizes are set before the worker is held
    engine->paintData_1d(0);
    engine->paintSynchronize();

    observer.hold = true;
    engine->set_paint_observer(&observer);
    engine->paintData_1d(0);
    observer.wait_for(1);
    for (int i = 1; i < 3; ++i) {
        data_of(*engine).buffers_2d[0].data = images[size_t(i)].data();
        engine->paintData_2d();
        data_of(*engine).buffers_1d[0].data = traces[size_t(i)].data();
        engine->paintData_1d(0);
    }
    EXPECT_FALSE(engine->is_data_consumed(traces[2].data()));
    EXPECT_FALSE(engine->is_data_consumed(images[1].data()));
    observer.release();
    engine->paintSynchronize();
    const std::vector<std::pair<int, const void*>> expected = {{1, traces[0].data()},
                                                               {1, traces[1].data()},
                                                               {1, traces[2].data()},
                                                               {2, images[1].data()},
                                                               {2, images[2].data()}};
    EXPECT_EQ(observer.seen(), expected);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(engine->is_data_consumed(traces[size_t(i)].data()));
        EXPECT_TRUE(engine->is_data_consumed(images[size_t(i)].data()));
    }
}

TEST_F(CpuEngine, AnItemThatCannotBePaintedIsReportedAndRemoved) {
    std::vector<int16_t> samples = ramp_samples;
    paintBuffer_1d bad = trace(samples.data(), 16, bufferDataType(12));
    one_dimensional(bad);
    engine->paint();
    engine->paintSynchronize();
    EXPECT_TRUE(engine->is_data_consumed(samples.data()));
    EXPECT_EQ(errors(), std::vector<std::string>{error_text("paintData_async", "invalid buffer data type.")});
    // Its frame still ends: the image is converted (empty, since nothing was drawn).
    EXPECT_EQ(engine->latest_image_1d(), std::vector<uint8_t>(image_1d_bytes(), 0));

    // An error raised inside a paint is reported, the item removed, and the worker goes on.
    observer.fail = true;
    engine->set_paint_observer(&observer);
    engine->setBufferData(trace(samples.data(), 16, bufferDataType::S16));
    engine->paint();
    engine->paintSynchronize();
    EXPECT_EQ(errors().back(), error_text("paintData_async", "boom"));
    observer.fail = false;
    engine->paint();
    engine->paintSynchronize();
    EXPECT_EQ(observer.seen().size(), 2u);
    EXPECT_NE(engine->latest_image_1d(), std::vector<uint8_t>(image_1d_bytes(), 0));

    // A 2-D image of an unknown type paints nothing, silently.
    const size_t reported = errors().size();
    std::vector<uint16_t> pixels(12, 3);
    two_dimensional(image(pixels.data(), 3, 4, bufferDataType(12)));
    engine->paint();
    engine->paintSynchronize();
    EXPECT_TRUE(engine->is_data_consumed(pixels.data()));
    EXPECT_EQ(errors().size(), reported);
    EXPECT_EQ(engine->latest_image_2d(), std::vector<uint8_t>(3 * 4 * 4, 0));
}

TEST_F(CpuEngine, RefusesBuffersItCannotReadBeforeQueueingThem) {
    const struct {
        int32_t location;
        bool null_data;
        const char* what;
    } cases[] = {{1, false, "invalid buffer data type."}, {0, true, "buffer without data."}};
    std::vector<int16_t> samples = ramp_samples;
    for (const auto& c : cases) {
        paintBuffer_1d b = trace(c.null_data ? nullptr : samples.data(), 16, bufferDataType::S16);
        b.dataLocation = c.location;
        one_dimensional(b);
        try {
            engine->paint();
            ADD_FAILURE() << "no error for " << c.what;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), error_text("paintData_1d", c.what));
        }
        EXPECT_TRUE(engine->queued_paints().empty());

        std::vector<uint16_t> pixels(12, 3);
        paintBuffer_2d p = image(c.null_data ? nullptr : pixels.data(), 3, 4, bufferDataType::U16);
        p.dataLocation = c.location;
        two_dimensional(p);
        try {
            engine->paint();
            ADD_FAILURE() << "no 2-D error for " << c.what;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), error_text("paintData_2d", c.what));
        }
        EXPECT_TRUE(engine->queued_paints().empty());
        engine->setDisplayType(displayType::NONE);
    }
}

TEST_F(CpuEngine, SettingsAreCheckedAndReachThePainter) {
    engine->set_line_width(3);
    engine->set_marker_size(2);
    try {
        engine->set_line_width(0);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), error_text("set_line_width", "invalid line width."));
    }
    try {
        engine->set_marker_size(-1);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), error_text("set_marker_size", "invalid marker size."));
    }
    EXPECT_EQ(engine->painter().line_width(), 3);
    EXPECT_EQ(engine->painter().marker_size(), 2);
    EXPECT_EQ(engine->view().marker_size, 2);

    // A white background: the renderer, the frame composition and the painter know.
    engine->set_white_background(true);
    EXPECT_TRUE(engine->view().white_background);
    EXPECT_EQ(calls->all().back(), "white_background 1");
    one_dimensional(trace(ramp_samples.data(), 16, bufferDataType::S16));
    engine->paint();
    engine->paintSynchronize();
    const std::vector<uint8_t> image = engine->latest_image_1d();
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 4), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST_F(CpuEngine, AnEmptyListPaintsATransparentImage) {
    one_dimensional(trace(ramp_samples.data(), 16, bufferDataType::S16, 9));
    engine->paint();
    engine->paintSynchronize();
    ASSERT_EQ(engine->painter().layers().size(), 1u);
    engine->clearBufferData(9);
    engine->paint();
    EXPECT_TRUE(engine->painter().layers().empty());
    EXPECT_EQ(engine->latest_image_1d(), std::vector<uint8_t>(image_1d_bytes(), 0));
}

TEST_F(CpuEngine, PaintsTheImageAsTheFillDoes) {
    std::vector<uint16_t> pixels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    two_dimensional(image(pixels.data(), 3, 4, bufferDataType::U16));
    view_of(*engine).config_2d.orientation = image_orientation::deg90;
    engine->paint();
    engine->paintSynchronize();
    EXPECT_EQ(calls->all().back(), "texture_2d 3x4");
    std::vector<uint8_t> expected(3 * 4 * 4);
    ASSERT_TRUE(fill_image_2d<uint16_t>(expected, 3, 4, engine->view().config_2d, engine->data().buffers_2d[0],
                                        engine->get_colormap(colormapId::MAGMA), pixels.data()));
    EXPECT_EQ(engine->latest_image_2d(), expected);
    engine->update_2d();
    ASSERT_NE(host_image_of(*engine), nullptr);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), host_image_of(*engine)));
}

TEST_F(CpuEngine, SynchronizingWaitsForThePaintInFlight) {
    one_dimensional(trace(ramp_samples.data(), 16, bufferDataType::S16));
    engine->paint();
    engine->paintSynchronize();
    observer.hold = true;
    engine->set_paint_observer(&observer);
    engine->paint();
    observer.wait_for(1);
    auto synchronized = std::async(std::launch::async, [&] { engine->paintSynchronize(); });
    // A fixed wait on purpose: the synchronization may not end within it.
    EXPECT_EQ(synchronized.wait_for(50ms), std::future_status::timeout);
    observer.release();
    EXPECT_EQ(synchronized.wait_for(hang_bound::bound), std::future_status::ready);
}

TEST_F(CpuEngine, StopsAfterThePaintInProgress) {
    one_dimensional(trace(ramp_samples.data(), 16, bufferDataType::S16));
    engine->paint();
    engine->paintSynchronize();
    observer.delay = 20ms;
    engine->set_paint_observer(&observer);
    for (int i = 0; i < 50; ++i)
        engine->paintData_1d(0);
    engine.reset();
    // Counted, not timed: waiting out the queue would have painted all 50 (20 ms each).
    EXPECT_LT(observer.seen().size(), 10u);
}

TEST_F(CpuEngine, SleepsWhileIdle) {
    timespec before{}, after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for(300ms);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double busy = double(after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) * 1e-9;
    EXPECT_LT(busy, 0.1);
}

// A display made very large and then small again holds what a display that was never larger
// holds: the images, the painter's layers and its composite of the large size are let go.
TEST_F(CpuEngine, ADisplayMadeSmallAgainLetsGoOfItsLargeImages) {
    const paintBuffer_1d b = trace(ramp_samples.data(), 16, bufferDataType::S16, 7);
    const auto paint_at = [&](displayEngine_cpu& e, int32_t width, int32_t height) {
        e.update_layout(width, height);
        e.request_relayout();
        e.paint();
        e.paintSynchronize();
    };
    one_dimensional(b);
    paint_at(*engine, 64, 48);
    const size_t small = engine->held_image_bytes();
    ASSERT_GT(small, 3 * image_1d_bytes()); // the three copies of the image, and the painter's own
    paint_at(*engine, 2400, 1800);
    const size_t large = engine->held_image_bytes();
    EXPECT_GT(large, 500 * small);
    paint_at(*engine, 64, 48);
    EXPECT_EQ(engine->held_image_bytes(), small);
    EXPECT_EQ(engine->latest_image_1d().size(), image_1d_bytes());
}

TEST_F(CpuEngine, IsTheRegisteredCpuBackEnd) {
    register_cpu_display_backend([this] { return std::make_unique<recording_renderer>(calls); });
    {
        KorvelDisplay display(64, 48, rendererBackend::CPU, 0);
        EXPECT_EQ(std::string(display.getDisplayEngineInfo()), "CPU;DirectX 11");
        EXPECT_EQ(display.getRendererBackend(), rendererBackend::CPU);
    }
    register_display_backend(rendererBackend::CPU, {});
    EXPECT_THROW(KorvelDisplay(64, 48, rendererBackend::CPU, 0), std::runtime_error);
}

namespace {

// A clock the test moves by hand, in whole milliseconds.
class hand_clock {
  public:
    displayEngine_cpu::time_point now() const {
        return displayEngine_cpu::time_point(std::chrono::milliseconds(m_ms.load()));
    }
    void set(int64_t ms) { m_ms.store(ms); }

  private:
    std::atomic<int64_t> m_ms{1000};
};

// Waits (bounded only against a hang) until `condition` holds.
template <typename Condition> bool eventually(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + hang_bound::bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The CPU engine on a clock of the test's, with frames of two traces each: frame k draws
// ramps of slope k + 1 and k + 2.
class PacedCpuEngine : public CpuEngine {
  protected:
    hand_clock clock;
    std::vector<std::array<std::vector<int16_t>, 2>> frames;

    void SetUp() override {
        logged_test::SetUp();
        engine = std::make_unique<displayEngine_cpu>(std::make_unique<recording_renderer>(calls), 64, 48,
                                                     [this] { return clock.now(); });
        for (int k = 0; k < 8; ++k) {
            std::array<std::vector<int16_t>, 2> frame;
            for (int t = 0; t < 2; ++t)
                for (int i = 0; i < 16; ++i)
                    frame[size_t(t)].push_back(int16_t((i - 8) * (k + t + 1) / 4));
            frames.push_back(std::move(frame));
        }
        engine->setDisplayType(displayType::ONE_DIMENSIONAL);
        engine->setBufferData(trace(frames[0][0].data(), 16, bufferDataType::S16, 1));
        engine->setBufferData(trace(frames[0][1].data(), 16, bufferDataType::S16, 2));
        view_of(*engine).config_1d = config_1d(16, 40);
        engine->paint();
        engine->paintSynchronize();
        engine->set_paint_observer(&observer);
    }
    void at(int64_t ms) {
        clock.set(ms);
        engine->pacing_clock_moved();
    }
    // A window's take of the image at `ms`.
    void take_at(int64_t ms) {
        at(ms);
        engine->update_1d();
    }
    // Hands frame k over, as a display pass does.
    void hand_over(size_t k) {
        data_of(*engine).buffers_1d[0].data = frames[k][0].data();
        data_of(*engine).buffers_1d[1].data = frames[k][1].data();
        engine->paint();
    }
    // Whether any paint of frame k is queued.
    bool queued(size_t k) const {
        return engine->queued_paints().contains(frames[k][0].data()) ||
               engine->queued_paints().contains(frames[k][1].data());
    }
    std::vector<std::pair<int, const void*>> painted(std::initializer_list<size_t> ks) const {
        std::vector<std::pair<int, const void*>> items;
        for (const size_t k : ks)
            for (int t = 0; t < 2; ++t)
                items.emplace_back(1, frames[k][size_t(t)].data());
        return items;
    }
    // The image of frame k alone, as the painter draws it.
    std::vector<uint8_t> image_of(size_t k) const {
        const int32_t width = engine->view().view_1d.image_width, height = engine->view().view_1d.image_height;
        cpu_painter painter;
        std::vector<uint8_t> image(image_1d_bytes());
        for (int t = 0; t < 2; ++t) {
            paintBuffer_1d b = engine->data().buffers_1d[size_t(t)];
            b.data = frames[k][size_t(t)].data();
            painter.paint_trace<int16_t>(image, frames[k][size_t(t)], width, height, engine->view().config_1d, b,
                                         t == 0, t == 1, nullptr);
        }
        return image;
    }
};

} // namespace

// Takes every 33 ms: a frame waits until half an interval before the next take (the hand clock
// makes the paints take no time) and a newer one replaces it; while the image painted for the
// next take still waits, a frame is for the take after it; once the window stops taking
// images, every frame is painted as it comes.
TEST_F(PacedCpuEngine, FramesBetweenTakesArePaintedOnceTheNewestShortlyBeforeTheNextTake) {
    take_at(1000);
    take_at(1033);
    at(1040);
    for (const size_t k : {1, 2, 3})
        hand_over(k);
    EXPECT_FALSE(queued(1));
    EXPECT_FALSE(queued(2));
    EXPECT_TRUE(queued(3));
    ASSERT_TRUE(eventually([&] { return engine->holding_frame(); }));
    EXPECT_TRUE(observer.seen().empty());

    at(1050);
    ASSERT_TRUE(eventually([&] { return !queued(3); }));
    EXPECT_EQ(observer.seen(), painted({3}));

    at(1051);
    hand_over(4);
    ASSERT_TRUE(eventually([&] { return engine->holding_frame(); }));
    take_at(1066);
    at(1083);
    ASSERT_TRUE(eventually([&] { return !queued(4); }));
    EXPECT_EQ(observer.seen(), painted({3, 4}));
    EXPECT_EQ(engine->latest_image_1d(), image_of(4));

    at(1066 + 101);
    hand_over(5);
    hand_over(6);
    ASSERT_TRUE(eventually([&] { return !queued(5) && !queued(6); }));
    EXPECT_EQ(observer.seen(), painted({3, 4, 5, 6}));
    EXPECT_EQ(engine->latest_image_1d(), image_of(6));
}

// A frame the worker has begun is painted whole; of those handed over meanwhile only the
// newest stays, for the next take.
TEST_F(PacedCpuEngine, AFrameBegunIsFinishedAndOnlyTheNewestBehindItStays) {
    take_at(1000);
    take_at(1033);
    at(1050);
    observer.hold = true;
    hand_over(1);
    observer.wait_for(1);
    hand_over(2);
    hand_over(3);
    EXPECT_TRUE(queued(1));
    EXPECT_FALSE(queued(2));
    EXPECT_TRUE(queued(3));
    observer.release();
    ASSERT_TRUE(eventually([&] { return !queued(1) && engine->holding_frame(); }));
    EXPECT_EQ(observer.seen(), painted({1}));
    EXPECT_TRUE(queued(3));
    take_at(1066);
    at(1083);
    ASSERT_TRUE(eventually([&] { return !queued(3); }));
    EXPECT_EQ(observer.seen(), painted({1, 3}));
    EXPECT_EQ(engine->latest_image_1d(), image_of(3));
}

// Whoever waits for the memory of a frame held back has it painted at once, without the clock
// moving on.
TEST_F(PacedCpuEngine, AFrameHeldBackIsPaintedAtOnceForWhoeverWaitsForIt) {
    const struct {
        const char* who;
        std::function<void(size_t k)> wait;
    } waiters[] = {
        {"paintSynchronize", [&](size_t) { engine->paintSynchronize(); }},
        {"memory about to be freed", [&](size_t k) { wait_until_no_paint_reads(frames[k][0].data(), 32); }},
        {"a window flushing, then asking until it is consumed",
         [&](size_t k) {
             engine->flush_paints();
             while (!engine->is_data_consumed(frames[k][1].data()))
                 std::this_thread::yield();
         }},
        {"a buffer cleared", [&](size_t) { engine->clearBufferData(2); }}, // the last: the trace goes
    };
    int64_t t = 1000;
    size_t k = 1;
    for (const auto& waiter : waiters) {
        SCOPED_TRACE(waiter.who);
        take_at(t);
        take_at(t + 33);
        at(t + 40);
        hand_over(k);
        ASSERT_TRUE(eventually([&] { return engine->holding_frame(); }));
        auto waited = std::async(std::launch::async, [&] { waiter.wait(k); });
        ASSERT_EQ(waited.wait_for(hang_bound::bound), std::future_status::ready);
        // The whole frame is painted, though a waiter may have waited for one trace of it.
        ASSERT_TRUE(eventually([&] { return !queued(k); }));
        const auto seen = observer.seen();
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(std::vector(seen.end() - 2, seen.end()), painted({k}));
        t += 1000;
        ++k;
    }
}

// Asking whether a frame is consumed only asks: a caller that keeps the queue full and asks after
// each frame leaves the frames paced. A flush has the frames queued before it painted at once,
// and those handed over after it are paced again.
TEST_F(PacedCpuEngine, AskingWhetherAFrameIsConsumedLeavesItHeld) {
    take_at(1000);
    take_at(1033);
    at(1040);
    hand_over(1);
    ASSERT_TRUE(eventually([&] { return engine->holding_frame(); }));
    for (int ask = 0; ask < 100; ++ask) {
        ASSERT_FALSE(engine->is_data_consumed(frames[1][0].data())) << "ask " << ask;
        ASSERT_FALSE(engine->is_data_consumed(frames[1][1].data())) << "ask " << ask;
    }
    hand_over(2);
    EXPECT_FALSE(queued(1));
    at(1049);
    ASSERT_TRUE(eventually([&] { return engine->holding_frame(); }));
    EXPECT_FALSE(engine->is_data_consumed(frames[2][0].data()));
    EXPECT_TRUE(observer.seen().empty());

    engine->flush_paints();
    ASSERT_TRUE(eventually([&] { return !queued(2); }));
    EXPECT_EQ(observer.seen(), painted({2}));
    // Frame 2's image waits for the next take: frame 3 is for the take after it.
    hand_over(3);
    ASSERT_TRUE(eventually([&] { return engine->holding_frame(); }));
    EXPECT_TRUE(queued(3));
    EXPECT_EQ(observer.seen(), painted({2}));
    at(1083);
    ASSERT_TRUE(eventually([&] { return !queued(3); }));
    EXPECT_EQ(observer.seen(), painted({2, 3}));
}

// Frames handed over while the worker holds one back until it is due do not wake it: it would
// only hold the newest until the same moment. A frame with a persistence wakes it, and the frame
// held is painted at once with it.
TEST_F(PacedCpuEngine, FramesHandedOverWhileOneIsHeldWakeThePainterOnlyWhenTheyPersist) {
    take_at(1000);
    take_at(1033);
    at(1040);
    hand_over(1);
    ASSERT_TRUE(eventually([&] { return engine->holding_frame(); }));
    const uint64_t spared = engine->wakes_spared();
    for (const size_t k : {2, 3, 4})
        hand_over(k);
    // The worker may still have been on its way into the wait at the first of them.
    EXPECT_GT(engine->wakes_spared(), spared);
    EXPECT_FALSE(queued(1));
    EXPECT_TRUE(queued(4));
    EXPECT_TRUE(observer.seen().empty());
    at(1050);
    ASSERT_TRUE(eventually([&] { return !queued(4); }));
    EXPECT_EQ(observer.seen(), painted({4}));
    EXPECT_EQ(engine->latest_image_1d(), image_of(4));

    take_at(1066);
    at(1070);
    hand_over(5);
    ASSERT_TRUE(eventually([&] { return engine->holding_frame(); }));
    const uint64_t spared_before_persistence = engine->wakes_spared();
    view_of(*engine).config_1d.persistence = 0.5f;
    hand_over(6);
    EXPECT_EQ(engine->wakes_spared(), spared_before_persistence);
    ASSERT_TRUE(eventually([&] { return !queued(5) && !queued(6); }));
    EXPECT_EQ(observer.seen(), painted({4, 5, 6}));
}

// With a persistence every frame shows in the image: none waits and none is dropped.
TEST_F(PacedCpuEngine, FramesWithAPersistenceAreEachPaintedAsTheyCome) {
    view_of(*engine).config_1d.persistence = 0.5f;
    take_at(1000);
    take_at(1033);
    at(1040);
    observer.hold = true;
    hand_over(1);
    observer.wait_for(1);
    hand_over(2);
    hand_over(3);
    observer.release();
    ASSERT_TRUE(eventually([&] { return !queued(1) && !queued(2) && !queued(3); }));
    EXPECT_EQ(observer.seen(), painted({1, 2, 3}));
}

TEST(ParallelLoops, RunOnSeveralThreads) {
    for (const bool tasks : {false, true}) {
        std::mutex mutex;
        std::set<std::thread::id> threads;
        auto note = [&] {
            std::this_thread::sleep_for(5ms);
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        };
        if (tasks)
            cpu_parallel::for_each_task(
                8, [&](int64_t) { note(); }, 4);
        else
            cpu_parallel::for_ranges(
                8, 1,
                [&](int64_t first, int64_t last) {
                    for (int64_t i = first; i < last; ++i)
                        note();
                },
                4);
        EXPECT_GT(threads.size(), 1u) << (tasks ? "tasks" : "ranges");
    }
}
