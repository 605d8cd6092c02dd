// The typed front's report of a payload it cannot read.

#include "model/typed_hub.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <string>

namespace hub::detail {

// Receives the value as it was published, not the copy with_payload tried to convert, so the log
// names the type the publisher used.
void report_unreadable(notification_t id, const QVariant& value) {
    const notification_info_t* info = find_notification(id);
    const std::string published = value.isValid() ? fmt::format("a payload of type {}", value.metaType().name())
                                                  : std::string("an empty payload");
    // An id that find_notification does not know gives a null info, so its name and payload type
    // both print as unknown.
    spdlog::warn("Hub event {} ({}): {} cannot be read as {}; its typed subscribers are not called",
                 info ? info->name : std::string_view("unknown"), int32_t(id), published,
                 info ? info->payload.name() : "unknown");
}

} // namespace hub::detail
