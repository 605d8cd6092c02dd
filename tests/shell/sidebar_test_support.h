#pragma once
// What the sidebar's tests share: a board of a kind and channel count, made by hand rather than
// from the capability tables (the tests state the counts they mean), and a fixture with a clean
// hub and the window's colours and labels.

#include "model/board.h"
#include "model/channel_configs.h"
#include "tests/support/hub_recorder.h"

inline Board sidebar_board(uint32_t system, uint32_t id, uint32_t kind, uint32_t channels) {
    Board board;
    board.system_id = system;
    board.board_id = id;
    board.kind = qvx::board_type_t{kind};
    board.channel_count = channels;
    return board;
}

class sidebar_test : public clean_hub_test {
  protected:
    channel_configs_t configs;
};
