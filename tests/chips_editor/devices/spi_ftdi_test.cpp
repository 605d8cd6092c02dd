// The FTDI SPI master, against the emulated SPI kit and its adapters: the channel set-up it asks
// for, the frames it sends, the errors of each call, and devices that share a channel.
#include "chips_editor/devices/spi_device.h"
#include "chips_editor/devices/spi_ftdi.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "tests/chips_editor/devices/emulated_adapters.h"

using namespace emulated_adapters;

namespace {

spi_settings ftdi_spi(double hertz = 1e6, int32_t mode = 0) {
    spi_settings spi;
    spi.frequency = hertz;
    spi.mode = mode;
    return spi;
}

spi_ftdi_bus ftdi_bus(int32_t channel = 0, int32_t chip_select = 3, bool active_low = true) {
    return spi_ftdi_bus{channel, chip_select, active_low};
}

// The text of the error that building the device raises; empty when it builds.
std::string ftdi_build_error(const spi_ftdi_bus& bus, const spi_settings& spi) {
    try {
        // The master is destroyed at the end of this block, but its channel stays open and set up,
        // which later tests rely on when they look at the channel or build on it again.
        spi_device_ftdi master(bus, spi);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// Takes the bits one by one, unlike bit_vector(16, 0), which means sixteen zeros.
bit_vector ftdi_bits(std::initializer_list<uint32_t> bits) {
    return bit_vector(bits);
}

} // namespace

TEST(FtdiSetup, OptionsWordOfModeAndChipSelect) {
    struct row {
        int32_t chip_select;
        bool active_low;
        int32_t mode;
        uint32_t options;
    };
    // The word is built from the mode in the low two bits, the chip select less 3 from bit 2 up,
    // and 0x20 when active low. Chip select 5, active low, mode 3 gives 0x20 | 2 << 2 | 3 = 0x2B.
    const row rows[] = {{5, true, 0, 0x28}, {5, true, 3, 0x2B},  {3, false, 1, 0x01},
                        {4, true, 2, 0x26}, {6, false, 0, 0x0C}, {7, false, 3, 0x13}};
    for (const row& r : rows) {
        const auto setup =
            chips_editor::ftdi_channel_setup(ftdi_bus(0, r.chip_select, r.active_low), ftdi_spi(2e6, r.mode));
        EXPECT_EQ(setup.configOptions, r.options) << r.chip_select << " " << r.mode;
        EXPECT_EQ(setup.ClockRate, 2000000u);
        EXPECT_EQ(setup.LatencyTimer, 1u);
        EXPECT_EQ(setup.Pin, 0u);
    }
    // The fraction of a hertz is dropped, not rounded.
    EXPECT_EQ(chips_editor::ftdi_channel_setup(ftdi_bus(), ftdi_spi(1000000.9)).ClockRate, 1000000u);
}

TEST(FtdiSetup, RefusedSetups) {
    struct row {
        spi_ftdi_bus bus;
        spi_settings spi;
        const char* error;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Modes 0 to 3 and chip selects 3 to 7 are accepted. The frequency is judged as the whole
    // number of hertz it becomes, so 0.5 fails as 0. NaN compares false with every number, so a
    // test that only looks for values too low or too high would let it through.
    const row rows[] = {
        {ftdi_bus(), ftdi_spi(1e6, 4), "FTDI: Invalid SPI mode 4"},
        {ftdi_bus(), ftdi_spi(1e6, -1), "FTDI: Invalid SPI mode -1"},
        {ftdi_bus(0, 8), ftdi_spi(), "FTDI: Invalid chip select 8"},
        {ftdi_bus(0, 2), ftdi_spi(), "FTDI: Invalid chip select 2"},
        {ftdi_bus(0, 8), ftdi_spi(1e6, 4), "FTDI: Invalid SPI mode 4"}, // the mode is tested first
        {ftdi_bus(), ftdi_spi(0), "FTDI: Invalid SPI frequency 0"},
        {ftdi_bus(), ftdi_spi(-1e6), "FTDI: Invalid SPI frequency -1000000"},
        {ftdi_bus(), ftdi_spi(nan), "FTDI: Invalid SPI frequency nan"},
        {ftdi_bus(), ftdi_spi(0.5), "FTDI: Invalid SPI frequency 0.5"},        // a clock rate of 0 Hz
        {ftdi_bus(), ftdi_spi(5e9), "FTDI: Invalid SPI frequency 5000000000"}, // beyond 32 bits of hertz
    };
    for (const row& r : rows) {
        try {
            chips_editor::ftdi_channel_setup(r.bus, r.spi);
            ADD_FAILURE() << r.error;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), r.error);
        }
    }
}

TEST(FtdiMaster, ARefusedSetupTouchesNoAdapter) {
    emulate("1");
    EXPECT_EQ(ftdi_build_error(ftdi_bus(), ftdi_spi(1e6, 4)), "FTDI: Invalid SPI mode 4");
    EXPECT_EQ(ftdi_build_error(ftdi_bus(0, 8), ftdi_spi()), "FTDI: Invalid chip select 8");
    // The settings are checked before the driver library is even initialised, so a bad one leaves
    // no call behind and the channel untouched.
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(channel(0).state, 0);
    EXPECT_EQ(ftdi_build_error(ftdi_bus(), ftdi_spi()), "");
}

TEST(FtdiMaster, BuildingOpensAndSetsUpTheChannel) {
    emulate("1");
    spi_device_ftdi master(ftdi_bus(0, 5, true), ftdi_spi(1000000.9, 3));
    // The order matters: the library is initialised first, the channel count is known before a
    // channel is asked about, and a channel is opened before it is set up.
    EXPECT_EQ(calls(), (std::vector<std::string>{"Init_libMPSSE", "SPI_GetNumChannels", "SPI_GetChannelInfo 0",
                                                 "SPI_OpenChannel 0", "SPI_InitChannel 0"}));
    const auto c = channel(0);
    EXPECT_EQ(c.state, 2);
    EXPECT_EQ(c.config.ClockRate, 1000000u);
    EXPECT_EQ(c.config.LatencyTimer, 1u);
    EXPECT_EQ(c.config.configOptions, 0x2Bu);
    EXPECT_EQ(c.config.Pin, 0u);
    EXPECT_EQ(c.init_count, 1u);
}

TEST(FtdiMaster, BytesOutThenBitsIn) {
    emulate("1");
    spi_device_ftdi master(ftdi_bus(), ftdi_spi());
    // No chip on the line: the data line reads ones.
    const bit_vector in = master.transfer(chips_editor::to_bits(0x12A5, 16), 8);
    // A frame is listed with its length in bits first and its bytes last. The 8 bits to read are
    // sent as ones, hence the FF after 12A5.
    EXPECT_EQ(frames(0), (std::vector<std::string>{"24 7 12A5FF"}));
    EXPECT_EQ(in, bit_vector(24, 1));

    // A chip answering 1010 after a 16-bit read command: the 4 low bits of the third byte.
    attach_chip(0, 3, "op=15:1 addr=0:15 data=0:4 read=1 write=0");
    set_chip_value(0, 3, 0x12, 0xA);
    // 0x8012 is the read code 1 at bit 15 with address 0x12 below it.
    const bit_vector answer = master.transfer(chips_editor::to_bits(0x8012, 16), 4);
    // The length is 16 + 4 = 20 bits, while the buffer is filled up to three whole bytes.
    EXPECT_EQ(frames(0).back(), "20 7 8012FF");
    ASSERT_EQ(answer.size(), 20u);
    EXPECT_EQ(bit_vector(answer.begin() + 16, answer.end()), ftdi_bits({1, 0, 1, 0}));
    EXPECT_EQ(bit_vector(answer.begin(), answer.begin() + 16), bit_vector(16, 0));
}

TEST(FtdiMaster, GivesWhatTheAdapterTransferred) {
    emulate("1");
    attach_chip(0, 3, "op=15:1 addr=0:15 data=0:8 read=1 write=0");
    set_chip_value(0, 3, 0x12, 0xB7);
    spi_device_ftdi master(ftdi_bus(), ftdi_spi());
    const auto set_transferred = kit_export<ftdiemu_set_transferred_t>("ftdiemu_set_transferred");
    // Fewer bits than asked: the received bits end there.
    ASSERT_EQ(set_transferred(0, 20), 0);
    bit_vector in = master.transfer(chips_editor::to_bits(0x8012, 16), 8);
    ASSERT_EQ(in.size(), 20u);
    EXPECT_EQ(bit_vector(in.begin() + 16, in.end()), ftdi_bits({1, 0, 1, 1})); // 0xB7's first 4 bits
    // An adapter that claims more than was asked gives no more than was asked.
    ASSERT_EQ(set_transferred(0, 1000), 0);
    in = master.transfer(chips_editor::to_bits(0x8012, 16), 8);
    // The claim of 1000 bits is held to the 16 + 8 asked for; following it would read past the end
    // of the received bytes.
    ASSERT_EQ(in.size(), 24u);
    EXPECT_EQ(chips_editor::take_bits(in, 16), 0u);
    EXPECT_EQ(chips_editor::take_bits(in, 8), 0xB7u);
}

TEST(FtdiMaster, OutBitsThatAreNoWholeBytesAreRefusedBeforeSending) {
    emulate("1");
    spi_device_ftdi master(ftdi_bus(), ftdi_spi());
    try {
        master.transfer(chips_editor::to_bits(0xABC, 12), 8);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // The bits are packed a byte at a time: the first 8 of the 12 are taken, then 4 remain.
        // Packing ends before the adapter is called, so the chip never sees part of a command.
        EXPECT_STREQ(e.what(), "Cannot extract 8 bits, vector only has 4");
    }
    EXPECT_EQ(calls_of("SPI_ReadWrite"), 0u);
    EXPECT_TRUE(frames(0).empty());
}

TEST(FtdiMaster, LsbFirstReversesTheFrameBothWays) {
    emulate("1");
    attach_chip(0, 3, "op=15:1 addr=0:15 data=0:4 read=1 write=0");
    set_chip_value(0, 3, 0x12, 0xA);
    spi_settings spi = ftdi_spi();
    spi.lsb_first = true;
    spi_device_ftdi master(ftdi_bus(), spi);
    bit_vector out = chips_editor::to_bits(0x8012, 16);
    // The caller hands over the mirrored command, and the master mirrors it again before sending.
    std::reverse(out.begin(), out.end());
    const bit_vector answer = master.transfer(out, 4);
    EXPECT_EQ(frames(0).back(), "20 7 8012FF"); // on the wire as without lsb_first
    ASSERT_EQ(answer.size(), 20u);
    // The whole 20-bit answer is mirrored, not each byte, so the data moves to the front and its
    // 1010 reads 0101.
    EXPECT_EQ(bit_vector(answer.begin(), answer.begin() + 4), ftdi_bits({0, 1, 0, 1}));
}

TEST(FtdiMaster, ChipRegisterWrittenAndReadBack) {
    emulate("1");
    attach_chip(0, 3, sixteen_bit_chip);
    // The device is given a temporary master, so the test keeps no handle of its own to the
    // channel.
    spi_device<uint16_t, spi_device_ftdi> chip(spi_device_ftdi(ftdi_bus(), ftdi_spi()), sixteen_bit_layout());
    chip.write(0x12, 0x3C5A);
    EXPECT_EQ(chip_value(0, 3, 0x12), 0x3C5Au);
    EXPECT_EQ(frames(0).back(), "32 7 00123C5A");
    set_chip_value(0, 3, 5, 0xBEEF);
    EXPECT_EQ(chip.read(5), 0xBEEF);
    // The read word is 1 << 15 | 5 = 0x8005, and FFFF is sent while the 16 data bits come in.
    EXPECT_EQ(frames(0).back(), "32 7 8005FFFF");
    EXPECT_EQ(chip.read(0x12), 0x3C5A);
}

TEST(FtdiMaster, NoAdapterAttached) {
    emulate("none");
    EXPECT_EQ(ftdi_build_error(ftdi_bus(), ftdi_spi()), "FTDI: No device found");
}

TEST(FtdiMaster, ChannelBeyondTheCount) {
    emulate("2");
    EXPECT_EQ(ftdi_build_error(ftdi_bus(2), ftdi_spi()), "FTDI: Invalid SPI channel 2 >= channel count 2");
    // A negative channel must be caught as well; it shares the message of a channel that is too
    // high, though -1 is not >= 2.
    EXPECT_EQ(ftdi_build_error(ftdi_bus(-1), ftdi_spi()), "FTDI: Invalid SPI channel -1 >= channel count 2");
    EXPECT_EQ(ftdi_build_error(ftdi_bus(1), ftdi_spi()), "");
}

TEST(FtdiMaster, WithoutTheDriverEveryDeviceFailsAlike) {
    emulate(nullptr);
    const char* error = "FTDI: The adapter driver could not be loaded, Init_libMPSSE() return status 18";
    EXPECT_EQ(ftdi_build_error(ftdi_bus(), ftdi_spi()), error);
    EXPECT_EQ(ftdi_build_error(ftdi_bus(1), ftdi_spi()), error);
    // The failed initialisation is remembered: the second device repeats the same error without a
    // second attempt.
    EXPECT_EQ(calls(), (std::vector<std::string>{"Init_libMPSSE"})); // tried once per process
}

TEST(FtdiMaster, EachFailingCallNamesItsStatus) {
    emulate("4");
    struct row {
        const char* entry;
        int32_t channel;
    };
    // Each row has a channel of its own, because a channel that is already open skips the earlier
    // calls and a fault set on one of those would go unnoticed.
    const row rows[] = {
        {"SPI_GetNumChannels", 0}, {"SPI_GetChannelInfo", 1}, {"SPI_OpenChannel", 2}, {"SPI_InitChannel", 3}};
    for (const row& r : rows) {
        set_fault(r.entry, 4);
        EXPECT_EQ(ftdi_build_error(ftdi_bus(r.channel), ftdi_spi()),
                  std::string("FTDI: ") + r.entry + "() return status 4");
        // The fault is cleared so that the next row gets as far as its own call.
        set_fault(r.entry, 0);
    }
    // The channel whose set-up failed was kept, open: the next device sets it up without opening
    // it again (the adapter would refuse a second open).
    clear_calls();
    EXPECT_EQ(ftdi_build_error(ftdi_bus(3), ftdi_spi()), "");
    EXPECT_EQ(calls(), (std::vector<std::string>{"SPI_InitChannel 3"}));
    EXPECT_EQ(channel(3).state, 2);
    // The one that could not be opened is opened now.
    clear_calls();
    EXPECT_EQ(ftdi_build_error(ftdi_bus(2), ftdi_spi()), "");
    // A failed open must not be remembered as an open channel, or this device would be set up on a
    // channel that was never opened.
    EXPECT_EQ(calls_of("SPI_OpenChannel"), 1u);
    EXPECT_EQ(channel(2).state, 2);

    // Channel 0 failed above at the channel count, and that failure does not stick either: the
    // master builds now, so the next fault shows up in the transfer.
    spi_device_ftdi master(ftdi_bus(0), ftdi_spi());
    set_fault("SPI_ReadWrite", 4);
    try {
        master.transfer(bit_vector(8, 1), 0);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "FTDI: SPI_ReadWrite() return status 4");
    }
}

TEST(FtdiMaster, ASecondDeviceOnAnOpenChannelMakesNoCalls) {
    emulate("1");
    spi_device_ftdi first(ftdi_bus(0, 3), ftdi_spi());
    clear_calls();
    spi_device_ftdi same(ftdi_bus(0, 3), ftdi_spi());
    // It differs in chip select, clock and mode, yet building it leaves the channel as it is; its
    // set-up waits for its first transfer.
    spi_device_ftdi other(ftdi_bus(0, 4, true), ftdi_spi(2e6, 3));
    EXPECT_TRUE(calls().empty());
    // Each transfer runs with its own device's set-up: the channel is set up again only when the
    // previous transfer ran with another.
    first.transfer(bit_vector(8, 0), 0);
    same.transfer(bit_vector(8, 0), 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"SPI_ReadWrite 0 8 7", "SPI_ReadWrite 0 8 7"}));
    clear_calls();
    other.transfer(bit_vector(8, 0), 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"SPI_InitChannel 0", "SPI_ReadWrite 0 8 7"}));
    // 0x20 for active low, (4 - 3) << 2 for the chip select and 3 for the mode make 0x27.
    EXPECT_EQ(channel(0).config.configOptions, 0x27u);
    EXPECT_EQ(channel(0).config.ClockRate, 2000000u);
    // An invalid set-up is refused on an open channel too.
    EXPECT_EQ(ftdi_build_error(ftdi_bus(0, 3), ftdi_spi(1e6, 7)), "FTDI: Invalid SPI mode 7");
}

TEST(FtdiMaster, DevicesSharingAChannelTalkToTheirOwnChips) {
    emulate("1");
    attach_chip(0, 3, sixteen_bit_chip);
    attach_chip(0, 4, sixteen_bit_chip);
    spi_device<uint16_t, spi_device_ftdi> a(spi_device_ftdi(ftdi_bus(0, 3), ftdi_spi()), sixteen_bit_layout());
    spi_device<uint16_t, spi_device_ftdi> b(spi_device_ftdi(ftdi_bus(0, 4), ftdi_spi(3e6, 0)), sixteen_bit_layout());
    // Both chips use register 5 with different values, so a frame sent under the other device's
    // chip select would show up as a wrong value.
    a.write(5, 0x1111);
    b.write(5, 0x2222);
    EXPECT_EQ(chip_value(0, 3, 5), 0x1111u);
    EXPECT_EQ(chip_value(0, 4, 5), 0x2222u);
    EXPECT_EQ(a.read(5), 0x1111);
    EXPECT_EQ(b.read(5), 0x2222);
}

TEST(FtdiMaster, TransfersOfTwoThreadsNeverInterleaveOnAChannel) {
    emulate("1");
    attach_chip(0, 3, sixteen_bit_chip);
    attach_chip(0, 4, sixteen_bit_chip);
    spi_device<uint16_t, spi_device_ftdi> a(spi_device_ftdi(ftdi_bus(0, 3), ftdi_spi()), sixteen_bit_layout());
    // Chip select, clock and mode all differ from a's, so a change of device needs a new channel
    // set-up. That set-up and the transfer after it must be one step for other threads, or a frame
    // could go out under the other device's settings.
    spi_device<uint16_t, spi_device_ftdi> b(spi_device_ftdi(ftdi_bus(0, 4), ftdi_spi(3e6, 1)), sixteen_bit_layout());
    constexpr int rounds = 300;
    int wrong_a = 0, wrong_b = 0;
    // Each thread counts its mismatches in an int of its own, so the counters need no lock.
    auto run = [](spi_device<uint16_t, spi_device_ftdi>& chip, uint16_t base, int& wrong) {
        for (int i = 0; i < rounds; ++i) {
            chip.write(7, uint16_t(base + i));
            wrong += chip.read(7) != uint16_t(base + i);
        }
    };
    // std::thread copies its arguments, so std::ref is needed to reach the real device and
    // counter. The bases keep the values apart: 300 rounds run from 0x1000 to 0x112B and from
    // 0x2000 to 0x212B.
    std::thread ta(run, std::ref(a), uint16_t(0x1000), std::ref(wrong_a));
    std::thread tb(run, std::ref(b), uint16_t(0x2000), std::ref(wrong_b));
    ta.join();
    tb.join();
    // The counters may be read only after both joins, when the threads have finished writing them.
    EXPECT_EQ(wrong_a, 0);
    EXPECT_EQ(wrong_b, 0);
    // Every frame reached the chip of its own device.
    EXPECT_EQ(chip_frames(0, 3).size(), size_t(2 * rounds));
    EXPECT_EQ(chip_frames(0, 4).size(), size_t(2 * rounds));
}
