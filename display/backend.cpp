// The choice of the back end a display runs on, and the construction of its engine.
#include "display/backend.h"

#include "display/cuda_runtime.h"
#include "display/display_engine.h"
#include "display/display_log.h"
#include "display/opencl_runtime.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// The cache of effective back ends and the probes that fill it. Its own lock, so that the
// display constructor (no display lock) and allocBuffer / freeBuffer (under the display
// lock) may choose at the same time; the probes take no other lock of the library.
struct backend_choice {
    std::mutex mutex;
    // An empty member means that the system's probe is used; the substitution is made at each
    // uncached choice, not when the probes are set.
    device_probes probes;
    // Keyed by the back end asked for and the device index, so the same request on two devices is
    // probed and answered separately.
    std::map<std::pair<int32_t, uint32_t>, rendererBackend> cache;
};

backend_choice& choice() {
    // Constructed on the first call, so it is also ready for callers that run during the start-up
    // of other source files.
    static backend_choice instance;
    return instance;
}

// Guards the two constructor variables below; it is separate from the lock of the choices.
std::mutex constructor_mutex;
engine_constructor custom_constructor;
std::map<int32_t, engine_constructor> registered_constructors;

} // namespace

device_probes system_device_probes() {
    return {[] { return cuda_runtime::device_count(); },
            [](uint32_t device_index) { return ocl::opencl_device_supported(device_index); }};
}

// Answers already cached stay as they are: call forget_backend_choices as well to have the new
// probes asked about a pair seen before.
void set_device_probes(device_probes probes) {
    auto& c = choice();
    std::lock_guard lock(c.mutex);
    c.probes = std::move(probes);
}

rendererBackend effective_backend(rendererBackend requested, uint32_t device_index) {
    auto& c = choice();
    // Held while the probes run, so simultaneous first callers probe one after the other. A probe
    // must not call back into this function, since the lock is not recursive.
    std::lock_guard lock(c.mutex);
    const std::pair key{int32_t(requested), device_index};
    if (const auto cached = c.cache.find(key); cached != c.cache.end())
        return cached->second;

    // Kept in a local because the two references below may point into it.
    const device_probes system = system_device_probes();
    const auto& cuda_count = c.probes.cuda_device_count ? c.probes.cuda_device_count : system.cuda_device_count;
    const auto& opencl_ok =
        c.probes.opencl_device_supported ? c.probes.opencl_device_supported : system.opencl_device_supported;

    const int cuda_devices = cuda_count();
    // Remembers the OpenCL answer within this call: an OPENCL request that does not qualify, on a
    // machine without CUDA devices, asks twice but probes once.
    std::optional<bool> opencl_answer;
    auto opencl_qualifies = [&] {
        if (!opencl_answer)
            opencl_answer = opencl_ok(device_index);
        return *opencl_answer;
    };
    // For example, an OPENCL request whose device does not qualify gives CUDA with one CUDA device
    // and CPU with none.
    const auto choose = [&] {
        if (requested == rendererBackend::CPU)
            return rendererBackend::CPU;
        if (requested == rendererBackend::OPENCL && opencl_qualifies())
            return rendererBackend::OPENCL;
        if (cuda_devices > 0)
            return rendererBackend::CUDA;
        return opencl_qualifies() ? rendererBackend::OPENCL : rendererBackend::CPU;
    };
    const rendererBackend result = choose();
    // Reached only when the probes returned; if one throws, nothing is cached and the next call
    // probes again.
    c.cache.emplace(key, result);
    return result;
}

void forget_backend_choices() {
    auto& c = choice();
    std::lock_guard lock(c.mutex);
    c.cache.clear();
}

void set_engine_constructor(engine_constructor constructor) {
    std::lock_guard lock(constructor_mutex);
    custom_constructor = std::move(constructor);
}

void register_display_backend(rendererBackend kind, engine_constructor constructor) {
    std::lock_guard lock(constructor_mutex);
    if (constructor)
        registered_constructors[int32_t(kind)] = std::move(constructor);
    else
        registered_constructors.erase(int32_t(kind));
}

std::unique_ptr<displayEngine> construct_display_engine(rendererBackend effective, int32_t width, int32_t height,
                                                        uint32_t device_index) {
    // Copied under the lock and called after its release, so a constructor may take its time or
    // register back ends itself without deadlock.
    engine_constructor constructor;
    {
        std::lock_guard lock(constructor_mutex);
        constructor = custom_constructor;
        if (!constructor)
            if (const auto it = registered_constructors.find(int32_t(effective)); it != registered_constructors.end())
                constructor = it->second;
    }
    if (constructor)
        return constructor(effective, width, height, device_index);
    // The cases have no break or return: they rely on log_and_throw not coming back.
    switch (effective) {
    case rendererBackend::CUDA:
        log_and_throw("Error in {} : the {} display engine is not built.", "KorvelDisplay", "CUDA");
    case rendererBackend::OPENCL:
        log_and_throw("Error in {} : the {} display engine is not built.", "KorvelDisplay", "OPENCL");
    default: log_and_throw("Error in {} : the {} display engine is not built.", "KorvelDisplay", "CPU");
    }
}
