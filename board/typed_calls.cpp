// The typed board calls over the exported wrappers of the board API.
#include "board/typed_calls.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "board/float_conversion.h"
#include "board/qvxapi_table.h"
#include "board/qvxapi_wrappers.h"
#include "platform/api/board_parameters.h"

namespace qvx {
namespace {

namespace code = qvxapi::code;

// Both ways of giving no rate, a null pointer and the empty alternative of clock_rate_t, end in
// this value, so the board API cannot tell them apart.
constexpr uint32_t no_clock_rate = 64;
// Serves twice: as the first frequency (2^31 = 2147483648 Hz) that is no longer sent in whole
// hertz, and as the bit that marks a value in kilohertz. It is 64 bits wide like the hertz value
// it is compared with.
constexpr uint64_t kilohertz_flag = 0x80000000u;
constexpr uint32_t board_wide = 0; // the channel argument that addresses the whole board

// Shared by all threads that make typed calls, hence atomic. Relaxed order is enough because the
// number stands alone: no other data is published through it.
std::atomic<uint64_t> typed_failed_calls{0};

// Kept out of line so that the success path of every call stays a compare and a branch: the
// name text and the message are built only here.
[[noreturn, gnu::noinline, gnu::cold]] void throw_failed(RETURN_CODE code, const char* function) {
    // Counted before the conversion below, which may throw: a failure with an unlisted code still
    // adds to the count.
    typed_failed_calls.fetch_add(1, std::memory_order_relaxed);
    // A code outside the list makes this conversion throw its own 574 error instead.
    const auto typed = from_c<return_code_t>(code);
    // The board API function's name is the text of the error, so each caller passes the name of
    // the function it has just called.
    throw qvx_error(typed, std::string(function));
}

// `function` is a plain pointer to a literal, so a successful call builds no string. On failure
// control never comes back, which lets callers read their out arguments on the next line without a
// test.
inline void check(RETURN_CODE code, const char* function) {
    if (code != code::success) [[unlikely]]
        throw_failed(code, function);
}

// A buffer wait: true when it timed out, false when the buffer is complete.
inline bool timed_out(RETURN_CODE code, const char* function) {
    // Tested ahead of check, which would throw on this code and count it as a failed call.
    if (code == code::wait_timeout)
        return true;
    // Every code other than success throws here, so the line after it is reached only for a
    // completed buffer.
    check(code, function);
    return false;
}

// For values rejected on this side of the board API. It does not pass through throw_failed, so
// typed_failed_calls stays as it was and no caller is led to last-error texts that belong to some
// other call.
[[noreturn, gnu::noinline, gnu::cold]] void throw_invalid(const std::string& text) {
    throw qvx_error(return_code_t::invalid_data, text);
}

// Building a std::string from a null pointer is undefined, and the out pointers start as null. The
// result is a copy, independent of the storage the board API returned.
std::string text_or_empty(const char* text) {
    return text ? std::string(text) : std::string();
}

// The parameter calls take the channel as one byte.
uint8_t parameter_channel(channel_t channel) {
    const uint32_t value = to_c(channel);
    // Without this test the cast would keep only the low byte: channel 0x100 would become 0, which
    // is board_wide, and the setting would reach the whole board instead of one channel. The
    // highest single channel that passes is 0x80.
    if (value > std::numeric_limits<uint8_t>::max())
        throw_invalid(fmt::format("[to_c] Error: invalid parameter channel {}", value));
    return static_cast<uint8_t>(value);
}

version_t byte_version(uint8_t major, uint8_t minor) {
    return {major, minor};
}

software_version_t software_version(uint8_t major, uint8_t minor, uint8_t revision, const char* text) {
    return {major, minor, revision, text_or_empty(text)};
}

} // namespace

// The alternative held by the variant decides the encoding. An id is sent as its number; 10 MHz
// given as a double is sent as 10000000; 3 GHz is sent as 3000000 kHz with the flag, 0x802DC6C0.
uint32_t capture_clock_rate_value(const clock_rate_t* rate) {
    if (!rate)
        return no_clock_rate;
    if (const auto* id = std::get_if<sample_rate_t>(rate))
        return to_c(*id);
    if (const auto* hz = std::get_if<double>(rate)) {
        // The largest frequency whose whole kilohertz still fit below bit 31.
        constexpr double max_hz = double(kilohertz_flag) * 1000.0;
        // The test must precede the cast, since converting a NaN or an out-of-range double to an
        // integer is undefined. NaN needs isfinite because both comparisons are false for it. The
        // upper bound is excluded: exactly 2^31 kHz would already occupy the flag bit.
        if (!std::isfinite(*hz) || *hz < 0 || *hz >= max_hz)
            throw_invalid(fmt::format("[to_c] Error: invalid sample rate in Hz {}", *hz));
        // Drops the fraction of a hertz: 1999.9 becomes 1999.
        const auto whole_hz = static_cast<uint64_t>(*hz);
        // 2147483647 Hz is the last value sent in hertz. One hertz more is sent as 2147483 kHz
        // with the flag, 0x8020C49B, and loses the 648 Hz below a whole kilohertz.
        if (whole_hz < kilohertz_flag)
            return static_cast<uint32_t>(whole_hz);
        // The range test above keeps the quotient below 2^31, so the OR cannot overwrite a bit of
        // the frequency.
        return static_cast<uint32_t>((whole_hz / 1000) | kilohertz_flag);
    }
    // Reached when the variant holds the empty alternative.
    return no_clock_rate;
}

uint32_t num_of_systems() {
    return KorvelNumOfSystems();
}

namespace {

// Ids 1, 2, ... while each stays below the count read after it, so that a count that changes
// meanwhile ends the list where it stands.
template <class Count> std::vector<uint32_t> ids_below(Count count) {
    std::vector<uint32_t> ids;
    uint32_t n = count();
    // Read as signed, so a count with its top bit set, such as 0xFFFFFFFF (-1), gives an empty
    // list instead of a walk through billions of ids.
    if (static_cast<int32_t>(n) <= 0)
        return ids;
    // With a steady count of 3 the loop adds 1, 2 and 3 and stops when 3 >= 3. If the count falls
    // to 1 after the first id, the list is just {1}; if it grows, the walk goes on to the new end.
    // Once entered, the loop yields at least id 1.
    for (uint32_t id = 1;; ++id) {
        ids.push_back(id);
        n = count();
        if (id >= n)
            break;
    }
    return ids;
}

} // namespace

std::vector<uint32_t> system_ids() {
    return ids_below([] { return KorvelNumOfSystems(); });
}

uint32_t boards_in_system_by_system_id(uint32_t system_id) {
    return KorvelBoardsInSystemBySystemID(system_id);
}

// Each id costs one more count query for the same system, besides the first: two boards mean three
// queries.
std::vector<uint32_t> board_ids(uint32_t system_id) {
    return ids_below([system_id] { return KorvelBoardsInSystemBySystemID(system_id); });
}

board_handle_t get_board_by_system_id(uint32_t system_id, uint32_t board_id) {
    return KorvelGetBoardBySystemID(system_id, board_id);
}

// The board API answers with a kind number, not a return code, so check has no part here and an
// unlisted kind raises its error without adding to failed_call_count.
board_type_t get_board_kind(board_handle_t board) {
    return from_c<board_type_t>(KorvelGetBoardKind(board));
}

// There is no return code to check: a failed allocation neither throws nor counts, so the caller
// has to test the pointer. The buffer goes back through free_buffer_u8.
uint8_t* alloc_buffer_u8_ex(board_handle_t board, uint64_t bytes) {
    return KorvelAllocBufferU8Ex(board, bytes);
}

void abort_async_read(board_handle_t board) {
    check(KorvelAbortAsyncRead(board), "KorvelAbortAsyncRead");
}

void start_capture(board_handle_t board) {
    check(KorvelStartCapture(board), "KorvelStartCapture");
}

void force_trigger(board_handle_t board) {
    check(KorvelForceTrigger(board), "KorvelForceTrigger");
}

void force_trigger_enable(board_handle_t board) {
    check(KorvelForceTriggerEnable(board), "KorvelForceTriggerEnable");
}

void dsp_abort_capture(board_handle_t board) {
    check(KorvelDSPAbortCapture(board), "KorvelDSPAbortCapture");
}

// The address is handed over as it is and nothing here keeps the memory alive, so its lifetime
// rests with the caller.
void post_async_buffer(board_handle_t board, void* buffer, uint32_t bytes) {
    check(KorvelPostAsyncBuffer(board, buffer, bytes), "KorvelPostAsyncBuffer");
}

// A failed release throws like any other checked call, so a destructor that calls this has to
// catch the error or the program terminates.
void free_buffer_u8(board_handle_t board, uint8_t* buffer) {
    check(KorvelFreeBufferU8Ex(board, buffer), "KorvelFreeBufferU8Ex");
}

// The path goes over as a NUL-terminated string, so a NUL inside it would end it early. The
// pointer is valid only until this function returns.
void create_stream_file(board_handle_t board, std::string path) {
    check(KorvelCreateStreamFileA(board, path.c_str()), "KorvelCreateStreamFileA");
}

void set_record_size(board_handle_t board, uint32_t pre_trigger_samples, uint32_t post_trigger_samples) {
    check(KorvelSetRecordSize(board, pre_trigger_samples, post_trigger_samples), "KorvelSetRecordSize");
}

void set_trigger_delay(board_handle_t board, uint32_t samples) {
    check(KorvelSetTriggerDelay(board, samples), "KorvelSetTriggerDelay");
}

void set_external_clock_level(board_handle_t board, float level) {
    check(KorvelSetExternalClockLevel(board, level), "KorvelSetExternalClockLevel");
}

void write_register(board_handle_t board, uint32_t offset, uint32_t value) {
    check(KorvelWriteRegister(board, offset, value, register_access_code), "KorvelWriteRegister");
}

void fft_background_subtraction_set_enabled(dsp_handle_t dsp, bool enabled) {
    check(KorvelFFTBackgroundSubtractionSetEnabled(dsp, enabled ? 1 : 0), "KorvelFFTBackgroundSubtractionSetEnabled");
}

// The length is counted in samples, not bytes. An empty record sends length 0 with a pointer that
// may be null.
void fft_background_subtraction_set_record_s16(dsp_handle_t dsp, const std::vector<int16_t>& record) {
    check(KorvelFFTBackgroundSubtractionSetRecordS16(dsp, record.data(), static_cast<uint32_t>(record.size())),
          "KorvelFFTBackgroundSubtractionSetRecordS16");
}

void fft_set_gain_and_offset(dsp_handle_t dsp, float gain, float offset) {
    check(KorvelFFTSetGainAndOffset(dsp, gain, offset), "KorvelFFTSetGainAndOffset");
}

void fft_set_scaling_and_slicing(dsp_handle_t dsp, uint8_t slice, float scale) {
    check(KorvelFFTSetScalingAndSlicing(dsp, slice, scale), "KorvelFFTSetScalingAndSlicing");
}

void set_bw_limit(board_handle_t board, channel_t channel, bool enable) {
    const uint32_t c = to_c(channel);
    check(KorvelSetBWLimit(board, c, enable ? 1 : 0), "KorvelSetBWLimit");
}

void input_control_ex(board_handle_t board, channel_t channel, coupling_t coupling, input_range_t range,
                      impedance_t impedance) {
    // C++ leaves the evaluation order of call arguments open; separate statements fix it. With
    // several invalid values the error raised is that of the impedance, then the range, the
    // coupling and the channel, the reverse of the order in which the board API takes them.
    const uint32_t i = to_c(impedance);
    const uint32_t r = to_c(range);
    const uint32_t k = to_c(coupling);
    const uint32_t c = to_c(channel);
    check(KorvelInputControlEx(board, c, k, r, i), "KorvelInputControlEx");
}

void set_external_trigger(board_handle_t board, coupling_t coupling, ext_trigger_range_t range) {
    // Converted in a fixed order, as in input_control_ex: an invalid range is reported before an
    // invalid coupling.
    const uint32_t r = to_c(range);
    const uint32_t k = to_c(coupling);
    check(KorvelSetExternalTrigger(board, k, r), "KorvelSetExternalTrigger");
}

void set_led(board_handle_t board, led_state_t state) {
    check(KorvelSetLED(board, to_c(state)), "KorvelSetLED");
}

void configure_aux_io(board_handle_t board, aux_io_mode_t mode, uint32_t parameter, bool software_trigger_enable) {
    uint32_t word = to_c(mode);
    if (software_trigger_enable)
        word |= qvxapi::aux_io_flag::software_trigger_enable;
    check(KorvelConfigureAuxIO(board, word, parameter), "KorvelConfigureAuxIO");
}

void set_parameter(board_handle_t board, parameter_t parameter, int32_t value) {
    check(KorvelSetParameter(board, board_wide, to_c(parameter), value), "KorvelSetParameter");
}

void set_parameter_ul(board_handle_t board, parameter_ul_t parameter, uint32_t value) {
    check(KorvelSetParameterUL(board, board_wide, to_c(parameter), value), "KorvelSetParameterUL");
}

void set_channel_parameter_ul(board_handle_t board, channel_t channel, parameter_ul_t parameter, uint32_t value) {
    // The parameter is converted before the channel, so when both are invalid the parameter's
    // error is the one raised.
    const uint32_t p = to_c(parameter);
    const uint8_t c = parameter_channel(channel);
    check(KorvelSetParameterUL(board, c, p, value), "KorvelSetParameterUL");
}

// The initial 0 cannot pass for the answer of a failed call, because check throws before the
// return. The other getters that return a single value rely on the same order.
int32_t get_parameter(board_handle_t board, parameter_t parameter) {
    int32_t value = 0;
    check(KorvelGetParameter(board, board_wide, to_c(parameter), &value), "KorvelGetParameter");
    return value;
}

int32_t get_channel_parameter(board_handle_t board, channel_t channel, parameter_t parameter) {
    const uint32_t p = to_c(parameter);
    const uint8_t c = parameter_channel(channel);
    int32_t value = 0;
    check(KorvelGetParameter(board, c, p, &value), "KorvelGetParameter");
    return value;
}

int64_t query_capability(board_handle_t board, capability_t capability) {
    int64_t value = 0;
    check(KorvelQueryCapabilityLL(board, to_c(capability), 0, &value), "KorvelQueryCapabilityLL");
    return value;
}

uint32_t read_register(board_handle_t board, uint32_t offset) {
    uint32_t value = 0;
    check(KorvelReadRegister(board, offset, &value, register_access_code), "KorvelReadRegister");
    return value;
}

void set_trigger_timeout(board_handle_t board, int64_t microseconds) {
    // Whole ticks only: 25 us gives 2 ticks, and 9 us gives 0.
    const int64_t ticks = microseconds / 10;
    // Compared in 64 bits before the cast narrows the value. The largest time-out accepted is
    // 42949672959 us, which gives 4294967295 ticks.
    if (ticks < 0 || ticks > int64_t{std::numeric_limits<uint32_t>::max()})
        throw_invalid(fmt::format("[to_c] Error: invalid trigger time-out {} us", microseconds));
    check(KorvelSetTriggerTimeOut(board, static_cast<uint32_t>(ticks)), "KorvelSetTriggerTimeOut");
}

void set_trigger_operation(board_handle_t board, trigger_operation_t operation, trigger_source_t source_j,
                           trigger_slope_t slope_j, uint8_t level_j, trigger_source_t source_k, trigger_slope_t slope_k,
                           uint8_t level_k) {
    // Each engine number goes directly ahead of that engine's source, slope and level in the call,
    // so the two groups of four must stay together. The levels are sent as the raw byte, 0 to 255.
    constexpr uint32_t engine_j = 0;
    constexpr uint32_t engine_k = 1;
    const uint32_t sk = to_c(slope_k);
    const uint32_t ck = to_c(source_k);
    const uint32_t sj = to_c(slope_j);
    const uint32_t cj = to_c(source_j);
    const uint32_t op = to_c(operation);
    check(KorvelSetTriggerOperation(board, op, engine_j, cj, sj, level_j, engine_k, ck, sk, level_k),
          "KorvelSetTriggerOperation");
}

void set_capture_clock(board_handle_t board, clock_source_t source, const clock_rate_t* rate, clock_edge_t edge,
                       uint32_t decimation) {
    // A frequency that cannot be encoded raises its error before the edge and the source are
    // looked at. The decimation is passed on unchecked.
    const uint32_t value = capture_clock_rate_value(rate);
    const uint32_t e = to_c(edge);
    const uint32_t s = to_c(source);
    check(KorvelSetCaptureClock(board, s, value, e, decimation), "KorvelSetCaptureClock");
}

void before_async_read(board_handle_t board, std::set<channel_t> channels, int32_t transfer_offset,
                       uint32_t samples_per_record, uint32_t records_per_buffer, uint32_t records_per_acquisition,
                       adma_mode_t mode, std::set<adma_flag_t> flags) {
    // The set becomes one bit mask: the channels 0x1 and 0x2 together give 0x3.
    const uint32_t mask = to_c(channels);
    // Mode and flags share the board API's last argument. Each is converted on its own and then
    // ORed in; an empty flag set sends the mode alone.
    uint32_t flag_bits = to_c(mode);
    for (const auto flag : flags)
        flag_bits |= to_c(flag);
    check(KorvelBeforeAsyncRead(board, mask, transfer_offset, samples_per_record, records_per_buffer,
                                records_per_acquisition, flag_bits),
          "KorvelBeforeAsyncRead");
}

std::pair<int64_t, int64_t> oct_ignore_bad_clock(board_handle_t board, oct_ibc_mode_t mode,
                                                 int64_t good_clock_duration_ns, int64_t bad_clock_duration_ns) {
    const uint32_t m = to_c(mode);
    double good_measured = 0;
    double bad_measured = 0;
    // The board API works in seconds: 5000 ns is sent as 5e-6. The measured durations come back in
    // seconds as well.
    check(KorvelOCTIgnoreBadClock(board, m, double(good_clock_duration_ns) / 1e9, double(bad_clock_duration_ns) / 1e9,
                                  &good_measured, &bad_measured),
          "KorvelOCTIgnoreBadClock");
    // Truncated, not rounded: a measured 2.5e-9 s is returned as 2 ns.
    const auto good_ns = truncated_to<int64_t>(good_measured * 1e9);
    const auto bad_ns = truncated_to<int64_t>(bad_measured * 1e9);
    // Here the board call has already succeeded, so this error says only that a measurement cannot
    // be expressed in nanoseconds. It does not mean the board refused the mode, and
    // failed_call_count does not move.
    if (!good_ns || !bad_ns)
        throw_invalid(fmt::format("[KorvelOCTIgnoreBadClock] Error: measured durations {} s and {} s are not durations",
                                  good_measured, bad_measured));
    return {*good_ns, *bad_ns};
}

software_version_t get_api_version() {
    uint8_t major = 0, minor = 0, revision = 0;
    const char* text = nullptr;
    // The first argument, where get_driver_version_ex passes its board, is null: this version is
    // asked for without a handle.
    check(KorvelGetQVXApiVersion(nullptr, &major, &minor, &revision, &text), "KorvelGetQVXApiVersion");
    return software_version(major, minor, revision, text);
}

software_version_t get_driver_version_ex(board_handle_t board) {
    uint8_t major = 0, minor = 0, revision = 0;
    const char* text = nullptr;
    check(KorvelGetDriverVersionEx(board, &major, &minor, &revision, &text), "KorvelGetDriverVersionEx");
    return software_version(major, minor, revision, text);
}

version_t get_fpga_version(board_handle_t board) {
    uint8_t major = 0, minor = 0;
    check(KorvelGetFPGAVersion(board, &major, &minor), "KorvelGetFPGAVersion");
    return byte_version(major, minor);
}

version_t get_cpld_version(board_handle_t board) {
    uint8_t major = 0, minor = 0;
    check(KorvelGetCPLDVersion(board, &major, &minor), "KorvelGetCPLDVersion");
    return byte_version(major, minor);
}

version_t get_board_revision(board_handle_t board) {
    uint8_t major = 0, minor = 0;
    check(KorvelGetBoardRevision(board, &major, &minor), "KorvelGetBoardRevision");
    return byte_version(major, minor);
}

channel_info_t get_channel_info_ex(board_handle_t board) {
    uint64_t samples = 0;
    uint8_t bits = 0;
    check(KorvelGetChannelInfoEx(board, &samples, &bits), "KorvelGetChannelInfoEx");
    return {samples, bits};
}

std::string get_serial_number(board_handle_t board) {
    constexpr uint32_t size_argument = 63;
    char buffer[size_argument + 1] = {}; // one more, so that the text always ends in the buffer
    check(KorvelGetSerialNumber(board, buffer, size_argument), "KorvelGetSerialNumber");
    // Stops at the first NUL, or after 63 characters when the board API fills the whole field
    // without one.
    return std::string(buffer, strnlen(buffer, size_argument));
}

bool has_serial_number_entry() {
    // Looks only at the bound entry, so it needs no board handle and makes no board call.
    return qvxapi::bound_entry(qvxapi::entry::KorvelGetSerialNumber) != nullptr;
}

uint64_t failed_call_count() {
    // A thread sees its own earlier increments even with relaxed order, so comparing two readings
    // around its own calls works. Failures on other threads raise the same count.
    return typed_failed_calls.load(std::memory_order_relaxed);
}

last_error_t get_last_error() {
    const char* first = nullptr;
    const char* second = nullptr;
    // This call is checked too: if it fails itself, it throws and adds to the failure count.
    check(KorvelGetLastError(&first, &second), "KorvelGetLastError");
    return {text_or_empty(first), text_or_empty(second)};
}

std::vector<board_config_id_t> get_board_config_infos(board_handle_t board) {
    uint32_t count = 0;
    // The first of two calls: no array and a size of 0 ask only for the count. The second call
    // fills an array of that size and passes null where the count would go.
    check(KorvelGetBoardConfigInfos(board, nullptr, 0, &count), "KorvelGetBoardConfigInfos");
    if (count == 0)
        return {};
    std::vector<uint32_t> raw(count, 0);
    check(KorvelGetBoardConfigInfos(board, raw.data(), count, nullptr), "KorvelGetBoardConfigInfos");
    std::vector<board_config_id_t> ids;
    ids.reserve(count);
    // A single id outside the program's list raises an error for the whole query; no shortened
    // list is returned.
    for (const uint32_t id : raw)
        ids.push_back(from_c<board_config_id_t>(id));
    return ids;
}

std::vector<board_config_entry_t> get_board_config_values(board_handle_t board,
                                                          const std::vector<board_config_id_t>& ids) {
    // With nothing to ask for, the board API is not called.
    if (ids.empty())
        return {};
    std::vector<uint32_t> raw_ids;
    raw_ids.reserve(ids.size());
    for (const auto id : ids)
        raw_ids.push_back(to_c(id));
    std::vector<uint64_t> raw_values(ids.size(), 0);
    check(KorvelGetBoardConfigValues(board, raw_ids.data(), raw_values.data(), static_cast<uint32_t>(ids.size())),
          "KorvelGetBoardConfigValues");
    std::vector<board_config_entry_t> entries;
    entries.reserve(ids.size());
    // Values match ids by position, so the order of `ids` carries over to the result and a
    // repeated id gets an entry each time. The conversion is given the id along with the raw
    // value.
    for (size_t i = 0; i < ids.size(); ++i)
        entries.push_back({ids[i], from_c<board_config_value_t>(raw_values[i], ids[i])});
    return entries;
}

bool has_board_config_info(board_handle_t board, board_config_id_t id) {
    // Fetches the whole list from the board on every call; to test several ids, fetch it once with
    // get_board_config_infos. Errors of that query pass through, so false always means a list that
    // was read.
    const auto ids = get_board_config_infos(board);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool wait_async_buffer_complete(board_handle_t board, void* buffer, uint32_t timeout_ms) {
    return timed_out(KorvelWaitAsyncBufferComplete(board, buffer, timeout_ms), "KorvelWaitAsyncBufferComplete");
}

wait_result_t wait_next_async_buffer_complete(board_handle_t board, void* buffer, uint32_t bytes, uint32_t timeout_ms) {
    const RETURN_CODE code = KorvelWaitNextAsyncBufferComplete(board, buffer, bytes, timeout_ms);
    // The time-out and the end of the transfer are both codes other than success, so they must be
    // picked out before check, which would throw and count them.
    if (code == code::wait_timeout)
        return {1, false};
    if (code == code::transfer_complete)
        return {0, true};
    check(code, "KorvelWaitNextAsyncBufferComplete");
    return {0, false};
}

bool dsp_get_buffer(board_handle_t board, void* buffer, uint32_t timeout_ms) {
    return timed_out(KorvelDSPGetBuffer(board, buffer, timeout_ms), "KorvelDSPGetBuffer");
}

std::vector<dsp_handle_t> dsp_get_modules(board_handle_t board) {
    uint32_t count = 0;
    // Same two steps as get_board_config_infos, but here the size comes before the array.
    check(KorvelDSPGetModules(board, 0, nullptr, &count), "KorvelDSPGetModules");
    if (count == 0)
        return {};
    std::vector<dsp_handle_t> modules(count, nullptr);
    check(KorvelDSPGetModules(board, count, modules.data(), nullptr), "KorvelDSPGetModules");
    return modules;
}

dsp_info_t dsp_get_info(dsp_handle_t dsp) {
    uint32_t type = 0, max_length = 0, mask = 0, last = 0;
    uint16_t major = 0, minor = 0;
    check(KorvelDSPGetInfo(dsp, &type, &major, &minor, &max_length, &mask, &last), "KorvelDSPGetInfo");
    // An unlisted module type is passed on raw and does not fail the call, whereas the channel
    // mask is converted here and can raise an error although the board call succeeded.
    return {type, major, minor, max_length, from_c<std::set<channel_t>>(mask), last};
}

uint32_t dsp_get_parameter_u32(dsp_handle_t dsp, dsp_parameter_u32_t parameter) {
    uint32_t value = 0;
    check(KorvelDSPGetParameterU32(dsp, to_c(parameter), &value), "KorvelDSPGetParameterU32");
    return value;
}

std::vector<float> dsp_generate_window_function(dsp_window_t window, uint32_t window_length, uint32_t padding_length) {
    // The sum is formed in size_t, because two 32-bit lengths could wrap around and leave the
    // array shorter than what the board API is told to fill.
    std::vector<float> values(size_t{window_length} + padding_length, 0.0f);
    const uint32_t w = to_c(window);
    check(KorvelDSPGenerateWindowFunction(static_cast<int32_t>(w), values.data(), window_length, padding_length),
          "KorvelDSPGenerateWindowFunction");
    return values;
}

double fft_get_max_trigger_repeat_rate(dsp_handle_t dsp, uint32_t fft_length) {
    double rate = 0;
    check(KorvelFFTGetMaxTriggerRepeatRate(dsp, fft_length, &rate), "KorvelFFTGetMaxTriggerRepeatRate");
    return rate;
}

void fft_set_window_function(dsp_handle_t dsp, const std::vector<std::complex<float>>& window) {
    // std::complex keeps the two parts side by side, while the board API takes two separate
    // arrays: {1+2i, 3+4i} is sent as {1, 3} and {2, 4}. A purely real window sends zeros as its
    // second array.
    std::vector<float> real(window.size());
    std::vector<float> imaginary(window.size());
    for (size_t i = 0; i < window.size(); ++i) {
        real[i] = window[i].real();
        imaginary[i] = window[i].imag();
    }
    check(KorvelFFTSetWindowFunction(dsp, static_cast<uint32_t>(window.size()), real.data(), imaginary.data()),
          "KorvelFFTSetWindowFunction");
}

uint32_t fft_setup(dsp_handle_t dsp, std::set<channel_t> channels, uint32_t record_length, uint32_t fft_length,
                   fft_output_format_t format, std::set<fft_output_format_option_t> options, fft_footer_t footer,
                   uint32_t flags) {
    const uint32_t f = to_c(footer);
    // The options are bits added to the format in the same argument; an empty set sends the format
    // alone.
    uint32_t format_bits = to_c(format);
    for (const auto option : options)
        format_bits |= to_c(option);
    // Channels run from A = 0x1 to P = 0x8000, so the mask always fits the 16-bit argument.
    const auto mask = static_cast<uint16_t>(to_c(std::move(channels)));
    uint32_t samples_per_record = 0;
    check(KorvelFFTSetup(dsp, mask, record_length, fft_length, format_bits, f, flags, &samples_per_record),
          "KorvelFFTSetup");
    return samples_per_record;
}

std::vector<power_monitor_channel_t> get_power_monitor_channels(board_handle_t board) {
    uint32_t count = 0;
    // Handed over in both calls below but not returned; get_power_monitor_interrupts is the way to
    // read it.
    uint32_t interrupts = 0;
    check(KorvelGetPowerMonitorChannels(board, 0, nullptr, &count, &interrupts), "KorvelGetPowerMonitorChannels");
    if (count == 0)
        return {};
    std::vector<power_monitor_record> raw(count);
    // Clears every byte of the records, so a field the board API leaves untouched reads as zero.
    std::memset(raw.data(), 0, raw.size() * sizeof(power_monitor_record));
    check(KorvelGetPowerMonitorChannels(board, count, raw.data(), nullptr, &interrupts),
          "KorvelGetPowerMonitorChannels");
    std::vector<power_monitor_channel_t> channels;
    channels.reserve(count);
    // The name is built from the size of the field and so needs no terminator. Any NULs after the
    // text stay in the string, which then compares unequal to the same text without them. An
    // unlisted unit raises an error for the whole list.
    for (const auto& record : raw)
        channels.push_back({from_c<power_unit_t>(record.unit), std::string(record.name, sizeof record.name),
                            record.reading, record.nominal, record.upper_limit, record.lower_limit});
    return channels;
}

uint32_t get_power_monitor_interrupts(board_handle_t board) {
    uint32_t interrupts = 0;
    // With no records and a null count pointer, only the interrupt word is asked for, so one call
    // is enough.
    check(KorvelGetPowerMonitorChannels(board, 0, nullptr, nullptr, &interrupts), "KorvelGetPowerMonitorChannels");
    return interrupts;
}

} // namespace qvx
