#pragma once
// The free physical memory of the computer, as the stream-to-memory wizard weighs an
// acquisition against it: the kernel's estimate of the memory available for new work without
// swapping (MemAvailable of /proc/meminfo).
//
// Tests name another file in the layout of /proc/meminfo through PELORIN_MEMINFO_FILE, so that
// the figure is one they chose.

#include <cstdint>
#include <string_view>

namespace os {

// The available physical memory in bytes; 0 when the file cannot be read or holds no
// well-formed "MemAvailable:" line.
uint64_t available_physical_memory();

// The MemAvailable figure of a text in the layout of /proc/meminfo ("MemAvailable:   123 kB"),
// in bytes; 0 when the line is missing, its number is malformed, its unit is not kB, or the
// figure does not fit 64 bits.
uint64_t mem_available_bytes(std::string_view meminfo);

} // namespace os
