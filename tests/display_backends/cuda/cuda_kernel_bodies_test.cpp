// The CUDA kernels' per-item bodies run on the host over every item of their launch: the 2-D
// fills against the CPU back end's golden pictures, the 1-D frames against the OpenCL
// pictures and the painter of the OpenCL kernels' rules.
#include "display/backends/cuda/cuda_kernel_bodies.h"
#include "display/backends/cuda/cuda_kernel_ids.h"

#include "display/backends/value_colour_table.h"
#include "display/colour_maps.h"
#include "tests/display_backends/backend_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Runs the 2-D fill over every item of its launch, as the render step sizes it.
template <typename T>
std::vector<uint8_t> cuda_bodies_fill(const std::vector<T>& samples, const paintBuffer_2d& b,
                                      const DisplayConfig_2d& c, const double* map, int& width, int& height) {
    const bool turned = c.orientation % 2 != 0;
    width = turned ? int(b.lineCount) : int(b.samplesPerLine);
    height = turned ? int(b.samplesPerLine) : int(b.lineCount);
    const cuda_body::image_shape shape{int32_t(b.lineCount), int32_t(b.samplesPerLine), int32_t(b.lineStride),
                                       int32_t(b.sampleStride), c.orientation, width, height};
    // Bytes the launch leaves alone keep this mark.
    std::vector<uint8_t> image(size_t(width) * height * 4, 0xCD);
    for (int idx = 0; idx < shape.line_count * shape.samples_per_line + 300; ++idx)
        cuda_body::data_to_2d_image(samples.data(), image.data(), shape, c.colormapMinLimit, c.colormapMaxLimit, map,
                                    idx);
    return image;
}

} // namespace

TEST(CudaKernelBodies, TheImageFillInEachOrientationEqualsTheCpuPictures) {
    const std::vector<uint16_t> data = backend_test::orientation_samples();
    const colormap_data maps;
    for (int orientation = 0; orientation < 4; ++orientation) {
        const DisplayConfig_2d c = backend_test::config_2d(0, 1400, colormapId::VIRIDIS, orientation);
        int width = 0, height = 0;
        const auto bytes = cuda_bodies_fill(data, backend_test::image(data.data(), 5, 9, bufferDataType::U16), c,
                                            maps.get_colormap(c.colormap), width, height);
        EXPECT_EQ(width, orientation % 2 ? 5 : 9);
        backend_test::expect_picture("image_orientation_" + std::to_string(orientation), bytes, width, height);
    }
}

TEST(CudaKernelBodies, TheImageFillOfEverySampleTypeEqualsTheCpuPictures) {
    // Each sample read in its own type: every type byte for byte as the CPU, the 32-bit and
    // 64-bit ones and double too (OpenCL reads their floats). NaN, ±inf as the CPU's rule.
    const colormap_data maps;
    auto case_of = [&](auto sample, const char* name, double low, double high, double minimum, double maximum) {
        using T = decltype(sample);
        std::vector<T> values = backend_test::ramp<T>(96, low, high);
        if constexpr (std::is_floating_point_v<T>) {
            values[10] = std::numeric_limits<T>::quiet_NaN();
            values[40] = std::numeric_limits<T>::infinity();
            values[70] = -std::numeric_limits<T>::infinity();
        }
        paintBuffer_2d b = backend_test::image(values.data(), 3, 16, backend_test::data_type_of<T>());
        b.lineStride = 32;
        b.sampleStride = 2;
        const DisplayConfig_2d c = backend_test::config_2d(minimum, maximum, colormapId::PLASMA);
        int width = 0, height = 0;
        const auto bytes = cuda_bodies_fill(values, b, c, maps.get_colormap(c.colormap), width, height);
        ASSERT_EQ(width, 16);
        ASSERT_EQ(height, 3);
        backend_test::expect_picture(std::string("image_type_") + name, bytes, width, height);
    };
    backend_test::for_each_image_type_case(case_of);
}

TEST(CudaKernelBodies, EqualColourLimitsGiveTheFirstEntryBelowAndTheLastAtAndAbove) {
    const std::vector<float> values{1, 2, 3, 2};
    const colormap_data maps;
    const DisplayConfig_2d c = backend_test::config_2d(2, 2, colormapId::GRAY);
    const paintBuffer_2d b = backend_test::image(values.data(), 1, 4, bufferDataType::FLOAT);
    int width = 0, height = 0;
    const auto bytes = cuda_bodies_fill(values, b, c, maps.get_colormap(colormapId::GRAY), width, height);
    EXPECT_EQ(bytes, backend_test::expected_fill(values, b, c, maps.get_colormap(colormapId::GRAY), width, height));
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[4], 255);
    EXPECT_EQ(bytes[8], 255);
}

TEST(CudaKernelBodies, SamplesBeyondTheFloatsPrecisionKeepTheirOwnColour) {
    // 2^24 + 1 and 2^24 are one float apart from nothing: OpenCL's float copy gives both the
    // same entry, the CUDA fill reads them as doubles and tells them apart.
    const std::vector<uint32_t> values{16777216u, 16777217u};
    const colormap_data maps;
    const DisplayConfig_2d c = backend_test::config_2d(16777216.0, 16777216.0 + 255.0 / 254.0, colormapId::GRAY);
    const paintBuffer_2d b = backend_test::image(values.data(), 1, 2, bufferDataType::U32);
    int width = 0, height = 0;
    const auto bytes = cuda_bodies_fill(values, b, c, maps.get_colormap(colormapId::GRAY), width, height);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_GT(bytes[4], 0) << "the second sample read as a float would be the first";
}

TEST(CudaKernelBodies, TheBlockSearchFindsTheFirstSmallestAndLargestAsTheHostSearch) {
    // The device's search run on the host as its kernels order it: every thread of `blocks`
    // blocks scans its grid-strided share, each block merges its threads in halves, then one
    // block merges the blocks' pairs (each thread a strided share of them, then in halves).
    auto block_merge = [](const auto* samples, std::vector<int32_t>& low, std::vector<int32_t>& high) {
        for (int half = cuda::minmax_threads / 2; half > 0; half /= 2)
            for (int t = 0; t < half; ++t)
                cuda_body::minmax_merge(samples, low[size_t(t)], high[size_t(t)], low[size_t(t + half)],
                                        high[size_t(t + half)]);
    };
    auto search = [&](const auto& samples, int blocks) {
        const int n = cuda::minmax_threads;
        const auto* data = samples.data();
        std::vector<int32_t> pairs;
        for (int b = 0; b < blocks; ++b) {
            std::vector<int32_t> low(size_t(n), -1), high(size_t(n), -1);
            for (int t = 0; t < n; ++t)
                cuda_body::minmax_scan(data, int32_t(samples.size()), b * n + t, blocks * n, low[size_t(t)],
                                       high[size_t(t)]);
            block_merge(data, low, high);
            pairs.insert(pairs.end(), {low[0], high[0]});
        }
        std::vector<int32_t> low(size_t(n), -1), high(size_t(n), -1);
        for (int t = 0; t < n; ++t)
            for (int b = t; b < blocks; b += n)
                cuda_body::minmax_merge(data, low[size_t(t)], high[size_t(t)], pairs[size_t(2 * b)],
                                        pairs[size_t(2 * b + 1)]);
        block_merge(data, low, high);
        return std::pair{low[0], high[0]};
    };
    std::vector<int8_t> s8(5000, 3);
    s8[4700] = -128;
    s8[700] = -128;
    s8[4900] = 127;
    s8[4901] = 127;
    std::vector<uint64_t> u64{4, UINT64_MAX, 2, UINT64_MAX};
    const std::vector<float> one{2.5f};
    // Equal extremes in other blocks' shares: the first position wins whatever the split.
    for (const int blocks : {1, 3, 7, int(cuda::minmax_blocks) + 300}) {
        EXPECT_EQ(search(s8, blocks), std::pair(700, 4900)) << blocks << " blocks";
        EXPECT_EQ(search(u64, blocks), std::pair(2, 1)) << blocks << " blocks";
        EXPECT_EQ(search(one, blocks), std::pair(0, 0)) << blocks << " blocks";
    }
}

TEST(CudaKernelBodies, TheSearchUsesOneBlockPerFourThousandSamplesUpToItsScratch) {
    for (const auto& [count, blocks] : {std::pair{1, 1}, {4096, 1}, {4097, 2}, {1 << 22, 1024}, {INT32_MAX, 1024}})
        EXPECT_EQ(cuda::minmax_block_count(count), blocks) << count;
    EXPECT_EQ(cuda::minmax_scratch_bytes, 2 * (cuda::minmax_blocks + 1) * 4);
}

TEST(CudaKernelBodies, TheFillThroughEveryValuesColourEqualsTheFillOfEvery8And16BitValue) {
    // Every value of the type, padded lines in every orientation, limits that clamp at both
    // ends, reversed, equal or no number.
    const colormap_data maps;
    const double* map = maps.get_colormap(colormapId::INFERNO);
    auto check = [&](auto sample, int bias) {
        using T = decltype(sample);
        const int count = int(std::numeric_limits<T>::max()) - int(std::numeric_limits<T>::lowest()) + 1;
        const int per_line = count > 256 ? 512 : 32, lines = count / per_line, line_stride = per_line + 3;
        std::vector<T> samples(size_t(lines) * line_stride, T(0));
        for (int v = 0; v < count; ++v)
            samples[size_t(v / per_line * line_stride + v % per_line)] = T(int(std::numeric_limits<T>::lowest()) + v);
        const double lowest = double(std::numeric_limits<T>::lowest()), highest = double(std::numeric_limits<T>::max());
        const std::pair<double, double> limits[] = {{lowest / 3, highest / 2},
                                                    {highest / 2, lowest / 3},
                                                    {7, 7},
                                                    {0, std::numeric_limits<double>::quiet_NaN()}};
        for (const auto& [low, high] : limits) {
            const std::vector<uint32_t> table = value_colours::table(backend_test::data_type_of<T>(), low, high, map);
            ASSERT_EQ(table.size(), size_t(count));
            for (int rot = 0; rot < 4; ++rot) {
                const int width = rot % 2 ? lines : per_line, height = rot % 2 ? per_line : lines;
                const cuda_body::image_shape shape{lines, per_line, line_stride, 1, rot, width, height};
                std::vector<uint8_t> expected(size_t(count) * 4 + 64, 0xCD), filled = expected;
                for (int idx = 0; idx < count + 16; ++idx) {
                    cuda_body::data_to_2d_image(samples.data(), expected.data(), shape, low, high, map, idx);
                    cuda_body::value_to_2d_image(samples.data(), reinterpret_cast<unsigned*>(filled.data()), shape,
                                                 table.data(), bias, idx);
                }
                EXPECT_EQ(filled, expected) << sizeof(T) << " bytes, rot " << rot << ", limits " << low << " " << high;
            }
        }
    };
    check((unsigned char)0, 0);
    check((signed char)0, 128);
    check((unsigned short)0, 0);
    check(short(0), 32768);
}
