// Register scripts parsed, checked and run against a chip on the emulated board's own registers
// (device "fpga", 8-bit addresses and data): the parse of each line form, the exact records of a
// run and of a check, and what reaches the board's registers.
#include "chips_editor/scripts/script_language.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/chips_editor/devices/emulated_registers.h"
#include "tests/chips_editor/scripts/fpga_devices.h"

// Found by argument lookup, in the namespace of log_t.
static std::ostream& operator<<(std::ostream& os, const log_t& r) {
    return os << "{" << r.kind << ", " << r.line << ", \"" << r.text << "\"}";
}

namespace script_language_test {
namespace {

using chips_editor::line_parse;
using chips_editor::script_line;
using namespace emulated_registers;

// command, device and numbers are compared only when outcome is parsed; for ignored and no_command
// lines they are placeholders.
struct parse_case {
    const char* text;
    line_parse outcome;
    const char* command;
    const char* device;
    std::vector<uint32_t> numbers;
};

void PrintTo(const parse_case& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ScriptParse : public testing::TestWithParam<parse_case> {};

TEST_P(ScriptParse, Line) {
    const auto& c = GetParam();
    script_line parsed;
    ASSERT_EQ(chips_editor::parse_script_line(c.text, parsed), c.outcome);
    if (c.outcome != line_parse::parsed)
        return;
    EXPECT_EQ(parsed.command, c.command);
    EXPECT_EQ(parsed.device, c.device);
    EXPECT_EQ(parsed.numbers, c.numbers);
}

// A number takes at most eight digits, and what is left starts the next one: 000000010 splits into
// 00000001 and 0, giving {1, 0}, and 0x123456789 into 0x12345678 and 9. The numbers end at the
// first text that is none, so 1 2 zz 3 gives {1, 2} and 0xZ 7 gives just the 0 before the x. In
// read x 0x10 the x is not taken as a device, which leaves the numbers empty as well. The lines
// that begin with a byte outside ASCII are ignored, while 1234 and !x count as lines without a
// command.
INSTANTIATE_TEST_SUITE_P(
    Forms, ScriptParse,
    testing::Values(parse_case{"", line_parse::ignored, "", "", {}},
                    parse_case{"   # c", line_parse::ignored, "", "", {}},
                    parse_case{"  \t# c", line_parse::ignored, "", "", {}}, // a comment in scripts
                    parse_case{" \r", line_parse::ignored, "", "", {}},
                    parse_case{"\xC3\xA9read fpga 1", line_parse::ignored, "", "", {}},
                    parse_case{"  \xC3\xA9", line_parse::ignored, "", "", {}},
                    parse_case{"\tread fpga 1", line_parse::parsed, "read", "fpga", {1}},
                    parse_case{"read fpga 0x10 # note 5", line_parse::parsed, "read", "fpga", {0x10}},
                    parse_case{"READ fpga 16\r", line_parse::parsed, "READ", "fpga", {16}},
                    parse_case{"read fpga 0X1f 0xAb", line_parse::parsed, "read", "fpga", {0x1F, 0xAB}},
                    parse_case{"read x 0x10", line_parse::parsed, "read", "", {}},
                    parse_case{"hello", line_parse::parsed, "hello", "", {}},
                    parse_case{"read fpga 000000010", line_parse::parsed, "read", "fpga", {1, 0}},
                    parse_case{"read fpga 0x123456789", line_parse::parsed, "read", "fpga", {0x12345678, 9}},
                    parse_case{"read fpga 0xZ 7", line_parse::parsed, "read", "fpga", {0}},
                    parse_case{"read fpga-0 5", line_parse::parsed, "read", "fpga-0", {5}},
                    parse_case{"read0x10", line_parse::parsed, "read", "", {0x10}},
                    parse_case{"delay 20", line_parse::parsed, "delay", "", {20}},
                    parse_case{"write fpga 1 2 zz 3", line_parse::parsed, "write", "fpga", {1, 2}},
                    parse_case{"1234", line_parse::no_command, "", "", {}},
                    parse_case{"!x", line_parse::no_command, "", "", {}}));

// Register 0x10 of the emulated board holds 0x12 before every run.
constexpr uint32_t preset_register = 0x10;
// 0x12 is 0001 0010 in binary. Bit 0 is clear, the four bits from bit 4 hold 1, and the value
// shifted right by one is 9; the get, set and wait lines below count on these.
constexpr uint32_t preset_value = 0x12;

struct script_rig {
    chips_editor::board_device_t board;
    chips_editor::device_map devices;
    std::vector<log_t> records;

    // The board comes first, since both devices are built on it. The preset goes straight to the
    // board and the log is cleared last, so register_log() starts with the script's own accesses.
    script_rig() {
        board = fpga_devices::emulated_board();
        devices["fpga"] = fpga_devices::eight_bit_fpga(board, "fpga");
        devices["fpga-0"] = fpga_devices::eight_bit_fpga(board, "fpga-0");
        qvx::write_register(board.handle, preset_register, preset_value);
        clear_log();
    }

    // Clears the records but not the register log, so a test that compares accesses after a second
    // run has to call clear_log() itself.
    bool run(const std::string& data, bool check_only = false) {
        records.clear();
        return chips_editor::execute_script(
            script_t{"t", data}, board, devices, [this](log_t r) { records.push_back(std::move(r)); }, check_only);
    }
    uint32_t reg(uint32_t address) const { return qvx::read_register(board.handle, address); }
};

// A record holds kind, line and text. Kind 1 marks progress and echoes, 4 the error that ends a
// run and 5 an error found by a check.
const log_t run_start{1, 0, "\n>>> Running t\n"};
const log_t run_end{1, 0, "\n>>> End of t\n"};

// One line run alone, as line 0: its record (echo or error) and the run's result.
struct run_case {
    const char* line;
    log_t record;
    bool ok;
};

void PrintTo(const run_case& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class ScriptRun : public testing::TestWithParam<run_case> {};

TEST_P(ScriptRun, OneLine) {
    const auto& c = GetParam();
    script_rig rig;
    EXPECT_EQ(rig.run(c.line), c.ok);
    std::vector<log_t> expected{run_start, c.record};
    // The end record is expected only after success: a line that is refused stops the run without
    // it.
    if (c.ok)
        expected.push_back(run_end);
    EXPECT_EQ(rig.records, expected);
}

log_t echo(const char* text) {
    return {1, 0, std::string("    0:  ") + text};
}
log_t error(const char* text) {
    return {4, 0, std::string("Error line 0:  ") + text};
}

// After the address, get takes the lowest bit and the width: 4 4 reads 0x12 >> 4 = 1 in one digit,
// and 1 12 reads 0x12 >> 1 = 9 in three. wait echoes the field it saw, not the value it wanted,
// then whether they matched; no match still counts as success. A width of 68 acts as 4, so get
// yields 0x12 & 0xF = 2. A width of 64 acts as 0, which reads as 0 and has no room for a 1, and
// 0xFFFFFFFF acts as 63.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptRun,
    testing::Values(run_case{"read fpga 0x10 # note", echo("READ   fpga          0x10 [0x12]"), true},
                    run_case{"READ fpga 16", echo("READ   fpga          0x10 [0x12]"), true},
                    run_case{"readall fpga 0x10", echo("READ   fpga          0x10 [0x12]"), true},
                    run_case{"\tread fpga 0x10", echo("READ   fpga          0x10 [0x12]"), true},
                    run_case{"read fpga-0 0x10", echo("READ   fpga-0        0x10 [0x12]"), true},
                    run_case{"read fpga 0xFF", echo("READ   fpga          0xFF [0x00]"), true},
                    run_case{"write fpga 0x11 0xFF", echo("WRITE  fpga          0x11 0xFF"), true},
                    run_case{"get fpga 0x10 4 4", echo("GET    fpga          0x10  4  4 [0x1]"), true},
                    run_case{"get fpga 0x10 1 12", echo("GET    fpga          0x10  1 12 [0x009]"), true},
                    run_case{"set fpga 0x10 4 4 0xA", echo("SET    fpga          0x10  4  4 0xA"), true},
                    run_case{"wait fpga 0x10 0 1 1 0", echo("WAIT   fpga          0x10  0  1 0x0 0ms [0]"), true},
                    run_case{"wait fpga 0x10 0 1 0 0", echo("WAIT   fpga          0x10  0  1 0x0 0ms [1]"), true},
                    run_case{"wait fpga 0x10 4 4 1 50", echo("WAIT   fpga          0x10  4  4 0x1 50ms [1]"), true},
                    run_case{"delay 1", echo("DELAY  1ms"), true}, run_case{"Exit now", echo("EXIT"), true},
                    run_case{"wr fpga 1 2", error("Command not found"), false},
                    run_case{"read x 0x10", error("Device not found"), false},
                    run_case{"hello", error("Device not found"), false},
                    run_case{"read0x10", error("Device not found"), false},
                    run_case{"1234", error("Parsing command failed"), false},
                    run_case{"!x", error("Parsing command failed"), false},
                    run_case{"read fpga 0x10 0x20", error("Invalid parameter count"), false},
                    run_case{"delay", error("Invalid parameter count"), false},
                    run_case{"read fpga 000000010", error("Invalid parameter count"), false},
                    run_case{"read fpga 0x100", error("Address too large"), false},
                    run_case{"write fpga 0x10 0x100", error("Data too large"), false},
                    run_case{"set fpga 0x10 4 4 0x10", error("Data too large"), false},
                    run_case{"wait fpga 0x10 4 4 0x10 5", error("Data too large"), false},
                    // Widths wrap modulo 64; the echo has at most the 16 digits of 64 bits.
                    run_case{"get fpga 0x10 0 64", echo("GET    fpga          0x10  0 64 [0x0000000000000000]"), true},
                    run_case{"get fpga 0x10 0 68", echo("GET    fpga          0x10  0 68 [0x0000000000000002]"), true},
                    run_case{"get fpga 0x10 4 0xFFFFFFFF",
                             echo("GET    fpga          0x10  4 4294967295 [0x0000000000000001]"), true},
                    run_case{"get fpga 0x10 0 40", echo("GET    fpga          0x10  0 40 [0x0000000012]"), true},
                    run_case{"set fpga 0x10 0 64 1", error("Data too large"), false},
                    run_case{"set fpga 0x10 0 65 1", echo("SET    fpga          0x10  0 65 0x0000000000000001"), true},
                    run_case{"wait fpga 0x10 0 64 0 5",
                             echo("WAIT   fpga          0x10  0 64 0x0000000000000000 5ms [1]"), true}));

TEST(ScriptRunEffects, ReadsAndWritesReachTheBoard) {
    script_rig rig;
    // set reads the register, replaces the field and writes the whole back: 0x12 keeps its low
    // four bits and takes 0xA above them, giving 0xA2.
    EXPECT_TRUE(rig.run("set fpga 0x10 4 4 0xA"));
    EXPECT_EQ(register_log(), (std::vector<reg_access>{R(0x10, 0x12), W(0x10, 0xA2)}));
    EXPECT_EQ(rig.reg(0x10), 0xA2u);

    clear_log();
    EXPECT_TRUE(rig.run("set fpga 0x10 1 65 0")); // a width of 65 is one bit
    // Bit 1 is cleared and its neighbours stay, so 0xA2 becomes 0xA0.
    EXPECT_EQ(register_log(), (std::vector<reg_access>{R(0x10, 0xA2), W(0x10, 0xA0)}));

    clear_log();
    EXPECT_TRUE(rig.run("write fpga 0x11 0x5A\nread fpga 0x11"));
    EXPECT_EQ(register_log(), (std::vector<reg_access>{W(0x11, 0x5A), R(0x11, 0x5A)}));

    clear_log();
    EXPECT_TRUE(rig.run("wait fpga 0x10 0 1 1 0"));
    EXPECT_TRUE(register_log().empty()) << "a wait with no time left reads nothing";
}

TEST(ScriptRunEffects, EmptyAndCommentOnlyScripts) {
    script_rig rig;
    for (const char* data : {"", "\n\n", "# a\n   # b\n\t\n"}) {
        EXPECT_TRUE(rig.run(data)) << data;
        EXPECT_EQ(rig.records, (std::vector<log_t>{run_start, run_end})) << data;
    }
    EXPECT_TRUE(register_log().empty());
}

TEST(ScriptRunEffects, EchoLinesCarryTheirLineNumbers) {
    script_rig rig;
    EXPECT_TRUE(rig.run("# set up\n\nread fpga 0x10\r\nexit\nbogus line"));
    EXPECT_EQ(rig.records,
              (std::vector<log_t>{
                  run_start, {1, 2, "    2:  READ   fpga          0x10 [0x12]"}, {1, 3, "    3:  EXIT"}, run_end}));
}

constexpr const char* three_good_lines_then_bad = "write fpga 0x20 1\n"
                                                  "write fpga 0x21 2\n"
                                                  "wr fpga 1 2\n"
                                                  "read fpga 0x100\n"
                                                  "write fpga 0x22 3\n"
                                                  "exit\n"
                                                  "hello\n";

TEST(ScriptRunEffects, RunStopsAtTheFirstError) {
    script_rig rig;
    EXPECT_FALSE(rig.run(three_good_lines_then_bad));
    EXPECT_EQ(rig.records, (std::vector<log_t>{run_start,
                                               {1, 0, "    0:  WRITE  fpga          0x20 0x01"},
                                               {1, 1, "    1:  WRITE  fpga          0x21 0x02"},
                                               {4, 2, "Error line 2:  Command not found"}}));
    EXPECT_EQ(register_log(), (std::vector<reg_access>{W(0x20, 1), W(0x21, 2)}));
}

TEST(ScriptRunEffects, CheckRecordsEveryFailingLineAndTouchesNoRegister) {
    script_rig rig;
    EXPECT_FALSE(rig.run(three_good_lines_then_bad, true));
    EXPECT_EQ(rig.records, (std::vector<log_t>{run_start,
                                               {5, 2, "Error line 2:  Command not found"},
                                               {5, 3, "Error line 3:  Address too large"},
                                               {1, 5, "    5:  EXIT"},
                                               run_end}));
    EXPECT_TRUE(register_log().empty());

    // Run for real, this would wait up to 1000 ms and then pause for 100 seconds.
    EXPECT_TRUE(rig.run("read fpga 1\nwait fpga 0x10 0 1 1 1000\ndelay 100000\nset fpga 1 0 8 0xFF", true));
    EXPECT_EQ(rig.records, (std::vector<log_t>{run_start, run_end})) << "a check runs no wait and no delay";
    EXPECT_TRUE(register_log().empty());
}

TEST(ScriptRunEffects, WaitPausesBetweenPolls) {
    script_rig rig;
    const auto start = std::chrono::steady_clock::now();
    // Bit 0 of 0x12 stays clear, so the wait for a 1 uses its whole 20 ms and ends with [0].
    EXPECT_TRUE(rig.run("wait fpga 0x10 0 1 1 20"));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(rig.records.at(1).text, "    0:  WAIT   fpga          0x10  0  1 0x0 20ms [0]");
    EXPECT_GE(took, std::chrono::milliseconds(20));
    const auto polls = register_log().size();
    // At most one read per 50 µs of the 20 ms; the bus itself answers far faster.
    EXPECT_GE(polls, 2u);
    // 20000 / 50 + 1 allows 401 reads. Polling without a pause would go far beyond that, while the
    // lower bound of 2 shows that the wait reads more than once.
    EXPECT_LE(polls, 20000u / 50u + 1u);
}

TEST(ScriptRunEffects, WaitSeesAFieldThatChangesMeanwhile) {
    script_rig rig;
    // 0x80 sets bit 7, the bit the wait looks at. It arrives after about 5 ms, far inside the
    // limit of 2000 ms, so the wait has to read the register again instead of settling for its
    // first value.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        qvx::write_register(rig.board.handle, 0x30, 0x80);
    });
    EXPECT_TRUE(rig.run("wait fpga 0x30 7 1 1 2000"));
    setter.join();
    EXPECT_EQ(rig.records.at(1).text, "    0:  WAIT   fpga          0x30  7  1 0x1 2000ms [1]");
}

TEST(ScriptRunEffects, ADeviceFailureEndsTheRunWithAnErrorRecord) {
    script_rig rig;
    qvx::write_register(rig.board.handle, 0x21, 0);
    emulated_boards::set_fault("KorvelReadRegister", 5);
    bool ok = true;
    EXPECT_NO_THROW(ok = rig.run("write fpga 0x20 1\nread fpga 0x10\nwrite fpga 0x21 2"));
    // The fault is taken back before the first assertion that could leave the test, so it cannot
    // reach later tests, and rig.reg below can read again.
    emulated_boards::set_fault("KorvelReadRegister", 0);
    EXPECT_FALSE(ok);
    ASSERT_EQ(rig.records.size(), 4u);
    EXPECT_EQ(rig.records[1].text, "    0:  WRITE  fpga          0x20 0x01");
    EXPECT_EQ(rig.records[2].kind, 4);
    EXPECT_EQ(rig.records[2].line, 1);
    EXPECT_EQ(rig.records[2].text.rfind("Error line 1:  Could not read register: ", 0), 0u) << rig.records[2].text;
    // Unlike a line the language refuses, a failure of the device still closes with the end
    // record.
    EXPECT_EQ(rig.records[3], run_end);
    EXPECT_EQ(rig.reg(0x21), 0u) << "nothing runs after the failing line";
}

// A device document's address width of four billion bits writes addresses in the 16 digits of 64
// bits, not padded to a billion digits.
TEST(ScriptRunEffects, AHugeAddressWidthIsWrittenInSixteenDigits) {
    script_rig rig;
    chip_device_config config;
    config.name = "wide";
    config.bus = qvx_generic_bus{};
    config.access.addr_size = 4000000000;
    config.access.data_size = 8;
    rig.devices["wide"] = std::make_shared<chip_device>(config, rig.board);
    EXPECT_TRUE(rig.run("read wide 0x10"));
    // The address gets 16 digits but the data keeps its two, as its width is still 8 bits.
    EXPECT_EQ(rig.records.at(1).text, "    0:  READ   wide          0x0000000000000010 [0x12]");
}

// A stop request from another thread cuts a delay of 49 days short: the run ends with the
// interrupted run's record and false, and the lines after it are not carried out.
TEST(ScriptRunEffects, AStopRequestCutsADelayOrAWaitShort) {
    // 0xFFFFFFFF ms is about 49.7 days. The wait would last as long, because bit 0 of the preset
    // 0x12 is clear and nothing sets it.
    for (const char* line : {"delay 0xFFFFFFFF", "wait fpga 0x10 0 1 1 0xFFFFFFFF"}) {
        SCOPED_TRACE(line);
        script_rig rig;
        qvx::write_register(rig.board.handle, 0x21, 0);
        // The records are kept here behind a mutex rather than in the rig, since the run adds to
        // them on its own thread while this one looks at their count. stop, records and mutex are
        // declared before the thread that refers to them, so they outlive it.
        chips_editor::script_stop stop;
        std::vector<log_t> records;
        std::mutex mutex;
        bool ok = true;
        std::thread run([&] {
            ok = chips_editor::execute_script(
                script_t{"t", std::string("write fpga 0x20 1\n") + line + "\nwrite fpga 0x21 2\n"}, rig.board,
                rig.devices,
                [&](log_t r) {
                    std::lock_guard lock(mutex);
                    records.push_back(std::move(r));
                },
                false, &stop);
        });
        // The request comes once the run has reached its delay or wait.
        const auto started = [&] {
            std::lock_guard lock(mutex);
            return records.size() >= 2;
        };
        // Polls at most 10000 times, 1 ms apart, so the loop ends after roughly ten seconds even
        // when the run makes no progress.
        for (int i = 0; i < 10000 && !started(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(started());
        stop.request();
        // After the join the run's thread is gone, so ok and records can be read without the lock.
        run.join();
        EXPECT_FALSE(ok);
        EXPECT_EQ(records,
                  (std::vector<log_t>{
                      run_start, {1, 0, "    0:  WRITE  fpga          0x20 0x01"}, {1, 0, "\n>>> Interrupted t\n"}}));
        EXPECT_EQ(rig.reg(0x21), 0u) << "nothing runs after the interrupted line";
    }
}

// A run whose stop was requested before it began touches no chip; a check ignores the request.
TEST(ScriptRunEffects, ARunStoppedBeforeItBeginsTouchesNothing) {
    script_rig rig;
    chips_editor::script_stop stop;
    // The request is never withdrawn, so the same stop object serves both calls below and the
    // check passes with it still set.
    stop.request();
    std::vector<log_t> records;
    const auto log = [&](log_t r) { records.push_back(std::move(r)); };
    EXPECT_FALSE(
        chips_editor::execute_script(script_t{"t", "write fpga 0x20 1\n"}, rig.board, rig.devices, log, false, &stop));
    EXPECT_EQ(records, (std::vector<log_t>{run_start, {1, 0, "\n>>> Interrupted t\n"}}));
    EXPECT_TRUE(register_log().empty());
    records.clear();
    EXPECT_TRUE(
        chips_editor::execute_script(script_t{"t", "write fpga 0x20 1\n"}, rig.board, rig.devices, log, true, &stop));
    EXPECT_EQ(records, (std::vector<log_t>{run_start, run_end}));
}

} // namespace
} // namespace script_language_test
