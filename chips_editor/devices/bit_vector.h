#pragma once
// Bit sequences as they go over an SPI bus: one element per bit, the first element the first bit
// on the wire. An element counts as a set bit only when it equals 1.

#include <cstdint>
#include <vector>

using bit_vector = std::vector<uint32_t>;

namespace chips_editor {

// The longest bit sequence a command layout may describe: a command, address or data word is
// built in 64 bits.
inline constexpr uint64_t max_frame_bits = 64;

// The n low bits of value, bit n-1 first and bit 0 last; positions above 63 are 0.
bit_vector to_bits(uint64_t value, uint64_t n);

// The first n bits (8, 16 or 32), most significant first, removed from the front of bits.
// Raises "Cannot extract {n} bits, vector only has {size}" when bits is shorter.
uint32_t take_bits(bit_vector& bits, unsigned n);

// Appends `tail` to `bits`.
void append_bits(bit_vector& bits, const bit_vector& tail);

// mask(w): the low w bits set, all 32 for a w of 32 or more.
constexpr uint32_t low_mask(uint64_t width) {
    return width >= 32 ? 0xFFFFFFFFu : uint32_t((1ull << width) - 1);
}

} // namespace chips_editor
