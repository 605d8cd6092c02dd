// Chips behind the board's own registers, against the emulated board's peripherals: the exact
// register sequences of each access method, read from the emulator's register log.
#include "chips_editor/devices/generic_device.h"
#include "chips_editor/devices/poll_clock.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "tests/chips_editor/devices/emulated_registers.h"

using namespace emulated_registers;

namespace {

qvx_device_generic generic_device(qvx::board_handle_t board, device_type_t type, int32_t device_id = 0,
                                  access_mode_t mode = access_mode_t::std) {
    qvx_generic_bus bus;
    bus.device_type = type;
    bus.device_id = device_id;
    chips_editor::board_device_t entry;
    entry.handle = board;
    return qvx_device_generic(entry, bus, mode);
}

qvx_device_generic hard_spi_device(qvx::board_handle_t board, bit_range address, bit_range data, access_mode_t mode,
                                   int32_t device_id = 0) {
    qvx_generic_bus bus;
    bus.device_type = device_type_t::hard_spi;
    bus.device_id = device_id;
    bus.spi_ctrl = 60;
    bus.spi_xfer = 61;
    bus.address_range = address;
    bus.data_range = data;
    chips_editor::board_device_t entry;
    entry.handle = board;
    return qvx_device_generic(entry, bus, mode);
}

// Emulated time for the devices' waits: every pause moves the clock on by `step`, however long a
// pause was asked for, as a host that oversleeps each pause would. In place for its own life.
struct stepping_clock final : chips_editor::poll_clock {
    explicit stepping_clock(std::chrono::microseconds s) : step(s), before(chips_editor::use_poll_clock(this)) {}
    ~stepping_clock() override { chips_editor::use_poll_clock(before); }
    std::chrono::steady_clock::time_point now() override { return time; }
    void pause(std::chrono::microseconds) override {
        time += step;
        ++pauses;
    }
    std::chrono::steady_clock::time_point time{};
    std::chrono::microseconds step;
    int pauses = 0;
    chips_editor::poll_clock* before;
};

size_t reads_of(const std::vector<reg_access>& log, uint32_t reg) {
    return size_t(std::count_if(log.begin(), log.end(), [&](const reg_access& a) { return !a.write && a.reg == reg; }));
}

std::vector<reg_access> writes_only(const std::vector<reg_access>& log) {
    std::vector<reg_access> out;
    for (const auto& a : log)
        if (a.write)
            out.push_back(a);
    return out;
}

} // namespace

TEST(GenericDevice, FpgaIsThePlainRegister) {
    const auto board = emulated_registers::board();
    auto fpga = generic_device(board, device_type_t::fpga);
    clear_log();
    fpga.write(7, 0xCAFE0001);
    EXPECT_EQ(fpga.read(7), 0xCAFE0001u);
    EXPECT_EQ(register_log(), (std::vector<reg_access>{W(7, 0xCAFE0001), R(7, 0xCAFE0001)}));
}

TEST(GenericDevice, CpldCommandWords) {
    const auto board = emulated_registers::board();
    attach("cpld", "");
    auto cpld = generic_device(board, device_type_t::cpld);
    clear_log();
    cpld.write(5, 0xAB1234); // only the low 16 bits go out
    EXPECT_EQ(register_log(), (std::vector<reg_access>{W(32, 0xA5123400), R(32, 0xA5121234)}));
    EXPECT_EQ(value("cpld", "reg:5"), 0x1234u);
    set_value("cpld", "reg:6", 0xBEEF);
    clear_log();
    EXPECT_EQ(cpld.read(6), 0xBEEFu);
    EXPECT_EQ(register_log(), (std::vector<reg_access>{W(32, 0xB6000000), R(32, 0xB600BEEF)}));
}

TEST(GenericDevice, CpldRegisterSixteenUpTurnsAWriteIntoARead) {
    // The register's low byte is ORed into the command byte: 0xA0 | 0x10 is 0xB0, a read of
    // CPLD register 0, and the write data is lost.
    const auto board = emulated_registers::board();
    attach("cpld", "");
    auto cpld = generic_device(board, device_type_t::cpld);
    set_value("cpld", "reg:0", 0x0042);
    clear_log();
    cpld.write(0x10, 0x5555);
    EXPECT_EQ(register_log().at(0), W(32, 0xB0555500));
    EXPECT_EQ(value("cpld", "reg:0"), 0x0042u);
}

TEST(GenericDevice, CpldThatNeverEchoesReadsAllOnesAfterTheDeadline) {
    const auto board = emulated_registers::board();
    attach("cpld", "echo=0");
    auto cpld = generic_device(board, device_type_t::cpld);
    auto monitor = generic_device(board, device_type_t::power_monitor_hard_spi, 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cpld.read(5), 0xFFFFu);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_EQ(monitor.read(5), 0xFFu);
    cpld.write(5, 1); // ends without an error
}

// A command word without answer ends after its 20 ms, however long each pause between polls
// lasts: exact pauses, pauses three times too long, and a host that oversleeps each by 7 ms.
TEST(GenericDevice, ACommandWithoutAnswerEndsAfterItsTimeOutNotLater) {
    using namespace std::chrono_literals;
    const auto board = emulated_registers::board();
    attach("cpld", "echo=0");
    auto cpld = generic_device(board, device_type_t::cpld);
    for (const auto step : {50us, 150us, 7000us}) {
        SCOPED_TRACE(step.count());
        stepping_clock clock(step);
        clear_log();
        EXPECT_EQ(cpld.read(5), 0xFFFFu);
        EXPECT_GE(clock.time.time_since_epoch(), 20ms) << "gave up early";
        EXPECT_LT(clock.time.time_since_epoch(), 20ms + step) << "waited past the time-out";
        // One poll at once, one after each pause, the last once the time is over.
        EXPECT_EQ(reads_of(register_log(), 32), size_t(clock.pauses) + 1);
    }
    // The same for the hard-SPI engine's busy bit: a read that finds it busy gives up after 10 ms.
    attach("hard_spi", "spi_ctrl=60 spi_xfer=61 busy=forever addr=8:8 data=0:12");
    auto spi = hard_spi_device(board, {8, 8}, {0, 12}, access_mode_t::raw);
    stepping_clock clock(150us);
    EXPECT_EQ(spi.read(3), 0xFFFu);
    EXPECT_GE(clock.time.time_since_epoch(), 10ms);
    EXPECT_LT(clock.time.time_since_epoch(), 10ms + 150us) << "a busy engine read gives up after one wait";
}

TEST(GenericDevice, HardSpiPowerMonitorKeepsTheAddressLowByte) {
    const auto board = emulated_registers::board();
    attach("cpld", "");
    auto monitor = generic_device(board, device_type_t::power_monitor_hard_spi, 3);
    clear_log();
    monitor.write(0x103, 0x1FF);
    EXPECT_EQ(register_log().at(0), W(32, 0xA300FF00));
    EXPECT_EQ(monitor.read(0x103), 0xFFu);
}

TEST(GenericDevice, IndirectPairs) {
    const auto board = emulated_registers::board();
    attach("indirect", "");
    struct row {
        device_type_t type;
        uint32_t address_reg, data_reg;
        const char* key;
    };
    for (const row& r : {row{device_type_t::mpt, 18, 17, "mpt:5"}, row{device_type_t::dsp, 54, 55, "dsp:5"}}) {
        auto device = generic_device(board, r.type);
        clear_log();
        device.write(0x80000005, 0x1234);
        EXPECT_EQ(register_log(), (std::vector<reg_access>{W(r.address_reg, 5), W(r.data_reg, 0x1234),
                                                           W(r.address_reg, 0x80000005), W(r.address_reg, 5)}))
            << r.key;
        EXPECT_EQ(value("indirect", r.key), 0x1234u);
        set_value("indirect", r.key, 0x777);
        clear_log();
        EXPECT_EQ(device.read(5), 0x777u) << r.key;
        EXPECT_EQ(register_log(), (std::vector<reg_access>{W(r.address_reg, 5), R(r.data_reg, 0x777)})) << r.key;
    }
}

TEST(GenericDevice, I2cWriteSequenceWithTheDefaultDivider) {
    const auto board = emulated_registers::board();
    attach("i2c", "");
    auto monitor = generic_device(board, device_type_t::power_monitor_hard_i2c, 3); // clock_divider 0
    clear_log();
    monitor.write(0x21, 0x17E);
    EXPECT_EQ(register_log(),
              (std::vector<reg_access>{// enable: divider 2 into 70, id - 1 = 2 into 37 bits 1-3, 31 in one run
                                       R(70, 0), W(70, 2), R(37, 0), W(37, 0x4), R(31, 0), W(31, 0x03020000),
                                       R(31, 0x03020000), W(31, 0x02020000), R(37, 0x4), W(37, 0x804), R(32, 0),
                                       // transfer: address and data in one run, start, done, stop
                                       R(31, 0x02020000), W(31, 0x0202217E), R(31, 0x0202217E), W(31, 0x4202217E),
                                       R(32, 0x80000000), R(31, 0x4202217E), W(31, 0x0202217E),
                                       // disable: three runs
                                       R(37, 0x804), W(37, 0x4), R(31, 0x0202217E), W(31, 0x0002217E), R(37, 0x4),
                                       W(37, 0)}));
    EXPECT_EQ(value("i2c", "dev:3:0x21"), 0x7Eu);
    set_value("i2c", "dev:3:0x22", 0x99);
    EXPECT_EQ(monitor.read(0x22), 0x99u);
}

TEST(GenericDevice, I2cDividerFromTheDocument) {
    const auto board = emulated_registers::board();
    attach("i2c", "");
    qvx_generic_bus bus;
    bus.device_type = device_type_t::power_monitor_hard_i2c;
    bus.device_id = 1;
    bus.clock_divider = 9;
    chips_editor::board_device_t entry;
    entry.handle = board;
    qvx_device_generic monitor(entry, bus, access_mode_t::std);
    clear_log();
    monitor.write(1, 1);
    const auto writes = writes_only(register_log());
    EXPECT_EQ(writes.at(0), W(70, 9));
    EXPECT_EQ(writes.at(1), W(37, 0));
    EXPECT_EQ(writes.at(2), W(31, 0x03090000));
}

TEST(GenericDevice, HardSpiAddressWordAndReadBack) {
    const auto board = emulated_registers::board();
    // Never busy: the sequence is exact whatever the load of the machine.
    attach("hard_spi", "spi_ctrl=60 spi_xfer=61 addr=16:8 data=0:8");
    // Only the low nibble of the device id reaches the engine.
    auto spi = hard_spi_device(board, {8, 8}, {0, 8}, access_mode_t::std, 0x12);
    clear_log();
    spi.write(0x112, 0x1AB);
    EXPECT_EQ(register_log(), (std::vector<reg_access>{R(60, 0), W(61, 0x1200AB), W(60, 0x20002)}));
    EXPECT_EQ(value("hard_spi", "reg:0x12"), 0xABu);
    set_value("hard_spi", "reg:0x12", 0x5C);
    clear_log();
    EXPECT_EQ(spi.read(0x12), 0x5Cu);
    EXPECT_EQ(register_log(),
              (std::vector<reg_access>{R(60, 0x20002), W(61, 0x120000), W(60, 2), R(60, 2), R(61, 0x12005C)}));
}

TEST(GenericDevice, HardSpiBusyForEverReadsAllOnesAndIgnoresWrites) {
    const auto board = emulated_registers::board();
    attach("hard_spi", "spi_ctrl=60 spi_xfer=61 busy=forever addr=8:8 data=0:12");
    auto spi = hard_spi_device(board, {8, 8}, {0, 12}, access_mode_t::raw);
    clear_log();
    EXPECT_EQ(spi.read(3), 0xFFFu);
    spi.write(3, 1);
    EXPECT_TRUE(writes_only(register_log()).empty());
}

TEST(GenericDevice, RefusedWhenBuilt) {
    const auto board = emulated_registers::board();
    for (int32_t id : {0, 6, -1})
        EXPECT_THROW(generic_device(board, device_type_t::power_monitor_soft_spi, id), std::runtime_error) << id;
    qvx_generic_bus bus;
    bus.device_type = device_type_t::hard_spi;
    chips_editor::board_device_t entry;
    for (bit_range bad : {bit_range{0, 33}, bit_range{64, 8}}) {
        bus.address_range = bad;
        EXPECT_THROW(qvx_device_generic(entry, bus, access_mode_t::std), std::runtime_error);
        bus.address_range = {};
        bus.data_range = bad;
        EXPECT_THROW(qvx_device_generic(entry, bus, access_mode_t::std), std::runtime_error);
        bus.data_range = {};
    }
    // An offset of 32 and more is shifted in 64 bits: the address leaves the 32-bit word.
    bus.address_range = {40, 8};
    bus.data_range = {0, 32};
    EXPECT_NO_THROW(qvx_device_generic(entry, bus, access_mode_t::std));
}

TEST(GenericDevice, SoftSpiBankBitByDeviceId) {
    const auto board = emulated_registers::board();
    attach("cpld", "");
    for (int32_t id = 1; id <= 5; ++id) {
        auto monitor = generic_device(board, device_type_t::power_monitor_soft_spi, id);
        set_value("cpld", "reg:0", id == 5 ? 0x0001 : 0x2001); // the other bank, and a bit to keep
        clear_log();
        monitor.write(0x31, 0x140 + id);
        EXPECT_EQ(value("cpld", "monitor:" + std::to_string(id) + ":0x31"), uint64_t(0x40 + id)) << id;
        EXPECT_EQ(value("cpld", "reg:0"), id == 5 ? 0x2001u : 0x0001u) << id;
        // The bank run: a command read of CPLD register 0, then its write.
        const auto writes = writes_only(register_log());
        EXPECT_EQ(writes.at(0), W(32, 0xB0000000)) << id;
        EXPECT_EQ(writes.at(1), W(32, id == 5 ? 0xA0200100 : 0xA0000100)) << id;
        EXPECT_EQ(monitor.read(0x31), uint32_t(0x40 + id)) << id;
    }
}

TEST(GenericDevice, WriteFieldsRunsOfAdjacentEntries) {
    const auto board = emulated_registers::board();
    auto device = generic_device(board, device_type_t::fpga);
    qvx::write_register(board, 37, 0xF0);
    clear_log();
    device.write_fields({{{0, 37, 0, 4}, 0x5}, {{0, 31, 8, 8}, 0x1AB}, {{0, 37, 8, 1}, 1}});
    EXPECT_EQ(register_log(),
              (std::vector<reg_access>{R(37, 0xF0), W(37, 0xF5), R(31, 0), W(31, 0xAB00), R(37, 0xF5), W(37, 0x1F5)}));
    clear_log();
    device.write_fields({});
    EXPECT_TRUE(register_log().empty());
    // A run is written even when nothing changed; widths of 32 and more take the whole register.
    device.write_fields({{{0, 37, 0, 40}, -1}});
    EXPECT_EQ(register_log(), (std::vector<reg_access>{R(37, 0x1F5), W(37, 0xFFFFFFFF)}));
    EXPECT_EQ(device.read_field({0, 37, 4, 32}), 0x0FFFFFFFu);
}

TEST(GenericDevice, UnknownKindReadsAllOnesWithoutAccess) {
    const auto board = emulated_registers::board();
    auto device = generic_device(board, device_type_t::fpga);
    clear_log();
    EXPECT_EQ(device.bus_read(9, 1), 0xFFFFFFFFu);
    device.bus_write(-1, 1, 1);
    EXPECT_TRUE(register_log().empty());
}

TEST(GenericDevice, SequencesOfTwoThreadsNeverInterleave) {
    // Two I2C monitors of one board, written from two threads: each enable-transfer-disable
    // holds the board's lock, so every write lands in its own device.
    const auto board = emulated_registers::board();
    attach("i2c", "");
    auto first = generic_device(board, device_type_t::power_monitor_hard_i2c, 1);
    auto second = generic_device(board, device_type_t::power_monitor_hard_i2c, 2);
    auto run = [](qvx_device_generic& device, uint32_t base) {
        for (uint32_t a = 0; a < 100; ++a)
            device.write(a, base + a);
    };
    std::thread a([&] { run(first, 0); });
    std::thread b([&] { run(second, 100); });
    a.join();
    b.join();
    for (uint32_t r = 0; r < 100; ++r) {
        EXPECT_EQ(value("i2c", "dev:1:" + std::to_string(r)), r);
        EXPECT_EQ(value("i2c", "dev:2:" + std::to_string(r)), 100 + r);
    }
}

TEST(GenericDevice, HardSpiWaitsOutABusyEngine) {
    // Emulated time: the engine's three busy polls fit in its 10 ms however the host schedules.
    stepping_clock clock(std::chrono::microseconds(50));
    const auto board = emulated_registers::board();
    attach("hard_spi", "spi_ctrl=60 spi_xfer=61 busy=3 addr=0:8 data=8:16");
    auto spi = hard_spi_device(board, {0, 8}, {8, 16}, access_mode_t::raw);
    set_value("hard_spi", "reg:7", 0xABCD);
    clear_log();
    EXPECT_EQ(spi.read(7), 0xABCDu);
    // After the start, three polls see the busy bit before the fourth sees it clear.
    size_t busy_polls = 0;
    for (const auto& a : register_log())
        if (!a.write && a.reg == 60 && (a.value & 0x80000000u))
            ++busy_polls;
    EXPECT_EQ(busy_polls, 3u);
}
