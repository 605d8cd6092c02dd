#pragma once
// displayEngine_cuda: the display engine that rasterises with CUDA kernels on one CUDA
// device. Construction makes the device current for a moment, creates three streams
// (processing, host to device, device to host) and three events, and decides on sharing the
// images with the renderer's Direct3D 11 device; memory is allocated by the texture slots and
// the first paints.
//
// Every slot that calls the runtime runs inside a device scope: the calling thread's current
// device is saved, the engine's made current, and the caller's restored when the slot ends,
// by an exception too. Other CUDA work on the same thread keeps its device.
//
// Each paint ends with a host function on the processing stream (a runtime thread) that
// removes the data address from the paint queue and retires the producer event the paint
// waited on, if any; retired events are destroyed on the engine's thread, at the next slot
// or at destruction, never in the callback.

#include "display/backends/cuda/cuda_buffers.h"
#include "display/backends/value_colour_table.h"
#include "display/display_engine.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The device the engine works on and the caller's device saved on entry to a slot.
struct cuda_device_switch {
    int32_t m_kd_device_index = 0;
    int32_t m_outside_device_index = 0;
    // Saves the calling thread's device and makes the engine's current.
    void enter();
    // Makes the saved device current again.
    void leave();
};

// enter() for its life: leave() when it ends. Ended by an exception, it restores the caller's
// device without reporting; ended normally, a failing restore is thrown.
class cuda_device_scope {
  public:
    explicit cuda_device_scope(cuda_device_switch& device);
    ~cuda_device_scope() noexcept(false);
    cuda_device_scope(const cuda_device_scope&) = delete;
    cuda_device_scope& operator=(const cuda_device_scope&) = delete;

  private:
    cuda_device_switch& m_device;
    int32_t m_outside = 0;
    int m_exceptions;
};

// The brightness of one trace, kept from frame to frame.
struct cuda_intensity_channel {
    qvx_cuda_device_buffer channel;
    uint8_t bufferID = 0;
};

// Every CUDA object of one engine, released in reverse order of declaration.
struct cuda_resources {
    // Creates the streams and events and asks whether `device_index` is a CUDA device of the
    // Direct3D 11 device (may be null). The engine's device must be current.
    cuda_resources(int32_t device_index, void* d3d11_device);

    // A 1-D display without buffers: no channels, a cleared float frame and 8-bit image of
    // width × height pixels, on stream_processing.
    void paint_empty(int32_t width, int32_t height);
    // The passes of one 1-D buffer (the samples in inputBuffer, uploaded under eventUploaded)
    // and of the 2-D image, on stream_processing; each records eventInputFree once nothing more
    // reads inputBuffer.
    void renderDataCUDA(int32_t width, int32_t height, DisplayConfig_1d config, paintBuffer_1d buffer, bool isFirst,
                        bool isLast, qvx_cuda_device_buffer* colormap);
    // For 8- and 16-bit samples the 2-D pass fills through `valueColours` (value_colours) when
    // given.
    void renderDataCUDA(int32_t texture_width, int32_t texture_height, DisplayConfig_2d config, paintBuffer_2d buffer,
                        qvx_cuda_device_buffer* colormap, qvx_cuda_device_buffer* valueColours = nullptr);
    // The colour of every value of an 8- or 16-bit sample type through the colour map `cmap`
    // (the host's table of config.colormap) and the limits, as the 2-D pass computes it
    // (value_colour_table.h), on the device: made again, once the passes before are done, when
    // one of them changed; null for other types. On a GPU the double division per texel is the
    // fill's dear part.
    qvx_cuda_device_buffer* value_colours(bufferDataType type, const DisplayConfig_2d& config, const double* cmap);
    // Packs the samples the buffer's strides select densely into gatherBuffer.
    void gather_strided_1d(const paintBuffer_1d& buffer);
    void gather_strided_2d(const paintBuffer_2d& buffer);
    // The smallest and largest of `count` device samples of `dataType`, waited for; a type
    // outside 0 ... 9 or a search or copy that fails raises, and sets neither.
    void find_min_max(const void* samples, int32_t count, int32_t dataType, double& smallest, double& largest);
    // Queues the kernel on stream_processing.
    void launch(cuda::kernel which, cuda::launch_shape grid, cuda::launch_shape block, std::vector<void*> args);
    // Raises, with the runtime's text, the error a kernel of the pass named `pass` left.
    void check_kernels(const char* pass);

    qvx_cuda_device_buffer bufferImage;
    qvx_cuda_device_buffer image1d;
    qvx_cuda_device_buffer accumulator;
    qvx_cuda_device_buffer inputBuffer;
    qvx_cuda_device_buffer gatherBuffer;
    // The positions the device search of the smallest and largest sample works in.
    qvx_cuda_device_buffer minmaxScratch;
    std::list<cuda_intensity_channel> channels;
    std::vector<uint8_t> pendingIds;
    qvx_cuda_device_buffer image2d;
    std::map<int32_t, qvx_cuda_device_buffer> colormaps;
    // The table of value_colours, for this colour map, limits and type.
    qvx_cuda_device_buffer valueColourTable;
    std::optional<value_colours::key> valueColourMade;
    qvx_cuda_host_buffer hostImage1d, hostImage2d;
    cuda_stream stream_processing, stream_host_to_device, stream_device_to_host;
    cuda_event eventUploaded, eventInputFree, eventPainted;
    int32_t markerSize = 1, lineWidth = 1;
    bool deviceInD3D11List = false;
    // The accumulator is all 0: each buffer's pixel pass clears it for the next; a paint that
    // failed before its pixel pass leaves it to the next paint to clear.
    bool accumulatorClean = false;
    // A buffer of a colour that is no finite number has been added to the float frame, which may
    // then hold -inf (renderDataCUDA); cleared when the frame is made anew.
    bool frameMayHoldNonFinite = false;
};

class displayEngine_cuda : public displayEngine {
  public:
    // A display of width × height pixels on CUDA device `device_index`, drawing through
    // `renderer` (whose Direct3D 11 device decides on sharing). Fails through the display
    // log; the caller's current device is unchanged either way.
    displayEngine_cuda(std::unique_ptr<frame_renderer> renderer, int32_t width, int32_t height, int32_t device_index);
    // Waits for the processing and read-back streams (no paint's callback runs afterwards),
    // then releases every CUDA object.
    ~displayEngine_cuda() override;

    void queue_next_paint(CUstream_st* stream) override;
    void set_marker_size(int32_t size) override;
    void set_line_width(int32_t width) override;
    void paintSynchronize() override;
    // The clear colour stays black on this back end.
    void set_white_background(bool) override {}
    void load_colormap(colormapId id) override;
    void paintData_1d(uint8_t index) override;
    void paintData_2d() override;
    // The extremes searched on the device, over the samples uploaded or borrowed as a paint
    // does; then the base's ranges and warnings.
    void autoscale_1d(uint8_t index) override;
    void autoscale_2d() override;
    void update_1d() override;
    void update_2d() override;
    void allocate_texture_1d() override;
    void allocate_texture_2d() override;

    cuda_resources& resources() { return *rcuda; }
    const cuda_event_queue& next_paint_events() const { return nextPaintEvents; }
    const cuda_event_queue& used_paint_events() const { return usedPaintEvents; }
    int32_t device_index() const { return m_device.m_kd_device_index; }

  private:
    // The paint of one stored 1-D buffer and of the 2-D image, by sample width in bytes.
    template <size_t Width> void paint_trace_1d(uint8_t index);
    template <size_t Width> void paint_image_2d();
    // With the samples at `data` entered in the paint queue: uploads `bytes` of them (or
    // borrows them, in device memory), after the oldest producer event if there is one,
    // runs `render`, records eventPainted and has the paint's completion remove the entry.
    // A failure on the way waits for the streams and removes the entry before it leaves.
    void upload_and_render(const void* data, int32_t location, size_t bytes, const std::function<void()>& render);
    // Hands the host image to the frame, composes it and, without sharing, queues the copy
    // of the device image after the latest paint for the next update.
    void update_image(qvx_cuda_device_buffer& image, qvx_cuda_host_buffer& host, void (displayEngine::*compose)());
    // After the streams have finished: the output image of w × h pixels, as the renderer's
    // shared texture mapped for the kernels, or as cleared device memory with a page-locked
    // host copy and the renderer's plain texture.
    void allocate_image(qvx_cuda_device_buffer& image, qvx_cuda_host_buffer& host, int32_t w, int32_t h,
                        void* (frame_renderer::*shared_texture)(uint32_t, uint32_t),
                        void (frame_renderer::*plain_texture)(uint32_t, uint32_t));
    // Destroys the producer events that finished paints retired.
    void destroy_retired_events();
    static void paint_completed(void* user_data);

    cuda_event_queue nextPaintEvents;
    cuda_event_queue usedPaintEvents;
    // Taken from usedPaintEvents by the completion callbacks, destroyed on the engine's thread.
    cuda_event_queue retiredPaintEvents;
    cuda_device_switch m_device;
    std::unique_ptr<cuda_resources> rcuda;
};

// Makes the CUDA engine the registered back end for CUDA: displays that run on it get a
// displayEngine_cuda drawing through a renderer from `make_renderer`.
void register_cuda_display_backend(std::function<std::unique_ptr<frame_renderer>()> make_renderer);
