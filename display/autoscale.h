#pragma once
// The smallest and largest sample of a trace or an image, for the autoscale.
//
// A trace is read at elements k x sampleStride for k below sampleCount; an image at
// element j x lineStride + i x sampleStride of every sample i of every line j. The samples
// are read in place, once each. NaN samples of the floating-point types are passed over,
// so one gap in a record does not spoil the scale; when every sample is NaN both extremes
// are NaN.

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

template <typename T> struct sample_extremes {
    T min;
    T max;
};

// Over `periods` runs of `period` samples: sample i of run j is
// data[j * outer_stride + i * inner_stride]. period and periods are at least 1.
template <typename T>
sample_extremes<T> minmax_strided(const T* data, int64_t period, int64_t inner_stride, int64_t outer_stride,
                                  int64_t periods) {
    bool found = false;
    sample_extremes<T> result{data[0], data[0]};
    for (int64_t j = 0; j < periods; ++j) {
        const T* run = data + j * outer_stride;
        for (int64_t i = 0; i < period; ++i) {
            const T v = run[i * inner_stride];
            if constexpr (std::is_floating_point_v<T>) {
                if (std::isnan(v))
                    continue;
            }
            if (!found) {
                result = {v, v};
                found = true;
            } else if (v < result.min) {
                result.min = v;
            } else if (result.max < v) {
                result.max = v;
            }
        }
    }
    return result;
}
