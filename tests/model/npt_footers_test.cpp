// NPT footers: placed in buffers by a writer of the test's own (which knows how boards lay out
// records and footers, not the code under test), found through the layout and decoded back.
#include "model/npt_footers.h"
#include "model/output_layouts.h"
#include "tests/model/datapath_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

using datapath_test::error_of;
using qvx::channel_t;
using type = layout_data_type_t;
using raw_footer = std::array<uint8_t, 16>;

// Casts a plain number to a board type, so that the tests can pick boards by numeric value.
qvx::board_type_t kind(int n) {
    return qvx::board_type_t(n);
}

// Encodes a footer as the boards write it (little-endian): byte 0 bit 0 the AUX input, bytes 0-1
// the analog value above the low nibble (format 1), bytes 2-7 the 48-bit timestamp, 8-11 the
// record number, 12-14 the 24-bit frame count, 15 the format.
raw_footer encode(uint64_t timestamp, uint32_t record, uint32_t frame, bool aux, uint8_t format, uint16_t analog = 0) {
    // Starts from sixteen zero bytes, so a field that is not written reads as zero. The shifts
    // below put the low byte first whatever the byte order of the host.
    raw_footer raw{};
    // The analog value shares its word with the AUX bit, so its low nibble is dropped: 0xABCD with
    // AUX set in format 1 gives 0xABC1, stored as C1 AB. For another format the analog argument is
    // ignored.
    const uint16_t word = static_cast<uint16_t>((format == 1 ? analog & 0xFFF0 : 0) | (aux ? 1 : 0));
    raw[0] = uint8_t(word), raw[1] = uint8_t(word >> 8);
    // Only the low 48 bits survive: 0x000100020003 is stored as 03 00 02 00 01 00.
    for (int i = 0; i < 6; ++i)
        raw[2 + i] = uint8_t(timestamp >> (8 * i));
    for (int i = 0; i < 4; ++i)
        raw[8 + i] = uint8_t(record >> (8 * i));
    // Bits above the 24th are cut off, which keeps the frame count out of byte 15, the format
    // byte.
    for (int i = 0; i < 3; ++i)
        raw[12 + i] = uint8_t(frame >> (8 * i));
    raw[15] = format;
    return raw;
}

// The values a test writes and later expects back. The analog value is kept as drawn, all 16 bits,
// so a comparison has to mask its low nibble first.
struct footer_fields {
    uint64_t timestamp;
    uint32_t record;
    uint32_t frame;
    bool aux;
    uint16_t analog;
};

// Draws n footers from a fixed seed, so every run sees the same ones. Timestamp and frame count
// are masked to 48 and 24 bits, the widths that encode stores; otherwise the exact comparisons
// after decoding would fail.
std::vector<footer_fields> random_fields(size_t n, uint32_t seed) {
    std::mt19937_64 random(seed);
    std::vector<footer_fields> fields;
    for (size_t k = 0; k < n; ++k)
        fields.push_back({random() & 0xFFFF'FFFF'FFFF, uint32_t(random()), uint32_t(random() & 0xFFFFFF),
                          (random() & 1) != 0, uint16_t(random())});
    return fields;
}

// Compares the fields of format 0 record by record; the analog value has no place there. The size
// assertion keeps the loop from indexing past the end, but it leaves only this helper: the calling
// test goes on.
void expect_decoded(const std::vector<qvx_footer_type_0>& decoded, const std::vector<footer_fields>& fields,
                    const char* name) {
    ASSERT_EQ(decoded.size(), fields.size()) << name;
    for (size_t k = 0; k < fields.size(); ++k) {
        EXPECT_EQ(decoded[k].trigger_timestamp, fields[k].timestamp) << name << " record " << k;
        EXPECT_EQ(decoded[k].record_number, fields[k].record) << name << " record " << k;
        EXPECT_EQ(decoded[k].frame_count, fields[k].frame) << name << " record " << k;
        EXPECT_EQ(decoded[k].aux_in_state, fields[k].aux) << name << " record " << k;
    }
}

// Byte offset of 16-bit sample i of channel j's record r in a buffer of g channels and e records
// of S samples each, from the definition of each interleaving.
size_t sample_offset(layout_interleave_t interleave, size_t g, size_t e, size_t S, size_t j, size_t r, size_t i) {
    // With g = 2, e = 4, S = 1024, channel 1, record 2 and sample 1020, the results are 12274 for
    // sample, 12280 for record and 14328 for none. Offsets count from the start of one buffer; a
    // caller with several buffers adds the start itself.
    switch (interleave) {
    case layout_interleave_t::sample: return (r * S * g + i * g + j) * 2; // samples alternate
    case layout_interleave_t::record: return ((r * g + j) * S + i) * 2;   // records alternate
    default: return ((j * e + r) * S + i) * 2;                            // channel after channel
    }
}

TEST(NptFooters, SplitOverTwoU16ChannelsUnderEveryInterleave) {
    // 1024 samples a record of which the last 4 of each channel carry its half of the footer:
    // channel A bytes 0-7, channel B bytes 8-15, as 16-bit words.
    constexpr size_t S = 1024, e = 4, g = 2;
    const auto base = sqvx::td_layout({channel_t::A, channel_t::B}, S, e, qvx::adma_mode_t::npt, kind(14), {0x10000},
                                      qvx::pack_mode_t::pack_default);
    // The writer below relies on these values: 16 footer bytes over two channels are 8 bytes, or
    // four 16-bit samples, each, which leaves 1020 of the 1024 samples for data.
    ASSERT_EQ(base.footer, (layout_footer_t{0, 16, 0}));
    ASSERT_EQ(base.outputs[0].samples_per_record, 1020);
    for (const auto interleave :
         {layout_interleave_t::sample, layout_interleave_t::record, layout_interleave_t::none}) {
        // Outputs and footer stay the same and only the interleave changes, so a failure in one
        // round points at the address computation for that order.
        const data_layout_t layout(base.outputs, interleave, base.footer);
        // Two buffers' worth, so that footers of the second buffer are found too.
        std::vector<uint8_t> buffer(2 * g * e * S * 2, 0xEE);
        const auto fields = random_fields(2 * e, 7);
        for (size_t k = 0; k < fields.size(); ++k) {
            const auto raw = encode(fields[k].timestamp, fields[k].record, fields[k].frame, fields[k].aux, 0);
            // Splits the running record number into buffer and record within it: k = 5 with e = 4
            // gives q = 1 and r = 1, and buffer 1 starts at byte 16384.
            const size_t q = k / e, r = k % e, buffer_start = q * g * e * S * 2;
            // Copies word by word because the samples of one channel are not adjacent under sample
            // interleave. Channel 1, word 1 takes footer bytes 10 and 11.
            for (size_t j = 0; j < g; ++j)
                for (size_t w = 0; w < 4; ++w)
                    std::memcpy(&buffer[buffer_start + sample_offset(interleave, g, e, S, j, r, S - 4 + w)],
                                &raw[j * 8 + w * 2], 2);
        }
        // The size of this vector tells the extraction how many footers to fetch, here those of
        // both buffers.
        std::vector<qvx_footer_type_0> decoded(fields.size());
        sqvx::extract_footers<qvx_footer_type_0>(buffer, layout, decoded);
        expect_decoded(decoded, fields,
                       interleave == layout_interleave_t::sample   ? "sample"
                       : interleave == layout_interleave_t::record ? "record"
                                                                   : "none");
    }
}

TEST(NptFooters, SampleInterleavedPiecesOfOneChannelAreFourBytesApart) {
    const auto base = sqvx::td_layout({channel_t::A, channel_t::B}, 1024, 4, qvx::adma_mode_t::npt, kind(14), {0x10000},
                                      qvx::pack_mode_t::pack_default);
    const data_layout_t layout(base.outputs, layout_interleave_t::sample, base.footer);
    // Asks for two records and checks the second, so that the step from one record group to the
    // next counts too.
    const auto locations = sqvx::footer_locations(layout, 2);
    ASSERT_EQ(locations.size(), 2u);
    ASSERT_EQ(locations[1].size(), 8u);
    // Bytes in one record group: 2 channels of 1024 samples of 2 bytes, 4096 in all.
    const uint64_t group = 2 * 1024 * 2;
    for (size_t p = 0; p < 8; ++p) {
        // Pieces come in footer byte order, the four words of the first channel before those of
        // the second. Piece 5 is channel 1, word 1, at 4096 + 1021 * 4 + 2 = 8182; piece 7 ends at
        // 8192, exactly the end of the group.
        const uint64_t channel = p / 4, word = p % 4;
        EXPECT_EQ(locations[1][p], (sqvx::footer_piece_t{group + (1020 + word) * 4 + channel * 2, 2})) << p;
    }
}

TEST(NptFooters, EmbeddedWholeAtTheEndOfEachRecordGroup) {
    // Two channels of R bytes in record interleave: footer k is the last 16 bytes of group k mod e.
    constexpr int32_t e = 3;
    const layout_output_t a = sqvx::output_with_footer(512, e, type::u16, raw_output_t{1}, 16);
    const layout_output_t b = sqvx::output_with_footer(512, e, type::u16, raw_output_t{2}, 16);
    const data_layout_t layout({a, b}, layout_interleave_t::record, layout_footer_t{2, 16, 0});
    const size_t R = 1024;
    // 512 samples of 2 bytes already make 1024, so the 16 footer bytes lie inside the record and
    // are not added to it. The offsets below depend on that.
    ASSERT_EQ(size_t(a.bytes_per_record()), R);
    // The filler is not zero, so a read from the wrong place finds 0x5A as the format byte and is
    // refused, where zeros would pass for format 0.
    std::vector<uint8_t> buffer(2 * R * e, 0x5A);
    const auto fields = random_fields(e, 8);
    for (size_t k = 0; k < fields.size(); ++k) {
        const auto raw = encode(fields[k].timestamp, fields[k].record, fields[k].frame, fields[k].aux, 0);
        // Footer 0 goes to byte 2032 and footer 1 to 4080, each ending where its group of 2048
        // bytes ends.
        std::memcpy(&buffer[(k % e + 1) * 2 * R - 16], raw.data(), 16);
    }
    std::vector<qvx_footer_type_0> decoded(e);
    sqvx::extract_footers<qvx_footer_type_0>(buffer, layout, decoded);
    expect_decoded(decoded, fields, "embedded");
}

TEST(NptFooters, WholeFootersOfFormat1EndEachRecord) {
    constexpr size_t S = 256, e = 2;
    const auto layout = sqvx::td_layout({channel_t::A, channel_t::B}, S, e, qvx::adma_mode_t::npt, kind(35), {0x10000},
                                        qvx::pack_mode_t::pack_default);
    ASSERT_EQ(layout.footer, (layout_footer_t{1, 16, 1}));
    ASSERT_EQ(layout.interleave, layout_interleave_t::none);
    std::vector<uint8_t> buffer(2 * e * S * 2, 0);
    const auto fields = random_fields(e, 9);
    // A whole footer takes 8 samples, hence S - 8: for record 1 it starts at byte 1008 and ends at
    // 1024, the end of the first channel's data. Nothing is written for the second channel.
    for (size_t r = 0; r < e; ++r) {
        const auto raw =
            encode(fields[r].timestamp, fields[r].record, fields[r].frame, fields[r].aux, 1, fields[r].analog);
        // The first channel's record ends with the whole footer.
        std::memcpy(&buffer[sample_offset(layout_interleave_t::none, 2, e, S, 0, r, S - 8)], raw.data(), 16);
    }
    std::vector<qvx_footer_type_1> decoded(e);
    sqvx::extract_footers<qvx_footer_type_1>(buffer, layout, decoded);
    for (size_t r = 0; r < e; ++r) {
        EXPECT_EQ(decoded[r].trigger_timestamp, fields[r].timestamp);
        EXPECT_EQ(decoded[r].record_number, fields[r].record);
        EXPECT_EQ(decoded[r].frame_count, fields[r].frame);
        EXPECT_EQ(decoded[r].aux_in_state, fields[r].aux);
        // The low nibble of that word is not part of the analog value, and its lowest bit holds
        // the AUX state, so the random value is masked before comparing.
        EXPECT_EQ(decoded[r].analog_value, fields[r].analog & 0xFFF0);
    }
}

TEST(NptFooters, OnBoardFftFootersOf128BytesEndTheRecordSlot) {
    // U32 FFT outputs of 256 samples with a 128-byte footer each, record interleave; the NPT
    // footer is the first 16 bytes of the last 128 bytes of every record group, the rest of the
    // board's footer is other data.
    constexpr size_t e = 4, fft = 256 * 4 + 128;
    for (const bool raw_plus_fft : {false, true}) {
        const auto layout =
            sqvx::fpga_fft_layout({channel_t::A, channel_t::B}, 256, e, 0x0, kind(56),
                                  raw_plus_fft ? sqvx::option_set_t{0x1000} : sqvx::option_set_t{}, 512, true);
        ASSERT_EQ(layout.footer, (layout_footer_t{2, 128, 0}));
        // Each channel's FFT slot is 1152 bytes, so a group is 2304 bytes, or 4352 when 1024 bytes
        // of raw data per channel come with it.
        const size_t group = 2 * (fft + (raw_plus_fft ? 512 * 2 : 0));
        ASSERT_EQ(layout.buffer_bytes(), group * e);
        std::vector<uint8_t> buffer(layout.buffer_bytes(), 0x77);
        const auto fields = random_fields(e, 10);
        for (size_t r = 0; r < e; ++r) {
            const auto raw = encode(fields[r].timestamp, fields[r].record, fields[r].frame, fields[r].aux, 0);
            // Steps back 128 bytes, not 16, from the end of the group: without raw data, footer 0
            // starts at 2176. The 112 bytes after it keep the filler.
            std::memcpy(&buffer[(r + 1) * group - 128], raw.data(), 16);
        }
        std::vector<qvx_footer_type_0> decoded(e);
        sqvx::extract_footers<qvx_footer_type_0>(buffer, layout, decoded);
        expect_decoded(decoded, fields, raw_plus_fft ? "raw plus FFT" : "FFT");
    }
}

TEST(NptFooters, GpuBuffersCarryTheirFootersInTheRawRecords) {
    constexpr size_t S = 512, e = 2;
    const auto layout = sqvx::gpu_layout({channel_t::A, channel_t::B}, 256, e, kind(14), {0x400, 0x8}, {},
                                         qvx::pack_mode_t::pack_default, {0x10000}, S);
    std::vector<uint8_t> buffer(layout.buffer_bytes(), 0);
    const auto fields = random_fields(e, 11);
    // The raw records are addressed from byte 0 of the buffer, channel after channel, so this
    // holds only while the layout puts them ahead of the GPU's other outputs. Samples of a record
    // are adjacent here, so each 8-byte half goes in with one copy; channel 1, record 1 has its
    // half at byte 4088.
    for (size_t r = 0; r < e; ++r) {
        const auto raw = encode(fields[r].timestamp, fields[r].record, fields[r].frame, fields[r].aux, 0);
        for (size_t j = 0; j < 2; ++j)
            std::memcpy(&buffer[sample_offset(layout_interleave_t::none, 2, e, S, j, r, S - 4)], &raw[j * 8], 8);
    }
    std::vector<qvx_footer_type_0> decoded(e);
    sqvx::extract_footers<qvx_footer_type_0>(buffer, layout, decoded);
    expect_decoded(decoded, fields, "GPU");

    const auto without_raw =
        sqvx::gpu_layout({channel_t::A}, 256, e, kind(14), {0x8}, {}, qvx::pack_mode_t::pack_default, {0x10000}, {});
    EXPECT_EQ(error_of([&] { sqvx::footer_locations(without_raw, 1); }),
              "Cannot extract footers, Time Domain data not present in buffer");
    // Works on a copy and clears the footer size of one output only: a single output without it is
    // enough for the refusal.
    auto no_footer_bytes = layout;
    no_footer_bytes.outputs[1].footer_bytes.reset();
    EXPECT_EQ(error_of([&] { sqvx::footer_locations(no_footer_bytes, 1); }),
              "Cannot extract footers, Time Domain data does not contain footers");
}

TEST(NptFooters, FieldsDecodeAtTheirLimitsAndTheFormatByteIsChecked) {
    // With every bit of the counters set, a field read too narrow loses bits, and a timestamp or
    // frame count read too wide picks up bits of its neighbour.
    const raw_footer full = encode(0xFFFF'FFFF'FFFF, 0xFFFFFFFF, 0xFFFFFF, true, 1, 0xABCD);
    const auto one = sqvx::decode_footer_1(full);
    EXPECT_EQ(one.trigger_timestamp, 0xFFFF'FFFF'FFFFu);
    EXPECT_EQ(one.record_number, 0xFFFFFFFFu);
    EXPECT_EQ(one.frame_count, 0xFFFFFFu);
    EXPECT_TRUE(one.aux_in_state);
    EXPECT_EQ(one.analog_value, 0xABC0);
    // Different small numbers in the parts of each field show up swapped bytes or words, which the
    // all-ones footer cannot.
    const raw_footer split = encode(0x0001'0002'0003, 0x0004'0005, 0x060007, false, 0);
    const auto zero = sqvx::decode_footer_0(split);
    EXPECT_EQ(zero.trigger_timestamp, 0x0001'0002'0003u);
    EXPECT_EQ(zero.record_number, 0x00040005u);
    EXPECT_EQ(zero.frame_count, 0x060007u);
    EXPECT_FALSE(zero.aux_in_state);
    EXPECT_EQ(error_of([&] { sqvx::decode_footer_0(full); }), "Error: Footer type 1 is not the value expected");
    EXPECT_EQ(error_of([&] { sqvx::decode_footer_1(split); }), "Error: Footer type 0 is not the value expected");
    // Only the format byte differs from a footer that decodes, so the error can come from nothing
    // else.
    raw_footer odd = split;
    odd[15] = 200;
    EXPECT_EQ(error_of([&] { sqvx::decode_footer_0(odd); }), "Error: Footer type 200 is not the value expected");
}

TEST(NptFooters, AFooterOfTheOtherFormatStopsTheExtractionThere) {
    const auto a = sqvx::output_with_footer(512, 3, type::u16, raw_output_t{1}, 16);
    const data_layout_t layout({a}, layout_interleave_t::none, layout_footer_t{2, 16, 0});
    std::vector<uint8_t> buffer(3 * 1024, 0);
    // The wrong format sits in the middle, so the test sees both what was decoded before the
    // failure and what was never reached.
    const raw_footer formats[] = {encode(1, 1, 1, false, 0), encode(2, 2, 2, false, 1), encode(3, 3, 3, false, 0)};
    for (size_t r = 0; r < 3; ++r)
        std::memcpy(&buffer[(r + 1) * 1024 - 16], formats[r].data(), 16);
    // The 99s mark entries that the extraction has not written. After the error, entry 0 holds its
    // decoded footer, so results stored before a failure are kept, not rolled back.
    std::vector<qvx_footer_type_0> decoded(3, qvx_footer_type_0{99, 99, 99, true});
    EXPECT_EQ(error_of([&] { sqvx::extract_footers<qvx_footer_type_0>(buffer, layout, decoded); }),
              "Error: Footer type 1 is not the value expected");
    EXPECT_EQ(decoded[0].record_number, 1u);
    EXPECT_EQ(decoded[1], (qvx_footer_type_0{99, 99, 99, true})) << "the failing record is left alone";
    EXPECT_EQ(decoded[2], (qvx_footer_type_0{99, 99, 99, true}));
}

TEST(NptFooters, LayoutsAndBuffersThatCannotHoldTheFootersAreRefused) {
    // Builds the same layout for different record counts and channel sets, including the zero
    // records used below.
    const auto td = [](int32_t records, const sqvx::channel_set_t& channels) {
        return sqvx::td_layout(channels, 1024, uint32_t(records), qvx::adma_mode_t::npt, kind(14), {0x10000},
                               qvx::pack_mode_t::pack_default);
    };
    const auto two = td(4, {channel_t::A, channel_t::B});
    std::vector<uint8_t> buffer(two.buffer_bytes(), 0);
    std::vector<qvx_footer_type_0> one_footer(1), five_footers(5), none;

    const data_layout_t no_footers(two.outputs, two.interleave, {});
    EXPECT_EQ(error_of([&] { sqvx::footer_locations(no_footers, 1); }), "data layout does not contain footers");
    const data_layout_t no_outputs({}, layout_interleave_t::none, layout_footer_t{0, 16, 0});
    EXPECT_EQ(error_of([&] { sqvx::footer_locations(no_outputs, 1); }), "Error: record size is 0");
    EXPECT_EQ(error_of([&] { sqvx::footer_locations(td(0, {channel_t::A}), 1); }), "Error: records per buffer is 0");
    // Casts a number that the layout code does not support, to reach the error branch for the
    // interleave.
    const data_layout_t odd_interleave(two.outputs, layout_interleave_t{3}, two.footer);
    EXPECT_EQ(error_of([&] { sqvx::footer_locations(odd_interleave, 1); }), "Error: unsupported interleave 3");
    // 16 bytes of 16-bit words cannot be shared evenly by three channels: refused, not read short.
    EXPECT_EQ(error_of([&] {
                  sqvx::footer_locations(td(4, {channel_t::A, channel_t::B, channel_t::C}), 1);
              }),
              "Error: a footer of 16 bytes cannot be split over 3 channels");

    EXPECT_EQ(error_of([&] { sqvx::extract_footers<qvx_footer_type_0>({}, two, one_footer); }),
              "Error: data buffer size is 0");
    EXPECT_EQ(error_of([&] { sqvx::extract_footers<qvx_footer_type_0>({}, two, none); }),
              "Error: data buffer size is 0")
        << "no footers asked, but the buffer checks still apply";
    EXPECT_EQ(error_of([&] { sqvx::extract_footers<qvx_footer_type_0>(buffer, two, none); }), "(no error)");
    // The buffer holds four records, so the fifth footer, index 4, would lie in a second buffer
    // that is not there.
    EXPECT_EQ(error_of([&] { sqvx::extract_footers<qvx_footer_type_0>(buffer, two, five_footers); }),
              "Error: footer of record 4 lies outside the data buffer");
    // One missing byte cuts the footer of record 3, which ends at the last byte of the buffer.
    // Only four footers are requested, so record 4 cannot be the cause of the error.
    const std::span<const uint8_t> short_buffer(buffer.data(), buffer.size() - 1);
    EXPECT_EQ(error_of([&] {
                  sqvx::extract_footers<qvx_footer_type_0>(short_buffer, two, std::span(five_footers).first(4));
              }),
              "Error: footer of record 3 lies outside the data buffer");
}

TEST(NptFooters, FooterRecordsCrossThreadsByName) {
    // Must come before the lookups: QMetaType::fromName finds a custom type only after it has been
    // registered, and queued signals between threads need the registered types to copy their
    // arguments.
    register_footer_metatypes();
    for (const char* name : {"qvx_footer_type_0", "qvx_footer_type_1", "std::vector<qvx_footer_type_0>",
                             "std::vector<qvx_footer_type_1>", "npt_footers_t"})
        EXPECT_TRUE(QMetaType::fromName(name).isValid()) << name;
}

} // namespace
