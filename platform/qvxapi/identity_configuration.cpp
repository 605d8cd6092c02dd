// The emulated boards' configuration calls: each accepts what a board of its kind would and
// keeps the settings, so that they can be read back (identity_test_api.h) and used by the rest
// of the emulation.
#include "platform/qvxapi/api_trace.h"
#include "platform/qvxapi/behaviours.h"
#include "platform/qvxapi/identity.h"

#include <bit>
#include <chrono>
#include <mutex>
#include <initializer_list>

namespace qvxemu::behaviour {
using namespace qvxemu::code;
namespace {

// Exactly one channel bit must be set, and the board must have it. With a mask of 0x3, 0x2 passes,
// while 0, 0x3 and 0x4 are refused.
bool is_board_channel(const board_state& state, uint32_t channel) {
    return std::has_single_bit(channel) && (channel & state.identity->channels) != 0;
}

// Stores the named settings of one call, all under the same index.
RETURN_CODE store(HANDLE board, uint64_t index, std::initializer_list<std::pair<std::string_view, uint64_t>> settings) {
    board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    // The names must come from setting_names, because set throws std::logic_error for any other.
    for (const auto& [name, value] : settings)
        state->set(name, index, value);
    return success;
}

// The same for a call that names one of the board's channels.
RETURN_CODE store_for_channel(HANDLE board, uint32_t channel,
                              std::initializer_list<std::pair<std::string_view, uint64_t>> settings) {
    const board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    // Checked before anything is stored, so a refused channel leaves the earlier settings as they
    // were.
    if (!is_board_channel(*state, channel))
        return not_support_this_channel;
    // The index is the channel's bit, not its position: channel C is stored under 4.
    return store(board, channel, settings);
}

RETURN_CODE set_parameter(HANDLE board, uint8_t channel, uint32_t parameter, int64_t value) {
    const board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    // Channel 0 stands for the whole board and skips the check, which would refuse it for having
    // no bit set.
    if (channel != 0 && !is_board_channel(*state, channel))
        return not_support_this_channel;
    // The call trace and its log are the library's (api_trace.h).
    if (parameter == qvxapi::parameter::api_trace)
        set_api_trace(value != 0);
    // Only the value 1 releases the log. If that fails, its code is returned and the parameter is
    // not stored; any other value is merely stored.
    if (parameter == qvxapi::parameter::api_log_clear && value == 1)
        if (const RETURN_CODE answer = release_api_log(); answer != success)
            return answer;
    // The index matches the one parameter_value looks up. A negative value survives the unsigned
    // storage: -1 is kept as 64 one bits and converted back on reading.
    return store(board, (uint64_t(channel) << 32) | parameter, {{"parameter", uint64_t(value)}});
}

} // namespace

RETURN_CODE KorvelSetCaptureClock(HANDLE board, uint32_t source, uint32_t sample_rate, uint32_t edge,
                                  uint32_t decimation) {
    // The four codes are stored as given, without a check against the kind of board, so success
    // does not mean that a rate suits it.
    return store(board, 0,
                 {{"clock_source", source},
                  {"clock_rate", sample_rate},
                  {"clock_edge", edge},
                  {"clock_decimation", decimation}});
}

RETURN_CODE KorvelSetExternalClockLevel(HANDLE board, float level) {
    // Keeps the float's exact bits, since converting it to an integer would cut the fraction: 1.5f
    // is stored as 0x3FC00000.
    return store(board, 0, {{"external_clock_level", std::bit_cast<uint32_t>(level)}});
}

RETURN_CODE KorvelInputControlEx(HANDLE board, uint32_t channel, uint32_t coupling, uint32_t input_range,
                                 uint32_t impedance) {
    return store_for_channel(
        board, channel, {{"input_coupling", coupling}, {"input_range", input_range}, {"input_impedance", impedance}});
}

RETURN_CODE KorvelInputControl(HANDLE board, uint8_t channel, uint32_t coupling, uint32_t input_range,
                               uint32_t impedance) {
    return KorvelInputControlEx(board, channel, coupling, input_range, impedance);
}

RETURN_CODE KorvelSetBWLimit(HANDLE board, uint32_t channel, uint32_t enable) {
    return store_for_channel(board, channel, {{"bw_limit", enable}});
}

RETURN_CODE KorvelSetTriggerOperation(HANDLE board, uint32_t operation, uint32_t engine1, uint32_t source1,
                                      uint32_t slope1, uint32_t level1, uint32_t engine2, uint32_t source2,
                                      uint32_t slope2, uint32_t level2) {
    // Settles the handle first, so the results of the first two store calls below can be dropped:
    // an unknown handle is the one failure store returns.
    if (!state_of(board))
        return invalid_handle;
    // Each call programs both engines, in either order: 0 and 1 or 1 and 0. Naming one engine
    // twice is refused before anything is stored.
    if (engine1 > 1 || engine2 > 1 || engine1 == engine2)
        return invalid_data; // the board has engines J (0) and K (1)
    store(board, 0, {{"trigger_operation", operation}});
    // Settings go under the engine's number, not its place in the argument list: with engine1 = 1,
    // source1 is stored for K.
    store(board, engine1, {{"trigger_source", source1}, {"trigger_slope", slope1}, {"trigger_level", level1}});
    return store(board, engine2, {{"trigger_source", source2}, {"trigger_slope", slope2}, {"trigger_level", level2}});
}

RETURN_CODE KorvelSetExternalTrigger(HANDLE board, uint32_t coupling, uint32_t range) {
    return store(board, 0, {{"external_trigger_coupling", coupling}, {"external_trigger_range", range}});
}

RETURN_CODE KorvelSetTriggerDelay(HANDLE board, uint32_t delay_samples) {
    return store(board, 0, {{"trigger_delay", delay_samples}});
}

RETURN_CODE KorvelSetTriggerTimeOut(HANDLE board, uint32_t timeout_ticks) {
    return store(board, 0, {{"trigger_timeout", timeout_ticks}});
}

RETURN_CODE KorvelConfigureAuxIO(HANDLE board, uint32_t mode, uint32_t parameter) {
    return store(board, 0, {{"aux_io_mode", mode}, {"aux_io_parameter", parameter}});
}

RETURN_CODE KorvelSetRecordSize(HANDLE board, uint32_t pre_trigger_samples, uint32_t post_trigger_samples) {
    return store(board, 0,
                 {{"record_pre_trigger", pre_trigger_samples}, {"record_post_trigger", post_trigger_samples}});
}

RETURN_CODE KorvelSetRecordCount(HANDLE board, uint32_t record_count) {
    return store(board, 0, {{"record_count", record_count}});
}

RETURN_CODE KorvelSetParameter(HANDLE board, uint8_t channel, uint32_t parameter, int32_t value) {
    // Widening keeps the sign, so -1 is stored as a 64-bit -1; the same 32 bits given to
    // KorvelSetParameterUL are stored as 4294967295.
    return set_parameter(board, channel, parameter, value);
}

RETURN_CODE KorvelSetParameterUL(HANDLE board, uint8_t channel, uint32_t parameter, uint32_t value) {
    return set_parameter(board, channel, parameter, value);
}

RETURN_CODE KorvelSetParameterLL(HANDLE board, uint8_t channel, uint32_t parameter, int64_t value) {
    return set_parameter(board, channel, parameter, value);
}

RETURN_CODE KorvelSetLED(HANDLE board, uint32_t state) {
    // A bad handle takes precedence over a bad state, as in the other calls, although the state is
    // tested first.
    if (state > 1)
        return state_of(board) ? invalid_data : invalid_handle;
    const RETURN_CODE stored = store(board, 0, {{"led", state}});
    // The setting holds only the latest state, while the timeline gains an entry for each accepted
    // call, even one that repeats the state. A refused call leaves no entry.
    if (stored == success) {
        board_state* led_board = state_of(board);
        // Read before waiting for the lock, so that time spent waiting does not shift the entry.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::lock_guard lock(led_board->mutex);
        led_board->led_timeline.emplace_back(state, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    }
    return stored;
}

RETURN_CODE KorvelOCTIgnoreBadClock(HANDLE board, uint32_t mode, double good_clock_seconds, double bad_clock_seconds,
                                    double* good_clock_measured, double* bad_clock_measured) {
    const board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    // Support is checked before the mode, so a board without the feature gives its own code
    // whatever the other arguments are.
    if (!state->identity->ignores_bad_clock)
        return oct_ignore_bad_clock_not_supported;
    // Modes 0 to 2 are accepted. The check precedes the outputs, so a refused call writes neither
    // of them.
    if (mode > 2)
        return invalid_data;
    // The board measures the durations it was given.
    if (good_clock_measured)
        *good_clock_measured = good_clock_seconds;
    if (bad_clock_measured)
        *bad_clock_measured = bad_clock_seconds;
    // The durations are kept as the doubles' bits, because an integer would lose such short times:
    // 0.5 is stored as 0x3FE0000000000000.
    return store(board, 0,
                 {{"ignore_bad_clock_mode", mode},
                  {"ignore_bad_clock_good", std::bit_cast<uint64_t>(good_clock_seconds)},
                  {"ignore_bad_clock_bad", std::bit_cast<uint64_t>(bad_clock_seconds)}});
}

} // namespace qvxemu::behaviour
