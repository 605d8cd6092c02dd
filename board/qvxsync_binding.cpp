// The sync-device binding: the late-bound library, its wrappers and the "QVXsync" log.
#include "board/qvxsync_binding.h"

#include "board/gpu_late_binding.h"
#include "platform/os/system.h"

#include <fmt/format.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <exception>
#include <mutex>

namespace {

using board_binding::entry_name;
using board_binding::late_bound_library;

// One late-bound library object serves all wrappers, which fetch an entry's address by index and
// call it. Load failures go through report to the logger that qvxsync_log finds or creates. These
// settings are built on the first log call; if the temporary folder cannot be determined, the
// exception leaves the static unset and the next call tries again.
const qvxsync_log_context_t& log_context() {
    static const qvxsync_log_context_t context = [] {
        qvxsync_log_context_t c;
        c.name = "QVXsync";
        c.path = fmt::format("{}/{}", os::temp_folder().string(), "QVXsync.log");
        c.level = spdlog::level::trace;
        return c;
    }();
    return context;
}

std::mutex sync_logger_creation_mutex;

// One error line; a log that cannot be written costs the line, never the wrapper's call.
void report(const char* entry) noexcept {
    // A null entry stands for the library itself. An exception leaving a noexcept function would
    // end the process, so a failed write goes to spdlog's default logger instead.
    try {
        if (entry)
            qvxsync_log()->error("Failed to load {} function from library", entry);
        else
            qvxsync_log()->error("Failed to load library");
    } catch (const std::exception& e) {
        spdlog::error("QVXsync log not written: {}", e.what());
    } catch (...) {
        spdlog::error("QVXsync log not written");
    }
}

#define PELORIN_QVXSYNC_INDEX(ctx, use, name, params, args) name,
#define PELORIN_QVXSYNC_NAME(ctx, use, name, params, args) entry_name{#name, #name},
// Both lists expand from the same entries, so index::name is the position of that name in
// entry_names, and entry_count, coming last, is their number.
enum index : size_t { QVXSYNC_ENTRIES(PELORIN_QVXSYNC_INDEX, _) entry_count };
constexpr std::array<entry_name, entry_count> entry_names{{QVXSYNC_ENTRIES(PELORIN_QVXSYNC_NAME, _)}};
#undef PELORIN_QVXSYNC_NAME
#undef PELORIN_QVXSYNC_INDEX

// constinit rules out a dynamic initialiser, so a wrapper called during another file's static
// initialisation finds the object already initialised.
constinit late_bound_library<entry_count> library{"QVXsync.dll", entry_names, &report};

} // namespace

int32_t RTQVXsync() {
    return library.bind();
}

std::shared_ptr<spdlog::logger> qvxsync_log() {
    const qvxsync_log_context_t& c = log_context();
    // Without the lock two threads could both find no logger, and the second creation would throw
    // because spdlog refuses a name already registered.
    std::lock_guard lock(sync_logger_creation_mutex);
    if (auto existing = spdlog::get(c.name))
        return existing;
    spdlog::drop(c.name);
    // The last argument empties the file. The call also registers the logger, so later calls
    // return it above and keep what was written.
    auto logger = spdlog::basic_logger_mt(c.name, c.path, true);
    logger->set_level(static_cast<spdlog::level::level_enum>(c.level));
    logger->flush_on(static_cast<spdlog::level::level_enum>(c.level));
    return logger;
}

// A wrapper binds the library unless it is loaded already, then calls the entry, or answers -5.
#define PELORIN_QVXSYNC_WRAPPER(name, params, args)                                                                    \
    int32_t name params {                                                                                              \
        library.ensure_bound();                                                                                        \
        using entry_t = int32_t(*) params;                                                                             \
        if (const auto entry = reinterpret_cast<entry_t>(library.entry(index::name)))                                  \
            return entry args;                                                                                         \
        return -5;                                                                                                     \
    }
// The function type is built from params and the cast hides any mismatch, so the list must give
// the library's exact signature.
#define PELORIN_QVXSYNC_WRAPPER_ENTRY(ctx, use, name, params, args)                                                    \
    PELORIN_QVXSYNC_USE_##use(PELORIN_QVXSYNC_WRAPPER, name, params, args)
QVXSYNC_ENTRIES(PELORIN_QVXSYNC_WRAPPER_ENTRY, _)
#undef PELORIN_QVXSYNC_WRAPPER_ENTRY
#undef PELORIN_QVXSYNC_WRAPPER
