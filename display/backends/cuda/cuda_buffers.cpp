// The CUDA back end's holders of streams, events, device and page-locked host memory, and the
// reporting of failed runtime calls.
#include "display/backends/cuda/cuda_buffers.h"

#include "display/display_log.h"

#include <cstring>
#include <string>
#include <vector>

namespace cuda {

namespace {

// Indexed by kernel value, so the order has to follow the enumerators below first_sampled. A
// surplus name fails to compile, but a missing one leaves a null pointer, and building a
// std::string from that is undefined behaviour.
constexpr const char* cuda_plain_kernel_names[int(kernel::first_sampled)] = {
    "scalarMultiply<char>",
    "scalarMultiply<int>",
    "scalarMultiply<float>",
    "scalarMultiply_surfaceObject_uchar",
    "updateIntensityChannel",
    "intensityChannelToImage",
    "convertToU8",
    "convertToU8_d3d11_sharing",
    "traceIntoFrame",
    "valueTo2DImage<unsigned char>",
    "valueTo2DImage<unsigned short>",
    "valueTo2DImage<signed char>",
    "valueTo2DImage<short>",
};

// Keeps only the type of each (code, type) pair, as a string with its own comma, so the names stay
// in the order of the list.
#define PELORIN_CUDA_NAME_OF(code, type) #type,
constexpr const char* cuda_sample_type_names[sample_type_count] = {PELORIN_CUDA_SAMPLE_TYPES(PELORIN_CUDA_NAME_OF)};
#undef PELORIN_CUDA_NAME_OF
#define PELORIN_CUDA_NAME_OF(family) #family,
constexpr const char* cuda_family_names[sampled_family_count] = {PELORIN_CUDA_SAMPLED_KERNELS(PELORIN_CUDA_NAME_OF)};
#undef PELORIN_CUDA_NAME_OF

// Every kernel's name, the templated ones as family<element type>.
const std::vector<std::string>& cuda_kernel_names() {
    // Built once, on the first call, under C++'s thread-safe static initialisation, and not
    // changed afterwards. The c_str() pointers that kernel_name hands out therefore stay valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all(cuda_plain_kernel_names, cuda_plain_kernel_names + int(kernel::first_sampled));
        // Families outside, types inside: the name of a sampled kernel lands at first_sampled +
        // family * sample_type_count + type. The kernel enumeration has to count in the same
        // order.
        for (const char* family : cuda_family_names)
            for (const char* type : cuda_sample_type_names)
                all.push_back(fmt::format("{}<{}>", family, type));
        return all;
    }();
    return names;
}

// For example "Error: cudaMalloc(&m_data, size_bytes) failed with cudaErrorMemoryAllocation(2)". A
// code without a name still shows its number.
std::string cuda_failure_text(int result, const char* call) {
    const char* name = api().error_name(result);
    return fmt::format("Error: {} failed with {}({})", call, name ? name : "cudaErrorUnknown", result);
}

} // namespace

// The range test comes first because the vector lookup itself is unchecked; a value cast from a
// bad integer gives the fallback text.
const char* kernel_name(kernel k) {
    const int index = int(k);
    return index >= 0 && index < kernel_count ? cuda_kernel_names()[size_t(index)].c_str() : "unknown kernel";
}

// Blocks of 256 items, rounded up: 256 gives 1, 257 gives 2, 0 gives 0. Dividing before adding
// avoids the overflow that n + 255 would have near INT32_MAX.
launch_shape blocks_for(int32_t n) {
    return {unsigned(n / 256 + (n % 256 != 0 ? 1 : 0)), 1, 1};
}

// Blocks of 16 × 16 items, each side rounded up: 1920 × 1080 gives 120 × 68. The 15 is added
// before dividing, so a side must not exceed INT32_MAX - 15.
launch_shape blocks_for(int32_t width, int32_t height) {
    return {unsigned((width + 15) / 16), unsigned((height + 15) / 16), 1};
}

void check(int result, const char* call) {
    if (result != success)
        log_and_throw_message(cuda_failure_text(result, call));
}

// For destructors: they are implicitly noexcept, so an exception leaving one would end the
// program.
void check_quietly(int result, const char* call) {
    if (result != success)
        display_log(spdlog::level::err, cuda_failure_text(result, call));
}

} // namespace cuda

// ---------------------------------------------------------------------------------------
// Streams, events and their queue.

cuda_stream::cuda_stream() {
    // A throw here means the constructor never finished, so the destructor does not run and there
    // is no handle to destroy.
    cuda::check(cuda::api().stream_create(&custream), "cudaStreamCreate(&custream)");
}

cuda_stream::~cuda_stream() {
    if (custream)
        cuda::api().stream_destroy(custream);
}

cuda_event::cuda_event() {
    cuda::check(cuda::api().event_create(&cuevent), "cudaEventCreate(&cuevent)");
}

cuda_event::~cuda_event() {
    if (cuevent)
        cuda::api().event_destroy(cuevent);
}

// Stores the bare handle and never destroys it: whoever owns the event must keep it alive while it
// is queued.
void cuda_event_queue::push(cuda::event_t event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(event);
}

// The emptiness test and the removal share one lock, so two threads cannot both take the last
// event. It never waits; an empty queue gives nullopt.
std::optional<cuda::event_t> cuda_event_queue::pop() {
    std::lock_guard lock(m_mutex);
    if (m_events.empty())
        return std::nullopt;
    const cuda::event_t event = m_events.front();
    m_events.pop_front();
    return event;
}

// Only a snapshot: another thread may push or pop as soon as the lock is released, so a consumer
// should rely on the result of pop() instead.
bool cuda_event_queue::empty() const {
    std::lock_guard lock(m_mutex);
    return m_events.empty();
}

size_t cuda_event_queue::size() const {
    std::lock_guard lock(m_mutex);
    return m_events.size();
}

// ---------------------------------------------------------------------------------------
// Device memory.

namespace {

// An asynchronous copy on the stream (null: the default stream, which is then waited for).
void cuda_buffers_copy(void* destination, const void* source, size_t bytes, cuda::copy_kind kind,
                       const cuda_stream* stream, const char* call) {
    const cuda::stream_t handle = stream ? stream->stream() : nullptr;
    // With a stream, returning does not mean the bytes have arrived: source and destination must
    // stay allocated until the stream has passed the copy.
    cuda::check(cuda::api().memcpy_async(destination, source, bytes, kind, handle), call);
    if (!handle)
        cuda::check(cuda::api().stream_synchronize(handle), "cudaStreamSynchronize(stream.stream())");
}

} // namespace

qvx_cuda_device_buffer::~qvx_cuda_device_buffer() {
    if (m_owner && m_data)
        cuda::check_quietly(cuda::api().free(m_data), "cudaFree(m_data)");
    m_data = nullptr;
    if (m_resource)
        cuda::check_quietly(cuda::api().graphics_unregister_resource(m_resource),
                            "cudaGraphicsUnregisterResource(m_resource)");
}

// The common first step of allocate, attach, register_texture and release. Borrowed memory is
// merely forgotten. m_owner is left as it was, so each caller sets it afterwards.
void qvx_cuda_device_buffer::free_owned() {
    // Cleared before the call: a failure leaves no freed pointer marked as owned.
    void* owned = m_owner ? m_data : nullptr;
    m_data = nullptr;
    m_size_bytes = 0;
    if (owned)
        cuda::check(cuda::api().free(owned), "cudaFree(m_data)");
}

void qvx_cuda_device_buffer::allocate(uint64_t size_bytes) {
    // Borrowed memory of the same size does not pass this test and is replaced by owned memory.
    if (m_owner && m_data && size_bytes == m_size_bytes)
        return;
    free_owned();
    // Set before anything can return or throw, so a buffer that was borrowing ends up empty and
    // owning even when the allocation fails.
    m_owner = true;
    if (size_bytes == 0)
        return;
    void* data = nullptr;
    cuda::check(cuda::api().malloc(&data, size_bytes), "cudaMalloc(&m_data, size_bytes)");
    // Stored before the fill: should the memset fail, the memory already belongs to the buffer and
    // is freed later.
    m_data = data;
    m_size_bytes = size_bytes;
    cuda::check(cuda::api().memset(m_data, 0, size_bytes), "cudaMemset(m_data, 0, size_bytes)");
}

void qvx_cuda_device_buffer::assign(cuda_host_span buffer, const cuda_stream* stream) {
    // Fewer bytes than the buffer holds are fine; the rest keeps its old contents.
    if (buffer.size() > m_size_bytes)
        log_and_throw("Error qvx_cuda_device_buffer assign failed with invalid size.");
    if (!buffer.data())
        return;
    cuda_buffers_copy(m_data, buffer.data(), buffer.size(), cuda::copy_kind::host_to_device, stream,
                      "cudaMemcpyAsync(m_data, buffer.data(), buffer.size(), cudaMemcpyHostToDevice, stream.stream())");
}

// The pointer must not be memory this buffer already owns, since that is freed before the pointer
// is examined.
void qvx_cuda_device_buffer::attach(void* device_data, uint64_t size_bytes) {
    free_owned();
    m_owner = true;
    cuda::memory_type type = cuda::memory_type::unregistered;
    cuda::check(cuda::api().pointer_memory_type(device_data, &type),
                "cudaPointerGetAttributes(&attributes, device_data)");
    if (type != cuda::memory_type::device)
        log_and_throw("Error allocating qvx_cuda_device_buffer. Invalid data.");
    m_data = device_data;
    m_size_bytes = size_bytes;
    // Ownership is given up only once the pointer is accepted; from then on neither free_owned nor
    // the destructor frees it.
    m_owner = false;
}

void qvx_cuda_device_buffer::register_texture(void* texture) {
    free_owned();
    if (m_resource) {
        // The member is cleared before the call, so if unregistering throws, the destructor does
        // not unregister the same handle again.
        const cuda::graphics_resource_t registered = m_resource;
        m_resource = nullptr;
        m_is_texture = false;
        cuda::check(cuda::api().graphics_unregister_resource(registered), "cudaGraphicsUnregisterResource(m_resource)");
    }
    cuda::graphics_resource_t resource = nullptr;
    cuda::check(cuda::api().graphics_d3d11_register_resource(&resource, texture, 0),
                "cudaGraphicsD3D11RegisterResource( &m_resource, texture, cudaGraphicsRegisterFlagsNone)");
    // Reached only after a successful registration; a failure leaves the buffer with no resource
    // and not marked as a texture.
    m_resource = resource;
    m_resDesc = {};
    m_owner = false;
    m_is_texture = true;
    m_data = nullptr;
    m_size_bytes = 0;
}

// Needs a registered resource. Direct3D must not use the texture until unmap has handed it back.
void qvx_cuda_device_buffer::map(const cuda_stream& stream) {
    cuda::check(cuda::api().graphics_map_resources(1, &m_resource, stream.stream()),
                "cudaGraphicsMapResources(1, &m_resource, stream.stream())");
    if (!m_is_texture)
        return;
    // The array is valid only while the resource is mapped, so it is fetched anew on each map.
    // Kernels reach the texture through the surface object; data() stays null and size() 0.
    cuda::check(cuda::api().graphics_sub_resource_get_mapped_array(&m_array, m_resource, 0, 0),
                "cudaGraphicsSubResourceGetMappedArray(&m_array, m_resource, 0, 0)");
    m_resDesc.array = m_array;
    cuda::check(cuda::api().create_surface_object(&m_surface_object, m_resDesc.array),
                "cudaCreateSurfaceObject(&m_surface_object, &m_resDesc)");
}

void qvx_cuda_device_buffer::unmap(const cuda_stream& stream) {
    // The surface object doubles as the mark of a mapped texture, which makes a second unmap
    // harmless.
    if (!m_surface_object)
        return;
    const cuda::surface_t surface = m_surface_object;
    m_surface_object = 0;
    // The surface goes before the mapping because it refers to the array that unmapping
    // invalidates.
    cuda::check(cuda::api().destroy_surface_object(surface), "cudaDestroySurfaceObject(m_surface_object)");
    cuda::check(cuda::api().graphics_unmap_resources(1, &m_resource, stream.stream()),
                "cudaGraphicsUnmapResources(1, &m_resource, stream.stream())");
    if (!m_owner)
        m_data = nullptr;
    m_size_bytes = 0;
}

// A registered texture stays registered: only register_texture and the destructor undo that.
void qvx_cuda_device_buffer::release() {
    free_owned();
    m_owner = true;
}

// ---------------------------------------------------------------------------------------
// Page-locked host memory.

qvx_cuda_host_buffer::~qvx_cuda_host_buffer() {
    if (m_owner && m_data)
        cuda::api().free_host(m_data);
}

// The members are reset before the call, so a failing free throws from a buffer that is already
// empty and cannot free the pointer twice.
void qvx_cuda_host_buffer::release() {
    void* owned = m_owner ? m_data : nullptr;
    m_data = nullptr;
    m_size_bytes = 0;
    m_owner = true;
    if (owned)
        cuda::check(cuda::api().free_host(owned), "cudaFreeHost(m_data)");
}

// Unlike the device buffer, this reallocates even for an unchanged size, so earlier contents and
// pointers from data() are lost.
void qvx_cuda_host_buffer::allocate(uint64_t size_bytes) {
    release();
    if (size_bytes == 0)
        return;
    void* data = nullptr;
    cuda::check(cuda::api().host_alloc(&data, size_bytes), "cudaHostAlloc(&m_data, size_bytes, cudaHostAllocDefault)");
    m_data = data;
    m_size_bytes = size_bytes;
    // Page-locked memory is host memory: cleared on the host.
    std::memset(m_data, 0, size_bytes);
}

// With a stream, the bytes may be read only after that stream has been synchronised, and neither
// buffer may be released or reallocated before then.
void qvx_cuda_host_buffer::assign(const qvx_cuda_device_buffer& buffer, const cuda_stream* stream) {
    if (buffer.size() > m_size_bytes)
        log_and_throw("Error qvx_cuda_host_buffer assign failed with invalid size.");
    // A registered texture also ends here, as its data() is null.
    if (!buffer.data())
        return;
    cuda_buffers_copy(m_data, buffer.data(), buffer.size(), cuda::copy_kind::device_to_host, stream,
                      "cudaMemcpyAsync(m_data, buffer.data(), buffer.size(), cudaMemcpyDeviceToHost, stream.stream())");
}
