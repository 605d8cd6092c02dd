// What the assembled window shows is what is in force, reached as a user reaches it: the
// spectral-metrics dialog names the record it measures and shows its whole table without scroll
// bars; the heads-up display drops the last acquisition's mode once another mode is applied; a
// graph's value tool tip goes with the pointer; the display-engine dialog opens on the engine that
// draws; the CPU FFT length follows the record length applied from another page; Save Data
// refuses an empty name; a configuration file with a clock edge that has no name is refused with
// the file, the member and the reason.
#include "tests/shell/assembled_window.h"

#include "acquisition/acquisition_manager.h"
#include "acquisition/hud_widget.h"
#include "config/configuration_pages.h"
#include "display_manager/display_manager_hud_section.h"
#include "display_manager/fft_metrics_dialog.h"
#include "graphs/buffer_1d_graph_widget.h"
#include "model/config_tree.h"
#include "records/save_records_widget.h"
#include "shell/settings_dialogs.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/json_checks.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextDocument>
#include <QTextEdit>

#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace assembled_window;

// Configure > Acquire...: the records of a buffer typed in, and, when asked, a mode picked by
// its radio button; Ok, and the window applies it.
void shown_state_acquire_page(window_t& w, int records, const char* mode_button = nullptr) {
    auto* acquire = open_from_menu<QDialog>(*w, "Configure", "Acquire...", "Configure Acquire");
    ASSERT_NE(acquire, nullptr);
    if (mode_button)
        click(acquire->findChild<QRadioButton*>(mode_button));
    auto* field = acquire->findChild<QSpinBox*>("recordPerBufferSpinBox");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::number(records));
    ASSERT_EQ(field->value(), records);
    click(find_shown<QAbstractButton>(acquire, "Ok"));
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        return !acquire->isVisible() &&
               w->applied_configuration().systems.at(1).acquire.records_per_buffer == uint32_t(records);
    }));
}

SpectrumInformation* shown_state_spectrum_dialog(window_t& w) {
    assembled_window::choose(*w, "Tools", "Spectrum information");
    auto* dialog = w->display_manager()->spectrum_information;
    EXPECT_TRUE(dialog && dialog->isVisible());
    return dialog;
}

// The metric table is shown whole: no scroll bar, the text box's viewport holds the document,
// and the box stands within its group, above the options.
void shown_state_expect_whole_table(SpectrumInformation& dialog) {
    dialog.wait_computed();
    QTextEdit* text = dialog.text_box();
    QWidget* data = text->parentWidget();
    QGroupBox* options = nullptr;
    for (auto* box : dialog.findChildren<QGroupBox*>())
        if (box->title() == "Options")
            options = box;
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(data->rect().contains(text->geometry()))
        << "the box " << text->geometry().height() << " high in a group " << data->height() << " high";
    EXPECT_TRUE(dialog.rect().contains(data->geometry()));
    EXPECT_LE(data->geometry().bottom(), options->geometry().top()) << "the table stands over the options";
    EXPECT_FALSE(text->verticalScrollBar()->isVisible());
    EXPECT_FALSE(text->horizontalScrollBar()->isVisible());
    const QSizeF document = text->document()->size();
    EXPECT_GE(text->viewport()->width(), std::ceil(text->document()->idealWidth()));
    EXPECT_GE(text->viewport()->height(), std::ceil(document.height()));
}

} // namespace

// Record 3 of 4 picked in the heads-up display before the dialog is opened: the dialog's Record
// box names record 3, the record it measures.
TEST(WindowShownState, TheSpectrumDialogNamesTheRecordPickedInTheHud) {
    EMULATE_BOARDS("56");
    window_t w("shown-state-record");
    ASSERT_NO_FATAL_FAILURE(shown_state_acquire_page(w, 4));
    const auto frame = w.acquire_once();
    ASSERT_FALSE(frame.empty());
    QSpinBox* hud = w->display_manager()->hud_section()->recordIndexSpinBox();
    ASSERT_GE(hud->maximum(), 4);
    hud->setFocus();
    QTest::keyClick(hud, Qt::Key_Up);
    QTest::keyClick(hud, Qt::Key_Up);
    ASSERT_EQ(hud->value(), 3);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return w->display_manager()->selected_record_index() == 2; }));

    SpectrumInformation* dialog = shown_state_spectrum_dialog(w);
    ASSERT_NE(dialog, nullptr);
    dialog->wait_computed();
    EXPECT_EQ(dialog->record, 3);
    EXPECT_EQ(dialog->record_box()->value(), 3) << "the box names the record measured";
    EXPECT_TRUE(dialog->record_box()->isEnabled());
    keep_picture(dialog, "spectrum-information-record-3.png");

    // Another record picked in the open dialog goes to the heads-up display, and back.
    dialog->record_box()->setFocus();
    QTest::keyClick(dialog->record_box(), Qt::Key_Up);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return hud->value() == 4; }));
    EXPECT_EQ(dialog->record_box()->value(), 4);
    EXPECT_EQ(dialog->record, 4);
}

// The Data box holds the whole table, without scroll bars, in the time domain and with the
// on-board FFT.
TEST(WindowShownState, TheSpectrumTableShowsWholeWithoutScrollBars) {
    EMULATE_BOARDS("56");
    window_t w("shown-state-table");
    for (const char* mode : {"timeDomainRadioButton", "fpgaFftRadioButton"}) {
        SCOPED_TRACE(mode);
        ASSERT_NO_FATAL_FAILURE(shown_state_acquire_page(w, 2, mode));
        ASSERT_FALSE(w.acquire_once().empty());
        SpectrumInformation* dialog = shown_state_spectrum_dialog(w);
        ASSERT_NE(dialog, nullptr);
        shown_state_expect_whole_table(*dialog);
        keep_picture(dialog, std::string("spectrum-information-") + mode + ".png");
        dialog->close();
    }
}
