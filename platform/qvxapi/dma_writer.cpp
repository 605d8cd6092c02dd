// How an emulated board lays out and fills one DMA buffer (dma.h).
#include "platform/qvxapi/dma.h"
#include "platform/qvxapi/dma_test_api.h"
#include "platform/qvxapi/emulator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qvxemu::dma {
namespace {

// Buffers of at least this many bytes are written past the caches: they do not stay there
// anyway, and a normal store first reads every line it overwrites. Measured against memset of
// the same buffers, 12–16 MiB buffers filled at 0.73–0.84 × memset with normal stores and at
// 0.90–0.97 × with streaming ones; 4 MiB buffers, which the caches hold, at 1.3–1.4 × with
// normal stores and 0.96 × streamed.
constexpr uint64_t streamed_buffer_bytes = uint64_t(8) << 20;

// Copies n bytes, streaming (from the first 16-byte boundary on) where asked.
void dma_writer_copy(uint8_t* dst, const uint8_t* src, size_t n, bool stream) {
#if defined(__SSE2__)
    if (stream && n >= 256) {
        const size_t head = (16 - reinterpret_cast<uintptr_t>(dst) % 16) % 16;
        std::memcpy(dst, src, head);
        dst += head, src += head, n -= head;
        for (; n >= 64; dst += 64, src += 64, n -= 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 48), d);
        }
    }
#else
    (void)stream;
#endif
    std::memcpy(dst, src, n);
}

// Orders the streamed stores before the stores that follow (the footers, the completion).
void dma_writer_stream_fence(bool stream) {
#if defined(__SSE2__)
    if (stream)
        _mm_sfence();
#else
    (void)stream;
#endif
}

double dma_writer_noise_mv() {
    return signal_model::noise_mv_of(std::getenv("QVXAPI_EMULATED_NOISE_MV"));
}

using signal_model::period_samples;
using signal_model::sample_format;

// Return codes of refused set-ups.
constexpr uint32_t invalid_data = 574;
constexpr uint32_t invalid_size = 536;
constexpr uint32_t invalid_records_per_buffer = 584;
constexpr uint32_t invalid_npt_footer = 601;
constexpr uint32_t record_headers_not_supported = 612;

// Kinds whose DMA engine always interleaves the samples of the channels.
bool interleaves_samples(uint32_t kind) {
    switch (kind) {
    case 25:
    case 27:
    case 29:
    case 30:
    case 31:
    case 33:
    case 36:
    case 38:
    case 39:
    case 40:
    case 41:
    case 42:
    case 43:
    case 46:
    case 49:
    case 55:
    case 56:
    case 59:
    case 61: return true;
    default: return false;
    }
}

uint8_t footer_format(uint32_t kind) {
    return kind == 35 || kind == 44 ? 1 : 0;
}

std::vector<uint32_t> channel_bits(uint32_t mask) {
    std::vector<uint32_t> bits;
    for (uint32_t bit = 1; bit != 0 && bit <= mask; bit <<= 1)
        if (mask & bit)
            bits.push_back(bit);
    return bits;
}

sample_format format_of(uint32_t pack_mode) {
    return pack_mode == 1 ? sample_format::packed_8 : pack_mode == 2 ? sample_format::packed_12 : sample_format::native;
}

arrangement arrangement_of(const setup_t& s) {
    const bool several = std::popcount(s.channel_mask) > 1;
    if ((s.flags & flag::parallel_dma) && several)
        return arrangement::one_channel_per_buffer;
    if (interleaves_samples(s.kind) || (s.flags & (flag::fifo_only_streaming | flag::sample_interleave)))
        return arrangement::by_sample;
    return (s.flags & mode_mask) == mode_traditional ? arrangement::by_record : arrangement::by_channel;
}

// Packs 12-bit values two into three bytes, little-endian.
void pack_12(const std::vector<uint16_t>& values, std::vector<uint8_t>& out) {
    out.assign((values.size() * 3 + 1) / 2, 0);
    for (size_t i = 0; i < values.size(); ++i) {
        const size_t p = i / 2 * 3;
        if (i % 2 == 0) {
            out[p] = uint8_t(values[i]);
            out[p + 1] = uint8_t((out[p + 1] & 0xF0) | (values[i] >> 8));
        } else {
            out[p + 1] = uint8_t((out[p + 1] & 0x0F) | ((values[i] & 0xF) << 4));
            out[p + 2] = uint8_t(values[i] >> 4);
        }
    }
}

uint32_t element_bytes_of(const setup_t& s) {
    const sample_format format = format_of(s.pack_mode);
    return format == sample_format::packed_12 ? 0 : format == sample_format::packed_8 || s.bits_per_sample <= 8 ? 1 : 2;
}

// One record of one channel, its header included.
uint64_t record_bytes_of(const setup_t& s) {
    const uint32_t d = element_bytes_of(s);
    const uint64_t samples = d ? uint64_t(s.samples_per_record) * d : uint64_t(s.samples_per_record) * 3 / 2;
    return ((s.flags & flag::record_headers) ? header_bytes : 0) + samples;
}

uint64_t buffer_bytes_of(const setup_t& s) {
    const uint64_t slots = arrangement_of(s) == arrangement::one_channel_per_buffer ? 1 : std::popcount(s.channel_mask);
    return uint64_t(s.records_per_buffer) * slots * record_bytes_of(s);
}

void put_le(uint8_t* p, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

// What set-ups prepared, kept for the settings that shaped them: an acquisition armed again with
// unchanged settings prepares nothing again (a board's set-up costs a few register writes). A
// small cache, bounded in entries and in bytes, the least recently used entry going first.
constexpr size_t dma_writer_cache_entries = 8;
constexpr uint64_t dma_writer_cache_bytes = uint64_t(64) << 20;

// Every setting of a set-up, compared whole: the set-up call's values (its kind and sample format,
// the channels and their ranges, the rate, the geometry and layout, the trigger), the board and
// the noise. The cache is a short list searched in order, so equality is all the key needs.
struct dma_writer_key {
    setup_t setup;
    uint32_t system_id = 0, board_id = 0;
    double noise_mv = 0;

    bool operator==(const dma_writer_key&) const = default;
};

struct dma_writer_cache_t {
    std::mutex mutex;
    std::list<std::pair<dma_writer_key, std::shared_ptr<const prepared_set_up>>> entries; // most recent first
    uint64_t prepared = 0, reused = 0;
};

dma_writer_cache_t& dma_writer_cache() {
    static dma_writer_cache_t cache;
    return cache;
}

uint64_t dma_writer_bytes(const prepared_set_up& p) {
    uint64_t bytes = 0;
    for (const fill_table& t : p.tables)
        bytes += t.bytes[0].size() + t.bytes[1].size();
    return bytes;
}

// The prepared tables for the settings: those kept, or made by `make` and kept.
template <class Make>
std::shared_ptr<const prepared_set_up> dma_writer_prepared(const setup_t& setup, uint32_t system_id,
                                                           uint32_t board_id, double noise_mv, Make&& make) {
    dma_writer_cache_t& cache = dma_writer_cache();
    dma_writer_key key{setup, system_id, board_id, noise_mv};
    {
        std::lock_guard lock(cache.mutex);
        for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it)
            if (it->first == key) {
                cache.entries.splice(cache.entries.begin(), cache.entries, it);
                ++cache.reused;
                return it->second;
            }
    }
    std::shared_ptr<const prepared_set_up> made = make(); // outside the lock: other boards set up meanwhile
    std::lock_guard lock(cache.mutex);
    ++cache.prepared;
    cache.entries.emplace_front(std::move(key), made);
    uint64_t bytes = 0;
    for (const auto& entry : cache.entries)
        bytes += dma_writer_bytes(*entry.second);
    while (cache.entries.size() > 1 &&
           (cache.entries.size() > dma_writer_cache_entries || bytes > dma_writer_cache_bytes)) {
        bytes -= dma_writer_bytes(*cache.entries.back().second);
        cache.entries.pop_back();
    }
    return made;
}

} // namespace

// Extra exports for tests (dma_test_api.h).
extern "C" QVXEMU_EXPORT int32_t qvxemu_dma_setup_cache(uint64_t* prepared, uint64_t* reused, uint32_t* entries,
                                                        uint32_t* capacity) {
    if (!prepared || !reused || !entries || !capacity)
        return -1;
    dma_writer_cache_t& cache = dma_writer_cache();
    std::lock_guard lock(cache.mutex);
    *prepared = cache.prepared;
    *reused = cache.reused;
    *entries = uint32_t(cache.entries.size());
    *capacity = uint32_t(dma_writer_cache_entries);
    return 0;
}

extern "C" QVXEMU_EXPORT void qvxemu_dma_setup_cache_clear() {
    dma_writer_cache_t& cache = dma_writer_cache();
    std::lock_guard lock(cache.mutex);
    cache.entries.clear();
}

std::optional<uint32_t> buffer_writer::refusal(const setup_t& s) {
    const uint32_t mode = s.flags & mode_mask;
    const bool headers = s.flags & flag::record_headers;
    if (s.samples_per_record == 0 || s.records_per_acquisition == 0 || s.bits_per_sample == 0 || s.channel_mask == 0)
        return invalid_data;
    if (s.records_per_buffer == 0)
        return invalid_records_per_buffer;
    if (mode != mode_traditional && mode != mode_continuous && mode != mode_npt && mode != mode_triggered_streaming)
        return invalid_data;
    if (s.transfer_offset > 0 || uint64_t(-int64_t(s.transfer_offset)) > s.samples_per_record || s.pack_mode > 2)
        return invalid_data;
    if (s.pack_mode == 2 && s.samples_per_record % 2 != 0)
        return invalid_size; // records of 12-bit samples end on whole bytes
    if (headers && (mode != mode_traditional || s.pack_mode == 2 || arrangement_of(s) == arrangement::by_sample))
        return record_headers_not_supported;
    if ((s.flags & flag::record_footers) && mode != mode_npt)
        return invalid_npt_footer;
    if (s.range_ids.size() != size_t(std::popcount(s.channel_mask)))
        return invalid_data;
    for (const uint32_t id : s.range_ids)
        if (!signal_model::range_of(id))
            return invalid_data;
    // A buffer must fit the 32-bit byte count of the post call.
    if (buffer_bytes_of(s) > UINT32_MAX)
        return invalid_size;
    return std::nullopt;
}

buffer_writer::buffer_writer(const setup_t& setup, uint32_t system_id, uint32_t board_id)
    : setup_(setup), channel_bits_(channel_bits(setup.channel_mask)), arrangement_(arrangement_of(setup)),
      format_(format_of(setup.pack_mode)) {
    const uint32_t mode = setup.flags & mode_mask;
    const uint32_t spr = setup.samples_per_record;
    element_bytes_ = element_bytes_of(setup);
    pre_trigger_ = uint32_t(-int64_t(std::min(setup.transfer_offset, 0)));
    streaming_ = mode == mode_continuous || mode == mode_triggered_streaming;
    headers_ = setup.flags & flag::record_headers;
    footers_ = setup.flags & flag::record_footers;
    embedding_ = signal_model::footer_embedding(setup.kind, setup.flags & flag::fifo_only_streaming, setup.pack_mode);
    footer_format_ = footer_format(setup.kind);
    record_bytes_ = record_bytes_of(setup);
    buffer_bytes_ = buffer_bytes_of(setup);
    stream_ = buffer_bytes_ >= streamed_buffer_bytes;
    interval_samples_ = streaming_ ? spr : signal_model::trigger_interval_samples(setup.sample_rate_hz, spr);
    if (channel_bits_.empty() || setup.range_ids.size() != channel_bits_.size() || setup.bits_per_sample == 0)
        return; // refused set-up: nothing to fill

    const double noise_mv = dma_writer_noise_mv();
    prepared_ = dma_writer_prepared(setup, system_id, board_id, noise_mv, [&] {
        return prepare(setup, system_id, board_id, noise_mv);
    });
    noise_variants_ = prepared_->noise_variants;
    if (streaming_ || !setup.trigger)
        return; // every record at phase 0, as a board never told its trigger
    triggered_ = true;
    delay_samples_ = setup.trigger->delay_samples;
    track_.set_up(prepared_->slots, signal_model::timeout_samples(setup.trigger->timeout_ticks, setup.sample_rate_hz),
                  interval_samples_);
}

std::shared_ptr<const prepared_set_up> buffer_writer::prepare(const setup_t& setup, uint32_t system_id,
                                                              uint32_t board_id, double noise_mv) const {
    auto prepared = std::make_shared<prepared_set_up>();
    // One period of every channel's stored samples, once per noise variant.
    prepared->noise_variants = noise_mv > 0 ? signal_model::noise_variants : 1;
    // The signals without noise once (the noise of a variant is added to them, as measured_mv does).
    std::vector<std::vector<double>> clean(channel_bits_.size(), std::vector<double>(period_samples));
    std::vector<signal_model::channel_signal> signals;
    for (size_t j = 0; j < channel_bits_.size(); ++j) {
        signals.push_back(signal_model::signal_of(system_id, board_id, uint32_t(std::countr_zero(channel_bits_[j]))));
        for (uint32_t k = 0; k < period_samples; ++k)
            clean[j][k] = signal_model::millivolts(signals[j], k);
    }
    const auto stored_period = [&](uint32_t variant) {
        std::vector<std::vector<uint16_t>> stored(channel_bits_.size(), std::vector<uint16_t>(period_samples));
        for (size_t j = 0; j < channel_bits_.size(); ++j) {
            const auto range = signal_model::range_of(setup.range_ids[j]).value_or(signal_model::input_range{800, 0});
            for (uint32_t k = 0; k < period_samples; ++k) {
                const double mv =
                    noise_mv > 0 ? clean[j][k] + signal_model::noise_at(noise_mv, signals[j].noise_seed, variant, k)
                                 : clean[j][k];
                stored[j][k] = uint16_t(signal_model::stored_sample(
                    signal_model::adc_code(mv, range, setup.bits_per_sample), setup.bits_per_sample, format_));
            }
        }
        return stored;
    };

    // Two periods of frames, so that any span of up to one period starts anywhere in the first.
    const auto build = [&](const std::vector<std::vector<uint16_t>>& stored, const std::vector<size_t>& channels) {
        fill_table t;
        const size_t c = channels.size();
        for (int phase = 0; phase < 2; ++phase) {
            if (phase == 1 && !(element_bytes_ == 0 && c % 2 == 1))
                break; // only odd 12-bit frames can start inside a byte
            std::vector<uint16_t> elements;
            elements.reserve(2 * size_t(period_samples) * c);
            for (uint32_t f = 0; f < 2 * period_samples; ++f)
                for (const size_t j : channels)
                    elements.push_back(stored[j][(f + phase) % period_samples]);
            if (element_bytes_ == 0) {
                pack_12(elements, t.bytes[phase]);
            } else {
                t.bytes[phase].resize(elements.size() * element_bytes_);
                for (size_t i = 0; i < elements.size(); ++i)
                    put_le(&t.bytes[phase][i * element_bytes_], elements[i], element_bytes_);
            }
        }
        return t;
    };
    for (uint32_t variant = 0; variant < prepared->noise_variants; ++variant) {
        const auto stored = stored_period(variant);
        if (arrangement_ == arrangement::by_sample) {
            std::vector<size_t> all(channel_bits_.size());
            for (size_t j = 0; j < all.size(); ++j)
                all[j] = j;
            prepared->tables.push_back(build(stored, all));
        } else {
            for (size_t j = 0; j < channel_bits_.size(); ++j)
                prepared->tables.push_back(build(stored, {j}));
        }
    }
    prepared->tables_per_variant = uint32_t(prepared->tables.size() / prepared->noise_variants);

    // The triggered modes: where each noise variant's slots trigger, from board 1's inputs. One
    // search of two periods per variant here, so that a record's trigger costs nothing when it is
    // filled.
    if (streaming_ || !setup.trigger)
        return prepared;
    const signal_model::trigger_settings& trigger = *setup.trigger;
    signal_model::channel_signal sources[2];
    for (int e = 0; e < 2; ++e)
        sources[e] = signal_model::signal_of(system_id, 1,
                                             signal_model::trigger_channel(trigger.engines[e].source).value_or(0));
    std::vector<double> clean_inputs[2], inputs[2];
    for (int e = 0; e < 2; ++e)
        if (signal_model::trigger_channel(trigger.engines[e].source)) {
            clean_inputs[e].resize(period_samples);
            for (uint32_t k = 0; k < period_samples; ++k)
                clean_inputs[e][k] = signal_model::millivolts(sources[e], k);
            inputs[e] = clean_inputs[e];
        }
    for (uint32_t variant = 0; variant < prepared->noise_variants; ++variant) {
        if (noise_mv > 0)
            for (int e = 0; e < 2; ++e)
                for (uint32_t k = 0; k < clean_inputs[e].size(); ++k)
                    inputs[e][k] = clean_inputs[e][k] +
                                   signal_model::noise_at(noise_mv, sources[e].noise_seed, variant, k);
        prepared->slots.push_back(
            signal_model::slot_trigger_from(trigger, [&](int e, uint32_t k) { return inputs[e][k]; }));
    }
    return prepared;
}

void buffer_writer::start(uint32_t capture, uint64_t running_start) {
    capture_ = capture;
    track_.start(capture, running_start);
}

bool buffer_writer::force(uint64_t at) {
    if (streaming_)
        return false;
    track_.force(at);
    return true;
}

uint64_t buffer_writer::elapsed_samples() const {
    return triggered_ ? track_.elapsed() : 0;
}

uint32_t buffer_writer::noise_variant(uint64_t record) const {
    return noise_variants_ == 1 ? 0 : signal_model::noise_variant(capture_, record);
}

const trigger_block* buffer_writer::buffer_triggers(uint64_t index) const {
    const uint64_t first = first_record(index);
    return track_.block(first, last_record(index) + 1 - first);
}

uint64_t buffer_writer::first_record(uint64_t index) const {
    const uint64_t c = arrangement_ == arrangement::one_channel_per_buffer ? channel_bits_.size() : 1;
    return index / c * setup_.records_per_buffer;
}

std::optional<uint64_t> buffer_writer::buffers_per_acquisition() const {
    if (setup_.records_per_acquisition == infinite_records)
        return std::nullopt;
    const uint64_t rpb = setup_.records_per_buffer;
    return (uint64_t(setup_.records_per_acquisition) + rpb - 1) / rpb;
}

uint64_t buffer_writer::last_record(uint64_t index) const {
    const uint64_t rpb = setup_.records_per_buffer;
    if (arrangement_ == arrangement::one_channel_per_buffer)
        return (index / channel_bits_.size() + 1) * rpb - 1;
    uint64_t last = (index + 1) * rpb - 1;
    if (setup_.records_per_acquisition != infinite_records)
        last = std::min<uint64_t>(last, setup_.records_per_acquisition - 1);
    return last;
}

double buffer_writer::seconds_until_complete(uint64_t index) const {
    const uint64_t last = last_record(index);
    if (!triggered_)
        return double(last + 1) * double(interval_samples_) / setup_.sample_rate_hz;
    const auto* triggers = buffer_triggers(index);
    if (!triggers)
        return std::numeric_limits<double>::infinity(); // a record never triggers: never complete
    // Complete at the next arming.
    return double(triggers->back().time + interval_samples_) / setup_.sample_rate_hz;
}

void buffer_writer::copy_samples(uint8_t* dst, const fill_table& t, uint32_t channels, uint32_t start,
                                 uint32_t frames) const {
    if (element_bytes_ != 0) {
        const size_t frame_bytes = size_t(channels) * element_bytes_;
        const uint8_t* from = t.bytes[0].data() + size_t(start) * frame_bytes;
        while (frames > 0) {
            const uint32_t n = std::min(frames, period_samples);
            dma_writer_copy(dst, from, n * frame_bytes, stream_);
            dst += n * frame_bytes;
            frames -= n;
        }
        return;
    }
    // 12-bit words: a span must start on a whole byte, so an odd element start reads the table
    // that begins one frame later.
    const uint32_t phase = (uint64_t(start) * channels) % 2;
    const uint8_t* from = t.bytes[phase].data() + uint64_t(start - phase) * channels * 3 / 2;
    while (frames > 0) {
        const uint32_t n = std::min(frames, period_samples);
        const uint64_t elements = uint64_t(n) * channels;
        dma_writer_copy(dst, from, (elements * 3 + 1) / 2, stream_);
        dst += elements * 3 / 2; // spans of a whole period are even, so only the last one is odd
        frames -= n;
    }
}

uint8_t* buffer_writer::slot_start(uint8_t* data, uint32_t slot, uint32_t record) const {
    const uint64_t slots = arrangement_ == arrangement::one_channel_per_buffer ? 1 : channel_bits_.size();
    const uint64_t position = arrangement_ == arrangement::by_record ? uint64_t(record) * slots + slot
                              : arrangement_ == arrangement::by_sample
                                  ? uint64_t(record) * slots // the record group; slots have no start of their own
                                  : uint64_t(slot) * setup_.records_per_buffer + record;
    return data + position * record_bytes_;
}

uint8_t* buffer_writer::element(uint8_t* data, uint32_t slot, uint32_t record, uint32_t n) const {
    if (arrangement_ == arrangement::by_sample)
        return slot_start(data, 0, record) + (uint64_t(n) * channel_bits_.size() + slot) * element_bytes_;
    return slot_start(data, slot, record) + (headers_ ? header_bytes : 0) + uint64_t(n) * element_bytes_;
}

void buffer_writer::fill(uint8_t* data, uint64_t index) const {
    const uint32_t spr = setup_.samples_per_record;
    const bool one_channel = arrangement_ == arrangement::one_channel_per_buffer;
    const uint32_t c = uint32_t(channel_bits_.size());
    const uint32_t channel = one_channel ? uint32_t(index % c) : 0; // first channel of this buffer
    const uint32_t slots = one_channel ? 1 : c;
    const uint64_t first = (one_channel ? index / c : index) * setup_.records_per_buffer;
    // The last buffer of a finite acquisition may hold fewer records; the rest stays untouched.
    uint64_t records = setup_.records_per_buffer;
    if (!one_channel && setup_.records_per_acquisition != infinite_records)
        records = std::min(records, uint64_t(setup_.records_per_acquisition) -
                                        std::min<uint64_t>(first, setup_.records_per_acquisition));

    const trigger_block* triggers = triggered_ ? buffer_triggers(index) : nullptr;
    if (triggered_ && (!triggers || triggers->size() < records))
        return; // not due: the board writes nothing
    for (uint32_t r = 0; r < records; ++r) {
        const uint64_t record = first + r;
        const uint32_t start = streaming_  ? signal_model::streaming_index(record, spr, 0)
                               : triggers ? signal_model::triggered_index(0, pre_trigger_, (*triggers)[r].phase,
                                                                          delay_samples_)
                                          : signal_model::triggered_index(0, pre_trigger_);
        const fill_table* tables =
            &prepared_->tables[size_t(noise_variant(record)) * prepared_->tables_per_variant];
        if (arrangement_ == arrangement::by_sample) {
            copy_samples(slot_start(data, 0, r), tables[0], c, start, spr);
            continue;
        }
        for (uint32_t slot = 0; slot < slots; ++slot) {
            uint8_t* p = slot_start(data, slot, r);
            if (headers_) {
                std::memset(p, 0, header_bytes);
                put_le(p, record, 4);
                put_le(p + 4, triggers ? (*triggers)[r].time : record * interval_samples_, 8);
                put_le(p + 12, channel_bits_[channel + slot], 2);
                p += header_bytes;
            }
            copy_samples(p, tables[channel + slot], 1, start, spr);
        }
    }
    dma_writer_stream_fence(stream_);
    if (footers_)
        write_footers(data, first, uint32_t(records), triggers);
}

void buffer_writer::write_footers(uint8_t* data, uint64_t first_record, uint32_t records,
                                  const trigger_block* triggers) const {
    const uint32_t spr = setup_.samples_per_record;
    const uint32_t slots = arrangement_ == arrangement::one_channel_per_buffer ? 1 : uint32_t(channel_bits_.size());
    for (uint32_t r = 0; r < records; ++r) {
        const uint64_t record = first_record + r;
        const uint64_t timestamp = triggers ? (*triggers)[r].time : record * interval_samples_;
        const uint64_t frame = record / setup_.records_per_buffer;
        uint8_t footer[footer_bytes] = {};
        if (footer_format_ == 1)
            put_le(footer, signal_model::footer_analog_value, 2);
        put_le(footer + 2, timestamp & 0xFFFF, 2);
        put_le(footer + 4, (timestamp >> 16) & 0xFFFFFFFF, 4);
        put_le(footer + 8, record, 4);
        put_le(footer + 12, frame & 0xFFFFFF, 3);
        footer[15] = footer_format_;

        if (embedding_ == 2) {
            // The last bytes of every record slot (of the record group when samples alternate).
            if (arrangement_ == arrangement::by_sample)
                std::memcpy(slot_start(data, 0, r) + slots * record_bytes_ - footer_bytes, footer, footer_bytes);
            else
                for (uint32_t slot = 0; slot < slots; ++slot)
                    std::memcpy(slot_start(data, slot, r) + record_bytes_ - footer_bytes, footer, footer_bytes);
            continue;
        }
        // In whole samples: each channel's record ends with its share of the footer's samples
        // (split), or with all of them.
        const uint32_t d = element_bytes_;
        const uint32_t samples = footer_bytes / d;
        const uint32_t share = embedding_ == 0 ? samples / slots : samples;
        for (uint32_t slot = 0; slot < slots; ++slot) {
            const uint32_t from = embedding_ == 0 ? slot * share : 0;
            for (uint32_t t = 0; t < share && t < spr; ++t)
                std::memcpy(element(data, slot, r, spr - share + t), footer + size_t(from + t) * d, d);
        }
    }
}

void trigger_track::set_up(std::vector<signal_model::slot_trigger> by_variant, uint64_t timeout,
                           uint64_t interval) {
    slots_ = std::move(by_variant);
    if (slots_.empty())
        slots_.push_back({true, std::nullopt});
    timeout_ = timeout;
    interval_ = interval;
    start(0, 0);
}

void trigger_track::start(uint32_t capture, uint64_t running_start) {
    sequence_.emplace(slots_.data(), uint32_t(slots_.size()), timeout_, interval_, capture, running_start);
    forces_.clear();
    base_ = {};
    block_first_ = UINT64_MAX;
    elapsed_ = 0;
}

const signal_model::trigger_sequence& trigger_track::sequence() const {
    return *sequence_;
}

void trigger_track::force(uint64_t at) {
    // Forces come in the order of time; one that reads earlier than the last counts with it.
    forces_.push_back(forces_.empty() ? at : std::max(at, forces_.back()));
}

const trigger_block* trigger_track::block(uint64_t first, uint64_t count) {
    if (!sequence_)
        start(0, 0);
    const signal_model::trigger_sequence& sequence = *sequence_;
    if (first == block_first_ && count == block_count_ && forces_.size() == block_forces_)
        return block_comes_ ? &block_ : nullptr;
    if (first < base_.record)
        base_ = {}; // asked again from an earlier record: the same records come again
    while (base_.record < first) {
        if (sequence.steady(base_, forces_.size())) {
            sequence.steady_skip(base_, first - base_.record);
            break;
        }
        if (!sequence.take(base_, forces_))
            return nullptr; // a record before the block never comes
    }
    block_first_ = first;
    block_count_ = count;
    block_forces_ = forces_.size();
    block_.sequence_ = &sequence;
    block_.start_ = base_;
    block_.count_ = count;
    block_.list_.clear();
    block_comes_ = true;
    signal_model::trigger_sequence::cursor c = base_;
    block_.steady_ = sequence.steady(base_, forces_.size());
    if (block_.steady_) {
        sequence.steady_skip(c, count);
    } else {
        for (uint64_t i = 0; i < count; ++i) {
            const auto trigger = sequence.take(c, forces_);
            if (!trigger) {
                block_comes_ = false;
                return nullptr;
            }
            block_.list_.push_back(*trigger);
        }
    }
    elapsed_ = std::max(elapsed_, c.armed);
    return &block_;
}

} // namespace qvxemu::dma
