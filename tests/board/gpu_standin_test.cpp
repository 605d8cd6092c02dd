// The GPU stand-in libraries as the program uses them through the wrappers: the emulated device,
// board buffers with their streams, host memory and copies.
#include "board/gpu_bindings.h"
#include "tests/board/gpu_sync_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace gpu_standin_test {

namespace {

using namespace binding_test;

// In these tests 512 is the result of a call that does its work and 513 that of one that is
// refused. The count starts at 99, so the 1 and the later 0 must both have been written by the
// query.
TEST(GpuStandin, OneEmulatedDeviceWithANameUnlessNoneAreWanted) {
    use_fresh_temp_folder();
    uint32_t count = 99;
    ASSERT_EQ(QVX_GPU_QueryCUDADeviceCount(&count), 512u);
    EXPECT_EQ(count, 1u);
    char name[256];
    // The fill leaves no terminator in the buffer, so a length below 256 shows that the call wrote
    // one itself.
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(QVX_GPU_QueryCUDADeviceName(0, name, sizeof name), 512u);
    EXPECT_GT(std::strlen(name), 0u);
    EXPECT_LT(std::strlen(name), sizeof name);
    EXPECT_EQ(QVX_GPU_SetCUDAComputeDevice(nullptr, 0), 512u);
    // With one device, index 0 is valid and index 1 is the first one past the end, both here and
    // in the name query below.
    EXPECT_EQ(QVX_GPU_SetCUDAComputeDevice(nullptr, 1), 513u);
    EXPECT_EQ(QVX_GPU_QueryCUDADeviceName(1, name, sizeof name), 513u);

    // The variable changes after the library has already answered once in this process, so the
    // count has to follow the environment at the time of the call, not a value kept from the first
    // query.
    setenv("QVX_GPU_EMULATED_DEVICES", "0", 1);
    ASSERT_EQ(QVX_GPU_QueryCUDADeviceCount(&count), 512u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(QVX_CUDA_QueryDeviceCount(&count), 512u);
    EXPECT_EQ(count, 0u);
    // Index 0 was accepted above; with a count of zero it is out of range as well.
    EXPECT_EQ(QVX_GPU_QueryCUDADeviceName(0, name, sizeof name), 513u);
    unsetenv("QVX_GPU_EMULATED_DEVICES");
}

// The allocators of the two board libraries: host memory with a stream of its own, which the
// buffer's completion hands back.
struct board_allocator {
    // Becomes the last part of the test's name through the generator lambda below, so it must be
    // unique and hold just letters, digits or underscores, as googletest requires.
    const char* name;
    // The last parameter is an output: the stream made for the buffer is stored there.
    void* (*allocate)(HANDLE, uint32_t, void**);
    RETURN_CODE (*free)(HANDLE, void*);
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it, a parameter would be printed as raw bytes.
void PrintTo(const board_allocator& a, std::ostream* out) {
    *out << a.name;
}

class GpuStandinBoardBuffers : public testing::TestWithParam<board_allocator> {};

TEST_P(GpuStandinBoardBuffers, AreHostMemoryWithANonNullStreamOfTheirOwn) {
    use_fresh_temp_folder();
    void* first_stream = nullptr;
    void* second_stream = nullptr;
    auto* first = static_cast<unsigned char*>(GetParam().allocate(nullptr, 1 << 16, &first_stream));
    auto* second = static_cast<unsigned char*>(GetParam().allocate(nullptr, 100, &second_stream));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first_stream, nullptr);
    EXPECT_NE(second_stream, nullptr);
    EXPECT_NE(first_stream, second_stream);
    // Both buffers are filled to their full size, the second after the first. If they overlapped
    // at the end of the first, byte 65535 would read 0xCD instead of 0xAB.
    std::memset(first, 0xAB, 1 << 16);
    std::memset(second, 0xCD, 100);
    EXPECT_EQ(first[(1 << 16) - 1], 0xAB);
    EXPECT_EQ(GetParam().free(nullptr, first), 512u);
    EXPECT_EQ(GetParam().free(nullptr, second), 512u);
    EXPECT_EQ(GetParam().free(nullptr, second), 513u) << "a buffer is freed once";
}

INSTANTIATE_TEST_SUITE_P(Libraries, GpuStandinBoardBuffers,
                         testing::Values(board_allocator{"GpuBase", &QVX_GPU_AllocBuffer, &QVX_GPU_FreeBuffer},
                                         board_allocator{"GpuNufft", &QVX_GPU_NUFFT_AllocBuffer,
                                                         &QVX_GPU_NUFFT_FreeBuffer}),
                         [](const testing::TestParamInfo<board_allocator>& info) { return info.param.name; });

TEST(GpuStandin, ACompletedBufferComesBackWithItsOwnStream) {
    use_fresh_temp_folder();
    void* stream = nullptr;
    void* buffer = QVX_GPU_AllocBuffer(nullptr, 4096, &stream);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(QVX_GPU_PostBuffer(nullptr, buffer, 4096), 512u);
    // Starts as null, so equality with the allocation's stream shows that the completion filled it
    // in.
    void* completed_stream = nullptr;
    EXPECT_EQ(QVX_GPU_GetBuffer(nullptr, buffer, 100, &completed_stream), 512u);
    EXPECT_EQ(completed_stream, stream);
    EXPECT_EQ(QVX_GPU_FreeBuffer(nullptr, buffer), 512u);
}

TEST(GpuStandin, HostAndDeviceMemoryCopyAtOnce) {
    use_fresh_temp_folder();
    constexpr uint32_t size = 3000;
    auto* device = static_cast<unsigned char*>(QVX_CUDA_AllocGPUBuffer(size));
    auto* host = static_cast<unsigned char*>(QVX_CUDA_AllocCPUBuffer(size));
    auto* other = static_cast<unsigned char*>(QVX_CUDA_AllocGPUBuffer(size));
    ASSERT_TRUE(device && host && other);
    void* stream = QVX_CUDA_CreateStream();
    ASSERT_NE(stream, nullptr);

    std::vector<unsigned char> source(size);
    // The bytes run 7, 8, ... 255, 0, 1 and so on, wrapping every 256; the last one, at index
    // 2999, is 190.
    std::iota(source.begin(), source.end(), static_cast<unsigned char>(7));
    // The data passes through three separate buffers, source to device to other to host, so a copy
    // that did nothing would break the chain and show in the final comparison.
    ASSERT_EQ(QVX_CUDA_CopyHostToDevice(source.data(), device, size, stream), 512u);
    ASSERT_EQ(QVX_CUDA_Copy(device, other, size, 0, stream), 512u);
    ASSERT_EQ(QVX_CUDA_CopyDeviceToHost(other, host, size, stream), 512u);
    EXPECT_EQ(QVX_CUDA_StreamSynchronize(stream), 512u);
    EXPECT_EQ(std::memcmp(host, source.data(), size), 0);

    EXPECT_EQ(QVX_CUDA_DestroyStream(stream), 512u);
    EXPECT_EQ(QVX_CUDA_FreeGPUBuffer(device), 512u);
    EXPECT_EQ(QVX_CUDA_FreeGPUBuffer(other), 512u);
    EXPECT_EQ(QVX_CUDA_FreeCPUBuffer(host), 512u);
}

} // namespace
} // namespace gpu_standin_test
