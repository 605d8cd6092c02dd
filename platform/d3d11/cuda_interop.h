#pragma once
// The CUDA runtime's Direct3D 11 interop for this software device. No CUDA device can write
// this device's textures, so the calls report "not supported" (the CUDA runtime's
// cudaErrorNotSupported) and set nothing: a CUDA engine finds no device to share with and
// copies its images through host memory.

namespace d3d11 {

inline constexpr int cuda_error_not_supported = 801;
// The device_list value asking for every CUDA device of the Direct3D 11 device.
inline constexpr int cuda_d3d11_device_list_all = 1;

// Lists the CUDA devices of a Direct3D 11 device: none here. `count` is set to 0.
int cudaD3D11GetDevices(unsigned* count, int* devices, unsigned capacity, void* d3d11_device, int device_list);
// Registers a Direct3D 11 texture as a CUDA graphics resource: never possible here. `resource`
// is set to null.
int cudaGraphicsD3D11RegisterResource(void** resource, void* texture, unsigned flags);

} // namespace d3d11
