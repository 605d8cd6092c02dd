// The GPU processing bindings: one late-bound library per unit, its loader and wrappers, and the
// shared "QVX-GPU" log.
#include "board/gpu_bindings.h"

#include "board/gpu_late_binding.h"
#include "platform/os/system.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>

namespace {

using board_binding::entry_name;
using board_binding::late_bound_library;

constexpr const char* gpu_log_pattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] %v";

#define PELORIN_GPU_PREFIX(ctx, unit, file, loader, prefix, entries) prefix,
constexpr const char* unit_prefixes[] = {QVX_GPU_UNITS(PELORIN_GPU_PREFIX, _)};
#undef PELORIN_GPU_PREFIX

const char* prefix_of(gpu_unit unit) {
    return unit_prefixes[static_cast<size_t>(unit)];
}

gpu_log_context_t make_log_context() {
    gpu_log_context_t c;
    c.name = "QVX-GPU";
    c.path = (os::temp_folder() / c.name).string();
    c.max_size = 1048576;
    c.level = spdlog::level::err;
    c.max_files = 1;
    return c;
}

// Each unit keeps its own context, built on the first line it logs.
template <gpu_unit U> const gpu_log_context_t& unit_log_context() {
    static const gpu_log_context_t context = make_log_context();
    return context;
}

// Creating the logger is a look-up and a registration; two units logging their first lines at
// once must not both create it.
std::mutex logger_creation_mutex;

std::shared_ptr<spdlog::logger> ensure_gpu_logger(gpu_unit unit) {
    const gpu_log_context_t& c = gpu_log_context(unit);
    std::lock_guard lock(logger_creation_mutex);
    if (auto existing = spdlog::get(c.name))
        return existing;
    spdlog::drop(c.name);
    auto logger = spdlog::rotating_logger_mt(c.name, fmt::format("{}.log", c.path), static_cast<size_t>(c.max_size),
                                             static_cast<size_t>(c.max_files), false);
    logger->flush_on(spdlog::level::err);
    spdlog::set_default_logger(logger);
    // The level and pattern are this logger's own: setting them process-wide would change every
    // other logger of the program too (the display library's among them).
    logger->set_level(static_cast<spdlog::level::level_enum>(c.level));
    logger->set_pattern(gpu_log_pattern, spdlog::pattern_time_type::local);
    return logger;
}

void write_line(gpu_unit unit, const std::string& message) noexcept {
    try {
        ensure_gpu_logger(unit)->error("{}{}", prefix_of(unit), message);
    } catch (const std::exception& e) {
        spdlog::error("{}QVX-GPU log not written: {}", prefix_of(unit), e.what());
    } catch (...) {
        spdlog::error("{}QVX-GPU log not written", prefix_of(unit));
    }
}

void report_missing(gpu_unit unit, const char* entry) noexcept {
    if (entry)
        log_gpu_error(unit, "Failed to load {} function from library", entry);
    else
        log_gpu_error(unit, "Failed to load library");
}

// Per unit: the entries' indices and names in binding order, and the library.
#define PELORIN_GPU_ENTRY_INDEX(ctx, link, ret, name, missing, params, args) name,
#define PELORIN_GPU_ENTRY_NAME(ctx, link, ret, name, missing, params, args)                                            \
    entry_name{PELORIN_GPU_SYMBOL_##link(name), #name},
#define PELORIN_GPU_UNIT_BINDING(ctx, unit, file, loader, prefix, entries)                                             \
    namespace unit##_binding {                                                                                         \
        enum index : size_t { entries(PELORIN_GPU_ENTRY_INDEX, _) entry_count };                                       \
        constexpr std::array<entry_name, entry_count> entry_names{{entries(PELORIN_GPU_ENTRY_NAME, _)}};               \
        void report(const char* entry) noexcept {                                                                      \
            report_missing(gpu_unit::unit, entry);                                                                     \
        }                                                                                                              \
        constinit late_bound_library<entry_count> library{file, entry_names, &report};                                 \
    }
QVX_GPU_UNITS(PELORIN_GPU_UNIT_BINDING, _)
#undef PELORIN_GPU_UNIT_BINDING
#undef PELORIN_GPU_ENTRY_NAME
#undef PELORIN_GPU_ENTRY_INDEX

} // namespace

// The loaders and the wrappers. A wrapper binds its library unless it is loaded already, then
// calls the entry with its own arguments, or answers the missing-entry result.
#define PELORIN_GPU_WRAPPER(unit, link, ret, name, missing, params, args)                                              \
    PELORIN_GPU_LINKAGE_##link ret name params {                                                                       \
        auto& library = unit##_binding::library;                                                                       \
        library.ensure_bound();                                                                                        \
        using entry_t = ret(*) params;                                                                                 \
        if (const auto entry = reinterpret_cast<entry_t>(library.entry(unit##_binding::name)))                         \
            return entry args;                                                                                         \
        return board_binding::missing_result<ret, missing>();                                                          \
    }
#define PELORIN_GPU_UNIT_FUNCTIONS(ctx, unit, file, loader, prefix, entries)                                           \
    extern "C" int32_t loader() {                                                                                      \
        return unit##_binding::library.bind();                                                                         \
    }                                                                                                                  \
    entries(PELORIN_GPU_WRAPPER, unit)
QVX_GPU_UNITS(PELORIN_GPU_UNIT_FUNCTIONS, _)
#undef PELORIN_GPU_UNIT_FUNCTIONS
#undef PELORIN_GPU_WRAPPER

const gpu_log_context_t& gpu_log_context(gpu_unit unit) {
    switch (unit) {
#define PELORIN_GPU_CONTEXT_CASE(ctx, unit, ...)                                                                       \
    case gpu_unit::unit: return unit_log_context<gpu_unit::unit>();
        QVX_GPU_UNITS(PELORIN_GPU_CONTEXT_CASE, _)
#undef PELORIN_GPU_CONTEXT_CASE
    }
    return unit_log_context<gpu_unit::gpu_base>();
}

void gpu_log(gpu_unit unit) {
    ensure_gpu_logger(unit);
}

void log_gpu_error(gpu_unit unit, fmt::format_string<> message) noexcept {
    try {
        write_line(unit, fmt::format(message));
    } catch (...) {
        // @ignored: formatting only fails for want of memory; the line is lost, the caller goes on.
    }
}

void log_gpu_error(gpu_unit unit, fmt::format_string<const char*> format, const char* text) noexcept {
    try {
        write_line(unit, fmt::vformat(format, fmt::make_format_args(text)));
    } catch (...) {
        // @ignored: as above, the line is lost for want of memory and the caller goes on.
    }
}
