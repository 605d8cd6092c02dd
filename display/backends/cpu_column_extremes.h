#pragma once
// The extremes of the samples of one pixel column, in one pass over them.
//
// The line pass reduces a dense column to its lowest and highest sample, and needs to know
// whether two consecutive samples lie on the same row at either end (a one-pixel segment
// there adds its square). For that it takes, besides the lowest and the highest sample,
// the highest value that two consecutive samples both reach (the largest min(v[k − 1],
// v[k])) and the lowest value that two consecutive samples both stay under (the smallest
// max(v[k − 1], v[k])).
//
// Contiguous samples are reduced with packed minimum and maximum instructions, chosen when
// the process starts from what the processor offers (AVX-512, AVX2, or the plain loop,
// which stays as the reference the others are tested against). Each vector path can be
// switched off, so that tests can run every picture through each path in turn.

#include <cstdint>

namespace cpu_extremes {

template <typename T> struct column_extremes {
    T low, high;           // the lowest and the highest sample
    T pair_high, pair_low; // the largest min and the smallest max of two consecutive samples
    bool finite;           // no sample is a NaN or an infinity (always true for integers)
};

// The extremes of `count` ≥ 2 samples at data[0], data[stride], …
template <typename T> column_extremes<T> reduce(const T* data, int64_t count, int64_t stride);

// The reduction reduce() makes now for samples `stride` apart, as a function to call: chosen
// once for a pass of many columns (the choice, made for each column, cost a fifth of the
// reduction of a column of forty samples).
template <typename T> using reduction = column_extremes<T> (*)(const T* data, int64_t count, int64_t stride);
template <typename T> reduction<T> reduction_for(int64_t stride);

// The ways to reduce contiguous samples, from the plain loop up.
enum class vector_path { scalar = 0, avx2 = 1, avx512 = 2 };
// The path reduce() takes for contiguous samples now.
vector_path active_path();
// Whether the processor offers the path (the plain loop always).
bool supported(vector_path path);
// Forbids (or allows again) a vector path; a forbidden path falls back to the next lower one.
void set_allowed(vector_path path, bool allowed);
bool allowed(vector_path path);

} // namespace cpu_extremes
