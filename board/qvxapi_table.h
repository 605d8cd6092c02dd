#pragma once
// The board API binding's entry table: one pointer per library entry, indexed by
// `qvxapi::entry`, and the answers the wrappers give for entries the library lacks. Shared
// by the binder and the exported wrappers; callers use the wrappers (qvxapi_wrappers.h).

#include "platform/api/qvxapi_entries.h"
#include "platform/api/return_codes.h"

#include <atomic>
#include <cstddef>
#include <type_traits>

namespace qvxapi {

template <class Result, missing_kind Kind> Result missing_result() {
    if constexpr (Kind == missing_kind::failed || Kind == missing_kind::unsupported) {
        static_assert(std::is_same_v<Result, RETURN_CODE>, "failed and unsupported_function are return codes");
        return Kind == missing_kind::failed ? code::failed : code::unsupported_function;
    } else if constexpr (Kind == missing_kind::empty_text) {
        static_assert(std::is_same_v<Result, const char*>, "only a text result answers \"\"");
        return "";
    } else if constexpr (!std::is_void_v<Result>) {
        return Result{};
    }
}

// The loaded library, null until a binder run has found it. It is published (release) only
// after every entry pointer of that run is stored, so a wrapper that sees it set also sees
// the pointers.
extern std::atomic<void*> module_handle;
extern std::atomic<void*> entry_pointers[entry_count];

// Runs the binder unless another thread has bound the library meanwhile.
void bind_on_first_use();

// The entry's address, binding the library first while it is not bound; null when the
// library lacks the entry (or is not there).
inline void* bound_entry(entry e) {
    if (!module_handle.load(std::memory_order_acquire))
        bind_on_first_use();
    return entry_pointers[size_t(e)].load(std::memory_order_relaxed);
}

} // namespace qvxapi
