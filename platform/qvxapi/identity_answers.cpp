// The emulated boards' answers to the identification calls: kind facts, versions, serial
// number, configuration values, DSP modules, parameters, library texts (the power monitor: power_monitor.cpp).
#include "platform/qvxapi/api_trace.h"
#include "platform/qvxapi/behaviours.h"
#include "platform/qvxapi/identity.h"
#include "platform/qvxapi/peripherals.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <string>

namespace qvxemu::behaviour {
using namespace qvxemu::code;
namespace {

// KorvelGetParameter and its variants report this as the float's bit pattern, not as a number of
// degrees: 42.5f reads as 0x422A0000.
constexpr float fpga_temperature_celsius = 42.5f;

// The library's own texts: they live as long as the library.
constexpr const char* api_version_text = "6.2.5";
// The numbers and the text above are separate constants and have to be changed together.
// KorvelGetSDKVersion answers only the first two numbers.
constexpr uint8_t api_version[3] = {6, 2, 5};
constexpr const char* driver_version_text = "6.2.0";
constexpr uint8_t driver_version[3] = {6, 2, 0};
// The two last-error texts, set by every failed call and by tests. They are kept among every
// text ever set, never freed, so that a text handed out stays valid whatever another thread
// sets meanwhile (the distinct texts are few: one per call, code and board).
struct last_error_store_t {
    // Guards the texts and both pointers. intern does not take it, so a caller must hold it,
    // except while the store is being constructed.
    std::mutex mutex;
    // A set keeps its elements where they are when others are inserted, so c_str() pointers
    // already handed out stay good. It must stay declared before the two pointers, because members
    // are initialised in this order and their initialisers insert into it.
    std::set<std::string> texts;
    const char* first = intern("No error");
    const char* second = intern("");
    // A text already in the set is not added again: emplace returns the existing element, and
    // equal texts share one address.
    const char* intern(std::string_view text) { return texts.emplace(text).first->c_str(); }
};
// Built on the first call, which C++ makes safe between threads. KorvelGetLastError and the
// setters at the end of the file share this one store.
last_error_store_t& last_error_store() {
    static last_error_store_t store;
    return store;
}

// Skips a null output, which makes the argument optional. T is deduced from both arguments, so the
// value must have exactly the output's type; hence the casts at the calls.
template <class T> void put(T* out, T value) {
    if (out)
        *out = value;
}

// The handle is judged before the pointers, and nothing is written unless both pointers are given.
// Taking the version as a reference to a two-element array also lets callers pass a braced pair.
RETURN_CODE two_bytes(HANDLE board, uint8_t* major, uint8_t* minor, const uint8_t (&version)[2]) {
    if (!state_of(board))
        return invalid_handle;
    if (!major || !minor)
        return null_param;
    *major = version[0];
    *minor = version[1];
    return success;
}

// The value of a parameter: the one set for the channel, else the one set for the board, else
// what the board reports by itself.
int64_t parameter_value(const board_state& state, uint8_t channel, uint32_t parameter) {
    // Comes before the stored values because the trace switch belongs to the library: a board
    // still holds the value last set through it, which may be out of date after a call on another
    // board.
    if (parameter == qvxapi::parameter::api_trace)
        return api_trace_on() ? 1 : 0; // the library's, whatever the board or channel
    // The key must be built as set_parameter builds it. Channel B (0x2) with id 7 gives
    // 0x200000007; channel 0 gives plain 7, the board-wide key tried next.
    if (const auto set = state.get("parameter", (uint64_t(channel) << 32) | parameter))
        return int64_t(*set);
    if (const auto set = state.get("parameter", parameter))
        return int64_t(*set);
    // Reached only while nobody has set this parameter. The bits go through int32_t so that the
    // 32-bit getters pass them on unchanged.
    if (parameter == qvxapi::parameter::temperature)
        return std::bit_cast<int32_t>(fpga_temperature_celsius);
    // A parameter that was never set reads as 0 with success, not as an error.
    return 0;
}

// Narrows the 64-bit value to the caller's type: a stored -1 reads as 4294967295 through
// KorvelGetParameterUL, and 2^32 + 5 reads as 5 through either 32-bit call.
template <class T> RETURN_CODE get_parameter(HANDLE board, uint8_t channel, uint32_t parameter, T* value) {
    const board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    if (!value)
        return null_param;
    *value = T(parameter_value(*state, channel, parameter));
    return success;
}

} // namespace

RETURN_CODE KorvelReadRegister(HANDLE board, uint32_t offset, uint32_t* value, uint32_t access_code) {
    board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    if (access_code != register_access_code)
        return invalid_access_type;
    if (!value)
        return null_param;
    // register_read and register_write run with the board's mutex held, so neither may lock it
    // again: std::mutex is not recursive.
    std::lock_guard lock(state->mutex);
    *value = register_read(*state, offset);
    return success;
}

RETURN_CODE KorvelWriteRegister(HANDLE board, uint32_t offset, uint32_t value, uint32_t access_code) {
    board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    if (access_code != register_access_code)
        return invalid_access_type;
    // One counter for all boards. It is atomic because each board has its own mutex, so writers to
    // two boards do not exclude each other. Writes to boards X, Y, X get 0, 1, 2, and X's list
    // then holds 0 and 2.
    static std::atomic<uint64_t> writes{0};
    std::lock_guard lock(state->mutex);
    register_write(*state, offset, value);
    // The number is drawn under the board's lock, so the orders in one board's list ascend.
    // Refused calls returned earlier and use up no number.
    state->register_writes.push_back({offset, value, writes++});
    return success;
}

RETURN_CODE KorvelGetChannelInfoEx(HANDLE board, uint64_t* memory_samples, uint8_t* bits_per_sample) {
    const board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    if (!memory_samples || !bits_per_sample)
        return null_param;
    *memory_samples = state->identity->samples_per_channel();
    *bits_per_sample = state->identity->bits;
    return success;
}

RETURN_CODE KorvelGetChannelInfo(HANDLE board, uint32_t* memory_samples, uint8_t* bits_per_sample) {
    uint64_t samples = 0;
    // A null pointer is passed on as null so that the Ex call makes the check; success therefore
    // proves that memory_samples can be written.
    const RETURN_CODE code = KorvelGetChannelInfoEx(board, memory_samples ? &samples : nullptr, bits_per_sample);
    // Caps the count instead of letting it wrap: 4294967296 samples are reported as 4294967295,
    // not 0.
    if (code == success)
        *memory_samples = uint32_t(std::min<uint64_t>(samples, UINT32_MAX));
    return code;
}

RETURN_CODE KorvelQueryCapabilityLL(HANDLE board, uint32_t capability, uint32_t, int64_t* value) {
    const board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    if (!value)
        return null_param;
    switch (capability) {
    case qvxapi::capability::pcie_link_speed: *value = state->identity->pcie_generation; break;
    case qvxapi::capability::pcie_link_width: *value = state->identity->pcie_lanes; break;
    // An unknown capability is answered with 0 and success, so a caller cannot tell it from a
    // capability whose value is 0.
    default: *value = 0; break;
    }
    return success;
}

RETURN_CODE KorvelQueryCapability(HANDLE board, uint32_t capability, uint32_t reserved, uint32_t* value) {
    int64_t wide = 0;
    // Null is forwarded as in KorvelGetChannelInfo. The cast below loses nothing, since the values
    // come from 8-bit fields or are 0.
    const RETURN_CODE code = KorvelQueryCapabilityLL(board, capability, reserved, value ? &wide : nullptr);
    if (code == success)
        *value = uint32_t(wide);
    return code;
}

RETURN_CODE KorvelGetFPGAVersion(HANDLE board, uint8_t* major, uint8_t* minor) {
    return two_bytes(board, major, minor, fpga_version);
}

RETURN_CODE KorvelGetCPLDVersion(HANDLE board, uint8_t* major, uint8_t* minor) {
    return two_bytes(board, major, minor, cpld_version);
}

RETURN_CODE KorvelGetBoardRevision(HANDLE board, uint8_t* major, uint8_t* minor) {
    return two_bytes(board, major, minor, board_revision);
}

RETURN_CODE KorvelGetSDKVersion(HANDLE board, uint8_t* major, uint8_t* minor) {
    // The braced pair is a temporary array that lives until the call returns. The third number is
    // dropped: 6.2.5 is answered as 6 and 2.
    return two_bytes(board, major, minor, {api_version[0], api_version[1]});
}

RETURN_CODE KorvelGetDriverVersion(HANDLE board, uint8_t* major, uint8_t* minor) {
    return two_bytes(board, major, minor, {driver_version[0], driver_version[1]});
}

RETURN_CODE KorvelGetSerialNumber(HANDLE board, char* buffer, uint32_t size) {
    const board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    if (!buffer)
        return null_param;
    // The size must exceed the text's length: ten characters need a buffer of 11, and with 10
    // nothing is written.
    if (size <= state->serial_number.size())
        return buffer_too_small; // no room for the text and its NUL
    std::memcpy(buffer, state->serial_number.c_str(), state->serial_number.size() + 1);
    return success;
}

RETURN_CODE KorvelGetDriverVersionEx(HANDLE board, uint8_t* major, uint8_t* minor, uint8_t* revision,
                                     const char** text) {
    if (!state_of(board))
        return invalid_handle;
    // Unlike KorvelGetDriverVersion, each output may be null here. The text is a constant of the
    // library, so the caller must not free it.
    put(major, driver_version[0]);
    put(minor, driver_version[1]);
    put(revision, driver_version[2]);
    put(text, driver_version_text);
    return success;
}

// The handle is ignored, so the call succeeds even without a board.
RETURN_CODE KorvelGetQVXApiVersion(HANDLE, uint8_t* major, uint8_t* minor, uint8_t* revision, const char** text) {
    put(major, api_version[0]);
    put(minor, api_version[1]);
    put(revision, api_version[2]);
    put(text, api_version_text);
    return success;
}

RETURN_CODE KorvelGetLastError(const char** text1, const char** text2) {
    auto& store = last_error_store();
    // Both pointers are read under one lock, so the two texts belong to the same failure. They
    // stay readable after the lock is released because the store frees nothing.
    std::lock_guard lock(store.mutex);
    put(text1, store.first);
    put(text2, store.second);
    return success;
}

RETURN_CODE KorvelGetBoardConfigInfos(HANDLE board, uint32_t* ids, uint32_t count, uint32_t* count_out) {
    const board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    const auto listed = config_ids(*state);
    // Written before the buffer is looked at, so a caller can ask for the count first, with null
    // ids or a count of 0, and then call again with enough room.
    put(count_out, uint32_t(listed.size()));
    if (!ids || count == 0)
        return count_out ? success : null_param;
    std::copy_n(listed.begin(), std::min<size_t>(count, listed.size()), ids);
    // A short buffer is still filled: with five ids listed and room for three, the three lowest
    // are written, count_out says 5 and the answer is buffer_too_small.
    return count < listed.size() ? buffer_too_small : success;
}

RETURN_CODE KorvelGetBoardConfigValues(HANDLE board, const uint32_t* ids, uint64_t* values, uint32_t count) {
    const board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    if (count && (!ids || !values))
        return null_param;
    // An unlisted id does not end the loop. Its slot in values keeps what the caller had there,
    // the listed ids are still filled in, and the call as a whole answers invalid_data.
    RETURN_CODE code = success;
    for (uint32_t i = 0; i < count; ++i) {
        if (const auto value = config_value(*state, ids[i]))
            values[i] = *value;
        else
            code = invalid_data;
    }
    return code;
}

RETURN_CODE KorvelSetBoardConfigValues(HANDLE board, const uint32_t* ids, const uint64_t* values, uint32_t count) {
    board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    if (count && (!ids || !values))
        return null_param;
    std::lock_guard lock(state->mutex);
    for (uint32_t i = 0; i < count; ++i) {
        // Ids 1 to 12 can be written. The first id outside that range ends the call, and the
        // values before it in the array stay written.
        if (ids[i] == 0 || ids[i] > 12)
            return invalid_data;
        uint64_t value = values[i];
        if (ids[i] == 12) {
            // A text arrives as its address: keep a copy the board owns.
            const auto* text = reinterpret_cast<const char*>(uintptr_t(value));
            // A deque does not move its elements when it grows at the end, so addresses stored by
            // earlier writes stay valid. A null address is kept as an empty text.
            state->config_texts.emplace_back(text ? text : "");
            value = uint64_t(reinterpret_cast<uintptr_t>(state->config_texts.back().c_str()));
        }
        // For id 12 this is the address of the board's copy, so the caller may free its own text
        // after the call.
        state->config_overrides[ids[i]] = value;
    }
    return success;
}

RETURN_CODE KorvelDSPGetModules(HANDLE board, uint32_t count, HANDLE* modules, uint32_t* count_out) {
    const board_state* state = state_of(board);
    if (!state)
        return invalid_handle;
    const auto available = uint32_t(state->dsp_modules.size());
    put(count_out, available);
    if (!modules || count == 0)
        return count_out ? success : null_param;
    // The handles are plain pointers to modules the board state owns, so the caller must not free
    // them. A short buffer is treated as in KorvelGetBoardConfigInfos.
    for (uint32_t i = 0; i < std::min(count, available); ++i)
        modules[i] = state->dsp_modules[i].get();
    return count < available ? buffer_too_small : success;
}

RETURN_CODE KorvelDSPGetNumModulesInBoard(HANDLE board, uint32_t* count) {
    // Count 0 with null modules takes the count-only path, where a null count is answered with
    // null_param.
    return KorvelDSPGetModules(board, 0, nullptr, count);
}

HANDLE KorvelDSPGetModuleByID(HANDLE board, uint32_t module_id) {
    const board_state* state = state_of(board);
    // With no return code to give, a bad handle and an id past the end both answer null. Ids are
    // positions in the module list, from 0.
    if (!state || module_id >= state->dsp_modules.size())
        return nullptr;
    return state->dsp_modules[module_id].get();
}

RETURN_CODE KorvelDSPGetInfo(HANDLE dsp, uint32_t* module_type, uint16_t* major, uint16_t* minor, uint32_t* max_length,
                             uint32_t* channel_mask, uint32_t* last) {
    const board_state* state = dsp_board_state(dsp);
    if (!state)
        return invalid_handle;
    // Tests can override the type through the board's identity overrides; otherwise it is FFT.
    // Null outputs are skipped throughout.
    put(module_type, uint32_t(state->identity_value("dsp_module_type", qvxapi::dsp_module::fft)));
    put(major, uint16_t(fft_module_version[0]));
    put(minor, uint16_t(fft_module_version[1]));
    put(max_length, state->identity->fft_max_length);
    put(channel_mask, uint32_t(state->identity->channels));
    put(last, uint32_t(0));
    return success;
}

RETURN_CODE KorvelDSPGetParameterU32(HANDLE dsp, uint32_t parameter, uint32_t* value) {
    const board_state* state = dsp_board_state(dsp);
    if (!state)
        return invalid_handle;
    if (!value)
        return null_param;
    // A value set earlier wins over the built-in answers, even for an id the switch does not know:
    // id 9 is invalid_data until it is set, then reads back.
    if (const auto set = state->get("dsp_parameter", parameter)) {
        *value = uint32_t(*set);
        return success;
    }
    switch (parameter) {
    case 0: *value = 0; break;
    case 1: // both flags are on: the module takes custom scaling, gain and offset
    case 2: *value = 1; break;
    case 3: *value = state->identity->fft_datapath; break;
    case 4: *value = 0; break;
    default: return invalid_data;
    }
    return success;
}

RETURN_CODE KorvelDSPSetParameterU32(HANDLE dsp, uint32_t parameter, uint32_t value) {
    board_state* state = dsp_board_state(dsp);
    if (!state)
        return invalid_handle;
    // Any id and value are accepted. They are kept per board, not per module, so modules of the
    // same board share them.
    state->set("dsp_parameter", parameter, value);
    return success;
}

RETURN_CODE KorvelFFTGetMaxTriggerRepeatRate(HANDLE dsp, uint32_t fft_length, double* rate_hz) {
    const board_state* state = dsp_board_state(dsp);
    if (!state)
        return invalid_handle;
    if (!rate_hz)
        return null_param;
    // Keeps zero out of the division below and refuses every length on a board whose maximum is 0.
    // With a 1000 MHz ADC clock, length 4096 gives 1e9 / 4096 = 244140.625 Hz.
    if (fft_length == 0 || fft_length > state->identity->fft_max_length)
        return invalid_data;
    // One spectrum per FFT length of samples at the ADC clock.
    *rate_hz = double(state->identity->adc_mhz) * 1e6 / fft_length;
    return success;
}

RETURN_CODE KorvelGetParameter(HANDLE board, uint8_t channel, uint32_t parameter, int32_t* value) {
    return get_parameter(board, channel, parameter, value);
}

RETURN_CODE KorvelGetParameterUL(HANDLE board, uint8_t channel, uint32_t parameter, uint32_t* value) {
    return get_parameter(board, channel, parameter, value);
}

RETURN_CODE KorvelGetParameterLL(HANDLE board, uint8_t channel, uint32_t parameter, int64_t* value) {
    return get_parameter(board, channel, parameter, value);
}

} // namespace qvxemu::behaviour

namespace qvxemu {
void set_last_error_texts(std::string_view first, std::string_view second) {
    auto& store = behaviour::last_error_store();
    std::lock_guard lock(store.mutex);
    // Both texts are copied into the store, so the arguments need not outlive the call, and both
    // pointers change under one lock so that no reader sees a mixed pair.
    store.first = store.intern(first);
    store.second = store.intern(second);
}

void note_failed_call(entry e, RETURN_CODE code, const board_t* board) {
    std::string call = entry_name(e);
    call += " failed";
    // Without a board the second text ends after "failed".
    if (board)
        call +=
            " on board " + std::to_string(board->board_id) + " of system " + std::to_string(board->system->system_id);
    const std::string error = "Error " + std::to_string(code) + ": " + behaviour::KorvelErrorToText(code);
    // Takes the store's mutex itself, so this function must not be called with that mutex held.
    set_last_error_texts(error, call);
}
} // namespace qvxemu
