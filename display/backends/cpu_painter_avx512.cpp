// The conversion of the layers waiting for it (see cpu_painter.h) for processors with AVX-512 F,
// BW, VL and DQ (this file is compiled with them, and called only when the processor has them and
// the path is allowed): a block row of four pixels, its sixteen floats, in one register, with the
// arithmetic of the SSE2 loop in cpu_painter.cpp lane for lane (the same products, sums, minima,
// maxima and truncations, none fused), so that both give the same bytes.
// Nothing here uses the standard library's templates, so that no code built for AVX-512 can be
// shared with the plain build.
#if defined(__GNUC__) && !defined(__clang__) // a warning of GCC alone: clang knows no such name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include "display/backends/cpu_painter_wide.h"

#include <immintrin.h>

namespace cpu_painter_wide {

void convert_waiting_rows_avx512(uint8_t* out, int64_t stride, int64_t y0, int64_t y1, float background, float alpha,
                                 const waiting_rows* layers, int64_t count) {
    // Rows at a time: each layer adds its rows of the piece in one sweep (in the order the layers
    // were painted, as each pixel must see them), into pixels that stay at hand.
    constexpr int64_t piece = 32;
    const __m512 one = _mm512_set1_ps(1.0f), zero = _mm512_setzero_ps(), scale = _mm512_set1_ps(255.0f);
    const __m512 start =
        _mm512_setr_ps(background, background, background, alpha, background, background, background, alpha, background,
                       background, background, alpha, background, background, background, alpha);
    // Lane 4k + c takes pixel k's value; the alpha lanes become 1 where a pixel is lit.
    const __m512i each = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    constexpr __mmask16 alpha_lanes = 0x8888;
    for (int64_t p0 = y0; p0 < y1; p0 += piece) {
        const int64_t p1 = p0 + piece < y1 ? p0 + piece : y1;
        __m512 p[piece];
        for (int64_t i = 0; i < p1 - p0; ++i)
            p[i] = start;
        for (int64_t l = 0; l < count; ++l) {
            const waiting_rows& w = layers[l];
            const int64_t first = w.first > p0 ? w.first : p0, end = w.end < p1 ? w.end : p1;
            if (first >= end)
                continue;
            const float* values = w.values + (first - w.first) * 4;
            const __m512 colours = _mm512_setr_ps(w.colour[0], w.colour[1], w.colour[2], 0.0f, w.colour[0], w.colour[1],
                                                  w.colour[2], 0.0f, w.colour[0], w.colour[1], w.colour[2], 0.0f,
                                                  w.colour[0], w.colour[1], w.colour[2], 0.0f);
            for (int64_t y = first; y < end; ++y, values += 4) {
                const __m512 v = _mm512_permutexvar_ps(each, _mm512_castps128_ps512(_mm_loadu_ps(values)));
                // A pixel whose intensity is 0 keeps its floats (the SSE2 loop's select).
                const __mmask16 lit = _mm512_cmp_ps_mask(v, zero, _CMP_NEQ_UQ);
                __m512& q = p[y - p0];
                const __m512 held = _mm512_min_ps(one, _mm512_add_ps(q, _mm512_mul_ps(v, colours)));
                q = _mm512_mask_mov_ps(q, lit, _mm512_mask_mov_ps(held, alpha_lanes, one));
            }
        }
        // Sixteen floats into sixteen bytes: the clamps (maxps and minps hold a NaN at 0) and
        // truncation; every value lies in 0 … 255 then, which the narrowing keeps.
        for (int64_t y = p0; y < p1; ++y) {
            const __m512 held = _mm512_min_ps(_mm512_max_ps(_mm512_mul_ps(p[y - p0], scale), zero), scale);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y * stride),
                             _mm512_cvtusepi32_epi8(_mm512_cvttps_epi32(held)));
        }
    }
}

} // namespace cpu_painter_wide
