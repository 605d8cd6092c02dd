#pragma once
// The OpenCL library, bound at run time ("OpenCL.dll" through the platform's loader), and
// the owning handles of the OpenCL objects the display library creates: the device record,
// a context, a command queue and a pinned (host-mapped) buffer.
//
// Every call goes through the loaded entry points. A call site first loads the library when
// it is not loaded yet; an entry point that could not be found makes its call count as
// failed with status 1 (a creating call then yields a null handle).
//
// Which devices count is set by PELORIN_OPENCL_DEVICE_TYPE: "gpu" (the default), "cpu" or
// "all". Devices are always taken from the first platform.

#include <cstdint>
#include <string>
#include <vector>

namespace ocl {

using int_t = int32_t;
using uint_t = uint32_t;
using bitfield = uint64_t;
using platform_id = struct platform_object*;
using device_id = struct device_object*;
using context_handle = struct context_object*;
using queue_handle = struct queue_object*;
using mem_handle = struct mem_object*;
using event_handle = struct event_object*;
using context_property = intptr_t;

inline constexpr int_t success = 0;
inline constexpr bitfield device_type_cpu = 1 << 1;
inline constexpr bitfield device_type_gpu = 1 << 2;
inline constexpr bitfield device_type_all = 0xFFFFFFFF;
inline constexpr uint_t platform_vendor = 0x0903;
inline constexpr uint_t platform_extensions = 0x0904;
inline constexpr uint_t device_name = 0x102B;
inline constexpr uint_t device_extensions = 0x1030;
inline constexpr context_property context_platform = 0x1084;
inline constexpr bitfield mem_read_write = 1 << 0;
inline constexpr bitfield mem_alloc_host_ptr = 1 << 4;
inline constexpr bitfield map_read = 1 << 0;
inline constexpr bitfield map_write = 1 << 1;
inline constexpr uint_t cl_true = 1;

using context_notify = void (*)(const char*, const void*, size_t, void*);

// The entry points used, by their standard names.
#define PELORIN_OPENCL_ENTRIES(X)                                                                                      \
    X(clGetPlatformIDs, int_t, (uint_t, platform_id*, uint_t*))                                                        \
    X(clGetPlatformInfo, int_t, (platform_id, uint_t, size_t, void*, size_t*))                                         \
    X(clGetDeviceIDs, int_t, (platform_id, bitfield, uint_t, device_id*, uint_t*))                                     \
    X(clGetDeviceInfo, int_t, (device_id, uint_t, size_t, void*, size_t*))                                             \
    X(clReleaseDevice, int_t, (device_id))                                                                             \
    X(clCreateContext, context_handle,                                                                                 \
      (const context_property*, uint_t, const device_id*, context_notify, void*, int_t*))                              \
    X(clReleaseContext, int_t, (context_handle))                                                                       \
    X(clCreateCommandQueue, queue_handle, (context_handle, device_id, bitfield, int_t*))                               \
    X(clReleaseCommandQueue, int_t, (queue_handle))                                                                    \
    X(clFinish, int_t, (queue_handle))                                                                                 \
    X(clCreateBuffer, mem_handle, (context_handle, bitfield, size_t, void*, int_t*))                                   \
    X(clReleaseMemObject, int_t, (mem_handle))                                                                         \
    X(clEnqueueMapBuffer, void*,                                                                                       \
      (queue_handle, mem_handle, uint_t, bitfield, size_t, size_t, uint_t, const event_handle*, event_handle*,         \
       int_t*))                                                                                                        \
    X(clEnqueueUnmapMemObject, int_t, (queue_handle, mem_handle, void*, uint_t, const event_handle*, event_handle*))

struct entry_points {
#define PELORIN_OPENCL_POINTER(name, result, parameters) result(*name) parameters = nullptr;
    PELORIN_OPENCL_ENTRIES(PELORIN_OPENCL_POINTER)
#undef PELORIN_OPENCL_POINTER
};

// The process-wide entry points; null until loaded, and for names the library lacks.
const entry_points& api();

// Loads the library once for the process and resolves every entry point; each name it
// cannot resolve is logged. 0 when the library and all entries are there, else -1. A
// library that could not be loaded is tried again by the next call.
int load_opencl_library();
// Loads the library when no module is held yet (the first step of every call site).
void ensure_loaded();

// The device types that count, from PELORIN_OPENCL_DEVICE_TYPE, and their name as written
// in call texts ("CL_DEVICE_TYPE_GPU" ...).
bitfield selected_device_type();
const char* selected_device_type_name();

// One device of the first platform.
struct opencl_device {
    platform_id platform = nullptr;
    device_id device = nullptr;
    std::vector<char> vendor, name;
    uint32_t d3d11_sharing_extension = 0;

    opencl_device() = default;
    opencl_device(const opencl_device&) = delete;
    opencl_device& operator=(const opencl_device&) = delete;
    ~opencl_device() { release(); }

    // Releases the device held, then takes the first platform and its device of that index
    // among the selected device types. Fails through the display log: "No CL platform
    // found.", "No CL devices found.", "Invalid CL device index." or a failed call.
    void select(uint32_t device_index);
    void release();
};

// Whether the device of that index can run the OpenCL back end: it exists, offers 64-bit
// floating point and 32-bit global atomics, and a context can be created on it. Failing
// calls only make the answer false.
bool opencl_device_supported(uint32_t device_index);

// The text of an OpenCL info query, through the usual size-then-text pair of calls. The
// two call texts name the calls in error messages ("Error: {} failed with {}.").
std::string platform_info(platform_id platform, uint_t what, const char* size_call, const char* text_call);
std::string device_info(device_id device, uint_t what, const char* size_call, const char* text_call);

class opencl_context {
  public:
    opencl_context() = default;
    opencl_context(const opencl_context&) = delete;
    opencl_context& operator=(const opencl_context&) = delete;
    ~opencl_context() { release(); }

    // A plain context on the device's platform for that one device.
    void create(opencl_device& device);
    void release();
    context_handle get() const { return m_context; }

  private:
    context_handle m_context = nullptr;
    opencl_device* m_device = nullptr;
};

class opencl_command_queue {
  public:
    opencl_command_queue() = default;
    opencl_command_queue(const opencl_command_queue&) = delete;
    opencl_command_queue& operator=(const opencl_command_queue&) = delete;
    ~opencl_command_queue() { release(); }

    // An in-order queue without properties.
    void create(opencl_context& context, opencl_device& device);
    void release();
    queue_handle get_cl_command_queue() const { return m_queue; }

  private:
    queue_handle m_queue = nullptr;
};

// A host-accessible buffer mapped into the host address space for reading and writing.
class opencl_pinned_buffer {
  public:
    opencl_pinned_buffer() = default;
    opencl_pinned_buffer(const opencl_pinned_buffer&) = delete;
    opencl_pinned_buffer& operator=(const opencl_pinned_buffer&) = delete;
    ~opencl_pinned_buffer() { release(); }

    // Unmaps and releases the buffer held, then creates and maps a new one of that size.
    void allocate(opencl_context& context, opencl_command_queue& queue, size_t bytes);
    // Unmaps and releases; failures are not reported.
    void release();
    void* host_pointer() const { return m_host; }
    size_t size() const { return m_size; }

  private:
    mem_handle m_buffer = nullptr;
    void* m_host = nullptr;
    size_t m_size = 0;
    opencl_command_queue* m_queue = nullptr;
};

} // namespace ocl
