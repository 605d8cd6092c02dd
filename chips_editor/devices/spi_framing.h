#pragma once
// How a register access of an SPI chip becomes SPI frames: the command words of the std and i2c
// layouts, the 8-byte message protocol, and the layout checks made when a device is built.

#include <array>
#include <cstdint>
#include <optional>

#include "chips_editor/devices/bit_vector.h"
#include "chips_editor/model/config_model.h"

namespace chips_editor {

// The command word of a write (read) of the address: the layout's operation code and the address
// shifted into place (in 64 bits, without masking to their lengths), as many bits as the wider
// of the two fields reaches.
template <class layout> bit_vector write_command(const layout& c, uint32_t address);
template <class layout> bit_vector read_command(const layout& c, uint32_t address);
// The read code alone, at no offset, in the operation's length.
template <class layout> bit_vector read_code_bits(const layout& c);

// Refuses a layout whose offsets or lengths would shift past 64 bits or clock more than 64 bits
// of a word: "Invalid command layout: {what}". Called when a device is built.
void check_commands(const device_commands& commands);

// The message protocol's packets, sent byte 0 first, each byte most significant bit first.
enum class mesg_kind : uint8_t { write = 0x01, read = 0x02, poll = 0x03, reply = 0x04 };
bit_vector mesg_packet(mesg_kind kind, uint32_t csid, uint32_t address, uint32_t value);
// The value of a reply to a read of the address, when it is one (byte 1 compared with the whole
// csid and bytes 2-3 with the whole address, so a csid above 255 or an address above 0xFFFF never
// matches); empty otherwise.
std::optional<uint32_t> mesg_reply_value(bit_vector reply, uint32_t csid, uint32_t address);

} // namespace chips_editor
