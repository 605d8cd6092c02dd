#pragma once
// Board kinds: the board API's number for a digitizer model, the key of every capability table.
//
// A kind prints as its model name and parses back from exactly that name. The valid kinds are
// 1 to 61; kind 60 is the driver row "QVXDRV", which has no input channels.

#include <cstdint>

#include <QMetaType>

#include "board/name_tables.h"

namespace qvx {

enum class board_type_t : uint32_t {};

} // namespace qvx

QVX_DECLARE_NAME_TABLE(board_type_t);
QVX_DECLARE_VALUE_LIST(board_type_t);

// Signals of the systems tree carry board kinds.
Q_DECLARE_METATYPE(qvx::board_type_t)
