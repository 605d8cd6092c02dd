#pragma once
// displayEngine_cl: the display engine that rasterises with OpenCL kernels on an OpenCL
// device. Construction picks the device, decides on Direct3D 11 sharing, creates the
// context, three in-order queues (processing, host to device, device to host), builds the
// two programs and their kernels, and creates the two completion events already set
// complete. Which devices count is set by PELORIN_OPENCL_DEVICE_TYPE (opencl_runtime.h).

#include "display/backends/value_colour_table.h"
#include "display/display_engine.h"
#include "display/opencl_runtime.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct trace_offsets;

// The kernels of the two programs, in the engine's order: the ten converters by sample type
// code, then the trace, image, multiplier, intensity and 8-bit kernels.
enum class cl_kernel : int {
    U8tofloat,
    U16tofloat,
    U32tofloat,
    U64tofloat,
    S8tofloat,
    S16tofloat,
    S32tofloat,
    S64tofloat,
    floattofloat,
    doubletofloat,
    dataToImage_marker,
    dataToImage_line,
    dataTo2DImage,
    dataTo2DImage_d3d11_sharing,
    scalarMultiply_int,
    scalarMultiply_uint8,
    scalarMultiply_float,
    updateIntensityChannel,
    intensityChannelToImage,
    convertToU8,
    convertToU8_d3d11_sharing,
    scalarMultiply_uint8_d3d11_image,
    // The paint path's own: the line pass by column extremes, the pixel pass of one trace into
    // the frame, and the 2-D fill of each sample type read as it is (display_engine_cl_paint.cpp).
    markBrokenColumns,
    dataToImage_line_columns,
    traceIntoFrame,
    U8to2DImage,
    U16to2DImage,
    U32to2DImage,
    U64to2DImage,
    S8to2DImage,
    S16to2DImage,
    S32to2DImage,
    S64to2DImage,
    floatto2DImage,
    doubleto2DImage,
    // The line pass by pixel column of each sample type read as it is, and its pixel pass
    // over the rows that may change.
    U8traceColumns,
    U16traceColumns,
    U32traceColumns,
    U64traceColumns,
    S8traceColumns,
    S16traceColumns,
    S32traceColumns,
    S64traceColumns,
    floattraceColumns,
    doubletraceColumns,
    traceRowsIntoFrame,
    // The 2-D fill of 8- and 16-bit samples through the colour of every value.
    U8tableTo2DImage,
    U16tableTo2DImage,
    S8tableTo2DImage,
    S16tableTo2DImage,
};
inline constexpr int cl_kernel_count = 50;
// The kernel's name in the program texts.
const char* cl_kernel_name(cl_kernel kernel);

// The brightness of one trace, kept from frame to frame.
struct intensity_channel {
    ocl::opencl_buffer buffer;
    uint8_t bufferID = 0;
    // For the pixel pass by rows (traceRowsIntoFrame): per column the rows outside which the
    // brightness is +0 (2 × width ints), unless `rowsWhole`; `unitRange`: every value is +0 or
    // more and at most 1.
    ocl::opencl_buffer rows;
    bool rowsWhole = false;
    bool unitRange = true;
};

// Every OpenCL object of one engine. Built whole or not at all: a failing step releases
// what the earlier ones made.
struct opencl_config {
    // Selects the device of that index, decides on sharing with the Direct3D 11 device (may be
    // null), and creates the context, queues, programs, kernels and events.
    opencl_config(uint32_t device_index, void* d3d11_device);
    // Waits for the processing and read-back queues, then releases everything.
    ~opencl_config();
    opencl_config(const opencl_config&) = delete;
    opencl_config& operator=(const opencl_config&) = delete;

    ocl::kernel_handle kernel(cl_kernel which) const { return kernels[size_t(which)].get(); }
    // Waits until the processing and read-back queues have finished all they were given.
    void finish();
    // Waits for all three queues, reporting nothing: after a paint failed half-way, so that
    // nothing still reads the caller's samples once the error leaves.
    void finish_quietly();

    // The paint path (display_engine_cl_paint.cpp).
    struct kernel_arg {
        size_t size;
        const void* value;
    };
    // Sets the kernel's arguments in order and enqueues it on the processing queue over
    // global_x items (global_x × global_y for a two-dimensional range), waiting for `wait`
    // and storing its event in `produced` (either may be null). An empty range runs nothing.
    void run(cl_kernel which, std::initializer_list<kernel_arg> args, size_t global_x, size_t global_y,
             ocl::opencl_event* wait, ocl::opencl_event* produced);
    void run_args(cl_kernel which, std::span<const kernel_arg> args, size_t global_x, size_t global_y,
                  ocl::opencl_event* wait, ocl::opencl_event* produced);
    // Makes the buffer `bytes` long: re-created when its size differs, its contents then set
    // to 0 (in order on the processing queue) when `zeroed`. True when it was re-created.
    bool fit(ocl::opencl_buffer& buffer, size_t bytes, bool zeroed);
    // The kernels of one 1-D buffer of a frame of width × height pixels, after its samples'
    // upload into inputBuffer (eventWritten): conversion, markers and lines, the channel's
    // persistence and hits, its colour into the float frame and, for the last buffer, the
    // 8-bit image. `colormap` is the buffer's device colour table, or null.
    void renderDataOpenCL(int32_t width, int32_t height, DisplayConfig_1d config, paintBuffer_1d buffer, bool isFirst,
                          bool isLast, ocl::opencl_buffer* colormap);
    // The kernels of the 2-D image: the colour-mapped fill of image2d from the samples as
    // uploaded, with the colour map's entries as bytes (`colours`), or through the colour of
    // every value (`valueColours`, 8- and 16-bit samples); into a shared texture, conversion to
    // float and the fill through the colour map's doubles.
    void renderDataOpenCL(int32_t texture_width, int32_t texture_height, DisplayConfig_2d config, paintBuffer_2d buffer,
                          ocl::opencl_buffer* colormap, ocl::opencl_buffer* colours,
                          ocl::opencl_buffer* valueColours = nullptr);
    // The colour of every value of an 8- or 16-bit sample type through the colour map `cmap`
    // (the host's table of config.colormap) and the limits of `config`, as the fills compute it
    // (value_colour_table.h), on the device: made again when one of them changed; null for
    // other types.
    ocl::opencl_buffer* value_colours(bufferDataType type, const DisplayConfig_2d& config, const double* cmap);
    // The two ways of one 1-D buffer: lines drawn by pixel column and merged over the rows
    // they and the channel light; everything else by sample and segment, merged pixel by pixel.
    void render_by_rows(int32_t width, int32_t height, const DisplayConfig_1d& config, const paintBuffer_1d& buffer,
                        const trace_offsets& placed, intensity_channel& channel, bool isFirst, bool isLast,
                        ocl::opencl_buffer* colormap);
    void render_by_pixels(int32_t width, int32_t height, const DisplayConfig_1d& config, const paintBuffer_1d& buffer,
                          const trace_offsets& placed, intensity_channel& channel, bool isFirst, bool isLast,
                          ocl::opencl_buffer* colormap, int32_t elements);
    // With unified memory: maps the shown 2-D image once `wait` (may be null) is done, and
    // unmaps it, waiting for that and reporting nothing (before it is released).
    void map_shown_image_2d(ocl::opencl_event* wait);
    void unmap_shown_image_2d();
    // A 1-D display without buffers: no channels, a cleared frame and 8-bit image.
    void paint_empty(int32_t width, int32_t height);

    bool d3d11Shared = false;
    ocl::opencl_program programMain, program2d;
    std::array<ocl::opencl_kernel, cl_kernel_count> kernels;
    ocl::opencl_context context;
    ocl::opencl_device device;
    ocl::opencl_buffer inputBuffer;
    ocl::opencl_buffer sampleBuffer;
    ocl::opencl_buffer accumulator;
    std::list<intensity_channel> channels;
    std::vector<uint8_t> pendingIds;
    ocl::opencl_buffer bufferImage;
    ocl::opencl_buffer image1d;
    ocl::opencl_pinned_buffer hostImage1d;
    ocl::opencl_buffer image2d;
    ocl::opencl_pinned_buffer hostImage2d;
    std::map<int32_t, ocl::opencl_buffer> colormaps;
    // The same tables as the 2-D fill's bytes: per entry the integer parts of 255 × red, green
    // and blue, and 255 (1 KB), made with them.
    std::map<int32_t, ocl::opencl_buffer> colormapBytes;
    std::map<int32_t, std::array<uint8_t, 4 * std::size_t(256)>> colormapByteValues;
    ocl::opencl_command_queue clQueue_processing, clQueue_host_to_device, clQueue_device_to_host;
    ocl::opencl_event eventWritten, eventConverted, eventPainted;
    // The device works in the host's memory (a CPU device, an integrated GPU): the samples are
    // read where the caller holds them, and the 2-D image is shown from a mapped buffer.
    bool unifiedMemory = false;
    // Lines alone are drawn by pixel column and merged by rows (render_by_rows): on a CPU
    // device, where a work item per sample or pixel costs far more than the work it does. A
    // GPU keeps the passes by segment and by pixel, which give it enough items to run side by
    // side. The pictures are the same.
    bool linesByColumns = false;
    // With unified memory: the 2-D image the last update shows, mapped at `shownImage2d` (or
    // null), and the paints write image2d; each update that follows a paint exchanges the two.
    // eventUnmapped: the end of the shown image's unmapping, which the next fill waits for.
    ocl::opencl_buffer image2dShown;
    void* shownImage2d = nullptr;
    bool paintedSinceShown = false;
    ocl::opencl_event eventUnmapped;
    // The colour of every sample value (value_colours), for this colour map, limits and type.
    ocl::opencl_buffer valueColourTable;
    std::optional<value_colours::key> valueColourMade;
    int32_t markerSize = 1, lineWidth = 1;
    // Zero bytes the fills of new buffers copy from; grown only with the processing queue idle.
    std::vector<uint8_t> zeros;
    // The line pass's column extremes: 3 × width ints (opencl_kernel_sources.cpp).
    ocl::opencl_buffer columns;
    // The accumulator is all 0: each trace's pixel pass clears it for the next; a paint that
    // failed before its pixel pass leaves it to the next paint to clear.
    bool accumulatorClean = false;
    // A trace of a colour that is no finite number has been added to the float frame, which
    // may then hold -inf: from then on the first trace of a frame starts from the frame times 0
    // (as clearing it does) and the last one keeps the float frame, instead of starting from 0
    // and writing only the 8-bit image. Cleared when the frame is made anew.
    bool frameMayHoldNonFinite = false;
    // The pixel pass by rows (traceRowsIntoFrame): the rows the segments of the current buffer
    // marked (2 × width ints); those outside which the float frame is 0, and those outside
    // which the 8-bit image is (0, 0, 0, 255) (up to four runs a column, 8 × width ints each).
    // The last two count as every row while the flags are set (after a full pixel pass, a new
    // image, a size change), for the size `rowsWidth` × `rowsHeight` they were kept for.
    ocl::opencl_buffer hitRows, frameRows, imageRows;
    bool frameRowsWhole = true, imageRowsWhole = true;
    int32_t rowsWidth = 0, rowsHeight = 0;
};

class displayEngine_cl : public displayEngine {
  public:
    // A display of width × height pixels on OpenCL device `device_index`, drawing through
    // `renderer` (whose Direct3D 11 device decides on sharing). Fails through the display log.
    displayEngine_cl(std::unique_ptr<frame_renderer> renderer, int32_t width, int32_t height, uint32_t device_index);
    // Returns once the queues have finished what they were given.
    ~displayEngine_cl() override;

    void set_marker_size(int32_t size) override;
    void set_line_width(int32_t width) override;
    void paintSynchronize() override;
    // The clear colour stays black on this back end.
    void set_white_background(bool) override {}
    void load_colormap(colormapId id) override;
    void paintData_1d(uint8_t index) override;
    void paintData_2d() override;
    void update_1d() override;
    void update_2d() override;
    void allocate_texture_1d() override;
    void allocate_texture_2d() override;

    opencl_config& config() { return cl_config; }

  private:
    // The paint of one stored 1-D buffer and of the 2-D image, by sample width in bytes.
    template <size_t Width> void paint_trace_1d(uint8_t index);
    template <size_t Width> void paint_image_2d();
    // After the samples at `data` were entered in the paint queue: uploads `bytes` of them,
    // runs `render` and has the paint's completion remove the entry. A failure on the way
    // waits for the queues and removes the entry before it leaves.
    template <typename Render> void upload_and_render(const void* data, size_t bytes, Render&& render);
    // Waits for the read-back into `host` queued by the previous update, hands the host
    // image to the frame, composes it and queues the next read-back of `image`.
    template <typename Compose>
    void update_image(ocl::opencl_buffer& image, ocl::opencl_pinned_buffer& host, Compose&& compose);
    // After the queues have finished: makes the output image of w × h pixels, as an image over
    // the renderer's shared texture, or as a cleared device buffer with a pinned host copy and
    // the renderer's plain texture.
    template <typename SharedTexture, typename PlainTexture>
    void allocate_image(ocl::opencl_buffer& image, ocl::opencl_pinned_buffer& host, int32_t w, int32_t h,
                        SharedTexture&& shared_texture, PlainTexture&& plain_texture);
    static void paint_completed(ocl::event_handle event, ocl::int_t status, void* user_data);

    opencl_config cl_config;
};

// Makes the OpenCL engine the registered back end for OPENCL: displays that run on it get a
// displayEngine_cl drawing through a renderer from `make_renderer`.
void register_opencl_display_backend(std::function<std::unique_ptr<frame_renderer>()> make_renderer);
