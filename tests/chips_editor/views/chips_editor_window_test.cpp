// The chips editor window on emulated boards, with HOME in a fresh temporary folder: the menus of
// each developer setting, the Board menu's entries and what each loads, the device views read from
// the emulated chips, the failures of board documents and how they are shown, the console queue,
// script runs from the Script menu and at start-up, and closing.
#include "chips_editor/views/chips_editor.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include "tests/chips_editor/devices/emulated_registers.h"
#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"
#include "tests/support/recorded_messages.h"
#include "tests/support/widget_pictures.h"

namespace chips_editor_window_test {
namespace {

namespace fs = std::filesystem;
using box_recorder = recorded_messages::recorder;

// Parent folders are made first because std::ofstream opens no file in a folder that does not
// exist. Binary mode keeps the newlines as given, and an existing file is replaced, which the
// tests use to overwrite installed documents. The stream is a temporary, so the text is flushed
// and the file closed before the function returns and a window can read it. A failed write is not
// reported here; it shows up later as a failing load.
void window_write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The entries of a menu: action texts, "-" for a separator.
std::vector<std::string> entries_of(const QMenu* menu) {
    std::vector<std::string> out;
    for (const QAction* a : menu->actions())
        out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
}

// The titles come in the order of the menu bar. The tests also reach menus by position in that
// order: 0 is Tools, 1 is Board, 2 is Device, so a menu inserted before these shifts the indices
// used below.
std::vector<std::string> menu_titles(const ChipsEditor& window) {
    std::vector<std::string> out;
    for (const QAction* a : window.menuBar()->actions())
        out.push_back(a->text().toStdString());
    return out;
}

// Names come in tab order, which is the order of the devices in the board document. Tests compare
// the whole vector, so a missing, extra or moved tab fails them.
std::vector<std::string> tab_names(const ChipsEditor& window) {
    std::vector<std::string> out;
    for (int i = 0; i < window.device_tabs_()->count(); ++i)
        out.push_back(window.device_tabs_()->tabText(i).toStdString());
    return out;
}

// Splits the console's plain text into lines and drops the empty ones, so a cleared console gives
// an empty vector. An index into the result is therefore not a line number of the console if blank
// lines stand in between.
std::vector<std::string> console_lines(const ChipsEditor& window) {
    std::vector<std::string> out;
    std::istringstream text(window.console_()->toPlainText().toStdString());
    for (std::string line; std::getline(text, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

// With a start position of 0, rfind can match at the beginning of the line and nowhere else, which
// makes it a prefix test that does not scan the rest. No lines at all gives false.
bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

// Lets the runs end and their records and read-back reach the window.
void settle(ChipsEditor& window) {
    // The scripts are waited for first: while one still runs it can push further records, and a
    // queue found empty in the loop below would not mean that the output is complete.
    window.wait_for_scripts();
    // Both conditions are needed, since a drain may still be scheduled after the last record has
    // left the queue. The console takes at most one record per pass, so the limit of 1000 passes
    // is also the limit on how many records one call can show; it keeps a stuck drain from hanging
    // the test.
    for (int i = 0; i < 1000 && (window.queued_logs() > 0 || window.log_drain_scheduled()); ++i)
        QCoreApplication::processEvents();
    // One more pass delivers what the last drain step itself may have posted.
    QCoreApplication::processEvents();
}

// The text ends inside the device list with a newline. A test can append another "    - name: ..."
// item at the same indent, or a "  startup:" key at two spaces, which then belongs to the board
// and not to the list.
const std::string fpga_only_board = "board:\n  version: 1\n  devices:\n"
                                    "    - name: fpga\n      bus_type: qvx_generic_bus\n      device_type: fpga\n"
                                    "      register_map: fpga-generic.yaml\n";

// The window's fresh home: HOME points at a temporary folder, the developer variable is unset.
class ChipsEditorWindow : public testing::Test {
  protected:
    // HOME has to point at the new folder before editor_folders() is called, since the tests
    // expect settings and documents under it. The variable is cleared too, so that a developer's
    // own shell setting cannot change which menus a test sees.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        home = fs::path(dir.path().toStdString()) / "home";
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        unsetenv("DEDEZUZUVO_DEVELOPER_MODE");
        folders = chips_editor::editor_folders();
        start_folder = fs::current_path();
    }
    // The environment belongs to the whole process, so a value left by one test would reach the
    // next one and any other suite in the same program.
    void TearDown() override { unsetenv("DEDEZUZUVO_DEVELOPER_MODE"); }

    // Installs the generic documents and then replaces the generic board document.
    void generic_board(const std::string& text) {
        // Installing first puts the generic device documents in place, so register maps such as
        // fpga-generic.yaml are found although the board document is then replaced. A returned
        // value means failure. A failed ASSERT in this helper leaves the helper alone; the calling
        // test carries on.
        ASSERT_FALSE(chips_editor::install_generic_documents(folders).has_value());
        window_write(folders.boards / "generic.yaml", text);
    }

    // Removes the folder and its contents when the fixture is destroyed, so documents and settings
    // do not pass from one test to another.
    QTemporaryDir dir;
    fs::path home;
    chips_editor::editor_folders_t folders;
    // The working directory before the test; board loads are checked against it because they must
    // not leave the process in another folder.
    fs::path start_folder;
};

// ---------------------------------------------------------------------------------------------
// Developer mode and menus

struct developer_case {
    // Names the row in failure messages through SCOPED_TRACE.
    const char* what;
    const char* variable; // null: unset
    // Empty means that the constructor argument has no say and the variable decides; a value given
    // here wins over the variable in both directions.
    std::optional<bool> argument;
    bool developer;
};

TEST_F(ChipsEditorWindow, MenusOfEachDeveloperSetting) {
    emulated_registers::board();
    // The settings ask for the console; only developer mode may show it.
    chips_editor_config stored;
    // The stored console flag is true on purpose: in the rows without developer mode the console
    // must stay hidden against it, which a stored false could not show.
    ASSERT_FALSE(chips_editor::save_settings(folders.settings, stored, {640, 480, true}).has_value());

    // An odd number turns the mode on, an even one does not. The two large values are 2^32 + 1 and
    // 2^64 + 1: cut down to 32 or 64 bits, each would become 1 and switch the mode on, so
    // expecting false shows that an oversized number is refused and not wrapped.
    const std::vector<developer_case> cases = {
        {"unset", nullptr, std::nullopt, false},
        {"three", "3", std::nullopt, true},
        {"two", "2", std::nullopt, false},
        {"no digits", "abc", std::nullopt, false},
        {"above 32 bits, odd", "4294967297", std::nullopt, false},
        {"above 64 bits", "18446744073709551617", std::nullopt, false},
        {"argument false beats 1", "1", false, false},
        {"argument true", nullptr, true, true},
    };
    // The entries common to both modes; developer mode adds "Import..." at the end. The order and
    // the separators are part of the expectation.
    const std::vector<std::string> device_entries = {"Read Device",
                                                     "Write Device",
                                                     "-",
                                                     "Read Selected Registers",
                                                     "Write Selected Registers",
                                                     "-",
                                                     "Read All Devices",
                                                     "Write All Devices",
                                                     "-",
                                                     "Export..."};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The variable is set or removed in each round, because the value of the round before
        // would otherwise still be there for rows that need it unset.
        if (c.variable)
            setenv("DEDEZUZUVO_DEVELOPER_MODE", c.variable, 1);
        else
            unsetenv("DEDEZUZUVO_DEVELOPER_MODE");
        // Declared before the window because the constructor already loads the board and may show
        // a box.
        box_recorder boxes; // developer mode reports the missing qx56.yaml
        ChipsEditor window(c.argument);
        EXPECT_EQ(window.developer(), c.developer);
        if (c.developer) {
            EXPECT_EQ(menu_titles(window), (std::vector<std::string>{"Tools", "Board", "Device", "Script"}));
            EXPECT_EQ(entries_of(window.menuBar()->actions()[0]->menu()),
                      (std::vector<std::string>{"Console", "Preferences", "-", "Open Config ...", "Save Config ..."}));
            EXPECT_EQ(entries_of(window.board_menu_()),
                      (std::vector<std::string>{"Sync...", "Add...", "-", "QX56:1:1"}));
            // A copy is extended, so that device_entries stays as it is for the rounds that
            // follow.
            auto with_import = device_entries;
            with_import.push_back("Import...");
            EXPECT_EQ(entries_of(window.menuBar()->actions()[2]->menu()), with_import);
            ASSERT_NE(window.script_menu_(), nullptr);
            // The window is never shown in this test, so isVisible() would be false in either
            // mode. isVisibleTo() tells whether the dock would appear if the window were shown.
            EXPECT_TRUE(window.console_dock_()->isVisibleTo(&window));
        } else {
            EXPECT_EQ(menu_titles(window), (std::vector<std::string>{"Tools", "Board", "Device"}));
            EXPECT_EQ(entries_of(window.menuBar()->actions()[0]->menu()), (std::vector<std::string>{"Console"}));
            EXPECT_EQ(entries_of(window.board_menu_()), (std::vector<std::string>{"QX56:1:1"}));
            EXPECT_EQ(entries_of(window.menuBar()->actions()[2]->menu()), device_entries);
            // Outside developer mode the script menu and the two actions do not exist and their
            // pointers are null, so code that uses them has to check first.
            EXPECT_EQ(window.script_menu_(), nullptr);
            EXPECT_EQ(window.actions().preferences, nullptr);
            EXPECT_EQ(window.actions().import_registers, nullptr);
            EXPECT_FALSE(window.console_dock_()->isVisibleTo(&window)) << "hidden although the settings say true";
        }
        EXPECT_TRUE(window.actions().console->isCheckable());
        EXPECT_EQ(window.windowIcon().isNull(), false);
        EXPECT_EQ(window.console_dock_()->windowTitle(), "Console");
        EXPECT_EQ(window.console_dock_()->allowedAreas(), Qt::BottomDockWidgetArea);
        EXPECT_EQ(window.console_()->font().family(), "consolas");
        EXPECT_TRUE(window.console_()->isReadOnly());
    }
}

TEST(ChipsEditorDeveloperVariable, ReadLikeAnUnsignedNumber) {
    // Leading blanks, a plus sign and text after the digits are accepted: "1abc" counts as 1.
    // "0x1" is off because reading stops at the x with the value 0; taken as hexadecimal it would
    // be 1 and on. "-1" is off although wrapping it to an unsigned number would give an odd one.
    // 4294967295 is the largest 32-bit value and odd, hence on; the next two exceed the range, and
    // of these 4294967297 is odd as well, so the range and not the parity turns it off.
    const std::vector<std::pair<const char*, bool>> cases = {
        {nullptr, false}, {"", false},          {"0", false},          {"1", true},
        {"3", true},      {"2", false},         {" 1", true},          {"\t3", true},
        {"1abc", true},   {"+1", true},         {"-1", false},         {"abc", false},
        {"0x1", false},   {"4294967295", true}, {"4294967296", false}, {"4294967297", false},
    };
    for (const auto& [text, on] : cases)
        EXPECT_EQ(chips_editor::developer_mode_from(text), on) << (text ? text : "(unset)");
}

TEST_F(ChipsEditorWindow, TheResourcesAreCompiledIn) {
    // No window is built here, so the resources are registered by hand before the first ":/" path
    // is opened.
    chips_editor::init_window_resources();
    QFile manual(":/chipseditor/script-manual.md");
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(manual.readAll());
    // The fragments are matched letter by letter, including the double blanks that align the
    // instruction names, so reformatting the manual's instruction list breaks this test.
    for (const char* part :
         {"# Script engine manual", "## Comments", "## Instructions", "## Device naming",
          "`write <device> <address> <data>`", "Write device register.", "`read  <device> <address>`",
          "Read device register.", "`set   <device> <address> <field offset> <field size> <field value>`",
          "Write device register field.", "`get   <device> <address> <field offset> <field size>`",
          "Read device register field.",
          "`wait  <device> <address> <field offset> <field size> <field value> <delay in "
          "milli-seconds>`",
          "Wait until device register field get the specified field value or until the end of "
          "delay.",
          "`delay <delay in milli-seconds>`", "Wait until the end of delay.", "FPGA-0"})
        EXPECT_TRUE(text.contains(part)) << part;
    // QImage is null both when the resource is missing and when its data cannot be decoded, so one
    // check covers the two cases.
    const QImage icon(":/chipseditor/chips-editor.png");
    EXPECT_FALSE(icon.isNull());
}

// ---------------------------------------------------------------------------------------------
// Board entries

TEST_F(ChipsEditorWindow, OneEntryPerBoardTheLastBoldAndLoaded) {
    // Two boards of the same kind share the name QX56 and are told apart by the last number of
    // their label.
    emulated_boards::emulate("56,56");
    ChipsEditor window;
    ASSERT_EQ(entries_of(window.board_menu_()), (std::vector<std::string>{"QX56:1:1", "QX56:1:2"}));
    const auto actions = window.board_menu_()->actions();
    // 400 is the normal font weight and 700 is bold; the bold entry marks the current board.
    EXPECT_EQ(actions[0]->font().weight(), 400);
    EXPECT_EQ(actions[1]->font().weight(), 700);
    EXPECT_EQ(window.current_board_action_(), actions[1]);
    // Adding a board loads it at once, so the second load replaces the views of the first, and the
    // board added last is the one left current.
    EXPECT_EQ(window.board_loads(), 2) << "each board loaded once";
    EXPECT_EQ(window.current_board_().label, "QX56:1:2");
    EXPECT_EQ(window.windowTitle(), "Chips Editor - 2.0.2 [ QX56:1:2 ]");
    EXPECT_EQ(tab_names(window), (std::vector<std::string>{"fpga", "cpld", "mpt", "dsp"}));

    actions[1]->trigger(); // the current entry: nothing reloads
    EXPECT_EQ(window.board_loads(), 2);

    // A second entry under a known label is neither added nor loaded.
    auto twin = window.board_entries_().at("QX56:1:1");
    // The copy keeps its label and differs in the document alone. This shows that the label is the
    // key: the entry already there wins and its document is not replaced.
    twin.document = folders.boards / "other.yaml";
    window.add_board(twin);
    EXPECT_EQ(window.board_menu_()->actions().size(), 2);
    EXPECT_EQ(window.board_loads(), 2);
    EXPECT_EQ(window.board_entries_().at("QX56:1:1").document, folders.boards / "qx56.yaml");

    // Choosing the other entry does reload, unlike the click on the current one above, and the
    // bold mark has to move with it.
    actions[0]->trigger();
    EXPECT_EQ(window.board_loads(), 3);
    EXPECT_EQ(actions[0]->font().weight(), 700);
    EXPECT_EQ(actions[1]->font().weight(), 400);
    EXPECT_EQ(window.windowTitle(), "Chips Editor - 2.0.2 [ QX56:1:1 ]");
}

// A window without boards must still be built completely: there is no current action, and the
// title is the program's own without a board label in brackets.
TEST_F(ChipsEditorWindow, WithoutBoardsNothingLoads) {
    emulated_boards::emulate("none");
    ChipsEditor window;
    EXPECT_TRUE(window.board_menu_()->actions().isEmpty());
    EXPECT_EQ(window.current_board_action_(), nullptr);
    EXPECT_EQ(window.board_loads(), 0);
    EXPECT_EQ(window.windowTitle(), "DedezuZuvo Chips Editor  v2.0.2");
    EXPECT_EQ(window.device_tabs_()->count(), 0);
}

// ---------------------------------------------------------------------------------------------
// Board loading

TEST_F(ChipsEditorWindow, TheGenericViewsHoldWhatTheChipsHold) {
    const auto board = emulated_registers::board();
    emulated_registers::attach("cpld", "");
    emulated_registers::attach("indirect", "");
    // The values differ by chip and by register: register 2 holds 0x2007 on the board, 0x102 in
    // the cpld, 0xA0002 in mpt and 0xD0002 in dsp. A view that reads the wrong chip or the wrong
    // address therefore shows a visibly foreign value. mpt and dsp share one store and are kept
    // apart by the key's prefix.
    for (uint32_t r = 0; r < 16; ++r) {
        qvx::write_register(board, r, 0x1000u * r + 7);
        emulated_registers::set_value("cpld", "reg:" + std::to_string(r), 0x100u + r);
        emulated_registers::set_value("indirect", "mpt:" + std::to_string(r), 0xA0000u + r);
        emulated_registers::set_value("indirect", "dsp:" + std::to_string(r), 0xD0000u + r);
    }
    const fs::path cwd = fs::current_path();
    ChipsEditor window;
    EXPECT_EQ(fs::current_path(), cwd) << "loading leaves the working directory alone";
    ASSERT_EQ(tab_names(window), (std::vector<std::string>{"fpga", "cpld", "mpt", "dsp"}));
    // The expected value is asked from the emulated chip at the time of the check, not taken from
    // the loop above. Registers that are not readable are skipped because their shown value cannot
    // come from the chip. The ASSERT ends this lambda alone, and the earlier check of the tab
    // names is what makes sure that device_view() finds each name.
    const auto check = [&](const char* name, auto expected) {
        SCOPED_TRACE(name);
        const auto& registers = window.device_view(name)->model().registers();
        ASSERT_EQ(registers.size(), 16u);
        for (const Register& r : registers) {
            if (r.readable) {
                EXPECT_EQ(r.value, expected(r.address)) << "register " << r.address;
            }
        }
    };
    // The current tab was read at once.
    check("fpga", [&](uint32_t a) { return qvx::read_register(board, a); });
    // Every other tab is read when it becomes current.
    for (int i = 1; i < 4; ++i)
        window.device_tabs_()->setCurrentIndex(i);
    check("cpld", [&](uint32_t a) { return uint32_t(emulated_registers::value("cpld", "reg:" + std::to_string(a))); });
    check("mpt",
          [&](uint32_t a) { return uint32_t(emulated_registers::value("indirect", "mpt:" + std::to_string(a))); });
    check("dsp",
          [&](uint32_t a) { return uint32_t(emulated_registers::value("indirect", "dsp:" + std::to_string(a))); });
    EXPECT_EQ(window.device_map().size(), 4u);
    // The map and the view must hand out the same device object, not two objects for one chip.
    EXPECT_EQ(window.device_map().at("cpld"), window.device_view("cpld")->device());
}

// The board document's entry of a bit-banged chip "adc" on board registers 20 and 21.
std::string bitbang_adc_entry(const std::string& frequency, const std::string& register_map) {
    // Both arguments are pasted into the YAML unquoted, so they must be valid plain values. The
    // text starts at the list's indent and ends with a newline, which lets it follow
    // fpga_only_board and be followed by another device.
    return "    - name: adc\n      bus_type: spi_bitbang_bus_full_duplex\n"
           "      spi_bus:\n"
           "        chip_select: [{register: 20, offset: 0, option: active_low}]\n"
           "        clock: {register: 20, offset: 1}\n        mosi: {register: 20, offset: 2}\n"
           "        miso: {register: 21, offset: 0}\n"
           "      spi_protocol: {frequency: " +
           frequency + ", mode: 0, lsb_first: false}\n      register_map: " + register_map + "\n";
}

TEST_F(ChipsEditorWindow, ADeviceThatCannotBeBuiltIsNamedInTheConsole) {
    emulated_registers::board();
    // The chip that fails stands between two good ones, so the cpld tab proves that loading goes
    // on after a failure and does not merely keep what came before it.
    generic_board(fpga_only_board + bitbang_adc_entry("1000000 Hz", "adc-wide.yaml") +
                  "    - name: cpld\n      bus_type: qvx_generic_bus\n      device_type: cpld\n"
                  "      register_map: cpld-generic.yaml\n");
    // The fields fit together without overlap: data in bits 0 to 39, the address in bits 40 to 47,
    // the operation in bit 48. What is left to refuse is the data size of 40 itself, which the
    // expected message names.
    window_write(folders.devices / "adc-wide.yaml",
                 "properties: {addr_size: 8, data_size: 40, mode: std}\n"
                 "commands:\n  write: 0\n  read: 1\n  operation: {offset: 48, length: 1}\n"
                 "  address: {offset: 40, length: 8}\n  data: {offset: 0, length: 40}\n"
                 "registers:\n  - address: 0x01\n    fields: [{offset: 0, size: 8, name: low, description: x}]\n");
    ChipsEditor window;
    EXPECT_EQ(tab_names(window), (std::vector<std::string>{"fpga", "cpld"}));
    EXPECT_TRUE(has_line_starting(console_lines(window), "Creating Device adc failed, Invalid data size"))
        << window.console_()->toPlainText().toStdString();
    // A device that could not be built has no view, and asking for it gives null.
    EXPECT_EQ(window.device_view("adc"), nullptr);
}

// The frequency of a bit-banged chip has no effect: a document that says 0 Hz loads.
TEST_F(ChipsEditorWindow, ABitBangedChipOfZeroHertzLoads) {
    emulated_registers::board();
    generic_board(fpga_only_board + bitbang_adc_entry("0 Hz", "adc.yaml"));
    window_write(folders.devices / "adc.yaml",
                 "properties: {addr_size: 8, data_size: 8, mode: std}\n"
                 "commands:\n  write: 0\n  read: 1\n  operation: {offset: 7, length: 1}\n"
                 "  address: {offset: 0, length: 7}\n  data: {offset: 0, length: 8}\n"
                 "registers:\n  - address: 0x01\n    fields: [{offset: 0, size: 8, name: low, description: x}]\n");
    ChipsEditor window;
    EXPECT_EQ(tab_names(window), (std::vector<std::string>{"fpga", "adc"}))
        << window.console_()->toPlainText().toStdString();
    // An ASSERT, because the next line dereferences the view.
    ASSERT_NE(window.device_view("adc"), nullptr);
    // Zero is exact in floating point, so a plain comparison works; the frequency must arrive as
    // written and not be replaced by a default.
    EXPECT_EQ(window.device_view("adc")->device()->config().spi.frequency, 0.0);
}

TEST_F(ChipsEditorWindow, ABoardWithoutDevicesLeavesNoTabsAndNamesTheBoard) {
    emulated_registers::board();
    // An empty list is a valid document: it counts as a load and the title names the board, unlike
    // a window that has no board at all.
    generic_board("board:\n  version: 1\n  devices: []\n");
    ChipsEditor window;
    EXPECT_EQ(window.device_tabs_()->count(), 0);
    EXPECT_TRUE(window.device_map().empty());
    EXPECT_EQ(window.windowTitle(), "Chips Editor - 2.0.2 [ QX56:1:1 ]");
    EXPECT_EQ(window.board_loads(), 1);
}

TEST_F(ChipsEditorWindow, DeveloperModeFallsBackToTheGenericViewsForABoardWithAHandle) {
    emulated_registers::board();
    ASSERT_FALSE(chips_editor::install_generic_documents(folders).has_value());
    // The brackets are left open, so the document already fails as YAML. The generic documents
    // were installed before it and remain intact for the fallback.
    window_write(folders.boards / "qx56.yaml", "board: {version: 1, devices: [ {name: fpga\n");
    box_recorder boxes;
    ChipsEditor window(true);
    // An ASSERT, because the lines below index into the list of boxes.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, ui::message_kind::warning);
    EXPECT_EQ(boxes.shown[0].title, "Board configuration file");
    EXPECT_TRUE(boxes.shown[0].text.startsWith("Invalid board configuration file !\n"))
        << boxes.shown[0].text.toStdString();
    EXPECT_TRUE(boxes.shown[0].text.endsWith("\nLoading generic board configuration."));
    EXPECT_EQ(tab_names(window), (std::vector<std::string>{"fpga", "cpld", "mpt", "dsp"}));
    // Failed loads are counted too: one for qx56.yaml and one for the generic document after it.
    EXPECT_EQ(window.board_loads(), 2);

    // A document added by hand has no generic fallback: the critical box only, the views stay.
    const fs::path broken = home / "mine.yaml";
    window_write(broken, "board: [");
    window.add_board(chips_editor::added_board_entry(broken));
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].kind, ui::message_kind::critical);
    EXPECT_EQ(boxes.shown[1].title, "Board configuration file");
    EXPECT_TRUE(boxes.shown[1].text.startsWith("Invalid board configuration file !\n"));
    EXPECT_FALSE(boxes.shown[1].text.contains("Loading generic"));
    EXPECT_EQ(window.board_loads(), 3) << "no generic load after it";
    EXPECT_EQ(tab_names(window), (std::vector<std::string>{"fpga", "cpld", "mpt", "dsp"}));
    // The label comes from the file name mine.yaml. The entry becomes the current one although its
    // document failed, while the tabs still belong to the board loaded before.
    EXPECT_EQ(window.current_board_().label, "@MINE");

    // A missing document is first downloaded from the cloud container (developer mode); with no
    // container configured (the registry is in the temporary home), that download's failure is the
    // error, and the generic documents are there.
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    // The text is copied because the pointer from getenv may become invalid once setenv changes
    // the variable. The pointer itself is later tested for null only, to tell a variable that was
    // unset from one that was empty and to restore the right state.
    const std::string saved_config_home = config_home ? config_home : "";
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    window.add_board(chips_editor::added_board_entry(home / "absent.yaml"));
    config_home ? setenv("XDG_CONFIG_HOME", saved_config_home.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_TRUE(boxes.shown[2].text.startsWith("No storage endpoint is configured")) << boxes.shown[2].text.toStdString();
    EXPECT_TRUE(fs::exists(folders.boards / "generic.yaml"));
    EXPECT_EQ(fs::current_path(), start_folder);
}

TEST_F(ChipsEditorWindow, AFailedReadKeepsTheLoadedBoardAndTheWorkingDirectory) {
    emulated_registers::board();
    box_recorder boxes;
    ChipsEditor window(true);
    // The later checks that the old views stay mean nothing unless four tabs were there to begin
    // with.
    ASSERT_EQ(window.device_tabs_()->count(), 4);
    const fs::path doc = home / "missing-device.yaml";
    // The board document itself is well formed; it fails because the register map it names does
    // not exist. The error therefore arises after the board document has been parsed, at the point
    // where a half-done load could leave things changed.
    window_write(doc, "board:\n  version: 1\n  devices:\n    - name: pll\n      bus_type: qvx_generic_bus\n"
                      "      device_type: fpga\n      register_map: nowhere.yaml\n");
    // Called directly, load_board() returns the error text, or nothing on success, so the message
    // can be compared whole.
    const auto failure = window.load_board(doc);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, "Invalid board configuration file !\n" + QString::fromStdString(doc.string()) +
                            ": Device file nowhere.yaml missing");
    EXPECT_EQ(fs::current_path(), start_folder);
    // The loaded board may be replaced only after the new document and its device documents have
    // been read without error; replacing it earlier would fail here.
    EXPECT_EQ(window.board_().devices.size(), 4u) << "the loaded board stays";
    EXPECT_EQ(tab_names(window), (std::vector<std::string>{"fpga", "cpld", "mpt", "dsp"}));

    // A board document elsewhere still finds its device documents in the devices folder.
    window_write(doc, fpga_only_board);
    // The same path now holds a good document, and its register map is not beside it in the home
    // folder. A success after a failure also shows that the failed attempt left nothing behind
    // that blocks the next.
    EXPECT_FALSE(window.load_board(doc).has_value());
    EXPECT_EQ(tab_names(window), (std::vector<std::string>{"fpga"}));
    EXPECT_EQ(fs::current_path(), start_folder);
}

TEST_F(ChipsEditorWindow, ABrokenGenericDocumentIsReportedOnceAndTheEditorGoesOn) {
    emulated_boards::emulate("56,56");
    // Without developer mode both boards use the generic document, so this one broken file fails
    // twice.
    generic_board("board: {version: [");
    box_recorder boxes;
    ChipsEditor window;
    EXPECT_EQ(window.board_loads(), 2);
    ASSERT_EQ(boxes.shown.size(), 1u) << "one box for both boards";
    EXPECT_EQ(boxes.shown[0].title, "Board configuration file");
    EXPECT_TRUE(boxes.shown[0].text.startsWith("Invalid board configuration file !\n"));
    EXPECT_EQ(window.device_tabs_()->count(), 0);
    // Entry 0 is not the current one, so the click really loads again and fails a third time; the
    // box count must stay at one for the life of the window.
    window.board_menu_()->actions()[0]->trigger();
    EXPECT_EQ(boxes.shown.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The Device menu

TEST_F(ChipsEditorWindow, ReadingIsDisabledForAWriteOnlyDevice) {
    emulated_registers::board();
    generic_board(fpga_only_board + "    - name: dac\n      bus_type: qvx_generic_bus\n      device_type: fpga\n"
                                    "      register_map: dac.yaml\n");
    // The property write_only: true is what makes the menu turn off reading for this device.
    window_write(folders.devices / "dac.yaml",
                 "properties: {addr_size: 8, data_size: 32, mode: std, write_only: true}\n"
                 "registers:\n  - address: 0x20\n    fields: [{offset: 0, size: 8, name: low, description: x}]\n");
    ChipsEditor window;
    ASSERT_EQ(tab_names(window), (std::vector<std::string>{"fpga", "dac"}));
    QMenu* device = window.menuBar()->actions()[2]->menu();
    // Separators are left out because they are actions too and may be enabled, which would put
    // empty texts into the result.
    const auto enabled = [&] {
        std::vector<std::string> out;
        for (const QAction* a : device->actions())
            if (!a->isSeparator() && a->isEnabled())
                out.push_back(a->text().toStdString());
        return out;
    };
    const std::vector<std::string> all = {
        "Read Device",       "Write Device", "Read Selected Registers", "Write Selected Registers", "Read All Devices",
        "Write All Devices", "Export..."};
    // The menu's state is refreshed when it is about to open. Emitting the signal by hand runs
    // that refresh without a popup on the screen.
    emit device->aboutToShow();
    EXPECT_EQ(enabled(), all);
    window.device_tabs_()->setCurrentIndex(1);
    emit device->aboutToShow();
    // The two entries that read the current device are off, but "Read All Devices" stays on: it is
    // not tied to the current tab, and the fpga can still be read.
    EXPECT_EQ(enabled(), (std::vector<std::string>{"Write Device", "Write Selected Registers", "Read All Devices",
                                                   "Write All Devices", "Export..."}));
    // Going back must enable the entries again; a refresh that merely disables would pass the
    // check before and fail here.
    window.device_tabs_()->setCurrentIndex(0);
    emit device->aboutToShow();
    EXPECT_EQ(enabled(), all);
}

// ---------------------------------------------------------------------------------------------
// The console

TEST_F(ChipsEditorWindow, RecordsFromAnotherThreadAppearOnePerPassInOrder) {
    emulated_registers::board();
    // A board without devices keeps the load from adding console lines of its own, so the counts
    // below are exact.
    generic_board("board:\n  version: 1\n  devices: []\n");
    ChipsEditor window;
    EXPECT_FALSE(window.log_drain_scheduled()) << "an idle console schedules nothing";
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            window.push_log({1, 0, "record " + std::to_string(i)});
    });
    // Joining before the checks fixes the count at 50. This thread has not run its event loop
    // meanwhile, so nothing can have been taken from the queue.
    worker.join();
    EXPECT_EQ(window.queued_logs(), 50u);
    EXPECT_TRUE(console_lines(window).empty()) << "nothing is shown before the event loop runs";
    size_t shown = 0;
    int passes = 0;
    // The limit of 200 passes ends the loop if the drain stalls. After each pass the number of
    // lines may have grown by one at most, which is how the window stays responsive while many
    // records arrive.
    while (shown < 50 && passes < 200) {
        QCoreApplication::processEvents();
        ++passes;
        const size_t now = console_lines(window).size();
        EXPECT_LE(now, shown + 1) << "at most one record per pass";
        shown = now;
    }
    // Follows from the rule above: 50 records at one per pass need at least 50 passes.
    EXPECT_GE(passes, 50);
    const auto lines = console_lines(window);
    ASSERT_EQ(lines.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(lines[size_t(i)], "record " + std::to_string(i));
    // The pass that shows the last record may leave one more drain scheduled; this pass lets it
    // find the queue empty and stop.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.log_drain_scheduled()) << "the drain stops once the queue is empty";
}

TEST_F(ChipsEditorWindow, EachKindOfRecordGoesWhereItBelongs) {
    emulated_registers::board();
    generic_board("board:\n  version: 1\n  devices: []\n");
    ChipsEditor window;
    box_recorder boxes;
    // The first number is the kind. Kinds 1 and 2 go to the console, 3 to an "Importing" box, and
    // 4 to both the console and an "Executing" box; 0, 5 and 9 appear nowhere. The last row is an
    // ordinary console record whose text looks like markup.
    for (const log_t& r : std::vector<log_t>{{0, 0, "kind 0"},
                                             {1, 0, "kind 1"},
                                             {2, 0, "kind 2"},
                                             {3, 0, "kind 3"},
                                             {4, 2, "kind 4"},
                                             {5, 1, "kind 5"},
                                             {9, 0, "kind 9"},
                                             {1, 0, "<b>not bold</b> & <i>"}})
        window.push_log(r);
    settle(window);
    EXPECT_EQ(console_lines(window), (std::vector<std::string>{"kind 1", "kind 2", "kind 4", "<b>not bold</b> & <i>"}))
        << "markup is shown as written";
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].title, "Importing");
    EXPECT_EQ(boxes.shown[0].text, "kind 3");
    EXPECT_EQ(boxes.shown[0].kind, ui::message_kind::information);
    // The box is given the editor window as its parent, so it belongs to that window.
    EXPECT_EQ(boxes.shown[0].parent, &window);
    EXPECT_EQ(boxes.shown[1].title, "Executing");
    EXPECT_EQ(boxes.shown[1].text, "kind 4");
}

// ---------------------------------------------------------------------------------------------
// Script runs

TEST_F(ChipsEditorWindow, AScriptFromTheScriptMenuRunsAgainstTheChips) {
    const auto board = emulated_registers::board();
    qvx::write_register(board, 5, 0);
    ASSERT_FALSE(chips_editor::install_generic_documents(folders).has_value());
    // Developer mode reads the board's own document. Without this file a warning box would appear,
    // and this test has no recorder to catch it.
    window_write(folders.boards / "qx56.yaml", fpga_only_board);
    chips_editor_config stored;
    // Stored in the order y, x, so that the sorted menu below cannot come from the stored order.
    stored.preferences.scripts = {{"y", "delay 1\n"}, {"x", "write fpga 0x05 0x2A\n# a comment\nread fpga 0x05\n"}};
    ASSERT_FALSE(chips_editor::save_settings(folders.settings, stored, {640, 480, false}).has_value());
    ChipsEditor window(true);
    ASSERT_EQ(entries_of(window.script_menu_()), (std::vector<std::string>{"x", "y"})) << "sorted by name";
    EXPECT_EQ(window.device_view("fpga")->model().registers()[5].value, 0u);
    // Leftover text that the run has to clear. It is checked right after the trigger, before the
    // event loop turns, so the clearing must happen in the trigger itself.
    window.console_()->setPlainText("left from before");

    window.script_menu_()->actions()[0]->trigger();
    // The settings were stored with the console hidden, so it is the run that opens the dock.
    EXPECT_TRUE(window.console_dock_()->isVisibleTo(&window));
    EXPECT_TRUE(console_lines(window).empty()) << "cleared before the run's first record";
    settle(window);
    const auto lines = console_lines(window);
    // Two records frame the run and two come from its instructions. Line numbers start at 0 and
    // the comment line is counted but leaves no record, hence 0 for the write and 2 for the read.
    ASSERT_EQ(lines.size(), 4u) << window.console_()->toPlainText().toStdString();
    EXPECT_EQ(lines[0], ">>> Running x");
    EXPECT_EQ(lines[1].rfind("    0:  WRITE", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("    2:  READ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("[0x0000002A]"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], ">>> End of x");
    EXPECT_EQ(qvx::read_register(board, 5), 0x2Au);
    // The script wrote to the chip and not through the view, so 0x2A can appear here only by
    // reading back after the run.
    EXPECT_EQ(window.device_view("fpga")->model().registers()[5].value, 0x2Au) << "refreshed from the chip";

    // A second run waits for the first, and the window goes on meanwhile: w waits for bit 0 of
    // register 5, which holds 0x2A until the test sets it.
    window.settings_().preferences.scripts.push_back({"w", "wait fpga 0x05 0 1 1 20000\n"});
    window.console_()->clear();
    // The script waits up to 20000 ms for the one-bit field at offset 0 to become 1. 0x2A is
    // 101010 in binary, so bit 0 is clear and w keeps running while x is started behind it.
    window.async_script("w");
    window.async_script("x");
    // The event loop turns until w has started (w cannot end before the register changes).
    for (int i = 0; i < 5000 && !has_line_starting(console_lines(window), ">>> Running w"); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // More passes after w has started give x the chance to appear too early; without them the
    // check that it waits would prove little.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    auto waiting = console_lines(window);
    EXPECT_TRUE(has_line_starting(waiting, ">>> Running w"));
    EXPECT_FALSE(has_line_starting(waiting, ">>> Running x")) << "x waits for w";
    EXPECT_TRUE(window.script_running());
    // 0x2B is 0x2A with bit 0 set, which ends the wait.
    qvx::write_register(board, 5, 0x2B);
    settle(window);
    const auto both = console_lines(window);
    ASSERT_GE(both.size(), 5u);
    EXPECT_EQ(both[0], ">>> Running w");
    EXPECT_EQ(both[2], ">>> End of w");
    EXPECT_EQ(both[3], ">>> Running x");

    // An unknown name does nothing.
    window.console_()->clear();
    window.async_script("nope");
    EXPECT_FALSE(window.script_running());
    settle(window);
    EXPECT_TRUE(console_lines(window).empty());
}

TEST_F(ChipsEditorWindow, AStartUpScriptRunsWithoutHoldingTheWindow) {
    const auto board = emulated_registers::board();
    qvx::write_register(board, 5, 0);
    // The two-space indent puts startup under board. The doubled backslash leaves \n in the
    // document, and the YAML double quotes turn it into a line break, so the script has two lines:
    // the wait and the read.
    generic_board(fpga_only_board +
                  "  startup:\n    name: init\n    data: \"wait fpga 0x05 0 1 1 20000\\nread fpga 0x05\\n\"\n");
    ChipsEditor window;
    ASSERT_EQ(tab_names(window), (std::vector<std::string>{"fpga"}));
    // The wait goes on while the window handles its events.
    EXPECT_TRUE(window.script_running());
    // A zero timer fires only when the event loop turns. If the script ran on the window's thread,
    // the constructor or one of these passes would block until the wait ended.
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    for (int i = 0; i < 20 && !fired; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(fired);
    EXPECT_TRUE(window.script_running()) << "the field has not changed yet";
    // Sets the field the script waits for; the read that follows then finds 1, and the view is
    // refreshed from the chip afterwards.
    qvx::write_register(board, 5, 1);
    settle(window);
    const auto lines = console_lines(window);
    ASSERT_EQ(lines.size(), 4u) << window.console_()->toPlainText().toStdString();
    EXPECT_EQ(lines[0], ">>> Running init");
    EXPECT_EQ(lines[3], ">>> End of init");
    EXPECT_EQ(window.device_view("fpga")->model().registers()[5].value, 1u);
}

TEST_F(ChipsEditorWindow, ADeviceFailureInTheStartUpScriptIsReportedAsSuch) {
    emulated_registers::board();
    const std::string with_startup = fpga_only_board + "  startup:\n    name: init\n    data: \"read fpga 0x05\\n\"\n";
    generic_board(with_startup);
    // The two rounds read different documents: the generic one without developer mode, the board's
    // own with it. Both need the start-up script.
    window_write(folders.boards / "qx56.yaml", with_startup); // the board's own document
    // Set once for both rounds and before either window exists, because the start-up script runs
    // as soon as a board is loaded.
    emulated_boards::set_fault_at("KorvelReadRegister", 513, 1, 1);
    for (const bool developer : {false, true}) {
        SCOPED_TRACE(developer ? "developer mode" : "generic");
        box_recorder boxes;
        ChipsEditor window(developer);
        settle(window);
        ASSERT_EQ(tab_names(window), (std::vector<std::string>{"fpga"})) << "the board loaded";
        const auto lines = console_lines(window);
        // The number is the script line, counted from 0. The run still closes with its end record,
        // so a failed read does not cut off the frame around the output.
        EXPECT_TRUE(has_line_starting(lines, "Error line 0:  Could not read register"))
            << window.console_()->toPlainText().toStdString();
        EXPECT_TRUE(has_line_starting(lines, ">>> End of init"));
        // The script's failure must not be taken for a failed load: one box titled "Executing",
        // and none titled "Board configuration file".
        ASSERT_EQ(boxes.shown.size(), 1u) << "no board-document box: the document is fine";
        EXPECT_EQ(boxes.shown[0].title, "Executing");
        EXPECT_TRUE(boxes.shown[0].text.startsWith("Error line 0:  Could not read register"));
    }
}

// ---------------------------------------------------------------------------------------------
// Closing

// Closing the window ends a script from the Script menu that sleeps for 49 days: the run is cut
// short within a second and its end shows as an interrupted run. Destroying the window (the
// program ending) does the same for a run started after the window was shown again.
TEST_F(ChipsEditorWindow, ClosingTheWindowEndsALongScript) {
    emulated_registers::board();
    ASSERT_FALSE(chips_editor::install_generic_documents(folders).has_value());
    window_write(folders.boards / "qx56.yaml", fpga_only_board);
    chips_editor_config stored;
    // 0xFFFFFFFF ms is 4294967295 ms, about 49.7 days, so the run cannot end by itself within the
    // test. The write after it serves as a marker: register 5 must stay 0, or the script went on
    // after the delay was cut short.
    stored.preferences.scripts = {{"sleepy", "delay 0xFFFFFFFF\nwrite fpga 0x05 0x2A\n"}};
    ASSERT_FALSE(chips_editor::save_settings(folders.settings, stored, {640, 480, false}).has_value());
    // Held by pointer because the test decides when the window is destroyed and looks at the chip
    // afterwards.
    auto* window = new ChipsEditor(true);
    window->show();
    // The console is cleared first, so that the start line of an earlier run cannot satisfy the
    // wait. The wait itself turns the event loop, without which no record would be shown.
    const auto run_sleepy = [&] {
        window->console_()->clear();
        window->script_menu_()->actions().at(0)->trigger();
        // The run has begun once its first record is shown.
        EXPECT_TRUE(QTest::qWaitFor([&] { return has_line_starting(console_lines(*window), ">>> Running sleepy"); },
                                    hang_bound::ms));
        EXPECT_TRUE(window->script_running());
    };
    const auto board = emulated_registers::board();
    qvx::write_register(board, 5, 0);

    run_sleepy();
    EXPECT_TRUE(window->close());
    // The end is awaited by turning the event loop, not by wait_for_scripts(), so that a script
    // that keeps sleeping fails after the bound and does not hang the test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->script_running(); }, hang_bound::ms))
        << "the script still sleeps";
    settle(*window);
    // An interrupted run ends with its own record in place of ">>> End of", and no record of the
    // write appears.
    EXPECT_EQ(console_lines(*window), (std::vector<std::string>{">>> Running sleepy", ">>> Interrupted sleepy"}));
    EXPECT_EQ(qvx::read_register(board, 5), 0u) << "the line after the delay ran";

    // Closing must not stop later runs for good: the same window, shown again, has to start a
    // script as before.
    window->show();
    run_sleepy();
    // The run uses the window, so the destructor has to end it before the members go away.
    delete window; // returns only once the run has ended
    EXPECT_EQ(qvx::read_register(board, 5), 0u);
}

TEST_F(ChipsEditorWindow, CloseWritesTheSizeAndConsoleAndOnlyHides) {
    emulated_registers::board();
    box_recorder boxes;
    auto* window = new ChipsEditor(true);
    window->show();
    window->resize(700, 520);
    window->console_dock_()->setVisible(true);
    // Lets the new size and the dock's visibility take effect before the window is closed and they
    // are stored.
    QCoreApplication::processEvents();
    // Closing hides the window without deleting it, so the pointer stays valid until the explicit
    // delete at the end.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    std::ifstream in(folders.settings, std::ios::binary);
    chips_editor_config read;
    // The file is read back with the editor's own reader, so the check covers the written form as
    // well as the values.
    chips_editor::read_settings(in, read);
    EXPECT_EQ(read.width, 700);
    EXPECT_EQ(read.height, 520);
    EXPECT_TRUE(read.console);
    keep_files::keep(folders.settings);
    // Still alive: shown again, it is the same window with its tabs.
    window->show();
    EXPECT_EQ(window->device_tabs_()->count(), 4);
    // The second close must overwrite the first. The variable read still holds true from before,
    // so false can only come from the file.
    window->console_dock_()->setVisible(false);
    window->close();
    std::ifstream again(folders.settings, std::ios::binary);
    chips_editor::read_settings(again, read);
    EXPECT_FALSE(read.console);
    delete window;
}

TEST_F(ChipsEditorWindow, Picture) {
    const auto board = emulated_registers::board();
    // Register r gets 0x11 times r, from 0x00 up to 0xFF for register 15, so the rows of the
    // picture differ from one another.
    for (uint32_t r = 0; r < 16; ++r)
        qvx::write_register(board, r, 0x11u * r);
    box_recorder boxes;
    ChipsEditor window(true);
    window.push_log({1, 0, ">>> Running x"});
    // The record must have reached the console before the picture is taken.
    settle(window);
    // A fixed size, not the one from the settings, keeps the pictures of different runs
    // comparable.
    window.resize(800, 600);
    window.console_dock_()->setVisible(true);
    window.show();
    widget_pictures::picture_of(window, "chips-editor-window.png");
}

} // namespace
} // namespace chips_editor_window_test
