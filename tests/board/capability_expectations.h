#pragma once
// Helpers for the capability tests: expected facts are written here the way the board
// documentation lists them ("value: kinds ..."), never by asking the code, and then swept over
// every kind from 0 to 62, so that 0 and 62 stand for values that come from outside (a record
// file, a corrupt configuration).

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <ios>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board/capabilities.h"

namespace capability_expectations {

inline constexpr int first_kind = 0;
inline constexpr int last_kind = 62;

inline qvx::board_type_t kind_of(int kind) {
    return static_cast<qvx::board_type_t>(kind);
}

inline qvx::version_t version(uint32_t major, uint32_t minor) {
    qvx::version_t v{};
    v.major = major;
    v.minor = minor;
    return v;
}

// A version threshold of the documentation ("from a.b").
struct from_version {
    uint32_t major;
    uint32_t minor;
};

// The documented comparison: {major, minor} lexicographically.
inline bool at_least(const qvx::version_t& v, from_version t) {
    return std::tie(v.major, v.minor) >= std::tie(t.major, t.minor);
}

inline std::string text(const qvx::version_t& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor);
}

// Versions around each threshold, chosen so that comparing the version packed as one 64-bit
// number (major in the low half, minor in the high half) gives the wrong answer for some of them:
// a.(b-1) and (a-1).big lie below a.b but pack above it, (a+1).0 lies above but packs below.
inline std::vector<qvx::version_t> probes(std::initializer_list<from_version> thresholds) {
    std::vector<qvx::version_t> out{version(0, 0), version(4000000000u, 0), version(0, 4000000000u)};
    for (auto t : thresholds) {
        out.push_back(version(t.major, t.minor));
        out.push_back(version(t.major, t.minor + 1));
        out.push_back(version(t.major + 1, 0));
        if (t.minor > 0)
            out.push_back(version(t.major, t.minor - 1));
        if (t.major > 0) {
            out.push_back(version(t.major - 1, 4000000000u));
            out.push_back(version(t.major - 1, 255));
        }
    }
    return out;
}

inline std::vector<int> kinds_from(int a, int b) {
    std::vector<int> out;
    for (int k = a; k <= b; ++k)
        out.push_back(k);
    return out;
}

inline std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Expected value for every kind 0..62: the value of the line that names the kind, else the
// fallback. A kind named by two lines is a typing error in the test data and fails the test.
template <class T>
std::map<int, T> by_kind(const T& fallback, const std::vector<std::pair<T, std::vector<int>>>& lines) {
    std::map<int, T> out;
    std::set<int> named;
    for (int k = first_kind; k <= last_kind; ++k)
        out[k] = fallback;
    for (const auto& [value, kinds] : lines) {
        for (int k : kinds) {
            if (!named.insert(k).second)
                ADD_FAILURE() << "test data names kind " << k << " twice";
            out[k] = value;
        }
    }
    return out;
}

// A line of a yes/no capability: true for its kinds while the version lies in [from, until).
struct gated_line {
    std::vector<int> kinds;
    std::optional<from_version> from;
    std::optional<from_version> until;
};

inline bool gated(const std::vector<gated_line>& lines, int kind, const qvx::version_t& v) {
    for (const auto& line : lines) {
        for (int k : line.kinds) {
            if (k != kind)
                continue;
            if (line.from && !at_least(v, *line.from))
                return false;
            if (line.until && at_least(v, *line.until))
                return false;
            return true;
        }
    }
    return false;
}

inline std::vector<qvx::version_t> probes_of(const std::vector<gated_line>& lines) {
    std::vector<qvx::version_t> out = probes({});
    for (const auto& line : lines) {
        for (auto t : {line.from, line.until})
            if (t) {
                auto p = probes({*t});
                out.insert(out.end(), p.begin(), p.end());
            }
    }
    return out;
}

// Bits per sample by kind; the channel tests need it for the samples per channel.
inline std::map<int, int> expected_bits() {
    return by_kind<int>(
        0, {
               {8, {1, 8, 13, 21, 26, 28, 45, 48, 52}},
               {10, {17, 20, 50}},
               {12, {2, 3, 14, 15, 18, 19, 25, 27, 29, 32, 33, 34, 35, 38, 42, 43, 44, 51, 53, 55, 56, 58, 59, 61}},
               {14, {7, 12, 16, 30, 36, 37, 40, 46, 49, 54, 57}},
               {16, {9, 11, 22, 24, 31, 41, 47}},
               {0, {4, 5, 6, 10, 23, 39, 60}},
           });
}

// The kind as the failure messages name it: its model name, and for a value without one (0 or
// above 61) its number.
inline std::string kind_name(int kind) {
    if (kind == 60)
        return "QVXDRV";
    if (kind < 1 || kind > 61)
        return std::to_string(kind);
    char buf[8];
    std::snprintf(buf, sizeof buf, "QX%02d", kind);
    return buf;
}

// Runs f and returns the text of the std::runtime_error it throws; fails the test for another
// exception (std::ios_base::failure included) or none.
template <class F> std::string runtime_error_text(F&& f) {
    try {
        f();
    } catch (const std::ios_base::failure& e) {
        ADD_FAILURE() << "stream failure instead of a message: " << e.what();
        return {};
    } catch (const std::runtime_error& e) {
        return e.what();
    } catch (...) {
        ADD_FAILURE() << "unexpected exception type";
        return {};
    }
    ADD_FAILURE() << "no exception";
    return {};
}

} // namespace capability_expectations
