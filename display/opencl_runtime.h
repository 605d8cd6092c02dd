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
#include <functional>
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
using program_handle = struct program_object*;
using kernel_handle = struct kernel_object*;
using context_property = intptr_t;

inline constexpr int_t success = 0;
inline constexpr int_t device_not_found = -1;
inline constexpr int_t complete = 0;
inline constexpr bitfield device_type_cpu = 1 << 1;
inline constexpr bitfield device_type_gpu = 1 << 2;
inline constexpr bitfield device_type_all = 0xFFFFFFFF;
inline constexpr uint_t platform_vendor = 0x0903;
inline constexpr uint_t platform_extensions = 0x0904;
inline constexpr uint_t device_type = 0x1000;
inline constexpr uint_t device_name = 0x102B;
inline constexpr uint_t device_extensions = 0x1030;
inline constexpr uint_t device_host_unified_memory = 0x1035;
inline constexpr uint_t program_build_log = 0x1183;
inline constexpr context_property context_platform = 0x1084;
inline constexpr context_property context_interop_user_sync = 0x1085;
inline constexpr bitfield mem_read_write = 1 << 0;
inline constexpr bitfield mem_read_only = 1 << 2;
inline constexpr bitfield mem_use_host_ptr = 1 << 3;
inline constexpr bitfield mem_alloc_host_ptr = 1 << 4;
inline constexpr bitfield map_read = 1 << 0;
inline constexpr bitfield map_write = 1 << 1;
inline constexpr uint_t cl_true = 1;
inline constexpr uint_t cl_false = 0;

// The Direct3D 11 sharing extension's values (its header needs the Windows headers).
inline constexpr uint_t d3d11_device_source = 0x4019;          // the device is a Direct3D 11 device
inline constexpr uint_t preferred_devices_for_d3d11 = 0x401B;  // the devices it prefers
inline constexpr context_property context_d3d11_device = 0x401D;

using context_notify = void (*)(const char*, const void*, size_t, void*);
using build_notify = void (*)(program_handle, void*);
using event_notify = void (*)(event_handle, int_t, void*);

// The entry points, by their standard names, in the order they are bound.
#define PELORIN_OPENCL_ENTRIES(X)                                                                                      \
    X(clGetPlatformIDs, int_t, (uint_t, platform_id*, uint_t*))                                                        \
    X(clCreateBuffer, mem_handle, (context_handle, bitfield, size_t, void*, int_t*))                                   \
    X(clCreateImage2D, mem_handle, (context_handle, bitfield, const void*, size_t, size_t, size_t, void*, int_t*))     \
    X(clCreateSubBuffer, mem_handle, (mem_handle, bitfield, uint_t, const void*, int_t*))                              \
    X(clEnqueueReleaseGLObjects, int_t,                                                                                \
      (queue_handle, uint_t, const mem_handle*, uint_t, const event_handle*, event_handle*))                           \
    X(clEnqueueAcquireGLObjects, int_t,                                                                                \
      (queue_handle, uint_t, const mem_handle*, uint_t, const event_handle*, event_handle*))                           \
    X(clEnqueueNDRangeKernel, int_t,                                                                                   \
      (queue_handle, kernel_handle, uint_t, const size_t*, const size_t*, const size_t*, uint_t, const event_handle*,  \
       event_handle*))                                                                                                 \
    X(clSetKernelArg, int_t, (kernel_handle, uint_t, size_t, const void*))                                             \
    X(clCreateKernel, kernel_handle, (program_handle, const char*, int_t*))                                            \
    X(clGetProgramBuildInfo, int_t, (program_handle, device_id, uint_t, size_t, void*, size_t*))                       \
    X(clBuildProgram, int_t, (program_handle, uint_t, const device_id*, const char*, build_notify, void*))             \
    X(clReleaseProgram, int_t, (program_handle))                                                                       \
    X(clCreateProgramWithSource, program_handle, (context_handle, uint_t, const char**, const size_t*, int_t*))        \
    X(clCreateCommandQueue, queue_handle, (context_handle, device_id, bitfield, int_t*))                               \
    X(clCreateContext, context_handle,                                                                                 \
      (const context_property*, uint_t, const device_id*, context_notify, void*, int_t*))                              \
    X(clCreateContextFromType, context_handle, (const context_property*, bitfield, context_notify, void*, int_t*))     \
    X(clCreateFromGLBuffer, mem_handle, (context_handle, bitfield, uint_t, int_t*))                                    \
    X(clEnqueueUnmapMemObject, int_t, (queue_handle, mem_handle, void*, uint_t, const event_handle*, event_handle*))   \
    X(clEnqueueMapBuffer, void*,                                                                                       \
      (queue_handle, mem_handle, uint_t, bitfield, size_t, size_t, uint_t, const event_handle*, event_handle*,         \
       int_t*))                                                                                                        \
    X(clEnqueueMapImage, void*,                                                                                        \
      (queue_handle, mem_handle, uint_t, bitfield, const size_t*, const size_t*, size_t*, size_t*, uint_t,             \
       const event_handle*, event_handle*, int_t*))                                                                    \
    X(clEnqueueWriteBuffer, int_t,                                                                                     \
      (queue_handle, mem_handle, uint_t, size_t, size_t, const void*, uint_t, const event_handle*, event_handle*))     \
    X(clEnqueueReadBuffer, int_t,                                                                                      \
      (queue_handle, mem_handle, uint_t, size_t, size_t, void*, uint_t, const event_handle*, event_handle*))           \
    X(clFinish, int_t, (queue_handle))                                                                                 \
    X(clFlush, int_t, (queue_handle))                                                                                  \
    X(clGetMemObjectInfo, int_t, (mem_handle, uint_t, size_t, void*, size_t*))                                         \
    X(clReleaseMemObject, int_t, (mem_handle))                                                                         \
    X(clGetDeviceInfo, int_t, (device_id, uint_t, size_t, void*, size_t*))                                             \
    X(clGetDeviceIDs, int_t, (platform_id, bitfield, uint_t, device_id*, uint_t*))                                     \
    X(clGetPlatformInfo, int_t, (platform_id, uint_t, size_t, void*, size_t*))                                         \
    X(clReleaseContext, int_t, (context_handle))                                                                       \
    X(clReleaseDevice, int_t, (device_id))                                                                             \
    X(clReleaseCommandQueue, int_t, (queue_handle))                                                                    \
    X(clReleaseKernel, int_t, (kernel_handle))                                                                         \
    X(clReleaseEvent, int_t, (event_handle))                                                                           \
    X(clSetEventCallback, int_t, (event_handle, int_t, event_notify, void*))                                           \
    X(clCreateUserEvent, event_handle, (context_handle, int_t*))                                                       \
    X(clSetUserEventStatus, int_t, (event_handle, int_t))                                                              \
    X(clGetExtensionFunctionAddressForPlatform, void*, (platform_id, const char*))                                     \
    X(clGetImageInfo, int_t, (mem_handle, uint_t, size_t, void*, size_t*))                                             \
    X(clEnqueueCopyBufferToImage, int_t,                                                                               \
      (queue_handle, mem_handle, mem_handle, size_t, const size_t*, const size_t*, uint_t, const event_handle*,        \
       event_handle*))

struct entry_points {
#define PELORIN_OPENCL_POINTER(name, result, parameters) result(*name) parameters = nullptr;
    PELORIN_OPENCL_ENTRIES(PELORIN_OPENCL_POINTER)
#undef PELORIN_OPENCL_POINTER
};

// The process-wide entry points; null until loaded, and for names the library lacks.
const entry_points& api();

// The entry points of program binaries, which only the program cache uses: looked up once
// the library is loaded, without complaint when it lacks them (programs are then built from
// their source every time).
struct binary_entry_points {
    program_handle (*clCreateProgramWithBinary)(context_handle, uint_t, const device_id*, const size_t*,
                                                const unsigned char**, int_t*, int_t*) = nullptr;
    int_t (*clGetProgramInfo)(program_handle, uint_t, size_t, void*, size_t*) = nullptr;
};
const binary_entry_points& binary_api();
inline constexpr uint_t device_vendor = 0x102C;
inline constexpr uint_t driver_version = 0x102D;
inline constexpr uint_t program_binary_sizes = 0x1165;
inline constexpr uint_t program_binaries = 0x1166;

// Loads the library once for the process and resolves every entry point; each name it
// cannot resolve is logged. 0 when the library and all entries are there, else -1. A
// library that could not be loaded is tried again by the next call.
int load_opencl_library();
// Loads the library when no module is held yet (the first step of every call site).
void ensure_loaded();
// The library name loaded from now on ("OpenCL.dll"; tests name one that does not exist to
// see a machine without OpenCL). Only before the library has been loaded.
void set_library_name(std::string windows_name);

// The status of a call whose entry point is missing.
inline constexpr int_t missing_entry = 1;
// Fails with "Error: {call} failed with {status}." unless the status is success.
void check(int_t status, const char* call);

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

    // The extension texts of the platform (of_device false) or of the device, as the
    // sharing probe reads them; the default asks OpenCL.
    using extension_query = std::function<std::string(const opencl_device&, bool of_device)>;

    opencl_device() = default;
    opencl_device(const opencl_device&) = delete;
    opencl_device& operator=(const opencl_device&) = delete;
    ~opencl_device() { release(); }

    // Releases the device held, then takes the first platform and its device of that index
    // among the selected device types. Fails through the display log: "No CL platform
    // found.", "No CL devices found.", "Invalid CL device index." or a failed call.
    void select(uint32_t device_index);
    void release();

    // Whether platform and device both offer Direct3D 11 sharing (KHR or NV); sets
    // d3d11_sharing_extension to the device's choice, KHR first. Fails when a query fails.
    bool supports_d3d11_sharing(const extension_query& query = {});
    // Whether this device is one the platform prefers for that Direct3D 11 device; a null
    // device is never shared.
    bool shares_d3d11_device(void* d3d11_device);
    // The sharing extension's function of that name pair for this platform (null when the
    // platform has none). Fails with "invalid d3d11_sharing_extension" for a value other than
    // 0 (KHR) or 1 (NV).
    void* sharing_function(uint32_t extension, const char* khr_name, const char* nv_name) const;
};

// Whether the device of that index can run the OpenCL back end: it exists, offers 64-bit
// floating point and 32-bit global atomics, and a context can be created on it. Failing
// calls only make the answer false.
bool opencl_device_supported(uint32_t device_index);

// The text of an OpenCL info query, through the usual size-then-text pair of calls. The
// two call texts name the calls in error messages ("Error: {} failed with {}.").
std::string platform_info(platform_id platform, uint_t what, const char* size_call, const char* text_call);
std::string device_info(device_id device, uint_t what, const char* size_call, const char* text_call);
// The same without failing: empty when the device does not tell.
std::string device_text_or_empty(device_id device, uint_t what);

class opencl_context {
  public:
    opencl_context() = default;
    opencl_context(const opencl_context&) = delete;
    opencl_context& operator=(const opencl_context&) = delete;
    ~opencl_context() { release(); }

    // A plain context on the device's platform for that one device.
    void create(opencl_device& device);
    // A context for that device sharing resources with the Direct3D 11 device, through the
    // device's sharing extension.
    void create_shared(opencl_device& device, void* d3d11_device);
    void release();
    context_handle get() const { return m_context; }
    opencl_device* device() const { return m_device; }
    bool d3d11_shared() const { return m_d3d11_shared; }
    uint32_t d3d11_sharing_extension() const { return m_d3d11_sharing_extension; }

  private:
    context_handle m_context = nullptr;
    opencl_device* m_device = nullptr;
    bool m_d3d11_shared = false;
    uint32_t m_d3d11_sharing_extension = 0;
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

// One event; the accessor hands out the handle by reference so that an enqueue can store a
// new event in the holder (release() first, as the handle is overwritten).
class opencl_event {
  public:
    opencl_event() = default;
    opencl_event(const opencl_event&) = delete;
    opencl_event& operator=(const opencl_event&) = delete;
    ~opencl_event() { release(); }

    // A user event of the context, set complete at once.
    void create_complete(opencl_context& context);
    void release();
    event_handle& get_cl_event() { return m_event; }

  private:
    event_handle m_event = nullptr;
};

// One program built from one source text for one device.
class opencl_program {
  public:
    opencl_program() = default;
    opencl_program(const opencl_program&) = delete;
    opencl_program& operator=(const opencl_program&) = delete;
    ~opencl_program() { release(); }

    // Creates the program from the text and builds it without options; a failed build fails
    // with the compiler's log. With a cache folder (see opencl_program_cache.h) the binary
    // stored there for this device, driver and text is taken instead when it is whole and
    // the device accepts it; otherwise the text is built, the thread's busy listener told
    // (display_busy.h), and the binary stored for the next time.
    void build(const std::string& source, opencl_device& device, opencl_context& context,
               const std::string& cache_folder = {});
    void release();
    program_handle get() const { return m_program; }
    // Whether the last build took the stored binary.
    bool from_cache() const { return m_from_cache; }

  private:
    bool build_from_binary(const std::vector<unsigned char>& binary, opencl_device& device, opencl_context& context);
    void store_binary(const std::string& path, const std::string& key) const;

    program_handle m_program = nullptr;
    bool m_from_cache = false;
};

class opencl_kernel {
  public:
    opencl_kernel() = default;
    opencl_kernel(const opencl_kernel&) = delete;
    opencl_kernel& operator=(const opencl_kernel&) = delete;
    ~opencl_kernel() { release(); }

    // Releases the kernel held, then takes the program's kernel of that name.
    void create(opencl_program& program, const char* name);
    // Releases the kernel held; "Error: clReleaseKernel(kernel) failed with {}." when that fails.
    void release_checked();
    void release();
    kernel_handle get() const { return m_kernel; }

  private:
    kernel_handle m_kernel = nullptr;
};

// One memory object: a device buffer, or an image over a Direct3D 11 texture.
class opencl_buffer {
  public:
    opencl_buffer() = default;
    opencl_buffer(const opencl_buffer&) = delete;
    opencl_buffer& operator=(const opencl_buffer&) = delete;
    ~opencl_buffer() { release(); }

    // Releases the object held and creates a read-write device buffer of that size
    // (contents undefined).
    void allocate(opencl_context& context, size_t bytes);
    // The same with further flags: mem_alloc_host_ptr (memory the host maps without a copy
    // where the device shares it), or mem_use_host_ptr over the `bytes` at `host` (which then
    // stay valid and unchanged while the device may use them); with mem_read_only the kernels
    // only read it.
    void allocate(opencl_context& context, size_t bytes, bitfield flags, void* host);
    // Exchanges what the two holders hold.
    void swap(opencl_buffer& other) noexcept;
    // Releases the object held and makes an image over the texture (subresource 0).
    void create_from_d3d11_texture(opencl_context& context, void* texture);
    // Hands a shared texture to OpenCL, and back to Direct3D 11; nothing for a plain buffer.
    void enqueue_acquire(opencl_command_queue& queue);
    void enqueue_release(opencl_command_queue& queue);
    void release();
    mem_handle get() const { return m_buffer; }
    mem_handle* handle() { return &m_buffer; }
    size_t size() const { return m_size; }
    bool d3d11_shared() const { return m_d3d11_shared; }

  private:
    void release_checked();

    mem_handle m_buffer = nullptr;
    size_t m_size = 0;
    bool m_gl_shared = false;
    bool m_d3d11_shared = false;
    opencl_device* m_device = nullptr;
    uint32_t m_d3d11_sharing_extension = 0;
};

// The thin wrappers of the paint path: enqueue a transfer waiting for `wait_count` events
// from `wait`, storing the new event in `event` (either may be null).
void enqueue_write_buffer(opencl_buffer& target, opencl_command_queue& queue, bool blocking, size_t offset,
                          size_t size, const void* source, uint_t wait_count, opencl_event* wait,
                          opencl_event* event);
void enqueue_read_buffer(opencl_buffer& source, opencl_command_queue& queue, bool blocking, size_t offset,
                         size_t size, void* destination, uint_t wait_count, opencl_event* wait, opencl_event* event);
void set_kernel_arg(kernel_handle kernel, uint_t index, size_t size, const void* value);
// Enqueues the kernel over `dimensions` (1 or 2) global sizes from offset 0, the work-group
// size left to the implementation, waiting for `wait` when it holds an event and storing
// the new event in `event` (either may be null).
void enqueue_kernel(kernel_handle kernel, opencl_command_queue& queue, uint_t dimensions, const size_t* global,
                    opencl_event* wait, opencl_event* event);
// Submits what the queue holds; the result is not looked at.
void flush(opencl_command_queue& queue);
// The build log of a program for a device (empty when it cannot be read).
std::string program_build_log_of(program_handle program, device_id device);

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
