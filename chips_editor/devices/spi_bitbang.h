#pragma once
// The SPI master that drives a chip's pins through single bits of board registers. It never
// touches a board itself: it reads and writes registers through the two callbacks it is given.
// Each bit costs four register reads (data line, clock twice, data in) and up to three writes;
// a register that would not change is not written, and adjacent chip-select signals of one
// register are read once and written at most once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <variant>
#include <vector>

#include "chips_editor/devices/bit_vector.h"
#include "chips_editor/model/config_model.h"

using bitbang_bus_t = std::variant<spi_bitbang_bus_full_duplex, spi_bitbang_bus_half_duplex, spi_bitbang_bus_mosi_only>;

class spi_device_bitbang {
  public:
    using write_fn = std::function<void(int32_t reg, uint32_t value)>;
    using read_fn = std::function<uint32_t(int32_t reg)>;

    // `lock` serialises the frames on the board (chips_editor::board_lock); the null board's lock
    // when not given. Raises "Invalid SPI signal: ..." for a bit outside 0-31. The settings'
    // frequency and mode have no effect: the clock runs as fast as the register callbacks allow.
    spi_device_bitbang(write_fn reg_write, read_fn reg_read, bitbang_bus_t bus, spi_settings spi,
                       std::recursive_mutex* lock = nullptr);

    // One chip-select frame: the out bits are clocked out (lsb_first reverses the whole frame
    // both ways), then read_count more bits are clocked in with the data line at 0. Gives
    // out.size() + read_count received bits. When a register access fails, the chip select is
    // released (as far as the registers allow) before the error propagates.
    bit_vector transfer(const bit_vector& out, size_t read_count);

    void set_signal(const spi_signal& signal, uint32_t level);
    void set_signals(const std::vector<spi_signal>& list, uint32_t level);
    uint32_t get_signal(const spi_signal& signal);
    void set_chip_select(uint32_t level);
    // Raises "Invalid SPI bus" for a layout without a direction signal.
    void set_direction(uint32_t level);
    uint32_t clock_bit(uint32_t bit);

    const spi_settings& settings() const { return spi_; }
    const bitbang_bus_t& bus() const { return bus_; }

  private:
    write_fn reg_write_;
    read_fn reg_read_;
    bitbang_bus_t bus_;
    spi_settings spi_;
    std::recursive_mutex* lock_;
};
