#pragma once
// Small number-to-text helpers for the heads-up display, the wizards, the clock page and the
// graph axes: engineering notation with SI prefix letters, byte sizes, SI prefixes of a
// decimal exponent, the text between two markers, and the default log scaling of the
// on-board FFT. None keeps state between calls.

#include <cstdint>
#include <string>

// x with `digits` significant digits and an exponent that is a multiple of 3. Unless
// `no_prefix`, an exponent from -24 to 24 is written as a blank and one letter of
// "yzafpnum kMGTPEZY" (micro is "u"; for no exponent the letter is itself a blank, so the
// text ends in two blanks), otherwise as "e" and the exponent. Unless `keep_zeros`,
// trailing zeros are dropped. 0 gives "0.0"; NaN and infinities give "nan", "inf", "-inf".
std::string engineering_text(double x, int digits, bool no_prefix, bool keep_zeros);

// A byte count in binary units: TB, GB, MB, kB (powers of 1024) or B, the number written by
// engineering_text with 4 digits and trailing zeros kept (1536 gives "1.500  kB").
std::string byte_size_text(uint64_t bytes);

// The SI prefix of a decimal exponent: "" for 0, "K", "M", "G", "T", "P" for 3..15, "m",
// "µ" (UTF-8), "n", "p", "f" for -3..-15; any other exponent "E" and its value ("E18").
std::string si_prefix(int32_t exponent);

// The text after the first `start` up to the next `end` after it; empty when either is
// missing.
std::string text_between(const std::string& text, const std::string& start, const std::string& end);

struct fft_log_scaling_t {
    float scale;
    int32_t slice;
};

// The default log scale and slice of FFT datapath 1 for an output of the given component and
// sample type (the codes of Fft_output_format): slice 38 for Amp2, else 7; scale 10/ln 10 for
// U8, else 256 times that.
fft_log_scaling_t fft_log_scaling(int32_t component, int32_t type);
