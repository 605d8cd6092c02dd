// The 2-D fill's rows of samples wider than two bytes for processors with AVX-512 F, BW, VL
// and DQ (this file is compiled with them, and called only when the processor has them):
// eight pixels at a time, with the arithmetic of the plain loop (convert, subtract, divide,
// hold to 0..1 with a NaN taking 1, scale, truncate) and a gather from the 256 colours.
// Nothing here uses the standard library's templates, so that no code built for AVX-512 can
// be shared with the plain build.
// The compiler's own intrinsics leave the unused lanes of their results undefined on
// purpose, which its flow analysis reports as uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cstdint>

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

} // namespace

// Pixels [0, count) of a row from samples `step` (1 or −1) apart; returns the pixels done
// (a multiple of eight), the rest being left to the plain loop.
template <typename T>
int64_t map_row_avx512(uint8_t* out, const T* source, int64_t count, int64_t step, const uint32_t* colours,
                       double minimum, double range) {
    if (step != 1 && step != -1)
        return 0;
    const __m512d low = _mm512_set1_pd(minimum), span = _mm512_set1_pd(range);
    const __m512d one = _mm512_set1_pd(1.0), zero = _mm512_setzero_pd(), scale = _mm512_set1_pd(255.0);
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m512d t = _mm512_div_pd(_mm512_sub_pd(load8(source + i * step, step < 0), low), span);
        t = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(t, one, _CMP_LT_OQ), one, t);   // not below 1 (or NaN): 1
        t = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(t, zero, _CMP_LT_OQ), t, zero); // below 0: 0
        const __m256i entry = _mm512_cvttpd_epi32(_mm512_mul_pd(t, scale));
        const __m256i colour = _mm256_i32gather_epi32(reinterpret_cast<const int*>(colours), entry, 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4), colour);
    }
    return i;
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

} // namespace cpu_fill::detail
