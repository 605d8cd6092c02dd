// The emulated library's call trace into QVXApi.log (api_trace.h).
#include "platform/qvxapi/api_trace.h"

#include "platform/api/return_codes.h"
#include "platform/os/small_file.h"
#include "platform/os/system.h"
#include "platform/qvxapi/api_trace_test_api.h"
#include "platform/qvxapi/emulator.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include <unistd.h>

namespace qvxemu {
namespace {

constexpr const char* trace_registry_key = "Software\\DedezuZuvo\\QVXApi";
constexpr const char* trace_registry_value = "EnableApiTrace";

// Runs while the library's static objects are constructed, where an escaping exception would
// terminate the process, so a failed registry read counts as trace off. Any nonzero value turns it
// on.
bool trace_state_at_load() {
    try {
        return os::registry_dword(trace_registry_key, trace_registry_value).value_or(0) != 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Read when the library is loaded.
std::atomic<bool> trace_state{trace_state_at_load()};
std::atomic<RETURN_CODE> log_release_answer{qvxapi::code::success};
// Held from finding the folder to the last write, so lines of threads tracing at once cannot
// interleave.
std::mutex trace_file_mutex;

// Arguments arrive as raw 64-bit patterns and `kind` picks the reading: a float uses the low 32
// bits, so 0x3FC00000 prints as 1.5, while an int64 of -1 prints as 0xffffffffffffffff.
std::string trace_argument(const qvxemu_arg_t& arg) {
    char text[64];
    switch (arg.kind) {
    case qvxemu_float: std::snprintf(text, sizeof text, "%g", double(std::bit_cast<float>(uint32_t(arg.bits)))); break;
    case qvxemu_double: std::snprintf(text, sizeof text, "%g", std::bit_cast<double>(arg.bits)); break;
    case qvxemu_int64: std::snprintf(text, sizeof text, "0x%" PRIx64, arg.bits); break;
    default: std::snprintf(text, sizeof text, "%" PRIu64, arg.bits); break;
    }
    return text;
}

} // namespace

bool api_trace_on() { return trace_state.load(); }

void set_api_trace(bool on) { trace_state = on; }

// Trace failures are silent: without a folder or an openable file the line is dropped and the
// traced call goes on. The time is taken before the lock, so simultaneous calls may be logged
// slightly out of time order.
void trace_call(qvxapi::entry e, std::span<const qvxemu_arg_t> args) {
    if (!trace_state.load())
        return;
    const auto now = os::local_time();
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second, now.millisecond);
    std::string line = std::string(stamp) + " " + entry_name(e) + "(";
    for (size_t i = 0; i < args.size(); ++i)
        line += (i ? ", " : "") + trace_argument(args[i]);
    line += ")\n";
    std::lock_guard lock(trace_file_mutex);
    const auto folder = os::log_folder();
    if (folder.empty())
        return;
    // Appended only to a regular file of that name: never through a link, never to a FIFO that
    // would hold the call until someone read it.
    std::string why;
    // Opened and closed for each line, so no descriptor is kept between calls.
    const int fd = os::open_append_log(folder / "QVXApi.log", why);
    if (fd < 0)
        return;
    // A write may take only part of the line, so the rest is retried; an error other than EINTR
    // abandons it.
    for (std::string_view rest = line; !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        rest.remove_prefix(size_t(n));
    }
    ::close(fd);
}

RETURN_CODE release_api_log() { return log_release_answer.load(); }

// Zero is stored as success, so release_api_log never answers a bare 0.
void refuse_api_log_release(RETURN_CODE code) { log_release_answer = code == 0 ? qvxapi::code::success : code; }

} // namespace qvxemu

extern "C" QVXEMU_EXPORT int32_t qvxemu_refuse_api_log_release(uint32_t code) {
    qvxemu::refuse_api_log_release(RETURN_CODE(code));
    return 0;
}
