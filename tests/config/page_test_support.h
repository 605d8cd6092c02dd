#pragma once
// What the configuration page tests share: finding a control by its object name (a name the page
// does not have fails the test), the items of a list, and a page input of a simulated board kind.

#include "model/board.h"
#include "tests/support/widget_controls.h"

#include <gtest/gtest.h>

#include <optional>

inline Board board_of(uint32_t kind, std::optional<qvx::version_t> datapath = {}, uint32_t system = 1,
                      uint32_t board_id = 1) {
    Board b = Board::simulated(qvx::board_type_t{kind}, datapath);
    b.system_id = system;
    b.board_id = board_id;
    return b;
}

inline TriggerDomain domain_of(uint32_t kind, bool sync = false) {
    return TriggerDomain(board_of(kind), sync);
}
