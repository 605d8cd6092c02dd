#pragma once
// Where a 1-D buffer's trace lands in the device back ends' images: the offsets (in pixels,
// rounded half away from zero, negative halves included) and the increments (pixels per
// sample index, already divided by the stride, and pixels per raw unit) the trace kernels take.

#include "display/display_types.h"

#include <cmath>
#include <cstdint>

// Round to nearest, halves away from zero, held to the int32 range.
inline int32_t trace_placement_nearest(double v) {
    const double r = std::round(v);
    return r >= 2147483647.0 ? INT32_MAX : r <= -2147483648.0 ? INT32_MIN : int32_t(r);
}

struct trace_offsets {
    int32_t offset_x;
    int32_t offset_y;
    float increment_x;
    float increment_y;
};

inline trace_offsets trace_offsets_of(const paintBuffer_1d& b, const DisplayConfig_1d& c, int32_t w, int32_t h) {
    const verticalScale_1d& v = c.verticalScale[b.bufferID];
    trace_offsets t;
    t.offset_x = trace_placement_nearest(
        ((b.horizontalOffset_displayUnits - c.horizontalCenter_displayUnits) / c.horizontalRange_displayUnits + 0.5) *
        w);
    t.offset_y = trace_placement_nearest(
        ((b.verticalOffset_displayUnits - v.verticalCenter_displayUnits) / v.verticalRange_displayUnits + 0.5) * h);
    t.increment_x = float(w / (b.sampleStride * c.horizontalRange_displayUnits * b.samplesPerHorizontalDisplayUnit));
    t.increment_y = float(h * b.verticalDisplayUnitsPerRawUnit / v.verticalRange_displayUnits);
    return t;
}
