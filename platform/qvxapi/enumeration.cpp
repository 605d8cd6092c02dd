// Enumeration of the emulated board systems and boards. Ids count from 1; an unknown id or
// handle gives 0 or a null handle.
#include "platform/qvxapi/behaviours.h"

namespace qvxemu::behaviour {
namespace {

// Answers lookups by id or by handle from the single emulator instance. A handle is the record's
// own address, so calls by handle first turn it back into a record and then go on by system id.
HANDLE handle_of(const void* record) {
    return const_cast<void*>(record);
}

} // namespace

uint32_t KorvelNumOfSystems() {
    return emulator::instance().system_count();
}

uint32_t KorvelBoardsFound() {
    size_t boards = 0;
    // Walks only the systems loaded at start, so a board tied into a sync-device system is counted
    // once, although KorvelNumOfSystems counts that extra system too.
    for (const auto& s : emulator::instance().systems())
        boards += s->boards.size();
    return uint32_t(boards);
}

uint32_t KorvelBoardsInSystemBySystemID(uint32_t system_id) {
    return emulator::instance().board_count(system_id);
}

HANDLE KorvelGetBoardBySystemID(uint32_t system_id, uint32_t board_id) {
    return handle_of(emulator::instance().board(system_id, board_id));
}

uint32_t KorvelGetBoardKind(HANDLE board) {
    const board_t* b = emulator::instance().board_of(board);
    return b ? b->kind : 0;
}

HANDLE KorvelGetSystemHandle(uint32_t system_id) {
    return handle_of(emulator::instance().system(system_id));
}

uint32_t KorvelBoardsInSystemByHandle(HANDLE system) {
    const system_t* s = emulator::instance().system_of(system);
    return s ? emulator::instance().board_count(s->system_id) : 0;
}

HANDLE KorvelGetBoardBySystemHandle(HANDLE system, uint32_t board_id) {
    const system_t* s = emulator::instance().system_of(system);
    return s ? KorvelGetBoardBySystemID(s->system_id, board_id) : nullptr;
}

} // namespace qvxemu::behaviour
