// The full-scale reference, the offsets of board and GPU spectra, the display forms of a
// spectrum computed here, and the emulated board library's window generator they use.
#include "board/qvx_error.h"
#include "board/typed_calls.h"
#include "graphs/dsp_scaling.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Fills just the first component and type; the other fields keep their defaults, so tests that
// need custom scaling, gain or offset set them on the returned copy.
Fft_configuration onboard(int32_t component, int32_t type) {
    Fft_configuration fft;
    fft.format.component_1 = component;
    fft.format.type_1 = type;
    return fft;
}

constexpr int32_t u8 = 1, u16 = 2, s8 = 5, s16 = 6, u32 = 3, s32 = 7, float_type = 9;
constexpr int32_t real = 1, imag = 2, log_c = 3, amp2 = 4, phase = 5, amp = 6;

// The expected numbers follow from the formulas: 4.342944622 x 12 = 52.1153 for 1e12, and 256
// times that for U16. With P = 2^40 on datapath 1, P / 256 = 2^32, whose natural log 22.18 times
// 1111.79 gives 24660.4.
TEST(FullScaleOffset, GpuAndBoardTables) {
    // GPU: -10 log10 P.
    EXPECT_DOUBLE_EQ(fft_output_offset(Acquisition_mode::gpu, nullptr, std::nullopt, 1e12), -120.0);
    // A bin at 100 dB against a full-scale power of 120 dB reads 20 dB below full scale.
    EXPECT_DOUBLE_EQ(100 + fft_output_offset(Acquisition_mode::gpu, nullptr, std::nullopt, 1e12), -20.0);
    // Datapath 3: -s log10 P, s = 10 / ln 10 in single precision, 256 times that for U16.
    const Fft_configuration s16_log = onboard(log_c, s16), u16_log = onboard(log_c, u16);
    EXPECT_DOUBLE_EQ(fft_output_offset(Acquisition_mode::fpga_fft, &s16_log, 3u, 1e12), -52.11533546447754);
    EXPECT_DOUBLE_EQ(fft_output_offset(Acquisition_mode::fpga_fft, &u16_log, 3u, 1e12), -13341.52587890625);
    EXPECT_EQ(onboard_log_gain(s16_log, false), 4.342944622039795f);
    EXPECT_EQ(onboard_log_gain(u16_log, false), 1111.7938232421875f);
    // No datapath counts as not datapath 1.
    EXPECT_DOUBLE_EQ(fft_output_offset(Acquisition_mode::fpga_fft, &u16_log, std::nullopt, 1e12), -13341.52587890625);
    // Datapath 1: -s ln(P / 256).
    EXPECT_DOUBLE_EQ(fft_output_offset(Acquisition_mode::fpga_fft, &u16_log, 1u, std::ldexp(1.0, 40)),
                     -24660.376126217103);
    // No on-board configuration in mode 1 is refused, never read.
    EXPECT_THROW(fft_output_offset(Acquisition_mode::fpga_fft, nullptr, 1u, 1e12), std::runtime_error);
}

TEST(FullScaleOffset, DatapathOneGains) {
    // The value equals 1111.7938 / 2^31, and U16 and S32 share it: here the type does not change
    // the gain.
    EXPECT_EQ(double(onboard_log_gain(onboard(amp2, u16), true)), 5.177193429517501e-07);
    EXPECT_EQ(double(onboard_log_gain(onboard(amp2, s32), true)), 5.177193429517501e-07);
    Fft_configuration custom = onboard(log_c, u16);
    custom.dp1_custom_scale_enable = true;
    custom.dp1_custom_scale = 2.5f;
    struct row {
        int32_t slice;
        float gain;
    };
    // Slices up to 7 leave the scale at 2.5, negative ones included; above 7 each step halves it,
    // so slice 9 gives 2.5 / 2^2 = 0.625.
    for (const row r : {row{9, 0.625f}, row{7, 2.5f}, row{3, 2.5f}, row{0, 2.5f}, row{-4, 2.5f}}) {
        custom.dp1_custom_slice = r.slice;
        EXPECT_EQ(onboard_log_gain(custom, true), r.gain) << r.slice;
    }
    // Float outputs: 10 / ln 10 whatever the scaling.
    Fft_configuration f = onboard(log_c, float_type);
    EXPECT_EQ(onboard_log_gain(f, true), 4.342944622039795f);
    // The same custom settings that gave 0.625 for U16 must leave a float output's gain alone.
    f.dp1_custom_scale_enable = true;
    f.dp1_custom_scale = 2.5f;
    f.dp1_custom_slice = 9;
    EXPECT_EQ(onboard_log_gain(f, true), 4.342944622039795f);
    // Custom gain and offset play no part.
    Fft_configuration g = onboard(log_c, u16);
    const double before = fft_output_offset(Acquisition_mode::fpga_fft, &g, 1u, 1e9);
    g.custom_gain_enable = true;
    g.custom_gain = 3;
    g.custom_offset = -7;
    EXPECT_EQ(fft_output_offset(Acquisition_mode::fpga_fft, &g, 1u, 1e9), before);
    // A slice far beyond what the board offers gives 0, not an overflow.
    Fft_configuration huge = custom;
    // The copy still has custom scaling enabled at 2.5, so halving it 4993 times underflows to
    // exactly 0.
    huge.dp1_custom_slice = 5000;
    EXPECT_EQ(onboard_log_gain(huge, true), 0.0f);
}

TEST(SpectrumForms, OctOutputCodes) {
    const double re = 3, im = -4; // S = 25
    struct row {
        std::set<int> codes;
        float value;
        bool decibel;
    };
    // S is re^2 + im^2. Code 1024 alone yields 0, but with 8 beside it the real part 3 comes out;
    // with 2 and 4 together, 2 wins and gives S. Code 512 gives sqrt(25) = 5, and an empty set or
    // the unlisted code 3 gives 0.
    const std::vector<row> rows{
        {{8, 1024}, 3.0f, false},
        {{1024}, 0.0f, false},
        {{2, 4}, 25.0f, false},
        {{4}, -4.0f, false},
        {{16}, -4.0f, false},
        {{512}, 5.0f, false},
        {{1}, 10.0f * std::log10(25.0f), true},
        {{}, 0.0f, false},
        {{3}, 0.0f, false},
    };
    for (const row& r : rows) {
        const spectrum_form_t form = oct_output_form(r.codes);
        // The label falls back to -1 because begin() of an empty set must not be dereferenced.
        EXPECT_EQ(form.value(re, im), r.value) << (r.codes.empty() ? -1 : *r.codes.begin());
        EXPECT_EQ(form.is_decibel(), r.decibel);
        // Only the decibel form is shifted by full scale; the linear forms have offset 0.
        EXPECT_EQ(form.offset(1e12), r.decibel ? -120.0 : 0.0);
    }
}

TEST(SpectrumForms, OnBoardComponents) {
    const double re = 48, im = -64; // S = 6400
    // Real and imaginary parts are divided by 16: 48 / 16 = 3 and -64 / 16 = -4. Phase returns im
    // unchanged, and amplitude is sqrt(6400) = 80 over 1024.
    EXPECT_EQ(onboard_form(onboard(real, s16), true).value(re, im), 3.0f);
    EXPECT_EQ(onboard_form(onboard(imag, s16), false).value(re, im), -4.0f);
    EXPECT_EQ(onboard_form(onboard(phase, s16), true).value(re, im), -64.0f);
    EXPECT_EQ(onboard_form(onboard(amp, s16), true).value(re, im), 80.0f / 1024.0f);
    // Log: g ln(S / 256) on datapath 1, g ln S elsewhere; the offset brings P to 0.
    const spectrum_form_t log_dp1 = onboard_form(onboard(log_c, u16), true);
    EXPECT_EQ(log_dp1.gain, 1111.7938232421875f);
    // 0.00390625 is 1 / 256, so the logarithm is ln 25 = 3.219 and the value about 3578.7.
    EXPECT_EQ(log_dp1.value(re, im), 1111.7938232421875f * std::log(6400.0f * 0.00390625f));
    // With P equal to S the two terms cancel. The tolerance covers single-precision rounding,
    // whose step near 3578 is about 2.4e-4.
    EXPECT_NEAR(log_dp1.value(re, im) + log_dp1.offset(6400.0), 0.0, 1e-3);
    const spectrum_form_t log_u8 = onboard_form(onboard(log_c, u8), true);
    EXPECT_EQ(log_u8.gain, 4.342944622039795f);
    const spectrum_form_t log_other = onboard_form(onboard(log_c, s16), false);
    EXPECT_EQ(log_other.gain, 4.342944622039795f);
    EXPECT_EQ(log_other.value(re, im), 4.342944622039795f * std::log(6400.0f));
    EXPECT_EQ(onboard_form(onboard(log_c, u16), false).gain, 1111.7938232421875f);
    EXPECT_EQ(onboard_form(onboard(log_c, float_type), true).gain, 4.342944622039795f);
    // Amp2: S / q, q = 2^(shift + 9 - bits) on datapath 1 with the built-in slice 38.
    struct row {
        int32_t type;
        float q;
    };
    // For U16 the exponent is 38 + 9 - 16 = 31, for the 8-bit types 39 and for the 32-bit types
    // 15. Float output has the fixed divisor 256. All are powers of two, so the quotients are
    // exact and can be compared with EXPECT_EQ.
    for (const row r : {row{u8, 0x1p39f}, row{s8, 0x1p39f}, row{u16, 0x1p31f}, row{s16, 0x1p31f}, row{u32, 0x1p15f},
                        row{s32, 0x1p15f}, row{float_type, 256.0f}}) {
        const spectrum_form_t f = onboard_form(onboard(amp2, r.type), true);
        EXPECT_EQ(f.divisor, r.q) << r.type;
        EXPECT_EQ(f.value(re, im), 6400.0f / r.q) << r.type;
    }
    EXPECT_EQ(onboard_form(onboard(amp2, u16), false).divisor, 1.0f);
    // An unknown component shows zeros; an unknown type is refused.
    EXPECT_EQ(onboard_form(onboard(9, u16), true).value(re, im), 0.0f);
    EXPECT_THROW(onboard_form(onboard(log_c, 11), true), std::runtime_error);
}

// The emulated board library's periodic windows, then zeros.
double window_definition(int code, double n, double W) {
    // Dividing by W, not W - 1, makes the window periodic: for W = 64, code 1 is 0 at n = 0 and 1
    // at n = 32, and the next 0 would fall at n = 64, outside the window.
    const double x = 2 * std::numbers::pi * n / W;
    switch (code) {
    case 0: return 1;
    case 1: return 0.5 - 0.5 * std::cos(x);
    case 2: return 0.54 - 0.46 * std::cos(x);
    case 3: return 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
    case 4: return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    case 5: return 1 - std::abs(2 * n / W - 1);
    }
    // NaN compares unequal to everything, so a code outside 0 to 5 fails a comparison instead of
    // passing unnoticed.
    return NAN;
}

TEST(WindowGenerator, EveryCodeThenZeroPadding) {
    for (int code = 0; code <= 5; ++code) {
        const std::vector<float> v = qvx::dsp_generate_window_function(qvx::dsp_window_t(code), 64, 16);
        // An ASSERT, since the loops below index up to element 79.
        ASSERT_EQ(v.size(), 80u);
        for (int n = 0; n < 64; ++n)
            ASSERT_EQ(v[size_t(n)], float(window_definition(code, n, 64))) << code << " " << n;
        for (int n = 64; n < 80; ++n)
            ASSERT_EQ(v[size_t(n)], 0.0f) << code << " " << n;
    }
    EXPECT_TRUE(qvx::dsp_generate_window_function(qvx::dsp_window_t::hanning, 0, 0).empty());
    try {
        qvx::dsp_generate_window_function(qvx::dsp_window_t(6), 8, 0);
        FAIL() << "window 6 accepted";
    } catch (const qvx::qvx_error& e) {
        EXPECT_EQ(uint32_t(e.code), 574u);
        EXPECT_STREQ(e.what(), "[to_c] Error: invalid DSP window item 6 failed with error Invalid data");
    }
}

// The full-scale power from its definition: the board-coded sine at bin 64, windowed, with FFTW.
double fftw_full_scale_power(uint32_t n, uint32_t bits, int code) {
    // For 12 bits c is 2048 and the shift 4, which left-aligns the code in a 16-bit word. The
    // offset 32768 suits words of two bytes, the only ones above 8 bits that the tests pass in.
    const double c = std::ldexp(1.0, int(bits) - 1);
    const int shift = int(8 * ((bits + 7) / 8) - bits);
    const double offset = bits <= 8 ? 128 : 32768;
    fftw_complex* x = fftw_alloc_complex(n);
    for (uint32_t i = 0; i < n; ++i) {
        // With 12 bits the sine's peaks 1 and -1 become codes 4094 and 0, and zero becomes 2047.
        // Shifted and centred, these are 32736, -32768 and -16.
        const double s = std::trunc(std::sin(2 * std::numbers::pi * 64 * i / n) * (c - 1) + (c - 0.5));
        // The window value is rounded to float first, as the generator returns floats; skipping
        // this would shift the power slightly.
        x[i][0] = (std::ldexp(s, shift) - offset) * double(float(window_definition(code, i, n)));
        x[i][1] = 0;
    }
    // The transform is in place. FFTW_ESTIMATE leaves the array untouched while planning, so the
    // samples may be filled in beforehand; FFTW_MEASURE would overwrite them.
    fftw_plan plan = fftw_plan_dft_1d(int(n), x, x, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    double largest = 0;
    // The input is real, so the upper half of the spectrum mirrors the lower. Bin 64 is in the
    // searched half only if n exceeds 128.
    for (uint32_t k = 0; k < n / 2; ++k)
        largest = std::max(largest, x[k][0] * x[k][0] + x[k][1] * x[k][1]);
    fftw_destroy_plan(plan);
    fftw_free(x);
    return largest;
}

TEST(FullScaleReference, EqualsTheCodedSinesLargestBin) {
    // 12 bits exercises the left shift, 16 bits has none. The ratio is compared because the powers
    // are around 1e15.
    for (const uint32_t bits : {12u, 16u}) {
        const full_scale_reference_t r(4096, bits, 1);
        EXPECT_NEAR(r.power / fftw_full_scale_power(4096, bits, 1), 1.0, 1e-12) << bits;
    }
    // No window: the sine's bin holds (N/2 x amplitude)^2.
    const full_scale_reference_t plain(4096, 16, 0);
    // The looser tolerance allows for the truncation of the sine to whole codes, which the closed
    // formula ignores.
    EXPECT_NEAR(plain.power / std::pow(2048.0 * 32767, 2), 1.0, 1e-4);
}

TEST(FullScaleReference, WideSamplesZeroLengthAndRefusals) {
    for (const uint32_t bits : {31u, 32u, 48u, 64u}) {
        const full_scale_reference_t r(1024, bits, 1);
        EXPECT_TRUE(std::isfinite(r.power) && r.power > 0) << bits;
    }
    // Length 0 yields power 1, whose logarithm is 0, so the offset leaves levels unchanged.
    const full_scale_reference_t none(0, 16, 1);
    EXPECT_EQ(none.power, 1.0);
    EXPECT_EQ(fft_output_offset(Acquisition_mode::gpu, nullptr, std::nullopt, none.power), 0.0);
    EXPECT_THROW(full_scale_reference_t(1000, 16, 1), std::runtime_error);
    EXPECT_THROW(full_scale_reference_t(1024, 16, 6), qvx::qvx_error);
}

TEST(FullScaleReference, TheCacheIsRefreshedOnlyWhenItsKeyChanges) {
    // Length, bits and window together form the key. The injected 1e12 is far from the true power
    // of about 1.1e15, so a recalculation would show.
    full_scale_reference_t cached;
    cached.fft_length = 4096;
    cached.bits = 16;
    cached.window = 1;
    cached.power = 1e12; // injected: kept while the key matches
    EXPECT_EQ(full_scale_power(cached, 4096, 16, 1), 1e12);
    EXPECT_EQ(full_scale_power(cached, 4096, 16, 1), 1e12);
    // Only the window differs from the stored key, which must be enough to recompute the power and
    // store the new window code.
    const double hamming = full_scale_power(cached, 4096, 16, 2);
    EXPECT_EQ(cached.window, 2);
    EXPECT_NEAR(hamming / fftw_full_scale_power(4096, 16, 2), 1.0, 1e-12);
}

} // namespace
