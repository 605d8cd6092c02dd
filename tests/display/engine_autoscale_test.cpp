// Autoscale with a recording back end: every sample type, strides, the horizontal fit,
// oscilloscope rounding, constant and non-finite data, and the 2-D colour limits.
#include "engine_recording_backend.h"

#include "display/autoscale.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace engine_test;
using testing::ElementsAre;

namespace {

// Each of these tests builds its own engine, hands it a buffer, runs the autoscale step directly
// instead of a whole paint, and reads the fitted scale and the flags back through view(). Scales
// that a fit must leave alone are therefore compared with the engine's initial values, such as a
// vertical range of 1 and a centre of 0.
class EngineAutoscale : public logged_test {
  protected:
    // Autoscales the buffer as the paint does when it is due, outside oscilloscope mode
    // unless asked.
    void autoscale(recording_engine& e, const paintBuffer_1d& b) {
        // The buffer has to be handed over first, because the index below is the last position in
        // buffers_1d. The helper therefore suits a buffer that ends up last, as IDs 0 and then 1
        // do in NaNSamplesArePassedOver. With an empty list the subtraction would wrap and the
        // cast would give 255.
        e.setBufferData(b);
        e.autoscale_1d(uint8_t(e.data().buffers_1d.size() - 1));
    }
    // The limits are passed as text because the message shows them in their shortest form: "5",
    // "-2", "inf" or "nan". The ID is read from the engine, so no test depends on a particular
    // number.
    std::string unable(const recording_engine& e, const std::string& min, const std::string& max) {
        return fmt::format("ID{}. Unable to autoscale data with current min({}) and max({}) values", e.get_id(), min,
                           max);
    }
};

// Samples of each type written from the same small list: the extremes are the list's.
struct typed_case {
    const char* name;
    bufferDataType type;
    // Every value must be representable in the type, since encode() casts it and an out-of-range
    // conversion from double to an integer is undefined.
    std::vector<double> values; // as the type holds them
    double min, max;
};

// Lays the values out as a packed array of T. Copying with memcpy writes the object representation
// without treating the byte vector as an array of T.
template <typename T> std::vector<uint8_t> encode(const std::vector<double>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    for (size_t i = 0; i < values.size(); ++i) {
        const T v = T(values[i]);
        std::memcpy(bytes.data() + i * sizeof(T), &v, sizeof(T));
    }
    return bytes;
}

// Picks the element type at run time, so one parameterised test can cover all the types. There is
// no default label, which lets a compiler warn when an enumerator is not handled; the empty vector
// after the switch serves values outside the list.
std::vector<uint8_t> encode(bufferDataType type, const std::vector<double>& values) {
    switch (type) {
    case bufferDataType::U8: return encode<uint8_t>(values);
    case bufferDataType::U16: return encode<uint16_t>(values);
    case bufferDataType::U32: return encode<uint32_t>(values);
    case bufferDataType::U64: return encode<uint64_t>(values);
    case bufferDataType::S8: return encode<int8_t>(values);
    case bufferDataType::S16: return encode<int16_t>(values);
    case bufferDataType::S32: return encode<int32_t>(values);
    case bufferDataType::S64: return encode<int64_t>(values);
    case bufferDataType::FLOAT: return encode<float>(values);
    case bufferDataType::DOUBLE: return encode<double>(values);
    }
    return {};
}

class EverySampleType : public EngineAutoscale, public testing::WithParamInterface<typed_case> {};

TEST_P(EverySampleType, TheTraceFillsTheWindowBetweenItsExtremes) {
    const auto& c = GetParam();
    recording_engine e(100, 100);
    // Kept in a named variable because both engines below are given a raw pointer into it.
    const auto bytes = encode(c.type, c.values);
    auto b = trace(bytes.data(), int32_t(c.values.size()), c.type, 9);
    b.verticalDisplayUnitsPerRawUnit = 0.5;
    b.verticalOffset_displayUnits = 3;
    autoscale(e, b);
    const auto& scale = e.view().config_1d.verticalScale[9];
    // Range and centre are in display units: the raw span is scaled, and the offset moves the
    // centre but not the range. For the S16 case, -100 to 300 spans 400 and gives a range of 200;
    // the midpoint 100 gives 100 * 0.5 + 3 = 53.
    EXPECT_DOUBLE_EQ(scale.verticalRange_displayUnits, (c.max - c.min) * 0.5);
    EXPECT_DOUBLE_EQ(scale.verticalCenter_displayUnits, (c.min + c.max) / 2 * 0.5 + 3);
    // Outside oscilloscope mode every buffer shares the new scale.
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[0].verticalRange_displayUnits, scale.verticalRange_displayUnits);
    // The 2-D image of the same samples gets the extremes as colour limits.
    recording_engine e2(100, 100);
    // One line holding all the samples. The display scaling of the trace plays no part here: the
    // colour limits are compared with the raw extremes.
    auto img = image(bytes.data(), 1, int32_t(c.values.size()), c.type);
    e2.setBufferData(img);
    e2.autoscale_2d();
    EXPECT_DOUBLE_EQ(e2.view().config_2d.colormapMinLimit, c.min);
    EXPECT_DOUBLE_EQ(e2.view().config_2d.colormapMaxLimit, c.max);
}

// The values sit where a wrong element type or a narrow intermediate would show: 4000000000 does
// not fit a signed 32-bit integer, and 18446744073709549568 is the largest double below 2^64, so
// its cast to uint64_t is still defined. The FLOAT values are exact in binary, so widening them to
// double changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Types, EverySampleType,
    testing::Values(typed_case{"U8", bufferDataType::U8, {7, 255, 0, 9}, 0, 255},
                    typed_case{"U16", bufferDataType::U16, {60000, 3, 65535, 4}, 3, 65535},
                    typed_case{"U32", bufferDataType::U32, {4000000000.0, 1, 2}, 1, 4000000000.0},
                    typed_case{"U64", bufferDataType::U64, {18446744073709549568.0, 5, 6}, 5, 18446744073709549568.0},
                    typed_case{"S8", bufferDataType::S8, {-128, 127, 0}, -128, 127},
                    typed_case{"S16", bufferDataType::S16, {-100, 300, 20}, -100, 300},
                    typed_case{"S32", bufferDataType::S32, {-2147483648.0, 2147483647.0}, -2147483648.0, 2147483647.0},
                    typed_case{"S64", bufferDataType::S64, {-9e18, 5, 9e18}, -9e18, 9e18},
                    typed_case{"FLOAT", bufferDataType::FLOAT, {0.5, -0.25, 0.125}, -0.25, 0.5},
                    typed_case{"DOUBLE", bufferDataType::DOUBLE, {1e300, -1e300, 0}, -1e300, 1e300}),
    [](const auto& info) { return std::string(info.param.name); });

// The raw extremes -100 and 300 become -1 and 3 display units, hence range 4 and centre 1. The
// buffer has ID 2, yet entries 0 and 255 must match it too.
TEST_F(EngineAutoscale, Int16AtOneHundredthGetsCentreOneAndRangeFour) {
    recording_engine e(100, 100);
    std::vector<int16_t> samples{-100, 300, 0};
    auto b = trace(samples.data(), 3, bufferDataType::S16, 2);
    b.verticalDisplayUnitsPerRawUnit = 0.01;
    autoscale(e, b);
    for (size_t i : {0u, 2u, 255u}) {
        EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[i].verticalRange_displayUnits, 4.0);
        EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[i].verticalCenter_displayUnits, 1.0);
    }
}

// The vertical span of 4 units over 8 divisions is 0.5 per division; the next step strictly above
// is 1, and 1 x 8 = 8. Horizontally, 2 samples at 0.2 per unit make 10 units, 1 per division, and
// the step above is 2, so 20. The 0.8 of entry 3 is what a range of 1 snaps to: 1 / 8 = 0.125,
// nearest step 0.1, times 8.
TEST_F(EngineAutoscale, InOscilloscopeModeOnlyTheBuffersOwnScaleMovesUpToTheNextDivision) {
    recording_engine e(100, 100);
    e.set_display_1d_oscilloscope(true);
    std::vector<int16_t> samples{-100, 300};
    auto b = trace(samples.data(), 2, bufferDataType::S16, 2);
    b.verticalDisplayUnitsPerRawUnit = 0.01;
    b.samplesPerHorizontalDisplayUnit = 0.2; // a record of 10 units
    autoscale(e, b);
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[2].verticalRange_displayUnits, 8.0); // above(0.5) x 8
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[2].verticalCenter_displayUnits, 1.0);
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[3].verticalRange_displayUnits, 0.8); // untouched
    EXPECT_DOUBLE_EQ(e.view().config_1d.horizontalRange_displayUnits, 20.0);               // above(1) x 10
}

TEST_F(EngineAutoscale, TheHorizontalAxisShowsTheWholeRecord) {
    recording_engine e(100, 100);
    std::vector<float> samples(1000, 0.0f);
    // One differing sample keeps the trace from being constant, which would end in a warning
    // instead of a vertical fit.
    samples[3] = 1;
    auto b = trace(samples.data(), 1000, bufferDataType::FLOAT);
    b.samplesPerHorizontalDisplayUnit = 100;
    b.horizontalOffset_displayUnits = 2;
    autoscale(e, b);
    // 1000 samples at 100 per unit last 10 units. The centre is half of that plus the offset: 5 +
    // 2 = 7.
    EXPECT_DOUBLE_EQ(e.view().config_1d.horizontalRange_displayUnits, 10);
    EXPECT_DOUBLE_EQ(e.view().config_1d.horizontalCenter_displayUnits, 7);
}

TEST_F(EngineAutoscale, AStrideLooksOnlyAtTheDrawnSamples) {
    recording_engine e(100, 100);
    // Drawn samples sit at indices 0, 4, up to 396 and hold 0 to 99. Reading a single element
    // between them would lift the maximum to 1000000.
    std::vector<int32_t> samples(400, 1000000); // the elements between drawn samples
    for (int k = 0; k < 100; ++k)
        samples[size_t(k) * 4] = k;
    auto b = trace(samples.data(), 100, bufferDataType::S32);
    b.sampleStride = 4;
    autoscale(e, b);
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[0].verticalRange_displayUnits, 99);
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[0].verticalCenter_displayUnits, 49.5);
}

// A span of 0 cannot serve as a range, so the old one stays and the warning is given, but the
// centre still moves to the constant value.
TEST_F(EngineAutoscale, AConstantTraceIsCentredAndKeepsItsRange) {
    recording_engine e(100, 100);
    std::vector<uint8_t> samples(10, 5);
    autoscale(e, trace(samples.data(), 10, bufferDataType::U8));
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[0].verticalCenter_displayUnits, 5);
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[0].verticalRange_displayUnits, 1);
    EXPECT_THAT(warnings(), ElementsAre(unable(e, "5", "5")));
}

// The two axes are fitted independently. An infinite maximum leaves both vertical values as they
// were, while the record of 3 samples at 2 per unit still sets the horizontal range to 1.5.
TEST_F(EngineAutoscale, InfiniteSamplesKeepTheVerticalScaleButFitTheRecord) {
    recording_engine e(100, 100);
    std::vector<float> samples{1, std::numeric_limits<float>::infinity(), -2};
    auto b = trace(samples.data(), 3, bufferDataType::FLOAT);
    b.samplesPerHorizontalDisplayUnit = 2;
    autoscale(e, b);
    EXPECT_THAT(warnings(), ElementsAre(unable(e, "-2", "inf")));
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[0].verticalRange_displayUnits, 1);
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[0].verticalCenter_displayUnits, 0);
    EXPECT_DOUBLE_EQ(e.view().config_1d.horizontalRange_displayUnits, 1.5);
    // The request counts as served although the vertical fit failed; flags left set would ask for
    // the same fit, and the same warning, again.
    EXPECT_FALSE(e.view().view_1d.autoscale_once || e.view().view_1d.new_data || e.view().view_1d.autoscale_requested);
}

TEST_F(EngineAutoscale, NaNSamplesArePassedOver) {
    recording_engine e(100, 100);
    const double nan_value = std::nan("");
    // The NaN comes first on purpose: a search that starts from the first sample and compares with
    // < and > would keep it, since comparisons with NaN are false.
    std::vector<double> samples{nan_value, 2, nan_value, 6};
    autoscale(e, trace(samples.data(), 4, bufferDataType::DOUBLE));
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[0].verticalRange_displayUnits, 4);
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[0].verticalCenter_displayUnits, 4);

    std::vector<double> all_nan(3, nan_value);
    autoscale(e, trace(all_nan.data(), 3, bufferDataType::DOUBLE, 1));
    // With no number among the samples both extremes stay NaN. The list holds one warning, so the
    // first trace, which had usable samples, raised none.
    EXPECT_THAT(warnings(), ElementsAre(unable(e, "nan", "nan")));
    // Outside oscilloscope mode a fit of buffer 1 would also write entry 0, so the 4 left by the
    // first trace shows that nothing was written.
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[0].verticalRange_displayUnits, 4);
}

// Both samples are finite, but their difference of 3e308 exceeds the largest double, about
// 1.8e308, and becomes infinite. Checking the extremes alone would let this through.
TEST_F(EngineAutoscale, ARangeTooLargeForADoubleKeepsTheScale) {
    recording_engine e(100, 100);
    std::vector<double> samples{-1.5e308, 1.5e308};
    autoscale(e, trace(samples.data(), 2, bufferDataType::DOUBLE));
    EXPECT_EQ(warnings().size(), 1u);
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[0].verticalRange_displayUnits, 1);
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[0].verticalCenter_displayUnits, 0);
}

TEST_F(EngineAutoscale, ARecordLengthBeyondADoubleKeepsTheHorizontalAxis) {
    recording_engine e(100, 100);
    std::vector<float> samples{1, 2};
    auto b = trace(samples.data(), 2, bufferDataType::FLOAT);
    b.samplesPerHorizontalDisplayUnit = 1e-320; // the record's length is no finite number
    e.setBufferData(b);
    e.autoscale_1d(0);
    // The horizontal axis stays; the vertical one fits.
    EXPECT_DOUBLE_EQ(e.view().config_1d.horizontalRange_displayUnits, 1);
    // The fitted range equals the initial 1, so it is the centre, 1.5 instead of 0, that shows the
    // vertical fit took place.
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[0].verticalRange_displayUnits, 1);
    EXPECT_DOUBLE_EQ(e.view().config_1d.verticalScale[0].verticalCenter_displayUnits, 1.5);
}

// setBufferData takes the unknown type without complaint; the error comes from the autoscale step
// that has to read the samples.
TEST_F(EngineAutoscale, AnUnknownSampleTypeIsAnError) {
    recording_engine e(100, 100);
    std::vector<float> samples{1, 2};
    e.setBufferData(trace(samples.data(), 2, bufferDataType(10)));
    expect_error([&] { e.autoscale_1d(0); },
                 fmt::format("ID{}. Error in autoscale_1d : invalid buffer data type.", e.get_id()));
    // The error leaves before the flag is cleared, so the request is still pending.
    EXPECT_TRUE(e.view().view_1d.autoscale_once);
    e.setBufferData(image(samples.data(), 1, 2, bufferDataType(-1)));
    expect_error([&] { e.autoscale_2d(); },
                 fmt::format("ID{}. Error in autoscale_2d : invalid buffer data type.", e.get_id()));
}

// A constant image gets limits at 0.9 and 1.1 times its value, so 10 gives 9 and 11. For -10 the
// lower limit, -9, is then above the upper one, -11, and for 0 both are 0.
TEST_F(EngineAutoscale, ImageLimitsOfConstantAndZeroImages) {
    const std::pair<double, std::pair<double, double>> cases[] = {
        {0, {0, 0}}, {10, {9, 11}}, {-10, {-9, -11}}}; // the scaling applies as it is, even inverted
    for (auto [value, limits] : cases) {
        recording_engine e(100, 100);
        std::vector<double> pixels(6, value);
        e.setBufferData(image(pixels.data(), 2, 3, bufferDataType::DOUBLE));
        // Drops the calls made while the image was handed over, so the count below covers
        // autoscale_2d alone.
        e.calls->clear();
        e.autoscale_2d();
        EXPECT_DOUBLE_EQ(e.view().config_2d.colormapMinLimit, limits.first) << value;
        EXPECT_DOUBLE_EQ(e.view().config_2d.colormapMaxLimit, limits.second) << value;
        EXPECT_EQ(e.calls->count("load_colormap 3"), 1u);
        EXPECT_FALSE(e.view().view_2d.autoscale_once || e.view().view_2d.new_data);
    }
}

TEST_F(EngineAutoscale, ImageSearchFollowsLinesAndStrides) {
    recording_engine e(100, 100);
    // Two lines of three samples, every other element, lines eight elements apart; the
    // elements in between hold values that must not count.
    std::vector<int16_t> data(16, 1000);
    const int16_t samples[2][3] = {{4, -7, 2}, {9, 0, 3}};
    for (int l = 0; l < 2; ++l)
        for (int s = 0; s < 3; ++s)
            data[size_t(l * 8 + s * 2)] = samples[l][s];
    // Both strides count elements, not bytes. The pixels lie at indices 0, 2, 4 and 8, 10, 12; the
    // minimum -7 is in the first line and the maximum 9 in the second, so both lines have to be
    // searched.
    auto img = image(data.data(), 2, 3, bufferDataType::S16);
    img.lineStride = 8;
    img.sampleStride = 2;
    e.setBufferData(img);
    e.autoscale_2d();
    EXPECT_DOUBLE_EQ(e.view().config_2d.colormapMinLimit, -7);
    EXPECT_DOUBLE_EQ(e.view().config_2d.colormapMaxLimit, 9);
}

TEST_F(EngineAutoscale, AnInfiniteImageKeepsItsLimitsButStillReloadsTheColourMap) {
    recording_engine e(100, 100);
    std::vector<float> pixels{1, -std::numeric_limits<float>::infinity()};
    e.setBufferData(image(pixels.data(), 1, 2, bufferDataType::FLOAT));
    // Cleared by hand so that the true expected at the end can only come from autoscale_2d.
    view_of(e).view_2d.axes_changed = false;
    e.autoscale_2d();
    EXPECT_THAT(warnings(), ElementsAre(unable(e, "-inf", "1")));
    EXPECT_EQ(e.view().config_2d.colormapMinLimit, 0);
    EXPECT_EQ(e.view().config_2d.colormapMaxLimit, 1);
    EXPECT_TRUE(e.view().view_2d.axes_changed);
}

TEST(MinmaxStrided, FindsTheExtremesOfEveryRun) {
    // The runs start at indices 0 and 6 and step by 2. The -3 at index 4 lies on that step but
    // between the runs, and the zeros lie between the steps; either would lower the minimum if it
    // were read.
    const int values[] = {5, 0, 1, 0, -3, 0, 8, 0, 2, 0};
    const auto e = minmax_strided(values, 2, 2, 6, 2); // runs {5, 1} and {8, 2}
    EXPECT_EQ(e.min, 1);
    EXPECT_EQ(e.max, 8);
}

} // namespace
