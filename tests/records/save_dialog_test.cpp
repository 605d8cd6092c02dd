// The save dialog: its format list and the controls each format enables, how it fills from a
// frame, the selection it sends, and its worker thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "platform/ui/dialogs.h"
#include "records/save_records_widget.h"
#include "tests/records/records_test_support.h"
#include "tests/support/hang_bound.h"

namespace {

using namespace records_test;

// Records the message boxes shown and answers them with Ok.
struct answered_messages {
    // The lambda keeps this object's address, so the object has to stay in place while the
    // answerer is installed; a copy would not receive the messages. Answering at once also means
    // that a click which raises a message box returns without anyone closing it.
    answered_messages() {
        ui::set_answerer([this](const ui::message_t& m) {
            shown.push_back(m);
            return QMessageBox::Ok;
        });
    }
    // Takes the answerer away before the list it writes to is gone. The tests declare this object
    // ahead of the widget, so the widget is destroyed first and can still raise a message while it
    // ends.
    ~answered_messages() { ui::set_answerer({}); }
    std::vector<ui::message_t> shown;
};

// 4 buffers of 10 records of channels A and B with 1000 samples each.
std::vector<std::shared_ptr<Buffer>> frame_of_40() {
    // Per channel the frame holds records 1 to 40, buffer b carrying 10 b + 1 to 10 b + 10. Each
    // sample takes two bytes, and byte i of a buffer is i modulo 256.
    std::vector<std::shared_ptr<Buffer>> frame;
    for (int b = 0; b < 4; ++b)
        frame.push_back(make_buffer(plain_layout({raw_output_t{1}, raw_output_t{2}}, 1000, 10), system_node(10),
                                    [](size_t i) { return i; }));
    return frame;
}

// A combo box that is not editable keeps its item when no entry has the text, so the check catches
// a misspelt format. A failed ASSERT leaves this helper only; the calling test goes on.
void choose_format(Save_records_widget& w, const char* text) {
    w.form().formatComboBox->setCurrentText(text);
    ASSERT_EQ(w.form().formatComboBox->currentText(), text);
}

TEST(SaveDialog, ListsTheFormatsInOrderAndTakesTheFormatFromTheText) {
    Save_records_widget w;
    QStringList texts;
    for (int i = 0; i < w.form().formatComboBox->count(); ++i)
        texts << w.form().formatComboBox->itemText(i);
    // The order matters beyond looks: the entry at index 0 is the one a new dialog starts with,
    // here "*.json".
    EXPECT_EQ(texts, (QStringList{"*.json", "*.txt", "*.bin", "*.csv (Volts)", "*.csv (Samples)", "*.mat (Volts)",
                                  "*.mat (Samples)"}));
    EXPECT_EQ(w.form().formatComboBox->currentIndex(), 0);
    // The last pair is a text the list does not offer; it falls back to the JSON format instead of
    // failing.
    const std::pair<const char*, Save_records_format> values[] = {
        {"*.txt", Save_records_format::txt},
        {"*.bin", Save_records_format::bin},
        {"*.json", Save_records_format::json},
        {"*.csv (Volts)", Save_records_format::csv_volts},
        {"*.csv (Samples)", Save_records_format::csv_samples},
        {"*.mat (Volts)", Save_records_format::mat_volts},
        {"*.mat (Samples)", Save_records_format::mat_samples},
        {"*.xyz", Save_records_format::json},
    };
    for (const auto& [text, format] : values)
        EXPECT_EQ(save_format_from_text(text), format) << text;
    EXPECT_EQ(w.form().pathLineEdit->text(), QDir::homePath() + "/Documents/DedezuZuvo");
    EXPECT_EQ(w.windowTitle(), "Save Records");
}

// Checks two things for each format: which controls it enables, and that a control it disables
// does not keep a choice made under an earlier format.
TEST(SaveDialog, EachFormatEnablesItsControls) {
    Save_records_widget w;
    w.onSaveRecords(frame_of_40());
    struct row_t {
        const char* text;
        bool ranges;   // record range, sample range, channels
        bool separate; // "Separate channels into individual files"
        bool header;   // "Include metadata header"
    };
    // The formats fall into four groups: the raw pair takes no choices at all, text and binary
    // take ranges and channels, MATLAB adds separate files, and CSV adds the metadata header as
    // well.
    const row_t rows[] = {
        {"*.json", false, false, false},        {"*.txt", true, false, false},
        {"*.bin", true, false, false},          {"*.csv (Volts)", true, true, true},
        {"*.csv (Samples)", true, true, true},  {"*.mat (Volts)", true, true, false},
        {"*.mat (Samples)", true, true, false},
    };
    const auto& f = w.form();
    for (const auto& row : rows) {
        // Leave every box checked and a sample range chosen before the change.
        choose_format(w, "*.csv (Volts)");
        // "*.csv (Volts)" is chosen first because it enables all the controls touched here, so
        // each row starts from the same fully set state.
        f.separateChannelsCheckBox->setChecked(true);
        f.metadataHeaderCheckBox->setChecked(true);
        f.rangeSamplesRadioButton->setChecked(true);
        // The stop at "*.txt" makes every row a real change of format. Without it the "*.csv
        // (Volts)" row would choose the current entry again, the combo box would signal no change,
        // and the sample range would stay selected.
        choose_format(w, "*.txt");
        choose_format(w, row.text);
        EXPECT_EQ(f.rangeRecordsRadioButton->isEnabled(), row.ranges) << row.text;
        EXPECT_EQ(f.rangeFromSpinBox->isEnabled(), row.ranges) << row.text;
        EXPECT_EQ(f.rangeToSpinBox->isEnabled(), row.ranges) << row.text;
        EXPECT_EQ(f.rangeSamplesRadioButton->isEnabled(), row.ranges) << row.text;
        EXPECT_EQ(f.samplesFromSpinBox->isEnabled(), row.ranges) << row.text;
        EXPECT_EQ(f.channelsGroupBox->isEnabled(), row.ranges) << row.text;
        // The sample range goes back to "All" for every row, also where the format would allow a
        // range.
        EXPECT_TRUE(f.allSamplesRadioButton->isChecked()) << row.text;
        EXPECT_EQ(f.separateChannelsCheckBox->isEnabled(), row.separate) << row.text;
        EXPECT_EQ(f.metadataHeaderCheckBox->isEnabled(), row.header) << row.text;
        // Only a disabled box has to be unchecked. For a format that enables the box, this line
        // passes whatever its state.
        EXPECT_FALSE(!row.separate && f.separateChannelsCheckBox->isChecked()) << row.text;
        EXPECT_FALSE(!row.header && f.metadataHeaderCheckBox->isChecked()) << row.text;
    }

    // A record range survives other formats, not the raw one; it stays "All" after it.
    choose_format(w, "*.csv (Volts)");
    // No radio button is clicked here: changing the number alone has to move the choice from "All"
    // to the record range.
    f.rangeFromSpinBox->setValue(5);
    EXPECT_TRUE(f.rangeRecordsRadioButton->isChecked());
    choose_format(w, "*.mat (Volts)");
    EXPECT_TRUE(f.rangeRecordsRadioButton->isChecked());
    choose_format(w, "*.json");
    EXPECT_TRUE(f.allRecordsRadioButton->isChecked());
    choose_format(w, "*.csv (Volts)");
    EXPECT_TRUE(f.allRecordsRadioButton->isChecked());
}

TEST(SaveDialog, FillsFromTheFrameAndBuildsTheSelection) {
    Save_records_widget w;
    // Taken before the dialog fills itself, because the proposed record name is made from the time
    // at which that happens.
    const QDateTime before = QDateTime::currentDateTime();
    w.onSaveRecords(frame_of_40());
    const auto& f = w.form();
    EXPECT_TRUE(w.isVisible());
    // The limit counts records per channel over the whole frame: 4 buffers of 10 make 40, not 80
    // for the two channels.
    EXPECT_EQ(f.rangeToSpinBox->maximum(), 40);
    EXPECT_EQ(f.rangeToSpinBox->value(), 40);
    EXPECT_EQ(f.rangeFromSpinBox->value(), 1);
    EXPECT_EQ(f.samplesToSpinBox->maximum(), 1000);
    EXPECT_EQ(f.samplesToSpinBox->value(), 1000);
    // system_node configures channels 1, 2, 4 and 8 but enables just 1 and 2, the two the layout
    // carries, so two boxes appear. It is an ASSERT because the next lines index the list.
    ASSERT_EQ(w.channel_boxes().size(), 2u);
    EXPECT_EQ(w.channel_boxes()[0].first, 1u);
    EXPECT_EQ(w.channel_boxes()[0].second->text(), "Ch A");
    EXPECT_EQ(w.channel_boxes()[1].second->text(), "Ch B");
    const QString name = f.nameLineEdit->text();
    EXPECT_TRUE(QRegularExpression("^\\d{4}\\.\\d{2}\\.\\d{2}_\\d{2}\\.\\d{2}\\.\\d{2}$").match(name).hasMatch())
        << name.toStdString();
    const QDateTime named = QDateTime::fromString(name, "yyyy.MM.dd_hh.mm.ss");
    // The name has whole seconds only, so it can lie a fraction of a second before the time noted
    // above. The sign is dropped, and up to 2 seconds leaves room for a slow start.
    EXPECT_LE(std::abs(named.secsTo(before)), 2);

    choose_format(w, "*.csv (Samples)");
    // Untouched ranges stay unset rather than being sent as 1 to 40 and 1 to 1000. The true near
    // the end is merged_channels, the opposite of the unchecked box for separate files.
    EXPECT_EQ(w.selection(), (Save_selection{Save_records_format::csv_samples, {}, {}, {}, {}, {}, true, false}))
        << "every channel checked: an empty list";
    f.rangeToSpinBox->setValue(10);
    f.rangeFromSpinBox->setValue(5);
    f.samplesToSpinBox->setValue(10);
    f.samplesFromSpinBox->setValue(5);
    w.channel_boxes()[0].second->setChecked(false);
    f.separateChannelsCheckBox->setChecked(true);
    f.metadataHeaderCheckBox->setChecked(true);
    // Records go out as shown, 5 to 10, but samples are counted from 0 in the selection: 5 to 10
    // in the window becomes 4 to 9. With channel A unchecked the list names what is left, {2}.
    EXPECT_EQ(w.selection(), (Save_selection{Save_records_format::csv_samples, 5, 10, 4, 9, {2}, false, true}));
}

// With no raw output in the layout, the sample limit has to come from the processed ones: 512, and
// not the record length of 1024 set in the node.
TEST(SaveDialog, AFrameOfProcessedOutputsOnlyStillOpens) {
    Save_records_widget w;
    SystemNode node = system_node(1);
    node.acquire.mode = Acquisition_mode::fpga_fft;
    w.onSaveRecords(
        {make_buffer(plain_layout({fft_output_t{1}, fft_output_t{2}}, 512, 1), node, [](size_t i) { return i; })});
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.form().samplesToSpinBox->maximum(), 512);
}

TEST(SaveDialog, RefusesASaveWithoutChannelsAndKeepsTheFolderOfACancelledChooser) {
    answered_messages messages;
    Save_records_widget w;
    QSignalSpy requests(&w, &Save_records_widget::saveRecords);
    w.onSaveRecords(frame_of_40());
    // The format is changed because the one the dialog opens with disables the channel boxes;
    // under "*.txt" the choice of channels counts.
    choose_format(w, "*.txt");
    for (const auto& [channel, box] : w.channel_boxes())
        box->setChecked(false);
    QTest::mouseClick(w.form().savePushButton, Qt::LeftButton);
    EXPECT_EQ(requests.count(), 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Select at least one channel to save.");
    EXPECT_TRUE(w.isVisible());

    w.form().pathLineEdit->setText("/chosen/before");
    // An empty string is what a cancelled chooser gives, and it must not replace the path. Setting
    // this member also keeps a real folder dialog from opening and blocking the test.
    w.choose_directory = [](QWidget*, const QString&) { return QString(); };
    QTest::mouseClick(w.form().selectPathPushButton, Qt::LeftButton);
    EXPECT_EQ(w.form().pathLineEdit->text(), "/chosen/before");
    // The title is built into the returned path, so the one comparison below checks both the title
    // passed in and that the result reaches the path field.
    w.choose_directory = [](QWidget*, const QString& title) { return "/picked/" + title; };
    QTest::mouseClick(w.form().selectPathPushButton, Qt::LeftButton);
    EXPECT_EQ(w.form().pathLineEdit->text(), "/picked/Save records");
}

// A record name that reaches another folder, or none at all (the hidden files ".json" and ".bin"),
// is refused in the window, which stays open with the name as typed; a name with single dots in
// it is a plain name and is sent.
TEST(SaveDialog, RefusesARecordNameThatIsEmptyOrLeavesTheChosenFolder) {
    answered_messages messages;
    Save_records_widget w;
    QSignalSpy requests(&w, &Save_records_widget::saveRecords);
    w.onSaveRecords(frame_of_40());
    const char* const leaves = "The record name must not contain '/', '\\' or '..'.";
    const char* const empty = "The record name must not be empty.";
    // The rule looks at the characters and not at where the path would lead: "a..b" and "rec.."
    // are refused although they name no other folder. Names of blanks and tabs alone count as
    // empty.
    const struct {
        const char* name;
        const char* message;
    } refused[] = {
        {"sub/rec", leaves}, {"/tmp/rec", leaves}, {"..\\rec", leaves}, {"rec\\sub", leaves},
        {"..", leaves},      {"../rec", leaves},   {"rec..", leaves},   {"a..b", leaves},
        {"", empty},         {" ", empty},         {"\t  ", empty},
    };
    for (const char* format : {"*.json", "*.txt", "*.csv (Volts)"}) {
        choose_format(w, format);
        for (const auto& [name, message] : refused) {
            SCOPED_TRACE(std::string(format) + " \"" + name + "\"");
            // Cleared for each name so that the size of 1 below belongs to this click alone. The
            // request count is never reset, so it must stay 0 through all names and formats.
            messages.shown.clear();
            w.form().nameLineEdit->setText(name);
            QTest::mouseClick(w.form().savePushButton, Qt::LeftButton);
            EXPECT_EQ(requests.count(), 0);
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].title, "Save Records");
            EXPECT_EQ(messages.shown[0].text, message);
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(w.form().nameLineEdit->text(), name);
        }
    }
    messages.shown.clear();
    w.form().nameLineEdit->setText("2024.03.03_14.05.09");
    QTest::mouseClick(w.form().savePushButton, Qt::LeftButton);
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_EQ(requests.count(), 1);
    // The name travels in the signal as a std::string inside a QVariant, so it is read with value
    // and not with toString.
    EXPECT_EQ(requests[0][0].value<std::string>(), "2024.03.03_14.05.09");
}

TEST(SaveDialog, SavesOnItsThreadAndSaysDoneOnlyWhenFilesWereWritten) {
    answered_messages messages;
    QTemporaryDir dir;
    // Held by pointer so that the test can destroy the dialog in the middle and look at the files
    // afterwards.
    auto w = std::make_unique<Save_records_widget>();
    QSignalSpy shown(w.get(), &Save_records_widget::showProgressDialog);
    QSignalSpy hidden(w.get(), &Save_records_widget::hideProgressDialog);

    w->onSaveRecords(frame_of_40());
    choose_format(*w, "*.csv (Samples)");
    w->form().pathLineEdit->setText(dir.path());
    w->form().nameLineEdit->setText("good");
    QTest::mouseClick(w->form().savePushButton, Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown[0][0].toString(), "Saving records...");
    EXPECT_EQ(shown[0][1].toInt(), 0);
    // Runs the event loop until the next hideProgressDialog arrives; the limit only keeps a stuck
    // save from hanging the test.
    ASSERT_TRUE(hidden.wait(hang_bound::ms));
    EXPECT_EQ(hidden[0][0].toString(), "Save Records");
    EXPECT_TRUE(messages.shown.empty());
    // Channels share a file unless separate files are chosen, so 40 records of two channels give
    // 40 files, not 80.
    EXPECT_EQ(files_in(dir.path().toStdString()).size(), 40u);

    w->onSaveRecords(frame_of_40());
    w->form().pathLineEdit->setText(dir.path() + "/missing");
    QTest::mouseClick(w->form().savePushButton, Qt::LeftButton);
    ASSERT_TRUE(hidden.wait(hang_bound::ms));
    // The spy keeps the first save's signal, so this one is at index 1. Its caption is empty where
    // the successful save gave "Save Records".
    EXPECT_EQ(hidden[1][0].toString(), "") << "no Done box";
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains("missing")) << messages.shown[0].text.toStdString();

    // The raw pair without the window; the dialog's end waits for the save.
    w->save_frame_binary(frame_of_40(), "raw", dir.path().toStdString());
    w.reset();
    // Looked at only after the reset: before the dialog's end has waited for its worker, the files
    // may be missing or incomplete.
    EXPECT_TRUE(fs::exists(fs::path(dir.path().toStdString()) / "raw.json"));
    // 4 buffers of 2 channels, 1000 samples, 10 records and 2 bytes a sample: 160000 bytes,
    // samples only.
    EXPECT_EQ(fs::file_size(fs::path(dir.path().toStdString()) / "raw.bin"), 4u * 2 * 1000 * 10 * 2);
}

} // namespace

namespace {

TEST(SaveDialog, KeepsAPictureOfTheWindowAsShown) {
    Save_records_widget w;
    w.onSaveRecords(frame_of_40());
    choose_format(w, "*.csv (Volts)");
    w.form().nameLineEdit->setText("2024.03.03_14.05.09");
    // Lets pending layout and paint events run, so that the picture shows the window in its final
    // arrangement.
    QApplication::processEvents();
    const QImage picture = w.grab().toImage();
    EXPECT_GE(picture.width(), 200);
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "save_dialog.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string())));
    // The temporary folder is deleted when the test ends, so the picture has to be handed over
    // before that.
    keep_files::keep(file);
}

} // namespace
