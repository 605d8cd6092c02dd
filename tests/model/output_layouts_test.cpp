// The layout builders of the three acquisition modes, the footer facts by board kind, the
// queries on finished layouts, and the acquisition-configuration layer's exception.
#include "model/output_layouts.h"

#include "board/capabilities.h"
#include "tests/support/emulated_boards.h"

#include "tests/model/datapath_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace output_layouts_test {

namespace {

using datapath_test::error_of;

using qvx::channel_t;
using type = layout_data_type_t;
using sqvx::channel_set_t;
using sqvx::option_set_t;
constexpr auto traditional = qvx::adma_mode_t::traditional;
constexpr auto continuous = qvx::adma_mode_t::continuous;
constexpr auto npt = qvx::adma_mode_t::npt;
constexpr auto pack_default = qvx::pack_mode_t::pack_default;
constexpr auto pack_8 = qvx::pack_mode_t::pack_8_bits;
constexpr auto pack_12 = qvx::pack_mode_t::pack_12_bits;
// Channels act as single bits in the selectors of the expected outputs: A is 1, B is 2 and C is 4,
// so the third channel of ABC shows up as 4 and not as 3.
const channel_set_t AB{channel_t::A, channel_t::B};
const channel_set_t ABC{channel_t::A, channel_t::B, channel_t::C};

// Casts the number without checking it, so the tests can also name kinds that the tables do not
// know, such as 0, 99 or 1000.
qvx::board_type_t kind(int n) {
    return qvx::board_type_t(n);
}

// Board kinds picked for their facts: 14 has 12-bit samples (two bytes), generation 1 and
// footers split over the channels; 13 has 8-bit samples; 56 is of generation 2 with raw buffer
// footer embedding; 35 has whole footers of format 1; 49 doubles its GPU records.
const auto two_byte_kind = kind(14);
const auto one_byte_kind = kind(13);
const auto generation_2_kind = kind(56);

// What one output is expected to be.
struct expected_output {
    // Counted in samples of data_type, with the room taken by an embedded footer already
    // subtracted: 1024 requested 16-bit samples with an 8-byte footer leave 1020.
    int32_t samples;
    int32_t records;
    type data_type;
    output_selector_t selector;
    // Left empty, this and the footer field are still compared, so an output that unexpectedly
    // carries a header or footer fails the row.
    std::optional<int32_t> header = {};
    std::optional<int32_t> footer = {};
    std::optional<int32_t> raw_samples = {}; // when it differs from samples
};

// Compares position by position, so the order of the outputs is part of what each table fixes. The
// name and index go into every field's message because many rows share these lines.
void expect_outputs(const data_layout_t& layout, const std::vector<expected_output>& expected, const char* name) {
    // The fatal check keeps the loop from indexing past the shorter list. It returns from this
    // helper only; the calling test goes on with its remaining checks and rows.
    ASSERT_EQ(layout.outputs.size(), expected.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& o = layout.outputs[i];
        const auto& e = expected[i];
        EXPECT_EQ(o.samples_per_record, e.samples) << name << " output " << i;
        EXPECT_EQ(o.records, e.records) << name << " output " << i;
        EXPECT_EQ(o.data_type, e.data_type) << name << " output " << i;
        EXPECT_EQ(o.selector, e.selector) << name << " output " << i;
        EXPECT_EQ(o.header_bytes, e.header) << name << " output " << i;
        EXPECT_EQ(o.footer_bytes, e.footer) << name << " output " << i;
        // Without a value of its own the raw count must equal samples_per_record. The two part
        // only where samples are delivered in another size than they were packed in, as in the GPU
        // rows.
        EXPECT_EQ(o.raw_samples, e.raw_samples.value_or(e.samples)) << name << " output " << i;
    }
}

TEST(TimeDomainLayout, OutputsInterleaveAndFootersFollowTheSettings) {
    // The inputs come first, then the expected results; record length and count are not columns,
    // since every row uses 1024 samples and 10 records.
    struct row {
        const char* name;
        channel_set_t channels;
        qvx::adma_mode_t mode;
        qvx::board_type_t kind;
        option_set_t options;
        qvx::pack_mode_t pack;
        std::vector<expected_output> outputs;
        layout_interleave_t interleave;
        std::optional<layout_footer_t> footer;
    };
    const raw_output_t a{1}, b{2}, c{4};
    // A 16-byte footer split over two channels costs each 8 bytes, or 4 samples of 16 bits: 1024 -
    // 4 = 1020. Over three channels the share is 16 / 3 = 5 bytes, which touches 3 samples, so
    // 1021 remain. A whole footer costs 8 samples of 16 bits (1016), or 128 / 12 rounded up to 11
    // packed samples (1013). In layout_footer_t the values are embedding, size in bytes and
    // format. For interleaving, the parallel DMA flag 0x20000 wins over both FIFO-only streaming
    // (0x800) and generation 2, which otherwise give sample interleave.
    const row rows[] = {
        {"traditional, two channels",
         AB,
         traditional,
         two_byte_kind,
         {},
         pack_default,
         {{1024, 10, type::u16, a}, {1024, 10, type::u16, b}},
         layout_interleave_t::record,
         {}},
        {"continuous",
         AB,
         continuous,
         two_byte_kind,
         {},
         pack_default,
         {{1024, 10, type::u16, a}, {1024, 10, type::u16, b}},
         layout_interleave_t::none,
         {}},
        {"one-byte kind",
         AB,
         continuous,
         one_byte_kind,
         {},
         pack_default,
         {{1024, 10, type::u8, a}, {1024, 10, type::u8, b}},
         layout_interleave_t::none,
         {}},
        {"8-bit packing",
         {channel_t::A},
         continuous,
         two_byte_kind,
         {},
         pack_8,
         {{1024, 10, type::u8, a}},
         layout_interleave_t::none,
         {}},
        {"headers",
         AB,
         traditional,
         two_byte_kind,
         {0x8},
         pack_default,
         {{1024, 10, type::u16, a, 16}, {1024, 10, type::u16, b, 16}},
         layout_interleave_t::record,
         {}},
        {"NPT footers split over two channels",
         AB,
         npt,
         two_byte_kind,
         {0x10000},
         pack_default,
         {{1020, 10, type::u16, a, {}, 8}, {1020, 10, type::u16, b, {}, 8}},
         layout_interleave_t::none,
         layout_footer_t{0, 16, 0}},
        {"NPT footers split over three channels",
         ABC,
         npt,
         two_byte_kind,
         {0x10000},
         pack_default,
         {{1021, 10, type::u16, a, {}, 5}, {1021, 10, type::u16, b, {}, 5}, {1021, 10, type::u16, c, {}, 5}},
         layout_interleave_t::none,
         layout_footer_t{0, 16, 0}},
        {"12-bit footers are embedded whole",
         AB,
         npt,
         two_byte_kind,
         {0x10000},
         pack_12,
         {{1013, 10, type::u12_packed, a, {}, 16}, {1013, 10, type::u12_packed, b, {}, 16}},
         layout_interleave_t::none,
         layout_footer_t{2, 16, 0}},
        {"whole footers of format 1",
         AB,
         npt,
         kind(35),
         {0x10000},
         pack_default,
         {{1016, 10, type::u16, a, {}, 16}, {1016, 10, type::u16, b, {}, 16}},
         layout_interleave_t::none,
         layout_footer_t{1, 16, 1}},
        {"FIFO-only footers of format 1",
         AB,
         npt,
         kind(35),
         {0x10000, 0x800},
         pack_default,
         {{1016, 10, type::u16, a, {}, 16}, {1016, 10, type::u16, b, {}, 16}},
         layout_interleave_t::sample,
         layout_footer_t{2, 16, 1}},
        {"FIFO-only streaming interleaves samples",
         AB,
         traditional,
         two_byte_kind,
         {0x800},
         pack_default,
         {{1024, 10, type::u16, a}, {1024, 10, type::u16, b}},
         layout_interleave_t::sample,
         {}},
        {"generation 2 interleaves samples",
         AB,
         traditional,
         generation_2_kind,
         {},
         pack_default,
         {{1024, 10, type::u16, a}, {1024, 10, type::u16, b}},
         layout_interleave_t::sample,
         {}},
        {"parallel DMA even on generation 2",
         AB,
         traditional,
         generation_2_kind,
         {0x20000, 0x800},
         pack_default,
         {{1024, 10, type::u16, a}, {1024, 10, type::u16, b}},
         layout_interleave_t::none,
         {}},
        {"the sample-interleave flag is not tested",
         AB,
         traditional,
         two_byte_kind,
         {0x1000},
         pack_default,
         {{1024, 10, type::u16, a}, {1024, 10, type::u16, b}},
         layout_interleave_t::record,
         {}},
    };
    for (const auto& r : rows) {
        // The mode and the option flags are passed separately, so a row can combine them freely;
        // combinations that do not fit together belong in the next test.
        const auto layout = sqvx::td_layout(r.channels, 1024, 10, r.mode, r.kind, r.options, r.pack);
        expect_outputs(layout, r.outputs, r.name);
        EXPECT_EQ(layout.interleave, r.interleave) << r.name;
        EXPECT_EQ(layout.footer, r.footer) << r.name;
    }
}

// Each row breaks a single rule and is otherwise acceptable, so the text shows which check refused
// it.
TEST(TimeDomainLayout, BrokenRulesAreRefusedWithTheirText) {
    struct row {
        const char* name;
        channel_set_t channels;
        qvx::adma_mode_t mode;
        option_set_t options;
        qvx::pack_mode_t pack;
        const char* message;
    };
    // The row without channels asks for footers on purpose: the split shares 16 bytes among the
    // selected channels, which has no answer for none. The cast to pack mode 3 gives a value
    // outside the modes that the builder accepts.
    const row rows[] = {
        {"headers outside traditional mode",
         AB,
         continuous,
         {0x8},
         pack_default,
         "record headers can only be present in traditional autoDMA acquisitions"},
        {"footers outside NPT mode",
         AB,
         traditional,
         {0x10000},
         pack_default,
         "record footers can only be present in npt autoDMA acquisitions"},
        {"12-bit with headers",
         AB,
         traditional,
         {0x8},
         pack_12,
         "Record headers are not supported with 12-bit data packing"},
        {"unknown pack mode", AB, traditional, {}, qvx::pack_mode_t(3), "invalid pack mode"},
        {"no channel", {}, npt, {0x10000}, pack_default, "no channel selected"},
    };
    // The whole text is compared, so rewording a message in the builder means changing the row
    // here too.
    for (const auto& r : rows)
        EXPECT_EQ(error_of([&] { sqvx::td_layout(r.channels, 1024, 10, r.mode, two_byte_kind, r.options, r.pack); }),
                  r.message)
            << r.name;
}

// Ties two separate tables together: the capability check that offers footers and the facts the
// builder needs to describe them. A kind added to the first but not to the second would be offered
// a setting that then throws when the layout is built.
TEST(TimeDomainLayout, EveryKindThatOffersFootersCanStartWithThem) {
    // Support can depend on the FPGA version, so each kind is tried from 0.0 up to 99.0 with steps
    // between, to reach kinds that offer footers only from some version on.
    const qvx::version_t versions[] = {{0, 0}, {5, 0}, {18, 0}, {21, 1}, {25, 3}, {43, 12}, {99, 0}};
    // Counts pairs of kind and version, not kinds: one kind that offers footers at all seven
    // versions adds 7.
    int offered = 0;
    for (int n = 1; n <= 61; ++n)
        for (const auto version : versions) {
            if (!qvu::supports_npt_footers(kind(n), version))
                continue;
            ++offered;
            // Default packing and 12-bit packing can lead to different embeddings, as kind 14
            // shows with 0 and 2, so both must build.
            for (const auto pack : {pack_default, pack_12})
                EXPECT_EQ(error_of([&] { sqvx::td_layout(AB, 1024, 4, npt, kind(n), {0x10000}, pack); }), "(no error)")
                    << "kind " << n << " at FPGA " << version.major << "." << version.minor;
        }
    // Without this floor the test would pass with nothing checked if the capability query refused
    // every pair.
    EXPECT_GT(offered, 40);
}

TEST(FpgaFftLayout, RawPlusFftAndFootersPerChannel) {
    // Here flag 0x1000 asks for raw data beside the FFT, although the same number is the
    // sample-interleave flag in the time-domain options. The 1024 is the raw record length, which
    // is separate from the 512 FFT samples.
    const auto layout = sqvx::fpga_fft_layout(AB, 512, 8, 0x0, two_byte_kind, {0x1000}, 1024, true);
    // The raw and FFT outputs alternate channel by channel. The 64-byte footer belongs to the FFT
    // outputs alone and is added after their samples, so 512 stays 512 and the raw records stay at
    // 1024.
    expect_outputs(layout,
                   {{1024, 8, type::s16, raw_output_t{1}},
                    {512, 8, type::u32, fft_output_t{1}, {}, 64},
                    {1024, 8, type::s16, raw_output_t{2}},
                    {512, 8, type::u32, fft_output_t{2}, {}, 64}},
                   "raw plus FFT with footers");
    EXPECT_EQ(layout.interleave, layout_interleave_t::record);
    EXPECT_EQ(layout.footer, (layout_footer_t{2, 64, 0}));

    // With no raw output wanted, the raw record length may stay empty. Channel B alone gives
    // selector 2, so the selector follows the channel and not the position in the list.
    const auto plain = sqvx::fpga_fft_layout({channel_t::B}, 256, 4, 0xa, kind(56), {}, {}, false);
    expect_outputs(plain, {{256, 4, type::float32, fft_output_t{2}}}, "FFT only");
    EXPECT_EQ(plain.footer, std::nullopt);
    const auto footers_56 = sqvx::fpga_fft_layout({channel_t::A}, 256, 4, 0xa, kind(56), {}, {}, true);
    EXPECT_EQ(footers_56.footer, (layout_footer_t{2, 128, 0}));
    // The footer adds to the record instead of replacing samples: 256 floats of 4 bytes make 1024
    // bytes, and the 128-byte footer brings the record to 1152.
    EXPECT_EQ(footers_56.outputs[0].bytes_per_record(), 256 * 4 + 128);
}

TEST(FpgaFftLayout, OutputFormatCodesGiveTheirSampleTypes) {
    struct row {
        uint32_t code;
        type data_type;
    };
    // The codes from 0x400 to 0x412 are all present, but their types do not run in one block: s16
    // covers 0x403 to 0x407 and again 0x410 to 0x412, with s8 and float32 between. A range test
    // over the codes would therefore get some of them wrong.
    const row rows[] = {{0x0, type::u32},     {0x1, type::u16},       {0xc, type::u16},       {0x101, type::u16},
                        {0x2, type::u8},      {0x102, type::u8},      {0x3, type::s32},       {0x4, type::s32},
                        {0x400, type::s32},   {0x401, type::s32},     {0x402, type::s32},     {0xa, type::float32},
                        {0xb, type::float32}, {0x40d, type::float32}, {0x40e, type::float32}, {0x40f, type::float32},
                        {0x403, type::s16},   {0x404, type::s16},     {0x405, type::s16},     {0x406, type::s16},
                        {0x407, type::s16},   {0x410, type::s16},     {0x411, type::s16},     {0x412, type::s16},
                        {0x408, type::s8},    {0x409, type::s8},      {0x40a, type::s8},      {0x40b, type::s8},
                        {0x40c, type::s8}};
    for (const auto& r : rows)
        EXPECT_EQ(sqvx::fpga_fft_layout(AB, 64, 2, r.code, two_byte_kind, {}, {}, false).outputs[0].data_type,
                  r.data_type)
            << std::hex << r.code;
    // Several of these sit right beside accepted codes: 0x5 after 0x4, 0xd after 0xc, 0x100 and
    // 0x103 around 0x101 and 0x102, and 0x413 after 0x412. They catch a lookup that accepts a
    // whole range or masks off high bits.
    for (const uint32_t code : {0x5u, 0xdu, 0x100u, 0x103u, 0x413u, 0xffffffffu})
        EXPECT_EQ(error_of([&] { sqvx::fpga_fft_layout(AB, 64, 2, code, two_byte_kind, {}, {}, false); }),
                  "unsupported output format")
            << std::hex << code;
    // Format 0 is valid here, so the missing raw record length is the only thing left to refuse.
    EXPECT_EQ(error_of([&] { sqvx::fpga_fft_layout(AB, 64, 2, 0, two_byte_kind, {0x1000}, {}, false); }),
              "must specify number of samples per raw record with raw plus fft option");
}

TEST(GpuLayout, TheOutputsOfBoardKind49) {
    // The first flag set picks the outputs per channel, where 0x400 stands for the raw data; the
    // second picks the outputs made from a pair of channels. The final 1024 is the raw record
    // length.
    const auto layout = sqvx::gpu_layout(AB, 512, 100, kind(49), {0x8, 0x400}, {0x80}, pack_default, {}, 1024);
    // The 100 requested records become 200 in every output, raw ones included, because this kind's
    // record multiplier is 2. The raw outputs come first although their flag is the larger one,
    // followed by the per-channel outputs and then the pair.
    expect_outputs(layout,
                   {{1024, 200, type::u16, raw_output_t{1}},
                    {1024, 200, type::u16, raw_output_t{2}},
                    {512, 200, type::float32, gpu_output_t{1, 0}},
                    {512, 200, type::float32, gpu_output_t{2, 0}},
                    {512, 200, type::float32, gpu_pair_output_t{1, 2, 1}}},
                   "kind 49");
    EXPECT_EQ(layout.interleave, layout_interleave_t::none);
    EXPECT_EQ(layout.footer, std::nullopt);
    // GPU outputs decide the domain even with raw outputs beside them.
    EXPECT_EQ(sqvx::data_domain(layout), 2);
    // Five outputs still count as two channels, since each channel is counted once however many
    // outputs use it.
    EXPECT_EQ(sqvx::active_channel_count(layout), 2);
}

TEST(GpuLayout, OutputIndicesAreOrderedAndFootersShrinkTheRawRecords) {
    // The flags are given out of order and outnumber the outputs: five per-channel flags give
    // three outputs and four pair flags give two, so several flags can share one output. The pair
    // outputs name channels 1 and 2 even though only A is selected.
    const auto indices = sqvx::gpu_layout({channel_t::A}, 64, 3, two_byte_kind, {0x4, 0x1, 0x200, 0x10, 0x40},
                                          {0x100, 0x20, 0x40, 0x1}, pack_default, {}, {});
    expect_outputs(indices,
                   {{64, 3, type::float32, gpu_output_t{1, 1}},
                    {64, 3, type::float32, gpu_output_t{1, 2}},
                    {64, 3, type::float32, gpu_output_t{1, 3}},
                    {64, 3, type::float32, gpu_pair_output_t{1, 2, 0}},
                    {64, 3, type::float32, gpu_pair_output_t{1, 2, 2}}},
                   "indices");

    struct row {
        const char* name;
        qvx::pack_mode_t pack;
        option_set_t options;
        std::vector<expected_output> outputs;
        std::optional<layout_footer_t> footer;
    };
    // The raw data reaches the caller as 16-bit samples whatever the packing, so the first number
    // counts 16-bit samples and the last counts samples as packed. An 8-byte share costs 4 samples
    // of 16 bits (1020) but 8 samples of 8 bits (1016). A whole 16-byte footer costs 8 samples of
    // 16 bits (1016), and 11 of 12 bits after rounding up (1013).
    const row rows[] = {
        {"split footers, 16-bit samples",
         pack_default,
         {0x10000},
         {{1020, 3, type::u16, raw_output_t{1}, {}, 8, 1020}, {1020, 3, type::u16, raw_output_t{2}, {}, 8, 1020}},
         layout_footer_t{0, 16, 0}},
        {"split footers, 8-bit samples",
         pack_8,
         {0x10000},
         {{1020, 3, type::u16, raw_output_t{1}, {}, 8, 1016}, {1020, 3, type::u16, raw_output_t{2}, {}, 8, 1016}},
         layout_footer_t{0, 16, 0}},
        {"embedded footers, 12-bit samples",
         pack_12,
         {0x10000},
         {{1016, 3, type::u16, raw_output_t{1}, {}, 16, 1013}, {1016, 3, type::u16, raw_output_t{2}, {}, 16, 1013}},
         layout_footer_t{2, 16, 0}},
        {"headers",
         pack_default,
         {0x8},
         {{1024, 3, type::u16, raw_output_t{1}, 16}, {1024, 3, type::u16, raw_output_t{2}, 16}},
         {}},
    };
    // Only the raw flag 0x400 is set, so the GPU length of 64 must not appear in any output; the
    // lengths all derive from the raw 1024.
    for (const auto& r : rows) {
        const auto layout = sqvx::gpu_layout(AB, 64, 3, two_byte_kind, {0x400}, {}, r.pack, r.options, 1024);
        expect_outputs(layout, r.outputs, r.name);
        EXPECT_EQ(layout.footer, r.footer) << r.name;
    }
    const auto no_raw = sqvx::gpu_layout(AB, 64, 3, two_byte_kind, {0x8}, {}, pack_default, {0x10000}, {});
    EXPECT_EQ(no_raw.footer, (layout_footer_t{0, 16, 0})) << "footers are described without a raw output too";

    // Either option is accepted alone in the table above; only the two together are refused.
    EXPECT_EQ(error_of([&] {
                  sqvx::gpu_layout(AB, 64, 3, two_byte_kind, {0x400}, {}, pack_default, {0x8, 0x10000}, 8);
              }),
              "cannot have record headers and record footer simultaneously");
    // The raw length has no default, and the GPU length of 64 is not used in its place.
    EXPECT_EQ(error_of([&] { sqvx::gpu_layout(AB, 64, 3, two_byte_kind, {0x400}, {}, pack_default, {}, {}); }),
              "must specify number of samples per raw record with raw output option");
    EXPECT_EQ(error_of([&] {
                  sqvx::gpu_layout(AB, 64, 3, two_byte_kind, {0x400}, {}, qvx::pack_mode_t(7), {0x10000}, 1024);
              }),
              "invalid pack mode");
    EXPECT_EQ(error_of([&] { sqvx::gpu_layout({}, 64, 3, two_byte_kind, {0x400}, {}, pack_default, {0x10000}, 8); }),
              "no channel selected");
}

TEST(FooterFacts, SizesFormatsAndEmbeddingsByKind) {
    // Time-domain and GPU data (domains 0 and 2) have 16-byte footers for all of these kinds; only
    // the FFT domain, 1, makes the size depend on the kind.
    for (const int n : {1, 13, 14, 18, 35, 44, 49, 56, 61})
        for (const int domain : {0, 2})
            EXPECT_EQ(sqvx::footer_size(kind(n), domain), 16) << n << " " << domain;
    EXPECT_EQ(sqvx::footer_size(kind(14), 1), 64);
    EXPECT_EQ(sqvx::footer_size(kind(18), 1), 64);
    EXPECT_EQ(sqvx::footer_size(kind(35), 1), 32);
    EXPECT_EQ(sqvx::footer_size(kind(44), 1), 32);
    // Any kind without a size of its own gets 128 bytes, including numbers that name no known
    // kind. footer_type differs: it throws for kind 0.
    for (const int n : {1, 13, 15, 56, 0, 99})
        EXPECT_EQ(sqvx::footer_size(kind(n), 1), 128) << n;
    // The domain is checked on both sides of the range from 0 to 2, and the message repeats the
    // number given.
    EXPECT_EQ(error_of([] { sqvx::footer_size(kind(14), 3); }), "Data domain 3 is invalid");
    EXPECT_EQ(error_of([] { sqvx::footer_size(kind(14), -1); }), "Data domain -1 is invalid");

    EXPECT_EQ(sqvx::footer_type(kind(35)), 1);
    EXPECT_EQ(sqvx::footer_type(kind(44)), 1);
    for (const int n : {1, 14, 30, 34, 47, 52, 53, 56})
        EXPECT_EQ(sqvx::footer_type(kind(n)), 0) << n;
    // Kinds that offer footers although the first table of formats left them out.
    for (const int n : {48, 49, 50, 51, 54, 57, 58, 61})
        EXPECT_EQ(sqvx::footer_type(kind(n)), 0) << n;
    for (const int n : {0, 55, 59, 60, 62, 1000})
        EXPECT_EQ(error_of([n] { sqvx::footer_type(kind(n)); }), "Error: invalid board type") << n;

    struct row {
        int kind;
        bool fifo;
        int32_t domain;
        qvx::pack_mode_t pack;
        int32_t embedding;
    };
    // An embedding of 0 splits the footer over the channels, while 1 and 2 give each channel a
    // whole one. Kind 14 is split by default, but FFT data or 12-bit packing moves it to 2, and
    // FIFO-only streaming alone does not. Kinds 35 and 44 start at 1 and go to 2 with FIFO-only
    // streaming. Kinds 30, 34, 53 and 56 give 2 without either cause.
    const row rows[] = {
        {14, false, 0, pack_default, 0}, {14, true, 0, pack_default, 0},  {14, false, 1, pack_default, 2},
        {14, false, 2, pack_12, 2},      {30, false, 0, pack_default, 2}, {34, false, 2, pack_8, 2},
        {53, false, 0, pack_default, 2}, {56, false, 0, pack_default, 2}, {35, false, 0, pack_default, 1},
        {35, true, 0, pack_default, 2},  {44, false, 2, pack_default, 1}, {44, true, 2, pack_8, 2},
        {49, false, 2, pack_default, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(sqvx::footer_embedding(kind(r.kind), r.fifo, r.domain, r.pack), r.embedding)
            << "kind " << r.kind << " fifo " << r.fifo << " domain " << r.domain;
    // The factor behind the 200 records in the kind 49 layout; 46 stands for kinds whose record
    // count is left as requested.
    EXPECT_EQ(sqvx::gpu_record_multiplier(kind(49)), 2);
    EXPECT_EQ(sqvx::gpu_record_multiplier(kind(46)), 1);
}

TEST(LayoutQueries, DomainRawPlusFftAndChannelCount) {
    // The length, record count and type are fillers: the rows differ in their selectors alone, and
    // the expected answers follow from those.
    const auto out = [](output_selector_t selector) { return sqvx::plain_output(8, 1, type::u16, selector); };
    struct row {
        const char* name;
        std::vector<layout_output_t> outputs;
        int32_t domain;
        bool raw_plus_fft;
        int32_t channels;
    };
    // Raw data never decides the domain: beside an FFT output it is 1, beside a GPU output 2, and
    // an empty layout gives 0 like raw data alone. Raw beside GPU data does not count as raw plus
    // FFT. A single pair output counts as two channels.
    const row rows[] = {
        {"empty", {}, 0, false, 0},
        {"raw", {out(raw_output_t{1}), out(raw_output_t{2})}, 0, false, 2},
        {"FFT", {out(fft_output_t{4})}, 1, false, 1},
        {"raw plus FFT", {out(raw_output_t{1}), out(fft_output_t{1})}, 1, true, 1},
        {"GPU", {out(raw_output_t{1}), out(gpu_output_t{1, 3}), out(gpu_output_t{2, 3})}, 2, false, 2},
        {"PS-OCT", {out(gpu_pair_output_t{1, 2, 0})}, 2, false, 2},
    };
    for (const auto& r : rows) {
        const data_layout_t layout(r.outputs, layout_interleave_t::none, {});
        EXPECT_EQ(sqvx::data_domain(layout), r.domain) << r.name;
        EXPECT_EQ(sqvx::has_raw_plus_fft(layout), r.raw_plus_fft) << r.name;
        EXPECT_EQ(sqvx::active_channel_count(layout), r.channels) << r.name;
    }
    // Building such a layout succeeds; the conflict is reported only when the domain is asked for,
    // which is why the construction stands outside error_of.
    const data_layout_t both({out(fft_output_t{1}), out(gpu_output_t{1, 0})}, layout_interleave_t::none, {});
    EXPECT_EQ(error_of([&] { sqvx::data_domain(both); }),
              "invalid outputs: cannot have fpga data and gpu data simultaneously");
}

TEST(LayoutOutputs, HeadersAndFootersOnlyWhereTheyCanBe) {
    // Headers are refused by the kind of output first shown here, and in the next check by sample
    // type, where the raw output itself would be allowed one.
    EXPECT_EQ(error_of([] { sqvx::output_with_header(8, 1, type::u16, fft_output_t{1}); }),
              "specified output cannot contain headers");
    EXPECT_EQ(error_of([] { sqvx::output_with_header(8, 1, type::u12_packed, raw_output_t{1}); }),
              "Record headers are not supported with 12-bit data packing");
    EXPECT_EQ(error_of([] {
                  sqvx::output_with_footer(8, 1, type::float32, gpu_output_t{1, 0}, 16);
              }),
              "specified output cannot contain footers");
    EXPECT_EQ(error_of([] {
                  sqvx::output_with_footer(8, 1, type::float32, gpu_pair_output_t{1, 2, 0}, 16);
              }),
              "specified output cannot contain footers");
    // The footer is added behind the FFT samples, unlike in a raw output, where it takes the place
    // of samples at the end of the record.
    const auto fft = sqvx::output_with_footer(100, 1, type::u32, fft_output_t{1}, 128);
    EXPECT_EQ(fft.samples_per_record, 100) << "an FFT output keeps its samples";
    EXPECT_EQ(fft.footer_bytes, 128);
    // Five bytes reach into a second 4-byte sample, so the loss is rounded up to two: 100 - 2 =
    // 98. Rounding down would leave 99 and let the footer overlap a sample.
    const auto raw = sqvx::output_with_footer(100, 1, type::u32, raw_output_t{1}, 5);
    EXPECT_EQ(raw.samples_per_record, 98);
    EXPECT_EQ(raw.raw_samples, 98);
}

TEST(SqvxException, TheBoardApiTextOfTheCodeAndTheText) {
    // The text before the colon belongs to the board API, so emulated boards are set up before the
    // first exception is made, and the test stops here if that fails.
    ASSERT_TRUE(emulated_boards::emulate("56"));
    const sqvx_exception e(1, "cannot apply");
    EXPECT_STREQ(e.what(), "Failed: cannot apply");
    EXPECT_EQ(e.code, 1);
    // Throwing and catching by value can copy an exception, so the copy must carry the full text
    // too.
    const sqvx_exception copy = e;
    EXPECT_STREQ(copy.what(), "Failed: cannot apply");
    // A second code shows that the prefix is looked up from the code and is not a fixed word.
    EXPECT_STREQ(sqvx_exception(21, "x").what(), "Unsupported function: x");
    // Handlers that catch std::exception must see the same text, which holds only while what()
    // overrides the virtual one of the base.
    const std::exception& base = e;
    EXPECT_STREQ(base.what(), "Failed: cannot apply");
}

} // namespace
} // namespace output_layouts_test
