// The probe of a 1-D and a 2-D display.
#include "display/probe.h"

#include "display/engine_access.h"

#include "display/display_log.h"
#include "display/view_geometry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The one probe text of the process, used under the display mutex only.
std::string probe_text;

const char* answer(std::string text) {
    probe_text = std::move(text);
    return probe_text.c_str();
}

// The box is {left, bottom, right, top} in the same -1 to 1 coordinates as the point. Its edges
// count as inside, and a NaN coordinate is outside because each comparison with it fails.
bool inside(const double (&box)[4], double x, double y) {
    return box[0] <= x && x <= box[2] && box[1] <= y && y <= box[3];
}

// A rounded or truncated pixel value as an integer; values no integer holds (NaN, or far
// off the screen) become `fallback`.
int64_t to_integer(double v, int64_t fallback) {
    // The test must come before the cast, since casting NaN or an out-of-range double to an
    // integer is undefined.
    return std::isfinite(v) && std::abs(v) < 9.0e15 ? int64_t(v) : fallback;
}

[[noreturn]] void invalid_type(int32_t id) {
    log_and_throw("ID{}. Error in {} : invalid buffer data type.", id, "probe_display");
}

const char* probe_1d(displayEngine& e, int32_t x, int32_t y) {
    const view_state& v = view_of(e).view_1d;
    const double w = v.width, h = v.height;
    // Pixels become coordinates from -1 to 1 across the view, the space of the hit boxes: 200
    // pixels into a width of 800 gives -0.5. Rows count from the bottom.
    const double n = (x - view_of(e).viewport_x) * 2.0 / w - 1;
    const double o = (y - view_of(e).viewport_y) * 2.0 / h - 1;

    const slider_record& s = slider_of(e);
    if (inside(s.bar_box, n, o))
        return s.bar_name.c_str();
    if (inside(s.left_tick_box, n, o))
        return s.left_tick_name.c_str();
    if (inside(s.right_tick_box, n, o))
        return s.right_tick_name.c_str();
    for (const cursor_record& c : cursors_of(e).records)
        if (inside(c.handle_box, n, o))
            return c.name.c_str();
    // Tested after the slider and the cursor handles, so those can be hit outside the data area
    // too.
    if (n < v.left || n > v.right || o < v.bottom || o > v.top)
        return answer("");

    const double iw = v.image_width, ih = v.image_height;
    const double hr = view_of(e).config_1d.horizontalRange_displayUnits;
    const double hc = view_of(e).config_1d.horizontalCenter_displayUnits;
    const double p = view_of(e).graph_pixel_size;
    const int64_t marker = view_of(e).marker_size;
    // The inverse of the mapping of n: a left edge of -0.8 in a width of 1000 lies at pixel 100.
    const double left_px = (v.left + 1) * w / 2;
    const double bottom_px = (v.bottom + 1) * h / 2;
    for (const paintBuffer_1d& b : data_of(e).buffers_1d) {
        const auto& scale = view_of(e).config_1d.verticalScale[b.bufferID];
        const double vr = scale.verticalRange_displayUnits, vc = scale.verticalCenter_displayUnits;
        const double spu = b.samplesPerHorizontalDisplayUnit, g = b.verticalDisplayUnitsPerRawUnit;
        // The graph pixel of sample 0. An offset equal to the centre hc lands at iw / 2.
        const double xf = std::round(((b.horizontalOffset_displayUnits - hc) / hr + 0.5) * iw);
        const double yz = std::round(((b.verticalOffset_displayUnits - vc) / vr + 0.5) * ih);
        // Graph pixels per sample: 400 pixels for a range of 2 with 1000 samples per unit give
        // 0.2, so five samples share a pixel.
        const double q = iw / (hr * spu);
        const int64_t count = b.sampleCount;
        // The first guess is computed; only neighbours within the marker size are searched.
        const int64_t guess = std::clamp<int64_t>(
            to_integer(std::round((x - left_px - view_of(e).viewport_x - p * xf) / (p * q)), 0), 0, count - 1);
        // Walks outwards from the guess: +0, +1, -1, +2, -2 and so on, at most 32768 samples away.
        for (int64_t i = 0; i < 65536; ++i) {
            const int64_t r = guess + ((i + 1) / 2) * (i % 2 ? 1 : -1);
            // The fallback of INT64_MAX / 2 is far from any pixel, yet leaves room for the
            // subtractions and the sum below without overflow.
            const int64_t column =
                to_integer(std::trunc(left_px + view_of(e).viewport_x + p * std::trunc(std::round(double(r) * q) + xf)),
                           INT64_MAX / 2);
            // Ends the search of this trace only. It stands before the range test so that indices
            // beyond either end of the record stop the walk as well.
            if (std::abs(x - column) > marker)
                break;
            // Skips rather than stops, because the other side may still hold samples: a guess of 0
            // tries 1, then -1, then 2.
            if (r < 0 || r >= count)
                continue;
            double value = 0;
            if (!read_sample(b.data, b.dataType, r * int64_t(b.sampleStride), value))
                invalid_type(e.get_id());
            const int64_t row = to_integer(
                std::trunc(bottom_px + view_of(e).viewport_y + p * std::trunc(std::round(value * ih * g / vr) + yz)),
                INT64_MAX / 2);
            // The distance is the sum of both axes. With a marker size of 5, 3 across and 1 up is
            // a hit, 3 across and 2 up is not. The first hit in search order wins, even if a later
            // sample is closer.
            if (std::abs(x - column) + std::abs(y - row) <= marker - 1)
                return answer(fmt::format("{}{}{}{};SampleValue:{};{}{};DisplayVValue:{};", probe_buffer_key,
                                          unsigned(b.bufferID), probe_sample_index_key, int32_t(r), value,
                                          probe_horizontal_value_key, double(r) / spu + b.horizontalOffset_displayUnits,
                                          value * g + b.verticalOffset_displayUnits));
        }
    }
    // No trace was hit. A pixel 0.4 right of the centre, in a data area 1.6 wide showing a range
    // of 10, reads hc + 2.5.
    return answer(fmt::format("{}{};", probe_horizontal_value_key, hc - (v.center_x - n) * hr / v.data_width));
}

const char* probe_2d(displayEngine& e, int32_t x, int32_t y) {
    // Without an image there is nothing under any pixel.
    if (data_of(e).buffers_2d.empty())
        return answer("");
    const view_state& v = view_of(e).view_2d;
    const double u = x * 2.0 / v.width - 1;
    const double w = y * 2.0 / v.height - 1;
    const float* corners = v.image_corners;
    const double right_x = corners[0], top_y = corners[1], left_x = corners[4], bottom_y = corners[5];
    if (u < left_x || u > right_x || w < bottom_y || w > top_y)
        return answer("");

    const paintBuffer_2d& b = data_of(e).buffers_2d.front();
    const DisplayConfig_2d& c = view_of(e).config_2d;
    int64_t columns, rows;
    double h_size, v_size;
    // A quarter turn puts lines across the screen: 500 lines of 1000 samples show as 500 columns
    // and 1000 rows, and the pixel sizes swap with them.
    switch (c.orientation) {
    case image_orientation::deg0:
    case image_orientation::deg180:
        columns = b.samplesPerLine, rows = b.lineCount, h_size = b.pixelWidth, v_size = b.pixelHeight;
        break;
    case image_orientation::deg90:
    case image_orientation::deg270:
        columns = b.lineCount, rows = b.samplesPerLine, h_size = b.pixelHeight, v_size = b.pixelWidth;
        break;
    default: log_and_throw("ID{}. Error in {}: invalid image orientation.", e.get_id(), "probe_display");
    }
    // The limits are fractions of the image, cut to 0 to 1. With limits 0.25 and 0.75, the middle
    // of the view is 0.5 * 0.5 + 0.25 = 0.5, column 500 of 1000.
    const double first_u = std::max(0.0, c.leftLimit), first_v = std::max(0.0, c.lowerLimit);
    const double col_f = std::floor(
        ((std::min(1.0, c.rightLimit) - first_u) * (u - left_x) / (right_x - left_x) + first_u) * double(columns));
    const double row_f = std::floor(
        ((w - bottom_y) / (top_y - bottom_y) * (std::min(1.0, c.upperLimit) - first_v) + first_v) * double(rows));
    // A point on the far edge can compute to exactly `columns`, one past the end, so it is pulled
    // back to the last cell.
    const int64_t col = std::clamp<int64_t>(to_integer(col_f, 0), 0, columns - 1);
    const int64_t row = std::clamp<int64_t>(to_integer(row_f, 0), 0, rows - 1);

    int64_t line, sample;
    switch (c.orientation) {
    case image_orientation::deg0: line = row, sample = col; break;
    case image_orientation::deg90: line = b.lineCount - 1 - col, sample = row; break;
    case image_orientation::deg180: line = b.lineCount - 1 - row, sample = b.samplesPerLine - 1 - col; break;
    // Only deg270 gets here, as the first switch throws for unknown orientations.
    default: line = col, sample = b.samplesPerLine - 1 - row; break;
    }
    const int64_t index = line * b.lineStride + sample * b.sampleStride;
    double value = 0;
    if (!read_sample(b.data, b.dataType, index, value))
        invalid_type(e.get_id());
    // The positions are those of the cell as displayed, after rotation, while the sample index is
    // the place in the buffer.
    return answer(fmt::format("PixelValue:{};PixelHPos:{};PixelVPos:{};SampleIndex:{};", value, double(col) * h_size,
                              double(row) * v_size, int32_t(index)));
}

} // namespace

// The visitor's pointer serves only for its type; the element is read from `data`. The index
// counts elements, not bytes, and must lie within the data.
bool read_sample(const void* data, bufferDataType type, int64_t index, double& value) {
    return visit_buffer_data_type(type,
                                  [&](auto* element) { value = double(static_cast<decltype(element)>(data)[index]); });
}

// Takes device pixels with y counted from the bottom, so callers flip window coordinates first. A
// display of type NONE answers with an empty text, not null.
const char* displayEngine::probe_display(int32_t x, int32_t y) {
    switch (m_view.display_type) {
    case displayType::ONE_DIMENSIONAL: return probe_1d(*this, x, y);
    case displayType::TWO_DIMENSIONAL: return probe_2d(*this, x, y);
    case displayType::NONE: break;
    }
    return answer("");
}
