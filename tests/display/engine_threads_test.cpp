// The display mutex: the GUI thread and a pool thread (a high-resolution plot) call into
// the same displays at once, while a back-end thread finishes their paints and a third
// thread allocates host buffers and changes the logging level. Meant to run under the
// thread sanitizer as well; on its own it checks that nothing is lost or deadlocks.
#include "engine_recording_backend.h"

#include "display/host_buffers.h"
#include "display/korvel_display.h"

#include <array>
#include <atomic>
#include <thread>

using namespace engine_test;

namespace {

class DisplayMutex : public logged_test {
  protected:
    void SetUp() override {
        logged_test::SetUp();
        set_engine_constructor([](rendererBackend effective, int32_t width, int32_t height, uint32_t) {
            return std::unique_ptr<displayEngine>(std::make_unique<recording_engine>(width, height, effective, true));
        });
    }
    void TearDown() override {
        set_engine_constructor({});
        logged_test::TearDown();
    }
};

// One caller's loop: set its own trace and paint. A stored trace may be painted again by
// any later paint (of either thread), so a caller refills only the one of its two sample
// arrays that is not stored, and only once the display reports it consumed.
void draw_loop(KorvelDisplay& display, uint8_t id, int rounds, std::atomic<int>& failures) {
    std::array<std::array<int16_t, 256>, 2> samples{};
    try {
        for (int round = 0; round < rounds; ++round) {
            auto& free_samples = samples[size_t(round % 2)];
            while (!display.is_data_consumed(free_samples.data()))
                std::this_thread::yield();
            free_samples.fill(int16_t(round * (id + 1)));
            auto b = trace(free_samples.data(), int32_t(free_samples.size()), bufferDataType::S16, id);
            b.label = id == 1 ? "gui" : "pool";
            display.setBufferData(b);
            display.paint();
            if (round % 8 == 0) {
                display.update();
                display.autoscale();
                DisplayConfig_1d config = display.getDisplayConfig_1d();
                config.persistence = 0.25f;
                display.setDisplayConfig(config);
            }
            if (round % 16 == 0)
                display.onResize(320 + round % 3, 200);
        }
        display.clearBufferData(id); // waits until the stored samples are consumed
        for (const auto& s : samples)
            while (!display.is_data_consumed(s.data()))
                std::this_thread::yield();
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        ++failures;
    }
}

TEST_F(DisplayMutex, GuiAndPoolThreadsInterleaveSafely) {
    KorvelDisplay shared(320, 200, rendererBackend::CPU, 0);
    KorvelDisplay other(160, 100, rendererBackend::CPU, 0);
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};

    std::thread pool([&] { draw_loop(shared, 2, 400, failures); });
    std::thread other_display([&] { draw_loop(other, 1, 400, failures); });
    std::thread buffers([&] {
        int round = 0;
        while (!done) {
            void* memory = allocBuffer(4096, rendererBackend::CPU, 0);
            static_cast<uint8_t*>(memory)[4095] = uint8_t(round);
            freeBuffer(memory, rendererBackend::CPU, 0);
            set_logging_level(round++ % 2 ? loggingLevel::INFORMATION : loggingLevel::WARNING);
            get_logging_level();
        }
    });
    draw_loop(shared, 1, 400, failures); // the GUI thread
    pool.join();
    other_display.join();
    done = true;
    buffers.join();

    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(shared.is_paintSynchronized());
    EXPECT_EQ(shared.getDisplayType(), displayType::ONE_DIMENSIONAL);
    EXPECT_EQ(shared.getDisplayConfig_1d().persistence, 0.25f);
}

} // namespace
