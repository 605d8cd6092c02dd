// The OpenCL back end's paint path: the uploads, the kernel sequences of one 1-D buffer and
// of the 2-D image, the read-backs of the finished images one update late, and the
// textures they go to.
//
// Three in-order queues, tied by three events: an upload (host to device) waits for the
// previous conversion to have read inputBuffer (eventConverted) and sets eventWritten; the
// conversion (processing) waits for it; the last kernel of a paint sets eventPainted, which
// the read-back (device to host) and the paint's completion callback wait for. The data
// address of a buffer is in the paint queue from before its upload is enqueued until that
// callback has run.
#include "display/backends/display_engine_cl.h"

#include "display/backends/sample_extent.h"
#include "display/backends/trace_placement.h"

#include "display/display_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr const char* cl_paint_invalid_type = "ID{}. Error in {} : invalid buffer data type.";
// One colour table on the device: 256 entries of red, green and blue doubles.
constexpr size_t cl_paint_table_bytes = sizeof(double) * 256 * 3;

// The kernel argument of a value, of a memory object, or a null memory object.
template <typename T> opencl_config::kernel_arg cl_paint_value(const T& value) {
    return {sizeof(T), &value};
}
opencl_config::kernel_arg cl_paint_memory(ocl::opencl_buffer& buffer) {
    return {sizeof(ocl::mem_handle), buffer.handle()};
}
opencl_config::kernel_arg cl_paint_memory_or_null(ocl::opencl_buffer* buffer) {
    return buffer ? cl_paint_memory(*buffer) : opencl_config::kernel_arg{sizeof(ocl::mem_handle), nullptr};
}

// The converter kernel of a data type; fails for a type outside the ten.
cl_kernel cl_paint_converter(bufferDataType type) {
    const int code = int(type);
    if (code < 0 || code > 9)
        log_and_throw("Error  - renderDataOpenCL() failed indicating invalid data type.");
    return cl_kernel(code);
}

// The pixel pass's flags (traceIntoFrame).
constexpr int32_t cl_paint_frame_persistence = 1;
constexpr int32_t cl_paint_frame_columns = 2;
constexpr int32_t cl_paint_frame_from_zero = 4;
constexpr int32_t cl_paint_frame_from_product = 8;
constexpr int32_t cl_paint_frame_last = 16;
constexpr int32_t cl_paint_frame_keep_floats = 32;

// The pixel pass by rows' flags (traceRowsIntoFrame).
constexpr int32_t cl_paint_rows_first = 1;
constexpr int32_t cl_paint_rows_last = 2;
constexpr int32_t cl_paint_rows_channel_whole = 4;
constexpr int32_t cl_paint_rows_frame_whole = 8;
constexpr int32_t cl_paint_rows_image_whole = 16;
constexpr int32_t cl_paint_rows_fade_to_zero = 32;
// The runs of rows the frame and the image keep per column (TRACE_ROW_RUNS).
constexpr size_t cl_paint_row_runs = 4;

// A finite value of sign +: a channel's brightness stays within 0 ... 1 under it, and +0 stays +0.
bool cl_paint_unsigned_finite(double v) {
    return std::isfinite(v) && !std::signbit(v);
}

// (int)round(p) for |p| < 2^30, as the kernels' round_to_int.
int32_t cl_paint_round(float p) {
    const int32_t whole = int32_t(p);
    const float rest = p - float(whole);
    return whole + (rest >= 0.5f ? 1 : 0) - (rest <= -0.5f ? 1 : 0);
}

// Positions beyond this are rounded otherwise by the kernels, and sums with them may overflow.
constexpr float cl_paint_position_limit = 1073741824.0f;

// Whether the columns of the trace, as the kernels compute them, never decrease from sample
// to sample and stay within ±2^31 (the line pass by columns searches them).
bool cl_paint_columns_in_order(int64_t count, int32_t stride, float increment_x, int32_t offset_x) {
    if (count < 1 || count > INT32_MAX || stride <= 0 || !std::isfinite(increment_x) || increment_x < 0.0f)
        return false;
    const float last = float(int32_t(count - 1)) * float(stride) * increment_x;
    return std::fabs(last) < cl_paint_position_limit && std::abs(int64_t(offset_x)) < int64_t(cl_paint_position_limit);
}

// How many segments from the first on the line pass by columns takes one by one because they
// may start left of column 0: those up to the first sample on column 0 or right of it, the
// host's search of the kernels' arithmetic, and a margin (the kernel looks again).
int32_t cl_paint_left_segments(int64_t count, int32_t stride, float increment_x, int32_t offset_x) {
    int32_t lo = 0, hi = int32_t(count);
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (cl_paint_round(float(mid) * float(stride) * increment_x) + offset_x >= 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return std::clamp<int32_t>(lo + 64, 0, std::max<int32_t>(int32_t(count) - 1, 0));
}

// What the completion callback of one paint removes.
struct cl_paint_done {
    paint_queue* queue;
    const void* address;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Kernel launches and buffers.

void opencl_config::run(cl_kernel which, std::initializer_list<kernel_arg> args, size_t global_x, size_t global_y,
                        ocl::opencl_event* wait, ocl::opencl_event* produced) {
    run_args(which, std::span<const kernel_arg>(args.begin(), args.size()), global_x, global_y, wait, produced);
}

void opencl_config::run_args(cl_kernel which, std::span<const kernel_arg> args, size_t global_x, size_t global_y,
                             ocl::opencl_event* wait, ocl::opencl_event* produced) {
    if (global_x == 0)
        return;
    const ocl::kernel_handle handle = kernel(which);
    ocl::uint_t index = 0;
    for (const kernel_arg& arg : args)
        ocl::set_kernel_arg(handle, index++, arg.size, arg.value);
    const size_t global[2] = {global_x, global_y};
    ocl::enqueue_kernel(handle, clQueue_processing, global_y ? 2 : 1, global, wait, produced);
}

bool opencl_config::fit(ocl::opencl_buffer& buffer, size_t bytes, bool zeroed) {
    if (buffer.get() && buffer.size() == bytes)
        return false;
    buffer.allocate(context, std::max<size_t>(bytes, 1));
    if (zeroed) {
        // A new buffer's contents are undefined, and 0 × NaN is no zero: the fill copies
        // zeros, in order with the kernels that use the buffer.
        if (zeros.size() < bytes) {
            if (!zeros.empty())
                ocl::check(ocl::api().clFinish ? ocl::api().clFinish(clQueue_processing.get_cl_command_queue())
                                               : ocl::missing_entry,
                           "clFinish(cl_config.clQueue_processing.get_cl_command_queue())");
            zeros.assign(bytes, 0);
        }
        if (bytes)
            ocl::enqueue_write_buffer(buffer, clQueue_processing, false, 0, bytes, zeros.data(), 0, nullptr, nullptr);
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// The 1-D kernel sequence.

void opencl_config::renderDataOpenCL(int32_t w, int32_t h, DisplayConfig_1d c, paintBuffer_1d b, bool isFirst,
                                     bool isLast, ocl::opencl_buffer* colormap) {
    const int32_t pixels = w * h;
    const size_t n = size_t(pixels);
    const int32_t elements = int32_t(trace_elements_read(b));
    // (1) Sizes; the accumulator and the float frame start at 0 when they are new.
    if (fit(accumulator, n * 4, true))
        accumulatorClean = true;
    if (fit(bufferImage, n * 16, true)) {
        frameMayHoldNonFinite = false;
        frameRowsWhole = true;
    }
    if (w != rowsWidth || h != rowsHeight) {
        // The rows kept were counted for another size.
        frameRowsWhole = imageRowsWhole = true;
        for (intensity_channel& channel : channels)
            channel.rowsWhole = true;
        rowsWidth = w;
        rowsHeight = h;
    }
    // (2) The hit counts of this trace: the previous trace's pixel pass cleared them, unless
    // its paint failed before that.
    const int32_t zero = 0;
    if (!accumulatorClean)
        run(cl_kernel::scalarMultiply_int, {cl_paint_memory(accumulator), cl_paint_value(pixels), cl_paint_value(zero)},
            n, 0, nullptr, nullptr);
    accumulatorClean = false;
    // (3) The first buffer marks every channel as not yet painted; its pixel pass clears the
    // frame.
    if (isFirst) {
        // Ids left over from a frame that failed half-way are not carried into this one.
        pendingIds.clear();
        for (const intensity_channel& channel : channels)
            pendingIds.push_back(channel.bufferID);
    }
    // (4) This id is painted.
    if (const auto it = std::find(pendingIds.begin(), pendingIds.end(), b.bufferID); it != pendingIds.end())
        pendingIds.erase(it);
    // (5) Its channel, new or re-created at 0 when the image size changed.
    auto channel = std::find_if(channels.begin(), channels.end(),
                                [&](const intensity_channel& ch) { return ch.bufferID == b.bufferID; });
    if (channel == channels.end()) {
        channel = channels.emplace(channels.end());
        channel->bufferID = b.bufferID;
    }
    if (fit(channel->buffer, n * 4, true)) {
        channel->rowsWhole = false;
        channel->unitRange = true;
    }
    // (8) One sample is one marker.
    if (b.sampleCount == 1)
        b.plotStyle = plot_style::markers;
    // (9) Where the trace lands.
    const trace_offsets placed = trace_offsets_of(b, c, w, h);
    const bool markers = b.plotStyle != plot_style::lines, lines = b.plotStyle != plot_style::markers;
    if (!std::isfinite(b.red) || !std::isfinite(b.green) || !std::isfinite(b.blue))
        frameMayHoldNonFinite = true;
    const bool shared = image1d.d3d11_shared();
    const bool bounded = cl_paint_unsigned_finite(b.saturation) && cl_paint_unsigned_finite(c.persistence);
    // Lines alone, whose columns never decrease along the trace, into a frame and a channel
    // that hold only what such buffers give: drawn by column and merged by rows.
    if (linesByColumns && lines && !markers && !shared && !frameMayHoldNonFinite && bounded && channel->unitRange &&
        cl_paint_columns_in_order(b.sampleCount, b.sampleStride, placed.increment_x, placed.offset_x)) {
        render_by_rows(w, h, c, b, placed, *channel, isFirst, isLast, colormap);
    } else {
        // Every row may change, from the first kernel on (a pass that fails half-way leaves
        // them so), and the channel is within 0 ... 1 again only once the pass is done.
        const bool unit_range =
            bounded && (channel->unitRange || (c.persistence == 0.0f && !std::signbit(c.persistence)));
        channel->rowsWhole = true;
        channel->unitRange = false;
        frameRowsWhole = true;
        if (isLast)
            imageRowsWhole = true;
        render_by_pixels(w, h, c, b, placed, *channel, isFirst, isLast, colormap, elements);
        channel->unitRange = unit_range;
    }
    accumulatorClean = true;
    if (isLast) {
        // (13) The channels of ids not painted in this frame go.
        for (const uint8_t id : pendingIds)
            channels.remove_if([id](const intensity_channel& ch) { return ch.bufferID == id; });
        pendingIds.clear();
    }
    // (14)
    ocl::flush(clQueue_processing);
}

void opencl_config::render_by_rows(int32_t w, int32_t h, const DisplayConfig_1d& c, const paintBuffer_1d& b,
                                   const trace_offsets& placed, intensity_channel& channel, bool isFirst, bool isLast,
                                   ocl::opencl_buffer* colormap) {
    const size_t row_bytes = size_t(w) * 2 * 4, run_bytes = row_bytes * cl_paint_row_runs;
    fit(columns, size_t(w) * 3 * 4, false);
    fit(hitRows, row_bytes, true);
    if (fit(frameRows, run_bytes, true))
        frameRowsWhole = true;
    if (fit(imageRows, run_bytes, true))
        imageRowsWhole = true;
    fit(channel.rows, row_bytes, true);
    // (7, 10) The lines, by pixel column, from the samples as uploaded: the next upload waits
    // for this.
    const int64_t count = b.sampleCount;
    const int32_t left = cl_paint_left_segments(count, b.sampleStride, placed.increment_x, placed.offset_x);
    const cl_kernel columns_kernel = cl_kernel(int(cl_kernel::U8traceColumns) + int(cl_paint_converter(b.dataType)));
    run(columns_kernel,
        {cl_paint_memory(inputBuffer), cl_paint_memory(accumulator), cl_paint_value(count), cl_paint_value(w),
         cl_paint_value(h), cl_paint_value(placed.offset_x), cl_paint_value(placed.offset_y),
         cl_paint_value(placed.increment_x), cl_paint_value(placed.increment_y), cl_paint_value(b.sampleStride),
         cl_paint_value(lineWidth), cl_paint_memory(columns), cl_paint_memory(hitRows), cl_paint_value(left)},
        size_t(w) + 1 + size_t(left), 0, &eventWritten, &eventConverted);
    // (6, 10 - 12) The pixel pass over the rows that may change.
    int32_t flags = 0;
    if (isFirst)
        flags |= cl_paint_rows_first;
    if (isLast)
        flags |= cl_paint_rows_last;
    if (channel.rowsWhole)
        flags |= cl_paint_rows_channel_whole;
    if (frameRowsWhole)
        flags |= cl_paint_rows_frame_whole;
    if (imageRowsWhole)
        flags |= cl_paint_rows_image_whole;
    if (c.persistence == 0.0f)
        flags |= cl_paint_rows_fade_to_zero;
    run(cl_kernel::traceRowsIntoFrame,
        {cl_paint_memory(accumulator), cl_paint_memory(columns), cl_paint_memory(hitRows),
         cl_paint_memory(channel.buffer), cl_paint_memory(channel.rows), cl_paint_memory(bufferImage),
         cl_paint_memory(frameRows), cl_paint_memory_or_null(isLast ? &image1d : nullptr),
         cl_paint_memory(imageRows), cl_paint_memory_or_null(colormap), cl_paint_value(w), cl_paint_value(h),
         cl_paint_value(lineWidth), cl_paint_value(c.persistence), cl_paint_value(b.saturation), cl_paint_value(b.red),
         cl_paint_value(b.green), cl_paint_value(b.blue), cl_paint_value(flags)},
        size_t(w), 0, nullptr, &eventPainted);
    channel.rowsWhole = false;
    frameRowsWhole = false;
    if (isLast)
        imageRowsWhole = false;
}

void opencl_config::render_by_pixels(int32_t w, int32_t h, const DisplayConfig_1d& c, const paintBuffer_1d& b,
                                     const trace_offsets& placed, intensity_channel& channel, bool isFirst,
                                     bool isLast, ocl::opencl_buffer* colormap, int32_t elements) {
    const int32_t pixels = w * h;
    const size_t n = size_t(pixels);
    const int32_t zero = 0;
    fit(sampleBuffer, size_t(elements) * 4, false);
    // (7) The samples to float, once uploaded; the next upload waits for this.
    run(cl_paint_converter(b.dataType),
        {cl_paint_memory(sampleBuffer), cl_paint_memory(inputBuffer), cl_paint_value(elements)}, size_t(elements), 0,
        &eventWritten, &eventConverted);
    const int32_t offset_x = placed.offset_x, offset_y = placed.offset_y;
    const float increment_x = placed.increment_x, increment_y = placed.increment_y;
    const int64_t count = b.sampleCount;
    const bool markers = b.plotStyle != plot_style::lines, lines = b.plotStyle != plot_style::markers;
    auto trace_args = [&](const int32_t& size) {
        return std::vector<kernel_arg>{cl_paint_memory(sampleBuffer),
                                       cl_paint_memory(accumulator),
                                       cl_paint_value(count),
                                       cl_paint_value(w),
                                       cl_paint_value(h),
                                       cl_paint_value(offset_x),
                                       cl_paint_value(offset_y),
                                       cl_paint_value(increment_x),
                                       cl_paint_value(increment_y),
                                       cl_paint_value(b.sampleStride),
                                       cl_paint_value(size)};
    };
    // (6, 10) Persistence, markers, then lines, each pass followed by the channel update; the
    // counts are not cleared between the passes. The last update is the pixel pass's.
    bool faded = false;
    if (markers) {
        const int32_t& size = markerSize;
        run_args(cl_kernel::dataToImage_marker, trace_args(size), size_t(count), 0, nullptr, nullptr);
        if (lines) {
            // Both passes: the markers' hits enter the channel before the lines overwrite them.
            run(cl_kernel::scalarMultiply_float,
                {cl_paint_memory(channel.buffer), cl_paint_value(pixels), cl_paint_value(c.persistence)}, n, 0,
                nullptr, nullptr);
            run(cl_kernel::updateIntensityChannel,
                {cl_paint_memory(channel.buffer), cl_paint_memory(accumulator), cl_paint_value(w), cl_paint_value(h),
                 cl_paint_value(b.saturation)},
                n, 0, nullptr, nullptr);
            faded = true;
        }
    }
    if (lines) {
        const int32_t column_values = w * 3;
        fit(columns, size_t(column_values) * 4, false);
        run(cl_kernel::scalarMultiply_int,
            {cl_paint_memory(columns), cl_paint_value(column_values), cl_paint_value(zero)}, size_t(column_values), 0,
            nullptr, nullptr);
        // Only floats can be no number.
        if (b.dataType == bufferDataType::FLOAT || b.dataType == bufferDataType::DOUBLE)
            run(cl_kernel::markBrokenColumns,
                {cl_paint_memory(sampleBuffer), cl_paint_memory(columns), cl_paint_value(count), cl_paint_value(w),
                 cl_paint_value(offset_x), cl_paint_value(increment_x), cl_paint_value(b.sampleStride)},
                size_t(count), 0, nullptr, nullptr);
        const int32_t& size = lineWidth;
        std::vector<kernel_arg> with_columns = trace_args(size);
        with_columns.push_back(cl_paint_memory(columns));
        run_args(cl_kernel::dataToImage_line_columns, with_columns, size_t(count), 0, nullptr, nullptr);
    }
    // (11, 12) The pixel pass: the channel's persistence and hits, its colour or colour map
    // into the frame and, for the last buffer, the 8-bit image.
    const bool shared = image1d.d3d11_shared();
    int32_t flags = 0;
    if (!faded)
        flags |= cl_paint_frame_persistence;
    if (lines)
        flags |= cl_paint_frame_columns;
    if (isFirst)
        flags |= frameMayHoldNonFinite ? cl_paint_frame_from_product : cl_paint_frame_from_zero;
    const bool writes_bytes = isLast && !shared;
    if (writes_bytes)
        flags |= cl_paint_frame_last | (frameMayHoldNonFinite ? cl_paint_frame_keep_floats : 0);
    run(cl_kernel::traceIntoFrame,
        {cl_paint_memory(accumulator), cl_paint_memory_or_null(lines ? &columns : nullptr),
         cl_paint_memory(channel.buffer), cl_paint_memory(bufferImage),
         cl_paint_memory_or_null(writes_bytes ? &image1d : nullptr), cl_paint_memory_or_null(colormap),
         cl_paint_value(w), cl_paint_value(h), cl_paint_value(lineWidth), cl_paint_value(c.persistence),
         cl_paint_value(b.saturation), cl_paint_value(b.red), cl_paint_value(b.green), cl_paint_value(b.blue),
         cl_paint_value(flags)},
        size_t(w), size_t(h), nullptr, isLast && shared ? nullptr : &eventPainted);
    // (12) The frame into the shared texture.
    if (isLast && shared) {
        const int32_t values = pixels * 4;
        run(cl_kernel::convertToU8_d3d11_sharing,
            {cl_paint_memory(bufferImage), cl_paint_memory(image1d), cl_paint_value(values), cl_paint_value(w)},
            size_t(w), size_t(h), nullptr, &eventPainted);
    }
}

// ---------------------------------------------------------------------------------------
// The 2-D kernel sequence.

void opencl_config::renderDataOpenCL(int32_t tw, int32_t th, DisplayConfig_2d c, paintBuffer_2d p,
                                     ocl::opencl_buffer* colormap, ocl::opencl_buffer* colours,
                                     ocl::opencl_buffer* valueColours) {
    const cl_kernel converter = cl_paint_converter(p.dataType);
    const int64_t lines = p.lineCount, per_line = p.samplesPerLine, line_stride = p.lineStride,
                  sample_stride = p.sampleStride;
    auto args = [&](ocl::opencl_buffer& samples, ocl::opencl_buffer* table) {
        return std::vector<kernel_arg>{cl_paint_memory(samples),
                                       cl_paint_memory(image2d),
                                       cl_paint_value(lines),
                                       cl_paint_value(per_line),
                                       cl_paint_value(line_stride),
                                       cl_paint_value(sample_stride),
                                       cl_paint_value(c.colormapMinLimit),
                                       cl_paint_value(c.colormapMaxLimit),
                                       cl_paint_value(c.orientation),
                                       cl_paint_memory_or_null(table),
                                       cl_paint_value(tw),
                                       cl_paint_value(th)};
    };
    if (image2d.d3d11_shared()) {
        const int32_t elements = int32_t(image_elements_read(p));
        fit(sampleBuffer, size_t(elements) * 4, false);
        run(converter, {cl_paint_memory(sampleBuffer), cl_paint_memory(inputBuffer), cl_paint_value(elements)},
            size_t(elements), 0, &eventWritten, &eventConverted);
        run_args(cl_kernel::dataTo2DImage_d3d11_sharing, args(sampleBuffer, colormap), size_t(tw), size_t(th), nullptr,
                 &eventPainted);
    } else if (tw > 0 && th > 0) {
        // The fill reads the samples in their own type, so its end is also the end of the
        // input's use; a launch that does nothing marks the end of the paint. With unified
        // memory the samples are the caller's own, and the image may have been shown until now.
        ocl::opencl_event* ready = unifiedMemory ? &eventUnmapped : &eventWritten;
        if (valueColours) {
            const int32_t code = int32_t(p.dataType);
            const cl_kernel fill = code == int32_t(bufferDataType::U8)    ? cl_kernel::U8tableTo2DImage
                                   : code == int32_t(bufferDataType::U16) ? cl_kernel::U16tableTo2DImage
                                   : code == int32_t(bufferDataType::S8)  ? cl_kernel::S8tableTo2DImage
                                                                          : cl_kernel::S16tableTo2DImage;
            run(fill,
                {cl_paint_memory(inputBuffer), cl_paint_memory(image2d), cl_paint_value(lines), cl_paint_value(per_line),
                 cl_paint_value(line_stride), cl_paint_value(sample_stride), cl_paint_value(c.orientation),
                 cl_paint_memory(*valueColours), cl_paint_value(tw), cl_paint_value(th)},
                (size_t(tw) + 15) / 16, size_t(th), ready, &eventConverted);
        } else {
            run_args(cl_kernel(int(cl_kernel::U8to2DImage) + int(converter)), args(inputBuffer, colours), size_t(tw),
                     size_t(th), ready, &eventConverted);
        }
        const int32_t none = 0;
        run(cl_kernel::scalarMultiply_int,
            {cl_paint_memory_or_null(nullptr), cl_paint_value(none), cl_paint_value(none)}, 1, 0, nullptr,
            &eventPainted);
    }
    // Submitted now: nothing later in this paint submits the processing queue, and the
    // paint's completion must not wait for the next one.
    ocl::flush(clQueue_processing);
}

ocl::opencl_buffer* opencl_config::value_colours(bufferDataType type, const DisplayConfig_2d& c, const double* cmap) {
    if (!cmap || value_colours::count_of(type) == 0)
        return nullptr;
    const value_colours::key key = value_colours::key_of(type, c);
    if (valueColourMade && *valueColourMade == key && valueColourTable.get())
        return &valueColourTable;
    const std::vector<uint32_t> table = value_colours::table(type, c.colormapMinLimit, c.colormapMaxLimit, cmap);
    // A new buffer each time: a fill still running reads the one it was given.
    valueColourMade.reset();
    valueColourTable.allocate(context, table.size() * 4);
    ocl::enqueue_write_buffer(valueColourTable, clQueue_host_to_device, true, 0, table.size() * 4, table.data(), 0,
                              nullptr, nullptr);
    valueColourMade = key;
    return &valueColourTable;
}

// ---------------------------------------------------------------------------------------
// The empty 1-D display.

void opencl_config::paint_empty(int32_t w, int32_t h) {
    channels.clear();
    pendingIds.clear();
    frameRowsWhole = imageRowsWhole = true;
    const int32_t values = w * h * 4;
    if (fit(bufferImage, size_t(values) * 4, true))
        frameMayHoldNonFinite = false;
    const float nothing = 0.0f;
    run(cl_kernel::scalarMultiply_float,
        {cl_paint_memory(bufferImage), cl_paint_value(values), cl_paint_value(nothing)}, size_t(values), 0, nullptr,
        nullptr);
    if (!image1d.get()) {
        ocl::flush(clQueue_processing);
        return;
    }
    const uint8_t none = 0;
    if (image1d.d3d11_shared())
        run(cl_kernel::scalarMultiply_uint8_d3d11_image,
            {cl_paint_memory(image1d), cl_paint_memory(image1d), cl_paint_value(none)}, size_t(w), size_t(h), nullptr,
            &eventPainted);
    else
        run(cl_kernel::scalarMultiply_uint8, {cl_paint_memory(image1d), cl_paint_value(values), cl_paint_value(none)},
            size_t(values), 0, nullptr, &eventPainted);
    ocl::flush(clQueue_processing);
}

// ---------------------------------------------------------------------------------------
// The engine's paint slots.

void displayEngine_cl::paint_completed(ocl::event_handle, ocl::int_t, void* user_data) {
    auto* done = static_cast<cl_paint_done*>(user_data);
    done->queue->pop(done->address);
    delete done;
}

template <typename Render> void displayEngine_cl::upload_and_render(const void* data, size_t bytes, Render&& render) {
    opencl_config& cl = cl_config;
    // In the queue before the upload is: the caller must not reuse the samples from now on.
    m_paint_queue.push(data);
    try {
        if (cl.unifiedMemory && bytes > 0) {
            // The kernels read the samples where they are (and only read them): the caller
            // keeps them until the paint's completion.
            cl.inputBuffer.allocate(cl.context, bytes, ocl::mem_use_host_ptr | ocl::mem_read_only,
                                    const_cast<void*>(data));
        } else {
            if (cl.inputBuffer.size() < bytes)
                cl.inputBuffer.allocate(cl.context, bytes);
            ocl::enqueue_write_buffer(cl.inputBuffer, cl.clQueue_host_to_device, false, 0, bytes, data, 1,
                                      &cl.eventConverted, &cl.eventWritten);
            ocl::flush(cl.clQueue_host_to_device);
        }
        render();
        auto* done = new cl_paint_done{&m_paint_queue, data};
        const ocl::int_t status =
            ocl::api().clSetEventCallback
                ? ocl::api().clSetEventCallback(cl.eventPainted.get_cl_event(), ocl::complete, paint_completed, done)
                : ocl::missing_entry;
        if (status != ocl::success) {
            delete done;
            ocl::check(status, "clSetEventCallback(event_painted, CL_COMPLETE, paint_completed, this)");
        }
    } catch (...) {
        // Nothing may still read the samples, nor wait on them for ever, once this leaves.
        cl.finish_quietly();
        m_paint_queue.pop(data);
        throw;
    }
}

void displayEngine_cl::load_colormap(colormapId id) {
    if (cl_config.colormaps.count(int32_t(id)))
        return;
    ocl::opencl_buffer& table = cl_config.colormaps[int32_t(id)];
    ocl::opencl_buffer& bytes = cl_config.colormapBytes[int32_t(id)];
    try {
        const double* map = get_colormap(id);
        table.allocate(cl_config.context, cl_paint_table_bytes);
        // Written before this returns: with unified memory no upload of samples follows on
        // that queue for the kernels to wait for.
        ocl::enqueue_write_buffer(table, cl_config.clQueue_host_to_device, true, 0, cl_paint_table_bytes, map, 0,
                                  nullptr, nullptr);
        // The bytes the 2-D fill writes for each entry, as dataTo2DImage computes them (kept on
        // the host for the tables of every value).
        std::array<uint8_t, 4 * std::size_t(256)>& entries = cl_config.colormapByteValues[int32_t(id)];
        for (size_t k = 0; k < 256; ++k) {
            for (size_t c = 0; c < 3; ++c)
                entries[4 * k + c] = uint8_t(int(255.0 * map[3 * k + c]));
            entries[4 * k + 3] = 255;
        }
        bytes.allocate(cl_config.context, entries.size());
        ocl::enqueue_write_buffer(bytes, cl_config.clQueue_host_to_device, true, 0, entries.size(), entries.data(), 0,
                                  nullptr, nullptr);
    } catch (...) {
        cl_config.colormaps.erase(int32_t(id));
        cl_config.colormapBytes.erase(int32_t(id));
        throw;
    }
}

template <size_t Width> void displayEngine_cl::paint_trace_1d(uint8_t index) {
    const paintBuffer_1d& b = data().buffers_1d[index];
    // (a) The buffer's colour table, on the device before its samples' upload.
    ocl::opencl_buffer* colormap = nullptr;
    if (const auto it = data().buffer_colormaps.find(b.bufferID); it != data().buffer_colormaps.end()) {
        load_colormap(colormapId(it->second));
        colormap = &cl_config.colormaps.at(it->second);
    }
    // (b)
    if (b.dataLocation != data_location::host)
        log_and_throw(cl_paint_invalid_type, m_display_id, "paintData_1d");
    if (!b.data)
        log_and_throw("ID{}. Error in {} : buffer without data.", m_display_id, "paintData_1d");
    const int32_t w = view().view_1d.image_width, h = view().view_1d.image_height;
    if (w <= 0 || h <= 0)
        return;
    // The 8-bit conversion writes w × h pixels: an image left smaller (an allocation that
    // failed) is made again first.
    if (!cl_config.image1d.d3d11_shared() && cl_config.image1d.size() != size_t(w) * size_t(h) * 4)
        allocate_texture_1d();
    // (c) Only what the kernels read of the caller's samples goes up; the buffer only grows.
    const size_t bytes = trace_elements_read(b) * Width;
    const bool isLast = index + size_t(1) == data().buffers_1d.size();
    const paintBuffer_1d record = b;
    const DisplayConfig_1d config = view().config_1d;
    upload_and_render(b.data, bytes,
                      [&] { cl_config.renderDataOpenCL(w, h, config, record, index == 0, isLast, colormap); });
}

template <size_t Width> void displayEngine_cl::paint_image_2d() {
    const paintBuffer_2d& p = data().buffers_2d.front();
    if (p.dataLocation != data_location::host)
        log_and_throw(cl_paint_invalid_type, m_display_id, "paintData_2d");
    if (!p.data)
        log_and_throw("ID{}. Error in {} : buffer without data.", m_display_id, "paintData_2d");
    // The kernels read line l, sample s at l × lineStride + s × sampleStride, whatever the
    // strides: an image stored column by column (lines reaching past lineStride) is drawn
    // too, its upload covering the last sample (image_elements_read).
    const size_t bytes = image_elements_read(p) * Width;
    prepare_paint_2d();
    // The colour table is on the device before the fill is enqueued.
    load_colormap(view().config_2d.colormap);
    ocl::opencl_buffer* colormap = &cl_config.colormaps.at(int32_t(view().config_2d.colormap));
    const paintBuffer_2d record = data().buffers_2d.front();
    const DisplayConfig_2d config = view().config_2d;
    const int32_t tw = view().view_2d.image_width, th = view().view_2d.image_height;
    if (!cl_config.image2d.d3d11_shared() && cl_config.image2d.size() != size_t(tw) * size_t(th) * 4)
        allocate_texture_2d();
    ocl::opencl_buffer* colours = &cl_config.colormapBytes.at(int32_t(view().config_2d.colormap));
    ocl::opencl_buffer* values =
        cl_config.image2d.d3d11_shared() ? nullptr
                                         : cl_config.value_colours(record.dataType, config, get_colormap(config.colormap));
    upload_and_render(record.data, bytes,
                      [&] { cl_config.renderDataOpenCL(tw, th, config, record, colormap, colours, values); });
    cl_config.paintedSinceShown = true;
}

void displayEngine_cl::paintData_1d(uint8_t index) {
    prepare_paint_1d();
    if (data().buffers_1d.empty()) {
        const int32_t w = view().view_1d.image_width, h = view().view_1d.image_height;
        if (w > 0 && h > 0)
            cl_config.paint_empty(w, h);
        return;
    }
    switch (sample_width(data().buffers_1d[index].dataType)) {
    case 1: paint_trace_1d<1>(index); break;
    case 2: paint_trace_1d<2>(index); break;
    case 4: paint_trace_1d<4>(index); break;
    case 8: paint_trace_1d<8>(index); break;
    default: log_and_throw(cl_paint_invalid_type, m_display_id, "paintData_1d");
    }
}

void displayEngine_cl::paintData_2d() {
    if (data().buffers_2d.empty())
        return;
    switch (sample_width(data().buffers_2d.front().dataType)) {
    case 1: paint_image_2d<1>(); break;
    case 2: paint_image_2d<2>(); break;
    case 4: paint_image_2d<4>(); break;
    case 8: paint_image_2d<8>(); break;
    default: log_and_throw(cl_paint_invalid_type, m_display_id, "paintData_2d");
    }
}

// ---------------------------------------------------------------------------------------
// Images for the frame.

template <typename Compose>
void displayEngine_cl::update_image(ocl::opencl_buffer& image, ocl::opencl_pinned_buffer& host, Compose&& compose) {
    const bool read_back = image.get() && !image.d3d11_shared() && host.host_pointer();
    if (read_back)
        // The read-back queued by the previous update must have finished writing the host
        // image before the frame reads it.
        ocl::check(ocl::api().clFinish ? ocl::api().clFinish(cl_config.clQueue_device_to_host.get_cl_command_queue())
                                       : ocl::missing_entry,
                   "clFinish(cl_config.clQueue_device_to_host.get_cl_command_queue())");
    m_host_image = read_back ? static_cast<const uint8_t*>(host.host_pointer()) : nullptr;
    compose();
    if (!read_back)
        return;
    // This read-back brings the latest paint for the next update.
    ocl::enqueue_read_buffer(image, cl_config.clQueue_device_to_host, false, 0, std::min(image.size(), host.size()),
                             host.host_pointer(), 1, &cl_config.eventPainted, nullptr);
    ocl::flush(cl_config.clQueue_device_to_host);
}

void displayEngine_cl::update_1d() {
    update_image(cl_config.image1d, cl_config.hostImage1d, [this] { compose_frame_1d(); });
}

void displayEngine_cl::update_2d() {
    opencl_config& cl = cl_config;
    if (!cl.unifiedMemory || !cl.image2d.get() || cl.image2d.d3d11_shared() || !cl.image2dShown.get()) {
        update_image(cl.image2d, cl.hostImage2d, [this] { compose_frame_2d(); });
        return;
    }
    // The image mapped by the previous update: the latest paint then, one update late as the
    // read-back would be.
    ocl::check(ocl::api().clFinish ? ocl::api().clFinish(cl.clQueue_device_to_host.get_cl_command_queue())
                                   : ocl::missing_entry,
               "clFinish(cl_config.clQueue_device_to_host.get_cl_command_queue())");
    m_host_image = static_cast<const uint8_t*>(cl.shownImage2d);
    compose_frame_2d();
    if (!cl.paintedSinceShown)
        return;
    // The paints write the image shown until now, once it is unmapped; the one they wrote
    // is shown by the next update, once the last paint is done.
    cl.unmap_shown_image_2d();
    cl.image2d.swap(cl.image2dShown);
    cl.paintedSinceShown = false;
    cl.map_shown_image_2d(&cl.eventPainted);
}

void opencl_config::map_shown_image_2d(ocl::opencl_event* wait) {
    ocl::event_handle* waited = wait && wait->get_cl_event() ? &wait->get_cl_event() : nullptr;
    ocl::int_t status = ocl::missing_entry;
    void* mapped = ocl::api().clEnqueueMapBuffer
                       ? ocl::api().clEnqueueMapBuffer(clQueue_device_to_host.get_cl_command_queue(),
                                                       image2dShown.get(), ocl::cl_false, ocl::map_read, 0,
                                                       image2dShown.size(), waited ? 1 : 0, waited, nullptr, &status)
                       : nullptr;
    ocl::check(mapped ? status : (status == ocl::success ? ocl::missing_entry : status),
               "clEnqueueMapBuffer(cl_config.clQueue_device_to_host.get_cl_command_queue(), image2dShown, CL_FALSE, "
               "CL_MAP_READ, 0, size, 1, &event_painted, NULL, &status)");
    shownImage2d = mapped;
    ocl::flush(clQueue_device_to_host);
}

void opencl_config::unmap_shown_image_2d() {
    if (!shownImage2d)
        return;
    ocl::event_handle done = nullptr;
    const ocl::int_t status =
        ocl::api().clEnqueueUnmapMemObject
            ? ocl::api().clEnqueueUnmapMemObject(clQueue_device_to_host.get_cl_command_queue(), image2dShown.get(),
                                                 shownImage2d, 0, nullptr, &done)
            : ocl::missing_entry;
    shownImage2d = nullptr;
    eventUnmapped.release();
    eventUnmapped.get_cl_event() = status == ocl::success ? done : nullptr;
    ocl::flush(clQueue_device_to_host);
}

// ---------------------------------------------------------------------------------------
// Textures.

template <typename SharedTexture, typename PlainTexture>
void displayEngine_cl::allocate_image(ocl::opencl_buffer& image, ocl::opencl_pinned_buffer& host, int32_t w, int32_t h,
                                      SharedTexture&& shared_texture, PlainTexture&& plain_texture) {
    paintSynchronize();
    const size_t bytes = size_t(std::max(w, 0)) * size_t(std::max(h, 0)) * 4;
    if (m_device_memory_sharing) {
        image.enqueue_release(cl_config.clQueue_device_to_host);
        image.create_from_d3d11_texture(cl_config.context, shared_texture());
        image.enqueue_acquire(cl_config.clQueue_device_to_host);
    } else {
        // Cleared at once: the first frame shows black, not what the memory held.
        cl_config.fit(image, bytes, true);
        host.allocate(cl_config.context, cl_config.clQueue_host_to_device, std::max<size_t>(bytes, 1));
        std::fill_n(static_cast<uint8_t*>(host.host_pointer()), bytes, uint8_t(0));
        plain_texture();
    }
}

void displayEngine_cl::allocate_texture_1d() {
    const int32_t w = view().view_1d.image_width, h = view().view_1d.image_height;
    // A new image holds zeros, not the background the pixel pass by rows leaves alone.
    cl_config.imageRowsWhole = true;
    allocate_image(
        cl_config.image1d, cl_config.hostImage1d, w, h,
        [&] { return m_renderer->create_shared_texture_1d(uint32_t(w), uint32_t(h)); },
        [&] { m_renderer->create_texture_1d(uint32_t(w), uint32_t(h)); });
    m_renderer->create_render_texture_1d(uint32_t(view().graph_pixel_size * w), uint32_t(view().graph_pixel_size * h));
}

void displayEngine_cl::allocate_texture_2d() {
    const int32_t w = view().view_2d.image_width, h = view().view_2d.image_height;
    opencl_config& cl = cl_config;
    if (cl.unifiedMemory && !m_device_memory_sharing) {
        // Two images in memory the host maps without a copy: the paints write one, the frame
        // shows the other. Both start black.
        paintSynchronize();
        cl.unmap_shown_image_2d();
        ocl::check(ocl::api().clFinish ? ocl::api().clFinish(cl.clQueue_device_to_host.get_cl_command_queue())
                                       : ocl::missing_entry,
                   "clFinish(cl_config.clQueue_device_to_host.get_cl_command_queue())");
        const size_t bytes = std::max<size_t>(size_t(std::max(w, 0)) * size_t(std::max(h, 0)) * 4, 1);
        if (cl.zeros.size() < bytes)
            cl.zeros.assign(bytes, 0);
        for (ocl::opencl_buffer* image : {&cl.image2d, &cl.image2dShown}) {
            image->allocate(cl.context, bytes, ocl::mem_alloc_host_ptr, nullptr);
            ocl::enqueue_write_buffer(*image, cl.clQueue_device_to_host, true, 0, bytes, cl.zeros.data(), 0, nullptr,
                                      nullptr);
        }
        cl.hostImage2d.release();
        cl.paintedSinceShown = false;
        cl.map_shown_image_2d(nullptr);
        m_renderer->create_texture_2d(uint32_t(w), uint32_t(h));
        return;
    }
    allocate_image(
        cl.image2d, cl.hostImage2d, w, h, [&] { return m_renderer->create_shared_texture_2d(uint32_t(w), uint32_t(h)); },
        [&] { m_renderer->create_texture_2d(uint32_t(w), uint32_t(h)); });
}
