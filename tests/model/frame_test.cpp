// Frames: channel numbers across boards, the buffer of a record in both arrangements, the
// channel labels of per-channel buffers, board kind 49's two outputs, and the refusals.
#include "model/frame.h"
#include "tests/model/datapath_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace frame_test {

namespace {

using datapath_test::error_of;
using qvx::channel_t;
// Keys are single bits, so D is 8 although it is the fourth channel of its board. The tests also
// cast channel_t to int32_t and compare it with these values, so the two must stay equal.
constexpr int32_t A = 1, B = 2, C = 4, D = 8;

// The defaults describe two four-channel boards with three enabled channels: A and D of board 1, B
// of board 2. Each test changes only the fields it is about, so a new default shifts the expected
// numbers in nearly every test.
struct system_t {
    bool parallel_dma = false;
    Acquisition_mode mode = Acquisition_mode::time_domain;
    int kind = 56;
    uint32_t records_per_buffer = 10;
    // Passed to the buffers separately and not derived from the map below, which lets a test claim
    // 0 boards while boards are still configured.
    int32_t boards_in_system = 2;
    // Board id to the enabled channel keys; channel B of board 1 is always there, disabled.
    std::map<uint32_t, std::vector<int32_t>> enabled = {{1, {A, D}}, {2, {B}}};
};

// The buffers of a frame of a system of four-channel boards; every buffer's layout names
// channel A in a time-domain, an FFT, a GPU and a GPU pair output until a frame labels it.
std::vector<std::shared_ptr<Buffer>> buffers_of(const system_t& s, size_t count) {
    SystemNode config;
    config.acquire.parallel_dma = s.parallel_dma;
    config.acquire.mode = s.mode;
    config.acquire.records_per_buffer = s.records_per_buffer;
    for (const auto& [board_id, keys] : s.enabled) {
        // Must come before the loop that enables the keys. operator[] creates B as a disabled
        // channel, and the loop then turns it on again for board 2; the other way round, board 2
        // would lose its only channel.
        config.boards[board_id].channels[B].enable = false;
        for (const int32_t key : keys)
            config.boards[board_id].channels[key].enable = true;
    }
    Board board = Board::simulated(qvx::board_type_t(s.kind), std::nullopt);
    // Channel numbers are counted with this: board 2 starts after the 4 numbers of board 1, so its
    // channel B is 4 + 2 = 6.
    board.channel_count = 4;
    const auto out = [](output_selector_t selector) {
        layout_output_t o;
        o.samples_per_record = 4;
        o.records = 1;
        o.data_type = layout_data_type_t::u8;
        o.selector = selector;
        return o;
    };
    const data_layout_t layout(
        {out(raw_output_t{A}), out(fft_output_t{A}), out(gpu_output_t{A, 7}), out(gpu_pair_output_t{A, B, 0})},
        layout_interleave_t::none, {});
    // Four outputs of 4 one-byte samples and one record come to 4 * 4 = 16 bytes; a change to the
    // outputs above has to be matched here.
    const uint8_t bytes[16] = {};
    std::vector<std::shared_ptr<Buffer>> buffers;
    for (size_t i = 0; i < count; ++i) {
        Board own = board;
        // Board ids alternate 1, 2, 1, 2 whatever the system says. The tests of per-channel
        // buffers therefore check positions and labels, not board ids.
        own.board_id = uint32_t(i % 2 + 1);
        buffers.push_back(Buffer::from_bytes(bytes, sizeof bytes, config, layout, own, s.boards_in_system));
    }
    return buffers;
}

// Finds the buffer by pointer, as all buffers hold the same bytes. One that is not in the frame
// gives buffers.size(), which matches no expected position.
size_t position(const Frame& frame, const std::shared_ptr<Buffer>& buffer) {
    return size_t(std::find(frame.buffers.begin(), frame.buffers.end(), buffer) - frame.buffers.begin());
}

// Output 0 is the raw one in the layout built above; with another kind of output there, std::get
// would throw.
int32_t label_of(const Buffer& buffer) {
    return std::get<raw_output_t>(buffer.layout.outputs[0].selector).channel;
}

TEST(FrameNumbering, ChannelsAreNumberedAcrossTheBoards) {
    const Frame frame(buffers_of({}, 2));
    EXPECT_EQ(frame.channel_numbers(), (std::set<uint32_t>{1, 4, 6}));
    EXPECT_EQ(frame.channel_count(), 3u);
    EXPECT_EQ(frame.channel_map().size(), 3u);
    EXPECT_EQ(frame.channel_id(1), channel_t::A);
    EXPECT_EQ(frame.channel_id(4), channel_t::D);
    EXPECT_EQ(frame.channel_id(6), channel_t::B);
    // has_channel answers what channel_id would, without throwing, for every number about them.
    for (uint32_t n = 0; n <= 9; ++n) {
        bool found = true;
        try {
            (void)frame.channel_id(n);
        } catch (const std::exception&) {
            found = false;
        }
        EXPECT_EQ(frame.has_channel(n), found) << "channel " << n;
        EXPECT_EQ(frame.has_channel(n), n == 1 || n == 4 || n == 6) << "channel " << n;
    }
    system_t board_2_d;
    // Board 1 has no enabled channel here but still takes up numbers 1 to 4, so D of board 2 is 4
    // + 4 = 8.
    board_2_d.enabled = {{2, {D}}};
    EXPECT_EQ(Frame(buffers_of(board_2_d, 2)).channel_numbers(), (std::set<uint32_t>{8})) << "channel D of board 2";
}

TEST(FrameArrangement, OneBufferPerBoard) {
    const Frame frame(buffers_of({}, 6));
    EXPECT_EQ(frame.record_count(), 30u);
    EXPECT_EQ(frame.buffers_per_group(), 1u);
    // Record 25 lies in block 25 / 10 = 2, which starts at buffer 2 * 2 = 4. Channel 6 is on board
    // 2, the second buffer of the block, hence 5; channel 1 on board 1 gives 4.
    EXPECT_EQ(position(frame, frame.buffer(6, 1, 25)), 5u);
    EXPECT_EQ(position(frame, frame.buffer(1, 1, 25)), 4u);
    EXPECT_EQ(position(frame, frame.buffer(4, 1, 0)), 0u);
    EXPECT_EQ(position(frame, frame.buffer(6, 1, 9)), 1u);
    EXPECT_EQ(&frame.board(6), &frame.buffers[1]->board);
    for (const auto& buffer : frame.buffers)
        EXPECT_EQ(label_of(*buffer), A) << "per-board buffers keep their layouts";

    // Counted per channel, 6 buffers would make 6 / 3 = 2 blocks and 20 records, so 30 shows that
    // the GPU mode overrides the parallel DMA flag.
    system_t gpu;
    gpu.parallel_dma = true;
    gpu.mode = Acquisition_mode::gpu;
    EXPECT_EQ(Frame(buffers_of(gpu, 6)).record_count(), 30u) << "parallel DMA in GPU mode is per board";
}

TEST(FrameArrangement, OneBufferPerChannelLabelsTheBuffers) {
    system_t s;
    s.parallel_dma = true;
    const Frame frame(buffers_of(s, 6));
    EXPECT_EQ(frame.record_count(), 20u);
    EXPECT_EQ(frame.buffers_per_group(), 3u);
    // With three enabled channels a group has 3 buffers, in the order of channels 1, 4, 6. Record
    // 15 is in group 1, so channel 6 is at 1 * 3 + 2 = 5.
    EXPECT_EQ(position(frame, frame.buffer(6, 1, 15)), 5u);
    EXPECT_EQ(position(frame, frame.buffer(1, 1, 15)), 3u);
    EXPECT_EQ(position(frame, frame.buffer(4, 1, 3)), 1u);
    // The layouts all start with channel A, so every D and B found here was written by the frame.
    // The 7 in the GPU output must survive the relabelling.
    const int32_t labels[] = {A, D, B, A, D, B};
    for (size_t i = 0; i < 6; ++i) {
        const auto& outputs = frame.buffers[i]->layout.outputs;
        EXPECT_EQ(outputs[0].selector, output_selector_t{raw_output_t{labels[i]}}) << i;
        EXPECT_EQ(outputs[1].selector, output_selector_t{fft_output_t{labels[i]}}) << i;
        EXPECT_EQ(outputs[2].selector, (output_selector_t{gpu_output_t{labels[i], 7}})) << i;
        EXPECT_EQ(outputs[3].selector, (output_selector_t{gpu_pair_output_t{A, B, 0}})) << i << ": pairs keep theirs";
    }
    // The labels stay in the shared buffers, and a second frame of them writes the same ones.
    const Frame again(frame.buffers);
    EXPECT_EQ(label_of(*again.buffers[2]), B);
}

TEST(FrameArrangement, Kind49DeliversTwoBuffersPerChannel) {
    system_t one;
    one.parallel_dma = true;
    one.kind = 49;
    one.enabled = {{1, {C}}};
    const Frame single(buffers_of(one, 4));
    EXPECT_EQ(single.buffers_per_group(), 2u);
    EXPECT_EQ(single.record_count(), 20u);
    for (const uint32_t m : {0u, 1u}) {
        // One channel with two outputs makes groups of 2. Output 1 of block m is at 2 * m and
        // output 2 right after it; the + 4 merely picks a record inside the block.
        EXPECT_EQ(position(single, single.buffer(3, 1, m * 10 + 4)), 2 * m);
        EXPECT_EQ(position(single, single.buffer(3, 2, m * 10 + 4)), 2 * m + 1);
    }
    EXPECT_EQ(error_of([&] { single.buffer(3, 3, 0); }), "Frame does not contain desired output.");

    // Several channels: the two outputs of a channel lie next to each other, and every buffer a
    // lookup returns is labelled with the channel asked for.
    system_t two = one;
    two.enabled = {{1, {A, C}}, {2, {B}}};
    const Frame frame(buffers_of(two, 12));
    EXPECT_EQ(frame.buffers_per_group(), 6u);
    EXPECT_EQ(frame.record_count(), 20u);
    for (const uint32_t n : frame.channel_numbers())
        for (const uint32_t output : {1u, 2u})
            for (uint32_t record = 0; record < frame.record_count(); ++record)
                EXPECT_EQ(label_of(*frame.buffer(n, output, record)), int32_t(frame.channel_id(n)))
                    << "channel " << n << " output " << output << " record " << record;
    // A group holds 3 channels * 2 outputs = 6 buffers. Channel 6 is third, so its output 2 is at
    // 2 * 2 + 1 = 5, and record 13 falls into the second group, which starts at 6.
    EXPECT_EQ(position(frame, frame.buffer(6, 2, 13)), 6u + 5u);
}

TEST(FrameErrors, RefusalsAndTheOrderOfTheChecks) {
    Frame empty;
    EXPECT_EQ(error_of([&] { empty.set_buffers({}); }), "Cannot initialize an empty frame");
    EXPECT_TRUE(empty.buffers.empty());
    EXPECT_EQ(empty.record_count(), 0u);
    EXPECT_EQ(error_of([] { Frame{std::vector<std::shared_ptr<Buffer>>{}}; }), "Cannot initialize an empty frame");

    system_t per_channel;
    per_channel.parallel_dma = true;
    // Seven buffers do not divide into groups of three, which the per-channel arrangement refuses;
    // one buffer per board accepts the same count.
    Frame seven;
    EXPECT_EQ(error_of([&] { seven.set_buffers(buffers_of(per_channel, 7)); }),
              "Frame does not contain requested number of buffers");
    EXPECT_EQ(seven.buffers.size(), 7u) << "the frame holds the new buffers after a failure";
    EXPECT_EQ(error_of([&] { Frame(buffers_of({}, 7)); }), "(no error)") << "any count per board";

    const Frame frame(buffers_of({}, 6));
    struct row {
        const char* name;
        uint32_t channel, output, record;
        const char* message;
    };
    // Channels and outputs count from 1, records from 0. Rows with two bad values fix the order of
    // the checks: channel, then output, then record.
    const row rows[] = {
        {"a disabled channel", 2, 1, 0, "Frame does not contain desired channel."},
        {"a channel beyond the last board", 9, 1, 0, "Frame does not contain desired channel."},
        {"channel 0", 0, 1, 0, "Frame does not contain desired channel."},
        {"the channel before the output", 2, 2, 0, "Frame does not contain desired channel."},
        {"output 2 of a kind other than 49", 1, 2, 0, "Frame does not contain desired output."},
        {"output 0", 1, 0, 0, "Frame does not contain desired output."},
        {"the output before the record", 1, 2, 30, "Frame does not contain desired output."},
        {"the record count", 1, 1, 30, "Frame does not contain desired record."},
    };
    for (const auto& r : rows)
        EXPECT_EQ(error_of([&] { frame.buffer(r.channel, r.output, r.record); }), r.message) << r.name;
    EXPECT_EQ(error_of([&] { frame.board(2); }), "Frame does not contain desired channel.");
    EXPECT_EQ(error_of([&] { frame.channel_id(2); }), "Frame does not contain desired channel.");
    frame.buffer(1, 1, 29);
    EXPECT_EQ(error_of([&] { frame.buffer(1, 1, 30); }), "Frame does not contain desired record.")
        << "a cached record block is checked too";

    // 7 buffers of 2 boards: the last block has board 1's buffer only.
    const Frame incomplete(buffers_of({}, 7));
    // 7 buffers * 10 records / 2 boards = 35, so the last block counts for half. A record below
    // record_count() may thus still be absent for a channel: record 34 of channel 1 is in buffer 3
    // * 2 = 6, while channel 6 would need buffer 7.
    EXPECT_EQ(incomplete.record_count(), 35u);
    EXPECT_EQ(position(incomplete, incomplete.buffer(1, 1, 34)), 6u);
    EXPECT_EQ(error_of([&] { incomplete.buffer(6, 1, 34); }), "Frame does not contain desired record.");
}

TEST(FrameErrors, SystemsWithoutBoardsChannelsOrRecordsAreRefused) {
    system_t no_boards;
    no_boards.boards_in_system = 0;
    EXPECT_EQ(error_of([&] { Frame(buffers_of(no_boards, 2)); }), "Frame buffers come from a system without boards");
    system_t no_channels;
    // The same lack of channels is refused only with one buffer per channel, where the group size
    // depends on them. Per board, as in the last case, the frame is built and each lookup fails
    // instead.
    no_channels.parallel_dma = true;
    no_channels.enabled = {};
    EXPECT_EQ(error_of([&] { Frame(buffers_of(no_channels, 2)); }), "Frame buffers have no enabled channel");
    system_t no_records;
    no_records.records_per_buffer = 0;
    EXPECT_EQ(error_of([&] { Frame(buffers_of(no_records, 2)); }), "Frame buffers hold no records");
    system_t per_board_without_channels;
    per_board_without_channels.enabled = {};
    const Frame nothing(buffers_of(per_board_without_channels, 2));
    EXPECT_EQ(nothing.channel_count(), 0u);
    EXPECT_EQ(error_of([&] { nothing.buffer(1, 1, 0); }), "Frame does not contain desired channel.");
}

TEST(FrameCopies, CopiesShareTheBuffersAndAMovedFromFrameIsEmpty) {
    Frame frame(buffers_of({}, 4));
    // Looks up a record before the copy and the move, so that the caches are compared on a frame
    // already in use.
    frame.buffer(6, 1, 12);
    const Frame copy(frame);
    EXPECT_EQ(copy.buffers, frame.buffers);
    EXPECT_EQ(copy.buffer_cache, frame.buffer_cache);
    EXPECT_EQ(copy.channel_id_cache, frame.channel_id_cache);
    Frame moved;
    moved = std::move(frame);
    EXPECT_EQ(moved.buffers, copy.buffers);
    EXPECT_EQ(position(moved, moved.buffer(6, 1, 12)), 3u);
    // Reading a moved-from frame is intended: the move must leave buffers and caches empty, not
    // merely in some valid state.
    EXPECT_TRUE(frame.buffers.empty());
    EXPECT_TRUE(frame.buffer_cache.empty());
    EXPECT_TRUE(frame.channel_id_cache.empty());
}

TEST(FrameCopies, OneFrameAnswersSeveralThreadsAtOnce) {
    system_t s;
    s.parallel_dma = true;
    // 300 buffers in groups of 3 give 100 blocks, or 1000 records for each thread to look up. The
    // threads share one const frame and take no lock of their own.
    const Frame frame(buffers_of(s, 300));
    // Threads only count mismatches here, and the test asserts once after all have been joined.
    // Joining first also matters because the lambda holds references to locals.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // The integer division comes first: record 999 gives 99 * 3 + 2 = 299, the last
            // buffer.
            for (uint32_t record = 0; record < frame.record_count(); ++record)
                if (position(frame, frame.buffer(6, 1, record)) != record / 10 * 3 + 2)
                    ++wrong;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace frame_test
