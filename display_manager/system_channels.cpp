// The channel layout of a board system, from the board API or from a board kind.

#include "display_manager/system_channels.h"

#include "board/capabilities.h"
#include "board/supported_settings.h"
#include "model/board.h"

#include <algorithm>

namespace {

// Both factories end here, so the limits on channels and boards hold for either source: 4 channels
// on 2 boards give the numbers 1 to 8.
system_channels_t layout(uint32_t system_id, qvx::board_type_t kind, int32_t channels_per_board, int32_t boards) {
    system_channels_t l;
    l.system_id = system_id;
    l.outputs_per_channel = qvu::records_per_trigger(kind);
    // A negative count would wrap to a huge number in the unsigned product below; as 0 it leaves
    // the channel set empty.
    l.channels_per_board = std::max(channels_per_board, 0);
    l.boards_in_system = std::clamp(boards, 1, system_channels_t::max_boards_in_system);
    const uint32_t count = uint32_t(l.channels_per_board) * uint32_t(l.boards_in_system);
    for (uint32_t c = 1; c <= count; ++c)
        l.channels.insert(l.channels.end(), c);
    return l;
}

} // namespace

system_channels_t system_channels_t::from_system_id(uint32_t system_id) {
    const system_info_t info(system_id); // a board count of 0 is 1 already
    // Capped while still unsigned: a count above the int32_t range could turn negative in the
    // cast, and layout would then make it 1 board instead of 64.
    const auto boards = int32_t(std::min<uint32_t>(info.board_count, uint32_t(max_boards_in_system)));
    return layout(system_id, info.master.kind, int32_t(info.master.channel_count), boards);
}

system_channels_t system_channels_t::from_board_type(qvx::board_type_t kind, int32_t boards) {
    return layout(0, kind, qvu::channel_count(kind), boards);
}

bool operator==(const system_channels_t& a, const system_channels_t& b) {
    // Widened so that the products cannot overflow. With no channels per board both are 0, so such
    // layouts are equal even if their board counts differ.
    return int64_t(a.channels_per_board) * a.boards_in_system == int64_t(b.channels_per_board) * b.boards_in_system &&
           a.channels_per_board == b.channels_per_board && a.outputs_per_channel == b.outputs_per_channel &&
           a.channels == b.channels;
}
