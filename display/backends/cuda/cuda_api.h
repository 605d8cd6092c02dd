#pragma once
// The CUDA runtime as the CUDA back end sees it: one thin interface over exactly the calls
// the back end makes, so that its logic runs against a stand-in on machines without a CUDA
// device. The program binds it to the CUDA runtime (cuda_runtime_binding.cpp); the
// CUDA-Direct3D 11 interop calls go to the platform's (platform/d3d11/cuda_interop.h).
//
// Results are the runtime's error codes, 0 being success; handles are the runtime's own,
// opaque here.

#include "display/backend.h" // CUstream_st
#include "display/backends/cuda/cuda_kernel_ids.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct CUevent_st;
struct cudaGraphicsResource;
struct cudaArray;

namespace cuda {

using stream_t = CUstream_st*;
using event_t = CUevent_st*;
using graphics_resource_t = cudaGraphicsResource*;
using array_t = cudaArray*;
using surface_t = uint64_t;
using host_function = void (*)(void* user_data);

// The error codes the back end tells apart, with the runtime's numbers.
inline constexpr int success = 0;
inline constexpr int error_invalid_value = 1;
inline constexpr int error_memory_allocation = 2;
inline constexpr int error_insufficient_driver = 35;
inline constexpr int error_no_device = 100;
inline constexpr int error_invalid_device = 101;
inline constexpr int error_invalid_resource_handle = 400;
inline constexpr int error_launch_failure = 719;
inline constexpr int error_not_supported = 801;

enum class copy_kind { host_to_device = 1, device_to_host = 2 };
// What cudaPointerGetAttributes reports a pointer to be.
enum class memory_type { unregistered = 0, host = 1, device = 2, managed = 3 };

const char* kernel_name(kernel k);

// A launch's grid or block.
struct launch_shape {
    unsigned x = 1, y = 1, z = 1;
};
// One dimension over n items: blocks of 256, ⌈n / 256⌉ of them.
launch_shape blocks_for(int32_t n);
inline constexpr launch_shape threads_flat{256, 1, 1};
// Two dimensions over a width × height picture: blocks of 16 × 16 covering it.
launch_shape blocks_for(int32_t width, int32_t height);
inline constexpr launch_shape threads_square{16, 16, 1};

class runtime {
  public:
    virtual ~runtime() = default;

    virtual int get_device_count(int* count) = 0;
    virtual int get_device(int* device) = 0;
    virtual int set_device(int device) = 0;
    // cudaGetDeviceProperties, of which the back end reads the name.
    virtual int device_name(int device, std::string& name) = 0;

    virtual int stream_create(stream_t* stream) = 0;
    virtual int stream_destroy(stream_t stream) = 0;
    virtual int stream_synchronize(stream_t stream) = 0;
    virtual int stream_wait_event(stream_t stream, event_t event) = 0;
    virtual int event_create(event_t* event) = 0;
    virtual int event_destroy(event_t event) = 0;
    virtual int event_record(event_t event, stream_t stream) = 0;
    // cudaLaunchHostFunc: `function` runs on a runtime thread once the stream reaches it.
    virtual int launch_host_func(stream_t stream, host_function function, void* user_data) = 0;

    virtual int malloc(void** pointer, size_t bytes) = 0;
    virtual int free(void* pointer) = 0;
    virtual int memset(void* pointer, int value, size_t bytes) = 0;
    virtual int memcpy_async(void* destination, const void* source, size_t bytes, copy_kind kind,
                             stream_t stream) = 0;
    virtual int host_alloc(void** pointer, size_t bytes) = 0;
    virtual int free_host(void* pointer) = 0;
    virtual int pointer_memory_type(const void* pointer, memory_type* type) = 0;

    // cudaLaunchKernel of the kernel's host entry, `args` pointing at each argument in order,
    // no dynamic shared memory.
    virtual int launch_kernel(kernel which, launch_shape grid, launch_shape block, void** args,
                              stream_t stream) = 0;
    // The smallest and the largest of `count` device samples of type `data_type` (0 ... 9),
    // searched on `stream` and waited for: their device addresses, the first of equal ones.
    // `scratch` is device memory of minmax_scratch_bytes that the search may use. Nothing set
    // for other types.
    virtual int minmax_element(const void* samples, int32_t count, int data_type, void* scratch, stream_t stream,
                               const void** smallest, const void** largest) = 0;
    // cudaGetLastError: the error a launch or an earlier kernel left, cleared by reading it.
    virtual int get_last_error() = 0;

    // cudaD3D11GetDevices over all devices, and the graphics-resource calls of a shared texture.
    virtual int d3d11_get_devices(unsigned* count, int* devices, unsigned capacity, void* d3d11_device) = 0;
    virtual int graphics_d3d11_register_resource(graphics_resource_t* resource, void* texture, unsigned flags) = 0;
    virtual int graphics_unregister_resource(graphics_resource_t resource) = 0;
    virtual int graphics_map_resources(int count, graphics_resource_t* resources, stream_t stream) = 0;
    virtual int graphics_unmap_resources(int count, graphics_resource_t* resources, stream_t stream) = 0;
    virtual int graphics_sub_resource_get_mapped_array(array_t* array, graphics_resource_t resource,
                                                       unsigned array_index, unsigned mip_level) = 0;
    // cudaCreateSurfaceObject over a resource description of kind array naming `array`.
    virtual int create_surface_object(surface_t* surface, array_t array) = 0;
    virtual int destroy_surface_object(surface_t surface) = 0;

    // cudaGetErrorName and cudaGetErrorString.
    virtual const char* error_name(int code) = 0;
    virtual const char* error_string(int code) = 0;
};

// The runtime the back end calls: the CUDA runtime unless a test put another in place.
runtime& api();
// The binding to the CUDA runtime.
runtime& system_runtime();
// Puts `replacement` in place of the CUDA runtime (null restores it). Tests only, with no
// engine alive.
void set_api(runtime* replacement);

} // namespace cuda
