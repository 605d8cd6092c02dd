// The saving worker: records numbered per channel and output over the whole frame, the record
// range, two-output boards, the raw pair ignoring the selection, and the end of every request.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "records/save_records_manager.h"
#include "tests/records/records_test_support.h"

namespace {

using namespace records_test;

// The bounds and the channel list stay unset, which selects every record, sample and channel;
// tests narrow the copy they get.
Save_selection txt_selection() {
    Save_selection s;
    s.format = Save_records_format::txt;
    return s;
}

// The first value written to a text record file.
int first_value(const fs::path& path) {
    // stoi stops at the first character after the number, so the rest of the file is not looked
    // at. A missing file reads as empty text, and stoi then throws, which fails the test.
    return std::stoi(file_text(path));
}

// Guards the numbering that file names and record ranges share: it starts at 1, runs on from
// buffer to buffer, and is kept separately for each channel.
TEST(SaveWorker, RecordNumbersRunThroughTheFramePerChannelAndTheRangeSelectsByThem) {
    // 4 buffers of 10 records of channels A and B; sample 0 of record r of buffer b holds
    // 100 b + r (channel B 50 more), so a file tells which record it came from.
    std::vector<std::shared_ptr<Buffer>> frame;
    for (int b = 0; b < 4; ++b)
        frame.push_back(typed_buffer<uint16_t>(plain_layout({raw_output_t{1}, raw_output_t{2}}, 4, 10), system_node(10),
                                               [b](size_t o, int r, int) { return uint16_t(100 * b + r + 50 * o); }));
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    save_progress_t progress;
    // Text files hold one record of one channel each, so 4 buffers of 10 records and 2 channels
    // give 80 files.
    const auto report = save_records(folder.string(), "run", txt_selection(), frame, progress);
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(report.files_written, 80u);
    for (int n = 1; n <= 40; ++n) {
        // Turns the file number back into its place in the frame. Number 17 gives b = 1 and r = 6,
        // so channel A's file must start with 106 and channel B's with 156.
        const int b = (n - 1) / 10, r = (n - 1) % 10;
        EXPECT_EQ(first_value(folder / ("run_TD_ChA_R" + std::to_string(n) + ".txt")), 100 * b + r) << n;
        EXPECT_EQ(first_value(folder / ("run_TD_ChB_R" + std::to_string(n) + ".txt")), 100 * b + r + 50) << n;
    }

    // A second folder, so that the listing below shows the files of the ranged save alone.
    QTemporaryDir ranged;
    Save_selection range = txt_selection();
    range.first_record = 5;
    range.last_record = 7;
    save_records(ranged.path().toStdString(), "run", range, frame, progress);
    // Both bounds are included, and the files keep their numbers in the frame instead of starting
    // again at 1.
    EXPECT_EQ(files_in(ranged.path().toStdString()),
              (std::vector<std::string>{"run_TD_ChA_R5.txt", "run_TD_ChA_R6.txt", "run_TD_ChA_R7.txt",
                                        "run_TD_ChB_R5.txt", "run_TD_ChB_R6.txt", "run_TD_ChB_R7.txt"}));
}

// Covers both ways in which a board of kind 49 delivers the two outputs of its channel: in
// alternate buffers, or one after the other within a buffer.
TEST(SaveWorker, TwoOutputBoardsWithParallelDmaNumberEachOutputByItself) {
    SystemNode node = system_node(3);
    node.acquire.parallel_dma = true;
    std::vector<std::shared_ptr<Buffer>> frame;
    for (int b = 0; b < 4; ++b)
        frame.push_back(typed_buffer<uint16_t>(
            plain_layout({raw_output_t{1}}, 4, 3), node, [b](size_t, int r, int) { return uint16_t(10 * b + r); }, 49));
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    save_progress_t progress;
    save_records(folder.string(), "k", txt_selection(), frame, progress);
    // Even positions are output 0, odd ones output 1; each counts 1 to 6.
    EXPECT_EQ(files_in(folder).size(), 12u);
    // Output 0 gets buffers 0 and 2, so its R4 is the first record of buffer 2, with value 20.
    // Output 1 gets buffers 1 and 3: R1 is 10, and R6, the last record of buffer 3, is 32.
    EXPECT_EQ(first_value(folder / "k_TD_ChA_Out0_R1.txt"), 0);
    EXPECT_EQ(first_value(folder / "k_TD_ChA_Out0_R4.txt"), 20);
    EXPECT_EQ(first_value(folder / "k_TD_ChA_Out1_R1.txt"), 10);
    EXPECT_EQ(first_value(folder / "k_TD_ChA_Out1_R6.txt"), 32);

    // Without parallel DMA the output number is the record block: records 0-2 output 0, 3-5
    // output 1.
    node.acquire.parallel_dma = false;
    // Every sample holds its record's index in the buffer, so the value read back names the source
    // record.
    auto blocks = typed_buffer<uint16_t>(
        plain_layout({raw_output_t{1}}, 4, 6), node, [](size_t, int r, int) { return uint16_t(r); }, 49);
    QTemporaryDir second;
    save_records(second.path().toStdString(), "k", txt_selection(), {blocks}, progress);
    // Numbering starts again in each block: R2 of output 1 is the second of records 3 to 5, record
    // 4.
    EXPECT_EQ(first_value(fs::path(second.path().toStdString()) / "k_TD_ChA_Out1_R2.txt"), 4);
}

// Raw and processed records of a channel draw from one counter, so a number occurs once per
// channel whatever the output. Separate counters would give R1 to R4 twice.
TEST(SaveWorker, TimeDomainAndProcessedOutputsOfAChannelCountUnderOneKey) {
    std::vector<std::shared_ptr<Buffer>> frame;
    for (int b = 0; b < 2; ++b)
        frame.push_back(typed_buffer<uint16_t>(plain_layout({raw_output_t{1}, fft_output_t{1}}, 4, 2), system_node(2),
                                               [b](size_t o, int r, int) { return uint16_t(100 * b + 10 * o + r); }));
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    save_progress_t progress;
    save_records(folder.string(), "m", txt_selection(), frame, progress);
    // Buffer 0 uses numbers 1 and 2 for raw and 3 and 4 for processed records; buffer 1 goes on
    // with 5 to 8. DSP comes first only because files_in sorts the names.
    EXPECT_EQ(files_in(folder),
              (std::vector<std::string>{"m_DSP_ChA_R3.txt", "m_DSP_ChA_R4.txt", "m_DSP_ChA_R7.txt", "m_DSP_ChA_R8.txt",
                                        "m_TD_ChA_R1.txt", "m_TD_ChA_R2.txt", "m_TD_ChA_R5.txt", "m_TD_ChA_R6.txt"}));
    // R7 is the first processed record of buffer 1: 100 for the buffer, 10 for the second output,
    // 0 for the record.
    EXPECT_EQ(first_value(folder / "m_DSP_ChA_R7.txt"), 110);
}

TEST(SaveWorker, TheRawFormatIgnoresBoundsAndChannels) {
    std::vector<std::shared_ptr<Buffer>> frame;
    for (int b = 0; b < 2; ++b)
        frame.push_back(make_buffer(plain_layout({raw_output_t{1}, raw_output_t{2}}, 8, 2), system_node(2),
                                    [b](size_t i) { return i + b; }));
    // Each field set here would shorten the output if it were obeyed, so the full file size below
    // shows that none of them is.
    Save_selection s;
    s.format = Save_records_format::json;
    s.first_record = 2;
    s.last_record = 2;
    s.first_sample = 3;
    s.last_sample = 4;
    s.channels = {2};
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    save_progress_t progress;
    save_records(folder.string(), "all", s, frame, progress);
    EXPECT_EQ(files_in(folder), (std::vector<std::string>{"all.bin", "all.json"}));
    // The size is that of both buffers in full, with both channels, all records and all samples.
    EXPECT_EQ(fs::file_size(folder / "all.bin"), 2 * frame[0]->data_layout().buffer_bytes());
}

TEST(SaveWorker, EveryRequestEndsWithDoneAndFailuresAreReported) {
    Save_records_manager manager;
    // The manager is called directly on the test's thread, so both spies can be read as soon as
    // onSaveRecords returns, without an event loop.
    QSignalSpy done(&manager, &Save_records_manager::saveRecordsDone);
    QSignalSpy failed(&manager, &Save_records_manager::saveRecordsFailed);
    auto buffer = make_buffer(plain_layout({raw_output_t{1}}, 8, 1), system_node(1), [](size_t i) { return i; });
    QTemporaryDir dir;

    struct case_t {
        const char* name;
        std::string directory;
        Save_selection selection;
        std::vector<std::shared_ptr<Buffer>> frame;
        const char* message; // part of the report; empty for a save that worked
    };
    Save_selection json;
    Save_selection csv;
    csv.format = Save_records_format::csv_samples;
    // The buffer carries channel 1 only, so asking for channel 8 leaves nothing to write, and that
    // is reported as a failure too.
    Save_selection no_match = csv;
    no_match.channels = {8};
    // A footer format the writers do not know: after the CSV file, "invalid footer type".
    data_layout_t odd_footer = plain_layout({raw_output_t{1}}, 8, 1);
    odd_footer.footer = layout_footer_t{2, 16, 7};
    auto footed = Buffer::from_bytes(buffer->data(), 16, system_node(1), odd_footer, board_of(56), 1);
    const std::vector<case_t> cases{
        {"saved", dir.path().toStdString(), json, {buffer}, ""},
        {"missing folder", dir.path().toStdString() + "/no/such", json, {buffer}, "Could not write"},
        {"missing folder csv", dir.path().toStdString() + "/no/such", csv, {buffer}, "Could not write"},
        {"nothing selected", dir.path().toStdString(), no_match, {buffer}, "No file was written"},
        {"invalid footer type", dir.path().toStdString(), csv, {footed}, "invalid footer type"},
    };
    int failures = 0;
    for (const auto& c : cases) {
        manager.onSaveRecords("f", c.directory, c.selection, c.frame);
        // The loop takes the cases by reference, so the address gives the position: the third case
        // is at offset 2 and expects 3. The count grows by one per request, failed or not.
        EXPECT_EQ(done.count(), &c - cases.data() + 1) << c.name;
        if (*c.message) {
            ++failures;
            // One failure is reported per failed request. It has to be an ASSERT, since last()
            // needs an entry to exist.
            ASSERT_EQ(failed.count(), failures) << c.name;
            EXPECT_TRUE(failed.last().at(0).toString().contains(c.message))
                << c.name << ": " << failed.last().at(0).toString().toStdString();
        } else {
            // A save that worked must leave the number of failures as it was.
            EXPECT_EQ(failed.count(), failures) << c.name;
        }
    }
}

TEST(SaveWorker, ALargeSaveReportsItsProgress) {
    std::vector<std::shared_ptr<Buffer>> frame;
    for (int b = 0; b < 50; ++b)
        frame.push_back(
            make_buffer(plain_layout({raw_output_t{1}}, 16, 4), system_node(4), [](size_t i) { return i; }));
    std::vector<int> seen;
    // One progress object serves all four saves, so each save has to begin counting anew; the
    // callback appends to the list that is cleared before each one.
    save_progress_t progress([&](int percent) { seen.push_back(percent); });
    QTemporaryDir dir;
    for (const auto format : {Save_records_format::json, Save_records_format::bin, Save_records_format::csv_volts,
                              Save_records_format::mat_samples}) {
        seen.clear();
        Save_selection s;
        s.format = format;
        s.merged_channels = true;
        // The format's number goes into the name, which keeps the saves apart in their common
        // folder.
        save_records(dir.path().toStdString(), "p" + std::to_string(int(format)), s, frame, progress);
        ASSERT_GE(seen.size(), 10u) << int(format);
        // Equal neighbours pass, so a percentage may be repeated but may not go back; the last
        // report has to be exactly 100.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << int(format);
        EXPECT_EQ(seen.back(), 100) << int(format);
    }
}

} // namespace
