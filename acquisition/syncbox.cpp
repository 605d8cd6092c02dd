// Sync-device calls of the acquisition start. The failure texts name the call as the
// acquisition writes it, so that a user's report points at the failing step.
#include "acquisition/syncbox.h"

#include <map>
#include <stdexcept>
#include <string>

#include "board/qvxsync_binding.h"

namespace syncbox {

// Each setter fetches the handle for its index, makes one library call with it and hands the
// result to check, which throws on failure. The handle table has no lock and no entry is ever
// erased from it.
sb_device_handle device(uint64_t index) {
    static std::map<uint64_t, sb_device_handle> devices;
    // Inserts null only for an index not yet present; added is then true for that one look-up.
    const auto [it, added] = devices.try_emplace(index, nullptr);
    // The open writes straight into the map's slot. A failure resets the slot but keeps the entry,
    // which is what stops a second attempt.
    if (added && sb_device_open(index, &it->second) != 0)
        it->second = nullptr;
    return it->second;
}

void check(int32_t result, std::string_view call) {
    // The view is copied because std::string's + takes no string_view.
    if (result != 0)
        throw std::runtime_error(std::string(call) + " failed with error " + std::to_string(result));
}

void set_trigger_polarity(uint64_t index, sb_trigger_polarity polarity) {
    // Any polarity other than rising is reported with the falling text.
    check(sb_device_set_trigger_polarity(device(index), polarity),
          polarity == sb_trigger_polarity_rising
              ? "sb_device_set_trigger_polarity( sb_device_handle(*syncbox_index), sb_trigger_polarity_rising)"
              : "sb_device_set_trigger_polarity( sb_device_handle(*syncbox_index), sb_trigger_polarity_falling)");
}

void set_trigger_status(uint64_t index, sb_trigger_status status) {
    check(sb_device_set_trigger_status(device(index), status),
          status == sb_trigger_status_disabled
              ? "sb_device_set_trigger_status( sb_device_handle(*syncbox_index), sb_trigger_status_disabled)"
              : "sb_device_set_trigger_status( sb_device_handle(*syncbox_index), sb_trigger_status_enabled)");
}

void set_internal_clock(uint64_t index, uint64_t frequency_hz) {
    // The text is fixed, so the message does not show the frequency passed.
    check(sb_device_set_clock(device(index), {sb_clock_source_internal, static_cast<int64_t>(frequency_hz)}),
          "sb_device_set_clock( sb_device_handle(*syncbox_index), {sb_clock_source_internal, "
          "static_cast<int64_t>(clock_conf.external_clock_freq_hz)})");
}

void set_external_clock(uint64_t index) {
    check(sb_device_set_clock(device(index), {sb_clock_source_external, 0}),
          "sb_device_set_clock(sb_device_handle(*syncbox_index), {sb_clock_source_external, 0})");
}

} // namespace syncbox
