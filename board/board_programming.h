#pragma once
// Programming a board for an acquisition, in the order the board takes it: dual-edge sampling,
// the capture clock, the inputs, the trigger engines, the AUX I/O and the pack mode. Each step
// goes through the typed calls, so a refused value or a failing call raises qvx_error with the
// board API function's name, and the board keeps what the steps before it programmed.
//
// The acquisition manager and the request layer (sqvx) both program boards through these steps;
// which values they send, and which steps they take, is theirs to decide.

#include <cstdint>
#include <optional>
#include <vector>

#include "board/enums.h"
#include "board/typed_calls.h"

namespace qvx {

struct capture_clock_t {
    clock_source_t source = clock_source_t::internal;
    clock_rate_t rate = std::monostate{};
    clock_edge_t edge = clock_edge_t::rising;
    uint32_t decimation = 0;
    std::optional<float> external_level; // sent after the clock when set
};

struct input_t {
    // 0 is no channel: the request is filled before it goes to the board.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    channel_t channel{};
    // 0 is the board API's "not set"; a request is filled before it is sent.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    coupling_t coupling{};
    input_range_t range{};
    // 0 is the board API's "not set"; a request is filled before it is sent.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    impedance_t impedance{};
    std::optional<bool> bandwidth_limit; // sent after the input control when set
};

struct trigger_program_t {
    trigger_operation_t operation = trigger_operation_t::j;
    trigger_source_t j_source{};
    trigger_slope_t j_slope = trigger_slope_t::positive;
    uint8_t j_level = 128;
    trigger_source_t k_source{};
    trigger_slope_t k_slope = trigger_slope_t::positive;
    uint8_t k_level = 128;
    coupling_t external_coupling = coupling_t::dc;
    ext_trigger_range_t external_range{};
    int64_t delay_samples = 0; // sent as the board API's 32-bit count
    int64_t timeout = 0;       // microseconds; 0 waits for a trigger for ever
};

struct aux_io_program_t {
    aux_io_mode_t mode{};
    bool software_trigger_enable = false; // adds the software-trigger bit to the mode word
    uint32_t parameter = 0;
};

// Dual-edge sampling on `channel`, or off (sent for channel A) when there is none.
void program_dual_edge(board_handle_t board, std::optional<channel_t> channel);
void program_clock(board_handle_t board, const capture_clock_t& clock);
void program_inputs(board_handle_t board, const std::vector<input_t>& inputs);
void program_trigger(board_handle_t board, const trigger_program_t& trigger);
void program_aux_io(board_handle_t board, const aux_io_program_t& aux_io);
void program_pack_mode(board_handle_t board, pack_mode_t pack_mode);

} // namespace qvx
