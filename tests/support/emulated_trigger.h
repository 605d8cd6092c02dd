#pragma once
// The trigger a test's emulated boards were programmed with, read back from the emulator, and
// where the signal model (platform/qvxapi/signal_model.h) then puts the samples of a record of a
// triggered mode, noise included: for a test that compares the samples the program shows with the
// model's.

#include "platform/qvxapi/dma_test_api.h"
#include "platform/qvxapi/signal_model.h"
#include "tests/support/emulated_boards.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace emulated_trigger {

namespace sm = qvxemu::signal_model;

// Board 1's trigger in the system (it triggers every board of it), with the input range of each
// engine's source channel; empty when the program never programmed one.
inline std::optional<sm::trigger_settings> programmed(uint32_t system_id) {
    const auto read = [&](const char* name, uint64_t index, uint32_t fallback) {
        const int64_t value = emulated_boards::board_setting(system_id, 1, name, index);
        return value >= 0 ? uint32_t(value) : fallback;
    };
    if (emulated_boards::board_setting(system_id, 1, "trigger_operation") < 0)
        return std::nullopt;
    sm::trigger_settings t;
    t.operation = read("trigger_operation", 0, 0);
    for (uint32_t e = 0; e < 2; ++e) {
        sm::trigger_engine& engine = t.engines[e];
        engine.source = read("trigger_source", e, sm::trigger_code::source_disabled);
        engine.slope = read("trigger_slope", e, sm::trigger_code::slope_positive);
        engine.level = read("trigger_level", e, sm::trigger_code::level_centre);
        if (const auto channel = sm::trigger_channel(engine.source))
            engine.range_id = read("input_range", uint64_t{1} << *channel, sm::default_range_id);
    }
    t.delay_samples = read("trigger_delay", 0, 0);
    t.timeout_ticks = read("trigger_timeout", 0, 0);
    return t;
}

// The capture number and the running time at the start of the board's last capture, as the
// emulator reports them (platform/qvxapi/dma_test_api.h); zeros before any capture.
struct capture_t {
    uint32_t number = 0;
    uint64_t running_start = 0;
};
inline capture_t last_capture(uint32_t system_id, uint32_t board_id = 1) {
    capture_t c;
    const auto read = reinterpret_cast<qvxemu_dma_capture_t>(emulated_boards::emulator_export("qvxemu_dma_capture"));
    if (!read || read(system_id, board_id, &c.number, &c.running_start) != 0)
        ADD_FAILURE() << "no capture of board " << system_id << "." << board_id;
    return c;
}

// Where the records of the system's boards start in the last capture, by the trigger they were
// programmed with, the capture's number and running time, and the noise of
// QVXAPI_EMULATED_NOISE_MV: for the records of a capture without forces.
struct record_starts {
    std::optional<sm::trigger_settings> trigger;
    double sample_rate_hz = 0;
    double noise_mv = 0;
    capture_t capture;
    std::vector<sm::slot_trigger> variant_slots; // the slot's trigger by noise variant
    std::optional<sm::trigger_sequence> sequence;
    mutable sm::trigger_sequence::cursor cursor;
    mutable std::vector<sm::record_trigger> triggers; // records 0 ... so far

    // `channels`: how many channels board 1 has; `samples_per_record`: the records' length (0
    // when only record 0 is asked for).
    record_starts(uint32_t system_id, uint32_t channels, double rate_hz, uint32_t samples_per_record = 0)
        : trigger(programmed(system_id)), sample_rate_hz(rate_hz),
          noise_mv(sm::noise_mv_of(std::getenv("QVXAPI_EMULATED_NOISE_MV"))), capture(last_capture(system_id)) {
        const uint32_t variants = noise_mv > 0 ? sm::noise_variants : 1;
        for (uint32_t v = 0; v < variants; ++v)
            variant_slots.push_back(trigger ? sm::slot_trigger_of(*trigger, system_id, channels, noise_mv, v)
                                    : sm::slot_trigger{true, std::nullopt});
        sequence.emplace(variant_slots.data(), uint32_t(variant_slots.size()),
                         trigger ? sm::timeout_samples(trigger->timeout_ticks, rate_hz) : 0,
                         sm::trigger_interval_samples(rate_hz, samples_per_record), capture.number,
                         capture.running_start);
    }

    // Record R's trigger; empty when it never triggers.
    std::optional<sm::record_trigger> trigger_of(uint64_t record) const {
        static const std::vector<uint64_t> no_forces;
        while (triggers.size() <= record) {
            const auto next = sequence->take(cursor, no_forces);
            if (!next)
                return std::nullopt;
            triggers.push_back(*next);
        }
        return triggers[record];
    }
    // Record R's trigger timestamp; empty when it never triggers.
    std::optional<uint64_t> timestamp(uint64_t record) const {
        const auto t = trigger_of(record);
        return t ? std::optional<uint64_t>(t->time) : std::nullopt;
    }
    // The stream index of sample n of record R (of a record that triggers).
    uint32_t index(uint64_t record, uint32_t n, uint32_t pre_trigger) const {
        const auto t = trigger_of(record);
        return sm::triggered_index(n, pre_trigger, t ? t->phase : 0, trigger ? trigger->delay_samples : 0);
    }
    uint32_t variant(uint64_t record) const { return sequence->variant(record); }
    // What the board measures at sample n of record R on a channel, noise included.
    double millivolts(const sm::channel_signal& signal, uint64_t record, uint32_t n, uint32_t pre_trigger) const {
        return sm::measured_mv(signal, noise_mv, variant(record), index(record, n, pre_trigger));
    }
};

} // namespace emulated_trigger
