// The emulated library's exports, one per entry of the entry list, under the entry's name
// and with its exact prototype. Each records the call, answers with its fault when one is
// set, else forwards to the entry's behaviour (behaviours.h) or gives the default answer.
#include "platform/qvxapi/api_trace.h"
#include "platform/qvxapi/behaviours.h"
#include "platform/qvxapi/identity.h"

#include "platform/api/return_codes.h"

#include <cstdio>
#include <exception>

namespace qvxemu {
namespace {

using qvxapi::missing_kind;
namespace code = qvxapi::code;

// A parameter through which the entry hands something back to its caller: a pointer to
// writable data. Untyped pointers (void*) are handles and buffers, not counted.
template <class T>
inline constexpr bool is_out_parameter =
    std::is_pointer_v<T> && !std::is_void_v<std::remove_pointer_t<T>> && !std::is_const_v<std::remove_pointer_t<T>>;

// The answer of an entry that has no behaviour yet: an entry that only takes values accepts
// them (512); one that would have to fill something in, or that the emulated boards do not
// offer, is unsupported (533); any other result is zero, null, "" or nothing.
template <class Result, missing_kind Missing, class... Params> Result default_answer() {
    if constexpr (Missing == missing_kind::failed || Missing == missing_kind::unsupported)
        return Missing == missing_kind::unsupported || (is_out_parameter<Params> || ...) ? code::unsupported_function
                                                                                         : code::success;
    else if constexpr (Missing == missing_kind::empty_text)
        return "";
    else if constexpr (!std::is_void_v<Result>)
        return Result{};
}

// The answer of a call that fails on purpose: the code for an entry with a return code,
// else zero, null, "" or nothing.
template <class Result, missing_kind Missing> Result fault_answer(RETURN_CODE code) {
    if constexpr (Missing == missing_kind::failed || Missing == missing_kind::unsupported)
        return code;
    else if constexpr (Missing == missing_kind::empty_text)
        return "";
    else if constexpr (!std::is_void_v<Result>)
        return Result{};
}

template <missing_kind Missing>
inline constexpr bool answers_code = Missing == missing_kind::failed || Missing == missing_kind::unsupported;

// A call that answered a failure leaves its description for KorvelGetLastError, as the board
// API's own library does. A wait that timed out has not failed, and the last-error call only
// reads the description.
template <entry E> void note_failure(RETURN_CODE result, std::span<const qvxemu_arg_t> args) {
    if (result == code::success || result == code::wait_timeout || E == entry::KorvelGetLastError)
        return;
    const board_t* board = !args.empty() && args[0].kind == qvxemu_int64
                               ? emulator::instance().board_of(HANDLE(uintptr_t(args[0].bits)))
                               : nullptr;
    note_failed_call(E, result, board);
}

template <entry E, class Result, missing_kind Missing, class Behaviour, class... Args>
Result answer(Behaviour behaviour, Args... args) {
    try {
        const std::array<qvxemu_arg_t, sizeof...(Args)> recorded{to_arg(args)...};
        trace_call(E, recorded);
        const auto fault = emulator::instance().record_call(E, recorded);
        const auto respond = [&]() -> Result {
            if (fault)
                return fault_answer<Result, Missing>(*fault);
            if constexpr (has_behaviour<E>)
                return behaviour(args...);
            else
                return default_answer<Result, Missing, Args...>();
        };
        if constexpr (answers_code<Missing>) {
            const Result result = respond();
            note_failure<E>(result, recorded);
            return result;
        } else {
            return respond();
        }
    } catch (const std::exception& error) {
        // Nothing may leave the library: report and answer as a failed call.
        std::fprintf(stderr, "libQVXApi: %s: %s\n", entry_name(E), error.what());
        return fault_answer<Result, Missing>(code::failed);
    }
}

} // namespace
} // namespace qvxemu

#define QVXEMU_DEFINE_EXPORT(NAME, CLASS, WRAPPER, RESULT, MISSING, ...)                                               \
    extern "C" QVXEMU_EXPORT RESULT NAME(QVXAPI_PARAMETERS(__VA_ARGS__)) {                                             \
        return qvxemu::answer<qvxemu::entry::NAME, RESULT, qvxapi::missing_kind::MISSING>([](auto... args) -> RESULT { \
            return qvxemu::behaviour::NAME(args...);                                                                   \
        } __VA_OPT__(, ) QVXAPI_ARGUMENTS(__VA_ARGS__));                                                               \
    }
QVXAPI_ENTRIES(QVXEMU_DEFINE_EXPORT)
#undef QVXEMU_DEFINE_EXPORT
