// Display configuration and viewing with a recording back end: the checks of both
// configurations, oscilloscope snapping, the shared texts, the 2-D image size and the
// viewing box; and the 1-2-5 steps, which must end for every input.
#include "engine_recording_backend.h"

#include "display/display_config.h"

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <limits>

using namespace engine_test;

namespace engine_config_test {

namespace {

// The configuration tests follow one pattern: copy the engine's current configuration, which is
// valid, change a few fields, hand it back through setDisplayConfig and read what was adopted from
// view(). Where a flag or a recorded call is the result, it is cleared just before the call under
// test, so what is found afterwards comes from that call.
class EngineConfig : public logged_test {};

// At namespace scope these can be used inside the lambdas of the case tables without a capture,
// which those need in order to convert to plain function pointers.
constexpr double inf = std::numeric_limits<double>::infinity();
const double nan_value = std::nan("");

// The limits between steps are the arithmetic midpoints 1.5 and 3.5, and a tie goes down: 15 gives
// 10 and 35 gives 20, while 36 gives 50. Above 3.5 the result stays 5 up to the next power of ten,
// so 90 gives 50 and not 100.
TEST(NiceNumbers, NearestStepOfOneTwoFive) {
    const std::pair<double, double> cases[] = {{12, 10},   {35, 20},      {36, 50},     {90, 50},
                                               {15, 10},   {7.4, 5},      {3.5, 2},     {1.5, 1},
                                               {0.9, 0.5}, {0.1125, 0.1}, {1e-7, 1e-7}, {2e300, 2e300}};
    for (auto [x, expected] : cases)
        EXPECT_DOUBLE_EQ(get_nice_number_nearest(x), expected) << x;
    for (double step : {0.01, 0.2, 5.0, 100.0, 2000.0})
        EXPECT_DOUBLE_EQ(get_nice_number_nearest(step), step) << "a step snaps to itself";
    // The extremes of the double range end too.
    EXPECT_GT(get_nice_number_nearest(5e-320), 0);
    // Here it matters that the call returns at all, with something positive; the exact result for
    // the largest double is checked in TheDoubleRangeEndsStayInRange.
    EXPECT_GT(get_nice_number_above(std::numeric_limits<double>::max()), 0);
}

// Being strictly above means that a step moves on to the next one: 50 gives 100 and 20 gives 50.
// Unlike the nearest step, this one does reach the next power of ten, as 9.99 gives 10.
TEST(NiceNumbers, NextStepStrictlyAbove) {
    const std::pair<double, double> cases[] = {{45, 50}, {50, 100},  {0.012, 0.02}, {0.5, 1},
                                               {1, 2},   {9.99, 10}, {20, 50}};
    for (auto [x, expected] : cases)
        EXPECT_DOUBLE_EQ(get_nice_number_above(x), expected) << x;
}

// The decimal m x 10^k as the compiler reads it from text: the value a user or a
// configuration file means by it.
double decimal(const char* mantissa, int k) {
    // Parsing the whole text rounds once. Multiplying the mantissa by a power of ten could round
    // again and miss by the last bit, which the exact comparisons below would report.
    return std::stod(std::string(mantissa) + "e" + std::to_string(k));
}

TEST(NiceNumbers, StepsAndTiesAtEveryScale) {
    // Powers of ten on both sides of 1 matter because the negative ones have no exact binary form,
    // so steps and ties there are already rounded values.
    for (int k = -12; k <= 12; ++k) {
        SCOPED_TRACE("10^" + std::to_string(k));
        // Steps snap to themselves, exactly.
        for (const char* step : {"1", "2", "5"})
            EXPECT_EQ(get_nice_number_nearest(decimal(step, k)), decimal(step, k)) << step;
        // Ties go to the smaller step; just past a tie goes up.
        EXPECT_EQ(get_nice_number_nearest(decimal("1.5", k)), decimal("1", k));
        EXPECT_EQ(get_nice_number_nearest(decimal("3.5", k)), decimal("2", k));
        // Together these bound how generously a tie may be recognised: 3.5000001 lies above its
        // tie by about 3 parts in 10^8 and must already go up.
        EXPECT_EQ(get_nice_number_nearest(decimal("1.5000001", k)), decimal("2", k));
        EXPECT_EQ(get_nice_number_nearest(decimal("3.5000001", k)), decimal("5", k));
        EXPECT_EQ(get_nice_number_nearest(decimal("9.99", k)), decimal("5", k));
        // A tie computed by dividing a range by the divisions is still the tie.
        EXPECT_EQ(get_nice_number_nearest(decimal("35", k) / 10), decimal("2", k));
        // Dividing by 10 rounds, so the quotient may be a neighbour of the double for 1.5 x 10^k.
        // It still has to count as the tie and go down, or a range would snap differently
        // depending on its scale.
        EXPECT_EQ(get_nice_number_nearest(decimal("15", k) / 10), decimal("1", k));
        // The same for 8 vertical divisions: 28 / 8 = 3.5. Division by 8 only changes the binary
        // exponent, so here the quotient is the tie as read from text.
        EXPECT_EQ(get_nice_number_nearest(decimal("28", k) / 8), decimal("2", k));
        // The step above is strictly greater, also from a step itself.
        EXPECT_EQ(get_nice_number_above(decimal("1", k)), decimal("2", k));
        EXPECT_EQ(get_nice_number_above(decimal("2", k)), decimal("5", k));
        EXPECT_EQ(get_nice_number_above(decimal("5", k)), decimal("1", k + 1));
        EXPECT_EQ(get_nice_number_above(decimal("1.5", k)), decimal("2", k));
        EXPECT_EQ(get_nice_number_above(decimal("3.5", k)), decimal("5", k));
        EXPECT_EQ(get_nice_number_above(decimal("9.99", k)), decimal("1", k + 1));
        // A quotient that lands a last bit below the step 2 must still be taken for that step;
        // compared naively, the step above it would be 2 itself instead of 5.
        EXPECT_EQ(get_nice_number_above(decimal("20", k) / 10), decimal("5", k));
    }
}

// The largest double is about 1.8e308, past the midpoint to 2e308, but 2e308 cannot be
// represented, so the nearest step falls back to 1e308 and the step above is infinity. At the
// other end the smallest subnormal, about 5e-324, is its own step, and the next one, written
// 1e-323, is stored as twice that value.
TEST(NiceNumbers, TheDoubleRangeEndsStayInRange) {
    EXPECT_EQ(get_nice_number_nearest(std::numeric_limits<double>::max()), 1e308);
    EXPECT_EQ(get_nice_number_above(std::numeric_limits<double>::max()), inf);
    EXPECT_EQ(get_nice_number_nearest(std::numeric_limits<double>::denorm_min()),
              std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(get_nice_number_above(std::numeric_limits<double>::denorm_min()), 1e-323);
}

// No step exists for these inputs, and scaling zero or infinity by tens never brings it between 1
// and 10, so they are handed back unchanged. NaN needs its own test because it does not compare
// equal to itself.
TEST(NiceNumbers, ValuesThatAreNotPositiveFiniteNumbersComeBackAtOnce) {
    for (double x : {inf, -inf, nan_value, 0.0, -3.0}) {
        EXPECT_TRUE(std::isnan(x) ? std::isnan(get_nice_number_nearest(x)) : get_nice_number_nearest(x) == x);
        EXPECT_TRUE(std::isnan(x) ? std::isnan(get_nice_number_above(x)) : get_nice_number_above(x) == x);
    }
}

struct config_1d_case {
    const char* name;
    bool oscilloscope;
    // Damages a configuration that is valid up to then, so the fault reported is the one put in
    // here.
    void (*spoil)(DisplayConfig_1d&);
    const char* message; // after "ID<n>. Error in setDisplayConfig : "
};

// The messages also fix the order of the checks. The first case has two faults and must report the
// range, not the persistence. NaN is not greater than 0, so a NaN range fails that check, while
// infinity passes it and is caught by the check for finite values. Entries other than 0 are spoilt
// in oscilloscope mode, where each buffer has its own scale.
const config_1d_case config_1d_cases[] = {
    {"range 0 before persistence", false,
     [](DisplayConfig_1d& c) { c.horizontalRange_displayUnits = 0, c.persistence = 2; },
     "invalid horizontalRange_displayUnits: 0. Must be greater than 0"},
    {"persistence", false, [](DisplayConfig_1d& c) { c.persistence = -0.5f; },
     "invalid persistence: -0.5. Must be between 0 and 1"},
    {"vertical range of entry 0", false,
     [](DisplayConfig_1d& c) { c.verticalScale[0].verticalRange_displayUnits = -1; },
     "invalid verticalRange_displayUnits: -1 for buffer ID: 0. Must be greater than 0"},
    {"oscilloscope vertical range of buffer 7", true,
     [](DisplayConfig_1d& c) { c.verticalScale[7].verticalRange_displayUnits = 0; },
     "invalid verticalRange_displayUnits: 0 for buffer ID: 7. Must be greater than 0"},
    {"NaN range", false, [](DisplayConfig_1d& c) { c.horizontalRange_displayUnits = std::nan(""); },
     "invalid horizontalRange_displayUnits: nan. Must be greater than 0"},
    {"infinite range", false, [](DisplayConfig_1d& c) { c.horizontalRange_displayUnits = inf; },
     "invalid horizontalRange_displayUnits: inf. Must be finite"},
    {"infinite centre", false, [](DisplayConfig_1d& c) { c.horizontalCenter_displayUnits = -inf; },
     "invalid horizontalCenter_displayUnits: -inf. Must be finite"},
    {"NaN vertical centre", false,
     [](DisplayConfig_1d& c) { c.verticalScale[0].verticalCenter_displayUnits = std::nan(""); },
     "invalid vertical scale: range 1 and centre nan for buffer ID: 0. Must be finite"},
    {"oscilloscope infinite vertical range", true,
     [](DisplayConfig_1d& c) { c.verticalScale[9].verticalRange_displayUnits = inf; },
     "invalid vertical scale: range inf and centre 0 for buffer ID: 9. Must be finite"},
};

TEST_F(EngineConfig, RejectedConfigurationsNameTheirFaultAndChangeNothing) {
    for (const auto& c : config_1d_cases) {
        recording_engine e(100, 100);
        // The mode is set before the copy is taken, because switching it on can itself change the
        // scales.
        e.set_display_1d_oscilloscope(c.oscilloscope);
        const DisplayConfig_1d before = e.view().config_1d;
        DisplayConfig_1d config = before;
        // A valid change alongside the fault: if the engine adopted fields before it finished
        // checking, the title would give it away.
        config.title = "changed";
        c.spoil(config);
        expect_error([&] { e.setDisplayConfig(config); },
                     fmt::format("ID{}. Error in setDisplayConfig : {}", e.get_id(), c.message));
        EXPECT_STREQ(e.view().config_1d.title, "") << c.name;
        EXPECT_EQ(e.view().config_1d.horizontalRange_displayUnits, before.horizontalRange_displayUnits) << c.name;
        EXPECT_EQ(e.view().config_1d.persistence, before.persistence) << c.name;
    }
}

// The bounds 0 and 1 themselves are allowed; the rejected cases above lie outside them.
TEST_F(EngineConfig, PersistenceAtEitherEndPasses) {
    recording_engine e(100, 100);
    DisplayConfig_1d config = e.view().config_1d;
    for (float p : {0.0f, 1.0f}) {
        config.persistence = p;
        e.setDisplayConfig(config);
        EXPECT_EQ(e.view().config_1d.persistence, p);
    }
}

TEST_F(EngineConfig, OutsideOscilloscopeModeEntryZeroServesEveryBuffer) {
    recording_engine e(100, 100);
    DisplayConfig_1d config = e.view().config_1d;
    // The pair is range, then centre.
    config.verticalScale[0] = {4, -1};
    config.verticalScale[7] = {0, 3}; // not looked at: overwritten by entry 0
    e.setDisplayConfig(config);
    for (size_t i : {0u, 7u, 255u}) {
        EXPECT_EQ(e.view().config_1d.verticalScale[i].verticalRange_displayUnits, 4);
        EXPECT_EQ(e.view().config_1d.verticalScale[i].verticalCenter_displayUnits, -1);
    }
}

TEST_F(EngineConfig, OscilloscopeModeSnapsRangesToDivisionsOfOneTwoFive) {
    recording_engine e(100, 100);
    e.set_display_1d_oscilloscope(true);
    // 0.035 (a 35 ms record) is a tie between 20 and 50 ms even though 0.035 / 10 is the double
    // just above 0.0035; 3.5e-9 / 10 lands just below its tie.
    const std::pair<double, double> horizontal[] = {{12, 10},       {35, 20},       {90, 50},
                                                    {7, 5},         {0.035, 0.02},  {0.036, 0.05},
                                                    {3.5e-8, 2e-8}, {1.5e-4, 1e-4}, {1e-11, 1e-11}};
    for (auto [range, expected] : horizontal) {
        DisplayConfig_1d config = e.view().config_1d;
        config.horizontalRange_displayUnits = range;
        // Vertical ranges use 8 divisions: 0.9 / 8 = 0.1125 snaps to 0.1 and gives 0.8, and 33 / 8
        // = 4.125 snaps to 5 and gives 40. Centres are taken over as they are.
        config.verticalScale[3] = {0.9, 2}; // each buffer keeps its own scale
        config.verticalScale[4] = {33, -2};
        e.setDisplayConfig(config);
        EXPECT_DOUBLE_EQ(e.view().config_1d.horizontalRange_displayUnits, expected) << range;
        EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[3].verticalRange_displayUnits, 0.8);
        EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[4].verticalRange_displayUnits, 40);
        EXPECT_EQ(e.view().config_1d.verticalScale[4].verticalCenter_displayUnits, -2);
    }
}

TEST_F(EngineConfig, LeavingOscilloscopeModeGivesEveryBufferEntryZero) {
    recording_engine e(100, 100);
    e.set_display_1d_oscilloscope(true);
    DisplayConfig_1d config = e.view().config_1d;
    // Both ranges already lie on a step, 16 / 8 = 2 and 80 / 8 = 10, so snapping leaves them alone
    // and the 16 found in entry 5 afterwards can only be entry 0's.
    config.verticalScale[0] = {16, 1};
    config.verticalScale[5] = {80, 2};
    e.setDisplayConfig(config);
    EXPECT_TRUE(e.view().oscilloscope);
    e.set_display_1d_oscilloscope(false);
    EXPECT_FALSE(e.view().oscilloscope);
    EXPECT_EQ(e.view().config_1d.verticalScale[5].verticalRange_displayUnits, 16);
    EXPECT_EQ(e.view().config_1d.verticalScale[5].verticalCenter_displayUnits, 1);
}

TEST_F(EngineConfig, OscilloscopeModeIsIgnoredOnA2dDisplay) {
    recording_engine e(100, 100);
    e.setDisplayType(displayType::TWO_DIMENSIONAL);
    e.calls->clear();
    e.set_display_1d_oscilloscope(true);
    EXPECT_FALSE(e.view().oscilloscope);
    // Not even paintSynchronize is recorded, so the call returns before it waits for paints.
    EXPECT_TRUE(e.slot_calls().empty());
}

TEST_F(EngineConfig, AConfigurationWaitsForRunningPaintsAndMarksTheAxes) {
    recording_engine e(100, 100);
    view_of(e).view_1d.axes_changed = false;
    e.calls->clear();
    e.setDisplayConfig(e.view().config_1d);
    // The wait has to come first, so that a running paint does not see the configuration change
    // under it.
    EXPECT_EQ(e.slot_calls().front(), "paintSynchronize");
    EXPECT_TRUE(e.view().view_1d.axes_changed);
}

TEST_F(EngineConfig, BothConfigurationsShareTheEnginesCopiesOfTheTexts) {
    recording_engine e(100, 100);
    std::string title = "Spectrum", x = "f", y = "dB";
    DisplayConfig_1d config = e.view().config_1d;
    config.title = title.c_str();
    config.horizontalAxisLabel = x.c_str();
    config.verticalAxisLabel = y.c_str();
    view_of(e).relayout = false;
    e.setDisplayConfig(config);
    EXPECT_TRUE(e.view().relayout); // texts appeared
    // Changes the caller's string after the call; the engine must still show the old text, which
    // it can only do from a copy of its own.
    title = "overwritten";
    EXPECT_STREQ(e.view().config_1d.title, "Spectrum");
    // Compares pointers, not characters: both configurations refer to the same stored text.
    EXPECT_EQ(e.view().config_2d.title, e.view().config_1d.title);
    EXPECT_STREQ(e.view().config_2d.verticalAxisLabel, "dB");

    // A configuration handed back in (its texts are the engine's own) keeps them.
    view_of(e).relayout = false;
    // The text pointers passed in lead to the engine's own copies, so those copies must not be
    // cleared or replaced before they have been read. As the texts stay the same, no new layout is
    // asked for.
    e.setDisplayConfig(e.view().config_1d);
    EXPECT_STREQ(e.view().config_1d.horizontalAxisLabel, "f");
    EXPECT_FALSE(e.view().relayout);

    // Another non-empty text changes no layout; an emptied one does.
    DisplayConfig_2d config_2d = e.view().config_2d;
    // A text set through the 2-D configuration shows up in the 1-D one as well. The title was not
    // empty before, so the space set aside for it is still right.
    config_2d.title = "Image";
    e.setDisplayConfig(config_2d);
    EXPECT_FALSE(e.view().relayout);
    EXPECT_STREQ(e.view().config_1d.title, "Image");
    // relayout is still false from the step before, so the true below belongs to the title going
    // away.
    config_2d.title = "";
    e.setDisplayConfig(config_2d);
    EXPECT_TRUE(e.view().relayout);
}

struct config_2d_case {
    void (*spoil)(DisplayConfig_2d&);
    const char* message;
};

// The first case breaks both directions and must report the vertical limits; it also shows that
// equal limits are refused. An infinite upper limit is greater than the lower one and so passes
// the order check, then fails the one for finite values.
TEST_F(EngineConfig, Rejected2dConfigurations) {
    const config_2d_case cases[] = {
        {[](DisplayConfig_2d& c) { c.lowerLimit = c.upperLimit = 0.5, c.leftLimit = 2; },
         "upperLimit: 0.5 must be greater than lowerLimit: 0.5"},
        {[](DisplayConfig_2d& c) { c.leftLimit = 0.75, c.rightLimit = 0.25; },
         "rightLimit: 0.25 must be greater than leftLimit: 0.75"},
        {[](DisplayConfig_2d& c) { c.upperLimit = inf; }, "invalid viewing limit: inf. Must be finite"},
        {[](DisplayConfig_2d& c) { c.colormapMaxLimit = nan_value; },
         "invalid colour-map limits: 0 and nan. Must be finite"},
    };
    for (const auto& c : cases) {
        recording_engine e(100, 100);
        DisplayConfig_2d config = e.view().config_2d;
        // A valid change that must not get through: the engine keeps INFERNO, and no colour map is
        // loaded for a configuration it refuses.
        config.colormap = colormapId::HSV;
        c.spoil(config);
        e.calls->clear();
        expect_error([&] { e.setDisplayConfig(config); },
                     fmt::format("ID{}. Error in setDisplayConfig : {}", e.get_id(), c.message));
        EXPECT_EQ(e.view().config_2d.colormap, colormapId::INFERNO);
        EXPECT_EQ(e.calls->count_prefix("load_colormap"), 0u);
    }
}

TEST_F(EngineConfig, A2dConfigurationLoadsItsColourMap) {
    recording_engine e(100, 100);
    DisplayConfig_2d config = e.view().config_2d;
    config.colormap = colormapId::VIRIDIS;
    config.lowerLimit = 0.25;
    // Cleared first, so that the flag found set afterwards was set by this configuration.
    view_of(e).view_2d.axes_changed = false;
    e.setDisplayConfig(config);
    EXPECT_EQ(e.calls->count("load_colormap 1"), 1u);
    EXPECT_EQ(e.view().config_2d.lowerLimit, 0.25);
    EXPECT_TRUE(e.view().view_2d.axes_changed);
}

struct texture_case {
    int32_t orientation;
    int32_t lines, samples;
    const char* error; // null: accepted
};

// The limit of 16384 applies to the sides as shown, after the orientation. For 0 and 2 the width
// is the number of samples; for 1 and 3 it is the number of lines. So 16385 samples are too wide
// at orientation 0 but too high at 1, and 16385 lines are too wide at 3.
TEST_F(EngineConfig, ImageSidesAreLimited) {
    const texture_case cases[] = {
        {0, 100, 16384, nullptr},
        {1, 100, 16384, nullptr},
        {0, 100, 16385, "image width exceeds limit. Consider reducing image width or using a stride factor."},
        {2, 100, 16385, "image width exceeds limit. Consider reducing image width or using a stride factor."},
        {1, 100, 16385, "image height exceeds limit. Consider reducing image height or using a stride factor"},
        {3, 16385, 10, "image width exceeds limit. Consider reducing image width or using a stride factor."},
        {4, 10, 10, "invalid image orientation."},
    };
    for (const auto& c : cases) {
        recording_engine e(100, 100);
        DisplayConfig_2d config = e.view().config_2d;
        config.orientation = c.orientation;
        // Orientation 4 is accepted here; it is refused later, when the texture size is worked
        // out.
        e.setDisplayConfig(config);
        // No pixels are needed, as the texture size depends only on the numbers of lines and
        // samples and the orientation.
        auto b = image(nullptr, c.lines, c.samples, bufferDataType::U8);
        e.setBufferData(b);
        e.calls->clear();
        if (c.error) {
            expect_error([&] { e.set_2d_texture_size_from_paintbuffer(); },
                         fmt::format("ID{}. Error in set_2d_texture_size_from_paintbuffer : {}", e.get_id(), c.error));
            // The checks come before the allocation, so a refused image leaves no texture call
            // behind.
            EXPECT_EQ(e.calls->count_prefix("allocate_texture_2d"), 0u);
        } else {
            e.set_2d_texture_size_from_paintbuffer();
            const bool upright = c.orientation % 2 == 0;
            EXPECT_EQ(e.view().view_2d.image_width, upright ? c.samples : c.lines);
            EXPECT_EQ(e.view().view_2d.image_height, upright ? c.lines : c.samples);
            EXPECT_EQ(e.calls->count_prefix("allocate_texture_2d"), 1u);
            e.set_2d_texture_size_from_paintbuffer(); // the same size costs nothing
            EXPECT_EQ(e.calls->count_prefix("allocate_texture_2d"), 1u);
        }
    }
}

struct box_case {
    const char* name;
    int32_t aspect;
    int32_t orientation;
    int32_t lines, samples;
    double pixel_height, pixel_width;
    // Limits are fractions of the image: 0 to 1 spans the whole side, and values outside that
    // range show space around it.
    std::array<double, 4> limits;   // left, right, lower, upper given
    std::array<double, 4> expected; // after setViewingBox
};

class ViewingBox : public EngineConfig, public testing::WithParamInterface<box_case> {};

// The configuration, the image and the size of the data area must all be in place before
// setViewingBox, which works from all three and writes the fitted limits back into config_2d.
TEST_P(ViewingBox, FitsTheLimitsToTheImage) {
    const auto& c = GetParam();
    recording_engine e(100, 100);
    // The margins leave 83 x 84 pixels: make the data area square.
    view_of(e).view_2d.data_height = view_of(e).view_2d.data_width;
    DisplayConfig_2d config = e.view().config_2d;
    config.aspectRatio = c.aspect;
    config.orientation = c.orientation;
    config.leftLimit = c.limits[0];
    config.rightLimit = c.limits[1];
    config.lowerLimit = c.limits[2];
    config.upperLimit = c.limits[3];
    e.setDisplayConfig(config);
    auto b = image(nullptr, c.lines, c.samples, bufferDataType::U8);
    b.pixelHeight = c.pixel_height;
    b.pixelWidth = c.pixel_width;
    e.setBufferData(b);
    e.setViewingBox();
    // The fitted limits come from sums and quotients of decimals such as 0.7 and 0.1, so they are
    // compared with a small tolerance.
    EXPECT_NEAR(e.view().config_2d.leftLimit, c.expected[0], 1e-12);
    EXPECT_NEAR(e.view().config_2d.rightLimit, c.expected[1], 1e-12);
    EXPECT_NEAR(e.view().config_2d.lowerLimit, c.expected[2], 1e-12);
    EXPECT_NEAR(e.view().config_2d.upperLimit, c.expected[3], 1e-12);
}

// In equal_wide the width of 20 cells fills the square area, whose height then also covers 20
// cells, twice the image's 10; a span of 2 about the centre 0.5 runs from -0.5 to 1.5. In
// equal_zoom_squared the spans 0.3 and 0.1 keep their sum and become 0.2 each, about the centres
// 0.85 and 0.15. In auto the box keeps its size and is shifted: 0.9 to 1.4 becomes 0.5 to 1.0.
INSTANTIATE_TEST_SUITE_P(
    Modes, ViewingBox,
    testing::Values(
        // A 2:1 image in Equal mode: the full box shows the whole image with space above and below.
        box_case{"equal_wide", 0, 0, 10, 20, 1, 1, {0, 1, 0, 1}, {0, 1, -0.5, 1.5}},
        // The same image turned by 90 degrees is 1:2: space left and right.
        box_case{"equal_turned", 0, 1, 10, 20, 1, 1, {0, 1, 0, 1}, {-0.5, 1.5, 0, 1}},
        // Equal mode counts the cells' sizes, Square mode only their numbers.
        box_case{"equal_cells", 0, 0, 10, 20, 2, 1, {0, 1, 0, 1}, {0, 1, 0, 1}},
        box_case{"square_cells", 1, 0, 10, 20, 2, 1, {0, 1, 0, 1}, {0, 1, -0.5, 1.5}},
        // A zoomed box keeps its proportions inside the image.
        box_case{"equal_zoom", 0, 0, 10, 10, 1, 1, {0.8, 1.0, 0.1, 0.3}, {0.8, 1.0, 0.1, 0.3}},
        box_case{"equal_zoom_squared", 0, 0, 10, 10, 1, 1, {0.7, 1.0, 0.1, 0.2}, {0.75, 0.95, 0.05, 0.25}},
        // Auto fits any box, held to the image.
        box_case{"auto", 2, 0, 10, 20, 1, 1, {0.9, 1.4, -0.2, 0.1}, {0.5, 1.0, 0.0, 0.3}},
        // A mode that names no fitting behaves like Auto.
        box_case{"unknown_mode", 9, 0, 10, 20, 1, 1, {0.9, 1.4, -0.2, 0.1}, {0.5, 1.0, 0.0, 0.3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineConfig, TheFirstFullBoxIsNormalisedOnlyOnce) {
    recording_engine e(100, 100);
    view_of(e).view_2d.data_height = view_of(e).view_2d.data_width; // a square data area
    e.setBufferData(image(nullptr, 10, 20, bufferDataType::U8));
    // The first call takes the full box, scales it so that the whole image fits, and clears
    // reset_box, which would otherwise have the next full box treated the same way.
    e.setViewingBox();
    EXPECT_FALSE(e.view().view_2d.reset_box);
    DisplayConfig_2d config = e.view().config_2d;
    config.lowerLimit = 0;
    config.upperLimit = 1;
    e.setDisplayConfig(config);
    // The spans are 1 and 1 again, sum 2. The square area needs the vertical span to be twice the
    // horizontal one for this 2:1 image, so the sum is split into 4/3 and 2/3.
    e.setViewingBox(); // a full box again, not normalised: the spans keep their sum
    EXPECT_NEAR(e.view().config_2d.upperLimit - e.view().config_2d.lowerLimit, 4.0 / 3, 1e-12);
    EXPECT_NEAR(e.view().config_2d.rightLimit - e.view().config_2d.leftLimit, 2.0 / 3, 1e-12);
}

// As with the texture size, setDisplayConfig takes the orientation as it is, and the error comes
// from the step that has to use it.
TEST_F(EngineConfig, AnOrientationOutsideTheFourFailsTheViewingBox) {
    recording_engine e(100, 100);
    DisplayConfig_2d config = e.view().config_2d;
    config.orientation = 5;
    e.setDisplayConfig(config);
    e.setBufferData(image(nullptr, 10, 20, bufferDataType::U8));
    expect_error([&] { e.setViewingBox(); },
                 fmt::format("ID{}. Error in setViewingBox : invalid image orientation.", e.get_id()));
}

TEST_F(EngineConfig, ADataAreaWithoutSizeLeavesTheBoxAlone) {
    recording_engine e(100, 100);
    e.setBufferData(image(nullptr, 10, 20, bufferDataType::U8));
    // A data area with no width has no proportions to fit the box to, so the limits must stay at 0
    // and 1 rather than turn into something that is not finite.
    view_of(e).view_2d.data_width = 0;
    e.setViewingBox();
    EXPECT_EQ(e.view().config_2d.lowerLimit, 0);
    EXPECT_EQ(e.view().config_2d.upperLimit, 1);
}

// Units are stored among the engine's texts and, unlike a title that appears or goes away, ask for
// no new layout.
TEST_F(EngineConfig, Units) {
    recording_engine e(100, 100);
    view_of(e).relayout = false;
    e.set_units("dBm", "Hz");
    EXPECT_EQ(e.texts().vertical_units, "dBm");
    EXPECT_EQ(e.texts().horizontal_units, "Hz");
    EXPECT_FALSE(e.view().relayout);
}

} // namespace

} // namespace engine_config_test
