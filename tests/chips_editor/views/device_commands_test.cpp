// The Device menu's commands and the register files of a device, over register views of chips on
// the emulated board's own registers (devices pll and adc): what they echo on standard output,
// what reaches the board, what the views end with, and what they show when the board fails.
#include "chips_editor/views/device_commands.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "chips_editor/views/register_map_widget.h"
#include "platform/ui/dialogs.h"
#include "tests/chips_editor/devices/emulated_registers.h"
#include "tests/chips_editor/scripts/fpga_devices.h"
#include "tests/support/keep_files.h"
#include "tests/support/recorded_messages.h"

namespace device_commands_test {
namespace {

using namespace emulated_registers;
using box_recorder = recorded_messages::recorder;

// Runs the device commands, the register file export and import, the file choosers and the
// dropped-file search, with two register views standing on emulated chips. A fixture test puts
// values into a view or into the board, calls a command and then compares what was printed, which
// board accesses were logged and what the view holds afterwards. Failing hardware is played by
// faults set by name on the board's calls, and a recorder takes the message boxes. The log is
// cleared after preparatory board accesses, and faults and choosers stay in force until they are
// reset, so the order of these steps matters.
Register command_register(uint32_t address, const char* name) {
    Register r;
    r.address = address;
    r.name = name;
    return r;
}

// A chip with 8-bit addresses and 16-bit data on the emulated board's own registers.
std::shared_ptr<chip_device> command_device(const char* name) {
    chip_device_config config;
    config.name = name;
    config.bus = qvx_generic_bus{};
    config.access.addr_size = 8;
    config.access.data_size = 16;
    return std::make_shared<chip_device>(config, fpga_devices::emulated_board());
}

// Two chips on board registers of their own: pll at 0x12, 0x1A, 0x1C and adc at 0x40, 0x41.
class DeviceCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        pll = std::make_unique<RegisterMapWidget>(std::vector<Register>{command_register(0x12, "div"),
                                                                        command_register(0x1A, "band"),
                                                                        command_register(0x1C, "lock")},
                                                  command_device("pll"), false);
        adc = std::make_unique<RegisterMapWidget>(
            std::vector<Register>{command_register(0x40, "gain"), command_register(0x41, "offset")},
            command_device("adc"), false);
        // The map holds plain pointers into the two unique_ptrs, so it is filled after both views
        // exist. pll is listed first on purpose or not, but the commands over the whole map go to
        // adc first.
        views = {{"pll", pll.get()}, {"adc", adc.get()}};
        // Last in the set-up, so that a test's log starts with its own accesses and not with
        // anything the construction above did.
        clear_log();
    }
    // A fault outlives the test that set it. One test here ends with its read fault still armed,
    // and a fatal assertion would skip another's own reset, so the read fault is cleared after
    // every test of the fixture.
    void TearDown() override { emulated_boards::set_fault("KorvelReadRegister", 0); }

    // Edits column 1 through the model, as a user's edit would, filling rows from the top. The
    // edit stays in the view: the tests that compare the whole log after it find no access from
    // it. The fatal assertion leaves only this helper, not the calling test.
    static void set_values(RegisterMapWidget& view, std::vector<uint32_t> values) {
        for (int row = 0; row < int(values.size()); ++row)
            ASSERT_TRUE(view.model().setData(view.model().index(row, 1), uint(values[size_t(row)]), Qt::EditRole));
    }
    // Reads the registers behind the model in row order, so the result can be compared with the
    // list given to set_values.
    static std::vector<uint32_t> values(RegisterMapWidget& view) {
        std::vector<uint32_t> out;
        for (const auto& r : view.model().registers())
            out.push_back(r.value);
        return out;
    }
    // Adds each row to the selection without clearing it, so repeated calls accumulate. Only the
    // cell in column 1 is selected, which is enough for the commands to count the row.
    static void select_rows(RegisterMapWidget& view, std::vector<int> rows) {
        for (int row : rows)
            view.table().selectionModel()->select(view.model().index(row, 1), QItemSelectionModel::Select);
    }
    // What the call printed on standard output.
    static std::string printed(const std::function<void()>& call) {
        // googletest allows one capture of standard output at a time, so calls of this helper must
        // not be nested, and the call has to return normally for the capture to be ended by the
        // line after it.
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }

    // The views are owned here; the map below only refers to them.
    std::unique_ptr<RegisterMapWidget> pll, adc;
    chips_editor::view_map views;
};

TEST_F(DeviceCommands, WritingTheSelectionEchoesItsAddressesAndWritesThem) {
    set_values(*pll, {0x0C05, 0x1234, 0x0777});
    // Row 1 is selected before row 0, yet the echo and the writes go 0x12, 0x1A: the command
    // follows the rows of the map, not the order of selecting. The third row, 0x0777 at 0x1C, is
    // not selected and must appear in neither.
    select_rows(*pll, {1, 0});
    EXPECT_EQ(printed([&] { chips_editor::write_selected_command(pll.get()); }), "Write device pll 0x0012 0x001a\n");
    EXPECT_EQ(register_log(), (std::vector<reg_access>{W(0x12, 0x0C05), W(0x1A, 0x1234)}));

    // Without this the second comparison would also see the two writes of the menu command.
    clear_log();
    EXPECT_EQ(printed([&] {
                  chips_editor::write_device(nullptr, "pll", pll.get(), chips_editor::shortcut_registers(pll.get()));
              }),
              "Write device pll 0x0012 0x001a\n")
        << "F6 with the same selection";
    EXPECT_EQ(register_log(), (std::vector<reg_access>{W(0x12, 0x0C05), W(0x1A, 0x1234)}));
}

TEST_F(DeviceCommands, F6WithoutASelectionWritesTheWholeDevice) {
    set_values(*pll, {1, 2, 3});
    // No selection gives an empty optional, not an empty list. Passed on to write_device, it means
    // the whole device, which is why the echo below names all three addresses.
    EXPECT_FALSE(chips_editor::shortcut_registers(pll.get()).has_value());
    EXPECT_EQ(printed([&] {
                  chips_editor::write_device(nullptr, "pll", pll.get(), chips_editor::shortcut_registers(pll.get()));
              }),
              "Write device pll 0x0012 0x001a 0x001c\n");
    EXPECT_EQ(register_log(), (std::vector<reg_access>{W(0x12, 1), W(0x1A, 2), W(0x1C, 3)}));

    clear_log();
    EXPECT_EQ(printed([&] { chips_editor::write_device_command(nullptr, "pll", pll.get()); }), "Write device pll\n")
        << "Write Device echoes the name only";
    // The shorter echo does not mean fewer writes: the same three registers reach the board in the
    // same order.
    EXPECT_EQ(register_log(), (std::vector<reg_access>{W(0x12, 1), W(0x1A, 2), W(0x1C, 3)}));
}

TEST_F(DeviceCommands, ReadAllDevicesGoesInNameOrderAndTakesTheChipsValues) {
    const auto handle = emulated_registers::board();
    // The values go straight to the board, past the views, so the views can only get them by
    // reading.
    for (auto [reg, value] : {std::pair{0x12u, 0x11u}, {0x1Au, 0x22u}, {0x1Cu, 0x33u}, {0x40u, 0x44u}, {0x41u, 0x55u}})
        qvx::write_register(handle, reg, value);
    // Drops the five preparatory writes; otherwise the first log entry checked below would be the
    // write to 0x12 and not a read.
    clear_log();
    EXPECT_EQ(printed([&] { chips_editor::read_all_devices_command(views); }), "Read device adc\nRead device pll\n");
    EXPECT_EQ(values(*adc), (std::vector<uint32_t>{0x44, 0x55}));
    EXPECT_EQ(values(*pll), (std::vector<uint32_t>{0x11, 0x22, 0x33}));
    EXPECT_EQ(register_log().front(), R(0x40, 0x44)) << "adc is read first";
}

TEST_F(DeviceCommands, ReadAllDevicesKeepsTheRowsAfterAFailingRegister) {
    const auto handle = emulated_registers::board();
    qvx::write_register(handle, 0x12, 0x99);
    set_values(*pll, {1, 2, 3});
    // A map without adc. It would be read first and its reads would use up the one that is let
    // through before the fault.
    chips_editor::view_map only_pll{{"pll", pll.get()}};
    // The last argument is the number of reads that still succeed: with 1, the read of 0x12 passes
    // and the one of 0x1A fails.
    emulated_boards::set_fault_at("KorvelReadRegister", 5, 1, 1, 1);
    box_recorder boxes;
    printed([&] { chips_editor::read_all_devices_command(only_pll); });
    EXPECT_TRUE(boxes.shown.empty()) << "quietly";
    ASSERT_EQ(pll->model().registers().size(), 3u) << "no row lost";
    // Reading all devices keeps what it got before the failure: 0x99 has replaced 1, while 2 and 3
    // are the view's old values. Read Device, in the next test, takes all or nothing instead.
    EXPECT_EQ(values(*pll), (std::vector<uint32_t>{0x99, 2, 3}));
}

TEST_F(DeviceCommands, AReadDeviceThatFailsAtTheThirdRegisterIsShownAndChangesNothing) {
    const auto handle = emulated_registers::board();
    qvx::write_register(handle, 0x12, 0x99);
    set_values(*pll, {1, 2, 3});
    // Two reads pass here, so 0x12 and 0x1A are read and 0x1C fails.
    emulated_boards::set_fault_at("KorvelReadRegister", 5, 1, 1, 2);
    box_recorder boxes;
    chips_editor::read_device_command(pll.get(), "pll", pll.get());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, ui::message_kind::warning);
    EXPECT_EQ(boxes.shown[0].title, "Device pll\n");
    EXPECT_EQ(boxes.shown[0].text, "Could not read register");
    EXPECT_EQ(boxes.shown[0].parent, pll.get());
    // The board's 0x99 was already read from 0x12 when the third read failed, but it must not
    // show: the view is changed only after every register was read.
    EXPECT_EQ(values(*pll), (std::vector<uint32_t>{1, 2, 3}));
    // Two good reads and the failing one; the command neither retries nor goes on.
    EXPECT_EQ(emulated_boards::board_call_count("KorvelReadRegister", 1, 1), 3u);

    emulated_boards::set_fault("KorvelReadRegister", 0);
    chips_editor::read_device_command(nullptr, "pll", pll.get());
    // The recorder is still in place, so an unchanged count means that the successful read showed
    // no box.
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(values(*pll)[0], 0x99u) << "read whole, the chip's values replace the view's";
}

// Every write command catches the board's failure and shows it under the device's name.
TEST_F(DeviceCommands, EveryWriteFailureIsShownUnderTheDevicesName) {
    // Write Selected Registers needs a selected row to have anything to write and so to fail.
    select_rows(*pll, {0});
    // The titles are the boxes expected, in order. There is one for each device and not for each
    // register: pll has three registers, but a failed write of the whole device gives a single
    // box.
    struct write_case {
        const char* what;
        std::function<void()> command;
        std::vector<std::string> titles;
    } cases[] = {
        {"write_device", [&] { chips_editor::write_device(nullptr, "pll", pll.get()); }, {"Device pll\n"}},
        {"F6",
         [&] { chips_editor::write_device(nullptr, "pll", pll.get(), chips_editor::shortcut_registers(pll.get())); },
         {"Device pll\n"}},
        {"Write Device", [&] { chips_editor::write_device_command(nullptr, "pll", pll.get()); }, {"Device pll\n"}},
        {"Write Selected Registers", [&] { chips_editor::write_selected_command(pll.get()); }, {"Device pll\n"}},
        {"Write All Devices",
         [&] { chips_editor::write_all_devices_command(nullptr, views); },
         {"Device adc\n", "Device pll\n"}},
    };
    for (const auto& c : cases) {
        box_recorder boxes;
        emulated_boards::set_fault("KorvelWriteRegister", 5);
        // The board's failure must be caught inside the command. The echo is captured only to keep
        // it out of the test's output and is not compared.
        EXPECT_NO_THROW(printed(c.command)) << c.what;
        // Cleared within the loop, since the fixture's TearDown resets the read fault only.
        emulated_boards::set_fault("KorvelWriteRegister", 0);
        std::vector<std::string> titles;
        for (const auto& m : boxes.shown) {
            titles.push_back(m.title.toStdString());
            EXPECT_EQ(m.text, "Could not write register") << c.what;
            EXPECT_EQ(m.kind, ui::message_kind::warning) << c.what;
        }
        EXPECT_EQ(titles, c.titles) << c.what;
    }
}

TEST_F(DeviceCommands, WithoutAViewNothingHappens) {
    QTemporaryDir dir;
    const auto kept = std::filesystem::path(dir.path().toStdString()) / "kept.txt";
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the export is tried.
    std::ofstream(kept) << "earlier export\n";
    box_recorder boxes;
    int console_calls = 0;
    // All three console callbacks feed one counter, so a single zero shows that the import did not
    // even clear the console.
    const chips_editor::import_console_t console{[&] { ++console_calls; }, [&](log_t) { ++console_calls; },
                                                 [&](log_t) { ++console_calls; }};
    // One capture spans all the calls, so one comparison with the empty string covers every echo.
    const auto out = printed([&] {
        chips_editor::read_device_command(nullptr, "pll", nullptr);
        chips_editor::write_device_command(nullptr, "pll", nullptr);
        chips_editor::read_selected_command(nullptr);
        chips_editor::write_selected_command(nullptr);
        EXPECT_FALSE(chips_editor::write_device(nullptr, "pll", nullptr));
        EXPECT_FALSE(chips_editor::shortcut_registers(nullptr).has_value());
        EXPECT_FALSE(chips_editor::device_export(nullptr, "pll", nullptr, kept));
        EXPECT_FALSE(chips_editor::device_import("pll", nullptr, kept, console));
    });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(register_log().empty());
    EXPECT_EQ(console_calls, 0);
    std::ifstream in(kept);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "earlier export\n") << "an export without a view leaves the chosen file alone";
}

// Collects the import's output. One list takes all three kinds of call, which keeps their order
// relative to each other; posted records are also kept whole, for their kind and line. The
// callbacks hold this object's address, so it must stay in place until the import has returned.
struct recorded_console {
    std::vector<std::string> lines; // "clear", "show: ...", "post: ..."
    std::vector<log_t> posted;
    chips_editor::import_console_t console() {
        return {[this] { lines.push_back("clear"); }, [this](log_t r) { lines.push_back("show: " + r.text); },
                [this](log_t r) {
                    lines.push_back("post: " + r.text);
                    posted.push_back(r);
                }};
    }
};

TEST_F(DeviceCommands, AnExportImportsBackThroughTheFileDialogs) {
    QTemporaryDir dir;
    const auto path = keep_files::path_for("pll-export.txt", dir.path().toStdString());
    set_values(*pll, {0x0C05, 0xBEEF, 0});
    ui::save_file_request_t asked;
    // The chooser refers to local variables of this test, so it is uninstalled right after the one
    // call it is meant for.
    ui::set_save_file_chooser([&](const ui::save_file_request_t& r) {
        asked = r;
        return QString::fromStdString(path.string());
    });
    const auto chosen =
        chips_editor::choose_save_file(nullptr, "Export device registers", "/folder", "Device registers (*.txt)");
    ui::set_save_file_chooser({});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(asked.caption, "Export device registers");
    EXPECT_EQ(asked.filter, "Device registers (*.txt)");
    ASSERT_TRUE(chips_editor::device_export(nullptr, "pll", pll.get(), *chosen));

    // Overwrites what was exported, so that the old values can come back only through the file.
    set_values(*pll, {1, 2, 3});
    ui::set_open_file_chooser([&](const ui::save_file_request_t&) { return QString::fromStdString(path.string()); });
    const auto opened = chips_editor::choose_existing_file(nullptr, "Import device registers", "", "");
    ui::set_open_file_chooser({});
    ASSERT_TRUE(opened);
    recorded_console console;
    ASSERT_TRUE(chips_editor::device_import("pll", pll.get(), *opened, console.console()));
    EXPECT_EQ(values(*pll), (std::vector<uint32_t>{0x0C05, 0xBEEF, 0}));
    // Fatal, because the lines below index the first three entries.
    ASSERT_GE(console.lines.size(), 3u);
    EXPECT_EQ(console.lines[0], "clear");
    EXPECT_EQ(console.lines[1], "show: \n>>> Importing register file \"" + path.string() + "\" to device pll\n");
    // The first register as it comes back: address in four digits, value in eight, although the
    // chip's data is 16 bits wide.
    EXPECT_EQ(console.lines[2], "post: 0x0012 0x00000C05") << "the import's lines come after its heading";
    EXPECT_EQ(console.lines.back(), "post: \n>>> End of import\n");
    EXPECT_TRUE(register_log().empty()) << "an import changes the view only";
}

TEST_F(DeviceCommands, ABadLineEndsTheImportAndKeepsTheValues) {
    QTemporaryDir dir;
    const auto path = std::filesystem::path(dir.path().toStdString()) / "bad.reg";
    // A good line, a bad one and another good one. The first would set 0x12 to 5, but the values
    // stay 1, 2, 3, so lines before the bad one are not applied either.
    std::ofstream(path) << "0x12 0x5\nR12 nonsense\n0x1A 0x6\n";
    set_values(*pll, {1, 2, 3});
    recorded_console console;
    EXPECT_FALSE(chips_editor::device_import("pll", pll.get(), path, console.console()));
    EXPECT_EQ(values(*pll), (std::vector<uint32_t>{1, 2, 3}));
    ASSERT_FALSE(console.posted.empty());
    EXPECT_EQ(console.posted.back().kind, 3);
    // Lines are counted from zero: the bad line is the second of the file and is reported as 1, in
    // the record and in its text.
    EXPECT_EQ(console.posted.back().line, 1);
    EXPECT_EQ(console.posted.back().text, "Error line 1: Parsing failed\n");
    EXPECT_EQ(console.lines.back(), "show: \nFailed to import registers !!!\n");
}

TEST_F(DeviceCommands, AnExportThatCannotBeWrittenIsReported) {
    QTemporaryDir dir;
    box_recorder boxes;
    // The parent folder is missing, so the file cannot be opened, and the export is expected not
    // to create the folder.
    const auto path = std::filesystem::path(dir.path().toStdString()) / "no-such-folder" / "pll.txt";
    EXPECT_FALSE(chips_editor::device_export(pll.get(), "pll", pll.get(), path));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Export device registers");
    EXPECT_NE(boxes.shown[0].text.toStdString().find(path.string()), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DeviceFileDialogs, ACancelledOrMissingChoiceGivesNothing) {
    QTemporaryDir dir;
    // A null string is how a chooser says that the user cancelled. The second answer is a path
    // that was never created, which has to be refused although it was chosen.
    for (const QString& answer : {QString(), dir.path() + "/absent.txt"}) {
        ui::set_open_file_chooser([&](const ui::save_file_request_t&) { return answer; });
        EXPECT_FALSE(chips_editor::choose_existing_file(nullptr, "Open Config", "", "").has_value())
            << answer.toStdString();
    }
    // Only existence is checked, not the kind of entry, so the temporary folder itself is
    // accepted.
    ui::set_open_file_chooser([&](const ui::save_file_request_t&) { return dir.path(); });
    EXPECT_TRUE(chips_editor::choose_existing_file(nullptr, "Open Config", "", "").has_value()) << "a folder exists";
    ui::set_open_file_chooser({});
    ui::set_save_file_chooser([](const ui::save_file_request_t&) { return QString(); });
    EXPECT_FALSE(chips_editor::choose_save_file(nullptr, "Save Config", "", "").has_value());
    ui::set_save_file_chooser({});
}

TEST(FindDroppedFile, TheFirstExistingLocalFileWithAWantedExtension) {
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    for (const char* name : {"a.reg", "b.yaml", "c.REG", "d.txt.bak", "noext"})
        std::ofstream(d + "/" + name) << "x";
    // Has a wanted extension but is no regular file, so it tells a check of the name alone from a
    // check of the file.
    std::filesystem::create_directory(d + "/folder.reg");
    const auto local = [&](const char* name) { return QUrl::fromLocalFile(QString::fromStdString(d + "/" + name)); };
    const std::vector<std::string> window{"yaml", "reg", "txt"};
    // Extensions are given without the dot and compared with the last one of the name, case
    // included: c.REG does not match reg, and d.txt.bak counts as bak, not txt. URLs that do not
    // fit are passed over: with noext, b.yaml and a.reg dropped, the result is b.yaml.
    struct drop_case {
        const char* what;
        QList<QUrl> urls;
        std::vector<std::string> extensions;
        const char* found; // null: none
    } cases[] = {
        {"one file", {local("a.reg")}, window, "a.reg"},
        {"the first match counts", {local("noext"), local("b.yaml"), local("a.reg")}, window, "b.yaml"},
        {"a remote URL", {QUrl("http://example.invalid/a.reg"), local("a.reg")}, window, "a.reg"},
        {"a missing file", {local("gone.reg")}, window, nullptr},
        {"a folder", {local("folder.reg")}, window, nullptr},
        {"the extension exactly", {local("c.REG"), local("d.txt.bak")}, window, nullptr},
        {"no extension", {local("noext")}, window, nullptr},
        {"not a script", {local("a.reg")}, {"psh"}, nullptr},
        {"nothing dropped", {}, window, nullptr},
    };
    for (const auto& c : cases) {
        const auto found = chips_editor::find_dropped_file(c.urls, c.extensions);
        EXPECT_EQ(found.has_value(), c.found != nullptr) << c.what;
        // A mismatch was already reported above; this guard keeps the comparison from reading an
        // empty result or a null name.
        if (found && c.found) {
            EXPECT_EQ(found->filename().string(), c.found) << c.what;
        }
    }
}

} // namespace
} // namespace device_commands_test
