// Files written whole or not at all, and the report of what a request wrote.
#include "platform/os/atomic_file.h"

#include "platform/os/small_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Small writes gather in memory up to this size; larger blocks go to the file directly.
constexpr size_t atomic_file_pending_limit = size_t(1) << 20;

std::mutex record_budget_mutex;
std::optional<uint64_t> record_budget;

std::string atomic_file_write_failure(const std::string& path, int error) {
    return "Could not write " + path + ": " + std::strerror(error);
}

// How much of a write of `size` bytes the test budget lets through (all of it without a budget).
size_t record_budget_allows(size_t size) {
    const std::lock_guard lock(record_budget_mutex);
    if (!record_budget)
        return size;
    const auto allowed = size_t(std::min<uint64_t>(*record_budget, size));
    *record_budget -= allowed;
    return allowed;
}
} // namespace

int open_temporary(const std::string& path) {
    // Never through a link someone left at the temporary name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd >= 0) {
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            errno = EEXIST;
            return -1;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    // The lock only tells the living from the dead: a file that cannot be locked (a file system
    // without locks) is written all the same.
    if (fd >= 0)
        ::flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

size_t remove_dead_temporaries(const std::string& folder, const std::string& name) {
    constexpr std::string_view suffix = ".part";
    size_t removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (name.empty() || entry.size() <= name.size() + suffix.size() || entry.compare(0, name.size(), name) != 0 ||
            (entry[name.size()] != '.' && entry[name.size()] != '_') ||
            entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string path = it->path().string();
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat status {};
        // Unlinked while locked: a writer that starts now makes a new file.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

void set_record_write_budget(std::optional<uint64_t> bytes) {
    const std::lock_guard lock(record_budget_mutex);
    record_budget = bytes;
}

void save_report_t::place_set() {
    std::vector<pending_file_t> files = std::move(pending);
    pending.clear();
    size_t placed = 0;
    if (errors.empty()) {
        for (; placed < files.size(); ++placed) {
            if (::rename(files[placed].temporary.c_str(), files[placed].path.c_str()) != 0) {
                failed(atomic_file_write_failure(files[placed].path, errno));
                break;
            }
            ++files_written;
        }
    }
    for (size_t i = placed; i < files.size(); ++i)
        ::unlink(files[i].temporary.c_str());
    if (placed == 0 && !files.empty())
        failed("None of the " + std::to_string(files.size()) +
               " files of this save was kept; files of the same names from an earlier save are as they were.");
    else if (placed < files.size())
        failed("Only " + std::to_string(placed) + " of the " + std::to_string(files.size()) +
               " files of this save were put in place.");
}

record_file_t::record_file_t(std::string path, bool durable)
    : m_path(std::move(path)), m_temporary(m_path + ".part"), m_durable(durable) {}

record_file_t::~record_file_t() {
    discard();
}

void record_file_t::discard() {
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_temporary.c_str());
}

void record_file_t::fail(save_report_t& report, int error) {
    report.failed(atomic_file_write_failure(m_path, error));
}

bool record_file_t::open(save_report_t& report) {
    if (report.whole_set && !report.errors.empty())
        return false; // the set has failed: it is not kept, so nothing more is written
    m_fd = open_temporary(m_temporary);
    if (m_fd >= 0)
        return true;
    fail(report, errno);
    return false;
}

void record_file_t::write_through(const char* data, size_t size) {
    while (size > 0 && m_error == 0) {
        const size_t allowed = record_budget_allows(size);
        if (allowed == 0) {
            m_error = ENOSPC;
            return;
        }
        const ssize_t n = ::write(m_fd, data, allowed);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = n < 0 ? errno : ENOSPC;
            return;
        }
        data += n;
        size -= size_t(n);
    }
}

void record_file_t::flush() {
    write_through(m_pending.data(), m_pending.size());
    m_pending.clear();
}

void record_file_t::write(const void* data, size_t size) {
    if (m_fd < 0 || m_error != 0)
        return;
    if (size < atomic_file_pending_limit) {
        m_pending.append(static_cast<const char*>(data), size);
        if (m_pending.size() >= atomic_file_pending_limit)
            flush();
        return;
    }
    flush();
    write_through(static_cast<const char*>(data), size);
}

bool record_file_t::commit(save_report_t& report) {
    if (m_fd < 0)
        return false;
    flush();
    if (m_error == 0 && m_durable && ::fsync(m_fd) != 0)
        m_error = errno;
    if (::close(m_fd) != 0 && m_error == 0)
        m_error = errno;
    m_fd = -1;
    if (m_error == 0 && report.whole_set) {
        report.pending.push_back({m_temporary, m_path}); // placed with the rest of its set
        return true;
    }
    if (m_error == 0 && ::rename(m_temporary.c_str(), m_path.c_str()) != 0)
        m_error = errno;
    if (m_error != 0) {
        ::unlink(m_temporary.c_str());
        fail(report, m_error);
        return false;
    }
    ++report.files_written;
    return true;
}

namespace os {

namespace {

// Why the name cannot be replaced, or nothing when it is missing, a regular file, a link to one or
// a link to nothing (the link then makes way for the file).
std::optional<std::string> replace_refusal(const std::filesystem::path& file) {
    struct stat name {};
    if (::lstat(file.c_str(), &name) != 0)
        return std::nullopt;
    if (S_ISREG(name.st_mode))
        return std::nullopt;
    if (!S_ISLNK(name.st_mode))
        return not_regular_words(name.st_mode);
    struct stat target {};
    if (::stat(file.c_str(), &target) != 0 || S_ISREG(target.st_mode))
        return std::nullopt;
    return "it is a link to " + not_regular_words(target.st_mode).substr(std::string_view("it is ").size());
}

} // namespace

bool write_all(int fd, std::string_view bytes, std::optional<uint64_t> at) {
    while (!bytes.empty()) {
        const ssize_t n =
            at ? ::pwrite(fd, bytes.data(), bytes.size(), off_t(*at)) : ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(size_t(n));
        if (at)
            *at += uint64_t(n);
    }
    return true;
}

file_write_t replace_file(const std::filesystem::path& file, std::string_view bytes, file_access_t access) {
    file_write_t result;
    if (auto refusal = replace_refusal(file)) {
        result.why = std::move(*refusal);
        return result;
    }
    const std::string temporary = file.string() + ".tmp." + std::to_string(::getpid());
    ::unlink(temporary.c_str()); // a leftover of this process's own name, or a link planted there
    const mode_t mode = access == file_access_t::owner_only ? S_IRUSR | S_IWUSR : 0666;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        result.why = std::string("it cannot be written: ") + std::strerror(errno);
        return result;
    }
    result.opened = true;
    // A shared file keeps the permissions its owner gave it; an owner-only file never has more.
    struct stat before {};
    bool written = true;
    if (access == file_access_t::owner_only)
        written = ::fchmod(fd, mode) == 0;
    else if (::stat(file.c_str(), &before) == 0 && S_ISREG(before.st_mode))
        ::fchmod(fd, before.st_mode & 07777);
    // On the disk before the rename, so that a crash leaves the old file or the new one, never an
    // empty name.
    written = written && write_all(fd, bytes) && ::fsync(fd) == 0;
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.c_str(), file.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        result.why = std::string("it cannot be written: ") + std::strerror(error);
        return result;
    }
    result.written = true;
    return result;
}

} // namespace os
