// Failures on request and call counts of the software device.
#include "platform/d3d11/faults.h"

#include <map>
#include <mutex>

namespace {

// A failure waiting to be handed out; enter() counts remaining down and drops the entry once it
// reaches zero.
struct fault {
    std::int32_t result;
    int remaining;
};

// One mutex guards both maps, and clear_faults() empties faults only, so call counts keep growing.
struct fault_table {
    std::mutex mutex;
    std::map<std::string, fault, std::less<>> faults;
    std::map<std::string, int, std::less<>> calls;
};

fault_table& table() {
    static fault_table instance;
    return instance;
}

} // namespace

namespace d3d11::testing {

void fail_next(const std::string& operation, std::int32_t result, int times) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    // Replaces an earlier fault of the same name: asking for 3 failures and then 1 leaves 1, not
    // 4.
    t.faults[operation] = fault{result, times};
}

void clear_faults() {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.faults.clear();
}

int call_count(const std::string& operation) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    const auto found = t.calls.find(operation);
    return found == t.calls.end() ? 0 : found->second;
}

} // namespace d3d11::testing

namespace d3d11::detail {

std::optional<std::int32_t> enter(const char* operation) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    // Counted before the fault lookup, so failed calls are included.
    ++t.calls[operation];
    const auto found = t.faults.find(std::string_view(operation));
    if (found == t.faults.end() || found->second.remaining <= 0)
        return std::nullopt;
    // Copied first, because the erase below invalidates found.
    const auto result = found->second.result;
    if (--found->second.remaining == 0)
        t.faults.erase(found);
    return result;
}

} // namespace d3d11::detail
