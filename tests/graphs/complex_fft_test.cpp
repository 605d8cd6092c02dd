// The host's complex FFT against its definition (a direct DFT sum) and against FFTW, across
// every size from 1 to 2^20 points, both signs; the table rules (ip[0], reuse, rebuild).
#include "graphs/complex_fft.h"
#include "graphs/complex_fft_stages.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace {

using cd = std::complex<double>;

// Runs complex_fft in place on arrays that work_t owns and compares the spectrum with references
// computed separately. For n points, a holds 2n doubles, real and imaginary parts in turn, while
// ip and w hold the tables the transform builds; n = 1024 gives 2048, 34 and 512 elements. Tests
// fill points with set(), call run() and read bins with at(). The tables stay in the object
// between runs, so a later run can reuse them. A positive isgn means a positive exponent, and
// neither direction scales its result.
struct work_t {
    std::vector<double> a;
    std::vector<int32_t> ip;
    std::vector<double> w;
    explicit work_t(size_t n)
        : a(2 * n), ip(size_t(std::ceil(std::sqrt(double(n)) + 2))), w(std::max<size_t>(n / 2, 1)) {}
    cd at(size_t k) const { return {a[2 * k], a[2 * k + 1]}; }
    void set(size_t k, cd v) {
        a[2 * k] = v.real();
        a[2 * k + 1] = v.imag();
    }
    // The length passed counts doubles, not points: 8 points are passed as 16.
    void run(int isgn) { complex_fft(int(a.size()), isgn, a.data(), ip.data(), w.data()); }
};

// Both parts lie in [-1, 1). The fixed seed makes a failure repeatable.
std::vector<cd> random_points(size_t n, unsigned seed) {
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<cd> x(n);
    for (cd& v : x)
        v = {d(g), d(g)};
    return x;
}

// Takes n x n steps, so it suits small sizes only. Sums in long double keep the reference's own
// rounding well below the tolerance where that type is wider than double.
std::vector<cd> direct_dft(const std::vector<cd>& x, int isgn) {
    const size_t n = x.size();
    const long double sign = isgn >= 0 ? 1 : -1;
    // The N roots of unity, each from its own angle, so the reference keeps full precision.
    std::vector<std::complex<long double>> root(n);
    for (size_t m = 0; m < n; ++m)
        root[m] = std::polar(1.0L, sign * 2 * std::numbers::pi_v<long double> * (long double)m / (long double)n);
    std::vector<cd> X(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<long double> sum = 0;
        // The roots repeat every n steps, so the index is reduced: for n = 8, j = 3 and k = 5, 15
        // becomes 7.
        for (size_t j = 0; j < n; ++j)
            sum += std::complex<long double>(x[j]) * root[(j * k) % n];
        X[k] = cd(sum);
    }
    return X;
}

std::vector<cd> fftw_dft(const std::vector<cd>& x, int isgn) {
    const int n = int(x.size());
    // The plan works in place on this copy, leaving the caller's points unchanged.
    std::vector<cd> X(x);
    fftw_complex* data = reinterpret_cast<fftw_complex*>(X.data());
    // FFTW_ESTIMATE plans without touching the array; a measuring plan would overwrite the points
    // already in it. FFTW_BACKWARD is the positive exponent and is unscaled too, so the results
    // compare directly.
    fftw_plan plan = fftw_plan_dft_1d(n, data, data, isgn >= 0 ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    return X;
}

double largest(const std::vector<cd>& X) {
    double m = 0;
    for (const cd& v : X)
        m = std::max(m, std::abs(v));
    return m;
}

// The largest difference relative to the largest bin of the expected spectrum.
double relative_error(const work_t& got, const std::vector<cd>& expected) {
    // Only as many bins as expected holds are read, so the work arrays may be larger than the
    // transform. At least one expected bin must be nonzero, because the largest one is the
    // divisor.
    double e = 0;
    for (size_t k = 0; k < expected.size(); ++k)
        e = std::max(e, std::abs(got.at(k) - expected[k]));
    return e / largest(expected);
}

TEST(ComplexFft, OneAndTwoPoints) {
    work_t one(1);
    one.set(0, {3, -2});
    one.run(-1);
    EXPECT_EQ(one.at(0), cd(3, -2));
    // Two points give a sum and a difference, (1+2i) + (5-7i) = 6-5i and (1+2i) - (5-7i) = -4+9i,
    // with either sign. Small integers are exact in double, so equality is the right test.
    for (const int isgn : {-1, 1}) {
        work_t two(2);
        two.set(0, {1, 2});
        two.set(1, {5, -7});
        two.run(isgn);
        EXPECT_EQ(two.at(0), cd(6, -5));
        EXPECT_EQ(two.at(1), cd(-4, 9));
    }
}

TEST(ComplexFft, FourPointsPutTheOddDifferenceIntoBinOneOrThreeBySign) {
    // x1 - x3 = 2 - 5i; with isgn +1 bin 1 holds (x0 - x2) + i (x1 - x3), bin 3 the other sign.
    const std::vector<cd> x{{1, 0}, {3, -4}, {-2, 1}, {1, 1}};
    // Here x0 - x2 = 3 - i, and i (2 - 5i) = 5 + 2i. The plus-i bin is thus 8 + i and its partner
    // -2 - 3i; changing the sign swaps bins 1 and 3.
    const cd even_difference = x[0] - x[2], odd_difference = x[1] - x[3];
    for (const int isgn : {1, -1}) {
        work_t f(4);
        for (size_t j = 0; j < 4; ++j)
            f.set(j, x[j]);
        f.run(isgn);
        const size_t plus_i_bin = isgn > 0 ? 1 : 3;
        EXPECT_EQ(f.at(plus_i_bin), even_difference + cd(0, 1) * odd_difference) << isgn;
        EXPECT_EQ(f.at(4 - plus_i_bin), even_difference - cd(0, 1) * odd_difference) << isgn;
        EXPECT_EQ(f.at(0), x[0] + x[1] + x[2] + x[3]);
        EXPECT_EQ(f.at(2), x[0] - x[1] + x[2] - x[3]);
    }
}

TEST(ComplexFft, ImpulseAndComplexExponential) {
    for (const size_t n : {8u, 64u, 1024u, 4096u}) {
        work_t impulse(n);
        impulse.set(0, 1);
        impulse.run(-1);
        // An impulse at point 0 meets only the factor 1, so each bin is exactly 1.
        for (size_t k = 0; k < n; ++k)
            ASSERT_EQ(impulse.at(k), cd(1, 0)) << n << " bin " << k;

        for (const int isgn : {-1, 1}) {
            work_t tone(n);
            // The tone turns three times over the n points; reducing 3j modulo n keeps the angle
            // within one turn.
            for (size_t j = 0; j < n; ++j)
                tone.set(j, std::polar(1.0, 2 * std::numbers::pi * double((3 * j) % n) / double(n)));
            tone.run(isgn);
            // The forward sign cancels the tone's turning at bin 3. The other sign adds to it and
            // cancels at n - 3, which is bin 5 for n = 8. All n terms then add up to n, so the
            // tolerance grows with n as well.
            const size_t peak = isgn < 0 ? 3 : n - 3;
            for (size_t k = 0; k < n; ++k)
                ASSERT_NEAR(std::abs(tone.at(k) - cd(k == peak ? double(n) : 0.0, 0)), 0, 1e-9 * double(n))
                    << n << " isgn " << isgn << " bin " << k;
        }
    }
}

TEST(ComplexFft, ForwardThenInverseGivesNTimesTheInput) {
    for (const size_t n : {16u, 512u, 2048u, 65536u}) {
        const auto x = random_points(n, unsigned(n));
        work_t f(n);
        for (size_t j = 0; j < n; ++j)
            f.set(j, x[j]);
        f.run(-1);
        // Works on the spectrum the first run left in place, which is why the comparison divides
        // by n.
        f.run(+1);
        double e = 0;
        for (size_t j = 0; j < n; ++j)
            e = std::max(e, std::abs(f.at(j) / double(n) - x[j]));
        EXPECT_LT(e, 1e-13) << n;
    }
}

// Every size and so every branch: the leaf sizes, the odd and even powers of two, the first
// stage's half-angle factors and the tables of every smaller size.
// The stages come in a baseline build and an AVX2 build; both are checked where the processor
// runs both.
struct stage_build_t {
    const char* name;
    bool avx2;
};
std::vector<stage_build_t> stage_builds() {
    // The baseline build is always listed; the AVX2 build joins it only where the processor can
    // run it.
    std::vector<stage_build_t> builds{{"baseline", false}};
    if (complex_fft_detail::have_avx2())
        builds.push_back({"AVX2", true});
    return builds;
}
struct avx2_allowed_again {
    // The switch outlives the test. Restoring it in a destructor also covers a baseline pass that
    // is left early.
    ~avx2_allowed_again() { complex_fft_detail::allow_avx2(true); }
};

TEST(ComplexFft, EverySizeAgreesWithTheDirectSumAndWithFftw) {
    const avx2_allowed_again restore;
    for (const stage_build_t& build : stage_builds())
        for (int bits = 0; bits <= 20; ++bits) {
            SCOPED_TRACE(build.name);
            complex_fft_detail::allow_avx2(build.avx2);
            const size_t n = size_t(1) << bits;
            const auto x = random_points(n, unsigned(bits) + 7);
            for (const int isgn : {-1, 1}) {
                // A new object per transform has zeroed tables, so each size, sign and build makes
                // its own instead of reading those of the run before.
                work_t f(n);
                for (size_t j = 0; j < n; ++j)
                    f.set(j, x[j]);
                f.run(isgn);
                EXPECT_LT(relative_error(f, fftw_dft(x, isgn)), 1e-12) << "N = 2^" << bits << " isgn " << isgn;
                // At 2^12 points the direct sum already takes about 16.8 million terms; at 2^20 it
                // would take about 10^12. Larger sizes rely on FFTW alone.
                if (bits <= 12) {
                    EXPECT_LT(relative_error(f, direct_dft(x, isgn)), 1e-12) << "N = 2^" << bits << " isgn " << isgn;
                }
            }
        }
}

TEST(ComplexFft, ATableServesSmallerSizesAndIsRebuiltForALargerOne) {
    work_t big(2048);
    const size_t ip_size = big.ip.size();
    const auto transform = [&](size_t n, unsigned seed) {
        const auto x = random_points(n, seed);
        // Clears what a larger transform left behind, as only the first n points are filled below.
        std::fill(big.a.begin(), big.a.end(), 0.0);
        for (size_t j = 0; j < n; ++j)
            big.set(j, x[j]);
        // Passes 2n rather than the array's full length, which lets one set of tables serve
        // several sizes.
        complex_fft(int(2 * n), -1, big.a.data(), big.ip.data(), big.w.data());
        return relative_error(big, fftw_dft(x, -1));
    };
    EXPECT_LT(transform(1024, 1), 1e-12);
    // ip[0] records the table's size, n / 2. A rebuild for 512 points would leave 256 here, so the
    // unchanged 512 in the loop below shows that the table was reused.
    EXPECT_EQ(big.ip[0], 512);
    EXPECT_EQ(big.ip[1], 1);
    const std::vector<double> table(big.w.begin(), big.w.begin() + 512);
    // A smaller size reads the table it finds.
    for (const size_t n : {512u, 256u, 64u, 16u, 8u}) {
        EXPECT_LT(transform(n, unsigned(n)), 1e-12) << n;
        EXPECT_EQ(big.ip[0], 512) << n;
    }
    // Exact equality: the smaller transforms may read the table but not write to it.
    EXPECT_EQ(std::vector<double>(big.w.begin(), big.w.begin() + 512), table);
    EXPECT_LT(transform(2048, 3), 1e-12);
    // 2048 points need 1024 entries, more than the 512 present, so the table is rebuilt; w was
    // sized for this from the start.
    EXPECT_EQ(big.ip[0], 1024);
    EXPECT_EQ(big.ip.size(), ip_size);
}

TEST(ComplexFft, TheTableHoldsTheCosinesAndSinesOfItsSize) {
    // 64 points: nw = 32, angle step pi / 64 over the main table.
    work_t f(64);
    f.run(-1);
    ASSERT_EQ(f.ip[0], 32);
    const double delta = std::numbers::pi / 64;
    EXPECT_EQ(f.w[0], 1.0);
    // Neighbouring doubles near 0.707 lie about 1.1e-16 apart, so this tolerance amounts to
    // equality.
    EXPECT_NEAR(f.w[1], std::cos(std::numbers::pi / 4), 1e-16);
    EXPECT_NEAR(f.w[2], 0.5 / std::cos(2 * delta), 1e-15);
    EXPECT_NEAR(f.w[3], 0.5 / std::cos(6 * delta), 1e-15);
    // From entry 4 on, the table holds groups of four: the cosine and sine of j delta, then the
    // cosine and negated sine of three times that angle. For j = 4 the angles are 11.25 and 33.75
    // degrees, giving about 0.981, 0.195, 0.831 and -0.556.
    for (int j = 4; j < 16; j += 4) {
        EXPECT_NEAR(f.w[size_t(j)], std::cos(j * delta), 1e-15);
        EXPECT_NEAR(f.w[size_t(j) + 1], std::sin(j * delta), 1e-15);
        EXPECT_NEAR(f.w[size_t(j) + 2], std::cos(3 * j * delta), 1e-15);
        EXPECT_NEAR(f.w[size_t(j) + 3], -std::sin(3 * j * delta), 1e-15);
    }
    // The 32-point table follows at nw - 2 x 8 = 16, the 16-point table at 24.
    EXPECT_EQ(f.w[16], 1.0);
    // Half the points double the angle step, so entry 4 of this table is cos(8 delta), the cosine
    // of 22.5 degrees, about 0.924.
    EXPECT_NEAR(f.w[20], std::cos(4 * 2 * delta), 1e-15);
    EXPECT_EQ(f.w[24], 1.0);
    // The step doubles again, to 4 delta. In this smallest table entries 2 and 3 are a plain
    // cosine and sine, not the halved reciprocals that the main table keeps there.
    EXPECT_NEAR(f.w[26], std::cos(2 * 4 * delta), 1e-15);
    EXPECT_NEAR(f.w[27], std::sin(2 * 4 * delta), 1e-15);
    // Bit-reversal block offsets.
    EXPECT_EQ(f.ip[2], 0);
    EXPECT_EQ(f.ip[3], 16);
}

} // namespace
