// Sync-device systems of the emulated boards: created from the serial numbers of single-board
// systems' boards, enumerated as one more system with the same board handles, and released.
#include "platform/qvxapi/behaviours.h"
#include "platform/qvxapi/identity.h"
#include "platform/qvxapi/sync_devices.h"
#include "platform/qvxapi/sync_test_api.h"

#include "platform/api/return_codes.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvxemu {
namespace {

// Guards sync_last_entries alone. The creation call releases it before it asks the emulator, so it
// is not held together with sync_mutex_ there.
std::mutex sync_record_mutex;
// No value means no creation call has been recorded, which qvxemu_last_sync_serials answers with
// -1; an empty vector is a call without entries, answered with 0.
std::optional<std::vector<std::string>> sync_last_entries; // of the last creation call

// The board of a single-board system with that serial number, if any.
const board_t* sync_single_board_of(const std::string& serial) {
    // Boards of systems with several boards are passed over even when their serial number matches,
    // so such a serial ends in null like an unknown one.
    for (const auto& s : emulator::instance().systems()) {
        if (s->boards.size() != 1)
            continue;
        const board_state* state = state_of(HANDLE(s->boards.front().get()));
        if (state && state->serial_number == serial)
            return s->boards.front().get();
    }
    return nullptr;
}

} // namespace

// Answers the system's id, or 0 for a refusal. Every check comes before the first change to
// sync_systems_, so a refused call leaves the existing systems as they were.
uint32_t emulator::create_sync_system(const std::vector<std::string>& entries) {
    std::vector<std::string> serials = entries;
    // Only a marker in front is dropped: {"NoTest", "A", "B"} becomes {"A", "B"}, while a marker
    // further back is looked up as a serial number and refuses the call.
    if (!serials.empty() && (serials.front() == "JeGpfv" || serials.front() == "NoTest"))
        serials.erase(serials.begin());
    // Asked before sync_mutex_ is taken, so the lock is not held while the sync library is loaded
    // and called.
    if (!sync_devices::connected())
        return 0;
    std::vector<const board_t*> boards;
    for (const auto& serial : serials)
        boards.push_back(sync_single_board_of(serial));
    std::lock_guard lock(sync_mutex_);
    // A serial number without a board left a null in the list; a single one refuses the whole
    // call.
    if (boards.empty() || std::count(boards.begin(), boards.end(), nullptr) != 0)
        return 0;
    // A board may be tied into one live system at most, and only once. Searching behind position i
    // is enough to find a repeat, since the earlier of the two meets the later one.
    for (size_t i = 0; i < boards.size(); ++i) {
        if (std::find(boards.begin() + long(i) + 1, boards.end(), boards[i]) != boards.end())
            return 0;
        for (const auto& s : sync_systems_)
            if (s->live && std::find(s->boards.begin(), s->boards.end(), boards[i]) != s->boards.end())
                return 0;
    }
    const auto live = std::count_if(sync_systems_.begin(), sync_systems_.end(), [](const auto& s) { return s->live; });
    // Without a chosen id the count decides: 3 ordinary systems and 1 live sync system give 3 + 1
    // + 1 = 5.
    const uint32_t id = chosen_sync_id_ != 0 ? chosen_sync_id_ : uint32_t(systems_.size() + size_t(live) + 1);
    if ((id >= 1 && id <= systems_.size()) || live_sync_system(id))
        return id; // an id in use: answered as chosen, nothing is created
    // The slot of a released system is taken again before the list grows.
    auto free = std::find_if(sync_systems_.begin(), sync_systems_.end(), [](const auto& s) { return !s->live; });
    if (free == sync_systems_.end())
        free = sync_systems_.insert(sync_systems_.end(), std::make_unique<sync_system_t>());
    (*free)->record.system_id = id;
    (*free)->boards = std::move(boards);
    (*free)->live = true;
    return id;
}

bool emulator::release_sync_system(uint32_t system_id) {
    std::lock_guard lock(sync_mutex_);
    for (auto& s : sync_systems_)
        if (s->live && s->record.system_id == system_id) {
            // The slot stays in the list for a later creation. With live false, its boards can be
            // tied into another system, and a second release of the same id answers false.
            s->live = false;
            s->boards.clear();
            return true;
        }
    return false;
}

bool emulator::in_live_sync_system(const board_t* board) const {
    std::lock_guard lock(sync_mutex_);
    for (const auto& s : sync_systems_)
        if (s->live && std::find(s->boards.begin(), s->boards.end(), board) != s->boards.end())
            return true;
    return false;
}

// Takes effect at the next creation; systems that already exist keep their ids.
void emulator::choose_sync_system_id(uint32_t system_id) {
    std::lock_guard lock(sync_mutex_);
    chosen_sync_id_ = system_id;
}

namespace behaviour {

// The sync device's handle is not looked at: the emulated sync devices are in their own library.
uint32_t KorvelCreateQVXsyncSystemBySerialNumber(HANDLE, const char** serial_numbers, uint32_t count,
                                                 uint32_t* status) {
    std::vector<std::string> entries;
    // A null entry is kept as an empty string so that the recorded entries keep their number and
    // order. A null array gives no entries, whatever the count.
    for (uint32_t i = 0; serial_numbers && i < count; ++i)
        entries.emplace_back(serial_numbers[i] ? serial_numbers[i] : "");
    {
        // Recorded before the outcome is known, so a test can read back the entries of a refused
        // call too.
        std::lock_guard lock(sync_record_mutex);
        sync_last_entries = entries;
    }
    const uint32_t id = serial_numbers ? emulator::instance().create_sync_system(entries) : 0;
    if (status)
        *status = id != 0 ? qvxapi::code::success : qvxapi::code::failed;
    return id;
}

// Only live sync systems are searched, so the id of an ordinary system is answered with
// invalid_handle.
RETURN_CODE KorvelReleaseQVXsyncSystem(uint32_t system_id) {
    return emulator::instance().release_sync_system(system_id) ? qvxapi::code::success
                                                               : qvxapi::code::invalid_handle;
}

} // namespace behaviour
} // namespace qvxemu

extern "C" QVXEMU_EXPORT int32_t qvxemu_choose_sync_system_id(uint32_t system_id) {
    qvxemu::emulator::instance().choose_sync_system_id(system_id);
    return 0;
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_last_sync_serials(char* buffer, uint32_t capacity) {
    std::lock_guard lock(qvxemu::sync_record_mutex);
    if (!qvxemu::sync_last_entries)
        return -1;
    std::string joined;
    // The marker is still among these entries: "NoTest" and "A1" take 7 + 3 = 10 bytes. With a
    // capacity of 4 the buffer gets "NoTe" and the answer is still 10.
    for (const auto& entry : *qvxemu::sync_last_entries) {
        joined += entry;
        joined.push_back('\0');
    }
    if (buffer)
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result): zero-ended names; the length is returned
        std::memcpy(buffer, joined.data(), std::min<size_t>(capacity, joined.size()));
    return int32_t(joined.size());
}
