// The column reduction: the plain loop, and the choice of the vector path.
#include "display/backends/cpu_column_extremes_kernel.h"

#include <atomic>

namespace cpu_extremes {

namespace detail {
// Only declared here: the instances are compiled in the files built for each instruction set, so
// this file needs no such instructions itself.
template <typename T> column_extremes<T> reduce_avx2(const T* data, int64_t count);
template <typename T> column_extremes<T> reduce_avx512(const T* data, int64_t count);
} // namespace detail

namespace {

// What the processor offers, read once.
struct features {
    bool avx2, avx512;
    features() {
        __builtin_cpu_init();
        avx2 = __builtin_cpu_supports("avx2");
        // All four are required because the AVX-512 file is compiled with all of them; a processor
        // lacking one could meet an instruction it cannot run.
        avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                 __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
    }
};
const features& cpu() {
    static const features f;
    return f;
}

// The paths not forbidden, one bit per path.
std::atomic<unsigned> allowed_paths{~0u};

} // namespace

bool allowed(vector_path path) {
    // Forbidding avx2 (value 1) clears bit 1, so shifting right by 1 leaves a lowest bit of 0.
    return (allowed_paths.load(std::memory_order_relaxed) >> unsigned(path)) & 1u;
}

bool supported(vector_path path) {
    switch (path) {
    case vector_path::scalar: return true;
    case vector_path::avx2: return cpu().avx2;
    case vector_path::avx512: return cpu().avx512;
    }
    return false;
}

// The atomic or / and change one bit in place, so simultaneous calls for different paths do not
// undo each other. Forbidding scalar changes the mask but not active_path, which falls back to it
// unasked.
void set_allowed(vector_path path, bool on) {
    const unsigned bit = 1u << unsigned(path);
    if (on)
        allowed_paths.fetch_or(bit, std::memory_order_relaxed);
    else
        allowed_paths.fetch_and(~bit, std::memory_order_relaxed);
}

vector_path active_path() {
    // Widest first, so the first path both supported and allowed wins.
    for (const vector_path path : {vector_path::avx512, vector_path::avx2})
        if (supported(path) && allowed(path))
            return path;
    return vector_path::scalar;
}

namespace {

// Drops the stride to fit the signature of reduction; valid only for a stride of 1, which
// reduction_for checks before handing it out.
template <typename T> column_extremes<T> reduce_with_avx512(const T* data, int64_t count, int64_t) {
    return detail::reduce_avx512(data, count);
}
template <typename T> column_extremes<T> reduce_with_avx2(const T* data, int64_t count, int64_t) {
    return detail::reduce_avx2(data, count);
}
template <typename T> column_extremes<T> reduce_with_loop(const T* data, int64_t count, int64_t stride) {
    return reduce_plain(data, count, stride);
}

} // namespace

// The pointer keeps the path chosen now: a later set_allowed does not affect it. Strides other
// than 1, negative ones included, take the plain loop, as the vector paths load neighbouring
// samples.
template <typename T> reduction<T> reduction_for(int64_t stride) {
    if (stride == 1) {
        switch (active_path()) {
        case vector_path::avx512: return &reduce_with_avx512<T>;
        case vector_path::avx2: return &reduce_with_avx2<T>;
        case vector_path::scalar: break;
        }
    }
    return &reduce_with_loop<T>;
}

template <typename T> column_extremes<T> reduce(const T* data, int64_t count, int64_t stride) {
    return reduction_for<T>(stride)(data, count, stride);
}

// The templates are defined in this file and not in the header, so callers can link only to the
// sample types instantiated here.
#define PELORIN_REDUCE(T)                                                                                              \
    template column_extremes<T> reduce<T>(const T*, int64_t, int64_t);                                                 \
    template reduction<T> reduction_for<T>(int64_t);
PELORIN_EXTREMES_TYPES(PELORIN_REDUCE)
#undef PELORIN_REDUCE

} // namespace cpu_extremes
