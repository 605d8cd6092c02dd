// The spectral-metrics dialog under the offscreen platform: the channel list of a frame, the
// output and record boxes, the record index it follows, the table and messages it draws, the
// options, and the faults it must not make (a missing channel, a frame handed back).
#include "display_manager/fft_metrics_dialog.h"
#include "tests/display_manager/fft_metrics_test_support.h"
#include "tests/support/keep_files.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>

#include <cstring>
#include <map>

namespace {

using namespace spectral_test;

// Feeds the spectral-metrics dialog with emulated frames of known sines and reads the answer back
// from its text document, as a table or as a message. A frame or a changed option starts a
// computation whose result comes later, so the tests call wait_computed() before they read. The
// expected texts follow from the signal: 0.4 V is 0 dBFS, and a bin's frequency is its number
// times the sample rate over the record length. With the default clock that rate is 1 GHz, so bin
// 64 of 1024 samples is 62.500 MHz.
QTextTable* table_of(QTextDocument* d) {
    for (QTextFrame* f : d->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f))
            return t;
    return nullptr;
}

// The cursor is put at the start of the cell and its position moved to the end with the anchor
// kept, which selects just the text of that cell.
QString cell_text(QTextTable* t, int row, int column) {
    QTextCursor c = t->cellAt(row, column).firstCursorPosition();
    c.setPosition(t->cellAt(row, column).lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return c.selectedText();
}

// The table as label -> second cell.
std::map<QString, QString> rows_of(SpectrumInformation& d) {
    // The map stays empty when the document holds a message and no table. Looking up a label with
    // [] then gives an empty string, so the caller's comparison fails without a crash.
    std::map<QString, QString> rows;
    QTextTable* t = table_of(d.text_document());
    if (!t)
        return rows;
    for (int r = 0; r < t->rows(); ++r)
        rows[cell_text(t, r, 0)] = cell_text(t, r, 1);
    return rows;
}

// One board of kind 16 (four channels), channel A, records of a 0.4 V sine at bin 64.
std::vector<std::shared_ptr<Buffer>> sine_frame(int records = 1, int32_t n = 1024, double volts = 0.4) {
    // Record i has its sine at bin 64 + 8 * i, so the fundamental's frequency tells which record
    // was analysed: bin 64 for the first, bin 72 for the second.
    frame_spec_t s;
    s.kind = 16;
    s.n = n;
    s.records = records;
    std::vector<std::vector<double>> r;
    for (int i = 0; i < records; ++i)
        r.push_back(normalised(signal(size_t(n), {{64.0 + 8 * i, volts}})));
    return buffers_of(s, {{r}});
}

// set() waits for the result, so a test can read the table at once. It moves the buffers into the
// dialog, so the fixture keeps no reference that would hold a frame alive.
struct dialog_fixture : ::testing::Test {
    SpectrumInformation dialog;
    void set(std::vector<std::shared_ptr<Buffer>> b) {
        dialog.set_frame(std::move(b));
        dialog.wait_computed();
    }
};

using SpectrumDialog = dialog_fixture;

TEST_F(SpectrumDialog, FormAndOptionDefaults) {
    const struct {
        QSpinBox* box;
        int minimum, maximum, value;
        const char* label;
    } options[] = {{dialog.dc_box(), 0, 100, 10, "DC leakage (bins)"},
                   {dialog.fundamental_box(), 0, 100, 8, "Fundamental leakage (\u00b1 bins)"},
                   {dialog.harmonics_box(), 0, 100, 8, "Harmonics leakage (\u00b1 bins)"},
                   {dialog.maximum_harmonics_box(), 1, 20, 5, "Maximum harmonics"}};
    for (const auto& o : options) {
        EXPECT_EQ(o.box->minimum(), o.minimum) << o.label;
        EXPECT_EQ(o.box->maximum(), o.maximum) << o.label;
        EXPECT_EQ(o.box->value(), o.value) << o.label;
        // The label is found through the form's own link between field and label, which checks
        // that each text stands beside the right box.
        auto* form = qobject_cast<QFormLayout*>(o.box->parentWidget()->layout());
        ASSERT_NE(form, nullptr);
        auto* label = qobject_cast<QLabel*>(form->labelForField(o.box));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(o.label));
    }
    EXPECT_EQ(dialog.dc_leakage, 10);
    // Channel, output and record count from 1 in the dialog's members, unlike the record index
    // that on_record_idx_changed() takes.
    EXPECT_EQ(dialog.channel, 1u);
    EXPECT_EQ(dialog.output, 1);
    EXPECT_EQ(dialog.record, 1);
    // Only direct children are counted, so a group box nested in one of the three would not upset
    // the indices.
    const QList<QGroupBox*> groups = dialog.findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0]->title(), "");
    EXPECT_EQ(groups[1]->title(), "Data");
    EXPECT_EQ(groups[2]->title(), "Options");
    EXPECT_EQ(dialog.layout()->sizeConstraint(), QLayout::SetMinimumSize);
    EXPECT_FALSE(dialog.isModal());
}

TEST_F(SpectrumDialog, ChannelsOfATwoBoardFrameNameTheirOwnBoard) {
    frame_spec_t s;
    s.kind = 16;
    s.boards = 2;
    s.channels = {1, 4}; // A and C
    const std::vector<double> x = normalised(signal(1024, {{64, 0.2}}));
    set(buffers_of(s, {{{x}, {x}}, {{x}, {x}}}));
    QComboBox* list = dialog.channel_box();
    ASSERT_EQ(list->count(), 4);
    // The number counts through the four channels of each board, recorded or not. Channel A of
    // board 2 is therefore 4 + 1 = 5 and channel C is 4 + 3 = 7, and this number, not the list
    // index, is the item's data.
    const std::pair<const char*, unsigned> want[] = {
        {"Channel 1 (1:A)", 1}, {"Channel 3 (1:C)", 3}, {"Channel 5 (2:A)", 5}, {"Channel 7 (2:C)", 7}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list->itemText(i), want[i].first);
        EXPECT_EQ(list->itemData(i, Qt::UserRole).toUInt(), want[i].second);
        EXPECT_TRUE(list->itemIcon(i).isNull());
    }
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_TRUE(list->isEnabled());
    EXPECT_FALSE(dialog.output_box()->isEnabled()) << "kind 16 has one output per channel";
    EXPECT_EQ(dialog.output_box()->maximum(), 1);
    EXPECT_FALSE(dialog.record_box()->isEnabled()) << "one record";
    EXPECT_EQ(dialog.record_box()->value(), 1);

    // Choosing channel 5 stores it and computes.
    list->setCurrentIndex(2);
    // QComboBox emits activated() only for a choice made by the user, not for setCurrentIndex(),
    // so the test emits it by hand.
    emit list->activated(2);
    dialog.wait_computed();
    EXPECT_EQ(dialog.channel, 5u);
    // 0.2 V is half of full scale, and 20 * log10(0.5) = -6.02.
    EXPECT_EQ(rows_of(dialog)["Fundamental"], "62.500 MHz @ -6.02 dBFS");
}

TEST_F(SpectrumDialog, TheOutputBoxServesTheKindWithTwoOutputs) {
    frame_spec_t s;
    s.kind = 49;
    set(buffers_of(s, {{{normalised(signal(1024, {{64, 0.4}}))}}}));
    // The second frame has one output per channel, so the box must go back to a maximum of 1 and
    // not keep the 2 of the frame before.
    EXPECT_TRUE(dialog.output_box()->isEnabled());
    EXPECT_EQ(dialog.output_box()->minimum(), 1);
    EXPECT_EQ(dialog.output_box()->maximum(), 2);
    set(sine_frame());
    EXPECT_FALSE(dialog.output_box()->isEnabled());
    EXPECT_EQ(dialog.output_box()->maximum(), 1);
}

TEST_F(SpectrumDialog, TheRecordBoxFollowsTheSectionAndAsksIt) {
    QSignalSpy asked(&dialog, &SpectrumInformation::record_idx_changed);
    set(sine_frame(8));
    EXPECT_TRUE(dialog.record_box()->isEnabled());
    EXPECT_EQ(dialog.record_box()->maximum(), 8);
    // The section counts records from 0 and the box from 1, so index 4 shows as 5. The signal sent
    // by the box carries the box's own number.
    dialog.on_record_idx_changed(4);
    EXPECT_EQ(dialog.record_box()->value(), 5);
    EXPECT_EQ(dialog.record, 5);
    // Sending the index back would make the section and the dialog answer each other.
    EXPECT_EQ(asked.count(), 0) << "the section's own index is not sent back";
    dialog.record_box()->setValue(3);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.takeFirst().at(0).toInt(), 3);
    EXPECT_EQ(dialog.record, 3);
    // A frame of fewer records clamps the box, which asks for the clamped record.
    dialog.record_box()->setValue(8);
    // Removes the request made by setValue(8), so that the next count covers only what the smaller
    // frame causes.
    asked.clear();
    set(sine_frame(4));
    EXPECT_EQ(dialog.record_box()->value(), 4);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.takeFirst().at(0).toInt(), 4);
}

TEST_F(SpectrumDialog, TheTableTexts) {
    set(sine_frame(2));
    dialog.on_record_idx_changed(0);
    // A maximum of 2 leaves the second harmonic as the only one, since the fundamental counts as
    // the first.
    dialog.maximum_harmonics_box()->setValue(2); // computes again, the same record
    dialog.wait_computed();
    std::map<QString, QString> rows = rows_of(dialog);
    EXPECT_EQ(rows["Fundamental"], "62.500 MHz @ 0.00 dBFS");
    // Harmonic 2 lies at bin 128, which is 125 MHz. The sine has no such tone of its own, so the
    // test fixes the frequency and the sign of the level, not its size.
    EXPECT_TRUE(rows["Harmonic 2"].startsWith("125.000 MHz @ -")) << rows["Harmonic 2"].toStdString();
    EXPECT_EQ(rows.count("Harmonic 3"), 0u);
    EXPECT_EQ(rows["Bin width"], "976.562 KHz");
    EXPECT_EQ(rows["ENOB"].contains("@"), false);
    EXPECT_EQ(rows.size(), 11u) << "one harmonic row";
    QTextTable* t = table_of(dialog.text_document());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->columns(), 2);
    EXPECT_EQ(t->format().cellSpacing(), 0);
    EXPECT_EQ(t->format().cellPadding(), 2);
    EXPECT_EQ(t->cellAt(0, 0).firstCursorPosition().charFormat().fontWeight(), 700);
    QTextCursor value = t->cellAt(0, 1).firstCursorPosition();
    // Past the first character, the cursor reports the format of that character, which belongs to
    // the value and must not be bold like the label.
    value.movePosition(QTextCursor::NextCharacter);
    EXPECT_NE(value.charFormat().fontWeight(), 700);
    // Record 2 holds the sine at bin 72.
    dialog.on_record_idx_changed(1);
    // One more DC bin starts a new computation without touching the sine at bin 72, and 72 *
    // 0.9765625 MHz = 70.3125 MHz.
    dialog.dc_box()->setValue(11);
    dialog.wait_computed();
    EXPECT_EQ(rows_of(dialog)["Fundamental"], "70.312 MHz @ 0.00 dBFS");

    // The frequency bands and the shortest text below 1 kHz; NaN as the formatter writes it.
    frame_spec_t s;
    // The external clock gives 2 MHz / 256 = 7812.5 Hz per bin, so bin 20 is 156.25 kHz. 0.3 V of
    // 0.4 V is -2.50 dBFS.
    s.n = 256;
    s.clock_type = 2;
    s.external_hz = 2'000'000;
    set(buffers_of(s, {{{normalised(signal(256, {{20, 0.3}}))}}}));
    rows = rows_of(dialog);
    EXPECT_EQ(rows["Bin width"], "7.812 KHz");
    EXPECT_EQ(rows["Fundamental"], "156.250 KHz @ -2.50 dBFS");
    s.n = 128;
    dialog.dc_box()->setValue(100); // above the 64 bins: the fundamental is bin 0 with peak -1
    set(buffers_of(s, {{{normalised(signal(128, {{20, 0.3}}))}}}));
    rows = rows_of(dialog);
    EXPECT_EQ(rows["Fundamental"], "0 Hz @ nan dBFS");
    EXPECT_EQ(rows["SNR"], "inf dB") << "no noise bin";
    s.n = 256;
    // 1000 Hz / 256 = 3.90625 Hz, which is written in full, while the larger units stop at three
    // decimals.
    s.external_hz = 1000;
    dialog.dc_box()->setValue(0);
    set(buffers_of(s, {{{normalised(signal(256, {{20, 0.3}}))}}}));
    EXPECT_EQ(rows_of(dialog)["Bin width"], "3.90625 Hz");
}

// A result with the rows on screen rewrites the values in the table that is there (what a table
// built anew for it would show); other rows build a new table.
TEST_F(SpectrumDialog, AResultWithTheSameRowsRewritesTheValuesInPlace) {
    set(sine_frame(1, 1024, 0.4));
    QTextTable* first = table_of(dialog.text_document());
    ASSERT_NE(first, nullptr);
    set(sine_frame(1, 1024, 0.1));
    // The same table object shows that the values were rewritten and the table was not replaced.
    EXPECT_EQ(table_of(dialog.text_document()), first);
    // A dialog that has seen only the second frame gives the reference, so a value or format left
    // over from the first frame shows as a difference.
    SpectrumInformation fresh;
    fresh.set_frame(sine_frame(1, 1024, 0.1));
    fresh.wait_computed();
    EXPECT_EQ(rows_of(dialog), rows_of(fresh));
    EXPECT_NE(rows_of(dialog)["Fundamental"], "62.500 MHz @ 0.00 dBFS") << "the values changed";
    EXPECT_EQ(dialog.text_document()->toHtml(), fresh.text_document()->toHtml()) << "formats included";

    // Fewer harmonics mean other rows, so rewriting in place is not enough and the row count must
    // drop to 11.
    dialog.maximum_harmonics_box()->setValue(2);
    dialog.wait_computed();
    ASSERT_NE(table_of(dialog.text_document()), nullptr);
    EXPECT_EQ(table_of(dialog.text_document())->rows(), 11);
}

TEST_F(SpectrumDialog, MessagesAreRedAndFramed) {
    dialog.clear_frame();
    EXPECT_EQ(dialog.text_document()->toPlainText(), QString("\n#########\n No signal\n#########\n "));
    // The message starts with a line break, so the second step puts the cursor just after the
    // first #, whose format is then read.
    QTextCursor c(dialog.text_document());
    c.movePosition(QTextCursor::NextCharacter);
    c.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(c.charFormat().fontWeight(), 700);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(Qt::red));
    EXPECT_EQ(c.charFormat().foreground().style(), Qt::SolidPattern);
    EXPECT_FALSE(dialog.channel_box()->isEnabled());
    EXPECT_FALSE(dialog.output_box()->isEnabled());
    EXPECT_FALSE(dialog.record_box()->isEnabled());

    // Buffers that make no frame are no frame either; nothing escapes the call.
    set(sine_frame());
    // The dialog still holds a good frame here, so an empty list has to remove it as well as show
    // the message.
    EXPECT_NO_THROW(set({}));
    EXPECT_TRUE(dialog.text_document()->toPlainText().contains("No signal"));
    EXPECT_TRUE(dialog.frame.buffers.empty());

    frame_spec_t s;
    // A record of one sample is still a frame, but no spectrum comes from it, so the message
    // differs from the one for no signal.
    s.n = 1;
    set(buffers_of(s, {{{{0.5}}}}));
    EXPECT_EQ(dialog.text_document()->toPlainText(),
              QString("\n#####################\n Failed to compute FFT\n#####################\n "));
    // The text box's height follows the document: never a scroll bar.
    const QMargins m = dialog.text_box()->contentsMargins();
    EXPECT_EQ(dialog.text_box()->height(), int(dialog.text_document()->size().height() + m.top() + m.bottom() + 10));
    set(sine_frame());
    EXPECT_EQ(dialog.text_box()->height(), int(dialog.text_document()->size().height() + m.top() + m.bottom() + 10));
    // The table needs more room than this, so a box stuck at a small height would be caught.
    EXPECT_GT(dialog.text_box()->height(), 100);
}

TEST_F(SpectrumDialog, AMissingChannelOrRecordFallsBackInsteadOfFailing) {
    frame_spec_t s;
    s.kind = 16;
    s.channels = {2}; // only channel B: the dialog's channel 1 is not there
    s.records = 2;
    set(buffers_of(s, {{{normalised(signal(1024, {{100, 0.2}})), normalised(signal(1024, {{200, 0.1}}))}}}));
    // The list shows the channel that was used instead, while the stored choice stays at 1.
    EXPECT_EQ(dialog.channel_box()->currentText(), "Channel 2 (1:B)");
    EXPECT_EQ(dialog.channel, 1u) << "the choice stays for a later frame";
    EXPECT_EQ(rows_of(dialog)["Fundamental"], "97.656 MHz @ -6.02 dBFS");
    // Index 9 would be record 10. The last record has its sine at bin 200, or 195.3125 MHz, at a
    // quarter of full scale, which is -12.04 dBFS.
    dialog.on_record_idx_changed(9); // past the two records: the last one
    dialog.dc_box()->setValue(9);
    dialog.wait_computed();
    EXPECT_EQ(rows_of(dialog)["Fundamental"], "195.312 MHz @ -12.04 dBFS");
}

TEST_F(SpectrumDialog, TheRecordIsCopiedWhenTheFrameArrivesAndAHiddenDialogKeepsNoFrame) {
    std::vector<std::shared_ptr<Buffer>> buffers = sine_frame();
    // A weak pointer watches the buffer without keeping it alive, so expired() tells whether the
    // dialog or the test still owns it.
    const std::weak_ptr<Buffer> watched = buffers.front();
    dialog.show();
    set(buffers);
    EXPECT_EQ(rows_of(dialog)["Fundamental"], "62.500 MHz @ 0.00 dBFS");
    // The display hands the frame back and the acquisition fills the buffer anew: a change of the
    // options analyses the record as it was when it arrived.
    std::memset(buffers.front()->data(), 0, buffers.front()->data_layout().buffer_bytes());
    // The buffer now holds zeros, so the unchanged fundamental can come only from the dialog's
    // copy of the record.
    dialog.fundamental_box()->setValue(7);
    dialog.wait_computed();
    EXPECT_EQ(rows_of(dialog)["Fundamental"], "62.500 MHz @ 0.00 dBFS");
    // The test gives up its own references, which leaves the dialog as the owner being checked.
    buffers.clear();
    EXPECT_FALSE(watched.expired()) << "the visible dialog holds its frame";
    dialog.hide();
    EXPECT_TRUE(watched.expired()) << "hidden, it holds no buffer";
    dialog.show();
    dialog.wait_computed();
    // The hidden dialog gave up its frame, so showing it again must not bring back the old table.
    EXPECT_TRUE(dialog.text_document()->toPlainText().contains("No signal"));
    dialog.hide();
}

TEST_F(SpectrumDialog, ANewerFrameReplacesOneStillWaiting) {
    // Frames at a high rate: every one is taken, but the table shows the last one and never an
    // older result after a newer one.
    QSignalSpy shown(&dialog, &SpectrumInformation::computation_shown);
    // The amplitude grows in steps of 0.02 V and only the last frame reaches 0.4 V, so 0.00 dBFS
    // identifies it. The frames are sent without waiting in between, so newer ones can overtake
    // those not yet computed.
    for (int i = 0; i < 20; ++i)
        dialog.set_frame(sine_frame(1, 1 << 14, 0.4 * (i + 1) / 20));
    dialog.wait_computed();
    EXPECT_GE(shown.count(), 1);
    // Frames may be skipped, so fewer than 20 results are allowed, but no frame may be shown
    // twice.
    EXPECT_LE(shown.count(), 20);
    // With 16384 samples a bin is about 61.035 kHz wide, so bin 64 is 3.906 MHz.
    EXPECT_EQ(rows_of(dialog)["Fundamental"], "3.906 MHz @ 0.00 dBFS");
}

TEST(SpectrumDialogPicture, KeptForALook) {
    SpectrumInformation dialog;
    frame_spec_t s;
    s.kind = 16;
    s.n = 4096;
    // The main tone lies between two bins, at 301.3, and the other two at twice and three times
    // that, about 60 and 70 dB below it, so the harmonic rows have something to show.
    const std::vector<double> x = signal(4096, {{301.3, 0.35}, {602.6, 3.5e-4}, {903.9, 1.1e-4}}, 1e-4, 3);
    dialog.set_frame(buffers_of(s, {{{normalised(x)}}}));
    dialog.show();
    dialog.wait_computed();
    // The size is adjusted after the result is in, because the height of the text box depends on
    // the table.
    dialog.adjustSize();
    const QImage picture = dialog.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    // The temporary directory is deleted with its contents when the test ends, so the picture
    // outlives the test only if path_for() returns a path outside it.
    QTemporaryDir dir;
    const auto kept = keep_files::path_for("spectral-metrics-dialog.png", dir.path().toStdString());
    EXPECT_TRUE(picture.save(QString::fromStdString(kept.string()), "PNG"));
}

} // namespace
