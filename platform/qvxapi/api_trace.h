#pragma once
// The emulated library's call trace. While it is on, every call made to the library is appended
// as one line to QVXApi.log in the log folder (os::log_folder: a TMPDIR of the user's own, never a
// shared /tmp), and only when that name is a regular file: the time, the entry's name and its
// arguments. The trace is the library's, not a board's: parameter 0x10000090 set on any board
// (for the board as a whole) switches it, and read for any channel of any board reports it. When
// the library is loaded it starts in the state of the current user's registry value
// EnableApiTrace under "Software\DedezuZuvo\QVXApi" (platform/os), off when there is none.
//
// Parameter 0x10000102 set to 1 lets go of the log, so that the program may empty it; a test can
// make the library refuse that (api_trace_test_api.h).

#include "platform/api/qvxapi_entries.h"
#include "platform/qvxapi/qvxemu_test_api.h"

#include <span>

namespace qvxemu {

bool api_trace_on();
void set_api_trace(bool on);
// Appends the call's line to the log while the trace is on.
void trace_call(qvxapi::entry e, std::span<const qvxemu_arg_t> args);
// The answer to parameter 0x10000102 = 1: success, or the code a test chose.
RETURN_CODE release_api_log();
void refuse_api_log_release(RETURN_CODE code);

} // namespace qvxemu
