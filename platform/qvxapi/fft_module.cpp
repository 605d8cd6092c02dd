// The emulated FFT module's calls (set-up, window, scaling, gain, background subtraction) and the
// transfer of spectra it arms. The module transforms the input the time domain records, noise
// included (signal_model.h). Spectra are transformed with FFTW; in the triggered modes every
// record of a channel in one noise variant is the same while the trigger finds its crossing, so
// each channel's coded record of a variant is computed once per transfer and copied, which keeps a
// transfer at the largest FFT length ahead of the real-time pace; records the time-out or a force
// triggers, at the board's running time, are transformed one by one.
#include "platform/qvxapi/fft_module.h"

#include "platform/qvxapi/behaviours.h"
#include "platform/qvxapi/fft_test_api.h"
#include "platform/qvxapi/identity.h"
#include "platform/qvxapi/signal_model.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

namespace qvxemu::fft {
namespace {

using namespace ::qvxapi::code;
namespace coding = fft_coding;

// Keeps the settings of each FFT module and turns them into transfers that fill buffers with coded
// spectra. The entries at the end change the settings through with_settings, which finds the
// module by its handle and holds the store's lock meanwhile. KorvelFFTSetup must have succeeded
// before arm can build a spectrum_transfer. The transfer works on its own copies of the settings
// and the DMA set-up, so later entry calls affect only transfers armed afterwards. Once started,
// its fill method synthesizes, transforms and codes the records.
struct module_store {
    std::mutex mutex;
    std::map<const dsp_module_t*, module_settings> modules;
};

// Built on first use; the language makes the initialization of a local static safe when several
// threads arrive at once.
module_store& store() {
    static module_store s;
    return s;
}

// The module behind a handle the library gave out, with its board's state; null for any other.
const dsp_module_t* module_of(HANDLE dsp, board_state** state = nullptr) {
    // The cast below is made only once the board state was found, so an unknown handle is never
    // treated as a module.
    board_state* s = dsp_board_state(dsp);
    if (state)
        *state = s;
    return s ? static_cast<const dsp_module_t*>(dsp) : nullptr;
}

// Runs f on the module's settings under the store's lock.
template <class F> RETURN_CODE with_settings(HANDLE dsp, F f) {
    // An entry appears at a module's first call, even one that only reads. The function f runs
    // with the lock held and must not call with_settings again: the mutex is not recursive, so the
    // thread would block on itself.
    board_state* state = nullptr;
    const dsp_module_t* module = module_of(dsp, &state);
    if (!module)
        return invalid_handle;
    auto& s = store();
    std::lock_guard lock(s.mutex);
    auto [it, added] = s.modules.try_emplace(module);
    // The datapath comes from the board's identity and is filled in only when the entry is
    // created; all other settings start at their defaults.
    if (added)
        it->second.scaling.datapath = state->identity->fft_datapath;
    return f(it->second, *state);
}

// The FFTW planner is not reentrant; executing a plan on arrays of one's own is.
std::mutex& planner_mutex() {
    static std::mutex m;
    return m;
}

constexpr uint32_t mode_mask = dma::mode_mask;

class spectrum_transfer final : public dma::transfer {
  public:
    // Needs a set-up that is present and has a known format, as both are dereferenced unchecked.
    // The check in arm and the format check in KorvelFFTSetup provide for that.
    spectrum_transfer(const dma::setup_t& dma, const module_settings& settings, uint32_t system_id, uint32_t board_id)
        : dma_(dma), settings_(settings), setup_(*settings.setup), format_(*coding::format_of(setup_.format)) {
        // Lists the enabled channels in ascending order: mask 0x5 gives positions 0 and 2. The
        // test for zero ends the loop when the bit is shifted out of the top, which would
        // otherwise repeat forever for a mask with bit 31 set.
        for (uint32_t bit = 1, i = 0; bit != 0 && bit <= dma.channel_mask; bit <<= 1, ++i)
            if (dma.channel_mask & bit)
                channels_.push_back(i);
        raw_ = setup_.format & coding::raw_plus_fft_option;
        footer_ = setup_.footer == 1 ? coding::footer_bytes(dma.kind) : 0;
        bins_ = setup_.fft_length / 2;
        // Must agree with the record size computed in KorvelFFTSetup, from which the caller sizes
        // its buffers. For example, 1024 raw samples, FFT length 2048, a 16-bit format and a
        // 128-byte footer give 2048 + 1024 x 2 + 128 = 4224 bytes.
        record_bytes_ =
            (raw_ ? 2ull * setup_.record_length : 0) + uint64_t(bins_) * coding::bin_bytes(format_) + footer_;
        buffer_bytes_ = record_bytes_ * channels_.size() * dma.records_per_buffer;
        const uint32_t mode = dma.flags & mode_mask;
        streaming_ = mode == dma::mode_continuous || mode == dma::mode_triggered_streaming;
        // The offset is zero or negative here, as arm refuses others; -256 becomes 256 samples
        // before the trigger. Widening before the negation avoids overflow at the lowest 32-bit
        // value.
        pre_trigger_ = uint32_t(-int64_t(dma.transfer_offset));
        interval_ = signal_model::trigger_interval_samples(dma.sample_rate_hz, setup_.record_length);
        system_id_ = system_id;
        board_id_ = board_id;
        noise_mv_ = signal_model::noise_mv_of(std::getenv("QVXAPI_EMULATED_NOISE_MV"));
        // Without noise one variant is enough, and noise_variant then answers 0 to match.
        const uint32_t variants = noise_mv_ > 0 ? signal_model::noise_variants : 1;
        std::vector<signal_model::slot_trigger> by_variant(variants, signal_model::slot_trigger{true, std::nullopt});
        uint64_t timeout = 0;
        if (!streaming_ && dma.trigger) {
            // Board 1's inputs, noise included, as the time domain's; a source channel board 1
            // lacks came as disabled.
            constexpr uint32_t every_channel = 16;
            for (uint32_t v = 0; v < variants; ++v)
                by_variant[v] = signal_model::slot_trigger_of(*dma.trigger, system_id, every_channel, noise_mv_, v);
            delay_samples_ = dma.trigger->delay_samples;
            timeout = signal_model::timeout_samples(dma.trigger->timeout_ticks, dma.sample_rate_hz);
        }
        track_.set_up(std::move(by_variant), timeout, interval_);
        {
            // Planning changes state that FFTW shares between all plans, so transfers being built
            // or destroyed at the same time must take turns.
            std::lock_guard lock(planner_mutex());
            in_ = fftw_alloc_complex(setup_.fft_length);
            out_ = fftw_alloc_complex(setup_.fft_length);
            // The plan is made once for in_ and out_ and also run on the temporary arrays of fill.
            // FFTW allows this only for arrays of the same size and alignment, so those must come
            // from fftw_alloc_complex too.
            plan_ = fftw_plan_dft_1d(int(setup_.fft_length), in_, out_, FFTW_FORWARD, FFTW_ESTIMATE);
        }
        // One slot per variant and channel, at variant x channel count + channel. An empty slot
        // means that its record was not coded yet.
        records_.resize(size_t(variants) * channels_.size());
    }

    ~spectrum_transfer() override {
        // Destroying a plan touches the planner's shared state as well, so it needs the same lock
        // as creating one.
        std::lock_guard lock(planner_mutex());
        fftw_destroy_plan(plan_);
        fftw_free(in_);
        fftw_free(out_);
    }

    uint64_t buffer_bytes() const override { return buffer_bytes_; }

    std::optional<uint64_t> buffers_per_acquisition() const override {
        if (dma_.records_per_acquisition == dma::infinite_records)
            return std::nullopt;
        const uint64_t rpb = dma_.records_per_buffer;
        // Rounds up, so that a partly used last buffer counts: 10 records at 4 per buffer make 3
        // buffers.
        return (uint64_t(dma_.records_per_acquisition) + rpb - 1) / rpb;
    }

    double seconds_until_complete(uint64_t index) const override {
        // The buffer is complete when its last record is. With 4 records per buffer, buffer 2 ends
        // at record 11; an acquisition of 10 records cuts that to record 9, which is entry 9 - 8 =
        // 1 of the buffer's trigger block.
        uint64_t last = (index + 1) * dma_.records_per_buffer - 1;
        if (dma_.records_per_acquisition != dma::infinite_records)
            last = std::min<uint64_t>(last, dma_.records_per_acquisition - 1);
        // Streaming records follow each other without waiting for a trigger, so the time depends
        // only on how many records have passed.
        if (streaming_)
            return double(last + 1) * double(interval_) / dma_.sample_rate_hz;
        const auto* triggers = block(index);
        if (!triggers)
            return std::numeric_limits<double>::infinity(); // a record never triggers
        return double((*triggers)[last - index * dma_.records_per_buffer].time + interval_) / dma_.sample_rate_hz;
    }

    void start(uint32_t capture, uint64_t running_start) override {
        // The capture number helps to choose the noise variant of a record. The coded records are
        // kept across starts because their slots are keyed by variant and not by capture.
        capture_ = capture;
        track_.start(capture, running_start);
    }

    bool force(uint64_t at) override {
        // Streaming modes take no record from the trigger track, so there is nothing to force and
        // the caller is told so.
        if (streaming_)
            return false;
        track_.force(at);
        return true;
    }

    uint64_t elapsed_samples() const override { return streaming_ ? 0 : track_.elapsed(); }

    void fill(uint8_t* data, uint64_t index) const override {
        const dma::trigger_block* triggers = streaming_ ? nullptr : block(index);
        if (!streaming_ && !triggers)
            return; // not due: the board writes nothing
        fftw_complex* in = nullptr;
        fftw_complex* out = nullptr;
        // Records of their own: every one in a streaming mode, those the time-out or a force
        // triggered.
        const auto own_record = [&](uint32_t r) {
            return streaming_ || (*triggers)[r].cause != signal_model::record_trigger::slot;
        };
        bool transforms = false;
        // Stops at the first record that needs its own transform; a buffer served from the cache
        // alone allocates nothing.
        for (uint32_t r = 0; r < dma_.records_per_buffer && !transforms; ++r)
            transforms = own_record(r);
        if (transforms) {
            // Only the allocation is done under the planner's lock; the transforms below run
            // without it. The two pointers stay null when no record needs them, and the branch
            // that uses them is then never taken.
            std::lock_guard lock(planner_mutex());
            in = fftw_alloc_complex(setup_.fft_length);
            out = fftw_alloc_complex(setup_.fft_length);
        }
        // The footer is left out of the coded bytes because it carries the record number and time,
        // which differ even between records whose spectra are copies.
        const uint64_t body = record_bytes_ - footer_;
        for (uint32_t r = 0; r < dma_.records_per_buffer; ++r) {
            const uint64_t record = index * dma_.records_per_buffer + r;
            const uint32_t variant = noise_variant(record);
            for (size_t c = 0; c < channels_.size(); ++c) {
                // Records are interleaved by channel: with 2 channels, the second channel of
                // record 3 starts at (3 x 2 + 1) = 7 times the record size.
                uint8_t* dst = data + (uint64_t(r) * channels_.size() + c) * record_bytes_;
                if (own_record(r)) {
                    const auto coded = code_record(c, record, streaming_ ? 0 : (*triggers)[r].phase, variant, in, out);
                    std::memcpy(dst, coded.data(), body);
                } else {
                    auto& cached = records_[size_t(variant) * channels_.size() + c];
                    // The first record of a variant supplies the phase for all later ones. That
                    // holds only for records triggered in their slot, which is why own_record
                    // keeps those of a time-out or a force away from the cache.
                    if (cached.empty())
                        cached = code_record(c, record, (*triggers)[r].phase, variant, in_, out_);
                    std::memcpy(dst, cached.data(), body);
                }
                // A streaming record is stamped with its nominal start, record number times
                // interval; a triggered one with the time of its trigger.
                if (footer_)
                    write_footer(dst + body, record, triggers ? (*triggers)[r].time : record * interval_);
            }
        }
        if (transforms) {
            std::lock_guard lock(planner_mutex());
            fftw_free(in);
            fftw_free(out);
        }
    }

  private:
    const dma::trigger_block* block(uint64_t index) const {
        // The track counts records over the whole acquisition, so a buffer index is converted to
        // its first record: buffer 2 at 4 records per buffer asks for 4 records from number 8.
        // Callers must handle a null result.
        return track_.block(index * dma_.records_per_buffer, dma_.records_per_buffer);
    }

    uint32_t noise_variant(uint64_t record) const {
        return noise_mv_ > 0 ? signal_model::noise_variant(capture_, record) : 0;
    }

    uint32_t stream_index(uint64_t record, uint32_t phase, uint32_t n) const {
        return streaming_ ? signal_model::streaming_index(record, setup_.record_length, n)
                          : signal_model::triggered_index(n, pre_trigger_, phase, delay_samples_);
    }

    // Channel c's record `record`: its raw record (with raw plus FFT), then its coded spectrum.
    std::vector<uint8_t> code_record(size_t c, uint64_t record, uint32_t phase, uint32_t variant, fftw_complex* in,
                                     fftw_complex* out) const {
        const uint32_t L = setup_.record_length, N = setup_.fft_length;
        const auto signal = signal_model::signal_of(system_id_, board_id_, channels_[c]);
        // Range ids are looked up by place among the enabled channels, not by channel position:
        // with A and C enabled, C uses entry 1. A missing or unknown id falls back to the default
        // range.
        const auto range = signal_model::range_of(c < dma_.range_ids.size() ? dma_.range_ids[c] : 0)
                               .value_or(*signal_model::range_of(signal_model::default_range_id));
        std::vector<uint8_t> bytes(record_bytes_ - footer_);
        uint8_t* p = bytes.data();
        std::vector<int32_t> values(L);
        for (uint32_t n = 0; n < L; ++n) {
            const uint32_t code = signal_model::adc_code(
                signal_model::measured_mv(signal, noise_mv_, variant, stream_index(record, phase, n)), range,
                dma_.bits_per_sample);
            // Codes become signed and are left-aligned to 16 bits on boards of more than 8 bits:
            // the 12-bit code 2048 gives 2048 x 16 - 32768 = 0.
            values[n] = coding::input_value(code, dma_.bits_per_sample);
        }
        // The raw record is written before the loop below subtracts the background and applies the
        // window, so it keeps the plain input.
        if (raw_) {
            for (uint32_t n = 0; n < L; ++n) {
                const int16_t v = int16_t(values[n]);
                std::memcpy(p, &v, 2);
                p += 2;
            }
        }
        const auto& s = settings_;
        // Runs over the full FFT length, not just the record: the arrays are reused between
        // records, and the padding must be written as zeros each time.
        for (uint32_t n = 0; n < N; ++n) {
            double x = 0;
            if (n < L) {
                x = values[n];
                // A background record shorter than the input leaves the remaining samples
                // unchanged.
                if (s.background_enabled && n < s.background.size())
                    x -= s.background[n];
            }
            double wr = 1, wi = 0;
            // An empty window means none is in force and leaves the input real. A window that was
            // set but is too short zeroes the samples past its end instead.
            if (!s.window_real.empty()) {
                wr = n < s.window_real.size() ? s.window_real[n] : 0.0;
                wi = n < s.window_imaginary.size() ? s.window_imaginary[n] : 0.0;
            }
            in[n][0] = x * wr;
            in[n][1] = x * wi;
        }
        // Uses the arrays passed in rather than those of the plan. Running a plan does not need
        // the planner's lock.
        fftw_execute_dft(plan_, in, out);
        // Keeps the lower half of the spectrum. Each call returns the bytes it wrote, and these
        // add up to exactly the space left in the vector.
        for (uint32_t k = 0; k < bins_; ++k)
            p += coding::code_bin(p, out[k][0], out[k][1], format_, s.scaling);
        return bytes;
    }

    // The first 16 bytes of the footer as signal_model.h defines them, the rest 0.
    void write_footer(uint8_t* dst, uint64_t record, uint64_t timestamp) const {
        // Clears the whole footer first, so everything after byte 15 stays zero whatever the
        // footer's size.
        std::memset(dst, 0, footer_);
        const uint8_t format = (dma_.kind == 35 || dma_.kind == 44) ? 1 : 0;
        uint16_t word0 = 0;
        if (format == 1)
            word0 = signal_model::footer_analog_value;
        // The timestamp is stored as 48 bits in two parts: 0x123456789A gives low 0x789A and high
        // 0x123456. Higher bits are dropped.
        const uint16_t low = uint16_t(timestamp & 0xFFFF);
        const uint32_t high = uint32_t((timestamp >> 16) & 0xFFFFFFFF);
        const uint32_t number = uint32_t(record);
        // The frame count is the index of the buffer that holds the record: record 9 at 4 per
        // buffer gives 2. It wraps at 24 bits.
        const uint32_t frame = uint32_t(record / dma_.records_per_buffer) & 0xFFFFFF;
        std::memcpy(dst, &word0, 2);
        std::memcpy(dst + 2, &low, 2);
        std::memcpy(dst + 4, &high, 4);
        std::memcpy(dst + 8, &number, 4);
        // Copies only three bytes, the low ones on a little-endian host, because byte 15 belongs
        // to the footer format.
        std::memcpy(dst + 12, &frame, 3);
        dst[15] = format;
    }

    dma::setup_t dma_;
    module_settings settings_;
    setup_t setup_;
    coding::format_t format_;
    std::vector<uint32_t> channels_; // channel positions, A = 0
    bool raw_ = false;
    uint32_t footer_ = 0;
    uint32_t bins_ = 0;
    uint64_t record_bytes_ = 0;
    uint64_t buffer_bytes_ = 0;
    bool streaming_ = false;
    uint32_t pre_trigger_ = 0;
    uint64_t interval_ = 1;
    uint32_t system_id_ = 0, board_id_ = 0;
    double noise_mv_ = 0;
    uint32_t capture_ = 0;
    uint32_t delay_samples_ = 0;
    mutable dma::trigger_track track_; // the board's lock guards it, as every call of a transfer
    fftw_complex* in_ = nullptr;
    fftw_complex* out_ = nullptr;
    fftw_plan plan_ = nullptr;
    // Triggered modes: each channel's coded record by noise variant (variant, then channel),
    // computed when first filled.
    mutable std::vector<std::vector<uint8_t>> records_;
};

} // namespace

std::optional<module_settings> first_module_settings(const board_t* board) {
    // A null board, or one without FFT modules, gives an empty result. The const_cast only serves
    // to pass the board as a handle.
    board_state* state = board ? state_of(const_cast<board_t*>(board)) : nullptr;
    if (!state || state->dsp_modules.empty())
        return std::nullopt;
    std::optional<module_settings> copy;
    // Copies the settings while the lock is held, so the caller gets a consistent set. If the
    // handle were refused, the function would not run and the result would stay empty.
    with_settings(state->dsp_modules.front().get(), [&](module_settings& s, board_state&) {
        copy = s;
        return success;
    });
    return copy;
}

// Each refusal returns a null transfer with its code, and the checks run in a fixed order, so the
// first mismatch decides the answer.
armed_t arm(const dma::setup_t& dma, const module_settings& settings, uint32_t system_id, uint32_t board_id) {
    if (!settings.setup)
        return {nullptr, invalid_state_do_retry};
    const setup_t& s = *settings.setup;
    const uint32_t mode = dma.flags & mode_mask;
    if (mode != dma::mode_traditional && mode != dma::mode_continuous && mode != dma::mode_npt &&
        mode != dma::mode_triggered_streaming)
        return {nullptr, invalid_data};
    // The masks must be equal; a subset of the channels that were set up is refused too.
    if (dma.channel_mask != s.channel_mask)
        return {nullptr, not_support_this_channel};
    if (dma.records_per_buffer == 0)
        return {nullptr, invalid_records_per_buffer};
    // The count must be the one KorvelFFTSetup returned, which covers the spectrum, footer and
    // optional raw record rather than the time-domain samples.
    if (dma.samples_per_record != s.samples_per_record || dma.records_per_acquisition == 0)
        return {nullptr, invalid_size};
    // Allows offsets from minus the record length up to 0: with 1024 samples, -1024 passes while
    // -1025 and 1 are refused.
    if (dma.transfer_offset > 0 || uint64_t(-int64_t(dma.transfer_offset)) > s.record_length)
        return {nullptr, invalid_data};
    const uint64_t bytes_per_sample = dma.bits_per_sample > 8 ? 2 : 1;
    // For example, 2112 samples of 2 bytes, 1000 records and 2 channels make 8,448,000 bytes.
    const uint64_t buffer = uint64_t(s.samples_per_record) * bytes_per_sample * dma.records_per_buffer *
                            uint64_t(std::popcount(dma.channel_mask));
    if (buffer > UINT32_MAX)
        return {nullptr, invalid_size}; // a buffer must fit the 32-bit byte count of the post call
    return {std::make_unique<spectrum_transfer>(dma, settings, system_id, board_id), success};
}

} // namespace qvxemu::fft

// ---------------------------------------------------------------------------------------------
// The module's entries.

namespace qvxemu::behaviour {
using namespace qvxemu::fft;
namespace coding = qvxemu::fft_coding;

// Stores the set-up only after every check has passed, so a refused call leaves the previous one
// in force.
RETURN_CODE KorvelFFTSetup(HANDLE dsp, uint16_t channel_mask, uint32_t record_length, uint32_t fft_length,
                           uint32_t output_format, uint32_t footer, uint32_t flags, uint32_t* samples_per_record) {
    return with_settings(dsp, [&](module_settings& m, board_state& state) -> RETURN_CODE {
        if (!samples_per_record)
            return code::null_param;
        // The board's channels are held as a bit mask; an empty selection or a single bit outside
        // that mask is refused.
        if (channel_mask == 0 || (channel_mask & ~uint32_t(state.identity->channels)) != 0)
            return code::not_support_this_channel;
        if (fft_length > state.identity->fft_max_length)
            return code::fft_size_too_large;
        const auto format = coding::format_of(output_format);
        // The test for a missing format has to come before the last condition, which dereferences
        // it.
        if (fft_length < 2 || fft_length % 2 != 0 || record_length == 0 || record_length > fft_length || !format ||
            footer > 1 || (output_format & ~(format->code | coding::raw_plus_fft_option)) != 0)
            return code::invalid_data;
        const bool raw = output_format & coding::raw_plus_fft_option;
        const uint64_t record = (raw ? 2ull * record_length : 0) + uint64_t(fft_length / 2) * coding::bin_bytes(*format) +
                                (footer ? coding::footer_bytes(state.board->kind) : 0);
        const uint64_t sample_bytes = state.identity->bits > 8 ? 2 : 1;
        // On a board with 2-byte samples, FFT length 2 with an 8-bit format gives one bin of 1
        // byte, which cannot be counted in whole samples and is refused.
        if (record % sample_bytes != 0 || record / sample_bytes > UINT32_MAX)
            return code::invalid_size;
        *samples_per_record = uint32_t(record / sample_bytes);
        m.setup = fft::setup_t{channel_mask, record_length, fft_length, output_format, footer, flags, *samples_per_record};
        return code::success;
    });
}

RETURN_CODE KorvelFFTSetWindowFunction(HANDLE dsp, uint32_t count, const float* real, const float* imaginary) {
    return with_settings(dsp, [&](module_settings& m, board_state& state) -> RETURN_CODE {
        // Null pointers are accepted with a count of 0, which clears the window and so brings back
        // the (1, 0) default.
        if (count > 0 && (!real || !imaginary))
            return code::null_param;
        if (count > state.identity->fft_max_length)
            return code::fft_size_too_large;
        m.window_real.assign(real, real + count);
        m.window_imaginary.assign(imaginary, imaginary + count);
        return code::success;
    });
}

RETURN_CODE KorvelFFTGetWindowFunction(HANDLE dsp, uint32_t count, float* real, float* imaginary) {
    return with_settings(dsp, [&](module_settings& m, board_state&) -> RETURN_CODE {
        if (!real || !imaginary)
            return code::null_param;
        // A window never set reads as (1, 0).
        for (uint32_t n = 0; n < count; ++n) {
            // Elements past the end of a stored window read as 0, the same value the transform
            // uses for them.
            real[n] = m.window_real.empty() ? 1.0f : n < m.window_real.size() ? m.window_real[n] : 0.0f;
            imaginary[n] = n < m.window_imaginary.size() ? m.window_imaginary[n] : 0.0f;
        }
        return code::success;
    });
}

RETURN_CODE KorvelFFTSetScalingAndSlicing(HANDLE dsp, uint8_t slice, float scale) {
    // Fills both optional values, so even 0 counts as set and replaces the format's default. Only
    // datapath 1 uses them when coding a bin.
    return with_settings(dsp, [&](module_settings& m, board_state&) -> RETURN_CODE {
        m.scaling.slice = slice;
        m.scaling.scale = scale;
        return code::success;
    });
}

RETURN_CODE KorvelFFTSetGainAndOffset(HANDLE dsp, float gain, float offset) {
    return with_settings(dsp, [&](module_settings& m, board_state&) -> RETURN_CODE {
        m.scaling.gain = gain;
        m.scaling.offset = offset;
        // Tells the coding to apply the gain and offset to every component. No entry clears it,
        // but gain 1 with offset 0 leaves values as they were.
        m.scaling.gain_set = true;
        return code::success;
    });
}

RETURN_CODE KorvelFFTBackgroundSubtractionSetRecordS16(HANDLE dsp, const int16_t* record, uint32_t count) {
    return with_settings(dsp, [&](module_settings& m, board_state& state) -> RETURN_CODE {
        // A count of 0 needs no record and empties the stored one, so that nothing is subtracted
        // even while subtraction is enabled.
        if (count > 0 && !record)
            return code::null_param;
        if (count > state.identity->fft_max_length)
            return code::invalid_size;
        m.background.assign(record, record + count);
        return code::success;
    });
}

RETURN_CODE KorvelFFTBackgroundSubtractionGetRecordS16(HANDLE dsp, int16_t* record, uint32_t count) {
    return with_settings(dsp, [&](module_settings& m, board_state&) -> RETURN_CODE {
        if (!record)
            return code::null_param;
        // Gives back the stored record whether or not subtraction is enabled, padded with zeros up
        // to the requested count.
        for (uint32_t n = 0; n < count; ++n)
            record[n] = n < m.background.size() ? m.background[n] : 0;
        return code::success;
    });
}

RETURN_CODE KorvelFFTBackgroundSubtractionSetEnabled(HANDLE dsp, uint32_t enabled) {
    return with_settings(dsp, [&](module_settings& m, board_state&) -> RETURN_CODE {
        // The switch is separate from the record, so the two can be set in either order.
        m.background_enabled = enabled != 0;
        return code::success;
    });
}

} // namespace qvxemu::behaviour

// Extra export for tests (fft_test_api.h).
extern "C" QVXEMU_EXPORT int32_t qvxemu_fft_module_state(uint32_t system_id, uint32_t board_id,
                                                         qvxemu_fft_state_t* out) {
    // The function has C linkage for its callers, so failures are reported as -1 instead of by an
    // exception.
    try {
        if (!out)
            return -1;
        // Works on a copy taken under the lock. An unknown board or one without a module ends here
        // with -1, before the output is touched.
        const auto settings = qvxemu::fft::first_module_settings(qvxemu::emulator::instance().board(system_id, board_id));
        if (!settings)
            return -1;
        *out = {};
        out->window_count = uint32_t(settings->window_real.size());
        out->background_count = uint32_t(settings->background.size());
        out->background_enabled = settings->background_enabled;
        // The scale stands for the slice as well, since both are always set together; when unset,
        // both are reported as 0 and not as the defaults the coding would use.
        out->scaling_set = settings->scaling.scale.has_value();
        out->scale = settings->scaling.scale.value_or(0);
        out->slice = settings->scaling.slice.value_or(0);
        out->gain_set = settings->scaling.gain_set;
        out->gain = settings->scaling.gain;
        out->offset = settings->scaling.offset;
        out->datapath = settings->scaling.datapath;
        // Without a set-up these fields keep the zeros assigned above, and setup_done tells the
        // two cases apart.
        if (settings->setup) {
            out->setup_done = 1;
            out->channel_mask = settings->setup->channel_mask;
            out->record_length = settings->setup->record_length;
            out->fft_length = settings->setup->fft_length;
            out->format = settings->setup->format;
            out->footer = settings->setup->footer;
            out->samples_per_record = settings->setup->samples_per_record;
        }
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}
