#pragma once
// A disk that refuses the writes of one open file while others still write: the descriptor this
// process holds open on the file is made one of /dev/full, so that every later write through it
// fails with ENOSPC ("No space left on device"), whoever holds the descriptor (a writer that
// keeps it private, on another thread). A descriptor in use by a write at that moment ends that
// write on the file; the next goes to /dev/full.

#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace refused_writes {

// The descriptor of this process open on the file; -1 when there is none.
inline int descriptor_on(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(file, error);
    if (error)
        return -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code link_error;
        if (std::filesystem::read_symlink(entry.path(), link_error) == target && !link_error)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

// Makes the descriptor open on the file refuse every write; the descriptor, or -1 when the
// process holds none on the file (or /dev/full cannot be opened).
inline int refuse_writes_on(const std::filesystem::path& file) {
    const int fd = descriptor_on(file);
    if (fd < 0)
        return -1;
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0)
        return -1;
    const int made = ::dup2(full, fd);
    ::close(full);
    return made;
}

} // namespace refused_writes
