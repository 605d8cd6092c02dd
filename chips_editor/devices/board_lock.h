#pragma once
// One lock per board for the chip devices' register sequences: a bit-banged SPI frame, a
// read-modify-write run, an I2C enable-transfer-disable. The window's accesses on the GUI thread
// and a running script's take the same lock, so that neither interleaves inside the other's
// sequence. The lock is recursive: a sequence is built of smaller locked steps.

#include <mutex>

#include "board/typed_calls.h"

namespace chips_editor {

// The lock of the board; the null handle has one of its own (devices given bare register
// callbacks share it). The locks live as long as the process.
std::recursive_mutex& board_lock(qvx::board_handle_t board);

} // namespace chips_editor
