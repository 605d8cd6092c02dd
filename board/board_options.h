#pragma once
// Board options: the board's 64-bit option mask split into two enumerations of single bits,
// the low options (mask bits 0 to 31) and the high options (mask bits 32 to 63), and the set of
// a board's options.

#include <cstdint>
#include <ostream>
#include <set>
#include <variant>

#include "board/name_tables.h"
#include "platform/api/board_parameters.h"

namespace qvx {

// One bit of the low half: 2^n for mask bit n.
enum class board_option_low_t : uint32_t {};

// One bit of the high half: 2^n for mask bit 32 + n (the bit within the high half, unshifted).
enum class board_option_high_t : uint32_t {};

// One option: a low option (alternative 0) or a high option (alternative 1).
using board_option_t = std::variant<board_option_low_t, board_option_high_t>;

// The option the dual-edge sampling rules look for.
inline constexpr board_option_t dual_edge_sampling_option{board_option_low_t{qvxapi::board_option::dual_edge_sampling}};

// A board's options. The variant's ordering puts every low option before every high one, and
// orders each half by bit value compared as unsigned (bit 31 last).
using board_options_t = std::set<board_option_t>;

// Writes the display name of the option, from the low or the high table.
std::ostream& operator<<(std::ostream& os, const board_option_t& option);

} // namespace qvx

QVX_DECLARE_NAME_TABLE(board_option_low_t);
QVX_DECLARE_NAME_TABLE(board_option_high_t);

template <> struct fmt::formatter<qvx::board_option_t> : fmt::ostream_formatter {};
