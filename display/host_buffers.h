#pragma once
// Sample memory for display buffers, suited to the back end that will read it, and the names
// of CUDA and OpenCL devices. Exported.
//
// The memory is plain heap memory for the CPU back end, page-locked host memory for CUDA and
// a host-mapped OpenCL buffer for OpenCL (always from GPU device 0 of the first platform;
// the device index only takes part in choosing the effective back end). The caller names the
// back end with the same (back end, device index) pair it gave the display.

#include "display/display_types.h"

#include <cstdint>

// Takes the display mutex. The memory is not initialised. Fails through the display log.
void* allocBuffer(uint64_t size, rendererBackend backend, uint32_t device_index);
// Takes the display mutex. Releases memory from allocBuffer, given the same back end and
// device index. Waits first until no display's paint still reads from it. A null pointer,
// and an OpenCL pointer that is not (or no longer) allocated, are ignored.
void freeBuffer(void* buffer, rendererBackend backend, uint32_t device_index);
// Takes no lock. The name of a CUDA device, or "vendor name" of an OpenCL device, for the
// requested back end itself (not the effective one); the CPU has no device name. The text
// is overwritten by the next call.
const char* getDeviceName(rendererBackend backend, uint32_t device_index);
