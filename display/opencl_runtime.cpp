// The run-time binding of the OpenCL library and the handles of the objects made with it.
#include "display/opencl_runtime.h"

#include "display/display_busy.h"
#include "display/display_log.h"
#include "display/opencl_program_cache.h"
#include "platform/os/library_loader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace ocl {
namespace {

// Binds the OpenCL library at run time and wraps the objects made with it. One process-wide table
// of entry points is filled under a lock, and the wrappers read it through api(), mostly treating
// a null entry as a failed call. A device is selected first, then a context is made on it, then
// queues, programs, kernels and buffers in that context. Contexts and shared buffers keep plain
// pointers to the device, and pinned buffers to their queue, so those objects must outlive their
// users. Failures in creating or enqueuing throw, while the plain release methods ignore the
// library's answer.
struct binding {
    std::mutex mutex; // serialises loading; the pointers are not written afterwards
    os::module_handle module = nullptr;
    int first_result = -1; // what the load that found the library answered
    std::string library_name = "OpenCL.dll";
    entry_points entries;
};

// The instance is built on first use, which the language makes safe between threads and
// independent of the order in which other statics are set up.
binding& the_binding() {
    static binding instance;
    return instance;
}

} // namespace

// Takes no lock, so the table must have been filled before, through ensure_loaded or
// load_opencl_library. After that the pointers stay as they are.
const entry_points& api() {
    return the_binding().entries;
}

// These two entries are looked up apart from the main table, so a library that lacks them still
// counts as loaded. opencl_program::build tests both for null and then goes without stored
// binaries.
const binary_entry_points& binary_api() {
    static binary_entry_points none;
    static binary_entry_points found;
    static bool looked = false;
    auto& b = the_binding();
    std::lock_guard lock(b.mutex);
    // Before the library is bound, the empty table is returned and looked stays false, so a call
    // after loading still does the lookup.
    if (!b.module)
        return none;
    if (!looked) {
        found.clCreateProgramWithBinary = reinterpret_cast<decltype(found.clCreateProgramWithBinary)>(
            os::find_entry(b.module, "clCreateProgramWithBinary"));
        found.clGetProgramInfo =
            reinterpret_cast<decltype(found.clGetProgramInfo)>(os::find_entry(b.module, "clGetProgramInfo"));
        // Set under the lock; from here on found is not written again, so callers can read through
        // the returned reference without locking.
        looked = true;
    }
    return found;
}

// Answers 0 when the library is bound with all its entries and -1 otherwise. When no library was
// found, module stays null and the next call tries again; once one is found, the answer is
// settled.
int load_opencl_library() {
    auto& b = the_binding();
    std::lock_guard lock(b.mutex);
    if (!b.module) {
        b.module = os::load_module(b.library_name);
        if (!b.module)
            return -1;
        bool all = true;
// The expansion goes on after a missing entry, so the log names each one that is absent and not
// just the first. The slot stays null, and that is what the wrappers test.
#define PELORIN_OPENCL_RESOLVE(name, result, parameters)                                                               \
    b.entries.name = reinterpret_cast<result(*) parameters>(os::find_entry(b.module, #name));                          \
    if (!b.entries.name) {                                                                                             \
        display_log(spdlog::level::err, fmt::format("RTOpencl: could not load {} function from library.", #name));     \
        all = false;                                                                                                   \
    }
        PELORIN_OPENCL_ENTRIES(PELORIN_OPENCL_RESOLVE)
#undef PELORIN_OPENCL_RESOLVE
        b.first_result = all ? 0 : -1;
        return b.first_result;
    }
    // The library stays bound as it was first found: every later probe answers alike.
    return b.first_result;
}

// Has an effect only before a library has been found, because the name is read only while module
// is null.
void set_library_name(std::string windows_name) {
    auto& b = the_binding();
    std::lock_guard lock(b.mutex);
    b.library_name = std::move(windows_name);
}

// The call text is put into the message as it stands; it is there for the reader of the log and is
// not interpreted.
void check(int_t status, const char* call) {
    if (status != success)
        log_and_throw("Error: {} failed with {}.", call, status);
}

void ensure_loaded() {
    auto& b = the_binding();
    {
        // The lock is held in this inner block only. load_opencl_library takes the same mutex,
        // which is not recursive, so calling it with the lock held would deadlock. If two threads
        // both get past this test, the second finds the module bound and just gets the stored
        // result.
        std::lock_guard lock(b.mutex);
        if (b.module)
            return;
    }
    // The result is dropped on purpose: callers find a missing library or entry as a null pointer
    // at the call that needs it, and report it there.
    load_opencl_library();
}

// The variable is read on each call and must match exactly: "cpu" and "all" choose their types,
// while an unset or different value, such as "CPU", means GPU.
bitfield selected_device_type() {
    const char* chosen = std::getenv("PELORIN_OPENCL_DEVICE_TYPE");
    if (chosen && std::strcmp(chosen, "cpu") == 0)
        return device_type_cpu;
    if (chosen && std::strcmp(chosen, "all") == 0)
        return device_type_all;
    return device_type_gpu;
}

// Gives the constant's name for error texts. A type added to selected_device_type needs a case
// here, or it is reported as GPU.
const char* selected_device_type_name() {
    switch (selected_device_type()) {
    case device_type_cpu: return "CL_DEVICE_TYPE_CPU";
    case device_type_all: return "CL_DEVICE_TYPE_ALL";
    default: return "CL_DEVICE_TYPE_GPU";
    }
}

// Each wrapper reports a missing entry point as a failed call.
namespace {

// Used in two steps: with count 0 and no array it gives only the number of platforms, then with an
// array of that size it fills in the handles. device_ids works the same way.
int_t platform_ids(uint_t count, platform_id* ids, uint_t* found) {
    return api().clGetPlatformIDs ? api().clGetPlatformIDs(count, ids, found) : missing_entry;
}

int_t device_ids(platform_id platform, bitfield type, uint_t count, device_id* ids, uint_t* found) {
    return api().clGetDeviceIDs ? api().clGetDeviceIDs(platform, type, count, ids, found) : missing_entry;
}

context_handle create_context(platform_id platform, device_id device, int_t* status) {
    // The property list is made of name and value pairs and ends with a zero.
    const context_property properties[] = {context_platform, reinterpret_cast<context_property>(platform), 0};
    if (!api().clCreateContext) {
        *status = missing_entry;
        // The status is written on this path as well, so a caller can test the handle and the
        // status without knowing which of them failed.
        return nullptr;
    }
    return api().clCreateContext(properties, 1, &device, nullptr, nullptr, status);
}

template <typename Handle, typename Query>
std::string info_text(Handle handle, uint_t what, Query query, const char* size_call, const char* text_call) {
    // The two call texts tell the steps apart in the message: the first query asks for the size
    // alone, the second fetches the text.
    if (!query)
        log_and_throw("Error: {} failed with {}.", size_call, missing_entry);
    size_t size = 0;
    if (const int_t status = query(handle, what, 0, nullptr, &size); status != success)
        log_and_throw("Error: {} failed with {}.", size_call, status);
    // One byte more than reported, all zero, so the text is terminated even if the library's
    // answer is not. Building the string from the pointer stops at the first zero: a reported size
    // of 5 for "GPU0" with its terminator gives a buffer of 6 and a string of 4 characters.
    std::vector<char> text(size + 1, '\0');
    if (const int_t status = query(handle, what, size, text.data(), nullptr); status != success)
        log_and_throw("Error: {} failed with {}.", text_call, status);
    return std::string(text.data());
}

// The extension text of a device, or empty when it cannot be read.
std::string extensions_of(device_id device) {
    return device_text_or_empty(device, device_extensions);
}

} // namespace

// The quiet counterpart of info_text: every failure gives an empty string instead of an exception,
// so a support probe or a cache key can go on without the text. It does not load the library
// itself.
std::string device_text_or_empty(device_id device, uint_t what) {
    if (!api().clGetDeviceInfo)
        return {};
    size_t size = 0;
    if (api().clGetDeviceInfo(device, what, 0, nullptr, &size) != success)
        return {};
    std::vector<char> text(size + 1, '\0');
    if (api().clGetDeviceInfo(device, what, size, text.data(), nullptr) != success)
        return {};
    return std::string(text.data());
}

std::string platform_info(platform_id platform, uint_t what, const char* size_call, const char* text_call) {
    // Must come first, because the entry point is read from the table as an argument of the next
    // call.
    ensure_loaded();
    return info_text(platform, what, api().clGetPlatformInfo, size_call, text_call);
}

std::string device_info(device_id device, uint_t what, const char* size_call, const char* text_call) {
    ensure_loaded();
    return info_text(device, what, api().clGetDeviceInfo, size_call, text_call);
}

// ---------------------------------------------------------------------------------------

void opencl_device::select(uint32_t device_index) {
    // The earlier choice is dropped before anything can fail, so a throw further down leaves the
    // object without a device and not with the old one.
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
    // Only the first platform is used. The device index counts the devices of the selected type on
    // it, not the devices of all platforms.
    const platform_id first = platforms.front();

    const bitfield type = selected_device_type();
    const char* type_name = selected_device_type_name();
    uint_t devices_found = 0;
    // The status is kept and judged below, since finding no device has a message of its own.
    const int_t status = device_ids(first, type, 0, nullptr, &devices_found);
    // A platform without devices of the type answers "device not found" (-1).
    if (status != success && status != -1)
        log_and_throw("Error: {} failed with {}.",
                      fmt::format("clGetDeviceIDs(platform, {}, 0, NULL, &num)", type_name), status);
    if (status == -1 || devices_found == 0)
        log_and_throw("No CL devices found.");
    // Indices start at 0: with two devices found, 0 and 1 are accepted and 2 throws.
    if (device_index >= devices_found)
        log_and_throw("Invalid CL device index.");
    std::vector<device_id> devices(devices_found);
    if (const int_t fetched = device_ids(first, type, devices_found, devices.data(), nullptr); fetched != success)
        log_and_throw("Error: {} failed with {}.",
                      fmt::format("clGetDeviceIDs(platform, {}, num, &devices[0], NULL)", type_name), fetched);
    // Both members are set only after every query has succeeded, so they always belong together.
    platform = first;
    device = devices[device_index];
}

void opencl_device::release() {
    // The handle is cleared afterwards, so a second release does nothing.
    if (device && api().clReleaseDevice)
        api().clReleaseDevice(device);
    device = nullptr;
    platform = nullptr;
}

// Follows the same path as select, but answers false where select throws, and it keeps nothing. It
// also asks more: every entry point must have been found, the device must offer two extensions,
// and a context must be possible.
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
    // Both extensions are required: double precision, and atomic operations on 32-bit integers in
    // global memory. An extension text that could not be read is empty and so fails here too.
    if (extensions.find("cl_khr_fp64") == std::string::npos ||
        extensions.find("cl_khr_global_int32_base_atomics") == std::string::npos)
        return false;
    // A context is made and given back at once as a trial, because a device can be listed and
    // still refuse to work.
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
    // On failure the status goes into the message, whether it came from the library or from the
    // missing entry point.
    m_context = create_context(device.platform, device.device, &status);
    if (!m_context || status != success) {
        m_context = nullptr;
        log_and_throw("Error - clCreateContext( , , , , , ) failed indicating {}.", status);
    }
    // The address is kept, not a copy. The device must stay where it is while the context is in
    // use, since shared buffers later reach its functions through this pointer.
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
    // Starting from missing_entry lets an absent entry point fall into the same failure branch as
    // a refused call, with a status that tells the two apart. The other creating methods below do
    // the same.
    int_t status = missing_entry;
    // Properties of 0 ask for a plain queue that runs its commands in order, without profiling.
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
        // An existing buffer is taken down first: the mapping has to go before the memory object,
        // and it goes through the queue it was mapped on. That older queue must therefore still
        // exist when allocate is called again, even if a new one is passed in.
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
    // Replaced only now, after the old mapping has been undone on the old queue.
    m_queue = &queue;

    int_t status = missing_entry;
    // The host pointer flag asks the library to allocate memory that the host can reach, which the
    // mapping below then exposes. No memory of the caller is used, hence the null pointer.
    if (api().clCreateBuffer)
        m_buffer = api().clCreateBuffer(context.get(), mem_read_write | mem_alloc_host_ptr, bytes, nullptr, &status);
    if (!m_buffer || status != success) {
        m_buffer = nullptr;
        log_and_throw("Error  - clCreateBuffer( , , ,  ) failed indicating {}.", status);
    }
    // Callers fill this memory: it is mapped for writing as well as reading.
    status = missing_entry;
    // The map is blocking, so the pointer can be used as soon as the call returns. It covers the
    // whole buffer, from offset 0 over all the bytes.
    if (api().clEnqueueMapBuffer)
        m_host = api().clEnqueueMapBuffer(queue.get_cl_command_queue(), m_buffer, cl_true, map_read | map_write, 0,
                                          bytes, 0, nullptr, nullptr, &status);
    // A buffer that cannot be mapped is of no use here, so it is given back before the throw and
    // the object is left empty.
    if (!m_host || status != success) {
        m_host = nullptr;
        api().clReleaseMemObject(m_buffer);
        m_buffer = nullptr;
        log_and_throw("Error  - clEnqueueMapBuffer( , , , , , , , , , ) failed indicating {}.", status);
    }
    m_size = bytes;
}

// Unlike the takedown in allocate, this one does not throw on a failed call: it does what it can
// and clears the members in any case.
void opencl_pinned_buffer::release() {
    if (m_buffer) {
        if (m_host && m_queue && api().clEnqueueUnmapMemObject) {
            // The unmap is only queued by this call. The finish after it waits until it has been
            // carried out, before the memory object is given up.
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

// ---------------------------------------------------------------------------------------
// Direct3D 11 sharing.

namespace {

// 0 for KHR, 1 for NV, -1 when the text offers neither.
int sharing_choice_of(const std::string& extensions) {
    // KHR is looked for first and so wins when a text offers both. The returned number is the
    // value later kept in d3d11_sharing_extension.
    if (extensions.find("cl_khr_d3d11_sharing") != std::string::npos)
        return 0;
    if (extensions.find("cl_nv_d3d11_sharing") != std::string::npos)
        return 1;
    return -1;
}

// The default source of texts for supports_d3d11_sharing. It throws when a text cannot be read,
// unlike extensions_of.
std::string opencl_extension_text(const opencl_device& device, bool of_device) {
    if (of_device)
        return device_info(device.device, device_extensions,
                           "clGetDeviceInfo(device, CL_DEVICE_EXTENSIONS, 0, NULL, &dev_ext_len)",
                           "clGetDeviceInfo(device, CL_DEVICE_EXTENSIONS, dev_ext_len, &dev_ext[0], NULL)");
    return platform_info(device.platform, platform_extensions,
                         "clGetPlatformInfo(platform, CL_PLATFORM_EXTENSIONS, 0, NULL, &plat_ext_len)",
                         "clGetPlatformInfo(platform, CL_PLATFORM_EXTENSIONS, plat_ext_len, &plat_ext[0], NULL)");
}

using d3d11_device_ids = int_t (*)(platform_id, uint_t, void*, uint_t, uint_t, device_id*, uint_t*);
using d3d11_texture_image = mem_handle (*)(context_handle, bitfield, void*, uint_t, int_t*);
using d3d11_objects = int_t (*)(queue_handle, uint_t, const mem_handle*, uint_t, const event_handle*,
                                event_handle*);

} // namespace

bool opencl_device::supports_d3d11_sharing(const extension_query& query) {
    // An empty query falls back to the library's own texts. The conditional yields a temporary,
    // which the reference keeps alive until the method returns.
    const extension_query& texts = query ? query : extension_query(opencl_extension_text);
    // The platform's text only has to offer one of the two; the device's text decides which is
    // used. With KHR on the platform and only NV on the device, the choice is 1.
    if (sharing_choice_of(texts(*this, false)) < 0)
        return false;
    const int device_choice = sharing_choice_of(texts(*this, true));
    if (device_choice < 0)
        return false;
    // Written only on success. shares_d3d11_device and create_shared read it, so this method has
    // to run before them.
    d3d11_sharing_extension = uint32_t(device_choice);
    return true;
}

// Extension functions are asked of the platform by name, not taken from the library's table. The
// result is untyped, and the caller must cast it to the matching signature; null means not
// available, which the callers report as missing_entry.
void* opencl_device::sharing_function(uint32_t extension, const char* khr_name, const char* nv_name) const {
    if (extension > 1)
        log_and_throw("invalid d3d11_sharing_extension");
    ensure_loaded();
    if (!api().clGetExtensionFunctionAddressForPlatform)
        return nullptr;
    return api().clGetExtensionFunctionAddressForPlatform(platform, extension == 0 ? khr_name : nv_name);
}

// Asks the library which of its devices belong to the given Direct3D device and looks for the
// selected one among them. A null Direct3D device is answered with false, before any lookup.
bool opencl_device::shares_d3d11_device(void* d3d11_device) {
    if (!d3d11_device)
        return false;
    const auto lookup = reinterpret_cast<d3d11_device_ids>(
        sharing_function(d3d11_sharing_extension, "clGetDeviceIDsFromD3D11KHR", "clGetDeviceIDsFromD3D11NV"));
    constexpr const char* count_call = "clGetDeviceIDsFromD3D11(platform, d3d11_device, 0, NULL, &numDevs)";
    if (!lookup)
        log_and_throw("Error: {} failed with {}.", count_call, missing_entry);
    uint_t count = 0;
    int_t status = lookup(platform, d3d11_device_source, d3d11_device, preferred_devices_for_d3d11, 0, nullptr, &count);
    // Finding no device is an ordinary answer here, not an error: the count stays 0 and the method
    // returns false.
    if (status != success && status != device_not_found)
        log_and_throw("Error: {} failed with {}.", count_call, status);
    if (count == 0)
        return false;
    // Filled with nulls, so if the second query answers that there is no device, nothing in the
    // list matches a selected one.
    std::vector<device_id> devices(count, nullptr);
    status = lookup(platform, d3d11_device_source, d3d11_device, preferred_devices_for_d3d11, count, devices.data(),
                    nullptr);
    if (status != success && status != device_not_found)
        log_and_throw("Error: {} failed with {}.",
                      "clGetDeviceIDsFromD3D11(platform, d3d11_device, numDevs, &devs[0], NULL)", status);
    return std::find(devices.begin(), devices.end(), device) != devices.end();
}

void opencl_context::create_shared(opencl_device& device, void* d3d11_device) {
    release();
    ensure_loaded();
    if (device.d3d11_sharing_extension > 1)
        log_and_throw("invalid d3d11_sharing_extension");
    // The Direct3D device is named in the properties, which is what allows textures of that device
    // to be opened in this context.
    std::vector<context_property> properties{context_platform, reinterpret_cast<context_property>(device.platform),
                                             context_d3d11_device, reinterpret_cast<context_property>(d3d11_device)};
    // Only the KHR variant gets this pair. False leaves the synchronisation between the two
    // interfaces to the library, at acquire and release.
    if (device.d3d11_sharing_extension == 0)
        properties.insert(properties.end(), {context_interop_user_sync, context_property(cl_false)});
    // The closing zero has to come last, after the optional pair: the list has 7 entries for KHR
    // and 5 for NV.
    properties.push_back(0);
    int_t status = missing_entry;
    if (api().clCreateContext)
        m_context = api().clCreateContext(properties.data(), 1, &device.device, nullptr, nullptr, &status);
    if (!m_context || status != success) {
        m_context = nullptr;
        log_and_throw("Error - clCreateContext( , , , , , ) failed indicating {}.", status);
    }
    m_device = &device;
    // Recorded only once the context exists. Buffers take the variant from the context, so they
    // use the same family of functions it was made for.
    m_d3d11_shared = true;
    m_d3d11_sharing_extension = device.d3d11_sharing_extension;
}

// ---------------------------------------------------------------------------------------
// Events, programs, kernels.

void opencl_event::create_complete(opencl_context& context) {
    // Makes an event that is already complete, so a command told to wait for it is not held up. It
    // can stand in where no earlier command exists yet.
    release();
    ensure_loaded();
    int_t status = missing_entry;
    if (api().clCreateUserEvent)
        m_event = api().clCreateUserEvent(context.get(), &status);
    if (!m_event || status != success) {
        m_event = nullptr;
        log_and_throw("Error - clCreateUserEvent( , , , , , ) failed indicating {}.", status);
    }
    // A user event starts out unfinished, and without this step whatever waits for it would never
    // run.
    check(api().clSetUserEventStatus ? api().clSetUserEventStatus(m_event, complete) : missing_entry,
          "clSetUserEventStatus(event, CL_COMPLETE)");
}

void opencl_event::release() {
    if (m_event && api().clReleaseEvent)
        api().clReleaseEvent(m_event);
    m_event = nullptr;
}

std::string program_build_log_of(program_handle program, device_id device) {
    if (!api().clGetProgramBuildInfo)
        return {};
    // The statuses of both queries are ignored, because this runs while another error is being
    // reported. If they fail, size stays 0 or the text stays zero, and the log is simply empty.
    size_t size = 0;
    api().clGetProgramBuildInfo(program, device, program_build_log, 0, nullptr, &size);
    std::vector<char> text(size + 1, '\0');
    api().clGetProgramBuildInfo(program, device, program_build_log, size, text.data(), nullptr);
    return std::string(text.data());
}

void opencl_program::build(const std::string& source, opencl_device& device, opencl_context& context,
                           const std::string& cache_folder) {
    release();
    ensure_loaded();
    m_from_cache = false;
    std::string key, path;
    // Stored binaries are used only with a folder and both entry points. Otherwise path stays
    // empty, and that also switches off storing at the end.
    if (!cache_folder.empty() && binary_api().clCreateProgramWithBinary && binary_api().clGetProgramInfo) {
        key = program_cache_key(device, source);
        path = program_cache_path(cache_folder, key);
        // A missing file and a refused binary both fall through to the build from source;
        // build_from_binary has then already released its attempt.
        if (const auto binary = read_program_binary(path, key); binary && build_from_binary(*binary, device, context)) {
            m_from_cache = true;
            return;
        }
    }
    // Seconds on some devices: the window shows that it is busy.
    const display_busy::step busy;
    const char* text = source.c_str();
    // The length is passed along, so the library does not depend on a terminating zero.
    const size_t length = source.size();
    int_t status = missing_entry;
    if (api().clCreateProgramWithSource)
        m_program = api().clCreateProgramWithSource(context.get(), 1, &text, &length, &status);
    if (!m_program || status != success) {
        m_program = nullptr;
        log_and_throw("Error - clCreateProgramWithSource( , , , , ) failed indicating {}.", status);
    }
    status = api().clBuildProgram ? api().clBuildProgram(m_program, 1, &device.device, nullptr, nullptr, nullptr)
                                  : missing_entry;
    // The program is still held at this point, because its build log is read from it for the
    // message.
    if (status != success)
        log_and_throw("Error - clBuildProgram( , , , , , ) failed indicating : {}.",
                      program_build_log_of(m_program, device.device));
    // Reached only after a successful build from source, so a missing or refused file is replaced
    // by a binary that has just been built.
    if (!path.empty())
        store_binary(path, key);
}

bool opencl_program::build_from_binary(const std::vector<unsigned char>& binary, opencl_device& device,
                                       opencl_context& context) {
    const unsigned char* bytes = binary.data();
    const size_t size = binary.size();
    // Two answers come back: one for the binary on this device and one for the call as a whole.
    // Both must be good.
    int_t binary_status = missing_entry, status = missing_entry;
    m_program = binary_api().clCreateProgramWithBinary(context.get(), 1, &device.device, &size, &bytes, &binary_status,
                                                       &status);
    // A program made from a binary still has to be built before kernels can be created from it,
    // though this is normally much quicker than compiling the text.
    if (m_program && status == success && binary_status == success && api().clBuildProgram &&
        api().clBuildProgram(m_program, 1, &device.device, nullptr, nullptr, nullptr) == success)
        return true;
    // A binary the device refuses is built again from the text (and stored anew).
    display_log(spdlog::level::warn, "OpenCL: a stored program binary was refused; building from source.");
    release();
    return false;
}

void opencl_program::store_binary(const std::string& path, const std::string& key) const {
    // The library answers with one size for each device of the program. It was created in a
    // context of one device, so a single value is enough.
    size_t size = 0;
    if (binary_api().clGetProgramInfo(m_program, program_binary_sizes, sizeof size, &size, nullptr) != success ||
        size == 0)
        return;
    std::vector<unsigned char> binary(size);
    // The library expects an array of pointers, one for each device, and writes each binary
    // through its pointer. The address of this one pointer serves as an array of length one, and
    // its size is that of a pointer, not of the binary.
    unsigned char* bytes = binary.data();
    if (binary_api().clGetProgramInfo(m_program, program_binaries, sizeof bytes, &bytes, nullptr) != success)
        return;
    // The result is not needed: a failed write is already logged, and the program in memory works
    // without the file.
    write_program_binary(path, key, binary);
}

void opencl_program::release() {
    if (m_program && api().clReleaseProgram)
        api().clReleaseProgram(m_program);
    m_program = nullptr;
}

void opencl_kernel::create(opencl_program& program, const char* name) {
    // Throws if the old kernel cannot be released, and then no new one is made.
    release_checked();
    ensure_loaded();
    int_t status = missing_entry;
    if (api().clCreateKernel)
        m_kernel = api().clCreateKernel(program.get(), name, &status);
    if (!m_kernel || status != success) {
        m_kernel = nullptr;
        log_and_throw("Error - clCreateKernel( , , ) failed indicating {}.", status);
    }
}

void opencl_kernel::release_checked() {
    if (!m_kernel)
        return;
    const int_t status = api().clReleaseKernel ? api().clReleaseKernel(m_kernel) : missing_entry;
    // Cleared before the status is checked, so after a throw the same handle is not released a
    // second time.
    m_kernel = nullptr;
    check(status, "clReleaseKernel(kernel)");
}

void opencl_kernel::release() {
    // The variant that does not throw: the library's answer is ignored and the handle dropped.
    if (m_kernel && api().clReleaseKernel)
        api().clReleaseKernel(m_kernel);
    m_kernel = nullptr;
}

// ---------------------------------------------------------------------------------------
// Memory objects.

void opencl_buffer::release_checked() {
    if (!m_buffer)
        return;
    const int_t status = api().clReleaseMemObject ? api().clReleaseMemObject(m_buffer) : missing_entry;
    // The members are emptied before the check can throw. The sharing marks are left alone here;
    // allocate and create_from_d3d11_texture set them anew.
    m_buffer = nullptr;
    m_size = 0;
    check(status, "clReleaseMemObject(buffer)");
}

void opencl_buffer::allocate(opencl_context& context, size_t bytes) {
    // No flags and no host memory: the buffer becomes readable and writable, with its contents
    // undefined.
    allocate(context, bytes, 0, nullptr);
}

// Only members change hands and the library is not called, so nothing can fail. The sharing state
// has to travel with the handle, because acquire and release choose their functions by it.
void opencl_buffer::swap(opencl_buffer& other) noexcept {
    std::swap(m_buffer, other.m_buffer);
    std::swap(m_size, other.m_size);
    std::swap(m_gl_shared, other.m_gl_shared);
    std::swap(m_d3d11_shared, other.m_d3d11_shared);
    std::swap(m_device, other.m_device);
    std::swap(m_d3d11_sharing_extension, other.m_d3d11_sharing_extension);
}

void opencl_buffer::allocate(opencl_context& context, size_t bytes, bitfield flags, void* host) {
    ensure_loaded();
    release_checked();
    // Cleared so that enqueue_acquire and enqueue_release pass over this buffer, even if the
    // object held a shared texture before.
    m_d3d11_shared = false;
    m_gl_shared = false;
    int_t status = missing_entry;
    // Read-only and read-write exclude each other, so the default is added only when the caller
    // did not ask for read-only: flags of 0 become mem_read_write, while mem_read_only goes
    // through unchanged.
    if (api().clCreateBuffer)
        m_buffer = api().clCreateBuffer(context.get(), ((flags & mem_read_only) ? 0 : mem_read_write) | flags, bytes,
                                        host, &status);
    if (!m_buffer || status != success) {
        m_buffer = nullptr;
        log_and_throw("Error - clCreateBuffer( , , ) failed indicating {}.", status);
    }
    m_size = bytes;
}

void opencl_buffer::create_from_d3d11_texture(opencl_context& context, void* texture) {
    ensure_loaded();
    m_d3d11_sharing_extension = context.d3d11_sharing_extension();
    // release_checked sets the size to 0, so it is saved and put back: a size recorded earlier
    // survives the change to a texture.
    const size_t kept_size = m_size;
    release_checked();
    m_size = kept_size;
    // Null when the context has not been created or has been released; without a device there is
    // no way to look up the function.
    m_device = context.device();
    if (!m_device)
        log_and_throw("Error  - clCreateFromD3D11Texture2D( , , ,  ) failed indicating {}.", missing_entry);
    const auto create = reinterpret_cast<d3d11_texture_image>(m_device->sharing_function(
        m_d3d11_sharing_extension, "clCreateFromD3D11Texture2DKHR", "clCreateFromD3D11Texture2DNV"));
    int_t status = missing_entry;
    // The 0 selects the texture's first subresource, its largest mip level.
    if (create)
        m_buffer = create(context.get(), mem_read_write, texture, 0, &status);
    if (!m_buffer || status != success) {
        m_buffer = nullptr;
        log_and_throw("Error  - clCreateFromD3D11Texture2D( , , ,  ) failed indicating {}.", status);
    }
    m_gl_shared = false;
    // Marked as shared only after success; enqueue_acquire relies on this mark to know that
    // m_device is set.
    m_d3d11_shared = true;
}

void opencl_buffer::enqueue_acquire(opencl_command_queue& queue) {
    // Does nothing for an empty or unshared buffer, so callers can put acquire and release around
    // any buffer without asking what kind it is.
    if (!m_buffer || !m_d3d11_shared)
        return;
    const auto acquire = reinterpret_cast<d3d11_objects>(m_device->sharing_function(
        m_d3d11_sharing_extension, "clEnqueueAcquireD3D11ObjectsKHR", "clEnqueueAcquireD3D11ObjectsNV"));
    // Commands that use the texture must be queued after this one and before the matching
    // enqueue_release. No event is used; the order of the queue keeps them apart.
    check(acquire ? acquire(queue.get_cl_command_queue(), 1, &m_buffer, 0, nullptr, nullptr) : missing_entry,
          "clEnqueueAcquireD3D11Objects( command_queue.get_cl_command_queue(), 1, &buffer, 0, 0, 0)");
}

void opencl_buffer::enqueue_release(opencl_command_queue& queue) {
    if (!m_buffer)
        return;
    if (m_gl_shared) {
        check(api().clEnqueueReleaseGLObjects
                  ? api().clEnqueueReleaseGLObjects(queue.get_cl_command_queue(), 1, &m_buffer, 0, nullptr, nullptr)
                  : missing_entry,
              "clEnqueueReleaseGLObjects(command_queue.get_cl_command_queue(), 1, &buffer, 0, NULL, NULL)");
        return;
    }
    if (!m_d3d11_shared)
        return;
    // Hands the texture back to Direct3D, with the function of the same variant that acquired it.
    const auto hand_back = reinterpret_cast<d3d11_objects>(m_device->sharing_function(
        m_d3d11_sharing_extension, "clEnqueueReleaseD3D11ObjectsKHR", "clEnqueueReleaseD3D11ObjectsNV"));
    check(hand_back ? hand_back(queue.get_cl_command_queue(), 1, &m_buffer, 0, nullptr, nullptr) : missing_entry,
          "clEnqueueReleaseD3D11Objects( command_queue.get_cl_command_queue(), 1, &buffer, 0, NULL, NULL)");
}

// Ignores the library's answer, and unlike release_checked it also clears the sharing marks, which
// leaves an ordinary empty buffer.
void opencl_buffer::release() {
    if (m_buffer && api().clReleaseMemObject)
        api().clReleaseMemObject(m_buffer);
    m_buffer = nullptr;
    m_size = 0;
    m_d3d11_shared = false;
    m_gl_shared = false;
}

namespace {

// Stores a new event in the holder; the one it replaces (which the call may have waited
// for) is released only now.
void replace_event(opencl_event* holder, event_handle fresh) {
    if (!holder)
        return;
    holder->release();
    // The holder takes over the reference that came with the new event and gives it back at its
    // next release.
    holder->get_cl_event() = fresh;
}

} // namespace

void enqueue_write_buffer(opencl_buffer& target, opencl_command_queue& queue, bool blocking, size_t offset,
                          size_t size, const void* source, uint_t wait_count, opencl_event* wait,
                          opencl_event* event) {
    ensure_loaded();
    // The new event goes into a local first, because wait and event may be the same holder: the
    // call must still read the old event while it produces the new one. If the call fails, check
    // throws and the holder keeps what it had.
    event_handle fresh = nullptr;
    // One holder carries one event, so wait_count is 1 with a wait and 0 without. When not
    // blocking, the source must stay valid and unchanged until the command has completed.
    check(api().clEnqueueWriteBuffer
              ? api().clEnqueueWriteBuffer(queue.get_cl_command_queue(), target.get(), blocking ? cl_true : cl_false,
                                           offset, size, source, wait_count, wait ? &wait->get_cl_event() : nullptr,
                                           event ? &fresh : nullptr)
              : missing_entry,
          "clEnqueueWriteBuffer( command_queue.get_cl_command_queue(), buffer, blocking_write, offset, size, ptr, "
          "num_events_in_wait_list, &event_wait_list->get_cl_event(), &event->get_cl_event())");
    replace_event(event, fresh);
}

void enqueue_read_buffer(opencl_buffer& source, opencl_command_queue& queue, bool blocking, size_t offset,
                         size_t size, void* destination, uint_t wait_count, opencl_event* wait, opencl_event* event) {
    ensure_loaded();
    event_handle fresh = nullptr;
    // The same scheme as for writing. When not blocking, the destination holds the data only after
    // the command has completed, so the caller needs the event or a later wait on the queue.
    check(api().clEnqueueReadBuffer
              ? api().clEnqueueReadBuffer(queue.get_cl_command_queue(), source.get(), blocking ? cl_true : cl_false,
                                          offset, size, destination, wait_count,
                                          wait ? &wait->get_cl_event() : nullptr,
                                          event ? &fresh : nullptr)
              : missing_entry,
          "clEnqueueReadBuffer( command_queue.get_cl_command_queue(), buffer, blocking_read, offset, size, ptr, "
          "num_events_in_wait_list, &event_wait_list->get_cl_event(), &event->get_cl_event())");
    replace_event(event, fresh);
}

void set_kernel_arg(kernel_handle kernel, uint_t index, size_t size, const void* value) {
    ensure_loaded();
    // The library copies the value during the call, so it may be a local of the caller. For a
    // buffer argument, value points to the memory handle and size is the size of that handle.
    check(api().clSetKernelArg ? api().clSetKernelArg(kernel, index, size, value) : missing_entry,
          "clSetKernelArg(kernel, arg_index, arg_size, arg_value)");
}

void enqueue_kernel(kernel_handle kernel, opencl_command_queue& queue, uint_t dimensions, const size_t* global,
                    opencl_event* wait, opencl_event* event) {
    ensure_loaded();
    // A holder without an event counts as no wait, so the first kernel of a chain can be given a
    // holder that is still empty.
    const bool waits = wait && wait->get_cl_event();
    event_handle fresh = nullptr;
    // The null offset starts the range at 0, and the null local size leaves the size of the work
    // groups to the library.
    check(api().clEnqueueNDRangeKernel
              ? api().clEnqueueNDRangeKernel(queue.get_cl_command_queue(), kernel, dimensions, nullptr, global, nullptr,
                                             waits ? 1 : 0, waits ? &wait->get_cl_event() : nullptr,
                                             event ? &fresh : nullptr)
              : missing_entry,
          "clEnqueueNDRangeKernel( command_queue.get_cl_command_queue(), kernel, work_dim, global_work_offset, "
          "global_work_size, local_work_size, num_events_in_wait_list, &event_wait_list->get_cl_event(), "
          "&event->get_cl_event())");
    replace_event(event, fresh);
}

void flush(opencl_command_queue& queue) {
    ensure_loaded();
    // Hands the queued commands to the device without waiting for them. An empty queue object or a
    // missing entry is passed over, and the status is not checked.
    if (queue.get_cl_command_queue() && api().clFlush)
        api().clFlush(queue.get_cl_command_queue());
}

} // namespace ocl
