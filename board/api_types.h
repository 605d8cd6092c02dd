#pragma once
// The plain types that cross the board API boundary.

#include <cstdint>

// The board API's 32-bit result code: 512 is success, every other value a failure or a
// wait result (the codes and their texts are in board/return_codes.h).
using RETURN_CODE = uint32_t;

// An opaque board handle of the board API; null means no board.
using HANDLE = void*;
