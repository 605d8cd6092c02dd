// The back-end choice on this machine, whose CUDA runtime finds no driver: a display asking
// for CUDA counts no CUDA device and gets OpenCL (when its device qualifies) or the CPU. Run
// once as is and once with PELORIN_OPENCL_DEVICE_TYPE=cpu (see CMakeLists.txt).
#include "display/backends/cuda/display_engine_cuda.h"
#include "display/backends/display_engine_cpu.h"
#include "display/cuda_runtime.h"
#include "display/host_buffers.h"
#include "display/korvel_display.h"
#include "display/opencl_runtime.h"
#include "tests/display_backends/backend_test_support.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>

namespace cuda_choice_test_file {

class CudaChoice : public backend_test::logged_test {};

TEST_F(CudaChoice, ADisplayAskingForCudaFallsBackWithoutACudaDevice) {
    int count = -1;
    if (cuda::system_runtime().get_device_count(&count) == cuda::success && count > 0)
        GTEST_SKIP() << "this machine has a CUDA device";
    EXPECT_EQ(cuda_runtime::device_count(), 0);
    const char* type = std::getenv("PELORIN_OPENCL_DEVICE_TYPE");
    const bool opencl_cpu = type && std::strcmp(type, "cpu") == 0 && ocl::load_opencl_library() == 0;

    // The real CUDA engine is registered; only the other two are stood in for.
    auto calls = std::make_shared<backend_test::recording_renderer::log>();
    register_cuda_display_backend([calls] { return std::make_unique<backend_test::recording_renderer>(calls); });
    std::vector<rendererBackend> built;
    const engine_constructor stand_in = [&](rendererBackend kind, int32_t width, int32_t height,
                                            uint32_t) -> std::unique_ptr<displayEngine> {
        built.push_back(kind);
        return std::make_unique<displayEngine_cpu>(std::make_unique<backend_test::recording_renderer>(calls), width,
                                                   height);
    };
    register_display_backend(rendererBackend::OPENCL, stand_in);
    register_display_backend(rendererBackend::CPU, stand_in);

    auto display = std::make_unique<KorvelDisplay>(100, 80, rendererBackend::CUDA, 0);
    EXPECT_EQ(built, std::vector<rendererBackend>{opencl_cpu ? rendererBackend::OPENCL : rendererBackend::CPU});
    display.reset();
    for (const rendererBackend kind : {rendererBackend::CUDA, rendererBackend::OPENCL, rendererBackend::CPU})
        register_display_backend(kind, {});
}

TEST_F(CudaChoice, TheNameOfACudaDeviceFailsCleanly) {
    try {
        getDeviceName(rendererBackend::CUDA, 0);
        GTEST_SKIP() << "this machine has a CUDA device";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), testing::StartsWith("Error: cudaGetDeviceProperties(&device_properties, device_index) "
                                                  "failed with cudaError"));
    }
    // The back end's own binding gives the same answer.
    std::string name;
    EXPECT_NE(cuda::system_runtime().device_name(0, name), cuda::success);
    EXPECT_NE(std::string(cuda::system_runtime().error_name(cuda::error_insufficient_driver)), "");
}

} // namespace cuda_choice_test_file
