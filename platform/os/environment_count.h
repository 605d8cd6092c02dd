#pragma once
// A count read from an environment variable, for the stand-in libraries' emulation settings
// (QVX_GPU_EMULATED_DEVICES, QVXSYNC_EMULATED_DEVICES). Header-only: the stand-ins link nothing
// of the program.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace os {

// The variable's count: `fallback` when it is unset or empty; plain decimal digits up to `most`
// as they are. A value that is not plain decimal digits (a sign, blanks, letters) gives the
// fallback, and one above `most` gives `most`, each reported on stderr once per value with the
// library's name, the variable, the value and the count used instead.
inline uint64_t environment_count(const char* library, const char* variable, uint64_t fallback, uint64_t most) {
    const char* text = std::getenv(variable);
    if (!text || !*text)
        return fallback;
    const std::string_view value(text);
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    const bool digits = value.find_first_not_of("0123456789") == std::string_view::npos;
    const bool good = digits && ec == std::errc{} && end == value.data() + value.size() && n <= most;
    if (good)
        return n;
    const uint64_t used = digits ? most : fallback; // only digits can fail by being too large
    {
        static std::mutex mutex;
        static std::set<std::string> reported;
        std::lock_guard lock(mutex);
        if (reported.insert(std::string(variable) + "=" + text).second)
            std::fprintf(stderr, "%s: %s=\"%s\" is not a count from 0 to %llu; using %llu\n", library, variable, text,
                         static_cast<unsigned long long>(most), static_cast<unsigned long long>(used));
    }
    return used;
}

} // namespace os
