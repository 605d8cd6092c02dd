#pragma once
// The emulated boards' time-domain DMA: how a board lays out the records of one buffer after
// KorvelBeforeAsyncRead, and how it fills a buffer with them. The board decides everything from
// what the board API was told (the set-up call's geometry, mode and flags, the programmed pack
// mode, input ranges and clock) and from its own kind; it shares no code with the program, so
// that a program reading back what the board wrote checks its own layout rules against an
// independent writer.
//
// How a board arranges one buffer:
// - parallel DMA (flag 0x20000) with several channels: each buffer holds one channel, the buffers
//   taking the channels in turn in ascending order;
// - else the samples of the channels alternate, sample by sample, on kinds whose DMA engine
//   interleaves samples and whenever flag 0x800 (FIFO-only streaming) or 0x1000 (sample
//   interleave) is set;
// - else in traditional mode the records alternate: record 0 of every channel, then record 1 ...;
// - else all records of the first channel, then all of the next.
// Each channel's record is its header (16 bytes, traditional mode with flag 0x8), then its
// samples; an NPT footer (flag 0x10000) takes the place of the last samples: split over the
// channels' records (0), whole at the end of every record (1), or as the last 16 bytes of every
// record slot (2), by kind and pack mode. signal_model.h says what the samples, headers and
// footers hold.

#include "platform/api/board_parameters.h"
#include "platform/qvxapi/signal_model.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qvxemu::dma {

// The set-up call's values.
struct setup_t {
    uint32_t kind = 0;
    uint32_t channel_mask = 0;
    int32_t transfer_offset = 0; // minus the pre-trigger samples
    uint32_t samples_per_record = 0;
    uint32_t records_per_buffer = 0;
    uint32_t records_per_acquisition = 0; // 0x7FFFFFFF: infinite
    uint32_t flags = 0;                   // mode | flags
    uint32_t pack_mode = 0;               // as programmed with parameter 0x10000072
    uint32_t bits_per_sample = 0;         // of the kind
    double sample_rate_hz = 0;
    std::vector<uint32_t> range_ids; // per channel of the mask, ascending
    // The trigger of the board's system (its board 1's), empty when it was never programmed; the
    // triggered modes use it (signal_model.h).
    std::optional<signal_model::trigger_settings> trigger;

    // Every field: what keys the boards' prepared set-ups (a field added here is in the key).
    bool operator==(const setup_t&) const = default;
};

enum class arrangement { by_sample, by_record, by_channel, one_channel_per_buffer };

// What a board's DMA engine does once armed: the size of its buffers, how many the acquisition
// has, when each is due and what it holds. The time-domain records (buffer_writer) and the FFT
// module's spectra (fft_module.h) are the two kinds of transfer.
class transfer {
  public:
    virtual ~transfer() = default;
    // Bytes of one buffer.
    virtual uint64_t buffer_bytes() const = 0;
    // Buffers of the whole acquisition; empty for an infinite one.
    virtual std::optional<uint64_t> buffers_per_acquisition() const = 0;
    // Seconds from the start of the capture until buffer `index` is complete.
    virtual double seconds_until_complete(uint64_t index) const = 0;
    // Writes buffer `index` (from 0, in the order of the acquisition) to `data`.
    virtual void fill(uint8_t* data, uint64_t index) const = 0;
    // The capture starts: the number of its system's capture (which picks the records' noise) and
    // the board's running time then, in sample clocks.
    virtual void start(uint32_t capture, uint64_t running_start) = 0;
    // KorvelForceTrigger, that many sample clocks after the capture's start: false where the mode
    // takes no force (the streaming modes).
    virtual bool force(uint64_t at) = 0;
    // Sample clocks from the capture's start to the arming of the trigger after the last record
    // filled: how far the capture moved the board's running time.
    virtual uint64_t elapsed_samples() const = 0;
};

// The triggers of a block of records: listed, or, while every record triggers alike, worked out
// when asked (signal_model.h's steady records).
class trigger_block {
  public:
    size_t size() const { return size_t(count_); }
    signal_model::record_trigger operator[](size_t i) const {
        return steady_ ? sequence_->steady_at(start_, i) : list_[i];
    }
    signal_model::record_trigger back() const { return (*this)[size() - 1]; }

  private:
    friend class trigger_track;
    const signal_model::trigger_sequence* sequence_ = nullptr;
    bool steady_ = false;
    signal_model::trigger_sequence::cursor start_;
    uint64_t count_ = 0;
    std::vector<signal_model::record_trigger> list_;
};

// The triggers of a transfer's records in a triggered mode (signal_model.h's trigger_sequence),
// asked block by block in the order the board fills its buffers.
class trigger_track {
  public:
    // The slot's trigger by noise variant, the time-out and the interval in sample clocks.
    void set_up(std::vector<signal_model::slot_trigger> by_variant, uint64_t timeout, uint64_t interval);
    void start(uint32_t capture, uint64_t running_start);
    void force(uint64_t at);
    // The triggers of records first ... first + count - 1; null when one of them never comes.
    const trigger_block* block(uint64_t first, uint64_t count);
    uint32_t variant(uint64_t record) const { return sequence().variant(record); }
    // The arming after the last record of the last block asked for.
    uint64_t elapsed() const { return elapsed_; }

  private:
    const signal_model::trigger_sequence& sequence() const;

    std::vector<signal_model::slot_trigger> slots_{signal_model::slot_trigger{true, std::nullopt}};
    uint64_t timeout_ = 0, interval_ = 1;
    std::optional<signal_model::trigger_sequence> sequence_;
    std::vector<uint64_t> forces_; // ascending
    signal_model::trigger_sequence::cursor base_; // at or before every block asked for next
    // The last block asked for.
    uint64_t block_first_ = UINT64_MAX, block_count_ = 0;
    size_t block_forces_ = 0;
    bool block_comes_ = false;
    trigger_block block_;
    uint64_t elapsed_ = 0;
};

// The AutoDMA modes and flags of the set-up call.
inline constexpr uint32_t mode_mask = 0x700;
inline constexpr uint32_t mode_traditional = 0;
inline constexpr uint32_t mode_continuous = 0x100;
inline constexpr uint32_t mode_npt = 0x200;
inline constexpr uint32_t mode_triggered_streaming = 0x400;
namespace flag = qvxapi::transfer_flag;
inline constexpr uint32_t infinite_records = 0x7FFFFFFF;

inline constexpr uint32_t header_bytes = 16;
inline constexpr uint32_t footer_bytes = 16;

// Two periods of frames of stored samples, starting at frame 0 and at frame 1.
struct fill_table {
    std::vector<uint8_t> bytes[2];
};

// What a set-up prepares from the settings that shape it, shared by the set-ups of unchanged
// settings: the tables by noise variant (one table of all channels when samples alternate, else
// one per channel) and the slot's trigger by noise variant.
struct prepared_set_up {
    std::vector<fill_table> tables;
    uint32_t tables_per_variant = 0;
    uint32_t noise_variants = 1;
    std::vector<signal_model::slot_trigger> slots;
};

// The layout a board uses for one set-up, with the tables it fills from: one period of every
// channel's stored samples, so that a buffer is filled by copying spans.
class buffer_writer final : public transfer {
  public:
    // Checks the set-up; the board API's return code of a refused one.
    static std::optional<uint32_t> refusal(const setup_t& setup);
    // A writer for a set-up that refusal() let through.
    explicit buffer_writer(const setup_t& setup, uint32_t system_id, uint32_t board_id);

    uint64_t buffer_bytes() const override { return buffer_bytes_; }
    std::optional<uint64_t> buffers_per_acquisition() const override;
    // The last record (of a channel) that buffer `index` holds, counted from 0: it is complete
    // once that record is.
    uint64_t last_record(uint64_t index) const;
    double seconds_until_complete(uint64_t index) const override;
    void fill(uint8_t* data, uint64_t index) const override;
    void start(uint32_t capture, uint64_t running_start) override;
    bool force(uint64_t at) override;
    uint64_t elapsed_samples() const override;

  private:
    std::shared_ptr<const prepared_set_up> prepare(const setup_t& setup, uint32_t system_id, uint32_t board_id,
                                                   double noise_mv) const;

    uint32_t noise_variant(uint64_t record) const;
    // The triggers of the buffer's records (triggered modes told their trigger); null when one
    // never comes.
    const trigger_block* buffer_triggers(uint64_t index) const;
    uint64_t first_record(uint64_t index) const;
    void copy_samples(uint8_t* dst, const fill_table& t, uint32_t channels, uint32_t start, uint32_t frames) const;
    void write_footers(uint8_t* data, uint64_t first_record, uint32_t records,
                       const trigger_block* triggers) const;
    uint8_t* element(uint8_t* data, uint32_t slot, uint32_t record, uint32_t n) const;
    uint8_t* slot_start(uint8_t* data, uint32_t slot, uint32_t record) const;

    setup_t setup_;
    std::vector<uint32_t> channel_bits_;
    arrangement arrangement_ = arrangement::by_channel;
    signal_model::sample_format format_ = signal_model::sample_format::native;
    uint32_t element_bytes_ = 2; // 0 for 12-bit packing
    bool stream_ = false; // the buffer is written past the caches
    uint32_t pre_trigger_ = 0;
    bool streaming_ = false;
    bool headers_ = false;
    bool footers_ = false;
    int32_t embedding_ = 0;
    uint8_t footer_format_ = 0;
    uint64_t record_bytes_ = 0; // one record of one channel, header included
    uint64_t buffer_bytes_ = 0;
    uint64_t interval_samples_ = 0;
    std::shared_ptr<const prepared_set_up> prepared_; // kept for the set-ups of the same settings
    uint32_t noise_variants_ = 1;
    uint32_t capture_ = 0; // the system's capture: picks the records' noise
    // Triggered modes told their trigger: the records' triggers and the delay.
    bool triggered_ = false;
    mutable trigger_track track_; // the board's lock guards it, as every call of a transfer
    uint32_t delay_samples_ = 0;
};

} // namespace qvxemu::dma
