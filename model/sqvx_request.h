#pragma once
// What a caller of the acquisition-configuration layer asks for: which channels of which boards,
// in engineering units and small integer codes, with the record geometry, the clock, the trigger
// and how long to wait for each buffer. Everything the caller leaves out is filled with a default
// the board kind offers when the request becomes a board configuration.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "board/board_kinds.h"

namespace sqvx {

// Which board a channel entry means: any board, a board id within a system (from 1), a board kind,
// or a serial number. A valueless reference is refused where it is used.
using board_ref_t = std::variant<std::monostate, uint32_t, qvx::board_type_t, std::string>;

// One channel entry of a request.
struct acquisition_board_t {
    board_ref_t board;
    uint32_t channel = 0;                   // a qvx::channel_t bit (A = 1, B = 2, C = 4, ...)
    std::optional<uint32_t> input_range_mv; // full scale, peak to peak
    std::optional<uint32_t> coupling;       // 0 AC, 1 DC
    std::optional<uint32_t> impedance_ohms; // 50, 75, 100, 300 or 1000000
};

// Data options of the acquisition parameters.
inline constexpr int32_t data_option_record_headers = 1;
inline constexpr int32_t data_option_record_footers = 2;
inline constexpr int32_t data_option_8bit_packing = 4;
inline constexpr int32_t data_option_12bit_packing = 8;

// The record geometry of a request. The constructor refuses, with std::runtime_error, open-ended
// records with more than one record, and both packings at once; the members cannot be changed
// afterwards, so a built value always satisfies both rules.
class acquisition_parameters_t {
  public:
    // record_length: samples per record, absent for open-ended records; records_per_acquisition:
    // absent for an infinite acquisition.
    acquisition_parameters_t(std::optional<uint32_t> record_length, std::optional<uint32_t> records_per_acquisition,
                             std::optional<uint32_t> pre_trigger_samples = std::nullopt,
                             std::optional<std::set<int32_t>> data_options = std::nullopt);

    const std::optional<uint32_t>& record_length() const { return record_length_; }
    const std::optional<uint32_t>& records_per_acquisition() const { return records_per_acquisition_; }
    const std::optional<uint32_t>& pre_trigger_samples() const { return pre_trigger_samples_; }
    const std::optional<std::set<int32_t>>& data_options() const { return data_options_; }

    friend bool operator==(const acquisition_parameters_t&, const acquisition_parameters_t&) = default;

  private:
    std::optional<uint32_t> record_length_;
    std::optional<uint32_t> records_per_acquisition_;
    std::optional<uint32_t> pre_trigger_samples_;
    std::optional<std::set<int32_t>> data_options_;
};

struct clock_settings_t {
    std::optional<int32_t> clock_type; // 0 internal, 1 external, 2 external 10 MHz ref, 3 internal 10 MHz ref
    std::optional<int32_t> clock_edge; // 0 rising, 1 falling, 2 both edges
    std::optional<uint64_t> expected_frequency_hz; // of an external clock
    std::optional<uint64_t> sample_rate_hz;
    std::optional<int32_t> decimation;
};

struct trigger_settings_t {
    std::optional<int32_t> source;   // 0 external, 1 ... 16 channels A ... P; absent: no trigger (streaming)
    std::optional<int32_t> slope;    // 0 positive, 1 negative
    std::optional<int32_t> level;    // percent of the trigger range, -100 ... 100
    std::optional<int32_t> range;    // 0 5 V, 1 1 V, 2 2.5 V, 3 TTL
    std::optional<int32_t> coupling; // 0 DC, 1 AC
    std::optional<int64_t> timeout;  // passed to qvx::set_trigger_timeout
    std::optional<int32_t> delay;    // samples
};

struct acquisition_request_t {
    std::vector<acquisition_board_t> boards;
    acquisition_parameters_t parameters;
    clock_settings_t clock;
    trigger_settings_t trigger;
    std::optional<int32_t> wait_timeout; // passed to qvx::wait_async_buffer_complete; 500 when absent
};

} // namespace sqvx
