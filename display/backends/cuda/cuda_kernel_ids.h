#pragma once
// The kernels of the CUDA back end, one entry per instance the host launches. Shared by the
// host side and the device code (which is compiled as C++17: this header includes nothing).

namespace cuda {

enum class kernel : int {
    scalarMultiply_char,
    scalarMultiply_int,
    scalarMultiply_float,
    scalarMultiply_surfaceObject_uchar,
};
inline constexpr int kernel_count = 4;

} // namespace cuda
