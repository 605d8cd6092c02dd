// The OpenCL engine's construction on the runtime's CPU device: what it makes, what it
// tells about itself, how it fails, and what its destruction waits for.
#include "opencl_test_support.h"

#include "display/backends/opencl_kernel_sources.h"
#include "display/host_buffers.h"
#include "platform/d3d11/d3d11.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

using namespace opencl_test;

namespace {

// Builds engines on the runtime's CPU device and judges them from outside: by the handles in
// config(), by engine_info() and by the messages their exceptions carry. new_engine selects the
// CPU device through an environment variable before it constructs a 64 x 48 engine around a
// renderer that draws nothing. The program texts, the device probes, the backend registry and that
// variable belong to the whole process. A test that changes a text, the probes or the registry
// therefore puts it back, and a test that needs the CPU device asks for it itself.
std::unique_ptr<displayEngine_cl> new_engine(uint32_t device_index, void* d3d11_device = nullptr) {
    use_cpu_device();
    return std::make_unique<displayEngine_cl>(std::make_unique<null_renderer>(d3d11_device), 64, 48, device_index);
}

// Platforms are counted first, then fetched into a list of that length. Only the first platform's
// CPU devices count, so ids.front() needs at least one platform. The device call's status is not
// checked, which leaves it to the caller to test for a count of at least 1.
ocl::uint_t cpu_device_count() {
    use_cpu_device();
    // The entries of api() are function pointers that the load binds, so it has to come before the
    // first call.
    ocl::ensure_loaded();
    ocl::uint_t platforms = 0;
    EXPECT_EQ(ocl::api().clGetPlatformIDs(0, nullptr, &platforms), ocl::success);
    std::vector<ocl::platform_id> ids(platforms);
    EXPECT_EQ(ocl::api().clGetPlatformIDs(platforms, ids.data(), nullptr), ocl::success);
    ocl::uint_t devices = 0;
    ocl::api().clGetDeviceIDs(ids.front(), ocl::device_type_cpu, 0, nullptr, &devices);
    return devices;
}

TEST(OpenclEngine, ConstructionMakesTheContextThreeQueuesBothProgramsAllKernelsAndTwoCompleteEvents) {
    auto engine = new_engine(0);
    opencl_config& cl = engine->config();
    EXPECT_NE(cl.context.get(), nullptr);
    // A set drops equal handles: two queues sharing one would leave 2 entries. Size 3 proves the
    // queues distinct, and the search for null proves that each was made.
    const std::set<ocl::queue_handle> queues{cl.clQueue_processing.get_cl_command_queue(),
                                             cl.clQueue_host_to_device.get_cl_command_queue(),
                                             cl.clQueue_device_to_host.get_cl_command_queue()};
    EXPECT_EQ(queues.size(), 3u);
    EXPECT_FALSE(queues.count(nullptr));
    EXPECT_NE(cl.programMain.get(), nullptr);
    EXPECT_NE(cl.program2d.get(), nullptr);
    for (int k = 0; k < cl_kernel_count; ++k)
        EXPECT_NE(cl.kernel(cl_kernel(k)), nullptr) << cl_kernel_name(cl_kernel(k));
    EXPECT_EQ(std::string(cl_kernel_name(cl_kernel::dataTo2DImage_d3d11_sharing)), "dataTo2DImage_d3d11_sharing");
    EXPECT_EQ(cl.eventWritten.get_cl_event(), nullptr);
    // A callback for completion on an event already complete runs at once.
    std::atomic<int> completed{0};
    for (auto* event : {&cl.eventConverted, &cl.eventPainted}) {
        ASSERT_NE(event->get_cl_event(), nullptr);
        ASSERT_EQ(ocl::api().clSetEventCallback(event->get_cl_event(), ocl::complete, note_completion, &completed),
                  ocl::success);
    }
    // Each completed event adds 1, so 2 means both. The runtime may call back from a thread of its
    // own, hence the atomic counter and the wait of up to a second.
    EXPECT_TRUE(reaches(completed, 2));
    EXPECT_EQ(engine->renderer_backend(), rendererBackend::OPENCL);
    EXPECT_FALSE(engine->device_memory_sharing());
    EXPECT_EQ(cl.markerSize, 1);
    EXPECT_EQ(cl.lineWidth, 1);
    EXPECT_FALSE(cl.d3d11Shared);
    // Both programs begin with the pragma that enables double precision.
    for (const std::string& text : {kernel_source_main, kernel_source_2d})
        EXPECT_EQ(text.rfind("#pragma OPENCL EXTENSION cl_khr_fp64 : enable", 0), 0u);
}

TEST(OpenclEngine, InformationNamesTheIndexThePlatformVendorAndTheDeviceAndNoSharing) {
    auto engine = new_engine(0);
    const opencl_config& cl = engine->config();
    const std::string vendor = ocl::platform_info(cl.device.platform, ocl::platform_vendor, "vendor size", "vendor");
    const std::string name = ocl::device_info(cl.device.device, ocl::device_name, "name size", "name");
    // Two empty texts could satisfy the comparison below without a device having been named.
    ASSERT_FALSE(vendor.empty());
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(engine->engine_info(),
              "OPENCL;Device Index: 0;Device Name: " + vendor + " " + name + ";DirectX 11;NoDeviceMemorySharing");
}

TEST(OpenclEngine, TheSoftwareDirect3DDeviceGetsAPlainContextAsTheRuntimeOffersNoSharing) {
    // The renderer keeps only the pointer, so the device is declared ahead of the engine and
    // destroyed after it.
    d3d11::device software(d3d11::feature_level::level_11_0);
    auto engine = new_engine(0, &software);
    EXPECT_FALSE(engine->config().d3d11Shared);
    EXPECT_FALSE(engine->config().context.d3d11_shared());
    EXPECT_THAT(engine->engine_info(), ::testing::EndsWith(";NoDeviceMemorySharing"));
}

TEST(OpenclEngine, ADeviceIndexEqualToTheDeviceCountIsRefusedByTheProbeAndTheConstruction) {
    // Indices start at 0: with one CPU device the count is 1, index 0 is the last valid one and
    // index 1 the first refused. The probe answers false for it, while the constructor throws.
    const ocl::uint_t count = cpu_device_count();
    ASSERT_GE(count, 1u);
    EXPECT_TRUE(ocl::opencl_device_supported(0));
    EXPECT_FALSE(ocl::opencl_device_supported(count));
    EXPECT_EQ(error_of([&] { new_engine(count); }), "Invalid CL device index.");
    // The probe answers alike however often it is asked.
    EXPECT_TRUE(ocl::opencl_device_supported(0));
}

TEST(OpenclEngine, WithGpuDevicesOnlyTheProbeFailsSelectionFindsNoneAndAnOpenclDisplayFallsBackToTheCpu) {
    // The variable keeps this value after the test, which is why tests that need the CPU device
    // set it again.
    setenv("PELORIN_OPENCL_DEVICE_TYPE", "gpu", 1);
    EXPECT_FALSE(ocl::opencl_device_supported(0));
    ocl::opencl_device device;
    EXPECT_EQ(error_of([&] { device.select(0); }), "No CL devices found.");
    EXPECT_EQ(device.device, nullptr);
    set_device_probes({[] { return 0; }, {}});
    EXPECT_EQ(effective_backend(rendererBackend::OPENCL, 0), rendererBackend::CPU);
    set_device_probes({});
}

TEST(OpenclEngine, OnTheCpuDeviceAnOpenclDisplayGetsTheRegisteredOpenclEngine) {
    use_cpu_device();
    set_device_probes({[] { return 0; }, {}});
    ASSERT_EQ(effective_backend(rendererBackend::OPENCL, 0), rendererBackend::OPENCL);
    register_opencl_display_backend([] { return std::make_unique<null_renderer>(); });
    auto engine = construct_display_engine(rendererBackend::OPENCL, 32, 32, 0);
    // The cast proves the concrete class, while the backend value is only what an engine reports
    // about itself.
    ASSERT_NE(dynamic_cast<displayEngine_cl*>(engine.get()), nullptr);
    EXPECT_EQ(engine->renderer_backend(), rendererBackend::OPENCL);
    // The engine is destroyed before the factory that made it is replaced by an empty one.
    engine.reset();
    register_display_backend(rendererBackend::OPENCL, {});
    set_device_probes({});
}

// Restores a program text when the test ends.
struct kept_source {
    // A reference to the global text itself, so that the destructor writes back to the place the
    // test changed.
    std::string& text;
    // Copied when the guard is made, so the guard must exist before the text is overwritten. It
    // reads the member above, which has to stay declared first.
    std::string kept = text;
    ~kept_source() { text = kept; }
};

// The compiler names the temporary file it compiled; each build has its own.
std::string without_temporary_names(const std::string& text) {
    // For example, "tempfile_a1B2.cl" becomes "tempfile.cl": the match ends at the first character
    // that is no letter or digit, and the rest of the log is still compared.
    return std::regex_replace(text, std::regex("tempfile_[A-Za-z0-9]+"), "tempfile");
}

TEST(OpenclEngine, ASourceThatDoesNotCompileFailsWithTheCompilersLog) {
    const std::string broken = "__kernel void U8tofloat(__global float* out) { out[0] = undeclared_name; }\n";
    // The compiler's log for that text, built here on the same device.
    use_cpu_device();
    ocl::opencl_device device;
    device.select(0);
    ocl::opencl_context context;
    context.create(device);
    const char* text = broken.c_str();
    const size_t length = broken.size();
    ocl::int_t status = 0;
    // Creating a program only hands over its text, so this succeeds even for broken source; the
    // error appears at the build.
    ocl::program_handle program = ocl::api().clCreateProgramWithSource(context.get(), 1, &text, &length, &status);
    ASSERT_EQ(status, ocl::success);
    ASSERT_NE(ocl::api().clBuildProgram(program, 1, &device.device, nullptr, nullptr, nullptr), ocl::success);
    // The log belongs to the program and has to be read before the release.
    const std::string log = ocl::program_build_log_of(program, device.device);
    ocl::api().clReleaseProgram(program);
    // Makes sure the expected text really holds the compiler's complaint, so that the comparison
    // below cannot pass on an empty log.
    ASSERT_THAT(log, ::testing::HasSubstr("undeclared_name"));

    // One text is broken at a time. The guard ends with each pass, so the main text is whole again
    // when the 2-D text is tried, and that failure can only come from the second program.
    for (std::string* source : {&kernel_source_main, &kernel_source_2d}) {
        kept_source keep{*source};
        *source = broken;
        EXPECT_EQ(without_temporary_names(error_of([] { new_engine(0); })),
                  without_temporary_names("Error - clBuildProgram( , , , , , ) failed indicating : " + log + "."));
    }
    // A kernel name the program lacks.
    kept_source keep{kernel_source_2d};
    // This text compiles but defines a single kernel, so construction gets past the build and
    // fails when it asks for another kernel by name.
    kernel_source_2d = "__kernel void dataTo2DImage(__global float* out) { out[0] = 1.0f; }\n";
    EXPECT_EQ(error_of([] { new_engine(0); }), "Error - clCreateKernel( , , ) failed indicating -46.");
    // The engine builds again with the real texts.
    kernel_source_2d = keep.kept;
    EXPECT_NE(new_engine(0), nullptr);
}

TEST(OpenclEngine, MarkerSizeAndLineWidthRefuseValuesOfZeroOrLess) {
    auto engine = new_engine(0);
    // Values other than the default 1 are set first, to show that a refused call leaves the
    // earlier setting in place.
    engine->set_marker_size(3);
    engine->set_line_width(2);
    const std::string id = "ID" + std::to_string(engine->get_id()) + ". Error in ";
    EXPECT_EQ(error_of([&] { engine->set_marker_size(0); }), id + "set_marker_size : invalid marker size.");
    EXPECT_EQ(error_of([&] { engine->set_line_width(-1); }), id + "set_line_width : invalid line width.");
    EXPECT_EQ(engine->config().markerSize, 3);
    EXPECT_EQ(engine->config().lineWidth, 2);
    // Nothing has been painted, so this must return without a paint to wait for.
    engine->paintSynchronize();
}

} // namespace
