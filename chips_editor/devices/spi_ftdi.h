#pragma once
// The SPI master for chips wired to an FTDI USB adapter: one adapter channel, driven through the
// adapter's SPI kit ("libMPSSE.dll", loaded once per process). Building the first device of a
// channel opens and sets the channel up; the channel then stays open for the rest of the process,
// and every later device on it shares it.
//
// Devices that share a channel may differ in chip select, mode or clock: each transfer runs with
// its own device's set-up, the channel being set up again when the previous transfer used another.
// A transfer holds the channel's lock (lock()), so that the window and a running script never
// interleave on one channel.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "chips_editor/devices/bit_vector.h"
#include "chips_editor/model/config_model.h"
#include "platform/api/mpsse_entries.h"

namespace chips_editor {

struct ftdi_channel;

// The channel set-up of a device: its clock rate (the frequency truncated), latency 1 ms, and the
// options word of the mode, the chip-select line and its polarity. Raises "FTDI: Invalid SPI
// frequency {}", "FTDI: Invalid SPI mode {}" or "FTDI: Invalid chip select {}", in that order.
ftdi_channel_config ftdi_channel_setup(const spi_ftdi_bus& bus, const spi_settings& spi);

} // namespace chips_editor

class spi_device_ftdi {
  public:
    // Opens and sets up the channel unless an earlier device did. Raises std::runtime_error with
    // the texts beginning "FTDI: " (no kit or adapter driver, no adapter, no such channel, a failed
    // call of the kit, an invalid set-up); nothing stays half-open: a channel that was opened but
    // could not be set up stays in the table, and the next device on it sets it up again.
    spi_device_ftdi(spi_ftdi_bus bus, spi_settings spi);

    // One frame: the out bits (a whole number of bytes; lsb_first reverses the frame both ways),
    // then read_count bits clocked in while the data line sends ones. Gives out.size() + read_count
    // received bits, fewer when the adapter transferred fewer. Raises "Cannot extract 8 bits, vector
    // only has {}" for out bits that are no whole number of bytes, before anything is sent.
    bit_vector transfer(const bit_vector& out, size_t read_count);

    const spi_settings& settings() const { return spi_; }
    const spi_ftdi_bus& bus() const { return bus_; }
    const ftdi_channel_config& setup() const { return setup_; }
    // The lock of the device's channel, held by every transfer.
    std::recursive_mutex& lock() const;

  private:
    spi_ftdi_bus bus_;
    spi_settings spi_;
    ftdi_channel_config setup_;
    chips_editor::ftdi_channel* channel_;
};
