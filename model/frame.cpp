// Frames: channel numbering across the boards of a system, and which buffer holds a record.
#include "model/frame.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <variant>

#include <QObject>

#include "board/capabilities.h"
#include "board/value_checks.h"

namespace {

[[noreturn]] void fail(const QString& text) {
    throw std::runtime_error(text.toStdString());
}
[[noreturn]] void no_channel() {
    fail(QObject::tr("Frame does not contain desired channel."));
}
[[noreturn]] void no_output() {
    fail(QObject::tr("Frame does not contain desired output."));
}
[[noreturn]] void no_record() {
    fail(QObject::tr("Frame does not contain desired record."));
}

// Turns a board's channel code into a number that runs on across the boards. Board ids count from
// 1, since board_id - 1 is unsigned and would wrap for 0. With 4 channels per board, the channel
// of index 1 on board 2 gets (2 - 1) * 4 + 1 + 1 = 6.
uint32_t system_channel_number(uint32_t board_id, uint32_t channels_per_board, int32_t key) {
    const auto position = static_cast<uint32_t>(qvx::channel_index(static_cast<qvx::channel_t>(key)));
    return (board_id - 1) * channels_per_board + position + 1;
}

// Writes the channel into every output that names one. Outputs of a channel pair keep theirs.
// Only changed selectors are written: framing the same buffers again writes nothing.
void label(data_layout_t& layout, qvx::channel_t channel) {
    const auto value = static_cast<int32_t>(channel);
    for (auto& output : layout.outputs)
        std::visit(
            [value](auto& selector) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(selector)>, gpu_pair_output_t>)
                    if (selector.channel != value)
                        selector.channel = value;
            },
            output.selector);
}

} // namespace

Frame::Frame() = default;

Frame::Frame(std::vector<std::shared_ptr<Buffer>> buffers_) {
    set_buffers(std::move(buffers_));
}

Frame::Frame(const Frame& other) {
    // The mutex is not copied. The source's is enough here, because no other thread can reach an
    // object still under construction. The copy shares the Buffer objects; its cached positions
    // stay right because they index the same sequence of buffers.
    std::lock_guard lock(other.cache_mutex_);
    buffers = other.buffers;
    buffer_cache = other.buffer_cache;
    channel_id_cache = other.channel_id_cache;
    channel_board_ = other.channel_board_;
}

Frame& Frame::operator=(const Frame& other) {
    // The self-check has to come before the lock, which would otherwise take the same mutex twice.
    // scoped_lock takes both without deadlock, even when two threads assign two frames to each
    // other.
    if (this != &other) {
        std::scoped_lock lock(cache_mutex_, other.cache_mutex_);
        buffers = other.buffers;
        buffer_cache = other.buffer_cache;
        channel_id_cache = other.channel_id_cache;
        channel_board_ = other.channel_board_;
    }
    return *this;
}

Frame& Frame::operator=(Frame&& other) noexcept {
    if (this != &other) {
        std::scoped_lock lock(cache_mutex_, other.cache_mutex_);
        buffers = std::move(other.buffers);
        buffer_cache = std::move(other.buffer_cache);
        channel_id_cache = std::move(other.channel_id_cache);
        channel_board_ = std::move(other.channel_board_);
        // Moved-from containers have unspecified contents, so they are emptied explicitly. A
        // cached position left behind would index buffers the source no longer holds.
        other.buffers.clear();
        other.buffer_cache.clear();
        other.channel_id_cache.clear();
        other.channel_board_.clear();
    }
    return *this;
}

// True when a buffer belongs to one channel, false when the channels of a board share one. Reads
// the first buffer, so callers must rule out an empty frame beforehand.
bool Frame::per_channel() const {
    const auto& acquire = buffers.front()->acquisition_configuration();
    return acquire.parallel_dma && acquire.mode != Acquisition_mode::gpu;
}

bool Frame::two_outputs() const {
    return qvu::records_per_trigger(buffers.front()->board.kind) == 2;
}

std::map<uint32_t, Channel_configuration> Frame::channel_map() const {
    std::map<uint32_t, Channel_configuration> channels;
    if (buffers.empty())
        return channels;
    const Buffer& first = *buffers.front();
    // The first buffer's configuration stands for the whole frame. Channels that are not enabled
    // get no entry, so the numbers can have gaps.
    for (const auto& [board_id, node] : first.config.boards)
        for (const auto& [key, channel] : node.channels)
            if (channel.enable)
                channels[system_channel_number(board_id, first.board.channel_count, key)] = channel;
    return channels;
}

size_t Frame::channel_count() const {
    return channel_map().size();
}

std::set<uint32_t> Frame::channel_numbers() const {
    std::set<uint32_t> numbers;
    for (const auto& [number, channel] : channel_map())
        numbers.insert(number);
    return numbers;
}

// Buffers that together cover the same records, one per channel and output: 4 channels with two
// outputs give 8. Frames with per-board buffers get 1 here; their block size is the number of
// boards.
uint64_t Frame::buffers_per_group() const {
    if (buffers.empty() || !per_channel())
        return 1;
    return (two_outputs() ? 2 : 1) * uint64_t{channel_count()};
}

uint64_t Frame::record_count() const {
    if (buffers.empty())
        return 0;
    // Widened before multiplying so that the product is formed in 64 bits. With 10 records per
    // buffer, 16 buffers and groups of 8, the result is 160 / 8 = 20.
    const uint64_t records = uint64_t{buffers.front()->acquisition_configuration().records_per_buffer} * buffers.size();
    const uint64_t per_block =
        per_channel() ? buffers_per_group() : uint64_t(std::max(0, buffers.front()->boards_in_system));
    // The block size is 0 when no channel is enabled or the system reports no boards; a negative
    // board count was raised to 0 above.
    return per_block == 0 ? 0 : records / per_block;
}

// The order matters: emptiness is tested before front(), null pointers before the first
// dereference, and the enabled channels before the modulo, whose divisor would be 0 without them.
// Reads channel_id_cache, so set_buffers must have filled it.
void Frame::check_buffers() const {
    if (buffers.empty())
        fail(QObject::tr("Cannot initialize an empty frame"));
    for (const auto& buffer : buffers)
        if (!buffer)
            fail(QObject::tr("Frame holds no buffer at one of its positions"));
    const Buffer& first = *buffers.front();
    // Without these the record count and the positions would divide by zero.
    if (first.acquisition_configuration().records_per_buffer == 0)
        fail(QObject::tr("Frame buffers hold no records"));
    if (per_channel()) {
        if (channel_id_cache.empty())
            fail(QObject::tr("Frame buffers have no enabled channel"));
        if (buffers.size() % buffers_per_group() != 0)
            fail(QObject::tr("Frame does not contain requested number of buffers"));
    } else if (first.boards_in_system <= 0) {
        fail(QObject::tr("Frame buffers come from a system without boards"));
    }
}

void Frame::set_buffers(std::vector<std::shared_ptr<Buffer>> buffers_) {
    {
        std::lock_guard lock(cache_mutex_);
        buffers = std::move(buffers_);
        buffer_cache.clear();
        channel_id_cache.clear();
        channel_board_.clear();
    }
    // A null first buffer is passed over here and left for check_buffers to report.
    if (!buffers.empty() && buffers.front()) {
        const Buffer& first = *buffers.front();
        for (const auto& [board_id, node] : first.config.boards)
            for (const auto& [key, channel] : node.channels)
                if (channel.enable) {
                    const uint32_t number = system_channel_number(board_id, first.board.channel_count, key);
                    // Channel codes repeat from board to board, so the board is recorded
                    // separately for position_of.
                    channel_id_cache[number] = key;
                    channel_board_[number] = board_id;
                }
    }
    check_buffers();
    if (!per_channel())
        return;
    // Buffer i of a block is the (i / outputs)-th channel of the frame, outputs of one channel next
    // to each other, as the lookup below finds them.
    const std::vector<int32_t> channels = [this] {
        std::vector<int32_t> ids;
        for (const auto& [number, id] : channel_id_cache)
            ids.push_back(id);
        return ids;
    }();
    const uint64_t group = buffers_per_group();
    const uint64_t outputs = two_outputs() ? 2 : 1;
    // With two channels of two outputs the group is 4, and buffer 6 gets (6 % 4) / 2 = 1, the
    // second channel. The label is written into the shared Buffer, so other holders of it see the
    // change.
    for (size_t i = 0; i < buffers.size(); ++i)
        label(buffers[i]->data_layout(), static_cast<qvx::channel_t>(channels[(i % group) / outputs]));
}

qvx::channel_t Frame::channel_id(uint32_t channel_number) const {
    const auto it = channel_id_cache.find(channel_number);
    if (it == channel_id_cache.end())
        no_channel();
    return static_cast<qvx::channel_t>(it->second);
}

bool Frame::has_channel(uint32_t channel_number) const {
    return channel_id_cache.contains(channel_number);
}

// Finds the buffer by block, then by place within the block. With 10 records per buffer, two
// channels and two outputs, record 13 of the second channel's output 2 is in block 1, at 1 * 4 + 1
// * 2 + 1 = 7. Takes no lock, because buffer() calls it with cache_mutex_ held.
uint32_t Frame::position_of(uint32_t n, uint32_t output, uint32_t record) const {
    const auto channel = channel_id_cache.find(n);
    if (channel == channel_id_cache.end())
        no_channel();
    if (output == 0 || output > (two_outputs() ? 2u : 1u))
        no_output();
    if (record >= record_count())
        no_record();
    const Buffer& first = *buffers.front();
    const uint64_t block = record / first.acquisition_configuration().records_per_buffer;
    uint64_t position = 0;
    if (per_channel()) {
        // The rank among enabled channels, not the channel number, which may have gaps. It follows
        // the same iteration order as the labelling in set_buffers.
        const auto rank = static_cast<uint64_t>(std::distance(channel_id_cache.begin(), channel));
        const uint64_t outputs = two_outputs() ? 2 : 1;
        position = block * buffers_per_group() + rank * outputs + (output - 1);
    } else {
        // The output plays no part: both outputs of a channel lead to the same buffer. With 3
        // buffers, 2 boards and 10 records per buffer, record_count() is 15, yet record 12 of
        // board 2 gives position 3, past the end.
        position = block * uint64_t(first.boards_in_system) + (channel_board_.at(n) - 1);
    }
    // The last block of a per-board frame may be incomplete.
    if (position >= buffers.size())
        no_record();
    return static_cast<uint32_t>(position);
}

std::shared_ptr<Buffer> Frame::buffer(uint32_t channel_number, uint32_t output, uint32_t record) const {
    if (buffers.empty())
        no_channel();
    const uint32_t per_buffer = buffers.front()->acquisition_configuration().records_per_buffer;
    // Records of one buffer share a cache entry, as the key holds the block and not the record.
    const auto key =
        std::make_tuple(per_buffer ? record / per_buffer : 0, static_cast<int32_t>(output), channel_number);
    std::lock_guard lock(cache_mutex_);
    // A hit proves only that the block exists. If record_count() is 15 with 10 records per buffer,
    // record 17 has the same key as record 12, so the record itself is checked again. On failure
    // position_of throws the matching error and nothing is cached.
    if (const auto it = buffer_cache.find(key); it != buffer_cache.end() && record < record_count())
        return buffers[it->second];
    const uint32_t position = position_of(channel_number, output, record);
    buffer_cache.emplace(key, position);
    return buffers[position];
}

// The shared pointer returned by buffer() is a temporary; the frame's own buffers keep the object
// alive. Don't hold the reference past a change of the frame's buffers.
const Board& Frame::board(uint32_t channel_number) const {
    return buffer(channel_number, 1, 0)->board;
}
