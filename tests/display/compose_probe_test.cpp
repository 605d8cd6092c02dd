// The probe: the texts for a point on a trace, next to it, on an image, and over nothing.
#include "compose_fixture.h"
#include "engine_recording_backend.h"

#include "display/display_log.h"
#include "display/frame_layout.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

using namespace compose_test;

namespace {

// A 512 x 256 window. Where the data area starts depends on the measured width of the
// vertical axis's numbers: it is read from the layout.
class Probe : public compose_fixture {
  protected:
    void SetUp() override { open(512, 256); }

    // 50 samples over a horizontal range of 50 (some 9 pixels a sample), vertical range 2.
    void show_traces(std::vector<uint8_t> ids, bufferDataType type = bufferDataType::DOUBLE,
                     double samples_per_unit = 1) {
        samples.resize(50);
        // The values run -0.2, -0.1, 0, 0.1, 0.2 and start again every five samples. They keep
        // whatever double arithmetic leaves: sample 3 is 3 * 0.1 - 0.2 = 0.10000000000000003, and
        // a probe of it has to give exactly that text.
        for (size_t k = 0; k < samples.size(); ++k)
            samples[k] = double(k % 5) * 0.1 - 0.2;
        DisplayConfig_1d config = engine->view().config_1d;
        // Range 50 around centre 25 shows 0 to 50, so at one sample per unit sample k lies at
        // horizontal value k.
        config.horizontalRange_displayUnits = 50;
        config.horizontalCenter_displayUnits = 25;
        config.verticalScale[0] = {2, 0};
        config.axisRefreshMode = refresh_mode::never;
        engine->setDisplayConfig(config);
        for (const uint8_t id : ids) {
            paintBuffer_1d b = trace_of(samples, id, {0, 1, 1}, "t");
            // Only the declared type varies; the samples themselves stay doubles.
            b.dataType = type;
            b.samplesPerHorizontalDisplayUnit = samples_per_unit;
            engine->setBufferData(b);
        }
        frame();
    }

    // The window pixel (origin bottom-left) of sample k's marker: image column
    // round(k x width / 50) and row round(v x height / 2) + height / 2.
    std::pair<int32_t, int32_t> marker_of(size_t k) const {
        const view_state& v = engine->view().view_1d;
        // The view gives positions from -1 to 1 across the window; adding 1 and multiplying by
        // half the width makes pixels. A left of -0.875 in a window 512 wide becomes 0.125 * 256 =
        // 32.
        const auto left = int32_t(std::lround((v.left + 1) * v.width / 2));
        const auto bottom = int32_t(std::lround((v.bottom + 1) * v.height / 2));
        // The product q * k is rounded, not q itself, so the error does not grow with k. The row
        // adds numbers that are each rounded on their own: with an image height of 215 a sample of
        // 0.1 gives 11 + 108 = 119 above the bottom, where rounding the sum 118.25 would give 118.
        const double q = v.image_width / 50.0;
        return {left + int32_t(std::lround(q * double(k))), bottom +
                                                                int32_t(std::lround(samples[k] * v.image_height / 2)) +
                                                                int32_t(std::lround(v.image_height * 0.5))};
    }

    std::string horizontal_value_at(int32_t x) const {
        const view_state& v = engine->view().view_1d;
        // Pixel x is taken at its left edge, without half a pixel added. A point at center_x gives
        // 25, and one half a data_width further right gives 50. The tests compare whole texts, so
        // even another order of these operations could change a last digit and fail them.
        const double n = x * 2.0 / v.width - 1;
        return fmt::format("DisplayHvalue:{};", 25 - (v.center_x - n) * 50 / v.data_width);
    }

    std::vector<double> samples;
};

// EXPECT_STREQ tells a null pointer from an empty text, so this also requires that the probe
// returns a real, empty string.
TEST_F(Probe, WithoutADisplayTypeThereIsNothing) {
    EXPECT_STREQ(engine->probe_display(100, 100), "");
}

TEST_F(Probe, OnAMarkerCentreItNamesTheSampleAndOnePixelAboveOnlyTheHorizontalValue) {
    show_traces({0});
    const auto [x, y] = marker_of(5);
    // pixel() counts rows from the top and the probe from the bottom, hence the flip. The ASSERT
    // ends the test here if marker_of() is wrong, before the probe's answers are judged by it.
    ASSERT_EQ(pixel(x, window->height() - 1 - y), qRgb(0, 255, 255)) << "the marker is drawn there";
    EXPECT_STREQ(engine->probe_display(x, y),
                 "BufferID:0;SampleIdx:5;SampleValue:-0.2;DisplayHvalue:5;DisplayVValue:-0.2;");
    // One pixel off the marker, upwards or to the left, the sample's fields disappear and the
    // value is that of the pixel, not of the sample.
    EXPECT_EQ(engine->probe_display(x, y + 1), horizontal_value_at(x));
    EXPECT_EQ(engine->probe_display(x - 1, y), horizontal_value_at(x - 1));
}

TEST_F(Probe, ALargerMarkerIsADiamond) {
    show_traces({0});
    // At size 3 the hits at offsets (1, 1) and (0, -2) and the miss at (2, 1) fit the rule |dx| +
    // |dy| <= 2; a square marker would have taken (2, 1) as well. The test asks for no new frame
    // between the change of size and the probe.
    engine->set_marker_size(3);
    const auto [x, y] = marker_of(7);
    const std::string hit = "BufferID:0;SampleIdx:7;SampleValue:0;DisplayHvalue:7;DisplayVValue:0;";
    EXPECT_EQ(engine->probe_display(x + 1, y + 1), hit);
    EXPECT_EQ(engine->probe_display(x, y - 2), hit);
    EXPECT_EQ(engine->probe_display(x + 2, y + 1), horizontal_value_at(x + 2));
}

TEST_F(Probe, OfTwoTracesOverEachOtherTheFirstOfTheListIsNamed) {
    // The list follows the order in which the buffers were set, not their ids: 2 comes before 1
    // here. Both traces have the same samples, so only the order can decide.
    show_traces({2, 1});
    const auto [x, y] = marker_of(3);
    EXPECT_STREQ(engine->probe_display(x, y), "BufferID:2;SampleIdx:3;SampleValue:0.10000000000000003;DisplayHvalue:3;"
                                              "DisplayVValue:0.10000000000000003;");
    show_traces({2}); // set again: now last in the list
    EXPECT_EQ(std::string(engine->probe_display(x, y)).substr(0, 11), "BufferID:1;");
}

TEST_F(Probe, OutsideTheDataAreaThereIsNothing) {
    show_traces({0});
    // In turn: left of the data area, below it, and in the window's top row, 255 of 0 to 255.
    EXPECT_STREQ(engine->probe_display(1, 100), "");
    EXPECT_STREQ(engine->probe_display(100, 5), "");
    EXPECT_STREQ(engine->probe_display(100, 255), "");
}

TEST_F(Probe, AnUnknownSampleTypeIsAnErrorWhenASampleIsInspected) {
    // This call stands outside the try block: setting and drawing a buffer of this type must not
    // throw, only probing one of its samples.
    show_traces({0}, bufferDataType(12));
    try {
        const auto [x, y] = marker_of(0);
        engine->probe_display(x, y);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  fmt::format("ID{}. Error in probe_display : invalid buffer data type.", engine->get_id()));
    }
}

TEST_F(Probe, ANaNSampleRateFindsNoSample) {
    // Arithmetic with a NaN rate gives NaN, so no sample position can come out of it. The probe
    // must still answer with the horizontal value, as it does for a point away from every marker.
    show_traces({0}, bufferDataType::DOUBLE, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(engine->probe_display(100, 100), horizontal_value_at(100));
}

// ---------------------------------------------------------------------------------------

// An image of 5 lines of 4 samples, value 10 x line + sample, cells 0.5 wide and 2 high,
// drawn over the whole data area (aspect automatic, viewing box 0..1).
class ImageProbe : public compose_fixture {
  protected:
    void SetUp() override {
        open(512, 256);
        // Lines are stored one after the other, so sample s of line l has index 4 * l + s, and its
        // value 10 * l + s shows both numbers at sight.
        for (int line = 0; line < 5; ++line)
            for (int sample = 0; sample < 4; ++sample)
                values.push_back(uint16_t(10 * line + sample));
    }

    void show(int32_t orientation) {
        DisplayConfig_2d config = engine->view().config_2d;
        config.aspectRatio = aspect_ratio::automatic;
        config.orientation = orientation;
        config.colormapMaxLimit = 50;
        config.gridRefreshMode = refresh_mode::never;
        engine->setDisplayConfig(config);
        paintBuffer_2d b = engine_test::image(values.data(), 5, 4, bufferDataType::U16);
        // Unequal cell sizes make a mix-up of the two directions visible in the reported
        // positions.
        b.pixelHeight = 2;
        b.pixelWidth = 0.5;
        engine->setBufferData(b);
        frame();
    }

    // The window pixel (origin bottom-left) inside cell (col, row) of the drawn image.
    std::pair<int32_t, int32_t> cell(int col, int row, int columns, int rows) const {
        // Reads the corners left by the last frame, so show() has to run first. Columns are
        // counted from c[4] towards c[0], rows from c[5] towards c[1]; the added 0.5 aims at the
        // cell's middle, where cutting off the fraction does not reach a neighbour.
        const float* c = engine->view().view_2d.image_corners;
        const double u = c[4] + (col + 0.5) * (c[0] - c[4]) / columns;
        const double v = c[5] + (row + 0.5) * (c[1] - c[5]) / rows;
        // 256 and 128 are half the window's size from SetUp() and must change with it. A u of
        // 0.375 gives column 1.375 * 256 = 352.
        return {int32_t((u + 1) * 256), int32_t((v + 1) * 128)};
    }

    std::vector<uint16_t> values;
};

TEST_F(ImageProbe, ACellGivesItsValuePositionAndIndexForEachOrientation) {
    struct orientation_case {
        int32_t orientation;
        int col, row, columns, rows;
        const char* text;
    };
    const orientation_case cases[] = {
        {0, 3, 2, 4, 5, "PixelValue:23;PixelHPos:1.5;PixelVPos:4;SampleIndex:11;"},
        {0, 0, 0, 4, 5, "PixelValue:0;PixelHPos:0;PixelVPos:0;SampleIndex:0;"},
        {1, 1, 3, 5, 4, "PixelValue:33;PixelHPos:2;PixelVPos:1.5;SampleIndex:15;"},
        {2, 3, 2, 4, 5, "PixelValue:20;PixelHPos:1.5;PixelVPos:4;SampleIndex:8;"},
        {3, 1, 3, 5, 4, "PixelValue:10;PixelHPos:2;PixelVPos:1.5;SampleIndex:4;"},
    };
    for (const auto& c : cases) {
        show(c.orientation);
        const auto [x, y] = cell(c.col, c.row, c.columns, c.rows);
        EXPECT_STREQ(engine->probe_display(x, y), c.text) << "orientation " << c.orientation;
    }
}

TEST_F(ImageProbe, TheRightmostEdgeNamesTheLastColumn) {
    show(0);
    const float* c = engine->view().view_2d.image_corners;
    // Finds the pixel that holds the right edge. A point exactly on the edge works out as column
    // 4, one past the last, and must be named as column 3: value 13, index 1 * 4 + 3 = 7. The
    // corner is widened to double first so that float rounding cannot lift the sum to the next
    // pixel.
    const auto x = int32_t(std::floor((double(c[0]) + 1) * 256));
    const auto y = cell(0, 1, 4, 5).second;
    EXPECT_STREQ(engine->probe_display(x, y), "PixelValue:13;PixelHPos:1.5;PixelVPos:2;SampleIndex:7;");
    EXPECT_STREQ(engine->probe_display(x + 2, y), "") << "beyond the image";
}

TEST_F(ImageProbe, WithoutAnImageOrOffItThereIsNothing) {
    // First a 2D display with no image set, probed in the middle of the window; then an image,
    // probed in the margin beside it.
    engine->setDisplayType(displayType::TWO_DIMENSIONAL);
    frame();
    EXPECT_STREQ(engine->probe_display(256, 128), "");
    show(0);
    EXPECT_STREQ(engine->probe_display(1, 128), "");
}

TEST_F(ImageProbe, AnUnknownOrientationIsAnError) {
    show(0);
    // Written straight into the engine's state, past setDisplayConfig(). No frame follows, so the
    // corners cell() reads are still those drawn for orientation 0.
    view_of(*engine).config_2d.orientation = 7;
    const auto [x, y] = cell(1, 1, 4, 5);
    try {
        engine->probe_display(x, y);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  fmt::format("ID{}. Error in probe_display: invalid image orientation.", engine->get_id()));
    }
}

} // namespace
