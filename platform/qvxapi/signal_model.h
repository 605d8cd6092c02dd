#pragma once
// What the emulated boards measure and how they code it, defined once: the emulated library fills
// its DMA buffers from these definitions, and a test may include this header to compute the codes
// it expects, independently of the program that reads them back. Header-only and free of the
// program's code.
//
// The signals. Every channel of every emulated board carries a periodic signal in millivolts whose
// period is `period_samples` samples at whatever rate the board samples: its frequency is
// `cycles` per period (so it scales with the sample rate). Channel A carries a sine, B a square
// wave, C a chirp (a sweep that restarts each period), D uniform noise from a seed, and the next
// channels repeat the four shapes at other frequencies. Frequencies, amplitudes, offsets and
// seeds differ per board and channel (`signal_of`).
//
// Where a record's samples start. Stream index k of a sample picks its value. In the triggered
// modes (traditional and NPT) record R has a slot of `trigger_interval_samples` sample clocks,
// armed at R x interval, and the signals are in step with the slots: every slot starts at phase 0
// of every channel. The record triggers `trigger_offset` samples into its slot (the trigger
// below) and its first sample lies delay - pre_trigger samples from the trigger, so sample n of
// record R has k = offset(R) + delay + n - pre_trigger (`triggered_index`). A board never told
// its trigger triggers at once (offset 0, no delay), as does the external source.
// In the streaming modes (continuous and triggered streaming) the records of a channel follow
// each other without a gap from the start of the capture: sample n of the channel's record R has
// k = R x samples per record + n. Values depend only on k modulo the period.
//
// How a value becomes a code: the channel's input range maps the millivolts linearly onto the
// ADC's codes, 0 at the range's lower end and 2^bits at its upper end, with 2^(bits - 1) at the
// range's centre, cut to 0 ... 2^bits - 1. The board stores a code in the form of its sample
// format: most-significant-bit aligned in 16 bits (boards of more than 8 bits), as the 8 or 12
// most significant bits with 8-bit or 12-bit packing, or as it is on 8-bit boards.
//
// Record headers (traditional mode with flag 0x8), 16 bytes in front of every record of every
// channel, little-endian: bytes 0-3 the record number R of that channel (from 0), bytes 4-11 its
// trigger timestamp, bytes 12-13 the channel's bit, bytes 14-15 zero.
//
// NPT footers (NPT mode with flag 0x10000), 16 bytes: byte 0 bit 0 the AUX input (always 0),
// bytes 2-3 and 4-7 the low 16 and high 32 bits of the 48-bit trigger timestamp, bytes 8-11 the
// record number R, bytes 12-14 the frame count (R / records per buffer: the number of the buffer
// the record lies in), byte 15 the footer format of the kind (1 for kinds 35 and 44, else 0); in
// format 1, bytes 0-1 also hold `footer_analog_value` above the AUX bit.
//
// Trigger timestamps count sample clocks: record R triggers at R x `trigger_interval_samples` +
// offset(R). Records are due in real time at the pace of the slots: record R is complete
// (R + 1) x interval / sample rate seconds after the capture starts (QVXAPI_EMULATED_PACE=free:
// at once); a record that never triggers never comes.
//
// The trigger (`trigger_settings`, as KorvelSetTriggerOperation, KorvelSetTriggerDelay and
// KorvelSetTriggerTimeOut programmed board 1 of the system, which triggers every board of it).
// Each engine (J, K) looks at its source from the slot's start on:
// - a channel source compares that channel's signal in millivolts (of board 1; with
//   QVXAPI_EMULATED_NOISE_MV its noise included) with the level, as the board's comparator sees
//   two samples: rising (slope 1) where v(k - 1) < level <= v(k), falling (2) where
//   v(k - 1) > level >= v(k); the level code is relative to the source channel's input range,
//   128 its centre, 0 its lower end and 256 its upper end. The first such k within one period
//   is the engine's crossing; none in a period: it never crosses;
// - the external source triggers at once (offset 0);
// - a disabled source (3), or a channel the board lacks, never triggers.
// The operation picks the engines: J (0), K (1), or the earlier of the two (J OR K, 2); the
// other combinations are taken as J alone. Without a crossing, or with one later than the
// time-out, the record triggers when the time-out runs out: its ticks of 10 us in sample clocks,
// plus R x `timeout_roll_samples` reduced to the period, so that the picture rolls from record
// to record as it does on a board that auto-triggers; a time-out of 0 waits for a crossing for
// ever. Crossings are one to a slot, so never closer than about one slot apart.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace qvxemu::signal_model {

inline constexpr uint32_t period_samples = 16384;
// The emulated trigger rate: triggers arrive at this rate unless records are longer.
inline constexpr double trigger_rate_hz = 10000.0;
// The analog value footers of format 1 carry (its low four bits are the AUX bits).
inline constexpr uint16_t footer_analog_value = 0x5A30;

enum class waveform { sine, square, chirp, noise };

struct channel_signal {
    waveform shape = waveform::sine;
    uint32_t cycles = 1; // per period; a chirp sweeps from cycles to 5 x cycles
    double amplitude_mv = 0;
    double offset_mv = 0;
    uint32_t noise_seed = 0;
};

// The signal of a channel, by its position (A = 0, B = 1, ...) on a board given by its system and
// board ids (from 1).
constexpr channel_signal signal_of(uint32_t system_id, uint32_t board_id, uint32_t channel_index) {
    constexpr waveform shapes[4] = {waveform::sine, waveform::square, waveform::chirp, waveform::noise};
    constexpr uint32_t base_cycles[4] = {16, 8, 2, 0};
    constexpr double amplitudes_mv[4] = {300.0, 200.0, 250.0, 120.0};
    channel_signal s;
    s.shape = shapes[channel_index % 4];
    s.cycles = base_cycles[channel_index % 4] + 4 * (board_id - 1) + 2 * (channel_index / 4) + (system_id - 1);
    s.amplitude_mv = amplitudes_mv[channel_index % 4] - 10.0 * (board_id - 1);
    s.offset_mv = 5.0 * double(channel_index % 4) - 2.5 * double(board_id - 1);
    s.noise_seed = 0x9E3779B9u * system_id ^ 0x85EBCA6Bu * board_id ^ 0xC2B2AE35u * (channel_index + 1);
    return s;
}

// A well-mixed 32-bit hash of a seed and an index (the noise of a noise channel).
constexpr uint32_t noise_hash(uint32_t seed, uint32_t index) {
    uint32_t x = seed ^ (index * 0x27D4EB2Du);
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// The stream index of sample n of a record triggered at phase 0, reduced to the period.
constexpr uint32_t triggered_index(uint32_t n, uint32_t pre_trigger) {
    return uint32_t((uint64_t(n) + period_samples - pre_trigger % period_samples) % period_samples);
}
// The same in a streaming mode, for sample n of the channel's record R.
constexpr uint32_t streaming_index(uint64_t record, uint32_t samples_per_record, uint32_t n) {
    return uint32_t((record % period_samples * samples_per_record + n) % period_samples);
}

// The channel's value in millivolts at stream index k.
inline double millivolts(const channel_signal& s, uint64_t k) {
    constexpr double two_pi = 6.283185307179586;
    const uint32_t i = uint32_t(k % period_samples);
    const double x = double(i) / period_samples; // phase within the period, 0 <= x < 1
    switch (s.shape) {
    case waveform::sine: return s.offset_mv + s.amplitude_mv * std::sin(two_pi * double(s.cycles) * x);
    case waveform::square: {
        const uint64_t in_cycle = uint64_t(i) * s.cycles % period_samples; // position within one cycle
        return s.offset_mv + (in_cycle < period_samples / 2 ? s.amplitude_mv : -s.amplitude_mv);
    }
    case waveform::chirp: return s.offset_mv + s.amplitude_mv * std::sin(two_pi * double(s.cycles) * (x + 2.0 * x * x));
    case waveform::noise:
        return s.offset_mv + s.amplitude_mv * (double(noise_hash(s.noise_seed, i)) / 2147483648.0 - 1.0);
    }
    return 0;
}

// An input range: its span (peak to peak) and its centre, in millivolts.
struct input_range {
    double span_mv = 0;
    double offset_mv = 0;
};

// The range of the board API's input range id; empty for an id without volts.
constexpr std::optional<input_range> range_of(uint32_t id) {
    struct row {
        uint32_t id;
        double span_mv;
    };
    constexpr row bipolar[] = {{1, 40},     {2, 80},     {3, 100},    {4, 160},    {5, 200},    {6, 400},
                               {7, 800},    {8, 1000},   {98, 1120},  {9, 1600},   {10, 2000},  {11, 4000},
                               {12, 8000},  {13, 10000}, {14, 16000}, {15, 20000}, {16, 40000}, {17, 80000},
                               {18, 32000}, {97, 1500},  {33, 2500},  {37, 5000},  {40, 250},   {48, 500}};
    for (const row& r : bipolar)
        if (r.id == id)
            return input_range{r.span_mv, 0.0};
    // Unipolar: 0 to +end for ids 49 ... 69, 0 to -end for ids 70 ... 89 and 96 in the same order.
    constexpr double ends_mv[21] = {40,   80,   100,  160,  200,  250,   400,   500,   800,   1000, 1600,
                                    2000, 2500, 4000, 5000, 8000, 10000, 16000, 20000, 80000, 32000};
    if (id >= 49 && id <= 69)
        return input_range{ends_mv[id - 49], ends_mv[id - 49] / 2};
    if (id >= 70 && id <= 89)
        return input_range{ends_mv[id - 70], -ends_mv[id - 70] / 2};
    if (id == 96)
        return input_range{ends_mv[20], -ends_mv[20] / 2};
    return std::nullopt;
}

// The range a channel measures with before the program sets one: +-400 mV.
inline constexpr uint32_t default_range_id = 7;

// The ADC code of a value: 0 ... 2^bits - 1.
inline uint32_t adc_code(double mv, const input_range& range, uint32_t bits) {
    const double full = double(uint64_t{1} << bits);
    const double position = ((mv - range.offset_mv) / range.span_mv + 0.5) * full;
    return uint32_t(std::clamp(std::floor(position), 0.0, full - 1));
}

// The sample formats a board stores codes in.
enum class sample_format { native, packed_8, packed_12 };

// The stored sample of a code of a board of `bits` bits per sample: the 16-bit word of a board of
// more than 8 bits, the byte of an 8-bit board or with 8-bit packing, the 12-bit value with
// 12-bit packing.
constexpr uint32_t stored_sample(uint32_t code, uint32_t bits, sample_format format) {
    const auto top = [&](uint32_t width) { return bits >= width ? code >> (bits - width) : code << (width - bits); };
    switch (format) {
    case sample_format::packed_8: return top(8);
    case sample_format::packed_12: return top(12);
    case sample_format::native: return bits <= 8 ? top(8) : top(16);
    }
    return 0;
}

// Where a kind puts its NPT footer: 0 split over the channels' records (each channel's record
// ends with its share of the footer's samples), 1 whole at the end of each channel's record, 2 as
// the last 16 bytes of each record slot (of the record group when samples alternate). Pack mode
// 2 (12-bit words, which do not split into whole footer pieces) always takes 2.
constexpr int32_t footer_embedding(uint32_t kind, bool fifo_only, uint32_t pack_mode) {
    if (pack_mode == 2)
        return 2;
    switch (kind) {
    case 30:
    case 34:
    case 53:
    case 56: return 2;
    case 35:
    case 44: return fifo_only ? 2 : 1;
    default: return 0;
    }
}

// The trigger engines' codes, as the board API takes them.
namespace trigger_code {
inline constexpr uint32_t operation_j = 0;
inline constexpr uint32_t operation_k = 1;
inline constexpr uint32_t operation_j_or_k = 2;
inline constexpr uint32_t source_external = 2;
inline constexpr uint32_t source_disabled = 3;
inline constexpr uint32_t slope_positive = 1;
inline constexpr uint32_t slope_negative = 2;
inline constexpr uint32_t level_centre = 128;
} // namespace trigger_code

// The time-out trigger's phase moves by this many samples from one record to the next: odd, so
// that it visits every sample of the period.
inline constexpr uint32_t timeout_roll_samples = 10127;
// Seconds per tick of the trigger time-out.
inline constexpr double timeout_tick_seconds = 1e-5;

struct trigger_engine {
    uint32_t source = trigger_code::source_disabled;
    uint32_t slope = trigger_code::slope_positive;
    uint32_t level = trigger_code::level_centre;
    uint32_t range_id = default_range_id; // the input range of the source channel
};

struct trigger_settings {
    uint32_t operation = trigger_code::operation_j;
    trigger_engine engines[2]; // J, K
    uint32_t delay_samples = 0;
    uint32_t timeout_ticks = 0; // 0: waits for a crossing for ever
};

// The channel (A = 0) of a channel source; empty for the external and disabled sources and
// codes that name no channel.
constexpr std::optional<uint32_t> trigger_channel(uint32_t source) {
    if (source <= 1)
        return source;
    if (source >= 4 && source <= 17)
        return source - 2;
    return std::nullopt;
}

// The level of a level code on the source channel's range, in millivolts.
constexpr double trigger_level_mv(uint32_t code, const input_range& range) {
    return range.offset_mv + range.span_mv * (double(code) / 256.0 - 0.5);
}

// The comparator: the signal crosses the level between two samples in the slope's direction.
constexpr bool trigger_crosses(double before, double at, double level, uint32_t slope) {
    return slope == trigger_code::slope_negative ? before > level && at <= level : before < level && at >= level;
}

// What one slot's engines find: a trigger at once, a crossing that many samples into the slot, or
// neither.
struct slot_trigger {
    bool at_once = false;
    std::optional<uint32_t> crossing;
};

// One engine over one slot; `value(k)` is the source's signal in millivolts at stream index k
// (0 <= k < period).
template <class Value> slot_trigger engine_trigger(const trigger_engine& e, Value&& value) {
    if (e.source == trigger_code::source_external)
        return {true, std::nullopt};
    const auto range = range_of(e.range_id);
    if (!trigger_channel(e.source) || !range)
        return {};
    const double level = trigger_level_mv(e.level, *range);
    double before = value(period_samples - 1);
    for (uint32_t k = 0; k < period_samples; ++k) {
        const double at = value(k);
        if (trigger_crosses(before, at, level, e.slope))
            return {false, k};
        before = at;
    }
    return {};
}

// The operation's answer from the two engines'.
constexpr slot_trigger combined_trigger(uint32_t operation, const slot_trigger& j, const slot_trigger& k) {
    if (operation == trigger_code::operation_k)
        return k;
    if (operation != trigger_code::operation_j_or_k)
        return j;
    if (j.at_once || k.at_once)
        return {true, std::nullopt};
    if (j.crossing && k.crossing)
        return {false, std::min(*j.crossing, *k.crossing)};
    return j.crossing ? j : k;
}

// The slot's trigger of the boards of system `system_id` without noise: the channel sources are
// board 1's signals. `channel_count` is the number of channels board 1 has.
inline slot_trigger slot_trigger_of(const trigger_settings& t, uint32_t system_id, uint32_t channel_count) {
    slot_trigger found[2];
    for (int e = 0; e < 2; ++e) {
        const auto channel = trigger_channel(t.engines[e].source);
        if (channel && *channel >= channel_count) {
            continue; // the board has no such channel: never triggers
        }
        const channel_signal signal = signal_of(system_id, 1, channel.value_or(0));
        found[e] = engine_trigger(t.engines[e], [&](uint32_t k) { return millivolts(signal, k); });
    }
    return combined_trigger(t.operation, found[0], found[1]);
}

// The time-out of record R in samples from its slot's start; empty without a time-out.
inline std::optional<uint64_t> timeout_offset(uint32_t timeout_ticks, double sample_rate_hz, uint64_t record) {
    if (timeout_ticks == 0)
        return std::nullopt;
    const auto samples = uint64_t(std::llround(double(timeout_ticks) * timeout_tick_seconds * sample_rate_hz));
    return samples + record % period_samples * timeout_roll_samples % period_samples;
}

// Where record R triggers, in samples from its slot's start; empty when it never triggers.
inline std::optional<uint64_t> trigger_offset(const slot_trigger& slot, uint32_t timeout_ticks, double sample_rate_hz,
                                              uint64_t record) {
    if (slot.at_once)
        return 0;
    const auto timeout = timeout_offset(timeout_ticks, sample_rate_hz, record);
    if (slot.crossing && (!timeout || *slot.crossing <= *timeout))
        return *slot.crossing;
    return timeout;
}

// The stream index of sample n of a record triggered `offset` samples into its slot.
constexpr uint32_t triggered_index(uint32_t n, uint32_t pre_trigger, uint64_t offset, uint32_t delay_samples) {
    const uint64_t from_slot = offset % period_samples + delay_samples % period_samples + n;
    return uint32_t((from_slot + period_samples - pre_trigger % period_samples) % period_samples);
}

// Sample clocks from one trigger to the next: the emulated trigger rate, but never less than a
// record.
inline uint64_t trigger_interval_samples(double sample_rate_hz, uint32_t samples_per_record) {
    return std::max<uint64_t>(samples_per_record, uint64_t(std::llround(sample_rate_hz / trigger_rate_hz)));
}

} // namespace qvxemu::signal_model
