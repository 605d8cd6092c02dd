// The 2-D fill for processors with AVX2 but not AVX-512 (this file is compiled with AVX2, and
// called only when the processor has it): rows of samples wider than two bytes eight pixels
// at a time, and turned images in blocks read line by line and turned in registers. The
// arithmetic is the plain loop's (convert, subtract, divide, hold to 0..1 with a NaN taking
// 1, scale, truncate), so the pictures are the same bits. AVX2 converts no 64-bit integers
// and no unsigned ones: those within 2^51 of zero are put into the low bits of a double, the
// others are split into 32-bit halves converted exactly, whose sum is rounded once, as the
// plain loop's conversion rounds.
// Nothing here uses the standard library's templates, so that no code built for AVX2 can be
// shared with the plain build.
#if defined(__GNUC__) && !defined(__clang__) // a warning of GCC alone: clang knows no such name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "display/backends/cpu_image_fill_walk.h"

#include <immintrin.h>

#include <cstdint>

namespace cpu_fill::detail {

namespace {

// Four unsigned values below 2^52, one in each 64-bit element (32-bit ones in the low
// halves), as doubles (exactly: 2^52 + v is a double whose low bits are v).
inline __m256d fill2_u52(__m256i v) {
    const __m256i magic = _mm256_set1_epi64x(0x4330000000000000);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(v, magic)), _mm256_set1_pd(4503599627370496.0));
}

// The keys of four 8-byte integers: the values themselves (unsigned) or the values + 2^51
// (signed). The values within ±2^51 (signed) or below 2^52 (unsigned), as a digitiser's are,
// have keys below 2^52 (no bit of `fill2_beyond_key` set), and those convert exactly on their
// own: 2^52 + key is a double whose low bits are the key, and subtracting 2^52 (+ 2^51 for
// signed values) leaves the value. No shuffle is needed.
template <typename T> inline __m256i fill2_key(__m256i v) {
    if constexpr (T(-1) < T(0))
        return _mm256_add_epi64(v, _mm256_set1_epi64x(int64_t(1) << 51));
    else
        return v;
}
inline __m256i fill2_beyond_key() {
    return _mm256_set1_epi64x(int64_t(~uint64_t(0) << 52));
}
template <typename T> inline __m256d fill2_from_key(__m256i key) {
    const __m256d biased = _mm256_castsi256_pd(_mm256_or_si256(key, _mm256_set1_epi64x(0x4330000000000000)));
    return _mm256_sub_pd(biased, _mm256_set1_pd(T(-1) < T(0) ? 6755399441055744.0 : 4503599627370496.0));
}

// Four samples from source[0 … 3] as doubles, rounded as static_cast<double> rounds them.
template <typename T> inline __m256d fill2_load4(const T* source) {
    if constexpr (sizeof(T) == 8 && T(0.5) != T(0)) {
        return _mm256_loadu_pd(reinterpret_cast<const double*>(source));
    } else if constexpr (sizeof(T) == 4 && T(0.5) != T(0)) {
        return _mm256_cvtps_pd(_mm_loadu_ps(reinterpret_cast<const float*>(source)));
    } else if constexpr (sizeof(T) == 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
        const __m256i key = fill2_key<T>(v);
        if (_mm256_testz_si256(key, fill2_beyond_key()))
            return fill2_from_key<T>(key);
        // v = high × 2^32 + low: both parts are exact, their sum is rounded once. Signed
        // values are offset by 2^63 first, so that both halves are unsigned.
        if constexpr (T(-1) < T(0))
            v = _mm256_xor_si256(v, _mm256_set1_epi64x(int64_t(uint64_t(1) << 63)));
        __m256d high = fill2_u52(_mm256_srli_epi64(v, 32));
        if constexpr (T(-1) < T(0))
            high = _mm256_sub_pd(high, _mm256_set1_pd(2147483648.0));
        const __m256d low = fill2_u52(_mm256_and_si256(v, _mm256_set1_epi64x(0xffffffff)));
        return _mm256_add_pd(_mm256_mul_pd(high, _mm256_set1_pd(4294967296.0)), low);
    } else if constexpr (T(-1) < T(0)) {
        return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)));
    } else {
        // Offset into the signed range, converted, and the offset added back (all exact).
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)),
                                        _mm_set1_epi32(int32_t(0x80000000u)));
        return _mm256_add_pd(_mm256_cvtepi32_pd(v), _mm256_set1_pd(2147483648.0));
    }
}

// The colour-map entries of four values (the plain loop's arithmetic).
inline __m128i fill2_entries4(__m256d v, __m256d low, __m256d span) {
    __m256d t = _mm256_div_pd(_mm256_sub_pd(v, low), span);
    // minpd gives its second operand unless the first is below it, so not below 1 (or NaN)
    // takes 1; maxpd then gives 0 unless t is above it (−0 turns into +0: the same entry).
    t = _mm256_min_pd(t, _mm256_set1_pd(1.0));
    t = _mm256_max_pd(t, _mm256_setzero_pd());
    return _mm256_cvttpd_epi32(_mm256_mul_pd(t, _mm256_set1_pd(255.0)));
}

// The entries of the eight samples source[0 … 7], or with `reversed` source[0], source[−1],
// … source[−7].
template <typename T> inline __m256i fill2_entries8(const T* source, bool reversed, __m256d low, __m256d span) {
    if constexpr (sizeof(T) == 8 && T(0.5) == T(0))
        if (!reversed) {
            // Both groups of four checked at once.
            const __m256i first = fill2_key<T>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source)));
            const __m256i second = fill2_key<T>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4)));
            if (_mm256_testz_si256(_mm256_or_si256(first, second), fill2_beyond_key()))
                return _mm256_setr_m128i(fill2_entries4(fill2_from_key<T>(first), low, span),
                                         fill2_entries4(fill2_from_key<T>(second), low, span));
        }
    if (!reversed)
        return _mm256_setr_m128i(fill2_entries4(fill2_load4(source), low, span),
                                 fill2_entries4(fill2_load4(source + 4), low, span));
    const __m256d first = _mm256_permute4x64_pd(fill2_load4(source - 3), 0x1B);
    const __m256d second = _mm256_permute4x64_pd(fill2_load4(source - 7), 0x1B);
    return _mm256_setr_m128i(fill2_entries4(first, low, span), fill2_entries4(second, low, span));
}

// The colours of the eight samples source[0 … 7] of one or two bytes, from the table of every
// value (`by_value`, indexed by the value).
template <typename T> inline __m256i fill2_small_colours8(const T* source, const uint32_t* by_value) {
    __m256i index;
    if constexpr (sizeof(T) == 1) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source));
        index = T(-1) < T(0) ? _mm256_cvtepi8_epi32(v) : _mm256_cvtepu8_epi32(v);
    } else {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        index = T(-1) < T(0) ? _mm256_cvtepi16_epi32(v) : _mm256_cvtepu16_epi32(v);
    }
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(by_value), index, 4);
}

// Eight rows of eight 32-bit elements turned in place: r[i][j] becomes r[j][i].
inline void fill2_transpose8(__m256i r[8]) {
    __m256 t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_castsi256_ps(_mm256_unpacklo_epi32(r[i], r[i + 1]));
        t[i + 1] = _mm256_castsi256_ps(_mm256_unpackhi_epi32(r[i], r[i + 1]));
    }
    // u[4m + e], 128-bit lane L: rows 4m … 4m + 3 of column 4L + e.
    for (int m = 0; m < 8; m += 4) {
        u[m] = _mm256_shuffle_ps(t[m], t[m + 2], 0x44);
        u[m + 1] = _mm256_shuffle_ps(t[m], t[m + 2], 0xEE);
        u[m + 2] = _mm256_shuffle_ps(t[m + 1], t[m + 3], 0x44);
        u[m + 3] = _mm256_shuffle_ps(t[m + 1], t[m + 3], 0xEE);
    }
    for (int e = 0; e < 4; ++e) {
        r[e] = _mm256_castps_si256(_mm256_permute2f128_ps(u[e], u[4 + e], 0x20));
        r[4 + e] = _mm256_castps_si256(_mm256_permute2f128_ps(u[e], u[4 + e], 0x31));
    }
}

inline void fill2_store(uint8_t* at, __m256i v, bool stream) {
    if (stream)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(at), v);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
}

// One block of sixteen lines' sixteen samples wider than two bytes: the entries computed
// eight at a time, the colours read one by one (measured on 4096² images, the turned fill of
// U32 took 18 ms so against 24 ms with a gather per line: eight loads from the table cost less
// here than a gather of eight), each output row's pixels put together on the stack and stored
// as two vectors. Block row s (row 15 − s with `upward`) shows sample s of the lines.
// The cache lines of all sixteen lines are asked for first, so that their misses overlap
// (the arithmetic of one line would otherwise hold back the loads of the next ones):
// measured on 4096² images on one thread, 0.9–1.0 of the time without.
template <typename T>
inline void fill2_block_scalar(const T* start, int64_t per_column, uint8_t* corner, int64_t row_bytes, bool upward,
                               bool stream, const uint32_t* colours, __m256d low, __m256d span) {
    for (int c = 0; c < 16; ++c) {
        const char* const line = reinterpret_cast<const char*>(start + c * per_column);
        for (size_t b = 0; b < 16 * sizeof(T); b += 64)
            _mm_prefetch(line + b, _MM_HINT_T0);
        _mm_prefetch(line + 16 * sizeof(T) - 1, _MM_HINT_T0); // the samples may straddle one more line
    }
    alignas(32) int32_t entry[16][16]; // entry[line][sample]
    for (int c = 0; c < 16; ++c) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(entry[c]),
                           fill2_entries8(start + c * per_column, false, low, span));
        _mm256_store_si256(reinterpret_cast<__m256i*>(entry[c] + 8),
                           fill2_entries8(start + c * per_column + 8, false, low, span));
    }
    for (int s = 0; s < 16; ++s) {
        uint8_t* const row = corner + (upward ? 15 - s : s) * row_bytes;
        alignas(32) uint32_t pixels[16];
        for (int c = 0; c < 16; ++c)
            pixels[c] = colours[entry[c][s]];
        fill2_store(row, _mm256_load_si256(reinterpret_cast<const __m256i*>(pixels)), stream);
        fill2_store(row + 32, _mm256_load_si256(reinterpret_cast<const __m256i*>(pixels + 8)), stream);
    }
}

} // namespace

// Pixels [0, count) of a row from samples `step` (1 or −1) apart; returns the pixels done
// (a multiple of eight), the rest being left to the plain loop.
template <typename T>
int64_t map_row_avx2(uint8_t* out, const T* source, int64_t count, int64_t step, const uint32_t* colours,
                     double minimum, double range, bool stream) {
    if (step != 1 && step != -1)
        return 0;
    stream = stream && reinterpret_cast<uintptr_t>(out) % 32 == 0;
    const __m256d low = _mm256_set1_pd(minimum), span = _mm256_set1_pd(range);
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i entry = fill2_entries8(source + i * step, step < 0, low, span);
        const __m256i colour = _mm256_i32gather_epi32(reinterpret_cast<const int*>(colours), entry, 4);
        fill2_store(out + i * 4, colour, stream);
    }
    if (stream)
        _mm_sfence();
    return i;
}

// Blocks of sixteen rows by sixteen columns of a turned image (see walk_turned_blocks). Samples of one or two bytes:
// each block is four turns of eight lines' eight gathered colours. Wider samples: see fill2_block_scalar. Each output
// row of a block gets its 64 bytes in two stores one after the other (written past the caches with `stream`, where they
// start cache lines).
template <typename T>
void fill_turned_avx2(uint8_t* out, int64_t pitch, const T* source, int64_t per_row, int64_t per_column, int64_t rows,
                      int64_t columns, const uint32_t* colours, const uint32_t* by_value, double minimum, double range,
                      bool stream, uint8_t* stage) {
    const __m256d low = _mm256_set1_pd(minimum), span = _mm256_set1_pd(range);
    stream = stream && pitch % 16 == 0 && reinterpret_cast<uintptr_t>(out) % 64 == 0;
    const bool upward = per_row < 0;
    const int64_t row_bytes = pitch * 4;
    // Eight-byte samples written past the caches go through `stage` (rows of turned_stage_width
    // pixels, 64-byte aligned): eight columns of blocks are put together there, then each
    // output row gets its 512 bytes in one run. Measured on 4096² images on one thread, the
    // fill took 0.85–1.0 of the time it took writing each block's rows straight out (each
    // output row lies in a page of its own, and the rows of a band are many).
    if constexpr (sizeof(T) == 8)
        if (stage && stream && rows <= turned_stage_rows) {
            for (int64_t column = 0; column < columns; column += turned_stage_width) {
                const int64_t width = columns - column < turned_stage_width ? columns - column : turned_stage_width;
                walk_turned_blocks(stage, turned_stage_width, source + column * per_column, per_row, per_column, rows,
                                   width, false, [&](const T* start, uint8_t* corner) {
                                       fill2_block_scalar(start, per_column, corner, turned_stage_width * 4, upward,
                                                          false, colours, low, span);
                                   });
                for (int64_t r = 0; r < rows; ++r)
                    for (int64_t b = 0; b < width * 4; b += 32)
                        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + r * row_bytes + column * 4 + b),
                                            _mm256_load_si256(reinterpret_cast<const __m256i*>(
                                                stage + r * turned_stage_width * 4 + b)));
            }
            _mm_sfence();
            return;
        }
    // Without the walk's prefetch: here it cost more than it saved (the bands are long enough
    // for the processor's own prefetching to follow the lines).
    walk_turned_blocks(
        out, pitch, source, per_row, per_column, rows, columns, false, [&](const T* start, uint8_t* corner) {
            if constexpr (sizeof(T) > 2) {
                fill2_block_scalar(start, per_column, corner, row_bytes, upward, stream, colours, low, span);
            } else {
                // Samples 8h … 8h + 7 of the sixteen lines: block rows 8h … 8h + 7 (from the
                // bottom of the block up with `upward`), turned from the lines' colours.
                for (int h = 0; h < 2; ++h) {
                    __m256i left[8], right[8];
                    for (int c = 0; c < 8; ++c) {
                        left[c] = fill2_small_colours8(start + 8 * h + c * per_column, by_value);
                        right[c] = fill2_small_colours8(start + 8 * h + (8 + c) * per_column, by_value);
                    }
                    fill2_transpose8(left);
                    fill2_transpose8(right);
                    for (int i = 0; i < 8; ++i) {
                        const int64_t row = upward ? 15 - (8 * h + i) : 8 * h + i;
                        fill2_store(corner + row * row_bytes, left[i], stream);
                        fill2_store(corner + row * row_bytes + 32, right[i], stream);
                    }
                }
            }
        });
    // The streamed stores are ordered before whatever tells another thread the image is done.
    if (stream)
        _mm_sfence();
}

#define PELORIN_MAP_ROW_AVX2(T)                                                                                        \
    template int64_t map_row_avx2<T>(uint8_t*, const T*, int64_t, int64_t, const uint32_t*, double, double, bool);
PELORIN_MAP_ROW_AVX2(uint32_t)
PELORIN_MAP_ROW_AVX2(uint64_t)
PELORIN_MAP_ROW_AVX2(int32_t)
PELORIN_MAP_ROW_AVX2(int64_t)
PELORIN_MAP_ROW_AVX2(float)
PELORIN_MAP_ROW_AVX2(double)
#undef PELORIN_MAP_ROW_AVX2

#define PELORIN_FILL_TURNED_AVX2(T)                                                                                    \
    template void fill_turned_avx2<T>(uint8_t*, int64_t, const T*, int64_t, int64_t, int64_t, int64_t,                 \
                                      const uint32_t*, const uint32_t*, double, double, bool, uint8_t*);
PELORIN_FILL_TURNED_AVX2(uint8_t)
PELORIN_FILL_TURNED_AVX2(uint16_t)
PELORIN_FILL_TURNED_AVX2(uint32_t)
PELORIN_FILL_TURNED_AVX2(uint64_t)
PELORIN_FILL_TURNED_AVX2(int8_t)
PELORIN_FILL_TURNED_AVX2(int16_t)
PELORIN_FILL_TURNED_AVX2(int32_t)
PELORIN_FILL_TURNED_AVX2(int64_t)
PELORIN_FILL_TURNED_AVX2(float)
PELORIN_FILL_TURNED_AVX2(double)
#undef PELORIN_FILL_TURNED_AVX2

} // namespace cpu_fill::detail
