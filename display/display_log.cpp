// The display log: its context, the registry setting and the exported level functions.
#include "display/display_log.h"

#include "display/display_mutex.h"
#include "platform/os/system.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <mutex>

namespace {

// One per process. Only the logger's own level is ever set, never the logging library's
// process-wide one, so the registry level holds whatever other loggers do.
struct display_log_context {
    std::mutex mutex; // guards the members below; never held while writing a line
    std::string base_path;
    spdlog::level::level_enum level = spdlog::level::err;
    std::shared_ptr<spdlog::logger> logger;
    static constexpr int backup_count = 0;
};

display_log_context& context() {
    static display_log_context instance;
    return instance;
}

// The path without extension, taken from the temporary folder the first time it is needed.
const std::string& base_path(display_log_context& c) {
    if (c.base_path.empty())
        c.base_path = (os::temp_folder() / display_logger_name).string();
    return c.base_path;
}

std::string log_file(display_log_context& c) {
    return fmt::format("{}.log", base_path(c));
}

std::string backup_file(display_log_context& c, int n) {
    return fmt::format("{}.{}.log", base_path(c), n);
}

std::shared_ptr<spdlog::logger> current_logger() {
    auto& c = context();
    std::lock_guard lock(c.mutex);
    return c.logger;
}

} // namespace

void display_log(spdlog::level::level_enum level, const std::string& message) {
    if (const auto logger = current_logger())
        logger->log(level, message);
}

void ensure_display_logger() {
    auto& c = context();
    std::lock_guard lock(c.mutex);
    if (auto registered = spdlog::get(display_logger_name)) {
        c.logger = std::move(registered);
        return;
    }
    spdlog::drop(display_logger_name);
    c.logger = spdlog::rotating_logger_mt(display_logger_name, log_file(c), display_log_max_bytes,
                                          display_log_context::backup_count, false);
    c.logger->flush_on(spdlog::level::err);
    c.logger->set_level(c.level);
}

void flush_display_log() {
    if (const auto logger = current_logger())
        logger->flush();
}

void set_display_log_level(spdlog::level::level_enum level) {
    auto& c = context();
    std::lock_guard lock(c.mutex);
    c.level = level;
    if (c.logger)
        c.logger->set_level(level);
}

void log_and_throw_message(const std::string& message) {
    display_log(spdlog::level::err, message);
    throw std::runtime_error(message);
}

loggingLevel get_logging_level() {
    const auto stored = os::registry_dword(display_log_registry_key, display_log_registry_value);
    if (!stored || *stored > uint32_t(loggingLevel::INFORMATION))
        return loggingLevel::ERROR;
    return loggingLevel(*stored);
}

void set_logging_level(loggingLevel level) {
    std::lock_guard lock(display_mutex);
    const auto number = static_cast<int32_t>(level);
    // Logged before the new level applies, so it shows only when the old level was information.
    display_log(spdlog::level::info, fmt::format("{}({}).", "set_logging_level", number));

    spdlog::level::level_enum mapped;
    switch (level) {
    case loggingLevel::ERROR: mapped = spdlog::level::err; break;
    case loggingLevel::WARNING: mapped = spdlog::level::warn; break;
    case loggingLevel::INFORMATION: mapped = spdlog::level::info; break;
    default: log_and_throw("Error in {} : invalid logging level.", "set_logging_level");
    }

    if (!os::set_registry_dword(display_log_registry_key, display_log_registry_value, uint32_t(number)))
        throw std::runtime_error("unable to write registry key");
    set_display_log_level(mapped);
    if (level == loggingLevel::INFORMATION)
        display_log(spdlog::level::warn, "Logging information may reduce Korvel-Display's performance");
}

void clear_log() {
    auto& c = context();
    {
        std::lock_guard lock(c.mutex);
        // Dropping the registry's reference and our own closes the file.
        spdlog::drop(display_logger_name);
        c.logger.reset();
        std::error_code ignored;
        std::filesystem::remove(log_file(c), ignored);
        for (int n = display_log_context::backup_count; n >= 1; --n)
            std::filesystem::remove(backup_file(c, n), ignored);
    }
    ensure_display_logger();
}
