#pragma once
// The text a systems-page board item carries along wherever it is dragged: the system it has as a
// single-board system (two digits at least), its kind's model name and its serial number, joined
// with "-", e.g. "01-QX56-P560001". It is read back field by field: the system id ends at the
// first "-", the kind is the shortest following text that names a board kind, and all the rest
// is the serial number, so that a serial number holding "-" comes back whole.

#include "board/board_kinds.h"

#include <Qt>

#include <cstdint>
#include <optional>
#include <string>

// The data a systems-page item keeps. The ids of an item are kept with it, so that its text is
// only for the user and ids of 10 and more are read as they are: system items (and a sync
// system) carry their system id, board items the id of the system they are listed under (a board
// under the sync device: the system it has of its own) and their board id. The board data text
// stays with a board wherever it is dragged; a board under the sync device keeps its test status.
inline constexpr int system_item_id_role = Qt::UserRole + 1;
inline constexpr int board_item_id_role = Qt::UserRole + 2;
inline constexpr int board_item_data_role = Qt::WhatsThisRole;
inline constexpr int board_item_status_role = Qt::StatusTipRole;
// The sync device's own text ("QVX Sync 4R3W"), also on a sync system made of it.
inline constexpr int sync_device_text_role = Qt::UserRole + 3;

// The board kind whose name is the text; std::ios_base::failure when no kind has it.
qvx::board_type_t board_type_from_string(std::string text);

struct system_board_data_t {
    uint32_t system_id = 0;
    qvx::board_type_t kind{};
    std::string serial_number;
    bool operator==(const system_board_data_t&) const = default;
};

// The data text of a board; a kind without a name is written as its number (and does not read
// back).
std::string board_data_text(const system_board_data_t& board);
// The fields of a data text; empty for a text this page did not write.
std::optional<system_board_data_t> parse_board_data_text(const std::string& text);
