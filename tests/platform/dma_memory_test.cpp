// Committed host memory: page aligned, writable, zero filled, refused when it cannot be had.
#include "platform/os/dma_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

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
