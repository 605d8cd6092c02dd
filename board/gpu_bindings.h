#pragma once
// The GPU processing libraries, bound at run time.
//
// The program never links QVX_GPU.dll, QVX_CUDA.dll, QVX_CUDA_OCT.dll, QVX_GPU_NUFFT.dll or
// QVX_CUDA_NUFFT.dll: each is loaded by name on the first call of one of its wrappers, and every
// entry is offered again under its own name (exported from the program), so that callers use the
// wrappers as if the library were linked. A wrapper whose library or entry is missing answers 513,
// or 0 for a pointer, handle or truth result. All five share one rotating error log, "QVX-GPU.log"
// in the temporary folder, each writing its lines with its own prefix.

#include "platform/api/gpu_entries.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>

// Loaders: 0 when the library is loaded and every one of its entries is bound, -1 otherwise.
// Any number of calls is allowed: each looks every entry up again, logging each missing one, so
// callers may use them as availability probes.
#define PELORIN_GPU_DECLARE_LOADER(ctx, unit, file, loader, prefix, entries) extern "C" int32_t loader();
QVX_GPU_UNITS(PELORIN_GPU_DECLARE_LOADER, _)
#undef PELORIN_GPU_DECLARE_LOADER

// The wrappers, one per entry, taking the entry's parameters and answering its result.
#define PELORIN_GPU_DECLARE_WRAPPER(ctx, link, ret, name, missing, params, args)                                       \
    PELORIN_GPU_LINKAGE_##link ret name params;
#define PELORIN_GPU_DECLARE_WRAPPERS(ctx, unit, file, loader, prefix, entries) entries(PELORIN_GPU_DECLARE_WRAPPER, _)
QVX_GPU_UNITS(PELORIN_GPU_DECLARE_WRAPPERS, _)
#undef PELORIN_GPU_DECLARE_WRAPPERS
#undef PELORIN_GPU_DECLARE_WRAPPER

// The five binding units, in the order of QVX_GPU_UNITS.
#define PELORIN_GPU_UNIT_ENUMERATOR(ctx, unit, ...) unit,
enum class gpu_unit { QVX_GPU_UNITS(PELORIN_GPU_UNIT_ENUMERATOR, _) };
#undef PELORIN_GPU_UNIT_ENUMERATOR

// The log settings of a unit; all five name the same log.
struct gpu_log_context_t {
    virtual ~gpu_log_context_t() = default;
    std::string name;      // "QVX-GPU"
    std::string path;      // the temporary folder joined with `name`; the file adds ".log"
    uint64_t max_size = 0; // the size at which the file rotates
    int32_t level = 0;     // the logger's level (error)
    int32_t max_files = 0; // rotated files kept
};

// The unit's log settings, built on first use. Throws std::filesystem::filesystem_error when the
// temporary folder cannot be determined.
const gpu_log_context_t& gpu_log_context(gpu_unit unit);

// Ensures the "QVX-GPU" logger exists; creating it makes it the logging library's default logger
// and gives it (and only it) its level and line pattern. Throws when the log cannot be created.
void gpu_log(gpu_unit unit);

// Writes one error line, the unit's prefix before the message, to the "QVX-GPU" log. A log that
// cannot be written costs the line (reported on stderr), never the caller's call.
void log_gpu_error(gpu_unit unit, fmt::format_string<> message) noexcept;
void log_gpu_error(gpu_unit unit, fmt::format_string<const char*> format, const char* text) noexcept;
