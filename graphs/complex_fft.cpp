// The host's complex FFT: a radix-4 decimation-in-frequency transform, depth first so that
// every block of the recursion is finished while it is still in the cache, then one
// bit-reversal permutation into natural order. A size with an odd power of two ends in
// radix-2 butterflies of two points.
//
// The twiddle factors come from the caller's cosine/sine table (complex_fft.h), built once per
// size: a stage of M points reads e^{2 pi i t/M} for 0 < t < M/8 from the table of 2M points
// (entry 4t), and the first stage of the largest size, which has no such table, takes the even
// t from its own table and the odd t as the normalised sum of their two neighbours (half-angle
// rule, with the table's 0.5 / cos(2 pi / M)). The remaining factors follow by symmetry and
// products, so the transform itself calls no trigonometric function.
#include "graphs/complex_fft.h"

#include <cmath>
#include <utility>

namespace {

constexpr double cos_45 = 0.70710678118654752440;

// e^{2 pi i t / M} for 0 < t < M/8, one stage's view of the table.
struct stage_twiddles {
    const double* table = nullptr; // the table of 2M points (direct) or of M points (half)
    bool half = false;
    int eighth = 0; // M / 8

    // (cos, sin) of the angle and of three times it.
    void at(int t, double& c, double& s, double& c3, double& s3) const {
        if (!half) {
            c = table[4 * t];
            s = table[4 * t + 1];
            c3 = table[4 * t + 2];
            s3 = -table[4 * t + 3];
            return;
        }
        if ((t & 1) == 0) {
            c = table[2 * t]; // t = 2k lies at entry 4k of the table of M points
            s = table[2 * t + 1];
            c3 = table[2 * t + 2];
            s3 = -table[2 * t + 3];
            return;
        }
        if (eighth == 2) { // 16 points: the table holds the 22.5 degree factor itself
            c = table[2];
            s = table[3];
        } else {
            double c0, s0, c1, s1;
            even(t - 1, c0, s0);
            even(t + 1, c1, s1);
            const double scale = table[2]; // 0.5 / cos(2 pi / M)
            c = (c0 + c1) * scale;
            s = (s0 + s1) * scale;
        }
        // cos 3x = 4 cos^3 x - 3 cos x, sin 3x = 3 sin x - 4 sin^3 x
        c3 = c * (4 * c * c - 3);
        s3 = s * (3 - 4 * s * s);
    }
    void even(int t, double& c, double& s) const {
        if (t == 0) {
            c = 1;
            s = 0;
        } else if (t == eighth) {
            c = s = cos_45;
        } else {
            c = table[2 * t];
            s = table[2 * t + 1];
        }
    }
};

// One radix-4 butterfly of a stage of M = 4q points at point t, w1 = e^{S 2 pi i t/M} given as
// (c, s) with the sign applied here. Outputs: sum at t, the r = 2 part at t + q, r = 1 at
// t + 2q, r = 3 at t + 3q (bit-reversed block order). `Unit`: the first butterfly of a stage,
// whose factors are all 1.
template <int S, bool Unit = false>
inline void butterfly4(double* a, int q, int t, double c, double s, double c3 = 1, double s3 = 0) {
    double* p0 = a + 2 * t;
    double* p1 = p0 + 2 * q;
    double* p2 = p1 + 2 * q;
    double* p3 = p2 + 2 * q;
    const double ar = p0[0] + p2[0], ai = p0[1] + p2[1];
    const double br = p0[0] - p2[0], bi = p0[1] - p2[1];
    const double cr = p1[0] + p3[0], ci = p1[1] + p3[1];
    const double dr = p1[0] - p3[0], di = p1[1] - p3[1];
    p0[0] = ar + cr;
    p0[1] = ai + ci;
    const double y2r = ar - cr, y2i = ai - ci;
    const double y1r = br - S * di, y1i = bi + S * dr;
    const double y3r = br + S * di, y3i = bi - S * dr;
    if constexpr (Unit) {
        p1[0] = y2r;
        p1[1] = y2i;
        p2[0] = y1r;
        p2[1] = y1i;
        p3[0] = y3r;
        p3[1] = y3i;
    } else {
        const double w1r = c, w1i = S * s;
        const double w2r = c * c - s * s, w2i = S * 2 * c * s;
        const double w3r = c3, w3i = S * s3;
        p1[0] = y2r * w2r - y2i * w2i;
        p1[1] = y2r * w2i + y2i * w2r;
        p2[0] = y1r * w1r - y1i * w1i;
        p2[1] = y1r * w1i + y1i * w1r;
        p3[0] = y3r * w3r - y3i * w3i;
        p3[1] = y3r * w3i + y3i * w3r;
    }
}

struct table_t {
    const double* w;
    int nw; // entries the table holds: sizes up to 2 nw points
};

stage_twiddles twiddles_for(const table_t& table, int M) {
    stage_twiddles tw;
    tw.eighth = M / 8;
    if (M <= table.nw) {
        tw.table = table.w + (table.nw - M); // the table of 2M points
    } else {
        tw.table = table.w + (table.nw - M / 2); // the table of M points (M = 2 nw)
        tw.half = true;
    }
    return tw;
}

template <int S> void radix4_stage(double* a, int M, const table_t& table) {
    const int q = M / 4;
    butterfly4<S, true>(a, q, 0, 1, 0);
    if (M < 8)
        return;
    const int eighth = M / 8;
    if (eighth > 1) {
        const stage_twiddles tw = twiddles_for(table, M);
        for (int u = 1; u < eighth; ++u) {
            double c, s, c3, s3;
            tw.at(u, c, s, c3, s3);
            butterfly4<S>(a, q, u, c, s, c3, s3);
            // The angle's complement: cosine and sine swap; at three times it both change sign.
            butterfly4<S>(a, q, q - u, s, c, -s3, -c3);
        }
    }
    butterfly4<S>(a, q, eighth, cos_45, cos_45, -cos_45, cos_45); // 45 and 135 degrees
}

inline void butterfly2(double* a) {
    const double r = a[0] - a[2], i = a[1] - a[3];
    a[0] += a[2];
    a[1] += a[3];
    a[2] = r;
    a[3] = i;
}

template <int S> void transform(double* a, int M, const table_t& table) {
    if (M == 2) {
        butterfly2(a);
        return;
    }
    radix4_stage<S>(a, M, table);
    const int q = M / 4;
    if (q == 1)
        return;
    if (q == 2) {
        for (int k = 0; k < 4; ++k)
            butterfly2(a + 4 * k);
        return;
    }
    for (int k = 0; k < 4; ++k)
        transform<S>(a + 2 * k * q, q, table);
}

// Natural order from the bit-reversed order of the stages.
void bit_reverse(double* a, int n) {
    for (int i = 0, j = 0; i < n; ++i) {
        if (i < j) {
            std::swap(a[2 * i], a[2 * j]);
            std::swap(a[2 * i + 1], a[2 * j + 1]);
        }
        int bit = n >> 1;
        while (bit && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

} // namespace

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
    const int n = L / 2;
    if (n < 2)
        return;
    const table_t table{w, nw};
    if (isgn >= 0)
        transform<+1>(a, n, table);
    else
        transform<-1>(a, n, table);
    bit_reverse(a, n);
}
