// The line pass: the pixels a segment sets, fading and adding over paints, and the fast
// pass against the literal one on many traces, on one thread and on several.
#include "backend_test_support.h"
#include "reference_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>

using namespace backend_test;

namespace {

// One painter, painted one frame of one buffer at a time.
struct single_trace {
    int width, height;
    cpu_painter painter;
    std::vector<uint8_t> bytes;
    single_trace(int w, int h) : width(w), height(h), bytes(size_t(w) * h * 4) {}

    template <typename T>
    void paint(const std::vector<T>& samples, const DisplayConfig_1d& config, const paintBuffer_1d& buffer) {
        painter.paint_trace<T>(bytes, samples, width, height, config, buffer, true, true, nullptr);
    }
    std::vector<float> layer() const { return painter.layers().front().row_major(); }
    float at(int x, int y) const { return painter.layers().front().value(x, y); }
    // The pixels with an intensity above 0, as (x, y).
    std::set<std::pair<int, int>> lit() const {
        std::set<std::pair<int, int>> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y) > 0)
                    pixels.insert({x, y});
        return pixels;
    }
};

std::set<std::pair<int, int>> row_span(int y, int x_first, int x_last) {
    std::set<std::pair<int, int>> pixels;
    for (int x = x_first; x <= x_last; ++x)
        pixels.insert({x, y});
    return pixels;
}

// A 20 × 20 view: 20 display units across and 20 high, row 10 for value 0, one raw unit a
// row. A buffer offset moves its first sample to column `x`; `per_sample` columns apart.
paintBuffer_1d placed(const void* data, int32_t count, double x, double per_sample) {
    paintBuffer_1d b = trace(data, count, bufferDataType::DOUBLE);
    b.horizontalOffset_displayUnits = x;
    b.samplesPerHorizontalDisplayUnit = 1.0 / per_sample;
    return b;
}

} // namespace

TEST(LinePass, SetsTheSegmentButNotItsEndPoint) {
    struct segment_case {
        const char* name;
        std::vector<double> samples; // values: row = 10 + value
        double x, per_sample;        // first column and columns per sample
        std::set<std::pair<int, int>> lit;
    };
    std::set<std::pair<int, int>> rows_3_to_7;
    for (int y = 3; y <= 7; ++y)
        rows_3_to_7.insert({4, y});
    const segment_case cases[] = {
        {"columns 5 to 9 on row 10", {0, 0}, 5, 4, row_span(10, 5, 8)},
        {"rows 3 to 8 in one column", {-7, -2}, 4, 0.001, rows_3_to_7},
        {"rows 8 to 3 in one column", {-2, -7}, 4, 0.001, rows_3_to_7},
        {"entirely left of the image", {0, 0}, -9, 4, {}},
        {"starting at the right edge", {0, 0}, 20, 4, {}},
        {"entering from the left, one pixel inside", {0, 0}, -4, 10, row_span(10, 1, 5)},
        {"one pixel", {0, 0}, 7, 0.001, {{7, 10}}},
        {"one pixel below the image", {-11, -11}, 7, 0.001, {}},
    };
    const DisplayConfig_1d config = config_1d(20, 20);
    for (const auto& c : cases) {
        single_trace t(20, 20);
        t.paint(c.samples, config, placed(c.samples.data(), int32_t(c.samples.size()), c.x, c.per_sample));
        EXPECT_EQ(t.lit(), c.lit) << c.name;
    }
}

TEST(LinePass, ThickLineAlongTheFirstRowKeepsTheRowsInsideTheImage) {
    // Row 0 from column 2 to column 12, line width 3: 5 × 5 squares around columns 2 … 11.
    const std::vector<double> samples = {-10, -10};
    single_trace t(20, 20);
    t.painter.set_line_width(3);
    t.paint(samples, config_1d(20, 20), placed(samples.data(), 2, 2, 10));
    std::set<std::pair<int, int>> expected;
    for (int y = 0; y <= 2; ++y)
        for (int x = 0; x <= 13; ++x)
            expected.insert({x, y});
    EXPECT_EQ(t.lit(), expected);
}

TEST(LinePass, StillTraceApproachesTheLimitOfItsPersistence) {
    // Saturation 0.25, persistence 0.5: 0.25, 0.375, 0.4375, …; saturation 1 is 1 at once.
    const std::vector<double> samples = {0, 0};
    for (const bool both : {false, true}) {
        single_trace t(20, 20);
        paintBuffer_1d b = placed(samples.data(), 2, 5, 4);
        b.saturation = 0.25;
        b.plotStyle = both ? plot_style::lines_and_markers : plot_style::lines;
        // Column 7 of row 10 is on the line only, not on a marker of either end.
        for (const float expected : {0.25f, 0.375f, 0.4375f, 0.46875f}) {
            t.paint(samples, config_1d(20, 20, 0.5f), b);
            EXPECT_EQ(t.at(7, 10), expected) << (both ? "lines and markers" : "lines");
        }
    }
    single_trace full(20, 20);
    full.paint(samples, config_1d(20, 20, 0.5f), placed(samples.data(), 2, 5, 4));
    EXPECT_EQ(full.at(7, 10), 1.0f);
}

TEST(LinePass, SamplesThatAreNotNumbersLeaveGaps) {
    // Four samples on row 10, the third not a number: only the first segment is drawn.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        const std::vector<double> samples = {0, 0, bad, 0};
        single_trace t(20, 20);
        t.paint(samples, config_1d(20, 20), placed(samples.data(), 4, 2, 4));
        EXPECT_EQ(t.lit(), row_span(10, 2, 5));
    }
}

TEST(LinePass, TasksAreEveryThreadAndNoMoreThanTheSegments) {
    const struct {
        unsigned threads;
        int32_t samples;
        int64_t tasks;
    } cases[] = {{16, 2, 1}, {16, 1000001, 16}, {16, 5, 4}, {2, 1000, 2}, {1, 1000, 1}, {3, 1000, 3}, {8, 9, 8}};
    for (const auto& c : cases) {
        thread_plan plan(c.threads);
        const std::vector<int16_t> samples(size_t(c.samples), 0);
        cpu_painter painter;
        std::vector<uint8_t> bytes(64 * 32 * 4);
        painter.paint_trace<int16_t>(bytes, samples, 64, 32, config_1d(c.samples, 100),
                                     trace(samples.data(), c.samples, bufferDataType::S16), true, true, nullptr);
        EXPECT_EQ(painter.last_line_tasks(), c.tasks) << c.threads << " threads, " << c.samples << " samples";
    }
}

TEST(LinePass, ASmallPassRunsOnOneThreadAndALargeOneOnAll) {
    // Four threads planned, the painter's own rule for small passes: a trace of a thousand
    // samples into a small image is one task, one of a million every thread.
    const struct {
        int32_t samples, width, height;
        int64_t tasks;
    } cases[] = {{1000, 64, 32, 1}, {1000, 669, 524, 1}, {1000001, 64, 32, 4}, {200000, 669, 524, 4}};
    thread_plan plan(4); // puts the rule back as it was when the test ends
    cpu_painter::set_one_thread_work(cpu_painter::default_one_thread_work);
    for (const auto& c : cases) {
        const std::vector<int16_t> samples(size_t(c.samples), 0);
        cpu_painter painter;
        std::vector<uint8_t> bytes(size_t(c.width) * size_t(c.height) * 4);
        painter.paint_trace<int16_t>(bytes, samples, c.width, c.height, config_1d(c.samples, 100),
                                     trace(samples.data(), c.samples, bufferDataType::S16), true, true, nullptr);
        EXPECT_EQ(painter.last_line_tasks(), c.tasks) << c.samples << " samples, " << c.width << " x " << c.height;
    }
}

namespace {

// A random trace and view: sparse to very dense, partly outside the image, with far-off and
// (for floating types) missing samples.
struct random_scene {
    int width, height, line_width, marker_size;
    DisplayConfig_1d config;
    paintBuffer_1d buffer;
    std::vector<double> values; // count × stride
};

random_scene make_scene(std::mt19937& rng, bool with_gaps) {
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    random_scene s;
    s.width = pick(1, 90);
    s.height = pick(1, 70);
    s.line_width = pick(1, 4);
    s.marker_size = pick(1, 4);
    const int count = pick(1, 4) == 1 ? pick(2, 12) : pick(2, 2000);
    const int stride = pick(1, 3);
    const double samples_per_column = std::exp(uniform(std::log(0.02), std::log(200.0)));
    s.config = config_1d(s.width * samples_per_column, uniform(40, 400), float(uniform(0, 1)));
    s.config.horizontalCenter_displayUnits = uniform(-0.3, 1.3) * count;
    s.buffer = trace(nullptr, count, bufferDataType::DOUBLE, uint8_t(pick(0, 255)));
    s.buffer.sampleStride = stride;
    s.buffer.saturation = uniform(0.05, 1);
    s.buffer.red = float(uniform(0, 1));
    s.buffer.green = float(uniform(0, 1));
    s.buffer.blue = float(uniform(0, 1));
    s.buffer.verticalOffset_displayUnits = uniform(-50, 50);
    s.buffer.horizontalOffset_displayUnits = uniform(-5, 5);
    s.values.resize(size_t(count) * stride);
    const double amplitude = uniform(1, 150), period = uniform(3, 3000), noise = uniform(0, 100);
    for (int k = 0; k < count; ++k) {
        double v = amplitude * std::sin(k * 6.283 / period) + uniform(-noise, noise);
        if (pick(0, 400) == 0)
            v = uniform(-1e4, 1e4); // far outside
        if (with_gaps && pick(0, 150) == 0)
            v = std::nan("");
        s.values[size_t(k) * stride] = std::round(v);
    }
    return s;
}

} // namespace

namespace {

// Paints the scene's trace three times (moved between paints, so that fading shows) in
// samples of type T, on one thread and on eight, and compares with the reference.
template <typename T> void check_scene(const random_scene& s, int round) {
    const std::vector<T> samples = samples_of<T>(s.values);
    const std::vector<double> values = as_doubles(samples);
    reference::painter expected(s.width, s.height);
    expected.line_width = s.line_width;
    std::vector<std::vector<uint8_t>> results;
    for (const unsigned threads : {1u, 8u}) {
        thread_plan plan(threads);
        cpu_painter painter;
        painter.set_line_width(s.line_width);
        std::vector<uint8_t> bytes(size_t(s.width) * s.height * 4);
        paintBuffer_1d b = s.buffer;
        b.data = samples.data();
        for (int paint = 0; paint < 3; ++paint) {
            b.verticalOffset_displayUnits = s.buffer.verticalOffset_displayUnits + paint * 3;
            painter.paint_trace<T>(bytes, samples, s.width, s.height, s.config, b, true, true, nullptr);
            if (threads == 1)
                expected.paint(values, s.config, b, true, true, nullptr);
        }
        ASSERT_EQ(painter.layers().front().row_major(), expected.layers.front().intensity)
            << "round " << round << ", " << sizeof(T) << "-byte samples, " << threads << " threads";
        results.push_back(bytes);
    }
    ASSERT_EQ(results[0], expected.bytes()) << "round " << round;
    ASSERT_EQ(results[1], results[0]) << "round " << round;
}

} // namespace

TEST(LinePass, SetsExactlyThePixelsOfTheSegmentRulesOnOneThreadAndOnMany) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 240; ++round) {
        const random_scene s = make_scene(rng, round % 6 < 2);
        switch (round % 6) {
        case 0: check_scene<double>(s, round); break;
        case 1: check_scene<float>(s, round); break;
        case 2: check_scene<int16_t>(s, round); break;
        case 3: check_scene<int32_t>(s, round); break;
        case 4: check_scene<uint16_t>(s, round); break;
        default: check_scene<int64_t>(s, round); break;
        }
        if (testing::Test::HasFatalFailure())
            return;
    }
}

TEST(LinePass, ReadsEverySampleTypeAsItsValue) {
    // The same values in each type give the same pixels; 64-bit values beyond 2^53 are
    // taken at the nearest double.
    const std::vector<double> values = {3, -5, 120, -128, 0, 64, 127, -1};
    auto paint_as = [&](auto sample) {
        using T = decltype(sample);
        std::vector<T> samples;
        for (double v : values)
            samples.push_back(std::is_unsigned_v<T> ? T(v + 128) : T(v));
        single_trace t(40, 300);
        paintBuffer_1d b = trace(samples.data(), int32_t(samples.size()), bufferDataType::S8);
        if (std::is_unsigned_v<T>)
            b.verticalOffset_displayUnits = -128;
        t.paint(samples, config_1d(8, 300), b); // one row per raw unit, value 0 on row 150
        return t.layer();
    };
    const std::vector<float> expected = paint_as(double());
    EXPECT_EQ(paint_as(int8_t()), expected);
    EXPECT_EQ(paint_as(uint8_t()), expected);
    EXPECT_EQ(paint_as(int16_t()), expected);
    EXPECT_EQ(paint_as(uint16_t()), expected);
    EXPECT_EQ(paint_as(int32_t()), expected);
    EXPECT_EQ(paint_as(uint32_t()), expected);
    EXPECT_EQ(paint_as(int64_t()), expected);
    EXPECT_EQ(paint_as(uint64_t()), expected);
    EXPECT_EQ(paint_as(float()), expected);
}
