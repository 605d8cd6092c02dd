#pragma once
// What the two spectrum plots share: the power of a full-scale sine (the 0 dB of every
// decibel form), the vertical offset of a board or GPU spectrum, the board's log and power
// scalings, and the display forms of a spectrum computed here.

#include "model/config_tree.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>

// The power of a synthetic full-scale sine: N points coded as a board of `bits` bits codes its
// samples (offset binary, left-aligned in whole bytes), at bin 64, windowed by `window` (the
// board library's window generator) and transformed here; the largest |X|^2 below N/2. Kept by
// the graph while FFT length, bits and window stay the same.
struct full_scale_reference_t {
    uint32_t fft_length = 0;
    uint32_t bits = 0;
    int32_t window = 0;
    double power = 0;

    full_scale_reference_t() = default;
    // Throws qvx::qvx_error for a window the board library refuses and std::runtime_error for
    // a length that is not a power of two. A length of 0 has no spectrum: its power is 1, so
    // that the decibel forms show raw values rather than no number.
    full_scale_reference_t(uint32_t fft_length, uint32_t bits, int32_t window);

    bool matches(uint32_t n, uint32_t b, int32_t w) const { return fft_length == n && bits == b && window == w; }
};

// Replaces `cached` when it was built for another length, bits or window; returns its power.
double full_scale_power(full_scale_reference_t& cached, uint32_t fft_length, uint32_t bits, int32_t window);

// The factor and slice of the board's log and power outputs: the configuration's custom pair
// when enabled, else the defaults of the output's first component and type.
struct onboard_scaling_t {
    float factor = 0;
    int32_t shift = 0;
};
onboard_scaling_t onboard_scaling(const Fft_configuration& fft);

// The decibels per natural-log unit of the board's Log output: on datapath 1 from the scaling
// (4.3429446 for Float), elsewhere 10 / ln 10 in single precision, 256 times that for U16.
float onboard_log_gain(const Fft_configuration& fft, bool datapath_1);

// The vertical offset that puts a full-scale sine at 0 dB on a spectrum computed by the board
// (mode 1) or the GPU (any other mode). `datapath` is the major number of the board's FFT
// datapath (none: not datapath 1).
double fft_output_offset(Acquisition_mode mode, const Fft_configuration* fft, std::optional<uint32_t> datapath,
                         double full_scale_power);

// A display form of a spectrum computed here: the value of a bin from its parts and whether it
// is a decibel form (whose offset is then the negated value of the full-scale power).
struct spectrum_form_t {
    enum kind_t { zero, db10, power, imag, real, magnitude, log_gain, power_over, real_16, imag_16, amp_1024 };
    kind_t kind = zero;
    float gain = 1;            // log_gain: g
    float divisor = 1;         // power_over: q
    bool quarter_byte = false; // log_gain on datapath 1: ln(S / 256)

    float value(double re, double im) const;
    // value() of `count` interleaved (re, im) pairs into out[0 .. count), the form chosen once.
    void values(const double* pairs, size_t count, float* out) const;
    // The offset that brings a bin of the full-scale power to 0 (0 for the non-decibel forms).
    double offset(double full_scale_power) const;
    bool is_decibel() const { return kind == db10 || kind == log_gain; }
};

// Modes 0 and 2: by the smallest output code of the set (none: zeros).
spectrum_form_t oct_output_form(const std::set<int>& codes);
// Mode 1: by the first component of the board's output format, with its scaling. Throws
// "Invalid data type" for a first type outside the list.
spectrum_form_t onboard_form(const Fft_configuration& fft, bool datapath_1);
