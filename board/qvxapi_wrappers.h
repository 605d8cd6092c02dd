#pragma once
// The exported wrappers of the board API: one plain function per library entry under the
// library's own name (the entry KorvelDownLoadFPGA as KorvelDownLoadFPGAlib; the entries
// KorvelWaitForBufferReady, PlxDmaControl and PlxDmaStatus have none). Each binds the
// library on first use, passes its arguments through unchanged and returns the entry's
// result unchanged, or the entry's missing-entry answer when the library lacks it.

#include "platform/api/qvxapi_entries.h"

extern "C" {
#define QVXAPI_DECLARE_WRAPPER(NAME, CLASS, WRAPPER, RESULT, MISSING, ...)                                             \
    QVXAPI_IF_EXPORTED(WRAPPER)(RESULT QVXAPI_WRAPPER_NAME(WRAPPER, NAME)(QVXAPI_PARAMETERS(__VA_ARGS__));)
QVXAPI_ENTRIES(QVXAPI_DECLARE_WRAPPER)
#undef QVXAPI_DECLARE_WRAPPER
}
