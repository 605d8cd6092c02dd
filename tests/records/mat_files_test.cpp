// MAT-files: the element structure byte by byte, SciPy's loadmat and matio's matdump reading
// the variables back, names, the axes and the metadata, and the limits of the format.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "records/mat_records.h"
#include "tests/records/records_test_support.h"

namespace {

using namespace records_test;

// `merged` chooses between one file for all channels, the default, and one file per channel, such
// as sep_ChA_volts.mat and sep_ChB_volts.mat further down.
Save_selection mat_selection(Save_records_format format, bool merged = true) {
    Save_selection s;
    s.format = format;
    s.merged_channels = merged;
    return s;
}

// Hands the records over buffer by buffer and output by output, then writes them in one save.
// Nothing is asserted here: refusals come back in the report, and a caller that drops it relies on
// its later checks of the folder. `output` gives the board output for a buffer's position in the
// frame; left empty, the records have none.
save_report_t save_mat(const fs::path& folder, const std::string& name, const Save_selection& s,
                       const std::vector<std::shared_ptr<Buffer>>& frame,
                       std::function<std::optional<int32_t>(size_t position)> output = {}) {
    mat_record_saver_t saver(s);
    // Records are counted per channel and board output, not per buffer, so the numbers of a
    // channel run on from one buffer to the next, while two board outputs of one channel each
    // count from 1.
    std::map<std::pair<uint32_t, std::optional<int32_t>>, uint32_t> numbers;
    for (size_t p = 0; p < frame.size(); ++p)
        for (const auto& o : frame[p]->data_layout().outputs)
            for (int32_t r = 0; r < o.records; ++r) {
                const uint32_t channel = selector_channel(o.selector);
                const auto out = output ? output(p) : std::nullopt;
                // A new key starts at 0 and is raised before use, so the first record is number 1.
                // In two_channel_frame, record r of buffer b gets 2 * b + r + 1; the last, b = 2
                // and r = 1, is number 6.
                saver.add_record(frame[p], uint32_t(r), ++numbers[{channel, out}], o.selector, channel, out);
            }
    save_report_t report;
    save_progress_t progress;
    saver.save(folder.string(), name, report, progress);
    return report;
}

// The code of sample s of column k (record k of the frame) of channel output o.
uint16_t code_of(size_t o, size_t k, size_t s) {
    // loadmat_check repeats this formula in Python, so the two must change together. The largest
    // code in two_channel_frame is 1000 + 37 * 5 + 11 * 9 = 1284, well below where the mask would
    // wrap it.
    return uint16_t((1000 * o + 37 * k + 11 * s) & 0xFFFF);
}

// Three buffers of two records of channels A and B, ten U16 samples each.
std::vector<std::shared_ptr<Buffer>> two_channel_frame() {
    // Record r of buffer b becomes column 2 * b + r. The six columns all differ, so columns
    // written in the wrong order show up in the SciPy comparison.
    std::vector<std::shared_ptr<Buffer>> frame;
    for (int b = 0; b < 3; ++b)
        frame.push_back(
            typed_buffer<uint16_t>(plain_layout({raw_output_t{1}, raw_output_t{2}}, 10, 2), system_node(2),
                                   [b](size_t o, int r, int s) { return code_of(o, size_t(2 * b + r), size_t(s)); }));
    return frame;
}

// Copies in the machine's own byte order, which suits these files on a little-endian machine only.
// The copy is unchecked: offset + 4 must lie within `bytes`.
uint32_t u32_at(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Walks the elements in [begin, end): every tag 8-aligned, every matrix's count equal to its
// sub-elements; gives the top-level names (matrices) in order.
void walk(const std::string& bytes, size_t begin, size_t end, int depth, std::vector<std::string>* names) {
    // A failed ASSERT leaves only the current call of walk, so the levels above go on with their
    // own checks. The loop still ends, because a pass that completes moves `at` forward by at
    // least 8.
    size_t at = begin;
    while (at < end) {
        ASSERT_EQ(at % 8, 0u) << "tag at " << at;
        ASSERT_LE(at + 8, end);
        // Tags are read as two full words, type then byte count. The format's compact form, which
        // packs both into one word, is not understood here, so the writer has to keep to full
        // tags.
        const uint32_t type = u32_at(bytes, at), count = u32_at(bytes, at + 4);
        ASSERT_LE(at + 8 + count, end) << "element at " << at << " reaches past its parent";
        if (type == 14) {
            // flags, dimensions, name, then the data or the struct's parts
            const size_t body = at + 8;
            // Offsets within a matrix are fixed up to its name: the flags take 16 bytes, the
            // dimensions' tag follows at 16 with two 4-byte sizes at 24, and the name's tag is at
            // 32 with its characters at 40.
            ASSERT_EQ(u32_at(bytes, body), 6u);
            ASSERT_EQ(u32_at(bytes, body + 4), 8u);
            // This is the whole flags word, with the class in its low byte. Comparing it to 2
            // below finds a struct only while no flag bit is set above the class.
            const uint32_t array_class = u32_at(bytes, body + 8);
            ASSERT_EQ(u32_at(bytes, body + 16), 5u);
            ASSERT_EQ(u32_at(bytes, body + 20), 8u);
            ASSERT_EQ(u32_at(bytes, body + 32), 1u);
            const uint32_t name_bytes = u32_at(bytes, body + 36);
            // Nested calls pass a null list, so the names of a struct's parts cannot mix with
            // those of the variables.
            if (names && depth == 0)
                names->push_back(bytes.substr(body + 40, name_bytes));
            if (depth > 0) {
                EXPECT_EQ(name_bytes, 0u) << "a field's value has no name";
            }
            // The name's count leaves out its padding. ChA_volts counts 9 bytes but takes 16,
            // while an empty name takes none and the next element starts at body + 40.
            const size_t after_name = body + 40 + (name_bytes + 7) / 8 * 8;
            if (array_class == 2) {
                // A struct first states the length of one field name slot, 32, in a 16-byte
                // element. The tag of the joined names follows at after_name + 16, so their byte
                // count is at + 20 and their characters at + 24.
                ASSERT_EQ(u32_at(bytes, after_name), 5u);
                ASSERT_EQ(u32_at(bytes, after_name + 4), 4u);
                ASSERT_EQ(u32_at(bytes, after_name + 8), 32u);
                const uint32_t names_bytes = u32_at(bytes, after_name + 20);
                const size_t fields = after_name + 24 + (names_bytes + 7) / 8 * 8;
                // The field values are complete matrix elements laid end to end up to the struct's
                // end, so the same walk checks them one level deeper.
                walk(bytes, fields, body + count, depth + 1, nullptr);
            } else {
                // A numeric matrix has its data element left here. Walking it proves that data and
                // padding end exactly where the matrix's own count says.
                walk(bytes, after_name, body + count, depth + 1, nullptr);
            }
            // A matrix's count already includes the padding of its parts, so it is not rounded up.
            // Were it not a multiple of 8, the alignment check of the next tag would fail.
            at = body + count;
        } else {
            // Other elements count their data without padding: 28 bytes of data move `at` by 8 +
            // 32.
            at += 8 + (count + 7) / 8 * 8;
        }
    }
    // The check against the parent above uses the unpadded count, so missing padding at the very
    // end is caught only here, where `at` has gone past `end`.
    ASSERT_EQ(at, end) << "the elements fill their parent exactly";
}

// Checks the 128-byte file header, then walks the elements behind it. Names come back in file
// order, so callers compare the order of the variables as well as the set.
std::vector<std::string> checked_variables(const fs::path& path) {
    const std::string bytes = file_text(path);
    EXPECT_GE(bytes.size(), 128u);
    EXPECT_EQ(bytes.substr(0, 28), "MATLAB 5.0 MAT-file, Pelorin");
    EXPECT_EQ(bytes.substr(28, 116 - 28), std::string(116 - 28, ' '));
    EXPECT_EQ(bytes.substr(116, 8), std::string(8, '\0'));
    // The length is given because the text starts with a NUL, which would otherwise end it at
    // once. The bytes are version 0x0100 and the endian mark, both as a little-endian writer
    // leaves them.
    EXPECT_EQ(bytes.substr(124, 4), std::string("\x00\x01IM", 4));
    std::vector<std::string> names;
    walk(bytes, 128, bytes.size(), 0, &names);
    return names;
}

TEST(MatFiles, EveryElementIsTaggedAlignedAndCounted) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    // The FFT output added to this frame brings data that needs padding: 7 bins by 2 records of
    // U16 are 28 bytes, filled up to 32. Raw channels in volts are doubles and come out at
    // multiples of 8 by themselves.
    auto frame = two_channel_frame();
    frame.push_back(typed_buffer<uint16_t>(plain_layout({fft_output_t{1}}, 7, 2), system_node(2),
                                           [](size_t, int r, int s) { return uint16_t(r * 100 + s); }));
    save_mat(folder, "walk", mat_selection(Save_records_format::mat_volts), frame);
    // The processed variable of channel A stands beside its raw one and ahead of channel B,
    // although its buffer was added last. Both axes are present because the frame holds both kinds
    // of output.
    EXPECT_EQ(checked_variables(folder / "walk_volts.mat"),
              (std::vector<std::string>{"ChA_volts", "ChA_dsp", "ChB_volts", "time_s", "freq_hz", "metadata"}));
}

// Rows are samples and columns are records. A code is turned into volts over a 0.4 V span centred
// on zero, so code 0 is -0.2 V and 65535 is +0.2 V. With 128 pre-trigger samples at 500 MS/s the
// time axis starts at -256 ns. Values are asserted in the script, while names, shapes and types
// are printed for the test to compare.
constexpr const char* loadmat_check = R"(
import sys
import numpy as np
import scipy.io
path, mode = sys.argv[1], sys.argv[2]
m = scipy.io.loadmat(path, squeeze_me=False)
names = sorted(k for k in m if not k.startswith('__'))
print(' '.join(names))
span = 0.4
for o, name in enumerate(['ChA', 'ChB']):
    v = m[name + '_' + mode]
    codes = np.array([[(1000 * o + 37 * k + 11 * s) & 0xFFFF for k in range(6)] for s in range(10)], dtype=np.uint16)
    print(name, v.shape, v.dtype)
    if mode == 'samples':
        assert (v == codes).all()
    else:
        assert np.allclose(v, codes * span / 65535 - span / 2, rtol=1e-12, atol=1e-15)
t = m['time_s']
assert t.shape == (10, 1)
assert np.allclose(t[:, 0], (np.arange(10) - 128) / 500e6, rtol=1e-12)
md = m['metadata'][0, 0]
print(md.dtype.names)
print(md['units'][0], float(md['sample_rate_hz'][0, 0]), float(md['pre_trigger_samples'][0, 0]),
      float(md['input_range_volts_ChA'][0, 0]), float(md['probe_attenuation_ChB'][0, 0]))
)";

TEST(MatFiles, SciPyAndMatdumpReadTheVariablesOfBothModes) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    for (const auto format : {Save_records_format::mat_samples, Save_records_format::mat_volts}) {
        // The mode's word ends both the file name and the channel variables, and is also the text
        // of the metadata's units.
        const bool volts = format == Save_records_format::mat_volts;
        const std::string mode = volts ? "volts" : "samples";
        save_mat(folder, "two", mat_selection(format), two_channel_frame());
        const fs::path file = folder / ("two_" + mode + ".mat");
        EXPECT_EQ(checked_variables(file),
                  (std::vector<std::string>{"ChA_" + mode, "ChB_" + mode, "time_s", "metadata"}));

        if (fs::exists("/usr/bin/matdump")) {
            // matio's listing: name, dimensions, bytes and class of every variable, in file order.
            const auto dump = run("/usr/bin/matdump -f whos " + file.string());
            EXPECT_EQ(dump.status, 0) << dump.output;
            std::istringstream lines(dump.output);
            std::vector<std::string> listed;
            // Lines of fewer than four words and the heading row are passed over. The byte count
            // is read only to reach the class behind it and is not compared.
            for (std::string line; std::getline(lines, line);) {
                std::istringstream words(line);
                std::string name, size, bytes, array_class;
                if (words >> name >> size >> bytes >> array_class && name != "Name")
                    listed.push_back(name + " " + size + " " + array_class);
            }
            const std::string numeric = volts ? "mxDOUBLE_CLASS" : "mxUINT16_CLASS";
            EXPECT_EQ(listed,
                      (std::vector<std::string>{"ChA_" + mode + " 10x6 " + numeric, "ChB_" + mode + " 10x6 " + numeric,
                                                "time_s 10x1 mxDOUBLE_CLASS", "metadata 1x1 mxSTRUCT_CLASS"}))
                << dump.output;
        } else {
            // A missing tool counts as a failure but does not stop the test, so the SciPy check
            // below still runs.
            ADD_FAILURE() << "no /usr/bin/matdump (install matio-tools)";
        }

        run_result_t python;
        RUN_PYTHON(python, loadmat_check, file.string() + " " + mode, "scipy.io");
        // A failed assert in the script ends Python with a non-zero status, and its traceback is
        // shown through the output.
        ASSERT_EQ(python.status, 0) << python.output;
        const std::string dtype = volts ? "float64" : "uint16";
        // The names were sorted by the script, capitals first, so metadata comes before time_s
        // here although the file holds them the other way round.
        EXPECT_EQ(python.output,
                  "ChA_" + mode + " ChB_" + mode + " metadata time_s\n" + "ChA (10, 6) " + dtype + "\n" +
                      "ChB (10, 6) " + dtype + "\n" +
                      "('format_version', 'sample_rate_hz', 'pre_trigger_samples', 'record_length', 'board_type', "
                      "'units', 'input_range_volts_ChA', 'offset_volts_ChA', 'probe_attenuation_ChA', "
                      "'input_range_volts_ChB', 'offset_volts_ChB', 'probe_attenuation_ChB')\n" +
                      mode + " 500000000.0 128.0 0.4 1.0\n");
    }
    keep_folder(folder, "mat_two_channels");
}

constexpr const char* names_check = R"(
import sys
import scipy.io
for path in sys.argv[1:]:
    m = scipy.io.loadmat(path)
    print(path.rsplit('/', 1)[1], ' '.join(sorted(k for k in m if not k.startswith('__'))), sep=': ')
)";

TEST(MatFiles, NamesAxesAndGroupsThatWriteNoVariable) {
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    // Separate channels: one file each.
    save_mat(folder, "sep", mat_selection(Save_records_format::mat_volts, false), two_channel_frame());
    // Processed only: freq_hz, no time_s; bins 100 to 199 of 1024.
    auto fft = typed_buffer<uint16_t>(plain_layout({fft_output_t{1}}, 1024, 1), system_node(1),
                                      [](size_t, int, int s) { return uint16_t(s); });
    // Both ends of the range are included: 100 to 199 gives 100 rows.
    Save_selection bins = mat_selection(Save_records_format::mat_volts);
    bins.first_sample = 100;
    bins.last_sample = 199;
    save_mat(folder, "fft", bins, {fft});
    // A 12-bit group: no variable, but its metadata; with a U16 channel B beside it.
    auto packed = make_buffer(plain_layout({raw_output_t{1}}, 8, 1, layout_data_type_t::u12_packed), system_node(1),
                              [](size_t i) { return i; });
    auto plain = make_buffer(plain_layout({raw_output_t{2}}, 8, 1), system_node(1), [](size_t i) { return i; });
    save_mat(folder, "packed", mat_selection(Save_records_format::mat_samples), {packed, plain});
    // An empty record: R = 0 and no axis.
    const data_layout_t empty_a({sqvx::plain_output(0, 1, layout_data_type_t::u16, raw_output_t{1}),
                                 sqvx::plain_output(4, 1, layout_data_type_t::u16, raw_output_t{2})},
                                layout_interleave_t::none, std::nullopt);
    auto empty = make_buffer(empty_a, system_node(1), [](size_t) { return 0; });
    Save_selection only_a = mat_selection(Save_records_format::mat_samples);
    // The buffer has channels A and B, both without samples; selecting channel 1 leaves
    // ChA_samples as the one data variable.
    only_a.channels = {1};
    save_mat(folder, "empty", only_a, {empty});
    // Two outputs of a two-output board: a variable each.
    SystemNode node = system_node(1);
    auto out0 = make_buffer(
        plain_layout({raw_output_t{1}}, 4, 1), node, [](size_t i) { return i; }, 49);
    auto out1 = make_buffer(
        plain_layout({raw_output_t{1}}, 4, 1), node, [](size_t i) { return i + 1; }, 49);
    // The buffer's position serves as its board output, 0 for out0 and 1 for out1. Without it both
    // buffers would count as one channel's records 1 and 2.
    save_mat(folder, "two_outputs", mat_selection(Save_records_format::mat_samples), {out0, out1},
             [](size_t p) { return std::optional<int32_t>(int32_t(p % 2)); });

    EXPECT_EQ(files_in(folder),
              (std::vector<std::string>{"empty_samples.mat", "fft_volts.mat", "packed_samples.mat", "sep_ChA_volts.mat",
                                        "sep_ChB_volts.mat", "two_outputs_samples.mat"}));
    EXPECT_EQ(checked_variables(folder / "fft_volts.mat"),
              (std::vector<std::string>{"ChA_dsp", "freq_hz", "metadata"}));
    EXPECT_EQ(checked_variables(folder / "packed_samples.mat"),
              (std::vector<std::string>{"ChB_samples", "time_s", "metadata"}));
    EXPECT_EQ(checked_variables(folder / "empty_samples.mat"), (std::vector<std::string>{"ChA_samples", "metadata"}));
    EXPECT_EQ(checked_variables(folder / "two_outputs_samples.mat"),
              (std::vector<std::string>{"ChA_Out0_samples", "ChA_Out1_samples", "time_s", "metadata"}));
    keep_folder(folder, "mat_names");

    // Sample s of the FFT buffer has the value s, so the first row kept must hold 100, still U16
    // although the file is in volts. Bins are 500e6 / 2048 Hz apart, which puts bin 100 at
    // 24414062.5 Hz.
    constexpr const char* axes_check = R"(
import sys
import numpy as np
import scipy.io
f = scipy.io.loadmat(sys.argv[1])
assert f['ChA_dsp'].shape == (100, 1) and f['ChA_dsp'].dtype == np.uint16 and f['ChA_dsp'][0, 0] == 100
assert np.allclose(f['freq_hz'][:, 0], np.arange(100, 200) * 500e6 / 2048, rtol=1e-12)
p = scipy.io.loadmat(sys.argv[2])
names = p['metadata'][0, 0].dtype.names
assert 'input_range_volts_ChA' in names and 'probe_attenuation_ChB' in names, names
e = scipy.io.loadmat(sys.argv[3])
assert e['ChA_samples'].shape == (0, 1), e['ChA_samples'].shape
print('ok')
)";
    run_result_t python;
    RUN_PYTHON(python, axes_check,
               (folder / "fft_volts.mat").string() + " " + (folder / "packed_samples.mat").string() + " " +
                   (folder / "empty_samples.mat").string(),
               "scipy.io");
    // The script prints ok last, so a failed assertion in it also shows as a different output.
    EXPECT_EQ(python.output, "ok\n");
}

TEST(MatFiles, AVariableOfFourGibibytesIsRefused) {
    // One record of 2^29 U16 samples (1 GiB, a sparse file mapped, never read) is 4 GiB in volts.
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const data_layout_t layout = plain_layout({raw_output_t{1}}, 1 << 29, 1);
    const fs::path data = folder / "huge.bin";
    { std::ofstream(data, std::ios::binary); }
    // Gives the file its full length without writing the samples, which Buffer::from_file needs to
    // be there to map.
    fs::resize_file(data, layout.buffer_bytes());
    boost::iostreams::mapped_file_params params(data.string());
    params.flags = boost::iostreams::mapped_file::readonly;
    params.length = size_t(layout.buffer_bytes());
    auto buffer = Buffer::from_file(params, 0, system_node(1), layout, board_of(56), 1);
    const auto report = save_mat(folder, "huge", mat_selection(Save_records_format::mat_volts), {buffer});
    // In volts a sample takes 8 bytes, and 2^29 * 8 = 2^32, one more than a 32-bit element count
    // can hold. The ASSERT also guards the errors[0] read below.
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_NE(report.errors[0].find("4 GiB"), std::string::npos) << report.errors[0];
    // The refused save leaves no part of a MAT-file behind; just the test's own data file remains.
    EXPECT_EQ(files_in(folder), std::vector<std::string>{"huge.bin"});
}

TEST(MatFiles, FieldNamesKeepTheirNul) {
    // The name of 40 characters is longer than its 32-byte slot, so it is cut to 31 and the last
    // byte stays NUL, without which a reader could run on into what follows.
    const std::string element = mat_struct_element("s", {{std::string(40, 'f'), mat_scalar_element(1)}});
    // flags 16, dimensions 16, name 16, name length 16, then the names' tag and 32 bytes.
    const size_t names = 8 + 16 + 16 + 16 + 16 + 8;
    // Adding the character '\0' appends a real NUL byte; adding the literal "\0" would append
    // nothing.
    EXPECT_EQ(element.substr(names, 32), std::string(31, 'f') + '\0');
}

} // namespace
