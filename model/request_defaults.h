#pragma once
// Filling an acquisition request with defaults before it becomes a board configuration: every
// channel setting, record option, clock setting and trigger setting the caller left out gets a
// value the board kind offers. A value the caller gave is kept as it is; it is checked only when
// the request is converted.
//
// The board facts are those of board 1 of the request's system. `alternate_ranges` is the
// board's "Alternate input ranges" capability. Every failure is an sqvx_exception with code 62
// (see config_values.h); a default is sought only for a value that is absent, so a kind without
// a list fails only when the request leaves that value to it.

#include "board/board_kinds.h"
#include "board/versions.h"
#include "model/sqvx_request.h"

namespace sqvx {

// The whole request: each channel entry as by fill_channel_defaults; pre-trigger samples 0 and no
// data options (record length and records per acquisition as given); the clock as by
// fill_clock_defaults; the trigger as by fill_trigger_defaults except that an absent source stays
// absent, since that selects continuous streaming. The filled request carries no wait time-out:
// that is not a board setting, and the run reads it from the caller's request.
acquisition_request_t fill_request_defaults(const acquisition_request_t& request, qvx::board_type_t kind,
                                            qvx::version_t fpga_version, qvx::version_t board_revision,
                                            qvx::version_t cpld_version, bool alternate_ranges);

// Impedance, coupling and input range of one entry; the input range is sought among the ranges of
// the entry's own impedance, or of the default impedance when it has none.
acquisition_board_t fill_channel_defaults(const acquisition_board_t& entry, qvx::board_type_t kind,
                                          qvx::version_t board_revision, bool alternate_ranges);

// Internal clock (type 0), rising edge (0), expected frequency 0 Hz, the kind's highest internal
// sample rate in hertz, no decimation (0).
clock_settings_t fill_clock_defaults(const clock_settings_t& clock, qvx::board_type_t kind);

// Source channel A (1), positive slope (0), level 0, the kind's default trigger range, DC
// coupling (0), time-out 0, delay 0.
trigger_settings_t fill_trigger_defaults(const trigger_settings_t& trigger, qvx::board_type_t kind,
                                         qvx::version_t fpga_version, qvx::version_t cpld_version);

} // namespace sqvx
