// The emulated boards' time-domain DMA, through the library's own entries: the FIFO of posted
// buffers, waits and time-outs, aborts, the master board's start, the library's buffers, and the
// bytes of every arrangement, sample format, header and footer, checked sample by sample against
// the signal model.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/api/qvxapi_entries.h"
#include "platform/qvxapi/dma_test_api.h"
#include "platform/qvxapi/signal_model.h"
#include "tests/support/emulated_boards.h"

namespace {

namespace sm = qvxemu::signal_model;
using emulated_boards::emulator_export;

// The library's entries, by their own names and prototypes.
#define DMA_TEST_ENTRY_TYPE(NAME, CLASS, WRAPPER, RESULT, MISSING, ...)                                                \
    using NAME##_t = RESULT (*)(QVXAPI_PARAMETERS(__VA_ARGS__));
// Makes one function pointer type per entry, named after it with _t added. API(NAME) then looks
// the entry up by its exported name and casts it to that type, so each call passes through the
// library's export and not through a symbol linked into the test.
QVXAPI_ENTRIES(DMA_TEST_ENTRY_TYPE)
#undef DMA_TEST_ENTRY_TYPE
#define API(NAME) (reinterpret_cast<NAME##_t>(emulator_export(#NAME)))

constexpr RETURN_CODE ok = 512;
// Given as the records per acquisition, it makes an acquisition that goes on until it is aborted.
constexpr uint32_t infinite = 0x7FFFFFFF;
// The mode occupies the bits 0x700 of the flags, and traditional is the absence of them all.
// Exactly one mode may be given: npt | continuous is refused with 574.
constexpr uint32_t traditional = 0, continuous = 0x100, npt = 0x200;
// These are added to a mode, and not every mode takes each: headers are refused outside
// traditional mode, footers outside NPT.
constexpr uint32_t headers = 0x8, allocate = 0x20, fifo_only = 0x800, footers = 0x10000, parallel = 0x20000;

// An EXPECT is used because a fatal ASSERT needs a function that returns nothing; a null handle is
// therefore reported here and still handed to the caller.
HANDLE board(uint32_t system, uint32_t id) {
    HANDLE h = API(KorvelGetBoardBySystemID)(system, id);
    EXPECT_NE(h, nullptr);
    return h;
}

// Asks the emulator how many buffers the board still holds, through an export made for tests. A
// completed wait lowers the count, a timed-out one does not.
int32_t posted_count(uint32_t system, uint32_t id) {
    return reinterpret_cast<qvxemu_dma_posted_count_t>(emulator_export("qvxemu_dma_posted_count"))(system, id);
}

// Lets buffers complete as soon as they can be filled, not when their records are due in real
// time. The tests that want this call it before they set up the emulated boards.
void free_pace() {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
}

// Reads a little-endian number of up to 8 bytes: 34 12 gives 0x1234. Each byte is widened before
// the shift, since a shift of 32 or more would not fit an int.
uint64_t le(const uint8_t* p, size_t bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// The 12-bit value of element e of a packed run that starts at `base`.
uint32_t packed_12(const uint8_t* base, uint64_t e) {
    // Two samples share three bytes, an even element starting on a whole byte and an odd one in
    // the upper half of the middle byte. The bytes BC FA DE hold 0xABC (BC and the low half of FA)
    // and 0xDEF (the high half of FA and DE).
    const uint8_t* p = base + e * 3 / 2;
    return e % 2 == 0 ? p[0] | (p[1] & 0xF) << 8 : p[0] >> 4 | p[1] << 4;
}

// One set-up of one board, what it is expected to write, and the checks of a filled buffer.
struct dma_case {
    const char* name;
    const char* systems;
    // Together with pack_mode this decides the size of a stored sample, and how far the
    // converter's code is shifted within it.
    uint32_t kind_bits;   // the kind's ADC bits
    uint32_t mask;        // channels
    uint32_t mode_flags;  // mode | flags
    uint32_t pack_mode;   // 0, 1, 2
    // Passed to the board negated, as the offset of the record's first sample from the trigger.
    uint32_t pre_trigger; // samples
    uint32_t spr, rpb;
    // by_channel puts all records of one channel before the next channel's, by_record all channels
    // of one record before the next record, and by_sample alternates the channels sample by
    // sample. With one_channel_per_buffer the channels take turns, one whole buffer each.
    enum { by_channel, by_record, by_sample, one_channel_per_buffer } arrangement;
    // 0 shares the 16 bytes out among the ends of the channels' records, 1 puts a whole footer at
    // the end of each channel's record, and 2 takes the last 16 bytes of each slot, or of the
    // whole record when samples are interleaved.
    int embedding; // of the footers, when the flags ask for them
    uint8_t footer_format;
};

// Found by the test framework through its argument type, so that a failing case is printed by name
// and not as raw bytes.
void PrintTo(const dma_case& c, std::ostream* os) {
    *os << c.name;
}

// Computes from a case where each sample, header and footer lies and what it must hold, without
// asking the board. It keeps a reference to the case, which therefore has to outlive it.
struct expectation {
    const dma_case& c;
    // One bit per enabled channel, lowest first. The position in this list is the slot number in a
    // buffer that holds all channels, and also the index into ranges.
    std::vector<uint32_t> channels; // bits
    std::vector<uint32_t> ranges;   // ids, per channel
    double rate_hz;

    // The number of channels whose records lie in one buffer.
    uint32_t slots() const { return c.arrangement == dma_case::one_channel_per_buffer ? 1 : uint32_t(channels.size()); }
    // In these modes the records follow one another without a gap, so the signal runs on from one
    // to the next; in the others each record starts afresh at its trigger.
    bool streaming() const { return (c.mode_flags & 0x700) == continuous || (c.mode_flags & 0x700) == 0x400; }
    bool has_headers() const { return c.mode_flags & headers; }
    bool has_footers() const { return c.mode_flags & footers; }
    // Bytes of a stored sample; 0 for 12-bit packing.
    uint32_t d() const { return c.pack_mode == 2 ? 0 : c.pack_mode == 1 || c.kind_bits <= 8 ? 1 : 2; }
    // 1024 samples of 2 bytes with a header take 16 + 2048 = 2064 bytes; 2048 packed 12-bit
    // samples take 3072. The 12-bit form needs an even sample count, or half a byte would be lost
    // in the division.
    uint64_t record_bytes() const {
        return (has_headers() ? 16 : 0) + (d() ? uint64_t(c.spr) * d() : uint64_t(c.spr) * 3 / 2);
    }
    // Widened to 64 bits before the multiplication, as the factors are 32-bit numbers.
    uint64_t buffer_bytes() const { return uint64_t(c.rpb) * slots() * record_bytes(); }
    // The samples between the starts of two records, which is the step of the timestamps. At 1
    // GS/s and 10 kHz triggers that is 100000, unless the record itself is longer: one of 1048576
    // samples steps by its own length.
    uint64_t interval() const {
        return streaming() ? c.spr : std::max<uint64_t>(c.spr, uint64_t(std::llround(rate_hz / sm::trigger_rate_hz)));
    }
    sm::sample_format format() const {
        return c.pack_mode == 1   ? sm::sample_format::packed_8
               : c.pack_mode == 2 ? sm::sample_format::packed_12
                                  : sm::sample_format::native;
    }
    // The stored sample the signal model gives for a channel at stream index k.
    uint32_t expected(uint32_t channel_position, uint64_t k) const {
        // The channel's bit gives its index for the signal model, so 0x4 is channel 2. All content
        // checks use board 1 of system 1. The signal in millivolts is coded for the channel's own
        // range, clipped there, and then brought into the stored format.
        const uint32_t bit = channels[channel_position];
        const auto signal = sm::signal_of(1, 1, uint32_t(std::countr_zero(bit)));
        const uint32_t code =
            sm::adc_code(sm::millivolts(signal, k), *sm::range_of(ranges[channel_position]), c.kind_bits);
        return sm::stored_sample(code, c.kind_bits, format());
    }
    uint64_t stream_index(uint64_t record, uint32_t n) const {
        // A triggered record does not depend on its number: every one begins pre_trigger samples
        // before the same point of the signal, so all hold the same samples.
        return streaming() ? sm::streaming_index(record, c.spr, n) : sm::triggered_index(n, c.pre_trigger);
    }

    // Byte offset of sample n of record r in slot j (for 12-bit packing: of the run it lies in,
    // with its element number).
    std::pair<uint64_t, uint64_t> position(uint32_t j, uint32_t r, uint32_t n) const {
        // With two channels and three records a buffer, sample 5 of slot 1 in record 2 is element
        // 11 of record 2's run when interleaved by sample. By record it lies in record place 2 * 2
        // + 1 = 5, and by channel in 1 * 3 + 2 = 5. The by_sample case leaves the header out,
        // since headers are refused together with interleaved samples.
        const uint64_t rb = record_bytes(), h = has_headers() ? 16 : 0;
        switch (c.arrangement) {
        case dma_case::by_sample: return {r * slots() * rb, uint64_t(n) * slots() + j};
        case dma_case::by_record: return {(uint64_t(r) * slots() + j) * rb + h, n};
        case dma_case::by_channel: return {(uint64_t(j) * c.rpb + r) * rb + h, n};
        case dma_case::one_channel_per_buffer: return {r * rb + h, n};
        }
        // Every arrangement has returned by now; this only gives the function a value on its last
        // path.
        return {};
    }
    uint32_t read(const std::vector<uint8_t>& buffer, uint32_t j, uint32_t r, uint32_t n) const {
        // For whole-byte samples the element number becomes a byte offset here; for packed ones it
        // is passed on, because an odd element does not start on a byte.
        const auto [base, e] = position(j, r, n);
        return d() == 0 ? packed_12(&buffer[base], e) : uint32_t(le(&buffer[base + e * d()], d()));
    }
    // The footer of record r as the board documents its placement, and the bytes it covers.
    std::vector<uint8_t> footer(const std::vector<uint8_t>& buffer, uint32_t r, std::vector<bool>& covered) const {
        std::vector<uint8_t> f;
        // Collects the footer's bytes in order and marks their places, so that the sample check
        // passes over what the footer has overwritten.
        const auto take = [&](uint64_t at, size_t bytes) {
            for (size_t i = 0; i < bytes; ++i) {
                f.push_back(buffer[at + i]);
                covered[at + i] = true;
            }
        };
        if (c.embedding == 2) {
            const uint64_t rb = record_bytes();
            if (c.arrangement == dma_case::by_sample) {
                // The channels share one interleaved run, so the record has a single footer, at
                // the end of the bytes of all its slots together.
                take((r + 1) * slots() * rb - 16, 16);
            } else {
                // Going from the last slot to the first and clearing each time marks the footer of
                // every slot but leaves the first slot's bytes as the result.
                for (uint32_t j = slots(); j-- > 0;) { // every slot ends with it; read the first
                    f.clear();
                    const auto [base, e] = position(j, r, 0);
                    // position() points behind a header, so the header's size is taken off again
                    // to count from the start of the record.
                    take(base - (has_headers() ? 16 : 0) + rb - 16, 16);
                }
            }
            return f;
        }
        // Needs samples of whole bytes: d() is 0 for 12-bit packing, which the cases combine only
        // with embedding 2.
        const uint32_t samples = 16 / d();
        // With 2-byte samples a footer takes the place of 8 samples: split between two channels
        // that is the last 4 of each, between four the last 2. A whole footer takes all 8 from one
        // channel.
        const uint32_t share = c.embedding == 0 ? samples / slots() : samples;
        // When split, the shares are joined in slot order; a whole footer is read from slot 0
        // alone.
        for (uint32_t j = 0; j < (c.embedding == 0 ? slots() : 1); ++j)
            for (uint32_t t = 0; t < share; ++t) {
                const auto [base, e] = position(j, r, c.spr - share + t);
                take(base + e * d(), d());
            }
        // These copies are marked as covered but their bytes are not compared with the first.
        if (c.embedding == 1) // the other channels' records end with the same footer
            for (uint32_t j = 1; j < slots(); ++j)
                for (uint32_t t = 0; t < share; ++t) {
                    const auto [base, e] = position(j, r, c.spr - share + t);
                    for (uint32_t i = 0; i < d(); ++i)
                        covered[base + e * d() + i] = true;
                }
        return f;
    }

    // Checks buffer `index` of the acquisition, sample by sample.
    void check(const std::vector<uint8_t>& buffer, uint64_t index) const {
        std::vector<bool> covered(buffer.size());
        const bool one = c.arrangement == dma_case::one_channel_per_buffer;
        // When each buffer holds one channel, the channels alternate and the record numbers move
        // on only after all have had their turn. With two channels and two records a buffer,
        // buffer 3 holds the second channel's records 2 and 3.
        const uint32_t first_channel = one ? uint32_t(index % channels.size()) : 0;
        const uint64_t first_record = (one ? index / channels.size() : index) * c.rpb;
        for (uint32_t r = 0; r < c.rpb; ++r) {
            const uint64_t record = first_record + r;
            if (has_footers()) {
                // Read before the samples, because it fills in the marks that the sample loop
                // below relies on.
                const auto f = footer(buffer, r, covered);
                ASSERT_EQ(f.size(), 16u);
                // The timestamp has 48 bits: the low 16 in bytes 2 and 3, the upper 32 in bytes 4
                // to 7.
                const uint64_t timestamp = le(&f[2], 2) | le(&f[4], 4) << 16;
                EXPECT_EQ(f[0] & 1, 0) << "AUX input, record " << record;
                if (c.footer_format == 1) {
                    // The analog value takes the upper 12 bits of the first two bytes, and the
                    // mask leaves out the low four, which include the AUX bit checked above.
                    EXPECT_EQ(le(&f[0], 2) & 0xFFF0, sm::footer_analog_value);
                }
                EXPECT_EQ(timestamp, record * interval()) << "record " << record;
                EXPECT_EQ(le(&f[8], 4), record);
                // Three bytes hold the record number divided by the records per buffer, and the
                // byte after them the footer's format.
                EXPECT_EQ(le(&f[12], 3), record / c.rpb);
                EXPECT_EQ(f[15], c.footer_format);
            }
            for (uint32_t j = 0; j < slots(); ++j) {
                if (has_headers()) {
                    const auto [base, e] = position(j, r, 0);
                    // The header is the 16 bytes before the record's first sample: the record
                    // number, an 8-byte timestamp, the channel's bit and two zero bytes.
                    const uint8_t* h = &buffer[base - 16];
                    EXPECT_EQ(le(h, 4), record);
                    EXPECT_EQ(le(h + 4, 8), record * interval());
                    EXPECT_EQ(le(h + 12, 2), channels[first_channel + j]);
                    EXPECT_EQ(le(h + 14, 2), 0u);
                }
                // Three wrong samples per record and slot are enough to show the fault; without
                // the limit a shifted buffer would report every sample.
                uint32_t mismatches = 0;
                for (uint32_t n = 0; n < c.spr && mismatches < 3; ++n) {
                    const auto [base, e] = position(j, r, n);
                    // The first byte the sample touches. A packed sample always reaches into the
                    // next byte too, as a 2-byte one does, so both are looked up below and only
                    // 1-byte samples test a single place.
                    const uint64_t byte = d() ? base + e * d() : base + e * 3 / 2;
                    if (covered[byte] || covered[byte + (d() == 1 ? 0 : 1)])
                        continue; // a footer's place
                    const uint32_t want = expected(first_channel + j, stream_index(record, n));
                    const uint32_t got = read(buffer, j, r, n);
                    if (got != want) {
                        ++mismatches;
                        ADD_FAILURE() << "record " << record << " slot " << j << " sample " << n << ": " << got
                                      << ", expected " << want;
                    }
                }
            }
        }
    }
};

// The board's set-up for a case: channels, ranges (every other channel at +-200 mV, where the
// sine clips), clock, pack mode, AutoDMA.
expectation set_up(const dma_case& c, HANDLE h) {
    // The rate given here has to agree with the clock chosen on the next line, since the expected
    // timestamps are computed from it.
    expectation x{c, {}, {}, 1e9};
    EXPECT_EQ(API(KorvelSetCaptureClock)(h, 1, 53, 0, 0), ok); // internal, 1 GS/s
    for (uint32_t bit = 1; bit <= c.mask; bit <<= 1)
        if (c.mask & bit) {
            // The first, third and further odd-placed channels get range 57, those between them
            // range 6, so neighbours that were swapped or coded with each other's range would not
            // match.
            const uint32_t range = x.channels.size() % 2 ? 6 : 57; // +-200 mV, 0 to 800 mV
            EXPECT_EQ(API(KorvelInputControlEx)(h, bit, 2, range, 2), ok);
            x.channels.push_back(bit);
            x.ranges.push_back(range);
        }
    // Set before the transfer, which checks the buffer's size and whether its records end on whole
    // bytes in the chosen format.
    EXPECT_EQ(API(KorvelSetParameter)(h, 0, 0x10000072, int32_t(c.pack_mode)), ok);
    EXPECT_EQ(API(KorvelBeforeAsyncRead)(h, c.mask, -int32_t(c.pre_trigger), c.spr, c.rpb, infinite, c.mode_flags | 1),
              ok);
    return x;
}

class DmaContent : public testing::TestWithParam<dma_case> {};

TEST_P(DmaContent, BuffersHoldTheSignalModelInTheBoardsArrangement) {
    const dma_case& c = GetParam();
    free_pace();
    // The boards are emulated before the first handle is asked for, and the case's text chooses
    // their kinds.
    EMULATE_BOARDS(c.systems);
    HANDLE h = board(1, 1);
    const expectation x = set_up(c, h);
    const uint64_t bytes = x.buffer_bytes();
    constexpr int buffers = 4; // enough to pass the period of the streaming modes' samples
    // The 64 extra bytes are a guard: the board is told only the buffer's true size, so they must
    // keep 0xEE.
    std::vector<std::vector<uint8_t>> data(buffers, std::vector<uint8_t>(bytes + 64, 0xEE));
    for (auto& b : data)
        ASSERT_EQ(API(KorvelPostAsyncBuffer)(h, b.data(), uint32_t(bytes)), ok);
    // The buffers are posted before the start and waited for in the order of posting, the only
    // order the library accepts.
    ASSERT_EQ(API(KorvelStartCapture)(h), ok);
    for (int i = 0; i < buffers; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(API(KorvelWaitAsyncBufferComplete)(h, data[i].data(), 1000), ok);
        for (size_t b = bytes; b < data[i].size(); ++b)
            ASSERT_EQ(data[i][b], 0xEE) << "written beyond the buffer's bytes at " << b;
        // Cuts the guard off, so that the check gets exactly the bytes of one buffer.
        data[i].resize(bytes);
        x.check(data[i], i);
    }
    EXPECT_EQ(API(KorvelAbortAsyncRead)(h), ok);
}

// The kinds: 16 has 14-bit samples on four channels and no sample interleave; 56 12-bit samples
// that it always interleaves, with footers at the end of each slot; 35 12-bit samples with whole
// footers of format 1; 13 8-bit samples; 46 needs parallel DMA; 30 sixteen channels that it
// interleaves.
const dma_case dma_cases[] = {
    {"TraditionalHeadersByRecord", "16", 14, 0x5, traditional | headers, 0, 128, 1024, 4, dma_case::by_record, 0, 0},
    {"NptSplitFootersByChannel", "16", 14, 0x3, npt | footers, 0, 0, 2048, 3, dma_case::by_channel, 0, 0},
    {"NptFourChannelSplitFooters", "16", 14, 0xF, npt | footers, 0, 64, 512, 2, dma_case::by_channel, 0, 0},
    {"NptEightBitSplitFooters", "16", 14, 0x3, npt | footers, 1, 0, 512, 2, dma_case::by_channel, 0, 0},
    {"NptSlotFootersBySample", "56", 12, 0x3, npt | fifo_only | footers, 0, 32, 4096, 5, dma_case::by_sample, 2, 0},
    {"ContinuousEightBitBySample", "56", 12, 0x3, continuous, 1, 0, 12288, 2, dma_case::by_sample, 0, 0},
    {"ContinuousTwelveBitBySample", "56", 12, 0x3, continuous, 2, 0, 10240, 3, dma_case::by_sample, 0, 0},
    {"NptTwelveBitFootersBySample", "56", 12, 0x3, npt | fifo_only | footers, 2, 0, 2048, 3, dma_case::by_sample, 2, 0},
    {"NptTwelveBitOddStart", "56", 12, 0x1, npt | footers, 2, 3, 2048, 2, dma_case::by_sample, 2, 0},
    {"TwelveBitThreeChannelsOddFrames", "30", 14, 0x7, npt, 2, 1, 1024, 2, dma_case::by_sample, 0, 0},
    {"NptWholeFootersFormat1", "35", 12, 0x3, npt | footers, 0, 16, 1024, 4, dma_case::by_channel, 1, 1},
    {"ContinuousEightBitBoard", "13", 8, 0x1, continuous, 0, 0, 20000, 2, dma_case::by_channel, 0, 0},
    {"ParallelOneChannelPerBuffer", "46", 14, 0x3, npt | footers | parallel, 0, 0, 1024, 2,
     dma_case::one_channel_per_buffer, 0, 0},
    // Buffers of 8 MiB and more are written past the caches: whole and odd spans, 12-bit runs
    // that start inside a 16-byte unit, footers written over the streamed samples.
    {"StreamedEightBitBoard", "13", 8, 0x1, continuous, 0, 0, 1 << 21, 4, dma_case::by_channel, 0, 0},
    {"StreamedTwelveBitBySample", "56", 12, 0x3, continuous, 2, 0, 1398102, 2, dma_case::by_sample, 0, 0},
    {"StreamedNptSlotFootersBySample", "56", 12, 0x3, npt | fifo_only | footers, 0, 32, 1 << 20, 2, dma_case::by_sample,
     2, 0},
};
// The case's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Arrangements, DmaContent, testing::ValuesIn(dma_cases),
                         [](const testing::TestParamInfo<dma_case>& info) { return info.param.name; });

TEST(QvxapiDma, BuffersCompleteOldestFirstAndThePostingRulesHold) {
    free_pace();
    EMULATE_BOARDS("56");
    HANDLE h = board(1, 1);
    // One buffer more than may be outstanding, to reach the limit with a buffer that is not posted
    // yet.
    std::vector<uint8_t> memory(33 * 8192);
    uint8_t* p[33];
    for (int i = 0; i < 33; ++i)
        p[i] = &memory[i * 8192];

    EXPECT_EQ(API(KorvelPostAsyncBuffer)(h, p[0], 8192), 615u) << "no transfer set up yet";
    // 4096 samples of 2 bytes make the 8192 bytes, and the acquisition ends after 5 records, one
    // to a buffer.
    ASSERT_EQ(API(KorvelBeforeAsyncRead)(h, 0x1, 0, 4096, 1, 5, npt | 1), ok); // 8192 bytes a buffer
    EXPECT_EQ(API(KorvelPostAsyncBuffer)(h, p[0], 8191), 581u) << "too small";
    EXPECT_EQ(API(KorvelPostAsyncBuffer)(h, nullptr, 8192), 531u);
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(API(KorvelPostAsyncBuffer)(h, p[i], 8192), ok) << i;
        // Tried while p[0] to p[3] are posted, well below the limit, so that the refusal can come
        // only from posting the same buffer twice.
        if (i == 3) {
            EXPECT_EQ(API(KorvelPostAsyncBuffer)(h, p[1], 8192), 583u) << "a buffer still posted is refused";
        }
    }
    EXPECT_EQ(API(KorvelPostAsyncBuffer)(h, p[32], 8192), 585u) << "at most 32 outstanding";
    EXPECT_EQ(posted_count(1, 1), 32);
    // A new set-up is refused as long as buffers are posted; the abort further down is what makes
    // it possible again.
    EXPECT_EQ(API(KorvelBeforeAsyncRead)(h, 0x1, 0, 4096, 1, 5, npt | 1), 518u) << "buffers still posted";

    ASSERT_EQ(API(KorvelStartCapture)(h), ok);
    // A wait for any but the oldest buffer is refused at once and takes nothing off the queue, so
    // the waits that follow still succeed from p[0] on.
    EXPECT_EQ(API(KorvelWaitAsyncBufferComplete)(h, p[1], 100), 583u) << "not the oldest";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(API(KorvelWaitAsyncBufferComplete)(h, p[i], 100), ok) << i;
    // Five records make the whole acquisition: the sixth buffer never completes.
    EXPECT_EQ(API(KorvelWaitAsyncBufferComplete)(h, p[5], 20), 579u);
    // Of the 32 posted, five have completed; the one whose wait timed out remains posted.
    EXPECT_EQ(posted_count(1, 1), 27);

    // Five buffers were filled by now, so all the memory is marked afresh to show any write made
    // during or after the abort.
    memory.assign(memory.size(), 0xEE);
    EXPECT_EQ(API(KorvelAbortAsyncRead)(h), ok);
    EXPECT_EQ(posted_count(1, 1), 0);
    EXPECT_EQ(API(KorvelWaitAsyncBufferComplete)(h, p[5], 10), 583u) << "no longer posted";
    EXPECT_EQ(API(KorvelPostAsyncBuffer)(h, p[5], 8192), 615u) << "the abort ends the transfer";
    for (uint8_t byte : memory)
        ASSERT_EQ(byte, 0xEE) << "an aborted buffer was touched";
    EXPECT_EQ(API(KorvelBeforeAsyncRead)(h, 0x1, 0, 4096, 1, 5, npt | 1), ok) << "set up again after the abort";
}

TEST(QvxapiDma, RefusedSetUps) {
    EMULATE_BOARDS("56;16");
    HANDLE h = board(1, 1);
    struct row {
        const char* what;
        uint32_t mask, spr, rpb, rpa, flags;
        int32_t offset;
        RETURN_CODE code;
    };
    // The flags are joined with 1 in the loop. The last row asks for 0x400000 samples * 1024
    // records * 2 channels * 2 bytes = 2^34 bytes, more than a 32-bit count can give. A
    // pre-trigger of 1025 is one sample longer than the record of 1024.
    const row rows[] = {
        {"a channel the kind lacks", 0x4, 1024, 1, 1, npt, 0, 561},
        {"no channel", 0, 1024, 1, 1, npt, 0, 574},
        {"no samples", 0x1, 0, 1, 1, npt, 0, 574},
        {"no records per buffer", 0x1, 1024, 0, 1, npt, 0, 584},
        {"two modes", 0x1, 1024, 1, 1, npt | continuous, 0, 574},
        {"pre-trigger beyond the record", 0x1, 1024, 1, 1, npt, -1025, 574},
        {"footers outside NPT", 0x1, 1024, 1, 1, continuous | footers, 0, 601},
        {"headers outside traditional mode", 0x1, 1024, 1, 1, npt | headers, 0, 612},
        {"headers with interleaved samples", 0x1, 1024, 1, 1, traditional | headers, 0, 612},
        {"a buffer beyond 32-bit byte counts", 0x3, 0x400000, 1024, infinite, npt, 0, 536},
    };
    for (const row& r : rows)
        EXPECT_EQ(API(KorvelBeforeAsyncRead)(h, r.mask, r.offset, r.spr, r.rpb, r.rpa, r.flags | 1), r.code) << r.what;
    HANDLE twelve_bit_packed = board(1, 1);
    // Changes the board's pack mode for later transfers, so it comes after the table, whose rows
    // are meant for unpacked samples. 1023 samples would take 1534.5 bytes.
    ASSERT_EQ(API(KorvelSetParameter)(twelve_bit_packed, 0, 0x10000072, 2), ok);
    EXPECT_EQ(API(KorvelBeforeAsyncRead)(twelve_bit_packed, 0x1, 0, 1023, 1, 1, npt | 1), 536u)
        << "12-bit records end on whole bytes";
    // The same request as the refused row above, accepted here because the board in system 2 is of
    // a kind that does not interleave samples.
    EXPECT_EQ(API(KorvelBeforeAsyncRead)(board(2, 1), 0x1, 0, 1024, 1, 1, traditional | headers | 1), ok);
}

TEST(QvxapiDma, AWaitTimesOutWhenTheRecordsAreNotDueAndAnAbortCancelsIt) {
    EMULATE_BOARDS("16"); // real-time pace
    HANDLE h = board(1, 1);
    ASSERT_EQ(API(KorvelSetCaptureClock)(h, 1, 53, 0, 0), ok);
    // 2000 records at the emulated trigger rate of 10 kHz: 200 ms for the first buffer.
    ASSERT_EQ(API(KorvelBeforeAsyncRead)(h, 0x1, 0, 1024, 2000, infinite, npt | 1), ok);
    std::vector<uint8_t> buffer(2000 * 2048, 0xEE);
    ASSERT_EQ(API(KorvelPostAsyncBuffer)(h, buffer.data(), uint32_t(buffer.size())), ok);
    // The time-out leaves the buffer posted: the later waits name it again without another post.
    EXPECT_EQ(API(KorvelWaitAsyncBufferComplete)(h, buffer.data(), 10), 579u) << "not started";
    ASSERT_EQ(API(KorvelStartCapture)(h), ok);
    // Read before the wait begins, so the measured time cannot fall short of the time waited.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(API(KorvelWaitAsyncBufferComplete)(h, buffer.data(), 30), 579u);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30)) << "waits the time given";
    EXPECT_EQ(buffer.front(), 0xEE);

    RETURN_CODE waited = 0;
    // The 5000 ms are far more than the 200 ms the buffer needs, so without the abort this wait
    // would end with ok. The result is read only after the join, which orders it after the
    // thread's write.
    std::thread waiter([&] { waited = API(KorvelWaitAsyncBufferComplete)(h, buffer.data(), 5000); });
    // Gives the thread time to enter its wait; with the 30 ms before it, this is still well short
    // of the 200 ms at which the buffer is due.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(API(KorvelAbortAsyncRead)(h), ok);
    waiter.join();
    EXPECT_EQ(waited, 580u) << "wait canceled";
    for (uint8_t byte : buffer)
        ASSERT_EQ(byte, 0xEE) << "an aborted buffer was touched";

    // In real time a buffer completes when its last record is due, not before.
    ASSERT_EQ(API(KorvelBeforeAsyncRead)(h, 0x1, 0, 1024, 500, infinite, npt | 1), ok);
    // The memory is reused with a smaller size: 500 records are due after 50 ms.
    ASSERT_EQ(API(KorvelPostAsyncBuffer)(h, buffer.data(), 500 * 2048), ok);
    ASSERT_EQ(API(KorvelStartCapture)(h), ok);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(API(KorvelWaitAsyncBufferComplete)(h, buffer.data(), 2000), ok);
    // The clock is read just after the start, so a little of the 50 ms may have passed already;
    // the bound of 45 ms leaves room for that.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(45)) << "500 triggers at 10 kHz";
}

TEST(QvxapiDma, AWaitBegunBeforeTheStartCompletesOnceTheCaptureStarts) {
    free_pace();
    EMULATE_BOARDS("16");
    HANDLE h = board(1, 1);
    std::vector<uint8_t> buffer(2048);
    ASSERT_EQ(API(KorvelBeforeAsyncRead)(h, 0x1, 0, 1024, 1, infinite, npt | 1), ok);
    ASSERT_EQ(API(KorvelPostAsyncBuffer)(h, buffer.data(), 2048), ok);
    RETURN_CODE waited = 0;
    std::thread waiter([&] { waited = API(KorvelWaitAsyncBufferComplete)(h, buffer.data(), 10000); });
    // Lets the wait begin before the start. The wait has to notice a capture that starts later,
    // and the 10 seconds it was given only keep a failure from hanging the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(API(KorvelStartCapture)(h), ok);
    waiter.join();
    EXPECT_EQ(waited, ok) << "not left to time out (a time-out answers wait timeout)";
    EXPECT_EQ(API(KorvelAbortAsyncRead)(h), ok);
}

TEST(QvxapiDma, StartingTheFirstBoardStartsTheSystem) {
    free_pace();
    // The semicolon separates systems and the comma boards: three boards in system 1, one in
    // system 2.
    EMULATE_BOARDS("16,16,16;16");
    std::vector<uint8_t> buffers(4, 0);
    std::vector<std::vector<uint8_t>> memory(4, std::vector<uint8_t>(2048));
    const HANDLE boards[] = {board(1, 1), board(1, 2), board(1, 3), board(2, 1)};
    for (int i = 0; i < 4; ++i) {
        if (i == 2)
            continue; // board 3 of system 1 is not set up
        ASSERT_EQ(API(KorvelBeforeAsyncRead)(boards[i], 0x1, 0, 1024, 1, infinite, npt | 1), ok);
        ASSERT_EQ(API(KorvelPostAsyncBuffer)(boards[i], memory[i].data(), 2048), ok);
    }
    // Only the first board is started by a call, yet the second one's buffer completes as well.
    // The third has no transfer and must not hinder the others.
    ASSERT_EQ(API(KorvelStartCapture)(boards[0]), ok);
    EXPECT_EQ(API(KorvelWaitAsyncBufferComplete)(boards[0], memory[0].data(), 100), ok);
    EXPECT_EQ(API(KorvelWaitAsyncBufferComplete)(boards[1], memory[1].data(), 100), ok) << "started by board 1";
    EXPECT_EQ(API(KorvelWaitAsyncBufferComplete)(boards[3], memory[3].data(), 20), 579u) << "another system";
    // The wait that timed out left the buffer posted, so starting this board completes that same
    // buffer.
    ASSERT_EQ(API(KorvelStartCapture)(boards[3]), ok);
    EXPECT_EQ(API(KorvelWaitAsyncBufferComplete)(boards[3], memory[3].data(), 100), ok);
    // The abort is accepted also from the third board, which was never set up.
    for (const HANDLE h : boards)
        EXPECT_EQ(API(KorvelAbortAsyncRead)(h), ok);
}

TEST(QvxapiDma, TheLibrarysOwnBuffersAndTheNextBufferCopy) {
    free_pace();
    EMULATE_BOARDS("16");
    HANDLE h = board(1, 1);
    uint8_t* a = API(KorvelAllocBufferU8Ex)(h, 10000);
    ASSERT_NE(a, nullptr);
    // The library's buffers begin on a 4096-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4096, 0u);
    std::memset(a, 1, 10000);
    EXPECT_EQ(API(KorvelAllocBufferU8Ex)(h, 0), nullptr);
    // Memory the library did not hand out is refused and not released, as is a buffer freed a
    // second time below.
    uint8_t other[16];
    EXPECT_EQ(API(KorvelFreeBufferU8Ex)(h, other), 583u) << "not the library's";

    ASSERT_EQ(API(KorvelBeforeAsyncRead)(h, 0x1, 0, 2048, 2, 3, continuous | allocate | 1), ok); // 8192 bytes
    ASSERT_EQ(API(KorvelPostAsyncBuffer)(h, a, 8192), ok);
    // A posted buffer belongs to the transfer; it can be freed only after the abort at the end.
    EXPECT_EQ(API(KorvelFreeBufferU8Ex)(h, a), 518u) << "still posted";
    ASSERT_EQ(API(KorvelStartCapture)(h), ok);
    uint8_t* b = API(KorvelAllocBufferU8Ex)(h, 8192);
    ASSERT_NE(b, nullptr);
    // The copy needs room for a whole buffer, and the refusal uses up none: both of the transfer's
    // buffers can still be fetched.
    EXPECT_EQ(API(KorvelWaitNextAsyncBufferComplete)(h, b, 8191, 100), 581u);
    // Three records, two a buffer: two buffers, then the transfer is complete.
    EXPECT_EQ(API(KorvelWaitNextAsyncBufferComplete)(h, b, 8192, 100), ok);
    EXPECT_EQ(API(KorvelWaitNextAsyncBufferComplete)(h, b, 8192, 100), ok);
    EXPECT_EQ(API(KorvelWaitNextAsyncBufferComplete)(h, b, 8192, 100), 589u);
    // The second buffer held record 2 (and left record 3's place as it was).
    const auto signal = sm::signal_of(1, 1, 0);
    // Record 2 is the third record, so in continuous mode its first sample comes 2 * 2048 = 4096
    // samples into the stream. The last call copied nothing, so b still holds the second buffer.
    // No input range was set, and range 7 is the one expected.
    const uint32_t k = sm::streaming_index(2, 2048, 0);
    EXPECT_EQ(le(b, 2), sm::stored_sample(sm::adc_code(sm::millivolts(signal, k), *sm::range_of(7), 14), 14,
                                          sm::sample_format::native));

    EXPECT_EQ(API(KorvelAbortAsyncRead)(h), ok);
    EXPECT_EQ(API(KorvelFreeBufferU8Ex)(h, a), ok);
    EXPECT_EQ(API(KorvelFreeBufferU8Ex)(h, a), 583u) << "freed once";
    EXPECT_EQ(API(KorvelFreeBufferU8Ex)(h, b), ok);
}

// The processor time of a board's fills, for benchmarks: it grows with the board's own fills
// only, and stays while the board fills nothing.
TEST(QvxapiDma, EachBoardCountsTheProcessorTimeOfItsFills) {
    free_pace();
    EMULATE_BOARDS("56,56");
    const auto fill_seconds = [](uint32_t id) {
        // Starts from a value that no fill time can have, so an export that writes nothing is not
        // taken for a board without fills.
        double seconds = -1;
        EXPECT_EQ(
            reinterpret_cast<qvxemu_dma_fill_seconds_t>(emulator_export("qvxemu_dma_fill_seconds"))(1, id, &seconds),
            0);
        return seconds;
    };
    EXPECT_EQ(reinterpret_cast<qvxemu_dma_fill_seconds_t>(emulator_export("qvxemu_dma_fill_seconds"))(1, 3, nullptr),
              -1)
        << "no such board";
    // Only differences are compared, as the counters need not start from zero.
    const double first_before = fill_seconds(1), second_before = fill_seconds(2);
    HANDLE h = board(1, 1);
    constexpr uint32_t samples = 1 << 20; // 2 MiB buffers
    std::vector<uint8_t> memory(2 * samples);
    ASSERT_EQ(API(KorvelBeforeAsyncRead)(h, 0x1, 0, samples, 1, infinite, npt | 1), ok);
    // Started with no buffer posted; each round below then posts the one buffer, waits for it and
    // posts it again, so every fill has to happen after its post.
    ASSERT_EQ(API(KorvelStartCapture)(h), ok);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(API(KorvelPostAsyncBuffer)(h, memory.data(), 2 * samples), ok);
        ASSERT_EQ(API(KorvelWaitAsyncBufferComplete)(h, memory.data(), 1000), ok);
    }
    const double first_after = fill_seconds(1);
    EXPECT_GT(first_after, first_before) << "eight fills of 2 MiB";
    EXPECT_EQ(fill_seconds(2), second_before) << "the other board filled nothing";
    ASSERT_EQ(API(KorvelAbortAsyncRead)(h), ok);
    // Exact equality is right for these times: a counter to which nothing is added returns the
    // same number.
    EXPECT_EQ(fill_seconds(1), first_after) << "nothing filled since";
}

TEST(QvxapiDma, ForceTriggerCallsAreAccepted) {
    EMULATE_BOARDS("16");
    HANDLE h = board(1, 1);
    EXPECT_EQ(API(KorvelForceTriggerEnable)(h), ok);
    EXPECT_EQ(API(KorvelForceTrigger)(h), ok);
    EXPECT_EQ(API(KorvelForceTrigger)(h), ok);
    // The emulator counts the two trigger calls and the one enabling call separately; the call
    // with a null handle is refused.
    EXPECT_EQ(emulated_boards::board_setting(1, 1, "force_triggers"), 2);
    EXPECT_EQ(emulated_boards::board_setting(1, 1, "force_trigger_enable"), 1);
    EXPECT_EQ(API(KorvelForceTrigger)(nullptr), 572u);
}

TEST(QvxapiDma, SignalModelValuesAndCodes) {
    // The documented shapes at a few points, and the coding of ranges and formats.
    const auto a = sm::signal_of(1, 1, 0), b = sm::signal_of(1, 1, 1), d = sm::signal_of(1, 1, 3);
    // The channels of a board differ in shape, sine, square, chirp and noise in that order, so a
    // mix-up of channels shows in the data.
    EXPECT_EQ(a.shape, sm::waveform::sine);
    EXPECT_EQ(b.shape, sm::waveform::square);
    EXPECT_EQ(sm::signal_of(1, 1, 2).shape, sm::waveform::chirp);
    EXPECT_EQ(d.shape, sm::waveform::noise);
    // A quarter of one cycle after the start the sine is at its top, the offset plus the
    // amplitude.
    EXPECT_NEAR(sm::millivolts(a, sm::period_samples / a.cycles / 4), a.offset_mv + a.amplitude_mv, 1e-9);
    EXPECT_EQ(sm::millivolts(b, 0), b.offset_mv + b.amplitude_mv);
    EXPECT_EQ(sm::millivolts(a, 5), sm::millivolts(a, 5 + sm::period_samples)) << "periodic";
    EXPECT_NE(sm::signal_of(1, 2, 0).cycles, a.cycles) << "boards differ";
    EXPECT_NE(sm::signal_of(1, 2, 3).noise_seed, d.noise_seed);

    const sm::input_range bipolar = *sm::range_of(7), unipolar = *sm::range_of(78);
    EXPECT_EQ(bipolar.span_mv, 800);
    EXPECT_EQ(unipolar.offset_mv, -400) << "0 to -800 mV";
    // An unknown range id gives an empty result, which has to be tested before it is dereferenced.
    EXPECT_FALSE(sm::range_of(32));
    // Range 7 reaches from -400 to 400 mV, so 0 mV lies in the middle of the 4096 codes, at 2048.
    // Beyond the range the code stays at 0 or 4095 and does not wrap.
    EXPECT_EQ(sm::adc_code(0, bipolar, 12), 2048u);
    EXPECT_EQ(sm::adc_code(399.99, bipolar, 12), 4095u);
    EXPECT_EQ(sm::adc_code(1000, bipolar, 12), 4095u) << "clipped";
    EXPECT_EQ(sm::adc_code(-1000, bipolar, 12), 0u);
    // Native samples wider than 8 bits are moved to the top of 16 bits: 0xABC becomes 0xABC0. The
    // packed forms keep the highest bits, so the 14-bit 0x2ABC loses its lowest two and becomes
    // 0xAAF.
    EXPECT_EQ(sm::stored_sample(0xABC, 12, sm::sample_format::native), 0xABC0u);
    EXPECT_EQ(sm::stored_sample(0xABC, 12, sm::sample_format::packed_8), 0xABu);
    EXPECT_EQ(sm::stored_sample(0x2ABC, 14, sm::sample_format::packed_12), 0xAAFu);
    EXPECT_EQ(sm::stored_sample(0xAB, 8, sm::sample_format::native), 0xABu);
    // Samples before the trigger wrap round to the end of the signal's period, so the index never
    // goes below zero.
    EXPECT_EQ(sm::triggered_index(0, 3), sm::period_samples - 3);
}

TEST(QvxapiDma, EmulatedNoiseVariesRecordsWithinItsBound) {
    // Kind 16, channel A at +-200 mV: 14-bit codes stored most-significant-bit aligned in 16 bits.
    free_pace();
    constexpr uint32_t spr = 1024, rpb = 16;
    constexpr double noise_mv = 10;
    EMULATE_BOARDS("16");
    // Runs one complete acquisition of 16 records with the given noise setting and returns the
    // codes by record. The variable is set before the transfer and removed at the end, and the
    // abort leaves the board ready for the next run.
    const auto records_of = [&](const char* noise) -> std::vector<std::vector<int32_t>> {
        if (noise)
            setenv("QVXAPI_EMULATED_NOISE_MV", noise, 1);
        else
            unsetenv("QVXAPI_EMULATED_NOISE_MV");
        HANDLE h = board(1, 1);
        EXPECT_EQ(API(KorvelSetCaptureClock)(h, 1, 53, 0, 0), ok);
        EXPECT_EQ(API(KorvelInputControlEx)(h, 1, 2, 6, 2), ok);
        EXPECT_EQ(API(KorvelBeforeAsyncRead)(h, 1, 0, spr, rpb, infinite, npt | 1), ok);
        std::vector<uint8_t> data(spr * rpb * 2);
        EXPECT_EQ(API(KorvelPostAsyncBuffer)(h, data.data(), uint32_t(data.size())), ok);
        EXPECT_EQ(API(KorvelStartCapture)(h), ok);
        EXPECT_EQ(API(KorvelWaitAsyncBufferComplete)(h, data.data(), 1000), ok);
        EXPECT_EQ(API(KorvelAbortAsyncRead)(h), ok);
        unsetenv("QVXAPI_EMULATED_NOISE_MV");
        std::vector<std::vector<int32_t>> codes(rpb, std::vector<int32_t>(spr));
        for (uint32_t r = 0; r < rpb; ++r)
            for (uint32_t n = 0; n < spr; ++n)
                codes[r][n] = int32_t(le(&data[(r * spr + n) * 2], 2) >> 2);
        return codes;
    };
    const auto a = sm::signal_of(1, 1, 0);
    const sm::input_range range = *sm::range_of(6);
    // 400 mV over 16384 codes is about 0.0244 mV a code.
    const double mv_per_code = range.span_mv / 16384;

    // Unset, zero, negative and unreadable settings, and one that is not a number, must all mean
    // no noise.
    for (const char* unusable : {static_cast<const char*>(nullptr), "0", "-5", "abc", "nan"}) {
        SCOPED_TRACE(unusable ? unusable : "unset");
        const auto codes = records_of(unusable);
        for (uint32_t r = 1; r < rpb; ++r)
            ASSERT_EQ(codes[r], codes[0]) << "without noise every record holds the same samples";
        // Equal records could all be wrong alike, so some samples of the first are also compared
        // with the signal model.
        for (uint32_t n = 0; n < spr; n += 97)
            EXPECT_EQ(uint32_t(codes[0][n]), sm::adc_code(sm::millivolts(a, n), range, 14));
    }

    const auto codes = records_of("10");
    int records_unlike_the_first = 0;
    for (uint32_t r = 0; r < rpb; ++r) {
        records_unlike_the_first += codes[r] != codes[0];
        for (uint32_t n = 0; n < spr; ++n) {
            const int32_t clean = int32_t(sm::adc_code(sm::millivolts(a, n), range, 14));
            // 10 mV are 409 whole codes; one more is allowed for the rounding to codes.
            ASSERT_LE(std::abs(codes[r][n] - clean), int32_t(noise_mv / mv_per_code) + 1) << r << ", " << n;
        }
    }
    // The first record is compared with itself too, so at most 15 of the 16 can differ; half of
    // them is asked for.
    EXPECT_GE(records_unlike_the_first, rpb / 2) << "records draw their noise apart";
    int32_t widest = 0;
    for (uint32_t n = 0; n < spr; ++n)
        widest = std::max(widest, std::abs(codes[0][n] - int32_t(sm::adc_code(sm::millivolts(a, n), range, 14))));
    // The bound above would also hold for hardly any noise, so at least one sample of the first
    // record has to be more than half the size away, over 204 codes.
    EXPECT_GT(widest, int32_t(noise_mv / mv_per_code / 2)) << "the noise reaches its size";
}

} // namespace
