#pragma once
// Extra exports of the emulated board API library that change what a board's power monitor
// reports. The program never calls them; a test finds them in the loaded library by name.
//
// Every board has a list of power-monitor inputs, ten per monitor device, device after device:
// three devices (30 inputs) on the kinds with a PCIe link of generation 3 or later, one device
// (10 inputs, the last two without a name) on the others. Inputs of the same row of each device
// measure the same kind of thing: row 0 "Vdd", row 1 a temperature (device 1 "FPGA Temp", device
// 2 "ADC Temp", device 3 "Board Temp"), then rails, the 3.3 V and 12 V input currents and further
// temperatures and references (units as the board API's: 0 mV, 1 m°C, 2 mA, 3 µV, 4 µ°C, 5 µA).
//
// KorvelGetPowerMonitorChannels answers the count and the interrupt mask whatever else it is
// asked for; a call that asks for the mask alone (no count, no records) reports the latched
// interrupts and clears them, as the board's interrupt read does.
//
// - int32_t qvxemu_set_power_channel(uint32_t system_id, uint32_t board_id, uint32_t index,
//   const power_monitor_record* record): replaces input `index` (0-based), or appends one when
//   `index` is the list's length; -1 for no such board, a null record or an index past the end.
// - int32_t qvxemu_set_power_value(uint32_t system_id, uint32_t board_id, uint32_t index,
//   int32_t value): the reading of input `index`; -1 for no such board or input.
// - int32_t qvxemu_set_power_channel_count(uint32_t system_id, uint32_t board_id, uint32_t count):
//   shortens the list, or lengthens it with unnamed inputs of unit 0 reading 0; -1 for no such
//   board.
// - int32_t qvxemu_set_power_interrupts(uint32_t system_id, uint32_t board_id, uint32_t mask):
//   latches the interrupts of the mask's bits (bit i: input i; bits past the list are kept as
//   they are); -1 for no such board.

#include <cstdint>

#include "platform/api/api_types.h"

using qvxemu_set_power_channel_t = int32_t (*)(uint32_t system_id, uint32_t board_id, uint32_t index,
                                               const power_monitor_record* record);
using qvxemu_set_power_value_t = int32_t (*)(uint32_t system_id, uint32_t board_id, uint32_t index, int32_t value);
using qvxemu_set_power_channel_count_t = int32_t (*)(uint32_t system_id, uint32_t board_id, uint32_t count);
using qvxemu_set_power_interrupts_t = int32_t (*)(uint32_t system_id, uint32_t board_id, uint32_t mask);
