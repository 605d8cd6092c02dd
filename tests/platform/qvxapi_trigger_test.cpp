// The emulated boards' trigger in the triggered modes, through the library's own entries: each
// record starts where the operation of the two engines' comparators becomes true (seen in the
// samples themselves, and at the place worked out by hand from the signals), moved by the delay;
// noisy inputs trigger on the slope's edge only; without a trigger the time-out triggers at the
// board's running time, at the time-out's pace, and without a time-out no record comes unless a
// force triggers it; the boards of a system share board 1's trigger, noise included; the FFT
// module transforms the same noisy input. Every sample is also checked against the signal model's
// rule, and the footers' timestamps against the trigger's time.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "platform/qvxapi/fft_coding.h"
#include "platform/qvxapi/signal_model.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/emulated_entries.h"
#include "tests/support/emulated_trigger.h"

namespace {

namespace sm = qvxemu::signal_model;
namespace code = qvxemu::signal_model::trigger_code;

constexpr RETURN_CODE trig_ok = 512;
constexpr RETURN_CODE trig_wait_timeout = 579;
constexpr uint32_t trig_npt = 0x200, trig_continuous = 0x100, trig_footers = 0x10000, trig_fifo_only = 0x800;
constexpr uint32_t trig_bits = 12;           // kind 56
constexpr uint32_t trig_spr = 2048;          // one channel, footers in the last 16 bytes of each record
constexpr uint32_t trig_footer_samples = 8;
constexpr uint32_t trig_range_id = 7; // +-400 mV on every channel
constexpr uint32_t trig_infinite = 0x7FFFFFFF;

uint32_t trig_le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

sm::trigger_engine trig_engine(uint32_t source, uint32_t slope, uint32_t level) {
    return {source, slope, level, trig_range_id};
}
const sm::trigger_engine trig_disabled = trig_engine(code::source_disabled, code::slope_positive, 128);
constexpr uint32_t positive = code::slope_positive, negative = code::slope_negative;

// The level of a level code on +-400 mV.
double trig_level_mv(uint32_t level) {
    return sm::trigger_level_mv(level, *sm::range_of(trig_range_id));
}

// One capture of system 1 in NPT mode with footers, one channel, every board set up alike and
// board 1's trigger as asked (the other boards are programmed otherwise: board 1 triggers them).
struct trig_capture {
    uint32_t boards = 2;
    uint32_t rate_id = 53; // 1 GS/s
    double rate_hz = 1e9;
    sm::trigger_settings trigger;
    uint32_t channel = 1; // the acquired channel's bit
    uint32_t pre_trigger = 100;
    uint32_t records_per_buffer = 4;
    uint32_t buffers = 2; // per board
    uint32_t mode = trig_npt | trig_footers;

    std::vector<std::vector<std::vector<uint8_t>>> data; // board, buffer, bytes

    HANDLE board(uint32_t b) const { return EMULATED_API(KorvelGetBoardBySystemID)(1, b + 1); }

    // Programs the boards and arms the transfer.
    void set_up() {
        for (uint32_t b = 0; b < boards; ++b) {
            const HANDLE h = board(b);
            ASSERT_NE(h, nullptr);
            ASSERT_EQ(EMULATED_API(KorvelSetCaptureClock)(h, 1, rate_id, 0, 0), trig_ok);
            for (uint32_t bit : {1u, 2u})
                ASSERT_EQ(EMULATED_API(KorvelInputControlEx)(h, bit, 2, trig_range_id, 2), trig_ok);
            const bool master = b == 0;
            const sm::trigger_engine& j = trigger.engines[0];
            const sm::trigger_engine& k = trigger.engines[1];
            ASSERT_EQ(EMULATED_API(KorvelSetTriggerOperation)(h, master ? trigger.operation : 0, 0,
                                                              master ? j.source : 2, j.slope, j.level, 1, k.source,
                                                              k.slope, k.level),
                      trig_ok);
            ASSERT_EQ(EMULATED_API(KorvelSetTriggerDelay)(h, master ? trigger.delay_samples : 0), trig_ok);
            ASSERT_EQ(EMULATED_API(KorvelSetTriggerTimeOut)(h, master ? trigger.timeout_ticks : 0), trig_ok);
            ASSERT_EQ(EMULATED_API(KorvelBeforeAsyncRead)(h, channel, -int32_t(pre_trigger), trig_spr,
                                                          records_per_buffer, trig_infinite,
                                                          mode | trig_fifo_only | 1),
                      trig_ok);
        }
        data.assign(boards, std::vector<std::vector<uint8_t>>(
                                buffers, std::vector<uint8_t>(size_t(records_per_buffer) * trig_spr * 2)));
        for (uint32_t i = 0; i < buffers; ++i)
            for (uint32_t b = 0; b < boards; ++b)
                ASSERT_EQ(EMULATED_API(KorvelPostAsyncBuffer)(board(b), data[b][i].data(),
                                                              uint32_t(data[b][i].size())),
                          trig_ok);
    }
    void start() const { ASSERT_EQ(EMULATED_API(KorvelStartCapture)(board(0)), trig_ok); }
    RETURN_CODE wait(uint32_t b, uint32_t i, uint32_t timeout_ms = 20000) {
        return EMULATED_API(KorvelWaitAsyncBufferComplete)(board(b), data[b][i].data(), timeout_ms);
    }
    void wait_all() {
        for (uint32_t i = 0; i < buffers; ++i)
            for (uint32_t b = 0; b < boards; ++b)
                ASSERT_EQ(wait(b, i), trig_ok) << "board " << b + 1 << " buffer " << i;
    }
    void abort() const {
        for (uint32_t b = 0; b < boards; ++b)
            EXPECT_EQ(EMULATED_API(KorvelAbortAsyncRead)(board(b)), trig_ok);
    }
    void run() {
        ASSERT_NO_FATAL_FAILURE(set_up());
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(wait_all());
        abort();
    }

    uint32_t records() const { return records_per_buffer * buffers; }
    const uint8_t* record_of(uint32_t b, uint64_t record) const {
        return &data[b][record / records_per_buffer][record % records_per_buffer * trig_spr * 2];
    }
    // The 12-bit code of sample n of a record.
    uint32_t sample(uint32_t b, uint64_t record, uint32_t n) const {
        return trig_le(record_of(b, record) + 2 * n, 2) >> 4;
    }
    uint64_t timestamp(uint32_t b, uint64_t record) const {
        const uint8_t* footer = record_of(b, record) + trig_spr * 2 - 16;
        return trig_le(footer + 2, 2) | uint64_t(trig_le(footer + 4, 4)) << 16;
    }
    uint64_t interval() const { return sm::trigger_interval_samples(rate_hz, trig_spr); }

    // Every sample of every record of every board against the model, and the footers' timestamps.
    void check_against(const emulated_trigger::record_starts& starts) const {
        const auto range = *sm::range_of(trig_range_id);
        const uint32_t position = uint32_t(std::countr_zero(channel));
        for (uint32_t b = 0; b < boards; ++b) {
            const auto signal = sm::signal_of(1, b + 1, position);
            for (uint64_t record = 0; record < records(); ++record) {
                SCOPED_TRACE(testing::Message() << "board " << b + 1 << " record " << record);
                const auto trigger = starts.trigger_of(record);
                ASSERT_TRUE(trigger);
                uint32_t mismatches = 0;
                for (uint32_t n = 0; n + trig_footer_samples < trig_spr && mismatches < 3; ++n) {
                    const uint32_t want =
                        sm::adc_code(starts.millivolts(signal, record, n, pre_trigger), range, trig_bits);
                    if (sample(b, record, n) != want)
                        ADD_FAILURE() << "sample " << n << ": " << sample(b, record, n) << ", expected " << want
                                      << " #" << ++mismatches;
                }
                EXPECT_EQ(timestamp(b, record), trigger->time) << "the timestamp is the trigger's";
            }
        }
    }
};

// Where a condition on a noise-free input of board 1 becomes true: the first stream index at or
// after `from` where it holds and did not hold one sample before (worked out from the signal
// itself, not from the trigger's rule).
struct trig_edge {
    uint32_t channel; // A = 0
    enum { at_or_above, at_or_below, below } condition;
    double mv;
    uint32_t from = 0;

    bool holds(double v) const {
        return condition == at_or_above ? v >= mv : condition == at_or_below ? v <= mv : v < mv;
    }
    uint32_t index() const {
        const auto s = sm::signal_of(1, 1, channel);
        for (uint32_t k = from; k < 2 * sm::period_samples; ++k)
            if (holds(sm::millivolts(s, k)) && !holds(sm::millivolts(s, k + sm::period_samples - 1)))
                return k % sm::period_samples;
        ADD_FAILURE() << "the condition never becomes true";
        return 0;
    }
    // The codes of a record on either side of the place (mv lies on a code boundary on +-400 mV,
    // and the code of a value just above it is its own).
    bool before_in_codes(uint32_t c) const {
        const uint32_t at = sm::adc_code(mv, *sm::range_of(trig_range_id), trig_bits);
        return condition == at_or_above ? c < at : c >= at;
    }
    bool at_in_codes(uint32_t c) const {
        const uint32_t at = sm::adc_code(mv, *sm::range_of(trig_range_id), trig_bits);
        return condition == at_or_above ? c >= at : condition == at_or_below ? c <= at : c < at;
    }
};

struct trigger_case {
    const char* name;
    uint32_t operation;
    sm::trigger_engine j, k;
    uint32_t channel; // the acquired channel's bit
    uint32_t pre_trigger, delay, timeout_ticks;
    enum { crossing, times_out, never, at_phase_zero } expect;
    trig_edge edge = {0, trig_edge::at_or_above, 0}; // crossing: where the trigger lies
    uint32_t rate_id = 53;
    double rate_hz = 1e9;
};

void PrintTo(const trigger_case& c, std::ostream* os) {
    *os << c.name;
}

class EmulatedTrigger : public testing::TestWithParam<trigger_case> {};

// Records 0 ... 7 of both boards, triggered by board 1's engines.
TEST_P(EmulatedTrigger, RecordsStartWhereTheOperationOfTheEnginesBecomesTrue) {
    const trigger_case& c = GetParam();
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    unsetenv("QVXAPI_EMULATED_NOISE_MV");
    EMULATE_BOARDS("56,56");
    trig_capture cap;
    cap.rate_id = c.rate_id;
    cap.rate_hz = c.rate_hz;
    cap.trigger = {c.operation, {c.j, c.k}, c.delay, c.timeout_ticks};
    cap.channel = c.channel;
    cap.pre_trigger = c.pre_trigger;

    if (c.expect == trigger_case::never) {
        ASSERT_NO_FATAL_FAILURE(cap.set_up());
        ASSERT_NO_FATAL_FAILURE(cap.start());
        EXPECT_EQ(cap.wait(0, 0, 50), trig_wait_timeout) << "no trigger and no time-out: no record comes";
        cap.abort();
        return;
    }
    ASSERT_NO_FATAL_FAILURE(cap.run());
    const emulated_trigger::record_starts starts(1, 2, c.rate_hz, trig_spr);
    ASSERT_NO_FATAL_FAILURE(cap.check_against(starts));

    const uint64_t timeout = uint64_t(std::llround(c.timeout_ticks * 1e-5 * c.rate_hz));
    const uint32_t at = c.pre_trigger - c.delay; // the trigger's place in the record
    std::set<uint32_t> phases;
    for (uint64_t record = 0; record < cap.records(); ++record) {
        SCOPED_TRACE(testing::Message() << "record " << record);
        const auto trigger = *starts.trigger_of(record);
        phases.insert(trigger.phase);
        EXPECT_EQ(cap.timestamp(0, record), cap.timestamp(1, record)) << "one trigger for both boards";
        if (record > 0) {
            EXPECT_GE(cap.timestamp(0, record), cap.timestamp(0, record - 1) + cap.interval())
                << "triggers at least an interval apart";
        }
        switch (c.expect) {
        case trigger_case::crossing:
            EXPECT_EQ(trigger.cause, sm::record_trigger::slot);
            EXPECT_EQ(trigger.phase, c.edge.index()) << "where the condition becomes true";
            if ((1u << c.edge.channel) == c.channel) {
                // The samples of board 1 show it.
                EXPECT_TRUE(c.edge.before_in_codes(cap.sample(0, record, at - 1))) << cap.sample(0, record, at - 1);
                EXPECT_TRUE(c.edge.at_in_codes(cap.sample(0, record, at))) << cap.sample(0, record, at);
            }
            break;
        case trigger_case::times_out:
            EXPECT_EQ(trigger.cause, sm::record_trigger::timeout);
            EXPECT_EQ(cap.timestamp(0, record), timeout + record * (timeout + cap.interval()))
                << "the time-out after each arming, one interval after the last trigger";
            EXPECT_EQ(trigger.phase, (starts.capture.running_start + trigger.time) % sm::period_samples)
                << "at the board's running time";
            break;
        case trigger_case::at_phase_zero:
            EXPECT_EQ(trigger.phase, 0u);
            EXPECT_EQ(cap.timestamp(0, record), record * cap.interval());
            break;
        case trigger_case::never: break;
        }
    }
    if (c.expect == trigger_case::times_out) {
        EXPECT_EQ(phases.size(), size_t(cap.records())) << "every record at another phase: the picture rolls";
    } else {
        EXPECT_EQ(phases.size(), 1u) << "every record at the same phase";
    }
}

// Board 1's channel A is a sine of 300 mV (16 cycles a period: 1024 samples each), B a square wave
// of 200 mV about +5 mV (8 cycles: high for the first 1024 samples of each 2048); the range is
// +-400 mV, so code 128 is 0 mV, 160 +100 mV, 192 +200 mV, 200 +225 mV, 60 -212.5 mV, 240 +350 mV
// (above the sine's peak), and the hysteresis band is 50 mV.
const trigger_case trigger_cases[] = {
    {"RisingAtTheCentre", code::operation_j, trig_engine(0, positive, 128), trig_disabled, 1, 100, 0, 0,
     trigger_case::crossing, {0, trig_edge::at_or_above, 0}},
    {"FallingAtTheCentre", code::operation_j, trig_engine(0, negative, 128), trig_disabled, 1, 100, 0, 0,
     trigger_case::crossing, {0, trig_edge::at_or_below, 0}},
    {"RisingAtTwoThirdsOfThePeak", code::operation_j, trig_engine(0, positive, 192), trig_disabled, 1, 100, 0, 0,
     trigger_case::crossing, {0, trig_edge::at_or_above, 200}},
    {"FallingBelowTheCentre", code::operation_j, trig_engine(0, negative, 60), trig_disabled, 1, 300, 0, 100,
     trigger_case::crossing, {0, trig_edge::at_or_below, -212.5}},
    {"DelayMovesTheRecord", code::operation_j, trig_engine(0, positive, 160), trig_disabled, 1, 500, 137, 100,
     trigger_case::crossing, {0, trig_edge::at_or_above, 100}},
    {"AboveThePeakWithATimeOut", code::operation_j, trig_engine(0, positive, 240), trig_disabled, 1, 100, 0, 100,
     trigger_case::times_out},
    {"AboveThePeakWithoutATimeOutNever", code::operation_j, trig_engine(0, positive, 240), trig_disabled, 1, 100, 0,
     0, trigger_case::never},
    {"DisabledEngineNeverTriggers", code::operation_j, trig_disabled, trig_engine(0, positive, 128), 1, 100, 0, 0,
     trigger_case::never},
    {"DisabledEngineOnlyTheTimeOut", code::operation_j, trig_disabled, trig_disabled, 1, 100, 0, 3,
     trigger_case::times_out},
    {"ExternalAtPhaseZero", code::operation_j, trig_engine(code::source_external, positive, 200), trig_disabled, 1,
     100, 0, 0, trigger_case::at_phase_zero},
    {"EngineKOnChannelB", code::operation_k, trig_disabled, trig_engine(1, negative, 128), 2, 100, 0, 0,
     trigger_case::crossing, {1, trig_edge::at_or_below, 0}},
    // The sine rises through +225 mV before it falls through it.
    {"JOrKTakesTheEarlier", code::operation_j_or_k, trig_engine(0, negative, 200), trig_engine(0, positive, 200), 1,
     100, 0, 0, trigger_case::crossing, {0, trig_edge::at_or_above, 225}},
    // J holds from the sine's rise through 0 mV until it falls below -50 mV; K from its rise
    // through +200 mV until it falls below +150 mV: both hold once K fires.
    {"JAndKWhereTheLaterFires", code::operation_j_and_k, trig_engine(0, positive, 128), trig_engine(0, positive, 192),
     1, 100, 0, 0, trigger_case::crossing, {0, trig_edge::at_or_above, 200}},
    // J on the sine, K on the square wave, which both fire at sample 0: J XOR K becomes true where
    // J lets go (the sine below -50 mV) while the square wave is still high.
    {"JXorKWhereOneLetsGo", code::operation_j_xor_k, trig_engine(0, positive, 128), trig_engine(1, positive, 128), 1,
     100, 0, 0, trigger_case::crossing, {0, trig_edge::below, -50}},
    // J fires at the sine's rise through +200 mV in every cycle; K holds in the first half of each
    // square wave cycle: J AND NOT K first holds in the sine's second cycle.
    {"JAndNotKInTheCycleKIsLow", code::operation_j_and_not_k, trig_engine(0, positive, 192),
     trig_engine(1, positive, 128), 1, 100, 0, 0, trigger_case::crossing, {0, trig_edge::at_or_above, 200, 1024}},
    {"NotJAndKWhereJLetsGo", code::operation_not_j_and_k, trig_engine(0, positive, 128), trig_engine(1, positive, 128),
     1, 100, 0, 0, trigger_case::crossing, {0, trig_edge::below, -50}},
    // J never holds: the records come at K's rise, as with K alone.
    {"NotJAndKWithJNeverHolding", code::operation_not_j_and_k, trig_engine(0, positive, 240),
     trig_engine(1, positive, 128), 2, 100, 0, 0, trigger_case::crossing, {1, trig_edge::at_or_above, 0}},
    // At 1 MS/s one tick of the time-out is 10 samples, sooner than the crossing at sample 119.
    {"ACrossingLaterThanTheTimeOutLosesToIt", code::operation_j, trig_engine(0, positive, 192), trig_disabled, 1, 100,
     0, 1, trigger_case::times_out, {}, 20, 1e6},
};
INSTANTIATE_TEST_SUITE_P(Cases, EmulatedTrigger, testing::ValuesIn(trigger_cases),
                         [](const testing::TestParamInfo<trigger_case>& info) { return info.param.name; });

// Noisy inputs: at several levels and both slopes every record starts on the slope's edge of the
// signal, where the noisy samples cross the level, and its samples are the model's (noise
// variant included).
class EmulatedNoisyTrigger : public testing::TestWithParam<double> {};

TEST_P(EmulatedNoisyTrigger, EveryRecordStartsOnItsEdge) {
    const double noise_mv = GetParam();
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    const std::string noise = std::to_string(noise_mv);
    if (noise_mv > 0)
        setenv("QVXAPI_EMULATED_NOISE_MV", noise.c_str(), 1);
    else
        unsetenv("QVXAPI_EMULATED_NOISE_MV");
    EMULATE_BOARDS("56");
    const auto sine = sm::signal_of(1, 1, 0);
    // The sine's largest step from one sample to the next.
    const double step_mv = sine.amplitude_mv * 6.2832 * sine.cycles / sm::period_samples;
    for (const uint32_t level : {60u, 100u, 128u, 140u, 160u, 192u}) {
        for (const uint32_t slope : {positive, negative}) {
            SCOPED_TRACE(testing::Message() << "level " << level << (slope == positive ? " rising" : " falling"));
            trig_capture cap;
            cap.boards = 1;
            cap.trigger = {code::operation_j, {trig_engine(0, slope, level), trig_disabled}, 0, 0};
            cap.records_per_buffer = 16;
            cap.buffers = 2;
            ASSERT_NO_FATAL_FAILURE(cap.run());
            const emulated_trigger::record_starts starts(1, 2, cap.rate_hz, trig_spr);
            ASSERT_NO_FATAL_FAILURE(cap.check_against(starts));
            const double level_mv = trig_level_mv(level);
            const uint32_t level_code = level << (trig_bits - 8);
            const uint32_t at = cap.pre_trigger;
            std::set<std::vector<uint8_t>> unlike;
            for (uint64_t record = 0; record < cap.records(); ++record) {
                SCOPED_TRACE(testing::Message() << "record " << record);
                const uint32_t before = cap.sample(0, record, at - 1), now = cap.sample(0, record, at);
                if (slope == positive) {
                    EXPECT_LT(before, level_code);
                    EXPECT_GE(now, level_code);
                } else {
                    EXPECT_GE(before, level_code);
                    EXPECT_LE(now, level_code);
                }
                // The signal under the noise is on the slope's edge there, at the level.
                const uint32_t k = sm::triggered_index(at, at, starts.trigger_of(record)->phase, 0);
                const double rise = sm::millivolts(sine, k + 1) - sm::millivolts(sine, k + sm::period_samples - 1);
                EXPECT_TRUE(slope == positive ? rise > 0 : rise < 0) << "on the other edge";
                EXPECT_LE(std::abs(sm::millivolts(sine, k) - level_mv), noise_mv + step_mv);
                const uint8_t* r = cap.record_of(0, record);
                unlike.insert(std::vector<uint8_t>(r, r + (trig_spr - trig_footer_samples) * 2));
            }
            if (noise_mv > 0) {
                EXPECT_GT(unlike.size(), 1u) << "records draw their noise apart";
            } else {
                EXPECT_EQ(unlike.size(), 1u) << "without noise every record holds the same samples";
            }
        }
    }
    unsetenv("QVXAPI_EMULATED_NOISE_MV");
}

INSTANTIATE_TEST_SUITE_P(Noise, EmulatedNoisyTrigger, testing::Values(0.0, 6.0, 20.0),
                         [](const testing::TestParamInfo<double>& info) {
                             return std::to_string(int(info.param)) + "mV";
                         });

// The auto trigger over repeated captures: an unreachable level with a time-out, one short
// capture after another, as the loop button runs them: each capture's records lie elsewhere in
// the input (the board's running time goes on), under the free pace and the real one.
class EmulatedAutoTrigger : public testing::TestWithParam<bool> {};

TEST_P(EmulatedAutoTrigger, EachCaptureStartsElsewhereInTheInput) {
    if (GetParam())
        setenv("QVXAPI_EMULATED_PACE", "free", 1);
    else
        unsetenv("QVXAPI_EMULATED_PACE");
    unsetenv("QVXAPI_EMULATED_NOISE_MV");
    EMULATE_BOARDS("56");
    std::set<uint32_t> phases;
    constexpr int captures = 8;
    for (int i = 0; i < captures; ++i) {
        SCOPED_TRACE(testing::Message() << "capture " << i);
        trig_capture cap;
        cap.boards = 1;
        cap.trigger = {code::operation_j, {trig_engine(0, positive, 240), trig_disabled}, 0, 1};
        cap.records_per_buffer = 2;
        cap.buffers = 1;
        ASSERT_NO_FATAL_FAILURE(cap.run());
        const emulated_trigger::record_starts starts(1, 2, cap.rate_hz, trig_spr);
        ASSERT_NO_FATAL_FAILURE(cap.check_against(starts));
        EXPECT_EQ(starts.trigger_of(0)->cause, sm::record_trigger::timeout);
        phases.insert(starts.trigger_of(0)->phase);
    }
    EXPECT_EQ(phases.size(), size_t(captures)) << "the first record of every capture at another place";
}

INSTANTIATE_TEST_SUITE_P(Pace, EmulatedAutoTrigger, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Free" : "Real"; });

// Time-out records at every sample rate: the time-out after each arming, the next arming one
// interval after the trigger, so timestamps rise by the time-out and the interval.
struct timeout_rate {
    uint32_t rate_id;
    double rate_hz;
    uint32_t ticks;
};

class EmulatedTimeOut : public testing::TestWithParam<timeout_rate> {};

TEST_P(EmulatedTimeOut, TimestampsRiseByTheTimeOutAndTheInterval) {
    const timeout_rate& c = GetParam();
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    unsetenv("QVXAPI_EMULATED_NOISE_MV");
    EMULATE_BOARDS("56");
    trig_capture cap;
    cap.boards = 1;
    cap.rate_id = c.rate_id;
    cap.rate_hz = c.rate_hz;
    cap.trigger = {code::operation_j, {trig_engine(0, positive, 240), trig_disabled}, 0, c.ticks};
    cap.records_per_buffer = 8;
    ASSERT_NO_FATAL_FAILURE(cap.run());
    const uint64_t timeout = uint64_t(std::llround(c.ticks * 1e-5 * c.rate_hz));
    ASSERT_GT(timeout, 0u);
    EXPECT_EQ(cap.timestamp(0, 0), timeout);
    for (uint64_t record = 1; record < cap.records(); ++record) {
        SCOPED_TRACE(testing::Message() << "record " << record);
        EXPECT_EQ(cap.timestamp(0, record) - cap.timestamp(0, record - 1), timeout + cap.interval());
        EXPECT_GE(cap.timestamp(0, record), cap.timestamp(0, record - 1) + trig_spr) << "never closer than a record";
    }
    ASSERT_NO_FATAL_FAILURE(cap.check_against(emulated_trigger::record_starts(1, 2, c.rate_hz, trig_spr)));
}

INSTANTIATE_TEST_SUITE_P(Rates, EmulatedTimeOut,
                         testing::Values(timeout_rate{53, 1e9, 100}, timeout_rate{36, 100e6, 3},
                                         timeout_rate{28, 10e6, 1}, timeout_rate{20, 1e6, 1}),
                         [](const testing::TestParamInfo<timeout_rate>& info) {
                             return std::to_string(int64_t(info.param.rate_hz / 1e6)) + "MSps";
                         });

// Under the real pace time-out records come at the time-out's pace: four records of a 5 ms
// time-out take at least 20 ms.
TEST(EmulatedTimeOutPace, RecordsComeAtTheTimeOutsPace) {
    unsetenv("QVXAPI_EMULATED_PACE");
    unsetenv("QVXAPI_EMULATED_NOISE_MV");
    EMULATE_BOARDS("56");
    trig_capture cap;
    cap.boards = 1;
    cap.trigger = {code::operation_j, {trig_engine(0, positive, 240), trig_disabled}, 0, 500};
    cap.buffers = 1;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(cap.run());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(20));
    EXPECT_EQ(cap.timestamp(0, 3), 5'000'000u + 3 * (5'000'000u + cap.interval()));
}

// Two boards of a system on a noisy input: every record of both boards triggers at board 1's
// instant, and board 2's samples are its own inputs at that instant, in the same noise variant.
TEST(EmulatedNoisySystem, TheBoardsOfASystemTriggerTogether) {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    setenv("QVXAPI_EMULATED_NOISE_MV", "6", 1);
    EMULATE_BOARDS("56,56");
    trig_capture cap;
    cap.trigger = {code::operation_j, {trig_engine(0, negative, 140), trig_disabled}, 0, 0};
    cap.records_per_buffer = 16;
    ASSERT_NO_FATAL_FAILURE(cap.run());
    const emulated_trigger::record_starts starts(1, 2, cap.rate_hz, trig_spr);
    ASSERT_NO_FATAL_FAILURE(cap.check_against(starts));
    std::set<uint64_t> offsets;
    for (uint64_t record = 0; record < cap.records(); ++record) {
        EXPECT_EQ(cap.timestamp(1, record), cap.timestamp(0, record)) << record;
        offsets.insert(cap.timestamp(0, record) - (record == 0 ? 0 : cap.timestamp(0, record - 1)));
    }
    EXPECT_GT(offsets.size(), 1u) << "the noise moves the trigger from record to record";
    unsetenv("QVXAPI_EMULATED_NOISE_MV");
}

// Force: with a level the signal never reaches and no time-out (the Normal mode) no record comes,
// until KorvelForceTrigger on board 1 triggers the armed record, one a force, also after
// KorvelForceTriggerEnable; the records show the input at the board's running time.
struct force_case {
    const char* name;
    bool enable_first; // KorvelForceTriggerEnable before
    bool free_pace;
};

class EmulatedForce : public testing::TestWithParam<force_case> {};

TEST_P(EmulatedForce, EachForceTriggersOneRecord) {
    const force_case& c = GetParam();
    if (c.free_pace)
        setenv("QVXAPI_EMULATED_PACE", "free", 1);
    else
        unsetenv("QVXAPI_EMULATED_PACE");
    unsetenv("QVXAPI_EMULATED_NOISE_MV");
    EMULATE_BOARDS("56,56");
    trig_capture cap;
    cap.trigger = {code::operation_j, {trig_engine(0, positive, 240), trig_disabled}, 0, 0};
    cap.buffers = 1;
    ASSERT_NO_FATAL_FAILURE(cap.set_up());
    ASSERT_EQ(EMULATED_API(KorvelForceTrigger)(cap.board(0)), trig_ok) << "before the start: lost";
    ASSERT_NO_FATAL_FAILURE(cap.start());
    EXPECT_EQ(cap.wait(0, 0, 50), trig_wait_timeout) << "no trigger, no time-out, no force: no record";
    if (c.enable_first) {
        EXPECT_EQ(EMULATED_API(KorvelForceTriggerEnable)(cap.board(0)), trig_ok);
    }
    for (uint32_t i = 0; i < cap.records_per_buffer; ++i)
        EXPECT_EQ(EMULATED_API(KorvelForceTrigger)(cap.board(1)), trig_ok) << "board 2 does not trigger its system";
    EXPECT_EQ(cap.wait(0, 0, 50), trig_wait_timeout);
    for (uint32_t i = 0; i + 1 < cap.records_per_buffer; ++i)
        EXPECT_EQ(EMULATED_API(KorvelForceTrigger)(cap.board(0)), trig_ok);
    EXPECT_EQ(cap.wait(0, 0, 50), trig_wait_timeout) << "one record short";
    EXPECT_EQ(EMULATED_API(KorvelForceTrigger)(cap.board(0)), trig_ok);
    ASSERT_EQ(cap.wait(0, 0), trig_ok);
    ASSERT_EQ(cap.wait(1, 0), trig_ok);
    cap.abort();

    const uint32_t capture_start = cap.pre_trigger;
    const auto [capture, running_start] = emulated_trigger::last_capture(1);
    const auto range = *sm::range_of(trig_range_id);
    for (uint32_t b = 0; b < 2; ++b) {
        const auto sine = sm::signal_of(1, b + 1, 0);
        for (uint64_t record = 0; record < cap.records(); ++record) {
            SCOPED_TRACE(testing::Message() << "board " << b + 1 << " record " << record);
            const uint64_t t = cap.timestamp(0, record);
            EXPECT_EQ(cap.timestamp(b, record), t);
            if (record > 0) {
                EXPECT_GE(t, cap.timestamp(0, record - 1) + cap.interval());
            }
            if (c.free_pace) {
                EXPECT_EQ(t, record * cap.interval()) << "each at its arming";
            }
            // The input at the board's running time.
            const uint64_t phase = (running_start + t) % sm::period_samples;
            uint32_t mismatches = 0;
            for (uint32_t n = 0; n + trig_footer_samples < trig_spr && mismatches < 3; ++n) {
                const uint32_t want = sm::adc_code(
                    sm::millivolts(sine, sm::triggered_index(n, capture_start, phase, 0)), range, trig_bits);
                if (cap.sample(b, record, n) != want)
                    ADD_FAILURE() << "sample " << n << ": " << cap.sample(b, record, n) << ", expected " << want
                                  << " #" << ++mismatches;
            }
        }
    }
    (void)capture;
}

INSTANTIATE_TEST_SUITE_P(Cases, EmulatedForce,
                         testing::Values(force_case{"FreePace", false, true},
                                         force_case{"AfterTheEnable", true, true},
                                         force_case{"RealPace", false, false}),
                         [](const testing::TestParamInfo<force_case>& info) { return info.param.name; });

// The streaming modes take no force: records follow each other from the capture's start.
TEST(EmulatedForce, TheStreamingModesTakeNoForce) {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    unsetenv("QVXAPI_EMULATED_NOISE_MV");
    EMULATE_BOARDS("56");
    trig_capture cap;
    cap.boards = 1;
    cap.mode = trig_continuous;
    cap.buffers = 1;
    cap.pre_trigger = 0;
    ASSERT_NO_FATAL_FAILURE(cap.set_up());
    ASSERT_NO_FATAL_FAILURE(cap.start());
    EXPECT_EQ(EMULATED_API(KorvelForceTrigger)(cap.board(0)), trig_ok);
    ASSERT_EQ(cap.wait(0, 0), trig_ok);
    cap.abort();
    const auto sine = sm::signal_of(1, 1, 0);
    for (uint32_t r = 0; r < cap.records_per_buffer; ++r)
        for (uint32_t n = 0; n < trig_spr; n += 61)
            ASSERT_EQ(cap.sample(0, r, n), sm::adc_code(sm::millivolts(sine, sm::streaming_index(r, trig_spr, n)),
                                                        *sm::range_of(trig_range_id), trig_bits))
                << r << ", " << n;
}

// The FFT module on a noisy input: each record's raw samples (raw plus FFT) are the time
// domain's, noise included, and its spectrum is the transform of those samples.
TEST(EmulatedNoisyFft, TheModuleTransformsTheNoisyInput) {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    setenv("QVXAPI_EMULATED_NOISE_MV", "6", 1);
    EMULATE_BOARDS("56");
    const HANDLE h = EMULATED_API(KorvelGetBoardBySystemID)(1, 1);
    ASSERT_EQ(EMULATED_API(KorvelSetCaptureClock)(h, 1, 53, 0, 0), trig_ok);
    ASSERT_EQ(EMULATED_API(KorvelInputControlEx)(h, 1, 2, trig_range_id, 2), trig_ok);
    ASSERT_EQ(EMULATED_API(KorvelSetTriggerOperation)(h, code::operation_j, 0, 0, positive, 140, 1,
                                                      code::source_disabled, positive, 128),
              trig_ok);
    uint32_t count = 0;
    ASSERT_EQ(EMULATED_API(KorvelDSPGetModules)(h, 0, nullptr, &count), trig_ok);
    ASSERT_GE(count, 1u);
    std::vector<HANDLE> modules(count);
    ASSERT_EQ(EMULATED_API(KorvelDSPGetModules)(h, count, modules.data(), nullptr), trig_ok);
    constexpr uint32_t length = 1024, real_f32 = 0x40D, raw_plus_fft = qvxemu::fft_coding::raw_plus_fft_option;
    uint32_t spr = 0;
    ASSERT_EQ(EMULATED_API(KorvelFFTSetup)(modules[0], 1, length, length, real_f32 | raw_plus_fft, 0, 0, &spr),
              trig_ok);
    constexpr uint32_t rpb = 16, fft_transfer = 0x4000;
    ASSERT_EQ(EMULATED_API(KorvelBeforeAsyncRead)(h, 1, 0, spr, rpb, trig_infinite, trig_npt | fft_transfer | 1),
              trig_ok);
    const uint64_t record_bytes = 2 * length + length / 2 * 4;
    std::vector<uint8_t> data(record_bytes * rpb);
    ASSERT_EQ(EMULATED_API(KorvelPostAsyncBuffer)(h, data.data(), uint32_t(data.size())), trig_ok);
    ASSERT_EQ(EMULATED_API(KorvelStartCapture)(h), trig_ok);
    ASSERT_EQ(EMULATED_API(KorvelDSPGetBuffer)(h, data.data(), 20000), trig_ok);
    ASSERT_EQ(EMULATED_API(KorvelDSPAbortCapture)(h), trig_ok);

    const emulated_trigger::record_starts starts(1, 2, 1e9, length);
    const auto sine = sm::signal_of(1, 1, 0);
    const auto range = *sm::range_of(trig_range_id);
    std::set<std::vector<int16_t>> unlike;
    for (uint32_t r = 0; r < rpb; ++r) {
        SCOPED_TRACE(testing::Message() << "record " << r);
        const uint8_t* record = &data[r * record_bytes];
        std::vector<int16_t> raw(length);
        std::memcpy(raw.data(), record, 2 * length);
        for (uint32_t n = 0; n < length; ++n)
            ASSERT_EQ(raw[n], qvxemu::fft_coding::input_value(
                                  sm::adc_code(starts.millivolts(sine, r, n, 0), range, trig_bits), trig_bits))
                << n;
        unlike.insert(raw);
        // Bins of the spectrum: the real part of the transform of the raw samples, over 16.
        for (const uint32_t bin : {0u, 1u, 16u, 17u, 300u, 511u}) {
            double re = 0;
            for (uint32_t n = 0; n < length; ++n)
                re += raw[n] * std::cos(6.283185307179586 * double(bin) * n / length);
            float got = 0;
            std::memcpy(&got, record + 2 * length + 4 * bin, 4);
            EXPECT_NEAR(got, re / 16, 1e-3 * std::max(1.0, std::abs(re / 16))) << "bin " << bin;
        }
    }
    EXPECT_GT(unlike.size(), 1u) << "the noise reaches the module";
    unsetenv("QVXAPI_EMULATED_NOISE_MV");
}

} // namespace
