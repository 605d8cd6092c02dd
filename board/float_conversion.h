#pragma once
// Floating-point values to integers, checked: every such conversion in the program goes through
// these, so that a value that is not a number, or whose integer does not fit the type (which a
// plain conversion leaves undefined), comes back empty for the caller to refuse with its own
// message.

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

namespace qvx {

// Whether a whole number held in a double lies inside T's range.
template <std::integral T> constexpr bool fits_integer(double whole) {
    // 2^digits is exact in a double: the first value past T's largest.
    const double end = std::ldexp(1.0, std::numeric_limits<T>::digits);
    return whole < end && (std::is_signed_v<T> ? whole >= -end : whole >= 0.0);
}

// The whole number `whole` of a value as T, empty when the value is not finite or does not fit.
template <std::integral T> std::optional<T> checked_whole(double value, double whole) {
    if (!std::isfinite(value) || !fits_integer<T>(whole))
        return std::nullopt;
    return static_cast<T>(whole);
}

// The integer nearest the value (halves to even), empty when it is not finite or does not fit.
template <std::integral T> std::optional<T> rounded_to(double value) {
    return checked_whole<T>(value, std::nearbyint(value));
}

// The integer part of the value, empty when it is not finite or does not fit.
template <std::integral T> std::optional<T> truncated_to(double value) {
    return checked_whole<T>(value, std::trunc(value));
}

} // namespace qvx
