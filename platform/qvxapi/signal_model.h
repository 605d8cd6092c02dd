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
// modes (traditional and NPT) the board arms its trigger for record R, and the record triggers
// when the trigger below finds it (`trigger_sequence`): at an input phase p (the stream index of
// the input at the trigger), and its first sample lies delay - pre_trigger samples from the
// trigger, so sample n of record R has k = p + delay + n - pre_trigger (`triggered_index`). A
// board never told its trigger triggers at once (phase 0, no delay), as does the external source.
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
// Trigger timestamps count sample clocks from the capture's start (`record_trigger::time`).
// Records are due in real time: record R is complete at the next arming of the trigger, that many
// sample clocks after the capture starts, over the sample rate (QVXAPI_EMULATED_PACE=free: at
// once); a record that never triggers never comes.
//
// The trigger (`trigger_settings`, as KorvelSetTriggerOperation, KorvelSetTriggerDelay and
// KorvelSetTriggerTimeOut programmed board 1 of the system, which triggers every board of it, noise
// included). Each engine (J, K) has a comparator with hysteresis (`trigger_comparator`,
// `trigger_hysteresis_codes`) on its source:
// - a channel source compares that channel's input in millivolts (of board 1; with
//   QVXAPI_EMULATED_NOISE_MV its noise included) with the level: a rising slope (1) fires where the
//   input reaches the level after it lay below it by more than the band, a falling slope (2) the
//   same mirrored; the level code is relative to the source channel's input range, 128 its
//   centre, 0 its lower end and 256 its upper end;
// - the external source triggers at once;
// - a disabled source (3), or a channel the board lacks, never triggers.
// The operation picks the engines: J, K and J OR K trigger where an engine they take fires, the
// other operations where their condition on the two engines' states becomes true
// (`operation_holds`, `slot_trigger_from`). Without that, or with it later than the
// time-out, the time-out triggers the record (its ticks of 10 us in sample clocks after the
// arming); a time-out of 0 waits for ever. KorvelForceTrigger on board 1 triggers the armed record
// at once (traditional and NPT mode, while a capture runs). Time-out and forced records show the
// input at the board's running time, so an auto-triggered picture rolls.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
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

// The noise of QVXAPI_EMULATED_NOISE_MV=<millivolts>: every input also carries uniform noise of up
// to that many millivolts (above 0 and at most 1e6; anything else is no noise). A record's noise
// is one of `noise_variants` fixed noise periods, chosen per record and capture, so that a live
// trace moves as a real input's does while a record costs no more to fill. The boards of a system
// take the same variant for a record, each with its own noise (its channels' seeds).
inline constexpr uint32_t noise_variants = 8;

inline double noise_mv_of(const char* text) {
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    const double mv = std::strtod(text, &end);
    return *end == 0 && std::isfinite(mv) && mv > 0 && mv <= 1e6 ? mv : 0;
}

// The noise added at stream index k (0 <= k < period) of a channel whose seed is `seed`.
inline double noise_at(double noise_mv, uint32_t seed, uint32_t variant, uint32_t k) {
    const uint32_t variant_seed = seed ^ (0x9E3779B9u * (variant + 1));
    return noise_mv * (double(noise_hash(variant_seed, k)) / 2147483648.0 - 1.0);
}

// The noise variant of record R of the capture whose number is `capture` (the boards count their
// systems' captures from 0 on; qvxemu_dma_capture tells a test the number).
constexpr uint32_t noise_variant(uint32_t capture, uint64_t record) {
    return noise_hash(0x51A7E5u ^ capture, uint32_t(record)) % noise_variants;
}

// The input a board measures at stream index k: the signal and, with noise, its variant's noise.
inline double measured_mv(const channel_signal& s, double noise_mv, uint32_t variant, uint64_t k) {
    const double mv = millivolts(s, k);
    return noise_mv > 0 ? mv + noise_at(noise_mv, s.noise_seed, variant, uint32_t(k % period_samples)) : mv;
}

// The trigger engines' codes, as the board API takes them.
namespace trigger_code {
inline constexpr uint32_t operation_j = 0;
inline constexpr uint32_t operation_k = 1;
inline constexpr uint32_t operation_j_or_k = 2;
inline constexpr uint32_t operation_j_and_k = 3;
inline constexpr uint32_t operation_j_xor_k = 4;
inline constexpr uint32_t operation_j_and_not_k = 5;
inline constexpr uint32_t operation_not_j_and_k = 6;
inline constexpr uint32_t source_external = 2;
inline constexpr uint32_t source_disabled = 3;
inline constexpr uint32_t slope_positive = 1;
inline constexpr uint32_t slope_negative = 2;
inline constexpr uint32_t level_centre = 128;
} // namespace trigger_code

// The comparator's hysteresis: this many of the 256 level codes of the source's range (1/16 of
// the range: 50 mV on +-400 mV), wider than the peak-to-peak noise of 20 mV.
inline constexpr uint32_t trigger_hysteresis_codes = 16;
// Seconds per tick of the trigger time-out.
inline constexpr double timeout_tick_seconds = 1e-5;
// Under QVXAPI_EMULATED_PACE=free a board's running time has no clock to follow: it counts the
// sample clocks of its captures, and this many more from the end of one capture to the next
// (odd, so that the input's phase at a capture's start visits every sample of the period).
inline constexpr uint32_t capture_gap_samples = 10127;

struct trigger_engine {
    uint32_t source = trigger_code::source_disabled;
    uint32_t slope = trigger_code::slope_positive;
    uint32_t level = trigger_code::level_centre;
    uint32_t range_id = default_range_id; // the input range of the source channel

    bool operator==(const trigger_engine&) const = default;
};

struct trigger_settings {
    uint32_t operation = trigger_code::operation_j;
    trigger_engine engines[2]; // J, K
    uint32_t delay_samples = 0;
    uint32_t timeout_ticks = 0; // 0: waits for a crossing for ever

    bool operator==(const trigger_settings&) const = default;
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

// The hysteresis band on the source channel's range, in millivolts.
constexpr double trigger_hysteresis_mv(const input_range& range) {
    return range.span_mv * double(trigger_hysteresis_codes) / 256.0;
}

// One engine's comparator with hysteresis. Rising slope: it arms once the input lies below the
// level by more than the band, and fires (its state true) where an armed input reaches the level;
// it stays fired until the input falls below the band again, which arms it anew. Falling slope:
// the same mirrored (arms above level + band, fires at or below the level). The noise that
// crosses the level back and forth near the other edge therefore never fires it there.
struct trigger_comparator {
    enum state_t : uint8_t { unarmed, armed, fired };
    double level = 0, band = 0;
    bool falling = false;
    state_t state = unarmed;

    // Takes the next sample; true while fired.
    constexpr bool take(double mv) {
        if (falling ? mv > level + band : mv < level - band)
            state = armed;
        else if (state == armed && (falling ? mv <= level : mv >= level))
            state = fired;
        return state == fired;
    }
};

// The operation's condition from the two engines' states (J, K, J OR K, J AND K, J XOR K,
// J AND NOT K, NOT J AND K; another code is taken as J).
constexpr bool operation_holds(uint32_t operation, bool j, bool k) {
    switch (operation) {
    case trigger_code::operation_k: return k;
    case trigger_code::operation_j_or_k: return j || k;
    case trigger_code::operation_j_and_k: return j && k;
    case trigger_code::operation_j_xor_k: return j != k;
    case trigger_code::operation_j_and_not_k: return j && !k;
    case trigger_code::operation_not_j_and_k: return !j && k;
    default: return j;
    }
}

// What a slot's engines find once the board arms its trigger: a trigger at once, the first place
// (that many samples after the arming) where the operation's condition becomes true, or neither.
struct slot_trigger {
    bool at_once = false;
    std::optional<uint32_t> crossing;
};

// The slot's trigger. The boards' inputs repeat their period from every arming of the trigger
// (so a triggered record always shows the same picture), and the comparators run on the input
// without end: at the arming each is in the state one whole period of its input left it in.
// From there, within one period (or never): J, K and J OR K trigger where an engine they take
// fires (J OR K: the first of the two); J AND K, J XOR K, J AND NOT K and NOT J AND K where their
// condition on the two engines' states becomes true. An engine on the external source is true
// from the arming on, so J, K and J OR K trigger at once when they take one. A disabled engine,
// or a channel its board lacks, is never true. `value(e, k)` is engine e's source in millivolts
// at stream index k (0 <= k < period; noise included), asked only for channel engines.
template <class Value> slot_trigger slot_trigger_from(const trigger_settings& t, Value&& value) {
    enum class kind_t { disabled, external, channel };
    kind_t kinds[2] = {kind_t::disabled, kind_t::disabled};
    trigger_comparator comparators[2];
    bool states[2] = {false, false};
    for (int e = 0; e < 2; ++e) {
        const trigger_engine& engine = t.engines[e];
        const auto range = range_of(engine.range_id);
        if (engine.source == trigger_code::source_external) {
            kinds[e] = kind_t::external;
            states[e] = true;
        } else if (trigger_channel(engine.source) && range) {
            kinds[e] = kind_t::channel;
            comparators[e].level = trigger_level_mv(engine.level, *range);
            comparators[e].band = trigger_hysteresis_mv(*range);
            comparators[e].falling = engine.slope == trigger_code::slope_negative;
        }
    }
    const uint32_t op = t.operation;
    // J, K and J OR K: the engines they take; the others combine states.
    const bool by_engine = op == trigger_code::operation_j || op == trigger_code::operation_k ||
                           op == trigger_code::operation_j_or_k || op > trigger_code::operation_not_j_and_k;
    const bool takes[2] = {op != trigger_code::operation_k, op == trigger_code::operation_k ||
                                                                op == trigger_code::operation_j_or_k};
    if (by_engine && ((takes[0] && kinds[0] == kind_t::external) || (takes[1] && kinds[1] == kind_t::external)))
        return {true, std::nullopt};
    // The state one period of the input leaves each comparator in.
    for (int e = 0; e < 2; ++e)
        if (kinds[e] == kind_t::channel)
            for (uint32_t k = 0; k < period_samples; ++k)
                states[e] = comparators[e].take(value(e, k));
    bool before = operation_holds(op, states[0], states[1]);
    for (uint32_t k = 0; k < period_samples; ++k) {
        bool fired = false;
        for (int e = 0; e < 2; ++e)
            if (kinds[e] == kind_t::channel) {
                const bool was = states[e];
                states[e] = comparators[e].take(value(e, k));
                fired = fired || (takes[e] && states[e] && !was);
            }
        const bool now = operation_holds(op, states[0], states[1]);
        if (by_engine ? fired : now && !before)
            return {false, k};
        before = now;
    }
    return {};
}

// The slot's trigger of the boards of system `system_id`: the channel sources are board 1's
// inputs, with `noise_mv` of noise in variant `variant`. `channel_count` is the number of
// channels board 1 has (a source beyond them never triggers).
inline slot_trigger slot_trigger_of(const trigger_settings& t, uint32_t system_id, uint32_t channel_count,
                                    double noise_mv = 0, uint32_t variant = 0) {
    trigger_settings known = t;
    channel_signal sources[2];
    for (int e = 0; e < 2; ++e) {
        const auto channel = trigger_channel(t.engines[e].source);
        if (channel && *channel >= channel_count)
            known.engines[e].source = trigger_code::source_disabled;
        sources[e] = signal_of(system_id, 1, channel.value_or(0));
    }
    return slot_trigger_from(known, [&](int e, uint32_t k) { return measured_mv(sources[e], noise_mv, variant, k); });
}

// The time-out in sample clocks; 0 without one.
inline uint64_t timeout_samples(uint32_t timeout_ticks, double sample_rate_hz) {
    return uint64_t(std::llround(double(timeout_ticks) * timeout_tick_seconds * sample_rate_hz));
}

// Sample clocks from a trigger to the next arming of the trigger: the emulated trigger rate, but
// never less than a record.
inline uint64_t trigger_interval_samples(double sample_rate_hz, uint32_t samples_per_record) {
    return std::max<uint64_t>(samples_per_record, uint64_t(std::llround(sample_rate_hz / trigger_rate_hz)));
}

// How a record of a triggered mode triggered, and where.
struct record_trigger {
    enum cause_t : uint8_t { slot, timeout, force };
    uint64_t time = 0;  // sample clocks from the capture's start: the record's trigger timestamp
    uint32_t phase = 0; // the stream index (0 <= phase < period) of the input at the trigger
    cause_t cause = slot;
};

// The triggers of a capture, record after record. The board arms its trigger at the capture's
// start and again one trigger interval after each trigger. Record R, armed at a, triggers at
// the first of:
// - the slot's trigger (at once, or `crossing` samples after the arming), for the record's
//   noise variant; the input then lies at phase crossing (at once: 0), in step with the arming;
// - the time-out, that many sample clocks after the arming, when it comes before the crossing
//   (a crossing later than the time-out loses to it);
// - a force (KorvelForceTrigger) that came before both: at the force, or at the arming when it
//   came earlier (a force is kept until a record takes it).
// A record the time-out or a force triggers shows the input at the board's running time: its
// phase is (the running time at the capture's start + its trigger time) modulo the period, so
// that auto-triggered records roll from record to record and from capture to capture.
// Timestamps therefore rise by at least the interval, and time-out records come at the
// time-out's pace (time-out + interval). Record R is complete at the next arming.
class trigger_sequence {
  public:
    struct cursor {
        uint64_t record = 0;
        uint64_t armed = 0;      // sample clocks from the capture's start
        uint64_t forces_taken = 0;
    };

    // `by_variant`: the slot's trigger by noise variant (`count` of them, one without noise);
    // `capture`: the capture's number;
    // `running_start`: the board's running time at the capture's start, in sample clocks.
    trigger_sequence(const slot_trigger* by_variant, uint32_t count, uint64_t timeout, uint64_t interval,
                     uint32_t capture, uint64_t running_start)
        : interval_(interval), capture_(capture), running_start_(running_start),
          variants_(count > 1 ? count : 1) {
        for (uint32_t v = 0; v < variants_ && v < noise_variants; ++v) {
            const slot_trigger s = count ? by_variant[v] : slot_trigger{true, std::nullopt};
            natural_[v] = natural_of(s, timeout);
        }
    }

    uint64_t interval() const { return interval_; }
    uint32_t variant(uint64_t record) const { return variants_ == 1 ? 0 : noise_variant(capture_, record); }

    // The trigger of the cursor's record, which it then passes; empty when it never comes (no
    // trigger, no time-out and no force left). `forces`: the forces' times in sample clocks from
    // the capture's start, ascending (a force before the arming counts at the arming).
    template <class Forces> std::optional<record_trigger> take(cursor& c, const Forces& forces) const {
        const natural_t& n = natural_[variant(c.record)];
        record_trigger r;
        const bool forced = c.forces_taken < uint64_t(std::size(forces)) &&
                            (!n.comes || forces[size_t(c.forces_taken)] < c.armed + n.offset);
        if (forced) {
            r.time = std::max<uint64_t>(forces[size_t(c.forces_taken)], c.armed);
            r.cause = record_trigger::force;
            ++c.forces_taken;
        } else if (n.comes) {
            r.time = c.armed + n.offset;
            r.cause = n.by_timeout ? record_trigger::timeout : record_trigger::slot;
        } else {
            return std::nullopt;
        }
        r.phase = r.cause == record_trigger::slot ? uint32_t(n.offset % period_samples)
                                                   : uint32_t((running_start_ + r.time) % period_samples);
        c.armed = r.time + interval_;
        ++c.record;
        return r;
    }

    // Without noise and with no force left every record triggers alike: record i after the
    // cursor's at armed + i x (interval + offset) + offset. `steady_at` and `steady_skip` give what
    // `take` would, without going record by record.
    bool steady(const cursor& c, size_t forces) const {
        return variants_ == 1 && c.forces_taken >= forces && natural_[0].comes;
    }
    record_trigger steady_at(const cursor& c, uint64_t i) const {
        const natural_t& n = natural_[0];
        record_trigger r;
        r.time = c.armed + i * (interval_ + n.offset) + n.offset;
        r.cause = n.by_timeout ? record_trigger::timeout : record_trigger::slot;
        r.phase = n.by_timeout ? uint32_t((running_start_ + r.time) % period_samples)
                               : uint32_t(n.offset % period_samples);
        return r;
    }
    void steady_skip(cursor& c, uint64_t records) const {
        c.armed += records * (interval_ + natural_[0].offset);
        c.record += records;
    }

  private:
    struct natural_t {
        bool comes = false;
        bool by_timeout = false;
        uint64_t offset = 0; // from the arming
    };
    static natural_t natural_of(const slot_trigger& s, uint64_t timeout) {
        if (s.at_once)
            return {true, false, 0};
        if (s.crossing && (timeout == 0 || *s.crossing <= timeout))
            return {true, false, *s.crossing};
        if (timeout != 0)
            return {true, true, timeout};
        return {};
    }

    uint64_t interval_ = 1;
    uint32_t capture_ = 0;
    uint64_t running_start_ = 0;
    uint32_t variants_ = 1;
    natural_t natural_[noise_variants] = {};
};

// The stream index of sample n of a record triggered at phase `phase`, moved by the delay.
constexpr uint32_t triggered_index(uint32_t n, uint32_t pre_trigger, uint64_t phase, uint32_t delay_samples) {
    const uint64_t from_slot = phase % period_samples + delay_samples % period_samples + n;
    return uint32_t((from_slot + period_samples - pre_trigger % period_samples) % period_samples);
}

} // namespace qvxemu::signal_model
