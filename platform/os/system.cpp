// Temporary folder, local time and the registry file.
#include "platform/os/system.h"

#include "platform/os/atomic_file.h"
#include "platform/os/small_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include <spdlog/spdlog.h>

namespace os {
namespace {

std::mutex registry_mutex;

using registry_t = std::map<std::string, std::map<std::string, std::string>>;

// The user's home folder: HOME, else the password database's entry; empty when neither has one.
std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return {};
}

// A stored value: decimal digits only, as set_registry_dword writes them, and no more than 32
// bits. Anything else (a sign, blanks, a leading 0x or 0, a value too large) is reported and
// read as absent, rather than read as some other number.
std::optional<uint32_t> parse_dword(const std::string& key, const std::string& name, const std::string& text) {
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
                             (text.size() == 1 || text[0] != '0');
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (!digits_only || ec != std::errc{} || stop != end) {
        spdlog::warn("{}: [{}] {}=\"{}\" is not a number from 0 to 4294967295; the value is ignored",
                     registry_file().string(), key, name, text);
        return std::nullopt;
    }
    return value;
}

// `dropped`, when given, tells whether the file has lines that a rewrite would not carry over
// (comments, and lines that are neither a section nor a value); `refused`, whether the file is
// there but is no registry to read (not a regular file, or larger than any registry), which is
// logged with the reason.
registry_t read_registry(bool* dropped = nullptr, bool* refused = nullptr) {
    registry_t values;
    const auto file = registry_file();
    if (dropped)
        *dropped = false;
    if (refused)
        *refused = false;
    if (file.empty())
        return values;
    const small_file_t read = read_small_file(file, file_kind_t::registry);
    if (read.status == small_file_t::status_t::refused) {
        spdlog::warn("The registry {} is not read: {}", file.string(), read.why);
        if (refused)
            *refused = true;
    }
    std::istringstream in(read.text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        if (const auto eq = line.find('='); eq != std::string::npos && line[0] != ';' && line[0] != '#')
            values[section][line.substr(0, eq)] = line.substr(eq + 1);
        else if (dropped)
            *dropped = true;
    }
    return values;
}

// Before a rewrite drops lines of the file, the file is kept beside as "registry.ini.rejected".
// The copy is its owner's only, whatever the original's mode: it holds the same values (an access
// token among them) as the main file. It is written under a temporary name created owner-only and
// renamed over an older copy, so no other user can open it at any moment.
bool copy_registry_privately(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
    const small_file_t read = read_small_file(from, file_kind_t::registry);
    if (!read.read()) {
        error = "cannot read " + from.string() + ": " + read.why;
        return false;
    }
    const file_write_t written = replace_file(to, read.text, file_access_t::owner_only);
    error = written.why;
    return written.written;
}

void keep_registry_beside(const std::filesystem::path& file) {
    auto rejected = file;
    rejected += ".rejected";
    std::string error;
    const bool kept = copy_registry_privately(file, rejected, error);
    spdlog::warn("{} has lines that are no registry value; {}{}", file.string(),
                 kept ? "it is kept as " : "it could not be kept beside: ", kept ? rejected.string() : error);
}

} // namespace

std::filesystem::path temp_folder() {
    return std::filesystem::temp_directory_path();
}

namespace {
// A folder of the user's own that no other user may write in.
bool log_folder_private(const std::filesystem::path& folder) {
    struct stat status {};
    return !folder.empty() && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
} // namespace

std::filesystem::path log_folder() {
    std::error_code ec;
    if (const auto temp = std::filesystem::temp_directory_path(ec); !ec && log_folder_private(temp))
        return temp;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && log_folder_private(runtime))
        return runtime;
    std::filesystem::path cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        cache = xdg;
    else if (const auto home = home_folder(); !home.empty())
        cache = home / ".cache";
    else
        return {};
    cache /= "pelorin";
    std::filesystem::create_directories(cache, ec);
    ::chmod(cache.c_str(), S_IRWXU);
    return log_folder_private(cache) ? cache : std::filesystem::path();
}

local_time_t local_time() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    localtime_r(&tv.tv_sec, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(tv.tv_usec / 1000)};
}

std::filesystem::path registry_file() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const auto home = home_folder(); !home.empty())
        base = home / ".config";
    else
        return {}; // never the working folder: there is no registry then
    return base / "DedezuZuvo" / "registry.ini";
}

namespace {

// The stored text of a value, or nothing; the caller holds registry_mutex.
std::optional<std::string> registry_text(const std::string& key, const std::string& name) {
    const auto values = read_registry();
    const auto section = values.find(key);
    if (section == values.end())
        return std::nullopt;
    const auto value = section->second.find(name);
    if (value == section->second.end())
        return std::nullopt;
    return value->second;
}

// Stores the text of a value; the caller holds registry_mutex.
bool set_registry_text(const std::string& key, const std::string& name, const std::string& text) {
    bool dropped = false;
    bool refused = false;
    auto values = read_registry(&dropped, &refused);
    const auto file = registry_file();
    if (file.empty()) {
        spdlog::warn("No registry: neither XDG_CONFIG_HOME nor HOME names a folder, and the user has no home "
                     "folder; {} is not stored",
                     name);
        return false;
    }
    // What is there is left as it is: it may be the user's own, and nothing of it was read.
    if (refused) {
        spdlog::warn("{} is not stored: the registry {} could not be read", name, file.string());
        return false;
    }
    values[key][name] = text;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (dropped)
        keep_registry_beside(file);
    std::string lines;
    for (const auto& [section, entries] : values) {
        lines += '[' + section + "]\n";
        for (const auto& [n, v] : entries)
            lines += n + '=' + v + '\n';
    }
    // Owner only: a value may be a secret (an access token), and the file is never readable by
    // others, not even while it is written.
    const file_write_t written = replace_file(file, lines, file_access_t::owner_only);
    if (!written.written)
        spdlog::warn("{} is not stored in the registry {}: {}", name, file.string(), written.why);
    return written.written;
}

} // namespace

std::optional<uint32_t> registry_dword(const std::string& key, const std::string& name) {
    std::lock_guard lock(registry_mutex);
    const auto text = registry_text(key, name);
    if (!text)
        return std::nullopt;
    return parse_dword(key, name, *text);
}

bool set_registry_dword(const std::string& key, const std::string& name, uint32_t value) {
    std::lock_guard lock(registry_mutex);
    return set_registry_text(key, name, std::to_string(value));
}

std::optional<std::string> registry_string(const std::string& key, const std::string& name) {
    std::lock_guard lock(registry_mutex);
    return registry_text(key, name);
}

bool set_registry_string(const std::string& key, const std::string& name, const std::string& value) {
    // One line per value: a line break would end it early and start a line of its own.
    const auto breaks = [](const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; };
    if (breaks(value) || breaks(name) || breaks(key) || name.find('=') != std::string::npos || name.empty() ||
        name[0] == ';' || name[0] == '#' || name[0] == '[') {
        spdlog::warn("The registry value [{}] {} cannot be stored: a line break, or a name that is not a plain name",
                     key, name);
        return false;
    }
    std::lock_guard lock(registry_mutex);
    return set_registry_text(key, name, value);
}

} // namespace os
