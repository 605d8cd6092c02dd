#pragma once
// The scripts' chip: an FPGA with 8-bit addresses and data on the emulated board's own registers
// (board 1 of system 1), reached under any device name.

#include <memory>
#include <string>

#include "chips_editor/devices/chip_device.h"
#include "tests/chips_editor/devices/emulated_registers.h"

namespace fpga_devices {

inline chips_editor::board_device_t emulated_board() {
    chips_editor::board_device_t board;
    board.handle = emulated_registers::board();
    board.label = "QX56:1:1";
    return board;
}

inline std::shared_ptr<chip_device> eight_bit_fpga(const chips_editor::board_device_t& board, const std::string& name) {
    chip_device_config config;
    config.name = name;
    config.bus = qvx_generic_bus{};
    config.access.addr_size = 8;
    config.access.data_size = 8;
    return std::make_shared<chip_device>(config, board);
}

} // namespace fpga_devices
