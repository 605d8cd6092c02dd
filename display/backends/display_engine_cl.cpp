// The OpenCL back end: construction and destruction of the engine and of every OpenCL object
// it owns.
#include "display/backends/display_engine_cl.h"

#include "display/backends/opencl_kernel_sources.h"
#include "display/display_log.h"
#include "display/host_buffers.h"
#include "display/opencl_program_cache.h"

#include <fmt/format.h>

namespace {

// Sets up and tears down the OpenCL side of the display engine, and registers a factory for it.
// Constructing an opencl_config loads the library, selects the device, makes a context (shared
// with Direct3D 11 where possible), then the queues, the two programs and their kernels. Kernels
// are identified by cl_kernel value: that value indexes both this name table and the kernels
// array, so the table must follow the enum's order. The engine holds the configuration as a
// member, which ties the lifetime of the OpenCL objects to its own, and forwards settings and
// waiting to it.
constexpr std::array<const char*, cl_kernel_count> cl_kernel_names{
    "U8tofloat",
    "U16tofloat",
    "U32tofloat",
    "U64tofloat",
    "S8tofloat",
    "S16tofloat",
    "S32tofloat",
    "S64tofloat",
    "floattofloat",
    "doubletofloat",
    "dataToImage_marker",
    "dataToImage_line",
    "dataTo2DImage",
    "dataTo2DImage_d3d11_sharing",
    "scalarMultiply_int",
    "scalarMultiply_uint8",
    "scalarMultiply_float",
    "updateIntensityChannel",
    "intensityChannelToImage",
    "convertToU8",
    "convertToU8_d3d11_sharing",
    "scalarMultiply_uint8_d3d11_image",
    "markBrokenColumns",
    "dataToImage_line_columns",
    "traceIntoFrame",
    "U8to2DImage",
    "U16to2DImage",
    "U32to2DImage",
    "U64to2DImage",
    "S8to2DImage",
    "S16to2DImage",
    "S32to2DImage",
    "S64to2DImage",
    "floatto2DImage",
    "doubleto2DImage",
    "U8traceColumns",
    "U16traceColumns",
    "U32traceColumns",
    "U64traceColumns",
    "S8traceColumns",
    "S16traceColumns",
    "S32traceColumns",
    "S64traceColumns",
    "floattraceColumns",
    "doubletraceColumns",
    "traceRowsIntoFrame",
    "U8tableTo2DImage",
    "U16tableTo2DImage",
    "S8tableTo2DImage",
    "S16tableTo2DImage",
};

// The kernels of the main program, in the order they are created.
constexpr std::array cl_main_program_kernels{
    cl_kernel::U8tofloat,
    cl_kernel::U16tofloat,
    cl_kernel::U32tofloat,
    cl_kernel::U64tofloat,
    cl_kernel::S8tofloat,
    cl_kernel::S16tofloat,
    cl_kernel::S32tofloat,
    cl_kernel::S64tofloat,
    cl_kernel::floattofloat,
    cl_kernel::doubletofloat,
    cl_kernel::dataToImage_marker,
    cl_kernel::dataToImage_line,
    cl_kernel::scalarMultiply_float,
    cl_kernel::scalarMultiply_int,
    cl_kernel::scalarMultiply_uint8,
    cl_kernel::scalarMultiply_uint8_d3d11_image,
    cl_kernel::intensityChannelToImage,
    cl_kernel::updateIntensityChannel,
    cl_kernel::convertToU8,
    cl_kernel::convertToU8_d3d11_sharing,
    cl_kernel::markBrokenColumns,
    cl_kernel::dataToImage_line_columns,
    cl_kernel::traceIntoFrame,
    cl_kernel::U8traceColumns,
    cl_kernel::U16traceColumns,
    cl_kernel::U32traceColumns,
    cl_kernel::U64traceColumns,
    cl_kernel::S8traceColumns,
    cl_kernel::S16traceColumns,
    cl_kernel::S32traceColumns,
    cl_kernel::S64traceColumns,
    cl_kernel::floattraceColumns,
    cl_kernel::doubletraceColumns,
    cl_kernel::traceRowsIntoFrame,
};

// The kernels of the 2-D program, in the order they are created.
constexpr std::array cl_2d_program_kernels{
    cl_kernel::dataTo2DImage,  cl_kernel::dataTo2DImage_d3d11_sharing,
    cl_kernel::U8to2DImage,    cl_kernel::U16to2DImage,
    cl_kernel::U32to2DImage,   cl_kernel::U64to2DImage,
    cl_kernel::S8to2DImage,    cl_kernel::S16to2DImage,
    cl_kernel::S32to2DImage,   cl_kernel::S64to2DImage,
    cl_kernel::floatto2DImage, cl_kernel::doubleto2DImage,
    cl_kernel::U8tableTo2DImage, cl_kernel::U16tableTo2DImage,
    cl_kernel::S8tableTo2DImage, cl_kernel::S16tableTo2DImage,
};

} // namespace

// Plain array lookup without a range check, so the value must be a real kernel and not the count.
// The result points to a string literal, which the caller must not free.
const char* cl_kernel_name(cl_kernel kernel) {
    return cl_kernel_names[size_t(kernel)];
}

// ---------------------------------------------------------------------------------------
// The OpenCL objects.

opencl_config::opencl_config(uint32_t device_index, void* d3d11_device) {
    // Must come first, since the steps below call through the loaded entry points. A nonzero
    // result means failure.
    if (ocl::load_opencl_library() != 0)
        log_and_throw("Error - failed to load OpenCL.");
    d3d11Shared = false;
    device.select(device_index);
    // The second test runs only if the device supports sharing at all. Otherwise, or if it does
    // not share this Direct3D device, an ordinary context is made and d3d11Shared stays false.
    if (device.supports_d3d11_sharing() && device.shares_d3d11_device(d3d11_device)) {
        context.create_shared(device, d3d11_device);
        d3d11Shared = true;
    } else {
        context.create(device);
    }
    // A missing entry point or failed query leaves unifiedMemory at its earlier value instead of
    // ending construction.
    ocl::uint_t unified = 0;
    if (ocl::api().clGetDeviceInfo &&
        ocl::api().clGetDeviceInfo(device.device, ocl::device_host_unified_memory, sizeof unified, &unified, nullptr) ==
            ocl::success)
        unifiedMemory = unified != 0;
    // The device type is a bit mask, so the CPU bit is tested with & and not by equality. A type
    // of 3 (default 1 plus CPU 2) gives 3 & 2 = 2 and turns linesByColumns on; a plain GPU, 4,
    // gives 0.
    ocl::bitfield type = 0;
    if (ocl::api().clGetDeviceInfo &&
        ocl::api().clGetDeviceInfo(device.device, ocl::device_type, sizeof type, &type, nullptr) == ocl::success)
        linesByColumns = (type & ocl::device_type_cpu) != 0;
    clQueue_processing.create(context, device);
    clQueue_host_to_device.create(context, device);
    clQueue_device_to_host.create(context, device);

    // The binaries of an earlier start, where the user's cache folder holds them for this
    // device, driver and text; otherwise built now (the window shows it is busy) and stored.
    const std::string cache = ocl::program_cache_folder();
    programMain.build(kernel_source_main, device, context, cache);
    // The slot comes from the enum value, not from the creation order: scalarMultiply_float is
    // created thirteenth here but lands in slot 16, its position in the name table. A kernel must
    // be listed under the program whose source defines it, or its creation by name cannot succeed.
    for (const cl_kernel which : cl_main_program_kernels)
        kernels[size_t(which)].create(programMain, cl_kernel_name(which));
    program2d.build(kernel_source_2d, device, context, cache);
    for (const cl_kernel which : cl_2d_program_kernels)
        kernels[size_t(which)].create(program2d, cl_kernel_name(which));

    // Only these two events are set up here; the destructor also releases eventUnmapped and
    // eventWritten, which construction leaves alone.
    eventConverted.create_complete(context);
    eventPainted.create_complete(context);
}

// Waits for processing, then for downloads, and hands each result to the check together with the
// call's text. The upload queue is not waited for. An absent clFinish is reported as
// missing_entry.
void opencl_config::finish() {
    ocl::ensure_loaded();
    const std::pair<ocl::opencl_command_queue*, const char*> queues[] = {
        {&clQueue_processing, "clFinish(cl_config.clQueue_processing.get_cl_command_queue())"},
        {&clQueue_device_to_host, "clFinish(cl_config.clQueue_device_to_host.get_cl_command_queue())"}};
    for (const auto& [queue, call] : queues)
        ocl::check(ocl::api().clFinish ? ocl::api().clFinish(queue->get_cl_command_queue()) : ocl::missing_entry, call);
}

// Unlike finish, this covers the upload queue too, skips queues that were never created and
// ignores the results of clFinish.
void opencl_config::finish_quietly() {
    for (auto* queue : {&clQueue_host_to_device, &clQueue_processing, &clQueue_device_to_host})
        if (queue->get_cl_command_queue() && ocl::api().clFinish)
            ocl::api().clFinish(queue->get_cl_command_queue());
}

opencl_config::~opencl_config() {
    // Nothing still queued may run (or call back) once this is gone; the upload queue is
    // waited for too, as its transfers read the caller's memory.
    if (clQueue_device_to_host.get_cl_command_queue())
        unmap_shown_image_2d();
    // clFinish returns only once the queued commands have completed, so this has to precede the
    // releases below. Results are ignored, as a destructor should not throw.
    for (auto* queue : {&clQueue_processing, &clQueue_device_to_host, &clQueue_host_to_device})
        if (queue->get_cl_command_queue() && ocl::api().clFinish)
            ocl::api().clFinish(queue->get_cl_command_queue());
    // Released by hand to fix the order: events and host images go while the queues still exist,
    // then the queues themselves.
    eventUnmapped.release();
    eventPainted.release();
    eventConverted.release();
    eventWritten.release();
    hostImage2d.release();
    hostImage1d.release();
    clQueue_device_to_host.release();
    clQueue_host_to_device.release();
    clQueue_processing.release();
    // The rest in reverse order of declaration: buffers, device, context, kernels (last one
    // first), programs.
}

// ---------------------------------------------------------------------------------------
// The engine.

displayEngine_cl::displayEngine_cl(std::unique_ptr<frame_renderer> renderer, int32_t width, int32_t height,
                                   uint32_t device_index)
    : displayEngine(std::move(renderer)), cl_config(device_index, m_renderer ? m_renderer->d3d11_device() : nullptr) {
    // The base class is built before cl_config, and the renderer parameter has been moved from by
    // then; that is why the initialiser reads the Direct3D device from m_renderer. Without a
    // renderer it passes null.
    m_renderer_backend = rendererBackend::OPENCL;
    m_device_memory_sharing = cl_config.d3d11Shared;
    const std::string name = getDeviceName(rendererBackend::OPENCL, device_index);
    // For device 0 without sharing, the text reads "OPENCL;Device Index: 0;Device Name:
    // ...;DirectX 11;NoDeviceMemorySharing".
    m_engine_info = fmt::format("OPENCL;Device Index: {};Device Name: {};DirectX 11;{}", device_index, name,
                                cl_config.d3d11Shared ? "DeviceMemorySharing" : "NoDeviceMemorySharing");
    // Kept last, so that the OpenCL objects and the engine description are already in place when
    // it runs.
    finish_construction(width, height);
}

// Members are destroyed before the base class, so cl_config drains its queues and lets go of its
// objects while the base part still exists.
displayEngine_cl::~displayEngine_cl() = default;

// Zero and negative sizes are refused before anything is written, so the earlier size survives.
// The size is kept in two places, cl_config and through store_marker_size, which must be updated
// together.
void displayEngine_cl::set_marker_size(int32_t size) {
    if (size <= 0)
        log_and_throw("ID{}. Error in {} : invalid marker size.", m_display_id, "set_marker_size");
    cl_config.markerSize = size;
    store_marker_size(size);
}

// Widths start at 1. Only cl_config holds this value, so there is no second copy to update.
void displayEngine_cl::set_line_width(int32_t width) {
    if (width <= 0)
        log_and_throw("ID{}. Error in {} : invalid line width.", m_display_id, "set_line_width");
    cl_config.lineWidth = width;
}

// Blocks the caller until the processing and download queues are empty; pending uploads may still
// be running.
void displayEngine_cl::paintSynchronize() {
    cl_config.finish();
}

// ---------------------------------------------------------------------------------------
// Registration.

void register_opencl_display_backend(std::function<std::unique_ptr<frame_renderer>()> make_renderer) {
    // The renderer factory is moved into the stored callback and called once per engine, so each
    // engine receives the result of its own call. The backend argument is unnamed because this
    // callback serves only OPENCL.
    register_display_backend(
        rendererBackend::OPENCL,
        [make_renderer = std::move(make_renderer)](rendererBackend, int32_t width, int32_t height,
                                                   uint32_t device_index) -> std::unique_ptr<displayEngine> {
            return std::make_unique<displayEngine_cl>(make_renderer(), width, height, device_index);
        });
}
