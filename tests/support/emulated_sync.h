#pragma once
// Helpers for tests of sync-device systems: the emulated sync library's extra exports and what
// the emulated board API received for its last sync-system creation.

#include "platform/os/library_loader.h"
#include "platform/qvxapi/sync_test_api.h"
#include "tests/support/emulated_boards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace emulated_sync {

// An extra export of the sync library (loaded when it is not yet).
inline void* sync_export(const char* name) {
    void* module = os::loaded_module("QVXsync.dll");
    if (!module)
        module = os::load_module("QVXsync.dll");
    void* address = module ? os::find_entry(module, name) : nullptr;
    EXPECT_NE(address, nullptr) << "the emulated sync library has no " << name;
    return address;
}

// The entries of the last sync-system creation, as the board API received them.
inline std::vector<std::string> last_create_entries() {
    const auto read = reinterpret_cast<qvxemu_last_sync_serials_t>(
        emulated_boards::emulator_export("qvxemu_last_sync_serials"));
    if (!read)
        return {};
    const int32_t size = read(nullptr, 0);
    if (size < 0)
        return {};
    std::string joined(size_t(size), '\0');
    read(joined.data(), uint32_t(joined.size()));
    std::vector<std::string> entries;
    for (size_t at = 0; at < joined.size();) {
        const size_t end = joined.find('\0', at);
        entries.push_back(joined.substr(at, end - at));
        at = end + 1;
    }
    return entries;
}

} // namespace emulated_sync
