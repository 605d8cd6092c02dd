// The shortcut of draws that put texels one to one onto pixels (see texel_copy.h).
#include "platform/d3d11/texel_copy.h"

#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/faults.h"
#include "platform/d3d11/unorm.h"

#include <immintrin.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

namespace d3d11 {

namespace {

std::atomic<bool> texel_copy_enabled{true};
std::atomic<std::uint64_t> texel_copy_count{0};

// Point sampling: how far inside its texel every pixel centre must lie, in texels.
constexpr double texel_copy_point_margin = 0.25;
// Linear sampling: how near a texel centre every pixel centre must lie, in texels, and the
// largest texture side for which the general path's rounding of the coordinates stays small
// enough next to it (see texel_copy.h).
constexpr double texel_copy_linear_tolerance = 1.0 / 16384;
constexpr std::uint32_t texel_copy_linear_side = 2048;

// A run of pixels read texel after texel: its first texel and the step to the next one.
struct texel_copy_run {
    std::int64_t first;
    int step; // 1, or -1 for a run that reads its texels backwards
};

// The texels of a run of `count` pixels whose centres lie at texel coordinates `first` and `last`,
// when every pixel of the run reads the texel after (or, where `backwards` is allowed, before)
// the one of the pixel before, inside a texture of `size` texels. The coordinates are affine
// along the run, so its two ends decide.
std::optional<texel_copy_run> texel_copy_texels(double first, double last, int count, std::uint32_t size, bool linear,
                                                bool backwards) {
    const double limit = double(size) + 1;
    if (!(first > -1 && first < limit && last > -1 && last < limit))
        return std::nullopt; // NaN, infinite or outside
    const int step = count > 1 && backwards && last < first ? -1 : 1;
    std::int64_t texel;
    if (linear) {
        const double a = first - 0.5, b = last - 0.5;
        texel = std::int64_t(std::nearbyint(a));
        if (!(std::abs(a - double(texel)) <= texel_copy_linear_tolerance &&
              std::abs(b - double(texel + std::int64_t(step) * (count - 1))) <= texel_copy_linear_tolerance))
            return std::nullopt;
    } else {
        texel = std::int64_t(std::floor(first));
        const double a = first - double(texel), b = last - double(texel + std::int64_t(step) * (count - 1));
        if (!(a >= texel_copy_point_margin && a <= 1 - texel_copy_point_margin && b >= texel_copy_point_margin &&
              b <= 1 - texel_copy_point_margin))
            return std::nullopt;
    }
    const std::int64_t end = texel + std::int64_t(step) * (count - 1);
    if (std::min(texel, end) < 0 || std::max(texel, end) >= std::int64_t(size))
        return std::nullopt;
    return texel_copy_run{texel, step};
}

// One pixel of the source-over blend, as the general path's output merger writes it.
inline void texel_copy_over_pixel(std::uint8_t* target, const std::uint8_t* texel) {
    if (texel[3] == 255)
        std::memcpy(target, texel, 4);
    else if (texel[3] == 0)
        target[3] = 0;
    else
        detail::blend_source_over(target, detail::load_texel(texel));
}

inline __m128i texel_copy_load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline bool texel_copy_all_set(__m128i v) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_set1_epi32(int(0xFF000000u)))) == 0xFFFF;
}

inline bool texel_copy_all_clear(__m128i v) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) == 0xFFFF;
}

// The source-over blend of partly transparent texels, several pixels at a time: per pixel the
// very operations of detail::blend_source_over (the output merger's), in the same order, so
// that every lane gives its bytes (the baseline's SSE2 and AVX2 have no fused multiply-add for
// the compiler to contract them into).
inline __m128 texel_copy_unorm(__m128i lanes) {
    return _mm_mul_ps(_mm_cvtepi32_ps(lanes), _mm_set1_ps(1.0f / 255.0f));
}

// One pixel: the texel's and the destination's channels as 32-bit lanes, the result likewise.
inline __m128i texel_copy_blend_pixel(__m128i texel, __m128i before) {
    const __m128 source = texel_copy_unorm(texel), destination = texel_copy_unorm(before);
    const __m128 a = _mm_shuffle_ps(source, source, _MM_SHUFFLE(3, 3, 3, 3));
    __m128 mixed = _mm_add_ps(_mm_mul_ps(source, a), _mm_mul_ps(destination, _mm_sub_ps(_mm_set1_ps(1.0f), a)));
    const __m128 alpha_lane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    mixed = _mm_or_ps(_mm_andnot_ps(alpha_lane, mixed), _mm_and_ps(alpha_lane, a));
    mixed = _mm_min_ps(_mm_max_ps(mixed, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(mixed, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

// Four pixels of the source-over blend, lane by lane as texel_copy_over_pixel gives them.
inline __m128i texel_copy_over_mixed(__m128i source, __m128i before) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i s_low = _mm_unpacklo_epi8(source, zero), s_high = _mm_unpackhi_epi8(source, zero);
    const __m128i d_low = _mm_unpacklo_epi8(before, zero), d_high = _mm_unpackhi_epi8(before, zero);
    const __m128i blended = _mm_packus_epi16(
        _mm_packs_epi32(texel_copy_blend_pixel(_mm_unpacklo_epi16(s_low, zero), _mm_unpacklo_epi16(d_low, zero)),
                        texel_copy_blend_pixel(_mm_unpackhi_epi16(s_low, zero), _mm_unpackhi_epi16(d_low, zero))),
        _mm_packs_epi32(texel_copy_blend_pixel(_mm_unpacklo_epi16(s_high, zero), _mm_unpacklo_epi16(d_high, zero)),
                        texel_copy_blend_pixel(_mm_unpackhi_epi16(s_high, zero), _mm_unpackhi_epi16(d_high, zero))));
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    const __m128i a = _mm_and_si128(source, alpha);
    const __m128i opaque = _mm_cmpeq_epi32(a, alpha), clear = _mm_cmpeq_epi32(a, zero);
    return _mm_or_si128(
        _mm_or_si128(_mm_and_si128(opaque, source), _mm_and_si128(clear, _mm_andnot_si128(alpha, before))),
        _mm_andnot_si128(_mm_or_si128(opaque, clear), blended));
}

// The same with AVX2, where the processor has it: eight pixels a step.
std::atomic<bool> texel_copy_avx2{__builtin_cpu_supports("avx2") != 0};

// Two pixels (one in each 128-bit half), as texel_copy_blend_pixel.
__attribute__((target("avx2"))) inline __m256i texel_copy_blend_pixels_avx2(__m256i texel, __m256i before) {
    const __m256 scale = _mm256_set1_ps(1.0f / 255.0f), one = _mm256_set1_ps(1.0f);
    const __m256 source = _mm256_mul_ps(_mm256_cvtepi32_ps(texel), scale);
    const __m256 destination = _mm256_mul_ps(_mm256_cvtepi32_ps(before), scale);
    const __m256 a = _mm256_permute_ps(source, _MM_SHUFFLE(3, 3, 3, 3));
    __m256 mixed = _mm256_add_ps(_mm256_mul_ps(source, a), _mm256_mul_ps(destination, _mm256_sub_ps(one, a)));
    mixed = _mm256_blend_ps(mixed, a, 0x88); // alpha = source alpha
    mixed = _mm256_min_ps(_mm256_max_ps(mixed, _mm256_setzero_ps()), one);
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(mixed, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

// Sixteen pixels of the source-over blend, lane by lane as texel_copy_over_pixel gives them;
// eight at a time, blended only where one of the eight is partly transparent.
__attribute__((target("avx2"))) void texel_copy_over_sixteen_avx2(std::uint8_t* target, const std::uint8_t* texels) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    for (std::ptrdiff_t half = 0; half < 2; ++half) {
        auto* out = reinterpret_cast<__m256i*>(target + 32 * half);
        const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + 32 * half));
        const __m256i before = _mm256_loadu_si256(out);
        const __m256i a = _mm256_and_si256(source, alpha);
        const __m256i opaque = _mm256_cmpeq_epi32(a, alpha), clear = _mm256_cmpeq_epi32(a, zero);
        const __m256i solid = _mm256_or_si256(opaque, clear);
        __m256i result = _mm256_or_si256(_mm256_and_si256(opaque, source),
                                         _mm256_and_si256(clear, _mm256_andnot_si256(alpha, before)));
        if (!_mm256_testc_si256(solid, _mm256_set1_epi32(-1))) {
            // In-half unpacking and packing undo each other: pixels 0-3 and 4-7 keep their places.
            const __m256i s_low = _mm256_unpacklo_epi8(source, zero), s_high = _mm256_unpackhi_epi8(source, zero);
            const __m256i d_low = _mm256_unpacklo_epi8(before, zero), d_high = _mm256_unpackhi_epi8(before, zero);
            const __m256i blended = _mm256_packus_epi16(
                _mm256_packs_epi32(texel_copy_blend_pixels_avx2(_mm256_unpacklo_epi16(s_low, zero),
                                                                _mm256_unpacklo_epi16(d_low, zero)),
                                   texel_copy_blend_pixels_avx2(_mm256_unpackhi_epi16(s_low, zero),
                                                                _mm256_unpackhi_epi16(d_low, zero))),
                _mm256_packs_epi32(texel_copy_blend_pixels_avx2(_mm256_unpacklo_epi16(s_high, zero),
                                                                _mm256_unpacklo_epi16(d_high, zero)),
                                   texel_copy_blend_pixels_avx2(_mm256_unpackhi_epi16(s_high, zero),
                                                                _mm256_unpackhi_epi16(d_high, zero))));
            result = _mm256_or_si256(result, _mm256_andnot_si256(solid, blended));
        }
        _mm256_storeu_si256(out, result);
    }
}

// Four pixels of the source-over blend whose texels are `source` and none of them partly
// transparent: the opaque ones take the texel, the others keep their colour with alpha cleared.
inline __m128i texel_copy_over_solid(__m128i source, __m128i before) {
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    const __m128i opaque = _mm_cmpeq_epi32(_mm_and_si128(source, alpha), alpha);
    return _mm_or_si128(_mm_and_si128(opaque, source), _mm_andnot_si128(opaque, _mm_andnot_si128(alpha, before)));
}

// Whether none of four texels is partly transparent.
inline bool texel_copy_solid(__m128i source) {
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    const __m128i a = _mm_and_si128(source, alpha);
    return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(a, alpha), _mm_cmpeq_epi32(a, _mm_setzero_si128()))) ==
           0xFFFF;
}

// Four pixels of the source-over blend whose texels are `source`: stored when all four are
// opaque, their alphas cleared (where they are not clear already) when all four are fully
// transparent, chosen lane by lane when each is one or the other, else blended lane by lane.
inline void texel_copy_over_four(std::uint8_t* target, __m128i source) {
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    const __m128i a = _mm_and_si128(source, alpha);
    auto* out = reinterpret_cast<__m128i*>(target);
    if (texel_copy_all_set(a)) {
        _mm_storeu_si128(out, source);
    } else if (texel_copy_all_clear(a)) {
        const __m128i before = texel_copy_load(target);
        if (!texel_copy_all_clear(_mm_and_si128(before, alpha)))
            _mm_storeu_si128(out, _mm_andnot_si128(alpha, before));
    } else if (texel_copy_solid(source)) {
        _mm_storeu_si128(out, texel_copy_over_solid(source, texel_copy_load(target)));
    } else {
        _mm_storeu_si128(out, texel_copy_over_mixed(source, texel_copy_load(target)));
    }
}

// The pixels from `i` on of a row of the source-over blend, four at a time, then one by one.
inline void texel_copy_over_tail(std::uint8_t* target, const std::uint8_t* texels, int i, int count) {
    for (; i + 4 <= count; i += 4)
        texel_copy_over_four(target + 4 * std::ptrdiff_t(i), texel_copy_load(texels + 4 * std::ptrdiff_t(i)));
    for (; i < count; ++i)
        texel_copy_over_pixel(target + 4 * std::ptrdiff_t(i), texels + 4 * std::ptrdiff_t(i));
}

// A row of the source-over blend with AVX2, sixteen pixels (a cache line of texels) at a time:
// stored where all are opaque, their alphas cleared (where not clear already) where all are fully
// transparent, else blended lane by lane; `ahead` as for texel_copy_over_row.
__attribute__((target("avx2"))) void texel_copy_over_row_avx2(std::uint8_t* target, const std::uint8_t* texels,
                                                              int count, const std::uint8_t* ahead) {
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const std::uint8_t* from = texels + 4 * std::ptrdiff_t(i);
        if (ahead)
            __builtin_prefetch(ahead + 4 * std::ptrdiff_t(i));
        std::uint8_t* to = target + 4 * std::ptrdiff_t(i);
        auto* out = reinterpret_cast<__m256i*>(to);
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
        if (_mm256_testc_si256(_mm256_and_si256(s0, s1), alpha)) {
            _mm256_storeu_si256(out, s0);
            _mm256_storeu_si256(out + 1, s1);
        } else if (_mm256_testz_si256(_mm256_or_si256(s0, s1), alpha)) {
            const __m256i d0 = _mm256_loadu_si256(out), d1 = _mm256_loadu_si256(out + 1);
            if (!_mm256_testz_si256(_mm256_or_si256(d0, d1), alpha)) {
                _mm256_storeu_si256(out, _mm256_andnot_si256(alpha, d0));
                _mm256_storeu_si256(out + 1, _mm256_andnot_si256(alpha, d1));
            }
        } else {
            texel_copy_over_sixteen_avx2(to, from);
        }
    }
    texel_copy_over_tail(target, texels, i, count);
}

// A row of the source-over blend, sixteen pixels (a cache line of texels) at a time where they
// are all opaque or all fully transparent, else four at a time; with AVX2 where the processor
// has it. `ahead`, when not null, are the texels of the row to come: a cache line of them is asked
// for with each line of this row.
void texel_copy_over_row(std::uint8_t* target, const std::uint8_t* texels, int count,
                         const std::uint8_t* ahead = nullptr) {
    if (texel_copy_avx2.load(std::memory_order_relaxed)) {
        texel_copy_over_row_avx2(target, texels, count, ahead);
        return;
    }
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const std::uint8_t* from = texels + 4 * std::ptrdiff_t(i);
        if (ahead)
            __builtin_prefetch(ahead + 4 * std::ptrdiff_t(i));
        std::uint8_t* to = target + 4 * std::ptrdiff_t(i);
        const __m128i s[4] = {texel_copy_load(from), texel_copy_load(from + 16), texel_copy_load(from + 32),
                              texel_copy_load(from + 48)};
        const __m128i every = _mm_and_si128(_mm_and_si128(s[0], s[1]), _mm_and_si128(s[2], s[3]));
        const __m128i any = _mm_or_si128(_mm_or_si128(s[0], s[1]), _mm_or_si128(s[2], s[3]));
        if (texel_copy_all_set(_mm_and_si128(every, alpha))) {
            for (std::ptrdiff_t k = 0; k < 4; ++k)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * k), s[k]);
        } else if (texel_copy_all_clear(_mm_and_si128(any, alpha))) {
            const __m128i d[4] = {texel_copy_load(to), texel_copy_load(to + 16), texel_copy_load(to + 32),
                                  texel_copy_load(to + 48)};
            const __m128i lit = _mm_or_si128(_mm_or_si128(d[0], d[1]), _mm_or_si128(d[2], d[3]));
            if (!texel_copy_all_clear(_mm_and_si128(lit, alpha)))
                for (std::ptrdiff_t k = 0; k < 4; ++k)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * k), _mm_andnot_si128(alpha, d[k]));
        } else {
            for (std::ptrdiff_t k = 0; k < 4; ++k)
                texel_copy_over_four(to + 16 * k, s[k]);
        }
    }
    texel_copy_over_tail(target, texels, i, count);
}

// Whether a rectangle of texels holds one that is neither opaque nor fully transparent.
bool texel_copy_partly_transparent(const texture2d& texture, std::int64_t x, std::int64_t y, int width, int height) {
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* p = texture.data() + (std::size_t(y + row) * texture.width() + std::size_t(x)) * 4;
        for (int i = 0; i < width; ++i)
            if (p[4 * i + 3] != 0 && p[4 * i + 3] != 255)
                return true;
    }
    return false;
}

} // namespace

namespace detail {

void copy_texel_row_over(std::uint8_t* target, const std::uint8_t* texels, int count) {
    texel_copy_over_row(target, texels, count);
}

bool blends_source_over(const render_target_blend_desc& blend) {
    return blend.blend_enable && blend.src_blend == blend::src_alpha && blend.dest_blend == blend::inv_src_alpha &&
           blend.src_blend_alpha == blend::one && blend.dest_blend_alpha == blend::zero;
}

bool copy_texels(const texel_copy_draw& draw) {
    if (!texel_copy_enabled.load(std::memory_order_relaxed))
        return false;
    const texture2d* texture = draw.texture;
    if (!texture || !draw.target || texture == draw.target || !draw.constants || draw.constant_count < 4)
        return false;
    for (std::ptrdiff_t k = 0; k < 4; ++k)
        if (draw.constants[k] != 1.0f)
            return false;
    const render_target_blend_desc no_blend{};
    const render_target_blend_desc& blend = draw.blend ? *draw.blend : no_blend;
    if ((blend.render_target_write_mask & color_write_all) != color_write_all)
        return false;
    const bool over = blend.blend_enable;
    if (over && !blends_source_over(blend))
        return false;

    // The two triangles must split one upright rectangle along a diagonal. Corners are numbered
    // 0 top left, 1 top right, 2 bottom left, 3 bottom right.
    fixed_point snapped[6];
    for (int i = 0; i < 6; ++i) {
        if (!within_guard_band(draw.vertices[i].pixel))
            return false;
        snapped[i] = snap(draw.vertices[i].pixel);
    }
    std::int64_t x0 = snapped[0].x, x1 = x0, y0 = snapped[0].y, y1 = y0;
    for (const auto& p : snapped) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    if (x0 == x1 || y0 == y1)
        return false;
    float corner_u[4], corner_v[4];
    bool corner_seen[4] = {};
    int missing_sum = 0;
    for (int t = 0; t < 2; ++t) {
        int corners_of_triangle = 0, sum = 0;
        for (int i = 3 * t; i < 3 * t + 3; ++i) {
            const auto& p = snapped[i];
            if ((p.x != x0 && p.x != x1) || (p.y != y0 && p.y != y1))
                return false;
            const int corner = (p.x == x1 ? 1 : 0) + (p.y == y1 ? 2 : 0);
            if (corners_of_triangle & (1 << corner))
                return false; // a degenerate triangle
            corners_of_triangle |= 1 << corner;
            sum += corner;
            const auto& v = draw.vertices[i];
            if (corner_seen[corner] && !(corner_u[corner] == v.u && corner_v[corner] == v.v))
                return false;
            corner_seen[corner] = true;
            corner_u[corner] = v.u;
            corner_v[corner] = v.v;
        }
        missing_sum += 6 - sum; // 0 + 1 + 2 + 3 less the three it has
    }
    if (missing_sum != 3)
        return false; // the triangles overlap instead of sharing a diagonal
    // u follows x alone and v follows y alone.
    if (!(corner_u[0] == corner_u[2] && corner_u[1] == corner_u[3] && corner_v[0] == corner_v[1] &&
          corner_v[2] == corner_v[3]))
        return false;

    // The pixels whose centres the rectangle covers, left and top edges included.
    const int column_first = std::max(draw.clip.x0, clamp_to_int(ceil_div(x0 - half_pixel, subpixels), -1, 1 << 30));
    const int column_end = std::min(draw.clip.x1, clamp_to_int(ceil_div(x1 - half_pixel, subpixels), -1, 1 << 30));
    const int row_first = std::max(draw.clip.y0, clamp_to_int(ceil_div(y0 - half_pixel, subpixels), -1, 1 << 30));
    const int row_end = std::min(draw.clip.y1, clamp_to_int(ceil_div(y1 - half_pixel, subpixels), -1, 1 << 30));

    // Linear where the general path would filter either triangle linearly.
    const std::uint32_t width = texture->width(), height = texture->height();
    const sampler_desc& sampler = sampler_or_default(draw.sampler);
    bool linear = false;
    for (std::ptrdiff_t t = 0; t < 2; ++t) {
        const point corners[3] = {draw.vertices[3 * t].pixel, draw.vertices[3 * t + 1].pixel,
                                  draw.vertices[3 * t + 2].pixel};
        const auto triangle = snap_for_interpolation(corners);
        const auto* v = draw.vertices + 3 * t;
        const auto u_slopes = slopes_of(triangle, v[0].u, v[1].u, v[2].u);
        const auto v_slopes = slopes_of(triangle, v[0].v, v[1].v, v[2].v);
        varying_span uv;
        uv.ddx = {u_slopes.ddx, v_slopes.ddx, 0, 0};
        uv.ddy = {u_slopes.ddy, v_slopes.ddy, 0, 0};
        linear = linear || filters_linearly(sampler, uv, double(width), double(height));
    }
    if (linear && (width > texel_copy_linear_side || height > texel_copy_linear_side))
        return false;

    if (column_first >= column_end || row_first >= row_end) {
        texel_copy_count.fetch_add(1, std::memory_order_relaxed);
        return true; // covers no pixel
    }
    const int columns = column_end - column_first, rows = row_end - row_first;
    // Texel coordinates at pixel centres, from the rectangle's edges.
    const double left = double(x0) / subpixels, right = double(x1) / subpixels;
    const double top = double(y0) / subpixels, bottom = double(y1) / subpixels;
    auto texel_u = [&](int column) {
        const double along = (column + 0.5 - left) / (right - left);
        return (double(corner_u[0]) + along * (double(corner_u[1]) - double(corner_u[0]))) * double(width);
    };
    auto texel_v = [&](int row) {
        const double along = (row + 0.5 - top) / (bottom - top);
        return (double(corner_v[0]) + along * (double(corner_v[2]) - double(corner_v[0]))) * double(height);
    };
    // Rows may be read from the last one up (an image stored bottom-up), texels only forwards.
    const auto along_u =
        texel_copy_texels(texel_u(column_first), texel_u(column_end - 1), columns, width, linear, false);
    const auto along_v = texel_copy_texels(texel_v(row_first), texel_v(row_end - 1), rows, height, linear, true);
    if (!along_u || !along_v)
        return false;
    const std::int64_t top_texel = std::min(along_v->first, along_v->first + std::int64_t(along_v->step) * (rows - 1));
    if (over && linear && texel_copy_partly_transparent(*texture, along_u->first, top_texel, columns, rows))
        return false;

    const std::uint8_t* texels = texture->data() + std::size_t(along_u->first) * 4;
    std::uint8_t* pixels = draw.target->write_rows(std::uint32_t(row_first), std::uint32_t(row_end),
                                                   std::uint32_t(column_first), std::uint32_t(column_end)) +
                           (std::size_t(row_first) * draw.target->width() + std::size_t(column_first)) * 4;
    const std::size_t texel_pitch = std::size_t(width) * 4, pixel_pitch = draw.target->row_pitch();
    for (int row = 0; row < rows; ++row) {
        const auto* from = texels + std::size_t(along_v->first + std::int64_t(along_v->step) * row) * texel_pitch;
        auto* to = pixels + std::size_t(row) * pixel_pitch;
        // Rows read upwards (an image stored bottom-up) are a step back each, which the processor's
        // own prefetching does not follow from row to row: the next row's texels are asked for
        // while this one is copied.
        const std::uint8_t* ahead = along_v->step < 0 && row + 1 < rows ? from - texel_pitch : nullptr;
        if (over) {
            texel_copy_over_row(to, from, columns, ahead);
        } else {
            for (std::size_t at = 0; ahead && at < std::size_t(columns) * 4; at += 64)
                __builtin_prefetch(ahead + at);
            std::memcpy(to, from, std::size_t(columns) * 4);
        }
    }
    texel_copy_count.fetch_add(1, std::memory_order_relaxed);
    return true;
}

} // namespace detail

namespace testing {

void use_texel_copy(bool on) {
    texel_copy_enabled.store(on, std::memory_order_relaxed);
}

bool use_texel_copy_avx2(bool on) {
    texel_copy_avx2.store(on && __builtin_cpu_supports("avx2"), std::memory_order_relaxed);
    return texel_copy_avx2.load(std::memory_order_relaxed);
}

std::uint64_t texel_copies() {
    return texel_copy_count.load(std::memory_order_relaxed);
}

} // namespace testing

} // namespace d3d11
