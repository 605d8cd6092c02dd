// Per-channel record files: names, the bytes and text of the samples, the sample range.
#include <gtest/gtest.h>

#include "records/channel_records.h"
#include "tests/records/records_test_support.h"

namespace {

using namespace records_test;

// The letter comes from a one-bit channel mask: 1 gives ChA, 2 gives ChB and 0x8000, the sixteenth
// bit, gives ChP. The mask 3 has two bits set, so Ch stands without a letter. The Out part appears
// where an output number is passed.
TEST(ChannelFiles, NamesTellDomainChannelOutputAndRecord) {
    EXPECT_EQ(channel_record_path("D", "scan", raw_output_t{1}, std::nullopt, 12), "D/scan_TD_ChA_R12");
    EXPECT_EQ(channel_record_path("D", "scan", fft_output_t{2}, 1, 3), "D/scan_DSP_ChB_Out1_R3");
    EXPECT_EQ(channel_record_path("D", "N", gpu_output_t{0x8000, 2}, std::nullopt, 1), "D/N_DSP_ChP_R1");
    EXPECT_EQ(channel_record_path("", "N", raw_output_t{3}, std::nullopt, 1), "/N_TD_Ch_R1") << "3 is no channel";
}

// Writes record 0 of channel A of the buffer and gives the file's bytes.
std::string written(const std::shared_ptr<Buffer>& buffer, Save_records_format format,
                    std::optional<uint32_t> first = std::nullopt, std::optional<uint32_t> last = std::nullopt,
                    output_selector_t selector = raw_output_t{1}) {
    // The folder is deleted when this call ends, so the bytes must be copied into the returned
    // string before that.
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/r";
    save_report_t report;
    write_channel_record(*buffer, 0, format, path, selector, first, last, report);
    const std::string extension = format == Save_records_format::bin ? ".bin" : ".txt";
    // The writer appends the extension to the path itself. A record that got no file comes back as
    // a marker text, so a test can expect it like any other content; the report is not looked at.
    if (!fs::exists(path + extension))
        return "<no file>";
    return file_text(path + extension);
}

// T has to be the C++ type that belongs to the layout type, because the two are passed separately.
template <class T> std::shared_ptr<Buffer> one_sample(layout_data_type_t type, T value) {
    return typed_buffer<T>(plain_layout({raw_output_t{1}}, 1, 1, type), system_node(),
                           [value](size_t, int, int) { return value; });
}

TEST(ChannelFiles, TextKeepsWhatAFloatKeepsAndBinaryKeepsTheBytes) {
    using enum layout_data_type_t;
    EXPECT_EQ(written(one_sample<int16_t>(s16, -3), Save_records_format::txt), "-3\n");
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold; the text keeps six
    // significant digits of it.
    EXPECT_EQ(written(one_sample<uint32_t>(u32, 16777217), Save_records_format::txt), "1.67772e+07\n");
    // An 8-bit sample has to be printed as a number, not as the character with that code.
    EXPECT_EQ(written(one_sample<int8_t>(s8, -1), Save_records_format::txt), "-1\n");
    EXPECT_EQ(written(one_sample<int8_t>(s8, -1), Save_records_format::bin), std::string("\xFF", 1));
    // 16777217 is 0x01000001, stored low byte first. The explicit length 4 is needed because the
    // literal contains zero bytes, which would otherwise end the string after one byte.
    EXPECT_EQ(written(one_sample<uint32_t>(u32, 16777217), Save_records_format::bin),
              std::string("\x01\x00\x00\x01", 4));
    EXPECT_EQ(written(one_sample<double>(float64, 0.1), Save_records_format::txt), "0.1\n");
    EXPECT_EQ(written(one_sample<float>(float32, 1e-5f), Save_records_format::txt), "1e-05\n");
}

TEST(ChannelFiles, BinaryIsTheChannelsOwnSamplesOfSampleInterleavedData) {
    // Channels A and B alternate sample by sample: A's file holds every other U16.
    const data_layout_t layout =
        plain_layout({raw_output_t{1}, raw_output_t{2}}, 1000, 1, layout_data_type_t::u16, layout_interleave_t::sample);
    auto buffer = make_buffer(layout, system_node(), [](size_t i) { return i * 13 + 1; });
    std::string expected;
    // One A and B pair takes 4 bytes, so A's sample s starts at byte 4 * s and is 2 bytes long.
    for (size_t s = 0; s < 1000; ++s)
        expected.append(reinterpret_cast<const char*>(buffer->data()) + 4 * s, 2);
    EXPECT_EQ(written(buffer, Save_records_format::bin), expected);
}

TEST(ChannelFiles, TheSampleRangeIsClampedAndPutInOrder) {
    // Each sample holds its own index, so the text of the file shows directly which samples were
    // written.
    auto buffer = typed_buffer<uint16_t>(plain_layout({raw_output_t{1}}, 1000, 1), system_node(),
                                         [](size_t, int, int s) { return uint16_t(s); });
    const auto samples = [](uint32_t from, uint32_t to) {
        std::string text;
        for (uint32_t s = from; s <= to; ++s)
            text += std::to_string(s) + "\n";
        return text;
    };
    struct case_t {
        const char* name;
        std::optional<uint32_t> first, last;
        uint32_t from, to;
    };
    // Both ends are inclusive. A first sample of 5000 in a record of 1000 is clamped to 999 and
    // still gives one line, not an empty file.
    const case_t cases[] = {
        {"range", 100, 199, 100, 199},
        {"backwards", 199, 100, 100, 199},
        {"past the end", 990, 5000, 990, 999},
        {"first past the end", 5000, std::nullopt, 999, 999},
        {"whole", std::nullopt, std::nullopt, 0, 999},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(buffer, Save_records_format::txt, c.first, c.last), samples(c.from, c.to)) << c.name;
}

TEST(ChannelFiles, PackedTwelveBitRecordsHaveNoFile) {
    const data_layout_t layout = plain_layout({raw_output_t{1}}, 64, 1, layout_data_type_t::u12_packed);
    auto buffer = make_buffer(layout, system_node(), [](size_t i) { return i; });
    EXPECT_EQ(written(buffer, Save_records_format::bin), "<no file>");
    EXPECT_EQ(written(buffer, Save_records_format::txt), "<no file>");
}

} // namespace
