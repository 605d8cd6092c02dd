#pragma once
// Extra export of the emulated board API library for the tests of its call trace (api_trace.h).
// The program never calls it; a test finds it in the loaded library by name.
//
// - int32_t qvxemu_refuse_api_log_release(uint32_t code): from now on setting parameter 0x10000102
//   to 1 answers `code` (and the log is not let go of); 0 or 512 accepts it again. Returns 0.

#include <cstdint>

using qvxemu_refuse_api_log_release_t = int32_t (*)(uint32_t code);
