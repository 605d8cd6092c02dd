#pragma once
// What the two builds of the complex FFT's stages share (complex_fft.cpp for every x86-64
// processor, complex_fft_avx2.cpp for those with AVX2 and FMA): the block size below which the
// stages run on factors computed once per transform, and the factors themselves, read from the
// caller's cosine/sine table (complex_fft.h).

#include <cstddef>

namespace complex_fft_detail {

inline constexpr double cos_45 = 0.70710678118654752440;
inline constexpr double cos_22 = 0.92387953251128675613; // cos(pi / 8)
inline constexpr double sin_22 = 0.38268343236508977173; // sin(pi / 8)

// Blocks of at most this many points (16 KB) run on factors computed once per transform.
inline constexpr size_t block_points = 1024;

// The factors w^t = e^{sign 2 pi i t / M} of one stage of M >= 32 points, 0 <= t < M/4.
struct factor_source {
    const double* table; // the table of 2M points, or of M points for the largest size
    bool half;           // the table holds only the even t
    size_t M;
    int sign;
    double c1, s1; // w^1, for the odd t of a table of M points
    // Writes w^t for t0 <= t < t0 + count as (cos, sign x sin) pairs.
    void fill(size_t t0, size_t count, double* out) const;
};

struct stage_plan {
    const double* w; // the caller's table
    size_t nw;       // entries it holds: sizes up to 2 nw points
    int sign;
    factor_source source(size_t M) const;
    // w^t, w^2t and w^3t of every butterfly of a stage of M >= 32 points, as (cos, sign x sin)
    // pairs, one array each of M/4 pairs.
    void block_factors(size_t M, double* w1, double* w2, double* w3) const;
};

// Whether the processor has AVX2 and FMA.
bool have_avx2();
// The stages on two complex values per register; only called when have_avx2().
void transform_avx2(int sign, double* a, size_t n, const stage_plan& plan);
// complex_fft uses the AVX2 stages when the processor has them and they are allowed (the
// default); a test turns them off to check the baseline stages on such a processor.
void allow_avx2(bool allowed);

} // namespace complex_fft_detail

// The radix-4 butterfly, for each build's register type V (one or two complex values): y0 the
// sum, then the parts of r = 2, r = 1 and r = 3 before their factors (stored in that,
// bit-reversed, order). `times_i` multiplies by the transform's sign times i. In an unnamed
// namespace so that each build keeps its own copy, compiled for its own instructions.
namespace {
template <class V, class TimesI>
inline void radix4(V x0, V x1, V x2, V x3, TimesI times_i, V& y0, V& y2, V& y1, V& y3) {
    const V a = x0 + x2, b = x0 - x2;
    const V c = x1 + x3, d = times_i(x1 - x3);
    y0 = a + c;
    y2 = a - c;
    y1 = b + d;
    y3 = b - d;
}
} // namespace
