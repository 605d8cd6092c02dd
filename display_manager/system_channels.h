#pragma once
// The channel layout of one board system, from which every display settings widget builds its
// channel lists: how many boards, how many input channels each, how many outputs per channel,
// and the system-wide channel numbers 1 to channels per board x boards.

#include "board/board_kinds.h"

#include <cstdint>
#include <set>

struct system_channels_t {
    uint32_t system_id = 0; // 0 for a layout made from a board kind
    int32_t outputs_per_channel = 0;
    int32_t channels_per_board = 0;
    int32_t boards_in_system = 0;
    std::set<uint32_t> channels;

    // The layout of a board system of this computer: its board count from the board API (a
    // count of 0 counts as 1) and the channel count and kind of its board 1. A failing board
    // call raises qvx::qvx_error.
    static system_channels_t from_system_id(uint32_t system_id);
    // The layout for boards of a kind, for systems that exist only in record files. A count
    // below 1 counts as 1, and one above max_boards_in_system as that, so that a damaged file
    // cannot ask for billions of channels.
    static system_channels_t from_board_type(qvx::board_type_t kind, int32_t boards);

    // The most boards one layout holds.
    static constexpr int32_t max_boards_in_system = 64;

    // The system id does not count: two systems with the same layout are equal, so that a
    // widget switching between them keeps its lists.
    friend bool operator==(const system_channels_t& a, const system_channels_t& b);
};
