#pragma once
// Versions read from a board and from the board API library.

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>

namespace qvx {

// A firmware or hardware version {major, minor}; versions compare lexicographically, major first.
struct version_t {
    uint32_t major = 0;
    uint32_t minor = 0;

    friend bool operator==(const version_t&, const version_t&) = default;
    friend auto operator<=>(const version_t&, const version_t&) = default;
};

// The board API library's version; only the three numbers take part in comparisons.
struct software_version_t {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t revision = 0;
    std::string text;
};

// Writes major, ".", minor in decimal ("3.14").
std::ostream& operator<<(std::ostream& os, const version_t& version);

} // namespace qvx
