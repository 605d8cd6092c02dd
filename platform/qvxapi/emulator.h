#pragma once
// The emulated board API library's state: the emulated board systems, the record of the
// calls made and the faults set on purpose. One instance per loaded library, built on first
// use from the environment:
// - QVXAPI_EMULATED_SYSTEMS: systems separated by ';', each a ','-separated list of board
//   kinds ("56,56;29": two systems, the first with two boards of kind 56). Unset: one system
//   with one board of kind 56; "none": no board at all.
// - QVXAPI_EMULATED_FAULTS: "name:code,..." entries that fail with the code (qvxemu_test_api.h).
//
// Board and system handles are the addresses of their records: non-null and stable for the
// life of the library.

#include "platform/api/qvxapi_entries.h"
#include "platform/qvxapi/qvxemu_test_api.h"

#include <array>
#include <bit>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Marks what the library exports; everything else in it is hidden.
#define QVXEMU_EXPORT __attribute__((visibility("default")))

namespace qvxemu {

using qvxapi::entry;
using qvxapi::entry_count;

// The entry's name in the library, and the entry of a name.
const char* entry_name(entry e);
std::optional<entry> entry_by_name(std::string_view name);

struct system_t;

struct board_t {
    const system_t* system;
    uint32_t board_id; // counted from 1 within its system
    uint32_t kind;
};

struct system_t {
    uint32_t system_id; // counted from 1
    std::vector<std::unique_ptr<board_t>> boards;
};

// The board kinds the emulated boards can be: 1 to 61, the kinds the board API names.
inline constexpr uint32_t first_board_kind = 1;
inline constexpr uint32_t last_board_kind = 61;

// Parses QVXAPI_EMULATED_SYSTEMS' value (null: unset) into the board kinds of each system;
// empty for a value that is not understood, with the reason (naming the part refused) in
// `error` when it is given.
std::optional<std::vector<std::vector<uint32_t>>> parse_systems(const char* text, std::string* error = nullptr);

class emulator {
  public:
    static emulator& instance();

    // The systems the library was loaded with (sync-device systems are not among them).
    const std::vector<std::unique_ptr<system_t>>& systems() const { return systems_; }
    // Those and the sync-device systems that exist now: a system id or board id of either kind.
    const system_t* system(uint32_t system_id) const;
    uint32_t system_count() const;
    uint32_t board_count(uint32_t system_id) const;
    const board_t* board(uint32_t system_id, uint32_t board_id) const;
    // The record behind a handle the library gave out; null for any other value.
    const system_t* system_of(HANDLE handle) const;
    const board_t* board_of(HANDLE handle) const;

    // Records a call with its arguments; returns the fault to answer with, if one is set.
    std::optional<RETURN_CODE> record_call(entry e, std::span<const qvxemu_arg_t> args);
    uint64_t call_count(std::optional<entry> e) const;
    // The last call's arguments; empty when the entry was not called.
    std::optional<std::vector<qvxemu_arg_t>> last_call_args(entry e) const;
    // The same for the calls whose first argument was the board's handle.
    uint64_t board_call_count(entry e, const board_t* board) const;
    std::optional<std::vector<qvxemu_arg_t>> board_last_call_args(entry e, const board_t* board) const;
    // Every call of the entry fails with the code (0 removes the fault).
    void set_fault(entry e, RETURN_CODE code);
    // Only the calls whose first argument is the board's handle (null: every call) fail, and only
    // once `after_calls` such calls have passed since the fault was set.
    void set_fault(entry e, RETURN_CODE code, const board_t* board, uint64_t after_calls);
    // Also drops every sync-device system and the chosen id of the next one.
    void reset();

    // Sync-device systems (sync_systems.cpp): the boards of single-board systems tied into one
    // more system, named by their serial numbers in the order of its boards; the boards keep
    // their handles, and their own systems stay. Returns the new system's id (the number of
    // systems + 1, unless a test chose another), or 0, changing nothing, when the list is empty
    // or names a serial number twice, or one that is no single-board system's or already tied.
    // A first entry "JeGpfv" or "NoTest" is the caller's marker and is skipped. Without a
    // connected sync device nothing is created either.
    uint32_t create_sync_system(const std::vector<std::string>& serial_numbers);
    bool release_sync_system(uint32_t system_id);
    // The id the next creation answers; 0: the number of systems + 1.
    void choose_sync_system_id(uint32_t system_id);
    // The board is tied into a sync-device system that exists now.
    bool in_live_sync_system(const board_t* board) const;

  private:
    emulator();

    struct call_record {
        uint64_t count = 0;
        std::vector<qvxemu_arg_t> last_args;
    };
    struct fault_rule {
        RETURN_CODE code = 0;         // 0: no fault
        const board_t* board = nullptr; // null: every call
        uint64_t after_calls = 0;     // matching calls that still pass
    };

    std::vector<std::unique_ptr<system_t>> systems_;
    // A sync-device system: its record (for its handle and id) and the boards it ties, in its
    // board order. Records are never freed, so that a handle stays a valid address; a released
    // one is kept for the next creation.
    struct sync_system_t {
        system_t record;
        std::vector<const board_t*> boards;
        bool live = false;
    };
    const sync_system_t* live_sync_system(uint32_t system_id) const; // under sync_mutex_
    mutable std::mutex sync_mutex_;
    std::vector<std::unique_ptr<sync_system_t>> sync_systems_;
    uint32_t chosen_sync_id_ = 0;
    mutable std::mutex calls_mutex_;
    uint64_t total_calls_ = 0;
    std::array<call_record, entry_count> calls_;
    // Per entry, the calls made with each board's handle as first argument.
    std::array<std::vector<std::pair<const board_t*, call_record>>, entry_count> board_calls_;
    std::array<fault_rule, entry_count> faults_{};
};

// How one argument is recorded.
template <class T> qvxemu_arg_t to_arg(T value) {
    if constexpr (std::is_pointer_v<T>)
        return {qvxemu_int64, 0, uint64_t(reinterpret_cast<uintptr_t>(value))};
    else if constexpr (std::is_same_v<T, float>)
        return {qvxemu_float, 0, std::bit_cast<uint32_t>(value)};
    else if constexpr (std::is_same_v<T, double>)
        return {qvxemu_double, 0, std::bit_cast<uint64_t>(value)};
    else {
        static_assert(std::is_integral_v<T>);
        return {uint32_t(sizeof(T) * 8), 0, uint64_t(std::make_unsigned_t<T>(value))};
    }
}

} // namespace qvxemu
