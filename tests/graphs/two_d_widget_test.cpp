// The image widget: its start-up configuration, the image it hands to the display for each
// frame shape and sample type, its refusals, the busy display, and the image-view publication.
#include "graphs/record_copy.h"
#include "model/output_layouts.h"
#include "tests/graphs/graph_test_support.h"
#include "tests/graphs/two_d_test_support.h"
#include "tests/support/hub_recorder.h"

#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <thread>

namespace {

using namespace two_d_test;
using TwoDWidget = graph_test::graph_fixture;

// Runs f and returns the message of the std::exception it throws, or an empty string when it
// returns normally. Tests of a quiet refusal therefore compare the result with "". Anything not
// derived from std::exception passes through and fails the test.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Buffer b holds U16 value b × 100000 + record × 1024 + bin (mod 2^16) at (record, bin).
uint16_t u16_value(size_t buffer, size_t record, size_t bin) {
    // The sum is cut to 16 bits, so records 64 apart in one buffer hold equal values (64 × 1024 =
    // 65536). Buffers stay distinguishable: buffers 0 to 3 start at 0, 34464, 3392 and 37856,
    // which all differ modulo 1024, so one bin cannot hold the same value in two of them.
    return uint16_t(buffer * 100000 + record * 1024 + bin);
}

// Builds `buffers` buffers of 256 records of 1024 U16 bins, each filled from its own index through
// u16_value. `channels` sets what the configuration enables and `outputs` what the layout holds;
// the two are independent, so a test can ask for a channel that has no output.
std::vector<std::shared_ptr<Buffer>> u16_frame(const std::set<int>& channels, bool parallel_dma, size_t buffers,
                                               std::vector<int> outputs = {1}) {
    const SystemNode config = system_of(channels, parallel_dma, 256);
    const data_layout_t layout = fft_layout_of(outputs, 1024, 256, layout_data_type_t::u16);
    std::vector<std::shared_ptr<Buffer>> frame;
    for (size_t b = 0; b < buffers; ++b) {
        // This is the data of one output, 262144 samples. With more than one entry in `outputs`,
        // buffer_of pads the rest of the buffer with zeros.
        std::vector<uint16_t> values(256 * 1024);
        for (size_t r = 0; r < 256; ++r)
            for (size_t s = 0; s < 1024; ++s)
                values[r * 1024 + s] = u16_value(b, r, s);
        frame.push_back(buffer_of(config, layout, graph_test::bytes_of(values)));
    }
    return frame;
}

// The widget is built for channel 3 in window 7 and is given no frame, so its pool has size 0,
// nothing counts as copied and no view update is pending.
TEST_F(TwoDWidget, StartsAsASquareViridisImageWithLegendAndTitles) {
    recorded_image image(3, 7);
    ASSERT_TRUE(image.is_init());
    const DisplayConfig_2d c = image.getDisplayConfig_2d();
    EXPECT_EQ(c.colormap, colormapId::VIRIDIS);
    EXPECT_EQ(c.aspectRatio, aspect_ratio::square);
    EXPECT_EQ(image.getDisplayType(), displayType::TWO_DIMENSIONAL);
    EXPECT_EQ(image.m_records_title, "Records");
    EXPECT_EQ(image.m_samples_title, "Samples in record");
    EXPECT_EQ(image.graph_type(), Graph_type::image);
    EXPECT_EQ(image.channel(), 3);
    EXPECT_EQ(image.m_display_buffers.size, 0u);
    EXPECT_FALSE(image.m_data_copied);
    EXPECT_FALSE(image.m_view_update_pending);
}

TEST_F(TwoDWidget, ChannelsInOneBufferGiveOneLinePerRecordOfEveryBuffer) {
    recorded_image image;
    image.display_buffer(u16_frame({1}, false, 4), 1);
    ASSERT_EQ(image.handed.size(), 1u);
    const paintBuffer_2d& b = image.handed[0].image;
    // 4 buffers × 256 records give 1024 lines; with 1024 samples of 2 bytes each that makes
    // 2,097,152. The pool size is in bytes, while lineStride and sampleStride below count
    // elements.
    EXPECT_EQ(image.m_display_buffers.size, 2'097'152u);
    EXPECT_EQ(b.lineCount, 1024);
    EXPECT_EQ(b.samplesPerLine, 1024);
    EXPECT_EQ(b.lineStride, 1024);
    EXPECT_EQ(b.sampleStride, 1);
    EXPECT_EQ(b.dataType, bufferDataType::U16);
    EXPECT_EQ(b.dataLocation, 0);
    // The buffer just filled is the last one in the pool at the time of the hand-over, and the
    // display gets that pointer itself, not a copy.
    EXPECT_EQ(b.data, image.m_display_buffers.buffers.back());
    EXPECT_TRUE(image.m_data_copied);
    // Line l is record l % 256 of buffer l / 256.
    std::vector<uint16_t> got(1024 * 1024);
    std::memcpy(got.data(), image.handed[0].bytes.data(), got.size() * 2);
    for (size_t l : {size_t(0), size_t(255), size_t(256), size_t(700), size_t(1023)})
        for (size_t s : {size_t(0), size_t(1), size_t(1023)})
            ASSERT_EQ(got[l * 1024 + s], u16_value(l / 256, l % 256, s)) << l << " " << s;
}

TEST_F(TwoDWidget, ParallelDmaTakesTheChannelsOwnBuffers) {
    recorded_image image;
    // Channels A and C enabled; the buffers alternate A, C, A, C, each with its channel's output.
    const SystemNode config = system_of({1, 4}, true, 256);
    std::vector<std::shared_ptr<Buffer>> frame;
    for (size_t b = 0; b < 4; ++b) {
        // Odd positions in the frame belong to channel 4. The values are made from the position in
        // the frame, so a copied line shows which buffer it came from.
        const int channel = b % 2 ? 4 : 1;
        std::vector<uint16_t> values(256 * 1024);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = u16_value(b, i / 1024, i % 1024);
        frame.push_back(buffer_of(config, fft_layout_of({channel}, 1024, 256, layout_data_type_t::u16),
                                  graph_test::bytes_of(values)));
    }
    image.display_buffer(frame, 4);
    ASSERT_EQ(image.handed.size(), 1u);
    // Channel 4 owns buffers 1 and 3, hence 2 × 256 = 512 lines. Taking all four buffers would
    // give 1024.
    EXPECT_EQ(image.handed[0].image.lineCount, 512);
    EXPECT_EQ(image.m_display_buffers.size, 512u * 2048u);
    std::vector<uint16_t> got(512 * 1024);
    std::memcpy(got.data(), image.handed[0].bytes.data(), got.size() * 2);
    EXPECT_EQ(got[0], u16_value(1, 0, 0));
    EXPECT_EQ(got[255 * 1024 + 9], u16_value(1, 255, 9));
    EXPECT_EQ(got[256 * 1024], u16_value(3, 0, 0));
    EXPECT_EQ(got[511 * 1024 + 1023], u16_value(3, 255, 1023));

    // In GPU mode every buffer holds every channel, parallel DMA or not.
    recorded_image gpu;
    // parallel_dma stays true here, so the acquisition mode alone must turn off the selection of
    // buffers by channel.
    const SystemNode gpu_config = system_of({1, 4}, true, 4, Acquisition_mode::gpu);
    std::vector<layout_output_t> outputs;
    for (int c : {1, 4})
        outputs.push_back(output_of(8, 4, layout_data_type_t::float32, gpu_output_t{c, 0}));
    const data_layout_t gpu_layout(outputs, layout_interleave_t::none, std::nullopt);
    // Two outputs of 4 records × 8 floats fill the 64 values. Channel 1 takes 0 to 31 and channel
    // 4 takes 32 to 63, so the first float copied for channel 4 is 32.
    std::vector<float> values(64);
    std::iota(values.begin(), values.end(), 0.0f);
    gpu.display_buffer({buffer_of(gpu_config, gpu_layout, graph_test::bytes_of(values)),
                        buffer_of(gpu_config, gpu_layout, graph_test::bytes_of(values))},
                       4);
    ASSERT_EQ(gpu.handed.size(), 1u);
    // Both buffers count, giving 2 × 4 = 8 lines. Choosing buffers by channel as above would leave
    // 4.
    EXPECT_EQ(gpu.handed[0].image.lineCount, 8);
    float first = 0;
    std::memcpy(&first, gpu.handed[0].bytes.data(), 4);
    EXPECT_EQ(first, 32.0f) << "channel C's output follows channel A's";
}

// One widget goes through all the types, so its image size changes along the way, for example from
// 48 bytes for u8 to 96 for u16. The handed bytes are sized from the display code, so a code of
// the wrong width also shows up as a byte mismatch.
TEST_F(TwoDWidget, EachSampleTypeHasItsDisplayCode) {
    const std::vector<std::pair<layout_data_type_t, bufferDataType>> table = {
        {layout_data_type_t::u8, bufferDataType::U8},         {layout_data_type_t::u16, bufferDataType::U16},
        {layout_data_type_t::u32, bufferDataType::U32},       {layout_data_type_t::u64, bufferDataType::U64},
        {layout_data_type_t::s8, bufferDataType::S8},         {layout_data_type_t::s16, bufferDataType::S16},
        {layout_data_type_t::s32, bufferDataType::S32},       {layout_data_type_t::s64, bufferDataType::S64},
        {layout_data_type_t::float32, bufferDataType::FLOAT}, {layout_data_type_t::float64, bufferDataType::DOUBLE},
    };
    recorded_image image;
    for (const auto& [type, code] : table) {
        // The division is exact because the table leaves out the 12-bit packed type.
        const int32_t bytes = layout_bits_per_sample(type) / 8;
        const data_layout_t layout = fft_layout_of({1}, 16, 3, type);
        std::vector<uint8_t> data(size_t(16 * 3 * bytes));
        // The counter wraps after 255, which matters for the 384 bytes of an 8-byte type.
        // Comparing raw bytes instead of values gives the float types the same exact check as the
        // integers.
        std::iota(data.begin(), data.end(), uint8_t(1));
        // Without this, index 0 below would still be the image of the previous type.
        image.handed.clear();
        image.display_buffer({buffer_of(system_of({1}, false, 3), layout, data)}, 1);
        ASSERT_EQ(image.handed.size(), 1u) << int(type);
        EXPECT_EQ(image.handed[0].image.dataType, code) << int(type);
        EXPECT_EQ(image.handed[0].image.lineStride, 16) << int(type);
        EXPECT_EQ(image.handed[0].bytes, data) << int(type);
    }
}

TEST_F(TwoDWidget, RefusalsAndTheirState) {
    // 12-bit packed samples: copied, then refused, nothing handed over.
    {
        recorded_image image;
        const data_layout_t layout = fft_layout_of({1}, 16, 2, layout_data_type_t::u12_packed);
        std::vector<uint8_t> data(layout.buffer_bytes(), 0xab);
        // An unsupported sample type throws to the caller, unlike a missing output, which is
        // handled quietly. The type is checked after the copy, so the pool is already filled and
        // m_data_copied is true when the exception leaves.
        EXPECT_EQ(error_of([&] { image.display_buffer({buffer_of(system_of({1}, false, 2), layout, data)}, 1); }),
                  "Invalid data type");
        EXPECT_TRUE(image.handed.empty());
        EXPECT_TRUE(image.m_data_copied);
        ASSERT_FALSE(image.m_display_buffers.buffers.empty());
        EXPECT_EQ(static_cast<uint8_t*>(image.m_display_buffers.buffers.back())[0], 0xab);
    }
    // No output of the channel: the window is cleared, nothing escapes.
    {
        recorded_image image;
        image.display_buffer(u16_frame({1}, false, 1), 1);
        ASSERT_EQ(image.handed.size(), 1u);
        // The frame holds an FFT output for channel 1 but the call asks for channel 2. The
        // hand-over count stays at 1, so the earlier frame's image is not sent again.
        EXPECT_EQ(error_of([&] { image.display_buffer(u16_frame({1}, false, 1), 2); }), "");
        EXPECT_EQ(image.handed.size(), 1u);
        // A time-domain output of the channel is no image either.
        const data_layout_t raw({output_of(4, 1, layout_data_type_t::u16, raw_output_t{1})}, layout_interleave_t::none,
                                std::nullopt);
        EXPECT_EQ(error_of([&] { image.display_buffer({buffer_of(system_of({1}, false, 1), raw, {})}, 1); }), "");
        EXPECT_EQ(image.handed.size(), 1u);
    }
    // More lines than int32 holds: refused before anything is allocated.
    {
        recorded_image image;
        // Each buffer claims 2^30 one-byte records, so four of them make 2^32 = 4294967296 lines,
        // beyond the int32 maximum of 2147483647.
        const data_layout_t layout = fft_layout_of({1}, 1, 1 << 30, layout_data_type_t::u8);
        const SystemNode config = system_of({1}, false, 1u << 30);
        std::vector<std::shared_ptr<Buffer>> frame;
        // Passing `exact` keeps the payload at 16 bytes; padding would allocate 1 GiB per buffer.
        // The short payload is enough because the line count is rejected before any record is
        // read.
        for (int i = 0; i < 4; ++i)
            frame.push_back(buffer_of(config, layout, std::vector<uint8_t>(16), true));
        EXPECT_EQ(error_of([&] { image.display_buffer(frame, 1); }), "Type int cannot be used to fit value 4294967296");
        EXPECT_EQ(image.m_display_buffers.size, 0u);
        EXPECT_TRUE(image.handed.empty());
    }
    // More records than the display draws: refused here, not on every paint.
    {
        recorded_image image;
        // 16385 is 2^14 + 1, which fits an int32 easily, so this refusal is separate from the
        // overflow above. The samples are kept at 2 per record so that the buffer stays small.
        const data_layout_t layout = fft_layout_of({1}, 2, 16385, layout_data_type_t::u8);
        const std::string e =
            error_of([&] { image.display_buffer({buffer_of(system_of({1}, false, 16385), layout, {})}, 1); });
        // The search pins just the reported count, so the rest of the message may be reworded.
        EXPECT_NE(e.find("16385 records"), std::string::npos) << e;
        EXPECT_TRUE(image.handed.empty());
        EXPECT_EQ(image.m_display_buffers.size, 0u);
    }
}

TEST_F(TwoDWidget, ABusyDisplayOrNoDisplayMeansNothingHappens) {
    recorded_image image;
    image.display_buffer(u16_frame({1}, false, 1), 1);
    ASSERT_EQ(image.handed.size(), 1u);
    const std::vector<void*> before = image.m_display_buffers.buffers;
    const uint8_t first_byte = *static_cast<uint8_t*>(before.front());
    // While this is set, data_consumed answers false to every query. The second frame has the same
    // size as the first, so the widget has to drop it and return. Waiting would hang the test,
    // since no other thread clears the flag.
    image.hold_consumption = true;
    image.display_buffer(u16_frame({1}, false, 1, {1}), 1);
    image.hold_consumption = false;
    EXPECT_EQ(image.handed.size(), 1u);
    // The first frame's copy had succeeded, so a dropped frame has to reset the flag instead of
    // leaving it as it was.
    EXPECT_FALSE(image.m_data_copied);
    EXPECT_EQ(image.m_display_buffers.buffers, before) << "not rotated";
    EXPECT_EQ(*static_cast<uint8_t*>(before.front()), first_byte) << "nothing copied";

    recorded_image bare;
    bare.drop_display();
    // The recorder listens on window 0, the default window of `bare`, so a view published without
    // a display would be caught.
    hub_recorder views(notification_t::image_view_updated, 0);
    bare.display_buffer(u16_frame({1}, false, 1), 1);
    EXPECT_TRUE(bare.handed.empty());
    EXPECT_EQ(bare.m_display_buffers.size, 0u);
    EXPECT_FALSE(bare.m_data_copied);
    EXPECT_EQ(bare.m_last_line_count, 0);
    EXPECT_EQ(views.size(), 0u);
}

// A new image size frees the old buffers only once the display has stopped painting them.
TEST_F(TwoDWidget, AResizeWaitsForTheDisplayToReleaseTheOldBuffers) {
    recorded_image image;
    image.display_buffer(u16_frame({1}, false, 1), 1);
    ASSERT_EQ(image.m_display_buffers.size, 512u * 1024u);
    image.hold_consumption = true;
    // The count is taken as a baseline because the first frame may already have asked.
    const uint64_t before = image.consumption_queries;
    std::atomic<bool> returned{false}, returned_while_held{false};
    // The thread plays the display: it releases the buffers after 2000 further queries. The check
    // of `returned` ends the loop if the widget does not wait, so that the test fails instead of
    // hanging.
    std::thread display([&] {
        // The display keeps painting until the widget has asked many times.
        while (image.consumption_queries < before + 2000 && !returned)
            std::this_thread::yield();
        // This has to be read before the hold is lifted. Afterwards the widget may return at any
        // moment, and a correct wait could be mistaken for an early return.
        returned_while_held = returned.load();
        image.hold_consumption = false;
    });
    // Two buffers double the image from 256 to 512 lines, which forces new display buffers. With
    // an unchanged size the busy widget would skip the frame instead of waiting.
    image.display_buffer(u16_frame({1}, false, 2), 1);
    returned = true;
    display.join();
    EXPECT_FALSE(returned_while_held);
    EXPECT_EQ(image.m_display_buffers.size, 2u * 512u * 1024u);
    EXPECT_EQ(image.handed.size(), 2u);
}

TEST_F(TwoDWidget, TheImageViewIsPublishedWhenTheGeometryChanges) {
    recorded_image image(5, 42);
    hub_recorder views(notification_t::image_view_updated, 42);
    image.display_buffer(u16_frame({1}, false, 2), 1);
    image.display_buffer(u16_frame({1}, false, 2), 1);
    // Both frames reach the display, but the second has the geometry of the first, so just one
    // view is published.
    ASSERT_EQ(image.handed.size(), 2u);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views.at<update_image_view_t>(0).window_id, 42u);
    // The view carries the channel the widget was built with, 5, and not the channel 1 whose data
    // was requested.
    EXPECT_EQ(views.at<update_image_view_t>(0).channel, 5);
    EXPECT_EQ(image.m_last_line_count, 512);
    EXPECT_EQ(image.m_last_samples_per_line, 1024);
    // A new record count publishes again; so does a mark the display manager set.
    image.display_buffer(u16_frame({1}, false, 3), 1);
    EXPECT_EQ(views.size(), 2u);
    // The geometry is unchanged at 3 × 256 = 768 lines, so the mark alone causes this publication.
    // Publishing clears it, otherwise every later frame would publish again.
    image.m_view_update_pending = true;
    image.display_buffer(u16_frame({1}, false, 3), 1);
    EXPECT_EQ(views.size(), 3u);
    EXPECT_FALSE(image.m_view_update_pending);
}

// The board's FFT output behind each raw record, record by record, with footers: the image
// holds the FFT bins only, never the raw samples or footers around them.
TEST_F(TwoDWidget, RecordsBetweenOtherOutputsAreCopiedThroughTheLayout) {
    const data_layout_t layout =
        sqvx::fpga_fft_layout({qvx::channel_t::A, qvx::channel_t::B}, 64, 3, 0x0, qvx::board_type_t(56),
                              sqvx::option_set_t{int32_t(qvxapi::transfer_flag::raw_plus_fft)}, 128, true);
    // Everything starts as 0xee and the loop below overwrites just channel B's FFT samples, so a
    // line read from the wrong place would show the filler.
    std::vector<uint8_t> data(layout.buffer_bytes(), 0xee);
    const layout_output_t& fft_b = layout.find_output(fft_output_t{2});
    // Packed 12-bit samples cannot be addressed through a pointer to a whole type, which
    // sample_ptr<T> needs below.
    ASSERT_NE(fft_b.data_type, layout_data_type_t::u12_packed);
    // The layout function decides the sample type, so the body is generic and T follows from the
    // output. Values are written and checked through the same cast to T, so any narrowing affects
    // both sides equally.
    with_sample_type(fft_b.data_type, [&]<typename T>(T) {
        for (int32_t r = 0; r < fft_b.records; ++r)
            for (int32_t s = 0; s < fft_b.samples_per_record; ++s)
                *layout.sample_ptr<T>(data.data(), s, r, fft_b.selector) = T(r * 100 + s);
        recorded_image image;
        image.display_buffer({buffer_of(system_of({1, 2}, false, 3), layout, data)}, 2);
        ASSERT_EQ(image.handed.size(), 1u);
        const paintBuffer_2d& b = image.handed[0].image;
        EXPECT_EQ(b.lineCount, 3);
        EXPECT_EQ(b.samplesPerLine, fft_b.samples_per_record);
        // Records lie apart in the source but are packed in the image: a line starts right after
        // the previous one, with no gap for the raw samples or footers.
        EXPECT_EQ(b.lineStride, fft_b.samples_per_record);
        std::vector<T> got(size_t(3 * b.lineStride));
        std::memcpy(got.data(), image.handed[0].bytes.data(), got.size() * sizeof(T));
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t s = 0; s < b.samplesPerLine; ++s)
                ASSERT_EQ(got[size_t(r * b.lineStride + s)], T(r * 100 + s)) << r << " " << s;
    });
}

// Outputs interleaved sample by sample: each line gathers the channel's own samples.
TEST_F(TwoDWidget, SampleInterleavedOutputsAreGathered) {
    std::vector<layout_output_t> outputs;
    for (int c : {1, 2})
        outputs.push_back(output_of(4, 2, layout_data_type_t::s16, fft_output_t{c}));
    const data_layout_t layout(outputs, layout_interleave_t::sample, std::nullopt);
    // A0 B0 A1 B1 ... per record.
    std::vector<int16_t> values(16);
    // The sign names the channel and the magnitude the position: even positions, channel 1, hold
    // 0, 2, 4 and so on, and odd ones, channel 2, hold −1, −3, −5.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int16_t(i % 2 ? -int(i) : int(i));
    recorded_image image;
    image.display_buffer({buffer_of(system_of({1, 2}, false, 2), layout, graph_test::bytes_of(values))}, 2);
    ASSERT_EQ(image.handed.size(), 1u);
    std::vector<int16_t> got(8);
    std::memcpy(got.data(), image.handed[0].bytes.data(), 16);
    // Record 0 of channel 2 is at positions 1, 3, 5 and 7, and record 1 at 9, 11, 13 and 15. The
    // two lines follow each other with no gap.
    EXPECT_EQ(got, (std::vector<int16_t>{-1, -3, -5, -7, -9, -11, -13, -15}));
}

// Every record an image copies is counted with the time-domain graph's copies: one a line, its
// bytes, and the bytes of the board's buffer walked to read it; in one block, record by record
// between other outputs, and gathered from between interleaved samples.
TEST_F(TwoDWidget, EveryLineCopiedIsCounted) {
    struct case_t {
        const char* name;
        // The frame is made on demand, so the buffers of one case are not held while the others
        // run. The lambdas that capture do so by reference, so the layouts must outlive the table.
        std::function<std::vector<std::shared_ptr<Buffer>>()> frame;
        uint32_t channel;
        uint64_t lines, line_bytes, spanned;
    };
    const data_layout_t between =
        sqvx::fpga_fft_layout({qvx::channel_t::A, qvx::channel_t::B}, 64, 3, 0x0, qvx::board_type_t(56),
                              sqvx::option_set_t{int32_t(qvxapi::transfer_flag::raw_plus_fft)}, 128, true);
    const layout_output_t& fft_b = between.find_output(fft_output_t{2});
    const uint64_t fft_b_bytes = uint64_t(fft_b.samples_per_record) * uint64_t(layout_bits_per_sample(fft_b.data_type)) / 8;
    std::vector<layout_output_t> outputs;
    for (int c : {1, 2})
        outputs.push_back(output_of(4, 2, layout_data_type_t::s16, fft_output_t{c}));
    const data_layout_t interleaved(outputs, layout_interleave_t::sample, std::nullopt);
    // The expected span depends on the path. A contiguous record spans exactly its own bytes, even
    // when other outputs lie between records. An interleaved line of four 2-byte samples, 4 bytes
    // apart, spans 3 × 4 + 2 = 14 bytes to yield 8, so two lines span 28.
    const case_t cases[] = {
        {"four buffers of one block", [] { return u16_frame({1}, false, 4); }, 1, 1024, 2048, 4 * 256 * 2048},
        {"records between other outputs",
         [&] {
             return std::vector{buffer_of(system_of({1, 2}, false, 3), between,
                                          std::vector<uint8_t>(between.buffer_bytes(), 0))};
         },
         2, 3, fft_b_bytes, 3 * fft_b_bytes},
        {"samples interleaved",
         [&] {
             return std::vector{
                 buffer_of(system_of({1, 2}, false, 2), interleaved, std::vector<uint8_t>(interleaved.buffer_bytes(), 0))};
         },
         2, 2, 8, 2 * (3 * 4 + 2)},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        recorded_image image;
        const auto frame = c.frame();
        // The tally is a running total, so the test compares differences. The frame is built
        // before the first reading, which keeps its construction out of the count.
        const record_copy::tally_t before = record_copy::tally();
        image.display_buffer(frame, c.channel);
        const record_copy::tally_t after = record_copy::tally();
        ASSERT_EQ(image.handed.size(), 1u);
        EXPECT_EQ(after.copies - before.copies, c.lines);
        EXPECT_EQ(after.bytes - before.bytes, c.lines * c.line_bytes);
        EXPECT_EQ(after.spanned - before.spanned, c.spanned);
    }
}

} // namespace
