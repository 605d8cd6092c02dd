#pragma once
// A 64-bit FNV-1a hash of bytes: the same value on every build and every run, whatever the
// standard library's own hash does. The display uses it where a value must be stable (the keys of
// stored program binaries) or cheap to extend draw by draw (a frame's record).

#include <cstddef>
#include <cstdint>

inline constexpr uint64_t byte_hash_basis = 0xcbf29ce484222325ull;

// The hash of `size` bytes at `bytes`, continuing from `hash` (byte_hash_basis to start).
inline uint64_t byte_hash(const void* bytes, size_t size, uint64_t hash = byte_hash_basis) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ p[i]) * 0x100000001b3ull;
    return hash;
}
