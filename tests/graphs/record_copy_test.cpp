// record_copy: every way a record's outputs are gathered into display buffers gives each output's
// samples bit for bit, whatever road the copy takes (the plain copy, the strided loop, the
// split of two 16-bit outputs, the 8 x 8 transpose, and that transpose streamed past the cache
// for a large record), with targets aligned or not and the outputs handed over in any order.
#include "graphs/record_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

struct record_copy_case_t {
    const char* name;
    uint32_t element_bytes;
    uint64_t stride;               // outputs interleaved in the record
    std::vector<uint64_t> offsets; // the outputs copied, by their place among the stride, in hand-over order
    uint64_t count;                // samples of each output
    size_t misalign = 0;           // elements the targets lie past an aligned address
};

// Sample i of output g: every bit pattern of the type's width turns up, the top bit among them.
uint64_t record_copy_code(uint64_t i, uint64_t g) {
    return (i * 0x9e3779b97f4a7c15ull + g * 0x632be59bd9b4e019ull) ^ (i << 7) ^ (g << 61);
}

TEST(RecordCopy, EveryRoadGivesEachOutputItsOwnSamples) {
    const std::vector<record_copy_case_t> cases = {
        {"16-bit, two of two", 2, 2, {0, 1}, 1001},
        {"16-bit, two of two, the second first", 2, 2, {1, 0}, 1001},
        {"16-bit, two of two, targets off by one", 2, 2, {0, 1}, 999, 1},
        {"16-bit, one of two", 2, 2, {1}, 1001},
        {"16-bit, eight of eight", 2, 8, {0, 1, 2, 3, 4, 5, 6, 7}, 1003},
        {"16-bit, eight of eight, shuffled", 2, 8, {5, 2, 7, 0, 3, 6, 1, 4}, 1003},
        {"16-bit, eight of eight, streamed", 2, 8, {0, 1, 2, 3, 4, 5, 6, 7}, 300007},
        {"16-bit, eight of eight, streamed, shuffled", 2, 8, {7, 6, 5, 4, 3, 2, 1, 0}, 262144},
        {"16-bit, eight of eight, large, targets off by one", 2, 8, {0, 1, 2, 3, 4, 5, 6, 7}, 300001, 1},
        {"16-bit, seven of eight", 2, 8, {0, 1, 2, 3, 4, 5, 6}, 1003},
        {"16-bit, three of three", 2, 3, {0, 1, 2}, 777},
        {"8-bit, two of two", 1, 2, {0, 1}, 1001},
        {"8-bit, eight of eight", 1, 8, {0, 1, 2, 3, 4, 5, 6, 7}, 1003},
        {"32-bit, two of two", 4, 2, {1, 0}, 1001},
        {"32-bit, eight of eight", 4, 8, {0, 1, 2, 3, 4, 5, 6, 7}, 1003},
        {"64-bit, four of four", 8, 4, {0, 1, 2, 3}, 501},
        {"16-bit, plain copy", 2, 1, {0}, 1001},
    };
    for (const record_copy_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t e = c.element_bytes;
        // The record: output g's sample i at element i x stride + g.
        std::vector<uint8_t> record(size_t(c.count * c.stride) * e);
        for (uint64_t i = 0; i < c.count; ++i)
            for (uint64_t g = 0; g < c.stride; ++g) {
                const uint64_t code = record_copy_code(i, g);
                std::memcpy(record.data() + size_t(i * c.stride + g) * e, &code, e);
            }
        // Each target 16-byte aligned plus the case's offset, with guard bytes on either side.
        std::vector<std::vector<uint8_t>> storage;
        std::vector<void*> targets;
        std::vector<const void*> sources;
        const size_t room = size_t(c.count + 2) * e + 64;
        for (const uint64_t g : c.offsets) {
            storage.emplace_back(room + 32, uint8_t(0xa5));
            auto* base = storage.back().data() + 16;
            base += (16 - reinterpret_cast<uintptr_t>(base) % 16) % 16;
            targets.push_back(base + c.misalign * e);
            sources.push_back(record.data() + size_t(g) * e);
        }
        const record_copy::tally_t before = record_copy::tally();
        record_copy::gather_outputs(targets, sources, c.count, c.element_bytes, c.stride);
        const record_copy::tally_t after = record_copy::tally();
        EXPECT_EQ(after.copies - before.copies, c.offsets.size());
        EXPECT_EQ(after.bytes - before.bytes, c.offsets.size() * c.count * e);
        for (size_t j = 0; j < c.offsets.size(); ++j) {
            const auto* out = static_cast<const uint8_t*>(targets[j]);
            for (uint64_t i = 0; i < c.count; ++i) {
                uint64_t want = 0, got = 0;
                want = record_copy_code(i, c.offsets[j]);
                std::memcpy(&got, out + size_t(i) * e, e);
                if (e < 8)
                    want &= (uint64_t(1) << (8 * e)) - 1;
                ASSERT_EQ(got, want) << "output " << c.offsets[j] << ", sample " << i;
            }
            for (size_t b = 0; b < e; ++b) {
                ASSERT_EQ(out[-ptrdiff_t(e) + ptrdiff_t(b)], 0xa5) << "written before output " << c.offsets[j];
                ASSERT_EQ(out[size_t(c.count) * e + b], 0xa5) << "written past output " << c.offsets[j];
            }
        }
    }
}

} // namespace
