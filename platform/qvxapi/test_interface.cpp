// The extra exports through which tests read back the calls and set faults
// (qvxemu_test_api.h). The program never calls them.
#include "platform/qvxapi/emulator.h"

#include <algorithm>

namespace {

std::optional<qvxemu::entry> entry_named(const char* name) {
    return name ? qvxemu::entry_by_name(name) : std::nullopt;
}

} // namespace

extern "C" QVXEMU_EXPORT uint64_t qvxemu_call_count(const char* name) {
    if (!name)
        return qvxemu::emulator::instance().call_count(std::nullopt);
    const auto e = entry_named(name);
    return e ? qvxemu::emulator::instance().call_count(*e) : qvxemu_no_such_entry;
}

extern "C" QVXEMU_EXPORT int32_t qvxemu_last_call_args(const char* name, qvxemu_arg_t* args, uint32_t capacity) {
    const auto e = entry_named(name);
    if (!e)
        return -2;
    try {
        const auto recorded = qvxemu::emulator::instance().last_call_args(*e);
        if (!recorded)
            return -1;
        if (args)
            std::copy_n(recorded->begin(), std::min<size_t>(capacity, recorded->size()), args);
        return int32_t(recorded->size());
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

extern "C" QVXEMU_EXPORT void qvxemu_reset() {
    qvxemu::emulator::instance().reset();
}
