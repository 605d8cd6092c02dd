// Reference traces: their buffer ids and labels, the capture of a plotted trace into a file that
// an independent reader (Python's json, base64 and struct) reads back, loading files good and
// bad, arming, the hub event of record-viewer windows, and the two graph kinds' separate files.
#include "graphs/reference_file.h"
#include "tests/graphs/display_manager_harness.h"
#include "tests/graphs/graph_test_support.h"
#include "tests/support/keep_files.h"

#include <QProcess>

#include <fstream>

namespace {

using namespace graph_test;

// Every test works on the slot files in settings_folder(). A bare recorded_graph reads them as it
// is constructed, so files must be written before it; display_manager_harness adds the manager,
// whose set_reference_td captures a plotted channel into a slot, its file and the graph.
class References : public graph_fixture {
  protected:
    // A frame of one record of three S16 codes on "+/-1V".
    Frame three_points() {
        // The codes are the two ends and the middle of the range, so the expected volts are plain:
        // -32768 x 2/65535 + 1/65535 = -1 and 32767 x 2/65535 + 1/65535 = 1.
        td_system_t s;
        s.spr = 3;
        s.internal_hz = 250'000'000;
        s.clock_type = 2; // an external clock: the stored scale is still the internal one
        s.external_hz = 10'000'000;
        return frame_of(s, {bytes_of(std::vector<int16_t>{-32768, 0, 32767})});
    }
    // Puts raw text in a slot's file, past write_reference_file, so that malformed content can be
    // tried. The stream is a temporary, closed at the end of its statement, so a load that follows
    // sees the whole text.
    void write_file(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(settings_folder());
        std::ofstream(settings_folder() / name) << text;
    }
};

TEST_F(References, SlotsAreDrawnAsIds248To251WithTheirLabels) {
    EXPECT_EQ(reference_buffer_id(1), 248);
    EXPECT_EQ(reference_buffer_id(4), 251);
    ASSERT_TRUE(write_reference_file(settings_folder() / "reference1_td.json", {1e6, {0.5, -0.5}}));
    ASSERT_TRUE(write_reference_file(settings_folder() / "reference4_td.json", {2e6, {0.25}}));
    // Labels are keyed by slot number, not by buffer id. Slot 1 gets none and so falls back to
    // "Ref1" below.
    configs.refs_td_label[4] = "Golden";
    recorded_graph g(Graph_type::time_domain, configs);
    g.display_reference(1);
    g.display_reference(4);
    ASSERT_EQ(g.handed.size(), 2u);
    EXPECT_EQ(g.handed[0].trace.bufferID, 248);
    EXPECT_EQ(g.handed[0].label, "Ref1");
    EXPECT_EQ(g.handed[0].trace.samplesPerHorizontalDisplayUnit, 1e6);
    EXPECT_EQ(g.handed[0].volts, (std::vector<double>{0.5, -0.5}));
    EXPECT_EQ(g.handed[0].trace.red, 210.0f / 255);
    EXPECT_EQ(g.handed[1].trace.bufferID, 251);
    EXPECT_EQ(g.handed[1].label, "Golden");
    g.on_horizontal_units_changed(true);
    g.display_reference(1);
    EXPECT_EQ(g.last().trace.samplesPerHorizontalDisplayUnit, 1.0) << "1 sample per unit on a samples axis";
    // No file was written for slot 2, so the count stays at 3: two traces on the time axis and one
    // after the change to samples.
    g.display_reference(2);
    EXPECT_EQ(g.handed.size(), 3u) << "an absent slot is not drawn";
}

TEST_F(References, ACaptureIsWrittenAsPythonReadsIt) {
    display_manager_harness dm(configs);
    dm.data.plot_channels = {{1, true}};
    // Slot 2 has to be shown, or the reload after the capture would have nothing to draw and the
    // last trace would not be id 249.
    dm.td_conf.show_references = {{2, true}};
    dm.apply_settings();
    const Frame frame = three_points();
    // The capture needs a pass to have plotted the channel first; without one the manager answers
    // "No data for requested channel".
    dm.display_pass(frame, 0);
    // Channel 1 into slot 2. The call arms the slot and completes the capture itself, with no
    // further display_pass here.
    dm.set_reference_td(1, 2);
    EXPECT_FALSE(dm.td->m_reference_armed);
    const std::vector<double> volts = dm.td->m_references.at(2);
    ASSERT_EQ(volts.size(), 3u);
    EXPECT_NEAR(volts[0], -1.0, 1e-12);
    EXPECT_NEAR(volts[2], 1.0, 1e-12);
    // 250e6 and not 10e6: three_points() selects the external clock, so a scale taken from the
    // time axis would show up here.
    EXPECT_EQ(dm.td->m_reference_scales.at(2), 250e6) << "the internal clock, whatever the axis";
    EXPECT_EQ(dm.td->last().trace.bufferID, 249) << "the manager's reload draws the new slot";

    const std::filesystem::path file = settings_folder() / "reference2_td.json";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The copy is made before the Python checks, so the file is still kept when one of them fails.
    const std::filesystem::path kept = keep_files::path_for("reference2_td.json", settings_folder() / "kept");
    std::filesystem::create_directories(kept.parent_path());
    std::filesystem::copy_file(file, kept, std::filesystem::copy_options::overwrite_existing);

    // The script also pins the order of the keys. struct.unpack throws unless the data is exactly
    // record_length little-endian doubles, and repr prints digits that read back to the same
    // double, which makes the exact comparison below possible.
    const QString script = R"(
import base64, json, struct, sys
doc = json.load(open(sys.argv[1]))
assert list(doc) == ["reference_samples_per_horizontal_display_unit", "record_length", "data"], list(doc)
data = doc["data"]
values = struct.unpack('<%dd' % int(doc["record_length"]), base64.b64decode(data, validate=True))
print(repr(doc["reference_samples_per_horizontal_display_unit"]), repr(doc["record_length"]), len(data),
      *[repr(v) for v in values])
)";
    QProcess python;
    // With -c, Python puts the first argument after the script in sys.argv[1], here the path of
    // the file.
    python.start("/usr/bin/python3", {"-c", script, QString::fromStdString(file.string())});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList out = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(' ');
    ASSERT_EQ(out.size(), 6) << out.join(' ').toStdString();
    // The ".0" matters: Python's json reads a number without a fraction as an int, which would
    // print as 250000000.
    EXPECT_EQ(out[0], "250000000.0");
    EXPECT_EQ(out[1], "3.0");
    EXPECT_EQ(out[2], "32") << "24 bytes, no padding";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[3 + i].toDouble(), volts[size_t(i)]) << "bit for bit";
}

TEST_F(References, BadFilesLeaveTheSlotAsItWas) {
    ASSERT_TRUE(write_reference_file(settings_folder() / "reference3_td.json", {5.0, {1.0, 2.0}}));
    recorded_graph g(Graph_type::time_domain, configs);
    ASSERT_EQ(g.m_references.at(3), (std::vector<double>{1.0, 2.0}));
    struct case_t {
        const char* name;
        std::string text; // empty: no file
    };
    // The rows that give a scale use 9.0 while the loaded slot has 5.0, so a load that stored the
    // scale before rejecting the data would be caught. In the first data row the text holds two
    // doubles where record_length asks for three.
    const case_t cases[] = {
        {"missing", ""},
        {"one double short", R"({"reference_samples_per_horizontal_display_unit": 9.0, "record_length": 3.0,
                                 "data": "AAAAAAAA8D8AAAAAAAAAQA=="})"},
        {"no record_length", R"({"reference_samples_per_horizontal_display_unit": 9.0, "data": ""})"},
        {"negative length",
         R"({"reference_samples_per_horizontal_display_unit": 9.0, "record_length": -1.0, "data": ""})"},
        {"NaN length", R"({"reference_samples_per_horizontal_display_unit": 9.0, "record_length": NaN, "data": ""})"},
        {"huge length",
         R"({"reference_samples_per_horizontal_display_unit": 9.0, "record_length": 1e300, "data": ""})"},
        {"not JSON", "{\"reference_samples_per_horizontal"},
        {"data of the wrong type",
         R"({"reference_samples_per_horizontal_display_unit": 9.0, "record_length": 0.0, "data": 5})"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the "missing" row would find the good file written at the start and pass
        // without testing anything.
        std::filesystem::remove(settings_folder() / "reference3_td.json");
        if (!c.text.empty())
            write_file("reference3_td.json", c.text);
        g.load_reference(3);
        EXPECT_EQ(g.m_references.at(3), (std::vector<double>{1.0, 2.0}));
        EXPECT_EQ(g.m_reference_scales.at(3), 5.0);
    }
    // An empty trace is a present slot that is not drawn.
    write_file("reference3_td.json",
               R"({"reference_samples_per_horizontal_display_unit": 9.0, "record_length": 0.0, "data": ""})");
    g.load_reference(3);
    // Zero length with empty data is valid, unlike the rows above: the old values 1.0 and 2.0 are
    // replaced by an empty trace.
    ASSERT_TRUE(g.m_references.contains(3));
    EXPECT_TRUE(g.m_references.at(3).empty());
    g.display_reference(3);
    EXPECT_TRUE(g.handed.empty());
}

TEST_F(References, OnlyTheLastArmedSlotCaptures) {
    display_manager_harness dm(configs);
    dm.data.plot_channels = {{1, true}};
    dm.apply_settings();
    dm.display_pass(three_points(), 0);
    // set_reference on the graph only arms; the capture happens in the next display_pass. Arming
    // slot 3 before that pass replaces slot 2, so one file is written.
    dm.td->set_reference(1, 2);
    dm.td->set_reference(1, 3);
    dm.display_pass(three_points(), 0);
    EXPECT_TRUE(dm.td->m_references.contains(3));
    EXPECT_FALSE(dm.td->m_references.contains(2));
    EXPECT_TRUE(std::filesystem::exists(settings_folder() / "reference3_td.json"));
    EXPECT_FALSE(std::filesystem::exists(settings_folder() / "reference2_td.json"));
}

TEST_F(References, TheManagerRefusesChannelsNotShown) {
    display_manager_harness dm(configs);
    dm.data.plot_channels = {{1, true}, {2, false}};
    dm.apply_settings();
    // Returns the message of the exception, or an empty string if the request was accepted.
    const auto refusal = [&](uint32_t channel) {
        try {
            dm.set_reference_td(channel, 1);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(refusal(2), "Channel must be selected for display");
    // Channel 1 is selected, but no display_pass has run, so this request gets past the first
    // check and stops at the second.
    EXPECT_EQ(refusal(1), "No data for requested channel");
    // A refused request must not leave the graph armed, or a later pass would capture a trace
    // nobody was promised.
    EXPECT_FALSE(dm.td->m_reference_armed);
}

TEST_F(References, RecordViewerCapturesAreAnnouncedToTheMainWindow) {
    std::vector<notify_reference_t> received;
    // Subscribed before either window captures, so an event from the main window would be counted
    // too.
    notifier::instance().subscribe(
        notification_t::reference_received, [&](QVariant v) { received.push_back(v.value<notify_reference_t>()); }, 0,
        0);
    // Window 0 is the main window and 5 a record viewer. Both make the same capture, so the single
    // event expected below must come from window 5.
    for (const uint64_t window : {uint64_t(0), uint64_t(5)}) {
        SCOPED_TRACE(window);
        display_manager_harness dm(configs, window);
        dm.data.plot_channels = {{1, true}};
        dm.apply_settings();
        dm.display_pass(three_points(), 0);
        dm.set_reference_td(1, 2);
    }
    ASSERT_EQ(received.size(), 1u) << "the main window publishes nothing";
    EXPECT_EQ(received[0].graph_type, 0);
    EXPECT_EQ(received[0].slot, 2);
}

TEST_F(References, EachGraphKindReadsItsOwnFiles) {
    // Starts from an empty folder, so that slot 1 of each graph can only come from the two files
    // written next.
    std::filesystem::remove_all(settings_folder());
    ASSERT_TRUE(write_reference_file(settings_folder() / "reference1_td.json", {1.0, {1.0}}));
    ASSERT_TRUE(write_reference_file(settings_folder() / "reference1_dsp.json", {2.0, {-80.0, -60.0}}));
    recorded_graph td(Graph_type::time_domain, configs);
    // The same slot number leads to reference1_td.json or reference1_dsp.json according to the
    // graph type; different values and scales show which one was read.
    recorded_graph dsp(Graph_type::frequency_domain, configs);
    EXPECT_EQ(td.m_references.at(1), std::vector<double>{1.0});
    EXPECT_EQ(dsp.m_references.at(1), (std::vector<double>{-80.0, -60.0}));
    EXPECT_EQ(dsp.m_reference_scales.at(1), 2.0);
}

TEST_F(References, ACaptureCreatesTheSettingsFolder) {
    // The folder is gone before the harness exists, so whatever the capture needs has to be
    // created on the way.
    std::filesystem::remove_all(settings_folder());
    display_manager_harness dm(configs);
    dm.data.plot_channels = {{1, true}};
    dm.apply_settings();
    dm.display_pass(three_points(), 0);
    dm.set_reference_td(1, 1);
    EXPECT_TRUE(std::filesystem::exists(settings_folder() / "reference1_td.json"));
    // A finished save leaves no temporary file next to the slot's own.
    EXPECT_FALSE(std::filesystem::exists(settings_folder() / "reference1_td.json.tmp"));
}

} // namespace
