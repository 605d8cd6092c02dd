// The marker pass: the diamond each sample stamps, hits adding up, fading, dense columns
// counted in full, and the fast pass against the literal one.
#include "backend_test_support.h"
#include "reference_painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace backend_test;

namespace {

// Paints small traces as markers and checks the intensity left in the painter's first layer, pixel
// by pixel or by how many pixels are lit. A scene keeps one painter across its paints, so a second
// paint meets the first one's intensities, faded by the persistence. markers() chooses offset and
// spacing so that each test knows which columns its samples reach. The last test does without the
// scene and compares random traces, on one thread and on eight, with the reference painter, both
// in layer and in bytes.
struct marker_scene {
    int width = 20, height = 20;
    cpu_painter painter;
    std::vector<uint8_t> bytes;
    marker_scene() : bytes(size_t(width) * height * 4) {}

    template <typename T>
    void paint(const std::vector<T>& samples, const DisplayConfig_1d& config, const paintBuffer_1d& buffer) {
        painter.paint_trace<T>(bytes, samples, width, height, config, buffer, true, true, nullptr);
    }
    float at(int x, int y) const { return painter.layers().front().value(x, y); }
    int lit() const {
        int n = 0;
        for (float v : painter.layers().front().row_major())
            n += v > 0;
        return n;
    }
};

// Markers of a trace on the 20 × 20 view: sample k at column x + k × per_sample, row 10 + value.
paintBuffer_1d markers(const void* data, int32_t count, double x, double per_sample, double saturation = 1) {
    paintBuffer_1d b = trace(data, count, bufferDataType::DOUBLE);
    b.plotStyle = plot_style::markers;
    b.horizontalOffset_displayUnits = x;
    // The reciprocal turns a spacing in columns into a rate: 0.001 columns per sample gives 1000
    // samples per unit, so five samples span 0.004 columns and share a pixel.
    b.samplesPerHorizontalDisplayUnit = 1.0 / per_sample;
    b.saturation = saturation;
    return b;
}

} // namespace

TEST(MarkerPass, EachSampleStampsADiamondClippedToTheImage) {
    const struct {
        int32_t size;
        double value; // row 10 + value
        // A whole diamond of size s covers 2s² − 2s + 1 pixels, 13 for size 3. Centred on row 0 it
        // loses the rows of 1 and 3 pixels above the image, which leaves 9.
        int lit;
    } cases[] = {{1, 0, 1}, {2, 0, 5}, {3, 0, 13}, {4, 0, 25}, {2, -10, 4}, {3, -10, 9}, {2, 9, 4}, {2, -11, 1}};
    for (const auto& c : cases) {
        const std::vector<double> samples = {c.value};
        marker_scene s;
        s.painter.set_marker_size(c.size);
        s.paint(samples, config_1d(20, 20), markers(samples.data(), 1, 7, 1));
        EXPECT_EQ(s.lit(), c.lit) << "size " << c.size << " at row " << 10 + c.value;
    }
}

TEST(MarkerPass, HitsOnOnePixelAddUp) {
    // Three or five samples in one pixel at saturation 0.25.
    for (const auto& [count, expected] : {std::pair{3, 0.75f}, std::pair{5, 1.0f}}) {
        const std::vector<double> samples(size_t(count), 0.0);
        marker_scene s;
        s.paint(samples, config_1d(20, 20), markers(samples.data(), count, 7, 0.001, 0.25));
        // Three hits give 3 × 0.25 = 0.75, and five would give 1.25 but are capped at 1. Multiples
        // of 0.25 are exact in binary, so plain equality holds.
        EXPECT_EQ(s.at(7, 10), expected) << count << " samples";
    }
}

TEST(MarkerPass, MarkersThatAreNotHitAgainFade) {
    const std::vector<double> here = {0}, away = {5};
    marker_scene s;
    s.paint(here, config_1d(20, 20, 0.5f), markers(here.data(), 1, 7, 1));
    for (const float expected : {0.5f, 0.25f, 0.125f}) {
        s.paint(away, config_1d(20, 20, 0.5f), markers(away.data(), 1, 7, 1));
        EXPECT_EQ(s.at(7, 10), expected);
        // This pixel is hit in every round, so it returns to the cap of 1 although the persistence
        // halves it first.
        EXPECT_EQ(s.at(7, 15), 1.0f);
    }
}

TEST(MarkerPass, ATraceLeftOfTheImageDrawsNothingButStillFades) {
    const std::vector<double> inside = {0}, left = {0, 0, 0};
    marker_scene s;
    s.paint(inside, config_1d(20, 20, 0.5f), markers(inside.data(), 1, 7, 1));
    // The samples fall at columns −15, −13 and −11. One lit pixel afterwards shows that none was
    // pulled onto the image's edge.
    s.paint(left, config_1d(20, 20, 0.5f), markers(left.data(), 3, -15, 2));
    EXPECT_EQ(s.at(7, 10), 0.5f);
    EXPECT_EQ(s.lit(), 1);
}

TEST(MarkerPass, EverySampleOfADenseColumnIsCountedOnce) {
    // Samples far beyond one chunk of raw positions in one pixel column, with strides that
    // do and do not divide the chunk, and on few threads (fewer chunks, longer ones).
    const struct {
        int32_t count, stride;
        unsigned threads;
    } cases[] = {{100000, 4, 8}, {60000, 3, 8}, {60000, 3, 1}, {250000, 1, 2}, {70001, 7, 16}};
    for (const auto& c : cases) {
        thread_plan plan(c.threads);
        std::vector<double> samples(size_t(c.count) * c.stride, 0.0);
        marker_scene s;
        // Even 250000 samples span only 0.025 columns, so all round to column 7. The tiny
        // saturation keeps their sum at 0.25, below the cap, where a lost or doubled sample would
        // still show.
        paintBuffer_1d b = markers(samples.data(), c.count, 7, 1e-7, 1e-6);
        b.sampleStride = c.stride;
        s.paint(samples, config_1d(20, 20), b);
        EXPECT_EQ(s.at(7, 10), float(c.count * 1e-6)) << c.count << " samples, stride " << c.stride;
        EXPECT_EQ(s.lit(), 1);
    }
}

TEST(MarkerPass, CountsExactlyTheHitsOfEverySampleOnOneThreadAndOnMany) {
    // The fixed seed lets the round number printed by a failure lead back to the same trace on the
    // next run.
    std::mt19937 rng(7351);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    for (int round = 0; round < 150; ++round) {
        const int width = pick(1, 60), height = pick(1, 50), size = pick(1, 4), count = pick(1, 3000);
        const int stride = pick(1, 3);
        // Drawing the factor evenly in its logarithm gives wide spacings and crowded columns
        // similar weight; a plain draw from 0.05 to 100 would rarely fall below 1.
        DisplayConfig_1d config =
            config_1d(width * std::exp(uniform(std::log(0.05), std::log(100.0))), 100, float(uniform(0, 1)));
        // The centre may lie before the first sample or past the last, so traces also run partly
        // or wholly out of view.
        config.horizontalCenter_displayUnits = uniform(-0.2, 1.2) * count;
        std::vector<double> values(size_t(count) * stride);
        // About one value in 101 is NaN, a sample that cannot be placed. The others span 160 units
        // against a view of 100, so some fall outside it.
        for (auto& v : values)
            v = pick(0, 100) == 0 ? std::nan("") : std::round(uniform(-80, 80));
        paintBuffer_1d b = trace(values.data(), count, bufferDataType::DOUBLE, 3);
        b.sampleStride = stride;
        b.saturation = uniform(0.01, 0.5);
        b.plotStyle = pick(0, 1) ? plot_style::markers : plot_style::lines_and_markers;
        b.horizontalOffset_displayUnits = uniform(-3, 3);
        b.red = 0.25f;
        b.green = 0.5f;
        reference::painter expected(width, height);
        expected.marker_size = size;
        std::vector<std::vector<uint8_t>> results;
        for (const unsigned threads : {1u, 8u}) {
            thread_plan plan(threads);
            cpu_painter painter;
            painter.set_marker_size(size);
            std::vector<uint8_t> bytes(size_t(width) * height * 4);
            // The second paint starts from a layer that already holds hits, which brings the
            // persistence into the comparison.
            for (int paint = 0; paint < 2; ++paint) {
                painter.paint_trace<double>(bytes, values, width, height, config, b, true, true, nullptr);
                // The reference is painted only in the one-thread pass. Its state after two paints
                // then serves both passes; painting it again would take it two frames further.
                if (threads == 1)
                    expected.paint(values, config, b, true, true, nullptr);
            }
            ASSERT_EQ(painter.layers().front().row_major(), expected.layers.front().intensity)
                << "round " << round << ", " << threads << " threads";
            results.push_back(bytes);
        }
        ASSERT_EQ(results[0], expected.bytes()) << "round " << round;
        ASSERT_EQ(results[1], results[0]) << "round " << round;
    }
}
