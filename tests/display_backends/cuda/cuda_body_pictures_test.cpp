// The 1-D scenes of the OpenCL back end's pictures painted by the CUDA kernels' bodies on the
// host: where the OpenCL device matched the CPU's golden pictures, the CUDA bodies give those
// pictures byte for byte; elsewhere they give the picture of the OpenCL kernels' rules except
// where the CUDA rules differ (halves rounded to even, the colour-map test in double).
#include "cuda_body_painter.h"

#include "display/colour_maps.h"
#include "tests/display_backends/opencl/cl_kernel_rules.h"
#include "tests/display_backends/trace_scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

using namespace trace_scene;

namespace {

// One run of frames painted by the CUDA bodies and by the OpenCL kernels' rules.
class cuda_body_pair {
  public:
    cuda_body_pair(int marker_size = 1, int line_width = 1) : cuda(W, H), opencl(W, H) {
        cuda.marker_size = opencl.marker_size = marker_size;
        cuda.line_width = opencl.line_width = line_width;
    }

    void frame(const std::vector<trace_spec>& traces, const DisplayConfig_1d& config) {
        for (size_t i = 0; i < traces.size(); ++i) {
            const trace_spec& t = traces[i];
            const double* map = t.colormap >= 0 ? maps.get_colormap(colormapId(t.colormap)) : nullptr;
            const bool first = i == 0, last = i + 1 == traces.size();
            cuda.paint(t.values, config, t.buffer, first, last, map);
            opencl.paint(t.values, config, t.buffer, first, last, map);
        }
    }

    // Components where the CUDA picture differs from the OpenCL rules' picture.
    int differing() const {
        int n = 0;
        for (size_t i = 0; i < cuda.bytes.size(); ++i)
            n += cuda.bytes[i] != opencl.bytes[i];
        return n;
    }

    cuda_test::body_painter cuda;
    cl_rules::painter opencl;
    colormap_data maps;
};

} // namespace

TEST(CudaBodyPictures, TheScenesTheOpenclDeviceSharesWithTheCpuGiveTheirGoldenPictures) {
    for (const int width : {1, 3}) {
        cuda_body_pair s(1, width);
        s.frame({sine(22, 12, 22, 0, colour(255, 191, 64), 1)}, view(22));
        backend_test::expect_picture("both_lines_width_" + std::to_string(width), s.cuda.bytes, W, H);
    }
    for (const int size : {1, 2, 3}) {
        cuda_body_pair s(size, 1);
        s.frame({sine(14, 12, 14, 3, colour(64, 255, 128), 2, plot_style::markers)}, view(14));
        backend_test::expect_picture("both_markers_size_" + std::to_string(size), s.cuda.bytes, W, H);
    }
    {
        cuda_body_pair s(2, 1);
        trace_spec blue = sine(14, 6, 14, 5, colour(0, 0, 230), 3, plot_style::markers);
        blue.buffer.verticalOffset_displayUnits = -3;
        s.frame({sine(22, 12, 22, 0, colour(255, 0, 0), 1), sine(22, 10, 11, 2, colour(0, 200, 0), 2), blue},
                view(22));
        backend_test::expect_picture("both_several_traces", s.cuda.bytes, W, H);
    }
    {
        // One sample with plot style lines: one marker of size 2.
        cuda_body_pair s(2, 1);
        trace_spec single = sine(1, 0, 1, 0, colour(255, 255, 255), 4, plot_style::lines);
        single.values = {5};
        s.frame({single}, view(1));
        backend_test::expect_picture("both_one_sample", s.cuda.bytes, W, H);
        int lit = 0;
        for (size_t i = 0; i < s.cuda.bytes.size(); i += 4)
            lit += s.cuda.bytes[i] != 0;
        EXPECT_EQ(lit, 5);
    }
    for (const float persistence : {0.0f, 1.0f}) {
        cuda_body_pair s(1, 1);
        for (int paint = 1; paint <= 5; ++paint) {
            trace_spec t = sine(22, 6, 22, 0, colour(255, 255, 255), 4);
            t.buffer.verticalOffset_displayUnits = -12 + 3 * paint;
            s.frame({t}, view(22, persistence));
        }
        backend_test::expect_picture("both_persistence_" + std::to_string(int(persistence)) + "_paint_5",
                                     s.cuda.bytes, W, H);
    }
}

TEST(CudaBodyPictures, SamplesThatAreNoNumberAreLeftOutAsByTheOpenclKernels) {
    for (const int32_t style : {plot_style::lines, plot_style::markers}) {
        cuda_body_pair s(2, 1);
        trace_spec t = sine(14, 10, 14, 3, colour(255, 128, 0), 1, style);
        t.values[4] = std::numeric_limits<float>::quiet_NaN();
        t.values[9] = std::numeric_limits<float>::infinity();
        t.values[10] = -std::numeric_limits<float>::infinity();
        s.frame({t}, view(14));
        EXPECT_EQ(s.differing(), 0) << style;
        EXPECT_EQ(s.cuda.bytes, s.opencl.bytes);
    }
}

TEST(CudaBodyPictures, TheCpuGoldenScenesGiveTheOpenclRulesPictures) {
    // Samples on whole rows and the views of the CPU back end's golden scenes meet no rounding
    // tie, and no intensity lies at the colour-map threshold: the CUDA rules give the pictures
    // of the OpenCL rules (which the OpenCL device paints exactly).
    for (const int width : {1, 3}) {
        cuda_body_pair s(1, width);
        const trace_spec t = golden_lines();
        s.frame({t}, golden_view(40));
        EXPECT_EQ(s.differing(), 0) << "lines of width " << width;
    }
    for (const int size : {1, 2, 3}) {
        cuda_body_pair s(size, 1);
        s.frame({sine(24, 12, 24, 3, {0.25f, 1, 0.5f}, 2, plot_style::markers)}, golden_view(24));
        EXPECT_EQ(s.differing(), 0) << "markers of size " << size;
    }
    {
        cuda_body_pair s;
        s.frame(golden_several_traces(), golden_view(50));
        EXPECT_EQ(s.differing(), 0) << "several traces, plot style 2 counting markers twice";
    }
    {
        cuda_body_pair s(1, 1);
        for (int paint = 1; paint <= 5; ++paint) {
            s.frame({golden_persistence_trace(paint)}, golden_view(30, 0.6f));
            EXPECT_EQ(s.differing(), 0) << "persistence paint " << paint;
        }
    }
    {
        const trace_spec dense = golden_dense_markers();
        for (const bool mapped : {false, true}) {
            trace_spec t = dense;
            if (mapped)
                t.colormap = int32_t(colormapId::VIRIDIS);
            cuda_body_pair s;
            s.frame({t}, golden_view(3000));
            EXPECT_EQ(s.differing(), 0) << (mapped ? "grading through Viridis" : "grading");
        }
    }
}

TEST(CudaBodyPictures, HalvesRoundToEvenWhereTheOpenclKernelsRoundThemAwayFromZero) {
    // Sample values of 0.5 and 1.5 rows above row 1, 2.5 columns per sample from column 2:
    // OpenCL marks (2, 2) and (5, 3), CUDA (2, 1) and (4, 3) (halves to even).
    cuda_body_pair s(1, 1);
    trace_spec t = sine(2, 0, 1, 0, colour(255, 255, 255), 1, plot_style::markers);
    t.values = {0.5f, 1.5f};
    DisplayConfig_1d c = backend_test::config_1d(W / 2.5, H);
    c.horizontalCenter_displayUnits = W / 5.0;
    for (auto& v : c.verticalScale)
        v = {double(H), double(H) / 2 - 1};
    t.buffer.horizontalOffset_displayUnits = 1;
    s.frame({t}, c);
    auto lit = [&](const std::vector<uint8_t>& p, int x, int y) { return p[size_t(x + y * W) * 4] != 0; };
    int cuda_lit = 0, opencl_lit = 0;
    for (size_t i = 0; i < s.cuda.bytes.size(); i += 4) {
        cuda_lit += s.cuda.bytes[i] != 0;
        opencl_lit += s.opencl.bytes[i] != 0;
    }
    EXPECT_EQ(cuda_lit, 2);
    EXPECT_EQ(opencl_lit, 2);
    EXPECT_TRUE(lit(s.cuda.bytes, 2, 1));
    EXPECT_TRUE(lit(s.cuda.bytes, 4, 3));
    EXPECT_TRUE(lit(s.opencl.bytes, 2, 2));
    EXPECT_TRUE(lit(s.opencl.bytes, 5, 3));
}

TEST(CudaBodyPictures, TheEightBitConversionRoundsHalvesToEven) {
    // 0.5 / 255 and 2.5 / 255: 0 and 2 on CUDA, 1 and 3 on OpenCL.
    EXPECT_EQ(cuda_body::component_to_u8(0.5f / 255.0f), cl_rules::to_byte(0.5f / 255.0f) - 1);
    const float v = 2.5f / 255.0f;
    if (v * 255.0f == 2.5f) {
        EXPECT_EQ(cuda_body::component_to_u8(v), 2);
        EXPECT_EQ(cl_rules::to_byte(v), 3);
    }
    EXPECT_EQ(cuda_body::component_to_u8(-0.2f), 0);
    EXPECT_EQ(cuda_body::component_to_u8(1.7f), 255);
    EXPECT_EQ(cuda_body::component_to_u8(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(CudaBodyPictures, AColourMapIntensityIsComparedWithTheThresholdInDouble) {
    // The float nearest 0.003 lies above the double 0.003: CUDA takes the colour-map entry
    // (0 of 255 × i), OpenCL compares in float and adds nothing.
    const float i = 0.003f;
    ASSERT_GT(double(i), 0.003);
    float cuda_pixel[4] = {0, 0, 0, 0}, opencl_pixel[4] = {0, 0, 0, 0};
    const std::vector<double> map(768, 0.5);
    cuda_body::intensity_channel_to_image(cuda_pixel, &i, map.data(), 1, 1, 1, 1, 1, 0);
    const float rgb[3] = {1, 1, 1};
    cl_rules::add_colour(opencl_pixel, i, map.data(), rgb);
    EXPECT_EQ(cuda_pixel[0], 0.5f);
    EXPECT_EQ(opencl_pixel[0], 0.0f);
    EXPECT_EQ(cuda_pixel[3], 1.0f);
}
