// CSV record files: the exact text of a file, the names, the volts of every integer type, the
// sample range, and Python's csv module reading the values back.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "records/csv_records.h"
#include "tests/records/records_test_support.h"

namespace {

using namespace records_test;

// The channel filter and the sample range keep their defaults here; tests that need them set the
// fields on the returned value.
Save_selection csv_selection(Save_records_format format, bool header, bool merged = true) {
    Save_selection s;
    s.format = format;
    s.metadata_header = header;
    s.merged_channels = merged;
    return s;
}

// Saves every record of the buffers, numbered 1, 2, ... per channel, and gives the report.
save_report_t save_csv(const fs::path& folder, const std::string& name, const Save_selection& s,
                       const std::vector<std::shared_ptr<Buffer>>& frame, std::optional<int32_t> output = {}) {
    // Records are first handed over one by one and written by the single save call at the end,
    // since a merged file needs the samples of several channels.
    csv_record_saver_t saver(s);
    // The counters live outside the buffer loop, so numbering continues from one buffer to the
    // next, while each channel counts for itself. Records of A and B with equal numbers can
    // therefore meet in one merged file.
    std::map<uint32_t, uint32_t> numbers;
    for (const auto& buffer : frame)
        for (const auto& o : buffer->data_layout().outputs)
            for (int32_t r = 0; r < o.records; ++r) {
                // The index r restarts with each output of each buffer and finds the record's
                // data; the counted number is the one that identifies the record in the file name.
                const uint32_t channel = selector_channel(o.selector);
                saver.add_record(buffer, uint32_t(r), ++numbers[channel], o.selector, channel, output);
            }
    save_report_t report;
    save_progress_t progress;
    saver.save(folder.string(), name, report, progress);
    return report;
}

// The last line gets its CR LF too, so pieces can be joined with + and compared with a whole file.
std::string crlf(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    return text;
}

TEST(CsvFiles, TwoChannelsInVoltsWithTheHeaderAreWrittenExactly) {
    // The codes cover both ends of the range, the middle and one step above the bottom. Volts are
    // code * 0.4 / 65535 - 0.2: 0 gives -0.2, 65535 gives 0.2, 32768 gives 3.051804e-06 and 1
    // gives -0.1999939. The middle is not exactly zero because 65535 is odd.
    const std::vector<uint16_t> a{0, 32768, 65535, 1}, b{65535, 0, 32768, 1};
    auto buffer = typed_buffer<uint16_t>(plain_layout({raw_output_t{1}, raw_output_t{2}}, 4, 1), system_node(),
                                         [&](size_t o, int, int s) { return (o == 0 ? a : b)[size_t(s)]; });
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    save_csv(folder, "g", csv_selection(Save_records_format::csv_volts, true), {buffer});
    // The assertion stops the test here if the two channels did not end up in one file under this
    // name, before that file is read.
    ASSERT_EQ(files_in(folder), std::vector<std::string>{"g_TD_MD_R1_volts.csv"});
    keep_folder(folder, "csv_golden");
    // These blocks follow the general header lines, channel by channel, and stand directly before
    // the column titles.
    const std::string channel_lines[2] = {
        crlf({"# range.ChA, 6", "# input_range_volts.ChA, 0.4", "# offset_volts.ChA, 0", "# impedance.ChA, 0",
              "# coupling.ChA, 0", "# range_from_scale.ChA, 0", "# probe_attenuation.ChA, 1", "# enable.ChA, 1"}),
        crlf({"# range.ChB, 6", "# input_range_volts.ChB, 0.4", "# offset_volts.ChB, 0", "# impedance.ChB, 0",
              "# coupling.ChB, 0", "# range_from_scale.ChB, 0", "# probe_attenuation.ChB, 1", "# enable.ChB, 1"})};
    // record_length is the 1024 of the board settings, while samples_per_record is the 4 samples
    // the record really has. Times count from the trigger: the first row is (0 - 128) / 500 MHz =
    // -256 ns, and rows are 2 ns apart.
    const std::string expected =
        crlf({"# Pelorin CSV",
              "# format_version, 2",
              "# domain, time_domain",
              "# units, volts",
              "# merged_channels, 1",
              "# record_number, 1",
              "# board_type, 56",
              "# mode, 0",
              "# adma_mode, 512",
              "# pack_mode, 0",
              "# record_length, 1024",
              "# records_per_buffer, 1",
              "# pre_trigger_samples, 128",
              "# sample_interleave, 0",
              "# parallel_dma, 0",
              "# npt_footers, 0",
              "# clock_type, 1",
              "# internal_clock_freq_hz, 500000000",
              "# external_clock_freq_hz, 0",
              "# decimation, 0",
              "# dual_edge_sampling, 0",
              "# sample_rate_hz, 500000000",
              "# samples_per_record, 4",
              "# channels, ChA ChB"}) +
        channel_lines[0] + channel_lines[1] +
        crlf({"Time(s),ChA(V),ChB(V)", "-2.560000000e-07,-2.000000e-01,2.000000e-01",
              "-2.540000000e-07,3.051804e-06,-2.000000e-01", "-2.520000000e-07,2.000000e-01,3.051804e-06",
              "-2.500000000e-07,-1.999939e-01,-1.999939e-01"});
    EXPECT_EQ(file_text(folder / "g_TD_MD_R1_volts.csv"), expected);
}

TEST(CsvFiles, NamesFollowDomainHeaderRecordNumberChannelAndUnits) {
    // All three buffers share this node, yet the 120 records are numbered R001 to R120 and the
    // single ones R1. The padding therefore does not follow the 120 given to the node.
    const SystemNode node = system_node(120);
    auto many = make_buffer(plain_layout({raw_output_t{1}}, 2, 120), node, [](size_t i) { return i; });
    auto two = make_buffer(plain_layout({raw_output_t{1}, raw_output_t{2}}, 2, 1), node, [](size_t i) { return i; });
    auto fft = make_buffer(plain_layout({fft_output_t{1}}, 2, 1), node, [](size_t i) { return i; });

    struct case_t {
        const char* name;
        Save_selection selection;
        std::shared_ptr<Buffer> buffer;
        std::optional<int32_t> output;
        std::vector<std::string> files; // some of the names, in order
        size_t count;
    };
    // Merged files carry no channel in the name. Separate ones add ChA or ChB after the record
    // number, then the output number if there is one, and MD marks a file with the metadata
    // header.
    const case_t cases[] = {
        {"120 records",
         csv_selection(Save_records_format::csv_volts, false),
         many,
         {},
         {"n_TD_R001_volts.csv", "n_TD_R120_volts.csv"},
         120},
        {"with header",
         csv_selection(Save_records_format::csv_samples, true),
         many,
         {},
         {"n_TD_MD_R001_samples.csv", "n_TD_MD_R099_samples.csv"},
         120},
        {"separate",
         csv_selection(Save_records_format::csv_samples, false, false),
         two,
         {},
         {"n_TD_R1_ChA_samples.csv", "n_TD_R1_ChB_samples.csv"},
         2},
        {"output number",
         csv_selection(Save_records_format::csv_samples, false, false),
         two,
         1,
         {"n_TD_R1_ChA_Out1_samples.csv", "n_TD_R1_ChB_Out1_samples.csv"},
         2},
        {"processed in volts",
         csv_selection(Save_records_format::csv_volts, true),
         fft,
         {},
         {"n_DSP_MD_R1_volts.csv"},
         1},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const fs::path folder = dir.path().toStdString();
        save_csv(folder, "n", c.selection, {c.buffer}, c.output);
        const auto names = files_in(folder);
        EXPECT_EQ(names.size(), c.count) << c.name;
        // binary_search works on sorted names only, so this check relies on files_in returning
        // them in order.
        for (const auto& file : c.files)
            EXPECT_TRUE(std::binary_search(names.begin(), names.end(), file)) << c.name << ": " << file;
    }

    // The processed group in the volts format keeps its codes.
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    save_csv(folder, "n", csv_selection(Save_records_format::csv_volts, true), {fft});
    // The file name still says volts although the content is in codes.
    const std::string text = file_text(folder / "n_DSP_MD_R1_volts.csv");
    EXPECT_NE(text.find("# units, samples\r\n"), std::string::npos);
    // make_buffer fills the data byte by byte with 0, 1, 2, 3, which read as U16 with the low byte
    // first give 0x0100 = 256 and 0x0302 = 770. The second of the two bins lies at 125 MHz, a
    // quarter of the 500 MHz sample rate. The column title is ChA without (V).
    EXPECT_NE(text.find("# fft_output_bins, 2\r\nFreq(Hz),ChA\r\n0.000000000e+00,256\r\n1.250000000e+08,770\r\n"),
              std::string::npos)
        << text;
}

// Writes the lowest and the highest value of T as a record of two samples on channel A and gives
// the text of the file. T must be an integer type: for floating point types numeric_limits::min is
// the smallest positive value, not the lowest.
template <class T> std::string endpoints(layout_data_type_t type, qvx::input_range_t range) {
    SystemNode node = system_node();
    // The range has to be set before the buffer is made from the node.
    node.boards[1].channels[1].range = range;
    const T values[2] = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max()};
    auto buffer = typed_buffer<T>(plain_layout({raw_output_t{1}}, 2, 1, type), node,
                                  [&](size_t, int, int s) { return values[s]; });
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    save_csv(folder, "e", csv_selection(Save_records_format::csv_volts, false), {buffer});
    return file_text(folder / "e_TD_R1_volts.csv");
}

TEST(CsvFiles, EveryIntegerTypeSpansTheRangeInVolts) {
    using enum layout_data_type_t;
    // Signed and unsigned types share the expected text, because the lowest code maps to the
    // bottom of the range and the highest to its top. For U8 these are 0 and 255, for S8 -128 and
    // 127, and both give -0.2 V and 0.2 V.
    const std::string bipolar =
        crlf({"Time(s),ChA(V)", "-2.560000000e-07,-2.000000e-01", "-2.540000000e-07,2.000000e-01"});
    const std::string unipolar =
        crlf({"Time(s),ChA(V)", "-2.560000000e-07,0.000000e+00", "-2.540000000e-07,4.000000e-01"});
    struct case_t {
        const char* name;
        // A pointer to an instance of the template lets one table run over all the types; the
        // instance and the layout type in a row must agree.
        std::string (*write)(layout_data_type_t, qvx::input_range_t);
        layout_data_type_t type;
    };
    const case_t cases[] = {
        {"U8", endpoints<uint8_t>, u8},    {"U16", endpoints<uint16_t>, u16}, {"U32", endpoints<uint32_t>, u32},
        {"U64", endpoints<uint64_t>, u64}, {"S8", endpoints<int8_t>, s8},     {"S16", endpoints<int16_t>, s16},
        {"S32", endpoints<int32_t>, s32},  {"S64", endpoints<int64_t>, s64},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.write(c.type, range_0v4), bipolar) << c.name;
        EXPECT_EQ(c.write(c.type, range_0v4_unipolar), unipolar) << c.name;
    }
}

TEST(CsvFiles, SampleRangesEmptyRecordsAndFilters) {
    // Sample s holds the value s, so a row tells by its value which sample it came from.
    auto buffer = typed_buffer<uint16_t>(plain_layout({raw_output_t{1}}, 20, 1), system_node(),
                                         [](size_t, int, int s) { return uint16_t(s); });
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();

    // The ends 9 and 3 are swapped into 3 to 9, which makes 7 samples with an offset of 3. Times
    // still count from the start of the whole record: sample 3 is at (3 - 128) * 2 ns = -250 ns
    // and sample 9 at -238 ns.
    Save_selection swapped = csv_selection(Save_records_format::csv_samples, true);
    swapped.first_sample = 9;
    swapped.last_sample = 3;
    save_csv(folder, "s", swapped, {buffer});
    const std::string text = file_text(folder / "s_TD_MD_R1_samples.csv");
    EXPECT_NE(text.find("# samples_per_record, 7\r\n# sample_offset, 3\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Time(s),ChA\r\n-2.500000000e-07,3\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n-2.380000000e-07,9\r\n"), std::string::npos);
    // Sample 10 would be the first row past the range, so its absence shows that the end was
    // respected.
    EXPECT_EQ(text.find("e-07,10\r\n"), std::string::npos);

    Save_selection whole = csv_selection(Save_records_format::csv_samples, true);
    save_csv(folder, "w", whole, {buffer});
    // A whole record has no offset line at all, rather than one with the value 0.
    EXPECT_EQ(file_text(folder / "w_TD_MD_R1_samples.csv").find("sample_offset"), std::string::npos);

    // Channel A's record has no samples (a buffer of no bytes cannot be made: B fills it).
    const data_layout_t empty_a({sqvx::plain_output(0, 1, layout_data_type_t::u16, raw_output_t{1}),
                                 sqvx::plain_output(4, 1, layout_data_type_t::u16, raw_output_t{2})},
                                layout_interleave_t::none, std::nullopt);
    auto empty = make_buffer(empty_a, system_node(), [](size_t) { return 0; });
    Save_selection only_a = whole;
    // save_csv adds the records of both channels, so the saver's filter is what keeps B's four
    // samples out of the file.
    only_a.channels = {1};
    save_csv(folder, "z", only_a, {empty});
    const std::string zero = file_text(folder / "z_TD_MD_R1_samples.csv");
    EXPECT_NE(zero.find("# samples_per_record, 0\r\n"), std::string::npos);
    // The column titles are the last line: an empty record still gets a complete file, just
    // without rows.
    EXPECT_TRUE(zero.ends_with("# enable.ChA, 1\r\nTime(s),ChA\r\n")) << zero;

    // The folder already holds the files of the earlier saves, so the test compares the listing
    // before and after instead of expecting an empty folder.
    const auto before = files_in(folder);
    Save_selection filtered = csv_selection(Save_records_format::csv_samples, false);
    filtered.channels = {2};
    save_csv(folder, "f", filtered, {buffer});
    EXPECT_EQ(files_in(folder), before) << "a filter that matches no record writes nothing";
}

TEST(CsvFiles, ChannelsOfDifferentSampleTypesAreReportedNotDropped) {
    // Both records have 4 samples, so the sample type is what sets them apart.
    auto u16 = make_buffer(plain_layout({raw_output_t{1}}, 4, 1), system_node(), [](size_t i) { return i; });
    auto s8 = make_buffer(plain_layout({raw_output_t{2}}, 4, 1, layout_data_type_t::s8), system_node(),
                          [](size_t i) { return i; });
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    csv_record_saver_t saver(csv_selection(Save_records_format::csv_samples, false));
    saver.add_record(u16, 0, 1, raw_output_t{1}, 1, std::nullopt);
    // The same record number on both channels sends the two records to one merged file, where U16
    // and S8 samples would have to stand side by side.
    saver.add_record(s8, 0, 1, raw_output_t{2}, 2, std::nullopt);
    save_report_t report;
    save_progress_t progress;
    saver.save(folder.string(), "mixed", report, progress);
    // The count is asserted first because the next line reads errors[0].
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_NE(report.errors[0].find("mixed_TD_R1_samples.csv"), std::string::npos) << report.errors[0];
    // The refused group leaves nothing behind, not even a file with part of the data.
    EXPECT_TRUE(files_in(folder).empty());
}

TEST(CsvFiles, TheClockSourcesWithTheInternalRateUseIt) {
    // Sources 1, 7 and 8 must report the internal 500 MHz and source 2 the external rate.
    for (const int32_t source : {1, 7, 8, 2}) {
        SystemNode node = system_node();
        node.clock.clock_type = qvx::clock_source_t(source);
        // The external rate differs from the internal one, so the header shows which of the two
        // was used.
        node.clock.external_clock_freq_hz = 250000000;
        auto buffer = make_buffer(plain_layout({raw_output_t{1}}, 1, 1), node, [](size_t) { return 0; });
        QTemporaryDir dir;
        const fs::path folder = dir.path().toStdString();
        save_csv(folder, "c", csv_selection(Save_records_format::csv_samples, true), {buffer});
        const std::string rate = source == 2 ? "250000000" : "500000000";
        EXPECT_NE(file_text(folder / "c_TD_MD_R1_samples.csv").find("# sample_rate_hz, " + rate + "\r\n"),
                  std::string::npos)
            << source;
    }
}

// The codes file holds n values of A, then n of B, as little-endian U16. Comment lines are dropped
// before the csv module sees them. Volts are compared relative to at least 1 mV, because a purely
// relative error would blow up near zero; seven printed digits round by up to 5e-7, within the
// 1e-6 allowed. The 1e-20 in the time check covers the trigger sample, whose time is 0.
constexpr const char* csv_check = R"(
import csv, struct, sys
path, codes_path, n, pre, rate, span = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
raw = open(path, 'rb').read()
assert raw.count(b'\n') == raw.count(b'\r\n') and raw.endswith(b'\r\n'), 'lines end with CR LF'
codes = open(codes_path, 'rb').read()
a = struct.unpack('<%dH' % n, codes[:2 * n]); b = struct.unpack('<%dH' % n, codes[2 * n:])
with open(path, newline='') as f:
    rows = [r for r in csv.reader(line for line in f if not line.startswith('#'))]
assert rows[0] == ['Time(s)', 'ChA(V)', 'ChB(V)'], rows[0]
assert len(rows) == n + 1
worst = 0.0
for i, row in enumerate(rows[1:]):
    t = float(row[0])
    assert abs(t - (i - pre) / rate) <= 1e-9 * abs((i - pre) / rate) + 1e-20, (i, t)
    for code, text in ((a[i], row[1]), (b[i], row[2])):
        volts = code * span / 65535 - span / 2
        worst = max(worst, abs(float(text) - volts) / max(abs(volts), 1e-3))
assert worst <= 1e-6, worst
print('ok', n)
)";

TEST(CsvFiles, PythonReadsTheValuesAndTimesBack) {
    // The fixed seed gives the same codes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<uint16_t> codes(2000);
    for (auto& c : codes)
        c = uint16_t(random());
    // Output o takes the 1000 codes from o * 1000 on, which is the A-then-B order the script
    // unpacks.
    auto buffer = typed_buffer<uint16_t>(plain_layout({raw_output_t{1}, raw_output_t{2}}, 1000, 1), system_node(),
                                         [&](size_t o, int, int s) { return codes[o * 1000 + size_t(s)]; });
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    save_csv(folder, "py", csv_selection(Save_records_format::csv_volts, true), {buffer});
    // 2000 codes of 2 bytes make 4000 bytes. The stream is a temporary that closes at the end of
    // this statement, so the file is complete before Python opens it.
    std::ofstream(folder / "codes.bin", std::ios::binary).write(reinterpret_cast<const char*>(codes.data()), 4000);
    run_result_t python;
    // The arguments after the two paths are the samples per channel, the samples before the
    // trigger, the sample rate and the span in volts. They must match the buffer and the node,
    // since the script computes its expected times and volts from them.
    RUN_PYTHON(python, csv_check,
               (folder / "py_TD_MD_R1_volts.csv").string() + " " + (folder / "codes.bin").string() +
                   " 1000 128 500000000 0.4",
               "csv");
    EXPECT_EQ(python.status, 0) << python.output;
    EXPECT_EQ(python.output, "ok 1000\n");
}

} // namespace
