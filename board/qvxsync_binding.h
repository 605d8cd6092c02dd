#pragma once
// The sync-device library QVXsync.dll, bound at run time on first use.
//
// Nine wrappers, named after the library's entries, are the program's way to the sync device;
// they are internal to the program (not exported). A wrapper whose library or entry is missing
// answers -5; every other result passes through unchanged. Failures to bind are logged to
// "QVXsync.log" in the temporary folder, which the first logged failure of a process empties.
//
// Callers zero-fill what they pass for the library to fill (the count, version records, serial
// buffers) before the call: a missing library or entry leaves it untouched, and the library may
// write less than the buffer holds (the systems page reads byte 2 of a 3-byte serial buffer).

#include "platform/api/qvxsync_entries.h"

#include <spdlog/logger.h>

#include <cstdint>
#include <memory>
#include <string>

// The sync log's settings, built on first use.
struct qvxsync_log_context_t {
    virtual ~qvxsync_log_context_t() = default;
    std::string name;  // "QVXsync"
    std::string path;  // "<temporary folder>/QVXsync.log"
    int32_t level = 0; // trace: every line is written and flushed at once
};

// Loads the library unless it is loaded and binds all 20 entries, logging each missing one:
// 0 when all are there, else -1. The wrappers call it while the library is not loaded.
[[gnu::visibility("hidden")]] int32_t RTQVXsync();

// The "QVXsync" logger, created (emptying the file) when it does not exist. Throws when the
// temporary folder cannot be determined or the file cannot be opened.
[[gnu::visibility("hidden")]] std::shared_ptr<spdlog::logger> qvxsync_log();

#define PELORIN_QVXSYNC_DECLARE(name, params) [[gnu::visibility("hidden")]] int32_t name params;
#define PELORIN_QVXSYNC_DECLARE_ENTRY(ctx, use, name, params, args)                                                    \
    PELORIN_QVXSYNC_USE_##use(PELORIN_QVXSYNC_DECLARE, name, params)
QVXSYNC_ENTRIES(PELORIN_QVXSYNC_DECLARE_ENTRY, _)
#undef PELORIN_QVXSYNC_DECLARE_ENTRY
#undef PELORIN_QVXSYNC_DECLARE
