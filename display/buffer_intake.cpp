// Buffer intake: traces and images entering a display, their checks, per-trace colour maps
// and the resampling of a trace for the logarithmic horizontal axis.
//
// The stored records keep pointing at the caller's samples; only the labels, the x values
// and the resampled values of the logarithmic axis are owned by the engine.
#include "display/buffer_intake.h"

#include "display/display_engine.h"
#include "display/display_log.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr const char* set_buffer_data = "setBufferData";

// Raises the message, filled with the display id, "setBufferData" and the value, when the
// record fails a check.
template <typename T>
void reject(bool failed, fmt::format_string<const int32_t&, const char* const&, const T&> message, int32_t id,
            const T& value) {
    if (failed)
        log_and_throw_message(fmt::vformat(message, fmt::make_format_args(id, set_buffer_data, value)));
}

} // namespace

void displayEngine::setBufferData(paintBuffer_1d buffer) {
    if (m_view.display_type == displayType::NONE || m_data.buffers_1d.empty())
        m_view.relayout = true;
    // The type changes before the checks, so a rejected record still leaves the display 1-D.
    setDisplayType(displayType::ONE_DIMENSIONAL);

    // Plain ordered comparisons: a NaN passes them.
    const auto& b = buffer;
    const int32_t id = m_display_id;
    reject(b.sampleCount <= 0, "ID{}. Error in {} : invalid sampleCount :{}. Must be greater than 0", id,
           b.sampleCount);
    reject(b.sampleStride <= 0, "ID{}. Error in {} : invalid sampleStride: {}. Must be greater than 0", id,
           b.sampleStride);
    reject(b.verticalDisplayUnitsPerRawUnit <= 0,
           "ID{}. Error in {} : invalid verticalDisplayUnitsPerRawUnit: {}. Must be greater than 0", id,
           b.verticalDisplayUnitsPerRawUnit);
    reject(b.samplesPerHorizontalDisplayUnit <= 0,
           "ID{}. Error in {} : invalid samplesPerHorizontalDisplayUnit: {}. Must be greater than 0", id,
           b.samplesPerHorizontalDisplayUnit);
    reject(b.saturation < 0 || b.saturation > 1, "ID{}. Error in {} : invalid saturation: {}. Must be between 0 and 1",
           id, b.saturation);
    reject(b.red < 0 || b.red > 1,
           "ID{}. Error in {} : invalid red component of RGB color: {}. Must be between 0 and 1", id, b.red);
    reject(b.green < 0 || b.green > 1,
           "ID{}. Error in {} : invalid green component of RGB color: {}. Must be between 0 and 1", id, b.green);
    reject(b.blue < 0 || b.blue > 1,
           "ID{}. Error in {} : invalid blue component of RGB color: {}. Must be between 0 and 1", id, b.blue);

    const int stored = find_buffer_1d(buffer.bufferID);
    auto& label = m_texts.buffer_labels[buffer.bufferID];
    const char* new_label = buffer.label ? buffer.label : "";
    // An oscilloscope's left margin is as wide as its widest trace tag.
    if (m_view.oscilloscope && label != new_label)
        m_view.relayout = true;
    label = new_label;
    buffer.label = label.c_str();

    if (is_log_x_active())
        resample_for_log_axis(buffer);

    if (stored < 0) {
        m_data.buffers_1d.push_back(buffer);
        if (m_view.oscilloscope) {
            m_view.view_1d.axes_changed = true;
            if (m_view.config_1d.axisRefreshMode == refresh_mode::once)
                m_view.view_1d.autoscale_requested = true;
        }
    } else {
        m_data.buffers_1d.erase(m_data.buffers_1d.begin() + stored);
        m_data.buffers_1d.push_back(buffer);
    }
    m_view.view_1d.new_data = true;
    m_view.view_1d.last_buffer_id = buffer.bufferID;
    m_slider.overridden = false;
}

void displayEngine::setBufferData(paintBuffer_2d buffer) {
    setDisplayType(displayType::TWO_DIMENSIONAL);

    const auto& b = buffer;
    const int32_t id = m_display_id;
    reject(b.lineCount <= 0, "ID{}. Error in {} : invalid lineCount : {}. Must be greater than 0", id, b.lineCount);
    reject(b.samplesPerLine <= 0, "ID{}. Error in {} : invalid samplesPerLine: {}. Must be greater than 0", id,
           b.samplesPerLine);
    reject(b.lineStride <= 0, "ID{}. Error in {} : invalid lineStride: {}. Must be greater than 0", id, b.lineStride);
    reject(b.sampleStride <= 0, "ID{}. Error in {} : invalid sampleStride: {}. Must be greater than 0", id,
           b.sampleStride);
    reject(b.pixelHeight <= 0, "ID{}. Error in {} : invalid pixelHeight: {}. Must be greater than 0", id,
           b.pixelHeight);
    reject(b.pixelWidth <= 0, "ID{}. Error in {} : invalid pixelWidth: {}. Must be greater than 0", id, b.pixelWidth);

    if (m_data.buffers_2d.empty() || m_data.buffers_2d.front().pixelHeight != buffer.pixelHeight ||
        m_data.buffers_2d.front().pixelWidth != buffer.pixelWidth)
        m_view.relayout = true;
    // The previous image's samples may still be painted; the caller keeps them valid until
    // is_data_consumed says otherwise.
    m_data.buffers_2d.assign(1, buffer);
    m_view.view_2d.new_data = true;
}

void displayEngine::set_buffer_colormap(uint8_t id, int32_t colormap) {
    if (colormap < 0)
        m_data.buffer_colormaps.erase(id);
    else
        m_data.buffer_colormaps[id] = colormap;
}

void displayEngine::set_buffer_x_axis_value(uint8_t id, const double* values, int32_t count) {
    if (count < 0)
        throw std::length_error("set_buffer_x_axis_value: negative count of x values");
    if (count > 0 && !values)
        log_and_throw("ID{}. Error in {} : no x values given for {} samples.", m_display_id, "set_buffer_x_axis_value",
                      count);
    m_data.bode_x_values[id].assign(values, values + count);
}

// ---------------------------------------------------------------------------------------
// The logarithmic horizontal axis. The trace is resampled at 1000 points placed linearly in
// log10 x across the horizontal window, through a natural cubic spline of the samples.

natural_cubic_spline::natural_cubic_spline(std::vector<double> u, std::vector<double> y)
    : m_u(std::move(u)), m_y(std::move(y)) {
    const size_t n = m_u.size();
    m_b.assign(n, 0.0);
    m_c.assign(n, 0.0);
    m_d.assign(n, 0.0);
    if (n < 2)
        return;
    std::vector<double> h(n - 1);
    for (size_t i = 0; i + 1 < n; ++i)
        h[i] = m_u[i + 1] - m_u[i];

    // Tridiagonal system for the second-derivative coefficients c, with c_0 = c_{n-1} = 0,
    // solved by forward elimination and back substitution (no pivoting: the matrix is
    // diagonally dominant for increasing u).
    std::vector<double> diag(n, 1.0), upper(n, 0.0), rhs(n, 0.0);
    for (size_t i = 1; i + 1 < n; ++i) {
        const double lower = h[i - 1] / 3;
        diag[i] = 2 * (m_u[i + 1] - m_u[i - 1]) / 3;
        upper[i] = h[i] / 3;
        rhs[i] = (m_y[i + 1] - m_y[i]) / h[i] - (m_y[i] - m_y[i - 1]) / h[i - 1];
        const double factor = lower / diag[i - 1];
        diag[i] -= factor * upper[i - 1];
        rhs[i] -= factor * rhs[i - 1];
    }
    for (size_t i = n - 1; i-- > 1;)
        m_c[i] = (rhs[i] - upper[i] * m_c[i + 1]) / diag[i];

    for (size_t i = 0; i + 1 < n; ++i) {
        m_d[i] = (m_c[i + 1] - m_c[i]) / (3 * h[i]);
        m_b[i] = (m_y[i + 1] - m_y[i]) / h[i] - (2 * m_c[i] + m_c[i + 1]) * h[i] / 3;
    }
    const size_t l = n - 2;
    m_d[n - 1] = 0;
    m_b[n - 1] = 3 * m_d[l] * h[l] * h[l] + 2 * m_c[l] * h[l] + m_b[l];
}

double natural_cubic_spline::operator()(double t) const {
    const size_t n = m_u.size();
    if (t < m_u.front()) {
        const double delta = t - m_u.front();
        return (m_c[0] * delta + m_b[0]) * delta + m_y[0];
    }
    // The last u_j <= t.
    const size_t j = size_t(std::upper_bound(m_u.begin(), m_u.end(), t) - m_u.begin()) - 1;
    const double delta = t - m_u[j];
    if (j == n - 1)
        return (m_c[j] * delta + m_b[j]) * delta + m_y[j];
    return ((m_d[j] * delta + m_c[j]) * delta + m_b[j]) * delta + m_y[j];
}

void displayEngine::resample_for_log_axis(paintBuffer_1d& buffer) {
    // These input errors are thrown without a log entry.
    if (buffer.dataType != bufferDataType::DOUBLE)
        throw std::runtime_error("Only double data is supported for Bode plots");
    const auto x_values = m_data.bode_x_values.find(buffer.bufferID);
    if (x_values == m_data.bode_x_values.end())
        throw std::runtime_error("Must supply a x-axis vector for spline interpolation");
    const std::vector<double>& x = x_values->second;
    if (x.size() != size_t(buffer.sampleCount))
        throw std::runtime_error("X-axis vector for spline interpolation must be the same length as buffer data");
    if (buffer.dataLocation != data_location::host)
        throw std::runtime_error("Bode plots need their samples in host memory");
    const size_t n = size_t(buffer.sampleCount / buffer.sampleStride);
    if (n < 2)
        throw std::runtime_error("Spline interpolation needs at least two points");

    const double left =
        m_view.config_1d.horizontalCenter_displayUnits - m_view.config_1d.horizontalRange_displayUnits / 2;
    const double right =
        m_view.config_1d.horizontalCenter_displayUnits + m_view.config_1d.horizontalRange_displayUnits / 2;
    const double log_left = std::log10(left);
    const double log_span = std::log10(right) - log_left;
    const auto* samples = static_cast<const double*>(buffer.data);
    std::vector<double> u(n), y(n);
    for (size_t i = 0; i < n; ++i) {
        const double xi = x[i * size_t(buffer.sampleStride)];
        y[i] = samples[i * size_t(buffer.sampleStride)];
        u[i] = (std::log10(xi) - log_left) / log_span;
        if (!(xi > 0) || !std::isfinite(u[i]) || (i > 0 && !(u[i] > u[i - 1])))
            throw std::runtime_error("X-axis values for spline interpolation must be positive and increasing");
    }
    const natural_cubic_spline spline(u, y);

    auto& resampled = m_data.bode_samples[buffer.bufferID];
    // The values are rewritten in place: wait until no paint reads the previous ones.
    if (!resampled.empty())
        wait_until_consumed(resampled.data());
    resampled.resize(bode_sample_count);
    const double u0 = u.front(), u_last = u.back();
    for (size_t k = 0; k < bode_sample_count; ++k)
        resampled[k] = spline(u0 + (u_last - u0) * double(k) / double(bode_sample_count));

    buffer.data = resampled.data();
    buffer.sampleCount = int32_t(bode_sample_count);
    buffer.sampleStride = 1;
    buffer.samplesPerHorizontalDisplayUnit = double(bode_sample_count) / ((u_last - u0) * (right - left));
    buffer.horizontalOffset_displayUnits = (right - left) * u0 + left;
}
