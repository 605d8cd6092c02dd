// The bit-banged SPI master, against the emulated board's chip on SPI pins (and, where a test
// needs a register to fail or answer a chosen sequence, against a register file of the test's own).
#include "chips_editor/devices/spi_bitbang.h"
#include "chips_editor/devices/spi_device.h"

#include <limits>
#include <map>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/chips_editor/devices/emulated_registers.h"

using namespace emulated_registers;

namespace {

// Pins in registers of their own: chip select 20 bit 0 (active low), clock 21 bit 0, data out
// 22 bit 0, data in 23 bit 0, direction 24 bit 0.
spi_signal pin(int32_t reg, int32_t bit = 0, bool low = false) {
    // With nullopt the signal is not forced and follows the level asked for; a test that needs a
    // forced one sets force afterwards.
    return spi_signal{reg, bit, low, std::nullopt};
}

// The index is also the parameter of BitbangRoundTrip: 0 is full duplex, 1 half duplex, and
// everything else the bus without data in. The chip select is active low in all three, so 0 in
// register 20 selects the chip.
bitbang_bus_t layout_of(int which) {
    const std::vector<spi_signal> cs{pin(20, 0, true)};
    switch (which) {
    case 0: return spi_bitbang_bus_full_duplex{cs, pin(21), pin(22), pin(23)};
    case 1: return spi_bitbang_bus_half_duplex{cs, pin(21), pin(22), pin(23), pin(24)};
    default: return spi_bitbang_bus_mosi_only{cs, pin(21), pin(22)};
    }
}

// The fields have to agree with bitbang_example_layout, because the chip decodes what the master
// encodes: one operation bit, 7 address bits and 8 data bits, which makes frames of 16 bits.
const char* slave_config = "cs=20:0:low clk=21:0 mosi=22:0 miso=23:0 op=7:1 addr=0:7 data=0:8 read=1 write=0";

std_commands bitbang_example_layout() {
    std_commands c;
    c.read = 1;
    c.operation = {7, 1};
    c.address = {0, 7};
    c.data = {0, 8};
    return c;
}

// The settings of a master that need none in particular: a clock of 1 MHz.
spi_settings bitbang_spi() {
    spi_settings spi;
    spi.frequency = 1e6;
    return spi;
}

// Both callbacks go through the board's ordinary register calls, so each access of the master
// reaches the attached chip and shows up in register_log.
spi_device_bitbang board_master(qvx::board_handle_t board, bitbang_bus_t bus, spi_settings spi = bitbang_spi()) {
    return spi_device_bitbang([board](int32_t reg, uint32_t v) { qvx::write_register(board, uint32_t(reg), v); },
                              [board](int32_t reg) { return qvx::read_register(board, uint32_t(reg)); }, std::move(bus),
                              spi);
}

// The bit of register `reg` after each write to it, in order.
std::vector<uint32_t> writes_of(const std::vector<reg_access>& log, uint32_t reg, uint32_t bit = 0) {
    // A write that leaves the bit as it was still adds an entry, so the list counts writes and not
    // edges.
    std::vector<uint32_t> levels;
    for (const auto& a : log)
        if (a.write && a.reg == reg)
            levels.push_back((a.value >> bit) & 1);
    return levels;
}

// A register file of the test's own, logging like the emulator.
struct test_registers {
    std::map<int32_t, uint32_t> regs;
    std::vector<reg_access> entries;
    std::function<void(int32_t, uint32_t)> on_write;
    std::function<uint32_t(int32_t)> on_read;

    // The callbacks capture this, so the object must stay in place and outlive the masters it
    // gives out.
    spi_device_bitbang master(bitbang_bus_t bus, spi_settings spi = bitbang_spi()) {
        return spi_device_bitbang(
            [this](int32_t reg, uint32_t v) {
                // The hook runs before the value is stored and logged: when it throws, the
                // register keeps its old value and the log has no entry, like a write that never
                // arrived.
                if (on_write)
                    on_write(reg, v);
                regs[reg] = v;
                entries.push_back(W(uint32_t(reg), v));
            },
            [this](int32_t reg) {
                // A set on_read replaces the stored value altogether. Without it, a register never
                // written reads as 0, since the map creates the entry.
                const uint32_t v = on_read ? on_read(reg) : regs[reg];
                entries.push_back(R(uint32_t(reg), v));
                return v;
            },
            std::move(bus), spi);
    }
};

} // namespace

class BitbangRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(BitbangRoundTrip, WriteThenReadOfAChipRegister) {
    const auto board = emulated_registers::board();
    attach("spi_slave", slave_config);
    spi_device<uint8_t, spi_device_bitbang> chip(board_master(board, layout_of(GetParam())), bitbang_example_layout());
    chip.write(0x12, 0x3C);
    EXPECT_EQ(value("spi_slave", "reg:18"), 0x3Cu);
    // The frame is 0 for write, 0010010 for address 0x12 and 00111100 for 0x3C, highest bit first.
    // The key reg:18 above is the same address in decimal.
    EXPECT_EQ(text("spi_slave", "frames"), "0001001000111100");
    clear_log();
    const uint8_t read = chip.read(0x12);
    if (GetParam() == 2) {
        EXPECT_EQ(read, 0); // nothing comes back on a bus without data in
        for (const auto& a : register_log())
            EXPECT_NE(a.reg, 23u) << a;
    } else {
        EXPECT_EQ(read, 0x3C);
    }
    // Register 5 was not written over the bus, so 0xA7 can only come from the chip and not from an
    // echo of earlier data.
    set_value("spi_slave", "reg:5", 0xA7);
    if (GetParam() != 2) {
        EXPECT_EQ(chip.read(5), 0xA7);
    }
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Layouts, BitbangRoundTrip, ::testing::Values(0, 1, 2), [](const auto& info) {
    return std::string(info.param == 0 ? "FullDuplex" : info.param == 1 ? "HalfDuplex" : "MosiOnly");
});

TEST(Bitbang, FrameSelectsOnceAndSetsDataBeforeEachEdge) {
    const auto board = emulated_registers::board();
    attach("spi_slave", slave_config);
    auto master = board_master(board, layout_of(0));
    qvx::write_register(board, 20, 1); // released (active low)
    clear_log();
    const bit_vector in = master.transfer({1, 0, 1}, 0);
    EXPECT_EQ(in.size(), 3u);
    EXPECT_EQ(text("spi_slave", "frames"), "101");
    const auto entries = register_log();
    // Chip select: active (0) once, released (1) once, in that order.
    EXPECT_EQ(writes_of(entries, 20), (std::vector<uint32_t>{0, 1}));
    // Each rising clock follows a data line already at the bit to send.
    uint32_t data = 0;
    // Collects what the chip would sample: the last level written to data out at each write that
    // sets the clock to 1.
    std::vector<uint32_t> sampled;
    for (const auto& a : entries) {
        if (a.write && a.reg == 22)
            data = a.value & 1;
        if (a.write && a.reg == 21 && (a.value & 1))
            sampled.push_back(data);
    }
    EXPECT_EQ(sampled, (std::vector<uint32_t>{1, 0, 1}));
    // Each bit costs two clock writes, up and down, so three bits give six and the clock rests at
    // 0.
    EXPECT_EQ(writes_of(entries, 21), (std::vector<uint32_t>{1, 0, 1, 0, 1, 0}));
}

TEST(Bitbang, ForcedChipSelectFirstWhenSelectingLastWhenReleasing) {
    const auto board = emulated_registers::board();
    spi_signal forced = pin(30, 2);
    forced.force = force_level_t::high;
    spi_signal held_low = pin(32, 5);
    held_low.force = force_level_t::low;
    bitbang_bus_t bus = spi_bitbang_bus_full_duplex{{forced, pin(31, 1, true), held_low}, pin(21), pin(22), pin(23)};
    auto master = board_master(board, bus);
    // Both registers start at the level that selecting must change: bit 1 of 31 is released at 1,
    // and bit 5 of 32 is set so that forcing it low shows as 0x20 turning into 0.
    qvx::write_register(board, 31, 0x2);
    qvx::write_register(board, 32, 0x20);
    clear_log();
    master.set_chip_select(1);
    master.set_chip_select(0);
    std::vector<reg_access> writes;
    for (const auto& a : register_log())
        if (a.write)
            writes.push_back(a);
    // Selecting writes the forced signals in list order, 30 then 32, before the plain active-low
    // 31, although 31 stands between them in the list. Releasing starts with 31 and ends with 30,
    // which returns to 0.
    EXPECT_EQ(writes, (std::vector<reg_access>{W(30, 0x4), W(32, 0), W(31, 0), W(31, 0x2), W(30, 0)}));
    // The force_low signal is driven to 0 whatever the level: it was written once, to 0.
    EXPECT_EQ(qvx::read_register(board, 32), 0u);
}

TEST(Bitbang, ChipSelectsOfOneRegisterCostOneReadAndOneWrite) {
    const auto board = emulated_registers::board();
    struct row {
        const char* name;
        std::vector<spi_signal> cs;
        size_t reads, writes;
    };
    // Neighbouring entries of one register share a read and a write. With register 41 between
    // them, the two entries of register 40 are no longer neighbours, so the list falls into three
    // runs with an access pair each. Bits 0 and 3 give 0x9 either way.
    for (const row& r : {row{"adjacent", {pin(40, 0), pin(40, 3)}, 1, 1},
                         row{"separated", {pin(40, 0), pin(41, 0), pin(40, 3)}, 3, 3}}) {
        auto master = board_master(board, spi_bitbang_bus_full_duplex{r.cs, pin(21), pin(22), pin(23)});
        // Starts from the released level before the log is cleared, so the counts below belong to
        // one selection alone.
        master.set_chip_select(0);
        clear_log();
        master.set_chip_select(1);
        size_t reads = 0, writes = 0;
        for (const auto& a : register_log())
            (a.write ? writes : reads)++;
        EXPECT_EQ(reads, r.reads) << r.name;
        EXPECT_EQ(writes, r.writes) << r.name;
        EXPECT_EQ(qvx::read_register(board, 40), 0x9u) << r.name;
    }
}

TEST(Bitbang, ActiveLowClockIdlesHigh) {
    const auto board = emulated_registers::board();
    auto master =
        board_master(board, spi_bitbang_bus_full_duplex{{pin(20, 0, true)}, pin(21, 4, true), pin(22), pin(23)});
    clear_log();
    master.transfer({1, 1}, 1);
    // The first write raises the clock to its idle level 1. Then two bits sent and one received
    // take a 0, 1 pair each, which makes seven writes and leaves bit 4 set, 0x10.
    EXPECT_EQ(writes_of(register_log(), 21, 4), (std::vector<uint32_t>{1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(qvx::read_register(board, 21), 0x10u);
}

TEST(Bitbang, HalfDuplexTurnsTheDirectionBeforeTheNinthClock) {
    const auto board = emulated_registers::board();
    auto master = board_master(board, layout_of(1));
    clear_log();
    master.transfer(chips_editor::to_bits(0xFF, 8), 8);
    int clocks = 0;
    // 9 is a level that one bit cannot have, so a clock edge before the first write of direction
    // or data would show up in the lists.
    uint32_t direction = 9, data = 9;
    std::vector<uint32_t> direction_at, data_at;
    for (const auto& a : register_log()) {
        if (a.write && a.reg == 24)
            direction = a.value & 1;
        if (a.write && a.reg == 22)
            data = a.value & 1;
        if (a.write && a.reg == 21 && (a.value & 1)) {
            ++clocks;
            direction_at.push_back(direction);
            data_at.push_back(data);
        }
    }
    ASSERT_EQ(clocks, 16);
    // The direction is 1 for the eight bits sent and 0 for the eight received. The data line, last
    // at 1 from 0xFF, must also be at 0 for the whole receiving part.
    EXPECT_EQ(direction_at, (std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(data_at, (std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Without bits to receive the direction stays at 1.
    master.transfer({1}, 0);
    EXPECT_EQ(qvx::read_register(board, 24) & 1, 1u);
}

TEST(Bitbang, LsbFirstReversesBothWays) {
    test_registers t;
    int miso_reads = 0;
    t.on_read = [&](int32_t reg) -> uint32_t {
        // Counts on the first read of data in belonging to the first clock. The pattern 1, 0, 0 is
        // not symmetric, so an order left unreversed would be seen; 1, 0, 1 would look the same
        // both ways.
        if (reg == 23)
            return miso_reads++ == 0 ? 1 : 0; // the wire brings 1, 0, 0
        return t.regs[reg];
    };
    spi_settings spi = bitbang_spi();
    spi.lsb_first = true;
    auto master = t.master(layout_of(0), spi);
    // The bits 1, 1, 0 must leave as 0, 1, 1, and the received 1, 0, 0 must come back as 0, 0, 1.
    EXPECT_EQ(master.transfer({1, 1, 0}, 0), (bit_vector{0, 0, 1}));
    std::vector<uint32_t> wire;
    uint32_t data = 0;
    for (const auto& a : t.entries) {
        if (a.write && a.reg == 22)
            data = a.value & 1;
        if (a.write && a.reg == 21 && (a.value & 1))
            wire.push_back(data);
    }
    EXPECT_EQ(wire, (std::vector<uint32_t>{0, 1, 1}));
}

TEST(Bitbang, FailedTransferReleasesTheChipSelect) {
    test_registers t;
    t.regs[20] = 1; // released
    int clock_writes = 0;
    t.on_write = [&](int32_t reg, uint32_t) {
        // The clock writes run 1, 0, 1, so the third one is the rising edge of the second bit: the
        // failure falls in the middle of a frame, with the chip still selected.
        if (reg == 21 && ++clock_writes == 3)
            throw std::runtime_error("KorvelWriteRegister failed with error 513");
    };
    auto master = t.master(layout_of(0));
    EXPECT_THROW(master.transfer({1, 0, 1}, 0), std::runtime_error);
    EXPECT_EQ(t.regs[20], 1u);
    // The lock was released: a second transfer can run.
    t.on_write = nullptr;
    // The result has one bit for each clock, sent or received: one out and one in make two.
    EXPECT_EQ(master.transfer({1}, 1).size(), 2u);
}

TEST(Bitbang, DirectionOnlyOnHalfDuplex) {
    test_registers t;
    for (int which : {0, 2}) {
        auto master = t.master(layout_of(which));
        // Caught by hand because the message is checked too; reaching the line after the call
        // counts as a failure.
        try {
            master.set_direction(1);
            ADD_FAILURE() << which;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid SPI bus");
        }
    }
    // Bit 32 lies outside a 32-bit register, and the master is refused when it is built, before
    // any transfer.
    spi_signal bad = pin(21, 32);
    EXPECT_THROW(t.master(spi_bitbang_bus_mosi_only{{}, bad, pin(22)}), std::runtime_error);
}

TEST(Bitbang, MessageProtocolRoundTripsThroughTheChip) {
    const auto board = emulated_registers::board();
    attach("spi_slave", "cs=20:0:low clk=21:0 mosi=22:0 miso=23:0 csid=9");
    spi_settings spi = bitbang_spi();
    spi.mesg_mode = true;
    spi.mesg_csid = 9;
    // The command layout stays empty here: the chip's config names a csid in place of operation,
    // address and data fields, and that csid has to equal mesg_csid for replies to count.
    spi_device<uint16_t, spi_device_bitbang> chip(board_master(board, layout_of(0), spi), std_commands{});
    chip.write(0x0304, 0xBEEF);
    EXPECT_EQ(value("spi_slave", "reg:0x0304"), 0xBEEFu);
    set_value("spi_slave", "reg:0x0305", 0x1234);
    EXPECT_EQ(chip.read(0x0305), 0x1234);
    // The write, the read request and one poll: three frames of 64 bits.
    const std::string frames = text("spi_slave", "frames");
    // Three frames of 64 characters with a separator between neighbours: 192 + 2 = 194.
    EXPECT_EQ(frames.size(), 3 * 64 + 2);
    // A chip answering another csid never gives a valid reply: five polls, then all ones.
    spi.mesg_csid = 8;
    spi_device<uint16_t, spi_device_bitbang> other(board_master(board, layout_of(0), spi), std_commands{});
    EXPECT_EQ(other.read(0x0305), 0xFFFF);
}

TEST(Bitbang, EmulatedPeripheralsRefuseConfigsTheyDoNotUnderstand) {
    // The handle is not needed, but the call loads the library, and the export below cannot be
    // looked up before that.
    emulated_registers::board();
    const auto attach_fn = fn<qvxemu_attach_peripheral_t>("qvxemu_attach_peripheral");
    EXPECT_EQ(attach_fn(1, 1, "spi_slave", "cs=20:0 clk=21:0"), -2); // no data out, no layout
    EXPECT_EQ(attach_fn(1, 1, "spi_slave", "cs=20:32 clk=21:0 mosi=22:0 csid=1"), -2);
    EXPECT_EQ(attach_fn(1, 1, "hard_spi", "spi_ctrl=1 spi_xfer=2 addr=8 data=0:8"), -2);
    // An unknown peripheral name gives the same -2 as a config that cannot be used, while -1 in
    // the next line stands for a board that does not exist. The hard_spi config above fails
    // because addr=8 has no width.
    EXPECT_EQ(attach_fn(1, 1, "no_such", ""), -2);
    EXPECT_EQ(attach_fn(1, 2, "cpld", ""), -1);
    EXPECT_EQ(attach_fn(1, 1, "cpld", "echo=0"), 0);
}

// The clock runs as fast as the registers allow: whatever the document's frequency (0 Hz
// included), the master is built and puts the same accesses on the registers.
TEST(Bitbang, TheFrequencyHasNoEffect) {
    // The log of this run is the yardstick: four bits out and four in at 1 MHz, compared access by
    // access with every other frequency.
    test_registers reference;
    reference.master(layout_of(0)).transfer({1, 0, 1, 1}, 4);
    ASSERT_FALSE(reference.entries.empty());
    for (const double frequency : {0.0, -1000.0, 0.25, 5e9, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(frequency);
        spi_settings spi = bitbang_spi();
        spi.frequency = frequency;
        // A fresh register file for each frequency keeps the logs apart. It is declared before the
        // master, so it is destroyed after it and the callbacks stay valid.
        test_registers t;
        // The optional lets the master be built inside ASSERT_NO_THROW and still be used after it.
        std::optional<spi_device_bitbang> master;
        ASSERT_NO_THROW(master.emplace(t.master(layout_of(0), spi)));
        master->transfer({1, 0, 1, 1}, 4);
        EXPECT_EQ(t.entries, reference.entries);
    }
}
