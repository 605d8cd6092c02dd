#pragma once
// Sample rates: the board API's sample-rate ids, their fixed frequencies, and the search from a
// frequency back to its id.

#include <cstdint>
#include <optional>

#include "board/name_tables.h"

namespace qvx {

// A sample-rate id of the board API; 55 ids have a fixed frequency. It has no name table.
enum class sample_rate_t : uint32_t {};

// The fixed frequency of an id in Hz; empty for an id without one.
std::optional<double> sample_rate_hz(sample_rate_t id);

// The first valid id whose frequency lies within 1 Hz of `hz` (both bounds included);
// std::runtime_error "Invalid frequency" when there is none (also for 0, negative and NaN).
sample_rate_t sample_rate_from_hz(double hz);

} // namespace qvx

QVX_DECLARE_VALUE_LIST(sample_rate_t);
