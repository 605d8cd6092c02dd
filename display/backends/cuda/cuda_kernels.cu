// The device code of the CUDA display back end and the table of its kernels' host entries.
#include "display/backends/cuda/cuda_kernel_ids.h"

#include <cstdint>

namespace {

// Multiplies `size` elements by `value`; with 0 it clears them.
template <typename T> __global__ void scalarMultiply(T* buffer, int size, T value) {
    const int i = int(blockIdx.x * blockDim.x + threadIdx.x);
    if (i < size)
        buffer[i] = buffer[i] * value;
}

// Multiplies the four bytes of every pixel of an RGBA8 texture by `value`.
__global__ void scalarMultiply_surfaceObject_uchar(cudaSurfaceObject_t surface, int width, int height,
                                                   unsigned char value) {
    const int x = int(blockIdx.x * blockDim.x + threadIdx.x);
    const int y = int(blockIdx.y * blockDim.y + threadIdx.y);
    if (x >= width || y >= height)
        return;
    uchar4 pixel = surf2Dread<uchar4>(surface, x * 4, y);
    pixel = make_uchar4(pixel.x * value, pixel.y * value, pixel.z * value, pixel.w * value);
    surf2Dwrite(pixel, surface, x * 4, y);
}

} // namespace

const void* cuda_kernel_entry(cuda::kernel which) {
    switch (which) {
    case cuda::kernel::scalarMultiply_char: return reinterpret_cast<const void*>(&scalarMultiply<char>);
    case cuda::kernel::scalarMultiply_int: return reinterpret_cast<const void*>(&scalarMultiply<int>);
    case cuda::kernel::scalarMultiply_float: return reinterpret_cast<const void*>(&scalarMultiply<float>);
    case cuda::kernel::scalarMultiply_surfaceObject_uchar:
        return reinterpret_cast<const void*>(&scalarMultiply_surfaceObject_uchar);
    }
    return nullptr;
}
