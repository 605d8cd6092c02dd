#pragma once
// What the OpenCL tests share: the CPU device of the installed OpenCL runtime, one engine per
// test process (its programs are built once), kernel launches on it, and a renderer that
// draws nothing.

#include "display/backend.h"
#include "display/backends/display_engine_cl.h"
#include "display/display_log.h"
#include "display/opencl_runtime.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <memory>
#include <string>
#include <vector>

namespace opencl_test {

// The tests run on the runtime's CPU device.
inline void use_cpu_device() {
    setenv("PELORIN_OPENCL_DEVICE_TYPE", "cpu", 1);
}

class null_renderer : public frame_renderer {
  public:
    explicit null_renderer(void* device = nullptr) : m_device(device) {}
    void set_viewport(int32_t, int32_t, int32_t, int32_t) override {}
    void bind_render_target() override {}
    void clear() override {}
    void present() override {}
    const char* grab_screenshot(int32_t* width, int32_t* height) override {
        *width = *height = 0;
        return "";
    }
    void* d3d11_device() override { return m_device; }

  private:
    void* m_device;
};

// The message a call raises, or empty when it raises nothing.
template <typename Call> std::string error_of(Call&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// The display log's lines from now on.
inline std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> capture_display_log() {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
    sink->set_pattern("%v");
    spdlog::drop(display_logger_name);
    spdlog::register_logger(std::make_shared<spdlog::logger>(display_logger_name, sink));
    ensure_display_logger();
    return sink;
}

// The engine of this test process, built on first use.
inline displayEngine_cl& shared_engine() {
    // Kept for the whole process (reachable, not leaked): its programs are built once.
    static displayEngine_cl* engine = [] {
        use_cpu_device();
        return new displayEngine_cl(std::make_unique<null_renderer>(), 64, 48, 0);
    }();
    return *engine;
}

inline void note_completion(ocl::event_handle, ocl::int_t status, void* counter) {
    if (status == ocl::complete)
        static_cast<std::atomic<int>*>(counter)->fetch_add(1);
}

// Waits up to a second for the counter to reach `count`.
inline bool reaches(const std::atomic<int>& counter, int count) {
    for (int i = 0; i < 1000 && counter.load() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return counter.load() >= count;
}

// One kernel launch on the engine's processing queue, with its arguments set in order.
class launch {
  public:
    launch(opencl_config& config, cl_kernel which) : m_config(config), m_kernel(config.kernel(which)) {}

    template <typename T> launch& arg(const T& value) {
        ocl::set_kernel_arg(m_kernel, m_index++, sizeof(T), &value);
        return *this;
    }
    launch& arg(ocl::opencl_buffer& buffer) { return arg(buffer.get()); }
    launch& null_arg() {
        ocl::set_kernel_arg(m_kernel, m_index++, sizeof(ocl::mem_handle), nullptr);
        return *this;
    }
    // Runs over `width` (× `height`) items and waits for the end.
    void run(size_t width, size_t height = 0) {
        const size_t global[2] = {width, height};
        ocl::check(ocl::api().clEnqueueNDRangeKernel(m_config.clQueue_processing.get_cl_command_queue(), m_kernel,
                                                     height ? 2 : 1, nullptr, global, nullptr, 0, nullptr, nullptr),
                   "clEnqueueNDRangeKernel");
        ocl::check(ocl::api().clFinish(m_config.clQueue_processing.get_cl_command_queue()), "clFinish");
    }

  private:
    opencl_config& m_config;
    ocl::kernel_handle m_kernel;
    ocl::uint_t m_index = 0;
};

// One launch of a 2-D image kernel over `lines` lines of `per_line` samples stored line after
// line, into a buffer or an image.
inline void launch_2d_image(opencl_config& config, cl_kernel which, ocl::opencl_buffer& samples,
                            ocl::mem_handle image, int64_t lines, int64_t per_line, double clim_min, double clim_max,
                            int32_t rot, ocl::opencl_buffer& table, int32_t width, int32_t height, size_t items,
                            size_t items_y = 0) {
    launch(config, which)
        .arg(samples)
        .arg(image)
        .arg(lines)
        .arg(per_line)
        .arg(per_line)
        .arg(int64_t(1))
        .arg(clim_min)
        .arg(clim_max)
        .arg(rot)
        .arg(table)
        .arg(width)
        .arg(height)
        .run(items, items_y);
}

// A device buffer holding `values`.
template <typename T> void upload(opencl_config& config, ocl::opencl_buffer& buffer, const std::vector<T>& values) {
    buffer.allocate(config.context, std::max<size_t>(1, values.size() * sizeof(T)));
    if (!values.empty())
        ocl::enqueue_write_buffer(buffer, config.clQueue_host_to_device, true, 0, values.size() * sizeof(T),
                                  values.data(), 0, nullptr, nullptr);
}

template <typename T> std::vector<T> download(opencl_config& config, ocl::opencl_buffer& buffer, size_t count) {
    std::vector<T> values(count);
    // Uploads and kernels run on other queues, which the read-back queue does not wait for.
    for (auto* queue : {&config.clQueue_host_to_device, &config.clQueue_processing})
        ocl::api().clFinish(queue->get_cl_command_queue());
    ocl::enqueue_read_buffer(buffer, config.clQueue_device_to_host, true, 0, count * sizeof(T), values.data(), 0,
                             nullptr, nullptr);
    return values;
}

} // namespace opencl_test
