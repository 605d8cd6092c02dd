#pragma once
// displayEngine_cl: the display engine that rasterises with OpenCL kernels on an OpenCL
// device. Construction picks the device, decides on Direct3D 11 sharing, creates the
// context, three in-order queues (processing, host to device, device to host), builds the
// two programs and their 22 kernels, and creates the two completion events already set
// complete. Which devices count is set by PELORIN_OPENCL_DEVICE_TYPE (opencl_runtime.h).

#include "display/display_engine.h"
#include "display/opencl_runtime.h"

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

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
};
inline constexpr int cl_kernel_count = 22;
// The kernel's name in the program texts.
const char* cl_kernel_name(cl_kernel kernel);

// The brightness of one trace, kept from frame to frame.
struct intensity_channel {
    ocl::opencl_buffer buffer;
    uint8_t bufferID = 0;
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
    ocl::opencl_command_queue clQueue_processing, clQueue_host_to_device, clQueue_device_to_host;
    ocl::opencl_event eventWritten, eventConverted, eventPainted;
    int32_t markerSize = 1, lineWidth = 1;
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
    void set_white_background(bool) override {}
    void load_colormap(colormapId) override {}
    void paintData_1d(uint8_t) override {}
    void paintData_2d() override {}
    void update_1d() override {}
    void update_2d() override {}
    void allocate_texture_1d() override {}
    void allocate_texture_2d() override {}

    opencl_config& config() { return cl_config; }

  private:
    opencl_config cl_config;
};

// Makes the OpenCL engine the registered back end for OPENCL: displays that run on it get a
// displayEngine_cl drawing through a renderer from `make_renderer`.
void register_opencl_display_backend(std::function<std::unique_ptr<frame_renderer>()> make_renderer);
