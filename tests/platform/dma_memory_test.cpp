// Committed host memory: page aligned, writable, zero filled, refused when it cannot be had.
#include "platform/os/dma_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One mapping of /proc/self/smaps: its range and its flags ("hg": large pages asked for).
struct dma_mapping {
    uintptr_t first = 0, end = 0;
    std::string flags;
};

std::vector<dma_mapping> dma_mappings() {
    std::vector<dma_mapping> found;
    std::ifstream smaps("/proc/self/smaps");
    for (std::string line; std::getline(smaps, line);) {
        if (line.rfind("VmFlags:", 0) == 0) {
            if (!found.empty())
                found.back().flags = line.substr(8);
            continue;
        }
        unsigned long long first = 0, end = 0;
        char dash = 0;
        std::istringstream fields(line);
        // A range line starts with "first-end" in hex; the fields' lines start with a name.
        if (fields >> std::hex >> first >> dash >> end && dash == '-')
            found.push_back({uintptr_t(first), uintptr_t(end), {}});
    }
    return found;
}

// The mappings that overlap [first, end).
std::vector<std::pair<uintptr_t, uintptr_t>> dma_mappings_over(uintptr_t first, uintptr_t end) {
    std::vector<std::pair<uintptr_t, uintptr_t>> over;
    for (const dma_mapping& m : dma_mappings())
        if (m.first < end && m.end > first)
            over.emplace_back(m.first, m.end);
    return over;
}

TEST(DmaMemory, RegionsArePageAlignedZeroFilledAndWritableToTheirLastByte) {
    const size_t page = os::page_size();
    ASSERT_GE(page, 4096u);
    ASSERT_EQ(page & (page - 1), 0u) << "a page size is a power of two";
    for (const uint64_t size :
         {uint64_t{1}, uint64_t{page - 1}, uint64_t{page}, uint64_t{page + 1}, uint64_t{1} << 20}) {
        auto* memory = static_cast<unsigned char*>(os::commit_memory(size));
        ASSERT_NE(memory, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % page, 0u) << size;
        EXPECT_EQ(memory[0], 0) << size;
        EXPECT_EQ(memory[size - 1], 0) << size;
        std::memset(memory, 0xA5, size);
        EXPECT_EQ(memory[size - 1], 0xA5) << size;
        EXPECT_TRUE(os::release_memory(memory, size)) << size;
    }
}

TEST(DmaMemory, LargeRegionsStartOnALargePageAskForLargePagesAndGiveTheSpareBack) {
    // From 4 MiB on, a region starts on a 2 MiB boundary and is marked for large pages; what was
    // mapped to find the boundary is given back at once, and the region itself on release.
    const uint64_t large_page = uint64_t{2} << 20;
    const bool kernel_has_large_pages = std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled");
    for (const uint64_t size : {uint64_t{4} << 20, (uint64_t{4} << 20) + 1, (uint64_t{64} << 20) + 12345}) {
        SCOPED_TRACE(size);
        const uint64_t bytes = (size + os::page_size() - 1) / os::page_size() * os::page_size();
        const auto before = dma_mappings_over(0, std::numeric_limits<uintptr_t>::max());
        auto* memory = static_cast<unsigned char*>(os::commit_memory(size));
        ASSERT_NE(memory, nullptr);
        const auto first = reinterpret_cast<uintptr_t>(memory);
        // The window where the spare pages would have stayed.
        const uintptr_t around_first = first - large_page, around_end = first + bytes + large_page;
        EXPECT_EQ(first % large_page, 0u);
        EXPECT_EQ(memory[0], 0);
        EXPECT_EQ(memory[size - 1], 0);
        std::memset(memory, 0x5A, size);
        EXPECT_EQ(memory[size - 1], 0x5A);
        bool seen = false;
        for (const dma_mapping& m : dma_mappings()) {
            if (m.first > first || m.end <= first)
                continue;
            seen = true;
            EXPECT_GE(m.end, first + bytes);
            if (kernel_has_large_pages) {
                EXPECT_NE((" " + m.flags + " ").find(" hg "), std::string::npos) << m.flags;
            }
        }
        EXPECT_TRUE(seen);
        EXPECT_TRUE(os::release_memory(memory, size));
        for (const auto& range : dma_mappings_over(around_first, around_end))
            EXPECT_NE(std::find(before.begin(), before.end(), range), before.end())
                << "mapped beside the released region: " << std::hex << range.first << "-" << range.second;
    }
}

TEST(DmaMemory, ARegionBeyondFourGibibytesHasItsWholeSize) {
    // A size that a 32-bit count would wrap to one page: both ends must be there.
    const uint64_t size = (uint64_t{1} << 32) + os::page_size();
    auto* memory = static_cast<unsigned char*>(os::commit_memory(size));
    ASSERT_NE(memory, nullptr);
    memory[0] = 1;
    memory[size - 1] = 2;
    EXPECT_EQ(memory[(uint64_t{1} << 32)], 0);
    EXPECT_EQ(memory[size - 1], 2);
    EXPECT_TRUE(os::release_memory(memory, size));
}

TEST(DmaMemory, NothingIsCommittedForZeroOrImpossibleSizes) {
    EXPECT_EQ(os::commit_memory(0), nullptr);
    EXPECT_EQ(os::commit_memory(std::numeric_limits<uint64_t>::max()), nullptr);
    EXPECT_EQ(os::commit_memory(std::numeric_limits<uint64_t>::max() - os::page_size()), nullptr);
    EXPECT_TRUE(os::release_memory(nullptr, 0));
    EXPECT_TRUE(os::release_memory(nullptr, 4096));
}

} // namespace
