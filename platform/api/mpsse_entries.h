#pragma once
// The SPI kit over an FTDI USB adapter's MPSSE engine ("libMPSSE.dll"): the entries the chips
// editor calls, the records that cross them and the values it passes, written once as an X-macro
// list. MPSSE_ENTRIES(X, context) expands to one X(context, name, parameters, arguments) per entry,
// in the order the chips editor binds them; every entry answers an FTDI status, 0 on success.

#include <cstdint>

using ftdi_status = uint32_t;
using ftdi_handle = void*;

// The statuses the kit answers (those of the adapter's driver).
inline constexpr ftdi_status ftdi_ok = 0;
inline constexpr ftdi_status ftdi_invalid_handle = 1;
inline constexpr ftdi_status ftdi_device_not_found = 2;
inline constexpr ftdi_status ftdi_device_not_opened = 3;
inline constexpr ftdi_status ftdi_io_error = 4;
inline constexpr ftdi_status ftdi_invalid_parameter = 6;
inline constexpr ftdi_status ftdi_other_error = 18;

// What SPI_GetChannelInfo fills in about a channel.
struct ftdi_channel_info {
    uint32_t flags;
    uint32_t type;
    uint32_t id;
    uint32_t location;
    char serial_number[16];
    char description[64];
    ftdi_handle handle; // the channel's handle while it is open, else null
};

// The channel set-up of SPI_InitChannel.
struct ftdi_channel_config {
    uint32_t ClockRate;     // hertz
    uint8_t LatencyTimer;   // milliseconds
    uint32_t configOptions; // mode bits | chip-select bits | active-low chip select
    uint32_t Pin;           // initial directions and levels of the spare lines; 0 leaves them alone
};

// configOptions: the SPI mode in bits 0-1, the chip-select line (D-bus 3 to 7) in bits 2-4, and
// the chip select active low.
inline constexpr uint32_t ftdi_config_mode_mask = 0x03;
inline constexpr uint32_t ftdi_config_cs_dbus3 = 0x00;
inline constexpr uint32_t ftdi_config_cs_dbus4 = 0x04;
inline constexpr uint32_t ftdi_config_cs_dbus5 = 0x08;
inline constexpr uint32_t ftdi_config_cs_dbus6 = 0x0C;
inline constexpr uint32_t ftdi_config_cs_dbus7 = 0x10;
inline constexpr uint32_t ftdi_config_cs_mask = 0x1C;
inline constexpr uint32_t ftdi_config_cs_active_low = 0x20;

// The transfer options of SPI_ReadWrite: the size counts bits (not bytes), and the chip select is
// asserted before the first bit and released after the last.
inline constexpr uint32_t ftdi_transfer_size_in_bits = 0x01;
inline constexpr uint32_t ftdi_transfer_cs_enable = 0x02;
inline constexpr uint32_t ftdi_transfer_cs_disable = 0x04;

#define MPSSE_ENTRIES(X, ctx)                                                                                          \
    X(ctx, Init_libMPSSE, (), ())                                                                                      \
    X(ctx, SPI_GetNumChannels, (uint32_t * count), (count))                                                            \
    X(ctx, SPI_GetChannelInfo, (uint32_t index, ftdi_channel_info * info), (index, info))                              \
    X(ctx, SPI_OpenChannel, (uint32_t index, ftdi_handle * handle), (index, handle))                                   \
    X(ctx, SPI_InitChannel, (ftdi_handle handle, ftdi_channel_config * config), (handle, config))                      \
    X(ctx, SPI_ReadWrite,                                                                                              \
      (ftdi_handle handle, uint8_t * in, uint8_t * out, uint32_t size, uint32_t * transferred, uint32_t options),      \
      (handle, in, out, size, transferred, options))
