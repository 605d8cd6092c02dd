// The thread count the CPU back end's passes plan with.
#include "display/backends/cpu_parallel.h"

#include <atomic>
#include <thread>

namespace cpu_parallel {

namespace {
std::atomic<unsigned> planned_threads{0};
}

unsigned hardware_threads() {
    if (const unsigned set = planned_threads.load(std::memory_order_relaxed))
        return set;
    return std::max(std::thread::hardware_concurrency(), 1u);
}

void set_hardware_threads(unsigned count) {
    planned_threads.store(count, std::memory_order_relaxed);
}

} // namespace cpu_parallel
