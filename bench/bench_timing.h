#pragma once
// Timing shared by the benchmarks.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace bench {

// The slices a bench that compares two programs cuts its count into, to run them in turn (three,
// or PELORIN_BENCH_SLICES, 1 to 20): a change of the machine's pace during a run then reaches both
// alike.
inline int slices() {
    if (const char* text = std::getenv("PELORIN_BENCH_SLICES"))
        return std::clamp(std::atoi(text), 1, 20);
    return 3;
}

// With PELORIN_BENCH_PERF_CONTROL naming perf record's control fifo (--control fifo:<path>,
// started with -D -1), "enable\n" and "disable\n" let the profile cover what a bench measures
// alone.
inline void perf_control(const char* command) {
    if (const char* fifo = std::getenv("PELORIN_BENCH_PERF_CONTROL"))
        if (FILE* control = std::fopen(fifo, "w")) {
            std::fputs(command, control);
            std::fclose(control);
        }
}

// The median time of `runs` calls, in seconds.
inline double median_seconds(int runs, const std::function<void()>& call) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        call();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct median_pair {
    double first, second;
};
// The median times of `runs` calls of each of two steps, timed in turn (first, second, first,
// ...), so that a change in the machine's load during the measurement reaches both alike.
inline median_pair interleaved_median_seconds(int runs, const std::function<void()>& first,
                                              const std::function<void()>& second) {
    std::vector<double> a, b;
    const auto time = [](const std::function<void()>& call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (int i = 0; i < runs; ++i) {
        a.push_back(time(first));
        b.push_back(time(second));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}

} // namespace bench
