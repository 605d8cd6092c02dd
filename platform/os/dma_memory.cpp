// Committed host memory through anonymous private mappings.
#include "platform/os/dma_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace os {
namespace {

// The size rounded up to whole pages, or 0 when the rounding would not fit.
size_t whole_pages(uint64_t size) {
    const uint64_t page = page_size();
    if (size == 0 || size > std::numeric_limits<size_t>::max() - (page - 1))
        return 0;
    return static_cast<size_t>((size + page - 1) / page * page);
}

} // namespace

size_t page_size() {
    static const size_t size = [] {
        const long value = sysconf(_SC_PAGESIZE);
        return value > 0 ? static_cast<size_t>(value) : size_t{4096};
    }();
    return size;
}

void* commit_memory(uint64_t size) {
    const size_t bytes = whole_pages(size);
    if (bytes == 0)
        return nullptr;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

bool release_memory(void* memory, uint64_t size) {
    if (!memory)
        return true;
    const size_t bytes = whole_pages(size);
    if (bytes == 0) {
        errno = EINVAL;
        return false;
    }
    return munmap(memory, bytes) == 0;
}

} // namespace os
