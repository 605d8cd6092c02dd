// Records acquired from the emulated board, saved in every format and read back by the outside
// readers: the same samples, units and time axis as the frame, and the footers the emulated
// board wrote.
#include <gtest/gtest.h>

#include <cstring>

#include <QSignalSpy>

#include "board/input_ranges.h"
#include "platform/qvxapi/signal_model.h"
#include "records/save_records_manager.h"
#include "records/save_records_widget.h"
#include "tests/acquisition/acquisition_test_support.h"
#include "tests/records/records_test_support.h"
#include "tests/support/emulated_trigger.h"
#include "tests/support/hang_bound.h"

namespace {

using namespace records_test;
using acquisition_test::Acquisition_run;

// One frame of four buffers of 8 records of channels A and B, with footers, from board kind 56.
std::vector<std::shared_ptr<Buffer>> acquired_frame(HostNode<Config_types>& tree) {
    // The configuration goes back through tree because callers later read the clock and the input
    // range from it. The assignment has to come before system is bound, as that reference points
    // into the tree.
    tree = acquisition_test::valid_config({56}, 2);
    SystemNode& system = tree.systems[1];
    system.acquire.record_length = 256;
    system.acquire.pre_trigger_samples = 32;
    system.acquire.records_per_buffer = 8;
    system.acquire.npt_footers = true;
    tree.display.data.buffers_per_frame = 4;
    for (auto& [id, channel] : system.boards[1].channels)
        channel.probe_attenuation = 1;
    // A finite acquisition of exactly one frame: it ends by itself, and no buffer of the frame
    // is written again while the test reads it.
    system.acquire.infinite_acquisition = false;
    // The same 4 as buffers_per_frame, so the acquisition fills one frame and stops. 4 buffers of
    // 8 records give the 32 records that the loops below count to; a change here must be carried
    // into those constants.
    system.acquire.buffers_per_acquisition = 4;
    Acquisition_run run;
    run.start(tree);
    EXPECT_TRUE(run.wait_stopped());
    // The ASSERT macros need a function that returns void, so a failure here is recorded and the
    // function goes on.
    EXPECT_EQ(run.held.size(), 1u);
    EXPECT_EQ(run.stops.at(0).code, 512u) << run.stops.at(0).description.toStdString();
    // An empty vector stands for a run that held nothing; callers check for it before they index.
    // The copied shared pointers keep the buffers alive after run is destroyed.
    return run.held.empty() ? std::vector<std::shared_ptr<Buffer>>{} : run.held.front();
}

// The samples of record `record` (of the frame, from 0) of a channel, as the frame holds them.
std::vector<uint16_t> frame_samples(const std::vector<std::shared_ptr<Buffer>>& frame, int32_t channel,
                                    uint32_t record) {
    // The quotient picks the buffer and the remainder the record in it: record 19 is record 3 of
    // buffer 2. A record past the frame makes at() throw.
    const Buffer& buffer = *frame.at(record / 8);
    const auto& layout = buffer.data_layout();
    const auto& output = layout.find_output(raw_output_t{channel});
    std::vector<uint16_t> samples;
    for (int32_t s = 0; s < output.raw_samples; ++s)
        samples.push_back(layout.sample<uint16_t>(buffer.data(), s, int32_t(record % 8), raw_output_t{channel}));
    return samples;
}

// The codes files hold record after record, so they are reshaped to rows of n and transposed to
// samples by records. Code 0 maps to centre - span / 2 and code 65535 to centre + span / 2. Time
// is zero at sample pre, and with atol=0 that one must be exactly zero. Equal counts of LF and
// CRLF prove that no line ends in a bare LF. Record numbers are padded to two digits in the CSV
// names but not in the binary ones.
constexpr const char* frame_check = R"(
import csv, sys, struct
import numpy as np
import scipy.io
folder, n, pre, rate, span, centre = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
codes = {}
for ch in 'AB':
    raw = open(f'{folder}/codes_{ch}.bin', 'rb').read()
    codes[ch] = np.frombuffer(raw, dtype='<u2').reshape(-1, n).T  # samples x records
records = codes['A'].shape[1]
volts = {ch: codes[ch] * span / 65535 + centre - span / 2 for ch in 'AB'}
times = (np.arange(n) - pre) / rate
# CSV, one file per record, in volts.
for k in range(records):
    path = f'{folder}/e2e_TD_MD_R{k + 1:02d}_volts.csv'
    assert open(path, 'rb').read().count(b'\n') == open(path, 'rb').read().count(b'\r\n')
    with open(path, newline='') as f:
        rows = list(csv.reader(line for line in f if not line.startswith('#')))
    assert rows[0] == ['Time(s)', 'ChA(V)', 'ChB(V)'], rows[0]
    values = np.array(rows[1:], dtype=float)
    assert np.allclose(values[:, 0], times, rtol=1e-9, atol=0)
    for c, ch in enumerate('AB'):
        assert np.allclose(values[:, c + 1], volts[ch][:, k], rtol=1e-6, atol=1e-9), (k, ch)
# MAT-files in both modes.
s = scipy.io.loadmat(f'{folder}/e2e_samples.mat')
v = scipy.io.loadmat(f'{folder}/e2e_volts.mat')
for ch in 'AB':
    assert s[f'Ch{ch}_samples'].dtype == np.uint16 and (s[f'Ch{ch}_samples'] == codes[ch]).all()
    assert v[f'Ch{ch}_volts'].dtype == np.float64 and np.allclose(v[f'Ch{ch}_volts'], volts[ch], rtol=1e-12)
assert np.allclose(v['time_s'][:, 0], times, rtol=1e-12)
md = v['metadata'][0, 0]
assert md['units'][0] == 'volts' and float(md['sample_rate_hz'][0, 0]) == rate
assert abs(float(md['input_range_volts_ChA'][0, 0]) - span) < 1e-12
# Per-channel binary files hold the codes themselves.
for k in range(records):
    for ch in 'AB':
        b = np.fromfile(f'{folder}/e2e_TD_Ch{ch}_R{k + 1}.bin', dtype='<u2')
        assert (b == codes[ch][:, k]).all(), (k, ch)
print('ok', records)
)";

// One frame is saved in five formats under one name, then checked in three stages: the raw file
// byte by byte, the footer texts against the emulated trigger, and the rest by the script, which
// gets the frame's codes in two plain files.
TEST(EndToEnd, AnAcquiredFrameReadsBackAlikeInEveryFormat) {
    EMULATE_FREE_BOARDS("56");
    HostNode<Config_types> tree;
    const auto frame = acquired_frame(tree);
    ASSERT_EQ(frame.size(), 4u);
    // frame_samples reads uint16_t and the script reads 16-bit codes, so another sample type would
    // make the comparisons below meaningless.
    ASSERT_EQ(frame[0]->data_layout().outputs.at(0).data_type, layout_data_type_t::u16);
    const SystemNode& system = tree.systems[1];

    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    for (const auto format : {Save_records_format::json, Save_records_format::bin, Save_records_format::csv_volts,
                              Save_records_format::mat_samples, Save_records_format::mat_volts}) {
        Save_selection s;
        s.format = format;
        s.merged_channels = true;
        // The script drops lines that start with # before it takes the first row as the column
        // names, so the header does not disturb it.
        s.metadata_header = format == Save_records_format::csv_volts;
        save_progress_t progress;
        const auto report = save_records(folder.string(), "e2e", s, frame, progress);
        // The message is built only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(report.errors.empty()) << int(format) << ": " << report.errors.front();
    }

    // The raw pair holds the frame's bytes.
    const std::string raw = file_text(folder / "e2e.bin");
    // Has to stop the test on a mismatch: the loop below reads a quarter of the file per buffer,
    // and a wrong size would send memcmp past the end of a buffer.
    ASSERT_EQ(raw.size(), 4 * frame[0]->data_layout().buffer_bytes());
    for (size_t b = 0; b < 4; ++b)
        EXPECT_EQ(std::memcmp(raw.data() + b * (raw.size() / 4), frame[b]->data(), raw.size() / 4), 0) << b;

    // The footers are those the emulated board wrote: record k triggers where the trigger the
    // board was programmed with puts it (signal_model.h), and frame counts step once per buffer
    // of records.
    const emulated_trigger::record_starts starts(1, 2, double(system.clock.internal_clock_freq_hz), 256);
    // The number of the first record is taken from the first file, not assumed; each later file
    // must then count on from it without a gap. If R1 holds 1, R5 must hold 5.
    std::optional<uint64_t> first;
    for (uint32_t j = 1; j <= 32; ++j) {
        const std::string text = file_text(folder / ("e2e_npt_footer_R" + std::to_string(j) + ".txt"));
        const auto at = text.find("Record number: ");
        // Without this stop, npos + 15 would wrap round to 14 and a number would be looked for in
        // the wrong place. 15 is the length of the label searched for.
        ASSERT_NE(at, std::string::npos) << j;
        const uint64_t record = std::stoull(text.substr(at + 15));
        if (!first)
            first = record - (j - 1);
        EXPECT_EQ(record, *first + j - 1);
        // The whole text is compared, so an additional line would fail too. The frame count is the
        // record number divided by 8, rounded down: records 8 to 15 give 1.
        EXPECT_EQ(text, "Trigger timestamp: " + std::to_string(starts.timestamp(record).value()) +
                            "\nRecord number: " + std::to_string(record) +
                            "\nFrame count: " + std::to_string(record / 8) + "\nAux in state: 0\n")
            << j;
    }

    // The outside readers compare every format with the frame's own samples.
    for (const int32_t channel : {1, 2}) {
        // The stream's destructor closes the file at the end of each pass, so both files are
        // complete before the script opens them.
        std::ofstream codes(folder / (channel == 1 ? "codes_A.bin" : "codes_B.bin"), std::ios::binary);
        for (uint32_t k = 0; k < 32; ++k) {
            const auto samples = frame_samples(frame, channel, k);
            codes.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
        }
    }
    // The script applies this one span and centre to both channels, so A and B must share the
    // input range of channel 1.
    const Channel_configuration channel = system.boards.at(1).channels.at(1);
    const double span = channel.probe_attenuation * qvx::get_input_range_pkpk(channel.range);
    const double centre = channel.probe_attenuation * qvx::get_input_range_offset(channel.range);
    char arguments[256];
    // 17 significant digits carry a double through text unchanged, which the script's tolerance of
    // 1e-12 relies on. The leading space separates the numbers from the folder they are appended
    // to.
    std::snprintf(arguments, sizeof arguments, " %u %u %.17g %.17g %.17g",
                  unsigned(frame[0]->data_layout().outputs[0].raw_samples), system.acquire.pre_trigger_samples,
                  double(system.clock.internal_clock_freq_hz), span, centre);
    keep_folder(folder, "end_to_end");
    run_result_t python;
    RUN_PYTHON(python, frame_check, folder.string() + arguments, "scipy.io");
    EXPECT_EQ(python.status, 0) << python.output;
    // The count comes from the size of codes_A.bin and is printed after the last assertion, so
    // this line shows that the script ran to its end over all 32 records.
    EXPECT_EQ(python.output, "ok 32\n");
}

// The bytes are noted first, the frame is given to the dialog, and the buffers are overwritten
// before the save button's slot runs. The file can match the noted bytes only if the dialog kept
// its own copy from the moment it got the frame.
TEST(EndToEnd, TheDialogSavesTheFrameItWasGivenEvenWhenTheBoardWritesItsBuffersAgain) {
    EMULATE_FREE_BOARDS("56");
    HostNode<Config_types> tree;
    const auto frame = acquired_frame(tree);
    ASSERT_FALSE(frame.empty());
    std::string shown;
    for (const auto& buffer : frame)
        shown.append(reinterpret_cast<const char*>(buffer->data()), buffer_data_bytes(*buffer));

    QTemporaryDir dir;
    Save_records_widget w;
    // The spy is connected before the save starts, so a save that ends quickly is still seen.
    QSignalSpy hidden(&w, &Save_records_widget::hideProgressDialog);
    w.onSaveRecords(frame);
    // The display hands the frame back and the board fills its buffers again.
    for (const auto& buffer : frame)
        std::memset(buffer->data(), 0xEE, buffer_data_bytes(*buffer));
    w.form().pathLineEdit->setText(dir.path());
    w.form().nameLineEdit->setText("kept");
    w.on_savePushButton_clicked();
    ASSERT_TRUE(hidden.wait(hang_bound::ms));
    EXPECT_EQ(hidden[0][0].toString(), "Save Records");
    // Comparing inside EXPECT_TRUE keeps a failure from printing both binary strings. No format is
    // chosen in this test, so it relies on the dialog's initial one writing the raw bytes.
    EXPECT_TRUE(file_text(fs::path(dir.path().toStdString()) / "kept.bin") == shown);
}

} // namespace

// Loading back: the raw pair of an acquired frame loads into the same bytes and configuration,
// and the samples the loaded frame gives are those of the CSV and MAT exports of the frame.
#include "acquisition/acquire_to_file.h"
#include "records/record_loading.h"

namespace {

// The codes come from the loaded frame while the CSV and MAT files were exported from the acquired
// one, so agreement ties the two together. Samples must be equal; volts may differ by 1e-6 of
// their value, and with atol=0 a value of zero must be exactly zero.
constexpr const char* loaded_check = R"(
import csv, sys
import numpy as np
import scipy.io
folder, n, span, centre = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
codes = {}
for ch in 'AB':
    raw = open(f'{folder}/loaded_{ch}.bin', 'rb').read()
    codes[ch] = np.frombuffer(raw, dtype='<u2').reshape(-1, n).T  # samples x records
records = codes['A'].shape[1]
volts = {ch: codes[ch] * span / 65535 + centre - span / 2 for ch in 'AB'}
for unit in ('samples', 'volts'):
    for k in range(records):
        with open(f'{folder}/back_TD_MD_R{k + 1:02d}_{unit}.csv', newline='') as f:
            rows = list(csv.reader(line for line in f if not line.startswith('#')))
        values = np.array(rows[1:], dtype=float)
        for c, ch in enumerate('AB'):
            if unit == 'samples':
                assert (values[:, c + 1] == codes[ch][:, k]).all(), (unit, k, ch)
            else:
                assert np.allclose(values[:, c + 1], volts[ch][:, k], rtol=1e-6, atol=0), (unit, k, ch)
s = scipy.io.loadmat(f'{folder}/back_samples.mat')
v = scipy.io.loadmat(f'{folder}/back_volts.mat')
for ch in 'AB':
    assert (s[f'Ch{ch}_samples'] == codes[ch]).all(), ch
    assert np.allclose(v[f'Ch{ch}_volts'], volts[ch], rtol=1e-6, atol=0), ch
print('ok', records)
)";

std::vector<std::shared_ptr<Buffer>> load_description(const fs::path& description) {
    return load_records(raw_load_request(description), nullptr);
}

// The ASSERT checks guard the indexing and the memcmp that follow them. They leave this helper but
// not the test that called it, which goes on after a mismatch.
void expect_same_frame(const std::vector<std::shared_ptr<Buffer>>& loaded,
                       const std::vector<std::shared_ptr<Buffer>>& frame) {
    ASSERT_EQ(loaded.size(), frame.size());
    for (size_t b = 0; b < frame.size(); ++b) {
        EXPECT_EQ(loaded[b]->config, frame[b]->config) << b;
        EXPECT_EQ(loaded[b]->data_layout().outputs, frame[b]->data_layout().outputs) << b;
        EXPECT_EQ(loaded[b]->data_layout().footer, frame[b]->data_layout().footer) << b;
        ASSERT_EQ(buffer_data_bytes(*loaded[b]), buffer_data_bytes(*frame[b])) << b;
        EXPECT_EQ(std::memcmp(loaded[b]->data(), frame[b]->data(), buffer_data_bytes(*frame[b])), 0) << b;
    }
}

TEST(EndToEnd, TheRawPairLoadsBackAsTheCsvAndMatExportsShowIt) {
    EMULATE_FREE_BOARDS("56");
    HostNode<Config_types> tree;
    const auto frame = acquired_frame(tree);
    ASSERT_EQ(frame.size(), 4u);
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    for (const auto format : {Save_records_format::json, Save_records_format::csv_volts,
                              Save_records_format::csv_samples, Save_records_format::mat_samples,
                              Save_records_format::mat_volts}) {
        Save_selection s;
        s.format = format;
        s.merged_channels = true;
        s.metadata_header = true;
        save_progress_t progress;
        const auto report = save_records(folder.string(), "back", s, frame, progress);
        EXPECT_TRUE(report.errors.empty()) << int(format) << ": " << report.errors.front();
    }
    const auto loaded = load_description(folder / "back.json");
    expect_same_frame(loaded, frame);

    // The loaded frame's samples, read through its layouts, for the outside reader.
    for (const int32_t channel : {1, 2}) {
        std::ofstream codes(folder / (channel == 1 ? "loaded_A.bin" : "loaded_B.bin"), std::ios::binary);
        for (uint32_t k = 0; k < 32; ++k) {
            // Goes through the loaded layouts, so a layout that was restored wrongly shows up as
            // wrong samples even where the bytes are right.
            const auto samples = frame_samples(loaded, channel, k);
            codes.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
        }
    }
    const Channel_configuration channel = tree.systems[1].boards.at(1).channels.at(1);
    char arguments[256];
    // No time arguments here: loaded_check compares the sample columns and leaves the time axis
    // alone.
    std::snprintf(arguments, sizeof arguments, " %u %.17g %.17g",
                  unsigned(frame[0]->data_layout().outputs[0].raw_samples),
                  channel.probe_attenuation * qvx::get_input_range_pkpk(channel.range),
                  channel.probe_attenuation * qvx::get_input_range_offset(channel.range));
    keep_folder(folder, "load_back");
    run_result_t python;
    RUN_PYTHON(python, loaded_check, folder.string() + arguments, "scipy.io");
    EXPECT_EQ(python.status, 0) << python.output;
    EXPECT_EQ(python.output, "ok 32\n");
}

TEST(EndToEnd, PairsOfAcquireToFileAndOfTheSaveDialogLoadBack) {
    EMULATE_FREE_BOARDS("56");
    HostNode<Config_types> tree;
    const auto frame = acquired_frame(tree);
    ASSERT_EQ(frame.size(), 4u);
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    // Fifty buffers through the acquire-to-file writer, each its own bytes.
    std::vector<std::shared_ptr<Buffer>> fifty;
    // Buffers 0 and 4 are both copies of frame[0] and would be alike without the stamp. With bytes
    // 0, 97, 194 and so on set to i, they hold 0 and 4 there, so a swapped, repeated or lost
    // buffer is noticed. i stays below 256, so each stamp is unique.
    for (int i = 0; i < 50; ++i) {
        const Buffer& source = *frame[size_t(i) % 4];
        std::vector<uint8_t> bytes(source.data(), source.data() + buffer_data_bytes(source));
        for (size_t j = 0; j < bytes.size(); j += 97)
            bytes[j] = uint8_t(i);
        fifty.push_back(Buffer::from_bytes(bytes.data(), bytes.size(), source.config, source.data_layout(),
                                           source.board, source.boards_in_system));
    }
    {
        auto writer = std::make_shared<acquire_to_file_manager_t>(folder.string(), "streamed");
        for (const auto& buffer : fifty)
            writer->write_buffer(buffer);
        // Comes after the last buffer and before the description is read back below.
        writer->finish();
    }
    expect_same_frame(load_description(folder / "streamed.json"), fifty);

    {
        Save_records_widget w;
        w.save_frame_binary(frame, "dialog", folder.string());
    } // the dialog's end waits for the save
    expect_same_frame(load_description(folder / "dialog.json"), frame);
    keep_folder(folder, "load_back_pairs");
}

} // namespace
