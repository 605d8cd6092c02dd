// The OpenCL binding's probes and holders on the runtime's CPU device, and the Direct3D 11
// sharing probe behind fake extension texts.
#include "opencl_test_support.h"

#include "platform/d3d11/d3d11.h"

#include <gmock/gmock.h>

using namespace opencl_test;

namespace {

// Drives the binding's holders directly, without an engine: a device is selected, a context is
// created from it, and queues and buffers are made from that context. The sharing probe takes its
// extension texts from a function, so texts() can supply made-up ones; it copies both strings into
// the function and picks one by the flag. After a failed creation the tests check that the holder
// is empty, with a null handle or pointer and, for buffers of a given size, size 0.
ocl::opencl_device::extension_query texts(std::string platform, std::string device) {
    return [=](const ocl::opencl_device&, bool of_device) { return of_device ? device : platform; };
}

TEST(OpenclSharingProbe, TheDevicesChoiceCountsAndBothPlatformAndDeviceMustOfferOne) {
    struct probe_case {
        const char* what;
        std::string platform, device;
        bool shared;
        uint32_t extension;
    };
    // The device's text picks the extension: 0 is KHR, 1 is NV. In the first case the device lists
    // both and 0 is chosen, although the platform offers only NV; in the second it lists NV alone,
    // giving 1 beside a KHR platform.
    const probe_case cases[] = {
        {"platform NV only, device both", "cl_khr_icd cl_nv_d3d11_sharing", "cl_nv_d3d11_sharing cl_khr_d3d11_sharing",
         true, 0},
        {"platform KHR, device NV", "cl_khr_d3d11_sharing", "cl_khr_fp64 cl_nv_d3d11_sharing", true, 1},
        {"platform one, device none", "cl_khr_d3d11_sharing", "cl_khr_fp64", false, 7},
        {"platform none, device one", "cl_khr_icd", "cl_khr_d3d11_sharing", false, 7},
        {"nothing at all", "", "", false, 7},
    };
    for (const auto& c : cases) {
        ocl::opencl_device device;
        // 7 is neither valid value, so finding it afterwards shows that a refused probe leaves the
        // field untouched.
        device.d3d11_sharing_extension = 7;
        EXPECT_EQ(device.supports_d3d11_sharing(texts(c.platform, c.device)), c.shared) << c.what;
        EXPECT_EQ(device.d3d11_sharing_extension, c.extension) << c.what;
    }
}

TEST(OpenclSharingProbe, AnExtensionValueOtherThanKhrOrNvIsRefusedInEverySharingOperation) {
    use_cpu_device();
    d3d11::device software(d3d11::feature_level::level_11_0);
    ocl::opencl_device device;
    device.select(0);
    // The first value past the valid 0 and 1.
    device.d3d11_sharing_extension = 2;
    // The pointer has to be non-null to reach the extension check, since a null device is answered
    // with false before the extension is looked at.
    EXPECT_EQ(error_of([&] { device.shares_d3d11_device(&software); }), "invalid d3d11_sharing_extension");
    EXPECT_EQ(error_of([&] { device.sharing_function(2, "a", "b"); }), "invalid d3d11_sharing_extension");
    ocl::opencl_context context;
    EXPECT_EQ(error_of([&] { context.create_shared(device, &software); }), "invalid d3d11_sharing_extension");
    EXPECT_EQ(context.get(), nullptr);
    // No device: never shared, whatever the extension.
    EXPECT_FALSE(device.shares_d3d11_device(nullptr));
}

TEST(OpenclSharingProbe, TheRuntimeOffersNoSharingAndItsSharingFunctionsAreMissing) {
    use_cpu_device();
    ocl::opencl_device device;
    device.select(0);
    EXPECT_FALSE(device.supports_d3d11_sharing());
    d3d11::device software(d3d11::feature_level::level_11_0);
    for (const uint32_t extension : {0u, 1u}) {
        device.d3d11_sharing_extension = extension;
        EXPECT_EQ(device.sharing_function(extension, "clGetDeviceIDsFromD3D11KHR", "clGetDeviceIDsFromD3D11NV"),
                  nullptr);
        // OpenCL's own error codes are negative; the 1 here is the binding's status for a function
        // it could not find.
        EXPECT_EQ(error_of([&] { device.shares_d3d11_device(&software); }),
                  "Error: clGetDeviceIDsFromD3D11(platform, d3d11_device, 0, NULL, &numDevs) failed with 1.");
    }
    // An image over a texture cannot be made without the function.
    ocl::opencl_context context;
    context.create(device);
    ocl::opencl_buffer image;
    // The pointer is a device and not a texture, which makes no difference here: without the
    // function the runtime never receives it.
    EXPECT_EQ(error_of([&] { image.create_from_d3d11_texture(context, &software); }),
              "Error  - clCreateFromD3D11Texture2D( , , ,  ) failed indicating 1.");
    EXPECT_EQ(image.get(), nullptr);
    EXPECT_FALSE(image.d3d11_shared());
}

TEST(OpenclPinnedBuffer, AReallocationWhoseCreationFailsLeavesNoMappedMemoryBehind) {
    use_cpu_device();
    ocl::opencl_device device;
    device.select(0);
    ocl::opencl_context context;
    context.create(device);
    ocl::opencl_command_queue queue;
    queue.create(context, device);
    // Declared after the context and the queue and so destroyed before them, as unmapping a buffer
    // takes a queue.
    ocl::opencl_pinned_buffer pinned;
    pinned.allocate(context, queue, 4096);
    ASSERT_NE(pinned.host_pointer(), nullptr);
    // Writing the last of the 4096 bytes shows that the mapping covers the whole size.
    static_cast<char*>(pinned.host_pointer())[4095] = 1;
    // 2^62 bytes is 4 EiB, more than a device can provide. The status is left to the runtime, so
    // only the start of the message is compared. The old 4096-byte block is given up even though
    // no new one replaces it.
    EXPECT_THAT(error_of([&] { pinned.allocate(context, queue, size_t(1) << 62); }),
                ::testing::StartsWith("Error  - clCreateBuffer( , , ,  ) failed indicating "));
    EXPECT_EQ(pinned.host_pointer(), nullptr);
    EXPECT_EQ(pinned.size(), 0u);
    // A failed allocation does not spoil the holder; it can be used again.
    pinned.allocate(context, queue, 64);
    EXPECT_NE(pinned.host_pointer(), nullptr);
    EXPECT_EQ(pinned.size(), 64u);
}

TEST(OpenclDeviceBuffer, ABufferHoldsItsSizeAndARefusedSizeLeavesTheHolderEmpty) {
    use_cpu_device();
    ocl::opencl_device device;
    device.select(0);
    ocl::opencl_context context;
    context.create(device);
    ocl::opencl_buffer buffer;
    buffer.allocate(context, 1000);
    EXPECT_NE(buffer.get(), nullptr);
    EXPECT_EQ(buffer.size(), 1000u);
    // The text differs from the pinned buffer's in its spacing and in having one comma fewer, so
    // the two messages cannot share one expected string.
    EXPECT_THAT(error_of([&] { buffer.allocate(context, size_t(1) << 62); }),
                ::testing::StartsWith("Error - clCreateBuffer( , , ) failed indicating "));
    EXPECT_EQ(buffer.get(), nullptr);
    EXPECT_EQ(buffer.size(), 0u);
}

} // namespace
