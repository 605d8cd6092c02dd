// Chips behind the board's own registers.
#include "chips_editor/devices/generic_device.h"

#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "board/typed_calls.h"
#include "chips_editor/devices/bit_vector.h"
#include "chips_editor/devices/board_lock.h"
#include "chips_editor/devices/poll_clock.h"

namespace {

using namespace std::chrono_literals;
using chips_editor::low_mask;

constexpr auto generic_poll_interval = 50us;

constexpr auto command_timeout = 20ms;
constexpr auto soft_spi_timeout = 50ms;
constexpr auto i2c_timeout = 20ms;
constexpr auto hard_spi_timeout = 10ms;
constexpr int32_t command_register = 32;

// Polls until `ready` holds, for `timeout` on the monotonic clock: the time-out is the time, however
// long each pause between polls lasts. The first poll comes at once; a pause that oversleeps the
// deadline (a loaded host) is followed by one last poll, so an answer that came meanwhile is seen.
template <typename Ready> bool generic_poll_until(std::chrono::microseconds timeout, Ready ready) {
    chips_editor::poll_clock& clock = chips_editor::current_poll_clock();
    const auto deadline = clock.now() + timeout;
    for (;;) {
        const bool over = clock.now() >= deadline;
        if (ready())
            return true;
        if (over)
            return false;
        clock.pause(generic_poll_interval);
    }
}

// The soft SPI engines of the power monitors, by device id (1 to 5), all behind the CPLD.
struct soft_spi_row {
    int32_t address, write_data, read_data, write_done, read_done, bank;
};
constexpr soft_spi_row soft_spi_rows[6] = {
    {}, {2, 3, 4, 7, 6, 0}, {5, 6, 7, 9, 8, 0}, {12, 13, 14, 11, 10, 0}, {8, 9, 10, 13, 12, 0}, {8, 9, 10, 15, 14, 1},
};

constexpr int32_t plain = 0;
constexpr int32_t behind_cpld = 1;

bus_field field(int32_t kind, int32_t reg, int32_t offset, int32_t width) {
    return {kind, reg, offset, width};
}

void check_hard_spi_range(const bit_range& range, const char* name) {
    if (range.length > 32 || range.offset > 63)
        throw std::runtime_error(
            fmt::format("Invalid hard SPI {} range: {} bits at bit {}", name, range.length, range.offset));
}

} // namespace

qvx_device_generic::qvx_device_generic(chips_editor::board_device_t board, const qvx_generic_bus& bus,
                                       access_mode_t mode)
    : board_(std::move(board)), device_type_(bus.device_type), device_id_(bus.device_id),
      clock_divider_(bus.clock_divider), spi_ctrl_(bus.spi_ctrl), spi_xfer_(bus.spi_xfer),
      address_range_(bus.address_range), data_range_(bus.data_range), mode_(mode) {
    if (device_type_ == device_type_t::power_monitor_soft_spi && (device_id_ < 1 || device_id_ > 5))
        throw std::runtime_error(fmt::format("Invalid soft SPI power monitor id: {}", device_id_));
    if (device_type_ == device_type_t::hard_spi) {
        check_hard_spi_range(address_range_, "address");
        check_hard_spi_range(data_range_, "data");
    }
}

uint32_t qvx_device_generic::bus_read(int32_t kind, uint32_t address) {
    std::lock_guard guard(chips_editor::board_lock(board_.handle));
    const uint32_t a = address & 0x7FFFFFFF;
    switch (kind) {
    case int32_t(device_type_t::fpga): return qvx::read_register(board_.handle, address);
    case int32_t(device_type_t::cpld): return command_transaction(true, address, 0) & 0xFFFF;
    case int32_t(device_type_t::mpt):
        qvx::write_register(board_.handle, 18, a);
        return qvx::read_register(board_.handle, 17);
    case int32_t(device_type_t::dsp):
        qvx::write_register(board_.handle, 54, a);
        return qvx::read_register(board_.handle, 55);
    case int32_t(device_type_t::power_monitor_soft_spi): return soft_spi_read(address);
    case int32_t(device_type_t::power_monitor_hard_spi):
        // The device id would go into bits 8-9 of the register number, but the command word
        // keeps only its low byte: the id never reaches the board.
        return command_transaction(true, address & 0xFF, 0) & 0xFF;
    case int32_t(device_type_t::power_monitor_hard_i2c): return i2c_read(address);
    case int32_t(device_type_t::hard_spi): return hard_spi_read(address);
    default: return 0xFFFFFFFF;
    }
}

void qvx_device_generic::bus_write(int32_t kind, uint32_t address, uint32_t value) {
    std::lock_guard guard(chips_editor::board_lock(board_.handle));
    const uint32_t a = address & 0x7FFFFFFF;
    switch (kind) {
    case int32_t(device_type_t::fpga): qvx::write_register(board_.handle, address, value); return;
    case int32_t(device_type_t::cpld): command_transaction(false, address, uint16_t(value & 0xFFFF)); return;
    case int32_t(device_type_t::mpt):
    case int32_t(device_type_t::dsp): {
        const bool mpt = kind == int32_t(device_type_t::mpt);
        const uint32_t address_reg = mpt ? 18 : 54;
        const uint32_t data_reg = mpt ? 17 : 55;
        qvx::write_register(board_.handle, address_reg, a);
        qvx::write_register(board_.handle, data_reg, value);
        qvx::write_register(board_.handle, address_reg, a | 0x80000000u);
        qvx::write_register(board_.handle, address_reg, a);
        return;
    }
    case int32_t(device_type_t::power_monitor_soft_spi): soft_spi_write(address, value); return;
    case int32_t(device_type_t::power_monitor_hard_spi):
        command_transaction(false, address & 0xFF, uint16_t(value & 0xFF));
        return;
    case int32_t(device_type_t::power_monitor_hard_i2c): i2c_write(address, value); return;
    case int32_t(device_type_t::hard_spi): hard_spi_write(address, value); return;
    default: return;
    }
}

uint32_t qvx_device_generic::command_transaction(bool read, uint32_t reg, uint16_t data) {
    std::lock_guard guard(chips_editor::board_lock(board_.handle));
    const uint32_t word = (((read ? 0xB0u : 0xA0u) | (reg & 0xFF)) << 24) | (uint32_t(data) << 8);
    qvx::write_register(board_.handle, command_register, word);
    uint32_t answer = 0;
    if (!generic_poll_until(command_timeout, [&] {
            answer = qvx::read_register(board_.handle, command_register);
            return (answer >> 16) == (word >> 16);
        }))
        return 0xFFFF;
    return answer;
}

uint32_t qvx_device_generic::read_field(const bus_field& f) {
    return uint32_t((uint64_t(bus_read(f.kind, uint32_t(f.reg))) >> f.offset) & low_mask(uint64_t(f.width)));
}

bool qvx_device_generic::wait_field(const bus_field& f, uint32_t expected, std::chrono::microseconds timeout) {
    std::lock_guard guard(chips_editor::board_lock(board_.handle));
    return generic_poll_until(timeout, [&] { return read_field(f) == expected; });
}

void qvx_device_generic::write_fields(const std::vector<bus_field_write>& writes) {
    std::lock_guard guard(chips_editor::board_lock(board_.handle));
    for (size_t i = 0; i < writes.size();) {
        const bus_field& first = writes[i].field;
        uint32_t value = bus_read(first.kind, uint32_t(first.reg));
        for (; i < writes.size() && writes[i].field.reg == first.reg && writes[i].field.kind == first.kind; ++i) {
            const bus_field& f = writes[i].field;
            const uint64_t mask = low_mask(uint64_t(f.width));
            value =
                uint32_t((value & ~(mask << f.offset)) | ((uint64_t(uint32_t(writes[i].value)) & mask) << f.offset));
        }
        bus_write(first.kind, uint32_t(first.reg), value);
    }
}

uint32_t qvx_device_generic::soft_spi_read(uint32_t address) {
    const soft_spi_row& r = soft_spi_rows[device_id_];
    write_fields({{field(behind_cpld, 0, 13, 1), r.bank},
                  {field(behind_cpld, r.address, 0, 16), int32_t(address)},
                  {field(behind_cpld, r.read_data, 0, 16), 0}});
    wait_field(field(behind_cpld, 1, r.read_done, 1), 1, soft_spi_timeout);
    return read_field(field(behind_cpld, r.read_data, 0, 16)) & 0xFF;
}

void qvx_device_generic::soft_spi_write(uint32_t address, uint32_t value) {
    const soft_spi_row& r = soft_spi_rows[device_id_];
    write_fields({{field(behind_cpld, 0, 13, 1), r.bank},
                  {field(behind_cpld, r.address, 0, 16), int32_t(address)},
                  {field(behind_cpld, r.write_data, 0, 16), int32_t(value & 0xFF)}});
    wait_field(field(behind_cpld, 1, r.write_done, 1), 1, soft_spi_timeout);
}

void qvx_device_generic::i2c_enable(bool on) {
    std::lock_guard guard(chips_editor::board_lock(board_.handle));
    if (on) {
        const int32_t divider = clock_divider_ > 0 ? clock_divider_ : 2;
        write_fields({{field(plain, 70, 0, 8), divider},
                      {field(plain, 37, 1, 3), device_id_ - 1},
                      {field(plain, 31, 24, 1), 1},
                      {field(plain, 31, 25, 1), 1},
                      {field(plain, 31, 16, 8), divider}});
        write_fields({{field(plain, 31, 24, 1), 0}});
        write_fields({{field(plain, 37, 11, 1), 1}});
        wait_field(field(plain, 32, 30, 1), 0, i2c_timeout);
    } else {
        write_fields({{field(plain, 37, 11, 1), 0}, {field(plain, 31, 25, 1), 0}, {field(plain, 37, 1, 3), 0}});
    }
}

void qvx_device_generic::i2c_transfer(bool read, uint32_t address, uint8_t data) {
    std::lock_guard guard(chips_editor::board_lock(board_.handle));
    write_fields({{field(plain, 31, 30, 1), 0},
                  {field(plain, 31, 31, 1), read ? 1 : 0},
                  {field(plain, 31, 8, 8), int32_t(address)},
                  {field(plain, 31, 0, 8), data}});
    write_fields({{field(plain, 31, 30, 1), 1}});
    wait_field(field(plain, 32, 31, 1), 1, i2c_timeout);
    write_fields({{field(plain, 31, 30, 1), 0}});
}

uint32_t qvx_device_generic::i2c_read(uint32_t address) {
    i2c_enable(true);
    i2c_transfer(true, address, 0);
    const uint32_t value = read_field(field(plain, 32, 0, 8));
    i2c_enable(false);
    return value;
}

void qvx_device_generic::i2c_write(uint32_t address, uint32_t value) {
    i2c_enable(true);
    i2c_transfer(false, address, uint8_t(value & 0xFF));
    i2c_enable(false);
}

uint32_t qvx_device_generic::hard_spi_address_word(uint32_t address) const {
    // Offsets and widths come from the device document: shifted in 64 bits, then narrowed to the
    // 32-bit register.
    uint64_t word = uint64_t(address & low_mask(address_range_.length)) << address_range_.offset;
    if (mode_ != access_mode_t::raw)
        word <<= data_range_.length;
    return uint32_t(word);
}

uint32_t qvx_device_generic::hard_spi_read(uint32_t address) {
    const bus_field busy = field(plain, spi_ctrl_, 31, 1);
    const uint32_t data_mask = low_mask(data_range_.length);
    if (!wait_field(busy, 0, hard_spi_timeout))
        return data_mask;
    qvx::write_register(board_.handle, uint32_t(spi_xfer_), hard_spi_address_word(address));
    qvx::write_register(board_.handle, uint32_t(spi_ctrl_), uint32_t(device_id_) & 0xF);
    if (!wait_field(busy, 0, hard_spi_timeout))
        return data_mask;
    return uint32_t(uint64_t(qvx::read_register(board_.handle, uint32_t(spi_xfer_))) >> data_range_.offset) & data_mask;
}

void qvx_device_generic::hard_spi_write(uint32_t address, uint32_t value) {
    const bus_field busy = field(plain, spi_ctrl_, 31, 1);
    if (!wait_field(busy, 0, hard_spi_timeout))
        return;
    const uint64_t data = uint64_t(value & low_mask(data_range_.length)) << data_range_.offset;
    qvx::write_register(board_.handle, uint32_t(spi_xfer_), hard_spi_address_word(address) | uint32_t(data));
    qvx::write_register(board_.handle, uint32_t(spi_ctrl_), (uint32_t(device_id_) & 0xF) | 0x20000u);
}
