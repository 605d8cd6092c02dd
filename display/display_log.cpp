// The display log: its context, the registry setting and the exported level functions.
#include "display/display_log.h"

#include "display/display_mutex.h"
#include "platform/os/system.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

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

// Information lines that come round and round (a display at rest logs the same calls every
// 33 ms tick) are written twice, then counted instead of written; the count is written when
// another line comes, or at a flush: "Repeated N more times: the K lines above.", followed by the
// lines of an unfinished round. Lines of other levels are never held back.
class display_log_rounds {
  public:
    static constexpr size_t longest_round = 8;

    // Writes the information line, or counts it as a repeat of the round being repeated.
    void information(spdlog::logger& logger, const std::string& message) {
        std::lock_guard lock(m_mutex);
        if (!m_round.empty()) {
            if (message == m_round[m_next]) {
                m_next = (m_next + 1) % m_round.size();
                m_repeats += m_next == 0;
                return;
            }
            end_round(logger);
        }
        logger.log(spdlog::level::info, message);
        m_written.push_back(message);
        if (m_written.size() > 2 * longest_round)
            m_written.pop_front();
        const size_t n = m_written.size();
        for (size_t k = 1; k <= longest_round && 2 * k <= n; ++k)
            if (std::equal(m_written.end() - long(k), m_written.end(), m_written.end() - long(2 * k))) {
                m_round.assign(m_written.end() - long(k), m_written.end());
                m_next = 0;
                m_repeats = 0;
                break;
            }
    }
    // Another level's line comes next, or the log is flushed: the count is written.
    void interrupt(spdlog::logger& logger) {
        std::lock_guard lock(m_mutex);
        end_round(logger);
    }

    // A new logger: nothing counted belongs to it.
    void forget() {
        std::lock_guard lock(m_mutex);
        m_round.clear();
        m_next = 0;
        m_repeats = 0;
        m_written.clear();
    }

  private:
    void end_round(spdlog::logger& logger) {
        if (!m_round.empty()) {
            if (m_repeats > 0)
                logger.log(spdlog::level::info,
                           fmt::format("Repeated {} more times: the {} lines above.", m_repeats, m_round.size()));
            for (size_t i = 0; i < m_next; ++i)
                logger.log(spdlog::level::info, m_round[i]);
        }
        m_round.clear();
        m_next = 0;
        m_repeats = 0;
        m_written.clear();
    }

    std::mutex m_mutex;
    std::deque<std::string> m_written; // the last lines written, up to two rounds
    std::vector<std::string> m_round;  // the round being repeated, if any
    size_t m_next = 0;                 // the line of the round expected next
    uint64_t m_repeats = 0;            // whole rounds counted
};

display_log_rounds& log_rounds() {
    static display_log_rounds instance;
    return instance;
}

} // namespace

void display_log(spdlog::level::level_enum level, const std::string& message) {
    const auto logger = current_logger();
    if (!logger || !logger->should_log(level))
        return;
    if (level == spdlog::level::info) {
        log_rounds().information(*logger, message);
        return;
    }
    log_rounds().interrupt(*logger);
    logger->log(level, message);
}

bool display_log_enabled(spdlog::level::level_enum level) {
    const auto logger = current_logger();
    return logger && logger->should_log(level);
}

void ensure_display_logger() {
    auto& c = context();
    std::lock_guard lock(c.mutex);
    if (auto registered = spdlog::get(display_logger_name)) {
        if (registered != c.logger)
            log_rounds().forget();
        c.logger = std::move(registered);
        return;
    }
    log_rounds().forget();
    spdlog::drop(display_logger_name);
    c.logger = spdlog::rotating_logger_mt(display_logger_name, log_file(c), display_log_max_bytes,
                                          display_log_context::backup_count, false);
    c.logger->flush_on(spdlog::level::err);
    c.logger->set_level(c.level);
}

void flush_display_log() {
    if (const auto logger = current_logger()) {
        log_rounds().interrupt(*logger);
        logger->flush();
    }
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
