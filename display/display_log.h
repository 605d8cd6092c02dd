#pragma once
// The display library's own log, "Korvel-Display", and its error convention.
//
// The log is a size-limited file, Korvel-Display.log in the user's temporary folder: when
// a line would take it past 1 MiB the file is emptied and the line written at its start
// (no backup files). The logger is created on first need and flushed after every error.
// How much it writes is a per-user registry value, KorvelDisplayLogLevel, applied each
// time a display is constructed.
//
// Every error the library raises goes through log_and_throw: the message is formatted,
// written at error level, then thrown as std::runtime_error.

#include "display/display_types.h"

#include <fmt/format.h>
#include <spdlog/common.h>

#include <stdexcept>
#include <string>
#include <utility>

// Registry key and value of the logging level (a loggingLevel number, as a DWORD).
inline constexpr const char* display_log_registry_key = "Software\\DedezuZuvo\\KorvelDisplay";
inline constexpr const char* display_log_registry_value = "KorvelDisplayLogLevel";
// The logger's name, also the file's name without its extension.
inline constexpr const char* display_logger_name = "Korvel-Display";
inline constexpr size_t display_log_max_bytes = 1048576;

// Exported. The stored logging level; 0 (error) when the value is missing or unreadable,
// and also when it holds a number that is not a level, so that a bad value falls back to
// the default instead of failing every display's construction.
loggingLevel get_logging_level();
// Exported; takes the display mutex. Stores the level in the registry and applies it to
// the logger at once. Throws std::runtime_error for a value outside 0..2 ("Error in
// set_logging_level : invalid logging level.", registry and logger unchanged) and when
// the registry cannot be written ("unable to write registry key").
void set_logging_level(loggingLevel level);
// Exported; takes no display lock. Closes the log, deletes its file and starts a new,
// empty one. Must not run while other threads are logging.
void clear_log();

// Writes one finished message at the given level; nothing happens before the logger exists.
// Safe from any thread. Information lines that repeat in rounds of up to eight lines (a display
// at rest logging its tick's calls) are written for two rounds and then counted: the count is
// written ("Repeated N more times: the K lines above.") when another line comes or at a flush.
void display_log(spdlog::level::level_enum level, const std::string& message);
// Whether a message of the level would be written (false before the logger exists).
bool display_log_enabled(spdlog::level::level_enum level);
// Makes sure the logger exists: takes the one registered under the name, or creates it.
void ensure_display_logger();
// Flushes the logger, if it exists.
void flush_display_log();
// Stores the level for loggers created later and applies it to the current one.
void set_display_log_level(spdlog::level::level_enum level);

// Writes the message at error level and throws it as std::runtime_error.
[[noreturn]] void log_and_throw_message(const std::string& message);

template <typename... Args> [[noreturn]] void log_and_throw(fmt::format_string<Args...> format, Args&&... args) {
    log_and_throw_message(fmt::format(format, std::forward<Args>(args)...));
}
