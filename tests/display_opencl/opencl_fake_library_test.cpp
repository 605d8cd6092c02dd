// The OpenCL binding against stand-in libraries that lack entries, and with no library at
// all. Each variant runs in a process of its own (the binding is process-wide), named by
// PELORIN_TEST_OPENCL_VARIANT; without it these tests are skipped.
#include "opencl_test_support.h"

#include <gmock/gmock.h>

using namespace opencl_test;

namespace {

std::string variant() {
    const char* name = std::getenv("PELORIN_TEST_OPENCL_VARIANT");
    return name ? name : "";
}

std::vector<std::string> binding_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const auto& line : lines)
        if (line.rfind("RTOpencl:", 0) == 0)
            found.push_back(line.substr(0, line.find_last_not_of("\r\n") + 1));
    return found;
}

TEST(OpenclFakeLibrary, TheLoadAnswersMinusOneLogsEachMissingEntryAndMissingCallsFailWithStatusOne) {
    const std::string which = variant();
    if (which.empty())
        GTEST_SKIP() << "run with a stand-in library (ctest's OpenclBinding.* entries)";
    use_cpu_device();
    auto log = capture_display_log();
    if (which == "missing") {
        // A name no folder holds: the system's own OpenCL loader stays out of the test.
        ocl::set_library_name("OpenCL-absent.dll");
        EXPECT_EQ(ocl::load_opencl_library(), -1);
        EXPECT_TRUE(log->last_formatted().empty());
        EXPECT_FALSE(ocl::opencl_device_supported(0));
        EXPECT_EQ(error_of([] {
                      ocl::opencl_device device;
                      device.select(0);
                  }),
                  "Error: clGetPlatformIDs(0, NULL, &num) failed with 1.");
        // Every call tries the load again: the real runtime is found once it is named.
        ocl::set_library_name("OpenCL.dll");
        EXPECT_EQ(ocl::load_opencl_library(), 0);
        EXPECT_TRUE(ocl::opencl_device_supported(0));
        return;
    }
    EXPECT_EQ(ocl::load_opencl_library(), -1);
    const auto lines = binding_lines(log->last_formatted());
    if (which == "partial") {
        EXPECT_THAT(lines, ::testing::ElementsAre("RTOpencl: could not load clCreateSubBuffer function from library.",
                                                  "RTOpencl: could not load clGetImageInfo function from library."));
        // Every other entry is bound and usable.
        EXPECT_NE(ocl::api().clGetPlatformIDs, nullptr);
        EXPECT_NE(ocl::api().clEnqueueCopyBufferToImage, nullptr);
        EXPECT_EQ(ocl::api().clCreateSubBuffer, nullptr);
        ocl::uint_t count = 5;
        EXPECT_EQ(ocl::api().clGetPlatformIDs(0, nullptr, &count), ocl::success);
        // The probe judges the same on every call.
        EXPECT_FALSE(ocl::opencl_device_supported(0));
        EXPECT_FALSE(ocl::opencl_device_supported(0));
        EXPECT_EQ(ocl::load_opencl_library(), -1);
        EXPECT_EQ(error_of([] { opencl_config config(0, nullptr); }), "Error - failed to load OpenCL.");
    } else {
        EXPECT_EQ(lines.size(), 40u);
        EXPECT_EQ(lines.front(), "RTOpencl: could not load clGetPlatformIDs function from library.");
        EXPECT_EQ(lines.back(), "RTOpencl: could not load clEnqueueCopyBufferToImage function from library.");
        EXPECT_EQ(error_of([] {
                      ocl::opencl_device device;
                      device.select(0);
                  }),
                  "Error: clGetPlatformIDs(0, NULL, &num) failed with 1.");
        EXPECT_FALSE(ocl::opencl_device_supported(0));
        // Missing entries are not looked up again: the load is not repeated once the
        // library is held.
        EXPECT_EQ(binding_lines(log->last_formatted()).size(), 40u);
    }
}

} // namespace
