#pragma once
// The two traces the display-window picture tests draw: a sine of 0.45 V and a cosine of
// 0.2 V at 1 MS/s, as 16-bit codes of 1/32768 V.

#include "display/display_types.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace window_traces {

// `count` samples of each, `period` samples a period.
struct sine_traces {
    std::vector<int16_t> sine, cosine;
    explicit sine_traces(size_t count = 2000, double period = 1000) : sine(count), cosine(count) {
        for (size_t i = 0; i < sine.size(); ++i) {
            const double phase = 2 * std::numbers::pi * double(i) / period;
            sine[i] = int16_t(std::lround(0.45 * 32768 * std::sin(phase)));
            cosine[i] = int16_t(std::lround(0.2 * 32768 * std::cos(phase)));
        }
    }
};

// One of them as a line trace of that id, colour and label.
inline paintBuffer_1d trace(const std::vector<int16_t>& samples, uint8_t id, float r, float g, float b,
                            const char* label) {
    paintBuffer_1d t{};
    t.data = samples.data();
    t.sampleCount = int32_t(samples.size());
    t.dataType = bufferDataType::S16;
    t.dataLocation = data_location::host;
    t.sampleStride = 1;
    t.verticalDisplayUnitsPerRawUnit = 1.0 / 32768;
    t.verticalOffset_displayUnits = 0;
    t.samplesPerHorizontalDisplayUnit = 1e6;
    t.horizontalOffset_displayUnits = 0;
    t.saturation = 1;
    t.red = r;
    t.green = g;
    t.blue = b;
    t.plotStyle = plot_style::lines;
    t.bufferID = id;
    t.label = label;
    return t;
}

} // namespace window_traces
