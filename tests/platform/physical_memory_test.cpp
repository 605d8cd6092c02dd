// The available physical memory: the MemAvailable line of /proc/meminfo, 0 when it cannot be
// read, and a file of the test's choosing in its place.
#include "platform/os/physical_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

TEST(PhysicalMemory, ReadsTheMemAvailableLine) {
    struct row {
        const char* name;
        const char* text;
        uint64_t bytes;
    };
    // The number is in units of 1024 bytes: 8388608 kB gives 8388608 * 1024 = 8589934592.
    // 18014398509481984 is 2^54, and times 1024 that is 2^64, one beyond the largest 64-bit value,
    // so it gives 0 instead of wrapping; one kB less still fits. A line that is malformed in any
    // way also gives 0, the same answer as a true zero.
    const row rows[] = {
        {"usual layout", "MemTotal:       16318412 kB\nMemFree:          512000 kB\nMemAvailable:    8388608 kB\n"
                         "Buffers:          100 kB\n",
         8589934592ull},
        {"last line without newline", "MemFree: 1 kB\nMemAvailable: 2 kB", 2048},
        {"carriage return", "MemAvailable: 3 kB\r\n", 3072},
        {"zero", "MemAvailable: 0 kB\n", 0},
        {"missing line (old kernels)", "MemTotal: 100 kB\nMemFree: 50 kB\n", 0},
        {"empty text", "", 0},
        {"no number", "MemAvailable:  kB\n", 0},
        {"negative number", "MemAvailable: -5 kB\n", 0},
        {"other unit", "MemAvailable: 5 MB\n", 0},
        {"no unit", "MemAvailable: 5\n", 0},
        {"trailing text", "MemAvailable: 5 kB extra\n", 0},
        {"too large for 64 bits", "MemAvailable: 18014398509481984 kB\n", 0},
        {"largest that fits", "MemAvailable: 18014398509481983 kB\n", 18014398509481983ull * 1024},
        {"not at the start of a line", "XMemAvailable: 5 kB\n", 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(os::mem_available_bytes(r.text), r.bytes) << r.name;
}

TEST(PhysicalMemory, TheChosenFileReplacesProcMeminfo) {
    // The process id in the name keeps test processes running at the same time from sharing the
    // file.
    const auto file = std::filesystem::temp_directory_path() / ("pelorin-meminfo-" + std::to_string(getpid()));
    std::ofstream(file) << "MemTotal: 9000000 kB\nMemAvailable: 8388608 kB\n";
    setenv("PELORIN_MEMINFO_FILE", file.c_str(), 1);
    EXPECT_EQ(os::available_physical_memory(), 8589934592ull);
    // The variable still names the file after its removal, so the second call shows that the file
    // is read anew on each call and that the real /proc/meminfo does not step in for a chosen file
    // that is missing.
    std::filesystem::remove(file);
    EXPECT_EQ(os::available_physical_memory(), 0u) << "an unreadable file gives 0";
    unsetenv("PELORIN_MEMINFO_FILE");
}

TEST(PhysicalMemory, ThisComputerHasSomeMemoryAvailable) {
    // Without the variable the computer's own /proc/meminfo is read.
    unsetenv("PELORIN_MEMINFO_FILE");
    EXPECT_GT(os::available_physical_memory(), 0u);
}

} // namespace
