#pragma once
// The 1-D scenes of the device back ends' picture tests: sine traces across a small image,
// each sample on a whole row.

#include "tests/display_backends/backend_test_support.h"

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace trace_scene {

// The size of the scenes' 1-D image: as the CPU back end's golden scenes.
constexpr int W = 48, H = 32;

struct trace_spec {
    std::vector<float> values;
    paintBuffer_1d buffer;
    int32_t colormap = -1; // a colour map id, or none
};

// `count` samples of a sine of `amplitude` rows and `period` samples, shifted by `phase`,
// rounded to whole rows.
inline trace_spec sine(int count, double amplitude, double period, double phase, std::array<float, 3> colour,
                       uint8_t id, int32_t style = plot_style::lines) {
    trace_spec t;
    for (int k = 0; k < count; ++k)
        t.values.push_back(float(std::round(amplitude * std::sin((k + phase) * 6.283185307179586 / period))));
    t.buffer = backend_test::trace(nullptr, count, bufferDataType::FLOAT, id);
    t.buffer.red = colour[0];
    t.buffer.green = colour[1];
    t.buffer.blue = colour[2];
    t.buffer.plotStyle = style;
    return t;
}

// `count` samples across the image, 32 raw units high centred on 0: the view spans count + 2
// samples, so that the first sample lies one step right of column 0 and the last one step
// left of the right edge.
inline DisplayConfig_1d view(int count, float persistence = 0) {
    DisplayConfig_1d c = backend_test::config_1d(count + 2, 32, persistence);
    c.horizontalCenter_displayUnits = (count + 2) / 2.0 - 1;
    return c;
}

// The float nearest above k / 255 whose product with 255 is at least k: the colour whose
// byte is k on both back ends (the CPU truncates, the kernels round).
inline float level(int k) {
    float f = float(k) / 255.0f;
    while (f * 255.0f < float(k))
        f = std::nextafter(f, 2.0f);
    return f;
}

inline std::array<float, 3> colour(int r, int g, int b) {
    return {level(r), level(g), level(b)};
}

// The CPU back end's own golden scenes (golden_image_test.cpp): their view, and their traces.
inline DisplayConfig_1d golden_view(int count, float persistence = 0) {
    DisplayConfig_1d c = backend_test::config_1d(count * 0.9, 32, persistence);
    c.horizontalCenter_displayUnits = count * 0.5;
    return c;
}

// Lines leaving and re-entering through the top and the bottom.
inline trace_spec golden_lines() {
    trace_spec t = sine(40, 13, 25, 0, {1, 0.75f, 0.25f}, 1);
    t.values[20] = 40;
    t.values[31] = -30;
    return t;
}

inline std::vector<trace_spec> golden_several_traces() {
    trace_spec red = sine(50, 12, 40, 0, {1, 0, 0}, 1);
    trace_spec green = sine(50, 10, 25, 5, {0, 1, 0}, 2);
    trace_spec blue = sine(50, 8, 50, 20, {0.25f, 0.5f, 1}, 3, plot_style::lines_and_markers);
    green.buffer.saturation = 0.75;
    blue.buffer.saturation = 0.5;
    blue.buffer.verticalOffset_displayUnits = -4;
    return {red, green, blue};
}

// Paint `paint` (1 ... 5) of the persistence scene, shown with golden_view(30, 0.6).
inline trace_spec golden_persistence_trace(int paint) {
    trace_spec t = sine(30, 6, 30, 0, {1, 1, 1}, 4);
    t.buffer.saturation = 0.9;
    t.buffer.verticalOffset_displayUnits = -12 + 3 * paint;
    return t;
}

// A dense noisy sine of 3000 markers graded by its hits.
inline trace_spec golden_dense_markers() {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 2.5);
    trace_spec dense;
    for (int k = 0; k < 3000; ++k)
        dense.values.push_back(float(std::round(9 * std::sin(k * 6.283185307179586 / 1500) + noise(rng))));
    dense.buffer = backend_test::trace(nullptr, 3000, bufferDataType::FLOAT, 5);
    dense.buffer.plotStyle = plot_style::markers;
    dense.buffer.saturation = 0.04;
    return dense;
}

} // namespace trace_scene
