// The OpenCL engine with work on its queues: destruction waits for it.
#include "tests/display_opencl/opencl_test_support.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace opencl_test;

namespace {

// Twelve launches go onto the processing queue, each with a completion callback given the same
// counter, and then the engine is destroyed. The counter must read twelve right after the
// destructor returns and must not change later.
TEST(OpenclEngine, DestructionReturnsOnlyAfterTheQueuedWorkHasFinishedAndItsCallbacksHaveRun) {
    use_cpu_device();
    auto engine = std::make_unique<displayEngine_cl>(std::make_unique<null_renderer>(), 64, 48, 0);
    opencl_config& cl = engine->config();
    // 4,194,304 floats, or 16 MiB, give each launch enough to do that work is likely still pending
    // when the engine goes.
    const int32_t count = 1 << 22;
    ocl::opencl_buffer buffer;
    buffer.allocate(cl.context, size_t(count) * sizeof(float));
    std::atomic<int> completed{0};
    constexpr int launches = 12;
    for (int i = 0; i < launches; ++i) {
        ocl::event_handle event = nullptr;
        ocl::kernel_handle kernel = cl.kernel(cl_kernel::scalarMultiply_float);
        ocl::set_kernel_arg(kernel, 0, sizeof(ocl::mem_handle), buffer.handle());
        ocl::set_kernel_arg(kernel, 1, sizeof(count), &count);
        const float factor = 0.5f;
        ocl::set_kernel_arg(kernel, 2, sizeof(factor), &factor);
        const size_t global = size_t(count);
        ASSERT_EQ(ocl::api().clEnqueueNDRangeKernel(cl.clQueue_processing.get_cl_command_queue(), kernel, 1, nullptr,
                                                    &global, nullptr, 0, nullptr, &event),
                  ocl::success);
        ASSERT_EQ(ocl::api().clSetEventCallback(event, ocl::complete, note_completion, &completed), ocl::success);
        // Dropping this reference does not cancel the callback: OpenCL keeps an event alive until
        // its command has completed.
        ocl::api().clReleaseEvent(event);
    }
    // A flush submits the commands without waiting for them, so the wait under test is left to the
    // engine's destruction.
    ocl::api().clFlush(cl.clQueue_processing.get_cl_command_queue());
    buffer.release();
    engine.reset();
    // Read before the sleep, which then gives a late callback 50 ms to show itself.
    const int at_return = completed.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(completed.load(), at_return) << "a callback ran after the engine was gone";
    EXPECT_EQ(at_return, launches);
}

} // namespace
