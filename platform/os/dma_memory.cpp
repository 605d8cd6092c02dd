// Committed host memory through anonymous private mappings.
#include "platform/os/dma_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

// Regions of at least this size ask the kernel for large pages: a buffer of records is written
// once by its acquisition or its file, and faulting it in 4 KiB at a time cost most of a copy
// load's time (a 1 GiB record read into fresh 4 KiB pages ran at a tenth of the speed of a read
// into one reused buffer).
constexpr size_t large_page = size_t(2) << 20;
constexpr size_t large_page_from = size_t(4) << 20;

// A hint only: where the kernel has no transparent large pages, or gives none now, the region
// stays in small pages and works as well.
void ask_for_large_pages(void* memory, size_t bytes) {
    madvise(memory, bytes, MADV_HUGEPAGE);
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
    if (bytes < large_page_from) {
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return memory == MAP_FAILED ? nullptr : memory;
    }
    // A large region starts on a large page's boundary (mapped with one large page to spare, the
    // pages before the boundary and after the region given back), so that the kernel can back
    // all of it with large pages; a region that cannot have the spare is mapped as it is.
    void* mapped = bytes <= std::numeric_limits<size_t>::max() - large_page
                       ? mmap(nullptr, bytes + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                       : MAP_FAILED;
    if (mapped == MAP_FAILED) {
        mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return nullptr;
        ask_for_large_pages(mapped, bytes);
        return mapped;
    }
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + large_page - 1) / large_page * large_page;
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const size_t after = large_page - (aligned - start); after > 0)
        munmap(reinterpret_cast<void*>(aligned + bytes), after);
    auto* memory = reinterpret_cast<void*>(aligned);
    ask_for_large_pages(memory, bytes);
    return memory;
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
