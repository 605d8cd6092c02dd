#pragma once
// The trigger a test's emulated boards were programmed with, read back from the emulator, and
// where the signal model (platform/qvxapi/signal_model.h) then puts the samples of a record of a
// triggered mode: for a test that compares the samples the program shows with the model's.

#include "platform/qvxapi/signal_model.h"
#include "tests/support/emulated_boards.h"

#include <cstdint>
#include <optional>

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

// Where the records of the system's boards start, by the trigger they were programmed with.
struct record_starts {
    std::optional<sm::trigger_settings> trigger;
    sm::slot_trigger slot;
    double sample_rate_hz = 0;

    // `channels`: how many channels board 1 has.
    record_starts(uint32_t system_id, uint32_t channels, double rate_hz)
        : trigger(programmed(system_id)), sample_rate_hz(rate_hz) {
        if (trigger)
            slot = sm::slot_trigger_of(*trigger, system_id, channels);
    }

    // Samples from record R's slot to its trigger; empty when it never triggers.
    std::optional<uint64_t> offset(uint64_t record) const {
        if (!trigger)
            return 0;
        return sm::trigger_offset(slot, trigger->timeout_ticks, sample_rate_hz, record);
    }
    // The stream index of sample n of record R (of a record that triggers).
    uint32_t index(uint64_t record, uint32_t n, uint32_t pre_trigger) const {
        return sm::triggered_index(n, pre_trigger, offset(record).value_or(0), trigger ? trigger->delay_samples : 0);
    }
};

} // namespace emulated_trigger
