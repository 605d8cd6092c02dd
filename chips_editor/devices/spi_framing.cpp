// Command words and message packets of SPI chips.
#include "chips_editor/devices/spi_framing.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace chips_editor {

namespace {

// Example: operation at offset 8 and address at offset 0, both 8 bits long, with code 0x03 and
// address 0x12, give the word 0x0312 in max(16, 8) = 16 bits. Bits that overlap are ORed together.
template <class layout> bit_vector framing_command(const layout& c, uint32_t code, uint32_t address) {
    const uint64_t word = (uint64_t(code) << c.operation.offset) | (uint64_t(address) << c.address.offset);
    const uint64_t n = std::max(c.operation.offset + c.operation.length, c.address.offset + c.address.length);
    return to_bits(word, n);
}

void framing_check_range(const bit_range& range, const char* name) {
    // Offset and length are each bounded before they are added, so a huge number cannot slip
    // through a sum that wraps. Offset 60 passes with length 4 and fails with length 5.
    if (range.offset >= max_frame_bits || range.length > max_frame_bits || range.offset + range.length > max_frame_bits)
        throw std::runtime_error(
            fmt::format("Invalid command layout: {} field at bit {} of {} bits", name, range.offset, range.length));
}

} // namespace

template <class layout> bit_vector write_command(const layout& c, uint32_t address) {
    return framing_command(c, c.write, address);
}
template <class layout> bit_vector read_command(const layout& c, uint32_t address) {
    return framing_command(c, c.read, address);
}
// Opens the second frame of an i2c-layout read; the address has already gone out in a write
// command, so it is not repeated here.
template <class layout> bit_vector read_code_bits(const layout& c) {
    return to_bits(c.read, c.operation.length);
}

// The templates are defined only in this source, so a layout used elsewhere needs its
// instantiation here or the program does not link.
template bit_vector write_command(const std_commands&, uint32_t);
template bit_vector write_command(const i2c_commands&, uint32_t);
template bit_vector read_command(const std_commands&, uint32_t);
template bit_vector read_command(const i2c_commands&, uint32_t);
template bit_vector read_code_bits(const std_commands&);
template bit_vector read_code_bits(const i2c_commands&);

void check_commands(const device_commands& commands) {
    if (const auto* c = std::get_if<std_commands>(&commands)) {
        framing_check_range(c->operation, "operation");
        framing_check_range(c->address, "address");
        framing_check_range(c->data, "data");
    } else if (const auto* c = std::get_if<i2c_commands>(&commands)) {
        // No data range is checked for this layout, because spi_device moves a whole register word
        // after the command.
        framing_check_range(c->operation, "operation");
        framing_check_range(c->address, "address");
    } else if (const auto* c = std::get_if<raw_commands>(&commands)) {
        if (c->length > max_frame_bits)
            throw std::runtime_error(fmt::format("Invalid command layout: raw length {}", c->length));
    }
}

bit_vector mesg_packet(mesg_kind kind, uint32_t csid, uint32_t address, uint32_t value) {
    // Multi-byte numbers go low byte first: a write with csid 1, address 0x1234 and value
    // 0xAABBCCDD becomes 01 01 34 12 DD CC BB AA. Higher bits of csid and address are dropped.
    const std::array<uint32_t, 8> bytes{uint32_t(kind),        csid & 0xFF,         address & 0xFF,
                                        (address >> 8) & 0xFF, value & 0xFF,        (value >> 8) & 0xFF,
                                        (value >> 16) & 0xFF,  (value >> 24) & 0xFF};
    bit_vector bits;
    for (uint32_t byte : bytes)
        append_bits(bits, to_bits(byte, 8));
    return bits;
}

std::optional<uint32_t> mesg_reply_value(bit_vector reply, uint32_t csid, uint32_t address) {
    std::array<uint32_t, 8> bytes{};
    // Each call takes the next 8 bits off the front, which is why the reply is passed by value.
    for (uint32_t& byte : bytes)
        byte = take_bits(reply, 8);
    // An empty result makes spi_device::read poll again, up to five times in all.
    if (bytes[0] != uint32_t(mesg_kind::reply) || bytes[1] != csid || (bytes[2] | (bytes[3] << 8)) != address)
        return std::nullopt;
    return bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (bytes[7] << 24);
}

} // namespace chips_editor
