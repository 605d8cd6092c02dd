#pragma once
// Arithmetic shared by the CPU back end's 1-D passes: where a trace's samples land in the
// image, and the rounding that puts them on pixels.

#include "display/display_types.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace cpu_raster {

// Pixel coordinates far outside any image are held at this magnitude, so that the
// integer arithmetic on them stays defined; nothing that far away is ever drawn.
inline constexpr double pixel_limit = 4503599627370496.0; // 2^52

// round(v) (halves away from zero) as an integer, held within ±2^52. v must not be NaN.
inline int64_t round_to_pixel(double v) {
    if (v >= pixel_limit)
        return int64_t(pixel_limit);
    if (v <= -pixel_limit)
        return -int64_t(pixel_limit);
    const auto whole = int64_t(v); // toward zero
    const double fraction = v - double(whole);
    return whole + (fraction >= 0.5) - (fraction <= -0.5);
}

// round(v), halves away from zero, as a double; exact like std::round.
inline double round_away(double v) {
    if (!(std::fabs(v) < pixel_limit))
        return v;
    return double(round_to_pixel(v));
}

// A sample as a double: exact for every type but the 64-bit integers, which take the
// nearest double.
template <typename T> inline double sample_value(T v) {
    return static_cast<double>(v);
}
template <typename T> inline bool usable(double v) {
    if constexpr (std::is_floating_point_v<T>)
        return std::isfinite(v);
    else
        return true;
}

// Where one trace lands: sample k (raw position p = k × sampleStride) of value v is drawn at
// column x_origin + round(p × x_scale), row y_origin + round(v × y_scale).
struct trace_mapping {
    bool drawable = false; // false when the scales or origins are not usable numbers
    int64_t x_origin = 0, y_origin = 0;
    double x_scale = 0; // pixels per raw position
    double y_scale = 0; // pixels per raw sample unit
};

inline trace_mapping map_trace(int32_t width, int32_t height, const DisplayConfig_1d& config,
                               const paintBuffer_1d& buffer) {
    const verticalScale_1d& scale = config.verticalScale[buffer.bufferID];
    const double x_origin = std::round(((buffer.horizontalOffset_displayUnits - config.horizontalCenter_displayUnits) /
                                            config.horizontalRange_displayUnits +
                                        0.5) *
                                       width);
    const double y_origin = std::round(
        ((buffer.verticalOffset_displayUnits - scale.verticalCenter_displayUnits) / scale.verticalRange_displayUnits +
         0.5) *
        height);
    trace_mapping m;
    m.x_scale = width / (double(buffer.sampleStride) * config.horizontalRange_displayUnits *
                         buffer.samplesPerHorizontalDisplayUnit);
    m.y_scale = height * buffer.verticalDisplayUnitsPerRawUnit / scale.verticalRange_displayUnits;
    // The origins are int32 values; the scales must keep the samples in order.
    constexpr double int_limit = 2147483647.0;
    m.drawable = std::fabs(x_origin) <= int_limit && std::fabs(y_origin) <= int_limit && std::isfinite(m.x_scale) &&
                 std::isfinite(m.y_scale) && m.x_scale >= 0 && m.y_scale >= 0;
    if (m.drawable) {
        m.x_origin = int64_t(int32_t(x_origin));
        m.y_origin = int64_t(int32_t(y_origin));
    }
    return m;
}

} // namespace cpu_raster
