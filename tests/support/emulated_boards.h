#pragma once
// Helpers for tests that talk to emulated boards through the emulated board API library
// (libQVXApi.so beside the test executable). The library reads QVXAPI_EMULATED_SYSTEMS when it
// is loaded, on the first board call, so a test chooses its boards first, in a process of its
// own (ctest runs every TEST alone):
//
//     TEST(Board, ReadsTheEmulatedBoard) {
//         EMULATE_BOARDS("56,56;29");
//         ...
//     }
//
// The emulator's extra exports (call record, faults, board settings) are reached by name.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/library_loader.h"
#include "platform/qvxapi/dma_test_api.h"
#include "platform/qvxapi/identity_test_api.h"
#include "platform/qvxapi/power_monitor_test_api.h"
#include "platform/qvxapi/qvxemu_test_api.h"

namespace emulated_boards {

// Chooses the emulated boards and loads the library, so that its extra exports can be used at
// once. False when the library is already loaded in this process (its boards are fixed then).
inline bool emulate(const char* systems) {
    if (os::loaded_module("QVXApi.dll"))
        return false;
    unsetenv("PELORIN_LIBRARY_DIR");
    unsetenv("QVXAPI_EMULATED_FAULTS");
    setenv("QVXAPI_EMULATED_SYSTEMS", systems, 1);
    EXPECT_NE(os::load_module("QVXApi.dll"), nullptr) << "no emulated board API library beside the tests";
    return true;
}

// As emulate, with the variant of the library in bin/qvxapi-variants/<variant>/ (one built
// without some entries) found first.
inline bool emulate_variant(const char* systems, const char* variant) {
    if (os::loaded_module("QVXApi.dll"))
        return false;
    const auto folder = std::filesystem::canonical("/proc/self/exe").parent_path() / "qvxapi-variants" / variant;
    EXPECT_TRUE(std::filesystem::exists(folder / "libQVXApi.so")) << folder;
    unsetenv("QVXAPI_EMULATED_FAULTS");
    setenv("PELORIN_LIBRARY_DIR", folder.c_str(), 1);
    setenv("QVXAPI_EMULATED_SYSTEMS", systems, 1);
    EXPECT_NE(os::load_module("QVXApi.dll"), nullptr) << "no " << folder / "libQVXApi.so";
    return true;
}

inline void* emulator_export(const char* name) {
    void* address = os::find_entry(os::loaded_module("QVXApi.dll"), name);
    EXPECT_NE(address, nullptr) << "the emulated library is not loaded or has no " << name;
    return address;
}

// The calls of the entry (every call for a null name). A name that is no entry's fails the test:
// a misspelt name must not pass for an entry that was never called.
inline uint64_t call_count(const char* entry) {
    const auto count = reinterpret_cast<qvxemu_call_count_t>(emulator_export("qvxemu_call_count"));
    if (!count)
        return 0;
    const uint64_t n = count(entry);
    if (n == qvxemu_no_such_entry) {
        ADD_FAILURE() << "the emulated board API has no entry named " << entry;
        return 0;
    }
    return n;
}

// The arguments of the entry's last call; empty when it was not called. A name that is no
// entry's fails the test.
inline std::vector<qvxemu_arg_t> last_call_args(const char* entry) {
    const auto last = reinterpret_cast<qvxemu_last_call_args_t>(emulator_export("qvxemu_last_call_args"));
    std::vector<qvxemu_arg_t> args(32);
    const int32_t n = last ? last(entry, args.data(), uint32_t(args.size())) : -1;
    if (n == -2)
        ADD_FAILURE() << "the emulated board API has no entry named " << entry;
    args.resize(n < 0 ? 0 : size_t(n));
    return args;
}

// From now on the entry answers every call with the code (0 removes the fault).
inline void set_fault(const char* entry, uint32_t code) {
    const auto set = reinterpret_cast<qvxemu_set_fault_t>(emulator_export("qvxemu_set_fault"));
    if (set) {
        EXPECT_EQ(set(entry, code), 0) << entry;
    }
}

// From now on the entry's calls with that board's handle fail with the code, once `after_calls`
// of them have passed (system 0: every call of the entry).
inline void set_fault_at(const char* entry, uint32_t code, uint32_t system_id, uint32_t board_id,
                         uint64_t after_calls = 0) {
    const auto set = reinterpret_cast<qvxemu_set_fault_at_t>(emulator_export("qvxemu_set_fault_at"));
    if (set) {
        EXPECT_EQ(set(entry, code, system_id, board_id, after_calls), 0) << entry;
    }
}

// The entry's calls made with that board's handle. An unknown name or board fails the test.
inline uint64_t board_call_count(const char* entry, uint32_t system_id, uint32_t board_id) {
    const auto count = reinterpret_cast<qvxemu_board_call_count_t>(emulator_export("qvxemu_board_call_count"));
    if (!count)
        return 0;
    const uint64_t n = count(entry, system_id, board_id);
    if (n == qvxemu_no_such_entry) {
        ADD_FAILURE() << "no entry " << entry << " or no board " << system_id << ":" << board_id;
        return 0;
    }
    return n;
}

// The arguments of the entry's last call with that board's handle; empty when there was none.
inline std::vector<qvxemu_arg_t> board_last_call_args(const char* entry, uint32_t system_id, uint32_t board_id) {
    const auto last = reinterpret_cast<qvxemu_board_last_call_args_t>(emulator_export("qvxemu_board_last_call_args"));
    std::vector<qvxemu_arg_t> args(32);
    const int32_t n = last ? last(entry, system_id, board_id, args.data(), uint32_t(args.size())) : -1;
    if (n == -2)
        ADD_FAILURE() << "no entry " << entry << " or no board " << system_id << ":" << board_id;
    args.resize(n < 0 ? 0 : size_t(n));
    return args;
}

// Every register write a board took, oldest first.
inline std::vector<qvxemu_register_write_t> register_writes(uint32_t system_id, uint32_t board_id) {
    const auto read = reinterpret_cast<qvxemu_register_writes_t>(emulator_export("qvxemu_register_writes"));
    if (!read)
        return {};
    const int32_t n = read(system_id, board_id, nullptr, 0);
    if (n <= 0)
        return {};
    std::vector<qvxemu_register_write_t> writes(static_cast<size_t>(n));
    writes.resize(size_t(std::max(0, read(system_id, board_id, writes.data(), uint32_t(writes.size())))));
    return writes;
}

// While on, the board completes no buffer.
inline void set_stall(uint32_t system_id, uint32_t board_id, bool on) {
    const auto set = reinterpret_cast<qvxemu_set_stall_t>(emulator_export("qvxemu_set_stall"));
    if (set) {
        EXPECT_EQ(set(system_id, board_id, on ? 1 : 0), 0);
    }
}

struct dma_buffer_counts_t {
    uint64_t allocated = 0, freed = 0;
    int32_t live = -1; // still allocated
};
// The board's successful allocations and frees of the library's own buffers.
inline dma_buffer_counts_t dma_buffer_counts(uint32_t system_id, uint32_t board_id) {
    const auto read = reinterpret_cast<qvxemu_dma_buffer_counts_t>(emulator_export("qvxemu_dma_buffer_counts"));
    dma_buffer_counts_t counts;
    if (read)
        counts.live = read(system_id, board_id, &counts.allocated, &counts.freed);
    return counts;
}

// What the program last programmed into a board's setting; -1 when it never did (or there is no
// such board). A name that is no setting's fails the test: it must not pass for "never".
inline int64_t board_setting(uint32_t system_id, uint32_t board_id, const char* name, uint64_t index = 0) {
    const auto get = reinterpret_cast<qvxemu_board_setting_t>(emulator_export("qvxemu_board_setting"));
    if (!get)
        return -1;
    uint64_t value = 0;
    switch (get(system_id, board_id, name, index, &value)) {
    case 1: return int64_t(value);
    case -2: ADD_FAILURE() << "the emulated boards have no setting named " << name; return -1;
    default: return -1;
    }
}

inline void set_board_identity(uint32_t system_id, uint32_t board_id, const char* name, uint64_t value) {
    const auto set = reinterpret_cast<qvxemu_set_board_identity_t>(emulator_export("qvxemu_set_board_identity"));
    if (set) {
        EXPECT_EQ(set(system_id, board_id, name, value), 0) << name;
    }
}

// What KorvelGetLastError answers from now on, its first and its second text.
inline void set_last_error(const char* first, const char* second) {
    const auto set = reinterpret_cast<qvxemu_set_last_error_t>(emulator_export("qvxemu_set_last_error"));
    if (set) {
        EXPECT_EQ(set(first, second), 0);
    }
}

// The states KorvelSetLED switched a board's LED to, oldest first, with the times of the calls;
// empty for no such board.
inline std::vector<qvxemu_led_entry_t> led_timeline(uint32_t system_id, uint32_t board_id) {
    const auto read = reinterpret_cast<qvxemu_led_timeline_t>(emulator_export("qvxemu_led_timeline"));
    if (!read)
        return {};
    const int32_t n = read(system_id, board_id, nullptr, 0);
    if (n <= 0)
        return {};
    std::vector<qvxemu_led_entry_t> entries(static_cast<size_t>(n));
    entries.resize(size_t(std::max(0, read(system_id, board_id, entries.data(), uint32_t(entries.size())))));
    return entries;
}

// The states alone.
inline std::vector<uint32_t> led_states(uint32_t system_id, uint32_t board_id) {
    std::vector<uint32_t> states;
    for (const auto& entry : led_timeline(system_id, board_id))
        states.push_back(entry.state);
    return states;
}

// The board's power monitor (power_monitor_test_api.h): input `index` replaced (or appended at
// the list's end), one reading changed, the list shortened or lengthened, interrupts latched.
inline power_monitor_record power_record(int32_t unit, const char* name, int32_t reading, int32_t nominal,
                                         int32_t lower, int32_t upper) {
    power_monitor_record record{};
    record.unit = unit;
    std::snprintf(record.name, sizeof record.name, "%s", name);
    record.reading = reading;
    record.nominal = nominal;
    record.upper_limit = upper;
    record.lower_limit = lower;
    return record;
}
inline void set_power_channel(uint32_t system_id, uint32_t board_id, uint32_t index,
                              const power_monitor_record& record) {
    const auto set = reinterpret_cast<qvxemu_set_power_channel_t>(emulator_export("qvxemu_set_power_channel"));
    if (set) {
        EXPECT_EQ(set(system_id, board_id, index, &record), 0) << index;
    }
}
inline void set_power_value(uint32_t system_id, uint32_t board_id, uint32_t index, int32_t value) {
    const auto set = reinterpret_cast<qvxemu_set_power_value_t>(emulator_export("qvxemu_set_power_value"));
    if (set) {
        EXPECT_EQ(set(system_id, board_id, index, value), 0) << index;
    }
}
inline void set_power_channel_count(uint32_t system_id, uint32_t board_id, uint32_t count) {
    const auto set =
        reinterpret_cast<qvxemu_set_power_channel_count_t>(emulator_export("qvxemu_set_power_channel_count"));
    if (set) {
        EXPECT_EQ(set(system_id, board_id, count), 0) << count;
    }
}
inline void set_power_interrupts(uint32_t system_id, uint32_t board_id, uint32_t mask) {
    const auto set = reinterpret_cast<qvxemu_set_power_interrupts_t>(emulator_export("qvxemu_set_power_interrupts"));
    if (set) {
        EXPECT_EQ(set(system_id, board_id, mask), 0) << mask;
    }
}

} // namespace emulated_boards

#define EMULATE_BOARDS(systems)                                                                                        \
    do {                                                                                                               \
        if (!emulated_boards::emulate(systems))                                                                        \
            GTEST_SKIP() << "the emulated boards are chosen once per process: this test needs a process of its own";   \
    } while (0)
