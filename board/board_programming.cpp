// The steps of programming a board, over the typed calls.
#include "board/board_programming.h"

#include "platform/api/board_parameters.h"

namespace qvx {

// Switching on touches one channel and sends 1 for it; without a channel a 0 still goes out, so a
// setting left by an earlier program is cleared rather than kept.
void program_dual_edge(board_handle_t board, std::optional<channel_t> channel) {
    const parameter_ul_t dual_edge{qvxapi::parameter::dual_edge_sampling};
    if (channel)
        set_channel_parameter_ul(board, *channel, dual_edge, 1);
    else
        set_channel_parameter_ul(board, channel_t::A, dual_edge, 0);
}

void program_clock(board_handle_t board, const capture_clock_t& clock) {
    // The rate is passed by address because it is a variant that may hold no value.
    set_capture_clock(board, clock.source, &clock.rate, clock.edge, clock.decimation);
    if (clock.external_level)
        set_external_clock_level(board, *clock.external_level);
}

// Inputs go out in vector order, and an empty vector leaves the board's inputs as they were.
void program_inputs(board_handle_t board, const std::vector<input_t>& inputs) {
    for (const input_t& input : inputs) {
        input_control_ex(board, input.channel, input.coupling, input.range, input.impedance);
        if (input.bandwidth_limit)
            set_bw_limit(board, input.channel, *input.bandwidth_limit);
    }
}

void program_trigger(board_handle_t board, const trigger_program_t& t) {
    set_trigger_operation(board, t.operation, t.j_source, t.j_slope, t.j_level, t.k_source, t.k_slope, t.k_level);
    set_external_trigger(board, t.external_coupling, t.external_range);
    // The cast keeps the low 32 bits, so a delay has to lie between 0 and 4294967295 to reach the
    // board unchanged.
    set_trigger_delay(board, uint32_t(t.delay_samples));
    set_trigger_timeout(board, t.timeout);
}

void program_aux_io(board_handle_t board, const aux_io_program_t& aux_io) {
    configure_aux_io(board, aux_io.mode, aux_io.parameter, aux_io.software_trigger_enable);
}

void program_pack_mode(board_handle_t board, pack_mode_t pack_mode) {
    // The pack mode has no call of its own here and travels as a plain numbered parameter.
    set_parameter(board, parameter_t{qvxapi::parameter::pack_mode}, int32_t(to_c(pack_mode)));
}

} // namespace qvx
