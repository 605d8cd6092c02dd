// The NPT footer viewer under offscreen: stepping through a list, the time between triggers, the
// analog fields, the record index kept in step with the display manager, and the CSV export
// (its exact bytes, read back by Python's csv module, and its refusals).
#include "display_manager/npt_footer_widget.h"
#include "platform/ui/dialogs.h"
#include "tests/display_manager/display_manager_test_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"

#include "display_manager/display_manager_hud_section.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Builds n format-0 footers whose values can be worked out from the position k. With the default
// step, k = 2 gives timestamp 2007, record number 102, frame count 0 and a low Aux In; the 7 keeps
// the first timestamp from being zero, and record numbers starting at 100 cannot be confused with
// list positions.
std::vector<qvx_footer_type_0> footers_0(size_t n, uint64_t step = 1000) {
    std::vector<qvx_footer_type_0> list(n);
    for (size_t k = 0; k < n; ++k)
        list[k] = {k * step + 7, uint32_t(100 + k), uint32_t(k / 8), k % 2 == 1};
    return list;
}

// Format-1 counterpart with an analog value, 500 clocks apart. The values sit at the top of the
// 16-bit range, so a signed reading differs from an unsigned one: 0xFFF0 is -16 and, for k = 1,
// 0xFFE0 is -32.
std::vector<qvx_footer_type_1> footers_1(size_t n) {
    std::vector<qvx_footer_type_1> list(n);
    for (size_t k = 0; k < n; ++k)
        list[k] = {k * 500, uint32_t(k), 0, false, uint16_t(0xFFF0 - k * 16)};
    return list;
}

// A visible viewer at 1 GHz.
struct shown_viewer {
    // At this rate one clock is one nanosecond, so the 1000-clock step of footers_0 reads as 1 µs.
    // The viewer has to be visible because a hidden one only stores its list and leaves the fields
    // alone.
    shown_viewer() : viewer(nullptr) {
        viewer.set_sample_rate(1'000'000'000);
        viewer.show();
    }
    // The pointer to member names one field of a column, so the same argument reads that field
    // here and in previous().
    std::string current(QLineEdit* Ui_nptfooterwidget::column_t::*field) const {
        return (viewer.ui().current.*field)->text().toStdString();
    }
    std::string previous(QLineEdit* Ui_nptfooterwidget::column_t::*field) const {
        return (viewer.ui().previous.*field)->text().toStdString();
    }
    std::string index_text() const { return viewer.ui().recordIndexSpinBox->text().toStdString(); }
    std::string time_difference() const { return viewer.ui().timeDifference->text().toStdString(); }
    NptFooterWidget viewer;
};

using column = Ui_nptfooterwidget::column_t;

// The record shown first has nothing before it, so the whole previous column and the time
// difference hold a dash rather than zeros.
TEST(NptFooterViewer, AFirstListShowsRecordOneWithoutAPreviousRecord) {
    shown_viewer v;
    QSignalSpy announced(&v.viewer, &NptFooterWidget::recordIdxChanged);
    v.viewer.onUpdateNptFooter_Widget(footers_0(64));
    EXPECT_EQ(v.index_text(), "1/64");
    EXPECT_EQ(v.current(&column::record_number), "100");
    EXPECT_EQ(v.current(&column::timestamp_clocks), "7");
    // 7 clocks at 1 GHz are 7 ns, which six decimals round to zero.
    EXPECT_EQ(v.current(&column::timestamp_seconds), "0.000000");
    for (auto field : {&column::record_number, &column::timestamp_clocks, &column::timestamp_seconds,
                       &column::frame_count, &column::aux_in_state, &column::analog_value})
        EXPECT_EQ(v.previous(field), "-");
    EXPECT_EQ(v.viewer.ui().prevRecordIndexSpinBox->text().toStdString(), "-");
    EXPECT_EQ(v.time_difference(), "-");
}

TEST(NptFooterViewer, StepsStopAtTheEndsOfTheList) {
    shown_viewer v;
    v.viewer.onUpdateNptFooter_Widget(footers_0(3));
    QSignalSpy announced(&v.viewer, &NptFooterWidget::recordIdxChanged);
    // Already at the first record, so the click must neither move the index nor announce anything.
    v.viewer.ui().prevRecordButton->click();
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(v.viewer.current_index(), 0u);
    v.viewer.ui().nextRecordButton->click();
    v.viewer.ui().nextRecordButton->click();
    EXPECT_EQ(v.viewer.current_index(), 2u);
    EXPECT_EQ(v.index_text(), "3/3");
    // Index 2 is now shown, so the previous column holds index 1, which is record number 101.
    // Their timestamps, 2007 and 1007, differ by 1000 clocks, hence the 1 µs below.
    EXPECT_EQ(v.previous(&column::record_number), "101");
    EXPECT_EQ(v.viewer.ui().prevRecordIndexSpinBox->text().toStdString(), "2/3");
    EXPECT_EQ(v.time_difference(), "1 µs");
    // Fatal on purpose: last() on an empty spy is undefined. The exact number of announcements is
    // left open; only the last one has to name the final record.
    ASSERT_GE(announced.count(), 2);
    EXPECT_EQ(announced.last().at(0).toUInt(), 3u) << "record numbers count from 1";
    const int before = announced.count();
    v.viewer.ui().nextRecordButton->click();
    EXPECT_EQ(announced.count(), before);
    EXPECT_EQ(v.viewer.current_index(), 2u);
}

// The number is scaled to stay below 1000 where a prefix allows it: 999 keeps plain seconds while
// 1500 becomes 1.5 Ks. Zero has no magnitude to pick a prefix from and takes the smallest one in
// the table, ps.
TEST(NptFooterViewer, TimeDifferencesAreFormattedWithAnSiPrefix) {
    struct case_t {
        double seconds;
        const char* text;
    };
    for (const auto& c : std::vector<case_t>{{1.5e-6, "1.5 µs"},
                                             {0.0123, "12.3 ms"},
                                             {2e6, "2 Ms"},
                                             {0, "0 ps"},
                                             {4.2e-12, "4.2 ps"},
                                             {999, "999 s"},
                                             {1500, "1.5 Ks"}})
        EXPECT_EQ(format_seconds(c.seconds), c.text) << c.seconds;
}

// A difference of zero is still a difference: with a previous record present the field reads "0
// ps", not the dash that stands for no previous record.
TEST(NptFooterViewer, EqualTimestampsGiveZeroPicoseconds) {
    shown_viewer v;
    auto list = footers_0(2);
    list[1].trigger_timestamp = list[0].trigger_timestamp;
    v.viewer.onUpdateNptFooter_Widget(list);
    // This slot takes an index from 0, whereas the viewer's own recordIdxChanged signal carries a
    // number from 1. Mixing the two shifts the record by one.
    v.viewer.onRecordIdxChanged(1);
    EXPECT_EQ(v.time_difference(), "0 ps");
}

TEST(NptFooterViewer, SecondsAreExactAboveTwoToTheTwentyFourClocks) {
    shown_viewer v;
    // At one clock per second the seconds text must equal the clock count digit for digit.
    v.viewer.set_sample_rate(1);
    std::vector<qvx_footer_type_0> list(1);
    // 16777217 is the first whole number a 32-bit float cannot hold; a conversion passing through
    // float would show 16777216.
    list[0].trigger_timestamp = (uint64_t(1) << 24) + 1;
    v.viewer.onUpdateNptFooter_Widget(list);
    EXPECT_EQ(v.current(&column::timestamp_seconds), "16777217.000000");
}

// No rate is set here, and the timestamp of the first record is 7, not 0. The field must show a
// non-finite value instead of a plausible but meaningless time; either spelling is accepted.
TEST(NptFooterViewer, WithoutASampleRateTheSecondsAreNotANumber) {
    NptFooterWidget viewer(nullptr);
    viewer.show();
    viewer.onUpdateNptFooter_Widget(footers_0(2));
    const std::string seconds = viewer.ui().current.timestamp_seconds->text().toStdString();
    EXPECT_TRUE(seconds == "inf" || seconds.find("nan") != std::string::npos) << seconds;
}

TEST(NptFooterViewer, AFormatZeroListLeavesTheAnalogFields) {
    shown_viewer v;
    v.viewer.onUpdateNptFooter_Widget(footers_1(2));
    v.viewer.onRecordIdxChanged(1);
    const std::string analog = v.current(&column::analog_value);
    // The raw 16 bits are shown as a signed number: 0xFFE0 at index 1 reads -32, and 0xFFF0 before
    // it reads -16.
    EXPECT_EQ(analog, std::to_string(int16_t(0xFFE0)));
    EXPECT_EQ(v.previous(&column::analog_value), std::to_string(int16_t(0xFFF0)));
    v.viewer.onUpdateNptFooter_Widget(footers_0(2));
    // The new record number proves that the format-0 list was displayed and that index 1 was kept,
    // so the unchanged analog text below is not just a list that was ignored.
    EXPECT_EQ(v.current(&column::record_number), "101");
    EXPECT_EQ(v.current(&column::analog_value), analog);
}

// The index survives a new list only as far as that list reaches: index 9 of ten records becomes
// 3, the last of four, and the fields are filled from that record.
TEST(NptFooterViewer, AShorterListClampsTheRecordShown) {
    shown_viewer v;
    v.viewer.onUpdateNptFooter_Widget(footers_0(10));
    v.viewer.onRecordIdxChanged(9);
    v.viewer.onUpdateNptFooter_Widget(footers_0(4));
    EXPECT_EQ(v.viewer.current_index(), 3u);
    EXPECT_EQ(v.index_text(), "4/4");
    EXPECT_EQ(v.current(&column::record_number), "103");
}

TEST(NptFooterViewer, AHiddenViewerStoresTheListAndShowsItWhenOpened) {
    NptFooterWidget viewer(nullptr);
    viewer.onUpdateNptFooter_Widget(footers_0(5));
    // The list has been taken but not drawn; showing the viewer is what fills the fields, without
    // a second update.
    EXPECT_EQ(viewer.ui().current.record_number->text().toStdString(), "-");
    viewer.show();
    EXPECT_EQ(viewer.ui().current.record_number->text().toStdString(), "100");
    viewer.onNptFooterDisabled();
    // Zero is the box's value for no record, since real records count from 1; it is displayed as a
    // dash.
    EXPECT_EQ(viewer.ui().recordIndexSpinBox->value(), 0);
    EXPECT_EQ(viewer.ui().current.record_number->text().toStdString(), "-");
}

// Every frame without footers tells the viewer so, and a viewer that shows none already is left
// alone: whatever changed since (a list, shown or only stored by a hidden viewer, or the user's
// step of the record index) is cleared by the next such frame.
TEST(NptFooterViewer, AFrameWithoutFootersClearsWhateverChangedSinceTheLast) {
    shown_viewer v;
    v.viewer.onNptFooterDisabled();
    // The repeated call covers the case where the viewer already shows nothing and has no work to
    // do.
    v.viewer.onNptFooterDisabled();
    EXPECT_EQ(v.index_text(), "-");
    v.viewer.onUpdateNptFooter_Widget(footers_0(5));
    ASSERT_EQ(v.current(&column::record_number), "100");
    v.viewer.onNptFooterDisabled();
    EXPECT_EQ(v.current(&column::record_number), "-");
    EXPECT_EQ(v.index_text(), "-");

    QSpinBox* index = v.viewer.ui().recordIndexSpinBox;
    // No list is present, yet the key still moves the box from 0 to 1. Skipping the clearing
    // merely because no list is stored would leave that 1 standing.
    QTest::keyClick(index, Qt::Key_Up);
    ASSERT_EQ(index->value(), 1);
    v.viewer.onNptFooterDisabled();
    EXPECT_EQ(index->value(), 0);
    EXPECT_EQ(v.index_text(), "-");

    // A hidden viewer's fields read a dash whether or not a list is stored, so the only way to see
    // that the stored list was dropped is to show the viewer afterwards.
    NptFooterWidget hidden(nullptr);
    hidden.onNptFooterDisabled();
    hidden.onUpdateNptFooter_Widget(footers_0(5));
    hidden.onNptFooterDisabled();
    hidden.show();
    EXPECT_EQ(hidden.ui().current.record_number->text().toStdString(), "-")
        << "a list stored while hidden outlived a frame without footers";
}

// The viewer and the display manager's record index follow each other through the heads-up
// display section, and the announcements settle.
class NptFooterWithDisplay : public graph_test::graph_fixture {};

// Each side reacts to the other's change, so an update that is announced back would circulate for
// ever. The test drives the index from each end and then checks that the announcement counts stand
// still.
TEST_F(NptFooterWithDisplay, TheRecordIndexFollowsTheDisplayWithoutALoop) {
    graph_test::td_system_t s;
    s.records_per_buffer = 4;
    EMULATE_BOARDS("56");
    Display_configuration conf;
    conf.data.plot_channels = {{1, true}};
    conf.td.show_output = true;
    dm_test::managed_display d(configs, conf);
    NptFooterWidget& viewer = *d.manager->footer_viewer();
    viewer.show();
    // A frame without footers of its own (it disables the viewer), then a list of four.
    d.manager->onFrameAcquired(dm_test::buffers_of(s, 1), false);
    // Pacing on purpose: the queued clearing of the list runs before the list of four comes.
    QTest::qWait(20);
    viewer.onUpdateNptFooter_Widget(footers_0(4));
    QTest::qWait(20); // pacing on purpose, as above

    QSignalSpy from_viewer(&viewer, &NptFooterWidget::recordIdxChanged);
    QSignalSpy from_section(d.manager->hud_section(), &Display_manager_hud_section::recordIdxChanged);
    // The index travels through queued signals: waited for, as a loaded machine may take long.
    const auto settle_on = [&](uint32_t index) {
        (void)QTest::qWaitFor([&] { return d.manager->selected_record_index() == index; }, hang_bound::ms);
    };
    // The viewer goes from index 0 to 1. The display manager holds that index from 0, while the
    // section's box shows the same record as number 2.
    viewer.ui().nextRecordButton->click();
    settle_on(1);
    EXPECT_EQ(d.manager->selected_record_index(), 1u);
    EXPECT_EQ(d.manager->hud_section()->recordIndexSpinBox()->value(), 2);
    EXPECT_EQ(viewer.current_index(), 1u);
    // Counts are taken only after the index has arrived, so that the wait below measures further
    // announcements and not the expected ones.
    const int viewer_count = from_viewer.count();
    const int section_count = from_section.count();
    EXPECT_LE(viewer_count, 2);
    QTest::qWait(50); // a fixed wait on purpose: no further announcement may come within it
    EXPECT_EQ(from_viewer.count(), viewer_count) << "no further announcements";
    EXPECT_EQ(from_section.count(), section_count);

    // The other way: the section picks record 4; the viewer follows without announcing.
    from_viewer.clear();
    // The argument is a record number from 1, so 4 selects index 3, the last of the four records.
    d.manager->hud_section()->on_recordIndexSpinBox_valueChanged(4);
    settle_on(3);
    // The display manager having the index does not mean the viewer has it yet, so the viewer is
    // waited for separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.current_index() == 3u; }, hang_bound::ms));
    QTest::qWait(50); // a fixed wait on purpose: the viewer may not announce within it
    EXPECT_EQ(from_viewer.count(), 0);
    EXPECT_EQ(d.manager->selected_record_index(), 3u);
}

// The CSV export.
class NptFooterExport : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Answers message boxes in place of a user, who would otherwise be waited for, and keeps
        // each text for the checks.
        ui::set_answerer([this](const ui::message_t& m) {
            messages.push_back(m.text.toStdString());
            return QMessageBox::Ok;
        });
    }
    // The answerer holds a pointer to this fixture, so it must be removed before the fixture is
    // destroyed.
    void TearDown() override { ui::set_answerer({}); }

    // Read in binary so that line ends are compared byte for byte. A file that cannot be opened
    // gives an empty string, which then fails the comparison.
    static std::string file_text(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    QTemporaryDir dir;
    std::vector<std::string> messages;
};

TEST_F(NptFooterExport, TwoFormatZeroFootersGiveTheExactText) {
    const auto path = keep_files::path_for("npt_footers_type0.csv", dir.path().toStdString());
    shown_viewer v;
    std::vector<qvx_footer_type_0> list = {{123456789012ull, 41, 5, false}, {123456799012ull, 42, 5, true}};
    v.viewer.onUpdateNptFooter_Widget(list);
    QString caption, filter;
    // Stands in for the file chooser and records what it was asked. The captured locals are used
    // by reference, which works because click() runs the whole save before returning.
    v.viewer.choose_save_file = [&](QWidget*, const QString& c, const QString&, const QString& f) {
        caption = c;
        filter = f;
        return QString::fromStdString(path.string());
    };
    v.viewer.ui().saveButton->click();
    EXPECT_EQ(caption.toStdString(), "Save footers to file");
    EXPECT_EQ(filter.toStdString(), "CSV (*.csv)");
    // The blanks are part of the format: one before the first row only, one after the closing
    // comma of each row, and an empty line at the end.
    EXPECT_EQ(file_text(path), "Timestamp (clocks),Record number,Frame count,Aux In state,\n"
                               " 123456789012,41,5,0, \n"
                               "123456799012,42,5,1, \n"
                               "\n");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front(), "Footers saved to file: " + path.string());

    // An independent reader: Python's csv module, blanks after the commas skipped.
    const auto script = std::filesystem::path(dir.path().toStdString()) / "read_footers.py";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before Python runs it. The script drops the empty field left by each trailing comma and the
    // empty last row, and a failed assert makes it exit with a non-zero status.
    std::ofstream(script)
        << "import csv, sys\n"
           "rows = [r for r in csv.reader(open(sys.argv[1], newline=''), skipinitialspace=True) if r]\n"
           "assert rows[0] == ['Timestamp (clocks)', 'Record number', 'Frame count', "
           "'Aux In state', ''], rows[0]\n"
           "values = [[int(x) for x in r if x != ''] for r in rows[1:]]\n"
           "assert values == [[123456789012, 41, 5, 0], [123456799012, 42, 5, 1]], values\n";
    const std::string command = "/usr/bin/python3 " + script.string() + " " + path.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// Format 1 adds a fifth column, written signed like the on-screen field: 0xFFF0 becomes -16 and
// 0xFFE0 becomes -32.
TEST_F(NptFooterExport, FormatOneFootersCarryTheAnalogValue) {
    const auto path = keep_files::path_for("npt_footers_type1.csv", dir.path().toStdString());
    shown_viewer v;
    v.viewer.onUpdateNptFooter_Widget(footers_1(2));
    v.viewer.choose_save_file = [&](QWidget*, const QString&, const QString&, const QString&) {
        return QString::fromStdString(path.string());
    };
    v.viewer.ui().saveButton->click();
    EXPECT_EQ(file_text(path), "Timestamp (clocks),Record number,Frame count,Aux In state,Analog value,\n"
                               " 0,0,0,0,-16, \n"
                               "500,1,0,0,-32, \n"
                               "\n");
}

TEST_F(NptFooterExport, ACancelledChooserWritesNothing) {
    shown_viewer v;
    v.viewer.onUpdateNptFooter_Widget(footers_0(2));
    // An empty name is how the chooser reports that the user cancelled.
    v.viewer.choose_save_file = [](QWidget*, const QString&, const QString&, const QString&) { return QString(); };
    v.viewer.ui().saveButton->click();
    EXPECT_EQ(messages, std::vector<std::string>{"Footers not saved.  "});
    EXPECT_TRUE(std::filesystem::is_empty(dir.path().toStdString()));
}

TEST_F(NptFooterExport, AnUnwritableFileIsNotSaved) {
    shown_viewer v;
    v.viewer.onUpdateNptFooter_Widget(footers_0(2));
    // The parent folders do not exist, so the file cannot be opened. The export must not create
    // them, and it reports the failure with the same text as a cancelled chooser.
    const std::string path = dir.path().toStdString() + "/no/such/folder/f.csv";
    v.viewer.choose_save_file = [&](QWidget*, const QString&, const QString&, const QString&) {
        return QString::fromStdString(path);
    };
    v.viewer.ui().saveButton->click();
    EXPECT_EQ(messages, std::vector<std::string>{"Footers not saved.  "});
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(NptFooterExport, NothingDisplayedMeansNothingToSave) {
    shown_viewer v;
    // The check for footers has to come before the chooser: nobody should pick a name for a file
    // that will not be written.
    bool asked = false;
    v.viewer.choose_save_file = [&](QWidget*, const QString&, const QString&, const QString&) {
        asked = true;
        return QString();
    };
    v.viewer.ui().saveButton->click();
    EXPECT_EQ(messages, std::vector<std::string>{"No footers to save.  "});
    EXPECT_FALSE(asked);
    // A frame without footers after one with them: nothing to save again.
    v.viewer.onUpdateNptFooter_Widget(footers_0(2));
    v.viewer.onNptFooterDisabled();
    // Drops the message of the first attempt so that the comparison below sees only the second.
    messages.clear();
    v.viewer.ui().saveButton->click();
    EXPECT_EQ(messages, std::vector<std::string>{"No footers to save.  "});
}

} // namespace
