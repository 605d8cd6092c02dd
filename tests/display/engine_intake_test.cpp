// Buffer intake with a recording back end: the checks of both records with their messages,
// the draw order, per-trace colour maps, x values and the logarithmic-axis resampling.
#include "engine_recording_backend.h"

#include "display/buffer_intake.h"

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <limits>
#include <numeric>

using namespace engine_test;
using testing::ElementsAre;

namespace {

// Checks what setBufferData() accepts, refuses and changes on its way in. A stored trace or image
// is read back from the engine's data, and a refused one must name its fault in the exception and
// in the log and leave no buffer behind. The LogAxis tests follow the longer path of a trace on an
// active logarithmic axis, where it is fitted with a natural cubic spline over its x values and
// replaced by evenly spaced samples that the engine owns. There the x values have to be set before
// the trace.
class EngineIntake : public logged_test {};

// The ids in stored order, which is the order in which paint() hands the traces over.
std::vector<uint8_t> ids(const recording_engine& e) {
    std::vector<uint8_t> list;
    for (const auto& b : e.data().buffers_1d)
        list.push_back(b.bufferID);
    return list;
}

// One way to make a valid trace invalid. spoil is a plain function pointer, which works because
// the lambdas in the table capture nothing.
struct trace_check {
    const char* name;
    void (*spoil)(paintBuffer_1d&);
    const char* message; // after "ID<n>. Error in setBufferData : "
};

const trace_check trace_checks[] = {
    {"sampleCount", [](paintBuffer_1d& b) { b.sampleCount = 0; }, "invalid sampleCount :0. Must be greater than 0"},
    {"sampleStride", [](paintBuffer_1d& b) { b.sampleStride = -2; },
     "invalid sampleStride: -2. Must be greater than 0"},
    {"verticalScale", [](paintBuffer_1d& b) { b.verticalDisplayUnitsPerRawUnit = 0; },
     "invalid verticalDisplayUnitsPerRawUnit: 0. Must be greater than 0"},
    {"horizontalScale", [](paintBuffer_1d& b) { b.samplesPerHorizontalDisplayUnit = -0.5; },
     "invalid samplesPerHorizontalDisplayUnit: -0.5. Must be greater than 0"},
    {"saturation", [](paintBuffer_1d& b) { b.saturation = 1.5; }, "invalid saturation: 1.5. Must be between 0 and 1"},
    {"red", [](paintBuffer_1d& b) { b.red = -0.25f; },
     "invalid red component of RGB color: -0.25. Must be between 0 and 1"},
    {"green", [](paintBuffer_1d& b) { b.green = 2; },
     "invalid green component of RGB color: 2. Must be between 0 and 1"},
    {"blue", [](paintBuffer_1d& b) { b.blue = 1.125f; },
     "invalid blue component of RGB color: 1.125. Must be between 0 and 1"},
    // The checks run in this order: the first failing one names the fault.
    {"first of two", [](paintBuffer_1d& b) { b.sampleStride = 0, b.blue = 5; },
     "invalid sampleStride: 0. Must be greater than 0"},
};

TEST_F(EngineIntake, RejectedTracesNameTheirFaultAndStoreNothing) {
    for (const auto& c : trace_checks) {
        recording_engine e(100, 100);
        std::array<float, 4> pixels{};
        // Storing an image first makes the display 2-D. That the type is 1-D after the refused
        // trace thus shows that the switch is not undone by the error.
        e.setBufferData(image(pixels.data(), 2, 2, bufferDataType::FLOAT));
        std::array<float, 4> a{};
        auto b = trace(a.data(), 4, bufferDataType::FLOAT, 3);
        b.label = "three";
        c.spoil(b);
        expect_error([&] { e.setBufferData(b); },
                     fmt::format("ID{}. Error in setBufferData : {}", e.get_id(), c.message));
        EXPECT_TRUE(e.data().buffers_1d.empty()) << c.name;
        EXPECT_TRUE(e.texts().buffer_labels.empty()) << c.name;
        // The display type changed before the checks.
        EXPECT_EQ(e.view().display_type, displayType::ONE_DIMENSIONAL) << c.name;
        // The text that was thrown must also be the last error in the log, word for word.
        EXPECT_EQ(errors().back(), fmt::format("ID{}. Error in setBufferData : {}", e.get_id(), c.message));
    }
}

// A comparison with NaN is false, so it fails neither a "zero or less" nor an "outside 0 to 1"
// check, and the buffer is stored. Rewriting a check as "not greater than 0" would change this.
TEST_F(EngineIntake, NaNPassesTheTraceChecks) {
    recording_engine e(100, 100);
    std::array<float, 4> a{};
    auto b = trace(a.data(), 4, bufferDataType::FLOAT);
    b.saturation = std::nan("");
    b.verticalDisplayUnitsPerRawUnit = std::nan("");
    e.setBufferData(b);
    EXPECT_EQ(e.data().buffers_1d.size(), 1u);
}

struct image_check {
    void (*spoil)(paintBuffer_2d&);
    const char* message;
};

// The trace stored first makes the display 1-D, so finding it 2-D after a refused image proves the
// switch, as in the trace test.
TEST_F(EngineIntake, RejectedImagesNameTheirFault) {
    const image_check checks[] = {
        {[](paintBuffer_2d& b) { b.lineCount = 0; }, "invalid lineCount : 0. Must be greater than 0"},
        {[](paintBuffer_2d& b) { b.samplesPerLine = -1; }, "invalid samplesPerLine: -1. Must be greater than 0"},
        {[](paintBuffer_2d& b) { b.lineStride = 0; }, "invalid lineStride: 0. Must be greater than 0"},
        {[](paintBuffer_2d& b) { b.sampleStride = 0; }, "invalid sampleStride: 0. Must be greater than 0"},
        {[](paintBuffer_2d& b) { b.pixelHeight = 0; }, "invalid pixelHeight: 0. Must be greater than 0"},
        {[](paintBuffer_2d& b) { b.pixelWidth = -1.5; }, "invalid pixelWidth: -1.5. Must be greater than 0"},
    };
    for (const auto& c : checks) {
        recording_engine e(100, 100);
        std::array<float, 4> a{}, pixels{};
        e.setBufferData(trace(a.data(), 4, bufferDataType::FLOAT));
        auto b = image(pixels.data(), 2, 2, bufferDataType::FLOAT);
        c.spoil(b);
        expect_error([&] { e.setBufferData(b); },
                     fmt::format("ID{}. Error in setBufferData : {}", e.get_id(), c.message));
        EXPECT_TRUE(e.data().buffers_2d.empty());
        EXPECT_EQ(e.view().display_type, displayType::TWO_DIMENSIONAL);
    }
}

TEST_F(EngineIntake, ASetTraceGoesLastAndKeepsACopyOfItsLabel) {
    recording_engine e(100, 100);
    std::array<float, 4> a{}, b{}, c{};
    std::string label = "first";
    auto one = trace(a.data(), 4, bufferDataType::FLOAT, 1);
    one.label = label.c_str();
    e.setBufferData(one);
    // Overwrites the caller's text after the call. The stored label must still read "first", so it
    // has to point to the engine's own copy.
    label = "changed by the caller";
    e.setBufferData(trace(b.data(), 4, bufferDataType::FLOAT, 2));
    e.setBufferData(trace(c.data(), 4, bufferDataType::FLOAT, 3));
    EXPECT_THAT(ids(e), ElementsAre(1, 2, 3));
    EXPECT_STREQ(e.data().buffers_1d[0].label, "first");
    EXPECT_EQ(e.view().view_1d.last_buffer_id, 3);

    // Setting a known id removes the old trace and appends the new one, so 1, 2, 3 becomes 2, 3, 1
    // and the fresh trace is painted last. The old label does not survive: a trace without one
    // gets an empty text.
    e.setBufferData(trace(c.data(), 4, bufferDataType::FLOAT, 1)); // replaces id 1
    EXPECT_THAT(ids(e), ElementsAre(2, 3, 1));
    EXPECT_EQ(e.data().buffers_1d.back().data, c.data());
    EXPECT_STREQ(e.data().buffers_1d.back().label, "");
    EXPECT_EQ(e.texts().buffer_labels.at(1), "");
    EXPECT_EQ(e.view().view_1d.last_buffer_id, 1);
    EXPECT_TRUE(e.view().view_1d.new_data);
}

// Only the step from no trace to one changes what the window has to show; a second trace finds the
// layout in place.
TEST_F(EngineIntake, TheFirstTraceAsksForANewLayout) {
    recording_engine e(100, 100);
    std::array<float, 4> a{};
    view_of(e).relayout = false;
    e.setBufferData(trace(a.data(), 4, bufferDataType::FLOAT, 1));
    EXPECT_TRUE(e.view().relayout);
    view_of(e).relayout = false;
    e.setBufferData(trace(a.data(), 4, bufferDataType::FLOAT, 2));
    EXPECT_FALSE(e.view().relayout);
}

// A new id marks the axes and asks for an autoscale, while new data for the same id does neither,
// or the picture would jump with each update.
TEST_F(EngineIntake, InOscilloscopeModeEachNewIdAsksForAnAutoscale) {
    recording_engine e(100, 100);
    e.set_display_1d_oscilloscope(true);
    std::array<float, 4> a{};
    e.setBufferData(trace(a.data(), 4, bufferDataType::FLOAT, 4));
    EXPECT_TRUE(e.view().view_1d.autoscale_requested && e.view().view_1d.axes_changed);
    view_of(e).view_1d.autoscale_requested = view_of(e).view_1d.axes_changed = false;
    e.setBufferData(trace(a.data(), 4, bufferDataType::FLOAT, 4)); // the same id again
    EXPECT_FALSE(e.view().view_1d.autoscale_requested || e.view().view_1d.axes_changed);

    DisplayConfig_1d config = e.view().config_1d;
    // This mode scales at each new buffer anyway, so a separate request would add nothing; only
    // the axes are marked.
    config.axisRefreshMode = refresh_mode::every_buffer;
    e.setDisplayConfig(config);
    view_of(e).view_1d.axes_changed = false;
    e.setBufferData(trace(a.data(), 4, bufferDataType::FLOAT, 5)); // new id, mode 2: axes only
    EXPECT_TRUE(e.view().view_1d.axes_changed);
    EXPECT_FALSE(e.view().view_1d.autoscale_requested);
}

TEST_F(EngineIntake, SettingABufferEndsTheSliderOverride) {
    recording_engine e(100, 100);
    std::array<float, 4> a{};
    e.override_slider_span(1, 2, 3);
    e.setBufferData(trace(a.data(), 4, bufferDataType::FLOAT));
    EXPECT_FALSE(e.slider().overridden);
}

// The old image is replaced while its paint is still held. Nothing would finish that paint during
// the call, so waiting here would hang the test. The old samples belong to the caller, who must
// keep them until is_data_consumed() says so.
TEST_F(EngineIntake, ANewImageReplacesTheOldOneWithoutWaiting) {
    recording_engine e(100, 100);
    e.hold_paints = true;
    std::array<uint16_t, 4> first{}, second{};
    e.setBufferData(image(first.data(), 2, 2, bufferDataType::U16));
    EXPECT_TRUE(e.view().relayout);
    view_of(e).view_2d.autoscale_once = false;
    e.paint();
    view_of(e).relayout = false;
    e.setBufferData(image(second.data(), 2, 2, bufferDataType::U16));
    ASSERT_EQ(e.data().buffers_2d.size(), 1u);
    EXPECT_EQ(e.data().buffers_2d[0].data, second.data());
    EXPECT_FALSE(e.is_data_consumed(first.data())); // still the caller's to keep
    EXPECT_FALSE(e.view().relayout);
    // An image of the same shape keeps the layout. Doubling the pixel height changes the
    // proportions on the screen, so a new layout is due.
    auto taller = image(second.data(), 2, 2, bufferDataType::U16);
    taller.pixelHeight = 2;
    e.setBufferData(taller);
    EXPECT_TRUE(e.view().relayout);
    e.finish_all();
}

// A negative number removes the entry, and removing a missing one is harmless. 0 is an ordinary
// map number and must not be taken for "none".
TEST_F(EngineIntake, PerTraceColourMaps) {
    recording_engine e(100, 100);
    e.set_buffer_colormap(3, -1); // nothing to remove: no change
    EXPECT_TRUE(e.data().buffer_colormaps.empty());
    e.set_buffer_colormap(3, 9);
    EXPECT_EQ(e.data().buffer_colormaps.at(3), 9);
    e.set_buffer_colormap(3, 0);
    EXPECT_EQ(e.data().buffer_colormaps.at(3), 0);
    e.set_buffer_colormap(3, -5);
    EXPECT_TRUE(e.data().buffer_colormaps.empty());
}

TEST_F(EngineIntake, XValuesAreCopied) {
    recording_engine e(100, 100);
    std::vector<double> x{1, 2, 3};
    e.set_buffer_x_axis_value(2, x.data(), 3);
    // Changing the caller's vector afterwards must not reach the stored values.
    x[0] = 99;
    EXPECT_THAT(e.data().bode_x_values.at(2), ElementsAre(1, 2, 3));
    e.set_buffer_x_axis_value(2, nullptr, 0);
    // at() throws for a missing key, so this also shows that a count of 0 keeps an entry with no
    // values in it and does not erase it.
    EXPECT_TRUE(e.data().bode_x_values.at(2).empty());
    EXPECT_THROW(e.set_buffer_x_axis_value(2, x.data(), -1), std::length_error);
    EXPECT_ANY_THROW(e.set_buffer_x_axis_value(2, nullptr, 4)); // no values for four samples
}

// The points lie on 2t + 1 at uneven distances, so the fit must use the real spacing. The
// positions -1 and 5 lie outside the points and check that the line goes on beyond both ends.
TEST(NaturalCubicSpline, ReproducesAStraightLineAndPassesThroughItsPoints) {
    const natural_cubic_spline line({0, 1, 3, 4}, {1, 3, 7, 9});
    for (double t : {-1.0, 0.0, 0.5, 2.0, 3.9, 4.0, 5.0})
        EXPECT_NEAR(line(t), 2 * t + 1, 1e-12) << t;

    const std::vector<double> u{0, 0.5, 1.5, 2, 3}, y{0, 2, -1, 0.5, 4};
    const natural_cubic_spline curve(u, y);
    for (size_t i = 0; i < u.size(); ++i)
        EXPECT_NEAR(curve(u[i]), y[i], 1e-12);
}

// With the coefficients given below, s(0.5) = 1.5 * 0.5 - 0.5 * 0.125 = 0.75 - 0.0625 = 0.6875.
// Straight lines between the points would give 0.5.
TEST(NaturalCubicSpline, HasNoCurvatureAtItsEnds) {
    const natural_cubic_spline s({0, 1, 2}, {0, 1, 0});
    // Through (0,0), (1,1), (2,0) with zero second derivative at both ends: the middle
    // coefficient solves (4/3) c1 = -2, so s(0.5) = b0 0.5 + d0 0.125 with b0 = 1.5, d0 = -0.5.
    EXPECT_NEAR(s(0.5), 0.6875, 1e-12);
    const double h = 1e-4;
    // The central difference estimates the second derivative at the first point, and s(-h) reaches
    // just outside the curve. A cubic term of -0.5 adds at most 0.5 * h = 0.00005, well inside the
    // tolerance.
    EXPECT_NEAR((s(h) - 2 * s(0) + s(-h)) / (h * h), 0, 1e-3);
}

// Starts each test with an active logarithmic axis over the window 505 - 495 = 10 to 505 + 495 =
// 1000. Automatic scaling is off, so the window stays as set and the expected positions can be
// worked out by hand.
class LogAxis : public EngineIntake {
  protected:
    void SetUp() override {
        EngineIntake::SetUp();
        e = std::make_unique<recording_engine>(100, 100);
        e->set_log_x_axis(true);
        DisplayConfig_1d config = e->view().config_1d;
        config.horizontalCenter_displayUnits = 505; // 10 .. 1000
        config.horizontalRange_displayUnits = 990;
        config.axisRefreshMode = refresh_mode::never;
        e->setDisplayConfig(config);
    }
    std::unique_ptr<recording_engine> e;
};

// With the left edge at 0 the logarithmic axis is asked for but not active. The float trace
// without x values, which an active axis would refuse, is then stored with the caller's own
// pointer.
TEST_F(LogAxis, AnInactiveAxisStoresTheTraceUnchanged) {
    DisplayConfig_1d config = e->view().config_1d;
    config.horizontalCenter_displayUnits = 50;
    config.horizontalRange_displayUnits = 100; // left edge 0
    e->setDisplayConfig(config);
    std::array<float, 4> a{};
    e->setBufferData(trace(a.data(), 4, bufferDataType::FLOAT));
    EXPECT_EQ(e->data().buffers_1d.at(0).data, a.data());
}

// These faults are thrown as plain messages without the "ID" prefix and leave the log empty,
// unlike those of the field checks. The float trace also has 99 x values for 100 samples, so its
// message shows that the sample type is checked before the length.
TEST_F(LogAxis, InputErrorsAreThrownWithoutALogEntry) {
    std::array<float, 100> f{};
    std::vector<double> d(100, 1.0), x(99);
    std::iota(x.begin(), x.end(), 10.0);
    struct {
        paintBuffer_1d buffer;
        bool with_x;
        const char* message;
    } cases[] = {
        {trace(f.data(), 100, bufferDataType::FLOAT, 1), true, "Only double data is supported for Bode plots"},
        {trace(d.data(), 100, bufferDataType::DOUBLE, 2), false,
         "Must supply a x-axis vector for spline interpolation"},
        {trace(d.data(), 100, bufferDataType::DOUBLE, 1), true,
         "X-axis vector for spline interpolation must be the same length as buffer data"},
    };
    e->set_buffer_x_axis_value(1, x.data(), 99);
    for (auto& c : cases) {
        c.buffer.label = "kept";
        sink->clear();
        expect_error([&] { e->setBufferData(c.buffer); }, c.message);
        EXPECT_TRUE(errors().empty()) << c.message;
        EXPECT_EQ(e->texts().buffer_labels.at(c.buffer.bufferID), "kept"); // stored before the resampling
        EXPECT_TRUE(e->data().buffers_1d.empty());
    }
}

// The logarithm needs positive x values, and the spline needs each one greater than the one
// before. The three lists break this with a repeated value, a negative value and a falling order.
TEST_F(LogAxis, XValuesThatAreNotPositiveAndIncreasingAreRefused) {
    std::vector<double> y(4, 1.0);
    for (const auto& x : {std::vector<double>{10, 20, 20, 40}, std::vector<double>{-1, 20, 30, 40},
                          std::vector<double>{40, 30, 20, 10}}) {
        e->set_buffer_x_axis_value(0, x.data(), 4);
        EXPECT_THROW(e->setBufferData(trace(y.data(), 4, bufferDataType::DOUBLE)), std::runtime_error);
    }
    // The first element of y, 1.0, serves as the x value here. It is positive, so the refusal can
    // only be due to the number of points.
    e->set_buffer_x_axis_value(0, y.data(), 1);
    EXPECT_THROW(e->setBufferData(trace(y.data(), 1, bufferDataType::DOUBLE)), std::runtime_error); // one point
}

// The 21 points run from x = 10 to x = 1000 in equal steps of log10 x, with y = log10 x. On the
// new grid y rises in a straight line from 1 towards 3, which a natural spline reproduces exactly
// apart from rounding.
TEST_F(LogAxis, TheTraceIsResampledLinearlyInLog10X) {
    // y = log10 x sampled at 10, 100, 1000 (and points between): a straight line in u.
    std::vector<double> x, y;
    for (int i = 0; i <= 20; ++i) {
        x.push_back(std::pow(10.0, 1 + i * 0.1));
        y.push_back(1 + i * 0.1);
    }
    e->set_buffer_x_axis_value(6, x.data(), int32_t(x.size()));
    const auto b = trace(y.data(), int32_t(y.size()), bufferDataType::DOUBLE, 6);
    e->setBufferData(b);
    const auto& stored = e->data().buffers_1d.at(0);
    const auto& resampled = e->data().bode_samples.at(6);
    ASSERT_EQ(resampled.size(), 1000u);
    // The stored trace points into the engine's own sample vector, so that vector has to stay in
    // place and unchanged while a paint reads it.
    EXPECT_EQ(stored.data, resampled.data());
    EXPECT_EQ(stored.sampleCount, 1000);
    EXPECT_EQ(stored.sampleStride, 1);
    EXPECT_EQ(stored.dataType, bufferDataType::DOUBLE);
    // u runs from 0 (x = 10) to 1 (x = 1000) across the window 10 .. 1000.
    EXPECT_NEAR(stored.horizontalOffset_displayUnits, 10, 1e-9);
    // The 1000 samples are spread over the 990 units of the window, so painting treats them like
    // an ordinary linear trace that starts at 10.
    EXPECT_NEAR(stored.samplesPerHorizontalDisplayUnit, 1000 / 990.0, 1e-9);
    // Sample k stands at u = k / 1000: 250 gives 1 + 2 * 0.25 = 1.5 and 999 gives 2.998. The right
    // edge, u = 1, is not itself a sample.
    for (size_t k : {0u, 250u, 999u})
        EXPECT_NEAR(resampled[k], 1 + 2.0 * double(k) / 1000, 1e-9) << k;
}

TEST_F(LogAxis, AStrideTakesEveryOtherPointAndItsXValue) {
    std::vector<double> x(100), y(100);
    for (int i = 0; i < 100; ++i) {
        x[size_t(i)] = 10 + i * 10;
        // Odd elements carry spikes that must not reach the fit.
        y[size_t(i)] = i % 2 ? 1e6 : 5;
    }
    // There must be one x value for each of the 100 counted samples, although the stride of 2 uses
    // only half of them.
    e->set_buffer_x_axis_value(0, x.data(), 100);
    auto b = trace(y.data(), 100, bufferDataType::DOUBLE);
    b.sampleStride = 2;
    e->setBufferData(b);
    const auto& resampled = e->data().bode_samples.at(0);
    // The resampled values lie next to each other, so the caller's stride must not be carried over
    // to the stored trace.
    EXPECT_EQ(e->data().buffers_1d.at(0).sampleStride, 1);
    for (double v : resampled)
        ASSERT_NEAR(v, 5, 1e-9);
    // 50 points from x = 10 to x = 990.
    EXPECT_NEAR(e->data().buffers_1d.at(0).horizontalOffset_displayUnits, 10, 1e-9);
}

// Setting the trace again writes new samples where the held paint is still reading, so
// setBufferData() has to wait. This differs from the image case, because here the engine owns the
// memory.
TEST_F(LogAxis, ResampledValuesStillBeingPaintedAreNotOverwritten) {
    std::vector<double> x{10, 100, 1000}, y{1, 2, 3};
    e->set_buffer_x_axis_value(0, x.data(), 3);
    e->setBufferData(trace(y.data(), 3, bufferDataType::DOUBLE));
    e->hold_paints = true;
    e->paint();
    const double* values = e->data().bode_samples.at(0).data();
    ASSERT_FALSE(e->is_data_consumed(values));
    // Index 500 is u = 0.5, that is x = 100, where the curve has the value 2. After the second
    // trace the same place holds about 5.
    const double before = values[500];

    std::atomic<bool> finished{false};
    std::thread back_end([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(values[500], before); // not touched while the paint runs
        // Set before finish(), so the check after the waiting call cannot run ahead of it.
        finished = true;
        e->finish(values);
    });
    std::vector<double> other{4, 5, 6};
    e->setBufferData(trace(other.data(), 3, bufferDataType::DOUBLE)); // waits for the paint
    EXPECT_TRUE(finished);
    // Read through the old pointer: the new samples were written to the same storage, and only
    // after the paint had ended.
    EXPECT_NE(values[500], before);
    back_end.join();
}

} // namespace
