// Texts of the assembled window as a user reads them: the FFT graph's value tip (as many digits as
// the read-out beside it, one blank before the unit), a refused configuration file told in the
// program's words (the member at fault, never the reader's own "rapidjson ..." text), the box of
// a record name too long for the file system (its path wrapped in a box of the usual width, not
// cut), the sync wizard's table of cable tests whole without scroll bars, and the titles of the
// spectral-metrics dialog and of a system's power monitor of several boards.
#include "tests/shell/assembled_window.h"

#include "display_manager/fft_metrics_dialog.h"
#include "graphs/buffer_1d_graph_widget.h"
#include "records/save_records_widget.h"
#include "shell/power_monitor.h"
#include "tests/shell/sync_wizard_walk.h"
#include "tests/support/emulated_boards.h"

#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTreeWidget>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

using namespace assembled_window;

QLabel* texts_value_tip() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* label = qobject_cast<QLabel*>(top);
            label && label->isVisible() && label->windowFlags().testFlag(Qt::ToolTip))
            return label;
    return nullptr;
}

// The significant digits of a number's text ("85.42" has 4, "0.0012" 2, "1.5e-05" 2).
int texts_significant_digits(const std::string& number) {
    std::string mantissa = number.substr(0, number.find_first_of("eE"));
    mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '-'), mantissa.end());
    mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
    const size_t first = mantissa.find_first_not_of('0');
    return first == std::string::npos ? 1 : int(mantissa.size() - first);
}

// Configure > LoadConfig of the file, through the file chooser.
void texts_load_config(window_t& w, const std::filesystem::path& file) {
    ui::set_open_file_chooser([file](const ui::save_file_request_t&) { return QString::fromStdString(file.string()); });
    assembled_window::choose(*w, "Configure", "LoadConfig");
}

} // namespace

// A long word gets places to break; short ones and rich text do not.
TEST(WindowTexts, LongWordsOfABoxGetPlacesToBreak) {
    const QChar zwsp(0x200B);
    EXPECT_EQ(ui::breakable_text("No file was written."), "No file was written.");
    const QString path = "/tmp/" + QString(70, 'a') + ".json: File name too long";
    const QString shown = ui::breakable_text(path);
    EXPECT_EQ(QString(shown).remove(zwsp), path) << "the text itself is unchanged";
    for (const QString& piece : shown.split(QRegularExpression(QString("[\\s") + zwsp + "]")))
        EXPECT_LE(piece.size(), 32) << piece.toStdString();
    EXPECT_TRUE(shown.startsWith(QString("/") + zwsp + "tmp/" + zwsp));
    EXPECT_EQ(ui::breakable_text("<b>" + QString(70, 'a') + "</b>"), "<b>" + QString(70, 'a') + "</b>");
}

// Configure > Display: "Show CPU FFT"; one acquisition; the pointer rests on a bin of the FFT
// graph: the tip's sample value has the four digits of the read-out (not the seventeen of a
// double) and each unit follows its number after one blank.
TEST(WindowTexts, TheFftTipShowsAsManyDigitsAsTheReadOut) {
    EMULATE_BOARDS("56");
    window_t w("texts-fft-tip");
    ASSERT_TRUE(show_cpu_fft(*w));
    ASSERT_FALSE(w.acquire_once().empty());
    Buffer_1d_graph_widget* graph = w->display_manager()->graph_1d(1);
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return graph->isExposed() && graph->is_init(); }));

    // A point on the trace: down the middle column, the first pixel the display finds a bin at.
    const double ratio = graph->devicePixelRatio();
    std::optional<QPoint> on_trace;
    ASSERT_TRUE(shell_dialogs::wait_until([&] {
        for (int y = 1; y < graph->height() - 1 && !on_trace; ++y) {
            const QPoint at(graph->width() / 2, y);
            const char* probe = graph->probe_display(int(at.x() * ratio), int((graph->height() - at.y()) * ratio));
            if (probe && std::string(probe).starts_with("BufferID:"))
                on_trace = at;
        }
        return on_trace.has_value();
    })) << "no bin under the middle column";
    QWindowSystemInterface::handleEnterEvent<QWindowSystemInterface::SynchronousDelivery>(
        graph, *on_trace, graph->mapToGlobal(*on_trace));
    QTest::mouseMove(graph, *on_trace + QPoint(3, 3));
    QTest::mouseMove(graph, *on_trace);
    ASSERT_TRUE(shell_dialogs::wait_until([] { return texts_value_tip() != nullptr; })) << "no tip";
    const std::string tip = texts_value_tip()->text().toStdString();
    // The screen, where the graphs' own windows and the tip are drawn, once the tip is.
    if (const auto folder = keep_files::folder(); folder && w->screen() && texts_value_tip()->windowHandle() &&
                                                  QTest::qWaitForWindowExposed(texts_value_tip()->windowHandle()) &&
                                                  (texts_value_tip()->repaint(), true))
        w->screen()->grabWindow(0).save(QString::fromStdString((*folder / "texts-fft-tip.png").string()), "PNG");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(tip, parts,
                                 std::regex("index: (\\d+) → ([-0-9.]+) ?([kMG]?)Hz\nvalue: ([-0-9.e+]+) → "
                                            "([-0-9.]+) ?(m|k|)dB")))
        << tip;
    EXPECT_LE(texts_significant_digits(parts[4]), 4) << tip;
    EXPECT_EQ(tip.find("  "), std::string::npos) << "two blanks in " << tip;
    EXPECT_NE(tip.find(" dB"), std::string::npos) << tip;
}

// Configure > LoadConfig of a file whose "external_configuration" holds a number: the box names
// the member and what it must hold, and no text of the reader's insides.
TEST(WindowTexts, ARefusedConfigurationFileSaysWhichMemberIsWrongInTheProgramsWords) {
    EMULATE_BOARDS("56");
    window_t w("texts-refused-file");
    const auto saved = w.scratch.root / "saved.json";
    ui::set_save_file_chooser([&](const ui::save_file_request_t&) { return QString::fromStdString(saved.string()); });
    assembled_window::choose(*w, "Configure", "SaveConfig");
    std::stringstream text;
    text << std::ifstream(saved).rdbuf();
    std::string content = text.str();
    const std::string member = "\"external_configuration\": {";
    ASSERT_NE(content.find(member), std::string::npos);
    const std::vector<std::pair<std::string, std::string>> files = {
        {std::regex_replace(content, std::regex("\"external_configuration\": \\{"),
                            "\"external_configuration\": 5, \"x\": {"),
         "\"external_configuration\" must be an object in braces"},
        {"configuration", "the file is not JSON"},
        {"42", "the document must be an object in braces"},
    };
    for (const auto& [damaged, words] : files) {
        SCOPED_TRACE(words);
        const auto file = w.scratch.root / "damaged.json";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
        w.messages.shown.clear();
        texts_load_config(w, file);
        ASSERT_EQ(w.messages.shown.size(), 1u);
        const std::string shown = w.messages.shown[0].text.toStdString();
        EXPECT_NE(shown.find(file.string() + ": " + words), std::string::npos) << shown;
        EXPECT_EQ(shown.find("rapidjson"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("IsObject"), std::string::npos) << shown;
    }
}

// File > Save Data of a name longer than a file name may be: the box that says so shows its
// whole text in a box of the usual width, the path wrapped, not cut.
TEST(WindowTexts, TheBoxOfANameTooLongShowsTheWholePath) {
    EMULATE_BOARDS("56");
    window_t w("texts-long-name");
    ASSERT_FALSE(w.acquire_once().empty());
    assembled_window::choose(*w, "File", "Save Data");
    ASSERT_TRUE(shell_dialogs::wait_until([] { return shown_window<Save_records_widget>() != nullptr; }));
    Save_records_widget* dialog = shown_window<Save_records_widget>();
    type_into(dialog->form().nameLineEdit, QString(300, 'n'));
    type_into(dialog->form().pathLineEdit, QString::fromStdString((w.scratch.root / "records").string()));
    std::filesystem::create_directories(w.scratch.root / "records");

    // The box as the screen shows it: the seam's answerer is set aside for it.
    ui::set_answerer({});
    QString text;
    int box_width = 0, label_width = 0, text_width = 0;
    // The Save Data dialog is modal too: the hook waits for the box that opens over it.
    shell_dialogs::when_dialog_of_kind_shows<QMessageBox>([&](QMessageBox& shown) {
        QMessageBox* box = &shown;
        keep_picture(box, "texts-name-too-long.png");
        text = box->text();
        box_width = box->width();
        auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        label_width = label->contentsRect().width();
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setPlainText(label->text());
        document.setTextWidth(label_width);
        text_width = int(std::ceil(document.idealWidth()));
        click(box->button(QMessageBox::Ok));
    });
    click(dialog->form().savePushButton);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !text.isEmpty(); })) << "no box";
    EXPECT_TRUE(text.contains("too long")) << text.toStdString();
    EXPECT_LE(text_width, label_width) << "a line of the box is cut: " << text.toStdString();
    EXPECT_LT(box_width, 800) << "the box grows to " << box_width << " px";
}

// Configure > System...: both boards onto the sync device, "Create System", Next twice: the table
// of the cable tests shows both boards' rows and both status columns whole, without scroll bars.
TEST(WindowTexts, TheSyncWizardsTestTableIsWhole) {
    sync_support::one_sync_device();
    EMULATE_BOARDS("56;56");
    window_t w("texts-sync-table");
    sync_wizard_walk::walked_t walked;
    ASSERT_NO_FATAL_FAILURE(sync_wizard_walk::to_the_tests(*w, walked));
    QVXsyncConnectRunningPage* tests = walked.tests;
    QVXsyncConnectWizard* wizard = walked.wizard;
    QCoreApplication::processEvents();
    auto* table = tests->findChild<QTreeWidget*>("boardsTree");
    ASSERT_NE(table, nullptr);
    keep_picture(wizard, "texts-sync-test-table.png");
    EXPECT_EQ(table->topLevelItemCount(), 2);
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible()) << "the columns are cut";
    EXPECT_FALSE(table->verticalScrollBar()->isVisible()) << "the rows are cut";
    EXPECT_LE(table->header()->length(), table->viewport()->width());
    for (int c = 0; c < table->columnCount(); ++c)
        EXPECT_GE(table->header()->sectionSize(c), table->header()->sectionSizeHint(c)) << c;
    for (int i = 0; i < table->topLevelItemCount(); ++i)
        EXPECT_LE(table->visualItemRect(table->topLevelItem(i)).bottom(), table->viewport()->height()) << i;
    click(wizard->button(QWizard::FinishButton));
}

// Tools > Spectrum information and Tools > Power monitor of a system of two boards: each window
// has its title.
TEST(WindowTexts, TheSpectralMetricsDialogAndAMultiBoardPowerMonitorHaveTitles) {
    EMULATE_BOARDS("56,56");
    window_t w("texts-titles");
    w->form()->actionSpectrumInformation->trigger();
    auto* metrics = shown_window<SpectrumInformation>();
    ASSERT_NE(metrics, nullptr);
    EXPECT_EQ(metrics->windowTitle(), "Spectrum information");
    w->form()->actionPowerMonitor->trigger();
    auto* monitor = shown_window<PowerMonitorMultiBoard>();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->windowTitle(), "Power Monitor");
    EXPECT_EQ(monitor->tabs()->count(), 2);
}
