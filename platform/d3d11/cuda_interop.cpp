// The CUDA interop of the software Direct3D 11 device: nothing can share with it.
#include "platform/d3d11/cuda_interop.h"

namespace d3d11 {

int cudaD3D11GetDevices(unsigned* count, int*, unsigned, void*, int) {
    if (count)
        *count = 0;
    return cuda_error_not_supported;
}

int cudaGraphicsD3D11RegisterResource(void** resource, void*, unsigned) {
    if (resource)
        *resource = nullptr;
    return cuda_error_not_supported;
}

} // namespace d3d11
