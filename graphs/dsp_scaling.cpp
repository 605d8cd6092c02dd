// The full-scale reference, the offsets of board and GPU spectra and the display forms of a
// spectrum computed here.
#include "graphs/dsp_scaling.h"

#include "board/typed_calls.h"
#include "graphs/complex_fft.h"
#include "graphs/plot_support.h"
#include "model/number_format.h"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

using graph_texts::tr;

namespace {

// 10 / ln 10 as the board computes it, in single precision: 4.342944622039795.
float decibels_per_neper() {
    return 10.0f / std::log(10.0f);
}

} // namespace

full_scale_reference_t::full_scale_reference_t(uint32_t n, uint32_t b, int32_t w) : fft_length(n), bits(b), window(w) {
    // A length of 0 passes this check and leaves through the short-length return below with a
    // power of 1.
    if (n != 0 && !std::has_single_bit(n))
        throw std::runtime_error(tr("FFT length %1 is not a power of two").arg(n).toStdString());
    const std::vector<float> coefficients = qvx::dsp_generate_window_function(qvx::dsp_window_t(uint32_t(w)), n, 0);
    if (n < 2) {
        power = 1; // no bin below N/2 (N = 1 has only the mean)
        return;
    }
    // The codes of a full-scale sine: mid-scale c - 0.5, amplitude c - 1, as unsigned codes of
    // `bits` bits left-aligned in whole bytes, less the sample type's mid-scale offset. In
    // double and 64-bit arithmetic, so that 32-bit (and wider) boards do not overflow.
    const double c = std::ldexp(1.0, int(b) - 1);
    // For 12 bits, c is 2048, bytes 2 and shift 4. The sine then runs over the codes 0 to 4094,
    // which become 0 to 65504 after the shift and -32768 to 32736 after the offset of 32768.
    const uint32_t bytes = (b + 7) / 8;
    const int shift = int(8 * bytes) - int(b);
    const double offset = bytes == 1 ? 128.0 : 32768.0;
    // Interleaved (re, im) pairs. Only the even entries are filled below, so the imaginary parts
    // stay 0.
    std::vector<double> a(size_t(2) * n, 0.0);
    for (uint32_t i = 0; i < n; ++i) {
        const double s = std::trunc(std::sin(2 * std::numbers::pi * 64 * double(i) / double(n)) * (c - 1) + (c - 0.5));
        a[2 * size_t(i)] = (std::ldexp(s, shift) - offset) * double(coefficients[i]);
    }
    // Work arrays for complex_fft, sized from the number of points: 1024 points give 34 integers
    // and 512 doubles. The length passed to the transform is 2 * n because it counts doubles, not
    // points.
    std::vector<int32_t> ip(size_t(std::ceil(std::sqrt(double(n)) + 2)), 0);
    std::vector<double> table(n / 2, 0.0);
    complex_fft(int(2 * n), -1, a.data(), ip.data(), table.data());
    double largest = std::numeric_limits<double>::lowest();
    // The input is real, so the upper half of the spectrum mirrors the lower and needs no search.
    // Bin 0 takes part too, so a remaining mean can be the largest value.
    for (uint32_t k = 0; k < n / 2; ++k)
        largest = std::max(largest, a[2 * size_t(k)] * a[2 * size_t(k)] + a[2 * size_t(k) + 1] * a[2 * size_t(k) + 1]);
    // A window of zeros leaves no power: 1 keeps the offsets numbers.
    power = largest > 0 && std::isfinite(largest) ? largest : 1.0;
}

double full_scale_power(full_scale_reference_t& cached, uint32_t fft_length, uint32_t bits, int32_t window) {
    // The new reference is fully built before it is assigned, so a constructor that throws leaves
    // `cached` as it was.
    if (!cached.matches(fft_length, bits, window))
        cached = full_scale_reference_t(fft_length, bits, window);
    return cached.power;
}

onboard_scaling_t onboard_scaling(const Fft_configuration& fft) {
    // The custom factor and slice are taken as a pair; a custom factor is never combined with a
    // default slice.
    if (fft.dp1_custom_scale_enable)
        return {fft.dp1_custom_scale, fft.dp1_custom_slice};
    const fft_log_scaling_t defaults = fft_log_scaling(fft.format.component_1, fft.format.type_1);
    return {defaults.scale, defaults.slice};
}

float onboard_log_gain(const Fft_configuration& fft, bool datapath_1) {
    constexpr int32_t u16 = 2, float_type = 9;
    // Away from datapath 1 the custom scaling has no influence: the gain is about 4.343, or about
    // 1111.8 for U16.
    if (!datapath_1)
        return fft.format.type_1 == u16 ? 256.0f * decibels_per_neper() : decibels_per_neper();
    if (fft.format.type_1 == float_type)
        return 4.342944622039795f;
    const onboard_scaling_t scaling = onboard_scaling(fft);
    // The slices above 7 divide the log output by a power of two; the exponent is kept to what
    // a double can hold.
    const int slices = std::clamp(scaling.shift - 7, 0, 1000);
    // A shift of 10 leaves three slices and divides the factor by 8; a shift of 7 or less leaves
    // the factor unchanged.
    return float(double(scaling.factor) / std::ldexp(1.0, slices));
}

double fft_output_offset(Acquisition_mode mode, const Fft_configuration* fft, std::optional<uint32_t> datapath,
                         double full_scale_power) {
    // This return comes before the null check, so callers outside the on-board mode may pass a
    // null `fft`. A full-scale power of 1e6 gives an offset of -60.
    if (mode != Acquisition_mode::fpga_fft)
        return -10.0 * std::log10(full_scale_power);
    if (!fft)
        throw std::runtime_error(tr("the configuration holds no on-board FFT").toStdString());
    const bool datapath_1 = datapath == 1u;
    const double s = onboard_log_gain(*fft, datapath_1);
    return datapath_1 ? -s * std::log(full_scale_power * 0.00390625) : -s * std::log10(full_scale_power);
}

float spectrum_form_t::value(double re, double im) const {
    // Each square is rounded to float before the two are added, so the sum is a single-precision
    // one. Keep this order the same in values(), or the two will give different results for the
    // same bin.
    const auto S = [&] { return float(std::pow(re, 2)) + float(std::pow(im, 2)); };
    switch (kind) {
    case zero: return 0.0f;
    // With parts 6 and 8, S is 100 and the result 20. A bin with both parts 0 gives minus
    // infinity, which is passed on as it is.
    case db10: return 10.0f * std::log10(S());
    case power: return S();
    case imag: return float(im);
    case real: return float(re);
    case magnitude: return std::sqrt(S());
    // The factor is 1/256, so on datapath 1 an S of 256 gives ln 1 and the bin reads 0 whatever
    // the gain.
    case log_gain: return gain * std::log(quarter_byte ? S() * 0.00390625f : S());
    case power_over: return S() / divisor;
    case real_16: return float(re) * 0.0625f;
    case imag_16: return float(im) * 0.0625f;
    case amp_1024: return std::sqrt(S()) * 0.0009765625f;
    }
    return 0.0f;
}

namespace {

// The form is a template parameter, so each caller gets a loop around its own expression with no
// switch per bin. `pairs` must hold 2 * count doubles and `out` room for count floats.
template <typename Form> void spectrum_form_apply(const double* pairs, size_t count, float* out, Form&& form) {
    for (size_t k = 0; k < count; ++k)
        out[k] = form(pairs[2 * k], pairs[2 * k + 1]);
}

} // namespace

void spectrum_form_t::values(const double* pairs, size_t count, float* out) const {
    // The same expressions as value(), each in a loop of its own.
    const auto S = [](double re, double im) { return float(std::pow(re, 2)) + float(std::pow(im, 2)); };
    // Three kinds have a loop of their own; the others leave the switch and call value() for each
    // bin. A change to db10, power or magnitude has to be made both here and in value().
    switch (kind) {
    case db10:
        spectrum_form_apply(pairs, count, out, [&](double re, double im) { return 10.0f * std::log10(S(re, im)); });
        return;
    case power: spectrum_form_apply(pairs, count, out, S); return;
    case magnitude:
        spectrum_form_apply(pairs, count, out, [&](double re, double im) { return std::sqrt(S(re, im)); });
        return;
    default: break;
    }
    for (size_t k = 0; k < count; ++k)
        out[k] = value(pairs[2 * k], pairs[2 * k + 1]);
}

double spectrum_form_t::offset(double full_scale_power) const {
    // Mirrors the decibel branches of value(), including the 1/256, so that value plus offset is
    // about 0 for a bin at full-scale power. With gain 4, quarter_byte set and a power of 256,
    // both terms are 0.
    switch (kind) {
    case db10: return -10.0 * std::log10(full_scale_power);
    case log_gain: return -double(gain) * std::log(quarter_byte ? full_scale_power * 0.00390625 : full_scale_power);
    default: return 0.0;
    }
}

spectrum_form_t oct_output_form(const std::set<int>& codes) {
    spectrum_form_t form;
    if (codes.empty())
        return form; // nothing selected: a trace of zeros
    // A std::set is ordered, so the first element is the smallest: {2, 512} gives the power form.
    // Only that element is examined; if it has no case here the form stays zero, even when a
    // listed code follows it.
    switch (*codes.begin()) {
    case 1: form.kind = spectrum_form_t::db10; break;
    case 2: form.kind = spectrum_form_t::power; break;
    case 4:
    case 16: form.kind = spectrum_form_t::imag; break;
    case 8: form.kind = spectrum_form_t::real; break;
    case 512: form.kind = spectrum_form_t::magnitude; break;
    default: break;
    }
    return form;
}

spectrum_form_t onboard_form(const Fft_configuration& fft, bool datapath_1) {
    constexpr int32_t float_type = 9;
    // Looked up before the switch, so an unknown output type throws for every component, although
    // only the power form uses the bit count.
    const int32_t bits = fft_output_type_bits(fft.format.type_1);
    spectrum_form_t form;
    switch (fft.format.component_1) {
    case 1: form.kind = spectrum_form_t::real_16; break;
    case 2: form.kind = spectrum_form_t::imag_16; break;
    case 3:
        form.kind = spectrum_form_t::log_gain;
        // `gain` and `quarter_byte` must come from the same `datapath_1`, since the gain for that
        // datapath goes with the logarithm of S / 256.
        form.gain = onboard_log_gain(fft, datapath_1);
        form.quarter_byte = datapath_1;
        break;
    case 4: {
        // The divisor is 1 away from datapath 1 and 256 for Float on it. For the other types it is
        // 2^(shift + 9 - bits): a shift of 12 with 16-bit output gives 2^5 = 32, and more output
        // bits make it smaller.
        form.kind = spectrum_form_t::power_over;
        if (!datapath_1)
            form.divisor = 1.0f;
        else if (fft.format.type_1 == float_type)
            form.divisor = 256.0f;
        else
            form.divisor = std::pow(2.0f, float(onboard_scaling(fft).shift + 9 - bits));
        break;
    }
    case 5: form.kind = spectrum_form_t::imag; break;
    case 6: form.kind = spectrum_form_t::amp_1024; break;
    // Component codes other than 1 to 6 keep the zero form, which draws a flat trace.
    default: break;
    }
    return form;
}
