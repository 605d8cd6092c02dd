#pragma once
// A request with every value the caller left out filled in: the channel, clock and trigger
// defaults a board kind offers, taken from the kind's capability lists in a fixed order of
// preference (config_values.h), and the record geometry's defaults.

#include "board/board_kinds.h"
#include "board/versions.h"
#include "model/sqvx_request.h"

namespace sqvx {

// The facts of a board that its defaults depend on, as read from board 1 of a system.
struct board_facts_t {
    qvx::board_type_t kind{};
    qvx::version_t fpga_version;
    qvx::version_t board_revision;
    qvx::version_t cpld_version;
    bool alternate_ranges = false; // bit 6 of capability board_features
};

// Impedance, coupling, and the input range for the impedance (the entry's own or the default).
void fill_channel_defaults(acquisition_board_t& entry, const board_facts_t& board);
// Internal clock on the rising edge at the kind's highest internal rate; expected frequency 0;
// no decimation.
void fill_clock_defaults(clock_settings_t& clock, qvx::board_type_t kind);
// Slope positive, level 0, the kind's default range, DC coupling, no time-out, no delay; an
// absent source becomes channel A (1), as the trigger engines need one.
void fill_trigger_defaults(trigger_settings_t& trigger, const board_facts_t& board);

// The request with every listed field present, except the trigger source, whose absence selects
// continuous streaming, the record length and records per acquisition, which stay as they were,
// and the wait time-out, which is left absent. Failures are those of config_values.h.
acquisition_request_t fill_request_defaults(const acquisition_request_t& request, const board_facts_t& board);

} // namespace sqvx
