#pragma once
// Displays on the CPU back end drawing for real into a window of the test's, for the tests that
// compare the pictures frames leave: every display made gets the CPU engine with the device
// renderer, the machine seems to offer no other device, and the renderer's switches for tests
// are back to the program's own after each test.

#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "display/renderer.h"
#include "tests/display/engine_recording_backend.h"

#include <memory>

namespace engine_test {

class cpu_display_test : public logged_test {
  protected:
    void SetUp() override {
        logged_test::SetUp();
        set_device_probes({[] { return 0; }, [](uint32_t) { return false; }});
        set_engine_constructor([](rendererBackend, int32_t width, int32_t height, uint32_t) {
            return std::unique_ptr<displayEngine>(
                std::make_unique<displayEngine_cpu>(std::make_unique<device_frame_renderer>(), width, height));
        });
    }
    void TearDown() override {
        displayRenderer::force_whole_uploads(false);
        displayRenderer::allow_restricted_frames(true);
        set_engine_constructor({});
        set_device_probes({});
        logged_test::TearDown();
    }
};

} // namespace engine_test
