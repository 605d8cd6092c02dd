// A module loaded at run time with a thread-local block of its own: a thread's block is made
// at the thread's first access, on the heap (a dynamic TLS block), as the OpenCL runtime's are.
#include <cstdint>

namespace {
thread_local std::uint64_t probe_values[2] = {};
}

extern "C" __attribute__((visibility("default"))) void* dynamic_tls_probe_block() {
    return probe_values;
}
