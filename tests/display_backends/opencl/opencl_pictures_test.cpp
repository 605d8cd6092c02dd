// Pictures of the OpenCL back end on the device: each 1-D scene is painted by the engine, by
// the CPU back end and by the painter of the kernels' rules. The device must give the
// kernels' rules exactly; where every pixel value is a multiple of 1/255 and no rule
// difference is touched, the CPU's picture too (the golden pictures both_*.png, written by
// the CPU back end); elsewhere the CPU's picture within one step of 255, away from the
// pixels where the two rule sets give a trace another intensity. The 2-D fills must equal
// the CPU back end's golden pictures byte for byte.
#include "opencl_scene_support.h"

#include "display/colour_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace cl_scene;

namespace {

using trace_scene::colour;
using trace_scene::golden_view;
using trace_scene::level;

class OpenclPictures : public backend_test::logged_test {};

} // namespace

// ---------------------------------------------------------------------------------------
// Scenes where both back ends agree to the bit.

TEST_F(OpenclPictures, LinesOfWidthOneAndThreeEqualTheCpuPictures) {
    for (const int width : {1, 3}) {
        triple s(1, width);
        s.frame({sine(22, 12, 22, 0, colour(255, 191, 64), 1)}, view(22));
        s.check("lines of width " + std::to_string(width), true, "both_lines_width_" + std::to_string(width));
    }
}

TEST_F(OpenclPictures, MarkersOfSizeOneToThreeEqualTheCpuPictures) {
    for (const int size : {1, 2, 3}) {
        triple s(size, 1);
        s.frame({sine(14, 12, 14, 3, colour(64, 255, 128), 2, plot_style::markers)}, view(14));
        s.check("markers of size " + std::to_string(size), true, "both_markers_size_" + std::to_string(size));
    }
}

TEST_F(OpenclPictures, ThreeTracesInTheirColoursAndAOneSampleBufferAsAMarkerEqualTheCpuPictures) {
    triple s(2, 1);
    trace_spec blue = sine(14, 6, 14, 5, colour(0, 0, 230), 3, plot_style::markers);
    blue.buffer.verticalOffset_displayUnits = -3;
    s.frame({sine(22, 12, 22, 0, colour(255, 0, 0), 1), sine(22, 10, 11, 2, colour(0, 200, 0), 2), blue}, view(22));
    s.check("three traces", true, "both_several_traces");

    // One sample, plot style lines: drawn as one marker.
    triple one(2, 1);
    trace_spec single = sine(1, 0, 1, 0, colour(255, 255, 255), 4, plot_style::lines);
    single.values = {5};
    one.frame({single}, view(1));
    one.check("one sample", true, "both_one_sample");
    int lit = 0;
    for (size_t i = 0; i < one.device.size(); i += 4)
        lit += one.device[i] != 0;
    EXPECT_EQ(lit, 5) << "a marker of size 2";
}

TEST_F(OpenclPictures, PersistenceZeroAndOneOverFivePaintsEqualTheCpuPicturesAndAHalfComesWithinOneStep) {
    for (const float persistence : {0.0f, 0.5f, 1.0f}) {
        triple s(1, 1);
        for (int paint = 1; paint <= 5; ++paint) {
            trace_spec t = sine(22, 6, 22, 0, colour(255, 255, 255), 4);
            t.buffer.verticalOffset_displayUnits = -12 + 3 * paint;
            s.frame({t}, view(22, persistence));
            const bool agree = persistence != 0.5f;
            const std::string name = "persistence " + std::to_string(persistence) + " paint " + std::to_string(paint);
            s.check(name, agree,
                    agree && paint == 5 ? "both_persistence_" + std::to_string(int(persistence)) + "_paint_5" : "");
        }
        if (persistence == 0.5f) {
            // The first paint's trace is now 1/16 bright.
            size_t dim = 0;
            for (size_t i = 0; i < s.device.size(); i += 4)
                dim += s.device[i] == 16;
            EXPECT_GT(dim, 10u);
        }
    }
}

TEST_F(OpenclPictures, SamplesThatAreNoNumberAreLeftOutAsOnTheCpu) {
    for (const int32_t style : {plot_style::lines, plot_style::markers}) {
        triple s(2, 1);
        trace_spec t = sine(14, 10, 14, 3, colour(255, 128, 0), 1, style);
        t.values[4] = std::numeric_limits<float>::quiet_NaN();
        t.values[9] = std::numeric_limits<float>::infinity();
        t.values[10] = -std::numeric_limits<float>::infinity();
        s.frame({t}, view(14));
        s.check(style == plot_style::lines ? "lines through non-numbers" : "markers of non-numbers", true);
    }
}

// ---------------------------------------------------------------------------------------
// Scenes where the rules differ: the device follows the kernels' rules exactly and the CPU
// within one step away from the listed places.

TEST_F(OpenclPictures, ATraceThroughViridisShowsNothingWhereItsIntensityIsAtMostThreeThousandths) {
    // Markers of size 2 two columns apart overlap in one pixel between them: one hit there
    // is 0.002, two hits 0.004.
    triple s(2, 1);
    trace_spec t;
    t.values = std::vector<float>(10, 4.0f);
    t.buffer = backend_test::trace(nullptr, 10, bufferDataType::FLOAT, 6);
    t.buffer.plotStyle = plot_style::markers;
    t.buffer.saturation = 0.002;
    t.colormap = int32_t(colormapId::VIRIDIS);
    DisplayConfig_1d c = view(10);
    c.horizontalRange_displayUnits = 24;
    c.horizontalCenter_displayUnits = 11;
    s.frame({t}, c);
    s.check("viridis", false);
    const colormap_data maps;
    const double* viridis = maps.get_colormap(colormapId::VIRIDIS);
    // Sample k at column 2 + 2k, row 20: (4, 20) is hit once, (3, 20) by two markers.
    auto pixel = [&](int x, int y) { return &s.device[size_t(x + y * W) * 4]; };
    EXPECT_EQ(pixel(4, 20)[0] | pixel(4, 20)[1] | pixel(4, 20)[2], 0) << "0.002 shows nothing";
    EXPECT_EQ(pixel(4, 20)[3], 255);
    EXPECT_EQ(pixel(4, 21)[0] | pixel(4, 21)[1] | pixel(4, 21)[2], 0);
    EXPECT_EQ(pixel(3, 20)[1], uint8_t(std::round(float(viridis[3 * 1 + 1]) * 255.0f))) << "0.004 takes entry 1";
    EXPECT_NE(pixel(3, 20)[1], 0);
}

TEST_F(OpenclPictures, PlotStyleTwoCountsTheMarkersTwice) {
    triple s(2, 1);
    trace_spec t = sine(14, 10, 14, 3, colour(64, 255, 128), 2, plot_style::lines_and_markers);
    t.buffer.saturation = 0.25;
    s.frame({t}, view(14));
    const std::set<size_t> places = s.check("plot style 2", false);
    EXPECT_FALSE(places.empty());
    // A marker pixel off the line: hit once by the marker pass, counted by both updates.
    const std::vector<float>& intensity = s.rules().channels.front().intensity;
    size_t twice = 0;
    for (const float v : intensity)
        twice += v == 0.5f;
    EXPECT_GT(twice, 0u);
}

TEST_F(OpenclPictures, MarkersNeverLightColumnZeroOrRowZero) {
    triple s(3, 1);
    trace_spec t = sine(12, 15, 12, 9, colour(255, 255, 255), 1, plot_style::markers);
    t.buffer.horizontalOffset_displayUnits = -1; // the first sample on column 0
    s.frame({t}, view(22));
    EXPECT_FALSE(s.check("markers on the edges", false).empty());
    for (int x = 0; x < W; ++x)
        EXPECT_EQ(s.device[size_t(x) * 4], 0) << "row 0, column " << x;
    for (int y = 0; y < H; ++y)
        EXPECT_EQ(s.device[size_t(y * W) * 4], 0) << "column 0, row " << y;
}

TEST_F(OpenclPictures, ASegmentStartingOnTheRightEdgeIsDrawnOnlyByTheKernels) {
    // From column 48 (= W) on to column 56, three pixels wide: its left side reaches column 47.
    triple s(1, 3);
    trace_spec t = sine(2, 0, 1, 0, colour(255, 255, 255), 1);
    t.values = {0, 0};
    t.buffer.horizontalOffset_displayUnits = 6;
    s.frame({t}, backend_test::config_1d(6, 32));
    EXPECT_FALSE(s.check("right edge", false).empty());
    EXPECT_NE(s.device[size_t(47 + 16 * W) * 4], 0);
    EXPECT_EQ(s.cpu[size_t(47 + 16 * W) * 4], 0);
}

TEST_F(OpenclPictures, VerticalRunsStartAtTheirFirstRowAndOneEnteringOnColumnZeroIsNotDrawn) {
    // All samples on one column: a run down from row 26 to row 12, and on column 0 a run
    // entering from above.
    triple s(1, 1);
    DisplayConfig_1d c = backend_test::config_1d(24, 32);
    c.horizontalCenter_displayUnits = 12;
    trace_spec down = sine(2, 0, 1, 0, colour(255, 255, 255), 1);
    down.values = {10, -4};
    down.buffer.samplesPerHorizontalDisplayUnit = 1e12;
    down.buffer.horizontalOffset_displayUnits = 10; // column 20
    trace_spec entering = down;
    entering.buffer.bufferID = 2;
    entering.values = {40, 2};
    entering.buffer.horizontalOffset_displayUnits = 0; // column 0
    s.frame({down, entering}, c);
    EXPECT_FALSE(s.check("vertical runs", false).empty());
    auto lit = [&](const std::vector<uint8_t>& picture, int x, int y) { return picture[size_t(x + y * W) * 4] != 0; };
    EXPECT_TRUE(lit(s.device, 20, 26));
    EXPECT_FALSE(lit(s.device, 20, 12));
    EXPECT_FALSE(lit(s.cpu, 20, 26));
    EXPECT_TRUE(lit(s.cpu, 20, 12));
    EXPECT_FALSE(lit(s.device, 0, 20));
    EXPECT_TRUE(lit(s.cpu, 0, 20));
}

TEST_F(OpenclPictures, AWhiteBackgroundChangesNothing) {
    triple plain(1, 1);
    plain.frame({sine(22, 12, 22, 0, colour(255, 191, 64), 1)}, view(22));
    const std::vector<uint8_t> black = plain.device;
    triple white(1, 1);
    white.engine().set_white_background(true);
    white.frame({sine(22, 12, 22, 0, colour(255, 191, 64), 1)}, view(22));
    white.engine().set_white_background(false);
    EXPECT_EQ(white.device, black);
}

TEST_F(OpenclPictures, TheCpuGoldenScenesComeWithinOneStepAwayFromTheRuleDifferences) {
    // The CPU back end's own golden scenes (golden_image_test.cpp), colours and saturations as
    // there: the CPU's pictures are its goldens, the device's follow the kernels' rules.
    for (const int width : {1, 3}) {
        trace_spec t = trace_scene::golden_lines();
        triple s(1, width);
        s.frame({t}, golden_view(40));
        backend_test::expect_picture("lines_width_" + std::to_string(width), s.cpu, W, H);
        s.check("golden lines of width " + std::to_string(width), false);
    }
    for (const int size : {1, 2, 3}) {
        triple s(size, 1);
        s.frame({sine(24, 12, 24, 3, {0.25f, 1, 0.5f}, 2, plot_style::markers)}, golden_view(24));
        backend_test::expect_picture("markers_size_" + std::to_string(size), s.cpu, W, H);
        s.check("golden markers of size " + std::to_string(size), false);
    }
    {
        triple s;
        s.frame(trace_scene::golden_several_traces(), golden_view(50));
        backend_test::expect_picture("several_traces", s.cpu, W, H);
        s.check("golden several traces", false);
    }
    {
        triple s(1, 1);
        for (int paint = 1; paint <= 5; ++paint) {
            s.frame({trace_scene::golden_persistence_trace(paint)}, golden_view(30, 0.6f));
            if (paint % 2 == 1)
                backend_test::expect_picture("persistence_paint_" + std::to_string(paint), s.cpu, W, H);
            s.check("golden persistence paint " + std::to_string(paint), false);
        }
    }
    {
        // The dense markers graded by their hits, plain and through Viridis.
        const trace_spec dense = trace_scene::golden_dense_markers();
        for (const bool mapped : {false, true}) {
            trace_spec t = dense;
            if (mapped)
                t.colormap = int32_t(colormapId::VIRIDIS);
            triple s;
            s.frame({t}, golden_view(3000));
            backend_test::expect_picture(mapped ? "grading_viridis" : "grading_plain", s.cpu, W, H);
            s.check(mapped ? "golden grading through Viridis" : "golden grading", false);
        }
    }
}

// ---------------------------------------------------------------------------------------
// 2-D fills against the CPU back end's golden pictures.

namespace {

// Paints the image on the shared engine and returns the 2-D image and its size.
std::vector<uint8_t> fill_on_device(const paintBuffer_2d& b, const DisplayConfig_2d& c, int& width, int& height) {
    displayEngine_cl& engine = opencl_test::shared_engine();
    data_of(engine).buffers_2d.assign(1, b);
    view_of(engine).config_2d = c;
    view_of(engine).config_2d.gridRefreshMode = refresh_mode::never;
    engine.paintData_2d();
    engine.paintSynchronize();
    EXPECT_TRUE(engine.is_data_consumed(b.data));
    width = engine.view().view_2d.image_width;
    height = engine.view().view_2d.image_height;
    opencl_config& cl = engine.config();
    return opencl_test::download<uint8_t>(cl, cl.image2d, size_t(width) * height * 4);
}

} // namespace

TEST_F(OpenclPictures, TheImageFillInEachOrientationEqualsTheCpuPictures) {
    const std::vector<uint16_t> data = backend_test::orientation_samples();
    for (int orientation = 0; orientation < 4; ++orientation) {
        int width = 0, height = 0;
        const auto bytes =
            fill_on_device(backend_test::image(data.data(), 5, 9, bufferDataType::U16),
                           backend_test::config_2d(0, 1400, colormapId::VIRIDIS, orientation), width, height);
        EXPECT_EQ(width, orientation % 2 ? 5 : 9);
        EXPECT_EQ(height, orientation % 2 ? 9 : 5);
        backend_test::expect_picture("image_orientation_" + std::to_string(orientation), bytes, width, height);
    }
}

TEST_F(OpenclPictures, AnImageStoredColumnByColumnEqualsTheCpuFillAndItsLineByLinePictureInEachOrientation) {
    // Lines reaching past lineStride: 16-bit samples through the value table, floats
    // through the colour map, each against the CPU back end's fill of the same buffer and
    // the golden picture of the scene stored line by line.
    const std::vector<uint16_t> words = backend_test::orientation_samples_by_column();
    const std::vector<float> floats(words.begin(), words.end());
    for (const bufferDataType type : {bufferDataType::U16, bufferDataType::FLOAT}) {
        const void* data = type == bufferDataType::U16 ? static_cast<const void*>(words.data()) : floats.data();
        const paintBuffer_2d b = backend_test::orientation_image_by_column(data, type);
        for (int orientation = 0; orientation < 4; ++orientation) {
            const std::string name = std::string(type == bufferDataType::U16 ? "U16" : "float") + " orientation " +
                                     std::to_string(orientation);
            const DisplayConfig_2d c = backend_test::config_2d(0, 1400, colormapId::VIRIDIS, orientation);
            int width = 0, height = 0;
            const auto bytes = fill_on_device(b, c, width, height);
            ASSERT_EQ(width, orientation % 2 ? 5 : 9) << name;
            backend_test::expect_fill_by_column(bytes, b, c, width, height, words, floats, name);
        }
    }
}

TEST_F(OpenclPictures, TheImageFillOfEverySampleTypeEqualsTheCpuPicturesOrTheFillOfItsFloats) {
    // As the CPU back end's golden scene: three lines of sixteen samples, sample stride 2.
    const colormap_data maps;
    auto case_of = [&](auto sample, const char* name, double low, double high, double minimum, double maximum) {
        using T = decltype(sample);
        std::vector<T> values = backend_test::ramp<T>(96, low, high);
        if constexpr (std::is_floating_point_v<T>) {
            values[10] = std::numeric_limits<T>::quiet_NaN();
            values[40] = std::numeric_limits<T>::infinity();
            values[70] = -std::numeric_limits<T>::infinity();
        }
        paintBuffer_2d b = backend_test::image(values.data(), 3, 16, bufferDataType::U8);
        b.dataType = backend_test::data_type_of<T>();
        b.lineStride = 32;
        b.sampleStride = 2;
        const DisplayConfig_2d c = backend_test::config_2d(minimum, maximum, colormapId::PLASMA);
        int width = 0, height = 0;
        const auto bytes = fill_on_device(b, c, width, height);
        ASSERT_EQ(width, 16);
        ASSERT_EQ(height, 3);
        if constexpr (sizeof(T) <= 2 || std::is_same_v<T, float>) {
            backend_test::expect_picture(std::string("image_type_") + name, bytes, width, height);
        } else {
            // The kernel reads the converted float.
            const std::vector<float> floats(values.begin(), values.end());
            EXPECT_EQ(bytes, backend_test::expected_fill(floats, b, c, maps.get_colormap(c.colormap), width, height))
                << name;
        }
    };
    backend_test::for_each_image_type_case(case_of);
}

TEST_F(OpenclPictures, EqualColourLimitsGiveTheFirstEntryBelowAndTheLastAtAndAbove) {
    const std::vector<float> values{1, 2, 3, 2};
    const colormap_data maps;
    int width = 0, height = 0;
    const DisplayConfig_2d c = backend_test::config_2d(2, 2, colormapId::GRAY);
    const paintBuffer_2d b = backend_test::image(values.data(), 1, 4, bufferDataType::FLOAT);
    const auto bytes = fill_on_device(b, c, width, height);
    EXPECT_EQ(bytes, backend_test::expected_fill(values, b, c, maps.get_colormap(colormapId::GRAY), width, height));
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[4], 255) << "at the limit: the last entry, not a NaN index";
    EXPECT_EQ(bytes[8], 255);
}
