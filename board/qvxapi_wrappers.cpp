// The exported wrappers of the board API, generated from the entry list. A wrapper is a test
// of the module handle, a test of the entry pointer and a call with the arguments untouched.
#include "board/qvxapi_wrappers.h"

#include "board/qvxapi_table.h"

#define QVXAPI_DEFINE_WRAPPER(NAME, CLASS, WRAPPER, RESULT, MISSING, ...)                                              \
    QVXAPI_IF_EXPORTED(WRAPPER)                                                                                        \
    (extern "C" RESULT QVXAPI_WRAPPER_NAME(WRAPPER, NAME)(QVXAPI_PARAMETERS(__VA_ARGS__)) {                            \
        using entry_t = RESULT (*)(QVXAPI_TYPES(__VA_ARGS__));                                                         \
        const auto call = reinterpret_cast<entry_t>(qvxapi::bound_entry(qvxapi::entry::NAME));                         \
        if (!call)                                                                                                     \
            return qvxapi::missing_result<RESULT, qvxapi::missing_kind::MISSING>();                                    \
        return call(QVXAPI_ARGUMENTS(__VA_ARGS__));                                                                    \
    })
QVXAPI_ENTRIES(QVXAPI_DEFINE_WRAPPER)
#undef QVXAPI_DEFINE_WRAPPER
