// The raw data pair: the data file holds every buffer's bytes in frame order, and its
// description, read by Python's json module and by jq, has the members in their order.
#include "model/json_archive.h"

#include <gtest/gtest.h>

#include "records/raw_records.h"
#include "tests/records/records_test_support.h"

namespace {

using namespace records_test;

// The hook turns each JSON object into its list of key and value pairs, so the order of members in
// the file survives and can be printed; dict() is applied only where a value is looked up by name.
// `type(...) is int` refuses 3.0 and also true, which isinstance would accept as an int. A failed
// assert ends Python with a non-zero status, which the test checks before it compares the output.
constexpr const char* description_check = R"(
import json, sys
pairs = json.load(open(sys.argv[1]), object_pairs_hook=lambda p: p)
top = dict(pairs)
members = [k for k, _ in top['frame_config']]
print(' '.join(members))
fc = dict(top['frame_config'])
for name in ('buffer_count', 'board_type', 'boards_in_system'):
    assert type(fc[name]) is int, name
acquire = dict(dict(dict(fc['config'])['acquire'])['element'])
assert type(acquire['record_length']) is int and type(acquire['records_per_buffer']) is int
print(fc['buffer_count'], fc['binary_data_file'])
if 'dsp_fft_datapath' in fc:
    print('datapath', *[f'{k}={v}' for k, v in fc['dsp_fft_datapath']])
)";

// Gives three buffers of one output and one record: 2^19 samples of 2 bytes make 1048576 bytes
// each. The fill adds the buffer's number, so index 0 holds 0, 1 and 2 in turn, and buffers saved
// in the wrong order do not compare equal.
std::vector<std::shared_ptr<Buffer>> mebibyte_frame(std::optional<qvx::version_t> datapath) {
    std::vector<std::shared_ptr<Buffer>> frame;
    const data_layout_t layout = plain_layout({raw_output_t{1}}, 1 << 19, 1); // 1 MiB of U16
    for (int b = 0; b < 3; ++b) {
        auto buffer = make_buffer(layout, system_node(1), [b](size_t i) { return (i * 7 + b) & 0xFF; });
        buffer->board.fft_datapath = datapath;
        frame.push_back(buffer);
    }
    return frame;
}

TEST(RawPair, ThreeBuffersOfAMebibyteWithTheirDescription) {
    struct case_t {
        const char* name;
        std::optional<qvx::version_t> datapath;
        const char* members;
    };
    const case_t cases[] = {
        {"without FFT module", std::nullopt, "config buffer_count board_type boards_in_system binary_data_file"},
        {"with FFT module", qvx::version_t{2, 5},
         "config buffer_count board_type boards_in_system dsp_fft_datapath binary_data_file"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const fs::path folder = dir.path().toStdString();
        const auto frame = mebibyte_frame(c.datapath);
        save_report_t report;
        save_progress_t progress;
        save_raw_pair(folder.string(), "run1", frame, report, progress);
        ASSERT_TRUE(report.errors.empty()) << c.name;
        EXPECT_EQ(report.files_written, 2u);
        EXPECT_EQ(files_in(folder), (std::vector<std::string>{"run1.bin", "run1.json"})) << c.name;

        const std::string data = file_text(folder / "run1.bin");
        // 3 * 1048576 = 3145728. This must be an ASSERT, since the comparisons below read up to
        // that offset and would run past the end of a shorter string.
        ASSERT_EQ(data.size(), 3145728u) << c.name;
        for (size_t b = 0; b < 3; ++b)
            EXPECT_EQ(std::memcmp(data.data() + b * 1048576, frame[b]->data(), 1048576), 0) << c.name << b;
        keep_folder(folder, std::string("raw_pair_") + (c.datapath ? "datapath" : "plain"));

        run_result_t python;
        RUN_PYTHON(python, description_check, (folder / "run1.json").string(), "json");
        ASSERT_EQ(python.status, 0) << python.output;
        // Follows the script's print calls: the member names, then the count and the file name
        // with a space between them. A datapath line is due only when the buffers carry a version.
        std::string expected = std::string(c.members) + "\n3 run1.bin\n";
        if (c.datapath)
            expected += "datapath major=2 minor=5\n";
        EXPECT_EQ(python.output, expected) << c.name;

        if (!fs::exists("/usr/bin/jq"))
            GTEST_SKIP() << "no jq (install jq)";
        // With -e, jq exits non-zero when the result is null or false, so an absent member fails
        // on the status too. The 1024 comes from the node's configuration, not from the 2^19
        // samples of the buffers' layout.
        const auto jq = run("/usr/bin/jq -e '.frame_config.config.acquire.element.record_length' " +
                            (folder / "run1.json").string());
        EXPECT_EQ(jq.status, 0) << jq.output;
        EXPECT_EQ(jq.output, "1024\n");
    }
}

TEST(RawPair, ANewPairReplacesAnOlderOneWhole) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    // Each temporary stream closes at the end of its statement, so the old pair is complete on
    // disk before the save. The old data is longer than the new, 5000000 bytes against 1048576, so
    // overwriting it without cutting it would leave a wrong size.
    std::ofstream(folder / "same.bin") << std::string(5000000, 'x');
    std::ofstream(folder / "same.json") << "{\"old\": true}";
    const auto frame = mebibyte_frame(std::nullopt);
    save_report_t report;
    save_progress_t progress;
    save_raw_pair(folder.string(), "same", {frame[0]}, report, progress);
    EXPECT_EQ(fs::file_size(folder / "same.bin"), 1048576u);
    // The comma belongs to the search: without it a count such as 10 would match as well.
    EXPECT_NE(file_text(folder / "same.json").find("\"buffer_count\": 1,"), std::string::npos);
    EXPECT_EQ(files_in(folder).size(), 2u) << "no temporary file is left";
}

TEST(RawPair, AnEmptyDirectoryGivesPathsFromTheRoot) {
    // The description names the data file alone, whatever the folder.
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const auto frame = mebibyte_frame(std::nullopt);
    save_report_t report;
    save_progress_t progress;
    save_raw_pair(folder.string() + "/", "x", {frame[0]}, report, progress); // "folder//x.json"
    EXPECT_NE(file_text(folder / "x.json").find("\"binary_data_file\": \"x.bin\""), std::string::npos);
}

} // namespace
