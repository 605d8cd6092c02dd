#pragma once
// Conversions between 8-bit unsigned normalised channels and floats, as Direct3D defines
// them: a byte b reads as b / 255; a float is clamped to 0..1 (NaN to 0), scaled by 255
// and rounded to the nearest integer. Internal to the software device.

#include <array>
#include <cstdint>

namespace d3d11::detail {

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
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

} // namespace d3d11::detail
