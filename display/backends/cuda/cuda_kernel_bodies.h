#pragma once
// The per-item bodies of the CUDA back end's kernels, written once: nvcc compiles them into the
// device code (cuda_kernels.cu wraps each in a __global__ kernel that computes its item), the
// host compiler into the tests, which run them over every item of a launch. The host build
// defines the qualifiers away. Shared by device code compiled as C++17: no project headers.
//
// Arithmetic as the device does it: trace positions and the 8-bit conversion round halves to
// even (rint), the colour-map intensity test and 255 × intensity are in double, and the image
// kernels read each sample in its own type, as a double.

#include <cmath>
#include <cstdint>

#if !defined(__CUDACC__)
#ifndef __host__
// NOLINTNEXTLINE(bugprone-reserved-identifier): stands in for the CUDA compiler's keyword
#define __host__
#endif
#ifndef __device__
// NOLINTNEXTLINE(bugprone-reserved-identifier): stands in for the CUDA compiler's keyword
#define __device__
#endif
#endif

namespace cuda_body {

// Adds one to a hit count: atomically on the device, plainly on the host (one item at a time).
__host__ __device__ inline void add_hit(int* count) {
#if defined(__CUDA_ARCH__)
    atomicAdd(count, 1);
#else
    ++*count;
#endif
}

__host__ __device__ inline bool finite_sample(float v) {
    return std::isfinite(v);
}

template <typename T> __host__ __device__ inline void scalar_multiply(T* buffer, int size, T value, int idx) {
    if (idx < size)
        buffer[idx] = T(buffer[idx] * value);
}

__host__ __device__ inline void update_intensity_channel(float* channel, const int* accumulator, int width,
                                                         int height, double saturation, int idx) {
    if (idx >= width * height)
        return;
    channel[idx] = fminf(1.0f, float(accumulator[idx]) * float(saturation) + channel[idx]);
}

// Adds a trace's intensity into one pixel of the float frame (four floats).
__host__ __device__ inline void blend_intensity(float* pixel, float intensity, const double* cmap, float r, float g,
                                                float b) {
    if (cmap == nullptr) {
        const float level = fmaxf(0.0f, intensity);
        pixel[0] = fminf(1.0f, pixel[0] + level * r);
        pixel[1] = fminf(1.0f, pixel[1] + level * g);
        pixel[2] = fminf(1.0f, pixel[2] + level * b);
    } else if (double(intensity) > 0.003) {
        int k = int(255.0 * fmax(0.0, double(intensity)));
        k = k < 255 ? k : 255;
        for (int c = 0; c < 3; ++c)
            pixel[c] = fminf(1.0f, pixel[c] + float(cmap[3 * k + c]));
    }
    pixel[3] = 1.0f;
}

__host__ __device__ inline void intensity_channel_to_image(float* image, const float* channel, const double* cmap,
                                                           int width, int height, float r, float g, float b, int idx) {
    if (idx >= width * height)
        return;
    blend_intensity(image + 4 * int64_t(idx), channel[idx], cmap, r, g, b);
}

// A component of the float frame in 8 bits: halves to even, outside 0 ... 1 saturated.
__host__ __device__ inline unsigned char component_to_u8(float v) {
    const float s = rintf(v * 255.0f);
    if (!(s > 0.0f))
        return 0;
    return s >= 255.0f ? 255 : (unsigned char)(int)s;
}

__host__ __device__ inline void convert_to_u8(const float* image, unsigned char* image_u8, int width, int height,
                                              int idx) {
    if (idx < 4 * width * height)
        image_u8[idx] = component_to_u8(image[idx]);
}

// The pixel pass of one trace (traceIntoFrame), flags below: what scalarMultiply<float> with
// the persistence, updateIntensityChannel, intensityChannelToImage and, for the last trace of a
// frame, convertToU8 do for pixel idx, in that order and with the same arithmetic; the
// accumulator is cleared for the next trace. The frame is read, or taken as 0 (the first trace
// of a frame), or as the frame times 0 (as clearing it does) when it may hold -inf; the last
// trace writes the 8-bit image and keeps the float frame only when asked.
inline constexpr int frame_persistence = 1;
inline constexpr int frame_from_zero = 4;
inline constexpr int frame_from_product = 8;
inline constexpr int frame_last = 16;
inline constexpr int frame_keep_floats = 32;

__host__ __device__ inline void trace_into_frame(int* accumulator, float* channel, float* image,
                                                 unsigned char* image_u8, const double* cmap, int width, int height,
                                                 float persistence, double saturation, float r, float g, float b,
                                                 int flags, int idx) {
    if (idx >= width * height)
        return;
    float intensity = channel[idx];
    if (flags & frame_persistence)
        intensity = float(intensity * persistence);
    intensity = fminf(1.0f, float(accumulator[idx]) * float(saturation) + intensity);
    channel[idx] = intensity;
    accumulator[idx] = 0;
    float pixel[4];
    for (int c = 0; c < 4; ++c)
        pixel[c] = (flags & frame_from_zero)      ? 0.0f
                   : (flags & frame_from_product) ? float(image[4 * idx + c] * 0.0f)
                                                  : image[4 * idx + c];
    blend_intensity(pixel, intensity, cmap, r, g, b);
    if (!(flags & frame_last) || (flags & frame_keep_floats))
        for (int c = 0; c < 4; ++c)
            image[4 * idx + c] = pixel[c];
    if (flags & frame_last)
        for (int c = 0; c < 4; ++c)
            image_u8[4 * idx + c] = component_to_u8(pixel[c]);
}

// A colour component written to a shared texture: halves away from zero, the low 8 bits.
__host__ __device__ inline unsigned char texel_component(double v) {
    return (unsigned char)(int)round(255.0 * v);
}

// ---------------------------------------------------------------------------------------
// Traces.

__host__ __device__ inline int trace_x(int i, int sample_stride, float increment_x, int offset_x) {
    return int(rintf(float(i) * float(sample_stride) * increment_x)) + offset_x;
}

__host__ __device__ inline int trace_y(float v, float increment_y, int offset_y) {
    return int(rintf(v * increment_y)) + offset_y;
}

__host__ __device__ inline float entry_distance_along(float d, float slope_term) {
    return 1.0f + sqrtf(d * d + slope_term * slope_term);
}

__host__ __device__ inline float entry_through_row(int x, int W, int dx, int dy, float d) {
    if (dx == 0)
        return x > 0 && x < W ? 1.0f + fabsf(d) : -1.0f;
    const float theta = atanf(float(dy) / float(dx));
    const float xb = d / tanf(theta) + float(x);
    return xb > 0.0f && xb < float(W) ? entry_distance_along(d, d / tanf(theta)) : -1.0f;
}

// Where a segment starts to be drawn: 0 when its start lies in the image, the distance to
// where it enters, or -1 when it is not drawn.
__host__ __device__ inline float entry_offset(int x, int next_x, int y, int next_y, int W, int H, int dx, int dy) {
    if (x >= 0 && x <= W && y >= 0 && y < H)
        return 0.0f;
    if (x > W)
        return -1.0f;
    if (x < 0 && next_x >= 0) {
        if (dx == 0)
            return -1.0f;
        const float theta = atanf(float(dy) / float(dx));
        const float d = float(-x);
        const float yb = d * tanf(theta) + float(y);
        if (yb > 0.0f && yb < float(H))
            return entry_distance_along(d, d * tanf(theta));
    }
    if (y >= H && next_y <= H) {
        const float e = entry_through_row(x, W, dx, dy, float(H - y));
        if (e >= 0.0f)
            return e;
    }
    if (y < 0 && next_y >= 0) {
        const float e = entry_through_row(x, W, dx, dy, float(-y));
        if (e >= 0.0f)
            return e;
    }
    return -1.0f;
}

__host__ __device__ inline void draw_segment(int* accumulator, int x0, int y0, int W, int H, int dx, int dy,
                                             float offset, int line_width) {
    const float n = dx == 0 ? fabsf(float(dy)) : sqrtf(float(dx) * float(dx) + float(dy) * float(dy));
    for (int i = 0;; ++i) {
        if (!(n == 0.0f || float(i) + fabsf(offset) < n))
            break;
        const float t = float(i) + offset;
        int rx = 0, ry = 0;
        if (n != 0.0f) {
            if (dx == 0) {
                ry = int(rintf(dy > 0 ? t : -t));
            } else {
                rx = int(rintf(t * float(dx) / n));
                ry = int(rintf(t * float(dy) / n));
            }
        }
        for (int j = 1 - line_width; j <= line_width - 1; ++j)
            for (int k = 1 - line_width; k <= line_width - 1; ++k) {
                const int px = x0 + rx + j;
                const int py = y0 + ry + k;
                if (px >= 0 && px < W && py >= 0 && py < H)
                    accumulator[px + py * W] = 1;
            }
        if (n == 0.0f)
            break;
    }
}

// The placement of a trace in the image (the render step's offsets and increments).
struct trace_placement {
    int width;
    int height;
    int offset_x;
    int offset_y;
    float increment_x;
    float increment_y;
    int sample_stride;
};

// One item per segment, from sample idx to sample idx + 1. Segments to or from a sample that
// is no number are left out.
template <typename T>
__host__ __device__ inline void data_to_image_line(const T* data, int* accumulator, int32_t sample_count,
                                                   const trace_placement& p, int line_width, int idx) {
    if (idx >= sample_count - 1)
        return;
    const float v0 = float(data[int64_t(idx) * p.sample_stride]);
    const float v1 = float(data[(int64_t(idx) + 1) * p.sample_stride]);
    if (!finite_sample(v0) || !finite_sample(v1))
        return;
    const int x0 = trace_x(idx, p.sample_stride, p.increment_x, p.offset_x);
    const int x1 = trace_x(idx + 1, p.sample_stride, p.increment_x, p.offset_x);
    const int y0 = trace_y(v0, p.increment_y, p.offset_y);
    const int y1 = trace_y(v1, p.increment_y, p.offset_y);
    const float offset = entry_offset(x0, x1, y0, y1, p.width, p.height, x1 - x0, y1 - y0);
    if (offset >= 0.0f)
        draw_segment(accumulator, x0, y0, p.width, p.height, x1 - x0, y1 - y0, offset, line_width);
}

// One item per sample: a diamond of |u| + |v| <= marker_size - 1; column 0 and row 0 are
// never marked.
template <typename T>
__host__ __device__ inline void data_to_image_marker(const T* data, int* accumulator, int32_t sample_count,
                                                     const trace_placement& p, int marker_size, int idx) {
    if (idx >= sample_count)
        return;
    const float v = float(data[int64_t(idx) * p.sample_stride]);
    if (!finite_sample(v))
        return;
    const int x = trace_x(idx, p.sample_stride, p.increment_x, p.offset_x);
    const int y = trace_y(v, p.increment_y, p.offset_y);
    const int pixels = p.width * p.height;
    for (int u = 1 - marker_size; u <= marker_size - 1; ++u) {
        const int reach = marker_size - 1 - (u < 0 ? -u : u);
        for (int w = -reach; w <= reach; ++w) {
            const int px = x + u;
            const int py = y + w;
            if (px > 0 && px < p.width && py > 0 && py < p.height && px + py * p.width < pixels)
                add_hit(&accumulator[px + py * p.width]);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Images.

// The shape of a 2-D launch: strides in samples, the texture's size, the orientation.
struct image_shape {
    int32_t line_count;
    int32_t samples_per_line;
    int32_t line_stride;
    int32_t sample_stride;
    int rot;
    int texture_width;
    int texture_height;
};

__host__ __device__ inline int64_t sample_of_texel(int x, int y, const image_shape& s) {
    const int64_t W = s.texture_width, H = s.texture_height;
    switch (s.rot) {
    case 1: return int64_t(s.line_stride) * (W - x - 1) + int64_t(s.sample_stride) * y;
    case 2: return int64_t(s.sample_stride) * (W - x - 1) + int64_t(s.line_stride) * (H - y - 1);
    case 3: return int64_t(s.line_stride) * x + int64_t(s.sample_stride) * (H - y - 1);
    default: return int64_t(s.sample_stride) * x + int64_t(s.line_stride) * y;
    }
}

// The colour-map entry of a sample read as a double. A NaN (a NaN sample, or equal limits)
// takes the last entry, as anything at or above the maximum does.
__host__ __device__ inline int colour_entry_of(double v, double clim_min, double clim_max) {
    double t = (v - clim_min) / (clim_max - clim_min);
    if (!(t < 1.0))
        t = 1.0;
    if (t < 0.0)
        t = 0.0;
    return int((unsigned char)int(255.0 * t));
}

// One item per texel of the texture (idx < lines × samples per line), bytes R, G, B, 255.
template <typename T>
__host__ __device__ inline void data_to_2d_image(const T* data, unsigned char* image, const image_shape& s,
                                                 double clim_min, double clim_max, const double* cmap, int idx) {
    if (idx >= s.line_count * s.samples_per_line || s.texture_width <= 0)
        return;
    const int x = idx % s.texture_width;
    const int y = idx / s.texture_width;
    const int k = colour_entry_of(double(data[sample_of_texel(x, y, s)]), clim_min, clim_max);
    unsigned char* p = image + 4 * (int64_t(x) + int64_t(y) * s.texture_width);
    p[0] = (unsigned char)int(255.0 * cmap[3 * k + 0]);
    p[1] = (unsigned char)int(255.0 * cmap[3 * k + 1]);
    p[2] = (unsigned char)int(255.0 * cmap[3 * k + 2]);
    p[3] = 255;
}

// data_to_2d_image for 8- and 16-bit samples through the colour of every value
// (`value_colours`: the four bytes of value v as one little-endian word at v + bias, made on
// the host by value_colour_table.h), one item per texel.
template <typename T>
__host__ __device__ inline void value_to_2d_image(const T* data, unsigned* image, const image_shape& s,
                                                  const unsigned* value_colours, int bias, int idx) {
    if (idx >= s.line_count * s.samples_per_line || s.texture_width <= 0)
        return;
    const int x = idx % s.texture_width;
    const int y = idx / s.texture_width;
    image[int64_t(x) + int64_t(y) * s.texture_width] = value_colours[int(data[sample_of_texel(x, y, s)]) + bias];
}

// The shared-texture form for texel (x, y): bytes rounded half away from zero.
template <typename T>
__host__ __device__ inline void texel_of_2d_image(const T* data, const image_shape& s, double clim_min,
                                                  double clim_max, const double* cmap, int x, int y,
                                                  unsigned char* rgba) {
    const int k = colour_entry_of(double(data[sample_of_texel(x, y, s)]), clim_min, clim_max);
    for (int c = 0; c < 3; ++c)
        rgba[c] = texel_component(cmap[3 * k + c]);
    rgba[3] = 255;
}

// ---------------------------------------------------------------------------------------
// Gathers for the minimum and maximum search.

template <typename T>
__host__ __device__ inline void strided_1d(const T* source, T* destination, int32_t count, int stride, int idx) {
    if (idx < count)
        destination[idx] = source[int64_t(idx) * stride];
}

template <typename T>
__host__ __device__ inline void strided_2d(const T* source, T* destination, int32_t line_count,
                                           int32_t samples_per_line, int line_stride, int sample_stride, int idx) {
    if (samples_per_line <= 0 || idx >= line_count * samples_per_line)
        return;
    const int line = idx / samples_per_line;
    const int sample = idx % samples_per_line;
    destination[idx] = source[int64_t(line) * line_stride + int64_t(sample) * sample_stride];
}

// The minimum and maximum search: thread t of the grid scans the samples t, t + step, ... for
// the positions of its smallest and largest (-1 for none); then the threads' positions are
// merged pairwise, in each block and then across the blocks. Of equal values the first
// position is kept. The position is counted in 64 bits: t + step may pass INT32_MAX.
template <typename T>
__host__ __device__ inline void minmax_scan(const T* samples, int32_t count, int t, int step, int32_t& low,
                                            int32_t& high) {
    for (int64_t i = t; i < count; i += step) {
        if (low < 0 || samples[i] < samples[low])
            low = int32_t(i);
        if (high < 0 || samples[high] < samples[i])
            high = int32_t(i);
    }
}

template <typename T>
__host__ __device__ inline void minmax_merge(const T* samples, int32_t& low, int32_t& high, int32_t other_low,
                                             int32_t other_high) {
    if (other_low >= 0 && (low < 0 || samples[other_low] < samples[low] ||
                           (!(samples[low] < samples[other_low]) && other_low < low)))
        low = other_low;
    if (other_high >= 0 && (high < 0 || samples[high] < samples[other_high] ||
                            (!(samples[other_high] < samples[high]) && other_high < high)))
        high = other_high;
}

} // namespace cuda_body
