// Footer text files: one per record number, taken from the first buffer of each group of
// buffers holding the same records, within the record range.
#include <gtest/gtest.h>

#include <cstring>

#include "records/footer_files.h"
#include "records/save_records_manager.h"
#include "tests/records/records_test_support.h"

namespace {

using namespace records_test;

// The footer has less room than some of these types: 48 bits of the timestamp, 24 of the frame
// count and the upper 12 of the analog value are stored. Test values must fit, or the text
// expected from them will differ from what was written.
struct fields_t {
    uint64_t timestamp;
    uint32_t record;
    uint32_t frame;
    bool aux;
    uint16_t analog;
};

// A buffer of `records` single-channel U16 records of 64 samples whose last 16 bytes hold the
// footer as boards write it: bytes 0-1 the AUX bit (and the analog value above the low nibble
// in format 1), 2-7 the 48-bit timestamp, 8-11 the record number, 12-14 the frame count, 15 the
// format.
std::shared_ptr<Buffer> footed_buffer(const SystemNode& node, int32_t records, uint8_t format,
                                      const std::function<fields_t(int32_t)>& fields, uint32_t board_id = 1) {
    const layout_output_t output = sqvx::output_with_footer(64, records, layout_data_type_t::u16, raw_output_t{1}, 16);
    const data_layout_t layout({output}, layout_interleave_t::none, layout_footer_t{2, 16, format});
    auto buffer = make_buffer(
        layout, node, [](size_t i) { return i; }, 56, int32_t(node.boards.size()), board_id);
    const size_t record_bytes = size_t(output.bytes_per_record());
    for (int32_t r = 0; r < records; ++r) {
        const fields_t f = fields(r);
        // Counts back from the end of the record: with records of 128 bytes, the footer of record
        // 1 starts at 2 * 128 - 16 = 240. It overwrites the fill pattern there.
        uint8_t* raw = buffer->data() + size_t(r + 1) * record_bytes - 16;
        std::memset(raw, 0, 16);
        // In format 1, analog 0x8040 with AUX set gives 0x8041, stored low byte first as 41 80. In
        // format 0 the analog value is dropped and the word is just 1.
        const uint16_t word = uint16_t((format == 1 ? f.analog & 0xFFF0 : 0) | (f.aux ? 1 : 0));
        raw[0] = uint8_t(word), raw[1] = uint8_t(word >> 8);
        for (int i = 0; i < 6; ++i)
            raw[2 + i] = uint8_t(f.timestamp >> (8 * i));
        for (int i = 0; i < 4; ++i)
            raw[8 + i] = uint8_t(f.record >> (8 * i));
        for (int i = 0; i < 3; ++i)
            raw[12 + i] = uint8_t(f.frame >> (8 * i));
        raw[15] = format;
    }
    return buffer;
}

// Builds the expected text from the fields, not from the buffer's bytes. The analog value is read
// as signed after its low nibble is cleared, so 0x8040 is written as -32704.
std::string footer_text(const fields_t& f, bool analog) {
    std::string text = "Trigger timestamp: " + std::to_string(f.timestamp) +
                       "\nRecord number: " + std::to_string(f.record) + "\nFrame count: " + std::to_string(f.frame) +
                       "\nAux in state: " + (f.aux ? "1" : "0") + "\n";
    if (analog)
        text += "Analog value: " + std::to_string(int16_t(f.analog & 0xFFF0)) + "\n";
    return text;
}

// Record k of the frame (from 0) of buffer position p: fields that tell both apart.
fields_t fields_of(size_t p, int32_t r, int32_t per_buffer) {
    // The record number gets 100 more per buffer position, so it differs from the number in the
    // file name. Position 1, record 2 of 8 gives k = 10: record number 110, frame count 3, AUX
    // set, in file R11. The timestamps start above 32 bits, so their upper bytes are tested as
    // well.
    const uint32_t k = uint32_t(p) * uint32_t(per_buffer) + uint32_t(r);
    return {1000003ull * k + 7 * p + 0x123456789ull, k + 100 * uint32_t(p), k / 3, (k % 3) == 1,
            uint16_t(0x8000 + 0x40 * k)};
}

TEST(FooterFiles, OneFilePerRecordFromEachBuffer) {
    std::vector<std::shared_ptr<Buffer>> frame;
    for (size_t p = 0; p < 4; ++p)
        frame.push_back(footed_buffer(system_node(8), 8, 0, [p](int32_t r) { return fields_of(p, r, 8); }));
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    save_report_t report;
    write_footer_files(folder.string(), "ft", frame, std::nullopt, std::nullopt, report);
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(files_in(folder).size(), 32u);
    for (size_t k = 0; k < 4; ++k)
        for (int32_t r = 0; r < 8; ++r) {
            const std::string file = "ft_npt_footer_R" + std::to_string(8 * k + size_t(r) + 1) + ".txt";
            EXPECT_EQ(file_text(folder / file), footer_text(fields_of(k, r, 8), false)) << file;
        }
    keep_folder(folder, "footers_one_board");

    QTemporaryDir ranged;
    // The range counts from 1 and includes both ends, so 3 to 5 gives three files, all from the
    // first buffer.
    write_footer_files(ranged.path().toStdString(), "ft", frame, 3, 5, report);
    EXPECT_EQ(files_in(ranged.path().toStdString()),
              (std::vector<std::string>{"ft_npt_footer_R3.txt", "ft_npt_footer_R4.txt", "ft_npt_footer_R5.txt"}));
}

// Positions alternate between boards 1 and 2, so two neighbours hold the same records and 24
// footers become 12 files. R5 must come from position 2, with record number 208; numbering by
// buffer alone would take position 1, with 104.
TEST(FooterFiles, TwoBoardsGiveTheFootersOfTheFirstBoardsBuffers) {
    const SystemNode node = system_node(4, 2);
    std::vector<std::shared_ptr<Buffer>> frame;
    for (size_t p = 0; p < 6; ++p)
        frame.push_back(footed_buffer(
            node, 4, 1, [p](int32_t r) { return fields_of(p, r, 4); }, uint32_t(p % 2 + 1)));
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    save_report_t report;
    write_footer_files(folder.string(), "two", frame, std::nullopt, std::nullopt, report);
    ASSERT_EQ(files_in(folder).size(), 12u);
    for (size_t step = 0; step < 3; ++step)
        for (int32_t r = 0; r < 4; ++r) {
            const std::string file = "two_npt_footer_R" + std::to_string(4 * step + size_t(r) + 1) + ".txt";
            EXPECT_EQ(file_text(folder / file), footer_text(fields_of(2 * step, r, 4), true)) << file;
        }
}

TEST(FooterFiles, OnlyFormatsOtherThanRawDataWriteThem) {
    std::vector<std::shared_ptr<Buffer>> frame{
        footed_buffer(system_node(2), 2, 0, [](int32_t r) { return fields_of(0, r, 2); })};
    for (const auto format : {Save_records_format::json, Save_records_format::bin, Save_records_format::mat_samples}) {
        QTemporaryDir dir;
        Save_selection s;
        s.format = format;
        s.merged_channels = true;
        save_progress_t progress;
        const auto report = save_records(dir.path().toStdString(), "f", s, frame, progress);
        EXPECT_TRUE(report.errors.empty()) << int(format) << report.errors.front();
        const auto names = files_in(dir.path().toStdString());
        // The file of the last record is looked for. The json format must leave it out, since
        // there the footers stay within the raw bytes.
        const bool footers = std::find(names.begin(), names.end(), "f_npt_footer_R2.txt") != names.end();
        EXPECT_EQ(footers, format != Save_records_format::json) << int(format);
    }
}

TEST(FooterFiles, AFrameWithoutRecordsPerBufferIsRefusedNotDividedByZero) {
    auto buffer = footed_buffer(system_node(2), 2, 0, [](int32_t r) { return fields_of(0, r, 2); });
    // Set after the buffer is built, so the layout still has its 2 records and the configuration
    // alone is wrong. An integer division by zero would not be a C++ exception that the check
    // below could catch; the refusal must also come before any file is created.
    buffer->config.acquire.records_per_buffer = 0;
    QTemporaryDir dir;
    save_report_t report;
    EXPECT_ANY_THROW(write_footer_files(dir.path().toStdString(), "z", {buffer}, std::nullopt, std::nullopt, report));
    EXPECT_TRUE(files_in(dir.path().toStdString()).empty());
}

} // namespace
