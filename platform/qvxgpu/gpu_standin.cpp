// The GPU processing libraries, standing in on the host: one source built once per library.
//
// PELORIN_GPU_ENTRIES names the entry list of the library being built (QVX_GPU_ENTRIES for
// libQVX_GPU.so, and so on); every entry of that list is exported under its own name. There is
// one emulated compute device (QVX_GPU_EMULATED_DEVICES sets the count; 0 means none). Device
// memory is host memory: buffers are zero-filled page-aligned host allocations, a board buffer
// has a non-null stream token of its own, copies are done at once, so a stream has nothing left
// to wait for. Entries without a behaviour of their own answer success and leave their outputs
// alone.
//
// Built with PELORIN_GPU_ECHO, every entry only records its arguments and answers a fixed value
// (see gpu_echo.h): that build lets tests check what crosses the binding.
#include "platform/api/gpu_entries.h"
#include "platform/api/return_codes.h"
#include "platform/os/environment_count.h"
#include "platform/qvxgpu/gpu_echo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <type_traits>

#ifndef PELORIN_GPU_ENTRIES
#error "PELORIN_GPU_ENTRIES must name the entry list of the library being built"
#endif

#define PELORIN_STANDIN_VISIBLE __attribute__((visibility("default")))

namespace standin {

// One tag type per entry of all five libraries, naming the entry in the behaviour table below.
namespace tag {
#define PELORIN_GPU_TAG(ctx, link, ret, name, ...) struct name;
#define PELORIN_GPU_UNIT_TAGS(ctx, unit, file, loader, prefix, entries) entries(PELORIN_GPU_TAG, _)
QVX_GPU_UNITS(PELORIN_GPU_UNIT_TAGS, _)
#undef PELORIN_GPU_UNIT_TAGS
#undef PELORIN_GPU_TAG
} // namespace tag

constexpr RETURN_CODE success_code = qvxapi::code::success;
constexpr RETURN_CODE failure_code = qvxapi::code::failed;

// A non-null token for the handles the libraries hand out without memory behind them (plans).
alignas(16) unsigned char handle_token[64];

template <typename R> R success() {
    if constexpr (std::is_same_v<R, RETURN_CODE>)
        return success_code;
    else if constexpr (std::is_same_v<R, int32_t>)
        return 1; // truth results: a stream has never anything left to do
    else
        return reinterpret_cast<R>(handle_token);
}

uint32_t emulated_devices() {
    return uint32_t(os::environment_count("libQVX_GPU", "QVX_GPU_EMULATED_DEVICES", 1, 8));
}

bool valid_device(int64_t index) {
    return index >= 0 && index < emulated_devices();
}

// Zero-filled, page-aligned host memory standing in for device and pinned memory.
void* allocate(uint32_t size) {
    constexpr size_t page = 4096;
    const size_t bytes = (std::max<size_t>(size, 1) + page - 1) / page * page;
    void* memory = std::aligned_alloc(page, bytes);
    if (memory)
        std::memset(memory, 0, bytes);
    return memory;
}

struct stream_token {
    uint64_t id;
};

// Board buffers of this library and the stream each was given.
class board_buffers {
  public:
    void* allocate_buffer(uint32_t size, void** stream) {
        void* buffer = allocate(size);
        if (!buffer)
            return nullptr;
        std::lock_guard lock(mutex_);
        auto* token = new stream_token{++next_id_};
        streams_[buffer] = token;
        if (stream)
            *stream = token;
        return buffer;
    }
    RETURN_CODE release(void* buffer) {
        std::lock_guard lock(mutex_);
        const auto it = streams_.find(buffer);
        if (it == streams_.end())
            return failure_code;
        delete it->second;
        streams_.erase(it);
        std::free(buffer);
        return success_code;
    }
    RETURN_CODE stream_of(void* buffer, void** stream) {
        std::lock_guard lock(mutex_);
        const auto it = streams_.find(buffer);
        if (it == streams_.end())
            return failure_code;
        if (stream)
            *stream = it->second;
        return success_code;
    }

  private:
    std::mutex mutex_;
    uint64_t next_id_ = 0;
    std::map<void*, stream_token*> streams_;
};

board_buffers& buffers() {
    static board_buffers instance;
    return instance;
}

// Streams made by QVX_CUDA_CreateStream.
class created_streams {
  public:
    void* create() {
        std::lock_guard lock(mutex_);
        auto* token = new stream_token{++next_id_};
        tokens_.insert(token);
        return token;
    }
    RETURN_CODE destroy(void* stream) {
        std::lock_guard lock(mutex_);
        const auto it = tokens_.find(static_cast<stream_token*>(stream));
        if (it == tokens_.end())
            return failure_code;
        delete *it;
        tokens_.erase(it);
        return success_code;
    }

  private:
    std::mutex mutex_;
    uint64_t next_id_ = 0;
    std::set<stream_token*> tokens_;
};

created_streams& streams() {
    static created_streams instance;
    return instance;
}

RETURN_CODE copy(const void* source, void* destination, uint32_t size) {
    if (size == 0)
        return success_code;
    if (!source || !destination)
        return failure_code;
    std::memcpy(destination, source, size);
    return success_code;
}

// The behaviours: an entry whose tag has a specialisation here runs its `call`; every other
// entry answers success.
template <typename Tag> struct behaviour;

struct version_behaviour {
    static RETURN_CODE call(uint32_t* major_version, uint32_t* minor_version, uint32_t* revision) {
        if (major_version)
            *major_version = 1;
        if (minor_version)
            *minor_version = 0;
        if (revision)
            *revision = 0;
        return success_code;
    }
};
template <> struct behaviour<tag::QVX_GPU_GetVersion> : version_behaviour {};
template <> struct behaviour<tag::QVX_CUDA_GetVersion> : version_behaviour {};
template <> struct behaviour<tag::QVX_CUDA_OCT_GetVersion> : version_behaviour {};
template <> struct behaviour<tag::QVX_GPU_NUFFT_GetVersion> : version_behaviour {};
template <> struct behaviour<tag::QVX_CUDA_NUFFT_GetVersion> : version_behaviour {};

struct device_count_behaviour {
    static RETURN_CODE call(uint32_t* count) {
        if (!count)
            return failure_code;
        *count = emulated_devices();
        return success_code;
    }
};
template <> struct behaviour<tag::QVX_GPU_QueryCUDADeviceCount> : device_count_behaviour {};
template <> struct behaviour<tag::QVX_CUDA_QueryDeviceCount> : device_count_behaviour {};

RETURN_CODE device_text(int32_t index, char* buffer, int32_t size, const char* format) {
    if (!valid_device(index) || !buffer || size <= 0)
        return failure_code;
    std::snprintf(buffer, static_cast<size_t>(size), format, index);
    return success_code;
}

struct device_name_behaviour {
    static RETURN_CODE call(int32_t index, char* name, int32_t size) {
        return device_text(index, name, size, "Emulated GPU %d (host CPU)");
    }
};
template <> struct behaviour<tag::QVX_GPU_QueryCUDADeviceName> : device_name_behaviour {};
template <> struct behaviour<tag::QVX_CUDA_QueryDeviceName> : device_name_behaviour {};

struct device_serial_behaviour {
    static RETURN_CODE call(int32_t index, char* serial, int32_t size) {
        return device_text(index, serial, size, "EMUGPU%04d");
    }
};
template <> struct behaviour<tag::QVX_GPU_QueryCUDADeviceSerialNumber> : device_serial_behaviour {};
template <> struct behaviour<tag::QVX_CUDA_QueryDeviceSerialNumber> : device_serial_behaviour {};

template <> struct behaviour<tag::QVX_GPU_SetCUDAComputeDevice> {
    static RETURN_CODE call(HANDLE, uint32_t device) { return valid_device(device) ? success_code : failure_code; }
};
template <> struct behaviour<tag::QVX_CUDA_SetComputeDevice> {
    static RETURN_CODE call(int32_t index) { return valid_device(index) ? success_code : failure_code; }
};
template <> struct behaviour<tag::QVX_CUDA_GetComputeCapability> {
    static RETURN_CODE call(int32_t index, int32_t* major_version, int32_t* minor_version) {
        if (!valid_device(index) || !major_version || !minor_version)
            return failure_code;
        *major_version = 7;
        *minor_version = 5;
        return success_code;
    }
};

struct board_alloc_behaviour {
    static void* call(HANDLE, uint32_t size, void** stream) { return buffers().allocate_buffer(size, stream); }
};
template <> struct behaviour<tag::QVX_GPU_AllocBuffer> : board_alloc_behaviour {};
template <> struct behaviour<tag::QVX_GPU_NUFFT_AllocBuffer> : board_alloc_behaviour {};

struct board_free_behaviour {
    static RETURN_CODE call(HANDLE, void* buffer) { return buffers().release(buffer); }
};
template <> struct behaviour<tag::QVX_GPU_FreeBuffer> : board_free_behaviour {};
template <> struct behaviour<tag::QVX_GPU_NUFFT_FreeBuffer> : board_free_behaviour {};

// A buffer is complete as soon as it is asked for; its stream comes back with it.
template <> struct behaviour<tag::QVX_GPU_GetBuffer> {
    static RETURN_CODE call(HANDLE, void* buffer, uint32_t, void** stream) {
        return buffers().stream_of(buffer, stream);
    }
};

struct host_alloc_behaviour {
    static void* call(uint32_t size) { return allocate(size); }
};
template <> struct behaviour<tag::QVX_CUDA_AllocCPUBuffer> : host_alloc_behaviour {};
template <> struct behaviour<tag::QVX_CUDA_AllocGPUBuffer> : host_alloc_behaviour {};

struct host_free_behaviour {
    static RETURN_CODE call(void* buffer) {
        std::free(buffer);
        return success_code;
    }
};
template <> struct behaviour<tag::QVX_CUDA_FreeCPUBuffer> : host_free_behaviour {};
template <> struct behaviour<tag::QVX_CUDA_FreeGPUBuffer> : host_free_behaviour {};

template <> struct behaviour<tag::QVX_CUDA_CreateStream> {
    static void* call() { return streams().create(); }
};
template <> struct behaviour<tag::QVX_CUDA_DestroyStream> {
    static RETURN_CODE call(void* stream) { return streams().destroy(stream); }
};

struct directed_copy_behaviour {
    static RETURN_CODE call(const void* source, void* destination, uint32_t size, void*) {
        return copy(source, destination, size);
    }
};
template <> struct behaviour<tag::QVX_CUDA_CopyHostToDevice> : directed_copy_behaviour {};
template <> struct behaviour<tag::QVX_CUDA_CopyDeviceToHost> : directed_copy_behaviour {};
template <> struct behaviour<tag::QVX_CUDA_Copy> {
    static RETURN_CODE call(const void* source, void* destination, uint32_t size, uint32_t, void*) {
        return copy(source, destination, size);
    }
};

template <> struct behaviour<tag::QVX_CUDA_EventCreate> {
    static RETURN_CODE call(void** event) {
        if (!event)
            return failure_code;
        *event = handle_token;
        return success_code;
    }
};

template <> struct behaviour<tag::QVX_CUDA_OCT_GenerateGPUWindowFunction> {
    static float* call(uint32_t length, const float* window, void*) {
        if (length == 0 || length > (1u << 28))
            return nullptr;
        auto* copy = static_cast<float*>(allocate(length * uint32_t(sizeof(float))));
        if (copy && window)
            std::memcpy(copy, window, length * sizeof(float));
        return copy;
    }
};

#ifdef PELORIN_GPU_ECHO
std::mutex echo_mutex;
qvx_gpu_echo_call last_call{};

template <typename T> void echo_argument(qvx_gpu_echo_call& call, const T& value) {
    const uint32_t i = call.argument_count++;
    if constexpr (std::is_same_v<T, _KERNEL>) {
        call.widths[i] = sizeof(_KERNEL) * 8;
        std::memcpy(call.record, &value, sizeof(_KERNEL));
        std::memcpy(&call.values[i], &value, sizeof(uint64_t));
    } else if constexpr (std::is_pointer_v<T>) {
        call.widths[i] = sizeof(T) * 8;
        call.values[i] = reinterpret_cast<uintptr_t>(value);
    } else {
        call.widths[i] = sizeof(T) * 8;
        call.values[i] = static_cast<std::make_unsigned_t<T>>(value);
    }
}

template <typename R> R echo_result() {
    if constexpr (std::is_same_v<R, RETURN_CODE>)
        return qvx_gpu_echo_return_code;
    else if constexpr (std::is_same_v<R, int32_t>)
        return qvx_gpu_echo_truth;
    else
        return reinterpret_cast<R>(qvx_gpu_echo_pointer);
}
#endif

// What an exported entry does: records the call in the echo build, else runs its behaviour or
// answers success.
template <typename Tag, typename R> struct answer {
    const char* entry;

    template <typename... A> R operator()(A... arguments) const {
#ifdef PELORIN_GPU_ECHO
        std::lock_guard lock(echo_mutex);
        last_call = {};
        std::snprintf(last_call.entry, sizeof last_call.entry, "%s", entry);
        (echo_argument(last_call, arguments), ...);
        return echo_result<R>();
#else
        if constexpr (requires { sizeof(behaviour<Tag>); })
            return behaviour<Tag>::call(arguments...);
        else
            return success<R>();
#endif
    }
};

} // namespace standin

#define PELORIN_GPU_EXPORT(ctx, link, ret, name, missing, params, args)                                                \
    PELORIN_GPU_LINKAGE_##link PELORIN_STANDIN_VISIBLE ret name params {                                               \
        return standin::answer<standin::tag::name, ret>{#name} args;                                                   \
    }
PELORIN_GPU_ENTRIES(PELORIN_GPU_EXPORT, _)
#undef PELORIN_GPU_EXPORT

#ifdef PELORIN_GPU_ECHO
extern "C" PELORIN_STANDIN_VISIBLE void qvx_gpu_echo_last_call(qvx_gpu_echo_call* call) {
    std::lock_guard lock(standin::echo_mutex);
    if (call)
        *call = standin::last_call;
}
#endif
