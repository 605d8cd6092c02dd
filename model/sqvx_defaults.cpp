// The defaults of an acquisition request.
#include "model/sqvx_defaults.h"

#include "board/sample_rates.h"
#include "board/supported_settings.h"
#include "model/config_values.h"

namespace sqvx {

// Completes an acquisition request by writing a value only where the caller left one out, so given
// values pass through unchanged. fill_request_defaults works on a copy and handles channels,
// record geometry, clock and trigger in that order, which decides whose failure surfaces first. It
// shares the trigger helper with fill_trigger_defaults; the two differ in whether an absent source
// is filled.
void fill_channel_defaults(acquisition_board_t& entry, const board_facts_t& board) {
    if (!entry.impedance_ohms)
        entry.impedance_ohms = default_impedance(board.kind);
    if (!entry.coupling)
        entry.coupling = uint32_t(default_coupling(board.kind, board.board_revision));
    // The range is sought for an impedance, so this step must follow the one that fills
    // impedance_ohms; before it the optional could still be empty.
    if (!entry.input_range_mv)
        entry.input_range_mv =
            default_input_range(board.kind, *entry.impedance_ohms, board.alternate_ranges, board.board_revision);
}

void fill_clock_defaults(clock_settings_t& clock, qvx::board_type_t kind) {
    if (!clock.clock_type)
        clock.clock_type = 0;
    if (!clock.clock_edge)
        clock.clock_edge = 0;
    if (!clock.expected_frequency_hz)
        clock.expected_frequency_hz = 0;
    if (!clock.sample_rate_hz)
        clock.sample_rate_hz =
            uint64_t(qvx::sample_rate_hz(qvu::max_internal_sample_rate(kind, std::nullopt)).value_or(0));
    if (!clock.decimation)
        clock.decimation = 0;
}

namespace {

// Every trigger default but the source.
void fill_trigger_settings(trigger_settings_t& trigger, const board_facts_t& board) {
    if (!trigger.slope)
        trigger.slope = 0;
    if (!trigger.level)
        trigger.level = 0;
    if (!trigger.range)
        trigger.range = default_trigger_range(board.kind, board.fpga_version, board.cpld_version);
    if (!trigger.coupling)
        trigger.coupling = 0;
    if (!trigger.timeout)
        trigger.timeout = 0;
    if (!trigger.delay)
        trigger.delay = 0;
}

} // namespace

void fill_trigger_defaults(trigger_settings_t& trigger, const board_facts_t& board) {
    if (!trigger.source)
        trigger.source = 1;
    fill_trigger_settings(trigger, board);
}

acquisition_request_t fill_request_defaults(const acquisition_request_t& request, const board_facts_t& board) {
    acquisition_request_t filled = request;
    for (acquisition_board_t& entry : filled.boards)
        fill_channel_defaults(entry, board);
    // The parameters class has no setters, so a new value is built from the given one.
    const acquisition_parameters_t& p = request.parameters;
    filled.parameters =
        acquisition_parameters_t(p.record_length(), p.records_per_acquisition(), p.pre_trigger_samples().value_or(0),
                                 p.data_options().value_or(std::set<int32_t>{}));
    fill_clock_defaults(filled.clock, board.kind);
    // Calls the helper rather than fill_trigger_defaults, which would turn a streaming request
    // into one triggered on channel A.
    fill_trigger_settings(filled.trigger, board);
    filled.wait_timeout.reset();
    return filled;
}

} // namespace sqvx
