// Bit sequences of SPI frames.
#include "chips_editor/devices/bit_vector.h"

#include <stdexcept>

#include <fmt/format.h>

namespace chips_editor {

bit_vector to_bits(uint64_t value, uint64_t n) {
    bit_vector bits;
    bits.reserve(n);
    for (uint64_t i = n; i-- > 0;)
        bits.push_back(i < 64 ? uint32_t((value >> i) & 1) : 0);
    return bits;
}

uint32_t take_bits(bit_vector& bits, unsigned n) {
    if (bits.size() < n)
        throw std::runtime_error(fmt::format("Cannot extract {} bits, vector only has {}", n, bits.size()));
    uint32_t value = 0;
    for (unsigned i = 0; i < n; ++i)
        value = (value << 1) | (bits[i] == 1 ? 1u : 0u);
    bits.erase(bits.begin(), bits.begin() + n);
    return value;
}

void append_bits(bit_vector& bits, const bit_vector& tail) {
    bits.insert(bits.end(), tail.begin(), tail.end());
}

} // namespace chips_editor
