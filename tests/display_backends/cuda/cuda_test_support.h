#pragma once
// The CUDA back end's tests: an engine on the fake runtime, drawing through a renderer that
// records its texture requests, and the helpers that read the fake's record.

#include "display/backends/cuda/display_engine_cuda.h"
#include "display/engine_access.h"
#include "fake_cuda_runtime.h"
#include "tests/display_backends/backend_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace cuda_test {

// The 1-D image of the engines built here.
inline constexpr int32_t image_w = 40, image_h = 30;

class CudaTest : public backend_test::logged_test {
  protected:
    // Installed before any engine is built and removed after the last is gone.
    fake_cuda_installed fake;
    fake_cuda_runtime& rt = fake.runtime;
    std::shared_ptr<backend_test::recording_renderer::log> renderer_calls =
        std::make_shared<backend_test::recording_renderer::log>();
    std::unique_ptr<displayEngine_cuda> engine;

    void TearDown() override {
        rt.hold_callbacks(false);
        engine.reset();
        logged_test::TearDown();
    }

    // A 1-D engine on `device` whose image is image_w × image_h, its textures allocated.
    displayEngine_cuda& make_engine(int32_t device = 0) {
        engine = std::make_unique<displayEngine_cuda>(std::make_unique<backend_test::recording_renderer>(renderer_calls),
                                                      120, 90, device);
        auto& view = view_of(*engine);
        view.view_1d.image_width = image_w;
        view.view_1d.image_height = image_h;
        view.config_1d = backend_test::config_1d(10, 10);
        engine->allocate_texture_1d();
        view.texture_1d_stale = false;
        return *engine;
    }
    // Stores one host trace of `values` (float) as the engine's only 1-D buffer.
    paintBuffer_1d& store_trace(const std::vector<float>& values, uint8_t id = 0) {
        data_of(*engine).buffers_1d = {backend_test::trace(values.data(), int32_t(values.size()), bufferDataType::FLOAT, id)};
        return data_of(*engine).buffers_1d.front();
    }
    // Stores a 2-D image of lines × samples U16 values.
    paintBuffer_2d& store_image(const std::vector<uint16_t>& values, int32_t lines, int32_t samples) {
        data_of(*engine).buffers_2d = {backend_test::image(values.data(), lines, samples, bufferDataType::U16)};
        auto& view = view_of(*engine);
        view.config_2d = backend_test::config_2d(0, 100, colormapId::GRAY);
        view.view_2d.image_width = samples;
        view.view_2d.image_height = lines;
        view.view_2d.requested_width = samples;
        view.view_2d.requested_height = lines;
        return data_of(*engine).buffers_2d.front();
    }
    std::string error_text(const char* operation, const char* what) const {
        return "ID" + std::to_string(engine->get_id()) + ". Error in " + operation + " : " + what;
    }
    int stream_of(const cuda_stream& s) const { return rt.stream_number(s.stream()); }
    int event_of(const cuda_event& e) const { return rt.event_number(e.event()); }
    // The calls named `name` on stream `stream`.
    std::vector<fake_cuda_runtime::call> on_stream(const std::string& name, int stream) const {
        std::vector<fake_cuda_runtime::call> found;
        for (const auto& c : rt.calls_named(name))
            if (c.stream == stream)
                found.push_back(c);
        return found;
    }
};

} // namespace cuda_test
