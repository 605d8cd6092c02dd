#pragma once
// The reduction of cpu_column_extremes.h written once with the compiler's vector types, for
// the files that compile it for one instruction set each. Everything here has internal
// linkage and uses nothing from the standard library's templates, so that no function
// compiled for a wider instruction set can be shared with (and picked by) the plain build.

#include "display/backends/cpu_column_extremes.h"

#include <cstring>

namespace {

template <typename T> inline T min_of(T a, T b) {
    return b < a ? b : a;
}
template <typename T> inline T max_of(T a, T b) {
    return a < b ? b : a;
}

// One pass over `count` ≥ 2 samples with a stride: the reference.
template <typename T> cpu_extremes::column_extremes<T> reduce_plain(const T* data, int64_t count, int64_t stride) {
    T previous = data[0];
    const T next = data[stride];
    cpu_extremes::column_extremes<T> e{min_of(previous, next), max_of(previous, next), min_of(previous, next),
                                       max_of(previous, next), true};
    T finite = previous - previous; // v − v is 0 for every finite v, NaN otherwise
    for (int64_t k = 1; k < count; ++k) {
        const T v = data[k * stride];
        e.low = min_of(e.low, v);
        e.high = max_of(e.high, v);
        e.pair_high = max_of(e.pair_high, min_of(previous, v));
        e.pair_low = min_of(e.pair_low, max_of(previous, v));
        finite += v - v;
        previous = v;
    }
    e.finite = finite == T(0);
    return e;
}

// Contiguous samples, `Bytes` of them per vector; the tail in the plain loop.
template <typename T, int Bytes>
inline __attribute__((always_inline)) cpu_extremes::column_extremes<T> reduce_packed(const T* data, int64_t count) {
    constexpr int lanes = Bytes / int(sizeof(T));
    using vec [[gnu::vector_size(Bytes)]] = T;
    if (count < lanes + 1)
        return reduce_plain(data, count, 1);
    auto load = [](const T* p) {
        vec v;
        std::memcpy(&v, p, sizeof(vec));
        return v;
    };
    vec first = load(data);
    vec low = first, high = first, finite = first - first;
    // Pairs (k − 1, k) for k = 1 … count − 1, `lanes` at a time.
    vec pair_high = low, pair_low = low;
    {
        const vec a = load(data + 1);
        pair_high = a < first ? a : first;
        pair_low = a < first ? first : a;
    }
    int64_t k = 1;
    for (; k + lanes <= count; k += lanes) {
        const vec v = load(data + k), previous = load(data + k - 1);
        low = v < low ? v : low;
        high = high < v ? v : high;
        const vec pair_min = v < previous ? v : previous;
        const vec pair_max = v < previous ? previous : v;
        pair_high = pair_high < pair_min ? pair_min : pair_high;
        pair_low = pair_max < pair_low ? pair_max : pair_low;
        finite += v - v;
    }
    cpu_extremes::column_extremes<T> e{low[0], high[0], pair_high[0], pair_low[0], true};
    T sum = finite[0];
    for (int i = 1; i < lanes; ++i) {
        e.low = min_of(e.low, low[i]);
        e.high = max_of(e.high, high[i]);
        e.pair_high = max_of(e.pair_high, pair_high[i]);
        e.pair_low = min_of(e.pair_low, pair_low[i]);
        sum += finite[i];
    }
    for (; k < count; ++k) {
        const T v = data[k], previous = data[k - 1];
        e.low = min_of(e.low, v);
        e.high = max_of(e.high, v);
        e.pair_high = max_of(e.pair_high, min_of(previous, v));
        e.pair_low = min_of(e.pair_low, max_of(previous, v));
        sum += v - v;
    }
    e.finite = sum == T(0);
    return e;
}

} // namespace

// The ten sample types, for the per-type instances of each path.
#define PELORIN_EXTREMES_TYPES(X)                                                                                      \
    X(uint8_t) X(uint16_t) X(uint32_t) X(uint64_t) X(int8_t) X(int16_t) X(int32_t) X(int64_t) X(float) X(double)

// Defines cpu_extremes::detail::NAME<T>(data, count) for every sample type, `BYTES` bytes a
// vector: the entry of one instruction set's file.
#define PELORIN_REDUCE_ENTRIES(NAME, BYTES)                                                                            \
    namespace cpu_extremes::detail {                                                                                   \
    template <typename T> column_extremes<T> NAME(const T* data, int64_t count) {                                      \
        return reduce_packed<T, BYTES>(data, count);                                                                   \
    }                                                                                                                  \
    PELORIN_EXTREMES_TYPES(PELORIN_REDUCE_ENTRY_##NAME)                                                                \
    }
