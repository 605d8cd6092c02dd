// The line pass: a polyline through a trace's samples, not anti-aliased.
//
// What a segment from sample k to sample k + 1 sets, with r = line width − 1:
// - both samples in one column x (inside the image), rows y0 ≠ y1: rows min … max − 1 of
//   columns x − r … x + r (the larger row is left out, whichever sample comes first);
// - both on one pixel (inside the image): the (2r + 1)-square around it;
// - in different columns: a walk in unit steps from the first sample (or from one pixel
//   inside the image where the segment enters it), stamping the square around each step;
//   the end point is left to the next segment.
// Segments starting at or right of the right edge, or ending left of the left edge, set
// nothing, nor does a segment with a sample that is not a finite number.
//
// Dense traces have many samples per pixel column. The vertical segments of one column
// form one chain whose union is the rows from the column's lowest sample to its highest
// (plus the squares of one-pixel segments), so each column is reduced to its extremes and
// drawn as one span; and a walk is drawn as one span per column it passes. The pixels set
// are exactly those of the segment-by-segment rules above.
//
// The segments are split into consecutive blocks, one per task. Tasks may set the same
// pixel, always to the same value, through relaxed atomic stores.
#include "display/backends/cpu_painter.h"

#include "display/backends/cpu_column_extremes.h"
#include "display/backends/cpu_column_extremes_kernel.h"
#include "display/backends/cpu_parallel.h"
#include "display/backends/cpu_raster.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include <emmintrin.h>
#include <type_traits>

// A named namespace: the pass's lambdas, in a member template of cpu_painter, hold these
// types, which must then have linkage.
namespace line_pass {

using cpu_raster::round_to_pixel;

// The last index of [first, last] for which `alike` holds, given that it holds for first
// and for a prefix of the range only: a search doubling its steps, then halving them, so
// a long run costs its logarithm.
template <typename Alike> int64_t last_alike(int64_t first, int64_t last, Alike&& alike) {
    int64_t lo = first, step = 1;
    while (lo + step <= last && alike(lo + step)) {
        lo += step;
        step *= 2;
    }
    int64_t hi = std::min(lo + step, last + 1);
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (alike(mid))
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}
using cpu_raster::sample_value;
using cpu_raster::usable;

template <typename T> class line_rasteriser {
  public:
    line_rasteriser(const T* data, int64_t stride, const cpu_raster::trace_mapping& mapping, int32_t width,
                    int32_t height, int32_t line_width, uint8_t* lines)
        : m_data(data), m_stride(stride), m_map(mapping), m_width(width), m_height(height), m_r(line_width - 1),
          m_lines(lines), m_clip_x1(width), m_reduce(cpu_extremes::reduction_for<T>(stride)),
          m_dense(double(stride) * mapping.x_scale * double(looked_at) < 1.0) {}

    // From now on only columns [x0, x1) are set (whole blocks of columns), into `lines`, the task's own, which holds
    // the mask of those blocks alone: pixel (x, y) at column_spans::tiled(x, y, height) less that of
    // (x0, 0). The pixels set there are those the whole image's draw sets there.
    void clip(int64_t x0, int64_t x1, uint8_t* lines) {
        m_clip_x0 = x0;
        m_clip_x1 = x1;
        m_lines = lines;
        m_mask_origin = column_spans::tiled(x0, 0, m_height);
        m_own_mask = true;
    }

    // The samples whose segments can set a pixel of columns [x0, x1): [first, last] (first ≥
    // last when none), searched from sample `from` on (a range found before for columns to the
    // left), `count` samples in all.
    std::pair<int64_t, int64_t> samples_reaching(int64_t x0, int64_t x1, int64_t from, int64_t count) const {
        // A segment from column a to column b sets columns a − r … b + r at most.
        const int64_t begin = first_at(x0 - m_r, from, count);
        const int64_t end = first_at(x1 + m_r, begin, count);
        return {std::max<int64_t>(begin - 1, 0), std::min(end, count - 1)};
    }

    // Draws the segments from sample `first` up to sample `last`, noting the pixels set in
    // `touched` (the task's own).
    void draw(int64_t first, int64_t last, column_spans& touched) {
        m_touched = &touched;
        int64_t i = first;
        int64_t xi = column(i);
        while (i < last) {
            // Columns only grow along the trace: nothing from here on starts inside, or (r columns
            // off) reaches the clip.
            if (xi >= m_width || xi - m_r >= m_clip_x1)
                return;
            if (xi < 0) {
                // Skip to the segment that reaches column 0, if any.
                const int64_t k = first_inside(i + 1, last);
                if (k > last)
                    return;
                segment(k - 1, column(k - 1), column(k));
                i = k;
                xi = column(i);
                continue;
            }
            // The last sample in column xi and the next sample's column: the few samples a column
            // of a sparse trace holds one by one, then a search (at once for a dense trace, whose
            // columns hold more samples than are looked at).
            int64_t j = i, next = xi;
            while (!m_dense && j < last && j - i < looked_at && (next = column(j + 1)) == xi)
                ++j;
            if (j < last && next == xi) {
                j = run_end(j, last, xi);
                next = j < last ? column(j + 1) : xi;
            }
            if (j > i)
                column_run(i, j, xi);
            if (j < last)
                segment(j, xi, next);
            i = j + 1;
            xi = next;
        }
    }

    // The column of sample k.
    int64_t column(int64_t k) const { return m_map.x_origin + round_to_pixel(double(k * m_stride) * m_map.x_scale); }

  private:
    double value(int64_t k) const { return sample_value(m_data[k * m_stride]); }
    int64_t row(double v) const { return m_map.y_origin + round_to_pixel(v * m_map.y_scale); }

    // The first sample of [from, count) in column x or a later one (count when none): a search
    // doubling its steps from `from`, then halving them.
    int64_t first_at(int64_t x, int64_t from, int64_t count) const {
        if (from >= count || column(from) >= x)
            return from;
        // column(lo) < x throughout; column(hi) ≥ x, or hi = count.
        int64_t lo = from, step = 1;
        while (lo + step < count && column(lo + step) < x) {
            lo += step;
            step *= 2;
        }
        int64_t hi = std::min(lo + step, count);
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (column(mid) < x)
                lo = mid;
            else
                hi = mid;
        }
        return hi;
    }

    // The first sample in [from, last] whose column is 0 or more; last + 1 when none.
    int64_t first_inside(int64_t from, int64_t last) const {
        int64_t lo = from, hi = last + 1;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (column(mid) >= 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }

    // The last sample in [i, last] that lies in column x, sample i being in it.
    int64_t run_end(int64_t i, int64_t last, int64_t x) const {
        // Columns grow with k: the run ends about where k × stride × x_scale reaches the column's right
        // half. That guess, moved a step or two against column() itself, is the run's end exactly when
        // its column is x and the next one's is not; otherwise the search finds it.
        if (const double per_sample = double(m_stride) * m_map.x_scale; per_sample > 0) {
            const double estimate = (double(x - m_map.x_origin) + 0.5) / per_sample;
            if (estimate >= double(i) && estimate < double(last)) {
                auto k = std::clamp<int64_t>(int64_t(estimate), i, last);
                for (int steps = 0; steps < 3 && k > i && column(k) != x; ++steps)
                    --k;
                for (int steps = 0; steps < 3 && k < last && column(k + 1) == x; ++steps)
                    ++k;
                if (column(k) == x && (k == last || column(k + 1) != x))
                    return k;
            }
        }
        return last_alike(i, last, [&](int64_t k) { return column(k) == x; });
    }

    // Sets columns [x0, x1) of rows [y0, y1), clipped to the image and the clip.
    void fill(int64_t x0, int64_t x1, int64_t y0, int64_t y1) const {
        x0 = std::max<int64_t>(x0, m_clip_x0);
        x1 = std::min<int64_t>(x1, std::min<int64_t>(m_width, m_clip_x1));
        y0 = std::max<int64_t>(y0, 0);
        y1 = std::min<int64_t>(y1, m_height);
        if (x0 >= x1 || y0 >= y1)
            return;
        // The mask is kept as the layers are, by blocks of columns.
        if (m_own_mask && m_height >= 4) {
            for (int64_t b = x0 / column_spans::block; b <= (x1 - 1) / column_spans::block; ++b) {
                const int64_t c0 = std::max<int64_t>(x0, b * column_spans::block);
                const int64_t c1 = std::min<int64_t>(x1, (b + 1) * column_spans::block);
                // The bytes of columns c0 … c1 − 1 in each row's four.
                const uint32_t columns = (0x01010101u >> (8 * (4 - (c1 - c0)))) << (8 * (c0 % 4));
                set_rows(m_lines + (column_spans::tiled(b * column_spans::block, 0, m_height) - m_mask_origin), y0, y1,
                         columns);
                m_touched->add(size_t(b), int32_t(y0), int32_t(y1));
            }
            return;
        }
        for (int64_t x = x0; x < x1; ++x) {
            uint8_t* column = m_lines + (column_spans::tiled(x, y0, m_height) - m_mask_origin);
            for (int64_t y = 0; y < y1 - y0; ++y)
                std::atomic_ref<uint8_t>(column[y * column_spans::block]).store(1, std::memory_order_relaxed);
        }
        for (int64_t b = x0 / column_spans::block; b <= (x1 - 1) / column_spans::block; ++b)
            m_touched->add(size_t(b), int32_t(y0), int32_t(y1));
    }

    // Sets the bytes `columns` of rows [y0, y1) of one block's mask (row y at rows + 4y, `m_height`
    // rows, at least four), four rows at a time: a mask of the task's own, so that reading and
    // writing back its neighbours' bytes changes nothing another task sees.
    void set_rows(uint8_t* rows, int64_t y0, int64_t y1, uint32_t columns) const {
        const __m128i bytes = _mm_set1_epi32(int32_t(columns));
        auto set_four = [&](int64_t y, __m128i set) {
            auto* at = reinterpret_cast<__m128i*>(rows + 4 * y);
            _mm_storeu_si128(at, _mm_or_si128(_mm_loadu_si128(at), set));
        };
        if (y1 - y0 >= 4) {
            for (int64_t y = y0; y < y1 - 4; y += 4)
                set_four(y, bytes);
            set_four(y1 - 4, bytes); // the last four, over rows set already
            return;
        }
        // Four rows of the block with y0 … y1 − 1 among them, the others left as they are.
        const int64_t first = std::min(y0, int64_t(m_height) - 4);
        const __m128i row = _mm_add_epi32(_mm_set1_epi32(int32_t(first)), _mm_setr_epi32(0, 1, 2, 3));
        const __m128i inside = _mm_andnot_si128(_mm_cmplt_epi32(row, _mm_set1_epi32(int32_t(y0))),
                                                _mm_cmplt_epi32(row, _mm_set1_epi32(int32_t(y1))));
        set_four(first, _mm_and_si128(bytes, inside));
    }

    // The segments between samples i … j, all in column x (inside the image).
    void column_run(int64_t i, int64_t j, int64_t x) const {
        if (x + m_r < m_clip_x0 || x - m_r >= m_clip_x1)
            return; // sets nothing inside the clip
        if (j == i + 1) {
            // One segment (a sparse trace's column): the rule itself.
            const double v0 = value(i), v1 = value(j);
            if (!usable<T>(v0) || !usable<T>(v1))
                return;
            const int64_t y0 = row(v0), y1 = row(v1);
            if (y0 != y1)
                fill(x - m_r, x + m_r + 1, std::min(y0, y1), std::max(y0, y1));
            else if (y0 >= 0 && y0 < m_height)
                fill(x - m_r, x + m_r + 1, y0 - m_r, y0 + m_r + 1);
            return;
        }
        // One pass gives the lowest and the highest sample (the vertical segments cover the
        // rows from one to just below the other) and the levels that two consecutive
        // samples reach together at either end, which tell whether a one-pixel segment lies
        // on the top or the bottom row.
        // A column of a few samples (a trace of not many more samples than columns) is reduced
        // right here: the vector paths' choice and set-up would cost more than the loop.
        constexpr int64_t few_samples = 16;
        const int64_t count = j - i + 1;
        const cpu_extremes::column_extremes<T> e = count <= few_samples
                                                       ? reduce_plain(m_data + i * m_stride, count, m_stride)
                                                       : m_reduce(m_data + i * m_stride, count, m_stride);
        if constexpr (std::is_floating_point_v<T>)
            if (!e.finite)
                return column_run_with_gaps(i, j, x);
        const int64_t lo = row(sample_value(e.low)), hi = row(sample_value(e.high));
        if (hi < 0 || lo >= m_height)
            return;
        // One-pixel segments add their squares, which reach beyond lo … hi − 1 only from
        // rows below lo + r or from hi − r up. Every such segment lies on or below the row of
        // pair_high and on or above that of pair_low; when that row is the end row itself,
        // a segment lies there, and when it is farther in than r rows, none reaches out.
        // Otherwise the pairs whose values could lie on such rows are looked at (the raw
        // bounds have a row to spare), and their rows compared exactly.
        const int64_t top = row(sample_value(e.pair_high)), bottom = row(sample_value(e.pair_low));
        const bool upper = (hi - m_r) < m_height && top >= hi - m_r;
        const bool lower = m_r > 0 && (lo + m_r) > 0 && bottom < lo + m_r;
        level_rows level;
        if ((!upper || top == hi) && (!lower || bottom == lo)) {
            if (upper)
                level.note(hi, m_height);
            if (lower)
                level.note(lo, m_height);
        } else {
            const raw_bound above(double(hi - m_r - 1 - m_map.y_origin) / m_map.y_scale);
            const raw_bound below(double(lo + m_r - m_map.y_origin) / m_map.y_scale);
            T previous = m_data[i * m_stride];
            for (int64_t k = i + 1; k <= j; ++k) {
                const T v = m_data[k * m_stride];
                if ((upper && above.at_most(previous) && above.at_most(v)) ||
                    (lower && below.at_least(previous) && below.at_least(v)))
                    if (const int64_t y = row(sample_value(v)); y == row(sample_value(previous)))
                        level.note(y, m_height);
                previous = v;
            }
        }
        draw_column(x, lo, hi, level);
    }

    // A bound on raw values, compared in the samples' own type where that is exact (the
    // integers that convert to double exactly).
    struct raw_bound {
        static constexpr bool whole = std::is_integral_v<T> && sizeof(T) <= 4;
        T whole_above, whole_below; // the bound rounded up and down
        double bound;
        explicit raw_bound(double b) : whole_above(held(std::ceil(b))), whole_below(held(std::floor(b))), bound(b) {}
        // Whether v ≥ bound, and v ≤ bound.
        bool at_most(T v) const {
            if constexpr (whole)
                return v >= whole_above;
            else
                return double(v) >= bound;
        }
        bool at_least(T v) const {
            if constexpr (whole)
                return v <= whole_below;
            else
                return double(v) <= bound;
        }
        // The bound held to the type's range.
        static T held(double b) {
            if constexpr (whole) {
                constexpr double lowest = double(std::numeric_limits<T>::lowest());
                constexpr double highest = double(std::numeric_limits<T>::max());
                if (!(b > lowest))
                    return std::numeric_limits<T>::lowest();
                if (!(b < highest))
                    return std::numeric_limits<T>::max();
                return T(b);
            } else {
                return T(0);
            }
        }
    };

    // The rows of one-pixel segments (inside the image) of a column.
    struct level_rows {
        bool any = false;
        int64_t low = 0, high = 0;
        void note(int64_t y, int64_t height) {
            if (y < 0 || y >= height)
                return;
            low = any ? std::min(low, y) : y;
            high = any ? std::max(high, y) : y;
            any = true;
        }
    };

    // Draws the segments of a column whose samples span rows lo … hi (vertical segments,
    // when lo < hi) with one-pixel segments on the rows of `level`. Their rows lie between
    // lo and hi, so the two pieces join into one span.
    void draw_column(int64_t x, int64_t lo, int64_t hi, const level_rows& level) const {
        int64_t first = INT64_MAX, end = INT64_MIN;
        auto add = [&](int64_t a, int64_t b) {
            a = std::max<int64_t>(a, 0);
            b = std::min<int64_t>(b, m_height);
            if (a < b) {
                first = std::min(first, a);
                end = std::max(end, b);
            }
        };
        if (lo < hi)
            add(lo, hi);
        if (level.any)
            add(level.low - m_r, level.high + m_r + 1);
        if (first < end)
            fill(x - m_r, x + m_r + 1, first, end);
    }

    // A column with samples that are not finite numbers: each breaks the chain of segments.
    void column_run_with_gaps(int64_t i, int64_t j, int64_t x) const {
        bool open = false, segments = false;
        int64_t previous = 0, low = 0, high = 0;
        level_rows level;
        auto close = [&] {
            if (segments)
                draw_column(x, low, high, level);
            open = segments = false;
            level = level_rows();
        };
        for (int64_t k = i; k <= j; ++k) {
            const double v = value(k);
            if (!usable<T>(v)) {
                close();
                continue;
            }
            const int64_t y = row(v);
            if (!open) {
                open = true;
                low = high = y;
            } else {
                segments = true;
                low = std::min(low, y);
                high = std::max(high, y);
                if (y == previous)
                    level.note(y, m_height);
            }
            previous = y;
        }
        close();
    }

    // The segment from sample k to sample k + 1, which lie in the different columns x0 and x1.
    void segment(int64_t k, int64_t x0, int64_t x1) const {
        if (x0 >= m_width || x1 < 0)
            return;
        const double v0 = value(k), v1 = value(k + 1);
        if (!usable<T>(v0) || !usable<T>(v1))
            return;
        const int64_t y0 = row(v0), y1 = row(v1);
        const double dx = double(x1 - x0), dy = double(y1 - y0);
        if (x0 >= 0 && y0 >= 0 && y0 < m_height) {
            // Starts inside. Into the next column and ending inside (a sparse trace on screen): two
            // columns' spans.
            if (x1 == x0 + 1 && x1 < m_width && y1 >= 0 && y1 < m_height)
                return step_across(x0, y0, dy);
            return walk(x0, y0, dx, dy, 0);
        }
        const double m = dy / dx;
        const double h = m_height, w = m_width;
        double start;
        if (const double left_row = double(y0) + m * double(-x0); x0 < 0 && left_row >= 0 && left_row < h) {
            start = std::sqrt((m * double(x0)) * (m * double(x0)) + double(x0) * double(x0)) + 1;
        } else if (const double a = (h - double(y0)) / m;
                   y0 >= m_height && y1 < m_height && double(x0) + a >= 0 && double(x0) + a < w) {
            start = std::sqrt(a * a + (h - double(y0)) * (h - double(y0))) + 1;
        } else if (const double b = -double(y0) / m; y0 < 0 && y1 >= 0 && double(x0) + b >= 0 && double(x0) + b < w) {
            start = std::sqrt(b * b + double(y0) * double(y0)) + 1;
        } else {
            return;
        }
        walk(x0, y0, dx, dy, start);
    }

    // walk(x0, y0, 1, dy, 0), both ends inside the image: steps n = 0 … below the length lie in
    // column x0 while n × ux rounds to 0 (below one half), in x0 + 1 from then on.
    void step_across(int64_t x0, int64_t y0, double dy) const {
        const double length = std::sqrt(1.0 + dy * dy);
        const double ux = 1.0 / length, uy = dy / length;
        const auto n_last = int64_t(std::ceil(length)) - 1; // the largest n below the length (≥ 1)
        // The first step in column x0 + 1, or n_last + 1: from where one half is reached, corrected
        // against the products themselves (they grow with n).
        auto n1 = int64_t(std::ceil(0.5 * length));
        while (n1 > 1 && double(n1 - 1) * ux >= 0.5)
            --n1;
        while (n1 <= n_last && double(n1) * ux < 0.5)
            ++n1;
        auto step_y = [&](int64_t n) { return y0 + round_to_pixel(double(n) * uy); };
        const int64_t y_left = step_y(n1 - 1);
        fill(x0 - m_r, x0 + m_r + 1, std::min(y0, y_left) - m_r, std::max(y0, y_left) + m_r + 1);
        if (n1 <= n_last) {
            const int64_t ya = step_y(n1), yb = step_y(n_last);
            fill(x0 + 1 - m_r, x0 + m_r + 2, std::min(ya, yb) - m_r, std::max(ya, yb) + m_r + 1);
        }
    }

    // Stamps the square around x0 + round(d × ux), y0 + round(d × uy) for d = start,
    // start + 1, … below the segment's length; only the steps that can reach the image are
    // visited, and each column's steps are drawn as one span.
    void walk(int64_t x0, int64_t y0, double dx, double dy, double start) const {
        const double length = std::sqrt(dx * dx + dy * dy);
        if (!(start < length))
            return;
        const double ux = dx / length, uy = dy / length;
        // The last step: the largest n with start + n < length.
        auto n_of = [](double d) { return int64_t(std::clamp(d, -2.0, cpu_raster::pixel_limit)); };
        int64_t n_last = n_of(std::ceil(length - start)) - 1;
        while (n_last >= 0 && !(start + double(n_last) < length))
            --n_last;
        while (start + double(n_last + 1) < length)
            ++n_last;
        auto step_x = [&](int64_t n) { return x0 + round_to_pixel((start + double(n)) * ux); };
        auto step_y = [&](int64_t n) { return y0 + round_to_pixel((start + double(n)) * uy); };
        // A segment with both ends inside the image has every step inside (the common case
        // of a trace on screen): all are visited.
        const double x_end = double(x0) + dx, y_end = double(y0) + dy;
        if (x0 >= 0 && x0 < m_width && y0 >= 0 && y0 < m_height && x_end >= 0 && x_end < m_width && y_end >= 0 &&
            y_end < m_height)
            return walk_steps(0, n_last, step_x, step_y, x0, start, ux);
        // Distances at which a step can touch the image, with a pixel to spare on each side.
        double d_first = -cpu_raster::pixel_limit, d_last = cpu_raster::pixel_limit;
        auto limit = [&](double origin, double u, double low, double high) {
            if (u == 0)
                return origin >= low && origin <= high;
            double a = (low - origin) / u, b = (high - origin) / u;
            if (a > b)
                std::swap(a, b);
            d_first = std::max(d_first, a);
            d_last = std::min(d_last, b);
            return true;
        };
        if (!limit(double(x0), ux, double(m_clip_x0 - m_r - 2), double(m_clip_x1 + m_r + 1)) ||
            !limit(double(y0), uy, double(-m_r - 2), double(m_height + m_r + 1)) || d_first > d_last)
            return;
        const int64_t n_begin = std::max<int64_t>(n_of(std::floor(d_first - start)) - 1, 0);
        const int64_t n_end = std::min(n_of(std::ceil(d_last - start)) + 1, n_last);
        walk_steps(n_begin, n_end, step_x, step_y, x0, start, ux);
    }

    // Stamps the squares of steps n_begin … n_end, each column's steps as one span. The steps'
    // columns grow with n (ux > 0: a segment always goes right, columns growing along the trace), so a column's steps
    // are the run from the first step that reaches it: found from where (start + n) × ux reaches the column's left
    // half, then corrected a step at a time against step_x itself, which makes the run exactly that of the rule
    // whatever the estimate's rounding.
    template <typename StepX, typename StepY>
    void walk_steps(int64_t n_begin, int64_t n_end, const StepX& step_x, const StepY& step_y, int64_t x0, double start,
                    double ux) const {
        // Only the columns whose squares reach the clip are drawn.
        const int64_t x_first = m_clip_x0 - m_r, x_last = m_clip_x1 - 1 + m_r;
        if (n_begin > n_end)
            return;
        const int64_t x_end = step_x(n_end);
        if (x_end < x_first)
            return;
        // The first step of (from, n_end] in column x or a later one; step_x(n_end) ≥ x.
        auto first_reaching = [&](int64_t x, int64_t from) {
            const double estimate = (double(x - x0) - 0.5) / ux - start;
            int64_t n = !(estimate > double(from))    ? from + 1
                        : !(estimate < double(n_end)) ? n_end
                                                      : std::max(int64_t(std::ceil(estimate)), from + 1);
            while (n > from + 1 && step_x(n - 1) >= x)
                --n;
            while (step_x(n) < x)
                ++n;
            return n;
        };
        int64_t n = n_begin, x = step_x(n_begin);
        if (x < x_first) {
            n = first_reaching(x_first, n_begin);
            x = step_x(n);
        }
        while (n <= n_end && x <= x_last) {
            // The steps n … last share column x; their rows change by at most one per step, so
            // their squares form one span.
            const int64_t next = x >= x_end ? n_end + 1 : first_reaching(x + 1, n);
            const int64_t ya = step_y(n), yb = step_y(next - 1);
            fill(x - m_r, x + m_r + 1, std::min(ya, yb) - m_r, std::max(ya, yb) + m_r + 1);
            n = next;
            if (n <= n_end)
                x = step_x(n);
        }
    }

    const T* m_data;
    int64_t m_stride;
    cpu_raster::trace_mapping m_map;
    int32_t m_width, m_height;
    int64_t m_r;
    uint8_t* m_lines;
    int64_t m_clip_x0 = 0, m_clip_x1;
    int64_t m_mask_origin = 0; // the element of m_lines' first byte in the whole image's mask
    bool m_own_mask = false;   // the mask is this task's alone (see clip)
    column_spans* m_touched = nullptr;
    cpu_extremes::reduction<T> m_reduce;
    // The samples of a column the pass looks at one by one before it searches for the column's
    // last, and whether the trace's columns hold more than that.
    static constexpr int64_t looked_at = 8;
    bool m_dense;
};

} // namespace line_pass

namespace line_pass {

// How a trace's segments are shared among tasks: consecutive runs of `per_task` segments, every
// thread the process may run on, never more tasks than segments. Half of them would leave one core
// of two idle, and the pass is bound by reading the samples, so the second core of a pair is real
// bandwidth; the pool is sized from the affinity mask, so this never plans more threads than there
// are processors to run them. No tasks when nothing is drawn.
struct line_plan {
    int64_t segments = 0, tasks = 0, per_task = 0;
};

template <typename T>
line_plan plan_lines(std::span<const T> samples, int32_t width, int32_t height,
                     const cpu_raster::trace_mapping& mapping, const paintBuffer_1d& buffer) {
    line_plan plan;
    plan.segments = int64_t(buffer.sampleCount) - 1;
    if (mapping.drawable && plan.segments > 0 && width > 0 && height > 0 &&
        int64_t(samples.size()) >= plan.segments * buffer.sampleStride + 1) {
        plan.tasks = std::min<int64_t>(plan.segments, std::max<int64_t>(cpu_parallel::hardware_threads(), 1));
        plan.per_task = int64_t(std::ceil(double(plan.segments) / double(plan.tasks)));
    }
    return plan;
}

// Blocks of columns a plain line task draws into its mask at a time, then merges: a band of
// 32 columns or more (the squares of wide lines reach r columns into the bands beside, whose
// samples each band reads again), its mask at hand while it is merged.
inline int64_t plain_band_blocks(int64_t r) {
    return std::max<int64_t>(8, 2 * r);
}

} // namespace line_pass

template <typename T>
void cpu_painter::draw_lines(std::span<const T> samples, int32_t width, int32_t height, const DisplayConfig_1d& config,
                             const paintBuffer_1d& buffer, bool both, std::span<uint8_t>* frame_end) {
    using namespace line_pass;
    trace_layer& layer = layer_for(buffer.bufferID, width, height);
    const merge_inputs in = merge_inputs_of(layer, config, buffer, both, true);
    if (in.plain_lines)
        return draw_plain_lines(samples, width, height, config, buffer, layer, in, frame_end);
    const int32_t line_width = std::max(m_line_width.load(std::memory_order_relaxed), 1);

    // The mask is all 0 between passes (the merge reads it back to 0), so only a new size
    // clears it.
    if (m_lines_width != width || m_lines_height != height) {
        m_lines_width = width;
        m_lines_height = height;
        m_lines.assign(size_t(column_spans::blocks_of(width)) * column_spans::block * size_t(height), 0);
        m_lines.shrink_to_fit();
    }
    m_touched.clear(width);

    const cpu_raster::trace_mapping mapping = cpu_raster::map_trace(width, height, config, buffer);
    const line_plan plan = plan_lines(samples, width, height, mapping, buffer);
    m_last_line_tasks = plan.tasks;
    if (plan.tasks > 0) {
        const line_rasteriser<T> rasteriser(samples.data(), buffer.sampleStride, mapping, width, height, line_width,
                                            m_lines.data());
        if (m_task_spans.size() < size_t(plan.tasks))
            m_task_spans.resize(size_t(plan.tasks));
        cpu_parallel::for_each_task(
            plan.tasks,
            [&](int64_t task) {
                column_spans& touched = m_task_spans[size_t(task)];
                touched.clear(width);
                const int64_t first = task * plan.per_task;
                const int64_t last = std::min(first + plan.per_task, plan.segments); // last sample of the block
                line_rasteriser<T> own = rasteriser;
                if (first < last)
                    own.draw(first, last, touched);
            },
            unsigned(plan.tasks));
        for (int64_t task = 0; task < plan.tasks; ++task)
            m_touched.unite(m_task_spans[size_t(task)]);
    }
    merge_pass(layer, in, {m_lines.data(), nullptr}, m_touched);
}

int64_t cpu_painter::plain_pass_work(int64_t segments, const trace_layer& layer, const output_record* record) const {
    // The segments, the layer's rows lit at the last frame (merged, and about as many lit now),
    // and when the frame ends in the pass the rows it converts.
    int64_t lit_rows = 0;
    for (const column_spans::span& s : layer.lit.blocks)
        lit_rows += std::max(s.end - s.first, 0);
    int64_t work = segments + 2 * lit_rows * column_spans::block;
    if (record)
        work += (record->changes.rows() + m_image_changes.rows()) * column_spans::block;
    return work;
}

template <typename T>
void cpu_painter::draw_plain_lines(std::span<const T> samples, int32_t width, int32_t height,
                                   const DisplayConfig_1d& config, const paintBuffer_1d& buffer, trace_layer& layer,
                                   const merge_inputs& in, std::span<uint8_t>* frame_end) {
    using namespace line_pass;
    constexpr int64_t block = column_spans::block;
    const int32_t line_width = std::max(m_line_width.load(std::memory_order_relaxed), 1);
    const bool waiting = plain_lines_wait(layer, in);
    output_record* const record = frame_end_in_pass(frame_end);
    const cpu_raster::trace_mapping mapping = cpu_raster::map_trace(width, height, config, buffer);
    const line_plan plan = plan_lines(samples, width, height, mapping, buffer);
    const int64_t blocks = column_spans::blocks_of(width);
    const line_rasteriser<T> rasteriser(samples.data(), buffer.sampleStride, mapping, width, height, line_width,
                                        nullptr);
    // Each task takes the blocks from where its segments start up to where the next task's do
    // (the first from the left edge, the last to the right one), so that it draws and merges the
    // same pixels; nothing drawn, the merge alone is shared out. A small pass (a shallow record
    // on a graph of the usual size, whose frame changes in a few rows) is one task: the second
    // thread's wake-up and the wait for it to end its share cost more than its share.
    const int64_t tasks = plain_pass_work(plan.tasks > 0 ? plan.segments : 0, layer, record) < one_thread_work_limit() ? 1
                          : plan.tasks > 0
                              ? plan.tasks
                              : std::min<int64_t>(blocks, std::max<int64_t>(cpu_parallel::hardware_threads(), 1));
    m_last_line_tasks = plan.tasks > 0 ? tasks : 0;
    m_task_bounds.assign(size_t(tasks + 1), blocks);
    m_task_bounds[0] = 0;
    for (int64_t task = 1; task < tasks; ++task) {
        const int64_t b = plan.tasks > 0
                              ? std::clamp<int64_t>(rasteriser.column(task * plan.per_task), 0, width) / block
                              : task * blocks / tasks;
        m_task_bounds[size_t(task)] = std::max(b, m_task_bounds[size_t(task) - 1]);
    }
    const int64_t band = plain_band_blocks(line_width - 1);
    const size_t mask_bytes = size_t(band) * block * size_t(height);
    if (m_task_spans.size() < size_t(tasks))
        m_task_spans.resize(size_t(tasks));
    if (m_band_masks.size() < size_t(tasks))
        m_band_masks.resize(size_t(tasks));
    for (int64_t task = 0; task < tasks; ++task) {
        std::vector<uint8_t>& mask = m_band_masks[size_t(task)];
        if (mask.size() != mask_bytes) {
            mask.assign(mask_bytes, 0);
            mask.shrink_to_fit();
        }
        if (m_task_spans[size_t(task)].blocks.size() != size_t(blocks))
            m_task_spans[size_t(task)].clear(width);
    }
    const auto run = [&](auto blended) {
        cpu_parallel::for_each_task(
            tasks,
            [&](int64_t task) {
                column_spans& touched = m_task_spans[size_t(task)];
                uint8_t* mask = m_band_masks[size_t(task)].data();
                line_rasteriser<T> own = rasteriser;
                int64_t from = 0; // samples before the band's are not looked at again
                const int64_t b_end = m_task_bounds[size_t(task) + 1];
                for (int64_t b0 = m_task_bounds[size_t(task)]; b0 < b_end; b0 += band) {
                    const int64_t b1 = std::min(b0 + band, b_end);
                    // The layer's rows were last written a frame ago: asked for while the band is drawn.
                    prefetch_lit_rows(layer, b0, b1);
                    std::fill(touched.blocks.begin() + b0, touched.blocks.begin() + b1, column_spans::span{});
                    if (plan.tasks > 0) {
                        own.clip(b0 * block, b1 * block, mask);
                        const auto [first, last] =
                            own.samples_reaching(b0 * block, b1 * block, from, plan.segments + 1);
                        if (first < last)
                            own.draw(first, last, touched);
                        from = first;
                    }
                    merge_plain_blocks<decltype(blended)::value>(layer, mask, b0, b1, touched, in);
                    // Every alpha is 1 now; the colours changed only where the layer is lit.
                    for (int64_t b = b0; b < b1; ++b)
                        m_image_changes.add(size_t(b), layer.lit.blocks[size_t(b)].first,
                                            layer.lit.blocks[size_t(b)].end);
                    if (record)
                        convert_blocks_in_pass(*frame_end, *record, b0, b1);
                }
            },
            unsigned(tasks));
    };
    if (waiting)
        run(std::false_type());
    else
        run(std::true_type());
    m_background[1] = 1.0f;
    if (record)
        end_frame_in_pass(*frame_end, record);
}

#define PELORIN_DRAW_LINES(T)                                                                                          \
    template void cpu_painter::draw_lines<T>(std::span<const T>, int32_t, int32_t, const DisplayConfig_1d&,            \
                                             const paintBuffer_1d&, bool, std::span<uint8_t>*);                        \
    template void cpu_painter::draw_plain_lines<T>(std::span<const T>, int32_t, int32_t, const DisplayConfig_1d&,      \
                                                   const paintBuffer_1d&, trace_layer&, const merge_inputs&,           \
                                                   std::span<uint8_t>*);
PELORIN_SAMPLE_TYPES(PELORIN_DRAW_LINES)
#undef PELORIN_DRAW_LINES
