#pragma once
// A chip the board reaches through its own registers, in one of eight ways chosen by its device
// type: plain board registers (fpga), a command word through board register 32 (cpld and the
// hard-SPI power monitors), the indirect address/data pairs 18/17 (mpt) and 54/55 (dsp), the soft
// SPI engines behind the CPLD (soft-SPI power monitors), the board's I2C master and a hard SPI
// engine in registers the device names.
//
// The access methods raise nothing of their own: a hardware wait that times out gives a fixed
// value (0xFFFF for a cpld read, 0xFF for a hard-SPI power monitor, all ones of the data range for
// hard_spi) or leaves a write unfinished. Board-register errors (qvx::qvx_error) propagate.
// Every access holds the board's lock (chips_editor::board_lock) for its whole sequence.

#include <chrono>
#include <cstdint>
#include <vector>

#include "chips_editor/model/config_model.h"
#include "chips_editor/model/editor_files.h"

// A bit field of a register reached through bus kind `kind` (0 a plain board register, 1 a
// register behind the command word of board register 32).
struct bus_field {
    int32_t kind = 0;
    int32_t reg = 0;
    int32_t offset = 0;
    int32_t width = 0;
};

struct bus_field_write {
    bus_field field;
    int32_t value = 0;
};

class qvx_device_generic {
  public:
    // Raises std::runtime_error for a soft-SPI power monitor whose device_id is not 1 to 5, and
    // for a hard_spi range wider than 32 bits or placed beyond bit 63.
    qvx_device_generic(chips_editor::board_device_t board, const qvx_generic_bus& bus, access_mode_t mode);

    // One register of the chip, through its own device type.
    uint32_t read(uint32_t address) { return bus_read(int32_t(device_type_), address); }
    void write(uint32_t address, uint32_t value) { bus_write(int32_t(device_type_), address, value); }

    // One register access through bus kind `kind` (a device_type_t value); an unknown kind reads
    // 0xFFFFFFFF and writes nothing.
    uint32_t bus_read(int32_t kind, uint32_t address);
    void bus_write(int32_t kind, uint32_t address, uint32_t value);

    // One command word through board register 32; 0xFFFF when it is not echoed within 20 ms.
    // The register's low byte is ORed into the command byte (0xA0 write, 0xB0 read), so a
    // register number from 16 up changes the command: 0xA0 | 0x10 is a read.
    uint32_t command_transaction(bool read, uint32_t reg, uint16_t data);

    uint32_t read_field(const bus_field& field);
    // Polls every 50 us until the field holds `expected` (true) or the time-out passes (false).
    bool wait_field(const bus_field& field, uint32_t expected, std::chrono::microseconds timeout);
    // Adjacent entries of one register form a run: one read, one write at the end of the run.
    void write_fields(const std::vector<bus_field_write>& writes);

    void i2c_enable(bool on);
    void i2c_transfer(bool read, uint32_t address, uint8_t data);

    device_type_t device_type() const { return device_type_; }

  private:
    uint32_t soft_spi_read(uint32_t address);
    void soft_spi_write(uint32_t address, uint32_t value);
    uint32_t i2c_read(uint32_t address);
    void i2c_write(uint32_t address, uint32_t value);
    uint32_t hard_spi_read(uint32_t address);
    void hard_spi_write(uint32_t address, uint32_t value);
    uint32_t hard_spi_address_word(uint32_t address) const;

    chips_editor::board_device_t board_;
    device_type_t device_type_;
    int32_t device_id_;
    int32_t clock_divider_;
    int32_t spi_ctrl_;
    int32_t spi_xfer_;
    bit_range address_range_;
    bit_range data_range_;
    access_mode_t mode_;
};
