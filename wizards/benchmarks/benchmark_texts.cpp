// The rate texts of the benchmarks.
#include "wizards/benchmarks/benchmark_texts.h"

#include "model/number_format.h"

#include <cmath>
#include <limits>

std::string board_rate_text(double bytes_per_second) {
    return engineering_text(bytes_per_second, 4, false, true) + "B/s";
}

unsigned long long whole_bytes(double bytes_per_second) {
    if (!std::isfinite(bytes_per_second) || bytes_per_second <= 0)
        return 0;
    // 2^64 itself does not fit: everything from there on is the largest count.
    if (bytes_per_second >= 18446744073709551616.0)
        return std::numeric_limits<unsigned long long>::max();
    return static_cast<unsigned long long>(bytes_per_second);
}

std::string disk_rate_text(double bytes_per_second) {
    return byte_size_text(whole_bytes(bytes_per_second)) + "/s";
}
