#pragma once
// The owning holders of the CUDA back end's runtime objects: streams, events, device memory
// (owned, borrowed from the caller, or a registered Direct3D 11 texture) and page-locked host
// memory. None is copied; each releases its object when destroyed.
//
// A failing call is reported through the display log as "Error: {call} failed with
// {name}({code})" and thrown; releases in destructors only log.

#include "display/backends/cuda/cuda_api.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace cuda {

// Throws the CUDA failure of `call` when `result` is not success.
void check(int result, const char* call);
// Logs the failure of `call` at error level when `result` is not success, throws nothing.
void check_quietly(int result, const char* call);

} // namespace cuda

class cuda_stream {
  public:
    cuda_stream();
    ~cuda_stream();
    cuda_stream(const cuda_stream&) = delete;
    cuda_stream& operator=(const cuda_stream&) = delete;
    cuda::stream_t stream() const { return custream; }

  private:
    cuda::stream_t custream = nullptr;
};

class cuda_event {
  public:
    cuda_event();
    ~cuda_event();
    cuda_event(const cuda_event&) = delete;
    cuda_event& operator=(const cuda_event&) = delete;
    cuda::event_t event() const { return cuevent; }

  private:
    cuda::event_t cuevent = nullptr;
};

// Event handles in the order they were pushed, under their own lock (stream callbacks take
// from it on a runtime thread).
class cuda_event_queue {
  public:
    void push(cuda::event_t event);
    std::optional<cuda::event_t> pop();
    bool empty() const;
    size_t size() const;

  private:
    mutable std::mutex m_mutex;
    std::deque<cuda::event_t> m_events;
};

// A view of host bytes handed to an upload: pointer and size, owning nothing.
struct cuda_host_span {
    const void* pointer = nullptr;
    size_t bytes = 0;
    const void* data() const { return pointer; }
    size_t size() const { return bytes; }
};

class qvx_cuda_device_buffer {
  public:
    qvx_cuda_device_buffer() = default;
    // Frees owned memory and unregisters a registered texture; failures are only logged.
    ~qvx_cuda_device_buffer();
    qvx_cuda_device_buffer(const qvx_cuda_device_buffer&) = delete;
    qvx_cuda_device_buffer& operator=(const qvx_cuda_device_buffer&) = delete;

    // Owned device memory of exactly `size_bytes`, zero-filled; kept as it is (contents
    // included) when it already is owned memory of that size.
    void allocate(uint64_t size_bytes);
    // Copies the host bytes into the buffer asynchronously on the stream (and waits, for the
    // null stream). More bytes than the buffer holds are refused before anything is copied.
    void assign(cuda_host_span buffer, const cuda_stream* stream);
    // Borrows the caller's device memory: frees owned memory, then refuses a pointer that is
    // not CUDA device memory ("Error allocating qvx_cuda_device_buffer. Invalid data."),
    // leaving the buffer empty.
    void attach(void* device_data, uint64_t size_bytes);
    // Makes the buffer the registered Direct3D 11 texture (freeing owned memory and the
    // previous registration first).
    void register_texture(void* texture);
    // Maps the registered resource on the stream; for a texture creates the surface object
    // over its subresource 0.
    void map(const cuda_stream& stream);
    // Destroys the surface object and unmaps the resource; nothing when not mapped.
    void unmap(const cuda_stream& stream);
    // Frees owned memory and forgets borrowed memory.
    void release();

    void* data() const { return m_data; }
    uint64_t size() const { return m_size_bytes; }
    bool owner() const { return m_owner; }
    bool is_texture() const { return m_is_texture; }
    cuda::surface_t surface_object() const { return m_surface_object; }

  private:
    // The resource description of a mapped texture: kind array, naming m_array.
    struct resource_description {
        bool kind_array = true;
        cuda::array_t array = nullptr;
    };
    void free_owned();

    void* m_data = nullptr;
    cuda::surface_t m_surface_object = 0;
    cuda::array_t m_array = nullptr;
    resource_description m_resDesc;
    uint64_t m_size_bytes = 0;
    bool m_owner = true;
    cuda::graphics_resource_t m_resource = nullptr;
    bool m_is_texture = false;
};

class qvx_cuda_host_buffer {
  public:
    qvx_cuda_host_buffer() = default;
    ~qvx_cuda_host_buffer();
    qvx_cuda_host_buffer(const qvx_cuda_host_buffer&) = delete;
    qvx_cuda_host_buffer& operator=(const qvx_cuda_host_buffer&) = delete;

    // Owned page-locked memory of `size_bytes`, zero-filled.
    void allocate(uint64_t size_bytes);
    // Copies all of the device buffer's bytes into this one asynchronously on the stream (and
    // waits, for the null stream); nothing when the device buffer holds no memory.
    void assign(const qvx_cuda_device_buffer& buffer, const cuda_stream* stream);
    void release();

    void* data() const { return m_data; }
    uint64_t size() const { return m_size_bytes; }

  private:
    void* m_data = nullptr;
    uint64_t m_size_bytes = 0;
    bool m_owner = true;
};
