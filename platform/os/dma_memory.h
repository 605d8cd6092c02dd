#pragma once
// Host memory committed directly from the operating system, as DMA buffers need it: whole pages,
// page aligned, readable and writable, zero filled, mapped for the whole size before it is
// returned. Each region is released on its own with the size it was committed with. Regions of
// 4 MiB and more start on a 2 MiB boundary and ask the kernel for large pages (a hint: they work
// the same where none are given).

#include <cstddef>
#include <cstdint>

namespace os {

// The size of one page of memory in bytes.
size_t page_size();

// Commits `size` bytes (rounded up to whole pages) of private read-write memory and returns its
// first byte, page aligned. Null when `size` is 0, does not fit the address space, or the
// system refuses the mapping.
void* commit_memory(uint64_t size);

// Releases a region that commit_memory returned, given the size it was asked for. A null
// pointer releases nothing and succeeds. Returns false when the system refuses (errno says why).
bool release_memory(void* memory, uint64_t size);

} // namespace os
