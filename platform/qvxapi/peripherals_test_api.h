#pragma once
// Extra exports of the emulated board API library that put emulated peripherals behind a board's
// registers, and read back every register access the board received. The program never calls
// them; a test finds them in the loaded library by name. Without a peripheral a board's registers
// are plain memory.
//
// - int32_t qvxemu_attach_peripheral(uint32_t system_id, uint32_t board_id, const char* name,
//   const char* config): 0 on success, -1 for no such board, -2 for an unknown name or a config
//   that is not understood. config is blank-separated key=value words (numbers in any C base):
//     "cpld" (register 32): echo=0 makes it never answer. Values "reg:N" (CPLD register N,
//       16 bits), "monitor:ID:A" (register A of soft-SPI power monitor ID, 1-5).
//       A command word is decoded as the device forms it: bits 24-31 the command byte, whose bit
//       4 (0x10) asks for a read and whose low nibble is the CPLD register; write data in bits
//       8-23. The answer echoes bits 16-31 with the register's value in bits 0-15.
//     "indirect" (pairs 18/17 and 54/55): values "mpt:A", "dsp:A".
//     "i2c" (registers 31, 32, 37, 70): values "dev:ID:A" (register A of the device ID, 1-8).
//     "hard_spi": spi_ctrl=N spi_xfer=M busy=K|forever addr=offset:length data=offset:length
//       (the address field's final position in the word). Values "reg:A".
//     "spi_slave": cs=, clk=, mosi=, miso= (each register:bit or register:bit:low), then either
//       the std layout op=offset:length addr=offset:length data=offset:length read=R write=W,
//       or csid=C for the 8-byte message protocol. Values "reg:A"; text "frames": every
//       finished frame's bits as 0/1 characters, frames separated by ';'.
// - int32_t qvxemu_register_log(uint32_t system_id, uint32_t board_id, qvxemu_register_access_t*
//   entries, uint32_t capacity): every KorvelReadRegister and KorvelWriteRegister of the board in
//   order (the value a read returned); writes the first capacity entries and returns how many
//   there are; -1 for no such board.
// - int32_t qvxemu_clear_register_log(uint32_t system_id, uint32_t board_id).
// - int32_t qvxemu_peripheral_value(system_id, board_id, name, key, uint64_t* value): 1 and the
//   value, 0 for a key the peripheral does not know, -1 for no such board or peripheral.
// - int32_t qvxemu_set_peripheral_value(system_id, board_id, name, key, uint64_t value): 0, or
//   -1 as above, -2 for an unknown key.
// - int32_t qvxemu_peripheral_text(system_id, board_id, name, key, char* buffer, uint32_t size):
//   writes the text (cut to size - 1, NUL-terminated) and returns its whole length; -1 as above.

#include <cstdint>

struct qvxemu_register_access_t {
    uint32_t reg;
    uint32_t value;
    uint32_t write; // 1 write, 0 read
};

using qvxemu_attach_peripheral_t = int32_t (*)(uint32_t, uint32_t, const char*, const char*);
using qvxemu_register_log_t = int32_t (*)(uint32_t, uint32_t, qvxemu_register_access_t*, uint32_t);
using qvxemu_clear_register_log_t = int32_t (*)(uint32_t, uint32_t);
using qvxemu_peripheral_value_t = int32_t (*)(uint32_t, uint32_t, const char*, const char*, uint64_t*);
using qvxemu_set_peripheral_value_t = int32_t (*)(uint32_t, uint32_t, const char*, const char*, uint64_t);
using qvxemu_peripheral_text_t = int32_t (*)(uint32_t, uint32_t, const char*, const char*, char*, uint32_t);
