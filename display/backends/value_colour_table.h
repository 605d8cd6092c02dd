#pragma once
// The colour of every value of an 8- or 16-bit sample type, for the device back ends' 2-D
// fills: what their arithmetic per texel gives each value (the colour limits mapped onto the
// colour map's 256 entries in double precision, a value at or above the maximum, or a NaN, on
// the last entry; each byte the integer part of 255 times the entry's component), as one
// little-endian word of red, green, blue and 255 per value, the lowest value first.

#include "display/display_types.h"

#include <cstdint>
#include <vector>

namespace value_colours {

// What a table was made for.
struct key {
    int32_t colormap;
    double low, high;
    bufferDataType type;
    bool operator==(const key&) const = default;
};

inline key key_of(bufferDataType type, const DisplayConfig_2d& c) {
    return {int32_t(c.colormap), c.colormapMinLimit, c.colormapMaxLimit, type};
}

// The number of values of the type (0 for types wider than 16 bits) and the lowest, which
// takes index 0 (a sample's index is its value minus the lowest).
inline int32_t count_of(bufferDataType type) {
    switch (type) {
    case bufferDataType::U8:
    case bufferDataType::S8: return 256;
    case bufferDataType::U16:
    case bufferDataType::S16: return 65536;
    default: return 0;
    }
}
inline int32_t lowest_of(bufferDataType type) {
    return type == bufferDataType::S8 ? -128 : type == bufferDataType::S16 ? -32768 : 0;
}

// The colour-map entry of value v.
inline int32_t entry_of(double v, double low, double high) {
    double t = (v - low) / (high - low);
    if (!(t < 1.0))
        t = 1.0;
    if (t < 0.0)
        t = 0.0;
    return int32_t(uint8_t(int32_t(255.0 * t)));
}

// The table for the colour map `cmap` (256 entries of red, green and blue); empty for types
// wider than 16 bits.
inline std::vector<uint32_t> table(bufferDataType type, double low, double high, const double* cmap) {
    const int32_t count = count_of(type), lowest = lowest_of(type);
    std::vector<uint32_t> words(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const double* entry = cmap + 3 * ptrdiff_t(entry_of(double(lowest + i), low, high));
        uint32_t word = uint32_t(255) << 24;
        for (int c = 0; c < 3; ++c)
            word |= uint32_t(uint8_t(int32_t(255.0 * entry[c]))) << (8 * c);
        words[size_t(i)] = word;
    }
    return words;
}

} // namespace value_colours
