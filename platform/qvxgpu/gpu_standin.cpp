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
// The base library also runs the acquisition pipeline of the boards on the host
// (gpu_host_pipeline.h): it arms the board through the board API library, processes every
// completed board buffer into the posted GPU buffer as the pipeline's kernels say, and hands back
// the buffer's own stream. Tests reach the decoded pipeline, chosen faults and a foreign stream
// through the exports of gpu_test_api.h.
//
// Linked with gpu_echo_variant.cpp (the echo variants), every entry only records its arguments and
// answers a fixed value (see gpu_echo.h): that variant lets tests check what crosses the binding.
#include "platform/api/gpu_entries.h"
#include "platform/api/return_codes.h"
#include "platform/os/environment_count.h"
#include "platform/qvxgpu/gpu_echo.h"
#include "platform/qvxgpu/gpu_host_pipeline.h"
#include "platform/qvxgpu/gpu_test_api.h"
#include "platform/qvxgpu/kclock_linearization.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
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

// A buffer still posted to its board may be written at any moment: it is refused until the
// capture is aborted.
bool posted_anywhere(HANDLE board, void* buffer);
std::atomic<int32_t> refused_frees{0};
struct board_free_behaviour {
    static RETURN_CODE call(HANDLE board, void* buffer) {
        if (posted_anywhere(board, buffer)) {
            ++refused_frees;
            return qvxapi::code::dma_in_progress;
        }
        return buffers().release(buffer);
    }
};
template <> struct behaviour<tag::QVX_GPU_FreeBuffer> : board_free_behaviour {};
template <> struct behaviour<tag::QVX_GPU_NUFFT_FreeBuffer> : board_free_behaviour {};

// The acquisition pipeline of a board (gpu_host_pipeline.h).
namespace hp = qvxgpu_host_pipeline;

// A stream token that belongs to no buffer, handed back instead of a buffer's own on request.
stream_token foreign_stream{~uint64_t{0}};
std::atomic<bool> report_foreign_stream{false};

template <> struct behaviour<tag::QVX_GPU_Setup> {
    static RETURN_CODE call(HANDLE board, uint32_t channel_mask, int32_t transfer_offset, uint32_t samples_per_record,
                            uint32_t records_per_buffer, uint32_t records_per_acquisition, uint32_t mode,
                            uint32_t gpu_flags) {
        const hp::board_entries* api = hp::board_api();
        if (!api)
            return failure_code;
        const auto state = hp::pipelines().of(board, true);
        std::lock_guard lock(state->mutex);
        if (!state->posted.empty())
            return qvxapi::code::dma_in_progress; // the previous capture was never aborted
        hp::setup_record setup;
        setup.channel_mask = channel_mask;
        setup.transfer_offset = transfer_offset;
        setup.samples_per_record = samples_per_record;
        setup.records_per_buffer = records_per_buffer;
        setup.records_per_acquisition = records_per_acquisition;
        setup.mode = mode;
        setup.gpu_flags = gpu_flags;
        if (const RETURN_CODE code = hp::decode_setup(*api, board, setup); code != success_code)
            return code;
        if (const RETURN_CODE code =
                api->before_async_read(board, channel_mask, transfer_offset, samples_per_record,
                                       setup.board_records_per_buffer, setup.board_records_per_acquisition, mode);
            code != success_code)
            return code;
        state->processor.reset();
        state->pipeline.reset();
        for (void* spare : state->spare_staging)
            std::free(spare);
        state->spare_staging.clear();
        state->setup = std::move(setup);
        return success_code;
    }
};

template <> struct behaviour<tag::QVX_GPU_SetProcessingPipeline> {
    static RETURN_CODE call(HANDLE board, const _KERNEL* kernels, uint32_t count, uint32_t* result) {
        const auto state = hp::pipelines().of(board, false);
        if (!state)
            return qvxapi::code::invalid_handle;
        std::lock_guard lock(state->mutex);
        if (!state->setup)
            return qvxapi::code::not_initialized;
        if (!state->posted.empty())
            return qvxapi::code::dma_in_progress;
        hp::pipeline_record pipeline;
        if (const RETURN_CODE code = hp::decode_pipeline(*state->setup, kernels, count, pipeline); code != success_code)
            return code;
        state->processor.reset();
        state->pipeline = std::move(pipeline);
        state->processor = std::make_unique<hp::host_processor>(*state->setup, *state->pipeline);
        if (result)
            *result = count;
        return success_code;
    }
};

// Whether the board was set up with QVX_GPU_Setup. A board that never was has no pipeline: its
// posted buffers pass through untouched, each complete as soon as it is asked for, and starting
// or aborting it does not involve the board.
bool set_up(HANDLE board) {
    const auto state = hp::pipelines().of(board, false);
    if (!state)
        return false;
    std::lock_guard lock(state->mutex);
    return state->setup.has_value();
}

template <> struct behaviour<tag::QVX_GPU_PostBuffer> {
    static RETURN_CODE call(HANDLE board, void* buffer, uint32_t size) {
        if (!buffer)
            return qvxapi::code::null_param;
        if (buffers().stream_of(buffer, nullptr) != success_code)
            return qvxapi::code::invalid_buffer;
        const auto state = hp::pipelines().of(board, true);
        std::lock_guard lock(state->mutex);
        if (!state->setup) {
            state->posted.push_back({buffer, nullptr});
            return success_code;
        }
        if (!state->pipeline)
            return qvxapi::code::not_initialized;
        if (size < state->pipeline->buffer_bytes)
            return qvxapi::code::buffer_too_small;
        for (const auto& posted : state->posted)
            if (posted.buffer == buffer)
                return qvxapi::code::dma_in_progress;
        const hp::setup_record& setup = *state->setup;
        void* staging = nullptr;
        if (!state->spare_staging.empty()) {
            staging = state->spare_staging.back();
            state->spare_staging.pop_back();
        } else {
            staging = allocate(uint32_t(setup.board_buffer_bytes * setup.parts));
        }
        if (!staging)
            return qvxapi::code::insufficient_resources;
        // One board buffer per part (per channel with parallel DMA), in the order the board fills
        // them; parts the board has no room for yet wait until it completes earlier ones.
        for (uint32_t part = 0; part < setup.parts; ++part)
            state->waiting_parts.push_back(static_cast<uint8_t*>(staging) + part * setup.board_buffer_bytes);
        const RETURN_CODE code = hp::post_waiting_parts(board, *state);
        if (code != success_code) {
            // Refused: parts of this buffer the board took belong to it until its abort.
            const size_t unposted = std::min<size_t>(state->waiting_parts.size(), setup.parts);
            state->waiting_parts.erase(state->waiting_parts.end() - std::ptrdiff_t(unposted), state->waiting_parts.end());
            if (unposted == setup.parts)
                state->spare_staging.push_back(staging);
            else
                state->posted.push_back({buffer, staging});
            return code;
        }
        state->posted.push_back({buffer, staging});
        return success_code;
    }
};

// Waits for the oldest posted buffer (the board's own wait, 579 after the time-out), processes
// the board's records into it and hands back its stream.
template <> struct behaviour<tag::QVX_GPU_GetBuffer> {
    static RETURN_CODE call(HANDLE board, void* buffer, uint32_t timeout_ms, void** stream) {
        const auto state = hp::pipelines().of(board, false);
        if (!state)
            return qvxapi::code::invalid_handle;
        std::lock_guard lock(state->mutex);
        if (state->posted.empty() || state->posted.front().buffer != buffer)
            return qvxapi::code::invalid_buffer;
        if (stream && buffers().stream_of(buffer, stream) != success_code)
            return qvxapi::code::invalid_buffer;
        if (stream && report_foreign_stream.load())
            *stream = &foreign_stream;
        hp::posted_gpu_buffer& oldest = state->posted.front();
        if (!oldest.staging) { // no pipeline: passed through
            state->posted.pop_front();
            return success_code;
        }
        const hp::setup_record& setup = *state->setup;
        auto* staging = static_cast<uint8_t*>(oldest.staging);
        // The time-out covers the whole buffer, however many parts it has.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (oldest.parts_complete < setup.parts) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const RETURN_CODE code = hp::board_api()->wait_async_buffer_complete(
                board, staging + oldest.parts_complete * setup.board_buffer_bytes,
                oldest.parts_complete == 0 ? timeout_ms : uint32_t(std::max<int64_t>(left.count(), 0)));
            if (code != success_code)
                return code;
            ++oldest.parts_complete;
            if (const RETURN_CODE posted = hp::post_waiting_parts(board, *state); posted != success_code)
                return posted;
        }
        state->processor->process(staging, static_cast<uint8_t*>(buffer));
        state->spare_staging.push_back(oldest.staging);
        state->posted.pop_front();
        return success_code;
    }
};

// The board's own start: on a system's first board it starts every board of the system.
template <> struct behaviour<tag::QVX_GPU_StartCapture> {
    static RETURN_CODE call(HANDLE board) {
        if (!set_up(board))
            return success_code;
        const hp::board_entries* api = hp::board_api();
        return api ? api->start_capture(board) : failure_code;
    }
};

// Aborts the board's transfer; no posted buffer is touched afterwards.
template <> struct behaviour<tag::QVX_GPU_AbortCapture> {
    static RETURN_CODE call(HANDLE board) {
        if (set_up(board)) {
            const hp::board_entries* api = hp::board_api();
            if (!api)
                return failure_code;
            if (const RETURN_CODE code = api->abort_async_read(board); code != success_code)
                return code;
        }
        if (const auto state = hp::pipelines().of(board, false)) {
            std::lock_guard lock(state->mutex);
            for (const auto& posted : state->posted)
                if (posted.staging)
                    state->spare_staging.push_back(posted.staging);
            state->posted.clear();
            state->waiting_parts.clear();
        }
        return success_code;
    }
};

// Whether the buffer is posted to any board of this library.
bool posted_anywhere(HANDLE board, void* buffer) {
    const auto state = hp::pipelines().of(board, false);
    if (!state)
        return false;
    std::lock_guard lock(state->mutex);
    for (const auto& posted : state->posted)
        if (posted.buffer == buffer)
            return true;
    return false;
}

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

// The linearization function of a k-clock record (kclock_linearization.h).
template <> struct behaviour<tag::QVX_GPU_NUFFT_GetLinearizationFromKclock> {
    static RETURN_CODE call(const float* kclock, float* linearization, uint32_t samples, uint32_t mode) {
        if (mode != 1)
            return failure_code;
        return qvxgpu_kclock::linearize(kclock, linearization, samples) ? success_code : failure_code;
    }
};

// Defined only by gpu_echo_variant.cpp: the plain libraries leave the weak reference unresolved.
extern "C" __attribute__((weak, visibility("hidden"))) const int pelorin_gpu_echo_variant;

bool echo_variant() { return &pelorin_gpu_echo_variant != nullptr; }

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

// Chosen faults: entry name -> the code it answers (gpu_test_api.h).
#define PELORIN_GPU_ENTRY_NAME(ctx, link, ret, name, missing, params, args) #name,
constexpr const char* entry_names[] = {PELORIN_GPU_ENTRIES(PELORIN_GPU_ENTRY_NAME, _)};
#undef PELORIN_GPU_ENTRY_NAME

class fault_table {
  public:
    fault_table() {
        // QVX_GPU_EMULATED_FAULTS="name:code,name:code"; names of other libraries are ignored.
        const char* text = std::getenv("QVX_GPU_EMULATED_FAULTS");
        std::string_view rest = text ? text : "";
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            const std::string_view item = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            const size_t colon = item.find(':');
            if (colon == std::string_view::npos)
                continue;
            const std::string name(item.substr(0, colon));
            const uint32_t code = uint32_t(std::strtoul(std::string(item.substr(colon + 1)).c_str(), nullptr, 10));
            set(name.c_str(), code);
        }
    }
    int32_t set(const char* name, uint32_t code) {
        if (!name || std::find_if(std::begin(entry_names), std::end(entry_names), [name](const char* n) {
                         return std::strcmp(n, name) == 0;
                     }) == std::end(entry_names))
            return -1;
        std::lock_guard lock(mutex_);
        if (code == 0)
            codes_.erase(name);
        else
            codes_[name] = code;
        any_.store(!codes_.empty());
        return 0;
    }
    uint32_t of(const char* name) {
        if (!any_.load(std::memory_order_relaxed))
            return 0;
        std::lock_guard lock(mutex_);
        const auto it = codes_.find(name);
        return it == codes_.end() ? 0 : it->second;
    }

  private:
    std::mutex mutex_;
    std::map<std::string, uint32_t> codes_;
    std::atomic<bool> any_{false};
};

fault_table& faults() {
    static fault_table instance;
    return instance;
}

uint32_t fault_of(const char* entry) {
    return faults().of(entry);
}

// What an exported entry does: records the call in the echo build, else runs its behaviour or
// answers success.
template <typename Tag, typename R> struct answer {
    const char* entry;

    template <typename... A> R operator()(A... arguments) const {
        if (echo_variant()) {
            std::lock_guard lock(echo_mutex);
            last_call = {};
            std::snprintf(last_call.entry, sizeof last_call.entry, "%s", entry);
            (echo_argument(last_call, arguments), ...);
            return echo_result<R>();
        }
        if (const uint32_t code = fault_of(entry)) {
            if constexpr (std::is_same_v<R, RETURN_CODE>)
                return code;
            else
                return R{};
        }
        if constexpr (requires { sizeof(behaviour<Tag>); })
            return behaviour<Tag>::call(arguments...);
        else
            return success<R>();
    }
};

} // namespace standin

#define PELORIN_GPU_EXPORT(ctx, link, ret, name, missing, params, args)                                                \
    PELORIN_GPU_LINKAGE_##link PELORIN_STANDIN_VISIBLE ret name params {                                               \
        return standin::answer<standin::tag::name, ret>{#name} args;                                                   \
    }
PELORIN_GPU_ENTRIES(PELORIN_GPU_EXPORT, _)
#undef PELORIN_GPU_EXPORT

// The echo variants' export (gpu_echo_variant.cpp) reads the last call through this.
__attribute__((visibility("hidden"))) void qvx_gpu_echo_copy_last_call(qvx_gpu_echo_call* call) {
    std::lock_guard lock(standin::echo_mutex);
    if (call)
        *call = standin::last_call;
}

extern "C" PELORIN_STANDIN_VISIBLE int32_t qvx_gpu_set_fault(const char* name, uint32_t code) {
    return standin::faults().set(name, code);
}

extern "C" PELORIN_STANDIN_VISIBLE void qvx_gpu_report_foreign_stream(int32_t on) {
    standin::report_foreign_stream.store(on != 0);
}

extern "C" PELORIN_STANDIN_VISIBLE int32_t qvx_gpu_refused_frees() {
    return standin::refused_frees.load();
}

extern "C" PELORIN_STANDIN_VISIBLE int32_t qvx_gpu_posted_count(HANDLE board) {
    const auto state = standin::hp::pipelines().of(board, false);
    if (!state)
        return -1;
    std::lock_guard lock(state->mutex);
    return int32_t(state->posted.size());
}

extern "C" PELORIN_STANDIN_VISIBLE int32_t qvx_gpu_decoded_pipeline(HANDLE board, qvx_gpu_decoded_t* out,
                                                                    float* window_real, float* window_imag,
                                                                    uint32_t window_capacity, float* linearization,
                                                                    uint32_t capacity) {
    const auto state = standin::hp::pipelines().of(board, false);
    if (!state || !out)
        return -1;
    std::lock_guard lock(state->mutex);
    if (!state->setup)
        return -1;
    *out = {};
    const auto& s = *state->setup;
    out->channel_mask = s.channel_mask;
    out->transfer_offset = s.transfer_offset;
    out->samples_per_record = s.samples_per_record;
    out->records_per_buffer = s.records_per_buffer;
    out->records_per_acquisition = s.records_per_acquisition;
    out->mode = s.mode;
    out->gpu_flags = s.gpu_flags;
    if (const auto& p = state->pipeline) {
        out->pipeline_set = 1;
        out->transform_kind = p->transform_kind;
        out->samples = int32_t(p->samples);
        out->fft_length = int32_t(p->fft_length);
        out->records = int32_t(p->records);
        out->kernel_channel_mask = p->channel_mask;
        out->oct_options = p->oct_options;
        out->window_length = uint32_t(p->window_real.size());
        out->linearization_count = uint32_t(p->linearization.size());
        out->linearization_given = p->linearization_given ? 1 : 0;
        out->kclock = p->kclock ? 1 : 0;
        out->kclock_channel = p->kclock_channel;
        out->output_fft_length = p->output_fft_length;
        out->output_count = uint32_t(p->outputs.size());
        std::copy_n(p->outputs.begin(), std::min<size_t>(p->outputs.size(), 4), out->outputs);
        out->buffer_bytes = p->buffer_bytes;
        const size_t w = std::min<size_t>(window_capacity, p->window_real.size());
        if (window_real)
            std::copy_n(p->window_real.begin(), w, window_real);
        if (window_imag)
            std::copy_n(p->window_imag.begin(), w, window_imag);
        if (linearization)
            std::copy_n(p->linearization.begin(), std::min<size_t>(capacity, p->linearization.size()), linearization);
    }
    return 0;
}
