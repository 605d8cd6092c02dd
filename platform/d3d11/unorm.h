#pragma once
// Conversions between 8-bit unsigned normalised channels and floats, as Direct3D defines
// them: a byte b reads as b / 255; a float is clamped to 0..1 (NaN to 0), scaled by 255
// and rounded to the nearest integer. Internal to the software device.
//
// The four channels of a texel are converted together as one vector (GCC vector
// extensions and the baseline SSE2 instructions of x86-64).

#include <emmintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/d3d11/shader_code.h"

namespace d3d11::detail {

using v4f = float __attribute__((vector_size(16)));

inline const std::array<float, 256>& unorm_table() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[i] = float(i) / 255.0f;
        return t;
    }();
    return table;
}

inline std::uint8_t to_unorm(float v) {
    v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): v is clamped to 0..1 above: adding a half rounds to nearest
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

// Clamps every channel to 0..1, NaN to 0.
inline v4f saturate(v4f v) {
    const v4f zero = {0, 0, 0, 0};
    const v4f one = {1, 1, 1, 1};
    v = v > zero ? v : zero;
    return v < one ? v : one;
}

// A texel's four channels as floats. Multiplying by the reciprocal of 255 may differ from
// dividing in the last bit, which no byte result can notice: a byte read and written back
// is itself again, and a blend of bytes never lies within float error of a rounding tie.
inline v4f load_texel(const std::uint8_t* p) {
    std::int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    return v4f(_mm_mul_ps(_mm_cvtepi32_ps(lanes), _mm_set1_ps(1.0f / 255.0f)));
}

// For channels already in 0..1: scaled, rounded and packed into four bytes.
inline void store_texel(std::uint8_t* p, v4f v) {
    const __m128i lanes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(__m128(v), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    const __m128i words = _mm_packs_epi32(lanes, lanes);
    const std::int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(p, &word, 4);
}

// The display's blend of a source colour (channels in 0..1, alpha neither 0 nor 1) over the
// texel at p: colour = source x alpha + destination x (1 - alpha), alpha = source alpha.
inline void blend_source_over(std::uint8_t* p, v4f source) {
    const float a = source[3];
    v4f mixed = source * a + load_texel(p) * (1.0f - a);
    mixed[3] = a;
    store_texel(p, saturate(mixed));
}

inline v4f as_vector(const float4& c) {
    return v4f{c.x, c.y, c.z, c.w};
}

inline float4 as_float4(v4f v) {
    return {v[0], v[1], v[2], v[3]};
}

} // namespace d3d11::detail
