// The CUDA render passes through the fake runtime, its kernels run on the host by the
// kernels' bodies: which kernels a frame launches, in which order against the events, with
// which launch shapes, and the pictures they leave.
#include "cuda_body_painter.h"
#include "cuda_host_device.h"
#include "cuda_test_support.h"

#include "display/colour_maps.h"
#include "tests/display_backends/trace_scenes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace cuda_test;

namespace {

// Fixture that runs the launched kernels on the host, so a test can compare the picture as well as
// the calls. The hook goes in after the texture is allocated and comes out before the base
// tear-down. paint_frame paints a list of traces as one frame; launches_of counts in the log since
// it was last cleared.
class CudaRender : public CudaTest {
  protected:
    void SetUp() override {
        CudaTest::SetUp();
        make_engine(0);
        auto& view = view_of(*engine);
        view.view_1d.image_width = trace_scene::W;
        view.view_1d.image_height = trace_scene::H;
        engine->allocate_texture_1d();
        rt.run_kernel = run_on_host;
    }
    void TearDown() override {
        rt.run_kernel = nullptr;
        CudaTest::TearDown();
    }
    cuda_resources& r() { return engine->resources(); }

    // Paints the traces as one frame and returns the 8-bit image the passes left.
    std::vector<uint8_t> paint_frame(std::vector<trace_scene::trace_spec>& traces, const DisplayConfig_1d& config) {
        auto& d = data_of(*engine);
        d.buffers_1d.clear();
        for (auto& t : traces) {
            // Set here and not when the trace is made, because copying a trace_spec gives its
            // samples a new address. The pointer is good while the caller's list lives, which
            // outlasts the paintSynchronize below.
            t.buffer.data = t.values.data();
            d.buffers_1d.push_back(t.buffer);
        }
        view_of(*engine).config_1d = config;
        for (size_t i = 0; i < traces.size(); ++i)
            engine->paintData_1d(uint8_t(i));
        // The image must not be read while passes may still be writing it.
        engine->paintSynchronize();
        const auto* image = static_cast<const uint8_t*>(r().image1d.data());
        return std::vector<uint8_t>(image, image + size_t(trace_scene::W) * trace_scene::H * 4);
    }
    // The launches of kernel `name`.
    size_t launches_of(const std::string& name) const {
        size_t n = 0;
        for (const auto& c : rt.calls_named("cudaLaunchKernel"))
            n += c.kernel == name;
        return n;
    }
};

// The third is drawn with markers and the other two as lines, which is what the counts of two line
// launches and one marker launch rest on.
std::vector<trace_scene::trace_spec> three_traces() {
    using namespace trace_scene;
    trace_spec blue = sine(14, 6, 14, 5, colour(0, 0, 230), 3, plot_style::markers);
    blue.buffer.verticalOffset_displayUnits = -3;
    return {sine(22, 12, 22, 0, colour(255, 0, 0), 1), sine(22, 10, 11, 2, colour(0, 200, 0), 2), blue};
}

} // namespace

// In a frame of several buffers the clearing and the conversion to bytes are folded into the pixel
// passes. The first starts from zero, the middle one adds, and the last also writes the bytes, so
// separate launches for these steps must be absent.
TEST_F(CudaRender, AFrameOfThreeBuffersHasOnePixelPassEachTheLastWritingTheBytesAndGivesThePicture) {
    engine->set_marker_size(2);
    auto traces = three_traces();
    rt.clear_calls();
    std::vector<int> frame_flags;
    std::vector<const void*> float_clears;
    rt.on_launch = [&](cuda::kernel k, void** args) {
        // The first argument is compared with the float frame because the same kernel may be
        // launched on other memory, which does not count here.
        if (k == cuda::kernel::scalarMultiply_float && *static_cast<void**>(args[0]) == r().bufferImage.data())
            float_clears.push_back(args[0]);
        // The flags are the thirteenth argument of traceIntoFrame; this index has to follow any
        // change of its parameter list.
        if (k == cuda::kernel::traceIntoFrame)
            frame_flags.push_back(*static_cast<int*>(args[12]));
    };
    const auto picture = paint_frame(traces, trace_scene::view(22));
    rt.on_launch = nullptr;
    EXPECT_EQ(launches_of("convertToU8"), 0u) << "the last pixel pass writes the bytes";
    EXPECT_TRUE(float_clears.empty()) << "the first pixel pass starts the frame from 0";
    EXPECT_EQ(launches_of("scalarMultiply<int>"), 0u) << "each pixel pass clears the accumulator it read";
    EXPECT_EQ(launches_of("updateIntensityChannel"), 0u);
    EXPECT_EQ(launches_of("intensityChannelToImage"), 0u);
    const std::vector<int> expected_flags{cuda_body::frame_persistence | cuda_body::frame_from_zero,
                                          cuda_body::frame_persistence,
                                          cuda_body::frame_persistence | cuda_body::frame_last};
    EXPECT_EQ(frame_flags, expected_flags);
    EXPECT_EQ(launches_of("dataToImage_line<float>"), 2u);
    EXPECT_EQ(launches_of("dataToImage_marker<float>"), 1u);
    backend_test::expect_picture("both_several_traces", picture, trace_scene::W, trace_scene::H);
}

// A colour factor that is not finite rules out starting from zero, since the frame times 0 can
// then be NaN and not 0. Two frames are painted because the second starts from what the first left
// behind.
TEST_F(CudaRender, AColourThatIsNoFiniteNumberKeepsTheFloatFrameAndTheNextFrameStartsFromItTimesZero) {
    // -inf in red puts -inf into the frame, which clearing turns into NaN (the frame times 0): a
    // first pixel pass starts from that product, the last keeps the float frame.
    using namespace trace_scene;
    std::vector<trace_spec> traces{sine(22, 12, 22, 0, colour(255, 0, 0), 1),
                                   sine(22, 10, 11, 2, colour(0, 200, 0), 2)};
    traces[0].buffer.red = -std::numeric_limits<float>::infinity();
    std::vector<int> frame_flags;
    rt.on_launch = [&](cuda::kernel k, void** args) {
        if (k == cuda::kernel::traceIntoFrame)
            frame_flags.push_back(*static_cast<int*>(args[12]));
    };
    paint_frame(traces, view(22));
    const auto second = paint_frame(traces, view(22));
    rt.on_launch = nullptr;
    const int p = cuda_body::frame_persistence;
    // From that trace on, already in the first frame (whose new frame holds zeros, so its product
    // is 0 as well).
    const std::vector<int> expected_flags{
        p | cuda_body::frame_from_product, p | cuda_body::frame_last | cuda_body::frame_keep_floats,
        p | cuda_body::frame_from_product, p | cuda_body::frame_last | cuda_body::frame_keep_floats};
    EXPECT_EQ(frame_flags, expected_flags);
    // The bodies' painter, which clears the frame by multiplying it by 0, gives the same frame.
    body_painter painter(W, H);
    // The painter has to go through both frames too: the second depends on the float frame of the
    // first.
    for (int frame = 0; frame < 2; ++frame)
        for (size_t i = 0; i < traces.size(); ++i) {
            traces[i].buffer.data = traces[i].values.data();
            painter.paint(traces[i].values, view(22), traces[i].buffer, i == 0, i + 1 == traces.size(), nullptr);
        }
    EXPECT_EQ(second, painter.bytes);
}

// Drawing both styles takes two passes over the same accumulator. Pixels hit by markers alone are
// still in it at the pixel pass, after they have already entered the channel once, so they are
// counted a second time.
TEST_F(CudaRender, PlotStyleTwoUpdatesTheChannelAfterEachPassWithoutClearingTheHitsBetween) {
    auto traces = std::vector<trace_scene::trace_spec>{
        trace_scene::sine(22, 10, 22, 0, trace_scene::colour(255, 255, 255), 1, plot_style::lines_and_markers)};
    // At a quarter a hit, one count gives 0.25 and two give 0.5, both below full white, so the
    // doubled pixels can be told from others.
    traces[0].buffer.saturation = 0.25;
    rt.clear_calls();
    const auto picture = paint_frame(traces, trace_scene::view(22));
    std::vector<std::string> order;
    // Puts the launches and the records of eventInputFree in one list, so that their relative
    // order is tested. That event shows up after both drawing passes, as each reads the input.
    for (const auto& c : rt.calls())
        if (c.name == "cudaLaunchKernel" && c.kernel != "scalarMultiply<float>")
            order.push_back(c.kernel);
        else if (c.name == "cudaEventRecord" && c.event == event_of(r().eventInputFree))
            order.push_back("eventInputFree");
    // The markers' hits enter the channel before the lines overwrite them; the lines' in the pixel
    // pass, which also writes the bytes (this frame's only buffer is its last).
    const std::vector<std::string> expected{"dataToImage_marker<float>", "eventInputFree", "updateIntensityChannel",
                                            "dataToImage_line<float>",   "eventInputFree", "traceIntoFrame"};
    EXPECT_EQ(order, expected);
    // The same frame by the bodies' painter, which counts markers twice, as the passes do.
    body_painter painter(trace_scene::W, trace_scene::H);
    traces[0].buffer.data = traces[0].values.data();
    painter.paint(traces[0].values, trace_scene::view(22), traces[0].buffer, true, true, nullptr);
    EXPECT_EQ(picture, painter.bytes);
    // A marker pixel off the line holds 2 × 0.25: 128 of white.
    bool twice = false;
    for (size_t i = 0; i < picture.size(); i += 4)
        twice |= picture[i] == 128;
    EXPECT_TRUE(twice);
}

// One sample has no neighbour to be joined to, so the line style would have nothing to draw; the
// engine uses the marker kernel instead.
TEST_F(CudaRender, AOneSampleBufferIsDrawnAsAMarker) {
    engine->set_marker_size(2);
    auto traces = std::vector<trace_scene::trace_spec>{
        trace_scene::sine(1, 0, 1, 0, trace_scene::colour(255, 255, 255), 4, plot_style::lines)};
    traces[0].values = {5};
    rt.clear_calls();
    const auto picture = paint_frame(traces, trace_scene::view(1));
    EXPECT_EQ(launches_of("dataToImage_marker<float>"), 1u);
    EXPECT_EQ(launches_of("dataToImage_line<float>"), 0u);
    backend_test::expect_picture("both_one_sample", picture, trace_scene::W, trace_scene::H);
}

// An id's channel may be dropped only at the end of a frame, because a later buffer of the same
// frame could still carry that id. Ids 5, 7 and 9 are painted, then 5 and 9; channel 7 goes with
// the second of these.
TEST_F(CudaRender, AnIdAbsentFromTheNextFrameLosesItsChannelAtThatFramesLastBuffer) {
    using namespace trace_scene;
    std::vector<trace_spec> first{sine(10, 5, 10, 0, colour(255, 0, 0), 5), sine(10, 5, 10, 2, colour(0, 255, 0), 7),
                                  sine(10, 5, 10, 4, colour(0, 0, 255), 9)};
    paint_frame(first, view(10));
    ASSERT_EQ(r().channels.size(), 3u);
    std::vector<trace_spec> second{first[0], first[2]};
    auto& d = data_of(*engine);
    d.buffers_1d.clear();
    // The copies in second have their own samples, so the pointers are set to those. paint_frame
    // is not used because the channel count is read between the two paints.
    for (auto& t : second) {
        t.buffer.data = t.values.data();
        d.buffers_1d.push_back(t.buffer);
    }
    engine->paintData_1d(0);
    EXPECT_EQ(r().channels.size(), 3u) << "still there after the first buffer of the frame";
    engine->paintData_1d(1);
    ASSERT_EQ(r().channels.size(), 2u);
    for (const auto& c : r().channels)
        EXPECT_NE(c.bufferID, 7);
}

// Both buffers pass through one input buffer. Without the second wait, the second upload could
// overwrite samples that the first buffer's kernels are still reading.
TEST_F(CudaRender, TheNextUploadWaitsForTheInputToBeFree) {
    using namespace trace_scene;
    std::vector<trace_spec> traces{sine(10, 5, 10, 0, colour(255, 0, 0), 5), sine(10, 5, 10, 2, colour(0, 255, 0), 7)};
    rt.clear_calls();
    paint_frame(traces, view(10));
    const int upload = stream_of(r().stream_host_to_device);
    const int input_free = event_of(r().eventInputFree);
    // Per buffer: the upload stream waits for eventInputFree before its copy; the second
    // buffer's wait comes after the first buffer's records.
    std::vector<std::string> order;
    for (const auto& c : rt.calls()) {
        if (c.name == "cudaStreamWaitEvent" && c.stream == upload && c.event == input_free)
            order.push_back("wait");
        else if (c.name == "cudaMemcpyAsync H2D")
            order.push_back("upload");
        else if (c.name == "cudaEventRecord" && c.event == input_free)
            order.push_back("free");
    }
    const std::vector<std::string> expected{"wait", "upload", "free", "wait", "upload", "free"};
    EXPECT_EQ(order, expected);
}

// A kernel instance has to match the element type, or it would read the samples with the wrong
// width or sign: S8 needs signed char and U64 unsigned long long. The table checks the lookup by
// name, the paint of doubles that the engine follows it.
TEST_F(CudaRender, TheTemplatedKernelsAreChosenByTheSampleType) {
    struct dispatch_case {
        bufferDataType type;
        const char* line;
        const char* image;
    };
    const dispatch_case cases[] = {
        {bufferDataType::FLOAT, "dataToImage_line<float>", "dataTo2DImage<float>"},
        {bufferDataType::DOUBLE, "dataToImage_line<double>", "dataTo2DImage<double>"},
        {bufferDataType::U64, "dataToImage_line<unsigned long long>", "dataTo2DImage<unsigned long long>"},
        {bufferDataType::S8, "dataToImage_line<signed char>", "dataTo2DImage<signed char>"},
    };
    for (const dispatch_case& c : cases) {
        EXPECT_STREQ(cuda::kernel_name(cuda::sampled_kernel(cuda::sampled::dataToImage_line, int(c.type))), c.line);
        EXPECT_STREQ(cuda::kernel_name(cuda::sampled_kernel(cuda::sampled::dataTo2DImage, int(c.type))), c.image);
    }
    // And a paint of doubles launches the double instances.
    std::vector<double> samples{1, 2, 3, 2, 1};
    data_of(*engine).buffers_1d = {backend_test::trace(samples.data(), 5, bufferDataType::DOUBLE, 0)};
    rt.clear_calls();
    engine->paintData_1d(0);
    engine->paintSynchronize();
    EXPECT_EQ(launches_of("dataToImage_line<double>"), 1u);
}

// Five lines of nine samples give a picture 9 wide and 5 high. The 16-bit values get their colour
// from a table by value, so the valueTo2DImage kernel is launched and dataTo2DImage is not.
TEST_F(CudaRender, TheImagePassFillsTheTextureAsTheCpuFromTheSamplesInTheirType) {
    const std::vector<uint16_t> data = backend_test::orientation_samples();
    store_image(data, 5, 9);
    view_of(*engine).config_2d = backend_test::config_2d(0, 1400, colormapId::VIRIDIS, 0);
    engine->allocate_texture_2d();
    rt.clear_calls();
    engine->paintData_2d();
    engine->paintSynchronize();
    // 16-bit samples through the colour of every value.
    EXPECT_EQ(launches_of("valueTo2DImage<unsigned short>"), 1u);
    EXPECT_EQ(launches_of("dataTo2DImage<unsigned short>"), 0u);
    const auto* image = static_cast<const uint8_t*>(r().image2d.data());
    backend_test::expect_picture("image_orientation_0", std::vector<uint8_t>(image, image + 9 * 5 * 4), 9, 5);
}

// The same numbers are painted as 16-bit words and as floats, so the two ways to a colour are both
// tested in all four orientations.
TEST_F(CudaRender, AnImageStoredColumnByColumnFillsTheTextureAsTheCpuInEachOrientation) {
    // Lines reaching past lineStride, 16-bit samples through the value table and floats
    // through the colour map: the CPU back end's fill of the same buffer, and the golden
    // picture of the scene stored line by line.
    const std::vector<uint16_t> words = backend_test::orientation_samples_by_column();
    const std::vector<float> floats(words.begin(), words.end());
    for (const bufferDataType type : {bufferDataType::U16, bufferDataType::FLOAT}) {
        for (int orientation = 0; orientation < 4; ++orientation) {
            const std::string name = std::string(type == bufferDataType::U16 ? "U16" : "float") + " orientation " +
                                     std::to_string(orientation);
            store_image(words, 5, 9);
            // The cast gives the conditional a common type; pointers to uint16_t and to float have
            // none.
            const void* data = type == bufferDataType::U16 ? static_cast<const void*>(words.data()) : floats.data();
            const paintBuffer_2d b = backend_test::orientation_image_by_column(data, type);
            data_of(*engine).buffers_2d = {b};
            const DisplayConfig_2d c = backend_test::config_2d(0, 1400, colormapId::VIRIDIS, orientation);
            // Orientations 1 and 3 turn the picture on its side, so width and height change
            // places: 5 by 9 instead of 9 by 5.
            const int width = orientation % 2 ? 5 : 9, height = orientation % 2 ? 9 : 5;
            auto& view = view_of(*engine);
            view.config_2d = c;
            view.view_2d.image_width = view.view_2d.requested_width = width;
            view.view_2d.image_height = view.view_2d.requested_height = height;
            engine->allocate_texture_2d();
            rt.clear_calls();
            engine->paintData_2d();
            engine->paintSynchronize();
            EXPECT_EQ(
                launches_of(type == bufferDataType::U16 ? "valueTo2DImage<unsigned short>" : "dataTo2DImage<float>"),
                1u)
                << name;
            const auto* image = static_cast<const uint8_t*>(r().image2d.data());
            const std::vector<uint8_t> bytes(image, image + size_t(width) * height * 4);
            backend_test::expect_fill_by_column(bytes, b, c, width, height, words, floats, name);
        }
    }
}

// The flat grid has 256 threads a block, rounded up: 257 items need 2 blocks, and 4000 need 16, as
// 4000 / 256 is 15.6. The largest int32_t gives 2^31 / 2^8 = 8388608 blocks; adding 255 before the
// division would overflow 32 bits there.
TEST(CudaLaunchShapes, OneAndTwoDimensionalGrids) {
    struct flat_case {
        int32_t items;
        unsigned blocks;
    };
    for (const flat_case c : {flat_case{1, 1}, {255, 1}, {256, 1}, {257, 2}, {1000 * 4, 16}, {2147483647, 8388608}})
        EXPECT_EQ(cuda::blocks_for(c.items).x, c.blocks) << c.items;
    // Two-dimensional blocks are 16 by 16: 1000 / 16 is 62.5, hence 63 across, and 10 rows fit in
    // one.
    EXPECT_EQ(cuda::blocks_for(1000, 10).x, 63u);
    EXPECT_EQ(cuda::blocks_for(1000, 10).y, 1u);
    // A picture whose sides are no multiple of 16: every pixel is one thread's, once.
    for (const auto& [w, h] : {std::pair{17, 33}, {1000, 7}, {16, 16}}) {
        // For 17 by 33 the grid is 2 by 3 blocks, 32 by 48 threads, of which 561 fall inside the
        // picture.
        const cuda::launch_shape grid = cuda::blocks_for(w, h);
        std::vector<int> written(size_t(w) * h, 0);
        for (unsigned by = 0; by < grid.y; ++by)
            for (unsigned bx = 0; bx < grid.x; ++bx)
                for (unsigned ty = 0; ty < cuda::threads_square.y; ++ty)
                    for (unsigned tx = 0; tx < cuda::threads_square.x; ++tx) {
                        // The factor 16 has to agree with threads_square, or the blocks would
                        // leave gaps or overlap.
                        const unsigned x = bx * 16 + tx, y = by * 16 + ty;
                        if (x < unsigned(w) && y < unsigned(h))
                            ++written[x + y * size_t(w)];
                    }
        EXPECT_EQ(std::count(written.begin(), written.end(), 1), w * h) << w << " x " << h;
    }
}

// Halves go away from zero on both sides, so an offset and its mirror image land equally far from
// the origin. A value beyond the int32_t range, such as 3e10, is held at INT32_MAX, as a plain
// cast would be undefined.
TEST(CudaLaunchShapes, TraceOffsetsRoundHalvesAwayFromZero) {
    // Offsets from the display ranges: 2.5 → 3, −2.5 → −3, 0.5 → 1, −0.5 → −1.
    for (const auto& [v, r] : {std::pair{2.5, 3}, {-2.5, -3}, {0.5, 1}, {-0.5, -1}, {1.49, 1}, {3e10, INT32_MAX}})
        EXPECT_EQ(trace_placement_nearest(v), r) << v;
    // No samples are needed: the offsets come from the strides, sizes and ranges alone.
    paintBuffer_1d b = backend_test::trace(nullptr, 10, bufferDataType::FLOAT, 0);
    b.horizontalOffset_displayUnits = -0.25; // (−0.25 − 0) / 10 + 0.5 of 10 pixels: 4.75 → 5
    b.sampleStride = 2;
    DisplayConfig_1d c = backend_test::config_1d(10, 8);
    c.horizontalCenter_displayUnits = 0;
    const trace_offsets o = trace_offsets_of(b, c, 10, 8);
    EXPECT_EQ(o.offset_x, 5);
    // With no vertical offset the zero line lies at half the height, 0.5 × 8 = 4.
    EXPECT_EQ(o.offset_y, 4);
    EXPECT_FLOAT_EQ(o.increment_x, 0.5f) << "10 pixels over 10 units of 1 sample, stride 2";
    EXPECT_FLOAT_EQ(o.increment_y, 1.0f);
}

// The exception has to name the kernel, and the paint must leave no entry behind even though it
// fails between the upload and the completion callback.
TEST_F(CudaRender, ARefusedLaunchIsReportedWithTheKernelsNameAndTheSamplesAreFreed) {
    std::vector<float> samples{1, 2, 3, 4};
    data_of(*engine).buffers_1d = {backend_test::trace(samples.data(), 4, bufferDataType::FLOAT, 0)};
    // The first launch fails: dataToImage_line<float> (the accumulator is new, so already clear,
    // and the frame and the fade are the pixel pass's).
    rt.fail("cudaLaunchKernel", cuda::error_invalid_value, 1, 0);
    std::string text;
    try {
        engine->paintData_1d(0);
    } catch (const std::exception& e) {
        text = e.what();
    }
    EXPECT_EQ(text.rfind("Error: cudaLaunchKernel(dataToImage_line<float>) failed with ", 0), 0u) << text;
    EXPECT_TRUE(engine->queued_paints().empty());
    EXPECT_TRUE(engine->is_data_consumed(samples.data()));
}

// A launch only queues a kernel, so a fault in it turns up later. The engine asks for the last
// error and must name the pass, release the samples and empty the queue, for an autoscale's gather
// as well as for a paint.
TEST_F(CudaRender, AKernelThatFailsWhileItRunsIsReportedWithItsPassAndTheRuntimesText) {
    // The launches succeed; the runtime's last error tells that a kernel of the pass failed.
    std::vector<float> trace_samples{1, 2, 3, 4};
    // At stride 2 the samples are 4, -6, 10 and 2; the values of 1000 and -1000 lie in the gaps.
    std::vector<int16_t> strided{4, 1000, -6, -1000, 10, 1000, 2};
    const std::vector<uint16_t> image_samples = backend_test::orientation_samples();
    struct fault_case {
        const char* name;
        std::function<void()> run;
        const void* samples;
        const char* pass;
    };
    const std::vector<fault_case> cases{
        {"a trace",
         [&] {
             data_of(*engine).buffers_1d = {backend_test::trace(trace_samples.data(), 4, bufferDataType::FLOAT, 0)};
             engine->paintData_1d(0);
         },
         trace_samples.data(), "renderDataCUDA"},
        {"an image",
         [&] {
             store_image(image_samples, 5, 9);
             view_of(*engine).config_2d = backend_test::config_2d(0, 1400, colormapId::VIRIDIS, 0);
             engine->allocate_texture_2d();
             engine->paintData_2d();
         },
         image_samples.data(), "renderDataCUDA"},
        {"the gather of a strided trace's autoscale",
         [&] {
             paintBuffer_1d b = backend_test::trace(strided.data(), 4, bufferDataType::S16, 0);
             b.sampleStride = 2;
             data_of(*engine).buffers_1d = {b};
             engine->autoscale_1d(0);
         },
         strided.data(), "gather_strided_1d"},
    };
    for (const fault_case& c : cases) {
        rt.fail("cudaGetLastError", cuda::error_launch_failure);
        std::string text;
        try {
            c.run();
            // Inside the try block, so an error that surfaces only on synchronising is caught as
            // well.
            engine->paintSynchronize();
        } catch (const std::exception& e) {
            text = e.what();
        }
        EXPECT_EQ(text,
                  fmt::format("Error: {} failed with cudaErrorLaunchFailure(719): unspecified launch failure", c.pass))
            << c.name;
        EXPECT_TRUE(engine->queued_paints().empty()) << c.name;
        EXPECT_TRUE(engine->is_data_consumed(c.samples)) << c.name;
        rt.clear_failures();
    }
}

TEST_F(CudaRender, TheRuntimesLastErrorIsAskedAfterEachBuffersPasses) {
    auto traces = three_traces();
    rt.clear_calls();
    paint_frame(traces, trace_scene::view(22));
    // Each check follows one buffer's launches; no launch follows the last check.
    std::vector<size_t> launches_before_check;
    size_t launches = 0;
    // The counter starts again at each check, so an entry of 0 would mean a check with no launch
    // since the one before, and a remainder after the loop would mean launches that were not
    // checked.
    for (const auto& c : rt.calls()) {
        if (c.name == "cudaLaunchKernel")
            ++launches;
        if (c.name == "cudaGetLastError") {
            launches_before_check.push_back(launches);
            launches = 0;
        }
    }
    ASSERT_EQ(launches_before_check.size(), traces.size());
    for (const size_t n : launches_before_check)
        EXPECT_GT(n, 0u);
    EXPECT_EQ(launches, 0u) << "the frame's last kernels are checked too";
}
