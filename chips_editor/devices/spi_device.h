#pragma once
// An SPI chip: one register read or write becomes one or more SPI frames of its transport, framed
// by the message protocol (mesg_mode) or by the device's command layout. `word` is the register
// width (uint8_t, uint16_t, uint32_t); the transport offers
//     bit_vector transfer(const bit_vector& out, size_t read_count)
//     const spi_settings& settings() const
// where a transfer is one chip-select frame giving out.size() + read_count received bits.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "chips_editor/devices/spi_framing.h"

template <class word, class transport> class spi_device {
    static_assert(std::is_same_v<word, uint8_t> || std::is_same_v<word, uint16_t> || std::is_same_v<word, uint32_t>);

  public:
    static constexpr unsigned word_bits = sizeof(word) * 8;

    // Raises "Invalid command layout: ..." for a layout that cannot be framed.
    spi_device(transport t, device_commands commands) : transport_(std::move(t)), commands_(std::move(commands)) {
        chips_editor::check_commands(commands_);
    }

    word read(uint32_t address) {
        using namespace chips_editor;
        const spi_settings& spi = transport_.settings();
        if (spi.mesg_mode) {
            const uint32_t csid = uint32_t(spi.mesg_csid);
            transport_.transfer(mesg_packet(mesg_kind::read, csid, address, 0), 0);
            for (int poll = 0; poll < 5; ++poll) {
                const auto value = mesg_reply_value(
                    transport_.transfer(mesg_packet(mesg_kind::poll, csid, address, 0), 0), csid, address);
                if (value)
                    return word(*value);
            }
            return std::numeric_limits<word>::max();
        }
        if (const auto* c = std::get_if<std_commands>(&commands_)) {
            const bit_vector out = read_command(*c, address);
            bit_vector r = transport_.transfer(out, c->data.length);
            r.erase(r.begin(), r.begin() + ptrdiff_t(std::min(out.size(), r.size())));
            return word(uint64_t(take_bits(r, word_bits)) >> c->data.offset);
        }
        if (const auto* c = std::get_if<i2c_commands>(&commands_)) {
            transport_.transfer(write_command(*c, address), 0);
            const bit_vector out = read_code_bits(*c);
            bit_vector r = transport_.transfer(out, word_bits);
            r.erase(r.begin(), r.begin() + ptrdiff_t(std::min(out.size(), r.size())));
            return word(take_bits(r, word_bits));
        }
        const auto& c = std::get<raw_commands>(commands_);
        bit_vector r = transport_.transfer(to_bits(word(address), c.length), 0);
        return word(take_bits(r, word_bits));
    }

    void write(uint32_t address, word value) {
        using namespace chips_editor;
        const spi_settings& spi = transport_.settings();
        if (spi.mesg_mode) {
            transport_.transfer(mesg_packet(mesg_kind::write, uint32_t(spi.mesg_csid), address, value), 0);
            return;
        }
        if (const auto* c = std::get_if<std_commands>(&commands_)) {
            bit_vector out = write_command(*c, address);
            // The offset comes from a document: shifted in 64 bits, then narrowed to the word.
            append_bits(out, to_bits(word(uint64_t(value) << c->data.offset), c->data.length));
            transport_.transfer(out, 0);
        } else if (const auto* c = std::get_if<i2c_commands>(&commands_)) {
            bit_vector out = write_command(*c, address);
            append_bits(out, to_bits(value, word_bits));
            transport_.transfer(out, 0);
        } else {
            const auto& raw = std::get<raw_commands>(commands_);
            transport_.transfer(to_bits(word(address | value), raw.length), 0);
        }
    }

    transport& bus() { return transport_; }
    const device_commands& commands() const { return commands_; }

  private:
    transport transport_;
    device_commands commands_;
};
