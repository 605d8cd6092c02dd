// The emulated boards' trigger in the triggered modes, through the library's own entries: each
// record starts where the source crosses the level in the slope's direction (seen in the samples
// themselves: the sample before the trigger position lies on one side of the level, the one at it
// on the other), moved by the delay; without a crossing the time-out triggers at a phase that
// rolls from record to record, and without a time-out no record comes. Every sample is also
// checked against the signal model's rule, and the footers' timestamps against the trigger's place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "platform/qvxapi/signal_model.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/emulated_entries.h"

namespace {

namespace sm = qvxemu::signal_model;
namespace code = qvxemu::signal_model::trigger_code;

constexpr RETURN_CODE ok = 512;
constexpr RETURN_CODE wait_timeout = 579;
constexpr uint32_t npt = 0x200, footers = 0x10000, fifo_only = 0x800;
constexpr uint32_t bits = 12;           // kind 56
constexpr double rate_hz = 1e9;         // sample-rate id 53
constexpr uint32_t spr = 2048, rpb = 4; // one channel, footers in the last 16 bytes of each record
constexpr uint32_t footer_samples = 8;
constexpr uint32_t range_id = 7; // +-400 mV on every channel

uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

struct trigger_case {
    const char* name;
    uint32_t operation;
    sm::trigger_engine j, k;
    uint32_t channel; // the acquired channel's bit
    uint32_t pre_trigger, delay, timeout_ticks;
    enum { crossing, rolls, never, at_phase_zero } expect;
    int shown_engine = 0; // the engine whose crossing the samples show (J 0, K 1)
};

void PrintTo(const trigger_case& c, std::ostream* os) {
    *os << c.name;
}

sm::trigger_engine engine(uint32_t source, uint32_t slope, uint32_t level) {
    return {source, slope, level, range_id};
}
const sm::trigger_engine disabled = engine(code::source_disabled, code::slope_positive, 128);
constexpr uint32_t positive = code::slope_positive, negative = code::slope_negative;

class EmulatedTrigger : public testing::TestWithParam<trigger_case> {};

// Records 0 ... 7 of channel A (or B) of both boards, triggered by board 1's engines.
TEST_P(EmulatedTrigger, RecordsStartWhereTheSourceCrossesTheLevel) {
    const trigger_case& c = GetParam();
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    EMULATE_BOARDS("56,56");
    const HANDLE boards[2] = {EMULATED_API(KorvelGetBoardBySystemID)(1, 1),
                              EMULATED_API(KorvelGetBoardBySystemID)(1, 2)};
    for (const HANDLE h : boards) {
        ASSERT_EQ(EMULATED_API(KorvelSetCaptureClock)(h, 1, 53, 0, 0), ok);
        for (uint32_t bit : {1u, 2u})
            ASSERT_EQ(EMULATED_API(KorvelInputControlEx)(h, bit, 2, range_id, 2), ok);
        // Board 2 is programmed otherwise: board 1's trigger triggers both.
        const bool master = h == boards[0];
        ASSERT_EQ(EMULATED_API(KorvelSetTriggerOperation)(h, master ? c.operation : 0, 0, master ? c.j.source : 2,
                                                          c.j.slope, c.j.level, 1, c.k.source, c.k.slope, c.k.level),
                  ok);
        ASSERT_EQ(EMULATED_API(KorvelSetTriggerDelay)(h, master ? c.delay : 0), ok);
        ASSERT_EQ(EMULATED_API(KorvelSetTriggerTimeOut)(h, master ? c.timeout_ticks : 0), ok);
        ASSERT_EQ(EMULATED_API(KorvelBeforeAsyncRead)(h, c.channel, -int32_t(c.pre_trigger), spr, rpb, 0x7FFFFFFF,
                                                      npt | fifo_only | footers | 1),
                  ok);
    }
    const uint64_t interval = sm::trigger_interval_samples(rate_hz, spr);
    std::vector<std::vector<uint8_t>> data(4, std::vector<uint8_t>(rpb * spr * 2));
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(EMULATED_API(KorvelPostAsyncBuffer)(boards[i % 2], data[i].data(), uint32_t(data[i].size())), ok);
    ASSERT_EQ(EMULATED_API(KorvelStartCapture)(boards[0]), ok);

    if (c.expect == trigger_case::never) {
        EXPECT_EQ(EMULATED_API(KorvelWaitAsyncBufferComplete)(boards[0], data[0].data(), 50), wait_timeout)
            << "no crossing and no time-out: no record comes";
        EXPECT_EQ(EMULATED_API(KorvelAbortAsyncRead)(boards[0]), ok);
        EXPECT_EQ(EMULATED_API(KorvelAbortAsyncRead)(boards[1]), ok);
        return;
    }
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(EMULATED_API(KorvelWaitAsyncBufferComplete)(boards[i % 2], data[i].data(), 10000), ok) << i;

    // Where the model puts each record's trigger: the sources are board 1's channels.
    const sm::trigger_settings settings{c.operation, {c.j, c.k}, c.delay, c.timeout_ticks};
    const sm::slot_trigger slot = sm::slot_trigger_of(settings, 1, 2);
    const uint32_t channel = uint32_t(std::countr_zero(c.channel));
    const auto range = *sm::range_of(range_id);
    std::set<uint64_t> phases;
    for (uint32_t b = 0; b < 2; ++b) {
        const auto signal = sm::signal_of(1, b + 1, channel);
        for (uint32_t buffer = 0; buffer < 2; ++buffer) {
            const std::vector<uint8_t>& bytes = data[buffer * 2 + b];
            for (uint32_t r = 0; r < rpb; ++r) {
                const uint64_t record = buffer * rpb + r;
                SCOPED_TRACE(testing::Message() << "board " << b + 1 << " record " << record);
                const uint8_t* samples = &bytes[r * spr * 2];
                const auto sample = [&](uint32_t n) { return le(samples + 2 * n, 2) >> 4; };
                const auto offset = sm::trigger_offset(slot, c.timeout_ticks, rate_hz, record);
                ASSERT_TRUE(offset);
                uint32_t mismatches = 0;
                for (uint32_t n = 0; n + footer_samples < spr && mismatches < 3; ++n) {
                    const uint32_t k = sm::triggered_index(n, c.pre_trigger, *offset, c.delay);
                    const uint32_t want = sm::adc_code(sm::millivolts(signal, k), range, bits);
                    if (sample(n) != want)
                        ADD_FAILURE() << "sample " << n << ": " << sample(n) << ", expected " << want << ++mismatches;
                }
                const uint8_t* footer = samples + spr * 2 - 16;
                EXPECT_EQ(le(footer + 2, 2) | uint64_t(le(footer + 4, 4)) << 16, record * interval + *offset)
                    << "the timestamp is the trigger's";
                phases.insert(*offset % sm::period_samples);

                // The samples themselves show the crossing at the trigger position.
                const uint32_t at = c.pre_trigger - c.delay;
                const sm::trigger_engine& e = c.shown_engine == 1 ? c.k : c.j;
                const uint32_t level = e.level << (bits - 8); // the level's code on the same range
                switch (c.expect) {
                case trigger_case::crossing:
                    if (b != 0)
                        break; // board 2's own channel does not cross where board 1's does
                    if (e.slope == positive) {
                        EXPECT_LT(sample(at - 1), level);
                        EXPECT_GE(sample(at), level);
                    } else {
                        EXPECT_GE(sample(at - 1), level);
                        EXPECT_LE(sample(at), level);
                    }
                    break;
                case trigger_case::rolls:
                    EXPECT_EQ(*offset, uint64_t(std::llround(c.timeout_ticks * 1e-5 * rate_hz)) +
                                           record * sm::timeout_roll_samples % sm::period_samples)
                        << "the time-out's place rolls";
                    break;
                case trigger_case::at_phase_zero: EXPECT_EQ(*offset, 0u); break;
                case trigger_case::never: break;
                }
            }
        }
    }
    if (c.expect == trigger_case::rolls) {
        EXPECT_EQ(phases.size(), 2 * rpb) << "every record at another phase";
    } else {
        EXPECT_EQ(phases.size(), 1u) << "every record at the same phase";
    }
    EXPECT_EQ(EMULATED_API(KorvelAbortAsyncRead)(boards[0]), ok);
    EXPECT_EQ(EMULATED_API(KorvelAbortAsyncRead)(boards[1]), ok);
}

// Board 1's channel A is a sine of 300 mV, B a square wave of 200 mV about +5 mV; the range is
// +-400 mV, so code 128 is 0 mV, 192 +200 mV, 240 +350 mV (above the sine's peak).
const trigger_case trigger_cases[] = {
    {"RisingAtTheCentre", code::operation_j, engine(0, positive, 128), disabled, 1, 100, 0, 0, trigger_case::crossing},
    {"FallingAtTheCentre", code::operation_j, engine(0, negative, 128), disabled, 1, 100, 0, 0, trigger_case::crossing},
    {"RisingAtHalfTheRange", code::operation_j, engine(0, positive, 192), disabled, 1, 100, 0, 0,
     trigger_case::crossing},
    {"FallingBelowTheCentre", code::operation_j, engine(0, negative, 60), disabled, 1, 300, 0, 100,
     trigger_case::crossing},
    {"DelayMovesTheRecord", code::operation_j, engine(0, positive, 160), disabled, 1, 500, 137, 100,
     trigger_case::crossing},
    {"AboveThePeakWithATimeOutRolls", code::operation_j, engine(0, positive, 240), disabled, 1, 100, 0, 100,
     trigger_case::rolls},
    {"AboveThePeakWithoutATimeOutNever", code::operation_j, engine(0, positive, 240), disabled, 1, 100, 0, 0,
     trigger_case::never},
    {"DisabledEngineNeverTriggers", code::operation_j, disabled, engine(0, positive, 128), 1, 100, 0, 0,
     trigger_case::never},
    {"DisabledEngineOnlyTheTimeOut", code::operation_j, disabled, disabled, 1, 100, 0, 3, trigger_case::rolls},
    {"ExternalAtPhaseZero", code::operation_j, engine(code::source_external, positive, 200), disabled, 1, 100, 0, 0,
     trigger_case::at_phase_zero},
    {"EngineKOnChannelB", code::operation_k, disabled, engine(1, negative, 128), 2, 100, 0, 0, trigger_case::crossing,
     1},
    // The sine rises through +162.5 mV before it falls through it.
    {"JOrKTakesTheEarlier", code::operation_j_or_k, engine(0, negative, 200), engine(0, positive, 200), 1, 100, 0, 0,
     trigger_case::crossing, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, EmulatedTrigger, testing::ValuesIn(trigger_cases),
                         [](const testing::TestParamInfo<trigger_case>& info) { return info.param.name; });

} // namespace
