// The two OpenCL C programs of the OpenCL back end.
#include "display/backends/opencl_kernel_sources.h"

namespace {

// The text reaches the OpenCL compiler only at run time, so the C++ build accepts a kernel that
// does not compile or whose arguments have moved. The host finds kernels by name and sets
// arguments by position, so a changed name, argument order or argument type has to be changed at
// the calls too. The lines of the macros end in a backslash that stays in the raw string and is
// joined by the OpenCL preprocessor: nothing may follow it on its line, and a // comment inside a
// macro body would swallow the rest of the macro.
constexpr const char* opencl_text_main = R"CLC(#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#pragma OPENCL EXTENSION cl_khr_global_int32_base_atomics : enable
// Every product and sum rounded on its own, as written: no fused multiply-adds, so that the
// pictures are the same on every device.
#pragma OPENCL FP_CONTRACT OFF

// (int)round(f), halves away from zero: the whole part (exact, as is the rest) moved one away
// from zero when the rest is at least a half. Positions beyond 2^30 go through round().
int round_to_int(float f) {
    int whole = (int)f;
    float rest = f - (float)whole;
    int near = whole + (rest >= 0.5f ? 1 : 0) - (rest <= -0.5f ? 1 : 0);
    return fabs(f) < 1073741824.0f ? near : (int)round(f);
}

// Sample converters: one item per sample, the ordinary conversion to float (64-bit integers
// and doubles are rounded to the nearest float).
#define SAMPLE_CONVERTER(name, T)                                                              \
    __kernel void name(__global float* buffer_float, __global const T* buffer, int size) {     \
        int idx = get_global_id(0);                                                             \
        if (idx < size)                                                                         \
            buffer_float[idx] = (float)buffer[idx];                                             \
    }

SAMPLE_CONVERTER(U8tofloat, uchar)
SAMPLE_CONVERTER(U16tofloat, ushort)
SAMPLE_CONVERTER(U32tofloat, uint)
SAMPLE_CONVERTER(U64tofloat, ulong)
SAMPLE_CONVERTER(S8tofloat, char)
SAMPLE_CONVERTER(S16tofloat, short)
SAMPLE_CONVERTER(S32tofloat, int)
SAMPLE_CONVERTER(S64tofloat, long)
SAMPLE_CONVERTER(floattofloat, float)
SAMPLE_CONVERTER(doubletofloat, double)

// Products in the element type: 8-bit and 32-bit integer products wrap.
__kernel void scalarMultiply_uint8(__global uchar* buffer, int size, uchar value) {
    int idx = get_global_id(0);
    if (idx < size)
        buffer[idx] = (uchar)(buffer[idx] * value);
}

__kernel void scalarMultiply_int(__global int* buffer, int size, int value) {
    int idx = get_global_id(0);
    if (idx < size)
        buffer[idx] = (int)((uint)buffer[idx] * (uint)value);
}

__kernel void scalarMultiply_float(__global float* buffer, int size, float value) {
    int idx = get_global_id(0);
    if (idx < size)
        buffer[idx] = buffer[idx] * value;
}

__constant sampler_t texel_sampler = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_NONE | CLK_FILTER_NEAREST;

// The launch covers exactly the image.
__kernel void scalarMultiply_uint8_d3d11_image(read_only image2d_t bufferImage_U8_in,
                                               write_only image2d_t bufferImage_U8_out, uchar value) {
    int2 texel = (int2)(get_global_id(0), get_global_id(1));
    float4 colour = read_imagef(bufferImage_U8_in, texel_sampler, texel);
    write_imagef(bufferImage_U8_out, texel, colour * ((float)value / 255.0f));
}

// Adds the hits of the trace to its brightness, capped at 1.
__kernel void updateIntensityChannel(__global float* channelIntensity, __global int* accumulator, int width_pixels,
                                     int height_pixels, double saturation) {
    int idx = get_global_id(0);
    if (idx >= width_pixels * height_pixels)
        return;
    channelIntensity[idx] = fmin(1.0f, (float)accumulator[idx] * (float)saturation + channelIntensity[idx]);
}

// Adds one trace's brightness into the float frame, in its colour or through its colour map.
__kernel void intensityChannelToImage(__global float* bufferImage, __global float* channelIntensity,
                                      __global double* cmap, int width_pixels, int height_pixels, float r, float g,
                                      float b) {
    int idx = get_global_id(0);
    if (idx >= width_pixels * height_pixels)
        return;
    float intensity = channelIntensity[idx];
    int p = 4 * idx;
    if (cmap == 0) {
        float level = fmax(0.0f, intensity);
        bufferImage[p + 0] = fmin(1.0f, bufferImage[p + 0] + level * r);
        bufferImage[p + 1] = fmin(1.0f, bufferImage[p + 1] + level * g);
        bufferImage[p + 2] = fmin(1.0f, bufferImage[p + 2] + level * b);
    } else if (intensity > 0.003f) {
        int k = min(255, (int)(255.0f * fmax(0.0f, intensity)));
        for (int c = 0; c < 3; ++c)
            bufferImage[p + c] = fmin(1.0f, bufferImage[p + c] + (float)cmap[3 * k + c]);
    }
    bufferImage[p + 3] = 1.0f;
}

// Where a segment starts to be drawn: 0 when its start lies in the image, the distance to
// where it enters the image, or -1 when it is not drawn. All in float arithmetic.
float entry_distance_along(float d, float slope_term) {
    return 1.0f + sqrt(d * d + slope_term * slope_term);
}

// The entry through the top or bottom border, d rows away; -1 when the crossing lies
// outside the image.
float entry_through_row(int x, int W, int dx, int dy, float d) {
    if (dx == 0)
        return x > 0 && x < W ? 1.0f + fabs(d) : -1.0f;
    float theta = atan((float)dy / (float)dx);
    float xb = d / tan(theta) + (float)x;
    return xb > 0.0f && xb < (float)W ? entry_distance_along(d, d / tan(theta)) : -1.0f;
}

float get_offset(int x, int nextX, int y, int nextY, int W, int H, int dx, int dy) {
    if (x >= 0 && x <= W && y >= 0 && y < H)
        return 0.0f;
    if (x > W)
        return -1.0f;
    if (x < 0 && nextX >= 0) {
        if (dx == 0)
            return -1.0f;
        float theta = atan((float)dy / (float)dx);
        float d = (float)(-x);
        float yb = d * tan(theta) + (float)y;
        if (yb > 0.0f && yb < (float)H)
            return entry_distance_along(d, d * tan(theta));
    }
    if (y >= H && nextY <= H) {
        float e = entry_through_row(x, W, dx, dy, (float)(H - y));
        if (e >= 0.0f)
            return e;
    }
    if (y < 0 && nextY >= 0) {
        float e = entry_through_row(x, W, dx, dy, (float)(-y));
        if (e >= 0.0f)
            return e;
    }
    return -1.0f;
}

// Notes rows [y0, y1] of columns [x0, x1], clipped to the image, in `rows`: 2 × W ints, per
// column one past its last row noted and H minus its first, both the largest noted (0: none).
void note_rows(__global int* rows, int x0, int x1, int y0, int y1, int W, int H) {
    x0 = max(x0, 0);
    x1 = min(x1, W - 1);
    y0 = max(y0, 0);
    y1 = min(y1, H - 1);
    if (y0 > y1)
        return;
    for (int x = x0; x <= x1; ++x) {
        if (rows[x] < y1 + 1)
            atomic_max(&rows[x], y1 + 1);
        if (rows[W + x] < H - y0)
            atomic_max(&rows[W + x], H - y0);
    }
}

// Marks the square of side 2 * lineWidth - 1 around every unit step of the segment, from
// `offset` along it; the end point is left to the next segment. With `rows` (may be null),
// notes the rows of every column it may have marked there, a run of steps in one column at
// a time.
void draw_line(__global int* accumulator, __global int* rows, int x0, int y0, int W, int H, int dx, int dy,
               float offset, int lineWidth) {
    float n = dx == 0 ? fabs((float)dy) : sqrt((float)dx * (float)dx + (float)dy * (float)dy);
    int r = lineWidth - 1;
    int run_x = 0, run_low = 0, run_high = -1;
    bool run_open = false;
    for (int i = 0;; ++i) {
        if (!(n == 0.0f || (float)i + fabs(offset) < n))
            break;
        float t = (float)i + offset;
        int rx = 0, ry = 0;
        if (n != 0.0f) {
            if (dx == 0) {
                ry = round_to_int(dy > 0 ? t : -t);
            } else {
                rx = round_to_int(t * (float)dx / n);
                ry = round_to_int(t * (float)dy / n);
            }
        }
        for (int j = 1 - lineWidth; j <= lineWidth - 1; ++j)
            for (int k = 1 - lineWidth; k <= lineWidth - 1; ++k) {
                int px = x0 + rx + j;
                int py = y0 + ry + k;
                if (px >= 0 && px < W && py >= 0 && py < H)
                    accumulator[px + py * W] = 1;
            }
        if (rows) {
            int cx = x0 + rx, cy = y0 + ry;
            if (run_open && cx != run_x) {
                note_rows(rows, run_x - r, run_x + r, run_low - r, run_high + r, W, H);
                run_open = false;
            }
            if (!run_open) {
                run_x = cx;
                run_low = run_high = cy;
                run_open = true;
            } else {
                run_low = min(run_low, cy);
                run_high = max(run_high, cy);
            }
        }
        if (n == 0.0f)
            break;
    }
    if (run_open)
        note_rows(rows, run_x - r, run_x + r, run_low - r, run_high + r, W, H);
}

// The segment from (x0, y0) to (x1, y1) as dataToImage_line draws it.
void draw_segment(__global int* accumulator, __global int* rows, int x0, int y0, int x1, int y1, int W, int H,
                  int lineWidth) {
    float offset = get_offset(x0, x1, y0, y1, W, H, x1 - x0, y1 - y0);
    if (offset >= 0.0f)
        draw_line(accumulator, rows, x0, y0, W, H, x1 - x0, y1 - y0, offset, lineWidth);
}

int trace_x(int i, int sampleStride, float increment_x, int offset_x) {
    return round_to_int((float)i * (float)sampleStride * increment_x) + offset_x;
}

int trace_y(__global const float* bufferData, int i, int sampleStride, float increment_y, int offset_y) {
    return round_to_int(bufferData[i * sampleStride] * increment_y) + offset_y;
}

// One item per segment, from sample idx to sample idx + 1.
__kernel void dataToImage_line(__global const float* bufferData, __global int* accumulator, long sampleCount,
                               int width_pixels, int height_pixels, int offset_x, int offset_y, float increment_x,
                               float increment_y, int sampleStride, int line_width) {
    int idx = get_global_id(0);
    if (idx >= (int)sampleCount - 1)
        return;
    // A segment to or from a sample that is no number is not drawn.
    if (!isfinite(bufferData[idx * sampleStride]) || !isfinite(bufferData[(idx + 1) * sampleStride]))
        return;
    int x0 = trace_x(idx, sampleStride, increment_x, offset_x);
    int x1 = trace_x(idx + 1, sampleStride, increment_x, offset_x);
    int y0 = trace_y(bufferData, idx, sampleStride, increment_y, offset_y);
    int y1 = trace_y(bufferData, idx + 1, sampleStride, increment_y, offset_y);
    draw_segment(accumulator, 0, x0, y0, x1, y1, width_pixels, height_pixels, line_width);
}

// The column extremes of the line pass, one buffer of 3 × width ints, all 0 when cleared:
// [0, W) one past the highest row of column x, [W, 2W) height minus the lowest row, both the
// largest seen; [2W, 3W) 1 when a sample of the column is no number. A column whose first
// part is 0 holds no run.
//
// Where many samples share a pixel column, most segments are vertical runs within it. The
// runs of one column follow each other end to start, so the rows they draw are one interval
// (clipped to the image): each run raises the column's extremes instead of storing its rows,
// and the frame's pixel pass lights the interval, widened by the line width. What that does
// not hold for is drawn pixel by pixel as before: runs on columns 0 and W, runs in a column
// broken by a sample that is no number, a zero-length run on row H, and runs of positions
// too large for floats to count exactly.
#define TRACE_COLUMN_TOPS 0
#define TRACE_COLUMN_BOTTOMS 1
#define TRACE_COLUMN_BROKEN 2
#define TRACE_EXACT_ROWS 8388608

// Raises *target to value, with the 32-bit base atomics.
void raise_column_extreme(__global int* target, int value) {
    int seen = *target;
    while (seen < value) {
        int previous = atomic_cmpxchg(target, seen, value);
        if (previous == seen)
            break;
        seen = previous;
    }
}

// One item per sample: marks the column of a sample that is no number as broken.
__kernel void markBrokenColumns(__global const float* bufferData, __global int* columns, long sampleCount,
                                int width_pixels, int offset_x, float increment_x, int sampleStride) {
    int idx = get_global_id(0);
    if (idx >= (int)sampleCount)
        return;
    if (isfinite(bufferData[idx * sampleStride]))
        return;
    int x = trace_x(idx, sampleStride, increment_x, offset_x);
    if (x > 0 && x < width_pixels)
        columns[TRACE_COLUMN_BROKEN * width_pixels + x] = 1;
}

// The rows draw_line steps through for a vertical run from row y0 to row y1 of a column
// 0 < x < W: from the start when it lies in the image, else from where the run enters it
// (from above on row H - 1, from below on row 1), clipped to the image. 1 with the rows in
// *lo ... *hi; 0 when it draws nothing; 2 when it is to be drawn pixel by pixel (positions too
// large for floats to count exactly, or a zero-length run on row H).
int vertical_run_rows(int y0, int y1, int H, int* lo, int* hi) {
    if (!(y0 > -TRACE_EXACT_ROWS && y0 < TRACE_EXACT_ROWS && y1 > -TRACE_EXACT_ROWS && y1 < TRACE_EXACT_ROWS) ||
        (y0 == H && y1 == H))
        return 2;
    int l, h;
    if (y0 >= 0 && y0 < H) {
        l = y1 > y0 ? y0 : (y1 < y0 ? y1 + 1 : y0);
        h = y1 > y0 ? y1 - 1 : y0;
    } else if (y0 >= H && y1 <= H) {
        l = y1 + 1;
        h = H - 1;
    } else if (y0 < 0 && y1 >= 0) {
        l = 1;
        h = y1 - 1;
    } else {
        return 0;
    }
    *lo = max(l, 0);
    *hi = min(h, H - 1);
    return *lo <= *hi ? 1 : 0;
}

// dataToImage_line, with the vertical runs of columns 0 < x < W that are not broken entered
// as column extremes (above) instead of pixel by pixel.
__kernel void dataToImage_line_columns(__global const float* bufferData, __global int* accumulator,
                                       long sampleCount, int width_pixels, int height_pixels, int offset_x,
                                       int offset_y, float increment_x, float increment_y, int sampleStride,
                                       int line_width, __global int* columns) {
    int idx = get_global_id(0);
    if (idx >= (int)sampleCount - 1)
        return;
    float v0 = bufferData[idx * sampleStride], v1 = bufferData[(idx + 1) * sampleStride];
    if (!isfinite(v0) || !isfinite(v1))
        return;
    int x0 = trace_x(idx, sampleStride, increment_x, offset_x);
    int x1 = trace_x(idx + 1, sampleStride, increment_x, offset_x);
    int y0 = trace_y(bufferData, idx, sampleStride, increment_y, offset_y);
    int y1 = trace_y(bufferData, idx + 1, sampleStride, increment_y, offset_y);
    int W = width_pixels, H = height_pixels;
    if (x0 == x1 && x0 > 0 && x0 < W && columns[TRACE_COLUMN_BROKEN * W + x0] == 0) {
        int lo, hi;
        int rows = vertical_run_rows(y0, y1, H, &lo, &hi);
        if (rows == 0)
            return;
        if (rows == 1) {
            raise_column_extreme(&columns[TRACE_COLUMN_TOPS * W + x0], hi + 1);
            raise_column_extreme(&columns[TRACE_COLUMN_BOTTOMS * W + x0], H - lo);
            return;
        }
    }
    draw_segment(accumulator, 0, x0, y0, x1, y1, W, H, line_width);
}

// The first sample whose column is c or more (sampleCount when none): the columns of a trace
// never decrease along it where the paint path uses this.
int first_sample_from_column(int c, int sampleCount, int sampleStride, float increment_x, int offset_x) {
    int lo = 0, hi = sampleCount;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (trace_x(mid, sampleStride, increment_x, offset_x) >= c)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

int trace_row(float v, float increment_y, int offset_y) {
    return round_to_int(v * increment_y) + offset_y;
}

// The line pass of one trace by pixel column, reading the samples in their own type (each
// converted to float once where it is used), for a trace whose columns never decrease along
// it and stay within ±2^30 (the paint path checks): item c < W + 1 takes the segments starting
// in column c, item W + 1 + k segment k when it starts left of column 0 (k < leftSegments).
// The pixels are those of dataToImage_line_columns: in a column 0 < c < W the vertical runs
// enter its extremes (written whole, `columns` as there, entry c), and every other segment is
// drawn pixel by pixel, noting its rows in `hitRows` (note_rows). Where every sample of the
// column lies in the image and is a number, the runs' rows are those from the lowest to the
// highest of the samples before the column's last, and the last sample's row bar one, found
// by their extreme values (the rows follow the values in order).
#define TRACE_COLUMNS_OF_TYPE(name, T, T16, LOWER, HIGHER, MAY_BE_NO_NUMBER)                                      \
    __kernel void name(__global const T* samples, __global int* accumulator, long sampleCount, int width_pixels, \
                       int height_pixels, int offset_x, int offset_y, float increment_x, float increment_y,      \
                       int sampleStride, int line_width, __global int* columns, __global int* hitRows,          \
                       int leftSegments) {                                                                      \
        int id = get_global_id(0);                                                                               \
        int W = width_pixels, H = height_pixels, N = (int)sampleCount, s = sampleStride;                       \
        if (id > W) {                                                                                            \
            int k = id - W - 1;                                                                                  \
            if (k >= leftSegments || k >= N - 1)                                                                 \
                return;                                                                                          \
            int x0 = trace_x(k, s, increment_x, offset_x);                                                       \
            float v0 = (float)samples[k * s], v1 = (float)samples[(k + 1) * s];                                  \
            if (x0 >= 0 || !isfinite(v0) || !isfinite(v1))                                                       \
                return;                                                                                          \
            draw_segment(accumulator, hitRows, x0, trace_row(v0, increment_y, offset_y),                         \
                         trace_x(k + 1, s, increment_x, offset_x), trace_row(v1, increment_y, offset_y), W, H,   \
                         line_width);                                                                            \
            return;                                                                                              \
        }                                                                                                        \
        int c = id;                                                                                              \
        int f = first_sample_from_column(c, N, s, increment_x, offset_x);                                        \
        int e = first_sample_from_column(c + 1, N, s, increment_x, offset_x);                                    \
        int top = 0, bottom = 0;                                                                                 \
        int from = f;                                                                                            \
        if (c > 0 && c < W && e - f >= 2) {                                                                      \
            from = e - 1;                                                                                        \
            T low = samples[f * s], high = low, last = samples[(e - 1) * s];                                     \
            bool numbers = !MAY_BE_NO_NUMBER || isfinite((float)low);                                            \
            int k = f + 1;                                                                                       \
            if (s == 1 && e - 1 - k >= 16) {                                                                     \
                T16 lows = (T16)(low), highs = (T16)(high);                                                      \
                for (; k + 16 <= e - 1; k += 16) {                                                               \
                    T16 v = vload16(0, samples + k);                                                             \
                    lows = LOWER(lows, v);                                                                       \
                    highs = HIGHER(highs, v);                                                                    \
                    if (MAY_BE_NO_NUMBER)                                                                        \
                        numbers &= all(isfinite(convert_float16(v)));                                            \
                }                                                                                                \
                T lanes[16];                                                                                     \
                vstore16(lows, 0, lanes);                                                                        \
                for (int i = 0; i < 16; ++i)                                                                     \
                    low = LOWER(low, lanes[i]);                                                                  \
                vstore16(highs, 0, lanes);                                                                       \
                for (int i = 0; i < 16; ++i)                                                                     \
                    high = HIGHER(high, lanes[i]);                                                               \
            }                                                                                                    \
            for (; k < e - 1; ++k) {                                                                             \
                T v = samples[k * s];                                                                            \
                low = LOWER(low, v);                                                                             \
                high = HIGHER(high, v);                                                                          \
                if (MAY_BE_NO_NUMBER)                                                                            \
                    numbers &= isfinite((float)v);                                                               \
            }                                                                                                    \
            if (MAY_BE_NO_NUMBER)                                                                                \
                numbers &= isfinite((float)last);                                                                \
            float pl = (float)low * increment_y, ph = (float)high * increment_y, pe = (float)last * increment_y;   \
            bool inside = false;                                                                                 \
            if (numbers && fabs(pl) < 1073741824.0f && fabs(ph) < 1073741824.0f && fabs(pe) < 1073741824.0f) {   \
                long yl = (long)round_to_int(pl) + offset_y, yh = (long)round_to_int(ph) + offset_y;             \
                long ye = (long)round_to_int(pe) + offset_y;                                                     \
                long a = min(yl, yh), b = max(yl, yh);                                                           \
                inside = a >= 0 && b < H && ye >= 0 && ye < H;                                                   \
                if (inside) {                                                                                    \
                    top = (int)max(b, ye - 1) + 1;                                                               \
                    bottom = H - (int)min(a, ye + 1);                                                            \
                }                                                                                                \
            }                                                                                                    \
            if (!inside) {                                                                                       \
                for (int k = f; k < e - 1; ++k) {                                                                \
                    float v0 = (float)samples[k * s], v1 = (float)samples[(k + 1) * s];                          \
                    if (!isfinite(v0) || !isfinite(v1))                                                           \
                        continue;                                                                                \
                    int y0 = trace_row(v0, increment_y, offset_y), y1 = trace_row(v1, increment_y, offset_y);    \
                    int lo = 0, hi = 0;                                                                          \
                    int rows = numbers ? vertical_run_rows(y0, y1, H, &lo, &hi) : 2;                             \
                    if (rows == 1) {                                                                             \
                        top = max(top, hi + 1);                                                                  \
                        bottom = max(bottom, H - lo);                                                            \
                    } else if (rows == 2) {                                                                      \
                        draw_segment(accumulator, hitRows, c, y0, c, y1, W, H, line_width);                      \
                    }                                                                                            \
                }                                                                                                \
            }                                                                                                    \
        }                                                                                                        \
        if (c < W) {                                                                                             \
            columns[TRACE_COLUMN_TOPS * W + c] = top;                                                            \
            columns[TRACE_COLUMN_BOTTOMS * W + c] = bottom;                                                      \
        }                                                                                                        \
        for (int k = from; k < e && k < N - 1; ++k) {                                                            \
            float v0 = (float)samples[k * s], v1 = (float)samples[(k + 1) * s];                                  \
            if (!isfinite(v0) || !isfinite(v1))                                                                   \
                continue;                                                                                        \
            draw_segment(accumulator, hitRows, c, trace_row(v0, increment_y, offset_y),                          \
                         trace_x(k + 1, s, increment_x, offset_x), trace_row(v1, increment_y, offset_y), W, H,   \
                         line_width);                                                                            \
        }                                                                                                        \
    }

TRACE_COLUMNS_OF_TYPE(U8traceColumns, uchar, uchar16, min, max, 0)
TRACE_COLUMNS_OF_TYPE(U16traceColumns, ushort, ushort16, min, max, 0)
TRACE_COLUMNS_OF_TYPE(U32traceColumns, uint, uint16, min, max, 0)
TRACE_COLUMNS_OF_TYPE(U64traceColumns, ulong, ulong16, min, max, 0)
TRACE_COLUMNS_OF_TYPE(S8traceColumns, char, char16, min, max, 0)
TRACE_COLUMNS_OF_TYPE(S16traceColumns, short, short16, min, max, 0)
TRACE_COLUMNS_OF_TYPE(S32traceColumns, int, int16, min, max, 0)
TRACE_COLUMNS_OF_TYPE(S64traceColumns, long, long16, min, max, 0)
TRACE_COLUMNS_OF_TYPE(floattraceColumns, float, float16, fmin, fmax, 1)
TRACE_COLUMNS_OF_TYPE(doubletraceColumns, double, double16, fmin, fmax, 1)

// Whether pixel (x, y) lies in the square of side 2 × line_width − 1 around a row of a
// column's interval.
bool trace_column_covers(__global const int* columns, int x, int y, int W, int H, int line_width) {
    int reach = min(line_width - 1, W + H);
    int from = max(x - reach, 1), to = min(x + reach, W - 1);
    for (int c = from; c <= to; ++c) {
        int top = columns[TRACE_COLUMN_TOPS * W + c];
        if (top > 0 && y <= top - 1 + reach && y >= H - columns[TRACE_COLUMN_BOTTOMS * W + c] - reach)
            return true;
    }
    return false;
}

#define TRACE_FRAME_PERSISTENCE 1
#define TRACE_FRAME_COLUMNS 2
#define TRACE_FRAME_FROM_ZERO 4
#define TRACE_FRAME_FROM_PRODUCT 8
#define TRACE_FRAME_LAST 16
#define TRACE_FRAME_KEEP_FLOATS 32

// One pixel's brightness after this buffer (updateIntensityChannel's arithmetic).
float trace_intensity(float faded, int hits, double saturation) {
    return fmin(1.0f, (float)hits * (float)saturation + faded);
}

// One pixel of the float frame with a trace's brightness added (intensityChannelToImage's
// arithmetic).
float4 trace_blend(float4 pixel, float intensity, __global const double* cmap, float r, float g, float b) {
    if (cmap == 0) {
        float level = fmax(0.0f, intensity);
        pixel.x = fmin(1.0f, pixel.x + level * r);
        pixel.y = fmin(1.0f, pixel.y + level * g);
        pixel.z = fmin(1.0f, pixel.z + level * b);
    } else if (intensity > 0.003f) {
        int k = min(255, (int)(255.0f * fmax(0.0f, intensity)));
        pixel.x = fmin(1.0f, pixel.x + (float)cmap[3 * k + 0]);
        pixel.y = fmin(1.0f, pixel.y + (float)cmap[3 * k + 1]);
        pixel.z = fmin(1.0f, pixel.z + (float)cmap[3 * k + 2]);
    }
    pixel.w = 1.0f;
    return pixel;
}

// convertToU8's rounding (halves away from zero) and saturation, by whole numbers: from 0 on,
// the whole part plus one when the rest (exact) is at least a half; below 0 every value gives
// 0 either way. Clamped first, so that the conversion stays in range.
uchar4 frame_bytes(float4 pixel) {
    float4 scaled = clamp(pixel * 255.0f, -1.0f, 256.0f);
    int4 whole = convert_int4(scaled);
    whole -= isgreaterequal(scaled - convert_float4(whole), (float4)(0.5f));
    return convert_uchar4(clamp(whole, 0, 255));
}

// One item per pixel (x, y) of the 1-D image: what scalarMultiply_float (persistence),
// updateIntensityChannel, intensityChannelToImage and, for the last buffer of a frame,
// convertToU8 do for it, in that order and with the same arithmetic, and the accumulator
// cleared for the next buffer. The pixel's hits are 1 where the column extremes cover it
// (TRACE_FRAME_COLUMNS). The float frame it adds to is read, or taken as 0 for the first
// buffer, or as the frame times 0 when it may hold values that are no number; the last buffer
// writes the 8-bit image and only keeps the float frame when asked.
__kernel void traceIntoFrame(__global int* accumulator, __global const int* columns, __global float* channelIntensity,
                             __global float* bufferImage, __global uchar* bufferImage_U8, __global const double* cmap,
                             int width_pixels, int height_pixels, int line_width, float persistence,
                             double saturation, float r, float g, float b, int flags) {
    int x = get_global_id(0);
    int y = get_global_id(1);
    if (x >= width_pixels || y >= height_pixels)
        return;
    int idx = x + y * width_pixels;
    float intensity = channelIntensity[idx];
    if (flags & TRACE_FRAME_PERSISTENCE)
        intensity = intensity * persistence;
    int hits = accumulator[idx];
    if ((flags & TRACE_FRAME_COLUMNS) && trace_column_covers(columns, x, y, width_pixels, height_pixels, line_width))
        hits = 1;
    intensity = trace_intensity(intensity, hits, saturation);
    channelIntensity[idx] = intensity;
    accumulator[idx] = 0;
    float4 pixel;
    if (flags & TRACE_FRAME_FROM_ZERO)
        pixel = (float4)(0.0f, 0.0f, 0.0f, 0.0f);
    else if (flags & TRACE_FRAME_FROM_PRODUCT)
        pixel = vload4(idx, bufferImage) * 0.0f;
    else
        pixel = vload4(idx, bufferImage);
    pixel = trace_blend(pixel, intensity, cmap, r, g, b);
    if (!(flags & TRACE_FRAME_LAST) || (flags & TRACE_FRAME_KEEP_FLOATS))
        vstore4(pixel, idx, bufferImage);
    if (flags & TRACE_FRAME_LAST)
        vstore4(frame_bytes(pixel), idx, bufferImage_U8);
}

// Rows [first, end) of column x kept as 2 × W ints (note_rows): `whole` takes every row.
int2 rows_of(__global const int* rows, int x, int W, int H, bool whole) {
    if (whole)
        return (int2)(0, H);
    return (int2)(max(H - rows[W + x], 0), min(rows[x], H));
}

void keep_rows(__global int* rows, int x, int W, int H, int2 kept) {
    bool none = kept.x >= kept.y;
    rows[x] = none ? 0 : kept.y;
    rows[W + x] = none ? 0 : H - kept.x;
}

// The smallest run of rows holding both (either may be empty).
int2 rows_around(int2 a, int2 b) {
    if (a.x >= a.y)
        return b;
    if (b.x >= b.y)
        return a;
    return (int2)(min(a.x, b.x), max(a.y, b.y));
}

bool rows_hold(int2 rows, int y) {
    return y >= rows.x && y < rows.y;
}

// Rows of a column kept as up to TRACE_ROW_RUNS runs [first, end) (the traces of a frame lie
// apart): run k of column x at 2 × (TRACE_ROW_RUNS × x + k) in a buffer of 2 × TRACE_ROW_RUNS ×
// W ints, (0, 0) when empty.
#define TRACE_ROW_RUNS 4
typedef struct {
    int2 run[TRACE_ROW_RUNS];
} row_runs;

row_runs runs_of(__global const int* runs, int x, int H, bool whole) {
    row_runs out;
    for (int k = 0; k < TRACE_ROW_RUNS; ++k) {
        int at = 2 * (TRACE_ROW_RUNS * x + k);
        out.run[k] = whole ? (k == 0 ? (int2)(0, H) : (int2)(0, 0))
                           : (int2)(clamp(runs[at], 0, H), clamp(runs[at + 1], 0, H));
    }
    return out;
}

void keep_runs(__global int* runs, int x, row_runs kept) {
    for (int k = 0; k < TRACE_ROW_RUNS; ++k) {
        int at = 2 * (TRACE_ROW_RUNS * x + k);
        bool none = kept.run[k].x >= kept.run[k].y;
        runs[at] = none ? 0 : kept.run[k].x;
        runs[at + 1] = none ? 0 : kept.run[k].y;
    }
}

row_runs runs_single(int2 rows) {
    row_runs out;
    for (int k = 0; k < TRACE_ROW_RUNS; ++k)
        out.run[k] = k == 0 ? rows : (int2)(0, 0);
    return out;
}

// The runs with `rows` added: joined with the runs it meets or touches, else in a free place,
// else joined with the nearest run (the runs then hold more rows than they need to).
row_runs runs_with(row_runs set, int2 rows) {
    if (rows.x >= rows.y)
        return set;
    for (int k = 0; k < TRACE_ROW_RUNS; ++k)
        if (set.run[k].x < set.run[k].y && set.run[k].x <= rows.y && rows.x <= set.run[k].y) {
            rows = rows_around(rows, set.run[k]);
            set.run[k] = (int2)(0, 0);
        }
    int nearest = 0, gap = INT_MAX;
    for (int k = 0; k < TRACE_ROW_RUNS; ++k) {
        if (set.run[k].x >= set.run[k].y) {
            set.run[k] = rows;
            return set;
        }
        int apart = max(set.run[k].x - rows.y, rows.x - set.run[k].y);
        if (apart < gap) {
            gap = apart;
            nearest = k;
        }
    }
    set.run[nearest] = rows_around(set.run[nearest], rows);
    return set;
}

bool runs_hold(row_runs set, int y) {
    bool held = false;
    for (int k = 0; k < TRACE_ROW_RUNS; ++k)
        held |= rows_hold(set.run[k], y);
    return held;
}

int2 runs_around(row_runs set) {
    int2 all = (int2)(0, 0);
    for (int k = 0; k < TRACE_ROW_RUNS; ++k)
        all = rows_around(all, set.run[k]);
    return all;
}

#define TRACE_ROWS_FIRST 1
#define TRACE_ROWS_LAST 2
#define TRACE_ROWS_CHANNEL_WHOLE 4
#define TRACE_ROWS_FRAME_WHOLE 8
#define TRACE_ROWS_IMAGE_WHOLE 16
#define TRACE_ROWS_FADE_TO_ZERO 32

// traceIntoFrame for a buffer drawn by the traceColumns kernels, one item per pixel column
// x, visiting only the rows where something may change: those of the column extremes near
// x and the rows noted by the segments (`hitRows`, cleared here for the next buffer), and the
// rows where the channel may hold light (`channelRows`). Outside them the channel is +0 and
// stays so, and adding it leaves the frame as it is (the paint path sends only buffers of
// finite colours, a finite saturation and persistence of sign +, and channels in 0 ... 1
// here). The float frame is 0 outside the runs of `frameRows` (alpha aside): the first buffer
// of a frame writes its rows from 0 and sets the rest of the frame's former rows to
// (0, 0, 0, 1); the last writes the 8-bit image over the frame's rows and those where the
// image may show something else than (0, 0, 0, 255) (the runs of `imageRows`), and leaves the
// float frame of its own rows as it was (its values are then of no further use). With TRACE_ROWS_FADE_TO_ZERO (persistence
// 0) the channel's light is kept as the rows hit now, else as all rows visited.
__kernel void traceRowsIntoFrame(__global int* accumulator, __global const int* columns, __global int* hitRows,
                                 __global float* channelIntensity, __global int* channelRows,
                                 __global float* bufferImage, __global int* frameRows, __global uchar* bufferImage_U8,
                                 __global int* imageRows, __global const double* cmap, int width_pixels,
                                 int height_pixels, int line_width, float persistence, double saturation, float r,
                                 float g, float b, int flags) {
    int x = get_global_id(0);
    int W = width_pixels, H = height_pixels;
    if (x >= W)
        return;
    int reach = min(line_width - 1, W + H);
    int2 hit = rows_of(hitRows, x, W, H, false);
    hitRows[x] = 0;
    hitRows[W + x] = 0;
    for (int c = max(x - reach, 1); c <= min(x + reach, W - 1); ++c) {
        int top = columns[TRACE_COLUMN_TOPS * W + c];
        if (top > 0)
            hit = rows_around(hit, (int2)(max(H - columns[TRACE_COLUMN_BOTTOMS * W + c] - reach, 0),
                                          min(top + reach, H)));
    }
    int2 visited = rows_around(hit, rows_of(channelRows, x, W, H, flags & TRACE_ROWS_CHANNEL_WHOLE));
    keep_rows(channelRows, x, W, H, (flags & TRACE_ROWS_FADE_TO_ZERO) ? hit : visited);
    bool first = flags & TRACE_ROWS_FIRST, last = flags & TRACE_ROWS_LAST;
    row_runs former = runs_of(frameRows, x, H, flags & TRACE_ROWS_FRAME_WHOLE);
    row_runs frame = first ? runs_single(visited) : runs_with(former, visited);
    keep_runs(frameRows, x, frame);
    row_runs shown = runs_of(imageRows, x, H, flags & TRACE_ROWS_IMAGE_WHOLE);
    if (last)
        keep_runs(imageRows, x, frame);
    int2 rows = visited;
    if (first)
        rows = rows_around(rows, runs_around(former));
    if (last)
        rows = rows_around(rows, rows_around(runs_around(frame), runs_around(shown)));
    for (int y = rows.x; y < rows.y; ++y) {
        int idx = x + y * W;
        float4 pixel;
        if (rows_hold(visited, y)) {
            int hits = accumulator[idx];
            if (trace_column_covers(columns, x, y, W, H, line_width))
                hits = 1;
            float intensity = trace_intensity(channelIntensity[idx] * persistence, hits, saturation);
            channelIntensity[idx] = intensity;
            accumulator[idx] = 0;
            pixel = trace_blend(first ? (float4)(0.0f, 0.0f, 0.0f, 0.0f) : vload4(idx, bufferImage), intensity, cmap,
                                r, g, b);
            if (!last)
                vstore4(pixel, idx, bufferImage);
        } else if (first && runs_hold(former, y)) {
            pixel = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
            vstore4(pixel, idx, bufferImage);
        } else if (!last) {
            continue;
        } else if (runs_hold(frame, y)) {
            pixel = vload4(idx, bufferImage);
            pixel.w = 1.0f;
        } else if (runs_hold(shown, y)) {
            pixel = (float4)(0.0f, 0.0f, 0.0f, 1.0f);
        } else {
            // Between the runs: the image holds the background there already.
            continue;
        }
        if (last)
            vstore4(frame_bytes(pixel), idx, bufferImage_U8);
    }
}

// One item per sample: a diamond of |u| + |v| <= marker_size - 1, counted atomically;
// column 0 and row 0 are never marked.
__kernel void dataToImage_marker(__global const float* bufferData, __global int* accumulator, long sampleCount,
                                 int width_pixels, int height_pixels, int offset_x, int offset_y, float increment_x,
                                 float increment_y, int sampleStride, int marker_size) {
    int idx = get_global_id(0);
    if (idx >= (int)sampleCount)
        return;
    if (!isfinite(bufferData[idx * sampleStride]))
        return;
    int x = trace_x(idx, sampleStride, increment_x, offset_x);
    int y = trace_y(bufferData, idx, sampleStride, increment_y, offset_y);
    int pixels = width_pixels * height_pixels;
    for (int u = 1 - marker_size; u <= marker_size - 1; ++u) {
        // abs() of an int is unsigned in OpenCL C: the reach is kept signed.
        int reach = marker_size - 1 - (u < 0 ? -u : u);
        for (int v = -reach; v <= reach; ++v) {
            int px = x + u;
            int py = y + v;
            if (px > 0 && px < width_pixels && py > 0 && py < height_pixels) {
                int index = px + py * width_pixels;
                if (index < pixels)
                    atomic_add(&accumulator[index], 1);
            }
        }
    }
}

// Float frame to 8-bit RGBA, rounded half away from zero; values outside 0 ... 1 saturate.
__kernel void convertToU8(__global float* bufferImage, __global uchar* bufferImage_U8, int size, int texture_width) {
    int idx = get_global_id(0);
    if (idx >= size)
        return;
    int row = 4 * texture_width;
    int target = row > 0 ? idx % row + (idx / row) * row : idx;
    bufferImage_U8[target] = convert_uchar_sat(round(bufferImage[idx] * 255.0f));
}

// The launch covers exactly the texture; the image format converts to 8 bits.
__kernel void convertToU8_d3d11_sharing(__global float* bufferImage, write_only image2d_t bufferImage_U8, int size,
                                        int texture_width) {
    int x = get_global_id(0);
    int y = get_global_id(1);
    int p = 4 * (x + y * texture_width);
    write_imagef(bufferImage_U8, (int2)(x, y),
                 (float4)(bufferImage[p], bufferImage[p + 1], bufferImage[p + 2], bufferImage[p + 3]));
}
)CLC";

constexpr const char* opencl_text_2d = R"CLC(#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#pragma OPENCL FP_CONTRACT OFF

// The sample shown at texel (x, y) for the orientation; strides in samples:
//   0 (and any other value): sampleStride × x + lineStride × y
//   1: lineStride × (W − x − 1) + sampleStride × y
//   2: sampleStride × (W − x − 1) + lineStride × (H − y − 1)
//   3: lineStride × x + sampleStride × (H − y − 1)
// Chosen by selection, not by branches, so that a device that runs work items side by side
// can do so here.
int sample_of_texel(int x, int y, int rot, int lineStride, int sampleStride, int W, int H) {
    int across = rot == 1 || rot == 2 ? W - x - 1 : x;
    int down = rot == 2 || rot == 3 ? H - y - 1 : y;
    bool turned = rot == 1 || rot == 3;
    return turned ? lineStride * across + sampleStride * down : sampleStride * across + lineStride * down;
}

// The colour-map entry of a sample: the colour limits mapped onto 0 ... 255, clamped. A NaN
// (a NaN sample, or a sample at equal limits) takes the last entry, as anything at or above
// the maximum does.
int colour_entry_of(float v, double clim_min, double clim_max) {
    double t = ((double)v - clim_min) / (clim_max - clim_min);
    if (!(t < 1.0))
        t = 1.0;
    if (t < 0.0)
        t = 0.0;
    return (int)(uchar)(int)(255.0 * t);
}

__kernel void dataTo2DImage(__global const float* bufferData, __global uchar* bufferImage, long lineCount,
                            long samplesPerLine, long lineStride, long sampleStride, double clim_min,
                            double clim_max, int rot, __global const double* cmap, int texture_width,
                            int texture_height) {
    int idx = get_global_id(0);
    if (idx >= (int)lineCount * (int)samplesPerLine)
        return;
    int x = idx % texture_width;
    int y = idx / texture_width;
    int d = sample_of_texel(x, y, rot, (int)lineStride, (int)sampleStride, texture_width, texture_height);
    int k = colour_entry_of(bufferData[d], clim_min, clim_max);
    int p = 4 * (x + y * texture_width);
    bufferImage[p + 0] = (uchar)(int)(255.0 * cmap[3 * k + 0]);
    bufferImage[p + 1] = (uchar)(int)(255.0 * cmap[3 * k + 1]);
    bufferImage[p + 2] = (uchar)(int)(255.0 * cmap[3 * k + 2]);
    bufferImage[p + 3] = 255;
}

// dataTo2DImage reading the samples in their own type, each converted to float once, over
// the texture as a two-dimensional range, its colours taken from the colour map's entries as
// bytes (`colours`: entry k's red, green, blue and 255, each byte the integer part of 255
// times the component, made once per colour map): no conversion pass, no float copy of the
// image, one table read per texel.
#define IMAGE_FILL_OF_TYPE(name, T)                                                                          \
    __kernel void name(__global const T* bufferData, __global uint* bufferImage, long lineCount,             \
                       long samplesPerLine, long lineStride, long sampleStride, double clim_min,              \
                       double clim_max, int rot, __global const uint* colours, int texture_width,            \
                       int texture_height) {                                                                  \
        int x = get_global_id(0);                                                                             \
        int y = get_global_id(1);                                                                             \
        if (x >= texture_width || y >= texture_height ||                                                      \
            x + y * texture_width >= (int)lineCount * (int)samplesPerLine)                                    \
            return;                                                                                           \
        int d = sample_of_texel(x, y, rot, (int)lineStride, (int)sampleStride, texture_width, texture_height); \
        bufferImage[x + y * texture_width] = colours[colour_entry_of((float)bufferData[d], clim_min, clim_max)]; \
    }

IMAGE_FILL_OF_TYPE(U8to2DImage, uchar)
IMAGE_FILL_OF_TYPE(U16to2DImage, ushort)
IMAGE_FILL_OF_TYPE(U32to2DImage, uint)
IMAGE_FILL_OF_TYPE(U64to2DImage, ulong)
IMAGE_FILL_OF_TYPE(S8to2DImage, char)
IMAGE_FILL_OF_TYPE(S16to2DImage, short)
IMAGE_FILL_OF_TYPE(S32to2DImage, int)
IMAGE_FILL_OF_TYPE(S64to2DImage, long)
IMAGE_FILL_OF_TYPE(floatto2DImage, float)
IMAGE_FILL_OF_TYPE(doubleto2DImage, double)

// The fill of 8- and 16-bit samples through the colour of every sample value (`valueColours`,
// the value plus `BIAS` its index: the bytes the fills above give it, made on the host with
// their arithmetic for the colour map and limits), each item 16 texels of one row from texel
// (16 × get_global_id(0), get_global_id(1)); lines of contiguous samples in orientation 0 are
// read and written 16 at a time.
#define IMAGE_TABLE_FILL_OF_TYPE(name, T, T16, BIAS)                                                              \
    __kernel void name(__global const T* bufferData, __global uint* bufferImage, long lineCount,                 \
                       long samplesPerLine, long lineStride, long sampleStride, int rot,                         \
                       __global const uint* valueColours, int texture_width, int texture_height) {               \
        int x0 = get_global_id(0) * 16, y = get_global_id(1);                                                    \
        int W = texture_width, H = texture_height, texels = (int)lineCount * (int)samplesPerLine;                \
        if (y >= H || x0 >= W)                                                                                   \
            return;                                                                                              \
        if (rot == 0 && sampleStride == 1 && x0 + 16 <= W && x0 + 15 + y * W < texels) {                        \
            int16 k = convert_int16(vload16(0, bufferData + (int)lineStride * y + x0)) + BIAS;                   \
            uint16 c = (uint16)(valueColours[k.s0], valueColours[k.s1], valueColours[k.s2], valueColours[k.s3],   \
                                valueColours[k.s4], valueColours[k.s5], valueColours[k.s6], valueColours[k.s7],   \
                                valueColours[k.s8], valueColours[k.s9], valueColours[k.sa], valueColours[k.sb],   \
                                valueColours[k.sc], valueColours[k.sd], valueColours[k.se], valueColours[k.sf]);  \
            vstore16(c, 0, bufferImage + x0 + y * W);                                                            \
            return;                                                                                              \
        }                                                                                                        \
        for (int x = x0; x < min(x0 + 16, W) && x + y * W < texels; ++x) {                                       \
            int d = sample_of_texel(x, y, rot, (int)lineStride, (int)sampleStride, W, H);                        \
            bufferImage[x + y * W] = valueColours[(int)bufferData[d] + BIAS];                                    \
        }                                                                                                        \
    }

IMAGE_TABLE_FILL_OF_TYPE(U8tableTo2DImage, uchar, uchar16, 0)
IMAGE_TABLE_FILL_OF_TYPE(U16tableTo2DImage, ushort, ushort16, 0)
IMAGE_TABLE_FILL_OF_TYPE(S8tableTo2DImage, char, char16, 128)
IMAGE_TABLE_FILL_OF_TYPE(S16tableTo2DImage, short, short16, 32768)

// The launch covers exactly the texture.
__kernel void dataTo2DImage_d3d11_sharing(__global const float* bufferData, write_only image2d_t bufferImage,
                                          long lineCount, long samplesPerLine, long lineStride, long sampleStride,
                                          double clim_min, double clim_max, int rot, __global const double* cmap,
                                          int texture_width, int texture_height) {
    int x = get_global_id(0);
    int y = get_global_id(1);
    int d = sample_of_texel(x, y, rot, (int)lineStride, (int)sampleStride, texture_width, texture_height);
    int k = colour_entry_of(bufferData[d], clim_min, clim_max);
    write_imagef(bufferImage, (int2)(x, y),
                 (float4)((float)cmap[3 * k + 0], (float)cmap[3 * k + 1], (float)cmap[3 * k + 2], 1.0f));
}
)CLC";

} // namespace

// The pointer leads to a string literal, so it stays valid for the whole run, is not to be freed,
// and ends with a zero byte, which lets it be handed on without a length. Being a constant, it can
// also be used while other global objects are still being constructed.
const char* opencl_program_text_main() {
    return opencl_text_main;
}

// The same holds here as for the main program's text: a constant pointer to a literal that nobody
// owns.
const char* opencl_program_text_2d() {
    return opencl_text_2d;
}

// These strings are copies made when the program's globals are constructed. Code that runs during
// the construction of globals in another source file may come before that and must call the
// functions above instead. The strings can be written to, and a change to them does not show in
// what the functions return.
std::string kernel_source_main = opencl_text_main;
std::string kernel_source_2d = opencl_text_2d;
