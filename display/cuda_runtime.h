#pragma once
// The few CUDA runtime calls the display library makes outside its CUDA back end: device
// count and name, and page-locked host memory.
//
// Built against the CUDA runtime where the build finds the CUDA toolkit; without it every
// call reports that there is no device. Results are CUDA error codes (0 is success).

#include <cstddef>
#include <cstdint>
#include <string>

namespace cuda_runtime {

// Number of CUDA devices; a failing query (no driver, no device) counts as none.
int device_count();
// The device's name from its properties.
int device_name(uint32_t device_index, std::string& name);
int host_alloc(void** pointer, size_t bytes);
int free_host(void* pointer);
// The error's symbolic name ("cudaErrorNoDevice" ...).
const char* error_name(int code);

} // namespace cuda_runtime
