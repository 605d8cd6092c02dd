#pragma once
// The GPU base library's acquisition pipeline, run on the host by the stand-in: what a board's
// QVX_GPU_Setup and QVX_GPU_SetProcessingPipeline keep, how the stand-in drives the board through
// the board API library's own entries, and how it turns each board buffer into the outputs the
// output kernel lists. Included by gpu_standin.cpp only; it shares no code with the program.
//
// The board. QVX_GPU_Setup arms the board with KorvelBeforeAsyncRead (the same geometry, mode and
// flags), so the records are the ones the emulated board delivers: its signal model, ADC coding,
// pace and QVXAPI_EMULATED_PACE=free. Every posted GPU buffer has a host buffer of the board's
// size behind it, posted to the board with KorvelPostAsyncBuffer; QVX_GPU_GetBuffer waits for it
// with KorvelWaitAsyncBufferComplete and then processes it into the GPU buffer. Board samples are
// taken as the board stores them (signal_model.h): the 16-bit word of a board of more than 8 bits
// (the code most-significant-bit aligned), the byte of an 8-bit board or of 8-bit packing, the
// 12-bit value of 12-bit packing (two in three bytes); a sample is that stored value.
//
// What the set-up asks of the board for one GPU buffer. A kind that delivers two records per
// trigger (49) fills its buffers with both, so the board is armed with twice the records per
// buffer and per acquisition: a GPU buffer then holds the twice as many records its transform
// kernel counts. With parallel DMA over several channels the board fills one buffer per channel,
// taking the channels in turn; every GPU buffer then has one host buffer with a part per channel
// behind it, the parts posted to the board one after another (so the whole holds all records of
// the first channel, then all of the next). The set-up's records per acquisition then count the
// records of every channel, as the board's do: a GPU buffer takes a board buffer per channel.
//
// Raw records (the raw entry of the output list) are written as 16-bit words: a header as the
// board wrote it, then one word per stored sample, its value unchanged. Where the board stores
// fewer than 2 bytes per sample and a record carries an NPT footer, the footer's bytes end the
// record as the board wrote them and the words between the last sample and the footer are 0.
//
// Processing of one record of one channel:
// 1. the first `samples` samples (the kernel's count: the record less its NPT footer), as float;
// 2. NUFFT kernel (11) only, resampling: with linearisation values, the values are float sample
//    positions and the resampled record has one sample per value, linearly interpolated between
//    the two neighbouring samples (positions outside the record take its first or last sample);
//    without values, with two channels and a processed-forms entry that omits a channel (K-clock
//    mode; that channel is the K-clock) the positions are the zero crossings, rising and
//    falling, of the K-clock channel's record less its mean, each interpolated linearly between
//    the two samples around it; every channel's record, the K-clock's own included, is resampled
//    at those positions. Otherwise nothing is resampled. At most FFT-length samples are kept;
// 3. sample j times the complex window (real and imaginary arrays), 0 beyond the window's length;
// 4. zero-padded to the FFT length N and transformed forward (FFTW, single precision, unscaled,
//    every record of the buffer in one batch);
// 5. bins 0 ... N/2 - 1 written in the forms gpu_types.h lists: real part, imaginary part,
//    10 log10(|X|^2), |X|^2, |X|, phase atan2(im, re); PS-OCT from the spectra A, B of channels A
//    and B: 10 log10(|A|^2 + |B|^2), |A|^2 + |B|^2, retardance atan2(|B|, |A|), phase difference
//    arg(B conj(A)).

#include "platform/api/api_types.h"
#include "platform/api/board_parameters.h"
#include "platform/api/gpu_types.h"
#include "platform/api/return_codes.h"
#include "platform/qvxapi/signal_model.h"

#include <fftw3.h>

#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qvxgpu_host_pipeline {

// The per-sample loops of the processing are built for speed whatever the build's level: they run
// over every sample of every buffer. clang has no level per function (it would ignore the attribute,
// with a warning): there they take the build's level.
#if defined(__GNUC__) && !defined(__clang__)
#define PELORIN_GPU_HOT __attribute__((optimize("O3", "tree-vectorize", "vect-cost-model=dynamic")))
#else
#define PELORIN_GPU_HOT
#endif

namespace rc = qvxapi::code;
namespace tflag = qvxapi::transfer_flag;

// ---------------------------------------------------------------------------------------------
// The board API library's entries the pipeline drives the board with.

struct board_entries {
    RETURN_CODE (*before_async_read)(HANDLE, uint32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;
    RETURN_CODE (*post_async_buffer)(HANDLE, void*, uint32_t) = nullptr;
    RETURN_CODE (*wait_async_buffer_complete)(HANDLE, void*, uint32_t) = nullptr;
    RETURN_CODE (*start_capture)(HANDLE) = nullptr;
    RETURN_CODE (*abort_async_read)(HANDLE) = nullptr;
    uint32_t (*get_board_kind)(HANDLE) = nullptr;
    RETURN_CODE (*get_channel_info)(HANDLE, uint32_t*, uint8_t*) = nullptr;
    RETURN_CODE (*get_parameter)(HANDLE, uint8_t, uint32_t, int32_t*) = nullptr;

    bool complete() const {
        return before_async_read && post_async_buffer && wait_async_buffer_complete && start_capture &&
               abort_async_read && get_board_kind && get_channel_info && get_parameter;
    }
};

// The board library the process has loaded (as the GPU library finds the board driver of the
// boards it is handed), else the entries visible in the process; null when incomplete.
inline const board_entries* board_api() {
    static const board_entries entries = [] {
        board_entries e;
        void* module = dlopen("libQVXApi.so", RTLD_NOW | RTLD_NOLOAD);
        const auto find = [module](auto& pointer, const char* name) {
            void* address = module ? dlsym(module, name) : nullptr;
            if (!address)
                address = dlsym(RTLD_DEFAULT, name);
            pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(address);
        };
        find(e.before_async_read, "KorvelBeforeAsyncRead");
        find(e.post_async_buffer, "KorvelPostAsyncBuffer");
        find(e.wait_async_buffer_complete, "KorvelWaitAsyncBufferComplete");
        find(e.start_capture, "KorvelStartCapture");
        find(e.abort_async_read, "KorvelAbortAsyncRead");
        find(e.get_board_kind, "KorvelGetBoardKind");
        find(e.get_channel_info, "KorvelGetChannelInfo");
        find(e.get_parameter, "KorvelGetParameter");
        return e;
    }();
    return entries.complete() ? &entries : nullptr;
}

// ---------------------------------------------------------------------------------------------
// What the set-up and the pipeline keep.

struct setup_record {
    uint32_t channel_mask = 0;
    int32_t transfer_offset = 0;
    uint32_t samples_per_record = 0;
    uint32_t records_per_buffer = 0;
    uint32_t records_per_acquisition = 0;
    uint32_t mode = 0; // with its flags
    uint32_t gpu_flags = 0;
    // How the board lays out its buffer.
    std::vector<uint32_t> channels; // channel bits, ascending
    bool by_sample = false;         // samples of the channels alternate
    bool by_record = false;         // record r of every channel, then record r + 1 (traditional mode)
    uint32_t header_bytes = 0;      // in front of every record of a channel
    uint64_t slot_bytes = 0;        // one record of one channel, header included
    uint64_t board_buffer_bytes = 0; // one buffer of the board
    // The sample format: bytes per stored sample, 0 for 12-bit packing.
    uint32_t element_bytes = 2;
    // What the board is armed with: records per buffer and acquisition of every channel (twice
    // the set-up's on a kind of two records per trigger) and its buffers per GPU buffer (the
    // channels with parallel DMA, else 1).
    uint32_t board_records_per_buffer = 0;
    uint32_t board_records_per_acquisition = 0;
    uint32_t parts = 1;
    // The bytes of an NPT footer at the end of each channel's record; 0 without footers.
    uint32_t footer_share = 0;
    bool footer_ends_group = false; // samples alternate and the footer ends the record group
    uint64_t raw_record_bytes = 0;  // one raw output record: header and 16-bit words
};

struct pipeline_record {
    int32_t transform_kind = 0;
    uint32_t samples = 0;
    uint32_t fft_length = 0;
    uint32_t records = 0;
    uint32_t channel_mask = 0;
    uint32_t oct_options = 0;
    std::vector<float> window_real, window_imag;
    std::vector<float> linearization;
    bool linearization_given = false;
    bool kclock = false;
    uint32_t kclock_channel = 0;
    int32_t output_fft_length = 0;
    std::vector<gpu_output_entry> outputs;
    uint64_t buffer_bytes = 0;
};

// The OCT output indices the option bits ask for, ascending, each with the form it holds.
struct indexed_form {
    int32_t index;
    uint32_t form; // the option bit computed
};

inline std::vector<indexed_form> oct_forms(uint32_t options) {
    std::vector<indexed_form> forms;
    if (options & 0x8)
        forms.push_back({0, 0x8});
    if (options & 0x10)
        forms.push_back({1, 0x10});
    // Index 2 holds one magnitude form: the smallest code set.
    for (const uint32_t bit : {0x1u, 0x2u, 0x200u})
        if (options & bit) {
            forms.push_back({2, bit});
            break;
        }
    if (options & 0x4)
        forms.push_back({3, 0x4});
    return forms;
}

inline std::vector<indexed_form> psoct_forms(uint32_t options) {
    std::vector<indexed_form> forms;
    for (const uint32_t bit : {0x20u, 0x40u})
        if (options & bit) {
            forms.push_back({0, bit});
            break;
        }
    if (options & 0x80)
        forms.push_back({1, 0x80});
    if (options & 0x100)
        forms.push_back({2, 0x100});
    return forms;
}

inline std::vector<uint32_t> bits_of(uint32_t mask) {
    std::vector<uint32_t> bits;
    for (uint32_t bit = 1; bit != 0 && bit <= mask; bit <<= 1)
        if (mask & bit)
            bits.push_back(bit);
    return bits;
}

// Kinds whose DMA engine always interleaves the samples of the channels.
inline bool kind_interleaves_samples(uint32_t kind) {
    constexpr uint32_t kinds[] = {25, 27, 29, 30, 31, 33, 36, 38, 39, 40, 41, 42, 43, 46, 49, 55, 56, 59, 61};
    return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

// Bytes of one output of one channel (all records of a buffer) and of every output of the list;
// empty when a product does not fit.
inline std::optional<uint64_t> checked_multiply(uint64_t a, uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a)
        return std::nullopt;
    return a * b;
}

// ---------------------------------------------------------------------------------------------
// Decoding.

// Records a kind delivers for every trigger.
inline uint32_t records_per_trigger(uint32_t kind) {
    return kind == 49 ? 2 : 1;
}

// The set-up's checks and the board's layout; the return code of a refused set-up.
inline RETURN_CODE decode_setup(const board_entries& api, HANDLE board, setup_record& s) {
    constexpr uint32_t known_gpu_flags = 1 | 2 | 4;
    constexpr uint32_t infinite_records = 0x7FFFFFFF;
    if (s.gpu_flags & ~known_gpu_flags)
        return rc::invalid_data;
    if (s.channel_mask == 0 || s.samples_per_record == 0 || s.records_per_buffer == 0)
        return rc::invalid_data;
    uint32_t memory = 0;
    uint8_t bits = 0;
    if (const RETURN_CODE code = api.get_channel_info(board, &memory, &bits); code != rc::success)
        return code;
    int32_t pack_mode = 0;
    if (const RETURN_CODE code = api.get_parameter(board, 0, qvxapi::parameter::pack_mode, &pack_mode);
        code != rc::success)
        return code;
    if (bits == 0 || pack_mode < 0 || pack_mode > 2)
        return rc::invalid_data;
    s.element_bytes = pack_mode == 2 ? 0 : pack_mode == 1 || bits <= 8 ? 1 : 2;
    if (s.element_bytes == 0 && s.samples_per_record % 2 != 0)
        return rc::invalid_size; // records of 12-bit samples end on whole bytes
    s.channels = bits_of(s.channel_mask);
    const bool parallel = (s.mode & tflag::parallel_dma) && s.channels.size() > 1;
    const uint32_t kind = api.get_board_kind(board);
    s.parts = parallel ? uint32_t(s.channels.size()) : 1;
    s.by_sample =
        !parallel && (kind_interleaves_samples(kind) || (s.mode & (tflag::fifo_only_streaming | tflag::sample_interleave)));
    s.by_record = !parallel && !s.by_sample && (s.mode & 0x700) == 0;
    s.header_bytes = (s.mode & tflag::record_headers) ? 16 : 0;
    if (s.by_sample && s.header_bytes)
        return rc::invalid_data;
    const uint64_t sample_bytes =
        s.element_bytes ? uint64_t(s.samples_per_record) * s.element_bytes : uint64_t(s.samples_per_record) * 3 / 2;
    s.slot_bytes = s.header_bytes + sample_bytes;
    s.raw_record_bytes = s.header_bytes + uint64_t(s.samples_per_record) * 2;

    const uint32_t per_trigger = records_per_trigger(kind);
    const auto board_records = checked_multiply(s.records_per_buffer, per_trigger);
    if (!board_records || *board_records > infinite_records)
        return rc::invalid_size;
    s.board_records_per_buffer = uint32_t(*board_records);
    if (s.records_per_acquisition == infinite_records) {
        s.board_records_per_acquisition = infinite_records;
    } else {
        // With parallel DMA the records per acquisition already count every channel's records
        // (the board's buffers): a GPU buffer takes one board buffer of each channel.
        const auto total = checked_multiply(s.records_per_acquisition, per_trigger);
        if (!total || *total >= infinite_records)
            return rc::invalid_size;
        s.board_records_per_acquisition = uint32_t(*total);
    }
    const uint64_t slots = parallel ? 1 : s.channels.size();
    const auto bytes = checked_multiply(s.slot_bytes * slots, s.board_records_per_buffer);
    const auto staging_bytes = bytes ? checked_multiply(*bytes, s.parts) : std::nullopt;
    if (!staging_bytes || *staging_bytes > UINT32_MAX)
        return rc::invalid_size;
    s.board_buffer_bytes = *bytes;

    if (s.mode & tflag::record_footers) {
        const int32_t embedding =
            qvxemu::signal_model::footer_embedding(kind, s.mode & tflag::fifo_only_streaming, uint32_t(pack_mode));
        // In whole samples of the board's: a split footer gives each channel its share of them.
        const uint32_t d = std::max<uint32_t>(s.element_bytes, 1);
        s.footer_share = embedding == 0 ? uint32_t(16 / d / slots) * d : 16;
        s.footer_ends_group = s.by_sample && embedding == 2;
    }
    return rc::success;
}

// The two kernel records against the set-up; the return code of a refused pipeline.
inline RETURN_CODE decode_pipeline(const setup_record& s, const _KERNEL* kernels, uint32_t count,
                                   pipeline_record& p) {
    if (!kernels)
        return rc::null_param;
    if (count != 2)
        return rc::invalid_data;
    const _KERNEL& transform = kernels[0];
    const _KERNEL& output = kernels[1];
    if ((transform.kind != 3 && transform.kind != 11) || output.kind != 4)
        return rc::invalid_data;
    if (!transform.window_real || !transform.window_imag)
        return rc::null_param;
    if (transform.window_length <= 0 || transform.samples_per_record <= 0 || transform.fft_length <= 0 ||
        transform.fft_length % 2 != 0 || transform.records_per_buffer <= 0 ||
        transform.fft_length < transform.samples_per_record ||
        uint32_t(transform.samples_per_record) > s.samples_per_record)
        return rc::invalid_data;
    if ((uint32_t(transform.channel_mask) & ~s.channel_mask) != 0 || transform.channel_mask == 0)
        return rc::invalid_data;
    constexpr uint32_t known_oct = 1 | 2 | 4 | 8 | 16 | 512;
    if (uint32_t(transform.output_options) & ~known_oct)
        return rc::invalid_data;
    p.transform_kind = transform.kind;
    p.samples = uint32_t(transform.samples_per_record);
    p.fft_length = uint32_t(transform.fft_length);
    p.records = uint32_t(transform.records_per_buffer);
    p.channel_mask = uint32_t(transform.channel_mask);
    p.oct_options = uint32_t(transform.output_options);
    // Copied at once: the caller's arrays are gone once the call returns.
    const auto n = size_t(transform.window_length);
    p.window_real.assign(transform.window_real, transform.window_real + n);
    p.window_imag.assign(transform.window_imag, transform.window_imag + n);
    p.linearization.clear();
    p.kclock = false;
    p.linearization_given = transform.kind == 11 && transform.linearization;
    if (transform.kind == 11) {
        if (transform.linearization_length < 0 || (transform.linearization_length > 0 && !transform.linearization))
            return rc::invalid_data;
        if (transform.linearization && transform.linearization_length > 0) {
            p.linearization.resize(size_t(transform.linearization_length));
            std::memcpy(p.linearization.data(), transform.linearization, p.linearization.size() * sizeof(float));
        }
    }

    if (!output.array || output.array_size < 1 || output.array_size > 4 || output.fft_length != transform.fft_length)
        return output.array ? rc::invalid_data : rc::null_param;
    const auto* entries = static_cast<const gpu_output_entry*>(output.array);
    p.outputs.assign(entries, entries + output.array_size);
    p.output_fft_length = output.fft_length;

    uint64_t total = 0;
    const uint64_t processed_record = uint64_t(p.fft_length / 2) * 4;
    for (const gpu_output_entry& e : p.outputs) {
        if ((e.channel_mask & ~p.channel_mask) != 0 || e.channel_mask == 0)
            return rc::invalid_data;
        uint64_t outputs = 0, record_bytes = 0;
        if (e.form == gpu_output_raw) {
            outputs = bits_of(e.channel_mask).size();
            record_bytes = s.raw_record_bytes;
        } else if (e.form == gpu_output_processed) {
            if ((e.oct_options & ~known_oct) != 0 || (e.psoct_options & ~0x1E0u) != 0)
                return rc::invalid_data;
            if (e.psoct_options && (e.channel_mask & 3) != 3)
                return rc::invalid_data; // PS-OCT needs channels A and B
            const auto oct = oct_forms(e.oct_options);
            outputs = oct.size() * bits_of(e.channel_mask).size() + psoct_forms(e.psoct_options).size();
            if (e.omitted_channel && !oct.empty()) {
                if (!(e.omitted_channel & e.channel_mask) || std::popcount(e.omitted_channel) != 1)
                    return rc::invalid_data;
                --outputs;
            }
            record_bytes = processed_record;
        } else {
            return rc::invalid_data;
        }
        const auto bytes = checked_multiply(outputs * record_bytes, p.records);
        if (!bytes || *bytes > UINT32_MAX - total)
            return rc::invalid_size;
        total += *bytes;
    }
    p.buffer_bytes = total;
    // K-clock mode: a NUFFT kernel without values over two channels whose processed forms leave
    // out the K-clock channel's first output.
    if (p.transform_kind == 11 && p.linearization.empty() && std::popcount(p.channel_mask) == 2)
        for (const gpu_output_entry& e : p.outputs)
            if (e.form == gpu_output_processed && e.omitted_channel) {
                p.kclock = true;
                p.kclock_channel = e.omitted_channel;
            }
    return rc::success;
}

// ---------------------------------------------------------------------------------------------
// Processing.

// FFTW's planner is not thread-safe: every plan is made and destroyed under this lock.
inline std::mutex& planner_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The batch transform of one channel's records and its working arrays.
class batch_transform {
  public:
    batch_transform(uint32_t length, uint32_t records) : length_(length), records_(records) {
        const size_t n = size_t(length) * records;
        in_ = fftwf_alloc_complex(n);
        out_ = fftwf_alloc_complex(n);
        std::lock_guard lock(planner_mutex());
        const int size[1] = {int(length)};
        plan_ = fftwf_plan_many_dft(1, size, int(records), in_, nullptr, 1, int(length), out_, nullptr, 1,
                                    int(length), FFTW_FORWARD, FFTW_ESTIMATE);
    }
    ~batch_transform() {
        std::lock_guard lock(planner_mutex());
        fftwf_destroy_plan(plan_);
        fftwf_free(in_);
        fftwf_free(out_);
    }
    batch_transform(const batch_transform&) = delete;
    batch_transform& operator=(const batch_transform&) = delete;

    // Record r's input before run(), its spectrum after.
    fftwf_complex* input(uint32_t r) { return in_ + size_t(r) * length_; }
    const fftwf_complex* spectrum(uint32_t r) const { return out_ + size_t(r) * length_; }
    void run() { fftwf_execute(plan_); }

  private:
    uint32_t length_, records_;
    fftwf_complex* in_ = nullptr;
    fftwf_complex* out_ = nullptr;
    fftwf_plan plan_ = nullptr;
};

// The value of a record at a fractional position, linearly interpolated.
template <class Position> float interpolate(const float* x, uint32_t count, Position position) {
    if (!(position > 0))
        return x[0];
    if (position >= Position(count - 1))
        return x[count - 1];
    const auto i = uint32_t(position);
    const float f = float(position - Position(i));
    return x[i] + f * (x[i + 1] - x[i]);
}

// The zero crossings of a record less its mean, as fractional positions.
// Kept in double: a crossing's position lies far from 0, where a float would round it coarsely.
inline void zero_crossings(const float* x, uint32_t count, std::vector<double>& positions) {
    positions.clear();
    double sum = 0;
    for (uint32_t n = 0; n < count; ++n)
        sum += x[n];
    const double mean = count ? sum / count : 0.0;
    for (uint32_t n = 0; n + 1 < count; ++n) {
        const double a = x[n] - mean, b = x[n + 1] - mean;
        if ((a < 0) != (b < 0))
            positions.push_back(double(n) + a / (a - b));
    }
}

class host_processor {
  public:
    host_processor(const setup_record& s, const pipeline_record& p) : s_(s), p_(p) {
        // The records go through in blocks whose input and spectra stay in the cache.
        block_ = std::clamp<uint32_t>(32768 / std::max<uint32_t>(p.fft_length, 1), 1, p.records);
        for (const uint32_t bit : bits_of(p.channel_mask)) {
            channels_.push_back(bit);
            transforms_.push_back(std::make_unique<batch_transform>(p.fft_length, block_));
        }
        samples_.resize(p.samples);
    }

    // Turns one board buffer into the outputs of the list.
    void process(const uint8_t* board, uint8_t* out) {
        const uint32_t records = std::min(p_.records, s_.board_records_per_buffer);
        std::vector<processed_slot> slots;
        uint8_t* at = out;
        for (const gpu_output_entry& e : p_.outputs)
            at = e.form == gpu_output_raw ? write_raw(board, e, records, at) : place_processed(e, at, slots);
        if (slots.empty())
            return;
        const uint32_t P = p_.fft_length / 2;
        for (uint32_t r0 = 0; r0 < p_.records; r0 += block_) {
            const uint32_t r1 = std::min(p_.records, r0 + block_);
            for (size_t c = 0; c < channels_.size(); ++c) {
                prepare_channel(board, c, r0, std::min(r1, std::max(r0, records)));
                // Records the board did not deliver (a buffer of more records than the board's) are 0.
                for (uint32_t r = std::max(r0, records); r < r1; ++r)
                    std::memset(transforms_[c]->input(r - r0), 0, sizeof(fftwf_complex) * p_.fft_length);
                transforms_[c]->run();
            }
            for (const processed_slot& slot : slots)
                for (uint32_t r = r0; r < r1; ++r) {
                    float* values = slot.base + size_t(r) * P;
                    if (slot.pair)
                        psoct_form(slot.form, transforms_[slot.a]->spectrum(r - r0),
                                   transforms_[slot.b]->spectrum(r - r0), P, values);
                    else
                        oct_form(slot.form, transforms_[slot.a]->spectrum(r - r0), P, values);
                }
        }
    }

  private:
    // Position of the channel among the board's channels.
    size_t board_slot(uint32_t bit) const {
        return size_t(std::find(s_.channels.begin(), s_.channels.end(), bit) - s_.channels.begin());
    }

    // The start of record r of a channel (of the record group when samples alternate).
    const uint8_t* slot(const uint8_t* board, size_t slot_index, uint32_t r) const {
        const uint64_t channels = s_.channels.size();
        const uint64_t position = s_.by_record ? uint64_t(r) * channels + slot_index
                                  : s_.by_sample ? uint64_t(r) * channels
                                                 : uint64_t(slot_index) * s_.board_records_per_buffer + r;
        return board + position * s_.slot_bytes;
    }

    // Where the samples of a channel's record lie: from `base`, element `first` and every
    // `step`-th after it.
    struct record_elements {
        const uint8_t* base;
        uint64_t first, step;
    };
    record_elements elements_of(const uint8_t* board, size_t slot_index, uint32_t r) const {
        if (s_.by_sample)
            return {slot(board, 0, r), slot_index, s_.channels.size()};
        return {slot(board, slot_index, r) + s_.header_bytes, 0, 1};
    }

    // Stored element e from `base` in the board's sample format.
    uint16_t stored_at(const uint8_t* base, uint64_t e) const {
        switch (s_.element_bytes) {
        case 1: return base[e];
        case 2: return uint16_t(base[2 * e] | (base[2 * e + 1] << 8));
        default: {
            const uint8_t* q = base + e / 2 * 3;
            return e % 2 == 0 ? uint16_t(q[0] | ((q[1] & 0x0F) << 8)) : uint16_t((q[1] >> 4) | (q[2] << 4));
        }
        }
    }

    // The first `count` samples of record r of a channel, as floats.
    PELORIN_GPU_HOT void read_record(const uint8_t* board, uint32_t bit, uint32_t r, float* __restrict x,
                                     uint32_t count) const {
        const record_elements at = elements_of(board, board_slot(bit), r);
        if (s_.element_bytes == 1) {
            const uint8_t* __restrict bytes = at.base + at.first;
            if (at.step == 1)
                for (uint32_t n = 0; n < count; ++n)
                    x[n] = float(bytes[n]);
            else
                for (uint32_t n = 0; n < count; ++n)
                    x[n] = float(bytes[uint64_t(n) * at.step]);
        } else if (s_.element_bytes == 0 && at.step == 1) {
            // Two 12-bit samples in every three bytes.
            const uint8_t* __restrict q = at.base;
            uint32_t n = 0;
            for (; n + 1 < count; n += 2, q += 3) {
                x[n] = float(q[0] | ((q[1] & 0x0F) << 8));
                x[n + 1] = float((q[1] >> 4) | (q[2] << 4));
            }
            if (n < count)
                x[n] = float(stored_at(at.base, n));
        } else {
            for (uint32_t n = 0; n < count; ++n)
                x[n] = float(stored_at(at.base, at.first + uint64_t(n) * at.step));
        }
    }

    // The first sample of a channel's record and the bytes from one sample to the next, for
    // 16-bit samples.
    std::pair<const uint8_t*, size_t> record_start(const uint8_t* board, size_t index, uint32_t r) const {
        const record_elements at = elements_of(board, index, r);
        return {at.base + 2 * at.first, 2 * at.step};
    }

    // The windowed inputs of records r0 ... r1 - 1 of channel c.
    void prepare_channel(const uint8_t* board, size_t c, uint32_t r0, uint32_t r1) {
        const uint32_t N = p_.fft_length;
        const uint32_t W = uint32_t(p_.window_real.size());
        std::vector<float> kclock(p_.kclock ? p_.samples : 0);
        const bool resampled = !p_.linearization.empty() || p_.kclock;
        const bool words = s_.element_bytes == 2;
        for (uint32_t r = r0; r < r1; ++r) {
            if (resampled || !words)
                read_record(board, channels_[c], r, samples_.data(), p_.samples);
            const float* x = samples_.data();
            fftwf_complex* in = transforms_[c]->input(r - r0);
            uint32_t windowed = 0;
            const auto fill = [&](uint32_t count, auto value_of) {
                windowed = std::min({count, N, W});
                for (uint32_t j = 0; j < windowed; ++j) {
                    const float v = value_of(j);
                    in[j][0] = v * p_.window_real[j];
                    in[j][1] = v * p_.window_imag[j];
                }
            };
            if (!p_.linearization.empty()) {
                const float* positions = p_.linearization.data();
                fill(uint32_t(p_.linearization.size()),
                     [&](uint32_t j) { return interpolate(x, p_.samples, positions[j]); });
            } else if (p_.kclock) {
                read_record(board, p_.kclock_channel, r, kclock.data(), p_.samples);
                zero_crossings(kclock.data(), p_.samples, crossings_);
                fill(uint32_t(crossings_.size()), [&](uint32_t j) { return interpolate(x, p_.samples, crossings_[j]); });
            } else if (!words) {
                fill(p_.samples, [&](uint32_t j) { return x[j]; });
            } else {
                // Straight from the board's words into the windowed input.
                const auto [first, stride] = record_start(board, board_slot(channels_[c]), r);
                windowed = std::min({p_.samples, N, W});
                window_words(first, stride, windowed, in);
            }
            std::memset(in + windowed, 0, sizeof(fftwf_complex) * (N - windowed));
        }
    }

    // in[j] = word j x window[j]; the words little-endian 16-bit, `stride` bytes apart.
    PELORIN_GPU_HOT void window_words(const uint8_t* first, size_t stride, uint32_t count, fftwf_complex* in) const {
        const float* __restrict re = p_.window_real.data();
        const float* __restrict im = p_.window_imag.data();
        if (stride == 2) {
            // Contiguous words: a loop the compiler vectorises.
            const uint16_t* __restrict words = reinterpret_cast<const uint16_t*>(first);
            float* __restrict out = &in[0][0];
            for (uint32_t j = 0; j < count; ++j) {
                const float v = float(words[j]);
                out[2 * size_t(j)] = v * re[j];
                out[2 * size_t(j) + 1] = v * im[j];
            }
            return;
        }
        for (uint32_t j = 0; j < count; ++j) {
            const uint8_t* q = first + size_t(j) * stride;
            const float v = float(uint16_t(q[0] | (q[1] << 8)));
            in[j][0] = v * re[j];
            in[j][1] = v * im[j];
        }
    }

    uint8_t* write_raw(const uint8_t* board, const gpu_output_entry& e, uint32_t records, uint8_t* at) const {
        const uint64_t bytes = s_.raw_record_bytes;
        for (const uint32_t bit : bits_of(e.channel_mask)) {
            const size_t index = board_slot(bit);
            for (uint32_t r = 0; r < p_.records; ++r, at += bytes) {
                if (r >= records)
                    std::memset(at, 0, bytes);
                else if (s_.element_bytes == 2 && !s_.by_sample)
                    std::memcpy(at, slot(board, index, r), bytes);
                else
                    unpack_raw(board, index, r, at);
            }
        }
        return at;
    }

    // One raw record of a channel whose samples are not laid out as the output's 16-bit words.
    void unpack_raw(const uint8_t* board, size_t index, uint32_t r, uint8_t* at) const {
        const uint32_t spr = s_.samples_per_record;
        const record_elements from = elements_of(board, index, r);
        if (s_.header_bytes)
            std::memcpy(at, slot(board, index, r), s_.header_bytes);
        uint8_t* words = at + s_.header_bytes;
        // Samples the footer takes: its bytes counted in whole stored samples.
        const uint32_t share = s_.footer_share;
        uint32_t footer_elements = s_.element_bytes == 2 || share == 0 ? 0
                                   : s_.element_bytes == 1          ? share
                                                                     : (share * 2 + 2) / 3;
        if (s_.footer_ends_group) // the group's last bytes: each channel gives its part of them
            footer_elements = uint32_t((footer_elements + s_.channels.size() - 1) / s_.channels.size());
        const uint32_t samples = spr - std::min(spr, footer_elements);
        for (uint32_t n = 0; n < samples; ++n) {
            const uint16_t v = stored_at(from.base, from.first + uint64_t(n) * from.step);
            std::memcpy(words + 2 * uint64_t(n), &v, 2);
        }
        if (footer_elements == 0)
            return;
        std::memset(words + 2 * uint64_t(samples), 0, 2 * uint64_t(spr - samples));
        uint8_t* footer = words + 2 * uint64_t(spr) - share;
        if (!s_.by_sample) {
            std::memcpy(footer, slot(board, index, r) + s_.slot_bytes - share, share);
        } else if (s_.footer_ends_group) {
            std::memcpy(footer, slot(board, 0, r) + s_.slot_bytes * s_.channels.size() - share, share);
        } else {
            // One byte per sample: the channel's last samples are its share of the footer.
            for (uint32_t t = 0; t < share; ++t)
                footer[t] = uint8_t(stored_at(from.base, from.first + uint64_t(spr - share + t) * from.step));
        }
    }

    size_t transform_of(uint32_t bit) const {
        return size_t(std::find(channels_.begin(), channels_.end(), bit) - channels_.begin());
    }

    // One processed output: its form, the channels' transforms and where its records go.
    struct processed_slot {
        uint32_t form;
        bool pair;
        size_t a, b;
        float* base;
    };

    // Places the entry's processed outputs from `at` on; returns the end.
    uint8_t* place_processed(const gpu_output_entry& e, uint8_t* at, std::vector<processed_slot>& slots) const {
        const size_t output_bytes = size_t(p_.fft_length / 2) * p_.records * sizeof(float);
        const auto oct = oct_forms(e.oct_options);
        for (size_t i = 0; i < oct.size(); ++i)
            for (const uint32_t bit : bits_of(e.channel_mask)) {
                if (i == 0 && bit == e.omitted_channel)
                    continue;
                slots.push_back({oct[i].form, false, transform_of(bit), 0, reinterpret_cast<float*>(at)});
                at += output_bytes;
            }
        for (const indexed_form& f : psoct_forms(e.psoct_options)) {
            slots.push_back({f.form, true, transform_of(1), transform_of(2), reinterpret_cast<float*>(at)});
            at += output_bytes;
        }
        return at;
    }

    // Whether a float is zero, negative, subnormal, infinite or NaN: what decibels() leaves to
    // std::log10.
    static uint32_t outside_decibels(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        const uint32_t exponent_bits = (bits >> 23) & 0xFF;
        return (bits >> 31) | uint32_t(exponent_bits == 0) | uint32_t(exponent_bits == 0xFF);
    }

    // v = 10 log10(v) for every value, to a few units in the last place, in a loop the compiler
    // vectorises: the logarithm of the mantissa (taken into [0.71, 1.41) without a branch) by its
    // atanh series, plus the exponent's. Values outside_decibels() come out wrong and are redone
    // by the caller.
    PELORIN_GPU_HOT static void decibels(float* __restrict v, uint32_t n) {
        constexpr float ln2_hi = 0.693145751953125f, ln2_lo = 1.428606765330187e-06f;
        constexpr float db_per_neper = 4.342944819032518f; // 10 / ln 10
        constexpr int32_t sqrt_half_bits = 0x3F3504F3; // the mantissa is taken into [sqrt(0.5), sqrt(2))
        for (uint32_t k = 0; k < n; ++k) {
            int32_t bits;
            std::memcpy(&bits, &v[k], 4);
            const int32_t offset = bits - sqrt_half_bits;
            const float e = float(offset >> 23);
            const int32_t mantissa_bits = (offset & 0x007FFFFF) + sqrt_half_bits;
            float m;
            std::memcpy(&m, &mantissa_bits, 4);
            const float t = (m - 1.0f) / (m + 1.0f);
            const float t2 = t * t;
            const float series =
                2.0f * t * (1.0f + t2 * (1.0f / 3 + t2 * (1.0f / 5 + t2 * (1.0f / 7 + t2 * (1.0f / 9)))));
            v[k] = ((series + e * ln2_lo) + e * ln2_hi) * db_per_neper;
        }
    }

    PELORIN_GPU_HOT static void oct_form(uint32_t form, const fftwf_complex* X, uint32_t P, float* out) {
        switch (form) {
        case 0x8:
            for (uint32_t k = 0; k < P; ++k)
                out[k] = X[k][0];
            break;
        case 0x10:
            for (uint32_t k = 0; k < P; ++k)
                out[k] = X[k][1];
            break;
        case 0x1: {
            uint32_t special = 0;
            for (uint32_t k = 0; k < P; ++k) {
                out[k] = X[k][0] * X[k][0] + X[k][1] * X[k][1];
                special |= outside_decibels(out[k]);
            }
            decibels(out, P);
            if (special)
                for (uint32_t k = 0; k < P; ++k) {
                    const float power = X[k][0] * X[k][0] + X[k][1] * X[k][1];
                    if (outside_decibels(power))
                        out[k] = 10.0f * std::log10(power);
                }
            break;
        }
        case 0x2:
            for (uint32_t k = 0; k < P; ++k)
                out[k] = X[k][0] * X[k][0] + X[k][1] * X[k][1];
            break;
        case 0x200:
            for (uint32_t k = 0; k < P; ++k)
                out[k] = std::sqrt(X[k][0] * X[k][0] + X[k][1] * X[k][1]);
            break;
        case 0x4:
            for (uint32_t k = 0; k < P; ++k)
                out[k] = std::atan2(X[k][1], X[k][0]);
            break;
        }
    }

    PELORIN_GPU_HOT static void psoct_form(uint32_t form, const fftwf_complex* A, const fftwf_complex* B, uint32_t P, float* out) {
        for (uint32_t k = 0; k < P; ++k) {
            const float a2 = A[k][0] * A[k][0] + A[k][1] * A[k][1];
            const float b2 = B[k][0] * B[k][0] + B[k][1] * B[k][1];
            switch (form) {
            case 0x20: out[k] = 10.0f * std::log10(a2 + b2); break;
            case 0x40: out[k] = a2 + b2; break;
            case 0x80: out[k] = std::atan2(std::sqrt(b2), std::sqrt(a2)); break;
            case 0x100:
                out[k] = std::atan2(B[k][1] * A[k][0] - B[k][0] * A[k][1], B[k][0] * A[k][0] + B[k][1] * A[k][1]);
                break;
            }
        }
    }

    const setup_record& s_;
    const pipeline_record& p_;
    std::vector<uint32_t> channels_;
    std::vector<std::unique_ptr<batch_transform>> transforms_;
    std::vector<float> samples_;
    std::vector<double> crossings_;
    uint32_t block_ = 1;
};

// ---------------------------------------------------------------------------------------------
// The boards the library was set up for.

struct posted_gpu_buffer {
    void* buffer = nullptr;
    void* staging = nullptr; // the host buffer whose parts are posted to the board
    uint32_t parts_complete = 0; // parts the board has completed (a wait may time out between them)
};

struct board_pipeline {
    ~board_pipeline() {
        for (void* buffer : spare_staging)
            std::free(buffer);
    }
    std::mutex mutex;
    // Host buffers of the board's size no longer posted, kept for the next posts (a fresh one
    // would cost its page faults on every buffer); emptied by a new set-up.
    std::vector<void*> spare_staging;
    std::optional<setup_record> setup;
    std::optional<pipeline_record> pipeline;
    std::unique_ptr<host_processor> processor;
    std::deque<posted_gpu_buffer> posted;
    // Parts of posted buffers the board had no room for yet, oldest first: posted to the board as
    // it completes the parts before them.
    std::deque<uint8_t*> waiting_parts;
};

// Posts the waiting parts to the board in order until it has no room (DMA pending); the code of
// another refusal.
inline RETURN_CODE post_waiting_parts(HANDLE board, board_pipeline& state) {
    const auto bytes = uint32_t(state.setup->board_buffer_bytes);
    while (!state.waiting_parts.empty()) {
        const RETURN_CODE code = board_api()->post_async_buffer(board, state.waiting_parts.front(), bytes);
        if (code == rc::dma_pending)
            return rc::success;
        if (code != rc::success)
            return code;
        state.waiting_parts.pop_front();
    }
    return rc::success;
}

class board_pipelines {
  public:
    std::shared_ptr<board_pipeline> of(HANDLE board, bool create) {
        std::lock_guard lock(mutex_);
        auto& entry = boards_[board];
        if (!entry && create)
            entry = std::make_shared<board_pipeline>();
        return entry;
    }

  private:
    std::mutex mutex_;
    std::map<HANDLE, std::shared_ptr<board_pipeline>> boards_;
};

inline board_pipelines& pipelines() {
    static board_pipelines instance;
    return instance;
}

} // namespace qvxgpu_host_pipeline
