// Autoscale: fitting the axes of a trace, or the colour limits of an image, to the data.
//
// The back ends call it from their paint slots when the view's autoscale condition holds;
// the result always goes through setDisplayConfig, so every check and side effect of a
// configuration applies. Extremes that are not finite numbers are warnings, not errors:
// the axis they would set is kept.
#include "display/autoscale.h"

#include "display/display_config.h"
#include "display/display_engine.h"
#include "display/display_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace {

void warn_unable(int32_t id, double min, double max, const char* end = "") {
    display_log(spdlog::level::warn, fmt::format("ID{}. Unable to autoscale data with current min({}) and max({}) values{}",
                                                 id, min, max, end));
}

} // namespace

void displayEngine::autoscale_1d(uint8_t index) {
    // The samples are read in place: a record without any cannot be searched.
    if (!m_data.buffers_1d[index].data)
        log_and_throw("ID{}. Error in {} : buffer without data.", m_display_id, "autoscale_1d");
    const bool known = visit_buffer_data_type(m_data.buffers_1d[index].dataType, [&](auto* type) {
        autoscale_1d_typed<std::remove_cv_t<std::remove_pointer_t<decltype(type)>>>(index);
    });
    if (!known)
        log_and_throw("ID{}. Error in {} : invalid buffer data type.", m_display_id, "autoscale_1d");
}

void displayEngine::autoscale_2d() {
    if (!m_data.buffers_2d.front().data)
        log_and_throw("ID{}. Error in {} : buffer without data.", m_display_id, "autoscale_2d");
    const bool known = visit_buffer_data_type(m_data.buffers_2d.front().dataType, [&](auto* type) {
        autoscale_2d_typed<std::remove_cv_t<std::remove_pointer_t<decltype(type)>>>();
    });
    if (!known)
        log_and_throw("ID{}. Error in {} : invalid buffer data type.", m_display_id, "autoscale_2d");
}

template <typename T> void displayEngine::autoscale_1d_typed(uint8_t index) {
    const paintBuffer_1d& b = m_data.buffers_1d[index];
    const auto extremes = minmax_strided(static_cast<const T*>(b.data), b.sampleCount, b.sampleStride,
                                         int64_t(b.sampleStride) * b.sampleCount, 1);
    apply_autoscale_1d(index, double(extremes.min), double(extremes.max));
}

void displayEngine::apply_autoscale_1d(uint8_t index, double min, double max) {
    const paintBuffer_1d& b = m_data.buffers_1d[index];
    DisplayConfig_1d config = m_view.config_1d;
    verticalScale_1d& e = config.verticalScale[b.bufferID];
    const double g = b.verticalDisplayUnitsPerRawUnit;
    const double centre = (min + max) / 2 * g + b.verticalOffset_displayUnits;
    const double range = (max - min) * g;
    if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(centre)) {
        warn_unable(m_display_id, min, max);
    } else {
        e.verticalCenter_displayUnits = centre;
        if (min == max || !std::isfinite(range))
            warn_unable(m_display_id, min, max);
        else
            e.verticalRange_displayUnits = range;
    }
    if (!m_view.oscilloscope) {
        const verticalScale_1d entry = e;
        std::fill(std::begin(config.verticalScale), std::end(config.verticalScale), entry);
    }

    // The whole record fills the width.
    const double h_range = b.sampleCount / b.samplesPerHorizontalDisplayUnit;
    const double h_centre = b.sampleCount * 0.5 / b.samplesPerHorizontalDisplayUnit + b.horizontalOffset_displayUnits;
    if (h_range > 0 && std::isfinite(h_range) && std::isfinite(h_centre)) {
        config.horizontalRange_displayUnits = h_range;
        config.horizontalCenter_displayUnits = h_centre;
    }
    if (m_view.oscilloscope) {
        config.horizontalRange_displayUnits = get_nice_number_above(config.horizontalRange_displayUnits / 10) * 10;
        e.verticalRange_displayUnits = get_nice_number_above(e.verticalRange_displayUnits / 8) * 8;
    }

    setDisplayConfig(config);
    m_view.view_1d.new_data = m_view.view_1d.autoscale_once = m_view.view_1d.autoscale_requested = false;
}

template <typename T> void displayEngine::autoscale_2d_typed() {
    const paintBuffer_2d& image = m_data.buffers_2d.front();
    const auto extremes = minmax_strided(static_cast<const T*>(image.data), image.samplesPerLine, image.sampleStride,
                                         image.lineStride, image.lineCount);
    apply_autoscale_2d(double(extremes.min), double(extremes.max));
}

void displayEngine::apply_autoscale_2d(double min, double max, const char* warning_end, bool ordered_limits) {
    DisplayConfig_2d config = m_view.config_2d;
    if (!std::isfinite(min) || !std::isfinite(max)) {
        warn_unable(m_display_id, min, max, warning_end);
    } else if (min == max && ordered_limits) {
        // 0.9 v and 1.1 v, ordered: for a negative v 1.1 v is the lower; a zero image gets
        // the limits ±1 around it, never an empty range.
        config.colormapMinLimit = min == 0 ? -1.0 : std::min(min * 0.9, min * 1.1);
        config.colormapMaxLimit = max == 0 ? 1.0 : std::max(max * 0.9, max * 1.1);
    } else if (min == max) {
        config.colormapMinLimit = min * 0.9;
        config.colormapMaxLimit = max * 1.1;
    } else {
        config.colormapMinLimit = min;
        config.colormapMaxLimit = max;
    }
    // Applied also when the limits were kept: that reloads the colour map and marks the axes.
    setDisplayConfig(config);
    m_view.view_2d.new_data = m_view.view_2d.autoscale_once = m_view.view_2d.autoscale_requested = false;
}
