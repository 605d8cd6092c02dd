#pragma once
// A CUDA runtime on the host, for the CUDA back end's tests: every stream operation runs at
// once, in the order it is queued (so the streams' order and the events' waits always hold),
// host functions run on a thread of the fake's own, "device memory" is host memory marked as
// such, each thread has its own current device among `devices`, and any call named in
// fail() fails. Every call is recorded in order.

#include "display/backends/cuda/cuda_api.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class fake_cuda_runtime final : public cuda::runtime {
  public:
    // One recorded call: its CUDA name, the stream and event it names (their numbers, 0 for
    // none), a byte count, the kernel name of a launch.
    struct call {
        std::string name;
        int stream = 0;
        int event = 0;
        size_t bytes = 0;
        std::string kernel{};
        const void* pointer = nullptr;
        std::thread::id thread = std::this_thread::get_id();
    };

    explicit fake_cuda_runtime(int devices = 2);
    ~fake_cuda_runtime() override;

    // The next calls named `name` ("cudaMalloc", ...) fail with `code`: `times` of them
    // (-1: every one), after `skip` that succeed.
    void fail(const std::string& name, int code, int times = 1, int skip = 0);
    void clear_failures();
    // Host functions wait while held.
    void hold_callbacks(bool held);
    // The CUDA devices of the Direct3D 11 device, or a failing list (the default).
    void set_d3d11_devices(std::vector<int> devices);
    // Called with the arguments of every kernel launch.
    std::function<void(cuda::kernel, void** args)> on_launch;
    // Runs a launched kernel, given its grid and block (the tests' host device).
    std::function<void(cuda::kernel, cuda::launch_shape grid, cuda::launch_shape block, void** args)> run_kernel;

    std::vector<call> calls() const;
    std::vector<call> calls_named(const std::string& name) const;
    void clear_calls();
    // Index in calls() of the first call named `name` from `from` on, or -1.
    int find(const std::string& name, size_t from = 0) const;
    int stream_number(cuda::stream_t stream) const;
    int event_number(cuda::event_t event) const;
    bool is_device_memory(const void* pointer) const;
    size_t live_device_allocations() const;
    size_t live_host_allocations() const;
    size_t live_events() const;
    size_t live_streams() const;
    int current_device_of_this_thread() const;

    // The runtime.
    int get_device_count(int* count) override;
    int get_device(int* device) override;
    int set_device(int device) override;
    int device_name(int device, std::string& name) override;
    int stream_create(cuda::stream_t* stream) override;
    int stream_destroy(cuda::stream_t stream) override;
    int stream_synchronize(cuda::stream_t stream) override;
    int stream_wait_event(cuda::stream_t stream, cuda::event_t event) override;
    int event_create(cuda::event_t* event) override;
    int event_destroy(cuda::event_t event) override;
    int event_record(cuda::event_t event, cuda::stream_t stream) override;
    int launch_host_func(cuda::stream_t stream, cuda::host_function function, void* user_data) override;
    int malloc(void** pointer, size_t bytes) override;
    int free(void* pointer) override;
    int memset(void* pointer, int value, size_t bytes) override;
    int memcpy_async(void* destination, const void* source, size_t bytes, cuda::copy_kind kind,
                     cuda::stream_t stream) override;
    int host_alloc(void** pointer, size_t bytes) override;
    int free_host(void* pointer) override;
    int pointer_memory_type(const void* pointer, cuda::memory_type* type) override;
    // The host's search over the samples (in the fake's device memory), given scratch device
    // memory of cuda::minmax_scratch_bytes.
    int minmax_element(const void* samples, int32_t count, int data_type, void* scratch, cuda::stream_t stream,
                       const void** smallest, const void** largest) override;
    // A kernel's failure while it ran: the code fail("cudaGetLastError", ...) names, else none.
    int get_last_error() override;
    int launch_kernel(cuda::kernel which, cuda::launch_shape grid, cuda::launch_shape block, void** args,
                      cuda::stream_t stream) override;
    int d3d11_get_devices(unsigned* count, int* devices, unsigned capacity, void* d3d11_device) override;
    int graphics_d3d11_register_resource(cuda::graphics_resource_t* resource, void* texture, unsigned flags) override;
    int graphics_unregister_resource(cuda::graphics_resource_t resource) override;
    int graphics_map_resources(int count, cuda::graphics_resource_t* resources, cuda::stream_t stream) override;
    int graphics_unmap_resources(int count, cuda::graphics_resource_t* resources, cuda::stream_t stream) override;
    int graphics_sub_resource_get_mapped_array(cuda::array_t* array, cuda::graphics_resource_t resource,
                                               unsigned array_index, unsigned mip_level) override;
    int create_surface_object(cuda::surface_t* surface, cuda::array_t array) override;
    int destroy_surface_object(cuda::surface_t surface) override;
    const char* error_name(int code) override;
    const char* error_string(int code) override;

  private:
    struct handle {
        int number;
        bool live = true;
    };
    struct pending_function {
        int stream;
        cuda::host_function function;
        void* user_data;
    };
    struct failure {
        int code;
        int times;
        int skip;
    };

    // Under m_mutex: whether this call fails, and with what.
    int failing(const std::string& name);
    void record(call c);
    // Under m_mutex: the stream's number, 0 for the null stream, -1 for one not alive.
    int live_stream(cuda::stream_t stream) const;
    int live_event(cuda::event_t event) const;
    // Under m_mutex: the allocation holding [pointer, pointer + bytes), or null.
    const std::pair<char* const, size_t>* device_range(const void* pointer, size_t bytes) const;
    void run_host_functions();

    const int m_devices;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<call> m_calls;
    std::map<std::string, failure> m_failures;
    std::map<std::thread::id, int> m_current_device;
    std::deque<std::unique_ptr<handle>> m_streams, m_events, m_resources;
    std::map<char*, size_t> m_device_memory;
    std::set<void*> m_host_memory;
    std::vector<int> m_d3d11_devices;
    bool m_d3d11_list = false;
    std::set<cuda::surface_t> m_surfaces;
    cuda::surface_t m_next_surface = 1;
    std::deque<pending_function> m_functions;
    bool m_running_function = false;
    int m_running_stream = 0;
    bool m_held = false;
    bool m_stop = false;
    std::thread m_callback_thread;
};

// Puts a fake runtime in place of the CUDA runtime for its life.
class fake_cuda_installed {
  public:
    explicit fake_cuda_installed(int devices = 2) : runtime(devices) { cuda::set_api(&runtime); }
    ~fake_cuda_installed() { cuda::set_api(nullptr); }
    fake_cuda_runtime runtime;
};
