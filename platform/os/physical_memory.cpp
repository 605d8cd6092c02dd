// The available physical memory, read from /proc/meminfo.
#include "platform/os/physical_memory.h"

#include "platform/os/small_file.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

namespace os {
namespace {

constexpr std::string_view meminfo_available_key = "MemAvailable:";

// A carriage return is dropped at the end only. Blank text gives an empty view; so does a lone
// "\r", where the last search finds nothing and the length wraps round to 0.
std::string_view meminfo_trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// "  8388608 kB" in bytes; 0 for anything else.
uint64_t meminfo_kilobytes_in_bytes(std::string_view value) {
    value = meminfo_trimmed(value);
    uint64_t kilobytes = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), kilobytes);
    // The parse takes no leading blanks, hence the trim above, and stops at the first non-digit:
    // "8388608 kB" leaves " kB" for the unit check.
    if (error != std::errc() || end == value.data())
        return 0;
    if (meminfo_trimmed(std::string_view(end, value.data() + value.size() - end)) != "kB")
        return 0;
    // Tested before the product, which would wrap silently: the largest figure that passes is
    // 18014398509481983.
    if (kilobytes > std::numeric_limits<uint64_t>::max() / 1024)
        return 0;
    return kilobytes * 1024;
}

} // namespace

uint64_t mem_available_bytes(std::string_view meminfo) {
    while (!meminfo.empty()) {
        const auto end = meminfo.find('\n');
        const std::string_view line = meminfo.substr(0, end);
        // The first line with the key decides: if its figure is malformed the result is 0, and
        // later lines are not tried.
        if (line.substr(0, meminfo_available_key.size()) == meminfo_available_key)
            return meminfo_kilobytes_in_bytes(line.substr(meminfo_available_key.size()));
        if (end == std::string_view::npos)
            break;
        meminfo.remove_prefix(end + 1);
    }
    return 0;
}

uint64_t available_physical_memory() {
    const char* chosen = std::getenv("PELORIN_MEMINFO_FILE");
    // An empty variable counts as unset.
    const small_file_t file = read_small_file(chosen && *chosen ? chosen : "/proc/meminfo", file_kind_t::system_table);
    if (!file.read())
        return 0;
    return mem_available_bytes(file.text);
}

} // namespace os
