// The FTDI SPI master: the SPI kit's entries, bound once per process, and the table of open
// channels, kept for the whole process.
#include "chips_editor/devices/spi_ftdi.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "chips_editor/devices/spi_framing.h"
#include "platform/os/library_loader.h"

namespace chips_editor {

struct ftdi_channel {
    ftdi_handle handle = nullptr;
    // The set-up the channel runs with now; none until SPI_InitChannel first succeeds, and again
    // after a set-up that failed.
    std::optional<ftdi_channel_config> current;
    std::recursive_mutex lock;
};

namespace {

constexpr const char* ftdi_library_name = "libMPSSE.dll";

#define FTDI_ENTRY_TYPE(ctx, name, params, args) using name##_fn = ftdi_status(*) params;
MPSSE_ENTRIES(FTDI_ENTRY_TYPE, _)
#undef FTDI_ENTRY_TYPE

struct ftdi_library {
    // Guards the binding and the channel table; a channel's own lock guards its transfers.
    std::mutex mutex;
    bool bound = false;
    std::string unavailable; // why the FTDI bus cannot be used; empty when it can
#define FTDI_ENTRY_POINTER(ctx, name, params, args) name##_fn name = nullptr;
    MPSSE_ENTRIES(FTDI_ENTRY_POINTER, _)
#undef FTDI_ENTRY_POINTER
    // Map nodes never move: devices keep pointers to their channel.
    std::map<int32_t, ftdi_channel> channels;
};

// Lives as long as the process: channels stay open, and devices of a script still running at exit
// may use them.
ftdi_library& ftdi_state() {
    static ftdi_library* library = new ftdi_library;
    return *library;
}

// Binds the kit and initialises it, the first time only; afterwards gives the first outcome.
void ftdi_bind(ftdi_library& lib) {
    if (!lib.bound) {
        lib.bound = true;
        const os::module_handle module = os::load_module(ftdi_library_name);
        if (!module) {
            lib.unavailable = fmt::format("FTDI: The SPI library {} could not be loaded", ftdi_library_name);
        } else {
#define FTDI_ENTRY_BIND(ctx, name, params, args)                                                                       \
    lib.name = reinterpret_cast<name##_fn>(os::find_entry(module, #name));                                             \
    if (!lib.name && lib.unavailable.empty())                                                                          \
        lib.unavailable = fmt::format("FTDI: The SPI library {} has no entry {}", ftdi_library_name, #name);
            MPSSE_ENTRIES(FTDI_ENTRY_BIND, _)
#undef FTDI_ENTRY_BIND
        }
        if (lib.unavailable.empty())
            if (const ftdi_status status = lib.Init_libMPSSE())
                lib.unavailable = fmt::format(
                    "FTDI: The adapter driver could not be loaded, Init_libMPSSE() return status {}", status);
    }
    if (!lib.unavailable.empty())
        throw std::runtime_error(lib.unavailable);
}

void ftdi_check(ftdi_status status, const char* entry) {
    if (status != ftdi_ok)
        throw std::runtime_error(fmt::format("FTDI: {}() return status {}", entry, status));
}

bool ftdi_same_setup(const ftdi_channel_config& a, const ftdi_channel_config& b) {
    return a.ClockRate == b.ClockRate && a.LatencyTimer == b.LatencyTimer && a.configOptions == b.configOptions &&
           a.Pin == b.Pin;
}

// Sets the channel up with the device's set-up unless it already runs with it. The channel's lock
// is held.
void ftdi_apply_setup(ftdi_library& lib, ftdi_channel& channel, const ftdi_channel_config& setup) {
    if (channel.current && ftdi_same_setup(*channel.current, setup))
        return;
    channel.current.reset();
    ftdi_channel_config record = setup;
    ftdi_check(lib.SPI_InitChannel(channel.handle, &record), "SPI_InitChannel");
    channel.current = setup;
}

} // namespace

ftdi_channel_config ftdi_channel_setup(const spi_ftdi_bus& bus, const spi_settings& spi) {
    // The clock rate is a 32-bit count of hertz; the truncation below needs a value that fits.
    if (!(spi.frequency >= 1) || spi.frequency >= 4294967296.0)
        throw std::runtime_error(fmt::format("FTDI: Invalid SPI frequency {}", spi.frequency));
    if (spi.mode < 0 || spi.mode > 3)
        throw std::runtime_error(fmt::format("FTDI: Invalid SPI mode {}", spi.mode));
    uint32_t cs_bits = 0;
    switch (bus.chip_select) {
    case 3: cs_bits = ftdi_config_cs_dbus3; break;
    case 4: cs_bits = ftdi_config_cs_dbus4; break;
    case 5: cs_bits = ftdi_config_cs_dbus5; break;
    case 6: cs_bits = ftdi_config_cs_dbus6; break;
    case 7: cs_bits = ftdi_config_cs_dbus7; break;
    default: throw std::runtime_error(fmt::format("FTDI: Invalid chip select {}", bus.chip_select));
    }
    ftdi_channel_config setup{};
    setup.ClockRate = uint32_t(spi.frequency);
    setup.LatencyTimer = 1;
    setup.configOptions = uint32_t(spi.mode) | cs_bits | (bus.chip_select_active_low ? ftdi_config_cs_active_low : 0);
    setup.Pin = 0;
    return setup;
}

} // namespace chips_editor

spi_device_ftdi::spi_device_ftdi(spi_ftdi_bus bus, spi_settings spi)
    : bus_(bus), spi_(spi), setup_(chips_editor::ftdi_channel_setup(bus_, spi_)), channel_(nullptr) {
    using namespace chips_editor;
    // The set-up is checked above, before the kit is touched: an invalid device opens nothing.
    ftdi_library& lib = ftdi_state();
    std::lock_guard guard(lib.mutex);
    ftdi_bind(lib);
    if (const auto found = lib.channels.find(bus_.channel); found != lib.channels.end()) {
        ftdi_channel& channel = found->second;
        std::lock_guard channel_guard(channel.lock);
        // An open channel is used as it is; one whose set-up failed before is set up again.
        if (!channel.current)
            ftdi_apply_setup(lib, channel, setup_);
        channel_ = &channel;
        return;
    }
    uint32_t count = 0;
    ftdi_check(lib.SPI_GetNumChannels(&count), "SPI_GetNumChannels");
    if (count == 0)
        throw std::runtime_error("FTDI: No device found");
    // Compared as unsigned, so that a negative channel is refused too.
    if (uint32_t(bus_.channel) >= count)
        throw std::runtime_error(fmt::format("FTDI: Invalid SPI channel {} >= channel count {}", bus_.channel, count));
    ftdi_channel_info info{};
    ftdi_check(lib.SPI_GetChannelInfo(uint32_t(bus_.channel), &info), "SPI_GetChannelInfo");
    ftdi_handle handle = nullptr;
    ftdi_check(lib.SPI_OpenChannel(uint32_t(bus_.channel), &handle), "SPI_OpenChannel");
    // From here the channel is ours: it goes into the table before its set-up, so that a failed
    // set-up leaves it there for the next device instead of open and forgotten.
    ftdi_channel& channel = lib.channels[bus_.channel];
    channel.handle = handle;
    std::lock_guard channel_guard(channel.lock);
    ftdi_apply_setup(lib, channel, setup_);
    channel_ = &channel;
}

std::recursive_mutex& spi_device_ftdi::lock() const {
    return channel_->lock;
}

bit_vector spi_device_ftdi::transfer(const bit_vector& out, size_t read_count) {
    using namespace chips_editor;
    bit_vector bits = out;
    if (spi_.lsb_first)
        std::reverse(bits.begin(), bits.end());
    const size_t total = bits.size() + read_count;
    if (total > std::numeric_limits<uint32_t>::max())
        throw std::runtime_error(fmt::format("FTDI: A frame of {} bits is too long", total));
    std::vector<uint8_t> out_buffer, in_buffer;
    while (!bits.empty()) {
        out_buffer.push_back(uint8_t(take_bits(bits, 8)));
        in_buffer.push_back(0xFF);
    }
    out_buffer.insert(out_buffer.end(), (read_count + 7) / 8, 0xFF);
    in_buffer.insert(in_buffer.end(), (read_count + 7) / 8, 0xFF);

    ftdi_library& lib = ftdi_state();
    std::lock_guard guard(channel_->lock);
    ftdi_apply_setup(lib, *channel_, setup_);
    uint32_t transferred = 0;
    ftdi_check(lib.SPI_ReadWrite(channel_->handle, in_buffer.data(), out_buffer.data(), uint32_t(total), &transferred,
                                 ftdi_transfer_size_in_bits | ftdi_transfer_cs_enable | ftdi_transfer_cs_disable),
               "SPI_ReadWrite");
    // Never more bits than were asked for, whatever the adapter reports.
    size_t due = std::min<size_t>(transferred, total);
    bit_vector result;
    result.reserve(due);
    for (size_t b = 0; due > 0; ++b) {
        const size_t k = std::min<size_t>(8, due);
        append_bits(result, to_bits(in_buffer[b], k));
        due -= k;
    }
    if (spi_.lsb_first)
        std::reverse(result.begin(), result.end());
    return result;
}
