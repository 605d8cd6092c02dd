// Data layouts: record byte counts, sample positions under each interleaving, 12-bit unpacking
// against an independent packer, the constructor's checks and the accessors' checks in order.
#include "model/data_layout.h"
#include "platform/os/dma_memory.h"

#include "tests/model/datapath_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using datapath_test::error_of;

using type = layout_data_type_t;
// Distinct single-bit channel values that tell outputs apart in the selectors below. Several tests
// build layouts without one of them, so that the missing value can be looked up and fail.
constexpr int32_t A = 1, B = 2, C = 4;

// Builds the description of one output for the tests. A header or footer left out stays an empty
// optional, which the layout code treats as different from a size of 0.
layout_output_t output(int32_t samples, int32_t records, type data_type, output_selector_t selector,
                       std::optional<int32_t> header = {}, std::optional<int32_t> footer = {}) {
    layout_output_t o;
    o.samples_per_record = samples;
    o.records = records;
    o.data_type = data_type;
    o.selector = selector;
    o.header_bytes = header;
    o.footer_bytes = footer;
    // The raw count simply follows the sample count here. Equality ignores it, as the lookup test
    // at the end shows, so tests that need another value set it afterwards.
    o.raw_samples = samples;
    return o;
}

// A record is the header in bytes plus the samples and the footer, with the footer first rounded
// up to whole samples and the sum then rounded up to whole bytes. For 1001 U12 samples with a
// 16-byte footer, 16 / 1.5 rounds up to 11 samples, and 1012 samples of 12 bits are exactly 1518
// bytes. Rounding the two parts separately would give 1502 + 17 = 1519, so this row also fixes the
// order of the roundings.
TEST(LayoutBytesPerRecord, SamplesUpToWholeBytesAndFootersUpToWholeSamples) {
    struct row {
        const char* name;
        int32_t samples;
        type data_type;
        std::optional<int32_t> header, footer;
        int32_t bytes;
    };
    // The unknown type has no sample size, so its 100 samples add nothing and 16 bytes of header
    // remain. The 5-byte footer on S16 takes 3 samples or 6 bytes, which gives 2000 + 6 = 2006.
    const row rows[] = {
        {"1024 S16 with a 16-byte header", 1024, type::s16, 16, {}, 2064},
        {"1000 U12", 1000, type::u12_packed, {}, {}, 1500},
        {"1001 U12 (half a byte up)", 1001, type::u12_packed, {}, {}, 1502},
        {"1001 U12 with a 16-byte footer (11 samples, 16.5 bytes)", 1001, type::u12_packed, {}, 16, 1518},
        {"1000 S16 with a 20-byte footer", 1000, type::s16, {}, 20, 2020},
        {"1000 S16 with a 5-byte footer (3 samples)", 1000, type::s16, {}, 5, 2006},
        {"1000 U32 with a 16-byte footer", 1000, type::u32, {}, 16, 4016},
        {"1000 U32 with a 17-byte footer (5 samples)", 1000, type::u32, {}, 17, 4020},
        {"3 U8", 3, type::u8, {}, {}, 3},
        {"7 double", 7, type::float64, {}, {}, 56},
        {"an unknown type counts only its header", 100, type{12}, 16, {}, 16},
    };
    for (const auto& r : rows) {
        // The size is checked twice: on the bare description, before any layout exists, and again
        // on the output held by a layout, where the cached value must agree with the computed one.
        auto o = output(r.samples, 1, r.data_type, raw_output_t{A}, r.header, r.footer);
        EXPECT_EQ(o.bytes_per_record(), r.bytes) << r.name;
        const data_layout_t layout({o}, layout_interleave_t::none, {});
        // This has to be an ASSERT, because the next check dereferences the optional. A failure
        // ends the whole test, so the rows after it are not run.
        ASSERT_TRUE(layout.outputs[0].bytes_per_record_cache.has_value()) << r.name << ": filled when built";
        EXPECT_EQ(*layout.outputs[0].bytes_per_record_cache, r.bytes) << r.name;
        EXPECT_EQ(layout.outputs[0].bytes_per_record(), r.bytes) << r.name;
    }
}

// With no interleave, the second output starts after 4 * 2064 = 8256 bytes; two records, the
// header and five samples add 4128 + 16 + 10, giving byte 12410 or element 6205. With record
// interleave, two groups of 4128 bytes and the first output's record give 10320, plus 26 is 10346
// or element 5173. With sample interleave, the group at 8256 opens with both headers, 32 bytes,
// and the sample is number 5 * 2 + 1 = 11 of the run, so byte 8310 or element 4155.
TEST(LayoutSamplePosition, TheWorkedExampleUnderEachInterleave) {
    // Two S16 outputs of 1024 samples and 4 records with a 16-byte header (2064 bytes a record):
    // second output, record 2, sample 5.
    struct row {
        layout_interleave_t interleave;
        // Expected distance from the start of the buffer, counted in 16-bit elements and not in
        // bytes.
        std::ptrdiff_t element;
    };
    for (const auto& r : {row{layout_interleave_t::none, 6205}, row{layout_interleave_t::record, 5173},
                          row{layout_interleave_t::sample, 4155}}) {
        const data_layout_t layout(
            {output(1024, 4, type::s16, raw_output_t{A}, 16), output(1024, 4, type::s16, raw_output_t{B}, 16)},
            r.interleave, {});
        // Sized for both outputs' four records, and aligned so that the buffer can be viewed as
        // 16-bit elements.
        alignas(8) static uint8_t buffer[4 * 2 * 2064];
        const int16_t* p = layout.sample_ptr<int16_t>(buffer, 5, 2, raw_output_t{B});
        EXPECT_EQ(p - reinterpret_cast<const int16_t*>(buffer), r.element) << int(r.interleave);
        // The same distance in bytes. A difference of 16-bit pointers could hide an odd byte
        // offset, so the byte distance is compared as well.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(p) - buffer, 2 * r.element) << int(r.interleave);
    }
}

// A byte pointer works for 12-bit data too, where a typed pointer is refused. One record group is
// 2064 + 1500 = 3564 bytes. Record 3 of the U12 output, which has no header, is expected at 3 *
// 3564 + 2064 = 12756. For the first output the expected offset includes the header: record 1
// starts at 3564 and sample 0 is at 3580.
TEST(LayoutSamplePosition, BytePointersAddressRecordStartsAndHeaders) {
    const data_layout_t layout(
        {output(1024, 4, type::s16, raw_output_t{A}, 16), output(1000, 4, type::u12_packed, raw_output_t{B})},
        layout_interleave_t::record, {});
    static uint8_t buffer[4 * (2064 + 1500)];
    // Record 3 of the U12 output starts after three record groups and the first output's record.
    EXPECT_EQ(layout.sample_ptr<std::byte>(buffer, 0, 3, raw_output_t{B}) - reinterpret_cast<std::byte*>(buffer),
              3 * (2064 + 1500) + 2064);
    // Sample 0 of a byte pointer is the first byte of the record: its header.
    EXPECT_EQ(layout.sample_ptr<std::byte>(buffer, 0, 1, raw_output_t{A}) - reinterpret_cast<std::byte*>(buffer),
              2064 + 1500 + 16);
}

// A record is 2^20 * 8 = 2^23 bytes, so each output takes 5,033,164,800 bytes and offsets in the
// second one no longer fit in 32 bits. A 32-bit product anywhere in the position arithmetic would
// make these checks fail.
TEST(LayoutSamplePosition, PositionsBeyondFourGibibytesAreNotWrapped) {
    // 2^20 U64 samples a record, 600 records: 5 GB in one output, then a second output.
    const data_layout_t layout(
        {output(1 << 20, 600, type::u64, raw_output_t{A}), output(1 << 20, 600, type::u64, raw_output_t{B})},
        layout_interleave_t::none, {});
    // Kept as a 64-bit value so that the expected sizes and offsets below are computed in 64 bits
    // as well.
    const uint64_t record = uint64_t{1} << 23;
    EXPECT_EQ(layout.buffer_bytes(), 2 * 600 * record);
    // About 10 GB is committed so that the pointers fall inside a real allocation. The test
    // compares addresses and does not read or write through them.
    auto* memory = static_cast<uint8_t*>(os::commit_memory(layout.buffer_bytes()));
    ASSERT_NE(memory, nullptr);
    const auto* last = layout.sample_ptr<uint64_t>(memory, (1 << 20) - 1, 599, raw_output_t{B});
    // The last sample of the last record of the second output ends exactly at the end of the
    // buffer, so it starts 8 bytes before 1200 records.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(last) - memory, static_cast<std::ptrdiff_t>(1200 * record - 8));
    // The same outputs under sample interleave need the same number of bytes, so the allocation is
    // used again.
    const data_layout_t sampled(
        {output(1 << 20, 600, type::u64, raw_output_t{A}), output(1 << 20, 600, type::u64, raw_output_t{B})},
        layout_interleave_t::sample, {});
    const auto* first_of_last = sampled.sample_ptr<uint64_t>(memory, 0, 599, raw_output_t{A});
    // Each record group holds two records' worth of bytes, so group 599 starts after 599 * 2 =
    // 1198 records. The first output's sample 0 lies right there, as there are no headers.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(first_of_last) - memory, static_cast<std::ptrdiff_t>(1198 * record));
    EXPECT_TRUE(os::release_memory(memory, layout.buffer_bytes()));
}

TEST(LayoutTwelveBit, TheWorkedExampleReadsTheNibblesOfBytes1503To1505) {
    // A record of 1000 samples takes 1500 bytes, so record 1 starts at byte 1500 and its sample 2,
    // at bit 24, starts at byte 1503. An even sample takes a whole byte and the next low nibble,
    // 0x34 and 2, giving 0x234. An odd one takes a high nibble and the next whole byte, 0xB and
    // 0x9A, giving 0x9AB.
    const data_layout_t layout({output(1000, 2, type::u12_packed, raw_output_t{A})}, layout_interleave_t::none, {});
    std::vector<uint8_t> buffer(3000, 0);
    buffer[1503] = 0x34;
    buffer[1504] = 0xB2; // low nibble: sample 2's bits 8-11; high nibble: sample 3's bits 0-3
    buffer[1505] = 0x9A;
    EXPECT_EQ(layout.sample<uint16_t>(buffer.data(), 2, 1, raw_output_t{A}), 0x234);
    EXPECT_EQ(layout.sample<uint16_t>(buffer.data(), 3, 1, raw_output_t{A}), 0x9AB);
}

// Writes 12-bit samples as the boards pack them, from the bit stream's definition: sample k of a
// packed run occupies bits 12k to 12k + 11, little-endian. Knows nothing of the layout code.
void put_u12(std::vector<uint8_t>& buffer, size_t start, size_t k, uint16_t value) {
    // Goes bit by bit so that it shares no nibble logic with the reader under test. For example,
    // bit 0 of sample 1 in a run at byte 0 is stream bit 12, which is bit 4 of byte 1.
    for (int bit = 0; bit < 12; ++bit) {
        const size_t at = start * 8 + k * 12 + bit;
        // Bits are cleared as well as set, so the result doesn't depend on what the buffer held,
        // and the neighbour that shares a byte keeps its own nibble.
        if (value >> bit & 1)
            buffer[at / 8] |= uint8_t(1u << (at % 8));
        else
            buffer[at / 8] &= uint8_t(~(1u << (at % 8)));
    }
}

TEST(LayoutTwelveBit, SamplesOfAnIndependentPackerReadBackUnderEveryInterleave) {
    // A fixed seed makes each run use the same values, so a failure can be repeated.
    std::mt19937 random(12);
    // The odd counts leave half a byte unused at the end of a record: 7 samples are 10.5 bytes and
    // take 11. The even count has no such gap.
    for (const int32_t samples : {1000, 1001, 7}) {
        const size_t record_bytes = (size_t(samples) * 3 + 1) / 2;
        // With one output the three interleaves describe the same positions; three outputs make
        // them differ.
        for (const size_t outputs : {size_t{1}, size_t{3}}) {
            for (const auto interleave :
                 {layout_interleave_t::none, layout_interleave_t::record, layout_interleave_t::sample}) {
                const int32_t records = 3;
                const int32_t channels[] = {A, B, C};
                std::vector<layout_output_t> list;
                for (size_t j = 0; j < outputs; ++j)
                    list.push_back(output(samples, records, type::u12_packed, raw_output_t{channels[j]}));
                const data_layout_t layout(list, interleave, {});
                std::vector<uint8_t> buffer(outputs * records * record_bytes + 2, 0);
                std::vector<uint16_t> written(outputs * records * samples);
                // The expected values are stored by output, record and sample whatever the
                // interleave, so the comparison below doesn't depend on the position formulas used
                // for packing.
                const auto value_at = [&](size_t j, size_t r, size_t i) -> uint16_t& {
                    return written[(j * records + r) * samples + i];
                };
                for (size_t j = 0; j < outputs; ++j)
                    for (size_t r = 0; r < size_t(records); ++r)
                        for (size_t i = 0; i < size_t(samples); ++i) {
                            const auto v = static_cast<uint16_t>(random() & 0xFFF);
                            value_at(j, r, i) = v;
                            // The packing positions are worked out here and not taken from the
                            // layout. Under sample interleave the padding comes once at the end of
                            // a group: three outputs of 7 samples are 21 samples or 31.5 bytes in
                            // a group of 33.
                            switch (interleave) {
                            case layout_interleave_t::none:
                                put_u12(buffer, (j * records + r) * record_bytes, i, v);
                                break;
                            case layout_interleave_t::record:
                                put_u12(buffer, (r * outputs + j) * record_bytes, i, v);
                                break;
                            default: // one packed run per record group, the outputs' samples alternating
                                put_u12(buffer, r * outputs * record_bytes, i * outputs + j, v);
                            }
                        }
                // Mismatches are counted so that a broken combination gives one message and not
                // thousands. Reading starts only after all samples are written, so a position that
                // overlaps another sample shows up too.
                int wrong = 0;
                for (size_t j = 0; j < outputs; ++j)
                    for (int32_t r = 0; r < records; ++r)
                        for (int32_t i = 0; i < samples; ++i)
                            wrong += layout.sample<uint16_t>(buffer.data(), i, r, raw_output_t{channels[j]}) !=
                                     value_at(j, r, i);
                EXPECT_EQ(wrong, 0) << samples << " samples, " << outputs << " outputs, interleave " << int(interleave);
            }
        }
    }
}

// The records take 8, 24 and 16 bytes, so a group is 48 bytes. The doubles start at bytes 8 and 56
// and the 32-bit values at 32 and 80, each a multiple of its own width.
TEST(LayoutSampleValues, EveryTypeReadsItsOwnWidthAtItsPosition) {
    // Two records per output, record interleave, outputs of three types whose records are whole
    // multiples of every reader's width (as record alignment makes them).
    std::vector<uint8_t> buffer(1024, 0);
    size_t at = 0;
    // Appends one record's array to the buffer and moves the write position on. The sizes of the
    // arrays must match the outputs of the layout below.
    const auto put = [&](const auto& values) {
        std::memcpy(buffer.data() + at, values.data(), sizeof(values));
        at += sizeof(values);
    };
    const std::array<int8_t, 8> s8{-1, -2, -3, 4, 5, 6, 7, -8};
    const std::array<double, 3> f64{0.5, -1.25, 3e300};
    const std::array<uint32_t, 4> u32{1, 0xFFFFFFFF, 7, 8};
    const std::array<int8_t, 8> s8b{4, 5, -128, 0, 0, 0, 0, 99};
    const std::array<double, 3> f64b{1, 2, 3};
    const std::array<uint32_t, 4> u32b{8, 9, 10, 11};
    // The comma operator runs these from left to right, and that order is the record interleave
    // itself: record 0 of the three outputs, then record 1.
    put(s8), put(f64), put(u32), put(s8b), put(f64b), put(u32b);
    // The first and third outputs share a channel and differ only in the kind of selector, so the
    // reads below also show that the kind takes part in the lookup.
    const data_layout_t layout({output(8, 2, type::s8, raw_output_t{A}), output(3, 2, type::float64, raw_output_t{B}),
                                output(4, 2, type::u32, fft_output_t{A})},
                               layout_interleave_t::record, {});
    EXPECT_EQ(layout.sample<int8_t>(buffer.data(), 2, 0, raw_output_t{A}), -3);
    EXPECT_EQ(layout.sample<int8_t>(buffer.data(), 2, 1, raw_output_t{A}), -128);
    EXPECT_EQ(layout.sample<int8_t>(buffer.data(), 7, 1, raw_output_t{A}), 99);
    EXPECT_EQ(layout.sample<double>(buffer.data(), 1, 0, raw_output_t{B}), -1.25);
    EXPECT_EQ(layout.sample<double>(buffer.data(), 2, 1, raw_output_t{B}), 3.0);
    EXPECT_EQ(layout.sample<uint32_t>(buffer.data(), 1, 0, fft_output_t{A}), 0xFFFFFFFFu);
    EXPECT_EQ(layout.sample<uint32_t>(buffer.data(), 2, 1, fft_output_t{A}), 10u);
}

// The order fixed here is data pointer, output, record index, sample index, data type, interleave.
// Many rows break several rules at once, and the message shows which check came first; swapping
// two checks changes the text that callers see.
TEST(LayoutAccessChecks, TheFirstFailingCheckIsReportedWithItsText) {
    std::vector<uint8_t> buffer(1 << 16);
    uint8_t* data = buffer.data();
    const data_layout_t layout(
        {output(100, 4, type::u16, raw_output_t{A}), output(100, 4, type::u12_packed, raw_output_t{B})},
        layout_interleave_t::none, {});
    // Interleave 3 passes the constructor and is refused only when a position is needed, after the
    // other checks.
    const data_layout_t odd({output(100, 4, type::u16, raw_output_t{A})}, layout_interleave_t{3}, {});
    // Unsupported data types also pass the constructor, and the error comes with the first typed
    // access.
    const data_layout_t unknown({output(100, 4, type{0}, raw_output_t{A}), output(100, 4, type{12}, raw_output_t{B})},
                                layout_interleave_t::none, {});
    struct row {
        const char* name;
        // The call is stored and not made here, so that its exception is raised inside error_of.
        std::function<void()> call;
        const char* message;
    };
    const row rows[] = {
        {"null data before a missing output", [&] { layout.sample<uint16_t>(nullptr, 1000, 1000, fft_output_t{C}); },
         "buffer pointer not set"},
        {"missing output before bad indices", [&] { layout.sample<uint16_t>(data, 1000, 1000, raw_output_t{C}); },
         "selected output not in layout"},
        {"another alternative with the same channel", [&] { layout.sample<uint16_t>(data, 0, 0, fft_output_t{A}); },
         "selected output not in layout"},
        {"record equal to records before the sample", [&] { layout.sample<uint16_t>(data, 100, 4, raw_output_t{A}); },
         "invalid record index"},
        {"negative record", [&] { layout.sample<uint16_t>(data, 0, -1, raw_output_t{A}); }, "invalid record index"},
        {"sample equal to samples per record", [&] { layout.sample<uint16_t>(data, 100, 3, raw_output_t{A}); },
         "invalid sample index"},
        {"negative sample", [&] { layout.sample_ptr<uint16_t>(data, -1, 0, raw_output_t{A}); }, "invalid sample index"},
        {"bad index before the type", [&] { layout.sample<int16_t>(data, 100, 0, raw_output_t{A}); },
         "invalid sample index"},
        {"signed reader of U16", [&] { layout.sample<int16_t>(data, 0, 0, raw_output_t{A}); },
         "wrong data type. Use unsigned short"},
        {"pointer into 12-bit data", [&] { layout.sample_ptr<uint16_t>(data, 0, 0, raw_output_t{B}); },
         "cannot return reference of 12-bit packed data"},
        {"pointer into 12-bit data of another type", [&] { layout.sample_ptr<uint8_t>(data, 0, 0, raw_output_t{B}); },
         "cannot return reference of 12-bit packed data"},
        {"wrong reader of 12-bit data", [&] { layout.sample<uint8_t>(data, 0, 0, raw_output_t{B}); },
         "wrong data type. Use unsigned short"},
        {"data type 0", [&] { unknown.sample<uint16_t>(data, 0, 0, raw_output_t{A}); }, "unsupported data type"},
        {"data type 12", [&] { unknown.sample_ptr<uint16_t>(data, 0, 0, raw_output_t{B}); }, "unsupported data type"},
        {"interleave 3 after the checks", [&] { odd.sample<uint16_t>(data, 0, 0, raw_output_t{A}); },
         "unsupported interleave type"},
        {"interleave 3 through a byte pointer", [&] { odd.sample_ptr<std::byte>(data, 0, 0, raw_output_t{A}); },
         "unsupported interleave type"},
        {"interleave 3 with a bad index", [&] { odd.sample<uint16_t>(data, 0, 9, raw_output_t{A}); },
         "invalid record index"},
        {"interleave 3 with a wrong type", [&] { odd.sample<uint8_t>(data, 0, 0, raw_output_t{A}); },
         "wrong data type. Use unsigned short"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(error_of(r.call), r.message) << r.name;

    // The counterparts of the refusals above. 12-bit data can be read by value, since the sample
    // is put together from its nibbles, though no typed pointer to it is given.
    EXPECT_EQ(error_of([&] { layout.sample<uint16_t>(data, 0, 0, raw_output_t{B}); }), "(no error)");
    // Sample 99 of record 3 is the last valid position, so the upper limits are exclusive. Byte
    // pointers skip the data type check, for packed data here and for an unsupported type in the
    // next line.
    EXPECT_EQ(error_of([&] { layout.sample_ptr<std::byte>(data, 99, 3, raw_output_t{B}); }), "(no error)");
    EXPECT_EQ(error_of([&] { unknown.sample_ptr<std::byte>(data, 0, 0, raw_output_t{A}); }), "(no error)");
}

// Reads sample 0 of a one-output layout of `stored` with reader type number `reader` (0 to 9).
std::string read_as(type stored, int reader) {
    const data_layout_t layout({output(4, 1, stored, raw_output_t{A})}, layout_interleave_t::none, {});
    // Room for four samples of the widest type, 32 bytes, with the alignment that 8-byte readers
    // need.
    alignas(8) uint8_t buffer[64] = {};
    return error_of([&] {
        // The reader is a template argument and has to be known at compile time, so the number
        // selects one of the written-out calls. A number outside 0 to 9 would read nothing and
        // look like a success.
        switch (reader) {
        case 0: layout.sample<uint8_t>(buffer, 0, 0, raw_output_t{A}); break;
        case 1: layout.sample<uint16_t>(buffer, 0, 0, raw_output_t{A}); break;
        case 2: layout.sample<uint32_t>(buffer, 0, 0, raw_output_t{A}); break;
        case 3: layout.sample<uint64_t>(buffer, 0, 0, raw_output_t{A}); break;
        case 4: layout.sample<int8_t>(buffer, 0, 0, raw_output_t{A}); break;
        case 5: layout.sample<int16_t>(buffer, 0, 0, raw_output_t{A}); break;
        case 6: layout.sample<int32_t>(buffer, 0, 0, raw_output_t{A}); break;
        case 7: layout.sample<int64_t>(buffer, 0, 0, raw_output_t{A}); break;
        case 8: layout.sample<float>(buffer, 0, 0, raw_output_t{A}); break;
        case 9: layout.sample<double>(buffer, 0, 0, raw_output_t{A}); break;
        }
    });
}

// Tries every stored type with all ten readers, 110 pairs in all. A reader of the same width but
// other signedness or kind is refused too, such as int32_t or float on U32. The message names the
// type to use and is the same for each wrong reader.
TEST(LayoutAccessChecks, EachTypeAcceptsOnlyItsReaderAndNamesItOtherwise) {
    struct row {
        type stored;
        int reader; // the one reader type that is accepted
        const char* message;
    };
    // U16 and packed U12 share reader 1, since 12-bit samples are handed out as 16-bit unsigned
    // values.
    const row rows[] = {
        {type::u8, 0, "wrong data type. Use unsigned char"},
        {type::u16, 1, "wrong data type. Use unsigned short"},
        {type::u12_packed, 1, "wrong data type. Use unsigned short"},
        {type::u32, 2, "wrong data type. Use unsigned int"},
        {type::u64, 3, "wrong data type. Use unsigned long long int"},
        {type::s8, 4, "wrong data type. Use signed char"},
        {type::s16, 5, "wrong data type. Use signed short"},
        {type::s32, 6, "wrong data type. Use signed int"},
        {type::s64, 7, "wrong data type. Use signed long long int"},
        {type::float32, 8, "wrong data type. Use 32-bit floating point precision"},
        {type::float64, 9, "wrong data type. Use 64-bit floating point precision"},
    };
    for (const auto& r : rows)
        for (int reader = 0; reader < 10; ++reader)
            EXPECT_EQ(read_as(r.stored, reader), reader == r.reader ? "(no error)" : r.message)
                << "type " << int(r.stored) << " read by reader " << reader;
}

// Sample interleave needs outputs of the same shape, while record interleave needs only equal
// record counts. Without interleaving the outputs may differ freely.
TEST(LayoutConstruction, InterleaveAndFooterRules) {
    const auto u16 = [](int32_t samples, int32_t records, int32_t channel) {
        return output(samples, records, type::u16, raw_output_t{channel});
    };
    struct row {
        const char* name;
        std::vector<layout_output_t> outputs;
        layout_interleave_t interleave;
        std::optional<layout_footer_t> footer;
        // A null message means that the layout must build without an error.
        const char* message;
    };
    // These two differ from the plain second output in one property each, so each rejection can
    // only come from that property.
    auto u8_b = u16(100, 4, B);
    u8_b.data_type = type::u8;
    auto header_b = u16(100, 4, B);
    header_b.header_bytes = 16;
    // The footer's first value is the embedding: 12-bit outputs refuse 0 and accept 2, and with no
    // outputs there is nothing to refuse. The oversized record has 2^29 samples of 8 bytes, or
    // 2^32 bytes, which doesn't fit the 32-bit record size.
    const row rows[] = {
        {"same shape, other channels", {u16(100, 4, A), u16(100, 4, B)}, layout_interleave_t::sample, {}, nullptr},
        {"sample interleave, other type",
         {u16(100, 4, A), u8_b},
         layout_interleave_t::sample,
         {},
         "cannot have sample interleaving with multiple different outputs"},
        {"sample interleave, other header",
         {u16(100, 4, A), header_b},
         layout_interleave_t::sample,
         {},
         "cannot have sample interleaving with multiple different outputs"},
        {"sample interleave, other samples",
         {u16(100, 4, A), u16(101, 4, B)},
         layout_interleave_t::sample,
         {},
         "cannot have sample interleaving with multiple different outputs"},
        {"record interleave, other samples", {u16(100, 4, A), u16(50, 4, B)}, layout_interleave_t::record, {}, nullptr},
        {"record interleave, other records",
         {u16(100, 4, A), u16(100, 5, B)},
         layout_interleave_t::record,
         {},
         "cannot have record interleaving if outputs have different number of records"},
        {"no interleave, anything goes", {u16(100, 4, A), u8_b, u16(3, 9, C)}, layout_interleave_t::none, {}, nullptr},
        {"footers without outputs", {}, layout_interleave_t::none, layout_footer_t{0, 16, 0}, nullptr},
        {"12-bit footer, embedding 0",
         {output(100, 4, type::u12_packed, raw_output_t{A})},
         layout_interleave_t::none,
         layout_footer_t{0, 16, 0},
         "12-bit packed data only supports raw buffer footer embedding"},
        {"12-bit footer, embedding 2",
         {output(100, 4, type::u12_packed, raw_output_t{A})},
         layout_interleave_t::none,
         layout_footer_t{2, 16, 0},
         nullptr},
        {"negative samples", {u16(-3, 4, A)}, layout_interleave_t::none, {}, "invalid record size"},
        {"negative records", {u16(3, -4, A)}, layout_interleave_t::none, {}, "invalid record size"},
        {"a record beyond 2^31 bytes",
         {output(1 << 29, 1, type::u64, raw_output_t{A})},
         layout_interleave_t::none,
         {},
         "invalid record size"},
        {"interleave 3 builds", {u16(100, 4, A)}, layout_interleave_t{3}, {}, nullptr},
    };
    for (const auto& r : rows)
        EXPECT_EQ(error_of([&] { data_layout_t(r.outputs, r.interleave, r.footer); }),
                  r.message ? r.message : "(no error)")
            << r.name;
}

// find_output goes from a selector to an output, and output_index from an output to its place in
// the list by comparing values, so an equal copy made outside the layout is found as well.
TEST(LayoutLookup, OutputsAreFoundByTheirSelectorAndComparedWithoutTheirRawCount) {
    auto a = output(100, 4, type::u16, raw_output_t{A});
    auto a_fft = output(100, 4, type::u16, fft_output_t{A});
    auto gpu = output(100, 4, type::float32, gpu_output_t{A, 1});
    auto pair = output(100, 4, type::float32, gpu_pair_output_t{1, 2, 1});
    const data_layout_t layout({a, a_fft, gpu, pair}, layout_interleave_t::none, {});
    EXPECT_EQ(layout.output_index(layout.find_output(fft_output_t{A})), 1u);
    EXPECT_EQ(layout.output_index(layout.find_output(gpu_output_t{A, 1})), 2u);
    EXPECT_EQ(layout.output_index(layout.find_output(gpu_pair_output_t{1, 2, 1})), 3u);
    // All fields of a selector must match, and so must their order: the pair 1, 2 is not the pair
    // 2, 1.
    EXPECT_EQ(error_of([&] { layout.find_output(gpu_output_t{A, 2}); }), "selected output not in layout");
    EXPECT_EQ(error_of([&] { layout.find_output(gpu_pair_output_t{2, 1, 1}); }), "selected output not in layout");

    // The raw count and the cached size don't take part in the comparison, so even a cached size
    // that is plainly different leaves the copy equal and still found at index 0.
    auto other_raw = a;
    other_raw.raw_samples = 7;
    other_raw.bytes_per_record_cache = 3;
    EXPECT_EQ(other_raw, a);
    EXPECT_EQ(layout.output_index(other_raw), 0u);
    auto with_footer = a;
    with_footer.footer_bytes = 0;
    EXPECT_NE(with_footer, a) << "an absent footer differs from a footer of 0 bytes";
    EXPECT_EQ(error_of([&] { layout.output_index(with_footer); }), "selected output not in layout");
    EXPECT_NE(output_selector_t{raw_output_t{A}}, output_selector_t{fft_output_t{A}});
}

} // namespace
