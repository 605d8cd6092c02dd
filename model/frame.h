#pragma once
// A frame: the buffers of one acquisition step, as the acquisition hands them to the display,
// the record writers and the analysis tools. Frame answers what all of them ask: which channels
// of the system the frame holds, numbered across all boards of the system (from 1: (board id - 1)
// x channels per board + the channel's position, A = 0, + 1); which buffer holds a given record
// of a channel and output; how many records the frame holds.
//
// Two arrangements, chosen by the acquisition configuration of the first buffer:
// - one buffer per board: each record block holds one buffer per board, in board-id order;
// - one buffer per channel, with parallel DMA outside GPU mode: each record block holds one
//   buffer per enabled channel in ascending channel number; boards of kind 49 deliver two
//   outputs per channel, as two buffers next to each other (output 1, then output 2).
//
// Everything a frame knows of its system comes from its first buffer. Failures are
// std::runtime_error with translated texts.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "board/enums.h"
#include "model/buffer.h"

class Frame {
  public:
    Frame();
    // Frames the buffers (see set_buffers).
    explicit Frame(std::vector<std::shared_ptr<Buffer>> buffers);
    Frame(const Frame& other);
    Frame& operator=(const Frame& other);
    // Takes over the other frame's buffers and caches and leaves it empty.
    Frame& operator=(Frame&& other) noexcept;

    // Replaces the buffers and empties the caches, then checks them: "Cannot initialize an empty
    // frame"; a first buffer whose system has no boards, no enabled channel (one buffer per
    // channel) or no records per buffer is refused, as is "Frame does not contain requested number
    // of buffers" when the count does not fill whole record blocks (one buffer per channel). In the
    // per-channel arrangement it then labels every buffer's layout with the buffer's channel. After
    // a failure the frame holds the new buffers and empty caches.
    void set_buffers(std::vector<std::shared_ptr<Buffer>> buffers);

    // System channel number to the configuration of every enabled channel.
    std::map<uint32_t, Channel_configuration> channel_map() const;
    size_t channel_count() const;
    std::set<uint32_t> channel_numbers() const;
    // The channel of a system channel number; "Frame does not contain desired channel.".
    qvx::channel_t channel_id(uint32_t channel_number) const;
    // Whether the frame holds the channel of a system channel number (channel_id does not throw).
    bool has_channel(uint32_t channel_number) const;
    // The buffer that holds record `record` (counted over the whole frame) of output `output`
    // (from 1) of the channel. Checks the channel ("Frame does not contain desired channel."), the
    // output ("... desired output.": 1, or 1 and 2 for board kind 49), then the record ("...
    // desired record.", also for a record of an incomplete last block). Safe to call from several
    // threads on one frame.
    std::shared_ptr<Buffer> buffer(uint32_t channel_number, uint32_t output, uint32_t record) const;
    // The board of the buffer that holds record 0, output 1 of the channel; valid while the frame
    // (or another holder) keeps that buffer.
    const Board& board(uint32_t channel_number) const;
    // Buffers of one record block in the per-channel arrangement (2 per channel for kind 49); 1
    // otherwise.
    uint64_t buffers_per_group() const;
    uint64_t record_count() const;

    std::vector<std::shared_ptr<Buffer>> buffers;
    // (record block, output, system channel number) to the buffer's position, filled by buffer().
    mutable std::map<std::tuple<uint32_t, int32_t, uint32_t>, uint32_t> buffer_cache;
    // System channel number to its channel, filled for every enabled channel by set_buffers.
    std::map<uint32_t, int32_t> channel_id_cache;

  private:
    bool per_channel() const;
    bool two_outputs() const;
    void check_buffers() const;
    uint32_t position_of(uint32_t channel_number, uint32_t output, uint32_t record) const;

    std::map<uint32_t, uint32_t> channel_board_; // system channel number to its board id
    mutable std::mutex cache_mutex_;
};
