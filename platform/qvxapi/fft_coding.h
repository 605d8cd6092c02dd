#pragma once
// How the emulated boards' FFT module codes its spectra, defined once: the emulated library
// fills its FFT transfers from these definitions, and a test may include this header (beside
// signal_model.h) to compute the bytes it expects, independently of the program that reads them.
// Header-only and free of the program's code.
//
// The input. Record k of a channel is the channel's synthetic record (signal_model.h), each ADC
// code taken as the signed value the board's DMA engine stores it as: the code left-aligned in 16
// bits minus 32768 (boards of more than 8 bits), or the code minus 128 (8-bit boards). With
// background subtraction enabled the background record's sample n is subtracted from sample n
// (samples past the background record keep their value). Sample n is then multiplied by the
// complex window element n (real and imaginary parts as set with KorvelFFTSetWindowFunction;
// a module that was never given a window uses (1, 0); samples at or past the window's element
// count use 0), the record is zero-padded to the FFT length N and transformed forward (negative
// exponent). Bins 0 ... N/2 - 1 are kept; for bin k, re and im are its parts and S = re^2 + im^2.
//
// The output format code (KorvelFFTSetup): one of the format rows below, optionally ORed with
// 0x1000 (the channel's raw record precedes its spectrum). Each bin holds its first component in
// the first sample type, then, for the two-component formats, its second component in the second
// type. A component's value, before gain and offset:
//   Real  re / 16                 Imag  im / 16
//   Log   datapath 1: g x ln(S / 256), g = 4.3429446 for Float, else scale / 2^max(slice - 7, 0);
//         other datapaths: g x ln(S), g = 10 / ln 10 (single precision), 256 times that for U16
//   Amp2  S / q, datapath 1: q = 256 for Float, else 2^(slice + 9 - bits of the type);
//         other datapaths: q = 1
//   Phase atan2(im, re): in radians for Float and Double, else radians x 2^(bits - 1) / pi
//   Amp   sqrt(S) / 1024
// The scale and slice of datapath 1 are those set with KorvelFFTSetScalingAndSlicing, or, until
// then, the defaults of the format's first component and type: scale 4.3429446 for U8, else 256
// times that; slice 38 for Amp2, else 7. With KorvelFFTSetGainAndOffset the value becomes
// value x gain + offset. Integer types take the value rounded to nearest and saturated to the
// type's range; a log of S = 0 is taken at S = 1e-300.
//
// The raw record (format option 0x1000) is the channel's record as signed 16-bit values, the
// input above before background subtraction.
//
// Footers (footer kind 1): every FFT record of every channel ends with a footer of the kind's
// size (64 bytes for kinds 14 and 18, 32 for kinds 35 and 44, 128 for the others) whose first 16
// bytes are the time-domain NPT footer of signal_model.h (record number, trigger timestamp, frame
// count, footer format) and whose other bytes are 0.
//
// One buffer: record r of every channel in ascending channel order, then record r + 1, each
// channel's record being its raw record (with 0x1000), then its spectrum, then its footer.
//
// The transfer's unit. KorvelFFTSetup returns the bytes of one channel's record counted in the
// board's stored samples (2 bytes on boards of more than 8 bits, 1 byte on 8-bit boards), the
// unit in which KorvelBeforeAsyncRead counts samples per record; armed with flag 0x4000 and that
// count, a buffer is the channels x records per buffer x count samples of the layout above. A
// set-up whose record is not a whole number of stored samples is refused (536).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>

namespace qvxemu::fft_coding {

inline constexpr uint32_t raw_plus_fft_option = 0x1000;

enum component : int32_t { real = 1, imag = 2, log = 3, amp2 = 4, phase = 5, amp = 6 };
enum sample_type : int32_t { u8 = 1, u16 = 2, u32 = 3, u64 = 4, s8 = 5, s16 = 6, s32 = 7, s64 = 8, f32 = 9, f64 = 10 };

struct format_t {
    uint32_t code = 0;
    int32_t component_1 = 0;
    int32_t type_1 = 0;
    int32_t component_2 = 0; // 0: one component per bin
    int32_t type_2 = 0;
};

// The board's output formats.
inline constexpr format_t formats[] = {
    {0x002, log, u8},          {0x102, amp2, u8},         {0x001, log, u16},         {0x101, amp2, u16},
    {0x000, amp2, u32},        {0x408, real, s8},         {0x409, imag, s8},         {0x40A, log, s8},
    {0x40B, amp2, s8},         {0x40C, phase, s8},        {0x403, real, s16},        {0x404, imag, s16},
    {0x405, log, s16},         {0x406, amp2, s16},        {0x407, phase, s16},       {0x003, real, s32},
    {0x004, imag, s32},        {0x401, log, s32},         {0x400, amp2, s32},        {0x402, phase, s32},
    {0x40D, real, f32},        {0x40E, imag, f32},        {0x00B, log, f32},         {0x00A, amp2, f32},
    {0x40F, phase, f32},       {0x410, amp2, s16, phase, s16}, {0x411, log, s16, phase, s16},
    {0x412, real, s16, imag, s16}, {0x00C, amp, u16},
};

// The format of a code without its options; empty for a code the board does not know.
inline std::optional<format_t> format_of(uint32_t code) {
    const uint32_t base = code & ~raw_plus_fft_option;
    for (const format_t& f : formats)
        if (f.code == base)
            return f;
    return std::nullopt;
}

inline constexpr uint32_t type_bytes(int32_t type) {
    switch (type) {
    case u8:
    case s8: return 1;
    case u16:
    case s16: return 2;
    case u32:
    case s32:
    case f32: return 4;
    case u64:
    case s64:
    case f64: return 8;
    }
    return 0;
}

inline constexpr uint32_t bin_bytes(const format_t& f) {
    return type_bytes(f.type_1) + type_bytes(f.type_2);
}

// The FFT footer of a kind, in bytes.
inline constexpr uint32_t footer_bytes(uint32_t kind) {
    if (kind == 14 || kind == 18)
        return 64;
    if (kind == 35 || kind == 44)
        return 32;
    return 128;
}

// What the module was told about scaling.
struct scaling_t {
    uint32_t datapath = 1;              // the module's datapath major
    std::optional<float> scale;         // KorvelFFTSetScalingAndSlicing; else the format's default
    std::optional<uint8_t> slice;
    float gain = 1.0f;                  // KorvelFFTSetGainAndOffset
    float offset = 0.0f;
    bool gain_set = false;
};

inline float decibels_per_neper() {
    return 10.0f / std::log(10.0f);
}

// The value of one component of a bin, before rounding.
inline double component_value(int32_t comp, int32_t type, double re, double im, const format_t& format,
                              const scaling_t& scaling) {
    const double S = re * re + im * im;
    const double bits = 8.0 * type_bytes(type);
    const bool dp1 = scaling.datapath == 1;
    const float scale = scaling.scale ? *scaling.scale
                                      : (format.type_1 == u8 ? decibels_per_neper() : 256.0f * decibels_per_neper());
    const int32_t slice = scaling.slice ? int32_t(*scaling.slice) : (format.component_1 == amp2 ? 38 : 7);
    double v = 0;
    switch (comp) {
    case real: v = re / 16.0; break;
    case imag: v = im / 16.0; break;
    case log: {
        const double s = std::max(S, 1e-300);
        if (dp1) {
            const double g = type == f32 ? 4.342944622039795 : double(scale) / std::ldexp(1.0, std::max(slice - 7, 0));
            v = g * std::log(s / 256.0);
        } else {
            const double g = type == u16 ? double(256.0f * decibels_per_neper()) : double(decibels_per_neper());
            v = g * std::log(s);
        }
        break;
    }
    case amp2: {
        double q = 1;
        if (dp1)
            q = type == f32 ? 256.0 : std::ldexp(1.0, slice + 9 - int32_t(bits));
        v = S / q;
        break;
    }
    case phase: {
        const double a = std::atan2(im, re);
        v = (type == f32 || type == f64) ? a : a * std::ldexp(1.0, int32_t(bits) - 1) / std::numbers::pi;
        break;
    }
    case amp: v = std::sqrt(S) / 1024.0; break;
    }
    if (scaling.gain_set)
        v = v * double(scaling.gain) + double(scaling.offset);
    return v;
}

// Stores a value in the sample type, little-endian; returns the bytes written.
inline uint32_t store(uint8_t* out, int32_t type, double v) {
    const auto integer = [&](double lo, double hi) {
        if (std::isnan(v))
            return 0.0;
        return std::clamp(std::nearbyint(v), lo, hi);
    };
    switch (type) {
    case u8: out[0] = uint8_t(integer(0, 255)); return 1;
    case s8: out[0] = uint8_t(int8_t(integer(-128, 127))); return 1;
    case u16: {
        const uint16_t x = uint16_t(integer(0, 65535));
        std::memcpy(out, &x, 2);
        return 2;
    }
    case s16: {
        const int16_t x = int16_t(integer(-32768, 32767));
        std::memcpy(out, &x, 2);
        return 2;
    }
    case u32: {
        const uint32_t x = uint32_t(integer(0, 4294967295.0));
        std::memcpy(out, &x, 4);
        return 4;
    }
    case s32: {
        const int32_t x = int32_t(integer(-2147483648.0, 2147483647.0));
        std::memcpy(out, &x, 4);
        return 4;
    }
    case u64: {
        const uint64_t x = uint64_t(integer(0, 18446744073709549568.0));
        std::memcpy(out, &x, 8);
        return 8;
    }
    case s64: {
        const int64_t x = int64_t(integer(-9223372036854775808.0, 9223372036854774784.0));
        std::memcpy(out, &x, 8);
        return 8;
    }
    case f32: {
        const float x = float(v);
        std::memcpy(out, &x, 4);
        return 4;
    }
    case f64: std::memcpy(out, &v, 8); return 8;
    }
    return 0;
}

// Codes one bin: its first component, then its second one.
inline uint32_t code_bin(uint8_t* out, double re, double im, const format_t& format, const scaling_t& scaling) {
    uint32_t n = store(out, format.type_1, component_value(format.component_1, format.type_1, re, im, format, scaling));
    if (format.component_2)
        n += store(out + n, format.type_2, component_value(format.component_2, format.type_2, re, im, format, scaling));
    return n;
}

// The signed value the board transforms for an ADC code of a board of `bits` bits.
inline int32_t input_value(uint32_t code, uint32_t bits) {
    if (bits <= 8)
        return int32_t(bits == 8 ? code : code << (8 - bits)) - 128;
    return int32_t(code << (16 - bits)) - 32768;
}

} // namespace qvxemu::fft_coding
