// The window's commands as a user reaches them, on the assembled window and the emulated board:
// File > Save Data in every format (the files read back by Python's csv and json, scipy and jq),
// Tools > Acquire to file loaded back with File > Load Data, the systems page's "Properties...",
// the AUX I/O page's "Force" during an acquisition, the acquisition-state button's tool tip and
// the footer viewer's times. Nothing here calls a slot of the window or emits one of its signals:
// menus are chosen, buttons clicked, keys pressed.
//
// With PELORIN_TEST_KEEP_FILES=<dir> the saved records stay in <dir>/window-commands.
#include "tests/shell/assembled_window.h"

#include "acquisition/hud_widget.h"
#include "config/auxio_conf_widget.h"
#include "config/board_conf_widget.h"
#include "config/system_conf_widget.h"
#include "display_manager/display_manager_hud_section.h"
#include "display_manager/npt_footer_widget.h"
#include "records/save_records_widget.h"
#include "shell/record_loading.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/support/json_checks.h"
#include "tests/support/keep_files.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

namespace {

using namespace assembled_window;

Save_records_widget* commands_save_dialog() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<Save_records_widget*>(top))
            return dialog;
    return nullptr;
}

std::filesystem::path commands_folder(const window_t& w, const std::string& name) {
    const auto folder = keep_files::path_for(name, w.scratch.root);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The raw sample codes of channel A, record after record, of the frame.
std::vector<uint16_t> commands_channel_a_codes(const std::vector<std::shared_ptr<Buffer>>& frame, int32_t& samples,
                                               int32_t& records) {
    std::vector<uint16_t> codes;
    records = 0;
    for (const auto& buffer : frame) {
        const auto& layout = buffer->data_layout();
        const auto& output = layout.find_output(raw_output_t{int32_t(qvx::channel_t::A)});
        samples = output.raw_samples;
        for (int32_t r = 0; r < output.records; ++r, ++records)
            for (int32_t s = 0; s < output.raw_samples; ++s)
                codes.push_back(
                    layout.sample<uint16_t>(buffer->data(), s, r, raw_output_t{int32_t(qvx::channel_t::A)}));
    }
    return codes;
}

// Reads every format's files as an outsider would; prints "ok" when all agree with the codes.
constexpr const char* commands_records_check = R"(
import csv, glob, json, sys
import numpy as np
import scipy.io
folder, name, n, records, raw_bytes = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
codes = np.fromfile(f'{folder}/codes_A.bin', dtype='<u2').reshape(records, n)
def affine(values, what):
    # Volts are the codes through one straight line of positive slope.
    slope, offset = np.polyfit(codes.ravel().astype(float), values.ravel(), 1)
    assert slope > 0, what
    assert np.allclose(values.ravel(), slope * codes.ravel() + offset, rtol=1e-6, atol=1e-9), what
# *.json: the description and its raw file.
with open(f'{folder}/{name}_json.json') as f:
    description = json.load(f)['frame_config']
assert description['binary_data_file'] == f'{name}_json.bin', description['binary_data_file']
import os
assert os.path.getsize(f'{folder}/{name}_json.bin') == raw_bytes * description['buffer_count']
# *.txt and *.bin: one file per record and channel.
for k in range(records):
    text = np.loadtxt(f'{folder}/{name}_txt_TD_ChA_R{k + 1}.txt')
    assert (text == codes[k]).all(), ('txt', k)
    binary = np.fromfile(f'{folder}/{name}_bin_TD_ChA_R{k + 1}.bin', dtype='<u2')
    assert (binary == codes[k]).all(), ('bin', k)
# *.csv: one file per record, CR LF lines, a column per channel.
for unit in ('samples', 'volts'):
    files = sorted(glob.glob(f'{folder}/{name}_csv_{unit}_TD_R*_{unit}.csv'))
    assert len(files) == records, (unit, files)
    column = []
    for path in files:
        raw = open(path, 'rb').read()
        assert raw.count(b'\n') == raw.count(b'\r\n'), path
        with open(path, newline='') as f:
            rows = list(csv.reader(line for line in f if not line.startswith('#')))
        header = [h.strip() for h in rows[0]]
        a = [h for h in header if h.startswith('ChA')]
        assert a, header
        column.append([float(r[header.index(a[0])]) for r in rows[1:] if r])
    column = np.array(column)
    assert column.shape == codes.shape, (unit, column.shape)
    if unit == 'samples':
        assert (column == codes).all(), 'csv samples'
    else:
        affine(column, 'csv volts')
# *.mat: MATLAB files, samples by records.
s = scipy.io.loadmat(f'{folder}/{name}_mat_samples_samples.mat')
assert (s['ChA_samples'].T == codes).all(), 'mat samples'
v = scipy.io.loadmat(f'{folder}/{name}_mat_volts_volts.mat')
affine(v['ChA_volts'].T, 'mat volts')
print('ok')
)";

// On the acquire page: the records of a buffer typed in, NPT footers ticked when asked (with
// the NPT transfer mode they need); Ok, and the window applies it.
void commands_records_per_buffer(window_t& w, int records, bool footers) {
    auto* acquire = open_from_menu<QDialog>(*w, "Configure", "Acquire...", "Configure Acquire");
    ASSERT_NE(acquire, nullptr);
    if (footers) {
        auto* box = acquire->findChild<QCheckBox*>("nptFootersCheckBox");
        ASSERT_NE(box, nullptr);
        if (!box->isChecked())
            click(box);
        pick(acquire->findChild<QComboBox*>("autodmaModeComboBox"), "NPT");
    }
    auto* field = acquire->findChild<QSpinBox*>("recordPerBufferSpinBox");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::number(records));
    ASSERT_EQ(field->value(), records);
    click(find_shown<QAbstractButton>(acquire, "Ok"));
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] { return w->applied_configuration().systems.at(1).acquire.records_per_buffer == uint32_t(records); }));
}

// The box the save's end shows: "Save Records", "Done" and blanks.
bool commands_save_done(const window_t& w, size_t before) {
    for (size_t i = before; i < w.messages.shown.size(); ++i)
        if (w.messages.shown[i].title == "Save Records" && w.messages.shown[i].text.startsWith("Done"))
            return true;
    return false;
}

} // namespace

// Save Data without a frame: the box "Save Records" / "No buffer to save", no save dialog.
TEST(WindowCommands, SaveDataWithoutAFrameSaysSo) {
    EMULATE_BOARDS("56");
    window_t w("commands-save-empty");
    assembled_window::choose(*w, "File", "Save Data");
    ASSERT_EQ(w.boxes(), (std::vector<std::string>{"Save Records: No buffer to save"}));
    EXPECT_EQ(w.messages.shown[0].kind, ui::message_kind::information);
    QTest::qWait(50); // a fixed wait on purpose: a queued request would have reached the dialog now
    ASSERT_NE(commands_save_dialog(), nullptr);
    EXPECT_FALSE(commands_save_dialog()->isVisible());
}

// One acquisition, then File > Save Data in each of the seven formats, each through the save
// dialog: the name and folder typed, the format picked, "Save" clicked, the end's box shown. The
// files read back with the frame's samples.
TEST(WindowCommands, SaveDataWritesEveryFormatReadBackByOutsideReaders) {
    EMULATE_BOARDS("56");
    window_t w("commands-save");
    ASSERT_NO_FATAL_FAILURE(commands_records_per_buffer(w, 3, false));
    const auto frame = w.acquire_once();
    ASSERT_FALSE(frame.empty());
    const auto folder = commands_folder(w, "window-commands");

    const std::vector<std::pair<QString, std::string>> formats = {{"*.json", "json"},
                                                                  {"*.txt", "txt"},
                                                                  {"*.bin", "bin"},
                                                                  {"*.csv (Volts)", "csv_volts"},
                                                                  {"*.csv (Samples)", "csv_samples"},
                                                                  {"*.mat (Volts)", "mat_volts"},
                                                                  {"*.mat (Samples)", "mat_samples"}};
    for (const auto& [format, tag] : formats) {
        SCOPED_TRACE(format.toStdString());
        const size_t before = w.messages.shown.size();
        assembled_window::choose(*w, "File", "Save Data");
        ASSERT_TRUE(shell_dialogs::wait_until(
            [] { return commands_save_dialog() && commands_save_dialog()->isVisible(); }, hang_bound::ms))
            << "the save dialog did not open";
        Save_records_widget* dialog = commands_save_dialog();
        EXPECT_EQ(dialog->windowTitle(), "Save Records");
        const auto& form = dialog->form();
        // The name field starts as the time of the opening.
        EXPECT_TRUE(
            QRegularExpression(R"(^\d{4}\.\d\d\.\d\d_\d\d\.\d\d\.\d\d$)").match(form.nameLineEdit->text()).hasMatch())
            << form.nameLineEdit->text().toStdString();
        type_into(form.nameLineEdit, QString::fromStdString("rec_" + tag));
        type_into(form.pathLineEdit, QString::fromStdString(folder.string()));
        pick(form.formatComboBox, format);
        if (tag == "csv_volts")
            keep_picture(dialog, "save-data-dialog.png");
        click(form.savePushButton);
        EXPECT_FALSE(dialog->isVisible()) << "Save hides the dialog";
        if (tag == "csv_volts")
            keep_picture(w.window.get(), "save-data-progress.png");
        ASSERT_TRUE(shell_dialogs::wait_until([&] { return commands_save_done(w, before); }, hang_bound::ms))
            << "no end box";
    }

    int32_t samples = 0, records = 0;
    const auto codes = commands_channel_a_codes(frame, samples, records);
    ASSERT_EQ(records, int32_t(3 * frame.size())) << "three records a buffer";
    {
        std::ofstream out(folder / "codes_A.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(codes.data()), std::streamsize(codes.size() * sizeof(uint16_t)));
    }
    const auto json = folder / "rec_json.json";
    EXPECT_EQ(shell_dialogs::jq_text(json, ".frame_config.buffer_count"), std::to_string(frame.size()));
    EXPECT_EQ(shell_dialogs::jq_text(json, ".frame_config.binary_data_file"), "rec_json.bin");
    const std::string script = (w.scratch.root / "check_records.py").string();
    {
        std::ofstream out(script);
        out << commands_records_check;
    }
    const auto result =
        json_checks::run("/usr/bin/python3 " + json_checks::quoted(script) + " " +
                         json_checks::quoted(folder.string()) + " rec " + std::to_string(samples) + " " +
                         std::to_string(records) + " " + std::to_string(frame.front()->data_layout().buffer_bytes()));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "ok\n");
}

// Tools > Acquire to file: the dialog's name and folder typed, OK; the next acquisition streams
// into the raw pair, and File > Load Data opens a viewer whose frame is the acquisition's,
// buffer by buffer.
TEST(WindowCommands, AcquireToFileLoadsBackBufferByBuffer) {
    EMULATE_BOARDS("56");
    window_t w("commands-acquire-to-file");
    ASSERT_NO_FATAL_FAILURE(commands_records_per_buffer(w, 3, false));
    const auto folder = commands_folder(w, "window-commands-acquire");
    QString title, hint;
    shell_dialogs::when_dialog_shows([&](QDialog& dialog) {
        title = dialog.windowTitle();
        for (auto* label : dialog.findChildren<QLabel*>())
            if (label->text().contains("Click 'OK'"))
                hint = label->text();
        type_into(dialog.findChild<QLineEdit*>("fileNameLineEdit"), "streamed");
        type_into(dialog.findChild<QLineEdit*>("directoryLineEdit"), QString::fromStdString(folder.string()));
        keep_picture(&dialog, "acquire-to-file-dialog.png");
        click(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    });
    assembled_window::choose(*w, "Tools", "Acquire to file");
    EXPECT_EQ(title, "Acquire to file");
    EXPECT_EQ(hint, "\n\nClick 'OK' to start acquiring data.");
    ASSERT_TRUE(w->acquisition_running()) << "OK starts the acquisition";
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !w->acquisition_running(); }, hang_bound::ms));
    ASSERT_TRUE(w->display_manager()->has_frame());
    const auto acquired = w->display_manager()->held_frame.buffers;
    // The writer goes with the acquisition's end, on the acquisition's thread.
    const auto description = folder / "streamed.json";
    ASSERT_TRUE(shell_dialogs::wait_until(
        [&] { return std::filesystem::exists(description) && std::filesystem::file_size(description) > 0; },
        hang_bound::ms));
    const std::string count = shell_dialogs::jq_text(description, ".frame_config.buffer_count");
    ASSERT_EQ(count, std::to_string(acquired.size())) << "one frame was acquired";

    Orvane* viewer = nullptr;
    QObject::connect(w.window.get(), &Orvane::recordViewerOpened, [&](Orvane* v) { viewer = v; });
    set_record_file_chooser(
        [&](QWidget*, const QString&, const QString&) { return QString::fromStdString(description.string()); });
    assembled_window::choose(*w, "File", "Load Data");
    ASSERT_TRUE(
        shell_dialogs::wait_until([&] { return viewer && viewer->display_manager()->has_frame(); }, hang_bound::ms));
    set_record_file_chooser({});
    const auto loaded = viewer->display_manager()->held_frame.buffers;
    ASSERT_EQ(loaded.size(), acquired.size());
    for (size_t i = 0; i < loaded.size(); ++i) {
        const uint64_t bytes = acquired[i]->data_layout().buffer_bytes();
        ASSERT_EQ(loaded[i]->data_layout().buffer_bytes(), bytes) << i;
        EXPECT_EQ(std::memcmp(loaded[i]->data(), acquired[i]->data(), bytes), 0) << "buffer " << i;
    }
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
    viewer->close();
}

// Acquire to file into a folder that does not exist: the "Error" box with "Invalid file name.",
// and no acquisition starts. Cancel starts none either.
TEST(WindowCommands, AcquireToFileRefusesAFolderThatIsNotThere) {
    EMULATE_BOARDS("56");
    window_t w("commands-acquire-to-file-refused");
    const auto missing = w.scratch.root / "no-such-folder";
    shell_dialogs::when_dialog_shows([&](QDialog& dialog) {
        type_into(dialog.findChild<QLineEdit*>("directoryLineEdit"), QString::fromStdString(missing.string()));
        click(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
    });
    assembled_window::choose(*w, "Tools", "Acquire to file");
    EXPECT_EQ(w.boxes(), (std::vector<std::string>{"Error: Invalid file name."}));
    EXPECT_EQ(w.messages.shown.at(0).kind, ui::message_kind::critical);
    EXPECT_FALSE(w->acquisition_running());
    EXPECT_FALSE(std::filesystem::exists(missing));

    shell_dialogs::when_dialog_shows(
        [&](QDialog& dialog) { click(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)); });
    assembled_window::choose(*w, "Tools", "Acquire to file");
    EXPECT_EQ(w.boxes().size(), 1u);
    EXPECT_FALSE(w->acquisition_running());
}

// The systems page's "Properties..." on the board selected in its tree opens the board's
// properties.
TEST(WindowCommands, PropertiesOfTheSelectedBoard) {
    EMULATE_BOARDS("56");
    window_t w("commands-properties");
    auto* page = open_from_menu<SystemConfWidget>(*w, "Configure", "System...", "Configure System");
    ASSERT_NE(page, nullptr);
    auto* tree = page->findChild<QTreeWidget*>("systemsTree");
    QTreeWidgetItem* board = tree->topLevelItem(0)->child(0);
    ASSERT_NE(board, nullptr);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(board).center());
    click(find_shown<QAbstractButton>(page, "Properties..."));
    auto* properties = shown_window<BoardProperties>();
    ASSERT_NE(properties, nullptr) << "no board properties shown";
    keep_picture(properties, "board-properties.png");
    EXPECT_EQ(properties->windowTitle(), "Board Properties 1:1");
    EXPECT_EQ(properties->value("Serial Number").toStdString(), w->board_map().at(1).at(1).serial_number);
    EXPECT_EQ(properties->value("Board Type"), "QX56");
}

// "Force" on the AUX I/O page during an infinite acquisition reaches the board as a forced trigger
// enable.
TEST(WindowCommands, ForceOnTheAuxIoPageForcesATriggerEnable) {
    EMULATE_BOARDS("56");
    window_t w("commands-force");
    // An infinite acquisition, so that the request meets a running one (a loop's finite
    // acquisitions start afresh, without a pending request).
    ASSERT_TRUE(set_infinite_acquisition(*w));
    click(w->main_menu()->single_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return w->acquire_state_icon() == "play"; }));
    auto* page = open_from_menu<AuxioConfWidget>(*w, "Configure", "Aux I/O...");
    ASSERT_NE(page, nullptr);
    auto* force = page->findChild<QPushButton*>("forceButton");
    ASSERT_NE(force, nullptr);
    if (!force->isEnabled())
        click(find_shown<QAbstractButton>(page, "Software trigger enable"));
    const uint64_t before = emulated_boards::call_count("KorvelForceTriggerEnable");
    QSignalSpy forwarded(w.window.get(), &Orvane::forceTriggerEnable);
    click(force);
    EXPECT_EQ(forwarded.count(), 1) << "the page's Force reaches the window";
    EXPECT_TRUE(shell_dialogs::wait_until(
        [&] { return emulated_boards::call_count("KorvelForceTriggerEnable") == before + 1; }, hang_bound::ms))
        << emulated_boards::call_count("KorvelForceTriggerEnable") - before << " calls";
    click(w->main_menu()->stop_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !w->acquisition_running(); }));
}

// The acquisition-state button's tool tip follows the state every second: "Acquire State", and
// while the board keeps the engine waiting the time of the wait and "Waiting for buffer...".
TEST(WindowCommands, AcquisitionStateToolTipCountsTheWait) {
    EMULATE_BOARDS("56");
    window_t w("commands-tool-tip");
    QPushButton* button = w->acquire_state_button();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !button->toolTip().isEmpty(); }, hang_bound::ms));
    EXPECT_EQ(button->toolTip(), "Acquire State");

    click(w->main_menu()->loop_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return w->acquire_state_icon() == "play"; }));
    QElapsedTimer since_stall;
    since_stall.start();
    emulated_boards::set_stall(1, 1, true);
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return w->acquire_state_icon() == "hourglass"; }));
    const QRegularExpression waiting(R"(^(\d\d):(\d\d):(\d\d)\nWaiting for buffer\.\.\.$)");
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return waiting.match(button->toolTip()).hasMatch(); }))
        << button->toolTip().toStdString();
    // The whole seconds since the wait began: no more than have passed since the stall.
    const auto shown = waiting.match(button->toolTip());
    const qint64 waited_s = since_stall.elapsed() / 1000;
    const int shown_s = shown.captured(1).toInt() * 3600 + shown.captured(2).toInt() * 60 + shown.captured(3).toInt();
    EXPECT_LE(shown_s, waited_s) << button->toolTip().toStdString();
    emulated_boards::set_stall(1, 1, false);
    click(w->main_menu()->stop_button());
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return !w->acquisition_running(); }));
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return button->toolTip() == "Acquire State"; }, hang_bound::ms));
}

// The footer viewer of the live window counts its times in the acquisition's sample rate: with
// NPT footers ticked on the acquire page, the records' trigger times and their difference are
// numbers, not "inf".
TEST(WindowCommands, FooterViewerTimesUseTheSampleRate) {
    EMULATE_BOARDS("56");
    window_t w("commands-footers");
    // Footers come with the NPT transfer mode, and a difference needs two records.
    ASSERT_NO_FATAL_FAILURE(commands_records_per_buffer(w, 4, true));
    ASSERT_TRUE(w->applied_configuration().systems.at(1).acquire.npt_footers);

    w.acquire_once();
    click(w->display_manager()->hud_section()->timestampButton());
    NptFooterWidget* viewer = w->display_manager()->footer_viewer();
    ASSERT_TRUE(viewer->isVisible());
    const bool has_footer = w->display_manager()->held_frame.buffers.front()->data_layout().footer.has_value();
    ASSERT_TRUE(has_footer) << "the records carry no footers";
    ASSERT_TRUE(shell_dialogs::wait_until([&] { return viewer->displayed_count() >= 2; }, hang_bound::ms))
        << "two records to compare: " << viewer->displayed_count();
    // The second record, so that the one before it gives a difference.
    click(viewer->ui().nextRecordButton);
    const QString seconds = viewer->ui().current.timestamp_seconds->text();
    const QString difference = viewer->ui().timeDifference->text();
    EXPECT_FALSE(seconds.contains("inf")) << seconds.toStdString();
    EXPECT_TRUE(std::isfinite(seconds.toDouble())) << seconds.toStdString();
    EXPECT_FALSE(difference.contains("inf")) << difference.toStdString();
    keep_picture(viewer, "footer-viewer.png");
    EXPECT_NE(difference, "-");
}
