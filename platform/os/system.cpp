// Temporary folder, local time and the registry file.
#include "platform/os/system.h"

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
#include <fstream>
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
// (comments, and lines that are neither a section nor a value).
registry_t read_registry(bool* dropped = nullptr) {
    registry_t values;
    const auto file = registry_file();
    if (dropped)
        *dropped = false;
    if (file.empty())
        return values;
    std::ifstream in(file);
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
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        error = "cannot read " + from.string();
        return false;
    }
    const auto temp = to.string() + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    for (size_t done = 0; written && done < bytes.size();) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? size_t(n) : 0;
    }
    if (!written)
        error = std::strerror(errno);
    written = ::close(fd) == 0 && written;
    std::error_code ec;
    if (written)
        std::filesystem::rename(temp, to, ec);
    if (!written || ec) {
        if (ec)
            error = ec.message();
        else if (error.empty())
            error = "the copy could not be written";
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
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
    auto values = read_registry(&dropped);
    values[key][name] = text;
    const auto file = registry_file();
    if (file.empty()) {
        spdlog::warn("No registry: neither XDG_CONFIG_HOME nor HOME names a folder, and the user has no home "
                     "folder; {} is not stored",
                     name);
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (dropped)
        keep_registry_beside(file);
    // A temporary name of this process's own: two programs (or two tests) saving at once must not
    // rename each other's half-written file away.
    const auto temp = file.string() + ".tmp." + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::trunc);
        // Owner only before anything is written: a value may be a secret (an access token), and
        // the file is never readable by others, not even while it is written.
        std::filesystem::permissions(temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     ec);
        for (const auto& [section, entries] : values) {
            out << '[' << section << "]\n";
            for (const auto& [n, v] : entries)
                out << n << '=' << v << '\n';
        }
        if (!out.flush()) {
            out.close();
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, file, ec);
    if (ec)
        std::filesystem::remove(temp, ec);
    return !ec;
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
