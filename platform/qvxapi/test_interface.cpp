// The extra exports through which tests read back the calls and set faults
// (qvxemu_test_api.h). The program never calls them.
#include "platform/qvxapi/emulator.h"

#include <algorithm>

namespace {

// A null name and an unknown one both come out as no entry, so a caller that gives null a meaning
// of its own must test for it first.
std::optional<qvxemu::entry> entry_named(const char* name) {
    return name ? qvxemu::entry_by_name(name) : std::nullopt;
}

// Copies up to `capacity` recorded arguments and answers how many there were; -1 when none were
// recorded.
int32_t copy_recorded_args(const std::optional<std::vector<qvxemu_arg_t>>& recorded, qvxemu_arg_t* args,
                           uint32_t capacity) {
    if (!recorded)
        return -1;
    // A null `args` only measures. With 5 recorded arguments and a capacity of 3, 3 are copied and
    // 5 is returned, which tells the caller that its array was short.
    if (args)
        std::copy_n(recorded->begin(), std::min<size_t>(capacity, recorded->size()), args);
    return int32_t(recorded->size());
}

} // namespace

extern "C" QVXEMU_EXPORT uint64_t qvxemu_call_count(const char* name) {
    // Has to come before entry_named, which would turn the null name into an unknown entry.
    if (!name)
        return qvxemu::emulator::instance().call_count(std::nullopt);
    const auto e = entry_named(name);
    return e ? qvxemu::emulator::instance().call_count(e) : qvxemu_no_such_entry;
}

// -2 is an unknown or null name, -1 a known entry without recorded arguments; 0 is a recorded call
// that had none.
extern "C" QVXEMU_EXPORT int32_t qvxemu_last_call_args(const char* name, qvxemu_arg_t* args, uint32_t capacity) {
    const auto e = entry_named(name);
    if (!e)
        return -2;
    // Keeps a standard exception from leaving through the C interface; the caller sees the same -1
    // as for no record.
    try {
        return copy_recorded_args(qvxemu::emulator::instance().last_call_args(*e), args, capacity);
    } catch (const std::exception&) {
        return -1;
    }
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_set_fault(const char* name, uint32_t code) {
    const auto e = entry_named(name);
    if (!e)
        return -1;
    qvxemu::emulator::instance().set_fault(*e, code);
    return 0;
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_set_fault_at(const char* name, uint32_t code, uint32_t system_id,
                                                     uint32_t board_id, uint64_t after_calls) {
    const auto e = entry_named(name);
    auto& emu = qvxemu::emulator::instance();
    // System id 0 asks for a fault tied to no board, and board_id is then ignored.
    const qvxemu::board_t* board = system_id == 0 ? nullptr : emu.board(system_id, board_id);
    // A board that is not found must be refused here: passed on as null, it would set the fault as
    // if system_id had been 0.
    if (!e || (system_id != 0 && !board))
        return -1;
    emu.set_fault(*e, code, board, after_calls);
    return 0;
}

// System id 0 has no special meaning here, unlike in qvxemu_set_fault_at: it is looked up as any
// other id.
extern "C" QVXEMU_EXPORT uint64_t qvxemu_board_call_count(const char* name, uint32_t system_id, uint32_t board_id) {
    const auto e = entry_named(name);
    auto& emu = qvxemu::emulator::instance();
    const qvxemu::board_t* board = emu.board(system_id, board_id);
    return e && board ? emu.board_call_count(*e, board) : qvxemu_no_such_entry;
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_board_last_call_args(const char* name, uint32_t system_id, uint32_t board_id,
                                                             qvxemu_arg_t* args, uint32_t capacity) {
    const auto e = entry_named(name);
    auto& emu = qvxemu::emulator::instance();
    const qvxemu::board_t* board = emu.board(system_id, board_id);
    // An unknown name and an unknown board share the -2, so the caller cannot tell which of them
    // was wrong.
    if (!e || !board)
        return -2;
    try {
        return copy_recorded_args(emu.board_last_call_args(*e, board), args, capacity);
    } catch (const std::exception&) {
        return -1;
    }
}

extern "C" QVXEMU_EXPORT void qvxemu_reset() {
    qvxemu::emulator::instance().reset();
}
