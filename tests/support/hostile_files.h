#pragma once
// Files that are no files a reader or a writer can take: a FIFO no one writes to, a link to a
// device node, a sparse file past a bound, a folder, garbage. Each reader and writer of the
// program is tried on them as a table. The device node is the test's own, made with mknod in the
// test's scratch folder (a zero device, endless when read), never the machine's; without root it
// cannot be made and the row is skipped with that reason.
//
// A reader under test runs inside a hostile_files::guard_t: past the hang bound it opens every
// FIFO for writing (a reader blocked on one then reads its end and the test fails with words
// instead of hanging), and it ends the process when the memory grows by more than 2 GiB (a reader
// of an endless device). The peak of the memory a read took is measured from the kernel's own
// high-water mark, reset before the read.
#include "tests/support/hang_bound.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hostile_files {

enum class kind_t { fifo, device_link, sparse, folder, garbage };

inline const std::vector<kind_t>& all_kinds() {
    static const std::vector<kind_t> kinds = {kind_t::fifo, kind_t::device_link, kind_t::sparse, kind_t::folder,
                                              kind_t::garbage};
    return kinds;
}

inline const char* kind_name(kind_t kind) {
    switch (kind) {
    case kind_t::fifo: return "a FIFO with no writer";
    case kind_t::device_link: return "a link to a device node";
    case kind_t::sparse: return "a sparse file past the bound";
    case kind_t::folder: return "a folder";
    case kind_t::garbage: return "garbage";
    }
    return "?";
}

// The words a refusal of that kind says ("it is a FIFO, not a regular file"); empty for garbage,
// which is a regular file and is refused, if at all, by what reads it.
inline std::string refusal_words(kind_t kind) {
    switch (kind) {
    case kind_t::fifo: return "it is a FIFO, not a regular file";
    case kind_t::device_link: return "it is a character device, not a regular file";
    case kind_t::sparse: return "more than a file of its kind can be";
    case kind_t::folder: return "it is a folder, not a regular file";
    case kind_t::garbage: return {};
    }
    return {};
}

// What the measure of a read's memory peak holds besides the read: the guard's own thread, the
// test's logging and allocator pools. A reader of an endless device or of a whole sparse file past
// a large bound shows far above it.
inline constexpr uint64_t measure_slack = 8ull << 20;

// A scratch folder of the test's own under the temporary folder, removed at its end.
struct scratch_t {
    std::filesystem::path path;
    explicit scratch_t(const std::string& name) {
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        path = ::mkdtemp(pattern.data());
    }
    ~scratch_t() {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    scratch_t(const scratch_t&) = delete;
    scratch_t& operator=(const scratch_t&) = delete;
};

inline bool can_make_devices() {
    return ::geteuid() == 0;
}
inline const char* no_device_reason() {
    return "making a device node of the test's own needs root (mknod)";
}

// A zero device of the test's own in `folder` (made once per folder).
inline std::optional<std::filesystem::path> own_zero_device(const std::filesystem::path& folder) {
    if (!can_make_devices())
        return std::nullopt;
    const auto node = folder / "own-zero-device";
    struct stat status {};
    if (::lstat(node.c_str(), &status) == 0 && S_ISCHR(status.st_mode))
        return node;
    std::filesystem::create_directories(folder);
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) != 0)
        return std::nullopt;
    return node;
}

// Puts a file of that kind at `file` (whatever was there goes), its device node in `scratch`; a
// sparse file holds one byte more than `bound`. Nothing when it cannot be made: the reason.
inline std::optional<std::string> make(kind_t kind, const std::filesystem::path& file,
                                       const std::filesystem::path& scratch, uint64_t bound) {
    std::error_code ec;
    std::filesystem::remove_all(file, ec);
    std::filesystem::create_directories(file.parent_path(), ec);
    switch (kind) {
    case kind_t::fifo:
        if (::mkfifo(file.c_str(), 0600) != 0)
            return std::string("mkfifo failed");
        return std::nullopt;
    case kind_t::device_link: {
        const auto node = own_zero_device(scratch);
        if (!node)
            return std::string(no_device_reason());
        std::filesystem::create_symlink(*node, file);
        return std::nullopt;
    }
    case kind_t::sparse:
        std::ofstream(file) << "{";
        std::filesystem::resize_file(file, bound + 1);
        return std::nullopt;
    case kind_t::folder: std::filesystem::create_directories(file); return std::nullopt;
    case kind_t::garbage: {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 4096; ++i)
            out.put(char((i * 7919 + 13) & 0xff));
        return std::nullopt;
    }
    }
    return std::string("unknown kind");
}

inline uint64_t status_kib(const char* key) {
    std::ifstream status("/proc/self/status");
    const std::string head = std::string(key) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(head, 0) == 0)
            return std::strtoull(line.c_str() + head.size(), nullptr, 10);
    return 0;
}

// Guards a reader: FIFOs released past the hang bound, the process ended past 2 GiB more memory.
class guard_t {
  public:
    explicit guard_t(std::vector<std::filesystem::path> fifos = {})
        : m_fifos(std::move(fifos)), m_start_kib(status_kib("VmRSS")) {
        // The high-water mark starts again from the memory held now (Linux's clear_refs 5).
        std::ofstream("/proc/self/clear_refs") << "5";
        m_thread = std::thread([this] { watch(); });
    }
    ~guard_t() {
        m_done = true;
        m_thread.join();
    }
    guard_t(const guard_t&) = delete;
    guard_t& operator=(const guard_t&) = delete;

    // A reader waited on one of the FIFOs until the hang bound.
    bool released() const { return m_released; }
    // How much more memory the process held at its peak since the guard began, in bytes.
    uint64_t peak_growth() const {
        const uint64_t peak = status_kib("VmHWM");
        return peak > m_start_kib ? (peak - m_start_kib) * 1024 : 0;
    }

  private:
    void watch() {
        const auto until = std::chrono::steady_clock::now() + hang_bound::bound;
        while (!m_done) {
            if (status_kib("VmRSS") > m_start_kib + (2u << 20)) {
                std::fprintf(stderr, "a reader reads an endless file: %llu KiB resident\n",
                             static_cast<unsigned long long>(status_kib("VmRSS")));
                std::_Exit(3);
            }
            if (std::chrono::steady_clock::now() > until)
                for (const auto& fifo : m_fifos)
                    if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
                        m_released = true;
                        ::close(fd);
                    }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::vector<std::filesystem::path> m_fifos;
    uint64_t m_start_kib;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

// Runs `write(folder)` as a user who may not write in `folder` (made read-only here): root writes in
// any folder, so as root it runs in a child given the id of nobody, started in the folder (the
// scratch folders above it are the test's own, closed to others) and handed "." for it. What
// `write` answered (in the child: through its exit status).
inline bool write_in_read_only_folder(const std::filesystem::path& folder,
                                      const std::function<bool(const std::filesystem::path&)>& write) {
    using std::filesystem::perms;
    std::filesystem::permissions(folder, perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                                             perms::others_read | perms::others_exec);
    if (::geteuid() != 0) {
        const bool written = write(folder);
        std::filesystem::permissions(folder, perms::owner_all);
        return written;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            std::_Exit(2);
        std::_Exit(write(".") ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::filesystem::permissions(folder, perms::owner_all);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << "the writer's child ended with " << status;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The table over one reader: each kind put at `file` in turn (rows that cannot be made are
// skipped with the reason), `read(kind)` run guarded, then checked not to have waited on the FIFO
// nor to have held more memory than `bound` at its peak (and the measure's slack).
template <class Read>
void each_kind(const std::filesystem::path& file, const std::filesystem::path& scratch, uint64_t bound, Read read) {
    for (const kind_t kind : all_kinds()) {
        SCOPED_TRACE(kind_name(kind));
        if (const auto reason = make(kind, file, scratch, bound)) {
            std::printf("[  SKIPPED ] %s: %s\n", kind_name(kind), reason->c_str());
            continue;
        }
        guard_t guard({file});
        read(kind);
        EXPECT_FALSE(guard.released()) << "the reader waited on a FIFO until the hang bound";
        EXPECT_LE(guard.peak_growth(), bound + measure_slack) << "the reader held more memory than a file of its kind";
    }
}

} // namespace hostile_files
