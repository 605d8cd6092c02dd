// The 2-D fill's rows of samples wider than two bytes for processors with AVX-512 F, BW, VL
// and DQ (this file is compiled with them, and called only when the processor has them):
// eight pixels at a time, with the arithmetic of the plain loop (convert, subtract, divide,
// hold to 0..1 with a NaN taking 1, scale, truncate) and a gather from the 256 colours.
// Nothing here uses the standard library's templates, so that no code built for AVX-512 can
// be shared with the plain build.
// The compiler's own intrinsics leave the unused lanes of their results undefined on
// purpose, which its flow analysis reports as uninitialised (as certain at the lowest levels of
// optimisation).
#if defined(__GNUC__) && !defined(__clang__) // a warning of GCC alone: clang knows no such name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include "display/backends/cpu_image_fill_walk.h"

#include <immintrin.h>

#include <cstdint>

namespace cpu_fill {
bool byte_permutes_supported();
}

namespace cpu_fill::detail {

namespace {

// Eight samples from source[0 … 7] (step 1) or source[0], source[−1], … source[−7] (step −1),
// as doubles.
template <typename T> inline __m512d load8(const T* source, bool reversed) {
    const T* first = reversed ? source - 7 : source;
    __m512d v;
    if constexpr (sizeof(T) == 8 && T(0.5) != T(0)) {
        v = _mm512_loadu_pd(first);
    } else if constexpr (sizeof(T) == 4 && T(0.5) != T(0)) {
        v = _mm512_cvtps_pd(_mm256_loadu_ps(first));
    } else if constexpr (sizeof(T) == 8 && T(-1) < T(0)) {
        v = _mm512_cvtepi64_pd(_mm512_loadu_si512(first));
    } else if constexpr (sizeof(T) == 8) {
        v = _mm512_cvtepu64_pd(_mm512_loadu_si512(first));
    } else if constexpr (T(-1) < T(0)) {
        v = _mm512_cvtepi32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first)));
    } else {
        v = _mm512_cvtepu32_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first)));
    }
    if (reversed)
        v = _mm512_permutexvar_pd(_mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7), v);
    return v;
}

// The colour-map entries of eight values (the plain loop's arithmetic).
inline __m256i entries8(__m512d v, __m512d low, __m512d span) {
    const __m512d one = _mm512_set1_pd(1.0), zero = _mm512_setzero_pd(), scale = _mm512_set1_pd(255.0);
    __m512d t = _mm512_div_pd(_mm512_sub_pd(v, low), span);
    t = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(t, one, _CMP_LT_OQ), one, t);   // not below 1 (or NaN): 1
    t = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(t, zero, _CMP_LT_OQ), t, zero); // below 0: 0
    return _mm512_cvttpd_epi32(_mm512_mul_pd(t, scale));
}

// The colours of the sixteen samples source[0 … 15]: by arithmetic for samples wider than
// two bytes, from the table of every value (`by_value`, indexed by the value) otherwise.
template <typename T>
inline __m512i colours16(const T* source, const uint32_t* colours, const uint32_t* by_value, __m512d low,
                         __m512d span) {
    if constexpr (sizeof(T) == 1) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m512i index = T(-1) < T(0) ? _mm512_cvtepi8_epi32(v) : _mm512_cvtepu8_epi32(v);
        return _mm512_i32gather_epi32(index, reinterpret_cast<const int*>(by_value), 4);
    } else if constexpr (sizeof(T) == 2) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
        const __m512i index = T(-1) < T(0) ? _mm512_cvtepi16_epi32(v) : _mm512_cvtepu16_epi32(v);
        return _mm512_i32gather_epi32(index, reinterpret_cast<const int*>(by_value), 4);
    } else {
        const __m512i entry = _mm512_inserti64x4(_mm512_castsi256_si512(entries8(load8(source, false), low, span)),
                                                 entries8(load8(source + 8, false), low, span), 1);
        return _mm512_i32gather_epi32(entry, reinterpret_cast<const int*>(colours), 4);
    }
}

// Sixteen rows of sixteen 32-bit elements turned in place: r[i][j] becomes r[j][i].
inline void transpose16(__m512i r[16]) {
    __m512i t[16];
    for (int i = 0; i < 16; i += 2) {
        t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
    }
    // u[4m + e], 128-bit lane L: rows 4m … 4m + 3 of column 4L + e.
    __m512i u[16];
    for (int m = 0; m < 16; m += 4) {
        u[m] = _mm512_unpacklo_epi64(t[m], t[m + 2]);
        u[m + 1] = _mm512_unpackhi_epi64(t[m], t[m + 2]);
        u[m + 2] = _mm512_unpacklo_epi64(t[m + 1], t[m + 3]);
        u[m + 3] = _mm512_unpackhi_epi64(t[m + 1], t[m + 3]);
    }
    for (int e = 0; e < 4; ++e) {
        const __m512i v0 = _mm512_shuffle_i32x4(u[e], u[4 + e], 0x44), v1 = _mm512_shuffle_i32x4(u[e], u[4 + e], 0xEE);
        const __m512i v2 = _mm512_shuffle_i32x4(u[8 + e], u[12 + e], 0x44),
                      v3 = _mm512_shuffle_i32x4(u[8 + e], u[12 + e], 0xEE);
        r[e] = _mm512_shuffle_i32x4(v0, v2, 0x88);
        r[4 + e] = _mm512_shuffle_i32x4(v0, v2, 0xDD);
        r[8 + e] = _mm512_shuffle_i32x4(v1, v3, 0x88);
        r[12 + e] = _mm512_shuffle_i32x4(v1, v3, 0xDD);
    }
}

} // namespace

// Pixels [0, count) of a row from samples `step` (1 or −1) apart; returns the pixels done
// (a multiple of eight), the rest being left to the plain loop.
template <typename T>
int64_t map_row_avx512(uint8_t* out, const T* source, int64_t count, int64_t step, const uint32_t* colours,
                       double minimum, double range) {
    if (step != 1 && step != -1)
        return 0;
    const __m512d low = _mm512_set1_pd(minimum), span = _mm512_set1_pd(range);
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i entry = entries8(load8(source + i * step, step < 0), low, span);
        const __m256i colour = _mm256_i32gather_epi32(reinterpret_cast<const int*>(colours), entry, 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4), colour);
    }
    return i;
}

namespace {

// Sixteen output rows of 16 pixels, r[i] going to row i below `corner` (rows `pitch` bytes
// apart) or, with `upward`, to row 15 − i; streamed past the caches where asked.
inline void store_rows(uint8_t* corner, int64_t pitch, bool upward, bool stream, const __m512i r[16]) {
    if (stream) {
        for (int i = 0; i < 16; ++i)
            _mm512_stream_si512(reinterpret_cast<__m512i*>(corner + (upward ? 15 - i : i) * pitch), r[i]);
    } else {
        for (int i = 0; i < 16; ++i)
            _mm512_storeu_si512(corner + (upward ? 15 - i : i) * pitch, r[i]);
    }
}

// One block from the colours looked up one by one (a gather per line): r[c] holds line c's
// sixteen colours, then the block is turned.
template <typename T>
inline void block_by_gathers(const T* start, int64_t per_column, uint8_t* corner, int64_t pitch, bool upward,
                             bool stream, const uint32_t* colours, const uint32_t* by_value, __m512d low,
                             __m512d span) {
    __m512i r[16];
    for (int c = 0; c < 16; ++c)
        r[c] = colours16(start + c * per_column, colours, by_value, low, span);
    transpose16(r);
    store_rows(corner, pitch, upward, stream, r);
}

// The colour table as three planes of 256 bytes (red, green, blue; alpha is always 255).
struct colour_planes {
    alignas(64) uint8_t plane[3][256];
};

// The sixteen entries of a line as bytes, in the 128-bit lane `Lane` of `index` (the lane is a
// constant of the instruction, which only an optimising gcc folds from a loop's counter).
template <int Lane, typename T>
inline __m512i with_line_entries(__m512i index, const T* line, __m512d low, __m512d span) {
    const __m512i entry = _mm512_inserti64x4(_mm512_castsi256_si512(entries8(load8(line, false), low, span)),
                                             entries8(load8(line + 8, false), low, span), 1);
    return _mm512_inserti32x4(index, _mm512_cvtepi32_epi8(entry), Lane);
}

// One block of samples wider than two bytes with the colours looked up by byte permutes
// (AVX-512 VBMI), sixteen pixels per instruction where a gather takes one at a time.
// Four lines at a time: their sixteen entries each as bytes, one line per 128-bit lane;
// each component looked up in its plane; the components interleaved into pixels, so that
// x[g][q] holds, in lane L, samples 4q … 4q + 3 of line 4g + L. Each q then gives four
// output rows: a 4 × 4 turn within the lanes of x[0 … 3][q], and a fixed permute that puts
// line 4g + L at element 4g + L.
template <typename T>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi"))) void
block_by_permutes(const T* start, int64_t per_column, uint8_t* corner, int64_t pitch, bool upward, bool stream,
                  const colour_planes& planes, __m512d low, __m512d span) {
    __m512i table[3][4];
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 4; ++k)
            table[p][k] = _mm512_load_si512(planes.plane[p] + 64 * ptrdiff_t(k));
    const __m512i alpha = _mm512_set1_epi8(char(0xff));
    __m512i x[4][4];
    for (int g = 0; g < 4; ++g) {
        const T* const lines = start + 4 * int64_t(g) * per_column;
        __m512i index = _mm512_setzero_si512();
        index = with_line_entries<0>(index, lines, low, span);
        index = with_line_entries<1>(index, lines + per_column, low, span);
        index = with_line_entries<2>(index, lines + 2 * per_column, low, span);
        index = with_line_entries<3>(index, lines + 3 * per_column, low, span);
        const __mmask64 high = _mm512_movepi8_mask(index); // entries 128 … 255
        __m512i c[3];
        for (int p = 0; p < 3; ++p)
            c[p] = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(table[p][0], index, table[p][1]),
                                          _mm512_permutex2var_epi8(table[p][2], index, table[p][3]));
        const __m512i rg_low = _mm512_unpacklo_epi8(c[0], c[1]), rg_high = _mm512_unpackhi_epi8(c[0], c[1]);
        const __m512i ba_low = _mm512_unpacklo_epi8(c[2], alpha), ba_high = _mm512_unpackhi_epi8(c[2], alpha);
        x[g][0] = _mm512_unpacklo_epi16(rg_low, ba_low);
        x[g][1] = _mm512_unpackhi_epi16(rg_low, ba_low);
        x[g][2] = _mm512_unpacklo_epi16(rg_high, ba_high);
        x[g][3] = _mm512_unpackhi_epi16(rg_high, ba_high);
    }
    const __m512i lines_in_order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m512i r[16];
    for (int q = 0; q < 4; ++q) {
        const __m512i t0 = _mm512_unpacklo_epi32(x[0][q], x[1][q]), t1 = _mm512_unpackhi_epi32(x[0][q], x[1][q]);
        const __m512i t2 = _mm512_unpacklo_epi32(x[2][q], x[3][q]), t3 = _mm512_unpackhi_epi32(x[2][q], x[3][q]);
        r[4 * size_t(q)] = _mm512_permutexvar_epi32(lines_in_order, _mm512_unpacklo_epi64(t0, t2));
        r[4 * q + 1] = _mm512_permutexvar_epi32(lines_in_order, _mm512_unpackhi_epi64(t0, t2));
        r[4 * q + 2] = _mm512_permutexvar_epi32(lines_in_order, _mm512_unpacklo_epi64(t1, t3));
        r[4 * q + 3] = _mm512_permutexvar_epi32(lines_in_order, _mm512_unpackhi_epi64(t1, t3));
    }
    store_rows(corner, pitch, upward, stream, r);
}

bool byte_permutes_allowed = true;

} // namespace

// Blocks of sixteen rows by sixteen columns of a turned image (see walk_turned_blocks). Each
// line's sixteen samples are read in one go and mapped together, and the block is turned in
// registers, so that every cache line of a line is read whole and each output row gets 64
// bytes at once (written past the caches with `stream`, where they start cache lines).
template <typename T>
void fill_turned_avx512(uint8_t* out, int64_t pitch, const T* source, int64_t per_row, int64_t per_column, int64_t rows,
                        int64_t columns, const uint32_t* colours, const uint32_t* by_value, double minimum,
                        double range, bool stream) {
    const __m512d low = _mm512_set1_pd(minimum), span = _mm512_set1_pd(range);
    stream = stream && pitch % 16 == 0 && reinterpret_cast<uintptr_t>(out) % 64 == 0;
    constexpr bool wide = sizeof(T) > 2;
    const bool permutes = wide && byte_permutes_allowed && cpu_fill::byte_permutes_supported();
    colour_planes planes;
    if (permutes)
        for (int k = 0; k < 256; ++k)
            for (int p = 0; p < 3; ++p)
                planes.plane[p][k] = uint8_t(colours[k] >> (8 * p));
    walk_turned_blocks(
        out, pitch, source, per_row, per_column, rows, columns, true, [&](const T* start, uint8_t* corner) {
            if (permutes)
                block_by_permutes(start, per_column, corner, pitch * 4, per_row < 0, stream, planes, low, span);
            else
                block_by_gathers(start, per_column, corner, pitch * 4, per_row < 0, stream, colours, by_value, low,
                                 span);
        });
    // The streamed stores are ordered before whatever tells another thread the image is done.
    if (stream)
        _mm_sfence();
}

#define PELORIN_MAP_ROW(T)                                                                                             \
    template int64_t map_row_avx512<T>(uint8_t*, const T*, int64_t, int64_t, const uint32_t*, double, double);
PELORIN_MAP_ROW(uint32_t)
PELORIN_MAP_ROW(uint64_t)
PELORIN_MAP_ROW(int32_t)
PELORIN_MAP_ROW(int64_t)
PELORIN_MAP_ROW(float)
PELORIN_MAP_ROW(double)
#undef PELORIN_MAP_ROW

#define PELORIN_FILL_TURNED(T)                                                                                         \
    template void fill_turned_avx512<T>(uint8_t*, int64_t, const T*, int64_t, int64_t, int64_t, int64_t,               \
                                        const uint32_t*, const uint32_t*, double, double, bool);
PELORIN_FILL_TURNED(uint8_t)
PELORIN_FILL_TURNED(uint16_t)
PELORIN_FILL_TURNED(uint32_t)
PELORIN_FILL_TURNED(uint64_t)
PELORIN_FILL_TURNED(int8_t)
PELORIN_FILL_TURNED(int16_t)
PELORIN_FILL_TURNED(int32_t)
PELORIN_FILL_TURNED(int64_t)
PELORIN_FILL_TURNED(float)
PELORIN_FILL_TURNED(double)
#undef PELORIN_FILL_TURNED

} // namespace cpu_fill::detail

namespace cpu_fill {

bool byte_permutes_supported() {
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512vbmi");
    }();
    return supported;
}

void set_byte_permutes_allowed(bool allowed) {
    detail::byte_permutes_allowed = allowed;
}

bool byte_permutes_allowed() {
    return detail::byte_permutes_allowed;
}

} // namespace cpu_fill
