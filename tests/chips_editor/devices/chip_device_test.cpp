// Chip devices over every bus: one table of behaviours for a chip behind the board's own
// registers, a chip on bit-banged SPI pins of the emulated board and a chip on an emulated FTDI
// adapter. Failures are injected in the emulated board API and the emulated SPI kit, after as
// many calls as the registers before the failing one take.
#include "chips_editor/devices/chip_device.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/string_concat_warning.h"
#include "tests/chips_editor/devices/emulated_adapters.h"
#include "tests/chips_editor/devices/emulated_registers.h"

namespace chip_device_test {
namespace {

// Runs the same expectations on chip_device over three buses, with chip_rig hiding what differs
// between them. The rig attaches the emulated chip, builds a matching device, and reaches the
// chip's registers by a path that does not use the device, so each side can check the other. To
// make a chosen register fail, a test first measures with cost() how many low-level calls one
// register takes, then passes a multiple of that to fail_after(). The emulated hardware is reached
// through free functions and is not held by the rig, so devices made from one rig talk to the same
// chip.
enum class chip_bus { generic, bitbang, ftdi };

// The chips' register 104 counts its reads.
constexpr uint32_t counter_register = 104;
// The number must stay equal to counter_register, which the double-read test uses to address the
// counter.
const std::string chip_layout_words = std::string(emulated_adapters::sixteen_bit_chip) + " counter=104";

// The pin is always bit 0 of its register, as in the "20:0" form that the rig attaches the chip
// with.
spi_signal chip_pin(int32_t reg, bool low = false) {
    return spi_signal{reg, 0, low, std::nullopt};
}

// Readable and writable unless told otherwise; the name is derived from the address, so 101
// becomes "R101" and a test can see that it survives a read.
Register chip_register(uint32_t address, uint32_t value = 0, bool readable = true, bool writable = true) {
    Register r;
    r.address = address;
    r.value = value;
    r.readable = readable;
    r.writable = writable;
    PELORIN_STRING_CONCAT_BEGIN
    r.name = "R" + std::to_string(address);
    PELORIN_STRING_CONCAT_END
    return r;
}

// One kind of chip with its emulated hardware.
struct chip_rig {
    chip_bus bus;
    chips_editor::board_device_t board;

    // Attaches the hardware before any device is built. The generic bus needs nothing more than
    // the board, since its chip's registers are the board's own.
    explicit chip_rig(chip_bus b) : bus(b) {
        board.handle = emulated_registers::board();
        board.label = "QX56:1:1";
        if (bus == chip_bus::bitbang) {
            emulated_registers::attach("spi_slave",
                                       ("cs=20:0:low clk=21:0 mosi=22:0 miso=23:0 " + chip_layout_words).c_str());
        } else if (bus == chip_bus::ftdi) {
            emulated_adapters::emulate("1");
            emulated_adapters::attach_chip(0, 3, chip_layout_words.c_str());
        }
    }

    // Describes the chip that the constructor attached. The command layout and frequency are set
    // for every bus, so the cases differ in c.bus alone.
    chip_device_config config(uint64_t data_size = 16, bool double_read = false) const {
        chip_device_config c;
        c.name = "chip";
        c.access.data_size = data_size;
        c.access.double_read = double_read;
        c.commands = emulated_adapters::sixteen_bit_layout();
        c.spi.frequency = 1e6;
        switch (bus) {
        case chip_bus::generic: c.bus = qvx_generic_bus{}; break;
        case chip_bus::bitbang:
            // Registers 20 to 23 and the active-low select repeat the wiring given to attach();
            // change both together or the device will drive pins the chip does not watch.
            c.bus = spi_bitbang_bus_full_duplex{{chip_pin(20, true)}, chip_pin(21), chip_pin(22), chip_pin(23)};
            break;
        case chip_bus::ftdi: c.bus = spi_ftdi_bus{0, 3, true}; break;
        }
        return c;
    }

    chip_device device(uint64_t data_size = 16, bool double_read = false) const {
        return chip_device(config(data_size, double_read), board);
    }

    uint32_t chip(uint32_t address) const {
        // On the generic bus this is itself a board-register access and shows up in the register
        // log, so tests count accesses before they call it.
        if (bus == chip_bus::generic)
            return qvx::read_register(board.handle, address);
        if (bus == chip_bus::bitbang)
            return uint32_t(emulated_registers::value("spi_slave", "reg:" + std::to_string(address)));
        return emulated_adapters::chip_value(0, 3, address);
    }
    void set_chip(uint32_t address, uint32_t value) const {
        if (bus == chip_bus::generic)
            qvx::write_register(board.handle, address, value);
        else if (bus == chip_bus::bitbang)
            emulated_registers::set_value("spi_slave", "reg:" + std::to_string(address), value);
        else
            emulated_adapters::set_chip_value(0, 3, address, value);
    }

    // The bus accesses since the last clear: board registers, or adapter frames.
    size_t accesses() const {
        // A bit-banged chip is counted by its pin accesses here, many to a frame; frames_seen()
        // counts whole frames instead.
        return bus == chip_bus::ftdi ? emulated_adapters::calls_of("SPI_ReadWrite")
                                     : emulated_registers::register_log().size();
    }
    // The chip's frames so far (the board registers' accesses for a chip behind them).
    size_t frames_seen() const {
        if (bus == chip_bus::generic)
            return emulated_registers::register_log().size();
        if (bus == chip_bus::ftdi)
            return emulated_adapters::calls_of("SPI_ReadWrite");
        const std::string frames = emulated_registers::text("spi_slave", "frames");
        // Frames are separated by ";", so the count is one more than the separators: "a;b;c" holds
        // 3. Empty text has to be caught first, or it would count as 1.
        return frames.empty() ? 0 : size_t(std::count(frames.begin(), frames.end(), ';')) + 1;
    }
    void clear_accesses() const {
        emulated_registers::clear_log();
        if (bus == chip_bus::ftdi)
            emulated_adapters::clear_calls();
    }

    // The call that fails, for reads or writes: a board-register read or write, or an adapter
    // frame. Bit-banged frames read registers in fixed numbers whatever the bits, so reads count
    // their frames for both.
    const char* failing_entry(bool reading) const {
        if (bus == chip_bus::ftdi)
            return "SPI_ReadWrite";
        return reading || bus == chip_bus::bitbang ? "KorvelReadRegister" : "KorvelWriteRegister";
    }
    uint64_t entry_calls(bool reading) const {
        if (bus == chip_bus::ftdi)
            return emulated_adapters::calls_of("SPI_ReadWrite");
        return emulated_boards::board_call_count(failing_entry(reading), 1, 1);
    }
    // The failing entry's calls of one register access of the device.
    uint64_t cost(bool reading, chip_device& d) const {
        // Measured on the live device rather than written down, as the number differs by bus and
        // direction. The write variant leaves 0 in register 100, so tests set their own values
        // afterwards.
        const uint64_t before = entry_calls(reading);
        if (reading)
            d.read_registers({chip_register(100)}, false);
        else
            d.write_registers({chip_register(100)});
        return entry_calls(reading) - before;
    }
    // The failing entry fails from its call `after + 1` on.
    void fail_after(bool reading, uint64_t after) const {
        // If a register costs 3 calls, an `after` of 6 lets two registers through and fails at
        // call 7, the first of the third register.
        if (bus == chip_bus::ftdi)
            emulated_adapters::set_fault("SPI_ReadWrite", 4, uint32_t(after));
        else
            emulated_boards::set_fault_at(failing_entry(reading), 513, 1, 1, after);
    }
};

const char* chip_bus_name(chip_bus b) {
    switch (b) {
    case chip_bus::generic: return "BoardRegisters";
    case chip_bus::bitbang: return "BitbangSpi";
    case chip_bus::ftdi: return "FtdiSpi";
    }
    // Reached only for a value outside the enumerators; the switch has no default.
    return "";
}

class ChipDevice : public ::testing::TestWithParam<chip_bus> {};

// kind() numbers the combinations of bus and word: 0 to 2 for bit-banged SPI, 3 to 5 for FTDI, and
// 6 for the board's registers, which have no word size to choose.
TEST_P(ChipDevice, WordFollowsTheDataSize) {
    chip_rig rig(GetParam());
    struct row {
        uint64_t data_size;
        int word; // 0, 1, 2 for 8, 16, 32 bits; -1 refused
    };
    // Sizes between two words round up: 12 bits take the 16-bit word and 24 the 32-bit one. The
    // refused sizes stand first because the check on SPI_OpenChannel below expects no call at all
    // so far.
    const row rows[] = {{0, -1}, {40, -1}, {8, 0}, {12, 1}, {16, 1}, {24, 2}, {32, 2}};
    for (const row& r : rows) {
        try {
            const chip_device d = rig.device(r.data_size);
            if (GetParam() == chip_bus::generic) {
                EXPECT_EQ(d.kind(), 6u) << r.data_size; // built whatever its data size
            } else {
                EXPECT_NE(r.word, -1) << r.data_size;
                // For example, 24 bits give word 2, so kind 2 when bit-banged and 2 + 3 = 5 over
                // FTDI.
                EXPECT_EQ(d.kind(), size_t(r.word + (GetParam() == chip_bus::ftdi ? 3 : 0))) << r.data_size;
            }
        } catch (const std::runtime_error& e) {
            // Only the SPI buses may refuse a size; a throw on the generic bus fails the test
            // here.
            EXPECT_NE(GetParam(), chip_bus::generic);
            EXPECT_EQ(r.word, -1) << r.data_size;
            EXPECT_STREQ(e.what(), "Invalid data size");
            if (GetParam() == chip_bus::ftdi) {
                EXPECT_EQ(emulated_adapters::calls_of("SPI_OpenChannel"), 0u); // before anything is opened
            }
        }
    }
}

TEST_P(ChipDevice, WritesAndReadsBackAList) {
    chip_rig rig(GetParam());
    chip_device d = rig.device();
    d.write_registers({chip_register(100, 0x1234), chip_register(101, 0xBEEF)});
    EXPECT_EQ(rig.chip(100), 0x1234u);
    EXPECT_EQ(rig.chip(101), 0xBEEFu);
    // Changed without the device's knowledge, so the read below must fetch it from the chip. The
    // list is read in another order than it was written, to show that results follow the request.
    rig.set_chip(102, 0x0F0F);
    const auto read = d.read_registers({chip_register(102), chip_register(100), chip_register(101)}, false);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].address, 102u);
    EXPECT_EQ(read[0].value, 0x0F0Fu);
    EXPECT_EQ(read[1].value, 0x1234u);
    EXPECT_EQ(read[2].value, 0xBEEFu);
    EXPECT_EQ(read[2].name, "R101");
}

TEST_P(ChipDevice, PartialReadStopsAtTheFailingRegister) {
    chip_rig rig(GetParam());
    chip_device d = rig.device();
    // Taken before the fault is set, while reads still succeed; a cost of 0 would place the fault
    // at the very first register.
    const uint64_t per_register = rig.cost(true, d);
    ASSERT_GT(per_register, 0u);
    std::vector<Register> five;
    for (uint32_t i = 0; i < 5; ++i) {
        rig.set_chip(110 + i, 0x100 + i);
        five.push_back(chip_register(110 + i));
    }
    rig.fail_after(true, 2 * per_register); // the third register's read fails
    // With true as the second argument the failure is not thrown: the registers read before it
    // come back, here two of five.
    const auto read = d.read_registers(five, true);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].value, 0x100u);
    EXPECT_EQ(read[1].value, 0x101u);
    // The fault is still in force, so the same list read with false throws and returns no values.
    try {
        d.read_registers(five, false);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not read register");
    }
}

TEST_P(ChipDevice, RegistersWithoutAccessAreLeftAlone) {
    chip_rig rig(GetParam());
    chip_device d = rig.device();
    rig.set_chip(100, 0x5555);
    // Comes after set_chip(), whose own access would otherwise be counted against the device.
    rig.clear_accesses();
    const auto read = d.read_registers({chip_register(100, 0x77, false, true)}, false);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].value, 0x77u); // unchanged
    d.write_registers({chip_register(100, 0x1111, true, false)});
    // Checked before rig.chip(), which adds an access of its own on the generic bus.
    EXPECT_EQ(rig.accesses(), 0u);
    EXPECT_EQ(rig.chip(100), 0x5555u);
}

TEST_P(ChipDevice, DoubleReadKeepsTheSecondValue) {
    chip_rig rig(GetParam());
    // Both devices talk to the same chip, so the counter goes on from one to the other.
    chip_device once = rig.device(16, false);
    chip_device twice = rig.device(16, true);
    rig.set_chip(counter_register, 10);
    const size_t start = rig.frames_seen();
    const uint32_t single = once.read_registers({chip_register(counter_register)}, false)[0].value;
    const size_t single_frames = rig.frames_seen() - start;
    EXPECT_GT(single_frames, 0u);
    const uint32_t second = twice.read_registers({chip_register(counter_register)}, false)[0].value;
    // The double read must cost exactly twice the frames of the single one. On the generic bus,
    // where the register does not count, this is the only sign that a second read took place.
    EXPECT_EQ(rig.frames_seen() - start - single_frames, 2 * single_frames);
    if (GetParam() != chip_bus::generic) {
        // The SPI chips' register counts its reads: 10, then 11 and 12.
        EXPECT_EQ(single, 10u);
        EXPECT_EQ(second, 12u);
    } else {
        EXPECT_EQ(second, single);
    }
}

// Reserved bits of a writable register are replaced after the read: 0x1234 without 0xF0 is 0x1204,
// and adding 0x50 gives 0x1254. A register that is not writable keeps what the chip returned.
TEST_P(ChipDevice, ReservedBitsTakeTheirDefaultOnWritableRegisters) {
    chip_rig rig(GetParam());
    chip_device d = rig.device();
    rig.set_chip(100, 0x1234);
    Register writable = chip_register(100);
    writable.reserved_bits = 0xF0;
    writable.write_default = 0x50;
    Register fixed = writable;
    fixed.writable = false;
    const auto read = d.read_registers({writable, fixed}, false);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].value, 0x1254u);
    EXPECT_EQ(read[1].value, 0x1234u);
}

TEST_P(ChipDevice, FailingWriteStopsTheList) {
    chip_rig rig(GetParam());
    chip_device d = rig.device();
    const uint64_t per_register = rig.cost(false, d);
    ASSERT_GT(per_register, 0u);
    // Zeroed after the measurement and before the fault, so that any value found later was written
    // by the list under test.
    for (uint32_t a : {100u, 101u, 102u})
        rig.set_chip(a, 0);
    // One register's worth of calls succeeds, so 0x1111 arrives and the write of 0x2222 fails.
    rig.fail_after(false, per_register); // the second register's write fails
    try {
        d.write_registers({chip_register(100, 0x1111), chip_register(101, 0x2222), chip_register(102, 0x3333)});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not write register");
    }
    rig.fail_after(false, 0);
    // Code 0 takes the place of the injected error before the chip is looked at.
    if (GetParam() == chip_bus::ftdi)
        emulated_adapters::set_fault("SPI_ReadWrite", 0);
    else
        emulated_boards::set_fault_at(rig.failing_entry(false), 0, 1, 1);
    EXPECT_EQ(rig.chip(100), 0x1111u);
    // Neither the failing register nor the one after it may have changed: the list stops at the
    // first error, and what was written before it is not undone.
    EXPECT_EQ(rig.chip(101), 0u);
    EXPECT_EQ(rig.chip(102), 0u);
}

// Each TEST_P runs once per bus, under names such as
// Buses/ChipDevice.WritesAndReadsBackAList/FtdiSpi. The prefix keeps them apart from the plain
// ChipDevice tests below.
INSTANTIATE_TEST_SUITE_P(Buses, ChipDevice, ::testing::Values(chip_bus::generic, chip_bus::bitbang, chip_bus::ftdi),
                         [](const auto& info) { return std::string(chip_bus_name(info.param)); });

TEST(ChipDevice, WithoutTheFtdiDriverOnlyTheFtdiChipFails) {
    emulated_adapters::emulate(nullptr);
    // A generic rig does not touch the adapter emulation, whereas an FTDI rig would call
    // emulate("1") and bring the driver back.
    chip_rig generic(chip_bus::generic);
    chip_device_config ftdi = generic.config();
    ftdi.bus = spi_ftdi_bus{0, 3, true};
    try {
        // The error must come from the constructor, not from the first access.
        chip_device d(ftdi, generic.board);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "FTDI: The adapter driver could not be loaded, Init_libMPSSE() return status 18");
    }
    // Built after the failed attempt, to show that a missing driver does not disturb a chip on the
    // board's registers.
    chip_device board_chip = generic.device();
    board_chip.write_registers({chip_register(100, 0xCAFE)});
    EXPECT_EQ(board_chip.read_registers({chip_register(100)}, false)[0].value, 0xCAFEu);
}

TEST(ChipDevice, BuildingErrorsKeepTheirText) {
    chip_rig rig(chip_bus::bitbang);
    chip_device_config c = rig.config();
    c.spi.frequency = 0; // no effect on a bit-banged bus: the chip is built
    EXPECT_NO_THROW(chip_device(c, rig.board));
    c = rig.config();
    // Starts again from a good configuration, so the raw length of 65 is the only thing that can
    // be refused.
    c.commands = raw_commands{65};
    try {
        chip_device d(c, rig.board);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid command layout: raw length 65");
    }
}

} // namespace
} // namespace chip_device_test
