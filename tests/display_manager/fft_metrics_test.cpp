// The spectral metrics of a record against a reference written here from the definitions: the
// volts table, the symmetric 4-term Blackman-Harris window, the unnormalised power spectrum (by a
// direct DFT, and by FFTW's complex transform for long records), the full-scale reference, the
// rate and bin width, the tone windows and the noise and spur scan, and every metric row.
#include "display_manager/fft_metrics.h"
#include "tests/display_manager/fft_metrics_test_support.h"

#include <fftw3.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <string>

namespace {

using namespace spectral_test;

// ---- The reference -----------------------------------------------------------------------

namespace ref {

constexpr double pi = 3.141592653589793;

// The normalised value of a stored code, by the volts table.
double decode(layout_data_type_t t, const uint8_t* p) {
    // The argument of get only picks the type: its bytes are overwritten from p by memcpy, which
    // needs no alignment. p must have as many readable bytes as that type has.
    const auto get = [&](auto x) {
        std::memcpy(&x, p, sizeof x);
        return x;
    };
    switch (t) {
    // Unsigned codes are offset binary: 128 reads 0 and 255 reads 1, while code 0 reads -128 /
    // 127, a little below -1. The signed cases below have the same scale without the offset.
    case layout_data_type_t::u8: return (double(get(uint8_t{})) - 128) / 127;
    case layout_data_type_t::u16: return (double(get(uint16_t{})) - 32768) / 32767;
    case layout_data_type_t::u32: return (double(get(uint32_t{})) - 2147483648.0) / 2147483647.0;
    // The 64-bit scale is 2^63 itself, because 2^63 - 1 has no exact double and would round to it
    // anyway.
    case layout_data_type_t::u64: return (double(get(uint64_t{})) - 9223372036854775808.0) / 9223372036854775808.0;
    case layout_data_type_t::s8: return double(get(int8_t{})) / 127;
    case layout_data_type_t::s16: return double(get(int16_t{})) / 32767;
    case layout_data_type_t::s32: return double(get(int32_t{})) / 2147483647.0;
    case layout_data_type_t::s64: return double(get(int64_t{})) / 9223372036854775808.0;
    case layout_data_type_t::float32: return double(get(float{}));
    default: return get(double{});
    }
}

// The volts the record holds once stored as the type.
std::vector<double> stored_volts(layout_data_type_t t, const std::vector<double>& volts) {
    std::vector<double> out;
    uint8_t bytes[8];
    for (const double v : volts) {
        // Dividing by 0.4, half of the 0.8 V span, gives the normalised value that store expects.
        // As u8, 0.1 V becomes 0.25, then 159.75, rounded to code 160, which reads back as 32 /
        // 127 x 0.4 = 0.1008 V. The reference thus carries the same rounding error as the record
        // under test, and the two can be compared far more closely than one code step.
        store(t, v / 0.4, bytes);
        out.push_back(decode(t, bytes) * 0.4);
    }
    return out;
}

// The divisor is n - 1, not n, so the first and the last sample get the same weight, 0.00006, and
// the middle of the window reaches 1. n must be at least 2, since one sample would divide zero by
// zero.
double w(size_t i, size_t n) {
    const double d = double(n - 1), x = double(i);
    return 0.35875 - 0.48829 * std::cos(2 * pi * x / d) + 0.14128 * std::cos(4 * pi * x / d) -
           0.01168 * std::cos(6 * pi * x / d);
}

// |X[k]|^2 of the windowed record, k < n / 2: a direct DFT for short records, FFTW's complex
// transform for long ones.
std::vector<double> spectrum(const std::vector<double>& x) {
    // The bin at half the rate is left out for even n, and an odd n rounds down: 1024 samples give
    // bins 0 to 511 and 1023 samples give bins 0 to 510.
    const size_t n = x.size(), m = n / 2;
    std::vector<double> p(m);
    // The direct sum costs n / 2 x n terms, about 2 million at 2048 samples but 134 million at
    // 16384. The short cases therefore never touch FFTW, and only longer records take the branch
    // below.
    if (n <= 2048) {
        for (size_t k = 0; k < m; ++k) {
            std::complex<double> s = 0;
            for (size_t i = 0; i < n; ++i)
                s += x[i] * w(i, n) * std::polar(1.0, -2 * pi * double(k) * double(i) / double(n));
            // std::norm is the squared magnitude, not the magnitude. Nothing is divided by n or by
            // the window's sum, so the levels only mean something relative to reference() for the
            // same n.
            p[k] = std::norm(s);
        }
        return p;
    }
    auto* in = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n));
    auto* out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n));
    // The plan is made before the input is filled. FFTW_ESTIMATE leaves the arrays alone, but a
    // measuring flag would overwrite them, so this order holds with either.
    fftw_plan plan = fftw_plan_dft_1d(int(n), in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    for (size_t i = 0; i < n; ++i) {
        in[i][0] = x[i] * w(i, n);
        in[i][1] = 0;
    }
    fftw_execute(plan);
    for (size_t k = 0; k < m; ++k)
        p[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    // The plan refers to both arrays, so it goes first. Memory from fftw_malloc must be returned
    // with fftw_free.
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return p;
}

// The 0 dBFS level is the highest bin of a sine with amplitude span / 2. Its 64 whole cycles put
// it on bin 64, which exists only when n is above 129. The peak is close to (span / 4 x sum of the
// window)^2: for 0.8 V and 1024 samples the window sums to about 367, which gives (0.2 x 367)^2,
// about 5390.
double reference(double span, size_t n) {
    std::vector<double> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = span / 2 * std::sin(2 * pi * 64 * double(i) / double(n));
    const std::vector<double> p = spectrum(s);
    return *std::max_element(p.begin(), p.end());
}

// An empty optional means that the row has no such column, which differs from a NaN or infinite
// result. expect_rows_match compares the presence of each as well as its number.
struct metric {
    std::optional<double> frequency, value;
};

// Every row from the record in volts, with rate and settings.
std::map<std::string, metric> metrics(const std::vector<double>& volts, double rate, int dc, int a, int b, int h) {
    const std::vector<double> p = spectrum(volts);
    const int m = int(p.size());
    // The span is fixed at 0.8 V, which matches the input range that system_of sets on every
    // channel.
    const double r = reference(0.8, volts.size());
    // The width comes from the number of bins, not from n. For 1023 samples it is rate / 1022.
    const double bw = rate / (2.0 * m);
    // A window that lies wholly outside the spectrum sums to 0. The lower clip is bin 0 and not
    // dc, so a tone's window may take in bins that the searches skip.
    const auto sum = [&](long lo, long hi) { // inclusive, clipped
        double s = 0;
        for (long j = std::max(lo, 0L); j <= std::min(hi, long(m) - 1); ++j)
            s += p[size_t(j)];
        return s;
    };
    int fb = 0;
    // Starting at -1 lets a bin of power 0 win, and the strict comparison keeps the lower bin on a
    // tie.
    double ppk = -1;
    for (int j = dc; j < m; ++j)
        if (p[size_t(j)] > ppk)
            ppk = p[size_t(j)], fb = j;
    // The fundamental has two measures: p1, the power of its whole window, serves the ratios to
    // harmonics and noise, while ppk, its highest bin alone, serves the full-scale and spur
    // levels.
    const double p1 = sum(fb - a, fb + a);
    std::vector<std::pair<int, int>> windows{{fb - a, fb + a}};
    std::map<std::string, metric> out;
    out["FUNDAMENTAL"] = {fb * bw, 10 * std::log10(ppk / r)};
    double hsum = 0;
    for (int k = 2; k <= h; ++k) {
        // The bin is an integer product and is not folded back at half the rate. A harmonic whose
        // window starts past the last bin sums to 0 and reads minus infinity dB.
        const int g = k * fb; // the harmonic of the fundamental's bin
        const double pk = sum(g - b, g + b);
        hsum += pk;
        windows.push_back({g - b, g + b});
        out["HARMONIC_" + std::to_string(k)] = {k * fb * bw, 10 * std::log10(pk / p1)};
    }
    double nsum = 0, smax = -1;
    int ncnt = 0, sbin = 0;
    for (int j = dc; j < m; ++j) {
        // A bin inside several windows is left out of the noise once, though its power enters each
        // tone's sum. With the fundamental at bin 12 and half-widths of 8, the windows 4 to 20 and
        // 16 to 32 share bins 16 to 20, which count in both p1 and the second harmonic.
        if (std::any_of(windows.begin(), windows.end(), [&](auto wd) { return wd.first <= j && j <= wd.second; }))
            continue;
        if (p[size_t(j)] > smax)
            smax = p[size_t(j)], sbin = j;
        nsum += p[size_t(j)];
        ++ncnt;
    }
    // The spur is set against the fundamental's peak bin, one bin against another, so SFDR is the
    // same figure with its sign turned.
    out["WORST_SPUR"] = {sbin * bw, 10 * std::log10(smax / ppk)};
    out["SFDR"] = {std::nullopt, -10 * std::log10(smax / ppk)};
    out["THD"] = {std::nullopt, 10 * std::log10(hsum / p1)};
    out["SNR"] = {std::nullopt, 10 * std::log10(p1 / nsum)};
    // The first term is the distance from the fundamental's peak up to full scale. A half-scale
    // tone thus reads an SNRFS about 6.02 dB above its SNR.
    out["SNRFS"] = {std::nullopt, 10 * std::log10(r / ppk) + 10 * std::log10(p1 / nsum)};
    out["SINAD"] = {std::nullopt, 10 * std::log10(p1 / (nsum + hsum))};
    out["ENOB"] = {std::nullopt, (10 * std::log10(p1 / (nsum + hsum)) - 1.76) / 6.02};
    // This is the mean over the bins that were counted, so the excluded windows neither lower it
    // nor get filled in.
    out["AVERAGE_NOISE"] = {std::nullopt, 10 * std::log10(nsum / ncnt / r)};
    // The bin width sits in the frequency column and its value stays empty, so tests read it
    // through frequency.
    out["BIN_WIDTH"] = {bw, std::nullopt};
    return out;
}

} // namespace ref

// ---- Helpers -----------------------------------------------------------------------------

spectral_result_t run(const frame_spec_t& s, const std::vector<double>& volts, spectral_settings_t settings = {}) {
    // The volts are normalised and coded into s.type on the way into the frame, so the metrics see
    // the quantised record. The plan starts out null, so each call makes its own and no state
    // passes between cases.
    const Frame frame(single_record(s, normalised(volts)));
    std::optional<spectral_record_t> r = take_spectral_record(frame, 1, 1, 0);
    EXPECT_TRUE(r.has_value());
    std::unique_ptr<spectrum_plan> plan;
    return compute_spectral_metrics(*r, settings, plan);
}

// A missing row and a row without a value both record a failure and return NaN. The failure is
// needed as well, because a test that expects NaN would otherwise accept a row that is not there.
double value_of(const spectral_result_t& r, const std::string& key) {
    const auto it = r.list.metrics.find(key);
    if (it == r.list.metrics.end() || !it->second.value)
        ADD_FAILURE() << key << " has no value";
    return it == r.list.metrics.end() ? NAN : it->second.value.value_or(NAN);
}

// NaN equals nothing, itself included, so it needs its own check. Infinity is compared exactly,
// sign included. The tolerance counts only for finite expectations, which is why the edge cases
// can pass 0.
void expect_same(double got, double want, double tolerance, const std::string& what) {
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
    } else if (std::isinf(want)) {
        EXPECT_EQ(got, want) << what;
    } else {
        EXPECT_NEAR(got, want, tolerance) << what;
    }
}

// Equal counts together with a lookup of every wanted key show that the key sets are the same. A
// failed ASSERT leaves only this function, and the calling test goes on.
void expect_rows_match(const spectral_result_t& got, const std::map<std::string, ref::metric>& want, double tol) {
    ASSERT_EQ(got.outcome, spectral_outcome_t::table);
    EXPECT_EQ(got.list.keys.size(), want.size());
    for (const auto& [key, m] : want) {
        const auto it = got.list.metrics.find(key);
        ASSERT_NE(it, got.list.metrics.end()) << key;
        EXPECT_EQ(it->second.frequency.has_value(), m.frequency.has_value()) << key;
        EXPECT_EQ(it->second.value.has_value(), m.value.has_value()) << key;
        if (m.frequency && it->second.frequency)
            expect_same(*it->second.frequency, *m.frequency, 1e-6, key + " frequency");
        if (m.value && it->second.value)
            expect_same(*it->second.value, *m.value, tol, key);
    }
}

// ---- Against the reference ---------------------------------------------------------------

struct reference_case {
    // The name becomes the suffix of the generated test's name, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    double cycles; // of the fundamental over the record
    layout_data_type_t type;
    size_t n;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the name in place of the
// raw bytes of the struct.
void PrintTo(const reference_case& c, std::ostream* os) {
    *os << c.name;
}

class AgainstReference : public ::testing::TestWithParam<reference_case> {};

// The harmonics lie 60 dB and about 69.5 dB below the 0.3 V fundamental, over 1 mV of noise. run()
// uses the default settings, while the reference gets 10, 8, 8 and 5 written out, so changing a
// default means changing these numbers too. The rate of 1e9 is the default internal clock of
// frame_spec_t.
TEST_P(AgainstReference, EveryRowAgreesWithin1e9Db) {
    const reference_case& c = GetParam();
    const std::vector<double> x =
        signal(c.n, {{c.cycles, 0.3, 0.4}, {2 * c.cycles, 0.3e-3, 1.0}, {3 * c.cycles, 0.1e-3, 2.0}}, 1e-3, 7);
    frame_spec_t s;
    s.n = int32_t(c.n);
    s.type = c.type;
    const spectral_result_t got = run(s, x);
    expect_rows_match(got, ref::metrics(ref::stored_volts(c.type, x), 1e9, 10, 8, 8, 5), 1e-9);
}

// Whole cycle counts put the tone on a bin, fractions spread it, and 50.5 falls midway between two
// bins. The lengths cover powers of two, 2000, an odd 1023, and 16384, the one case here whose
// reference goes through FFTW.
INSTANTIATE_TEST_SUITE_P(Signals, AgainstReference,
                         ::testing::Values(reference_case{"CoherentDouble", 37, layout_data_type_t::float64, 1024},
                                           reference_case{"NonCoherentDouble", 37.3, layout_data_type_t::float64, 1024},
                                           reference_case{"CoherentS16", 101, layout_data_type_t::s16, 2000},
                                           reference_case{"NonCoherentU8", 50.5, layout_data_type_t::u8, 1024},
                                           reference_case{"OddLengthFloat", 21.7, layout_data_type_t::float32, 1023},
                                           reference_case{"LongU16", 1234.4, layout_data_type_t::u16, 16384},
                                           reference_case{"U32", 12, layout_data_type_t::u32, 512},
                                           reference_case{"U64", 12, layout_data_type_t::u64, 512},
                                           reference_case{"S8", 12, layout_data_type_t::s8, 512},
                                           reference_case{"S32", 12, layout_data_type_t::s32, 512},
                                           reference_case{"S64", 12, layout_data_type_t::s64, 512}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpectralMetrics, U8S16AndFloatRenderingsAgreeWithinTheirQuantisation) {
    // Noise well above the 8-bit codes' step (0.8 V / 254 / sqrt(12) = 0.9 mV).
    const std::vector<double> x = signal(4096, {{301.3, 0.35}, {602.6, 11e-3}, {903.9, 3.5e-3}}, 4e-3, 3);
    std::map<layout_data_type_t, spectral_result_t> results;
    for (const auto t : {layout_data_type_t::u8, layout_data_type_t::s16, layout_data_type_t::float32}) {
        frame_spec_t s;
        s.n = 4096;
        s.type = t;
        results[t] = run(s, x);
    }
    const auto& f = results[layout_data_type_t::float32];
    // The u8 tolerance follows from the noise: 0.9 mV of rounding on top of 4 mV raises the noise
    // power by a factor of 1.05, about 0.22 dB, which stays inside 0.4 dB. The s16 step is 257
    // times or so finer and adds next to nothing.
    for (const auto& [type, tolerance] : std::vector<std::pair<layout_data_type_t, double>>{
             {layout_data_type_t::s16, 0.01}, {layout_data_type_t::u8, 0.4}})
        for (const char* key : {"FUNDAMENTAL", "HARMONIC_2", "HARMONIC_3", "THD", "SNR", "SINAD", "AVERAGE_NOISE"})
            EXPECT_NEAR(value_of(results[type], key), value_of(f, key), tolerance) << key << " type " << int(type);
}

// ---- Known answers -----------------------------------------------------------------------

std::string row(const spectral_result_t& r, const std::string& key) {
    return fmt::format("{:.2f}", value_of(r, key));
}

// The signal is the reference sine itself, 64 cycles at half the span, so the ratio of the peaks
// is 1. Its frequency is 64 x 1 GHz / 1024 = 62.5 MHz.
TEST(SpectralMetrics, AFullScaleSineAtBin64ReadsZeroDbfs) {
    frame_spec_t s; // 1024 samples, 0.8 V, 1 GHz
    const spectral_result_t r = run(s, signal(1024, {{64, 0.4}}));
    ASSERT_EQ(r.outcome, spectral_outcome_t::table);
    EXPECT_NEAR(value_of(r, "FUNDAMENTAL"), 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(*r.list.metrics.at("FUNDAMENTAL").frequency, 62.5e6);
    EXPECT_DOUBLE_EQ(*r.list.metrics.at("BIN_WIDTH").frequency, 976562.5);
}

// Half scale is 20 log10(0.2 / 0.4) = -6.02 dB. The harmonic powers are 1e-6 and 1e-7 of the
// fundamental, together 1.1e-6 or -59.59 dB. With no noise added SINAD is that figure with its
// sign turned, and ENOB is (59.59 - 1.76) / 6.02 = 9.61.
TEST(SpectralMetrics, AHalfScaleSineWithTwoHarmonicsReadsItsLevels) {
    frame_spec_t s;
    const double a = 0.2;
    const spectral_result_t r = run(s, signal(1024, {{100, a}, {200, a * 1e-3}, {300, a * std::pow(10, -3.5)}}));
    EXPECT_EQ(row(r, "FUNDAMENTAL"), "-6.02");
    EXPECT_EQ(row(r, "HARMONIC_2"), "-60.00");
    EXPECT_EQ(row(r, "HARMONIC_3"), "-70.00");
    EXPECT_EQ(row(r, "THD"), "-59.59");
    EXPECT_EQ(row(r, "SINAD"), "59.59");
    EXPECT_EQ(row(r, "ENOB"), "9.61");
}

TEST(SpectralMetrics, WhiteNoiseReadsItsDensityThroughTheWindowsNoiseBandwidth) {
    constexpr size_t n = 65536;
    const double sigma = 0.01, span = 0.8;
    double sw = 0, sw2 = 0;
    for (size_t i = 0; i < n; ++i)
        sw += ref::w(i, n), sw2 += ref::w(i, n) * ref::w(i, n);
    // White noise puts sigma^2 x sum(w^2) in a bin on average, and a full-scale sine peaks at
    // (span / 4 x sum(w))^2. Their ratio is 16 sigma^2 / span^2 x enbw / n, the value expected
    // below: 0.0025 x 2.004 / 65536, about -71.2 dBFS.
    const double enbw = double(n) * sw2 / (sw * sw);
    EXPECT_NEAR(enbw, 2.004, 0.002);
    frame_spec_t s;
    s.n = int32_t(n);
    const spectral_result_t r = run(s, signal(n, {}, sigma, 11));
    EXPECT_NEAR(value_of(r, "AVERAGE_NOISE"), 10 * std::log10(16 * sigma * sigma / (span * span) * enbw / double(n)),
                0.1);
}

// ---- Edge cases --------------------------------------------------------------------------

TEST(SpectralMetrics, EdgeCasesOfTheRecordAndTheSettings) {
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    // The settings in the blocks below are, in order, the first bin searched, the half-width of
    // the fundamental's window, the half-width of the harmonics' windows and the highest harmonic.
    frame_spec_t s;
    s.n = 256;
    const std::vector<double> tone = signal(256, {{20, 0.3}}, 1e-4, 5);
    {
        SCOPED_TRACE("every bin from DC up inside a tone window");
        // A half-width of 200 around bin 20 covers all 128 bins. Dividing by a noise power of 0
        // gives infinity, while the mean over no bins and the spur that was not found are NaN.
        const spectral_result_t r = run(s, tone, {0, 200, 8, 5});
        expect_same(value_of(r, "SNR"), inf, 0, "SNR");
        expect_same(value_of(r, "SNRFS"), inf, 0, "SNRFS");
        expect_same(value_of(r, "AVERAGE_NOISE"), nan, 0, "AVERAGE_NOISE");
        expect_same(value_of(r, "SFDR"), nan, 0, "SFDR");
        expect_same(value_of(r, "WORST_SPUR"), nan, 0, "WORST_SPUR");
    }
    {
        SCOPED_TRACE("maximum harmonics 1");
        // Without harmonics their power is 0, so THD is the logarithm of 0. Adding that 0 to the
        // noise changes nothing, so SINAD and SNR can be compared exactly.
        const spectral_result_t r = run(s, tone, {10, 8, 8, 1});
        EXPECT_EQ(std::count_if(r.list.keys.begin(), r.list.keys.end(),
                                [](const std::string& k) { return k.starts_with("HARMONIC_"); }),
                  0);
        expect_same(value_of(r, "THD"), -inf, 0, "THD");
        EXPECT_EQ(value_of(r, "SINAD"), value_of(r, "SNR"));
    }
    {
        SCOPED_TRACE("an all-zero record");
        // All bins tie at 0 and the lowest one searched wins, so the fundamental is reported at
        // bin 10 with a level of minus infinity.
        const spectral_result_t r = run(s, std::vector<double>(256, 0.0), {10, 8, 8, 5});
        expect_same(value_of(r, "FUNDAMENTAL"), -inf, 0, "FUNDAMENTAL");
        EXPECT_DOUBLE_EQ(*r.list.metrics.at("FUNDAMENTAL").frequency, 10 * 1e9 / 256);
    }
    {
        SCOPED_TRACE("DC at the number of bins");
        // 256 samples give bins 0 to 127, so a search from bin 128 has nothing to look at. The
        // level is NaN and the frequency stays 0.
        const spectral_result_t r = run(s, tone, {128, 8, 8, 5});
        expect_same(value_of(r, "FUNDAMENTAL"), nan, 0, "FUNDAMENTAL");
        expect_same(value_of(r, "SNRFS"), nan, 0, "SNRFS");
        EXPECT_DOUBLE_EQ(*r.list.metrics.at("FUNDAMENTAL").frequency, 0.0);
        expect_same(value_of(r, "AVERAGE_NOISE"), nan, 0, "no noise bin");
    }
    {
        SCOPED_TRACE("harmonics beyond the last bin are not folded back");
        // The windows of harmonics 2 and 3 are 72 to 88 and 112 to 128, so bin 96 belongs to
        // neither and can be the spur. Its level is 0.03 / 0.3, or -20 dB.
        const spectral_result_t r = run(s, signal(256, {{40, 0.3}, {96, 0.03}}, 0, 1));
        // H4 at bin 160 lies above the 128 bins; the tone at 256 - 160 = 96 is its alias.
        expect_same(value_of(r, "HARMONIC_4"), -inf, 0, "HARMONIC_4");
        EXPECT_NEAR(*r.list.metrics.at("WORST_SPUR").frequency, 96 * 1e9 / 256, 1e-3) << "the alias is a spur";
        EXPECT_NEAR(value_of(r, "WORST_SPUR"), -20, 0.1);
    }
    {
        SCOPED_TRACE("the worst spur excludes the measured harmonics");
        // Bin 70 sits in the gap between the windows of harmonics 3 and 4, 52 to 68 and 72 to 88.
        // Moving the tone by two bins or changing the half-width would make it part of a harmonic.
        const spectral_result_t r = run(s, signal(256, {{20, 0.3}, {40, 0.03}, {70, 0.003}}, 0, 1));
        EXPECT_NEAR(*r.list.metrics.at("WORST_SPUR").frequency, 70 * 1e9 / 256, 1e-3);
        EXPECT_NEAR(value_of(r, "SFDR"), 40, 0.1) << "not the 20 dB of the second harmonic";
    }
}

TEST(SpectralMetrics, OddLengthsHaveHalfTheBinsRoundedDownAndTheirOwnBinWidth) {
    for (const size_t n : {255u, 257u, 1023u}) {
        // The arguments of power_spectrum are the samples, the offset, the samples per record, the
        // number of records and the kind of output.
        EXPECT_EQ(power_spectrum(std::vector<double>(n, 0.1), 0, n, 1, 0).size(), (n - 1) / 2);
        frame_spec_t s;
        s.n = int32_t(n);
        const spectral_result_t r = run(s, signal(n, {{30, 0.2}}));
        // rate / (2 x (n - 1) / 2): the width of n - 1 samples, as measured.
        EXPECT_DOUBLE_EQ(*r.list.metrics.at("BIN_WIDTH").frequency, 1e9 / double(n - 1)) << n;
    }
}

TEST(SpectralMetrics, RateFromTheClockSettings) {
    struct clock_case {
        const char* name;
        int32_t type;
        uint64_t internal_hz, external_hz;
        uint32_t decimation;
        bool dual;
        double rate;
    };
    // Where both clocks are set they differ, so taking the wrong one shows in the rate. A
    // decimation of 0 divides by nothing, and dual edge doubles the rate: 1 GHz / 4 x 2 = 500 MHz.
    // With a clock of 0 the rate is the number of bins passed in, here 512, which gives 512 / (2 x
    // 512) = 0.5 Hz per bin.
    const clock_case cases[] = {
        {"internal", 1, 1'000'000'000, 5, 0, false, 1e9},
        {"internal with 10 MHz reference", 8, 500'000'000, 5, 1, false, 5e8},
        {"external 10 MHz reference is external", 7, 500'000'000, 250'000'000, 0, false, 2.5e8},
        {"external", 2, 500'000'000, 100'000'000, 0, false, 1e8},
        {"decimation 4 with dual edge", 1, 1'000'000'000, 0, 4, true, 5e8},
        {"clock 0 falls back to the bins", 2, 1'000'000'000, 0, 0, false, 512},
    };
    for (const clock_case& c : cases) {
        Clock_configuration clock;
        clock.clock_type = qvx::clock_source_t(c.type);
        clock.internal_clock_freq_hz = c.internal_hz;
        clock.external_clock_freq_hz = c.external_hz;
        clock.decimation = c.decimation;
        clock.dual_edge_sampling = c.dual;
        EXPECT_DOUBLE_EQ(spectrum_sample_rate(clock, 512), c.rate) << c.name;
    }
    frame_spec_t s;
    s.clock_type = 2;
    s.external_hz = 0;
    const spectral_result_t r = run(s, signal(1024, {{64, 0.4}}));
    EXPECT_DOUBLE_EQ(*r.list.metrics.at("BIN_WIDTH").frequency, 0.5) << "clock 0: 0.5 Hz per bin";
}

TEST(SpectralMetrics, AnalysisOfHandMadeSpectra) {
    {
        SCOPED_TRACE("ties go to the lower bin, for the fundamental and the spur");
        std::vector<double> p(64, 1.0);
        p[20] = p[30] = 9;
        p[50] = p[55] = 3;
        // 64 bins at a rate of 128 make each bin 1 Hz wide. The fundamental's window is 19 to 21,
        // so the equal peak at bin 30 stays outside it and is the spur until it is lowered.
        const spectrum_analysis_t a = analyse_spectrum(p, 128, 2, 1, 1, 1);
        EXPECT_EQ(a.tones.front().bin, 20);
        EXPECT_EQ(a.spur_bin, 30);
        p[30] = 1;
        EXPECT_EQ(analyse_spectrum(p, 128, 2, 1, 1, 1).spur_bin, 50);
    }
    {
        SCOPED_TRACE("windows clipped at both ends");
        std::vector<double> p(64);
        for (size_t j = 0; j < p.size(); ++j)
            p[j] = double(j + 1);
        p[2] = 1000; // the fundamental at bin 2 (the bin width is 1 Hz): its window reaches below 0
        const spectrum_analysis_t a = analyse_spectrum(p, 128, 0, 5, 10, 40);
        EXPECT_DOUBLE_EQ(a.tones[0].power, 1 + 2 + 1000 + 4 + 5 + 6 + 7 + 8);
        const tone_t& h29 = a.tones[28]; // harmonic k is tones[k - 1]; 29 at bin 58: window 48 ... 68
        EXPECT_EQ(h29.bin, 58);
        double expected = 0;
        for (int j = 48; j < 64; ++j)
            expected += p[size_t(j)];
        EXPECT_DOUBLE_EQ(h29.power, expected) << "only the bins that exist";
        EXPECT_EQ(a.tones[39].bin, 80);
        EXPECT_EQ(a.tones[39].power, 0.0) << "harmonic 40: window 70 ... 90, wholly above the last bin";
    }
    {
        SCOPED_TRACE("noise is not extrapolated over the excluded bins");
        std::vector<double> p(100, 2.0);
        p[40] = 50;
        const spectrum_analysis_t a = analyse_spectrum(p, 200, 10, 3, 2, 2); // H2 at 80
        // Of the 100 bins, 10 lie below the start of the search, 7 are in the fundamental's window
        // and 5 in that of the second harmonic. The 78 left hold 2.0 each, so the noise power is
        // 156 and not 200.
        EXPECT_EQ(a.noise_bins, 100 - 10 - 7 - 5);
        EXPECT_DOUBLE_EQ(a.noise_power, 2.0 * a.noise_bins);
    }
    EXPECT_TRUE(analyse_spectrum({}, 1, 0, 0, 0, 5).tones.empty());
}

// Harmonic k lies at k times the fundamental's bin for every bin width, also one that is not a
// binary fraction of the rate (a record of 12032 samples at 5 GS/s): the harmonic's frequency over
// the bin width, in floating point, can come out just below the whole bin and truncate to the bin
// below it.
TEST(SpectralMetrics, AHarmonicLiesAtItsMultipleOfTheFundamentalsBin) {
    struct row {
        double rate;
        int bins, fundamental;
    };
    for (const row& r :
         {row{5e9, 6016, 12}, row{5e9, 6016, 21}, row{5e9, 6016, 17}, row{3.2e9, 1500, 21}, row{5e9, 8192, 16}}) {
        SCOPED_TRACE(fmt::format("{} Hz, {} bins, the fundamental at bin {}", r.rate, r.bins, r.fundamental));
        // The floor is far below the weakest tone, 1e-5. If a harmonic were looked up one bin too
        // low, it would read 1e-9 and its true bin would swamp the noise sum, so both checks below
        // would fail.
        std::vector<double> p(size_t(r.bins), 1e-9);
        p[size_t(r.fundamental)] = 1;
        for (int k = 2; k <= 5; ++k)
            p[size_t(k * r.fundamental)] = std::pow(10.0, -k);
        // No leakage: each tone is its one bin.
        const spectrum_analysis_t a = analyse_spectrum(p, r.rate, 2, 0, 0, 5);
        ASSERT_EQ(a.tones.size(), 5u);
        for (int k = 2; k <= 5; ++k) {
            const tone_t& h = a.tones[size_t(k - 1)];
            EXPECT_EQ(h.bin, k * r.fundamental) << "harmonic " << k;
            EXPECT_DOUBLE_EQ(h.value, std::pow(10.0, -k)) << "harmonic " << k;
            EXPECT_DOUBLE_EQ(h.frequency, k * (r.fundamental * r.rate / (2.0 * r.bins)));
        }
        EXPECT_EQ(a.noise_bins, r.bins - 2 - 5) << "the harmonics' bins are not noise";
        EXPECT_NEAR(a.noise_power, 1e-9 * (r.bins - 2 - 5), 1e-15) << "the harmonics' bins are not noise";
    }
}

TEST(SpectralMetrics, PowerSpectrumOfSeveralRecordsKindsAndOffset) {
    const std::vector<double> a = signal(128, {{10, 0.3}}), b = signal(128, {{20, 0.1}});
    std::vector<double> both = a;
    both.insert(both.end(), b.begin(), b.end());
    const std::vector<double> pa = ref::spectrum(a), pb = ref::spectrum(b);
    // The two records lie end to end in one vector, and the result is the mean of their powers,
    // bin by bin. Kind 0 gives powers and kind 1, used below, gives magnitudes.
    const std::vector<double> mean = power_spectrum(both, 0, 128, 2, 0);
    ASSERT_EQ(mean.size(), 64u);
    for (size_t k = 0; k < 64; ++k)
        EXPECT_NEAR(mean[k], (pa[k] + pb[k]) / 2, 1e-9 * (1 + pa[k] + pb[k])) << k;
    const std::vector<double> magnitude = power_spectrum(a, 0, 128, 1, 1);
    for (size_t k = 0; k < 64; ++k)
        EXPECT_NEAR(magnitude[k], std::sqrt(pa[k]), 1e-9) << k;
    const std::vector<double> other_kind = power_spectrum(a, 0, 128, 1, 7);
    EXPECT_EQ(other_kind, std::vector<double>(64, 0.0)) << "another kind leaves every bin 0";
    // The offset is in the samples' unit and half of it is taken off.
    std::vector<double> shifted = a;
    for (double& v : shifted)
        v += 0.05;
    const std::vector<double> back = power_spectrum(shifted, 0.1, 128, 1, 0);
    for (size_t k = 0; k < 64; ++k)
        EXPECT_NEAR(back[k], pa[k], 1e-9) << k;
    // The count must be exactly n x r: too few samples are refused, and so are too many, such as
    // 256 for one record of 128 or 10 for three of 3. Records of length 0 or 1 with a matching
    // count are accepted and give no bins.
    for (const auto& [count, n, r] :
         std::vector<std::tuple<size_t, size_t, size_t>>{{100, 128, 1}, {256, 128, 1}, {10, 3, 3}}) {
        try {
            power_spectrum(std::vector<double>(count), 0, n, r, 0);
            ADD_FAILURE() << count << " samples for " << n << " x " << r;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid inputs for FFT");
        }
    }
    EXPECT_TRUE(power_spectrum({}, 0, 0, 1, 0).empty());
    EXPECT_TRUE(power_spectrum({1.0}, 0, 1, 1, 0).empty());
}

TEST(SpectralMetrics, TheFullScaleReferenceAndShortRecords) {
    // Dividing by the reference and taking off 1 makes the tolerance relative, which matters
    // because the level grows with the square of n.
    for (const size_t n : {256u, 1024u, 4096u})
        EXPECT_NEAR(fullscale_reference(0, 0.8, n) / ref::reference(0.8, n) - 1, 0, 1e-12) << n;
    EXPECT_NEAR(fullscale_reference(1, 0.8, 1024) / ref::reference(0.8, 1024) - 1, 0, 1e-12) << "kind 1 squared";
    EXPECT_EQ(fullscale_reference(2, 0.8, 1024), 0.0);
    // At 128 samples the 64-cycle sine is zero at every sample, up to rounding: the reference
    // loses its meaning and every dBFS value with it.
    EXPECT_LT(fullscale_reference(0, 0.8, 128), 1e-20);
    frame_spec_t s;
    s.n = 128;
    // The tone's own peak is ordinary, roughly 47 in these units. Divided by a reference below
    // 1e-20 it reads more than 200 dB, so the large figure comes from the reference alone.
    const spectral_result_t r = run(s, signal(128, {{20, 0.3}}));
    EXPECT_GT(value_of(r, "FUNDAMENTAL"), 150.0);
}

TEST(SpectralMetrics, RecordsAreReadFromTheirOwnBufferAndChannel) {
    // Two buffers of one record each, channels A and B: record 1 is the second buffer's.
    frame_spec_t s;
    s.channels = {1, 2};
    s.n = 1024;
    s.type = layout_data_type_t::s16;
    const auto sine = [](double cycles, double a) { return normalised(signal(1024, {{cycles, a}})); };
    const Frame frame(buffers_of(s, {{{sine(30, 0.1)}, {sine(40, 0.2)}}, {{sine(50, 0.3)}, {sine(60, 0.35)}}}));
    ASSERT_EQ(frame.record_count(), 2u);
    // Each channel and record has its own cycle count and amplitude, so reading the wrong buffer
    // or channel changes the frequency as well as the level. The expected level is relative to 0.4
    // V: 0.1 V gives -12.04 dBFS.
    const struct {
        uint32_t channel, record;
        double bin, volts;
    } cases[] = {{1, 0, 30, 0.1}, {2, 0, 40, 0.2}, {1, 1, 50, 0.3}, {2, 1, 60, 0.35}};
    for (const auto& c : cases) {
        std::optional<spectral_record_t> r = take_spectral_record(frame, c.channel, 1, c.record);
        ASSERT_TRUE(r);
        std::unique_ptr<spectrum_plan> plan;
        const spectral_result_t m = compute_spectral_metrics(*r, {}, plan);
        EXPECT_DOUBLE_EQ(*m.list.metrics.at("FUNDAMENTAL").frequency, c.bin * 1e9 / 1024);
        EXPECT_NEAR(*m.list.metrics.at("FUNDAMENTAL").value, 20 * std::log10(c.volts / 0.4), 1e-3);
    }
    // The failures come in three forms: an unknown channel and a record past the end throw
    // different exceptions, while a frame without data returns an empty optional.
    EXPECT_THROW(take_spectral_record(frame, 3, 1, 0), std::out_of_range) << "no settings for channel 3";
    EXPECT_THROW(take_spectral_record(frame, 1, 1, 2), std::runtime_error);
    EXPECT_FALSE(take_spectral_record(Frame(), 1, 1, 0));
}

TEST(SpectralMetrics, OutcomesWithoutATable) {
    std::unique_ptr<spectrum_plan> plan;
    spectral_record_t r;
    r.span = 0.8;
    // No samples at all and a single sample are told apart: the first counts as no signal, the
    // second has a sample but too few for even one bin.
    EXPECT_EQ(compute_spectral_metrics(r, {}, plan).outcome, spectral_outcome_t::no_signal);
    r.volts = {0.1};
    EXPECT_EQ(compute_spectral_metrics(r, {}, plan).outcome, spectral_outcome_t::fft_failed);
    // The plan of one length serves the next record of that length and is replaced for another.
    r.volts = signal(512, {{10, 0.2}});
    compute_spectral_metrics(r, {}, plan);
    // The pointer only observes the plan, which the unique_ptr owns. After the change of length it
    // may dangle, and the last check reads length() because a new plan could be given the same
    // address.
    const spectrum_plan* first = plan.get();
    compute_spectral_metrics(r, {}, plan);
    EXPECT_EQ(plan.get(), first);
    r.volts = signal(1024, {{10, 0.2}});
    compute_spectral_metrics(r, {}, plan);
    EXPECT_EQ(plan->length(), 1024u);
}

TEST(SpectralMetrics, TheRowsAndTheirUnits) {
    // The argument is the highest harmonic, so 3 adds two rows to the ten fixed ones. The order of
    // keys is compared too, and a new list must start with no values or frequencies.
    const metric_list_t list = make_metric_list(3);
    const std::vector<std::string> keys{"FUNDAMENTAL", "HARMONIC_2", "HARMONIC_3",    "WORST_SPUR",
                                        "SFDR",        "THD",        "SNR",           "SNRFS",
                                        "SINAD",       "ENOB",       "AVERAGE_NOISE", "BIN_WIDTH"};
    EXPECT_EQ(list.keys, keys);
    const std::map<std::string, std::pair<std::string, std::optional<std::string>>> rows{
        {"FUNDAMENTAL", {"Fundamental", "dBFS"}},
        {"HARMONIC_2", {"Harmonic 2", "dBc"}},
        {"HARMONIC_3", {"Harmonic 3", "dBc"}},
        {"WORST_SPUR", {"Worst spur", "dBc"}},
        {"SFDR", {"SFDR", "dBc"}},
        {"THD", {"THD", "dBc"}},
        {"SNR", {"SNR", "dB"}},
        {"SNRFS", {"SNRFS", "dBFS"}},
        {"SINAD", {"SINAD", "dB"}},
        {"ENOB", {"ENOB", std::nullopt}},
        {"AVERAGE_NOISE", {"Average noise", "dBFS"}},
        {"BIN_WIDTH", {"Bin width", std::nullopt}}};
    for (const auto& [key, want] : rows) {
        EXPECT_EQ(list.metrics.at(key).label, want.first) << key;
        EXPECT_EQ(list.metrics.at(key).unit, want.second) << key;
        EXPECT_FALSE(list.metrics.at(key).value) << key;
        EXPECT_FALSE(list.metrics.at(key).frequency) << key;
    }
}

} // namespace
