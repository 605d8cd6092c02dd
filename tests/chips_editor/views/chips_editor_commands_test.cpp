// The chips editor window's commands, offscreen, with HOME at a temporary folder and one emulated
// board (QX56:1:1) whose own document describes two chips, pll and adc, on its registers: the
// Device menu and F5/F6 with what they print and what reaches the board, export and import (also
// by dropping a file), Open/Save Config and Add..., and the Preferences command.
#include "chips_editor/views/chips_editor.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include "chips_editor/views/preferences_dialog.h"
#include "platform/ui/dialogs.h"
#include "tests/chips_editor/devices/emulated_registers.h"
#include "tests/chips_editor/views/modal_preferences.h"
#include "tests/support/keep_files.h"
#include "tests/support/recorded_messages.h"

namespace chips_editor_commands_test {
namespace {

using namespace emulated_registers;
using box_recorder = recorded_messages::recorder;

// pll is listed before adc, against alphabetical order, so a test can tell document order from
// name order. The two register_map names must match the files SetUp writes to the devices folder,
// or the tabs cannot load.
const char* const window_board_document = R"(board:
  version: 1
  devices:
    - name: pll
      bus_type: qvx_generic_bus
      device_type: fpga
      register_map: pll-test.yaml
    - name: adc
      bus_type: qvx_generic_bus
      device_type: fpga
      register_map: adc-test.yaml
)";

// Builds a register map in which each register has one field covering all 16 bits, so a register's
// value and its field's value are the same number. The order of the vector becomes the row order
// the tests index by. Addresses are written in decimal: {0x12, "div"} becomes "address: 18".
std::string window_device_document(std::vector<std::pair<uint32_t, const char*>> registers) {
    std::string text = "properties:\n  addr_size: 8\n  data_size: 16\n  mode: std\nregisters:\n";
    for (const auto& [address, name] : registers)
        text += "  - address: " + std::to_string(address) + "\n    name: " + name +
                "\n    fields:\n      - {offset: 0, size: 16, name: value, description: \"whole\"}\n";
    return text;
}

// Reads in binary so that two calls compare a file byte for byte. A file that cannot be opened
// gives an empty string.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent folders first, because ofstream does not. The stream is a temporary, so the
// file is flushed and closed before the function returns and the window can read it at once. An
// existing file is replaced.
void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// SetUp prepares the environment and the documents but no window. Each test calls open_window
// itself, which leaves it room to choose the settings the window starts with. Tests then act
// through the window's actions and shortcuts and check three separate outputs: the register log,
// the message boxes and the console text.
class ChipsEditorCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        handle = emulated_registers::board();
        // HOME has to be in place before a window is built, and it names the same folder that
        // editor_folders gets below, so the window and the test look at the same files.
        setenv("HOME", home.path().toUtf8().constData(), 1);
        unsetenv("DEDEZUZUVO_DEVELOPER_MODE");
        setenv("PELORIN_DIALOG_ANSWER", "default", 1); // a box no test expects never waits for a click
        folders = chips_editor::editor_folders(home.path().toStdString());
        write_file(folders.boards / "qx56.yaml", window_board_document);
        // Rows 0, 1 and 2 of pll are addresses 0x12, 0x1A and 0x1C, and rows 0 and 1 of adc are
        // 0x40 and 0x41. The tests use bare row numbers, so a register inserted here shifts what
        // they select and compare.
        write_file(folders.devices / "pll-test.yaml",
                   window_device_document({{0x12, "div"}, {0x1A, "band"}, {0x1C, "lock"}}));
        write_file(folders.devices / "adc-test.yaml", window_device_document({{0x40, "gain"}, {0x41, "offset"}}));
    }
    // The choosers, the answerer and the fault outlive a test, and some choosers hold references
    // to locals of the test body. They are cleared here so that the next test cannot call into
    // variables that are gone, even when an ASSERT ended this one early.
    void TearDown() override {
        ui::set_open_file_chooser({});
        ui::set_save_file_chooser({});
        ui::set_text_answerer({});
        emulated_boards::set_fault("KorvelReadRegister", 0);
    }

    // Given settings are saved before the window is built, so that it finds them when it starts.
    // Without them no settings file is written, which the cancel test relies on.
    void open_window(const chips_editor_config* settings = nullptr) {
        if (settings) {
            // Saving works on a copy, so the caller can still compare its own settings with what
            // is read back later.
            chips_editor_config copy = *settings;
            // The result holds a value only when saving failed, hence ASSERT_FALSE.
            ASSERT_FALSE(chips_editor::save_settings(folders.settings, copy, {}).has_value());
        }
        window = std::make_unique<ChipsEditor>(true);
        ASSERT_EQ(window->device_tabs_()->count(), 2);
        ASSERT_NE(window->device_view("pll"), nullptr);
        // Opening the window may log records and touch registers. Emptying both the console queue
        // and the register log here means a test sees only what its own commands cause.
        drain();
        clear_log();
    }
    // Shows the queued console records synchronously, without running the event loop.
    // drain_log_queue is called until it returns false, so a test can look at the console just
    // before and just after.
    void drain() {
        while (window->drain_log_queue()) {
        }
    }
    // An unknown name leaves the current tab as it was, and the ASSERT below then reports it. The
    // register log is cleared last, so accesses made by the switch itself do not count against the
    // test.
    void show_tab(const char* name) {
        for (int i = 0; i < window->device_tabs_()->count(); ++i)
            if (window->device_tabs_()->tabText(i) == name)
                window->device_tabs_()->setCurrentIndex(i);
        ASSERT_EQ(window->current_device_name(), name);
        clear_log();
    }
    // The name must be that of a loaded device, since the pointer is dereferenced without a check.
    RegisterMapWidget& view(const char* name) { return *window->device_view(name); }
    std::vector<uint32_t> values(const char* name) {
        std::vector<uint32_t> out;
        for (const auto& r : view(name).model().registers())
            out.push_back(r.value);
        return out;
    }
    // Edits column 1 through the model with EditRole, starting at row 0. For pll, {1, 2, 3} goes
    // to 0x12, 0x1A and 0x1C. A shorter vector leaves the remaining rows alone. Only the view
    // changes: the write tests find no register access from this step in the log.
    void set_values(const char* name, std::vector<uint32_t> v) {
        for (int row = 0; row < int(v.size()); ++row)
            ASSERT_TRUE(
                view(name).model().setData(view(name).model().index(row, 1), uint(v[size_t(row)]), Qt::EditRole));
    }
    void select_rows(const char* name, std::vector<int> rows) {
        // The Select flag adds to the selection instead of replacing it, so the rows accumulate
        // over calls. A test that wants the whole device has to clear the selection first.
        for (int row : rows)
            view(name).table().selectionModel()->select(view(name).model().index(row, 1), QItemSelectionModel::Select);
    }
    // Captures stdout only while the call runs. Google Test allows one stdout capture at a time,
    // so calls to this must not be nested.
    static std::string printed(const std::function<void()>& call) {
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }
    // Searches all the window's descendants for the key. Tests emit activated() on the result
    // instead of sending key presses, so the offscreen window needs no keyboard focus. An unknown
    // key records a failure and gives null.
    QShortcut* shortcut(const char* key) {
        for (auto* s : window->findChildren<QShortcut*>())
            if (s->key() == QKeySequence(key))
                return s;
        ADD_FAILURE() << "no shortcut " << key;
        return nullptr;
    }
    // Drags the files over the window and drops them; whether the drag was accepted.
    bool drop(const std::vector<std::filesystem::path>& files) {
        // Both events keep a pointer to this object. sendEvent returns only after the event is
        // handled, so a local lives long enough.
        QMimeData mime;
        QList<QUrl> urls;
        for (const auto& f : files)
            urls.append(QUrl::fromLocalFile(QString::fromStdString(f.string())));
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        // A refused drag gets no drop event, as in a real drag, where Qt delivers a drop only to a
        // widget that accepted it.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
        return true;
    }
    // The path is captured by value because the chooser is called long after this function
    // returns. The caption pointer must stay valid until the chooser is replaced or no longer
    // used, so callers pass a local of the test.
    static void answer_open(std::filesystem::path path, QString* caption = nullptr) {
        ui::set_open_file_chooser([path, caption](const ui::save_file_request_t& r) {
            if (caption)
                *caption = r.caption;
            return QString::fromStdString(path.string());
        });
    }
    static void answer_save(std::filesystem::path path) {
        ui::set_save_file_chooser(
            [path](const ui::save_file_request_t&) { return QString::fromStdString(path.string()); });
    }
    std::vector<std::string> script_menu() {
        std::vector<std::string> out;
        for (auto* a : window->script_menu_()->actions())
            out.push_back(a->text().toStdString());
        return out;
    }

    QTemporaryDir home;
    chips_editor::editor_folders_t folders;
    qvx::board_handle_t handle = nullptr;
    // Declared last so that it is destroyed first, while the temporary home folder still exists.
    std::unique_ptr<ChipsEditor> window;
};

TEST_F(ChipsEditorCommands, WriteSelectedRegistersAndF6) {
    open_window();
    show_tab("pll");
    // Row 2 gets a value too, although it is not selected. If 0x0777 showed up in the first two
    // logs, the selection would have been ignored.
    set_values("pll", {0x0C05, 0x1234, 0x0777});
    select_rows("pll", {0, 1});
    EXPECT_EQ(printed([&] { window->actions().write_selected->trigger(); }), "Write device pll 0x0012 0x001a\n");
    // The whole log is compared, so a read or an extra write would fail the test as well as a
    // wrong value.
    EXPECT_EQ(register_log(), (std::vector<reg_access>{W(0x12, 0x0C05), W(0x1A, 0x1234)}));

    clear_log();
    EXPECT_EQ(printed([&] { emit shortcut("F6")->activated(); }), "Write device pll 0x0012 0x001a\n");
    EXPECT_EQ(register_log(), (std::vector<reg_access>{W(0x12, 0x0C05), W(0x1A, 0x1234)}));

    view("pll").table().clearSelection();
    clear_log();
    EXPECT_EQ(printed([&] { emit shortcut("F6")->activated(); }), "Write device pll 0x0012 0x001a 0x001c\n")
        << "F6 without a selection writes the whole device";
    EXPECT_EQ(register_log(), (std::vector<reg_access>{W(0x12, 0x0C05), W(0x1A, 0x1234), W(0x1C, 0x0777)}));
}

TEST_F(ChipsEditorCommands, F5ReadsTheSelectionOrTheWholeDevice) {
    open_window();
    show_tab("pll");
    // These writes go straight to the board, so the view can show 0x21, 0x22 and 0x23 only by
    // reading the registers. The log is cleared afterwards to leave just what F5 does.
    qvx::write_register(handle, 0x12, 0x21);
    qvx::write_register(handle, 0x1A, 0x22);
    qvx::write_register(handle, 0x1C, 0x23);
    select_rows("pll", {1});
    clear_log();
    emit shortcut("F5")->activated();
    // Row 1 is address 0x1A, so exactly one read is expected. With the selection cleared, the
    // second F5 reads all three rows.
    EXPECT_EQ(register_log(), (std::vector<reg_access>{R(0x1A, 0x22)}));
    view("pll").table().clearSelection();
    clear_log();
    emit shortcut("F5")->activated();
    EXPECT_EQ(register_log().size(), 3u);
    EXPECT_EQ(values("pll"), (std::vector<uint32_t>{0x21, 0x22, 0x23}));
}

TEST_F(ChipsEditorCommands, ReadAllDevicesPrintsAdcBeforePllWhateverTheTabOrder) {
    open_window();
    ASSERT_EQ(window->device_tabs_()->tabText(0), "pll") << "the tabs are in document order";
    qvx::write_register(handle, 0x40, 0x4444);
    // The tabs run pll, adc, yet adc is expected first: reading all devices goes by name, not by
    // tab position.
    EXPECT_EQ(printed([&] { window->actions().read_all->trigger(); }), "Read device adc\nRead device pll\n");
    EXPECT_EQ(values("adc")[0], 0x4444u);
}

TEST_F(ChipsEditorCommands, AReadDeviceFailingAtTheThirdRegisterIsShownAndChangesNothing) {
    open_window();
    show_tab("pll");
    set_values("pll", {1, 2, 3});
    box_recorder boxes;
    emulated_boards::set_fault_at("KorvelReadRegister", 5, 1, 1, 2);
    window->actions().read_device->trigger();
    emulated_boards::set_fault("KorvelReadRegister", 0);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, ui::message_kind::warning);
    EXPECT_EQ(boxes.shown[0].title, "Device pll\n");
    EXPECT_EQ(boxes.shown[0].text, "Could not read register");
    EXPECT_EQ(boxes.shown[0].parent, window.get());
    // The view must not end up half updated: when one register cannot be read, no row takes a new
    // value.
    EXPECT_EQ(values("pll"), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(ChipsEditorCommands, WriteFailuresAreShownNeverThrown) {
    open_window();
    // The Write Device action and F6 act on the current tab, so adc is made current before the
    // fault is set.
    show_tab("adc");
    box_recorder boxes;
    emulated_boards::set_fault("KorvelWriteRegister", 5);
    EXPECT_NO_THROW(printed([&] {
        window->actions().write_device->trigger();
        emit shortcut("F6")->activated();
        window->write_device("adc");
        window->actions().write_all->trigger();
    }));
    emulated_boards::set_fault("KorvelWriteRegister", 0);
    std::vector<std::string> titles;
    for (const auto& m : boxes.shown)
        titles.push_back(m.title.toStdString());
    // Five boxes are expected. The action, F6 with nothing selected and the direct call give one
    // each for adc. Write All gives one for adc and one for pll, which shows that a failing device
    // does not stop the devices after it.
    EXPECT_EQ(titles, (std::vector<std::string>{"Device adc\n", "Device adc\n", "Device adc\n", "Device adc\n",
                                                "Device pll\n"}));
}

TEST_F(ChipsEditorCommands, AnExportImportsBackAndADroppedFileIsImported) {
    open_window();
    show_tab("pll");
    set_values("pll", {0x0C05, 0xBEEF, 0x0001});
    const auto exported = keep_files::path_for("chips-editor-pll.txt", home.path().toStdString());
    QString caption;
    ui::set_save_file_chooser([&](const ui::save_file_request_t& r) {
        caption = r.caption;
        EXPECT_EQ(r.folder.toStdString(), folders.editor.string());
        EXPECT_EQ(r.filter, "Device registers (*.txt)");
        return QString::fromStdString(exported.string());
    });
    window->actions().export_registers->trigger();
    EXPECT_EQ(caption, "Export device registers");
    ASSERT_TRUE(std::filesystem::exists(exported));

    // Zeroing the rows first means the old values can come back only from the exported file.
    set_values("pll", {0, 0, 0});
    answer_open(exported, &caption);
    window->actions().import_registers->trigger();
    EXPECT_EQ(caption, "Import device registers");
    EXPECT_EQ(values("pll"), (std::vector<uint32_t>{0x0C05, 0xBEEF, 0x0001}));
    const std::string heading = "\n>>> Importing register file \"" + exported.string() + "\" to device pll\n";
    // The heading reaches the console directly, while the echoed registers and the closing line
    // wait in the queue. Draining before this check would make it fail.
    EXPECT_EQ(window->console_()->toPlainText().toStdString(), heading) << "only the heading before the queue drains";
    drain();
    const std::string console = window->console_()->toPlainText().toStdString();
    EXPECT_EQ(console.rfind(heading, 0), 0u) << console;
    const auto echo = console.find("0x0012 0x00000C05");
    EXPECT_NE(echo, std::string::npos) << console;
    // The search starts at the echo's position, so this also proves that the closing line comes
    // after the echoed registers.
    EXPECT_NE(console.find(">>> End of import", echo), std::string::npos) << console;

    // A dropped .reg file is imported as well.
    const auto reg = std::filesystem::path(home.path().toStdString()) / "dump.reg";
    // R18 is address 0x12 in decimal. 0x120042 has 0x12 above its low 16 bits, which are 0x0042,
    // so row 0 of pll is expected to become 0x42.
    write_file(reg, "R18 (INIT) 0x120042\n");
    EXPECT_TRUE(drop({reg}));
    EXPECT_EQ(values("pll")[0], 0x42u);
    // The log was last cleared in show_tab, so this covers the export and both imports together.
    EXPECT_TRUE(register_log().empty()) << "an import changes the view only";
}

TEST_F(ChipsEditorCommands, ABadLineOpensTheImportingBox) {
    open_window();
    show_tab("pll");
    set_values("pll", {7, 8, 9});
    const auto bad = std::filesystem::path(home.path().toStdString()) / "bad.txt";
    write_file(bad, "0x12 0x5\nnot a register line\n");
    box_recorder boxes;
    // The drag is accepted even though the contents are bad. Parsing fails only at the drop, so
    // drop returns true here.
    EXPECT_TRUE(drop({bad}));
    drain();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Importing");
    EXPECT_EQ(boxes.shown[0].text, "Error line 1: Parsing failed\n");
    EXPECT_EQ(values("pll"), (std::vector<uint32_t>{7, 8, 9}));
    EXPECT_NE(window->console_()->toPlainText().indexOf("Failed to import registers !!!"), -1);
    EXPECT_EQ(window->console_()->toPlainText().indexOf("Parsing failed"), -1) << "the error is in the box only";
}

TEST_F(ChipsEditorCommands, ADroppedYamlFileIsReadAsSettingsAndOtherFilesAreRefused) {
    open_window();
    chips_editor_config dropped_settings;
    // The names are given in reverse order, so the menu check below also shows that the menu sorts
    // them.
    dropped_settings.preferences.scripts = {{"z.psh", "delay 1"}, {"a.psh", "delay 2"}};
    const auto yaml = std::filesystem::path(home.path().toStdString()) / "other-settings.yaml";
    ASSERT_FALSE(chips_editor::save_settings(yaml, dropped_settings, {}).has_value());
    const auto script = std::filesystem::path(home.path().toStdString()) / "x.psh";
    write_file(script, "delay 1\n");
    EXPECT_FALSE(drop({script}));
    // A suitable extension is not enough: a file that does not exist is refused.
    EXPECT_FALSE(drop({std::filesystem::path(home.path().toStdString()) / "missing.reg"}));
    // One usable file among those dragged is enough for the drag to be accepted. The script beside
    // it is passed over: only the two scripts from the YAML file turn up.
    EXPECT_TRUE(drop({script, yaml}));
    EXPECT_EQ(window->settings_().preferences.scripts.size(), 2u);
    EXPECT_EQ(script_menu(), (std::vector<std::string>{"a.psh", "z.psh"}));
}

TEST_F(ChipsEditorCommands, CancelledOpenSaveAndAddDoNothing) {
    open_window();
    box_recorder boxes;
    const int loads = window->board_loads();
    const auto entries = window->board_entries_().size();
    // An empty path is how a chooser reports that the user cancelled.
    ui::set_open_file_chooser([](const ui::save_file_request_t&) { return QString(); });
    ui::set_save_file_chooser([](const ui::save_file_request_t&) { return QString(); });
    window->actions().open_config->trigger();
    window->actions().add->trigger();
    window->actions().save_config->trigger();
    window->actions().export_registers->trigger();
    EXPECT_EQ(window->board_loads(), loads);
    EXPECT_EQ(window->board_entries_().size(), entries);
    EXPECT_FALSE(std::filesystem::exists(folders.settings)) << "nothing written";
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ChipsEditorCommands, AddingTestOldAddsItInBoldAndLoadsIt) {
    open_window();
    // Only the last extension is dropped from the label: test.old.yaml becomes TEST.OLD, in
    // capitals and with @ in front. The file lies outside the boards folder, so it can enter the
    // list only through Add.
    const auto added = std::filesystem::path(home.path().toStdString()) / "custom" / "test.old.yaml";
    write_file(added, window_board_document);
    QString caption;
    answer_open(added, &caption);
    const int loads = window->board_loads();
    window->actions().add->trigger();
    EXPECT_EQ(caption, "Add custom board");
    ASSERT_TRUE(window->board_entries_().count("@TEST.OLD"));
    ASSERT_NE(window->current_board_action_(), nullptr);
    EXPECT_EQ(window->current_board_action_()->text(), "@TEST.OLD");
    EXPECT_EQ(window->current_board_action_()->font().weight(), QFont::Bold);
    EXPECT_EQ(window->current_board_().label, "@TEST.OLD");
    EXPECT_GT(window->board_loads(), loads);
    EXPECT_EQ(window->windowTitle(), "Chips Editor - 2.0.2 [ @TEST.OLD ]");
    EXPECT_EQ(window->device_tabs_()->count(), 2);
}

TEST_F(ChipsEditorCommands, OpenConfigLoadsTheDocumentAndShowsItsError) {
    open_window();
    box_recorder boxes;
    const auto broken = std::filesystem::path(home.path().toStdString()) / "broken.yaml";
    // The bracket is never closed, so this is not valid YAML and loading must fail before the
    // board is replaced.
    write_file(broken, "board:\n  version: [\n");
    QString caption;
    answer_open(broken, &caption);
    window->actions().open_config->trigger();
    EXPECT_EQ(caption, "Open Config");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Board configuration file");
    EXPECT_FALSE(boxes.shown[0].text.isEmpty());
    EXPECT_EQ(window->device_tabs_()->count(), 2) << "the loaded board stays";

    const auto one_device = std::filesystem::path(home.path().toStdString()) / "one.yaml";
    // Lists adc alone, so the tab count falling from 2 to 1 proves that the new document was
    // loaded.
    write_file(one_device, "board:\n  version: 1\n  devices:\n    - name: adc\n      bus_type: qvx_generic_bus\n"
                           "      device_type: fpga\n      register_map: adc-test.yaml\n");
    answer_open(one_device);
    window->actions().open_config->trigger();
    // Still the one box from the broken file: the second document opened without an error.
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(window->device_tabs_()->count(), 1);
    EXPECT_EQ(window->current_board_().label, "QX56:1:1") << "the current board entry stays";
}

TEST_F(ChipsEditorCommands, SaveConfigWritesTheSettingsToTheChosenFile) {
    chips_editor_config settings;
    settings.preferences.scripts = {{"s.psh", "delay 1"}};
    open_window(&settings);
    const auto saved = std::filesystem::path(home.path().toStdString()) / "saved.yaml";
    answer_save(saved);
    window->actions().save_config->trigger();
    chips_editor_config back;
    // The saved file is loaded into a fresh object, so the scripts compared below come from disk
    // and not from the window.
    ASSERT_FALSE(chips_editor::load_settings(saved, back, false).has_value());
    EXPECT_EQ(back.preferences.scripts, settings.preferences.scripts);
}

// Runs the Preferences command with `act` done on its dialog once it is up.
void run_preferences(ChipsEditor& window, std::function<void(PreferencesDialog&)> act) {
    // Both callers end their act by clicking Cancel or Ok. A new one must do so too, or the dialog
    // stays open.
    modal_preferences::run([&] { window.actions().preferences->trigger(); }, std::move(act));
}

TEST_F(ChipsEditorCommands, PreferencesCancelChangesNothingAndAcceptRebuildsAndWrites) {
    chips_editor_config settings;
    settings.preferences.scripts = {{"x", "delay 1"}, {"y", "delay 2"}};
    open_window(&settings);
    const std::string before = file_text(folders.settings);
    const auto scripts = window->settings_().preferences;
    // Supplies the name that Add asks for. It stays in place for both dialogs, so each Add creates
    // a script called "new".
    ui::set_text_answerer([](const ui::text_request_t&) { return std::optional<QString>("new"); });
    run_preferences(*window, [](PreferencesDialog& d) {
        // Adds one script and edits another before cancelling, so the checks below cover both
        // kinds of change: settings, menu and file must all be as before.
        d.button("Add")->click();
        d.script_names()->setCurrentRow(0);
        d.editor()->setPlainText("changed");
        d.button("Cancel")->click();
    });
    EXPECT_EQ(window->settings_().preferences, scripts);
    EXPECT_EQ(script_menu(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(file_text(folders.settings), before);

    run_preferences(*window, [](PreferencesDialog& d) {
        d.button("Add")->click();
        d.button("Ok")->click();
    });
    // The script added last is listed first, because the names are sorted: new, x, y. The file
    // written on Ok has the same order, as the check of entry 0 shows.
    EXPECT_EQ(script_menu(), (std::vector<std::string>{"new", "x", "y"}));
    chips_editor_config back;
    ASSERT_FALSE(chips_editor::load_settings(folders.settings, back, false).has_value());
    EXPECT_EQ(back.preferences.scripts.size(), 3u);
    EXPECT_EQ(back.preferences.scripts[0].name, "new");
}

} // namespace
} // namespace chips_editor_commands_test
