// One 1-D frame of the painter: blending into the composite, clearing, the layers a frame
// keeps or drops, and the conversion into bytes.
#include "backend_test_support.h"
#include "reference_painter.h"

#include <gtest/gtest.h>

using namespace backend_test;

namespace {

// A colour map whose entry k is (k / 1024, 0.5, 0.25 + k / 2048): exact binary fractions.
std::vector<double> binary_map() {
    std::vector<double> map(256 * 3);
    for (int k = 0; k < 256; ++k) {
        map[3 * k] = k / 1024.0;
        map[3 * k + 1] = 0.5;
        map[3 * k + 2] = 0.25 + k / 2048.0;
    }
    return map;
}

// One pixel of a composite after one blend.
std::array<float, 4> blended(std::array<float, 4> pixel, bool white, const double* map, std::array<float, 3> colour,
                             float x) {
    rgba_image image;
    image.whiteBackground = white;
    image.colormap = map;
    image.resize(1, 1);
    std::copy(pixel.begin(), pixel.end(), image.pixels.begin());
    image.blend(0, 0, colour.data(), x);
    return {image.pixels[0], image.pixels[1], image.pixels[2], image.pixels[3]};
}

using pixel = std::array<float, 4>;

} // namespace

TEST(Blend, AddsSubtractsOrTakesTheColourMapEntry) {
    const std::vector<double> map = binary_map();
    const struct {
        const char* name;
        pixel before;
        bool white;
        const double* map;
        std::array<float, 3> colour;
        float x;
        pixel after;
    } cases[] = {
        {"additive", {0.25f, 0.5f, 0.875f, 0}, false, nullptr, {1, 0.5f, 0.5f}, 0.5f, {0.75f, 0.75f, 1, 1}},
        {"additive, zero intensity", {0.25f, 0, 0, 0}, false, nullptr, {1, 1, 1}, 0, {0.25f, 0, 0, 1}},
        {"white on white", {1, 1, 1, 1}, true, nullptr, {1, 1, 1}, 0.75f, {1, 1, 1, 1}},
        {"subtractive", {0.5f, 0.5f, 0.5f, 0}, true, nullptr, {0.25f, 0.5f, 1}, 1, {0, 0, 0.5f, 1}},
        {"subtractive, never below 0", {0.125f, 0, 0, 0}, true, nullptr, {0, 0, 0}, 0.5f, {0, 0, 0, 1}},
        // Intensities are floats: 0.003f lies just above 0.003 and takes entry 0.
        {"colour map, below 0.003", {0.125f, 0, 0, 0}, false, map.data(), {1, 1, 1}, 0.0029f, {0.125f, 0, 0, 1}},
        {"colour map, at 0.003f", {0.125f, 0, 0, 0}, false, map.data(), {1, 1, 1}, 0.003f, {0.125f, 0.5f, 0.25f, 1}},
        {"colour map, intensity 1",
         {0.125f, 0, 0, 0},
         false,
         map.data(),
         {0, 0, 0},
         1,
         {0.3740234375f, 0.5f, 0.37451171875f, 1}},
        {"colour map, entry 127",
         {0, 0.75f, 0, 0},
         false,
         map.data(),
         {0, 0, 0},
         0.5f,
         {0.1240234375f, 1, 0.31201171875f, 1}},
        {"colour map ignored on white", {1, 1, 1, 1}, true, map.data(), {0, 1, 1}, 0.5f, {0.5f, 1, 1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(blended(c.before, c.white, c.map, c.colour, c.x), c.after) << c.name;
}

namespace {

struct frame_painter {
    int width = 16, height = 8;
    cpu_painter painter;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(16) * 8 * 4, 99);
    std::vector<double> flat = std::vector<double>(16, 0.0); // one sample per column, on row 4

    // A flat trace of buffer `id` on row 4, painted as buffer `index` of `count`.
    void paint(uint8_t id, int index, int count, float persistence = 0, double saturation = 1,
               int32_t style = plot_style::lines, int32_t samples = 16) {
        paintBuffer_1d b = trace(flat.data(), samples, bufferDataType::DOUBLE, id);
        b.saturation = saturation;
        b.plotStyle = style;
        painter.paint_trace<double>(bytes, flat, width, height, config_1d(16, 8, persistence), b, index == 0,
                                    index == count - 1, nullptr);
    }
    std::vector<uint8_t> layer_ids() const {
        std::vector<uint8_t> ids;
        for (const auto& l : painter.layers())
            ids.push_back(l.bufferId);
        return ids;
    }
    const uint8_t* pixel(int x, int y) const { return &bytes[(size_t(y) * width + x) * 4]; }
};

} // namespace

TEST(Frame, PersistenceKeepsThePreviousTraceAtItsShare) {
    for (const auto& [persistence, previous] : {std::pair{0.0f, 0.0f}, std::pair{0.5f, 0.5f}}) {
        frame_painter f;
        f.paint(1, 0, 1, persistence);
        f.flat.assign(16, 2.0); // the trace moves up two rows
        f.paint(1, 0, 1, persistence);
        const std::vector<float> layer = f.painter.layers().front().row_major();
        EXPECT_EQ(layer[4 * 16 + 3], previous) << "persistence " << persistence;
        EXPECT_EQ(layer[6 * 16 + 3], 1.0f);
    }
}

TEST(Frame, ASaturationOrPersistenceOutsideZeroToOneCountsAsTheNearerEnd) {
    // Three paints of a flat trace, the third two rows up: the intensity left on the first row
    // and the one on the new row, the layer never outside 0 ... 1, and the same pictures as the
    // reference painter's at every paint (colours 0.75, 0.5, 0.25, so that a negative intensity
    // would show in the reference's bytes).
    const struct {
        const char* name;
        double saturation;
        float persistence;
        int32_t style;
        float kept, fresh;
    } cases[] = {
        {"saturation below zero, lines", -0.5, 0.5f, plot_style::lines, 0, 0},
        {"saturation below zero, markers", -0.5, 0.5f, plot_style::markers, 0, 0},
        {"saturation below zero, both", -0.25, 1, plot_style::lines_and_markers, 0, 0},
        {"saturation above one, lines", 1.5, 0.5f, plot_style::lines, 0.5f, 1},
        {"persistence below zero, lines", 0.25, -0.5f, plot_style::lines, 0, 0.25f},
        {"persistence below zero, markers", 0.25, -0.5f, plot_style::markers, 0, 0.25f},
        {"persistence above one, lines", 0.25, 1.5f, plot_style::lines, 0.5f, 0.25f},
        {"persistence above one, markers", 0.25, 1.5f, plot_style::markers, 0.5f, 0.25f},
        {"persistence above one, both", 0.125, 1.5f, plot_style::lines_and_markers, 0.5f, 0.25f},
    };
    for (const auto& c : cases) {
        frame_painter f;
        reference::painter expected(f.width, f.height);
        const DisplayConfig_1d config = config_1d(16, 8, c.persistence);
        for (int paint = 0; paint < 3; ++paint) {
            if (paint == 2)
                f.flat.assign(16, 2.0); // the trace moves up two rows
            paintBuffer_1d b = trace(f.flat.data(), 16, bufferDataType::DOUBLE, 1);
            b.saturation = c.saturation;
            b.plotStyle = c.style;
            b.red = 0.75f;
            b.green = 0.5f;
            b.blue = 0.25f;
            f.painter.paint_trace<double>(f.bytes, f.flat, f.width, f.height, config, b, true, true, nullptr);
            expected.paint(f.flat, config, b, true, true, nullptr);
            EXPECT_EQ(f.bytes, expected.bytes()) << c.name << ", paint " << paint;
        }
        const std::vector<float> layer = f.painter.layers().front().row_major();
        EXPECT_EQ(layer[4 * 16 + 3], c.kept) << c.name;
        EXPECT_EQ(layer[6 * 16 + 3], c.fresh) << c.name;
        EXPECT_TRUE(std::all_of(layer.begin(), layer.end(), [](float v) { return v >= 0 && v <= 1; })) << c.name;
    }
}

TEST(Frame, OneSampleIsAMarkerWhateverTheStyle) {
    frame_painter f;
    f.paint(1, 0, 1, 0, 1, plot_style::lines, 1);
    EXPECT_EQ(f.painter.layers().front().row_major()[4 * 16 + 0], 1.0f);
}

TEST(Frame, LayersOfBuffersNotPaintedInAFrameAreDropped) {
    frame_painter f;
    for (int i = 0; i < 3; ++i)
        f.paint(uint8_t(i + 1), i, 3);
    EXPECT_EQ(f.layer_ids(), (std::vector<uint8_t>{1, 2, 3}));
    f.paint(1, 0, 2);
    f.paint(3, 1, 2);
    EXPECT_EQ(f.layer_ids(), (std::vector<uint8_t>{1, 3}));
    EXPECT_TRUE(f.painter.pending_ids().empty());
    // A buffer that could not be painted counts as not painted; its frame still ends.
    f.paint(1, 0, 2);
    f.painter.skip_trace(f.bytes, 16, 8, false, true);
    EXPECT_EQ(f.layer_ids(), (std::vector<uint8_t>{1}));
}

TEST(Frame, AnEmptyDisplayIsTransparentBlackWithoutLayers) {
    frame_painter f;
    f.painter.set_white_background(true);
    f.paint(1, 0, 1);
    f.painter.paint_empty(f.bytes, 16, 8);
    EXPECT_EQ(f.bytes, std::vector<uint8_t>(f.bytes.size(), 0));
    EXPECT_TRUE(f.painter.layers().empty());
}

TEST(Frame, FirstBufferClearsToTheBackground) {
    // Black: transparent where nothing is drawn, opaque where a trace is (the blend of
    // every pixel makes the whole frame opaque). White: opaque white, traces darken.
    frame_painter black;
    black.paint(1, 0, 1, 0, 0.5);
    EXPECT_EQ(std::vector<uint8_t>(black.pixel(3, 4), black.pixel(3, 4) + 4),
              (std::vector<uint8_t>{127, 127, 127, 255}));
    EXPECT_EQ(std::vector<uint8_t>(black.pixel(3, 0), black.pixel(3, 0) + 4), (std::vector<uint8_t>{0, 0, 0, 255}));

    frame_painter white;
    white.painter.set_white_background(true);
    white.paint(1, 0, 1, 0, 0.5);
    // A white trace leaves white; a red one takes green and blue away.
    EXPECT_EQ(std::vector<uint8_t>(white.pixel(3, 0), white.pixel(3, 0) + 4),
              (std::vector<uint8_t>{255, 255, 255, 255}));
    paintBuffer_1d red = trace(white.flat.data(), 16, bufferDataType::DOUBLE, 2);
    red.green = red.blue = 0;
    white.painter.paint_trace<double>(white.bytes, white.flat, 16, 8, config_1d(16, 8), red, true, true, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(white.pixel(3, 4), white.pixel(3, 4) + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(white.pixel(3, 0), white.pixel(3, 0) + 4),
              (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(Frame, BytesAreTheIntegerPartOf255Times) {
    for (const auto& [saturation, byte] : {std::pair{1.0, 255}, std::pair{0.999, 254}, std::pair{0.5, 127}}) {
        frame_painter f;
        f.paint(1, 0, 1, 0, saturation);
        EXPECT_EQ(f.pixel(3, 4)[0], byte) << saturation;
    }
}

TEST(Frame, TheOutputImageChangesOnlyWithTheLastBuffer) {
    frame_painter f;
    f.paint(1, 0, 2);
    EXPECT_EQ(f.bytes, std::vector<uint8_t>(f.bytes.size(), 99));
    f.paint(2, 1, 2);
    EXPECT_EQ(f.pixel(3, 4)[0], 255);
}
