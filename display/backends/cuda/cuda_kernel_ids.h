#pragma once
// The kernels of the CUDA back end, one entry per instance the host launches. Shared by the
// host side and the device code (which is compiled as C++17: this header includes nothing).
//
// The trace, image and gather kernels are templates on the sample type: one instance for each
// of the ten sample types, kept in the order of the buffer data type codes 0 ... 9.

// The sample types in the order of their codes: X(code name, element type).
#define PELORIN_CUDA_SAMPLE_TYPES(X)                                                                               \
    X(U8, unsigned char)                                                                                           \
    X(U16, unsigned short)                                                                                         \
    X(U32, unsigned int)                                                                                           \
    X(U64, unsigned long long)                                                                                     \
    X(S8, signed char)                                                                                             \
    X(S16, short)                                                                                                  \
    X(S32, int)                                                                                                    \
    X(S64, long long)                                                                                              \
    X(FLOAT, float)                                                                                                \
    X(DOUBLE, double)

// The templated kernels: X(family).
#define PELORIN_CUDA_SAMPLED_KERNELS(X)                                                                            \
    X(dataToImage_line)                                                                                            \
    X(dataToImage_marker)                                                                                          \
    X(dataTo2DImage)                                                                                               \
    X(dataTo2DImage_d3d11_sharing)                                                                                 \
    X(stridedBuffer_1d)                                                                                            \
    X(stridedBuffer_2d)

namespace cuda {

enum class kernel : int {
    scalarMultiply_char,
    scalarMultiply_int,
    scalarMultiply_float,
    scalarMultiply_surfaceObject_uchar,
    updateIntensityChannel,
    intensityChannelToImage,
    convertToU8,
    convertToU8_d3d11_sharing,
    traceIntoFrame,
    // The 2-D fill of 8- and 16-bit samples through the colour of every value.
    valueTo2DImage_U8,
    valueTo2DImage_U16,
    valueTo2DImage_S8,
    valueTo2DImage_S16,
    first_sampled,
};

enum class sampled : int {
#define PELORIN_CUDA_FAMILY_ENTRY(family) family,
    PELORIN_CUDA_SAMPLED_KERNELS(PELORIN_CUDA_FAMILY_ENTRY)
#undef PELORIN_CUDA_FAMILY_ENTRY
};

inline constexpr int sample_type_count = 10;
inline constexpr int sampled_family_count = 6;
inline constexpr int kernel_count = int(kernel::first_sampled) + sampled_family_count * sample_type_count;

// The instance of a templated kernel for the sample type of `data_type` (0 ... 9).
constexpr kernel sampled_kernel(sampled family, int data_type) {
    return kernel(int(kernel::first_sampled) + int(family) * sample_type_count + data_type);
}

// The device search of the smallest and largest sample: up to minmax_blocks blocks of
// minmax_threads threads each find the first extremes of their share, then one block merges
// the blocks' positions. Its scratch memory holds a pair of positions per block and the final
// pair after them.
inline constexpr int minmax_threads = 256;
inline constexpr int minmax_blocks = 1024;
inline constexpr int minmax_scratch_bytes = 2 * (minmax_blocks + 1) * 4; // 32-bit positions
// One block per 16 samples of each of its threads, at least one, at most minmax_blocks.
constexpr int minmax_block_count(int count) {
    const long long per_block = minmax_threads * 16LL;
    const long long blocks = (count + per_block - 1) / per_block;
    return int(blocks < 1 ? 1 : blocks > minmax_blocks ? minmax_blocks : blocks);
}

} // namespace cuda
