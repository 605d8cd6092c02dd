// The host-side CUDA runtime of the CUDA back end's tests.
#include "fake_cuda_runtime.h"

#include "display/display_types.h"

#include <algorithm>
#include <cstring>

namespace {

// What fresh "device" and page-locked memory holds: never zero, so a missing clear shows.
constexpr int fake_cuda_garbage = 0xCD;

// The address of the heap-allocated handle is the opaque value that callers receive as a stream or
// event, so growing the list that owns it never changes a value already handed out.
template <typename Handle> Handle* fake_cuda_pointer_of(const std::unique_ptr<Handle>& h) {
    return h.get();
}

} // namespace

// The thread starts in the body, once all members are constructed, because the loop uses the
// mutex, the queue and the condition variable straight away.
fake_cuda_runtime::fake_cuda_runtime(int devices) : m_devices(devices) {
    m_callback_thread = std::thread([this] { run_host_functions(); });
}

// Order matters: the worker is told to stop, empties its queue and is joined, and only then is the
// memory released. A queued host function may still read or write those blocks. Lifting the hold
// lets functions that were held back run now instead of being dropped.
fake_cuda_runtime::~fake_cuda_runtime() {
    {
        // The lock must be gone before the join below, since the worker needs the same mutex to
        // take the remaining functions and to leave its loop.
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_held = false;
    }
    m_changed.notify_all();
    m_callback_thread.join();
    for (auto& [memory, bytes] : m_device_memory)
        delete[] memory;
    for (void* memory : m_host_memory)
        delete[] static_cast<char*>(memory);
}

// Runs the queued host functions one at a time, in the order they were queued across all streams,
// so two streams never have functions running side by side here.
void fake_cuda_runtime::run_host_functions() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stop || (!m_held && !m_functions.empty()); });
        // A stop request alone does not end the loop. With two functions still queued, both run
        // and the third pass returns.
        if (m_functions.empty() && m_stop)
            return;
        if (m_held)
            continue;
        // Copied, because the queue entry disappears with the pop. The pop and the running mark
        // happen under one lock, so stream_synchronize sees the function either as queued or as
        // running, with no gap between.
        const pending_function f = m_functions.front();
        m_functions.pop_front();
        m_running_function = true;
        m_running_stream = f.stream;
        // Released during the call so that the function may use this runtime itself and other
        // threads can go on queuing work meanwhile.
        lock.unlock();
        f.function(f.user_data);
        lock.lock();
        // Recorded before the running mark is cleared, so a thread that returns from
        // stream_synchronize already finds the "host function" entry in the record.
        record({"host function", f.stream, 0, 0, {}, f.user_data});
        m_running_function = false;
        m_changed.notify_all();
    }
}

// Plans failures for the calls that ask for `name`, replacing an earlier plan for it. With times 2
// and skip 1, the first call succeeds, the second and third return `code`, and the fourth succeeds
// again. With times 0 the failure stays until clear_failures or a new plan.
void fake_cuda_runtime::fail(const std::string& name, int code, int times, int skip) {
    std::lock_guard lock(m_mutex);
    m_failures[name] = {code, times, skip};
}

void fake_cuda_runtime::clear_failures() {
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

// A hold keeps further host functions from starting; one that is already running finishes. While
// held, stream_synchronize blocks on a stream with queued functions until another thread lifts the
// hold.
void fake_cuda_runtime::hold_callbacks(bool held) {
    {
        std::lock_guard lock(m_mutex);
        m_held = held;
    }
    m_changed.notify_all();
}

// Even an empty list changes the answer of d3d11_get_devices: from "not supported" to success with
// a count of 0.
void fake_cuda_runtime::set_d3d11_devices(std::vector<int> devices) {
    std::lock_guard lock(m_mutex);
    m_d3d11_devices = std::move(devices);
    m_d3d11_list = true;
}

// Returns the planned error for this call, or success, and uses up one step of the plan. The
// caller holds m_mutex. Callers test the result as a condition, which relies on cuda::success
// being zero.
int fake_cuda_runtime::failing(const std::string& name) {
    const auto it = m_failures.find(name);
    if (it == m_failures.end())
        return cuda::success;
    failure& f = it->second;
    if (f.skip > 0) {
        --f.skip;
        return cuda::success;
    }
    // Read before the erase below, which destroys the entry that `f` refers to.
    const int code = f.code;
    // A positive count falls by one per failure and the plan goes away at zero. A count that
    // starts at zero is never decremented, so that plan persists.
    if (f.times > 0 && --f.times == 0)
        m_failures.erase(it);
    return code;
}

// The caller holds m_mutex, so the record's order is the order in which calls obtained the lock.
void fake_cuda_runtime::record(call c) {
    m_calls.push_back(std::move(c));
}

// Hands out a copy, so a test can walk it while the callback thread adds further entries.
std::vector<fake_cuda_runtime::call> fake_cuda_runtime::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// Takes no lock of its own: it filters the snapshot that calls() made under the lock.
std::vector<fake_cuda_runtime::call> fake_cuda_runtime::calls_named(const std::string& name) const {
    std::vector<call> named;
    for (const call& c : calls())
        if (c.name == name)
            named.push_back(c);
    return named;
}

// Empties the record only. Planned failures, live handles and their numbering carry on, and
// indexes obtained from find before this no longer apply.
void fake_cuda_runtime::clear_calls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

// Returns the index of the first match at or after `from`, or -1. Passing one index plus one as
// the next `from` checks that one call came after another.
int fake_cuda_runtime::find(const std::string& name, size_t from) const {
    const auto all = calls();
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].name == name)
            return int(i);
    return -1;
}

// Gives 0 for the null (default) stream, the number from 1 up for a live one, and -1 for a
// destroyed or unknown one. The caller holds m_mutex. Destroying only clears the live mark, so a
// destroyed handle's address is not reused by a later stream and stays recognisable.
int fake_cuda_runtime::live_stream(cuda::stream_t stream) const {
    if (!stream)
        return 0;
    for (const auto& h : m_streams)
        if (reinterpret_cast<cuda::stream_t>(fake_cuda_pointer_of(h)) == stream)
            return h->live ? h->number : -1;
    return -1;
}

// Unlike streams, events have no default: a null event yields -1. The caller holds m_mutex.
int fake_cuda_runtime::live_event(cuda::event_t event) const {
    for (const auto& h : m_events)
        if (reinterpret_cast<cuda::event_t>(fake_cuda_pointer_of(h)) == event)
            return h->live ? h->number : -1;
    return -1;
}

// Locking form for callers outside the runtime; the runtime's own methods use live_stream, as they
// already hold the lock.
int fake_cuda_runtime::stream_number(cuda::stream_t stream) const {
    std::lock_guard lock(m_mutex);
    return live_stream(stream);
}

int fake_cuda_runtime::event_number(cuda::event_t event) const {
    std::lock_guard lock(m_mutex);
    return live_event(event);
}

// Finds the allocation that contains all of the given bytes, or null. The caller holds m_mutex.
// For a block at address 1000 with 64 bytes, 54 bytes from 1010 fit exactly, while 55 do not. An
// empty range must still start inside the block, so address 1064 is refused.
const std::pair<char* const, size_t>* fake_cuda_runtime::device_range(const void* pointer, size_t bytes) const {
    const char* p = static_cast<const char*>(pointer);
    // This is the first block that starts after `p`, so only the one before it can contain `p`. If
    // there is none before, `p` lies below every block.
    auto it = m_device_memory.upper_bound(const_cast<char*>(p));
    if (it == m_device_memory.begin())
        return nullptr;
    --it;
    if (p < it->first || p + bytes > it->first + it->second || (bytes == 0 && p >= it->first + it->second))
        return nullptr;
    return &*it;
}

// Asks about a single byte, so an address in the middle of an allocation counts too.
bool fake_cuda_runtime::is_device_memory(const void* pointer) const {
    std::lock_guard lock(m_mutex);
    return device_range(pointer, 1) != nullptr;
}

size_t fake_cuda_runtime::live_device_allocations() const {
    std::lock_guard lock(m_mutex);
    return m_device_memory.size();
}

size_t fake_cuda_runtime::live_host_allocations() const {
    std::lock_guard lock(m_mutex);
    return m_host_memory.size();
}

// Destroyed handles stay in the list, so the live marks are counted, not the entries.
size_t fake_cuda_runtime::live_events() const {
    std::lock_guard lock(m_mutex);
    return size_t(std::count_if(m_events.begin(), m_events.end(), [](const auto& h) { return h->live; }));
}

size_t fake_cuda_runtime::live_streams() const {
    std::lock_guard lock(m_mutex);
    return size_t(std::count_if(m_streams.begin(), m_streams.end(), [](const auto& h) { return h->live; }));
}

// Tells the selected device without adding to the call record, unlike get_device. A thread that
// never selected one is on device 0.
int fake_cuda_runtime::current_device_of_this_thread() const {
    std::lock_guard lock(m_mutex);
    const auto it = m_current_device.find(std::this_thread::get_id());
    return it == m_current_device.end() ? 0 : it->second;
}

// ---------------------------------------------------------------------------------------
// Devices.

int fake_cuda_runtime::get_device_count(int* count) {
    std::lock_guard lock(m_mutex);
    // As in most calls here, the entry is made before the planned failure is looked up, so failed
    // attempts are in the record as well. On failure the output is left untouched.
    record({"cudaGetDeviceCount"});
    if (const int code = failing("cudaGetDeviceCount"))
        return code;
    *count = m_devices;
    return cuda::success;
}

int fake_cuda_runtime::get_device(int* device) {
    std::lock_guard lock(m_mutex);
    record({"cudaGetDevice"});
    if (const int code = failing("cudaGetDevice"))
        return code;
    const auto it = m_current_device.find(std::this_thread::get_id());
    *device = it == m_current_device.end() ? 0 : it->second;
    return cuda::success;
}

int fake_cuda_runtime::set_device(int device) {
    std::lock_guard lock(m_mutex);
    // The device number goes into an unsigned field, so a negative one appears in the record as a
    // very large value.
    record({"cudaSetDevice", 0, 0, size_t(device)});
    if (const int code = failing("cudaSetDevice"))
        return code;
    if (device < 0 || device >= m_devices)
        return cuda::error_invalid_device;
    // The selection belongs to the calling thread: choosing device 1 on one thread leaves the
    // callback thread on its own device. A refused number leaves the earlier selection in place.
    m_current_device[std::this_thread::get_id()] = device;
    return cuda::success;
}

int fake_cuda_runtime::device_name(int device, std::string& name) {
    std::lock_guard lock(m_mutex);
    record({"cudaGetDeviceProperties"});
    if (const int code = failing("cudaGetDeviceProperties"))
        return code;
    if (device < 0 || device >= m_devices)
        return cuda::error_invalid_device;
    name = "Fake CUDA Device " + std::to_string(device);
    return cuda::success;
}

// ---------------------------------------------------------------------------------------
// Streams and events.

int fake_cuda_runtime::stream_create(cuda::stream_t* stream) {
    std::lock_guard lock(m_mutex);
    // Looked up before recording, because a successful entry carries the new stream's number,
    // which does not exist until the handle does.
    if (const int code = failing("cudaStreamCreate")) {
        record({"cudaStreamCreate"});
        return code;
    }
    // Entries are not removed on destruction, so list size plus one is a fresh number. The first
    // stream gets 1, which keeps 0 for the default stream.
    m_streams.push_back(std::make_unique<handle>(handle{int(m_streams.size()) + 1}));
    *stream = reinterpret_cast<cuda::stream_t>(m_streams.back().get());
    record({"cudaStreamCreate", m_streams.back()->number});
    return cuda::success;
}

int fake_cuda_runtime::stream_destroy(cuda::stream_t stream) {
    std::lock_guard lock(m_mutex);
    // Resolved before the live mark is cleared; afterwards the lookup would give -1 and the record
    // could not tell which stream was destroyed.
    const int number = live_stream(stream);
    record({"cudaStreamDestroy", number});
    if (const int code = failing("cudaStreamDestroy"))
        return code;
    // Refuses the default stream (0) as well as destroyed and unknown ones (-1). A planned failure
    // above leaves the stream live.
    if (number <= 0)
        return cuda::error_invalid_resource_handle;
    for (auto& h : m_streams)
        if (h->number == number)
            h->live = false;
    return cuda::success;
}

// Waits until no host function of this stream is queued or running; for stream 0 it waits for
// those of every stream. A host function must not call this on its own stream, since it counts as
// running until it returns.
int fake_cuda_runtime::stream_synchronize(cuda::stream_t stream) {
    std::unique_lock lock(m_mutex);
    const int number = live_stream(stream);
    record({"cudaStreamSynchronize", number});
    if (const int code = failing("cudaStreamSynchronize"))
        return code;
    if (number < 0)
        return cuda::error_invalid_resource_handle;
    // Everything else ran when it was queued: only host functions can still be due.
    auto due = [&] {
        // The running function has already left the queue, so looking at the queue alone would let
        // the wait end too early.
        if (m_running_function && (number == 0 || m_running_stream == number))
            return true;
        return std::any_of(m_functions.begin(), m_functions.end(),
                           [&](const pending_function& f) { return number == 0 || f.stream == number; });
    };
    // The wait gives up the mutex, which the worker needs to take and finish functions.
    m_changed.wait(lock, [&] { return !due(); });
    return cuda::success;
}

// Checks and records the pair but never blocks, since device work here is finished by the time its
// call returns. Tests see the ordering from the record.
int fake_cuda_runtime::stream_wait_event(cuda::stream_t stream, cuda::event_t event) {
    std::lock_guard lock(m_mutex);
    const int s = live_stream(stream), e = live_event(event);
    record({"cudaStreamWaitEvent", s, e});
    if (const int code = failing("cudaStreamWaitEvent"))
        return code;
    return s < 0 || e < 0 ? cuda::error_invalid_resource_handle : cuda::success;
}

int fake_cuda_runtime::event_create(cuda::event_t* event) {
    std::lock_guard lock(m_mutex);
    if (const int code = failing("cudaEventCreate")) {
        record({"cudaEventCreate"});
        return code;
    }
    // Events are numbered from 1 independently of streams, so event 1 and stream 1 can both exist.
    m_events.push_back(std::make_unique<handle>(handle{int(m_events.size()) + 1}));
    *event = reinterpret_cast<cuda::event_t>(m_events.back().get());
    record({"cudaEventCreate", 0, m_events.back()->number});
    return cuda::success;
}

int fake_cuda_runtime::event_destroy(cuda::event_t event) {
    std::lock_guard lock(m_mutex);
    // Looked up first so that the record names the event; a second destroy of the same event
    // records -1 and returns an invalid handle error.
    const int number = live_event(event);
    record({"cudaEventDestroy", 0, number});
    if (const int code = failing("cudaEventDestroy"))
        return code;
    if (number < 0)
        return cuda::error_invalid_resource_handle;
    for (auto& h : m_events)
        if (h->number == number)
            h->live = false;
    return cuda::success;
}

int fake_cuda_runtime::event_record(cuda::event_t event, cuda::stream_t stream) {
    std::lock_guard lock(m_mutex);
    const int s = live_stream(stream), e = live_event(event);
    record({"cudaEventRecord", s, e});
    if (const int code = failing("cudaEventRecord"))
        return code;
    return s < 0 || e < 0 ? cuda::error_invalid_resource_handle : cuda::success;
}

// Only queues the function and returns; the callback thread runs it later. `user_data` must stay
// valid until then. A planned failure or an invalid stream means the function never runs.
int fake_cuda_runtime::launch_host_func(cuda::stream_t stream, cuda::host_function function, void* user_data) {
    {
        std::lock_guard lock(m_mutex);
        const int s = live_stream(stream);
        record({"cudaLaunchHostFunc", s, 0, 0, {}, user_data});
        if (const int code = failing("cudaLaunchHostFunc"))
            return code;
        if (s < 0)
            return cuda::error_invalid_resource_handle;
        // Keeps the stream's number, not its handle, so the function can still be attributed if
        // the stream is destroyed before it runs.
        m_functions.push_back({s, function, user_data});
    }
    m_changed.notify_all();
    return cuda::success;
}

// ---------------------------------------------------------------------------------------
// Memory.

int fake_cuda_runtime::malloc(void** pointer, size_t bytes) {
    std::lock_guard lock(m_mutex);
    record({"cudaMalloc", 0, 0, bytes});
    if (const int code = failing("cudaMalloc"))
        return code;
    // Zero bytes become one, so each allocation has an address of its own and device_range never
    // meets an empty block.
    char* memory = new char[std::max<size_t>(bytes, 1)];
    std::memset(memory, fake_cuda_garbage, std::max<size_t>(bytes, 1));
    m_device_memory[memory] = std::max<size_t>(bytes, 1);
    *pointer = memory;
    // The entry was made before the address was known. It is still the last one because the lock
    // has been held since.
    m_calls.back().pointer = memory;
    return cuda::success;
}

int fake_cuda_runtime::free(void* pointer) {
    std::lock_guard lock(m_mutex);
    record({"cudaFree", 0, 0, 0, {}, pointer});
    if (const int code = failing("cudaFree"))
        return code;
    if (!pointer)
        return cuda::success;
    // Only the start of a block is a key, so a pointer into its middle, or one already freed, is
    // an invalid value.
    const auto it = m_device_memory.find(static_cast<char*>(pointer));
    if (it == m_device_memory.end())
        return cuda::error_invalid_value;
    delete[] it->first;
    m_device_memory.erase(it);
    return cuda::success;
}

int fake_cuda_runtime::memset(void* pointer, int value, size_t bytes) {
    std::lock_guard lock(m_mutex);
    record({"cudaMemset", 0, 0, bytes, {}, pointer});
    if (const int code = failing("cudaMemset"))
        return code;
    // A range that runs past its block is reported as an error and nothing is written.
    if (!device_range(pointer, bytes))
        return cuda::error_invalid_value;
    std::memset(pointer, value, bytes);
    return cuda::success;
}

// The copy is complete when this returns, despite the name, so it does not wait for host functions
// queued on the same stream.
int fake_cuda_runtime::memcpy_async(void* destination, const void* source, size_t bytes, cuda::copy_kind kind,
                                    cuda::stream_t stream) {
    std::lock_guard lock(m_mutex);
    const int s = live_stream(stream);
    // The direction is part of the recorded name but not of the failure's: calls are looked up as
    // "cudaMemcpyAsync H2D" or "cudaMemcpyAsync D2H", while a failure is planned for
    // "cudaMemcpyAsync" and applies to both.
    record({kind == cuda::copy_kind::host_to_device ? "cudaMemcpyAsync H2D" : "cudaMemcpyAsync D2H", s, 0, bytes, {},
            destination});
    if (const int code = failing("cudaMemcpyAsync"))
        return code;
    if (s < 0)
        return cuda::error_invalid_resource_handle;
    const bool to_device = kind == cuda::copy_kind::host_to_device;
    const void* device_side = to_device ? destination : source;
    const void* host_side = to_device ? source : destination;
    // The device side must fit wholly within one allocation. The host side is judged by its first
    // byte, which must not be device memory, so swapped pointers or a wrong direction give an
    // error.
    if (!device_range(device_side, bytes) || device_range(host_side, 1))
        return cuda::error_invalid_value;
    std::memcpy(destination, source, bytes);
    return cuda::success;
}

// Page-locked blocks are kept apart from device blocks, so free refuses them and free_host refuses
// device memory. The new address is not added to the record.
int fake_cuda_runtime::host_alloc(void** pointer, size_t bytes) {
    std::lock_guard lock(m_mutex);
    record({"cudaHostAlloc", 0, 0, bytes});
    if (const int code = failing("cudaHostAlloc"))
        return code;
    char* memory = new char[std::max<size_t>(bytes, 1)];
    std::memset(memory, fake_cuda_garbage, std::max<size_t>(bytes, 1));
    m_host_memory.insert(memory);
    *pointer = memory;
    return cuda::success;
}

int fake_cuda_runtime::free_host(void* pointer) {
    std::lock_guard lock(m_mutex);
    record({"cudaFreeHost", 0, 0, 0, {}, pointer});
    if (const int code = failing("cudaFreeHost"))
        return code;
    if (!pointer)
        return cuda::success;
    // Erasing first doubles as the check: nothing erased means the address is unknown or was
    // already freed, and it must not reach delete.
    if (!m_host_memory.erase(pointer))
        return cuda::error_invalid_value;
    delete[] static_cast<char*>(pointer);
    return cuda::success;
}

// Any address inside a device block is reported as device, but page-locked memory is recognised by
// its start only: a pointer 8 bytes into such a block comes back as unregistered.
int fake_cuda_runtime::pointer_memory_type(const void* pointer, cuda::memory_type* type) {
    std::lock_guard lock(m_mutex);
    record({"cudaPointerGetAttributes", 0, 0, 0, {}, pointer});
    if (const int code = failing("cudaPointerGetAttributes"))
        return code;
    *type = device_range(pointer, 1)                ? cuda::memory_type::device
            : m_host_memory.count(const_cast<void*>(pointer)) ? cuda::memory_type::host
                                                    : cuda::memory_type::unregistered;
    return cuda::success;
}

namespace {

// Yields pointers into the samples, not values. Among equals it gives the first smallest and the
// last largest: for 3, 1, 3, 1 these are indexes 1 and 2. `count` must be positive, as the caller
// has checked.
template <typename T> void fake_cuda_minmax(const void* samples, int32_t count, const void** smallest, const void** largest) {
    const T* first = static_cast<const T*>(samples);
    const auto found = std::minmax_element(first, first + count);
    *smallest = found.first;
    *largest = found.second;
}

} // namespace

// The search runs at once on the host, so both result pointers are set when this returns success;
// on an error they are left untouched.
int fake_cuda_runtime::minmax_element(const void* samples, int32_t count, int data_type, void* scratch,
                                      cuda::stream_t stream, const void** smallest, const void** largest) {
    std::lock_guard lock(m_mutex);
    const int s = live_stream(stream);
    record({"minmax_element", s, 0, size_t(count), {}, samples});
    if (const int code = failing("minmax_element"))
        return code;
    if (s < 0)
        return cuda::error_invalid_resource_handle;
    // The scratch area is not used by the search, but its size is checked so that a caller passing
    // too little is noticed.
    if (count <= 0 || !device_range(scratch, size_t(cuda::minmax_scratch_bytes)))
        return cuda::error_invalid_value;
    switch (data_type) {
#define PELORIN_FAKE_MINMAX(code, type)                                                                            \
    case int(bufferDataType::code):                                                                                \
        if (!device_range(samples, size_t(count) * sizeof(type)))                                                  \
            return cuda::error_invalid_value;                                                                      \
        fake_cuda_minmax<type>(samples, count, smallest, largest);                                                 \
        return cuda::success;
        // Expands to one case per sample type. Each checks the range in bytes of its own type, so
        // 10 four-byte samples need 40 bytes within one block. A type without a case falls through
        // to the invalid value below.
        PELORIN_CUDA_SAMPLE_TYPES(PELORIN_FAKE_MINMAX)
#undef PELORIN_FAKE_MINMAX
    }
    return cuda::error_invalid_value;
}

int fake_cuda_runtime::launch_kernel(cuda::kernel which, cuda::launch_shape grid, cuda::launch_shape block, void** args,
                                     cuda::stream_t stream) {
    {
        // The lock covers only the record and the checks. It is released before the hooks, so they
        // may call the runtime themselves.
        std::lock_guard lock(m_mutex);
        const int s = live_stream(stream);
        record({"cudaLaunchKernel", s, 0, 0, cuda::kernel_name(which)});
        if (const int code = failing("cudaLaunchKernel"))
            return code;
        if (s < 0)
            return cuda::error_invalid_resource_handle;
    }
    // Runs on the calling thread before the kernel, so a test can inspect the arguments as they
    // were passed. Neither hook runs when the launch fails.
    if (on_launch)
        on_launch(which, args);
    // Without this hook a launch is recorded and succeeds, but no memory changes.
    if (run_kernel)
        run_kernel(which, grid, block, args);
    return cuda::success;
}

// ---------------------------------------------------------------------------------------
// Direct3D 11 interop.

int fake_cuda_runtime::d3d11_get_devices(unsigned* count, int* devices, unsigned capacity, void*) {
    std::lock_guard lock(m_mutex);
    record({"cudaD3D11GetDevices"});
    if (const int code = failing("cudaD3D11GetDevices"))
        return code;
    // Until a test sets a list, the answer is "not supported" with a count of 0.
    if (!m_d3d11_list) {
        *count = 0;
        return cuda::error_not_supported;
    }
    *count = unsigned(std::min<size_t>(m_d3d11_devices.size(), capacity));
    // The count was capped above to the room in `devices`: three devices with a capacity of 2 give
    // a count of 2 and the first two entries.
    std::copy_n(m_d3d11_devices.begin(), *count, devices);
    return cuda::success;
}

int fake_cuda_runtime::graphics_d3d11_register_resource(cuda::graphics_resource_t* resource, void* texture,
                                                        unsigned) {
    std::lock_guard lock(m_mutex);
    record({"cudaGraphicsD3D11RegisterResource", 0, 0, 0, {}, texture});
    if (const int code = failing("cudaGraphicsD3D11RegisterResource"))
        return code;
    // The texture is only compared with null and recorded, never accessed, so a test may pass any
    // other address.
    if (!texture)
        return cuda::error_invalid_value;
    m_resources.push_back(std::make_unique<handle>(handle{int(m_resources.size()) + 1}));
    *resource = reinterpret_cast<cuda::graphics_resource_t>(m_resources.back().get());
    return cuda::success;
}

int fake_cuda_runtime::graphics_unregister_resource(cuda::graphics_resource_t resource) {
    std::lock_guard lock(m_mutex);
    record({"cudaGraphicsUnregisterResource", 0, 0, 0, {}, resource});
    if (const int code = failing("cudaGraphicsUnregisterResource"))
        return code;
    // The live mark is part of the match, so unregistering the same resource twice gives an
    // invalid handle error the second time.
    for (auto& h : m_resources)
        if (reinterpret_cast<cuda::graphics_resource_t>(h.get()) == resource && h->live) {
            h->live = false;
            return cuda::success;
        }
    return cuda::error_invalid_resource_handle;
}

// Reads the first resource for the record, so the array must hold at least one; the count is
// ignored. Neither the stream nor the resource is validated: a dead stream is recorded as -1 and
// the call still succeeds unless a failure is planned.
int fake_cuda_runtime::graphics_map_resources(int, cuda::graphics_resource_t* resources, cuda::stream_t stream) {
    std::lock_guard lock(m_mutex);
    record({"cudaGraphicsMapResources", live_stream(stream), 0, 0, {}, *resources});
    return failing("cudaGraphicsMapResources");
}

int fake_cuda_runtime::graphics_unmap_resources(int, cuda::graphics_resource_t* resources, cuda::stream_t stream) {
    std::lock_guard lock(m_mutex);
    record({"cudaGraphicsUnmapResources", live_stream(stream), 0, 0, {}, *resources});
    return failing("cudaGraphicsUnmapResources");
}

// The array is the resource's own address under another type. The entry that create_surface_object
// makes therefore carries the same pointer, which links a surface to its resource.
int fake_cuda_runtime::graphics_sub_resource_get_mapped_array(cuda::array_t* array,
                                                              cuda::graphics_resource_t resource, unsigned, unsigned) {
    std::lock_guard lock(m_mutex);
    record({"cudaGraphicsSubResourceGetMappedArray", 0, 0, 0, {}, resource});
    if (const int code = failing("cudaGraphicsSubResourceGetMappedArray"))
        return code;
    *array = reinterpret_cast<cuda::array_t>(resource);
    return cuda::success;
}

int fake_cuda_runtime::create_surface_object(cuda::surface_t* surface, cuda::array_t array) {
    std::lock_guard lock(m_mutex);
    record({"cudaCreateSurfaceObject", 0, 0, 0, {}, array});
    if (const int code = failing("cudaCreateSurfaceObject"))
        return code;
    *surface = m_next_surface++;
    // Remembered so that destroy_surface_object can refuse a surface that was never created or is
    // already destroyed.
    m_surfaces.insert(*surface);
    return cuda::success;
}

int fake_cuda_runtime::destroy_surface_object(cuda::surface_t surface) {
    std::lock_guard lock(m_mutex);
    record({"cudaDestroySurfaceObject", 0, 0, size_t(surface)});
    if (const int code = failing("cudaDestroySurfaceObject"))
        return code;
    return m_surfaces.erase(surface) ? cuda::success : cuda::error_invalid_resource_handle;
}

// Reports only a failure planned for this name. Errors returned by other calls are not remembered
// here.
int fake_cuda_runtime::get_last_error() {
    std::lock_guard lock(m_mutex);
    record({"cudaGetLastError", 0, 0, 0, {}});
    return failing("cudaGetLastError");
}

// Has fewer texts than error_name has names: an invalid device, for example, is "unknown error"
// here but "cudaErrorInvalidDevice" there.
const char* fake_cuda_runtime::error_string(int code) {
    switch (code) {
    case cuda::success: return "no error";
    case cuda::error_invalid_value: return "invalid argument";
    case cuda::error_memory_allocation: return "out of memory";
    case cuda::error_launch_failure: return "unspecified launch failure";
    default: return "unknown error";
    }
}

const char* fake_cuda_runtime::error_name(int code) {
    switch (code) {
    case cuda::success: return "cudaSuccess";
    case cuda::error_invalid_value: return "cudaErrorInvalidValue";
    case cuda::error_memory_allocation: return "cudaErrorMemoryAllocation";
    case cuda::error_insufficient_driver: return "cudaErrorInsufficientDriver";
    case cuda::error_no_device: return "cudaErrorNoDevice";
    case cuda::error_invalid_device: return "cudaErrorInvalidDevice";
    case cuda::error_invalid_resource_handle: return "cudaErrorInvalidResourceHandle";
    case cuda::error_launch_failure: return "cudaErrorLaunchFailure";
    case cuda::error_not_supported: return "cudaErrorNotSupported";
    default: return "cudaErrorUnknown";
    }
}
