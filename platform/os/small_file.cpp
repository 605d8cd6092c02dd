// Files read whole, refusing what is not a regular file or is larger than its bound; files read in
// pieces and logs appended to, opened only when they are regular files.
#include "platform/os/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace os {

namespace {

const char* small_file_kind(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISDIR(mode))
        return "a folder";
    return "of another kind";
}

// With `at_least`, `bytes` is a lower bound, not the size: "it holds more than 1048576 bytes".
std::string small_file_too_large(uint64_t bytes, uint64_t max_bytes, bool at_least) {
    return "it holds " + std::string(at_least ? "more than " : "") + std::to_string(bytes) +
           " bytes, more than a file of its kind can be (" + std::to_string(max_bytes) + " at most)";
}

// Closes the descriptor on each way out of read_small_file, whose early returns are many; a failed
// open (-1) is left alone.
struct small_file_fd_t {
    int fd;
    ~small_file_fd_t() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::string not_regular_words(unsigned mode) {
    return std::string("it is ") + small_file_kind(mode_t(mode)) + ", not a regular file";
}

int open_regular_file(const std::filesystem::path& file, std::string& why, bool* refused) {
    if (refused)
        *refused = false;
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the check below
    // can refuse it; O_NOCTTY keeps a terminal from becoming the process's controlling one.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    // Zeroed so that a mode still 0 afterwards means fstat itself failed, and errno holds the
    // reason; any other mode names the kind that was found.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        why = status.st_mode == 0 ? std::string(std::strerror(errno)) : not_regular_words(status.st_mode);
        if (refused)
            *refused = status.st_mode != 0;
        ::close(fd);
        return -1;
    }
    // A regular file's reads never wait; the flag goes so that no reader of the descriptor meets it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int open_append_log(const std::filesystem::path& file, std::string& why) {
    // The mode 0600 applies only to a file created here; an existing log keeps its permissions. A
    // FIFO without a reader fails this open, and one with a reader is refused by the kind check.
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        // O_NOFOLLOW reports a link at the last part of the path as ELOOP; links among the folders
        // before it are still followed.
        why = errno == ELOOP ? std::string("it is a link, which a log never follows") : std::strerror(errno);
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        why = status.st_mode == 0 ? std::string(std::strerror(errno)) : not_regular_words(status.st_mode);
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

small_file_t read_small_file(const std::filesystem::path& file, uint64_t max_bytes) {
    small_file_t result;
    const small_file_fd_t opened{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (opened.fd < 0) {
        result.status = small_file_t::status_t::absent;
        result.why = std::strerror(errno);
        return result;
    }
    struct stat status {};
    if (::fstat(opened.fd, &status) != 0) {
        result.status = small_file_t::status_t::absent;
        result.why = std::strerror(errno);
        return result;
    }
    // Set ahead of the checks, so each return from here on reports a refusal, a failed read
    // included, until the whole file is in.
    result.status = small_file_t::status_t::refused;
    if (!S_ISREG(status.st_mode)) {
        result.why = not_regular_words(status.st_mode);
        result.folder = S_ISDIR(status.st_mode);
        return result;
    }
    if (uint64_t(status.st_size) > max_bytes) {
        result.why = small_file_too_large(uint64_t(status.st_size), max_bytes, false);
        result.oversized = true;
        return result;
    }
    std::string text;
    // The size is only a hint: files under /proc report 0 and still have content, so the loop
    // reads until the end of the file.
    text.reserve(size_t(status.st_size));
    std::array<char, 65536> block{};
    for (;;) {
        const ssize_t n = ::read(opened.fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.why = std::string("it cannot be read: ") + std::strerror(errno);
            return result;
        }
        if (n == 0)
            break;
        text.append(block.data(), size_t(n));
        // Checked after each block, so a growing file overshoots the bound by 65536 bytes at most
        // before it is refused; exactly `max_bytes` still passes.
        if (text.size() > max_bytes) {
            result.why = small_file_too_large(max_bytes, max_bytes, true);
            result.oversized = true;
            return result;
        }
    }
    result.status = small_file_t::status_t::read;
    // The text is handed over only here, so a refused result never carries part of a file.
    result.text = std::move(text);
    return result;
}

} // namespace os
