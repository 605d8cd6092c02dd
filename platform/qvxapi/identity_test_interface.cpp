// The extra exports through which tests read a board's settings back and change what it
// reports (identity_test_api.h). The program never calls them.
#include "platform/qvxapi/identity.h"
#include "platform/qvxapi/identity_test_api.h"

#include <mutex>
#include <string_view>

// Lets a test read an emulated board's settings, LED timeline and recorded register writes, and
// override one identity value and the last-error texts. Each entry but qvxemu_set_last_error,
// which takes no board, finds its board through state_of and answers -1 when there is none. A
// std::exception also becomes -1 instead of crossing the C boundary. The entries that touch the
// overrides or the two lists hold the board's mutex meanwhile.
extern "C" QVXEMU_EXPORT int32_t qvxemu_board_setting(uint32_t system_id, uint32_t board_id, const char* name,
                                                      uint64_t index, uint64_t* value) {
    try {
        qvxemu::board_state* state = qvxemu::state_of(system_id, board_id);
        if (!state || !name || !value)
            return -1;
        // An unknown name is -2, while a known name with no value at this index is 0; *value is
        // untouched in both cases.
        if (!qvxemu::is_setting_name(name))
            return -2;
        const auto setting = state->get(name, index);
        if (!setting)
            return 0;
        *value = *setting;
        return 1;
    } catch (const std::exception&) {
        return -1;
    }
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_set_board_identity(uint32_t system_id, uint32_t board_id, const char* name,
                                                           uint64_t value) {
    try {
        qvxemu::board_state* state = qvxemu::state_of(system_id, board_id);
        // The string_view compares characters rather than pointers, and must not be built from
        // null, so the null test comes first.
        if (!state || !name || std::string_view(name) != "dsp_module_type")
            return -1;
        std::lock_guard lock(state->mutex);
        state->identity_overrides[name] = value;
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_set_last_error(const char* first, const char* second) {
    try {
        qvxemu::set_last_error_texts(first ? first : "", second ? second : "");
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

// Returns the whole length even when fewer entries fit: with 5 entries and capacity 3 it fills
// three and returns 5. Null entries with capacity 0 ask for the length alone.
extern "C" QVXEMU_EXPORT int32_t qvxemu_led_timeline(uint32_t system_id, uint32_t board_id,
                                                     qvxemu_led_entry_t* entries, uint32_t capacity) {
    try {
        qvxemu::board_state* state = qvxemu::state_of(system_id, board_id);
        if (!state || (!entries && capacity > 0))
            return -1;
        std::lock_guard lock(state->mutex);
        const auto& timeline = state->led_timeline;
        for (size_t i = 0; i < timeline.size() && i < capacity; ++i)
            entries[i] = {timeline[i].first, timeline[i].second};
        return int32_t(timeline.size());
    } catch (const std::exception&) {
        return -1;
    }
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_register_writes(uint32_t system_id, uint32_t board_id,
                                                        qvxemu_register_write_t* entries, uint32_t capacity) {
    try {
        qvxemu::board_state* state = qvxemu::state_of(system_id, board_id);
        if (!state || (!entries && capacity > 0))
            return -1;
        std::lock_guard lock(state->mutex);
        const auto& writes = state->register_writes;
        for (size_t i = 0; i < writes.size() && i < capacity; ++i)
            entries[i] = {writes[i].offset, writes[i].value, writes[i].order};
        return int32_t(writes.size());
    } catch (const std::exception&) {
        return -1;
    }
}
