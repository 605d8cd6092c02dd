// The binder of the board API library and its load log.
#include "board/qvxapi_binding.h"

#include "board/qvxapi_table.h"
#include "platform/os/library_loader.h"
#include "platform/os/small_file.h"
#include "platform/os/system.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include <unistd.h>

namespace qvxapi {

// Looks up the library's entries by name and publishes their addresses for the wrappers to call. A
// run fills entry_pointers first and sets module_handle last, so a null handle means that no run
// has found the library yet and the next wrapper call tries again.
std::atomic<void*> module_handle{nullptr};
std::atomic<void*> entry_pointers[entry_count]{};

namespace {

constexpr const char* library_name = "QVXApi.dll";

struct entry_info {
    const char* name;
    bool required;
};

// Expanded in list order, because bind_locked stores the address of entries[i] in
// entry_pointers[i].
constexpr entry_info entries[] = {
#define QVXAPI_ENTRY_INFO(NAME, CLASS, ...) {#NAME, QVXAPI_CAT_(QVXAPI_REQUIRED_, CLASS)},
#define QVXAPI_REQUIRED_required true
#define QVXAPI_REQUIRED_optional false
    QVXAPI_ENTRIES(QVXAPI_ENTRY_INFO)
#undef QVXAPI_ENTRY_INFO
#undef QVXAPI_REQUIRED_required
#undef QVXAPI_REQUIRED_optional
};
static_assert(std::size(entries) == entry_count);

// Serialises binder runs, so that concurrent first uses bind once.
std::mutex binder_mutex;

int bind_locked() {
    void* module = os::loaded_module(library_name);
    if (!module)
        module = os::load_module(library_name);
    if (!module)
        return -1;
    bool all_required = true;
    for (size_t i = 0; i < entry_count; ++i) {
        void* address = os::find_entry(module, entries[i].name);
        // Null is stored too, so a repeated run replaces an old address. Relaxed order is enough
        // because the release store of the handle follows.
        entry_pointers[i].store(address, std::memory_order_relaxed);
        if (!address) {
            write_api_load_log("RTQVXApi: could not load %s function from library\n", entries[i].name);
            if (entries[i].required)
                all_required = false;
        }
    }
    // Set even when a required entry is missing, which keeps the found entries usable and stops
    // first use from binding again.
    module_handle.store(module, std::memory_order_release);
    return all_required ? 0 : -1;
}

// The log's full path, fixed on first use; empty when the temporary folder is unusable.
const std::string& log_path() {
    // A std::exception is caught inside the initialiser, so the empty path is kept and the folder
    // is not asked for again.
    static const std::string path = [] {
        try {
            const auto folder = os::log_folder();
            return folder.empty() ? std::string() : (folder / "QVXApi.log").string();
        } catch (const std::exception&) {
            return std::string{};
        }
    }();
    return path;
}

} // namespace

void bind_on_first_use() {
    std::lock_guard lock(binder_mutex);
    if (!module_handle.load(std::memory_order_relaxed))
        bind_locked();
}

} // namespace qvxapi

extern "C" int RTQVXApi() {
    std::lock_guard lock(qvxapi::binder_mutex);
    return qvxapi::bind_locked();
}

// bind_locked calls this with binder_mutex held, so using a wrapper or the binder in here could
// deadlock.
void write_api_load_log(const char* format, ...) {
    const std::string& path = qvxapi::log_path();
    if (path.empty())
        return;
    // Never through a link at the log's name, never into a FIFO.
    std::string why;
    const int fd = os::open_append_log(path, why);
    if (fd < 0)
        return;
    // On success the FILE owns fd and fclose closes it; only when fdopen fails must fd be closed
    // by hand.
    std::FILE* file = ::fdopen(fd, "a");
    if (!file) {
        ::close(fd);
        return;
    }
    const os::local_time_t t = os::local_time();
    if (std::fprintf(file, "%d/%02d/%02d %02d:%02d:%02d.%03ld ", t.year, t.month, t.day, t.hour, t.minute, t.second,
                     long(t.millisecond)) > 0) {
        va_list args;
        va_start(args, format);
        std::vfprintf(file, format, args);
        va_end(args);
    }
    std::fclose(file);
}
