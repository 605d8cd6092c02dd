// The CUDA back end: the device scope, construction and destruction of the engine and of
// every CUDA object it owns, and the texture slots.
#include "display/backends/cuda/display_engine_cuda.h"

#include "display/display_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

// ---------------------------------------------------------------------------------------
// The device scope.

void cuda_device_switch::enter() {
    int current = 0;
    cuda::check(cuda::api().get_device(&current), "cudaGetDevice(&m_outside_device_index)");
    m_outside_device_index = current;
    if (const int result = cuda::api().set_device(m_kd_device_index); result != cuda::success) {
        // A failed switch may still have left another device current: the caller's goes back.
        cuda::api().set_device(m_outside_device_index);
        cuda::check(result, "cudaSetDevice(m_kd_device_index)");
    }
}

void cuda_device_switch::leave() {
    cuda::check(cuda::api().set_device(m_outside_device_index), "cudaSetDevice(m_outside_device_index)");
}

cuda_device_scope::cuda_device_scope(cuda_device_switch& device)
    : m_device(device), m_exceptions(std::uncaught_exceptions()) {
    m_device.enter();
    m_outside = m_device.m_outside_device_index;
}

cuda_device_scope::~cuda_device_scope() noexcept(false) {
    // A scope inside another one saved the engine's device: each restores what it found.
    m_device.m_outside_device_index = m_outside;
    if (std::uncaught_exceptions() > m_exceptions)
        cuda::check_quietly(cuda::api().set_device(m_outside), "cudaSetDevice(m_outside_device_index)");
    else
        m_device.leave();
}

// ---------------------------------------------------------------------------------------
// The CUDA objects.

cuda_resources::cuda_resources(int32_t device_index, void* d3d11_device) {
    // Sharing needs the engine's device among the CUDA devices of the renderer's device; a
    // list that cannot be had only means no sharing.
    unsigned count = 0;
    int devices[64] = {};
    if (cuda::api().d3d11_get_devices(&count, devices, 64, d3d11_device) == cuda::success)
        for (unsigned i = 0; i < count && i < 64; ++i)
            if (devices[i] == device_index)
                deviceInD3D11List = true;
}

void cuda_resources::launch(cuda::kernel which, cuda::launch_shape grid, cuda::launch_shape block,
                            std::vector<void*> args) {
    // A launch that the runtime refuses is reported with the kernel's name, never left to show
    // in some later call.
    if (const int result = cuda::api().launch_kernel(which, grid, block, args.data(), stream_processing.stream());
        result != cuda::success)
        cuda::check(result, fmt::format("cudaLaunchKernel({})", cuda::kernel_name(which)).c_str());
}

void cuda_resources::check_kernels(const char* pass) {
    // A kernel that fails while it runs is only told by the runtime's last error, after the
    // launch itself succeeded: asked after each pass, so that the failure is reported with the
    // pass that made it instead of surfacing in some later copy or wait.
    if (const int result = cuda::api().get_last_error(); result != cuda::success) {
        const char* name = cuda::api().error_name(result);
        const char* text = cuda::api().error_string(result);
        log_and_throw_message(fmt::format("Error: {} failed with {}({}): {}", pass, name ? name : "cudaErrorUnknown",
                                          result, text ? text : "unknown error"));
    }
}

// ---------------------------------------------------------------------------------------
// The engine.

displayEngine_cuda::displayEngine_cuda(std::unique_ptr<frame_renderer> renderer, int32_t width, int32_t height,
                                       int32_t device_index)
    : displayEngine(std::move(renderer)) {
    m_device.m_kd_device_index = device_index;
    const cuda_device_scope scope(m_device);
    rcuda = std::make_unique<cuda_resources>(device_index, m_renderer ? m_renderer->d3d11_device() : nullptr);
    m_renderer_backend = rendererBackend::CUDA;
    m_device_memory_sharing = rcuda->deviceInD3D11List;
    std::string name;
    cuda::check(cuda::api().device_name(device_index, name), "cudaGetDeviceProperties(&device_properties, device_index)");
    m_engine_info = fmt::format("CUDA;Device Index: {};Device Name: {};DirectX 11;{}", device_index, name,
                                m_device_memory_sharing ? "DeviceMemorySharing" : "NoDeviceMemorySharing");
    finish_construction(width, height);
}

displayEngine_cuda::~displayEngine_cuda() {
    try {
        const cuda_device_scope scope(m_device);
        if (rcuda) {
            // No paint may call back into this engine once it is gone; the upload stream is
            // waited for too, as its copies read the caller's memory.
            for (const cuda_stream* stream :
                 {&rcuda->stream_processing, &rcuda->stream_device_to_host, &rcuda->stream_host_to_device})
                cuda::check_quietly(cuda::api().stream_synchronize(stream->stream()),
                                    "cudaStreamSynchronize(stream.stream())");
            rcuda.reset();
        }
        destroy_retired_events();
        for (cuda_event_queue* queue : {&usedPaintEvents, &nextPaintEvents})
            while (const auto event = queue->pop())
                cuda::api().event_destroy(*event);
    } catch (const std::exception&) {
        // @ignored: logged by the scope; the members release what is left.
    }
}

void displayEngine_cuda::destroy_retired_events() {
    while (const auto event = retiredPaintEvents.pop())
        cuda::api().event_destroy(*event);
}

void displayEngine_cuda::set_marker_size(int32_t size) {
    if (size <= 0)
        log_and_throw("ID{}. Error in {} : invalid marker size.", m_display_id, "set_marker_size");
    rcuda->markerSize = size;
    store_marker_size(size);
}

void displayEngine_cuda::set_line_width(int32_t width) {
    if (width <= 0)
        log_and_throw("ID{}. Error in {} : invalid line width.", m_display_id, "set_line_width");
    rcuda->lineWidth = width;
}

void displayEngine_cuda::paintSynchronize() {
    const cuda_device_scope scope(m_device);
    destroy_retired_events();
    cuda::check(cuda::api().stream_synchronize(rcuda->stream_processing.stream()),
                "cudaStreamSynchronize(rcuda.stream_processing.stream())");
    cuda::check(cuda::api().stream_synchronize(rcuda->stream_device_to_host.stream()),
                "cudaStreamSynchronize(rcuda.stream_device_to_host.stream())");
}

// ---------------------------------------------------------------------------------------
// Textures.

void displayEngine_cuda::allocate_image(qvx_cuda_device_buffer& image, qvx_cuda_host_buffer& host, int32_t w,
                                        int32_t h, void* (frame_renderer::*shared_texture)(uint32_t, uint32_t),
                                        void (frame_renderer::*plain_texture)(uint32_t, uint32_t)) {
    paintSynchronize();
    const uint64_t bytes = uint64_t(std::max(w, 0)) * uint64_t(std::max(h, 0)) * 4;
    if (m_device_memory_sharing) {
        image.unmap(rcuda->stream_device_to_host);
        image.register_texture((m_renderer.get()->*shared_texture)(uint32_t(w), uint32_t(h)));
        image.map(rcuda->stream_device_to_host);
    } else {
        host.allocate(bytes);
        image.allocate(bytes);
        (m_renderer.get()->*plain_texture)(uint32_t(w), uint32_t(h));
    }
}

void displayEngine_cuda::allocate_texture_1d() {
    const cuda_device_scope scope(m_device);
    const int32_t w = view().view_1d.image_width, h = view().view_1d.image_height;
    allocate_image(rcuda->image1d, rcuda->hostImage1d, w, h, &frame_renderer::create_shared_texture_1d,
                   &frame_renderer::create_texture_1d);
    m_renderer->create_render_texture_1d(uint32_t(view().graph_pixel_size * w), uint32_t(view().graph_pixel_size * h));
}

void displayEngine_cuda::allocate_texture_2d() {
    const cuda_device_scope scope(m_device);
    allocate_image(rcuda->image2d, rcuda->hostImage2d, view().view_2d.image_width, view().view_2d.image_height,
                   &frame_renderer::create_shared_texture_2d, &frame_renderer::create_texture_2d);
}

// ---------------------------------------------------------------------------------------
// Registration.

void register_cuda_display_backend(std::function<std::unique_ptr<frame_renderer>()> make_renderer) {
    register_display_backend(rendererBackend::CUDA,
                             [make_renderer = std::move(make_renderer)](rendererBackend, int32_t width, int32_t height,
                                                                        uint32_t device_index)
                                 -> std::unique_ptr<displayEngine> {
                                 return std::make_unique<displayEngine_cuda>(make_renderer(), width, height,
                                                                             int32_t(device_index));
                             });
}
