#pragma once
// Setting boards up from an acquisition request: finding the boards the channel entries mean
// (all in one board system), deriving the whole board configuration (clock, channels, trigger,
// record geometry, AutoDMA mode and flags, pack mode) and programming it into every board of the
// request through the typed board calls.
//
// The derivation reads only the board facts it is given, so a request it refuses leaves the
// boards untouched; a failure while programming leaves the boards programmed up to the failing
// call. Failures are sqvx_exception (code 1 for an unusable request, 62 for a value out of
// range), qvx::qvx_error from a board call, or std::bad_variant_access for an entry whose board
// was never resolved to a board id.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "board/board_programming.h"
#include "board/enums.h"
#include "board/typed_calls.h"
#include "model/sqvx_defaults.h"
#include "model/sqvx_request.h"

namespace sqvx {

// The codes of this layer's failures (the board API's return code less 512).
inline constexpr int32_t failed_code = 1;        // 513
inline constexpr int32_t invalid_data_code = 62; // 574

// One place a channel entry may go: a channel of a board of a system.
struct channel_candidate_t {
    uint32_t system_id = 0;
    uint32_t board_id = 0;
    // 0 is no channel: a candidate is filled from the board before use.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    qvx::channel_t channel{};
    friend bool operator==(const channel_candidate_t&, const channel_candidate_t&) = default;
};
using channel_candidates_t = std::vector<channel_candidate_t>;

struct clock_configuration_t {
    qvx::clock_source_t source = qvx::clock_source_t::internal;
    qvx::clock_rate_t rate = std::monostate{};
    qvx::clock_edge_t edge = qvx::clock_edge_t::rising;
    bool dual_edge = false;
    int32_t decimation = 0;
};

struct channel_configuration_t {
    // 0 is no channel: the board API's value for a configuration not yet read.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    qvx::channel_t channel{};
    // 0 is the board API's "not set"; the configuration is read from the board.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    qvx::coupling_t coupling{};
    qvx::input_range_t input_range{};
    // 0 is the board API's "not set"; the configuration is read from the board.
    // NOLINTNEXTLINE(bugprone-invalid-enum-default-initialization)
    qvx::impedance_t impedance{};
    bool bandwidth_limit = false;
};

using trigger_configuration_t = qvx::trigger_program_t;

// Records per acquisition of an infinite acquisition.
inline constexpr uint64_t infinite_records = 0x7FFFFFFF;

struct board_configuration_t {
    clock_configuration_t clock;
    // By (board id, channel), ascending.
    std::map<std::pair<uint32_t, qvx::channel_t>, channel_configuration_t> channels;
    trigger_configuration_t trigger;
    uint32_t aux_io_mode = 0;
    uint32_t aux_io_parameter = 0;
    // Record geometry.
    uint32_t pre_trigger_samples = 0;
    int64_t post_trigger_samples = -1; // -1: open-ended records
    uint32_t samples_per_record = 0;
    uint32_t records_per_buffer = 1;
    uint64_t records_per_acquisition = infinite_records; // every record the board delivers
    uint32_t buffers_per_record = 1;                     // a requested record longer than one buffer comes in this many
    qvx::adma_mode_t adma_mode = qvx::adma_mode_t::continuous;
    std::set<int32_t> adma_flags;
    qvx::pack_mode_t pack_mode = qvx::pack_mode_t::pack_default;

    // The distinct board ids of the channel map, ascending.
    std::vector<uint32_t> board_ids() const;
    // The channels of one board.
    std::set<qvx::channel_t> channels_of(uint32_t board_id) const;
};

// For each channel entry, in entry order, every (system, board, channel) of the machine it may
// mean. An entry without one: code 1 "Invalid channel configuration".
std::vector<channel_candidates_t> resolve_channels(const acquisition_request_t& request);

// Picks one candidate per entry, all in one system and no (board, channel) twice, writes each
// entry's board id into its board reference and returns the system id; 0 when no such pick
// exists (the request is then unchanged). Of all possible picks the one taken is the greatest
// when the entries are compared from the last to the first by the position of their candidate.
uint32_t assign_channels(const std::vector<channel_candidates_t>& candidates, acquisition_request_t& request);

// The clock part of a configuration, after the clock defaults. Code 62 "Unsupported clock type"
// and "Unsupported clock edge".
clock_configuration_t clock_setup(clock_settings_t clock, qvx::board_type_t kind);

// The trigger level code of a level in percent of the trigger range: 128 + trunc(level x 1.28),
// held to 0 ... 255 (+100 % is 255, not a wrapped 0).
uint8_t trigger_level_code(int32_t level);

// The whole configuration of the request for boards of the given facts. Every entry's board
// reference must hold a board id.
board_configuration_t board_configuration(const acquisition_request_t& request, const board_facts_t& board);
board_configuration_t board_configuration(const acquisition_request_t& request, qvx::board_type_t kind,
                                          qvx::version_t fpga_version, qvx::version_t board_revision,
                                          qvx::version_t cpld_version, bool alternate_ranges);

// The facts board_configuration needs, read from board 1 of the system.
board_facts_t read_board_facts(uint32_t system_id);

// Programs every board of the channel map: clock, channels, trigger, AUX I/O.
void configure_boards(uint32_t system_id, const board_configuration_t& configuration);
// Prepares every board of the channel map for the AutoDMA transfer: record size, pack mode, the
// transfer's geometry. Code 1 "Unbale to set pack_mode" when the board refuses the pack mode.
void setup_autodma_boards(uint32_t system_id, const board_configuration_t& configuration);

} // namespace sqvx
