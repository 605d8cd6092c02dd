// The run-time binding of the OpenCL library and the handles of the objects made with it.
#include "display/opencl_runtime.h"

#include "display/display_log.h"
#include "platform/os/library_loader.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace ocl {
namespace {

struct binding {
    std::mutex mutex; // serialises loading; the pointers are not written afterwards
    os::module_handle module = nullptr;
    entry_points entries;
};

binding& the_binding() {
    static binding instance;
    return instance;
}

// The status of a call whose entry point is missing.
constexpr int_t missing_entry = 1;

} // namespace

const entry_points& api() {
    return the_binding().entries;
}

int load_opencl_library() {
    auto& b = the_binding();
    std::lock_guard lock(b.mutex);
    if (!b.module) {
        b.module = os::load_module("OpenCL.dll");
        if (!b.module)
            return -1;
        bool all = true;
#define PELORIN_OPENCL_RESOLVE(name, result, parameters)                                                               \
    b.entries.name = reinterpret_cast<result(*) parameters>(os::find_entry(b.module, #name));                          \
    if (!b.entries.name) {                                                                                             \
        display_log(spdlog::level::err, fmt::format("RTOpencl: could not load {} function from library.", #name));     \
        all = false;                                                                                                   \
    }
        PELORIN_OPENCL_ENTRIES(PELORIN_OPENCL_RESOLVE)
#undef PELORIN_OPENCL_RESOLVE
        return all ? 0 : -1;
    }
    bool all = true;
#define PELORIN_OPENCL_PRESENT(name, result, parameters) all = all && b.entries.name;
    PELORIN_OPENCL_ENTRIES(PELORIN_OPENCL_PRESENT)
#undef PELORIN_OPENCL_PRESENT
    return all ? 0 : -1;
}

void ensure_loaded() {
    auto& b = the_binding();
    {
        std::lock_guard lock(b.mutex);
        if (b.module)
            return;
    }
    load_opencl_library();
}

bitfield selected_device_type() {
    const char* chosen = std::getenv("PELORIN_OPENCL_DEVICE_TYPE");
    if (chosen && std::strcmp(chosen, "cpu") == 0)
        return device_type_cpu;
    if (chosen && std::strcmp(chosen, "all") == 0)
        return device_type_all;
    return device_type_gpu;
}

const char* selected_device_type_name() {
    switch (selected_device_type()) {
    case device_type_cpu: return "CL_DEVICE_TYPE_CPU";
    case device_type_all: return "CL_DEVICE_TYPE_ALL";
    default: return "CL_DEVICE_TYPE_GPU";
    }
}

// Each wrapper reports a missing entry point as a failed call.
namespace {

int_t platform_ids(uint_t count, platform_id* ids, uint_t* found) {
    return api().clGetPlatformIDs ? api().clGetPlatformIDs(count, ids, found) : missing_entry;
}

int_t device_ids(platform_id platform, bitfield type, uint_t count, device_id* ids, uint_t* found) {
    return api().clGetDeviceIDs ? api().clGetDeviceIDs(platform, type, count, ids, found) : missing_entry;
}

context_handle create_context(platform_id platform, device_id device, int_t* status) {
    const context_property properties[] = {context_platform, reinterpret_cast<context_property>(platform), 0};
    if (!api().clCreateContext) {
        *status = missing_entry;
        return nullptr;
    }
    return api().clCreateContext(properties, 1, &device, nullptr, nullptr, status);
}

template <typename Handle, typename Query>
std::string info_text(Handle handle, uint_t what, Query query, const char* size_call, const char* text_call) {
    if (!query)
        log_and_throw("Error: {} failed with {}.", size_call, missing_entry);
    size_t size = 0;
    if (const int_t status = query(handle, what, 0, nullptr, &size); status != success)
        log_and_throw("Error: {} failed with {}.", size_call, status);
    std::vector<char> text(size + 1, '\0');
    if (const int_t status = query(handle, what, size, text.data(), nullptr); status != success)
        log_and_throw("Error: {} failed with {}.", text_call, status);
    return std::string(text.data());
}

// The extension text of a device, or empty when it cannot be read.
std::string extensions_of(device_id device) {
    if (!api().clGetDeviceInfo)
        return {};
    size_t size = 0;
    if (api().clGetDeviceInfo(device, device_extensions, 0, nullptr, &size) != success)
        return {};
    std::vector<char> text(size + 1, '\0');
    if (api().clGetDeviceInfo(device, device_extensions, size, text.data(), nullptr) != success)
        return {};
    return std::string(text.data());
}

} // namespace

std::string platform_info(platform_id platform, uint_t what, const char* size_call, const char* text_call) {
    ensure_loaded();
    return info_text(platform, what, api().clGetPlatformInfo, size_call, text_call);
}

std::string device_info(device_id device, uint_t what, const char* size_call, const char* text_call) {
    ensure_loaded();
    return info_text(device, what, api().clGetDeviceInfo, size_call, text_call);
}

// ---------------------------------------------------------------------------------------

void opencl_device::select(uint32_t device_index) {
    release();
    ensure_loaded();
    uint_t count = 0;
    if (const int_t status = platform_ids(0, nullptr, &count); status != success)
        log_and_throw("Error: {} failed with {}.", "clGetPlatformIDs(0, NULL, &num)", status);
    if (count == 0)
        log_and_throw("No CL platform found.");
    std::vector<platform_id> platforms(count);
    if (const int_t status = platform_ids(count, platforms.data(), nullptr); status != success)
        log_and_throw("Error: {} failed with {}.", "clGetPlatformIDs(num, &clPlatforms[0], NULL)", status);
    const platform_id first = platforms.front();

    const bitfield type = selected_device_type();
    const char* type_name = selected_device_type_name();
    uint_t devices_found = 0;
    const int_t status = device_ids(first, type, 0, nullptr, &devices_found);
    // A platform without devices of the type answers "device not found" (-1).
    if (status != success && status != -1)
        log_and_throw("Error: {} failed with {}.",
                      fmt::format("clGetDeviceIDs(platform, {}, 0, NULL, &num)", type_name), status);
    if (status == -1 || devices_found == 0)
        log_and_throw("No CL devices found.");
    if (device_index >= devices_found)
        log_and_throw("Invalid CL device index.");
    std::vector<device_id> devices(devices_found);
    if (const int_t fetched = device_ids(first, type, devices_found, devices.data(), nullptr); fetched != success)
        log_and_throw("Error: {} failed with {}.",
                      fmt::format("clGetDeviceIDs(platform, {}, num, &devices[0], NULL)", type_name), fetched);
    platform = first;
    device = devices[device_index];
}

void opencl_device::release() {
    if (device && api().clReleaseDevice)
        api().clReleaseDevice(device);
    device = nullptr;
    platform = nullptr;
}

bool opencl_device_supported(uint32_t device_index) {
    if (load_opencl_library() != 0)
        return false;
    uint_t count = 0;
    if (platform_ids(0, nullptr, &count) != success || count == 0)
        return false;
    std::vector<platform_id> platforms(count);
    if (platform_ids(count, platforms.data(), nullptr) != success)
        return false;
    uint_t devices_found = 0;
    const bitfield type = selected_device_type();
    if (device_ids(platforms.front(), type, 0, nullptr, &devices_found) != success || device_index >= devices_found)
        return false;
    std::vector<device_id> devices(devices_found);
    if (device_ids(platforms.front(), type, devices_found, devices.data(), nullptr) != success)
        return false;
    const device_id device = devices[device_index];
    const std::string extensions = extensions_of(device);
    if (extensions.find("cl_khr_fp64") == std::string::npos ||
        extensions.find("cl_khr_global_int32_base_atomics") == std::string::npos)
        return false;
    int_t status = success;
    const context_handle context = create_context(platforms.front(), device, &status);
    if (!context || status != success)
        return false;
    api().clReleaseContext(context);
    return true;
}

// ---------------------------------------------------------------------------------------

void opencl_context::create(opencl_device& device) {
    release();
    ensure_loaded();
    int_t status = success;
    m_context = create_context(device.platform, device.device, &status);
    if (!m_context || status != success) {
        m_context = nullptr;
        log_and_throw("Error - clCreateContext( , , , , , ) failed indicating {}.", status);
    }
    m_device = &device;
}

void opencl_context::release() {
    if (m_context && api().clReleaseContext)
        api().clReleaseContext(m_context);
    m_context = nullptr;
    m_device = nullptr;
}

void opencl_command_queue::create(opencl_context& context, opencl_device& device) {
    release();
    ensure_loaded();
    int_t status = missing_entry;
    if (api().clCreateCommandQueue)
        m_queue = api().clCreateCommandQueue(context.get(), device.device, 0, &status);
    if (!m_queue || status != success) {
        m_queue = nullptr;
        log_and_throw("Error - clCreateCommandQueue( , , , ) failed indicating {}.", status);
    }
}

void opencl_command_queue::release() {
    if (m_queue && api().clReleaseCommandQueue)
        api().clReleaseCommandQueue(m_queue);
    m_queue = nullptr;
}

void opencl_pinned_buffer::allocate(opencl_context& context, opencl_command_queue& queue, size_t bytes) {
    ensure_loaded();
    if (m_buffer) {
        if (m_host) {
            const int_t status = api().clEnqueueUnmapMemObject
                                     ? api().clEnqueueUnmapMemObject(m_queue->get_cl_command_queue(), m_buffer, m_host,
                                                                     0, nullptr, nullptr)
                                     : missing_entry;
            if (status != success)
                log_and_throw("Error: {} failed with {}.",
                              "clEnqueueUnmapMemObject(command_queue.get_cl_command_queue(), buffer, ptr_host, 0, "
                              "NULL, NULL)",
                              status);
            m_host = nullptr;
        }
        const int_t status = api().clReleaseMemObject ? api().clReleaseMemObject(m_buffer) : missing_entry;
        if (status != success)
            log_and_throw("Error: {} failed with {}.", "clReleaseMemObject(buffer)", status);
        m_buffer = nullptr;
        m_size = 0;
    }
    m_queue = &queue;

    int_t status = missing_entry;
    if (api().clCreateBuffer)
        m_buffer = api().clCreateBuffer(context.get(), mem_read_write | mem_alloc_host_ptr, bytes, nullptr, &status);
    if (!m_buffer || status != success) {
        m_buffer = nullptr;
        log_and_throw("Error  - clCreateBuffer( , , ,  ) failed indicating {}.", status);
    }
    // Callers fill this memory: it is mapped for writing as well as reading.
    status = missing_entry;
    if (api().clEnqueueMapBuffer)
        m_host = api().clEnqueueMapBuffer(queue.get_cl_command_queue(), m_buffer, cl_true, map_read | map_write, 0,
                                          bytes, 0, nullptr, nullptr, &status);
    if (!m_host || status != success) {
        m_host = nullptr;
        api().clReleaseMemObject(m_buffer);
        m_buffer = nullptr;
        log_and_throw("Error  - clEnqueueMapBuffer( , , , , , , , , , ) failed indicating {}.", status);
    }
    m_size = bytes;
}

void opencl_pinned_buffer::release() {
    if (m_buffer) {
        if (m_host && m_queue && api().clEnqueueUnmapMemObject) {
            api().clEnqueueUnmapMemObject(m_queue->get_cl_command_queue(), m_buffer, m_host, 0, nullptr, nullptr);
            if (api().clFinish)
                api().clFinish(m_queue->get_cl_command_queue());
        }
        if (api().clReleaseMemObject)
            api().clReleaseMemObject(m_buffer);
    }
    m_buffer = nullptr;
    m_host = nullptr;
    m_size = 0;
}

} // namespace ocl
