#pragma once
// The rasteriser of the software device: which pixels a triangle or a line covers, handed
// out as row spans. Internal to the device.
//
// Positions are in pixels of the render target (x to the right, y downwards) and are
// snapped to 1/256 pixel; coverage is then decided in exact integer arithmetic, so edges
// that two triangles share are covered exactly once (top-left rule) and a rectangle from
// one pixel boundary to another covers exactly the pixels between.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace d3d11::detail {

inline constexpr std::int64_t subpixels = 256;
inline constexpr std::int64_t half_pixel = subpixels / 2;
// Positions farther out than this (in pixels) are clipped before they are snapped, so that
// the integer arithmetic below cannot overflow.
inline constexpr double guard_band = 1 << 20;

// The pixels a primitive may touch: the viewport within the render target, half-open.
struct clip_rect {
    int x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

struct point {
    double x, y;
};

struct fixed_point {
    std::int64_t x, y;
};

inline std::int64_t floor_div(std::int64_t a, std::int64_t b) { // b > 0
    const auto q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

inline std::int64_t ceil_div(std::int64_t a, std::int64_t b) { // b > 0
    const auto q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

inline fixed_point snap(point p) {
    return {std::llround(p.x * subpixels), std::llround(p.y * subpixels)};
}

inline bool within_guard_band(point p) {
    return std::abs(p.x) <= guard_band && std::abs(p.y) <= guard_band;
}

inline int clamp_to_int(std::int64_t v, int lo, int hi) {
    return static_cast<int>(std::clamp<std::int64_t>(v, lo, hi));
}

// A triangle's corners as its varyings are interpolated between them: snapped to the
// subpixel grid, in pixels, with twice its signed area (positive clockwise on screen).
struct snapped_triangle {
    double px[3], py[3];
    double det;
};

inline snapped_triangle snap_for_interpolation(const point (&v)[3]) {
    snapped_triangle t;
    for (int i = 0; i < 3; ++i) {
        t.px[i] = std::round(v[i].x * subpixels) / subpixels;
        t.py[i] = std::round(v[i].y * subpixels) / subpixels;
    }
    t.det = (t.px[1] - t.px[0]) * (t.py[2] - t.py[0]) - (t.px[2] - t.px[0]) * (t.py[1] - t.py[0]);
    return t;
}

// The change of a value given at the triangle's three corners per pixel to the right (ddx)
// and per row downwards (ddy).
struct plane_slopes {
    float ddx, ddy;
};

inline plane_slopes slopes_of(const snapped_triangle& t, float a0, float a1, float a2) {
    const double d1 = double(a1) - a0;
    const double d2 = double(a2) - a0;
    return {float((d1 * (t.py[2] - t.py[0]) - d2 * (t.py[1] - t.py[0])) / t.det),
            float((d2 * (t.px[1] - t.px[0]) - d1 * (t.px[2] - t.px[0])) / t.det)};
}

// Calls on_span(y, x_begin, x_end) for every row of the triangle's covered pixels within the
// clip rectangle, rows in ascending order. Either winding; a triangle of zero area covers
// nothing.
template <typename Emit>
void triangle_coverage(fixed_point a, fixed_point b, fixed_point c, const clip_rect& clip, Emit&& on_span) {
    const auto area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (area == 0)
        return;
    if (area < 0)
        std::swap(b, c); // now clockwise on screen: inside is where every edge function is positive
    const fixed_point v[3] = {a, b, c};

    struct edge {
        std::int64_t dx, dy, x0, y0, bias;
    };
    edge edges[3];
    for (int i = 0; i < 3; ++i) {
        const auto& p = v[i];
        const auto& q = v[(i + 1) % 3];
        const auto dx = q.x - p.x;
        const auto dy = q.y - p.y;
        // Top edges (horizontal, interior below) and left edges (going up) own the pixel
        // centres that lie exactly on them.
        const bool top_left = dy < 0 || (dy == 0 && dx > 0);
        edges[i] = {dx, dy, p.x, p.y, top_left ? 0 : 1};
    }
    const auto y_min = std::min({a.y, b.y, c.y});
    const auto y_max = std::max({a.y, b.y, c.y});
    const int row_first = clamp_to_int(ceil_div(y_min - half_pixel, subpixels), clip.y0, clip.y1);
    const int row_last = clamp_to_int(floor_div(y_max - half_pixel, subpixels), clip.y0 - 1, clip.y1 - 1);

    for (int row = row_first; row <= row_last; ++row) {
        const std::int64_t y = row * subpixels + half_pixel;
        std::int64_t lo = clip.x0;
        std::int64_t hi = clip.x1 - 1;
        for (const auto& e : edges) {
            // Edge function at the centre of pixel px of this row: slope * px + offset; the
            // pixel is inside the edge when that is at least the edge's bias.
            const auto slope = -e.dy * subpixels;
            const auto offset = e.dx * (y - e.y0) - e.dy * (half_pixel - e.x0);
            if (slope > 0)
                lo = std::max(lo, ceil_div(e.bias - offset, slope));
            else if (slope < 0)
                hi = std::min(hi, floor_div(offset - e.bias, -slope));
            else if (offset < e.bias)
                hi = lo - 1;
        }
        if (lo <= hi)
            on_span(row, static_cast<int>(lo), static_cast<int>(hi) + 1);
    }
}

// Clips a convex polygon (at most 8 points after clipping a triangle) to a rectangle.
// Returns the number of points written to out.
inline int clip_polygon(const point* in, int count, double x0, double y0, double x1, double y1, point* out) {
    point buffer[2][12];
    int n = count;
    std::copy(in, in + count, buffer[0]);
    auto* src = buffer[0];
    auto* dst = buffer[1];
    auto clip_against = [&](auto inside, auto intersect) {
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const auto& p = src[i];
            const auto& q = src[(i + 1) % n];
            const bool p_in = inside(p);
            const bool q_in = inside(q);
            if (p_in)
                dst[m++] = p;
            if (p_in != q_in)
                dst[m++] = intersect(p, q);
        }
        n = m;
        std::swap(src, dst);
    };
    auto at_x = [](double x) {
        return [x](point p, point q) { return point{x, p.y + (q.y - p.y) * (x - p.x) / (q.x - p.x)}; };
    };
    auto at_y = [](double y) {
        return [y](point p, point q) { return point{p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y), y}; };
    };
    clip_against([&](point p) { return p.x >= x0; }, at_x(x0));
    clip_against([&](point p) { return p.x <= x1; }, at_x(x1));
    clip_against([&](point p) { return p.y >= y0; }, at_y(y0));
    clip_against([&](point p) { return p.y <= y1; }, at_y(y1));
    std::copy(src, src + n, out);
    return n;
}

// Triangle coverage for positions in pixels, of the pixels within `bounds` (a part of `clip`);
// positions beyond the guard band are first clipped to just outside the clip rectangle, so that
// the coverage of a pixel does not depend on the bounds.
template <typename Emit>
void triangle_spans(const point (&v)[3], const clip_rect& clip, const clip_rect& bounds, Emit&& on_span) {
    if (within_guard_band(v[0]) && within_guard_band(v[1]) && within_guard_band(v[2])) {
        triangle_coverage(snap(v[0]), snap(v[1]), snap(v[2]), bounds, on_span);
        return;
    }
    point clipped[12];
    const int n = clip_polygon(v, 3, clip.x0 - 1.0, clip.y0 - 1.0, clip.x1 + 1.0, clip.y1 + 1.0, clipped);
    for (int i = 1; i + 1 < n; ++i)
        triangle_coverage(snap(clipped[0]), snap(clipped[i]), snap(clipped[i + 1]), bounds, on_span);
}

// Line coverage. Calls on_span(y, x_begin, x_end, t, dt_dx, dt_dy) for runs of covered pixels
// in one row, where t is the position along the line (0 at the first point, 1 at the last)
// at the centre of the run's first pixel, and dt_dx, dt_dy its change per pixel.
//
// One pixel is covered per step along the major axis (x when |dx| >= |dy|), for every pixel
// centre from the first point (included) to the last (excluded); the minor coordinate at
// that centre picks the pixel, a value exactly on a pixel boundary picking the pixel after it.
template <typename Emit> void line_spans(point p0, point p1, const clip_rect& clip, Emit&& on_span) {
    double t_begin = 0, t_end = 1;
    if (!within_guard_band(p0) || !within_guard_band(p1)) {
        // Liang-Barsky against the clip rectangle grown by one pixel.
        const double d[2] = {p1.x - p0.x, p1.y - p0.y};
        const double lo[2] = {clip.x0 - 1.0, clip.y0 - 1.0};
        const double hi[2] = {clip.x1 + 1.0, clip.y1 + 1.0};
        const double start[2] = {p0.x, p0.y};
        for (int axis = 0; axis < 2; ++axis) {
            if (d[axis] == 0) {
                if (start[axis] < lo[axis] || start[axis] > hi[axis])
                    return;
                continue;
            }
            double ta = (lo[axis] - start[axis]) / d[axis];
            double tb = (hi[axis] - start[axis]) / d[axis];
            if (ta > tb)
                std::swap(ta, tb);
            t_begin = std::max(t_begin, ta);
            t_end = std::min(t_end, tb);
        }
        if (!(t_begin < t_end))
            return;
    }
    const point a{p0.x + (p1.x - p0.x) * t_begin, p0.y + (p1.y - p0.y) * t_begin};
    const point b{p0.x + (p1.x - p0.x) * t_end, p0.y + (p1.y - p0.y) * t_end};
    const auto s = snap(a);
    const auto e = snap(b);
    const auto dx = e.x - s.x;
    const auto dy = e.y - s.y;
    if (dx == 0 && dy == 0)
        return;
    const double t_scale = t_end - t_begin; // from the snapped segment's t to the line's t

    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    const auto major_start = x_major ? s.x : s.y;
    const auto major_end = x_major ? e.x : e.y;
    const auto major_delta = x_major ? dx : dy;
    const auto minor_start = x_major ? s.y : s.x;
    const auto minor_delta = x_major ? dy : dx;
    std::int64_t first, last;
    if (major_delta > 0) {
        first = ceil_div(major_start - half_pixel, subpixels);
        last = ceil_div(major_end - half_pixel, subpixels) - 1;
    } else {
        first = floor_div(major_end - half_pixel, subpixels) + 1;
        last = floor_div(major_start - half_pixel, subpixels);
    }
    const int major_lo = x_major ? clip.x0 : clip.y0;
    const int major_hi = x_major ? clip.x1 : clip.y1;
    const int minor_lo = x_major ? clip.y0 : clip.x0;
    const int minor_hi = x_major ? clip.y1 : clip.x1;
    first = std::max<std::int64_t>(first, major_lo);
    last = std::min<std::int64_t>(last, major_hi - 1);
    if (first > last)
        return;

    const double dt_major = t_scale * double(subpixels) / double(major_delta);
    auto t_at = [&](std::int64_t m) {
        return t_begin + t_scale * double(m * subpixels + half_pixel - major_start) / double(major_delta);
    };
    auto minor_at = [&](std::int64_t m) {
        const double along = double(m * subpixels + half_pixel - major_start) / double(major_delta);
        return static_cast<std::int64_t>(std::floor((double(minor_start) + along * double(minor_delta)) / subpixels));
    };

    if (!x_major) {
        for (auto row = first; row <= last; ++row) {
            const auto column = minor_at(row);
            if (column >= minor_lo && column < minor_hi)
                on_span(int(row), int(column), int(column) + 1, t_at(row), 0.0, dt_major);
        }
        return;
    }
    // x-major: gather the pixels of one row into one run.
    auto run_start = first;
    auto run_row = minor_at(first);
    for (auto column = first; column <= last + 1; ++column) {
        const auto row = column <= last ? minor_at(column) : run_row + 1;
        if (column <= last && row == run_row)
            continue;
        if (run_row >= minor_lo && run_row < minor_hi)
            on_span(int(run_row), int(run_start), int(column), t_at(run_start), dt_major, 0.0);
        run_start = column;
        run_row = row;
    }
}

} // namespace d3d11::detail
