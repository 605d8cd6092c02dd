#pragma once
// A library bound by name on first use: its module handle and one entry pointer per entry.
//
// Shared by the GPU processing bindings and the sync-device binding. Binding runs under the
// library's own mutex, so a first call made from several threads at once binds once; the entry
// pointers are stored before the module handle is published, so a caller that sees the handle
// also sees every pointer. Once the handle is set, a wrapper only reads: an acquire load of the
// handle, one of the pointer, and the call.

#include "platform/os/library_loader.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

namespace board_binding {

struct entry_name {
    const char* symbol; // the name looked up in the library
    const char* name;   // the name written to the log when it is missing
};

// Writes one log line: the missing entry's name, or null when the library itself is missing.
// Must not throw.
using report_missing = void (*)(const char* entry) noexcept;

template <size_t N> class late_bound_library {
  public:
    constexpr late_bound_library(const char* library, const std::array<entry_name, N>& entries, report_missing report)
        : library_(library), entries_(entries), report_(report) {}

    late_bound_library(const late_bound_library&) = delete;
    late_bound_library& operator=(const late_bound_library&) = delete;

    // Loads the library unless the process has it already, then looks up every entry, logging
    // each one that is missing. 0 when the library and all its entries are there, else -1.
    // May be called at any time; a later call looks everything up (and logs) again.
    int32_t bind() {
        std::lock_guard lock(mutex_);
        return bind_locked();
    }

    // Binds unless the library is loaded already: a library that could not be loaded is tried
    // again on every call, one that loaded (even with entries missing) is never bound again.
    void ensure_bound() {
        if (module_.load(std::memory_order_acquire))
            return;
        std::lock_guard lock(mutex_);
        if (!module_.load(std::memory_order_relaxed))
            bind_locked();
    }

    // The bound entry, or null when it is missing or not bound yet.
    void* entry(size_t index) const { return pointers_[index].load(std::memory_order_acquire); }

  private:
    int32_t bind_locked() {
        os::module_handle module = os::loaded_module(library_);
        if (!module)
            module = os::load_module(library_);
        if (!module) {
            report_(nullptr);
            return -1;
        }
        bool complete = true;
        for (size_t i = 0; i < N; ++i) {
            void* pointer = os::find_entry(module, entries_[i].symbol);
            pointers_[i].store(pointer, std::memory_order_release);
            if (!pointer) {
                complete = false;
                report_(entries_[i].name);
            }
        }
        module_.store(module, std::memory_order_release);
        return complete ? 0 : -1;
    }

    const char* library_;
    const std::array<entry_name, N>& entries_;
    report_missing report_;
    std::mutex mutex_;
    std::atomic<os::module_handle> module_{nullptr};
    std::array<std::atomic<void*>, N> pointers_{};
};

// What a wrapper answers when its entry is missing: the value, or null for a pointer result.
template <typename R, unsigned long long missing> constexpr R missing_result() {
    if constexpr (std::is_pointer_v<R>) {
        static_assert(missing == 0, "a pointer result can only be missing as null");
        return nullptr;
    } else {
        return static_cast<R>(missing);
    }
}

} // namespace board_binding
