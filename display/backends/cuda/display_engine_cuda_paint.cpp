// The CUDA back end's paint protocol: producer events, uploads or borrowed device memory,
// the render passes on the processing stream, the completion callbacks, the colour tables
// and the copies of the finished images one update late.
//
// Three streams, tied by three events: an upload (host to device) waits until the previous
// paint's kernels no longer read inputBuffer (eventInputFree) and records eventUploaded; the
// render pass (processing) waits for that before its sample kernels; the end of a paint
// records eventPainted, which the copy back (device to host) waits for. A producer that
// wrote the samples on its own stream hands them over with queue_next_paint: the next paint
// makes its upload, or for device-resident samples the processing stream, wait for the
// oldest such event. The data address of a buffer is in the paint queue from before its
// upload is queued until the paint's host function has run.
#include "display/backends/cuda/display_engine_cuda.h"

#include "display/backends/cuda/cuda_kernel_bodies.h"

#include "display/backends/sample_extent.h"
#include "display/backends/trace_placement.h"
#include "display/display_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* cuda_paint_invalid_type = "ID{}. Error in {} : invalid buffer data type.";
// One colour table on the device: 256 entries of red, green and blue doubles.
constexpr uint64_t cuda_paint_table_bytes = sizeof(double) * 256 * 3;

// What the completion callback of one paint removes.
struct cuda_paint_done {
    displayEngine_cuda* engine;
    const void* address;
};

// Whether the record's data location is one this back end paints from.
bool cuda_paint_location_known(int32_t location) {
    return location == data_location::host || location == data_location::cuda_device;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The passes on the processing stream. The kernels of the traces and the image are launched
// from here.

void cuda_resources::paint_empty(int32_t width, int32_t height) {
    channels.clear();
    const int32_t pixels = width * height;
    bufferImage.allocate(uint64_t(pixels) * 16);
    float zero_float = 0;
    void* frame = bufferImage.data();
    int32_t components = pixels * 4;
    launch(cuda::kernel::scalarMultiply_float, cuda::blocks_for(components), cuda::threads_flat,
           {&frame, &components, &zero_float});
    if (image1d.is_texture()) {
        cuda::surface_t surface = image1d.surface_object();
        unsigned char zero_byte = 0;
        int32_t w = width, h = height;
        launch(cuda::kernel::scalarMultiply_surfaceObject_uchar, cuda::blocks_for(width, height),
               cuda::threads_square, {&surface, &w, &h, &zero_byte});
    } else {
        void* image = image1d.data();
        char zero_char = 0;
        launch(cuda::kernel::scalarMultiply_char, cuda::blocks_for(components), cuda::threads_flat,
               {&image, &components, &zero_char});
    }
    check_kernels("paint_empty");
}

void cuda_resources::renderDataCUDA(int32_t width, int32_t height, DisplayConfig_1d config, paintBuffer_1d buffer,
                                    bool isFirst, bool isLast, qvx_cuda_device_buffer* colormap) {
    int32_t w = width, h = height;
    int32_t pixels = w * h;
    const cuda::launch_shape over_pixels = cuda::blocks_for(pixels);
    // (1) Scratch buffers of this picture's size (a new one is zero-filled).
    const bool fresh_hits = !(accumulator.owner() && accumulator.data() && accumulator.size() == uint64_t(pixels) * 4);
    const bool fresh_frame =
        !(bufferImage.owner() && bufferImage.data() && bufferImage.size() == uint64_t(pixels) * 16);
    accumulator.allocate(uint64_t(pixels) * 4);
    bufferImage.allocate(uint64_t(pixels) * 16);
    if (fresh_hits)
        accumulatorClean = true;
    if (fresh_frame)
        frameMayHoldNonFinite = false;
    void* hits = accumulator.data();
    void* frame = bufferImage.data();
    // (2) The hits of this buffer alone, cleared once, not between its two passes: the previous
    // buffer's pixel pass cleared them, unless its paint failed before that.
    int32_t zero_int = 0;
    if (!accumulatorClean)
        launch(cuda::kernel::scalarMultiply_int, over_pixels, cuda::threads_flat, {&hits, &pixels, &zero_int});
    accumulatorClean = false;
    // (3) The first buffer of a frame marks every channel stale; its pixel pass clears the frame.
    if (isFirst) {
        pendingIds.clear();
        for (const cuda_intensity_channel& c : channels)
            pendingIds.push_back(c.bufferID);
    }
    // (4) This id is drawn in this frame.
    if (const auto it = std::find(pendingIds.begin(), pendingIds.end(), buffer.bufferID); it != pendingIds.end())
        pendingIds.erase(it);
    // (5) Its channel, kept from paint to paint.
    auto channel = std::find_if(channels.begin(), channels.end(),
                                [&](const cuda_intensity_channel& c) { return c.bufferID == buffer.bufferID; });
    if (channel == channels.end()) {
        channel = channels.emplace(channels.end());
        channel->bufferID = buffer.bufferID;
    }
    channel->channel.allocate(uint64_t(pixels) * 4);
    void* intensity = channel->channel.data();
    float persistence = config.persistence;
    // (7) The samples are there.
    cuda::check(cuda::api().stream_wait_event(stream_processing.stream(), eventUploaded.event()),
                "cudaStreamWaitEvent(stream_processing.stream(), eventUploaded)");
    // (8) One sample is one marker; where the trace lands.
    if (buffer.sampleCount == 1)
        buffer.plotStyle = plot_style::markers;
    const trace_offsets placed = trace_offsets_of(buffer, config, w, h);
    int32_t offset_x = placed.offset_x, offset_y = placed.offset_y;
    float increment_x = placed.increment_x, increment_y = placed.increment_y;
    int32_t count = buffer.sampleCount, stride = buffer.sampleStride;
    void* samples = inputBuffer.data();
    double saturation = buffer.saturation;
    // (6, 9) Persistence, markers, then lines; each pass releases the samples and adds its hits
    // to the channel, the last pass's in the pixel pass. With both passes the markers' hits enter
    // the channel before the lines overwrite them.
    const bool markers = buffer.plotStyle != plot_style::lines, lines = buffer.plotStyle != plot_style::markers;
    auto pass = [&](cuda::sampled family, int32_t size) {
        launch(cuda::sampled_kernel(family, int(buffer.dataType)), cuda::blocks_for(count), cuda::threads_flat,
               {&samples, &hits, &count, &w, &h, &offset_x, &offset_y, &increment_x, &increment_y, &stride, &size});
        cuda::check(cuda::api().event_record(eventInputFree.event(), stream_processing.stream()),
                    "cudaEventRecord(eventInputFree, stream_processing.stream())");
    };
    bool faded = false;
    if (markers) {
        pass(cuda::sampled::dataToImage_marker, markerSize);
        if (lines) {
            launch(cuda::kernel::scalarMultiply_float, over_pixels, cuda::threads_flat,
                   {&intensity, &pixels, &persistence});
            launch(cuda::kernel::updateIntensityChannel, over_pixels, cuda::threads_flat,
                   {&intensity, &hits, &w, &h, &saturation});
            faded = true;
        }
    }
    if (lines)
        pass(cuda::sampled::dataToImage_line, lineWidth);
    // (10, 11) The pixel pass: persistence and hits into the channel, the channel in its colour
    // or through its colour table into the frame and, for the last buffer, the 8-bit image. A
    // colour that is no finite number may put -inf into the frame: from then on the first
    // buffer starts from the frame times 0, as clearing it does, and the last keeps the frame.
    void* table = colormap ? colormap->data() : nullptr;
    float red = buffer.red, green = buffer.green, blue = buffer.blue;
    if (!std::isfinite(red) || !std::isfinite(green) || !std::isfinite(blue))
        frameMayHoldNonFinite = true;
    const bool texture = image1d.is_texture(), writes_bytes = isLast && !texture;
    int32_t flags = faded ? 0 : cuda_body::frame_persistence;
    if (isFirst)
        flags |= frameMayHoldNonFinite ? cuda_body::frame_from_product : cuda_body::frame_from_zero;
    if (writes_bytes)
        flags |= cuda_body::frame_last | (frameMayHoldNonFinite ? cuda_body::frame_keep_floats : 0);
    void* bytes = writes_bytes ? image1d.data() : nullptr;
    launch(cuda::kernel::traceIntoFrame, over_pixels, cuda::threads_flat,
           {&hits, &intensity, &frame, &bytes, &table, &w, &h, &persistence, &saturation, &red, &green, &blue, &flags});
    accumulatorClean = true;
    if (isLast) {
        // (11) The frame into the shared texture; the channels of ids not drawn in this frame go.
        if (texture) {
            cuda::surface_t surface = image1d.surface_object();
            launch(cuda::kernel::convertToU8_d3d11_sharing, cuda::blocks_for(w, h), cuda::threads_square,
                   {&frame, &surface, &w, &h});
        }
        for (const uint8_t id : pendingIds)
            channels.remove_if([id](const cuda_intensity_channel& c) { return c.bufferID == id; });
        pendingIds.clear();
    }
    check_kernels("renderDataCUDA");
}

qvx_cuda_device_buffer* cuda_resources::value_colours(bufferDataType type, const DisplayConfig_2d& c,
                                                      const double* cmap) {
    if (!cmap || value_colours::count_of(type) == 0)
        return nullptr;
    const value_colours::key key = value_colours::key_of(type, c);
    if (valueColourMade && *valueColourMade == key && valueColourTable.data())
        return &valueColourTable;
    const std::vector<uint32_t> table = value_colours::table(type, c.colormapMinLimit, c.colormapMaxLimit, cmap);
    // A fill still running reads the table it was given.
    valueColourMade.reset();
    cuda::check(cuda::api().stream_synchronize(stream_processing.stream()),
                "cudaStreamSynchronize(stream_processing.stream())");
    valueColourTable.allocate(table.size() * sizeof(uint32_t));
    valueColourTable.assign({table.data(), table.size() * sizeof(uint32_t)}, nullptr);
    valueColourMade = key;
    return &valueColourTable;
}

void cuda_resources::renderDataCUDA(int32_t texture_width, int32_t texture_height, DisplayConfig_2d config,
                                    paintBuffer_2d buffer, qvx_cuda_device_buffer* colormap,
                                    qvx_cuda_device_buffer* valueColours) {
    cuda::check(cuda::api().stream_wait_event(stream_processing.stream(), eventUploaded.event()),
                "cudaStreamWaitEvent(stream_processing.stream(), eventUploaded)");
    void* samples = inputBuffer.data();
    int32_t lines = buffer.lineCount, per_line = buffer.samplesPerLine;
    int32_t line_stride = int32_t(buffer.lineStride), sample_stride = int32_t(buffer.sampleStride);
    double low = config.colormapMinLimit, high = config.colormapMaxLimit;
    int32_t rot = config.orientation, tw = texture_width, th = texture_height;
    void* table = colormap ? colormap->data() : nullptr;
    if (image2d.is_texture()) {
        cuda::surface_t surface = image2d.surface_object();
        launch(cuda::sampled_kernel(cuda::sampled::dataTo2DImage_d3d11_sharing, int(buffer.dataType)),
               cuda::blocks_for(tw, th), cuda::threads_square,
               {&samples, &surface, &lines, &per_line, &line_stride, &sample_stride, &low, &high, &rot, &table, &tw,
                &th});
    } else if (valueColours) {
        void* image = image2d.data();
        void* colours = valueColours->data();
        int32_t bias = -value_colours::lowest_of(buffer.dataType);
        const cuda::kernel fill = buffer.dataType == bufferDataType::U8    ? cuda::kernel::valueTo2DImage_U8
                                  : buffer.dataType == bufferDataType::U16 ? cuda::kernel::valueTo2DImage_U16
                                  : buffer.dataType == bufferDataType::S8  ? cuda::kernel::valueTo2DImage_S8
                                                                           : cuda::kernel::valueTo2DImage_S16;
        launch(fill, cuda::blocks_for(lines * per_line), cuda::threads_flat,
               {&samples, &image, &lines, &per_line, &line_stride, &sample_stride, &rot, &colours, &bias, &tw, &th});
    } else {
        void* image = image2d.data();
        launch(cuda::sampled_kernel(cuda::sampled::dataTo2DImage, int(buffer.dataType)),
               cuda::blocks_for(lines * per_line), cuda::threads_flat,
               {&samples, &image, &lines, &per_line, &line_stride, &sample_stride, &low, &high, &rot, &table, &tw,
                &th});
    }
    cuda::check(cuda::api().event_record(eventInputFree.event(), stream_processing.stream()),
                "cudaEventRecord(eventInputFree, stream_processing.stream())");
    check_kernels("renderDataCUDA");
}

// ---------------------------------------------------------------------------------------
// The minimum and maximum search.

void cuda_resources::gather_strided_1d(const paintBuffer_1d& buffer) {
    const size_t width = sample_width(buffer.dataType);
    gatherBuffer.allocate(uint64_t(buffer.sampleCount) * width);
    void* source = inputBuffer.data();
    void* destination = gatherBuffer.data();
    int32_t count = buffer.sampleCount, stride = buffer.sampleStride;
    launch(cuda::sampled_kernel(cuda::sampled::stridedBuffer_1d, int(buffer.dataType)), cuda::blocks_for(count),
           cuda::threads_flat, {&source, &destination, &count, &stride});
    check_kernels("gather_strided_1d");
}

void cuda_resources::gather_strided_2d(const paintBuffer_2d& buffer) {
    const size_t width = sample_width(buffer.dataType);
    int32_t lines = buffer.lineCount, per_line = buffer.samplesPerLine;
    gatherBuffer.allocate(uint64_t(lines) * uint64_t(per_line) * width);
    void* source = inputBuffer.data();
    void* destination = gatherBuffer.data();
    int32_t line_stride = int32_t(buffer.lineStride), sample_stride = int32_t(buffer.sampleStride);
    launch(cuda::sampled_kernel(cuda::sampled::stridedBuffer_2d, int(buffer.dataType)),
           cuda::blocks_for(lines * per_line), cuda::threads_flat,
           {&source, &destination, &lines, &per_line, &line_stride, &sample_stride});
    check_kernels("gather_strided_2d");
}

namespace {

// A sample read back, as a double: unsigned 64-bit values as unsigned.
double cuda_sample_as_double(const unsigned char* bytes, int32_t type) {
    auto as = [&](auto sample) {
        std::memcpy(&sample, bytes, sizeof(sample));
        return double(sample);
    };
    switch (bufferDataType(type)) {
    case bufferDataType::U8: return as(uint8_t());
    case bufferDataType::U16: return as(uint16_t());
    case bufferDataType::U32: return as(uint32_t());
    case bufferDataType::U64: return as(uint64_t());
    case bufferDataType::S8: return as(int8_t());
    case bufferDataType::S16: return as(int16_t());
    case bufferDataType::S32: return as(int32_t());
    case bufferDataType::S64: return as(int64_t());
    case bufferDataType::FLOAT: return as(float());
    case bufferDataType::DOUBLE: return as(double());
    }
    return 0;
}

} // namespace

void cuda_resources::find_min_max(const void* samples, int32_t count, int32_t dataType, double& smallest,
                                  double& largest) {
    if (dataType < 0 || dataType > 9)
        log_and_throw("Error in find_min_max : invalid buffer data type {}.", dataType);
    const void* low = nullptr;
    const void* high = nullptr;
    minmaxScratch.allocate(cuda::minmax_scratch_bytes);
    cuda::check(cuda::api().minmax_element(samples, count, dataType, minmaxScratch.data(), stream_processing.stream(),
                                           &low, &high),
                "minmax_element(samples, count, dataType, stream_processing)");
    const size_t width = sample_width(bufferDataType(dataType));
    unsigned char low_bytes[8] = {}, high_bytes[8] = {};
    cuda::check(cuda::api().memcpy_async(low_bytes, low, width, cuda::copy_kind::device_to_host,
                                         stream_processing.stream()),
                "cudaMemcpy(&min, min_element, sizeof(T), cudaMemcpyDeviceToHost)");
    cuda::check(cuda::api().memcpy_async(high_bytes, high, width, cuda::copy_kind::device_to_host,
                                         stream_processing.stream()),
                "cudaMemcpy(&max, max_element, sizeof(T), cudaMemcpyDeviceToHost)");
    cuda::check(cuda::api().stream_synchronize(stream_processing.stream()),
                "cudaStreamSynchronize(stream_processing.stream())");
    smallest = cuda_sample_as_double(low_bytes, dataType);
    largest = cuda_sample_as_double(high_bytes, dataType);
}

void displayEngine_cuda::autoscale_1d(uint8_t index) {
    const cuda_device_scope scope(m_device);
    const paintBuffer_1d b = data().buffers_1d[index];
    if (!b.data)
        log_and_throw("ID{}. Error in {} : buffer without data.", m_display_id, "autoscale_1d");
    if (sample_width(b.dataType) == 0 || !cuda_paint_location_known(b.dataLocation))
        log_and_throw(cuda_paint_invalid_type, m_display_id, "autoscale_1d");
    double smallest = 0, largest = 0;
    upload_and_render(b.data, b.dataLocation, trace_elements_read(b) * sample_width(b.dataType), [&] {
        cuda_resources& r = *rcuda;
        cuda::check(cuda::api().stream_wait_event(r.stream_processing.stream(), r.eventUploaded.event()),
                    "cudaStreamWaitEvent(stream_processing.stream(), eventUploaded)");
        r.gather_strided_1d(b);
        cuda::check(cuda::api().event_record(r.eventInputFree.event(), r.stream_processing.stream()),
                    "cudaEventRecord(eventInputFree, stream_processing.stream())");
        r.find_min_max(r.gatherBuffer.data(), b.sampleCount, int32_t(b.dataType), smallest, largest);
    });
    apply_autoscale_1d(index, smallest, largest);
}

void displayEngine_cuda::autoscale_2d() {
    const cuda_device_scope scope(m_device);
    const paintBuffer_2d p = data().buffers_2d.front();
    if (!p.data)
        log_and_throw("ID{}. Error in {} : buffer without data.", m_display_id, "autoscale_2d");
    if (sample_width(p.dataType) == 0 || !cuda_paint_location_known(p.dataLocation))
        log_and_throw(cuda_paint_invalid_type, m_display_id, "autoscale_2d");
    double smallest = 0, largest = 0;
    upload_and_render(p.data, p.dataLocation, image_elements_read(p) * sample_width(p.dataType), [&] {
        cuda_resources& r = *rcuda;
        cuda::check(cuda::api().stream_wait_event(r.stream_processing.stream(), r.eventUploaded.event()),
                    "cudaStreamWaitEvent(stream_processing.stream(), eventUploaded)");
        r.gather_strided_2d(p);
        cuda::check(cuda::api().event_record(r.eventInputFree.event(), r.stream_processing.stream()),
                    "cudaEventRecord(eventInputFree, stream_processing.stream())");
        r.find_min_max(r.gatherBuffer.data(), p.samplesPerLine * p.lineCount, int32_t(p.dataType), smallest,
                       largest);
    });
    // This back end's warning ends with a blank; its limits are always ordered.
    apply_autoscale_2d(smallest, largest, " ", true);
}

// ---------------------------------------------------------------------------------------
// The slots.

void displayEngine_cuda::queue_next_paint(CUstream_st* stream) {
    const cuda_device_scope scope(m_device);
    destroy_retired_events();
    cuda::event_t event = nullptr;
    cuda::check(cuda::api().event_create(&event), "cudaEventCreate(&cuevent)");
    if (const int result = cuda::api().event_record(event, stream); result != cuda::success) {
        cuda::api().event_destroy(event);
        cuda::check(result, "cudaEventRecord(cuevent, stream)");
    }
    nextPaintEvents.push(event);
}

void displayEngine_cuda::load_colormap(colormapId id) {
    const cuda_device_scope scope(m_device);
    if (rcuda->colormaps.count(int32_t(id)))
        return;
    qvx_cuda_device_buffer& table = rcuda->colormaps[int32_t(id)];
    try {
        table.allocate(cuda_paint_table_bytes);
        table.assign({get_colormap(id), cuda_paint_table_bytes}, &rcuda->stream_host_to_device);
    } catch (...) {
        rcuda->colormaps.erase(int32_t(id));
        throw;
    }
}

void displayEngine_cuda::paint_completed(void* user_data) {
    // On a runtime thread: no runtime call here, only the two queues.
    auto* done = static_cast<cuda_paint_done*>(user_data);
    displayEngine_cuda& engine = *done->engine;
    engine.m_paint_queue.pop(done->address);
    if (const auto event = engine.usedPaintEvents.pop())
        engine.retiredPaintEvents.push(*event);
    delete done;
}

void displayEngine_cuda::upload_and_render(const void* data, int32_t location, size_t bytes,
                                           const std::function<void()>& render) {
    cuda_resources& r = *rcuda;
    // The oldest producer event, if any, orders `stream` after the producer's writes.
    auto hand_over = [&](const cuda_stream& stream, const char* call) {
        if (const auto event = nextPaintEvents.pop()) {
            usedPaintEvents.push(*event);
            cuda::check(cuda::api().stream_wait_event(stream.stream(), *event), call);
        }
    };
    // In the queue before the upload is: the caller must not reuse the samples from now on.
    m_paint_queue.push(data);
    try {
        if (location == data_location::host) {
            // Owned memory that only grows; borrowed memory is never written.
            if (!r.inputBuffer.owner() || !r.inputBuffer.data() || r.inputBuffer.size() < bytes)
                r.inputBuffer.allocate(bytes);
            cuda::check(cuda::api().stream_wait_event(r.stream_host_to_device.stream(), r.eventInputFree.event()),
                        "cudaStreamWaitEvent(rcuda.stream_host_to_device.stream(), rcuda.eventInputFree)");
            hand_over(r.stream_host_to_device,
                      "cudaStreamWaitEvent(rcuda.stream_host_to_device.stream(), nextPaintEvent)");
            r.inputBuffer.assign({data, bytes}, &r.stream_host_to_device);
            cuda::check(cuda::api().event_record(r.eventUploaded.event(), r.stream_host_to_device.stream()),
                        "cudaEventRecord(rcuda.eventUploaded, rcuda.stream_host_to_device.stream())");
        } else {
            hand_over(r.stream_processing, "cudaStreamWaitEvent(rcuda.stream_processing.stream(), nextPaintEvent)");
            r.inputBuffer.attach(const_cast<void*>(data), bytes);
        }
        render();
        cuda::check(cuda::api().event_record(r.eventPainted.event(), r.stream_processing.stream()),
                    "cudaEventRecord(rcuda.eventPainted, rcuda.stream_processing.stream())");
        auto* done = new cuda_paint_done{this, data};
        if (const int result = cuda::api().launch_host_func(r.stream_processing.stream(), paint_completed, done);
            result != cuda::success) {
            delete done;
            cuda::check(result, "cudaLaunchHostFunc(rcuda.stream_processing.stream(), paint_completed, this)");
        }
    } catch (...) {
        // Nothing may still read the samples once this leaves.
        for (const cuda_stream* stream : {&r.stream_host_to_device, &r.stream_processing})
            cuda::api().stream_synchronize(stream->stream());
        m_paint_queue.pop(data);
        throw;
    }
}

template <size_t Width> void displayEngine_cuda::paint_trace_1d(uint8_t index) {
    const paintBuffer_1d& b = data().buffers_1d[index];
    if (!b.data)
        log_and_throw("ID{}. Error in {} : buffer without data.", m_display_id, "paintData_1d");
    // The buffer's colour table, on the device before its samples' upload (same stream).
    qvx_cuda_device_buffer* colormap = nullptr;
    if (const auto it = data().buffer_colormaps.find(b.bufferID); it != data().buffer_colormaps.end()) {
        load_colormap(colormapId(it->second));
        colormap = &rcuda->colormaps.at(it->second);
    }
    const int32_t w = view().view_1d.image_width, h = view().view_1d.image_height;
    if (w <= 0 || h <= 0)
        return;
    // The 8-bit image takes w × h pixels: one left smaller (an allocation that failed) is made
    // again first.
    if (!rcuda->image1d.is_texture() && rcuda->image1d.size() != uint64_t(w) * uint64_t(h) * 4)
        allocate_texture_1d();
    const bool isLast = index + size_t(1) == data().buffers_1d.size();
    const paintBuffer_1d record = b;
    const DisplayConfig_1d config = view().config_1d;
    upload_and_render(b.data, b.dataLocation, trace_elements_read(b) * Width,
                      [&] { rcuda->renderDataCUDA(w, h, config, record, index == 0, isLast, colormap); });
}

template <size_t Width> void displayEngine_cuda::paint_image_2d() {
    const paintBuffer_2d& p = data().buffers_2d.front();
    if (!p.data)
        log_and_throw("ID{}. Error in {} : buffer without data.", m_display_id, "paintData_2d");
    // The kernels read line l, sample s at l × lineStride + s × sampleStride, whatever the
    // strides: an image stored column by column (lines reaching past lineStride) is drawn
    // too, its upload covering the last sample (image_elements_read).
    prepare_paint_2d();
    // The colour table goes up before the samples, on the same stream, so the render pass's
    // wait for the samples covers it.
    load_colormap(view().config_2d.colormap);
    qvx_cuda_device_buffer* colormap = &rcuda->colormaps.at(int32_t(view().config_2d.colormap));
    const int32_t tw = view().view_2d.image_width, th = view().view_2d.image_height;
    if (!rcuda->image2d.is_texture() && rcuda->image2d.size() != uint64_t(std::max(tw, 0)) * uint64_t(std::max(th, 0)) * 4)
        allocate_texture_2d();
    const paintBuffer_2d record = data().buffers_2d.front();
    const DisplayConfig_2d config = view().config_2d;
    qvx_cuda_device_buffer* values =
        rcuda->image2d.is_texture() ? nullptr : rcuda->value_colours(record.dataType, config, get_colormap(config.colormap));
    upload_and_render(record.data, record.dataLocation, image_elements_read(record) * Width,
                      [&] { rcuda->renderDataCUDA(tw, th, config, record, colormap, values); });
}

void displayEngine_cuda::paintData_1d(uint8_t index) {
    const cuda_device_scope scope(m_device);
    destroy_retired_events();
    prepare_paint_1d();
    if (data().buffers_1d.empty()) {
        const int32_t w = view().view_1d.image_width, h = view().view_1d.image_height;
        if (w <= 0 || h <= 0)
            return;
        if (!rcuda->image1d.is_texture() && rcuda->image1d.size() != uint64_t(w) * uint64_t(h) * 4)
            allocate_texture_1d();
        rcuda->paint_empty(w, h);
        cuda::check(cuda::api().event_record(rcuda->eventPainted.event(), rcuda->stream_processing.stream()),
                    "cudaEventRecord(rcuda.eventPainted, rcuda.stream_processing.stream())");
        return;
    }
    const paintBuffer_1d& b = data().buffers_1d[index];
    if (!cuda_paint_location_known(b.dataLocation))
        log_and_throw(cuda_paint_invalid_type, m_display_id, "paintData_1d");
    switch (sample_width(b.dataType)) {
    case 1: paint_trace_1d<1>(index); break;
    case 2: paint_trace_1d<2>(index); break;
    case 4: paint_trace_1d<4>(index); break;
    case 8: paint_trace_1d<8>(index); break;
    default: log_and_throw(cuda_paint_invalid_type, m_display_id, "paintData_1d");
    }
}

void displayEngine_cuda::paintData_2d() {
    const cuda_device_scope scope(m_device);
    destroy_retired_events();
    if (data().buffers_2d.empty())
        return;
    const paintBuffer_2d& p = data().buffers_2d.front();
    if (!cuda_paint_location_known(p.dataLocation))
        log_and_throw(cuda_paint_invalid_type, m_display_id, "paintData_2d");
    switch (sample_width(p.dataType)) {
    case 1: paint_image_2d<1>(); break;
    case 2: paint_image_2d<2>(); break;
    case 4: paint_image_2d<4>(); break;
    case 8: paint_image_2d<8>(); break;
    default: log_and_throw(cuda_paint_invalid_type, m_display_id, "paintData_2d");
    }
}

// ---------------------------------------------------------------------------------------
// Images for the frame.

void displayEngine_cuda::update_image(qvx_cuda_device_buffer& image, qvx_cuda_host_buffer& host,
                                      void (displayEngine::*compose)()) {
    const cuda_device_scope scope(m_device);
    destroy_retired_events();
    const bool copy_back = host.data() && image.data();
    if (copy_back)
        // The copy queued by the previous update must have finished writing the host image
        // before the frame reads it.
        cuda::check(cuda::api().stream_synchronize(rcuda->stream_device_to_host.stream()),
                    "cudaStreamSynchronize(rcuda.stream_device_to_host.stream())");
    m_host_image = static_cast<const uint8_t*>(host.data());
    (this->*compose)();
    if (!copy_back)
        return;
    // This copy brings the latest paint for the next update.
    cuda::check(cuda::api().stream_wait_event(rcuda->stream_device_to_host.stream(), rcuda->eventPainted.event()),
                "cudaStreamWaitEvent(rcuda.stream_device_to_host.stream(), rcuda.eventPainted)");
    host.assign(image, &rcuda->stream_device_to_host);
}

void displayEngine_cuda::update_1d() {
    update_image(rcuda->image1d, rcuda->hostImage1d, &displayEngine::compose_frame_1d);
}

void displayEngine_cuda::update_2d() {
    update_image(rcuda->image2d, rcuda->hostImage2d, &displayEngine::compose_frame_2d);
}
