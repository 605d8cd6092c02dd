#pragma once
// Emulated peripherals behind a board's registers (peripherals_test_api.h), and the board's
// register log. The register entries call these with the board's mutex held.

#include <cstdint>
#include <map>

#include "platform/qvxapi/identity.h"

namespace qvxemu {

// A register write: stored, logged, then seen by the board's peripherals.
void register_write(board_state& state, uint32_t reg, uint32_t value);
// A register read: the peripherals update the registers first; the value is logged.
uint32_t register_read(board_state& state, uint32_t reg);

} // namespace qvxemu
