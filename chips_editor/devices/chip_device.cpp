// Chip devices: building one from its description, and reading and writing register lists.
#include "chips_editor/devices/chip_device.h"

#include <exception>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "board/typed_calls.h"
#include "chips_editor/devices/board_lock.h"

namespace chips_editor {

unsigned spi_word_bits(uint64_t data_size) {
    // Tested before the byte count is formed, which a huge size would wrap.
    if (data_size == 0 || data_size > 32)
        throw std::runtime_error("Invalid data size");
    switch ((data_size + 7) / 8) {
    case 1: return 8;
    case 2: return 16;
    default: return 32;
    }
}

namespace {

// The variant alternative of an SPI chip of the word width over the transport.
template <class transport> chip_device_variant chip_spi_device(unsigned bits, transport t, device_commands commands) {
    switch (bits) {
    case 8: return spi_device<uint8_t, transport>(std::move(t), std::move(commands));
    case 16: return spi_device<uint16_t, transport>(std::move(t), std::move(commands));
    default: return spi_device<uint32_t, transport>(std::move(t), std::move(commands));
    }
}

} // namespace
} // namespace chips_editor

template <class layout>
chip_device_variant make_bitbang_device(const chip_device_config& config, const chips_editor::board_device_t& board) {
    const unsigned bits = chips_editor::spi_word_bits(config.access.data_size);
    // Each callback holds its own copy of the board entry.
    auto reg_read = [board](int32_t reg) { return qvx::read_register(board.handle, uint32_t(reg)); };
    auto reg_write = [board](int32_t reg, uint32_t value) { qvx::write_register(board.handle, uint32_t(reg), value); };
    spi_device_bitbang master(reg_write, reg_read, bitbang_bus_t(std::get<layout>(config.bus)), config.spi,
                              &chips_editor::board_lock(board.handle));
    return chips_editor::chip_spi_device(bits, std::move(master), config.commands);
}

template chip_device_variant make_bitbang_device<spi_bitbang_bus_full_duplex>(const chip_device_config&,
                                                                              const chips_editor::board_device_t&);
template chip_device_variant make_bitbang_device<spi_bitbang_bus_half_duplex>(const chip_device_config&,
                                                                              const chips_editor::board_device_t&);
template chip_device_variant make_bitbang_device<spi_bitbang_bus_mosi_only>(const chip_device_config&,
                                                                            const chips_editor::board_device_t&);

chip_device_variant make_ftdi_device(const chip_device_config& config) {
    // The word first: an invalid size opens nothing.
    const unsigned bits = chips_editor::spi_word_bits(config.access.data_size);
    return chips_editor::chip_spi_device(bits, spi_device_ftdi(std::get<spi_ftdi_bus>(config.bus), config.spi),
                                         config.commands);
}

namespace {

chip_device_variant chip_build_device(const chip_device_config& config, const chips_editor::board_device_t& board) {
    return std::visit(
        [&](const auto& bus) -> chip_device_variant {
            using bus_t = std::decay_t<decltype(bus)>;
            if constexpr (std::is_same_v<bus_t, spi_ftdi_bus>)
                return make_ftdi_device(config);
            else if constexpr (std::is_same_v<bus_t, qvx_generic_bus>)
                return qvx_device_generic(board, bus, config.access.mode);
            else
                return make_bitbang_device<bus_t>(config, board);
        },
        config.bus);
}

chip_device_variant chip_build_or_raise(const chip_device_config& config, const chips_editor::board_device_t& board) {
    try {
        return chip_build_device(config, board);
    } catch (const std::exception& e) {
        throw std::runtime_error(e.what());
    }
}

} // namespace

chip_device::chip_device(chip_device_config config, chips_editor::board_device_t board)
    : config_(std::move(config)), device_(chip_build_or_raise(config_, board)), lock_(nullptr) {
    lock_ = std::visit(
        [&](auto& d) -> std::recursive_mutex* {
            if constexpr (requires { d.bus().lock(); })
                return &d.bus().lock(); // an FTDI chip: its channel's lock
            else
                return &chips_editor::board_lock(board.handle);
        },
        device_);
}

uint32_t chip_device::read_value(uint32_t address) {
    return std::visit(
        [&](auto& d) -> uint32_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(d)>, qvx_device_generic>)
                return d.read(address);
            else
                return uint32_t(d.read(address));
        },
        device_);
}

void chip_device::write_value(uint32_t address, uint32_t value) {
    std::visit(
        [&](auto& d) {
            if constexpr (std::is_same_v<std::decay_t<decltype(d)>, qvx_device_generic>)
                d.write(address, value);
            else
                d.write(address, static_cast<decltype(d.read(0))>(value));
        },
        device_);
}

std::vector<Register> chip_device::read_registers(std::vector<Register> list, bool partial) {
    std::vector<Register> result;
    result.reserve(list.size());
    for (Register& r : list) {
        if (!r.readable) {
            result.push_back(std::move(r));
            continue;
        }
        uint32_t v = 0;
        try {
            std::lock_guard guard(*lock_);
            v = read_value(r.address);
            if (config_.access.double_read)
                v = read_value(r.address);
        } catch (const std::exception&) {
            if (partial)
                return result;
            std::throw_with_nested(std::runtime_error("Could not read register"));
        }
        if (r.writable)
            v = (v & ~r.reserved_bits) | (r.write_default & r.reserved_bits);
        r.value = v;
        result.push_back(std::move(r));
    }
    return result;
}

void chip_device::write_registers(std::vector<Register> list) {
    for (const Register& r : list) {
        if (!r.writable)
            continue;
        try {
            std::lock_guard guard(*lock_);
            write_value(r.address, r.value);
        } catch (const std::exception&) {
            std::throw_with_nested(std::runtime_error("Could not write register"));
        }
    }
}
