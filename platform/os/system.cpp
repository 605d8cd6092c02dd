// Temporary folder, local time and the registry file.
#include "platform/os/system.h"

#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace os {
namespace {

std::mutex registry_mutex;

using registry_t = std::map<std::string, std::map<std::string, std::string>>;

registry_t read_registry() {
    registry_t values;
    std::ifstream in(registry_file());
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        if (const auto eq = line.find('='); eq != std::string::npos)
            values[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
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
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".config";
    else
        base = ".config";
    return base / "DedezuZuvo" / "registry.ini";
}

std::optional<uint32_t> registry_dword(const std::string& key, const std::string& name) {
    std::lock_guard lock(registry_mutex);
    const auto values = read_registry();
    const auto section = values.find(key);
    if (section == values.end())
        return std::nullopt;
    const auto value = section->second.find(name);
    if (value == section->second.end())
        return std::nullopt;
    try {
        size_t used = 0;
        const unsigned long long v = std::stoull(value->second, &used, 0);
        if (used != value->second.size() || v > UINT32_MAX)
            return std::nullopt;
        return uint32_t(v);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool set_registry_dword(const std::string& key, const std::string& name, uint32_t value) {
    std::lock_guard lock(registry_mutex);
    auto values = read_registry();
    values[key][name] = std::to_string(value);
    const auto file = registry_file();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const auto temp = file.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& [section, entries] : values) {
            out << '[' << section << "]\n";
            for (const auto& [n, v] : entries)
                out << n << '=' << v << '\n';
        }
        if (!out.flush())
            return false;
    }
    std::filesystem::rename(temp, file, ec);
    return !ec;
}

} // namespace os
