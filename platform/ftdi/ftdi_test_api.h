#pragma once
// Extra exports of the emulated SPI kit (libMPSSE.so) that tests find by name; the program never
// calls them.
//
// Which adapters there are comes from FTDI_EMULATED_ADAPTERS, read on the kit's first call: unset,
// there is no adapter driver (Init_libMPSSE fails, as on a machine without it); "none" gives the
// driver with no adapter; "2,1" gives two adapters of two and one channels (the kit numbers the
// channels of all adapters in a row: 0 and 1 on the first, 2 on the second).
//
// - int32_t ftdiemu_set_fault(const char* entry, uint32_t status, uint32_t after_calls): once
//   after_calls more calls of the entry have passed, every call of it answers the status without
//   doing anything (status 0 removes the fault). -1 for no such entry.
// - int32_t ftdiemu_call_log(char* buffer, uint32_t size): every entry call in order, one line
//   each: "Init_libMPSSE", "SPI_GetNumChannels", "SPI_GetChannelInfo 1", "SPI_OpenChannel 1",
//   "SPI_InitChannel 1", "SPI_ReadWrite 1 24 7" (the channel, then size and options), a handle
//   that is no channel's shown as "?". Writes the text (cut to size - 1, NUL-terminated) and
//   returns its whole length. ftdiemu_clear_call_log() forgets it.
// - int32_t ftdiemu_channel_state(uint32_t channel, ftdi_channel_config* config,
//   uint32_t* init_count): -1 for no such channel, 0 closed, 1 open and never set up, 2 set up
//   (config, when not null, is the last SPI_InitChannel's record); init_count (when not null) is
//   the number of SPI_InitChannel calls that succeeded on it.
// - int32_t ftdiemu_frames(uint32_t channel, char* buffer, uint32_t size): every SPI_ReadWrite
//   the channel served, one line each: size, options and the out buffer's bytes in hexadecimal
//   ("24 7 12A5FF"); written and returned as ftdiemu_call_log's text. -1 for no such channel.
// - int32_t ftdiemu_set_transferred(uint32_t channel, uint32_t count): from now on SPI_ReadWrite on
//   the channel reports count transferred (in the call's unit) and clocks no more than that, nor
//   more than it was asked; UINT32_MAX returns to reporting what was asked. -1 for no such channel.
// - int32_t ftdiemu_attach_chip(uint32_t channel, uint32_t line, const char* config): an emulated
//   chip on the channel's SPI lines whose chip select is D-bus line `line` (3 to 7): it sees the
//   frames of a channel set up with that chip-select line (spi_chip_model.h gives the config
//   words). 0, -1 for no such channel or line, -2 for a config that is not understood. Without
//   a chip on the selected line the data line reads all ones.
// - int32_t ftdiemu_chip_value(uint32_t channel, uint32_t line, const char* key, uint64_t* value):
//   the chip's register for "reg:A" keys; 1 and the value, 0 for an unknown key, -1 for no chip.
//   int32_t ftdiemu_set_chip_value(uint32_t channel, uint32_t line, const char* key, uint64_t
//   value): 0, -1 for no chip, -2 for an unknown key.
// - int32_t ftdiemu_chip_frames(uint32_t channel, uint32_t line, char* buffer, uint32_t size):
//   every frame the chip saw, its bits as 0/1 characters, frames separated by ';'. -1 for no
//   chip.

#include <cstdint>

#include "platform/api/mpsse_entries.h"

using ftdiemu_set_fault_t = int32_t (*)(const char*, uint32_t, uint32_t);
using ftdiemu_call_log_t = int32_t (*)(char*, uint32_t);
using ftdiemu_clear_call_log_t = void (*)();
using ftdiemu_channel_state_t = int32_t (*)(uint32_t, ftdi_channel_config*, uint32_t*);
using ftdiemu_frames_t = int32_t (*)(uint32_t, char*, uint32_t);
using ftdiemu_set_transferred_t = int32_t (*)(uint32_t, uint32_t);
using ftdiemu_attach_chip_t = int32_t (*)(uint32_t, uint32_t, const char*);
using ftdiemu_chip_value_t = int32_t (*)(uint32_t, uint32_t, const char*, uint64_t*);
using ftdiemu_set_chip_value_t = int32_t (*)(uint32_t, uint32_t, const char*, uint64_t);
using ftdiemu_chip_frames_t = int32_t (*)(uint32_t, uint32_t, char*, uint32_t);
