#pragma once
// Extra exports of the emulated board API library through which tests read back what the
// program programmed into a board and change what a board reports. The program never calls
// them; a test finds them in the loaded library by name.
//
// - int32_t qvxemu_board_setting(uint32_t system_id, uint32_t board_id, const char* name,
//   uint64_t index, uint64_t* value): writes the setting's last programmed value and returns 1;
//   0 when it was never programmed, -1 for no such board (or a null name or value), -2 for a
//   name that is not a setting's (so that a misspelt name cannot pass for "never programmed").
//   Board-wide settings have index 0:
//     clock_source, clock_rate, clock_edge, clock_decimation (KorvelSetCaptureClock),
//     external_clock_level (the float's bits), trigger_operation, external_trigger_coupling,
//     external_trigger_range, trigger_delay, trigger_timeout (ticks of 10 us), aux_io_mode,
//     aux_io_parameter, record_pre_trigger, record_post_trigger, record_count, led,
//     ignore_bad_clock_mode, ignore_bad_clock_good, ignore_bad_clock_bad (the doubles' bits).
//   Per channel (index = the channel's bit, A = 1): input_coupling, input_range,
//     input_impedance, bw_limit.
//   Per trigger engine (index 0 = J, 1 = K): trigger_source, trigger_slope, trigger_level.
//   parameter: index = channel << 32 | parameter id (channel 0: the board); the value as a
//     signed 64-bit number. dsp_parameter: index = the DSP parameter.
// - int32_t qvxemu_set_board_identity(uint32_t system_id, uint32_t board_id, const char* name,
//   uint64_t value): from now on the board reports the value; 0 on success, -1 for no such
//   board or an unknown name. Names: dsp_module_type (the type its DSP modules report).
// - int32_t qvxemu_set_last_error(const char* first, const char* second): from now on
//   KorvelGetLastError answers the two texts (null counts as ""); they start as "No error" and "".
//   0 on success.
// - int32_t qvxemu_led_timeline(uint32_t system_id, uint32_t board_id, qvxemu_led_entry_t* entries,
//   uint32_t capacity): every state KorvelSetLED switched the board's LED to, oldest first, with
//   the steady-clock time of the call; writes the first `capacity` of them and returns how many
//   there are (more than `capacity` when the buffer was short); -1 for no such board. A null
//   buffer with capacity 0 only counts.
// - int32_t qvxemu_register_writes(uint32_t system_id, uint32_t board_id,
//   qvxemu_register_write_t* entries, uint32_t capacity): every KorvelWriteRegister the board
//   took, oldest first, with its place among the writes to every board; written and counted as
//   qvxemu_led_timeline does.
//
// Registers (KorvelWriteRegister) and configuration values (KorvelSetBoardConfigValues) are
// written through the board API itself and read back the same way.

#include <cstdint>

using qvxemu_board_setting_t = int32_t (*)(uint32_t system_id, uint32_t board_id, const char* name, uint64_t index,
                                           uint64_t* value);
using qvxemu_set_last_error_t = int32_t (*)(const char* first, const char* second);
using qvxemu_set_board_identity_t = int32_t (*)(uint32_t system_id, uint32_t board_id, const char* name,
                                                uint64_t value);

struct qvxemu_led_entry_t {
    uint32_t state;             // 0 off, 1 on
    int64_t steady_nanoseconds; // std::chrono::steady_clock, since its epoch
};
using qvxemu_led_timeline_t = int32_t (*)(uint32_t system_id, uint32_t board_id, qvxemu_led_entry_t* entries,
                                          uint32_t capacity);

struct qvxemu_register_write_t {
    uint32_t offset; // register number
    uint32_t value;
    uint64_t order; // from 0, counted over the writes to every board
};
using qvxemu_register_writes_t = int32_t (*)(uint32_t system_id, uint32_t board_id, qvxemu_register_write_t* entries,
                                             uint32_t capacity);
