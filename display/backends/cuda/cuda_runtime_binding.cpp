// The CUDA back end's runtime interface bound to the CUDA runtime, and the choice of the
// runtime in use.
#include "display/backends/cuda/cuda_api.h"

#include "platform/d3d11/cuda_interop.h"

#include <cuda_runtime_api.h>

#include <atomic>

// The kernels' host entries, from the device code (cuda_kernels.cu).
const void* cuda_kernel_entry(cuda::kernel which);
// The device search of the smallest and largest sample (in the device code).
int cuda_minmax_element(const void* samples, int32_t count, int data_type, void* scratch, cudaStream_t stream,
                        const void** smallest, const void** largest);

namespace cuda {

namespace {

// Forwards the interface's calls to the CUDA runtime and hands each result back as a plain int, so
// callers compare it with cuda::success or pass it to cuda::check. It holds no state of its own,
// which lets one instance serve every engine and thread.
class cuda_runtime_binding final : public runtime {
  public:
    int get_device_count(int* count) override { return cudaGetDeviceCount(count); }
    int get_device(int* device) override { return cudaGetDevice(device); }
    int set_device(int device) override { return cudaSetDevice(device); }
    // The name is assigned only on success; after a failure the caller's string is unchanged.
    int device_name(int device, std::string& name) override {
        cudaDeviceProp properties{};
        const cudaError_t result = cudaGetDeviceProperties(&properties, device);
        if (result == cudaSuccess)
            name = properties.name;
        return result;
    }

    int stream_create(stream_t* stream) override { return cudaStreamCreate(stream); }
    int stream_destroy(stream_t stream) override { return cudaStreamDestroy(stream); }
    int stream_synchronize(stream_t stream) override { return cudaStreamSynchronize(stream); }
    // Orders work on the device without blocking the host. An event that was never recorded counts
    // as complete, so the first upload's wait for eventInputFree passes at once.
    int stream_wait_event(stream_t stream, event_t event) override { return cudaStreamWaitEvent(stream, event, 0); }
    int event_create(event_t* event) override { return cudaEventCreate(event); }
    int event_destroy(event_t event) override { return cudaEventDestroy(event); }
    int event_record(event_t event, stream_t stream) override { return cudaEventRecord(event, stream); }
    // The function runs on a runtime thread once the work queued before it on the stream is done,
    // and must not call CUDA itself; paint_completed therefore only moves queue entries.
    int launch_host_func(stream_t stream, host_function function, void* user_data) override {
        return cudaLaunchHostFunc(stream, function, user_data);
    }

    int malloc(void** pointer, size_t bytes) override { return cudaMalloc(pointer, bytes); }
    int free(void* pointer) override { return cudaFree(pointer); }
    int memset(void* pointer, int value, size_t bytes) override { return cudaMemset(pointer, value, bytes); }
    // Both memory ranges must stay valid until the stream has passed the copy: find_min_max reads
    // into local arrays and synchronizes before using them.
    int memcpy_async(void* destination, const void* source, size_t bytes, copy_kind kind,
                     stream_t stream) override {
        return cudaMemcpyAsync(destination, source, bytes,
                               kind == copy_kind::host_to_device ? cudaMemcpyHostToDevice : cudaMemcpyDeviceToHost,
                               stream);
    }
    // Page-locked memory, to be released with free_host and not with free.
    int host_alloc(void** pointer, size_t bytes) override {
        return cudaHostAlloc(pointer, bytes, cudaHostAllocDefault);
    }
    int free_host(void* pointer) override { return cudaFreeHost(pointer); }
    int pointer_memory_type(const void* pointer, memory_type* type) override {
        cudaPointerAttributes attributes{};
        const cudaError_t result = cudaPointerGetAttributes(&attributes, pointer);
        // The cast carries the runtime's number over unchanged, so memory_type has to use the same
        // values as cudaMemoryType.
        if (result == cudaSuccess)
            *type = memory_type(int(attributes.type));
        return result;
    }

    // The grid counts blocks and the block counts threads. Each entry of args points to one
    // argument, in the kernel's parameter order; the values are copied during the call, so callers
    // may pass addresses of locals.
    int launch_kernel(kernel which, launch_shape grid, launch_shape block, void** args, stream_t stream) override {
        const void* entry = cuda_kernel_entry(which);
        if (!entry)
            return cudaErrorInvalidDeviceFunction;
        return cudaLaunchKernel(entry, dim3(grid.x, grid.y, grid.z), dim3(block.x, block.y, block.z), args, 0,
                                stream);
    }

    // The scratch memory needs minmax_scratch_bytes, 2 * (1024 + 1) * 4 = 8200 bytes. The results
    // are device addresses of the two samples, which find_min_max copies back to read.
    int minmax_element(const void* samples, int32_t count, int data_type, void* scratch, stream_t stream,
                       const void** smallest, const void** largest) override {
        return cuda_minmax_element(samples, count, data_type, scratch, stream, smallest, largest);
    }
    // Reading the error also resets it, so check_kernels sees a failure once and the next pass
    // starts from success.
    int get_last_error() override { return cudaGetLastError(); }

    int d3d11_get_devices(unsigned* count, int* devices, unsigned capacity, void* d3d11_device) override {
        return d3d11::cudaD3D11GetDevices(count, devices, capacity, d3d11_device, d3d11::cuda_d3d11_device_list_all);
    }
    int graphics_d3d11_register_resource(graphics_resource_t* resource, void* texture, unsigned flags) override {
        void* registered = nullptr;
        // The call takes an untyped handle, hence the local; the caller's resource is overwritten
        // even when registration fails.
        const int result = d3d11::cudaGraphicsD3D11RegisterResource(&registered, texture, flags);
        *resource = static_cast<graphics_resource_t>(registered);
        return result;
    }
    int graphics_unregister_resource(graphics_resource_t resource) override {
        return cudaGraphicsUnregisterResource(resource);
    }
    int graphics_map_resources(int count, graphics_resource_t* resources, stream_t stream) override {
        return cudaGraphicsMapResources(count, resources, stream);
    }
    int graphics_unmap_resources(int count, graphics_resource_t* resources, stream_t stream) override {
        return cudaGraphicsUnmapResources(count, resources, stream);
    }
    // The resource must be mapped, and the array may be used only until it is unmapped.
    int graphics_sub_resource_get_mapped_array(array_t* array, graphics_resource_t resource, unsigned array_index,
                                               unsigned mip_level) override {
        return cudaGraphicsSubResourceGetMappedArray(array, resource, array_index, mip_level);
    }
    int create_surface_object(surface_t* surface, array_t array) override {
        // Zeroed first, so that only the resource type and the array need setting.
        cudaResourceDesc description{};
        description.resType = cudaResourceTypeArray;
        description.res.array.array = array;
        cudaSurfaceObject_t object = 0;
        const cudaError_t result = cudaCreateSurfaceObject(&object, &description);
        *surface = object;
        return result;
    }
    int destroy_surface_object(surface_t surface) override { return cudaDestroySurfaceObject(surface); }

    const char* error_name(int code) override { return cudaGetErrorName(cudaError_t(code)); }
    const char* error_string(int code) override { return cudaGetErrorString(cudaError_t(code)); }
};

// Not owned; null selects the CUDA runtime.
std::atomic<runtime*> replacement_runtime{nullptr};

} // namespace

runtime& system_runtime() {
    // Built on first use, which the language makes safe when several threads arrive together.
    static cuda_runtime_binding binding;
    return binding;
}

runtime& api() {
    // Loaded once, so the pointer tested is the one dereferenced even if set_api runs in between.
    runtime* replacement = replacement_runtime.load();
    return replacement ? *replacement : system_runtime();
}

// The replacement must outlive its use. Callers ask api() anew for each call, so a switch while an
// engine lives would pass its handles to a runtime that did not create them.
void set_api(runtime* replacement) {
    replacement_runtime.store(replacement);
}

} // namespace cuda
