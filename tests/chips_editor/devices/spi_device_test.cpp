// Bit vectors and the framing of SPI register accesses, against a transport that records its
// frames and answers from a queue of received bits.
#include "chips_editor/devices/spi_device.h"

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

// One transfer as the device asked for it: the bits sent, and how many more bits it wanted clocked
// in after them.
struct recorded_frame {
    bit_vector out;
    size_t read_count = 0;
};

// The whole state sits behind a shared_ptr, so a copy of the transport records into the same
// frames and draws from the same answers as the test's own t.
struct recording_transport {
    struct shared_t {
        spi_settings spi;
        std::vector<recorded_frame> frames;
        std::deque<bit_vector> answers; // the bits received in the next frames; zeros when empty
    };
    std::shared_ptr<shared_t> shared = std::make_shared<shared_t>();

    // Models a full-duplex bus: the result also covers the bits received while out was being sent,
    // so an answer must begin with filler for the command. Sending 8 bits and reading 8 gives 16
    // bits, with the data in the last 8.
    bit_vector transfer(const bit_vector& out, size_t read_count) {
        shared->frames.push_back({out, read_count});
        bit_vector in(out.size() + read_count, 0);
        if (!shared->answers.empty()) {
            const bit_vector& answer = shared->answers.front();
            // A short answer leaves zeros behind it and a long one is cut to the frame. An empty
            // answer therefore gives an all-zero frame, yet still uses up one place in the queue.
            std::copy_n(answer.begin(), std::min(answer.size(), in.size()), in.begin());
            shared->answers.pop_front();
        }
        return in;
    }
    const spi_settings& settings() const { return shared->spi; }
};

// Characters other than 0 and 1 are skipped, so spaces can mark field borders without adding bits.
bit_vector bits_of(const std::string& text) {
    bit_vector bits;
    for (char c : text)
        if (c == '0' || c == '1')
            bits.push_back(c == '1' ? 1 : 0);
    return bits;
}

// The std example layout: write 0, read 1, operation {7, 1}, address {0, 7}, data {0, 8}.
std_commands example_layout() {
    std_commands c;
    c.write = 0;
    c.read = 1;
    c.operation = {7, 1};
    c.address = {0, 7};
    c.data = {0, 8};
    return c;
}

} // namespace

TEST(BitVector, ToBitsTable) {
    struct row {
        uint64_t value, n;
        const char* bits;
    };
    // The value's low n bits come out most significant first: 0x1FF in 4 bits keeps 1111. With n
    // above 64 the extra places in front must be zeros, which a plain shift cannot supply, since
    // shifting a 64-bit value by 64 or more is undefined.
    for (const row& r :
         {row{0xA5, 8, "10100101"}, row{5, 0, ""}, row{0x1FF, 4, "1111"}, row{1, 3, "001"},
          row{0x8000000000000001ull, 64, "1000000000000000000000000000000000000000000000000000000000000001"},
          row{1, 66, "000000000000000000000000000000000000000000000000000000000000000001"}})
        EXPECT_EQ(chips_editor::to_bits(r.value, r.n), bits_of(r.bits)) << r.value << " " << r.n;
}

TEST(BitVector, TakeBitsReadsMsbFirstAndConsumes) {
    bit_vector bits = bits_of("10100101 1111000000001111 1");
    EXPECT_EQ(chips_editor::take_bits(bits, 8), 0xA5u);
    EXPECT_EQ(chips_editor::take_bits(bits, 16), 0xF00Fu);
    EXPECT_EQ(bits.size(), 1u);
    // Only the value 1 counts as a set bit.
    bit_vector odd{2, 1, 0, 0, 0, 0, 0, 7};
    // Only the second of the eight places holds a 1, which is bit 6, or 0x40; the 2 and the 7 read
    // as zeros.
    EXPECT_EQ(chips_editor::take_bits(odd, 8), 0x40u);
}

TEST(BitVector, TakeBitsFromTooShortVectorFails) {
    bit_vector bits(6, 1);
    try {
        chips_editor::take_bits(bits, 8);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot extract 8 bits, vector only has 6");
    }
    // A failed extraction must leave the vector whole, without dropping the 6 bits it did have.
    EXPECT_EQ(bits.size(), 6u);
}

TEST(SpiFraming, StdReadAndWriteOfTheExample) {
    recording_transport t;
    // The first 8 bits arrive while the command goes out and are dropped; 11000011 is the data,
    // 0xC3.
    t.shared->answers = {bits_of("00000000 11000011")};
    spi_device<uint8_t, recording_transport> device(t, example_layout());
    EXPECT_EQ(device.read(0x12), 0xC3);
    device.write(0x12, 0x3C);
    ASSERT_EQ(t.shared->frames.size(), 2u);
    // The command word is the operation code shifted to its offset, or'ed with the address: 1 << 7
    // | 0x12 = 0x92. For the write below the code is 0, so the word is 0x12 and the data follows
    // in the same frame.
    EXPECT_EQ(t.shared->frames[0].out, bits_of("10010010"));
    EXPECT_EQ(t.shared->frames[0].read_count, 8u);
    EXPECT_EQ(t.shared->frames[1].out, bits_of("00010010 00111100"));
    EXPECT_EQ(t.shared->frames[1].read_count, 0u);
}

TEST(SpiFraming, StdDataOffsetShiftsBothWays) {
    recording_transport t;
    auto layout = example_layout();
    layout.data = {4, 8};
    t.shared->answers = {bits_of("00000000 10110000")};
    spi_device<uint8_t, recording_transport> device(t, layout);
    // The received byte 0xB0 is shifted right by the data offset of 4, giving 0x0B.
    EXPECT_EQ(device.read(0x12), 0x0B);
    device.write(0x12, 0x3C); // (0x3C << 4) narrowed to 8 bits: 0xC0
    EXPECT_EQ(t.shared->frames[1].out, bits_of("00010010 11000000"));
}

TEST(SpiFraming, RawWriteOrsAddressAndValue) {
    recording_transport t;
    spi_device<uint16_t, recording_transport> device(t, raw_commands{16});
    device.write(0x8300, 0x0012);
    // There is no separate data field: address and value share one word, 0x8300 | 0x0012 = 0x8312.
    EXPECT_EQ(t.shared->frames.at(0).out, chips_editor::to_bits(0x8312, 16));
    t.shared->answers = {chips_editor::to_bits(0xBEEF, 16)};
    // The answer fills the very 16 bits in which the address is sent, so a raw read has no command
    // filler to drop.
    EXPECT_EQ(device.read(0x8300), 0xBEEF);
    EXPECT_EQ(t.shared->frames.at(1).out, chips_editor::to_bits(0x8300, 16));
}

TEST(SpiFraming, ShortReadsFailNamingTheBits) {
    recording_transport t;
    spi_device<uint16_t, recording_transport> raw(t, raw_commands{12});
    // EXPECT_THROW checks only the type of the exception, so the inner handler compares the text
    // and throws it on. A 12-bit frame cannot fill the 16-bit value.
    EXPECT_THROW(
        {
            try {
                raw.read(1);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Cannot extract 16 bits, vector only has 12");
                throw;
            }
        },
        std::runtime_error);
}

TEST(SpiFraming, I2cReadIsTwoTransfers) {
    recording_transport t;
    i2c_commands c;
    c.write = 0xA;
    c.read = 0xB;
    c.operation = {8, 4};
    c.address = {0, 8};
    // The empty answer is used up by the address transfer. The second begins with 4 filler bits,
    // received while the read code is sent.
    t.shared->answers = {bit_vector{}, bits_of("0000 01011010")};
    spi_device<uint8_t, recording_transport> device(t, c);
    EXPECT_EQ(device.read(0x34), 0x5A);
    ASSERT_EQ(t.shared->frames.size(), 2u);
    // The address goes out under the write code, 0xA << 8 | 0x34 in 12 bits, and reads nothing.
    // The second frame then carries the read code alone.
    EXPECT_EQ(t.shared->frames[0].out, bits_of("1010 00110100"));
    EXPECT_EQ(t.shared->frames[0].read_count, 0u);
    EXPECT_EQ(t.shared->frames[1].out, bits_of("1011"));
    EXPECT_EQ(t.shared->frames[1].read_count, 8u);
    device.write(0x34, 0x81);
    EXPECT_EQ(t.shared->frames[2].out, bits_of("1010 00110100 10000001"));
}

TEST(SpiFraming, MessageModePacketsAndFiveBadRepliesGiveAllOnes) {
    recording_transport t;
    t.shared->spi.mesg_mode = true;
    t.shared->spi.mesg_csid = 7;
    spi_device<uint8_t, recording_transport> device(t, std_commands{});
    EXPECT_EQ(device.read(0x0102), 0xFF); // every reply is zeros: byte 0 is not 0x04
    // One read request and five polls; after the fifth bad reply the read gives up and returns all
    // ones instead of throwing.
    ASSERT_EQ(t.shared->frames.size(), 6u);
    // The address travels low byte first: 0x0102 becomes 02 then 01, after the packet kind and the
    // csid.
    EXPECT_EQ(t.shared->frames[0].out,
              bits_of("00000010 00000111 00000010 00000001 0 0 0 0 0 0 0 0 00000000 00000000 00000000"));
    for (size_t i = 1; i < 6; ++i)
        EXPECT_EQ(t.shared->frames[i].out, chips_editor::mesg_packet(chips_editor::mesg_kind::poll, 7, 0x0102, 0));
    device.write(0x0102, 0x99);
    EXPECT_EQ(t.shared->frames[6].out,
              bits_of("00000001 00000111 00000010 00000001 10011001 00000000 00000000 00000000"));
}

TEST(SpiFraming, MessageModeValidReplyOnThirdPoll) {
    recording_transport t;
    t.shared->spi.mesg_mode = true;
    t.shared->spi.mesg_csid = 3;
    const bit_vector good = bits_of("00000100 00000011 00110100 00010010 11001101 10101011 00000000 00000000");
    const bit_vector wrong_csid = bits_of("00000100 00000100 00110100 00010010 11001101 10101011 00000000 00000000");
    // The first answer belongs to the request itself, the other three to the polls. Polling goes
    // on past a reply from csid 4 and an all-zero one, and stops at the good one, whose CD AB is
    // 0xABCD low byte first.
    t.shared->answers = {bit_vector{}, wrong_csid, bit_vector{}, good};
    spi_device<uint16_t, recording_transport> device(t, std_commands{});
    EXPECT_EQ(device.read(0x1234), 0xABCD);
    EXPECT_EQ(t.shared->frames.size(), 4u);
}

TEST(SpiFraming, MessageModeAddressAboveSixteenBitsNeverMatches) {
    recording_transport t;
    t.shared->spi.mesg_mode = true;
    t.shared->spi.mesg_csid = 3;
    // A reply carrying the address's low 16 bits is not a reply to 0x11234.
    const bit_vector reply = bits_of("00000100 00000011 00110100 00010010 11111111 11111111 00000000 00000000");
    for (int i = 0; i < 6; ++i)
        t.shared->answers.push_back(i == 0 ? bit_vector{} : reply);
    spi_device<uint16_t, recording_transport> device(t, std_commands{});
    EXPECT_EQ(device.read(0x11234), 0xFFFF);
    // The reply's data is 0xFFFF as well, so the value read cannot tell a match from a refusal;
    // the count of six frames shows that all five polls were turned down.
    EXPECT_EQ(t.shared->frames.size(), 6u);
    EXPECT_EQ(chips_editor::mesg_reply_value(reply, 3, 0x1234), 0xFFFFu);
}

TEST(SpiFraming, MessageModeCsidAboveEightBitsNeverMatches) {
    recording_transport t;
    t.shared->spi.mesg_mode = true;
    t.shared->spi.mesg_csid = 0x103;
    // The packets carry the csid's low byte; a reply naming that byte is not from csid 0x103.
    const bit_vector reply = bits_of("00000100 00000011 00110100 00010010 11001101 10101011 00000000 00000000");
    for (int i = 0; i < 6; ++i)
        t.shared->answers.push_back(i == 0 ? bit_vector{} : reply);
    spi_device<uint16_t, recording_transport> device(t, std_commands{});
    EXPECT_EQ(device.read(0x1234), 0xFFFF);
    ASSERT_EQ(t.shared->frames.size(), 6u);
    EXPECT_EQ(t.shared->frames[0].out,
              bits_of("00000010 00000011 00110100 00010010 00000000 00000000 00000000 00000000"));
    EXPECT_EQ(chips_editor::mesg_reply_value(reply, 3, 0x1234), 0xABCDu) << "the same reply answers csid 3";
    device.write(0x1234, 0x5A);
    EXPECT_EQ(t.shared->frames[6].out,
              bits_of("00000001 00000011 00110100 00010010 01011010 00000000 00000000 00000000"));
}

TEST(SpiFraming, LayoutsThatShiftPastSixtyFourBitsAreRefused) {
    recording_transport t;
    auto wide_offset = example_layout();
    wide_offset.data = {64, 8};
    auto wide_length = example_layout();
    wide_length.address = {0, 65};
    // An offset of 64, a length of 65 and a raw width of 100 are each refused when the device is
    // built, before a frame is sent.
    for (const device_commands& c :
         {device_commands{wide_offset}, device_commands{wide_length}, device_commands{raw_commands{100}}})
        EXPECT_THROW((spi_device<uint32_t, recording_transport>(t, c)), std::runtime_error);
    // An offset of 32 and more is shifted in 64 bits: the command word keeps the code.
    std_commands high;
    high.read = 1;
    high.operation = {40, 1};
    high.address = {0, 8};
    high.data = {0, 8};
    spi_device<uint8_t, recording_transport> device(t, high);
    device.read(0x12);
    const bit_vector& out = t.shared->frames.back().out;
    // The word reaches from bit 0 to the top of the operation field, 40 + 1 = 41 bits, with zeros
    // between the address and the code.
    ASSERT_EQ(out.size(), 41u);
    EXPECT_EQ(out.front(), 1u);
    EXPECT_EQ(chips_editor::to_bits((1ull << 40) | 0x12, 41), out);
}
