#pragma once
// The emulated board API library's extra exports for tests. The program never calls them;
// a test finds them in the loaded library by name (dlsym) and uses them to read back the
// calls the library received and to make chosen calls fail.
//
// - uint64_t qvxemu_call_count(const char* name): the calls of that entry since the library
//   was loaded or last reset; a null name counts every call. A name that is no entry's answers
//   qvxemu_no_such_entry, never a count, so that a misspelt name cannot pass for "not called".
// - int32_t qvxemu_last_call_args(const char* name, qvxemu_arg_t* args, uint32_t capacity):
//   writes up to capacity arguments of the entry's last call and returns how many it had;
//   -1 when the entry was not called, -2 when no entry has that name.
// - int32_t qvxemu_set_fault(const char* name, uint32_t code): from now on the entry answers
//   every call with the code instead of doing anything (the call is still recorded): an
//   entry whose wrapper would answer 513 or 533 when missing answers the code, every other
//   entry 0, a null pointer, "" or nothing. Code 0 removes the fault. Returns -1 for an
//   unknown name.
//   QVXAPI_EMULATED_FAULTS="KorvelStartCapture:513,KorvelSetLED:533" sets faults at load.
// - int32_t qvxemu_set_fault_at(const char* name, uint32_t code, uint32_t system_id,
//   uint32_t board_id, uint64_t after_calls): as qvxemu_set_fault, but only calls whose first
//   argument is that board's handle fail (system 0: every call), and only once `after_calls` such
//   calls have passed. It replaces the entry's earlier fault. Returns -1 for an unknown name or
//   board.
// - uint64_t qvxemu_board_call_count(const char* name, uint32_t system_id, uint32_t board_id):
//   the calls of the entry made with that board's handle as first argument;
//   qvxemu_no_such_entry for an unknown name or board.
// - int32_t qvxemu_board_last_call_args(const char* name, uint32_t system_id, uint32_t board_id,
//   qvxemu_arg_t* args, uint32_t capacity): as qvxemu_last_call_args, for the last such call.
// - void qvxemu_reset(): forgets every recorded call and every fault.

#include <cstdint>

inline constexpr uint64_t qvxemu_no_such_entry = UINT64_MAX;

// How an argument arrived: integers and pointers by their width, floating-point values by
// their type. `bits` holds the value exactly: an integer zero-extended from its width, a
// pointer's address, a float's 32-bit pattern, a double's 64-bit pattern.
enum qvxemu_kind : uint32_t {
    qvxemu_int8 = 8,
    qvxemu_int16 = 16,
    qvxemu_int32 = 32,
    qvxemu_int64 = 64,
    qvxemu_float = 0x100,
    qvxemu_double = 0x200,
};

struct qvxemu_arg_t {
    uint32_t kind;
    uint32_t reserved;
    uint64_t bits;
};

using qvxemu_call_count_t = uint64_t (*)(const char* name);
using qvxemu_last_call_args_t = int32_t (*)(const char* name, qvxemu_arg_t* args, uint32_t capacity);
using qvxemu_set_fault_t = int32_t (*)(const char* name, uint32_t code);
using qvxemu_reset_t = void (*)();
using qvxemu_set_fault_at_t = int32_t (*)(const char* name, uint32_t code, uint32_t system_id, uint32_t board_id,
                                          uint64_t after_calls);
using qvxemu_board_call_count_t = uint64_t (*)(const char* name, uint32_t system_id, uint32_t board_id);
using qvxemu_board_last_call_args_t = int32_t (*)(const char* name, uint32_t system_id, uint32_t board_id,
                                                  qvxemu_arg_t* args, uint32_t capacity);
