#pragma once
// Which choices a board kind offers: its input channels (and the channel count and samples per
// channel that follow), the couplings, impedances and input ranges of its inputs, the ranges of
// its external trigger input, the frequency range of each external clock source, and its
// internal sample rates. The configuration pages fill their lists from these answers and the
// acquisition set-up takes its defaults and checks from them.
//
// Like the capability facts, every function is a pure function of the kind and, where the answer
// changed with hardware or firmware, of a version, an option set or a flag; nothing is asked of
// the board, and any thread may call them. An empty set or list is an answer, not a failure.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "board/board_kinds.h"
#include "board/board_options.h"
#include "board/capabilities.h"
#include "board/enums.h"
#include "board/input_ranges.h"
#include "board/sample_rates.h"
#include "board/versions.h"

namespace qvu {

// Orders a range table's impedances as the tables list them: 50 Ohm, 100 Ohm, then 1 MOhm (then
// any other by value), so that walking a table meets 50 Ohm before 1 MOhm.
struct impedance_table_order {
    bool operator()(qvx::impedance_t a, qvx::impedance_t b) const;
};

// The input ranges of each impedance a kind offers, each list by increasing span.
using input_range_table_t = std::map<qvx::impedance_t, std::vector<qvx::input_range_t>, impedance_table_order>;

// One external clock source of a kind with its frequency range in Hz (whole hertz).
struct external_clock_range_t {
    qvx::clock_source_t clock_source;
    double min_hz;
    double max_hz;
};

std::set<qvx::channel_t> supported_channels(qvx::board_type_t kind);
int32_t channel_count(qvx::board_type_t kind);
// memory / (bytes per sample x channel count), truncated; 0 for the kinds that have no sample
// format or no channels (so a kind read from a file never divides by zero).
int64_t samples_per_channel(qvx::board_type_t kind, int64_t memory_bytes);

std::set<qvx::coupling_t> supported_couplings(qvx::board_type_t kind, qvx::version_t board_revision);
bool supports_coupling(qvx::board_type_t kind, qvx::coupling_t coupling, qvx::version_t board_revision);

// `alternate_ranges`: the board has the low option "Alternate input ranges".
input_range_table_t input_range_table(qvx::board_type_t kind, bool alternate_ranges, qvx::version_t board_revision);
// The impedances of the kind's normal range table at revision 0.0, in table order.
std::vector<qvx::impedance_t> supported_impedances(qvx::board_type_t kind);
// The table's list for the impedance; empty when the table has none.
std::vector<qvx::input_range_t> supported_input_ranges(qvx::board_type_t kind, qvx::impedance_t impedance,
                                                       bool alternate_ranges, qvx::version_t board_revision);
bool supports_input_range(qvx::board_type_t kind, qvx::input_range_t range, qvx::impedance_t impedance,
                          bool alternate_ranges, qvx::version_t board_revision);

// Throws std::runtime_error "Invalid board type in qvu::supported_external_trigger_ranges" for
// kind 60 and every value outside 1 to 61.
std::set<qvx::ext_trigger_range_t>
supported_external_trigger_ranges(qvx::board_type_t kind, qvx::version_t fpga_version, qvx::version_t cpld_version);

// A copy of the kind's list. Throws std::runtime_error
// "Board type <kind> not present in supported_external_clock_frequencies" for kinds without one.
std::vector<external_clock_range_t> supported_external_clock_frequencies(qvx::board_type_t kind);

// The internal sample rates, in increasing frequency. `rate_mode` 1 adds the rates of the
// extended mode (some only with the option "Dual-edge sampling"); `limit_hz`, when given (the
// ADC clock), drops every rate above it, the limit doubled in mode 1 for a board that samples on
// both clock edges. Throws std::runtime_error
// "Invalid board type in qvu::supported_internal_sample_rates: <kind>" for kinds without rates.
std::vector<qvx::sample_rate_t> supported_internal_sample_rates(qvx::board_type_t kind, int32_t rate_mode,
                                                                qvx::board_options_t options,
                                                                qvx::version_t board_revision,
                                                                std::optional<double> limit_hz);

// The kind's highest internal rate; when `limit_hz` is below its frequency, the id of the limit
// itself (std::runtime_error "Invalid frequency" when no id lies within 1 Hz of it).
qvx::sample_rate_t max_internal_sample_rate(qvx::board_type_t kind, std::optional<double> limit_hz);

} // namespace qvu
