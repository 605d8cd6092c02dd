// Golden pictures of the CPU back end's painting: small scenes painted and compared with
// the expected pictures in expected/ exactly. Every 1-D scene is also painted by the
// literal reference painter, which must agree to the bit, and every 2-D picture is checked
// against the fill's arithmetic written out here; so a picture is only ever replaced by
// one that both agree with.
#include "backend_test_support.h"
#include "reference_painter.h"

#include "display/colour_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace backend_test;

namespace {

constexpr int W = 48, H = 32;

struct trace_spec {
    std::vector<double> values;
    paintBuffer_1d buffer;
    const double* colormap = nullptr;
};

// Paints frames of traces with the back end's painter and with the reference, checks that
// they agree, and returns the bytes after each frame.
class scene {
  public:
    scene(int marker_size = 1, int line_width = 1, bool white = false) : m_reference(W, H) {
        m_painter.set_marker_size(marker_size);
        m_painter.set_line_width(line_width);
        m_painter.set_white_background(white);
        m_painter.set_output_kept(true);
        m_reference.marker_size = marker_size;
        m_reference.line_width = line_width;
        m_reference.white = white;
    }

    // Each frame is painted into the next of three canvases, as the engine hands them over.
    std::vector<uint8_t> frame(std::vector<trace_spec> traces, const DisplayConfig_1d& config) {
        std::vector<uint8_t>& bytes = m_canvases[m_turn++ % 3];
        bytes.resize(size_t(W) * H * 4);
        for (size_t i = 0; i < traces.size(); ++i) {
            trace_spec& t = traces[i];
            t.buffer.data = t.values.data();
            const bool first = i == 0, last = i + 1 == traces.size();
            m_painter.paint_trace<double>(bytes, t.values, W, H, config, t.buffer, first, last, t.colormap);
            m_reference.paint(t.values, config, t.buffer, first, last, t.colormap);
        }
        EXPECT_EQ(bytes, m_reference.bytes()) << "the back end and the reference disagree";
        return bytes;
    }

  private:
    cpu_painter m_painter;
    reference::painter m_reference;
    std::vector<uint8_t> m_canvases[3];
    int m_turn = 0;
};

// `count` samples of a sine of `amplitude` rows and `period` samples, shifted by `phase`.
trace_spec sine(int count, double amplitude, double period, double phase, std::array<float, 3> colour, uint8_t id,
                int32_t style = plot_style::lines) {
    trace_spec t;
    for (int k = 0; k < count; ++k)
        t.values.push_back(std::round(amplitude * std::sin((k + phase) * 6.283185307179586 / period)));
    t.buffer = trace(nullptr, count, bufferDataType::DOUBLE, id);
    t.buffer.red = colour[0];
    t.buffer.green = colour[1];
    t.buffer.blue = colour[2];
    t.buffer.plotStyle = style;
    return t;
}

// The view: `count` samples across, 32 raw units high, the first few samples left of the image.
DisplayConfig_1d view(int count, float persistence = 0) {
    DisplayConfig_1d c = config_1d(count * 0.9, 32, persistence);
    c.horizontalCenter_displayUnits = count * 0.5;
    return c;
}

} // namespace

TEST(GoldenImages, LinesOfWidthOneAndThree) {
    for (const int width : {1, 3}) {
        trace_spec t = sine(40, 13, 25, 0, {1, 0.75f, 0.25f}, 1);
        t.values[20] = 40;  // leaves through the top and comes back
        t.values[31] = -30; // and through the bottom
        scene s(1, width);
        expect_picture("lines_width_" + std::to_string(width), s.frame({t}, view(40)), W, H);
    }
}

TEST(GoldenImages, MarkersOfSizeOneTwoAndThree) {
    for (const int size : {1, 2, 3}) {
        trace_spec t = sine(24, 12, 24, 3, {0.25f, 1, 0.5f}, 2, plot_style::markers);
        scene s(size, 1);
        expect_picture("markers_size_" + std::to_string(size), s.frame({t}, view(24)), W, H);
    }
    trace_spec both = sine(24, 12, 24, 3, {0.25f, 1, 0.5f}, 2, plot_style::lines_and_markers);
    both.buffer.saturation = 0.5;
    scene s(2, 1);
    expect_picture("lines_and_markers", s.frame({both}, view(24)), W, H);
}

TEST(GoldenImages, SeveralTracesInTheirColours) {
    trace_spec red = sine(50, 12, 40, 0, {1, 0, 0}, 1);
    trace_spec green = sine(50, 10, 25, 5, {0, 1, 0}, 2);
    trace_spec blue = sine(50, 8, 50, 20, {0.25f, 0.5f, 1}, 3, plot_style::lines_and_markers);
    green.buffer.saturation = 0.75;
    blue.buffer.saturation = 0.5;
    blue.buffer.verticalOffset_displayUnits = -4;
    scene s;
    expect_picture("several_traces", s.frame({red, green, blue}, view(50)), W, H);
}

TEST(GoldenImages, PersistenceFadesOverSuccessivePaints) {
    // The trace climbs three rows per paint; the older ones fade by 0.6 each paint.
    scene s(1, 1);
    for (int paint = 1; paint <= 5; ++paint) {
        trace_spec t = sine(30, 6, 30, 0, {1, 1, 1}, 4);
        t.buffer.saturation = 0.9;
        t.buffer.verticalOffset_displayUnits = -12 + 3 * paint;
        const std::vector<uint8_t> bytes = s.frame({t}, view(30, 0.6f));
        if (paint % 2 == 1)
            expect_picture("persistence_paint_" + std::to_string(paint), bytes, W, H);
    }
}

TEST(GoldenImages, IntensityGradingWithAndWithoutAColourMap) {
    // A dense noisy sine drawn as markers: the hits per pixel grade its brightness.
    const colormap_data maps;
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 2.5);
    trace_spec dense;
    for (int k = 0; k < 3000; ++k)
        dense.values.push_back(std::round(9 * std::sin(k * 6.283185307179586 / 1500) + noise(rng)));
    dense.buffer = trace(nullptr, 3000, bufferDataType::DOUBLE, 5);
    dense.buffer.plotStyle = plot_style::markers;
    dense.buffer.saturation = 0.04;
    for (const bool mapped : {false, true}) {
        trace_spec t = dense;
        if (mapped)
            t.colormap = maps.get_colormap(colormapId::VIRIDIS);
        scene s;
        expect_picture(mapped ? "grading_viridis" : "grading_plain", s.frame({t}, view(3000)), W, H);
    }
}

TEST(GoldenImages, TracesOnAWhiteBackground) {
    trace_spec red = sine(50, 12, 40, 0, {1, 0, 0}, 1);
    trace_spec blue = sine(50, 10, 25, 5, {0, 0.25f, 1}, 2);
    blue.buffer.saturation = 0.5;
    scene s(1, 2, true);
    expect_picture("white_background", s.frame({red, blue}, view(50)), W, H);
}

namespace {

template <typename T>
void check_fill(const std::string& name, const std::vector<T>& data, const paintBuffer_2d& b,
                const DisplayConfig_2d& c) {
    const colormap_data maps;
    const double* map = maps.get_colormap(c.colormap);
    const bool turned = c.orientation % 2 == 1;
    const int width = turned ? b.lineCount : b.samplesPerLine, height = turned ? b.samplesPerLine : b.lineCount;
    std::vector<uint8_t> out(size_t(width) * height * 4);
    ASSERT_TRUE(fill_image_2d<T>(out, width, height, c, b, map, data.data())) << name;
    EXPECT_EQ(out, expected_fill(data, b, c, map, width, height)) << name;
    expect_picture(name, out, width, height);
}

} // namespace

TEST(GoldenImages, ImageFillInEachOrientation) {
    // Five lines of nine samples, each line a ramp plus its line number, and one bright sample.
    std::vector<uint16_t> data;
    for (int l = 0; l < 5; ++l)
        for (int s = 0; s < 9; ++s)
            data.push_back(uint16_t(100 * s + 150 * l));
    data[2 * 9 + 1] = 2000;
    for (int orientation = 0; orientation < 4; ++orientation)
        check_fill("image_orientation_" + std::to_string(orientation), data,
                   image(data.data(), 5, 9, bufferDataType::U16), config_2d(0, 1400, colormapId::VIRIDIS, orientation));
}

TEST(GoldenImages, ImageFillOfEverySampleType) {
    // Three lines of sixteen samples running past both colour limits, read with a sample
    // stride of 2 (every other element).
    auto case_of = [](auto sample, const char* name, double low, double high, double minimum, double maximum) {
        using T = decltype(sample);
        std::vector<T> values = ramp<T>(96, low, high);
        if constexpr (std::is_floating_point_v<T>) {
            values[10] = std::numeric_limits<T>::quiet_NaN();
            values[40] = std::numeric_limits<T>::infinity();
            values[70] = -std::numeric_limits<T>::infinity();
        }
        paintBuffer_2d b = image(values.data(), 3, 16, bufferDataType::U8);
        b.lineStride = 32;
        b.sampleStride = 2;
        check_fill(std::string("image_type_") + name, values, b, config_2d(minimum, maximum, colormapId::PLASMA));
    };
    for_each_image_type_case(case_of);
}
