#pragma once
// The OpenCL back end's drawing rules, written out on the host for the tests: where a
// sample lands, the marker diamonds, the entry distance and unit steps of the line segments,
// the channel update, the colouring and the 8-bit conversion, each in the float arithmetic
// of its kernel. A slow literal painter built on them gives the pictures the device must
// paint exactly. It shares no code with the kernels.

#include "display/display_types.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace cl_rules {

// Where sample i lands: column and row.
inline int trace_x(int i, int stride, float increment_x, int offset_x) {
    return int(std::round(float(i) * float(stride) * increment_x)) + offset_x;
}
inline int trace_y(float value, float increment_y, int offset_y) {
    return int(std::round(value * increment_y)) + offset_y;
}

// Adds one marker of `size` at (x, y) to the hit counts of a width × height image; column 0
// and row 0 are never marked.
inline void add_marker(std::vector<int32_t>& hits, int x, int y, int size, int width, int height) {
    for (int u = 1 - size; u <= size - 1; ++u)
        for (int v = 1 + std::abs(u) - size; v <= size - std::abs(u) - 1; ++v)
            if (x + u > 0 && x + u < width && y + v > 0 && y + v < height)
                ++hits[size_t(x + u + (y + v) * width)];
}

inline float entry_distance(float d, float term) {
    return 1.0f + std::sqrt(d * d + term * term);
}

// How far along the segment drawing starts: 0 inside, the entry distance, or -1.
inline float get_offset(int x, int nextX, int y, int nextY, int W, int H, int dx, int dy) {
    if (x >= 0 && x <= W && y >= 0 && y < H)
        return 0.0f;
    if (x > W)
        return -1.0f;
    if (x < 0 && nextX >= 0) {
        if (dx == 0)
            return -1.0f;
        const float theta = std::atan(float(dy) / float(dx));
        const float d = float(-x);
        const float yb = d * std::tan(theta) + float(y);
        if (yb > 0.0f && yb < float(H))
            return entry_distance(d, d * std::tan(theta));
    }
    auto through_row = [&](float d, float& result) {
        if (dx == 0) {
            if (x > 0 && x < W) {
                result = 1.0f + std::fabs(d);
                return true;
            }
            return false;
        }
        const float theta = std::atan(float(dy) / float(dx));
        const float xb = d / std::tan(theta) + float(x);
        if (xb > 0.0f && xb < float(W)) {
            result = entry_distance(d, d / std::tan(theta));
            return true;
        }
        return false;
    };
    float result = -1.0f;
    if (y >= H && nextY <= H && through_row(float(H - y), result))
        return result;
    if (y < 0 && nextY >= 0 && through_row(float(-y), result))
        return result;
    return -1.0f;
}

// Sets to 1 every pixel of the squares of side 2 × line_width − 1 around the unit steps of
// the segment from (x0, y0) to (x1, y1), its end left out.
inline void add_segment(std::vector<int32_t>& hits, int x0, int y0, int x1, int y1, int line_width, int W, int H) {
    const int dx = x1 - x0, dy = y1 - y0;
    const float offset = get_offset(x0, x1, y0, y1, W, H, dx, dy);
    if (offset < 0.0f)
        return;
    const float n = dx == 0 ? float(std::abs(dy)) : std::sqrt(float(dx) * float(dx) + float(dy) * float(dy));
    for (int step = 0; n == 0.0f || float(step) + std::fabs(offset) < n; ++step) {
        const float t = float(step) + offset;
        int rx = 0, ry = 0;
        if (n != 0.0f) {
            if (dx == 0) {
                ry = int(std::round(dy > 0 ? t : -t));
            } else {
                rx = int(std::round(t * float(dx) / n));
                ry = int(std::round(t * float(dy) / n));
            }
        }
        for (int j = 1 - line_width; j <= line_width - 1; ++j)
            for (int k = 1 - line_width; k <= line_width - 1; ++k) {
                const int px = x0 + rx + j, py = y0 + ry + k;
                if (px >= 0 && px < W && py >= 0 && py < H)
                    hits[size_t(px + py * W)] = 1;
            }
        if (n == 0.0f)
            break;
    }
}

// The channel update: hits × saturation added, capped at 1.
inline float updated_intensity(float intensity, int32_t hits, double saturation) {
    return std::min(1.0f, float(hits) * float(saturation) + intensity);
}

// One pixel's colour added into the float frame (four floats), through a colour map when
// there is one.
inline void add_colour(float* pixel, float intensity, const double* cmap, const float colour[3]) {
    if (!cmap) {
        for (int c = 0; c < 3; ++c)
            pixel[c] = std::min(1.0f, pixel[c] + std::max(0.0f, intensity) * colour[c]);
    } else if (intensity > 0.003f) {
        const int k = int(255.0f * std::max(0.0f, intensity));
        for (int c = 0; c < 3; ++c)
            pixel[c] = std::min(1.0f, pixel[c] + float(cmap[3 * k + c]));
    }
    pixel[3] = 1.0f;
}

// The 8-bit value of a float of the frame: rounded half away from zero, held to 0 ... 255.
inline uint8_t to_byte(float v) {
    const float r = std::round(v * 255.0f);
    return r <= 0.0f ? 0 : r >= 255.0f ? 255 : uint8_t(r);
}

// The 1-D frame painted by the kernels' rules, buffer by buffer, as the back end sequences
// them: samples as the converter gives them (floats).
class painter {
  public:
    int width, height;
    int marker_size = 1, line_width = 1;
    struct channel {
        uint8_t id;
        std::vector<float> intensity;
    };
    std::vector<channel> channels;
    std::vector<uint8_t> pending;
    std::vector<float> frame; // RGBA floats
    std::vector<uint8_t> bytes;

    painter(int w, int h) : width(w), height(h), frame(size_t(w) * h * 4, 0.0f), bytes(size_t(w) * h * 4, 0) {}

    void paint(const std::vector<float>& samples, const DisplayConfig_1d& c, paintBuffer_1d b, bool first, bool last,
               const double* cmap) {
        const size_t n = size_t(width) * height;
        if (first) {
            std::fill(frame.begin(), frame.end(), 0.0f);
            pending.clear();
            for (const auto& ch : channels)
                pending.push_back(ch.id);
        }
        if (auto it = std::find(pending.begin(), pending.end(), b.bufferID); it != pending.end())
            pending.erase(it);
        auto ch = std::find_if(channels.begin(), channels.end(), [&](const channel& x) { return x.id == b.bufferID; });
        if (ch == channels.end()) {
            channels.push_back({b.bufferID, std::vector<float>(n, 0.0f)});
            ch = channels.end() - 1;
        }
        for (float& v : ch->intensity)
            v *= c.persistence;
        if (b.sampleCount == 1)
            b.plotStyle = plot_style::markers;
        const auto& v = c.verticalScale[b.bufferID];
        const int offset_x = int(std::round(
            ((b.horizontalOffset_displayUnits - c.horizontalCenter_displayUnits) / c.horizontalRange_displayUnits +
             0.5) *
            width));
        const int offset_y = int(std::round(
            ((b.verticalOffset_displayUnits - v.verticalCenter_displayUnits) / v.verticalRange_displayUnits + 0.5) *
            height));
        const float increment_x =
            float(width / (b.sampleStride * c.horizontalRange_displayUnits * b.samplesPerHorizontalDisplayUnit));
        const float increment_y = float(height * b.verticalDisplayUnitsPerRawUnit / v.verticalRange_displayUnits);
        auto x_of = [&](int i) { return trace_x(i, b.sampleStride, increment_x, offset_x); };
        auto y_of = [&](int i) { return trace_y(samples[size_t(i) * size_t(b.sampleStride)], increment_y, offset_y); };
        std::vector<int32_t> hits(n, 0);
        auto update = [&] {
            for (size_t i = 0; i < n; ++i)
                ch->intensity[i] = updated_intensity(ch->intensity[i], hits[i], b.saturation);
        };
        auto usable = [&](int i) { return std::isfinite(samples[size_t(i) * size_t(b.sampleStride)]); };
        if (b.plotStyle != plot_style::lines) {
            for (int i = 0; i < b.sampleCount; ++i)
                if (usable(i))
                    add_marker(hits, x_of(i), y_of(i), marker_size, width, height);
            update();
        }
        if (b.plotStyle != plot_style::markers) {
            for (int i = 0; i + 1 < b.sampleCount; ++i)
                if (usable(i) && usable(i + 1))
                    add_segment(hits, x_of(i), y_of(i), x_of(i + 1), y_of(i + 1), line_width, width, height);
            update();
        }
        const float colour[3] = {b.red, b.green, b.blue};
        for (size_t i = 0; i < n; ++i)
            add_colour(&frame[4 * i], ch->intensity[i], cmap, colour);
        if (last) {
            for (size_t i = 0; i < frame.size(); ++i)
                bytes[i] = to_byte(frame[i]);
            for (const uint8_t id : pending)
                channels.erase(std::remove_if(channels.begin(), channels.end(),
                                              [id](const channel& x) { return x.id == id; }),
                               channels.end());
            pending.clear();
        }
    }
};

} // namespace cl_rules
