#pragma once
// The checked look-up that the configuration tree, the board maps and a buffer's channels are
// read with: the entry, or std::out_of_range when the key is missing.
//
// Its text is the one the standard map's at() gave in the library the program was first built
// with, "invalid map<K, T> key", rather than this standard library's own: the text reaches the
// user (an acquisition ends with it, a start is refused with it), so it reads the same wherever
// the program runs.

#include <stdexcept>

[[noreturn]] inline void throw_missing_map_key() {
    throw std::out_of_range("invalid map<K, T> key");
}

template <class Map, class Key> auto& checked_at(Map& map, const Key& key) {
    const auto it = map.find(key);
    if (it == map.end())
        throw_missing_map_key();
    return it->second;
}
