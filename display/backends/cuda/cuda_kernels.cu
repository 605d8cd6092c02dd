// The device code of the CUDA display back end and the table of its kernels' host entries.
// Each kernel computes its thread's item with the body of cuda_kernel_bodies.h.
#include "display/backends/cuda/cuda_kernel_bodies.h"
#include "display/backends/cuda/cuda_kernel_ids.h"

#include <cstdint>

namespace {

__device__ inline int item_1d() {
    return int(blockIdx.x * blockDim.x + threadIdx.x);
}

// Multiplies `size` elements by `value`; with 0 it clears them.
template <typename T> __global__ void scalarMultiply(T* buffer, int size, T value) {
    cuda_body::scalar_multiply(buffer, size, value, item_1d());
}

// Multiplies the four bytes of every pixel of an RGBA8 texture by `value`.
__global__ void scalarMultiply_surfaceObject_uchar(cudaSurfaceObject_t surface, int width, int height,
                                                   unsigned char value) {
    const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
    const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= unsigned(width) || y >= unsigned(height))
        return;
    uchar4 pixel = surf2Dread<uchar4>(surface, int(x) * 4, int(y));
    pixel = make_uchar4(pixel.x * value, pixel.y * value, pixel.z * value, pixel.w * value);
    surf2Dwrite(pixel, surface, int(x) * 4, int(y));
}

__global__ void updateIntensityChannel(float* channel, int* accumulator, int width, int height, double saturation) {
    cuda_body::update_intensity_channel(channel, accumulator, width, height, saturation, item_1d());
}

__global__ void intensityChannelToImage(float* image, float* channel, double* cmap, int width, int height, float r,
                                        float g, float b) {
    cuda_body::intensity_channel_to_image(image, channel, cmap, width, height, r, g, b, item_1d());
}

__global__ void convertToU8(float* image, unsigned char* image_u8, int width, int height) {
    cuda_body::convert_to_u8(image, image_u8, width, height, item_1d());
}

__global__ void traceIntoFrame(int* accumulator, float* channel, float* image, unsigned char* image_u8, double* cmap,
                               int width, int height, float persistence, double saturation, float r, float g, float b,
                               int flags) {
    cuda_body::trace_into_frame(accumulator, channel, image, image_u8, cmap, width, height, persistence, saturation, r,
                                g, b, flags, item_1d());
}

__global__ void convertToU8_d3d11_sharing(float* image, cudaSurfaceObject_t surface, int width, int height) {
    const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
    const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= unsigned(width) || y >= unsigned(height))
        return;
    const float* p = image + 4 * (size_t(x) + size_t(y) * unsigned(width));
    const uchar4 texel = make_uchar4(cuda_body::texel_component(p[0]), cuda_body::texel_component(p[1]),
                                     cuda_body::texel_component(p[2]), cuda_body::texel_component(p[3]));
    surf2Dwrite(texel, surface, int(x) * 4, int(y));
}

template <typename T>
__global__ void dataToImage_line(const T* data, int* accumulator, int32_t sample_count, int width, int height,
                                 int offset_x, int offset_y, float increment_x, float increment_y, int sample_stride,
                                 int line_width) {
    const cuda_body::trace_placement p{width, height, offset_x, offset_y, increment_x, increment_y, sample_stride};
    cuda_body::data_to_image_line(data, accumulator, sample_count, p, line_width, item_1d());
}

template <typename T>
__global__ void dataToImage_marker(const T* data, int* accumulator, int32_t sample_count, int width, int height,
                                   int offset_x, int offset_y, float increment_x, float increment_y,
                                   int sample_stride, int marker_size) {
    const cuda_body::trace_placement p{width, height, offset_x, offset_y, increment_x, increment_y, sample_stride};
    cuda_body::data_to_image_marker(data, accumulator, sample_count, p, marker_size, item_1d());
}

template <typename T>
__global__ void dataTo2DImage(const T* data, unsigned char* image, int32_t line_count, int32_t samples_per_line,
                              int32_t line_stride, int32_t sample_stride, double clim_min, double clim_max, int rot,
                              const double* cmap, int texture_width, int texture_height) {
    const cuda_body::image_shape s{line_count, samples_per_line, line_stride, sample_stride,
                                   rot,        texture_width,    texture_height};
    cuda_body::data_to_2d_image(data, image, s, clim_min, clim_max, cmap, item_1d());
}

template <typename T>
__global__ void valueTo2DImage(const T* data, unsigned* image, int32_t line_count, int32_t samples_per_line,
                               int32_t line_stride, int32_t sample_stride, int rot, const unsigned* value_colours,
                               int bias, int texture_width, int texture_height) {
    const cuda_body::image_shape s{line_count, samples_per_line, line_stride, sample_stride,
                                   rot,        texture_width,    texture_height};
    cuda_body::value_to_2d_image(data, image, s, value_colours, bias, item_1d());
}

template <typename T>
__global__ void dataTo2DImage_d3d11_sharing(const T* data, cudaSurfaceObject_t surface, int32_t line_count,
                                            int32_t samples_per_line, int32_t line_stride, int32_t sample_stride,
                                            double clim_min, double clim_max, int rot, const double* cmap,
                                            int texture_width, int texture_height) {
    const unsigned x = blockIdx.x * blockDim.x + threadIdx.x;
    const unsigned y = blockIdx.y * blockDim.y + threadIdx.y;
    if (x >= unsigned(texture_width) || y >= unsigned(texture_height))
        return;
    const cuda_body::image_shape s{line_count, samples_per_line, line_stride, sample_stride,
                                   rot,        texture_width,    texture_height};
    unsigned char rgba[4];
    cuda_body::texel_of_2d_image(data, s, clim_min, clim_max, cmap, int(x), int(y), rgba);
    surf2Dwrite(make_uchar4(rgba[0], rgba[1], rgba[2], rgba[3]), surface, int(x) * 4, int(y));
}

template <typename T> __global__ void stridedBuffer_1d(const T* source, T* destination, int32_t count, int stride) {
    cuda_body::strided_1d(source, destination, count, stride, item_1d());
}

template <typename T>
__global__ void stridedBuffer_2d(const T* source, T* destination, int32_t line_count, int32_t samples_per_line,
                                 int line_stride, int sample_stride) {
    cuda_body::strided_2d(source, destination, line_count, samples_per_line, line_stride, sample_stride, item_1d());
}

// The host entries of the templated kernels, in the order of cuda::sampled_kernel.
const void* const cuda_sampled_entries[cuda::sampled_family_count][cuda::sample_type_count] = {
#define PELORIN_CUDA_ROW(family)                                                                                   \
    {reinterpret_cast<const void*>(&family<unsigned char>), reinterpret_cast<const void*>(&family<unsigned short>), \
     reinterpret_cast<const void*>(&family<unsigned int>),                                                         \
     reinterpret_cast<const void*>(&family<unsigned long long>), reinterpret_cast<const void*>(&family<signed char>), \
     reinterpret_cast<const void*>(&family<short>), reinterpret_cast<const void*>(&family<int>),                   \
     reinterpret_cast<const void*>(&family<long long>), reinterpret_cast<const void*>(&family<float>),             \
     reinterpret_cast<const void*>(&family<double>)},
    PELORIN_CUDA_SAMPLED_KERNELS(PELORIN_CUDA_ROW)
#undef PELORIN_CUDA_ROW
};

} // namespace

const void* cuda_kernel_entry(cuda::kernel which) {
    switch (which) {
    case cuda::kernel::scalarMultiply_char: return reinterpret_cast<const void*>(&scalarMultiply<char>);
    case cuda::kernel::scalarMultiply_int: return reinterpret_cast<const void*>(&scalarMultiply<int>);
    case cuda::kernel::scalarMultiply_float: return reinterpret_cast<const void*>(&scalarMultiply<float>);
    case cuda::kernel::scalarMultiply_surfaceObject_uchar:
        return reinterpret_cast<const void*>(&scalarMultiply_surfaceObject_uchar);
    case cuda::kernel::updateIntensityChannel: return reinterpret_cast<const void*>(&updateIntensityChannel);
    case cuda::kernel::intensityChannelToImage: return reinterpret_cast<const void*>(&intensityChannelToImage);
    case cuda::kernel::convertToU8: return reinterpret_cast<const void*>(&convertToU8);
    case cuda::kernel::convertToU8_d3d11_sharing: return reinterpret_cast<const void*>(&convertToU8_d3d11_sharing);
    case cuda::kernel::traceIntoFrame: return reinterpret_cast<const void*>(&traceIntoFrame);
    case cuda::kernel::valueTo2DImage_U8: return reinterpret_cast<const void*>(&valueTo2DImage<unsigned char>);
    case cuda::kernel::valueTo2DImage_U16: return reinterpret_cast<const void*>(&valueTo2DImage<unsigned short>);
    case cuda::kernel::valueTo2DImage_S8: return reinterpret_cast<const void*>(&valueTo2DImage<signed char>);
    case cuda::kernel::valueTo2DImage_S16: return reinterpret_cast<const void*>(&valueTo2DImage<short>);
    default: break;
    }
    const int index = int(which) - int(cuda::kernel::first_sampled);
    if (index < 0 || index >= cuda::sampled_family_count * cuda::sample_type_count)
        return nullptr;
    return cuda_sampled_entries[index / cuda::sample_type_count][index % cuda::sample_type_count];
}

namespace {

constexpr int minmax_threads = cuda::minmax_threads;

// Merges the block's threads' positions in halves into low[0] and high[0].
template <typename T> __device__ void minmax_reduce_block(const T* samples, int32_t* low, int32_t* high) {
    const int t = int(threadIdx.x);
    __syncthreads();
    for (int half = minmax_threads / 2; half > 0; half /= 2) {
        if (t < half)
            cuda_body::minmax_merge(samples, low[t], high[t], low[t + half], high[t + half]);
        __syncthreads();
    }
}

// Each block writes the positions of the first smallest and largest of its threads' shares
// as its pair in `pairs`.
template <typename T> __global__ void minmaxElement(const T* samples, int32_t count, int32_t* pairs) {
    __shared__ int32_t low[minmax_threads], high[minmax_threads];
    const int t = int(threadIdx.x);
    low[t] = high[t] = -1;
    cuda_body::minmax_scan(samples, count, int(blockIdx.x) * minmax_threads + t, int(gridDim.x) * minmax_threads,
                           low[t], high[t]);
    minmax_reduce_block(samples, low, high);
    if (t == 0) {
        pairs[2 * blockIdx.x] = low[0];
        pairs[2 * blockIdx.x + 1] = high[0];
    }
}

// One block merges the `blocks` pairs into the pair that follows them.
template <typename T> __global__ void minmaxMerge(const T* samples, int32_t blocks, int32_t* pairs) {
    __shared__ int32_t low[minmax_threads], high[minmax_threads];
    const int t = int(threadIdx.x);
    low[t] = high[t] = -1;
    for (int b = t; b < blocks; b += minmax_threads)
        cuda_body::minmax_merge(samples, low[t], high[t], pairs[2 * b], pairs[2 * b + 1]);
    minmax_reduce_block(samples, low, high);
    if (t == 0) {
        pairs[2 * blocks] = low[0];
        pairs[2 * blocks + 1] = high[0];
    }
}

template <typename T>
int minmax_on_stream(const void* samples, int32_t count, void* scratch, cudaStream_t stream, const void** smallest,
                     const void** largest) {
    if (count <= 0 || !scratch)
        return int(cudaErrorInvalidValue);
    const T* first = static_cast<const T*>(samples);
    int32_t* pairs = static_cast<int32_t*>(scratch);
    const int32_t blocks = cuda::minmax_block_count(count);
    minmaxElement<T><<<blocks, minmax_threads, 0, stream>>>(first, count, pairs);
    if (const cudaError_t result = cudaGetLastError(); result != cudaSuccess)
        return int(result);
    minmaxMerge<T><<<1, minmax_threads, 0, stream>>>(first, blocks, pairs);
    if (const cudaError_t result = cudaGetLastError(); result != cudaSuccess)
        return int(result);
    int32_t found[2] = {-1, -1};
    if (const cudaError_t result =
            cudaMemcpyAsync(found, pairs + 2 * blocks, sizeof(found), cudaMemcpyDeviceToHost, stream);
        result != cudaSuccess)
        return int(result);
    if (const cudaError_t result = cudaStreamSynchronize(stream); result != cudaSuccess)
        return int(result);
    if (found[0] < 0 || found[1] < 0 || found[0] >= count || found[1] >= count)
        return int(cudaErrorInvalidValue);
    *smallest = first + found[0];
    *largest = first + found[1];
    return int(cudaSuccess);
}

} // namespace
int cuda_minmax_element(const void* samples, int32_t count, int data_type, void* scratch, cudaStream_t stream,
                        const void** smallest, const void** largest) {
    switch (data_type) {
    case 0: return minmax_on_stream<unsigned char>(samples, count, scratch, stream, smallest, largest);
    case 1: return minmax_on_stream<unsigned short>(samples, count, scratch, stream, smallest, largest);
    case 2: return minmax_on_stream<unsigned int>(samples, count, scratch, stream, smallest, largest);
    case 3: return minmax_on_stream<unsigned long long>(samples, count, scratch, stream, smallest, largest);
    case 4: return minmax_on_stream<signed char>(samples, count, scratch, stream, smallest, largest);
    case 5: return minmax_on_stream<short>(samples, count, scratch, stream, smallest, largest);
    case 6: return minmax_on_stream<int>(samples, count, scratch, stream, smallest, largest);
    case 7: return minmax_on_stream<long long>(samples, count, scratch, stream, smallest, largest);
    case 8: return minmax_on_stream<float>(samples, count, scratch, stream, smallest, largest);
    case 9: return minmax_on_stream<double>(samples, count, scratch, stream, smallest, largest);
    default: break;
    }
    return int(cudaErrorInvalidValue);
}
