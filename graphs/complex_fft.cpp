// The host's complex FFT: a radix-4 decimation-in-frequency transform, depth first so that
// every block of the recursion is finished while it is still in the cache, with fixed kernels
// for the last 16 or 8 points, then one bit-reversal permutation into natural order.
//
// The stages come in two builds: here with each complex value in one SSE2 register, which every
// x86-64 processor has, and in complex_fft_avx2.cpp with two values per register for processors
// with AVX2 and FMA, chosen at run time.
//
// The twiddle factors come from the caller's cosine/sine table (complex_fft.h), built once per
// size: a stage of M points reads e^{2 pi i t/M} for 0 < t < M/8 from the table of 2M points
// (entry 4t, with the factor of 3t beside it); the first stage of the largest size, which has no
// such table, takes the even t from its own table and turns them by e^{2 pi i/M}, found halfway
// between 1 and e^{4 pi i/M} with the table's 0.5 / cos(2 pi / M). The other quadrant's factors
// follow by symmetry. Blocks of up to 1024 points compute their stages' factors once per
// transform; the stages above them read w^t in chunks and form its square and cube. The
// transform itself calls no trigonometric function and allocates nothing.
#include "graphs/complex_fft.h"

#include "graphs/complex_fft_stages.h"

#include <emmintrin.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <utility>

namespace complex_fft_detail {

factor_source stage_plan::source(size_t M) const {
    factor_source f{};
    f.M = M;
    f.sign = sign;
    f.half = M > nw;
    f.table = f.half ? w + (nw - M / 2) : w + (nw - M);
    if (f.half) {
        // Halfway between w^0 = 1 and w^2 (entry 4 of the table of M >= 32 points), scaled by
        // 0.5 / cos(2 pi / M) (entry 2).
        f.c1 = (1 + f.table[4]) * f.table[2];
        f.s1 = f.table[5] * f.table[2];
    }
    return f;
}

void factor_source::fill(size_t t0, size_t count, double* out) const {
    // The chunks of a stage lie wholly in the first octant (w^t from the table) or wholly past it
    // (the complement of w^(q - t): cosine and sine trade places), each starting with t = 0 or
    // t = M/8 in its place.
    const size_t q = M / 4, eighth = M / 8;
    const double S = sign;
    const auto put = [&](size_t k, double c, double s) {
        out[2 * k] = c;
        out[2 * k + 1] = S * s;
    };
    size_t k = 0;
    if (t0 == 0) {
        put(0, 1, 0);
        k = 1;
    } else if (t0 == eighth) {
        put(0, cos_45, cos_45);
        k = 1;
    }
    // cos and sin of 2 pi u / M for 0 < u < M/8 from a table of M points: an odd u is its even
    // neighbour turned by w^1.
    const auto from_half = [&](size_t u, double& c, double& s) {
        if ((u & 1) == 0) {
            c = table[2 * u];
            s = table[2 * u + 1];
        } else if (u == 1) {
            c = c1;
            s = s1;
        } else {
            const double c0 = table[2 * u - 2], s0 = table[2 * u - 1];
            c = c0 * c1 - s0 * s1;
            s = s0 * c1 + c0 * s1;
        }
    };
    double c, s;
    if (t0 < eighth) {
        if (!half)
            for (; k < count; ++k)
                put(k, table[4 * (t0 + k)], table[4 * (t0 + k) + 1]);
        else
            for (; k < count; ++k) {
                from_half(t0 + k, c, s);
                put(k, c, s);
            }
    } else {
        if (!half)
            for (; k < count; ++k)
                put(k, table[4 * (q - t0 - k) + 1], table[4 * (q - t0 - k)]);
        else
            for (; k < count; ++k) {
                from_half(q - t0 - k, c, s);
                put(k, s, c);
            }
    }
}

void stage_plan::block_factors(size_t M, double* w1, double* w2, double* w3) const {
    const size_t q = M / 4, eighth = M / 8;
    const double S = sign;
    const auto put = [&](size_t t, double c, double s, double c3, double s3) {
        const double c2 = c * c - s * s, s2 = 2 * c * s;
        const auto set = [](double* p, size_t i, double re, double im) {
            p[2 * i] = re;
            p[2 * i + 1] = im;
        };
        set(w1, t, c, S * s);
        set(w2, t, c2, S * s2);
        set(w3, t, c3, S * s3);
        if (t == 0)
            return;
        // At q - t cosine and sine trade places; at three times it both change sign.
        set(w1, q - t, s, S * c);
        set(w2, q - t, -c2, S * s2);
        set(w3, q - t, -s3, -S * c3);
    };
    put(0, 1, 0, 1, 0);
    const factor_source f = source(M);
    if (!f.half) {
        // Entry 4t holds cos x, sin x, cos 3x, -sin 3x.
        for (size_t t = 1; t < eighth; ++t)
            put(t, f.table[4 * t], f.table[4 * t + 1], f.table[4 * t + 2], -f.table[4 * t + 3]);
    } else {
        const double c31 = f.c1 * (4 * f.c1 * f.c1 - 3), s31 = f.s1 * (3 - 4 * f.s1 * f.s1);
        double c = 1, s = 0, c3 = 1, s3 = 0;
        for (size_t t = 1; t < eighth; ++t) {
            if (t & 1) {
                put(t, c * f.c1 - s * f.s1, s * f.c1 + c * f.s1, c3 * c31 - s3 * s31, s3 * c31 + c3 * s31);
            } else {
                c = f.table[2 * t];
                s = f.table[2 * t + 1];
                c3 = f.table[2 * t + 2];
                s3 = -f.table[2 * t + 3];
                put(t, c, s, c3, s3);
            }
        }
    }
    put(eighth, cos_45, cos_45, -cos_45, cos_45);
}

} // namespace complex_fft_detail

namespace {

using complex_fft_detail::block_points;
using complex_fft_detail::stage_plan;

using complex_fft_detail::cos_22;
using complex_fft_detail::cos_45;
using complex_fft_detail::sin_22;

using v2 = __m128d;

inline v2 load(const double* p) {
    return _mm_loadu_pd(p);
}
inline void store(double* p, v2 v) {
    _mm_storeu_pd(p, v);
}
inline v2 swapped(v2 x) {
    return _mm_shuffle_pd(x, x, 1);
}
// A complex factor c + i s ready for products: (c, c) and (-s, s).
struct factor {
    v2 re, im;
};
inline factor split(v2 w) {
    return {_mm_unpacklo_pd(w, w), _mm_xor_pd(_mm_unpackhi_pd(w, w), _mm_set_pd(0.0, -0.0))};
}
inline factor complex(double c, double s) {
    return {_mm_set1_pd(c), _mm_set_pd(s, -s)};
}
inline v2 mul(v2 x, const factor& w) {
    return _mm_add_pd(_mm_mul_pd(x, w.re), _mm_mul_pd(swapped(x), w.im));
}
// x times the complex factor w = (c, s).
inline v2 mul(v2 x, v2 w) {
    return mul(x, split(w));
}
// x times S i.
template <int S> inline v2 mul_i(v2 x) {
    const v2 sign = S > 0 ? _mm_set_pd(0.0, -0.0) : _mm_set_pd(-0.0, 0.0);
    return _mm_xor_pd(swapped(x), sign);
}

struct quad {
    v2 y0, y2, y1, y3;
};
template <int S> inline quad butterfly(v2 x0, v2 x1, v2 x2, v2 x3) {
    const auto times_i = [](v2 x) { return mul_i<S>(x); };
    quad y;
    radix4(x0, x1, x2, x3, times_i, y.y0, y.y2, y.y1, y.y3);
    return y;
}

// Butterfly t of a stage of M = 4q points, with the factors w^t, w^2t, w^3t or without factors.
template <int S> inline quad butterfly_of(const double* p, size_t q) {
    return butterfly<S>(load(p), load(p + 2 * q), load(p + 4 * q), load(p + 6 * q));
}
template <int S>
inline void butterfly_at(double* a, size_t q, size_t t, const factor& w1, const factor& w2, const factor& w3) {
    double* p = a + 2 * t;
    const quad y = butterfly_of<S>(p, q);
    store(p, y.y0);
    store(p + 2 * q, mul(y.y2, w2));
    store(p + 4 * q, mul(y.y1, w1));
    store(p + 6 * q, mul(y.y3, w3));
}
template <int S> inline void unit_butterfly_at(double* a, size_t q, size_t t) {
    double* p = a + 2 * t;
    const quad y = butterfly_of<S>(p, q);
    store(p, y.y0);
    store(p + 2 * q, y.y2);
    store(p + 4 * q, y.y1);
    store(p + 6 * q, y.y3);
}

// The last points of the recursion, with constant factors.
inline void kernel2(double* a) {
    const v2 x0 = load(a), x1 = load(a + 2);
    store(a, _mm_add_pd(x0, x1));
    store(a + 2, _mm_sub_pd(x0, x1));
}
template <int S> inline void kernel4(double* a) {
    unit_butterfly_at<S>(a, 1, 0);
}
template <int S> inline void kernel8(double* a) {
    unit_butterfly_at<S>(a, 2, 0);
    butterfly_at<S>(a, 2, 1, complex(cos_45, S * cos_45), complex(0, S), complex(-cos_45, S * cos_45));
    for (int k = 0; k < 4; ++k)
        kernel2(a + 4 * ptrdiff_t(k));
}
template <int S> inline void kernel16(double* a) {
    unit_butterfly_at<S>(a, 4, 0);
    butterfly_at<S>(a, 4, 1, complex(cos_22, S * sin_22), complex(cos_45, S * cos_45), complex(sin_22, S * cos_22));
    butterfly_at<S>(a, 4, 2, complex(cos_45, S * cos_45), complex(0, S), complex(-cos_45, S * cos_45));
    butterfly_at<S>(a, 4, 3, complex(sin_22, S * cos_22), complex(-cos_45, S * cos_45), complex(-cos_22, -S * sin_22));
    for (int k = 0; k < 4; ++k)
        kernel4<S>(a + 8 * ptrdiff_t(k));
}

// The factors w^t, w^2t, w^3t of a block's first stage, three per t; a stage of M points inside
// the block reads every (block / M)-th t.
struct block_t {
    const factor* f;
    size_t block;
};

template <int S> void block_stage(double* a, size_t M, const block_t& b) {
    const size_t q = M / 4, stride = 3 * (b.block / M);
    unit_butterfly_at<S>(a, q, 0);
    for (size_t t = 1; t < q; ++t) {
        const factor* f = b.f + t * stride;
        butterfly_at<S>(a, q, t, f[0], f[1], f[2]);
    }
}

template <int S> void transform_block(double* a, size_t M, const block_t& b) {
    switch (M) {
    case 2: kernel2(a); return;
    case 4: kernel4<S>(a); return;
    case 8: kernel8<S>(a); return;
    case 16: kernel16<S>(a); return;
    default: break;
    }
    block_stage<S>(a, M, b);
    const size_t q = M / 4;
    for (size_t k = 0; k < 4; ++k)
        transform_block<S>(a + 2 * k * q, q, b);
}

// A stage above the block size: w^t in chunks, its square and cube formed here.
template <int S> void large_stage(double* a, size_t M, const stage_plan& plan) {
    const complex_fft_detail::factor_source source = plan.source(M);
    const size_t q = M / 4;
    constexpr size_t chunk = 64;
    alignas(16) double w1[2 * chunk];
    for (size_t t0 = 0; t0 < q; t0 += chunk) {
        source.fill(t0, chunk, w1);
        for (size_t k = 0; k < chunk; ++k) {
            const v2 f1 = load(w1 + 2 * k);
            const v2 f2 = mul(f1, f1);
            butterfly_at<S>(a, q, t0 + k, split(f1), split(f2), split(mul(f1, f2)));
        }
    }
}

template <int S> void transform(double* a, size_t M, const stage_plan& plan, const block_t& b) {
    if (M <= b.block) {
        transform_block<S>(a, M, b);
        return;
    }
    large_stage<S>(a, M, plan);
    const size_t q = M / 4;
    for (size_t k = 0; k < 4; ++k)
        transform<S>(a + 2 * k * q, q, plan, b);
}

template <int S> void run(double* a, size_t n, const stage_plan& plan) {
    // The block size the recursion reaches: n / 4^k, at most block_points.
    size_t block = n;
    while (block > block_points)
        block /= 4;
    alignas(16) double w[3 * 2 * (block_points / 4)];
    factor factors[3 * (block_points / 4)];
    if (block > 16) {
        const size_t q = block / 4;
        plan.block_factors(block, w, w + 2 * q, w + 4 * q);
        for (size_t t = 0; t < q; ++t)
            for (size_t kind = 0; kind < 3; ++kind)
                factors[3 * t + kind] = split(load(w + 2 * (kind * q + t)));
    }
    transform<S>(a, n, plan, block_t{factors, block});
}

inline unsigned reversed(unsigned x, int bits) {
    unsigned r = 0;
    for (int i = 0; i < bits; ++i, x >>= 1)
        r = (r << 1) | (x & 1);
    return r;
}

inline void swap_points(double* a, size_t i, size_t j) {
    const v2 x = load(a + 2 * i), y = load(a + 2 * j);
    store(a + 2 * i, y);
    store(a + 2 * j, x);
}

// Natural order from the bit-reversed order of the stages, for n = 2^bits points. An index is
// (high h bits, middle bits m, low h bits); reversing it reverses and exchanges the high and
// low parts and reverses the middle, so tiles of 2^h x 2^h points (fixed m) trade places with
// the tile of the reversed m, and both stay in the cache while they do.
void bit_reverse(double* a, int bits) {
    constexpr int h = 3;
    constexpr unsigned T = 1u << h;
    constexpr unsigned r[T] = {0, 4, 2, 6, 1, 5, 3, 7};
    const size_t n = size_t(1) << bits;
    if (bits < 2 * h) {
        for (size_t i = 0; i < n; ++i) {
            const size_t j = reversed(unsigned(i), bits);
            if (i < j)
                swap_points(a, i, j);
        }
        return;
    }
    const int middle_bits = bits - 2 * h;
    const size_t row = size_t(1) << (bits - h); // points between two values of the high part
    const unsigned tiles = 1u << middle_bits;
    for (unsigned m = 0; m < tiles; ++m) {
        const unsigned rm = reversed(m, middle_bits);
        if (rm < m)
            continue;
        const size_t base = size_t(m) * T, rbase = size_t(rm) * T;
        for (unsigned hi = 0; hi < T; ++hi)
            for (unsigned lo = 0; lo < T; ++lo) {
                const size_t i = base + hi * row + lo;
                const size_t j = rbase + r[lo] * row + r[hi];
                if (rm != m || i < j)
                    swap_points(a, i, j);
            }
    }
}

} // namespace

namespace {
std::atomic<bool> avx2_allowed{true};
} // namespace

bool complex_fft_detail::have_avx2() {
    static const bool present = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return present;
}

void complex_fft_detail::allow_avx2(bool allowed) {
    avx2_allowed = allowed;
}

void make_bit_reversal_table(int nw, int32_t* ip) {
    ip[2] = 0;
    ip[3] = 16;
    int m = 2;
    for (int r = nw; r > 32; r >>= 2) {
        const int m2 = 2 * m;
        const int q = 8 * m2;
        for (int j = m; j < m2; ++j) {
            const int p = 4 * ip[j];
            ip[m + j] = p;
            ip[m2 + j] = p + q;
        }
        m = m2;
    }
}

void make_twiddle_table(int nw, int32_t* ip, double* w) {
    ip[0] = nw;
    ip[1] = 1;
    if (nw <= 2)
        return;
    int nwh = nw / 2;
    const double delta = std::atan(1.0) / nwh;
    const double c45 = std::cos(delta * nwh);
    w[0] = 1;
    w[1] = c45;
    if (nwh == 4) {
        w[2] = std::cos(delta * 2);
        w[3] = std::sin(delta * 2);
    } else if (nwh > 4) {
        make_bit_reversal_table(nw, ip);
        w[2] = 0.5 / std::cos(delta * 2);
        w[3] = 0.5 / std::cos(delta * 6);
        for (int j = 4; j < nwh; j += 4) {
            w[j] = std::cos(delta * j);
            w[j + 1] = std::sin(delta * j);
            w[j + 2] = std::cos(3 * delta * j);
            w[j + 3] = -std::sin(3 * delta * j);
        }
    }
    // The tables of the smaller sizes, each half the one before, from its even entries.
    int nw0 = 0;
    while (nwh > 2) {
        const int nw1 = nw0 + nwh;
        nwh /= 2;
        w[nw1] = 1;
        w[nw1 + 1] = c45;
        if (nwh == 4) {
            w[nw1 + 2] = w[nw0 + 4];
            w[nw1 + 3] = w[nw0 + 5];
        } else if (nwh > 4) {
            w[nw1 + 2] = 0.5 / w[nw0 + 4];
            w[nw1 + 3] = 0.5 / w[nw0 + 6];
            for (int j = 4; j < nwh; j += 4) {
                w[nw1 + j] = w[nw0 + 2 * j];
                w[nw1 + j + 1] = w[nw0 + 2 * j + 1];
                w[nw1 + j + 2] = w[nw0 + 2 * j + 2];
                w[nw1 + j + 3] = w[nw0 + 2 * j + 3];
            }
        }
        nw0 = nw1;
    }
}

void complex_fft(int L, int isgn, double* a, int32_t* ip, double* w) {
    int nw = ip[0];
    if (L > 4 * nw) {
        nw = L / 4;
        make_twiddle_table(nw, ip, w);
    }
    const size_t n = size_t(L / 2);
    if (n < 2)
        return;
    const int sign = isgn >= 0 ? 1 : -1;
    const stage_plan plan{w, size_t(nw), sign};
    if (n >= 8 && avx2_allowed.load(std::memory_order_relaxed) && complex_fft_detail::have_avx2())
        complex_fft_detail::transform_avx2(sign, a, n, plan);
    else if (sign > 0)
        run<+1>(a, n, plan);
    else
        run<-1>(a, n, plan);
    int bits = 0;
    while ((size_t(1) << bits) < n)
        ++bits;
    bit_reverse(a, bits);
}
