/*
 * Paints 1-D traces into a float RGBA image and keeps one intensity layer per buffer id from one
 * paint to the next. A frame is a run of paint() calls, one per trace: the call with first set
 * clears the image, and the one with last set drops the layers of ids that had no call in between.
 * Within a call markers() and lines() turn samples into pixel positions through map(), update the
 * trace's layer and hand each pixel's intensity to blend(). The composite starts anew with each
 * frame, while the layers carry the persistence.
 */
#pragma once
// A slow, literal painter for the tests: every rule of the 1-D passes applied sample by
// sample and segment by segment, with no shortcut, so that the back end's fast passes
// (column reduction, spans, chunks, threads) can be checked pixel for pixel against it.
// It is written from the drawing rules alone and shares no code with the back end.

#include "display/display_types.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace reference {

struct layer {
    uint8_t id = 0;
    std::vector<float> intensity;
};

class painter {
  public:
    // Both must stay as constructed: the composite and each layer are sized from them, and pixels
    // are addressed as row * width + column.
    int width = 0, height = 0;
    // Reaches counted from the centre pixel: a size of n covers 2n - 1 pixels across, so 1 is a
    // single pixel and 2 is three.
    int marker_size = 1, line_width = 1;
    bool white = false;
    std::vector<float> composite; // RGBA floats
    std::vector<layer> layers;
    // Ids that had a layer when the frame began and have not been painted since; what is left at
    // the last call is erased.
    std::vector<uint8_t> pending;

    painter(int w, int h) : width(w), height(h), composite(size_t(w) * h * 4, 0.0f) {}

    // Samples are given as doubles already converted from their type.
    void paint(const std::vector<double>& samples, const DisplayConfig_1d& config, const paintBuffer_1d& buffer,
               bool first, bool last, const double* colormap) {
        m_colormap = colormap;
        if (first) {
            std::fill(composite.begin(), composite.end(), white ? 1.0f : 0.0f);
            pending.clear();
            for (const auto& l : layers)
                pending.push_back(l.id);
        }
        if (auto it = std::find(pending.begin(), pending.end(), buffer.bufferID); it != pending.end())
            pending.erase(it);
        // A single sample has no segment to draw, so it is shown as a marker whatever its style.
        const int style = buffer.sampleCount == 1 ? 0 : buffer.plotStyle;
        // Style 0 is markers, 1 lines, 2 both. For both, markers() must run first: it applies the
        // persistence and adds its hits without blending, then lines() adds to the same layer and
        // blends the sum once.
        if (style != 1)
            markers(samples, config, buffer, style == 2);
        if (style != 0)
            lines(samples, config, buffer, style == 2);
        if (last) {
            for (uint8_t id : pending) {
                auto it = std::find_if(layers.begin(), layers.end(), [&](const layer& l) { return l.id == id; });
                if (it != layers.end())
                    layers.erase(it);
            }
            pending.clear();
        }
    }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(composite.size());
        // Truncates rather than rounds: 0.5 * 255 = 127.5 becomes 127. blend() keeps the
        // components within 0 ... 1, so the product fits a byte.
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = uint8_t(int(composite[i] * 255.0f));
        return out;
    }

    layer& layer_of(uint8_t id) {
        for (auto& l : layers)
            if (l.id == id)
                return l;
        // A new id starts from zero intensity. Growing the vector can move the layers, so a
        // reference returned earlier must not be used after this.
        layers.push_back({id, std::vector<float>(size_t(width) * height, 0.0f)});
        return layers.back();
    }

  private:
    struct mapping {
        int x_origin, y_origin;
        double x_scale, y_scale;
    };
    mapping map(const DisplayConfig_1d& c, const paintBuffer_1d& b) const {
        const auto& s = c.verticalScale[b.bufferID];
        mapping m;
        // The column of the first sample; an offset equal to the centre gives width / 2, such as
        // 24 for a width of 48.
        m.x_origin = int(std::round(
            ((b.horizontalOffset_displayUnits - c.horizontalCenter_displayUnits) / c.horizontalRange_displayUnits +
             0.5) *
            width));
        m.y_origin = int(std::round(
            ((b.verticalOffset_displayUnits - s.verticalCenter_displayUnits) / s.verticalRange_displayUnits + 0.5) *
            height));
        // Columns per raw position, not per painted sample, hence the stride in the divisor. With
        // width 48, range 12, one sample per unit and stride 2 it is 2, so the second sample, at
        // raw position 2, lies 4 columns on.
        m.x_scale = width / (b.sampleStride * c.horizontalRange_displayUnits * b.samplesPerHorizontalDisplayUnit);
        m.y_scale = height * b.verticalDisplayUnitsPerRawUnit / s.verticalRange_displayUnits;
        return m;
    }

    void blend(size_t i, const paintBuffer_1d& b, float x) {
        float* p = &composite[i * 4];
        const float colour[3] = {b.red, b.green, b.blue};
        for (int c = 0; c < 3; ++c) {
            // On white, a trace takes away the complement of its colour, so a component of 1
            // leaves the background as it is. This comes before the colour map, which is therefore
            // not used on white.
            if (white)
                p[c] = std::max(p[c] - (1 - colour[c]) * x, 0.0f);
            else if (m_colormap) {
                // Intensities up to 0.003 add nothing; otherwise entry 0 would tint pixels the
                // trace never touched. The index runs from 0 to 255, with 0.5 giving 127, so the
                // table needs 256 RGB triples.
                if (double(x) > 0.003)
                    p[c] = float(std::min(double(p[c]) + m_colormap[3 * int(double(x) * 255) + c], 1.0));
            } else
                p[c] = std::min(p[c] + x * colour[c], 1.0f);
        }
        p[3] = 1.0f;
    }

    // Sets the value instead of adding it, so overlapping squares along one trace do not grow
    // brighter. Pixels outside the image are dropped one by one.
    void stamp(std::vector<float>& scratch, long x, long y, float value) const {
        for (long i = 1 - line_width; i <= line_width - 1; ++i)
            for (long j = 1 - line_width; j <= line_width - 1; ++j) {
                const long c = x + i, r = y + j;
                if (c >= 0 && c < width && r >= 0 && r < height)
                    scratch[size_t(r) * width + c] = value;
            }
    }

    void lines(const std::vector<double>& s, const DisplayConfig_1d& c, const paintBuffer_1d& b, bool both) {
        layer& l = layer_of(b.bufferID);
        // When both styles are drawn, markers() has already faded this layer; fading again would
        // apply the persistence twice.
        if (!both)
            for (float& v : l.intensity)
                v *= share(c.persistence);
        const mapping m = map(c, b);
        std::vector<float> scratch(size_t(width) * height, 0.0f);
        const float sat = float(share(b.saturation));
        const long stride = b.sampleStride;
        for (long seg = 0; seg + 1 < b.sampleCount; ++seg) {
            const long p = seg * stride;
            const long x0 = m.x_origin + long(std::round(double(p) * m.x_scale));
            if (x0 >= width)
                continue;
            const long x1 = m.x_origin + long(std::round(double(p + stride) * m.x_scale));
            if (x1 < 0)
                continue;
            const double v0 = s[size_t(p)], v1 = s[size_t(p + stride)];
            // One sample that is not finite removes both segments that meet at it, leaving a gap.
            if (!std::isfinite(v0) || !std::isfinite(v1))
                continue;
            const long y0 = m.y_origin + long(std::round(v0 * m.y_scale));
            const long y1 = m.y_origin + long(std::round(v1 * m.y_scale));
            if (x0 == x1) {
                if (y0 == y1) {
                    if (x0 < 0 || y0 < 0 || y0 >= height)
                        continue;
                    stamp(scratch, x0, y0, sat);
                } else {
                    // The larger row is left out in either direction: rows 3 and 6 paint 3, 4 and
                    // 5. The line width widens the columns only.
                    for (long r = std::max(std::min(y0, y1), 0L); r < std::min(std::max(y0, y1), long(height)); ++r)
                        for (long i = 1 - line_width; i <= line_width - 1; ++i)
                            if (x0 + i >= 0 && x0 + i < width)
                                scratch[size_t(r) * width + x0 + i] = sat;
                }
                continue;
            }
            const double dx = double(x1 - x0), dy = double(y1 - y0), slope = dy / dx;
            const double h = height, w = width;
            // Distance along the segment at which drawing begins. A segment entering through an
            // edge starts one step past its crossing: from (-3, 0) with slope 4/3 it meets column
            // 0 at row 4, a distance of 5, so start is 6. The third and fourth cases first test
            // that the ends lie on different sides of the edge, so slope is not zero when it
            // divides.
            double start;
            if (x0 >= 0 && y0 >= 0 && y0 < height)
                start = 0;
            else if (x0 < 0 && y0 + slope * -x0 >= 0 && y0 + slope * -x0 < h)
                start = std::sqrt((slope * x0) * (slope * x0) + double(x0) * x0) + 1;
            else if (y0 >= height && y1 < height && x0 + (h - y0) / slope >= 0 && x0 + (h - y0) / slope < w)
                start = std::sqrt(((h - y0) / slope) * ((h - y0) / slope) + (h - y0) * (h - y0)) + 1;
            else if (y0 < 0 && y1 >= 0 && x0 + -double(y0) / slope >= 0 && x0 + -double(y0) / slope < w)
                start = std::sqrt((-double(y0) / slope) * (-double(y0) / slope) + double(y0) * y0) + 1;
            else
                continue;
            const double length = std::sqrt(dx * dx + dy * dy);
            // Steps of one pixel length, stopping before the end point: for dx = 3 and dy = 4 the
            // length is 5, and the last step, 4, rounds to (2, 3).
            for (long n = 0; start + n < length; ++n) {
                const double d = start + n;
                stamp(scratch, x0 + long(std::round(d * (dx / length))), y0 + long(std::round(d * (dy / length))), sat);
            }
        }
        for (size_t i = 0; i < l.intensity.size(); ++i) {
            // The new line is added to what persistence left, capped at 1, and the sum is stored
            // for the next paint.
            l.intensity[i] = std::min(scratch[i] + l.intensity[i], 1.0f);
            blend(i, b, l.intensity[i]);
        }
    }

    void markers(const std::vector<double>& s, const DisplayConfig_1d& c, const paintBuffer_1d& b, bool both) {
        layer& l = layer_of(b.bufferID);
        const mapping m = map(c, b);
        std::vector<int> counts(size_t(width) * height, 0); // row by row here
        const long stride = b.sampleStride, total = long(b.sampleCount) * stride;
        // Each column takes the half-open range from a - 0.5 to a + 0.5, so no sample is counted
        // in two columns. A sample centred left or right of the image is skipped whole, even if
        // its marker would reach in.
        for (long a = 0; a < width; ++a) {
            // The raw positions whose samples fall in column a.
            long first = long(std::ceil(std::max((a - 0.5 - m.x_origin) / m.x_scale, 0.0)));
            // Rounds up to a painted sample. With origin 24, scale 0.5 and a = 26 the positions
            // are 3 and 4; a stride of 2 moves the first to 4.
            first = (first + stride - 1) / stride * stride;
            const long end = std::min(long(std::ceil((a + 0.5 - m.x_origin) / m.x_scale)), total);
            for (long p = first; p < end; p += stride) {
                if (!std::isfinite(s[size_t(p)]))
                    continue;
                const int yc = int(std::round(s[size_t(p)] * m.y_scale) + m.y_origin);
                // A diamond: |dx| + |dy| is at most marker_size - 1, so size 2 covers five pixels.
                // Rows outside are clipped singly, so a marker centred above or below can still
                // show in part.
                for (int dx = 1 - marker_size; dx <= marker_size - 1; ++dx)
                    for (int dy = std::abs(dx) - marker_size + 1; dy <= marker_size - std::abs(dx) - 1; ++dy) {
                        const long col = a + dx, row = long(yc) + dy;
                        if (col >= 0 && col < width && row >= 0 && row < height)
                            ++counts[size_t(row) * width + col];
                    }
            }
        }
        for (size_t i = 0; i < l.intensity.size(); ++i) {
            float v = share(c.persistence) * l.intensity[i];
            // Unlike line stamps, hits add up: at a saturation of 0.04, 10 hits give 0.4 and 25
            // reach the cap of 1.
            v = float(std::min(counts[i] * share(b.saturation) + double(v), 1.0));
            l.intensity[i] = v;
            if (!both)
                blend(i, b, v);
        }
    }

    // A saturation or persistence outside 0 ... 1 counts as the nearer end of it, so that
    // intensities stay within 0 ... 1; one that is no number stays so.
    template <typename T> static T share(T value) {
        if (value < T(0))
            return T(0);
        return value > T(1) ? T(1) : value;
    }

    // Borrowed from the caller and replaced by each paint(); null means the trace's own colour is
    // used.
    const double* m_colormap = nullptr;
};

} // namespace reference
