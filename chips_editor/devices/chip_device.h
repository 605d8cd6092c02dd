#pragma once
// The run-time object of one chip on a board: built from the chip's description and the board's
// entry, it reads and writes lists of registers over the bus the description names: bit-banged
// SPI over board registers, an FTDI adapter's SPI, or the board's own registers.
//
// Each register access holds the lock of what the chip hangs on (the board's lock for bit-banged
// and board-register chips, the adapter channel's lock for FTDI chips) for the whole access, so
// that a double read, a message-protocol read with its polls or a multi-step register sequence of
// the window and of a running script never interleave.

#include <cstdint>
#include <mutex>
#include <variant>
#include <vector>

#include "chips_editor/devices/generic_device.h"
#include "chips_editor/devices/spi_bitbang.h"
#include "chips_editor/devices/spi_device.h"
#include "chips_editor/devices/spi_ftdi.h"
#include "chips_editor/model/config_model.h"
#include "chips_editor/model/editor_files.h"
#include "chips_editor/model/register.h"

// The device kinds, in the order of their kind numbers.
using chip_device_variant =
    std::variant<spi_device<uint8_t, spi_device_bitbang>, spi_device<uint16_t, spi_device_bitbang>,
                 spi_device<uint32_t, spi_device_bitbang>, spi_device<uint8_t, spi_device_ftdi>,
                 spi_device<uint16_t, spi_device_ftdi>, spi_device<uint32_t, spi_device_ftdi>, qvx_device_generic>;

namespace chips_editor {

// The register width of an SPI chip from its data size in bits: 8, 16 or 32; raises "Invalid data
// size" for 0 and for more than 32.
unsigned spi_word_bits(uint64_t data_size);

} // namespace chips_editor

// An SPI chip on bit-banged pins of the board (layout: one of the three bit-banged buses); its
// registers are read and written through the board's registers, under the board's lock.
template <class layout>
chip_device_variant make_bitbang_device(const chip_device_config& config, const chips_editor::board_device_t& board);

// An SPI chip on an FTDI adapter channel; opens the channel unless it is open already.
chip_device_variant make_ftdi_device(const chip_device_config& config);

class chip_device {
  public:
    // Raises std::runtime_error with the text of whatever stopped the building.
    chip_device(chip_device_config config, chips_editor::board_device_t board);

    // Every register of the list, in order, with its value read from the chip (a register that
    // cannot be read keeps its value). With double_read each one is read twice and the second
    // value kept; a writable register's reserved bits take their write default. A failing read
    // raises "Could not read register", or with partial gives the registers before it.
    std::vector<Register> read_registers(std::vector<Register> list, bool partial);

    // Writes the value of every writable register of the list, in order. A failing write raises
    // "Could not write register": the registers before it are written, those after it are not.
    void write_registers(std::vector<Register> list);

    const chip_device_config& config() const { return config_; }
    // The device kind (0 to 6).
    size_t kind() const { return device_.index(); }
    chip_device_variant& device() { return device_; }

  private:
    uint32_t read_value(uint32_t address);
    void write_value(uint32_t address, uint32_t value);

    chip_device_config config_;
    chip_device_variant device_;
    std::recursive_mutex* lock_;
};
