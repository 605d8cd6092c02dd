// Shared host buffers and device names.
#include "display/host_buffers.h"

#include "display/backend.h"
#include "display/cuda_runtime.h"
#include "display/display_engine.h"
#include "display/display_log.h"
#include "display/display_mutex.h"
#include "display/opencl_runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace {

// The process-wide OpenCL objects behind the OpenCL host buffers, made by the first OpenCL
// allocation and released at process exit: the buffers still listed, the queue, the
// device, the context. Guarded by the display mutex.
struct opencl_host_memory {
    ocl::opencl_device device;
    ocl::opencl_context context;
    ocl::opencl_command_queue queue;
    // Each entry owns its buffer object, so erasing an entry or clearing the list destroys the
    // buffers themselves.
    std::list<std::unique_ptr<ocl::opencl_pinned_buffer>> pinned;

    // The buffers go first, while the queue and context they were allocated with still exist; the
    // queue follows before the context it was created in.
    ~opencl_host_memory() {
        pinned.clear();
        queue.release();
        device.release();
        context.release();
    }
};

opencl_host_memory& opencl_memory() {
    // Built on the first call and destroyed at process exit; a process that never gets here never
    // runs the destructor.
    static opencl_host_memory instance;
    return instance;
}

// The size of every allocation still out, so that freeing can wait for paints reading any
// part of it. Guarded by the display mutex.
std::map<const void*, size_t>& allocation_sizes() {
    // Keyed by the start address that allocBuffer returned, so a pointer into the middle of an
    // allocation is not found.
    static std::map<const void*, size_t> sizes;
    return sizes;
}

// Sets up the shared device, context and queue when there is no queue yet, then adds one buffer to
// the list. The queue is made last, so its handle stands for a finished setup: if an earlier step
// throws, the next call starts again from the device.
void* allocate_opencl(uint64_t size) {
    auto& cl = opencl_memory();
    if (!cl.queue.get_cl_command_queue()) {
        cl.device.select(0);
        cl.context.create(cl.device);
        cl.queue.release();
        cl.queue.create(cl.context, cl.device);
    }
    // A failed allocation leaves its empty entry; it is released with the others.
    cl.pinned.push_back(std::make_unique<ocl::opencl_pinned_buffer>());
    cl.pinned.back()->allocate(cl.context, cl.queue, size_t(size));
    // This pointer is also the key by which free_opencl finds the entry again.
    return cl.pinned.back()->host_pointer();
}

void free_opencl(void* buffer) {
    auto& pinned = opencl_memory().pinned;
    const auto entry =
        std::find_if(pinned.begin(), pinned.end(), [&](const auto& p) { return p->host_pointer() == buffer; });
    if (entry != pinned.end())
        pinned.erase(entry);
}

} // namespace

void* allocBuffer(uint64_t size, rendererBackend backend, uint32_t device_index) {
    ensure_display_logger();
    display_log(spdlog::level::info, fmt::format("{}({},{}).", "allocBuffer", size, int32_t(backend)));
    flush_display_log();

    std::lock_guard lock(display_mutex);
    void* buffer = nullptr;
    // The effective back end decides, not the requested one, so freeBuffer must work out the same
    // result from the same pair to pick the matching release.
    switch (effective_backend(backend, device_index)) {
    case rendererBackend::CUDA:
        if (const int result = cuda_runtime::host_alloc(&buffer, size_t(size)); result != 0)
            log_and_throw("Error in {} : cudaHostAlloc() failed with {}.", "allocBuffer",
                          cuda_runtime::error_name(result));
        break;
    case rendererBackend::OPENCL: buffer = allocate_opencl(size); break;
    default:
        buffer = std::malloc(size_t(size));
        if (!buffer)
            log_and_throw("Error in {} : malloc() failed.", "allocBuffer");
        break;
    }
    // Reached only after a successful allocation. Assignment, not insertion, so a size left under
    // a reused address is replaced.
    allocation_sizes()[buffer] = size_t(size);
    return buffer;
}

void freeBuffer(void* buffer, rendererBackend backend, uint32_t device_index) {
    ensure_display_logger();
    display_log(spdlog::level::info, fmt::format("{}({}).", "freeBuffer", int32_t(backend)));
    flush_display_log();

    std::lock_guard lock(display_mutex);
    const rendererBackend effective = effective_backend(backend, device_index);
    auto& sizes = allocation_sizes();
    if (buffer) {
        // A display may still be painting from this memory: wait until its paints are done.
        const auto known = sizes.find(buffer);
        // The recorded size makes the wait cover paints that read any part of the block: for 4096
        // bytes, a paint starting at byte 1000 counts too. An unknown pointer is treated as one
        // byte long. The mutex stays held, so no display can be handed a new paint of this memory
        // meanwhile.
        wait_until_no_paint_reads(buffer, known != sizes.end() ? known->second : 1);
    }
    switch (effective) {
    case rendererBackend::CUDA:
        // A failure leaves by exception, so the size entry below is kept.
        if (const int result = cuda_runtime::free_host(buffer); result != 0)
            log_and_throw("Error: {} failed with {}({})", "cudaFreeHost(buffer)", cuda_runtime::error_name(result),
                          result);
        break;
    case rendererBackend::OPENCL: free_opencl(buffer); break;
    default: std::free(buffer); break;
    }
    // Still under the mutex: once the memory is released, the next allocBuffer may get the same
    // address, and its new entry must not be the one erased here. Erasing an absent key does
    // nothing.
    sizes.erase(buffer);
}

const char* getDeviceName(rendererBackend backend, uint32_t device_index) {
    static std::string device_name_text;
    switch (backend) {
    case rendererBackend::CUDA: {
        // Filled apart from the static text, so a failed query leaves the previous name in place.
        std::string name;
        if (const int result = cuda_runtime::device_name(device_index, name); result != 0)
            log_and_throw("Error: {} failed with {}({})", "cudaGetDeviceProperties(&device_properties, device_index)",
                          cuda_runtime::error_name(result), result);
        device_name_text = name;
        break;
    }
    case rendererBackend::OPENCL: {
        ocl::opencl_device device;
        // Selects the device that was asked for, unlike allocate_opencl, which stays on device 0.
        device.select(device_index);
        device_name_text = ocl::platform_info(device.platform, ocl::platform_vendor,
                                              "clGetPlatformInfo(platform, CL_PLATFORM_VENDOR, 0, NULL, &size_bytes)",
                                              "clGetPlatformInfo(platform, CL_PLATFORM_VENDOR, size_bytes, "
                                              "&vendor[0], NULL)") +
                           " ";
        device_name_text += ocl::device_info(device.device, ocl::device_name,
                                             "clGetDeviceInfo(device, CL_DEVICE_NAME, 0, NULL, &size_byte)",
                                             "clGetDeviceInfo(device, CL_DEVICE_NAME, size_byte, &name[0], NULL)");
        break;
    }
    default: log_and_throw("Error in {} : invalid renderer.", "getDeviceName");
    }
    return device_name_text.c_str();
}
