// Watched mappings and the SIGBUS handler that keeps their reads alive.
#include "platform/os/mapped_file_guard.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// More mapped record files than any user keeps open at once.
constexpr size_t guard_slot_count = 64;
constexpr uint64_t guard_nothing_lost = std::numeric_limits<uint64_t>::max();

struct guard_slot_t {
    std::atomic<uintptr_t> begin{0};                     // 0: free
    std::atomic<uintptr_t> end{0};                       // one past the mapping's last byte
    std::atomic<uint64_t> lost_from{guard_nothing_lost}; // offset of the first page replaced
    std::atomic<const os::watched_mapping_t*> owner{nullptr};
};

std::array<guard_slot_t, guard_slot_count> guard_slots;
std::mutex guard_mutex; // claims and releases slots, installs the handler; never taken in it
bool guard_installed = false;
struct sigaction guard_previous {};
uintptr_t guard_page_size = 4096;

// The handler that was there before ours: its own, or the default action, which ends the
// program as it would have without the guard (the faulting access repeats once the handler
// returns; a signal sent by kill() is raised again).
void guard_forward(int signal, siginfo_t* info, void* context) {
    if ((guard_previous.sa_flags & SA_SIGINFO) != 0) {
        if (guard_previous.sa_sigaction)
            guard_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (guard_previous.sa_handler != SIG_DFL && guard_previous.sa_handler != SIG_IGN) {
        guard_previous.sa_handler(signal);
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    if (info->si_code <= 0)
        raise(signal);
}

void guard_on_sigbus(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    // A signal sent by another process (si_code <= 0) is no access of ours.
    for (size_t i = 0; info->si_code > 0 && i < guard_slots.size(); ++i) {
        guard_slot_t& slot = guard_slots[i];
        const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire))
            continue;
        // The file ends before the faulting page, so every later page of the range is past its
        // end too: one mapping of zeros serves them all.
        const uintptr_t page = address & ~(guard_page_size - 1);
        const uintptr_t last =
            (slot.end.load(std::memory_order_acquire) + guard_page_size - 1) & ~(guard_page_size - 1);
        // The system call itself, not a library wrapper that a sanitizer may intercept.
        const long replaced =
            syscall(SYS_mmap, page, last - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0L);
        if (replaced == -1)
            break;
        const uint64_t offset = page - begin;
        uint64_t lost = slot.lost_from.load(std::memory_order_relaxed);
        while (offset < lost && !slot.lost_from.compare_exchange_weak(lost, offset, std::memory_order_release))
            ;
        errno = saved_errno;
        return;
    }
    errno = saved_errno;
    guard_forward(signal, info, context);
}

void guard_install_locked() {
    if (guard_installed)
        return;
    guard_page_size = uintptr_t(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = guard_on_sigbus;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &guard_previous) != 0)
        throw std::runtime_error(std::string("Cannot watch mapped files: ") + std::strerror(errno));
    guard_installed = true;
}

[[noreturn]] void guard_refuse(const std::string& path, const char* what) {
    throw std::runtime_error("The file " + path + " " + what);
}

} // namespace

namespace os {

watched_mapping_t::watched_mapping_t(std::string path) : m_path(std::move(path)) {
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        guard_refuse(m_path, (std::string("cannot be opened: ") + std::strerror(errno)).c_str());
}

watched_mapping_t::~watched_mapping_t() {
    if (m_slot >= 0) {
        const std::lock_guard lock(guard_mutex);
        guard_slot_t& slot = guard_slots[size_t(m_slot)];
        slot.begin.store(0, std::memory_order_release);
        slot.end.store(0, std::memory_order_release);
        slot.owner.store(nullptr, std::memory_order_release);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

void watched_mapping_t::watch(const void* begin, uint64_t bytes) {
    // The mapping was made by path: it must be of the file this descriptor holds.
    struct stat held {};
    struct stat named {};
    if (::fstat(m_fd, &held) != 0 || ::stat(m_path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino)
        guard_refuse(m_path, "has changed on disk.");
    const std::lock_guard lock(guard_mutex);
    guard_install_locked();
    for (size_t i = 0; i < guard_slots.size(); ++i) {
        guard_slot_t& slot = guard_slots[i];
        if (slot.owner.load(std::memory_order_acquire) != nullptr)
            continue;
        slot.owner.store(this, std::memory_order_release);
        slot.lost_from.store(guard_nothing_lost, std::memory_order_release);
        slot.end.store(reinterpret_cast<uintptr_t>(begin) + bytes, std::memory_order_release);
        slot.begin.store(reinterpret_cast<uintptr_t>(begin), std::memory_order_release);
        m_slot = int(i);
        return;
    }
    guard_refuse(m_path, "cannot be mapped: too many mapped files are open.");
}

mapped_bytes_state_t bytes_state(const void* begin, uint64_t bytes) {
    const auto address = reinterpret_cast<uintptr_t>(begin);
    for (const guard_slot_t& slot : guard_slots) {
        const uintptr_t first = slot.begin.load(std::memory_order_acquire);
        if (first == 0 || address < first || address >= slot.end.load(std::memory_order_acquire))
            continue;
        const watched_mapping_t* owner = slot.owner.load(std::memory_order_acquire);
        if (!owner)
            continue;
        mapped_bytes_state_t state;
        state.watched = true;
        state.path = owner->path();
        struct stat now {};
        const uint64_t end = uint64_t(address - first) + bytes;
        state.present = ::fstat(owner->descriptor(), &now) == 0 && end <= uint64_t(now.st_size) &&
                        end <= slot.lost_from.load(std::memory_order_acquire);
        return state;
    }
    return {};
}

} // namespace os
