// The CUDA runtime calls of the display library, or their stand-ins in a build without
// the CUDA toolkit.
#include "display/cuda_runtime.h"

#ifdef PELORIN_HAVE_CUDA_RUNTIME
#include <cuda_runtime_api.h>
#endif

namespace cuda_runtime {

#ifdef PELORIN_HAVE_CUDA_RUNTIME

int device_count() {
    int count = 0;
    if (cudaGetDeviceCount(&count) != cudaSuccess)
        return 0;
    return count;
}

int device_name(uint32_t device_index, std::string& name) {
    cudaDeviceProp properties{};
    const cudaError_t result = cudaGetDeviceProperties(&properties, int(device_index));
    if (result == cudaSuccess)
        name = properties.name;
    return int(result);
}

int host_alloc(void** pointer, size_t bytes) {
    return int(cudaHostAlloc(pointer, bytes, cudaHostAllocDefault));
}

int free_host(void* pointer) {
    return int(cudaFreeHost(pointer));
}

const char* error_name(int code) {
    return cudaGetErrorName(cudaError_t(code));
}

#else

// The runtime's own code for "no CUDA-capable device".
constexpr int no_device = 100;

int device_count() {
    return 0;
}

int device_name(uint32_t, std::string&) {
    return no_device;
}

int host_alloc(void** pointer, size_t) {
    *pointer = nullptr;
    return no_device;
}

int free_host(void*) {
    return no_device;
}

const char* error_name(int code) {
    return code == 0 ? "cudaSuccess" : code == no_device ? "cudaErrorNoDevice" : "cudaErrorUnknown";
}

#endif

} // namespace cuda_runtime
