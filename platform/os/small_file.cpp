// Small files read whole, refusing what is not a regular file or is larger than its bound.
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

std::string small_file_too_large(uint64_t bytes, uint64_t max_bytes, bool at_least) {
    return "it holds " + std::string(at_least ? "more than " : "") + std::to_string(bytes) +
           " bytes, more than a file of its kind can be (" + std::to_string(max_bytes) + " at most)";
}

struct small_file_fd_t {
    int fd;
    ~small_file_fd_t() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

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
    result.status = small_file_t::status_t::refused;
    if (!S_ISREG(status.st_mode)) {
        result.why = std::string("it is ") + small_file_kind(status.st_mode) + ", not a regular file";
        return result;
    }
    if (uint64_t(status.st_size) > max_bytes) {
        result.why = small_file_too_large(uint64_t(status.st_size), max_bytes, false);
        return result;
    }
    std::string text;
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
        if (text.size() > max_bytes) {
            result.why = small_file_too_large(max_bytes, max_bytes, true);
            return result;
        }
    }
    result.status = small_file_t::status_t::read;
    result.text = std::move(text);
    return result;
}

} // namespace os
