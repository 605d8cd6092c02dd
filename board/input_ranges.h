#pragma once
// Input ranges: the board API's numbers for a channel's input range, their names, and the span
// and centre of each range in volts, with which sample data is scaled into volts.

#include <cstdint>

#include "board/name_tables.h"

namespace qvx {

// A bipolar range runs from minus to plus a magnitude; a unipolar one from 0 V to a positive or
// a negative end. Value 32 ("uncalibrated") has a name but no volts and is not a valid value.
enum class input_range_t : uint32_t {};

// The peak-to-peak span of a range in volts; std::runtime_error "Invalid range for getting pkpk"
// for a range without volts.
double get_input_range_pkpk(input_range_t range);

// The centre of a range in volts (0 for bipolar ranges, half the end value for unipolar ones);
// std::runtime_error "Invalid range for getting offset" for a range without volts.
double get_input_range_offset(input_range_t range);

} // namespace qvx

QVX_DECLARE_NAME_TABLE(input_range_t);
QVX_DECLARE_VALUE_LIST(input_range_t);
