#pragma once
// The typed board calls: one free function per board API function the program uses, named
// after it in snake_case without the maker prefix (start_capture for KorvelStartCapture).
//
// A checked call converts and checks its typed arguments first (a value outside its list raises
// qvx_error 574 and nothing reaches the board), calls the exported wrapper, and turns every
// return code other than 512 into qvx_error with that code and the board API function's name;
// a code the program does not know becomes the 574 error of the return-code check instead. Out
// arguments are read only after success. The buffer waits report a time-out (and the end of a
// transfer) as a result, not as an exception. The unchecked forwards (counts, look-ups,
// allocation) pass the board API's answer through as it is.
//
// The calls keep no state and take no lock; on success the per-buffer calls of the read loop
// allocate and format nothing. The one state they keep is the count of calls that answered a
// failure (failed_call_count).

#include <complex>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "board/enums.h"
#include "board/qvx_error.h"
#include "board/sample_rates.h"
#include "board/value_checks.h"
#include "board/versions.h"
#include "platform/api/api_types.h"

namespace qvx {

// A board handle from get_board_by_system_id; every board call takes it first.
using board_handle_t = HANDLE;
// A DSP module handle from dsp_get_modules; the on-board FFT calls take it first.
using dsp_handle_t = HANDLE;

struct channel_info_t {
    uint64_t samples_per_channel = 0; // on-board memory per channel, in samples
    uint32_t bits_per_sample = 0;
};

// The two texts of KorvelGetLastError, in the order the board API returns them.
struct last_error_t {
    std::string first;
    std::string second;
};

struct dsp_info_t {
    uint32_t module_type = 0; // raw: callers check it with from_c<dsp_module_type_t>
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t max_fft_length = 0;
    std::set<channel_t> channels;
    uint32_t last = 0; // the board API's last value, carried unused
};

struct wait_result_t {
    uint32_t timed_out = 0; // 1 when the wait timed out
    bool transfer_complete = false;

    friend bool operator==(const wait_result_t&, const wait_result_t&) = default;
};

struct power_monitor_channel_t {
    power_unit_t unit = power_unit_t::millivolts;
    std::string name; // the whole 32-character field; the text ends at its first NUL
    int32_t reading = 0;
    int32_t nominal = 0;
    int32_t upper_limit = 0;
    int32_t lower_limit = 0;
};

struct board_config_entry_t {
    board_config_id_t id{};
    board_config_value_t value;
};

// The sample-rate argument of set_capture_clock: a sample-rate id (internal clock), a frequency
// in Hz (external and 10 MHz reference clocks), or nothing (an external clock of unknown rate).
using clock_rate_t = std::variant<sample_rate_t, double, std::monostate>;

// The register access code the two register calls pass last: 32-bit accesses.
inline constexpr uint32_t register_access_code = 0x20;

// The board API's value for the rate of set_capture_clock (exposed for its users and tests):
// 64 for no rate; an id as it is; a frequency below 2^31 Hz as its whole hertz, else its whole
// kilohertz with bit 31 set. A frequency that is not a finite, non-negative number, or whose
// kilohertz do not fit in 31 bits, raises qvx_error 574 before anything is converted.
uint32_t capture_clock_rate_value(const clock_rate_t* rate);

// Unchecked forwards and enumerations.
uint32_t num_of_systems();
std::vector<uint32_t> system_ids(); // 1, 2, ..., n
uint32_t boards_in_system_by_system_id(uint32_t system_id);
std::vector<uint32_t> board_ids(uint32_t system_id);                          // 1, 2, ..., n
board_handle_t get_board_by_system_id(uint32_t system_id, uint32_t board_id); // null when none
// Checks the kind: a kind outside the list (0 included) raises qvx_error 574.
board_type_t get_board_kind(board_handle_t board);
uint8_t* alloc_buffer_u8_ex(board_handle_t board, uint64_t bytes); // null on failure

// Checked calls whose arguments pass unchanged.
void abort_async_read(board_handle_t board);
void start_capture(board_handle_t board);
void force_trigger(board_handle_t board);
void force_trigger_enable(board_handle_t board);
void dsp_abort_capture(board_handle_t board);
void post_async_buffer(board_handle_t board, void* buffer, uint32_t bytes);
void free_buffer_u8(board_handle_t board, uint8_t* buffer);
void create_stream_file(board_handle_t board, std::string path);
void set_record_size(board_handle_t board, uint32_t pre_trigger_samples, uint32_t post_trigger_samples);
void set_trigger_delay(board_handle_t board, uint32_t samples);
void set_external_clock_level(board_handle_t board, float level);
void write_register(board_handle_t board, uint32_t offset, uint32_t value);
void fft_background_subtraction_set_enabled(dsp_handle_t dsp, bool enabled);
void fft_background_subtraction_set_record_s16(dsp_handle_t dsp, const std::vector<int16_t>& record);
void fft_set_gain_and_offset(dsp_handle_t dsp, float gain, float offset);
void fft_set_scaling_and_slicing(dsp_handle_t dsp, uint8_t slice, float scale);

// Checked calls with conversions, results or special codes.
void set_bw_limit(board_handle_t board, channel_t channel, bool enable);
void input_control_ex(board_handle_t board, channel_t channel, coupling_t coupling, input_range_t range,
                      impedance_t impedance);
void set_external_trigger(board_handle_t board, coupling_t coupling, ext_trigger_range_t range);
void set_led(board_handle_t board, led_state_t state);
// The mode is checked against its list before the software-trigger bit is added to it.
void configure_aux_io(board_handle_t board, aux_io_mode_t mode, uint32_t parameter,
                      bool software_trigger_enable = false);
void set_parameter(board_handle_t board, parameter_t parameter, int32_t value);
void set_parameter_ul(board_handle_t board, parameter_ul_t parameter, uint32_t value);
// The board API's channel argument of the parameter calls is 8 bits wide: channels above H
// raise qvx_error 574, as they would otherwise address the whole board.
void set_channel_parameter_ul(board_handle_t board, channel_t channel, parameter_ul_t parameter, uint32_t value);
int32_t get_parameter(board_handle_t board, parameter_t parameter);
int32_t get_channel_parameter(board_handle_t board, channel_t channel, parameter_t parameter);
int64_t query_capability(board_handle_t board, capability_t capability);
uint32_t read_register(board_handle_t board, uint32_t offset);
// Sends ticks of 10 microseconds (truncated); a time-out whose ticks do not fit the board API's
// 32-bit parameter (or a negative one) raises qvx_error 574 rather than being cut.
void set_trigger_timeout(board_handle_t board, int64_t microseconds);
void set_trigger_operation(board_handle_t board, trigger_operation_t operation, trigger_source_t source_j,
                           trigger_slope_t slope_j, uint8_t level_j, trigger_source_t source_k, trigger_slope_t slope_k,
                           uint8_t level_k);
// `rate` may be null (then 64 is sent, as for an empty rate).
void set_capture_clock(board_handle_t board, clock_source_t source, const clock_rate_t* rate, clock_edge_t edge,
                       uint32_t decimation);
void before_async_read(board_handle_t board, std::set<channel_t> channels, int32_t transfer_offset,
                       uint32_t samples_per_record, uint32_t records_per_buffer, uint32_t records_per_acquisition,
                       adma_mode_t mode, std::set<adma_flag_t> flags);
// Durations in nanoseconds; returns the board API's two measured durations, in its order.
std::pair<int64_t, int64_t> oct_ignore_bad_clock(board_handle_t board, oct_ibc_mode_t mode,
                                                 int64_t good_clock_duration_ns, int64_t bad_clock_duration_ns);
software_version_t get_api_version();
software_version_t get_driver_version_ex(board_handle_t board);
version_t get_fpga_version(board_handle_t board);
version_t get_cpld_version(board_handle_t board);
version_t get_board_revision(board_handle_t board);
channel_info_t get_channel_info_ex(board_handle_t board);
std::string get_serial_number(board_handle_t board);
// Whether the bound board API library has KorvelGetSerialNumber, which is optional: a library
// without it has boards whose serial number cannot be read.
bool has_serial_number_entry();
// KorvelGetLastError's two texts. The board API keeps them from the last call that failed, with
// no call to clear them: they stay, whatever succeeds afterwards, until another call fails.
last_error_t get_last_error();
// How many checked board calls have answered a failure since the program started (a buffer wait
// that timed out has not failed). A caller that noted the count before its calls knows from a
// larger count afterwards that the last-error texts describe one of its own calls, even a failure
// that left the same texts as an earlier one.
uint64_t failed_call_count();
std::vector<board_config_id_t> get_board_config_infos(board_handle_t board);
std::vector<board_config_entry_t> get_board_config_values(board_handle_t board,
                                                          const std::vector<board_config_id_t>& ids);
bool has_board_config_info(board_handle_t board, board_config_id_t id);
// True when the wait timed out (579), false when the buffer is complete (512).
bool wait_async_buffer_complete(board_handle_t board, void* buffer, uint32_t timeout_ms);
// 512 gives {0, false}, 589 {0, true}, 579 {1, false}.
wait_result_t wait_next_async_buffer_complete(board_handle_t board, void* buffer, uint32_t bytes, uint32_t timeout_ms);
// True when the wait timed out (579), false when the buffer is complete (512).
bool dsp_get_buffer(board_handle_t board, void* buffer, uint32_t timeout_ms);
std::vector<dsp_handle_t> dsp_get_modules(board_handle_t board);
dsp_info_t dsp_get_info(dsp_handle_t dsp);
uint32_t dsp_get_parameter_u32(dsp_handle_t dsp, dsp_parameter_u32_t parameter);
// Window values followed by padding, as the board API fills them.
std::vector<float> dsp_generate_window_function(dsp_window_t window, uint32_t window_length, uint32_t padding_length);
double fft_get_max_trigger_repeat_rate(dsp_handle_t dsp, uint32_t fft_length);
void fft_set_window_function(dsp_handle_t dsp, const std::vector<std::complex<float>>& window);
// Returns the samples per record the board API reports for the set-up.
uint32_t fft_setup(dsp_handle_t dsp, std::set<channel_t> channels, uint32_t record_length, uint32_t fft_length,
                   fft_output_format_t format, std::set<fft_output_format_option_t> options, fft_footer_t footer,
                   uint32_t flags);
std::vector<power_monitor_channel_t> get_power_monitor_channels(board_handle_t board);
// Bit i stands for the i-th channel of get_power_monitor_channels.
uint32_t get_power_monitor_interrupts(board_handle_t board);

} // namespace qvx
