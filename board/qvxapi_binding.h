#pragma once
// Binding of the board API library ("QVXApi.dll", here libQVXApi.so) at run time.
//
// RTQVXApi finds the library (the one already loaded, else it loads it), looks up every
// entry of the entry list in binding order and logs each name it cannot find. It returns 0
// when every required entry was found and -1 when the library is not there or a required
// entry is missing; the entries that were found are usable either way. The wrappers
// (qvxapi_wrappers.h) bind on first use, so RTQVXApi need not be called before them.
// First use from several threads at once binds once; an explicit call always binds again,
// logging the missing names again.

#include "board/qvxapi_wrappers.h"

extern "C" int RTQVXApi();

// Appends one line to the load log, QVXApi.log in the log folder (os::log_folder), prefixed with
// the local time ("2026/03/07 09:05:01.042 "); printf-style. A log that cannot be opened, or whose
// name is a link or no regular file, loses the line silently.
void write_api_load_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
