// Axis numbers: the number functions as tables (steps, significant digits, SI prefixes,
// fixed-point texts, offsets and multipliers, extremes, NaN and infinity), the 1-D grid
// lines and their numbers on known data areas, the logarithmic axis and the 2-D ticks.
#include "engine_recording_backend.h"

#include "display/frame_composition.h"
#include "display/grid.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

using namespace engine_test;
using namespace axis_numbers;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The function string selects the call in the loop below. Any name other than "decimal" and
// "thousands" falls through to last_digit_exponent, so a misspelt name would silently test that
// one.
struct int_case {
    const char* function;
    double x;
    int expected;
};

// The decimal exponent is that of the leading digit (999 gives 2, 0.5 gives -1) and the last-digit
// exponent that of the lowest non-zero digit (2500 gives 2, 120.5 gives -1). The thousands
// exponent counts powers of 1000 and truncates toward zero: 0.01 gives 0 and 0.0001 gives -1,
// where rounding down would give -1 and -2. Zero, NaN and infinity are expected to give 0, so
// callers get a usable exponent for them.
TEST(AxisNumbers, ExponentsOfTen) {
    const int_case cases[] = {
        {"decimal", 1000, 3},      {"decimal", 999, 2},      {"decimal", 1, 0},          {"decimal", 0.5, -1},
        {"decimal", 0.001, -3},    {"decimal", -250, 2},     {"decimal", 0, 0},          {"decimal", 1e308, 308},
        {"decimal", 5e-324, -324}, {"decimal", nan, 0},      {"decimal", inf, 0},        {"decimal", -inf, 0},
        {"last digit", 100, 2},    {"last digit", 10, 1},    {"last digit", 5, 0},       {"last digit", 2500, 2},
        {"last digit", 0.25, -2},  {"last digit", 0.5, -1},  {"last digit", 120.5, -1},  {"last digit", 1e-7, -7},
        {"last digit", -0.03, -2}, {"last digit", 0, 0},     {"last digit", 1e300, 300}, {"last digit", nan, 0},
        {"last digit", inf, 0},    {"thousands", 0, 0},      {"thousands", 1, 0},        {"thousands", 100, 0},
        {"thousands", 0.01, 0},    {"thousands", 1000, 1},   {"thousands", 999999, 1},   {"thousands", 1e6, 2},
        {"thousands", -2000, 1},   {"thousands", 0.001, -1}, {"thousands", 0.0001, -1},  {"thousands", 1e-6, -2},
        {"thousands", nan, 0},     {"thousands", inf, 0},
    };
    for (const auto& c : cases) {
        const std::string f = c.function;
        const int got = f == "decimal"     ? decimal_exponent(c.x)
                        : f == "thousands" ? thousands_exponent(c.x)
                                           : last_digit_exponent(c.x);
        EXPECT_EQ(got, c.expected) << f << " exponent of " << c.x;
    }
}

// The argument is a power of ten, not of a thousand. Exponents without a letter, whether beyond
// the table (18) or not a multiple of three (1), are written out as E and the number.
TEST(AxisNumbers, SiPrefixes) {
    const std::pair<int, const char*> cases[] = {{0, ""},    {3, "K"},    {6, "M"},      {9, "G"},  {12, "T"},
                                                 {15, "P"},  {-3, "m"},   {-6, "u"},     {-9, "n"}, {-12, "p"},
                                                 {-15, "f"}, {18, "E18"}, {-18, "E-18"}, {1, "E1"}};
    for (const auto& [exponent, text] : cases)
        EXPECT_EQ(si_prefix(exponent), text) << exponent;
}

TEST(AxisNumbers, Texts) {
    struct text_case {
        std::string got, expected;
    };
    // The last argument of format_fixed is the exponent of the last digit shown: -3 gives three
    // decimals, while a positive one gives none and does not round to tens or hundreds (1234.4
    // with 2 stays 1234). format_axis_offset takes the value, its thousands exponent and the last
    // digit's exponent: 12345.678 with 1 and -3 is divided by 1000 and needs 3 + 3 = 6 decimals,
    // grouped in threes. corner_text puts the multiplier before the offset and leaves out either
    // one when it is 1 or 0.
    const text_case cases[] = {
        {format_fixed(3.14159, -3), "3.142"},
        {format_fixed(1234.4, 2), "1234"},
        {format_fixed(1e6, 0), "1000000"},
        {format_fixed(-1.5, -1), "-1.5"},
        {format_fixed(-0.0001, -2), "0.00"}, // rounds to zero: no sign
        {format_fixed(-0.4, 0), "0"},
        {format_fixed(nan, 0), "nan"},
        {format_fixed(inf, -2), "inf"},
        {format_si(0.5), "500m"},
        {format_si(2000), "2K"},
        {format_si(10), "10"},
        {format_si(1e-9), "1n"},
        {format_si(1e18), "1E18"},
        {format_si(0), "0"},
        {format_si(-5), "-5"},
        {format_si(inf), "inf"},
        {format_axis_offset(12345.678, 1, -3), " +12.345 678*E3"},
        {format_axis_offset(-2.5, 0, -1), " -2.5*E0"},
        {format_axis_offset(1234567, 0, 0), " +1 234 567*E0"},
        {format_axis_offset(9.99999, 0, -7), " +9.999 990 0*E0"},
        {format_axis_offset(0, 1, 0), ""},
        {corner_text(0, 1000, 1), "*E3"},
        {corner_text(0, 1, 0), ""},
        {corner_text(0, 1e-6, -7), "*E-6"},
        {corner_text(9.99999, 1e-6, -7), "*E-6 +9.999 990 0*E0"},
        {corner_text(-12000, 1, 0), " -12.000*E3"}, // the offset in thousands
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

// The value is rounded to four decimal places beyond the step's power of ten. A step of 10 rounds
// to 10^-3, so 1234.56789 becomes 1234.568; a step of 0.1 rounds to 10^-5, so 0.123456 becomes
// 0.12346.
TEST(AxisNumbers, RoundingToTheStep) {
    EXPECT_DOUBLE_EQ(round_to_step(1234.56789, 10), 1234.568);
    EXPECT_DOUBLE_EQ(round_to_step(0.123456, 0.1), 0.12346);
    EXPECT_DOUBLE_EQ(round_to_step(-7.77777777, 0.001), -7.7777778);
    const double zero = round_to_step(-0.00001, 1);
    // This comparison also holds for -0, so the sign bit needs the separate check that follows.
    EXPECT_EQ(zero, 0);
    EXPECT_FALSE(std::signbit(zero)) << "never -0";
    EXPECT_TRUE(std::isnan(round_to_step(nan, 1)));
    EXPECT_EQ(round_to_step(inf, 1), inf);
    EXPECT_EQ(round_to_step(2.5, inf), 2.5) << "a step without exponent rounds to 10^-4";
}

TEST(AxisNumbers, OffsetsAndMultipliers) {
    // An axis number is shown as (value - offset) / multiplier. For 9.9999995 with offset 9.99999
    // and multiplier 1e-6 that is 9.5, where the plain value would need eight digits.
    struct om_case {
        double value, step, offset, multiplier;
    };
    const om_case cases[] = {
        {1250, 250, 0, 1000},             // 1.25 x 10^3
        {0.4, 0.1, 0, 1},                 // short enough as it is
        {9.9999995, 1e-7, 9.99999, 1e-6}, // needs an offset: the base truncated to 10^-5
        {-1500, 250, 0, 1000},
        {123456.0, 1, 123400, 1}, // five digits beyond the step's last one
        {0, 0, 0, 1},
        {nan, 1, 0, 1},
        {inf, 1, 0, 1000},
    };
    for (const auto& c : cases) {
        const auto om = offset_and_multiplier(c.value, c.step);
        // The tolerance is absolute up to an offset of 1 and relative above it: 1e-12 for an
        // expected 0, about 1.2e-7 for 123400.
        EXPECT_NEAR(om.offset, c.offset, 1e-12 * std::max(1.0, std::abs(c.offset))) << c.value << " by " << c.step;
        EXPECT_DOUBLE_EQ(om.multiplier, c.multiplier) << c.value << " by " << c.step;
    }
}

// Nice numbers are 1, 2 or 5 times a power of ten. The one above is strictly greater, so 50 gives
// 100. The nearest is picked within the value's own decade, so 90 gives 50 although 100 is closer,
// and a value halfway between two goes to the lower one: 15 gives 10 and 35 gives 20.
TEST(AxisNumbers, NiceNumbers) {
    EXPECT_DOUBLE_EQ(get_nice_number_above(45), 50);
    EXPECT_DOUBLE_EQ(get_nice_number_above(50), 100);
    EXPECT_DOUBLE_EQ(get_nice_number_above(0.012), 0.02);
    EXPECT_DOUBLE_EQ(get_nice_number_nearest(35), 20);
    EXPECT_DOUBLE_EQ(get_nice_number_nearest(36), 50);
    EXPECT_DOUBLE_EQ(get_nice_number_nearest(90), 50);
    EXPECT_DOUBLE_EQ(get_nice_number_nearest(15), 10);
    EXPECT_EQ(get_nice_number_above(inf), inf);
    EXPECT_TRUE(std::isnan(get_nice_number_nearest(nan)));
}

// Sets a view's data area to width x height pixels whose bottom left corner lies (left,
// bottom) pixels from the view's, in a view of view_width x view_height.
void place_data_area(view_state& v, int view_width, int view_height, int left, int bottom, int width, int height) {
    v.width = view_width;
    v.height = view_height;
    // View coordinates run from -1 to 1, so one pixel is 2 / size. With a view 800 wide, a left
    // margin of 40 gives -1 + 40 * 0.0025 = -0.9, and a width of 720 gives 1.8, which puts the
    // right edge at 0.9.
    const double px = 2.0 / view_width, py = 2.0 / view_height;
    v.left = -1 + left * px;
    v.data_width = width * px;
    v.right = v.left + v.data_width;
    v.center_x = (v.left + v.right) / 2;
    v.bottom = -1 + bottom * py;
    v.data_height = height * py;
    v.top = v.bottom + v.data_height;
    v.center_y = (v.top + v.bottom) / 2;
}

// ---------------------------------------------------------------------------------------
// The grid on a known data area: 720 x 500 pixels in an 800 x 600 view.

class GridNumbers : public logged_test {
  protected:
    void SetUp() override {
        logged_test::SetUp();
        engine = std::make_unique<recording_engine>(800, 600);
        // No trace is loaded in these tests, so the display type is set by hand.
        engine->setDisplayType(displayType::ONE_DIMENSIONAL);
    }

    // Sets the ranges, then the data area, and only then builds the grid, because the line
    // positions depend on both. The engine is kept between calls, so a second call in the same
    // test starts from the grid step the first one left. Only the first vertical scale is set.
    void configure(double vertical_range, double vertical_centre, double horizontal_range = 1,
                   double horizontal_centre = 0) {
        DisplayConfig_1d config = engine->view().config_1d;
        config.verticalScale[0] = {vertical_range, vertical_centre};
        config.horizontalRange_displayUnits = horizontal_range;
        config.horizontalCenter_displayUnits = horizontal_centre;
        engine->setDisplayConfig(config);
        view_state& v = view_of(*engine).view_1d;
        place_data_area(v, 800, 600, 40, 50, 720, 500);
        v.image_width = 720;
        v.image_height = 500;
        engine->build_grid_1d();
    }

    // The vertical axis's numbers from the bottom line up, with the lines' pixel rows.
    std::vector<std::string> vertical_numbers_bottom_up() {
        const auto set = axis_number_texts(*engine, view_of(*engine).view_1d);
        std::vector<std::pair<double, std::string>> numbers;
        for (size_t i = 0; i < set.vertical_positions.size(); ++i)
            numbers.emplace_back(set.vertical_positions[i], set.vertical_texts[i]);
        // Numbers come in the order their lines were built, which need not run upwards. Sorting
        // the pairs orders them by position and keeps each text with its line.
        std::sort(numbers.begin(), numbers.end());
        std::vector<std::string> texts;
        for (const auto& [position, text] : numbers)
            texts.push_back(text);
        return texts;
    }

    std::vector<double> line_pixels_from_bottom() {
        const view_state& v = engine->view().view_1d;
        std::vector<double> rows;
        // Each line takes four floats, x and y of both ends, so index 1 and every fourth after it
        // is a line's y. The factor 300 is half the view's height of 600, which turns view units
        // into pixels.
        for (size_t i = 1; i < v.horizontal_lines.size(); i += 4)
            rows.push_back(std::round((v.horizontal_lines[i] - v.bottom) * 300));
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::unique_ptr<recording_engine> engine;
};

TEST_F(GridNumbers, ARangeOfOneStepsDownToLinesFiftyPixelsApartWithOneDecimal) {
    configure(1, 0);
    // The step is twice the distance between lines: 0.2 puts a line at every 0.1, which is 0.1 / 1
    // * 500 = 50 pixels.
    EXPECT_DOUBLE_EQ(engine->view().view_1d.grid_step_v, 0.2);
    // The line on the bottom edge is drawn, the one on the top edge is not.
    EXPECT_THAT(line_pixels_from_bottom(), ElementsAre(0, 50, 100, 150, 200, 250, 300, 350, 400, 450));
    EXPECT_THAT(vertical_numbers_bottom_up(),
                ElementsAre("-0.5", "-0.4", "-0.3", "-0.2", "-0.1", "0.0", "0.1", "0.2", "0.3", "0.4"));
    const auto set = axis_number_texts(*engine, view_of(*engine).view_1d);
    EXPECT_EQ(set.vertical_corner, "");
    EXPECT_FALSE(set.y_corner_text);
}

TEST_F(GridNumbers, ARangeOf3000GetsTheMultiplierAloneAndTwoDecimals) {
    configure(3000, 0);
    EXPECT_DOUBLE_EQ(engine->view().view_1d.grid_step_v, 500);
    EXPECT_THAT(vertical_numbers_bottom_up(), ElementsAre("-1.50", "-1.25", "-1.00", "-0.75", "-0.50", "-0.25", "0.00",
                                                          "0.25", "0.50", "0.75", "1.00", "1.25"));
    const auto set = axis_number_texts(*engine, view_of(*engine).view_1d);
    EXPECT_EQ(set.vertical_corner, "*E3");
    EXPECT_TRUE(set.y_corner_text);
}

TEST_F(GridNumbers, ANarrowRangeFarFromZeroGetsAnOffsetAndAMultiplier) {
    // The axis starts at 10 - 0.5e-6 = 9.9999995. Less the offset 9.99999 that leaves 9.5e-6,
    // shown as 9.5 with the multiplier 1e-6; the highest line, at 10.0000004, becomes 10.4.
    configure(1e-6, 10);
    const auto texts = vertical_numbers_bottom_up();
    EXPECT_THAT(texts, ElementsAre("9.5", "9.6", "9.7", "9.8", "9.9", "10.0", "10.1", "10.2", "10.3", "10.4"));
    const auto set = axis_number_texts(*engine, view_of(*engine).view_1d);
    EXPECT_EQ(set.vertical_corner, "*E-6 +9.999 990 0*E0");
}

TEST_F(GridNumbers, HorizontalLinesStayBetweenFiftyAndOneHundredPixels) {
    configure(1, 0, 1, 0.05); // -0.45 to 0.55 across 720 pixels
    const view_state& v = engine->view().view_1d;
    std::vector<double> columns;
    // Index 0 of each group of four is the line's x, and 400 is half the view's width. The lowest
    // line, at -0.4, lies 0.05 above the range's start, so at 0.05 * 720 = 36 pixels.
    for (size_t i = 0; i < v.vertical_lines.size(); i += 4)
        columns.push_back(std::round((v.vertical_lines[i] - v.left) * 400));
    std::sort(columns.begin(), columns.end());
    // Step 0.2 puts lines 0.1 apart, 72 pixels; 0.5 would give 180.
    EXPECT_DOUBLE_EQ(v.grid_step_h, 0.2);
    EXPECT_THAT(columns, ElementsAre(36, 108, 180, 252, 324, 396, 468, 540, 612, 684));
    const auto set = axis_number_texts(*engine, view_of(*engine).view_1d);
    // These texts are not sorted, so the expected list also fixes the build order: from the first
    // line above the centre, 0.05, up to the right edge, then from 0 down to the left.
    EXPECT_THAT(set.horizontal_texts,
                ElementsAre("0.1", "0.2", "0.3", "0.4", "0.5", "0.0", "-0.1", "-0.2", "-0.3", "-0.4"));
    EXPECT_THAT(set.horizontal_anchors, testing::Each(0x12u));
}

TEST_F(GridNumbers, AStepChangesOnlyAsFarAsTheRangeRequires) {
    // The three calls depend on each other, since each starts from the step before it. The
    // accepted spacings are 50 pixels, then 0.25 / 1.5 * 500 = 83, then 0.1 / 1.2 * 500 = 42.
    configure(1, 0);
    EXPECT_DOUBLE_EQ(engine->view().view_1d.grid_step_v, 0.2);
    configure(1.5, 0); // 0.2 still spaces the lines 33 pixels apart: too close, one step up
    EXPECT_DOUBLE_EQ(engine->view().view_1d.grid_step_v, 0.5);
    configure(1.2, 0); // 0.5 gives 104 pixels: one step back down
    EXPECT_DOUBLE_EQ(engine->view().view_1d.grid_step_v, 0.2);
}

TEST_F(GridNumbers, ExtremeRangesEndTheLadder) {
    // The smallest ranges are denormal and the largest is close to a double's maximum, so a step
    // divided or multiplied further can reach zero or infinity. The search for a step must still
    // end, with at most twenty lines of four floats per axis.
    for (const double range : {1e-310, 5e-324, 1e308, 1.7e308}) {
        configure(range, 0, range, 0);
        const view_state& v = engine->view().view_1d;
        EXPECT_LE(v.horizontal_lines.size(), 4u * 20) << range;
        EXPECT_LE(v.vertical_lines.size(), 4u * 20) << range;
        const auto set = axis_number_texts(*engine, view_of(*engine).view_1d);
        EXPECT_EQ(set.vertical_texts.size(), v.horizontal_lines.size() / 4);
    }
}

TEST_F(GridNumbers, WithoutAnyLineThereAreNoNumbersAndNoCornerText) {
    configure(1, 0);
    // The height is cleared after configure has already built lines, so the second build must also
    // drop those.
    view_of(*engine).view_1d.data_height = 0;
    engine->build_grid_1d();
    const auto set = axis_number_texts(*engine, view_of(*engine).view_1d);
    EXPECT_TRUE(set.vertical_texts.empty());
    EXPECT_EQ(set.vertical_corner, "");
    EXPECT_EQ(engine->grid_numerical_values(view_of(*engine).view_1d).widest_y_label, 0);
}

TEST_F(GridNumbers, ALogarithmicAxisHasOneLinePerDecade) {
    // This has to come before configure, which builds the grid.
    engine->set_log_x_axis(true);
    configure(1, 0, 9990, 5005); // 10 to 10000
    const auto set = axis_number_texts(*engine, view_of(*engine).view_1d);
    EXPECT_THAT(set.horizontal_texts, ElementsAre("10", "100", "1K", "10K"));
    // The first and last numbers have anchors of their own because their lines lie exactly on the
    // edges of the data area, as the checks on elements 0 and 12 below confirm.
    EXPECT_THAT(set.horizontal_anchors, ElementsAre(0x18u, 0x12u, 0x12u, 0x14u));
    EXPECT_EQ(set.horizontal_corner, "");
    EXPECT_FALSE(set.x_corner_text);
    const view_state& v = engine->view().view_1d;
    ASSERT_EQ(v.vertical_lines.size(), 16u);
    EXPECT_FLOAT_EQ(v.vertical_lines[0], float(v.left));
    EXPECT_FLOAT_EQ(v.vertical_lines[12], float(v.right));

    configure(1, 0, 990, 505); // 10 to 1000: three decades and sixteen minor lines
    EXPECT_EQ(engine->view().view_1d.vertical_lines.size(), 3u * 4);
    // The view keeps only the decade lines; the minor ones are added when the lines are fetched
    // for drawing. Each of the two decades gets eight, at 2 to 9 times its start, and they follow
    // the three decade lines, so element 12 is the x of the line at 20.
    const auto drawn = vertical_grid_lines(*engine, engine->view().view_1d);
    EXPECT_EQ(drawn.size(), (3u + 16u) * 4);
    // The first minor line of the first decade lies at log10(2) of it.
    const float x0 = drawn[0], x1 = drawn[4];
    EXPECT_NEAR(drawn[12], x0 + std::log10(2.0) * (x1 - x0), 1e-6);

    configure(1, 0, 4, 10); // 8 to 12: less than a decade, one line at the left edge
    ASSERT_EQ(engine->view().view_1d.vertical_lines.size(), 4u);
    EXPECT_FLOAT_EQ(engine->view().view_1d.vertical_lines[0], float(engine->view().view_1d.left));
}

TEST_F(GridNumbers, AnOscilloscopeHasNoGridAndNoNumbers) {
    configure(1, 0);
    engine->set_display_1d_oscilloscope(true);
    // configure has built an ordinary grid by now, so this build must empty it.
    engine->build_grid_1d();
    EXPECT_TRUE(engine->view().view_1d.horizontal_lines.empty());
    EXPECT_TRUE(axis_number_texts(*engine, view_of(*engine).view_1d).vertical_texts.empty());
}

// ---------------------------------------------------------------------------------------

class ImageTicks : public logged_test {
  protected:
    void SetUp() override {
        logged_test::SetUp();
        engine = std::make_unique<recording_engine>(800, 700);
    }

    void show(int32_t lines, int32_t samples, double pixel_height, double pixel_width, int32_t orientation = 0) {
        // The buffer is given a pointer to these pixels, so they live in the fixture rather than
        // in this function. Another call may reallocate them and then hands over the new pointer.
        pixels.assign(size_t(lines) * size_t(samples), 0);
        paintBuffer_2d b = image(pixels.data(), lines, samples, bufferDataType::U8);
        b.pixelHeight = pixel_height;
        b.pixelWidth = pixel_width;
        engine->setBufferData(b);
        DisplayConfig_2d config = engine->view().config_2d;
        config.orientation = orientation;
        engine->setDisplayConfig(config);
        // Placed after the image and the configuration are set and before the ticks are computed,
        // so that the ticks are measured on this 400 x 600 area.
        place_data_area(view_of(*engine).view_2d, 800, 700, 200, 50, 400, 600);
        engine->updateGrid_2d();
    }

    std::vector<uint8_t> pixels;
    std::unique_ptr<recording_engine> engine;
};

TEST_F(ImageTicks, FourLinesOnSixHundredPixelsGetATickPerRow) {
    show(4, 10, 1, 1);
    const view_state& v = engine->view().view_2d;
    // Four ticks of four floats. A row is 600 / 4 = 150 pixels high and its tick sits at its
    // middle, so the ticks lie at 75, 225, 375 and 525 pixels from the bottom; 350 is half the
    // view's height.
    ASSERT_EQ(v.horizontal_lines.size(), 16u);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_NEAR((v.horizontal_lines[k * 4 + 1] - v.bottom) * 350, 75 + 150 * double(k), 1e-3);
    const auto set = axis_number_texts(*engine, view_of(*engine).view_2d);
    EXPECT_THAT(set.vertical_texts, ElementsAre("0", "1", "2", "3"));
    EXPECT_EQ(set.vertical_corner, "");
}

TEST_F(ImageTicks, TicksSkipRowsAlongTheLadderAndCountThePixelSize) {
    // A number is the row or column index times the pixel size: row 10 * 0.5 = 5 and column 2 * 2
    // = 4. A hundred rows with every tenth marked give ten numbers, and ten columns with every
    // second marked give five.
    show(100, 10, 0.5, 2); // 6 pixels a row: every 10th row (60 pixels); 40 a column: every 2nd
    const auto set = axis_number_texts(*engine, view_of(*engine).view_2d);
    ASSERT_GE(set.vertical_texts.size(), 2u);
    EXPECT_EQ(set.vertical_texts[0], "0");
    EXPECT_EQ(set.vertical_texts[1], "5");
    EXPECT_EQ(set.vertical_texts.size(), 10u);
    EXPECT_THAT(set.horizontal_texts, ElementsAre("0", "4", "8", "12", "16"));
}

TEST_F(ImageTicks, AnOrientationOutsideTheFourIsAnError) {
    show(4, 10, 1, 1);
    // Written straight into the view's configuration, bypassing setDisplayConfig, so that the grid
    // functions themselves meet the bad value. The tick positions and the numbers each check it,
    // and each error names its own function.
    view_of(*engine).config_2d.orientation = 4;
    expect_error([&] { engine->updateGrid_2d(); },
                 fmt::format("ID{}. Error in updateGrid_2d : invalid image orientation.", engine->get_id()));
    expect_error([&] { axis_number_texts(*engine, view_of(*engine).view_2d); },
                 fmt::format("ID{}. Error in grid_numerical_values: invalid image orientation.", engine->get_id()));
}

TEST_F(ImageTicks, WithoutAnImageThereAreNoTicks) {
    // Without an image the type is set by hand, so that the 2-D path runs with nothing to mark.
    engine->setDisplayType(displayType::TWO_DIMENSIONAL);
    engine->updateGrid_2d();
    EXPECT_TRUE(engine->view().view_2d.horizontal_lines.empty());
    EXPECT_TRUE(axis_number_texts(*engine, view_of(*engine).view_2d).vertical_texts.empty());
}

} // namespace
