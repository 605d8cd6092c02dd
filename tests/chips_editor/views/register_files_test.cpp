// Register export and import files: the exact export text, the import's line forms and records,
// the reserved-bit masking of writable registers, and a round trip through a file on disk.
#include "chips_editor/views/register_files.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/keep_files.h"

// Found by argument lookup, in the namespace of log_t.
static std::ostream& operator<<(std::ostream& os, const log_t& r) {
    return os << "{" << r.kind << ", " << r.line << ", \"" << r.text << "\"}";
}

namespace register_files_test {
namespace {

Register file_register(uint32_t address, uint32_t value = 0, std::vector<Register_field> fields = {}) {
    Register r;
    r.address = address;
    r.value = value;
    r.fields = std::move(fields);
    return r;
}

// Each field line prints the bits cut out of the value in the register's own width, then in
// decimal. 0x0C05 has 5 in bits 3 to 0 and 0xC in bits 11 to 8, so the second field reads 0x000C
// and 12. The decimal column is five wide, the length of 65535.
TEST(RegisterExport, TheFiveLineExample) {
    const std::vector<Register> regs{file_register(0x12, 0x0C05, {{0, 4, "div", ""}, {8, 4, "band", ""}}),
                                     file_register(0x13, 0)};
    EXPECT_EQ(chips_editor::register_export_text("pll", regs, 8, 16), "# Chips Editor export of chip pll\n"
                                                                      "0x12  0x0C05\n"
                                                                      "#  [03:00]  0x0005      5  // div\n"
                                                                      "#  [11:08]  0x000C     12  // band\n"
                                                                      "0x13  0x0000\n");
}

TEST(RegisterExport, WidthsAndWholeFields) {
    // An empty list still gives the heading line, so the export text is not empty.
    EXPECT_EQ(chips_editor::register_export_text("none", {}, 8, 16), "# Chips Editor export of chip none\n");
    // A field as wide as the register is the whole value; the decimal column fits the widest value.
    EXPECT_EQ(chips_editor::register_export_text("big", {file_register(0x1, 0xFFFFFFFF, {{0, 32, "all", ""}})}, 16, 32),
              "# Chips Editor export of chip big\n"
              "0x0001  0xFFFFFFFF\n"
              "#  [31:00]  0xFFFFFFFF  4294967295  // all\n");
    // Digits follow the widths: 4 address bits give one hex digit and 8 data bits give two. Bits 7
    // to 4 of 0xA5 are 0xA, printed as 0x0A and as 10 in a column three wide, since 255 has three
    // digits.
    EXPECT_EQ(chips_editor::register_export_text("small", {file_register(0x2, 0xA5, {{4, 4, "hi", ""}})}, 4, 8),
              "# Chips Editor export of chip small\n"
              "0x2  0xA5\n"
              "#  [07:04]  0x0A   10  // hi\n");
    // A document's widths of four billion bits: the digits of 64 bits at most, not a billion.
    EXPECT_EQ(chips_editor::register_export_text("huge", {file_register(0x12, 0x5, {{0, 4, "f", ""}})}, 4000000000,
                                                 4000000000),
              "# Chips Editor export of chip huge\n"
              "0x0000000000000012  0x0000000000000005\n"
              "#  [03:00]  0x0000000000000005           5  // f\n");
}

// A field that no document reader passes (made in code) prints its bits as they are, with no
// overflow of the top bit's number.
TEST(RegisterExport, AFieldAtTheEndOfTheNumbersPrintsItsBits) {
    // The top bit is 2147483647 + 2 - 1 = 2147483648, one more than a signed 32-bit number holds,
    // so a sum made in int would overflow. The check covers the bit range of the line and leaves
    // its value open.
    const std::string text = chips_editor::register_export_text(
        "edge", {file_register(0x3, 0x80000000, {{2147483647, 2, "top", ""}})}, 8, 32);
    EXPECT_NE(text.find("#  [2147483648:2147483647]  "), std::string::npos) << text;
}

// What one import left behind: the records in the order they were told, and the registers handed
// back. An empty result stands for a failed import.
struct import_run {
    std::vector<log_t> records;
    std::vector<Register> result;
};

// Runs the stream form of the parser, so no file is needed. The list passed in is both the set of
// known registers and their starting values; the parser hands back the list with the imported
// values put in.
import_run import_text(const std::string& text, std::vector<Register> regs, uint64_t data_size = 16) {
    import_run run;
    std::istringstream in(text);
    run.result = chips_editor::parse_register_file(in, std::move(regs), data_size,
                                                   [&](log_t r) { run.records.push_back(std::move(r)); });
    return run;
}

// One line imported alone into registers 0x10, 12, 256 and 12345678 (all 0): the register it
// sets, the echo, or the error.
struct import_case {
    // When error is set, the test looks at neither address, value nor echo. An address of 0
    // matches none of the four registers, so such a case demands that all of them stay 0.
    const char* line;
    uint32_t address;
    uint32_t value;
    const char* echo; // null: the line is skipped without a record
    const char* error = nullptr;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter, so a failing case
// shows its line of text.
void PrintTo(const import_case& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class RegisterImportLine : public testing::TestWithParam<import_case> {};

TEST_P(RegisterImportLine, Imports) {
    const auto& c = GetParam();
    const std::vector<Register> regs{file_register(0x10), file_register(12), file_register(256),
                                     file_register(12345678)};
    // The newline makes even the empty case one line of input, which the line count in the closing
    // record relies on.
    const auto run = import_text(std::string(c.line) + "\n", regs, 16);
    if (c.error) {
        EXPECT_TRUE(run.result.empty());
        ASSERT_FALSE(run.records.empty());
        // The last record is compared, not the whole list, because an echo can come before the
        // error: a value too large for the register is echoed first and refused after that.
        EXPECT_EQ(run.records.back(), (log_t{3, 0, std::string("Error line 0: ") + c.error + "\n"}));
        return;
    }
    std::vector<log_t> expected;
    if (c.echo)
        expected.push_back({1, 0, c.echo});
    // Echoes and errors number lines from 0, while the closing record carries how many lines were
    // read. One line therefore gives 0 in its echo and 1 here, also when the line was skipped.
    expected.push_back({1, 1, "\n>>> End of import\n"});
    EXPECT_EQ(run.records, expected);
    ASSERT_EQ(run.result.size(), regs.size());
    // All registers are checked, not just the one named, so a line that sets the wrong register
    // fails as well.
    for (const auto& r : run.result)
        EXPECT_EQ(r.value, r.address == c.address ? c.value : 0u) << "register " << r.address;
}

// In the R forms one word carries address and data: 0x0C1234 for R12 gives data 0x1234. The
// register is the number after the R, as R256 with 0xABCD12 still sets 256. A plain decimal
// address ends after eight digits, so 123456789 is address 12345678 and 9 becomes its value.
// 0x10000 is the first value that 16 bits cannot hold.
INSTANTIATE_TEST_SUITE_P(
    Forms, RegisterImportLine,
    testing::Values(import_case{"0x10 0x20 # c", 0x10, 0x20, "0x0010 0x00000020"},
                    import_case{"16\t32\r", 0x10, 32, "0x0010 0x00000020"},
                    import_case{"0X10 0xaBc", 0x10, 0xABC, "0x0010 0x00000ABC"},
                    import_case{"R12 (INIT) 0x0C1234", 12, 0x1234, "0x0C 0x1234"},
                    import_case{"r12 (reset)(Init) 0x0C1234", 12, 0x1234, "0x0C 0x1234"},
                    import_case{"R256 0x010012", 256, 0x12, "0x0100 0x12"},
                    import_case{"123456789 5", 12345678, 9, "0xBC614E 0x00000009"},
                    import_case{"0x99 0x1", 0, 0, "0x0099 0x00000001"}, // no such register: no effect
                    import_case{"", 0, 0, nullptr}, import_case{"# comment", 0, 0, nullptr},
                    import_case{"  # comment", 0, 0, nullptr}, import_case{"\t0x10 0x20", 0, 0, nullptr},
                    import_case{"\r", 0, 0, nullptr}, import_case{"\xC3\xA9 0x10 0x20", 0, 0, nullptr},
                    import_case{"   ", 0, 0, nullptr, "Parsing failed"},
                    // Only blanks may come before the "#" of a comment line; a tab is no blank.
                    import_case{"  \t# comment", 0, 0, nullptr, "Parsing failed"},
                    import_case{" \t0x10 0x20", 0x10, 0x20, "0x0010 0x00000020"},
                    // A 16-bit address keeps the word's low byte; bits 8-15 are not part of it.
                    import_case{"R256 0xABCD12", 256, 0x12, "0x0100 0x12"},
                    import_case{"R256 (reset) 0x00FF34", 256, 0x34, "0x0100 0x34"},
                    import_case{"0x10", 0, 0, nullptr, "Parsing failed"},
                    import_case{"R12 (INIT)", 0, 0, nullptr, "Parsing failed"},
                    import_case{"0x10 0x10000", 0, 0, nullptr, "Invalid data"}));

TEST(RegisterImport, ReservedBitsOfWritableRegistersKeepTheirDefault) {
    Register writable = file_register(1);
    writable.reserved_bits = 0xF0;
    writable.write_default = 0xA0;
    Register read_only = writable;
    read_only.address = 2;
    read_only.writable = false;
    const auto run = import_text("1 0x0F\n2 0x0F\n", {writable, read_only}, 8);
    ASSERT_EQ(run.result.size(), 2u);
    // The reserved upper half comes from the default and the rest from the file: (0x0F without
    // 0xF0) + (0xA0 within 0xF0) = 0xAF. The read-only register takes 0x0F whole, as its value is
    // a reading and not something to be written.
    EXPECT_EQ(run.result[0].value, 0xAFu);
    EXPECT_EQ(run.result[1].value, 0x0Fu);
}

TEST(RegisterImport, TheFirstBadLineEndsTheImport) {
    // Skipped lines count too: the blank line is 1 and the comment 2, so the bad line is 3. 0x100
    // needs nine bits and the register has eight. The good first line is echoed but its value is
    // lost with the rest, and the line after the error leaves no record.
    const auto run = import_text("0x10 1\r\n\r\n# c\r\n0x10 0x100\r\n0x10 2\r\n", {file_register(0x10)}, 8);
    EXPECT_TRUE(run.result.empty());
    EXPECT_EQ(run.records,
              (std::vector<log_t>{
                  {1, 0, "0x0010 0x00000001"}, {1, 3, "0x0010 0x00000100"}, {3, 3, "Error line 3: Invalid data\n"}}));
    // Thirty-two bits take every value.
    EXPECT_EQ(import_text("0x10 0xFFFFFFFF\n", {file_register(0x10)}, 32).result.at(0).value, 0xFFFFFFFFu);
}

TEST(RegisterImport, ExportImportsBack) {
    std::vector<Register> regs{file_register(0x12, 0x0C05, {{0, 4, "div", ""}, {8, 4, "band", ""}}),
                               file_register(0x13, 0x7), file_register(0xFF, 0xFFFF)};
    // The process number keeps test processes that run at the same time out of each other's
    // folder.
    const auto temp = std::filesystem::temp_directory_path() / ("register_files_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(temp);
    const auto path = keep_files::path_for("pll-registers.txt", temp);
    ASSERT_TRUE(chips_editor::export_registers(path, "pll", regs, 8, 16));

    // The import starts from zeros, so a value that comes back right can only have come from the
    // file.
    std::vector<Register> cleared = regs;
    for (auto& r : cleared)
        r.value = 0;
    std::vector<log_t> records;
    const auto back = chips_editor::parse_register_file(path, cleared, 16, [&](log_t r) { records.push_back(r); });
    ASSERT_EQ(back.size(), regs.size());
    for (size_t i = 0; i < regs.size(); ++i) {
        EXPECT_EQ(back[i], regs[i]);
        // The value is compared by itself so that the test does not depend on what the equality of
        // Register covers.
        EXPECT_EQ(back[i].value, regs[i].value) << i;
    }
    // Six lines were written: the heading, register 0x12 with its two field lines, 0x13 and 0xFF.
    // The heading and field lines begin with "#", which is what lets an export be read back as
    // comments and values.
    EXPECT_EQ(records.back(), (log_t{1, 6, "\n>>> End of import\n"}));
    std::filesystem::remove_all(temp);
}

TEST(RegisterImport, AnUnreadableFileIsAFailure) {
    const auto temp = std::filesystem::temp_directory_path();
    // A missing file and a folder get the same text, without a reason. The starting register holds
    // 5 and must not come back, since a caller tells failure by the empty list.
    for (const auto& path : {temp / "register_files_test_missing.txt", temp}) {
        std::vector<log_t> records;
        const auto back =
            chips_editor::parse_register_file(path, {file_register(1, 5)}, 16, [&](log_t r) { records.push_back(r); });
        EXPECT_TRUE(back.empty()) << path;
        ASSERT_EQ(records.size(), 1u) << path;
        EXPECT_EQ(records[0].kind, 3);
        EXPECT_EQ(records[0].text, "Could not read the register file " + path.string() + "\n");
    }
}

TEST(RegisterExport, AFileThatCannotBeWrittenIsAFailureAndLeavesNothing) {
    // The export does not make the folder it writes to; a caller has to create it first, as the
    // round trip above does.
    const auto dir = std::filesystem::temp_directory_path() / "register_files_test_no_such_folder";
    EXPECT_FALSE(chips_editor::export_registers(dir / "x.txt", "pll", {file_register(1)}, 8, 16));
    EXPECT_FALSE(std::filesystem::exists(dir));
}

} // namespace
} // namespace register_files_test
