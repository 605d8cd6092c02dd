// The stages of the host's complex FFT on processors with AVX2 and FMA: two complex values per
// register, the same radix-4 decimation-in-frequency schedule and factors as the SSE2 stages in
// complex_fft.cpp (which also does the permutation into natural order). This file alone is
// compiled for those instructions; complex_fft.cpp calls it only when the processor has them.
// It includes nothing whose inline functions other files also compile: the linker could keep
// this file's AVX2 copy of such a function for all of them.
#include "graphs/complex_fft_stages.h"

#include <immintrin.h>

#include <cstddef>

namespace {

using complex_fft_detail::cos_22;
using complex_fft_detail::cos_45;
using complex_fft_detail::sin_22;

using v4 = __m256d;

inline v4 load(const double* p) {
    return _mm256_loadu_pd(p);
}
inline void store(double* p, v4 v) {
    _mm256_storeu_pd(p, v);
}
// Two complex factors (c0, s0, c1, s1) applied to two values.
inline v4 mul(v4 x, v4 w) {
    const v4 re = _mm256_movedup_pd(w);
    const v4 im = _mm256_permute_pd(w, 0xF);
    return _mm256_fmaddsub_pd(x, re, _mm256_mul_pd(_mm256_permute_pd(x, 0x5), im));
}
template <int S> inline v4 mul_i(v4 x) {
    const v4 sign = S > 0 ? _mm256_set_pd(0.0, -0.0, 0.0, -0.0) : _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    return _mm256_xor_pd(_mm256_permute_pd(x, 0x5), sign);
}
inline v4 pair(double c0, double s0, double c1, double s1) {
    return _mm256_set_pd(s1, c1, s0, c0);
}

struct quad {
    v4 y0, y2, y1, y3;
};
template <int S> inline quad butterfly(v4 x0, v4 x1, v4 x2, v4 x3) {
    const auto times_i = [](v4 x) { return mul_i<S>(x); };
    quad y;
    radix4(x0, x1, x2, x3, times_i, y.y0, y.y2, y.y1, y.y3);
    return y;
}

// Butterflies t and t + 1 of a stage of M = 4q points.
template <int S> inline void butterflies_at(double* a, size_t q, size_t t, v4 w1, v4 w2, v4 w3) {
    double* p0 = a + 2 * t;
    double* p1 = p0 + 2 * q;
    double* p2 = p1 + 2 * q;
    double* p3 = p2 + 2 * q;
    const quad y = butterfly<S>(load(p0), load(p1), load(p2), load(p3));
    store(p0, y.y0);
    store(p1, mul(y.y2, w2));
    store(p2, mul(y.y1, w1));
    store(p3, mul(y.y3, w3));
}

// The last 4-point butterflies of two blocks k and l, each held in two registers: transposed
// so that every register holds one point of both blocks, and back.
template <int S> inline void kernel4_two(v4& ak, v4& bk, v4& al, v4& bl) {
    const v4 x0 = _mm256_permute2f128_pd(ak, al, 0x20), x1 = _mm256_permute2f128_pd(ak, al, 0x31);
    const v4 x2 = _mm256_permute2f128_pd(bk, bl, 0x20), x3 = _mm256_permute2f128_pd(bk, bl, 0x31);
    const quad y = butterfly<S>(x0, x1, x2, x3);
    ak = _mm256_permute2f128_pd(y.y0, y.y2, 0x20);
    bk = _mm256_permute2f128_pd(y.y1, y.y3, 0x20);
    al = _mm256_permute2f128_pd(y.y0, y.y2, 0x31);
    bl = _mm256_permute2f128_pd(y.y1, y.y3, 0x31);
}

template <int S> inline void kernel16(double* a) {
    // e^{S 2 pi i k / 16}
    const double c1 = cos_22, s1 = S * sin_22, c2 = cos_45, s2 = S * cos_45, c3 = sin_22, s3 = S * cos_22;
    const double c6 = -cos_45, s6 = S * cos_45, c9 = -cos_22, s9 = -S * sin_22;
    const quad u = butterfly<S>(load(a), load(a + 8), load(a + 16), load(a + 24));      // t = 0, 1
    const quad v = butterfly<S>(load(a + 4), load(a + 12), load(a + 20), load(a + 28)); // t = 2, 3
    v4 q0a = u.y0, q0b = v.y0;
    v4 q1a = mul(u.y2, pair(1, 0, c2, s2)), q1b = mul(v.y2, pair(0, S, c6, s6));
    v4 q2a = mul(u.y1, pair(1, 0, c1, s1)), q2b = mul(v.y1, pair(c2, s2, c3, s3));
    v4 q3a = mul(u.y3, pair(1, 0, c3, s3)), q3b = mul(v.y3, pair(c6, s6, c9, s9));
    kernel4_two<S>(q0a, q0b, q1a, q1b);
    kernel4_two<S>(q2a, q2b, q3a, q3b);
    store(a, q0a);
    store(a + 4, q0b);
    store(a + 8, q1a);
    store(a + 12, q1b);
    store(a + 16, q2a);
    store(a + 20, q2b);
    store(a + 24, q3a);
    store(a + 28, q3b);
}

inline v4 radix2_in_lanes(v4 v) {
    const v4 swapped = _mm256_permute2f128_pd(v, v, 1);
    return _mm256_blend_pd(_mm256_add_pd(v, swapped), _mm256_sub_pd(swapped, v), 0xC);
}

template <int S> inline void kernel8(double* a) {
    const quad y = butterfly<S>(load(a), load(a + 4), load(a + 8), load(a + 12)); // t = 0, 1
    store(a, radix2_in_lanes(y.y0));
    store(a + 4, radix2_in_lanes(mul(y.y2, pair(1, 0, 0, S))));
    store(a + 8, radix2_in_lanes(mul(y.y1, pair(1, 0, cos_45, S * cos_45))));
    store(a + 12, radix2_in_lanes(mul(y.y3, pair(1, 0, -cos_45, S * cos_45))));
}

// The factors of one stage inside a block: w^t, w^2t, w^3t for 0 <= t < q, one array each.
struct stage_factors_t {
    const double* w1;
    const double* w2;
    const double* w3;
};

template <int S> void block_stage(double* a, size_t M, const stage_factors_t& f) {
    const size_t q = M / 4;
    for (size_t t = 0; t < q; t += 2)
        butterflies_at<S>(a, q, t, load(f.w1 + 2 * t), load(f.w2 + 2 * t), load(f.w3 + 2 * t));
}

struct block_t {
    stage_factors_t stage[8]; // by the stage's size: index log4(M)
    size_t block;
};

inline int log4_of(size_t M) {
    int k = 0;
    for (; M >= 4; M /= 4)
        ++k;
    return k;
}

template <int S> void transform_block(double* a, size_t M, const block_t& b) {
    if (M == 16) {
        kernel16<S>(a);
        return;
    }
    if (M == 8) {
        kernel8<S>(a);
        return;
    }
    block_stage<S>(a, M, b.stage[log4_of(M)]);
    const size_t q = M / 4;
    for (size_t k = 0; k < 4; ++k)
        transform_block<S>(a + 2 * k * q, q, b);
}

// A stage above the block size: its factors w^t come in chunks from the caller's source, the
// squares and cubes are formed here.
template <int S> void large_stage(double* a, size_t M, const complex_fft_detail::factor_source& source) {
    const size_t q = M / 4;
    constexpr size_t chunk = 64;
    alignas(32) double w1[2 * chunk];
    for (size_t t0 = 0; t0 < q; t0 += chunk) {
        source.fill(t0, chunk, w1);
        for (size_t k = 0; k < chunk; k += 2) {
            const v4 f1 = load(w1 + 2 * k);
            const v4 f2 = mul(f1, f1);
            butterflies_at<S>(a, q, t0 + k, f1, f2, mul(f1, f2));
        }
    }
}

template <int S> void transform(double* a, size_t M, const complex_fft_detail::stage_plan& plan, const block_t& b) {
    if (M <= b.block) {
        transform_block<S>(a, M, b);
        return;
    }
    large_stage<S>(a, M, plan.source(M));
    const size_t q = M / 4;
    for (size_t k = 0; k < 4; ++k)
        transform<S>(a + 2 * k * q, q, plan, b);
}

// Butterflies per t of every stage of a block (their factors are stored): the largest of the
// two block sizes the recursion reaches.
constexpr size_t stage_butterflies(size_t block) {
    size_t q = 0;
    for (size_t M = block; M > 16; M /= 4)
        q += M / 4;
    return q;
}
constexpr size_t block_butterflies = stage_butterflies(complex_fft_detail::block_points) >
                                             stage_butterflies(complex_fft_detail::block_points / 2)
                                         ? stage_butterflies(complex_fft_detail::block_points)
                                         : stage_butterflies(complex_fft_detail::block_points / 2);

template <int S> void run(double* a, size_t n, const complex_fft_detail::stage_plan& plan) {
    size_t block = n;
    while (block > complex_fft_detail::block_points)
        block /= 4;
    // The block's stage factors: the first stage's from the plan, every smaller stage's every
    // 4th of the one above.
    alignas(32) double storage[3 * 2 * block_butterflies];
    block_t b{};
    b.block = block;
    double* next = storage;
    const double* above[3] = {};
    size_t above_q = 0;
    for (size_t M = block; M > 16; M /= 4) {
        const size_t q = M / 4;
        double* w[3] = {next, next + 2 * q, next + 4 * q};
        if (M == block) {
            plan.block_factors(M, w[0], w[1], w[2]);
        } else {
            const size_t stride = above_q / q;
            for (int kind = 0; kind < 3; ++kind)
                for (size_t t = 0; t < q; ++t) {
                    w[kind][2 * t] = above[kind][2 * t * stride];
                    w[kind][2 * t + 1] = above[kind][2 * t * stride + 1];
                }
        }
        b.stage[log4_of(M)] = {w[0], w[1], w[2]};
        for (int kind = 0; kind < 3; ++kind)
            above[kind] = w[kind];
        above_q = q;
        next += 6 * q;
    }
    transform<S>(a, n, plan, b);
}

} // namespace

namespace complex_fft_detail {

void transform_avx2(int sign, double* a, size_t n, const stage_plan& plan) {
    if (sign > 0)
        run<+1>(a, n, plan);
    else
        run<-1>(a, n, plan);
}

} // namespace complex_fft_detail
