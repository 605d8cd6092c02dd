// The OpenCL back end's paint path on the device: the life of a frame and of its channels,
// the order of uploads, paints, completions and read-backs, refusals, colour tables and
// texture sizes, and the faults its paint path must not have.
#include "opencl_scene_support.h"

#include "display/colour_maps.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace cl_scene;

namespace {

// One engine for these tests, drawing through a renderer that records its texture requests.
struct paint_engine {
    // The renderer is handed over to the engine, so this shared log is how the tests still reach
    // the texture requests it records.
    std::shared_ptr<backend_test::recording_renderer::log> calls =
        std::make_shared<backend_test::recording_renderer::log>();
    displayEngine_cl* engine = nullptr;
};

// Returns the same engine on every call. Whatever one test leaves in it meets the next one, which
// is why SetUp has to bring it back to a known state.
paint_engine& own_engine() {
    // Kept for the process (reachable): its programs are built once.
    static paint_engine* made = [] {
        // The device is chosen before the engine is constructed, since the engine is built on it.
        opencl_test::use_cpu_device();
        auto* e = new paint_engine;
        e->engine = new displayEngine_cl(std::make_unique<backend_test::recording_renderer>(e->calls), 64, 48, 0);
        return e;
    }();
    return *made;
}

// Drives the shared engine directly through its data and view slots and reads the results back
// from the device. Each test starts from an empty 1-D frame of W × H; what a test changes beyond
// that, such as the 2-D buffer list, it has to put back itself.
class OpenclPaint : public backend_test::logged_test {
  protected:
    displayEngine_cl& engine = *own_engine().engine;
    opencl_config& cl = engine.config();

    void SetUp() override {
        logged_test::SetUp();
        // No buffers, no channels, a 48 × 32 image.
        auto& view = view_of(engine);
        data_of(engine).buffers_1d.clear();
        data_of(engine).buffer_colormaps.clear();
        view.view_1d.image_width = W;
        view.view_1d.image_height = H;
        // Marks the texture as out of date so that the paint below takes up the image size just
        // set, whatever size the previous test left.
        view.texture_1d_stale = true;
        view.config_1d = backend_test::config_1d(10, 10);
        // Painting an empty buffer list drops every channel, so no afterglow of an earlier test is
        // left.
        engine.paintData_1d(0);
        engine.paintSynchronize();
        // Cleared last, because the paint above may itself request a texture. A test then finds
        // only its own requests in the log.
        own_engine().calls->lines.clear();
    }

    // Paints one frame of the traces through the slot, as the engine core does.
    void frame(std::vector<trace_spec>& traces, const DisplayConfig_1d& config) {
        // The whole list is in place before the first paint, because the engine ends the frame at
        // the list's last buffer. The buffers point into the caller's traces, which must stay
        // alive and unchanged until the paints have completed.
        data_of(engine).buffers_1d.clear();
        for (trace_spec& t : traces) {
            // The pointer is taken only now, since copying a trace into its vector gives its
            // values a new address.
            t.buffer.data = t.values.data();
            data_of(engine).buffers_1d.push_back(t.buffer);
        }
        view_of(engine).config_1d = config;
        for (size_t i = 0; i < traces.size(); ++i)
            engine.paintData_1d(uint8_t(i));
    }
    // Waits for the queued work and then copies the device image. The length is that of the
    // fixture's W × H image, so a test that resizes the image has to download it itself.
    std::vector<uint8_t> picture() {
        engine.paintSynchronize();
        return opencl_test::download<uint8_t>(cl, cl.image1d, size_t(W) * H * 4);
    }
    // The ids come in the order the engine stores its channels, and the tests compare that order
    // too.
    std::vector<uint8_t> channel_ids() const {
        std::vector<uint8_t> ids;
        for (const auto& c : cl.channels)
            ids.push_back(c.bufferID);
        return ids;
    }
    // The buffer's size is in bytes, hence the division by 4 for floats. An id without a channel
    // gives an empty vector, so callers that index the result check its size first.
    std::vector<float> channel_of(uint8_t id) {
        engine.paintSynchronize();
        for (auto& c : cl.channels)
            if (c.bufferID == id)
                return opencl_test::download<float>(cl, c.buffer, c.buffer.size() / 4);
        return {};
    }
    // Holds the processing queue back: a kernel ahead of what follows waits for the returned
    // event, which the test sets complete (and releases) to let the queue go on.
    ocl::event_handle hold_processing() {
        ocl::int_t status = 0;
        ocl::event_handle gate = ocl::api().clCreateUserEvent(cl.context.get(), &status);
        EXPECT_EQ(status, ocl::success);
        ocl::opencl_buffer scratch;
        // The scratch values serve only to give the kernel something to multiply; nobody reads the
        // result.
        opencl_test::upload(cl, scratch, std::vector<float>(4, 1.0f));
        const ocl::kernel_handle k = cl.kernel(cl_kernel::scalarMultiply_float);
        const int32_t size = 4;
        const float factor = 1.0f;
        ocl::set_kernel_arg(k, 0, sizeof(ocl::mem_handle), scratch.handle());
        ocl::set_kernel_arg(k, 1, sizeof(size), &size);
        ocl::set_kernel_arg(k, 2, sizeof(factor), &factor);
        const size_t global = 4;
        // The wait list of one event is what blocks. Each gate must be released before the test
        // waits for the queues, or that wait would never end.
        EXPECT_EQ(ocl::api().clEnqueueNDRangeKernel(cl.clQueue_processing.get_cl_command_queue(), k, 1, nullptr,
                                                    &global, nullptr, 1, &gate, nullptr),
                  ocl::success);
        return gate;
    }
    // Completing the event lets the held kernel run; the second call then gives up the test's own
    // reference. A user event's status can be set only once, so a gate is released once.
    static void release(ocl::event_handle gate) {
        EXPECT_EQ(ocl::api().clSetUserEventStatus(gate, ocl::complete), ocl::success);
        ocl::api().clReleaseEvent(gate);
    }
    // Paints the one buffer over `values` samples at `samples` and expects the picture of the
    // kernels' rules, and the samples consumed.
    void expect_rules_picture(const float* samples, size_t values, const paintBuffer_1d& b,
                              const DisplayConfig_1d& config) {
        data_of(engine).buffers_1d.assign(1, b);
        view_of(engine).config_1d = config;
        engine.paintData_1d(0);
        const auto bytes = picture();
        // The expected picture starts from a painter without channels, so any intensity the engine
        // still kept from an earlier paint of this buffer would show as a difference.
        cl_rules::painter expected(W, H);
        expected.paint(std::vector<float>(samples, samples + values), config, b, true, true, nullptr);
        EXPECT_EQ(bytes, expected.bytes) << "plot style " << b.plotStyle;
        EXPECT_TRUE(engine.is_data_consumed(samples));
        data_of(engine).buffers_1d.clear();
    }
    // Builds the full text of an engine error, with the engine's own id in front, so the tests can
    // compare whole messages instead of fragments.
    std::string error_text(const char* operation, const char* what) const {
        return "ID" + std::to_string(engine.get_id()) + ". Error in " + operation + " : " + what;
    }
};

// A trace of 22 equal samples, drawn as a horizontal line. The row counts from the middle of the
// image: with H = 32, a value of 4 lands on row 16 + 4 = 20.
trace_spec flat(uint8_t id, float row, int32_t style = plot_style::lines) {
    trace_spec t = sine(22, 0, 22, 0, {1, 1, 1}, id, style);
    t.values.assign(22, row);
    return t;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Frames and channels.

TEST_F(OpenclPaint, AChannelNotPaintedInAFrameIsDroppedAtItsEndAndItsAfterglowDoesNotComeBack) {
    const DisplayConfig_1d kept = view(22, 1.0f);
    std::vector<trace_spec> three{flat(5, 2), flat(7, 4), flat(9, 6)};
    frame(three, kept);
    EXPECT_EQ(channel_ids(), (std::vector<uint8_t>{5, 7, 9}));
    const std::vector<float> seven_before = channel_of(7);

    std::vector<trace_spec> two{flat(5, 2), flat(9, 6)};
    // The two buffers are listed and painted by hand, not through frame(), so that the channels
    // can be looked at between the first paint and the last.
    data_of(engine).buffers_1d.clear();
    for (trace_spec& t : two) {
        t.buffer.data = t.values.data();
        data_of(engine).buffers_1d.push_back(t.buffer);
    }
    engine.paintData_1d(0);
    EXPECT_EQ(channel_ids(), (std::vector<uint8_t>{5, 7, 9})) << "dropped only at the end of the frame";
    engine.paintData_1d(1);
    EXPECT_EQ(channel_ids(), (std::vector<uint8_t>{5, 9}));

    // Painted again on another row, with everything kept: only the new row shows.
    std::vector<trace_spec> again{flat(5, 2), flat(7, -4), flat(9, 6)};
    frame(again, kept);
    const std::vector<float> seven_after = channel_of(7);
    ASSERT_EQ(seven_after.size(), seven_before.size());
    for (int x = 0; x < W; ++x) {
        // With a persistence of 1 nothing fades, so row 20 would still be lit here if channel 7
        // had outlived the frame that left it out.
        EXPECT_EQ(seven_after[size_t(x + (16 + 4) * W)], 0.0f) << "column " << x << " of the old row";
        // Comparing with the old row, not with a fixed value, lets the line itself decide which
        // columns are lit.
        EXPECT_EQ(seven_after[size_t(x + (16 - 4) * W)], seven_before[size_t(x + (16 + 4) * W)]);
    }
}

TEST_F(OpenclPaint, AResizeRecreatesTheAccumulatorTheFrameAndEachChannelAtZero) {
    std::vector<trace_spec> traces{flat(3, 5)};
    frame(traces, view(22, 1.0f));
    EXPECT_FALSE(picture().empty());
    view_of(engine).view_1d.image_width = 40;
    view_of(engine).view_1d.image_height = 30;
    // The new size needs this flag as well, just as in SetUp; the next paint then rebuilds the
    // image.
    view_of(engine).texture_1d_stale = true;
    std::vector<trace_spec> moved{flat(3, -5)};
    frame(moved, view(22, 1.0f));
    engine.paintSynchronize();
    // The accumulator holds 4 bytes per pixel and the float frame 16, four floats, so 40 × 30
    // pixels need 4800 and 19200 bytes.
    EXPECT_EQ(cl.accumulator.size(), size_t(40 * 30 * 4));
    EXPECT_EQ(cl.bufferImage.size(), size_t(40 * 30 * 16));
    const std::vector<float> channel = channel_of(3);
    ASSERT_EQ(channel.size(), size_t(40 * 30));
    // Only the new row is lit: nothing of the old image carried over.
    cl_rules::painter fresh(40, 30);
    fresh.paint(moved[0].values, view(22, 1.0f), moved[0].buffer, true, true, nullptr);
    EXPECT_EQ(channel, fresh.channels.front().intensity);
    // picture() would read 48 × 32 × 4 = 6144 bytes, more than the 4800 this smaller image has.
    const auto bytes = opencl_test::download<uint8_t>(cl, cl.image1d, size_t(40) * 30 * 4);
    EXPECT_EQ(bytes, fresh.bytes);
    const auto calls = own_engine().calls->all();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "texture_1d 40x30"), calls.end());
}

TEST_F(OpenclPaint, AnEmptyBufferListPaintsAClearedFrameAndDropsEveryChannel) {
    std::vector<trace_spec> traces{flat(1, 3), flat(2, -3)};
    frame(traces, view(22));
    const auto painted = picture();
    // Something must be lit first, or the all-zero picture after the empty paint would prove
    // nothing.
    EXPECT_TRUE(std::any_of(painted.begin(), painted.end(), [](uint8_t b) { return b != 0; }));
    data_of(engine).buffers_1d.clear();
    // Index 0 is accepted although the list has no entry 0: an empty list stands for a whole frame
    // with nothing in it.
    engine.paintData_1d(0);
    EXPECT_TRUE(cl.channels.empty());
    EXPECT_TRUE(engine.queued_paints().empty()) << "the empty paint enters nothing";
    const auto cleared = picture();
    EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](uint8_t b) { return b == 0; }));
}

// ---------------------------------------------------------------------------------------
// Order.

TEST_F(OpenclPaint, ABufferIsConsumedOnlyOnceItsPaintHasCompleted) {
    // The gate goes in before the paint, so that the paint's commands queue up behind it.
    const ocl::event_handle gate = hold_processing();
    std::vector<trace_spec> traces{flat(4, 1)};
    frame(traces, view(22));
    // The pause gives a premature completion time to show up; checking at once could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(engine.is_data_consumed(traces[0].values.data())) << "still waiting for its upload";
    release(gate);
    engine.paintSynchronize();
    // The mark may come slightly after the queues have finished, so this polls for about a second
    // before the test counts it as missing.
    for (int i = 0; i < 1000 && !engine.is_data_consumed(traces[0].values.data()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(engine.is_data_consumed(traces[0].values.data()));
}

TEST_F(OpenclPaint, TheHostImageIsThePaintedPictureAfterPaintAndTwoUpdatesAndPaintSynchronizeWaitsForTheReadBack) {
    // The paint is held back on the device, so the read-back the first update queues cannot
    // have run when that update composes, nor when it returns.
    const size_t bytes = size_t(W) * H * 4;
    const ocl::event_handle gate = hold_processing();
    std::vector<trace_spec> traces{flat(2, 6)};
    frame(traces, view(22));
    engine.update_1d();
    const uint8_t* shown = host_image_of(engine);
    ASSERT_NE(shown, nullptr);
    // The earlier image is the empty frame painted by SetUp, so all its bytes are 0.
    EXPECT_TRUE(std::all_of(shown, shown + bytes, [](uint8_t b) { return b == 0; }))
        << "the first update shows the earlier image";
    release(gate);
    // The second update waits for that read-back before it composes.
    engine.update_1d();
    // The pointer is fetched again because an update may show a different host image than the one
    // before.
    shown = host_image_of(engine);
    const auto painted = picture();
    EXPECT_TRUE(std::any_of(painted.begin(), painted.end(), [](uint8_t b) { return b != 0; }));
    EXPECT_EQ(std::vector<uint8_t>(shown, shown + bytes), painted) << "one update late";

    // A new paint, an update's read-back, and paintSynchronize: the host copy is complete.
    std::vector<trace_spec> next{flat(2, -6)};
    frame(next, view(22));
    engine.update_1d();
    engine.paintSynchronize();
    // Reads the read-back's target directly. The image on show may still be the earlier one, while
    // this copy must be complete once paintSynchronize returns.
    const auto* host = static_cast<const uint8_t*>(cl.hostImage1d.host_pointer());
    EXPECT_EQ(std::vector<uint8_t>(host, host + bytes), picture());
}

TEST_F(OpenclPaint, InMemoryTheHostShares2DImagesAreShownOneUpdateLateWithoutACopyAndStayUntilANewPaint) {
    ASSERT_TRUE(cl.unifiedMemory) << "the runtime's CPU device works in the host's memory";
    const colormap_data maps;
    std::vector<uint16_t> first{0, 150, 300, 450, 600, 750}, second{900, 750, 600, 450, 300, 150};
    DisplayConfig_2d c = backend_test::config_2d(0, 1000, colormapId::MAGMA);
    // Keeps the fill independent of any grid refresh, so the picture depends only on the data, the
    // range and the colour map.
    c.gridRefreshMode = refresh_mode::never;
    auto paint = [&](std::vector<uint16_t>& data) {
        data_of(engine).buffers_2d.assign(1, backend_test::image(data.data(), 2, 3, bufferDataType::U16));
        view_of(engine).config_2d = c;
        engine.paintData_2d();
    };
    auto expected = [&](const std::vector<uint16_t>& data) {
        return backend_test::expected_fill(std::vector<float>(data.begin(), data.end()),
                                           backend_test::image(data.data(), 2, 3, bufferDataType::U16), c,
                                           maps.get_colormap(colormapId::MAGMA), 3, 2);
    };
    // 24 bytes are 3 × 2 pixels of four. With no image to show, the empty vector makes the
    // comparison fail instead of reading through a null pointer.
    auto shown = [&] {
        const uint8_t* image = host_image_of(engine);
        return image ? std::vector<uint8_t>(image, image + 24) : std::vector<uint8_t>{};
    };
    // A new image: black until an update after a paint.
    view_of(engine).view_2d.image_width = view_of(engine).view_2d.image_height = 0;
    paint(first);
    engine.paintSynchronize();
    // The device works in host memory here, so the image can be shown where it lies and no
    // separate copy is set up.
    EXPECT_EQ(cl.hostImage2d.host_pointer(), nullptr) << "no host copy to read back into";
    // The next paint is held back on the device: the update that follows shows the earlier
    // image, and the one after it waits for the paint.
    const ocl::event_handle gate = hold_processing();
    // No update came between the two paints, so the first picture is never shown: the test goes
    // from black straight to the second.
    paint(second);
    engine.update_2d();
    EXPECT_EQ(shown(), std::vector<uint8_t>(24, 0)) << "the new image starts black";
    release(gate);
    engine.update_2d();
    EXPECT_EQ(shown(), expected(second)) << "one update late";
    engine.update_2d();
    EXPECT_EQ(shown(), expected(second)) << "no paint since: the same image";
    // A new paint goes into the other image while this one is shown.
    paint(first);
    // The paint has already finished, yet the next update still shows the old picture. The delay
    // is one update by rule and does not depend on how fast the device is.
    engine.paintSynchronize();
    engine.update_2d();
    EXPECT_EQ(shown(), expected(second));
    engine.update_2d();
    EXPECT_EQ(shown(), expected(first));
    // SetUp empties only the 1-D list. A 2-D entry left here would point into vectors that end
    // with this test.
    data_of(engine).buffers_2d.clear();
}

// ---------------------------------------------------------------------------------------
// Refusals.

TEST_F(OpenclPaint, RefusesBuffersItCannotReadAndSizesBelowOne) {
    // Sixteen values suffice for both shapes, 16 samples of a trace or 4 × 4 of an image, so only
    // the type or the location can be the reason for a refusal.
    std::vector<float> samples(16, 1.0f);
    struct refusal {
        const char* what;
        int dimensions;
        bufferDataType type;
        int32_t location;
        const char* operation;
    };
    const refusal cases[] = {
        {"1-D of type 10", 1, bufferDataType(10), data_location::host, "paintData_1d"},
        {"1-D in device memory", 1, bufferDataType::FLOAT, 1, "paintData_1d"},
        {"2-D of type 10", 2, bufferDataType(10), data_location::host, "paintData_2d"},
        {"2-D in device memory", 2, bufferDataType::FLOAT, 1, "paintData_2d"},
    };
    for (const refusal& c : cases) {
        std::string error;
        if (c.dimensions == 1) {
            paintBuffer_1d b = backend_test::trace(samples.data(), 16, c.type, 1);
            b.dataLocation = c.location;
            data_of(engine).buffers_1d.assign(1, b);
            error = opencl_test::error_of([&] { engine.paintData_1d(0); });
        } else {
            paintBuffer_2d b = backend_test::image(samples.data(), 4, 4, c.type);
            b.dataLocation = c.location;
            data_of(engine).buffers_2d.assign(1, b);
            view_of(engine).config_2d = backend_test::config_2d(0, 1, colormapId::GRAY);
            error = opencl_test::error_of([&] { engine.paintData_2d(); });
        }
        // A wrong location is reported with the same text as a wrong type, so one expected message
        // covers all four cases.
        EXPECT_EQ(error, error_text(c.operation, "invalid buffer data type.")) << c.what;
        EXPECT_TRUE(engine.queued_paints().empty()) << c.what << ": nothing enqueued";
    }
    data_of(engine).buffers_2d.clear();
    data_of(engine).buffers_1d.clear();

    EXPECT_EQ(opencl_test::error_of([&] { engine.set_marker_size(0); }),
              error_text("set_marker_size", "invalid marker size."));
    EXPECT_EQ(opencl_test::error_of([&] { engine.set_line_width(0); }),
              error_text("set_line_width", "invalid line width."));
    EXPECT_EQ(opencl_test::error_of([&] { engine.set_line_width(1); }), "");
    // The refused size of 0 must not have been stored before the error was raised.
    EXPECT_EQ(cl.markerSize, 1);
}

TEST_F(OpenclPaint, AnImageWhoseLinesReachPastTheirStrideIsPainted) {
    // Stored column by column: line l, sample s at s × 4 + l; the upload reaches the last
    // sample, (4 − 1) × 1 + (6 − 1) × 4.
    std::vector<float> samples(24, 1.0f);
    paintBuffer_2d b = backend_test::image(samples.data(), 4, 6, bufferDataType::FLOAT);
    b.lineStride = 1;
    // One line now spans (6 − 1) × 4 = 20 elements while the next line starts just 1 further on.
    // The last sample is element 3 + 20 = 23, which the 24 values still hold.
    b.sampleStride = 4;
    data_of(engine).buffers_2d.assign(1, b);
    view_of(engine).config_2d = backend_test::config_2d(0, 1, colormapId::GRAY);
    EXPECT_EQ(opencl_test::error_of([&] { engine.paintData_2d(); }), "");
    EXPECT_FALSE(engine.queued_paints().empty());
    engine.paintSynchronize();
    data_of(engine).buffers_2d.clear();
}

// ---------------------------------------------------------------------------------------
// Colour tables and textures.

TEST_F(OpenclPaint, ViridisIsUploadedOnceAndReusedAndA2DImageTurnedAQuarterSwapsTheTextureSides) {
    // The table may be left from an earlier test on the shared engine; erasing it makes the first
    // frame upload it anew.
    cl.colormaps.erase(int32_t(colormapId::VIRIDIS));
    std::vector<trace_spec> traces{flat(6, 2)};
    data_of(engine).buffer_colormaps[6] = int32_t(colormapId::VIRIDIS);
    frame(traces, view(22));
    ASSERT_EQ(cl.colormaps.count(int32_t(colormapId::VIRIDIS)), 1u);
    // The handle identifies the device buffer, so finding the same one after a second frame shows
    // that no new table took its place.
    const ocl::mem_handle table = cl.colormaps.at(int32_t(colormapId::VIRIDIS)).get();
    frame(traces, view(22));
    EXPECT_EQ(cl.colormaps.at(int32_t(colormapId::VIRIDIS)).get(), table) << "the table is reused";
    const colormap_data maps;
    // 768 doubles are 256 entries of three channels.
    EXPECT_EQ(opencl_test::download<double>(cl, cl.colormaps.at(int32_t(colormapId::VIRIDIS)), 768),
              std::vector<double>(maps.get_colormap(colormapId::VIRIDIS), maps.get_colormap(colormapId::VIRIDIS) + 768));
    // Through its table: the trace shows Viridis's last entry, not its own white.
    const auto bytes = picture();
    const double* viridis = maps.get_colormap(colormapId::VIRIDIS);
    // Row 18 is 16 + 2, the trace's row. Its intensity of 1 selects entry int(255 × 1) = 255, so
    // red is element 765 of the table; without the map, white would give 255.
    EXPECT_EQ(bytes[size_t(10 + 18 * W) * 4 + 0], cl_rules::to_byte(float(viridis[3 * 255 + 0])));
    data_of(engine).buffer_colormaps.clear();

    std::vector<uint16_t> data(5 * 9, 100);
    for (const int32_t orientation : {1, 3}) {
        own_engine().calls->lines.clear();
        data_of(engine).buffers_2d.assign(1, backend_test::image(data.data(), 5, 9, bufferDataType::U16));
        view_of(engine).config_2d = backend_test::config_2d(0, 1000, colormapId::MAGMA, orientation);
        view_of(engine).config_2d.gridRefreshMode = refresh_mode::never;
        // Both orientations give a 5 × 9 texture. Resetting the size makes the second one request
        // its texture again; otherwise the log would stay empty.
        view_of(engine).view_2d.image_width = view_of(engine).view_2d.image_height = 0;
        engine.paintData_2d();
        engine.paintSynchronize();
        EXPECT_EQ(own_engine().calls->all(), std::vector<std::string>{"texture_2d 5x9"}) << orientation;
    }
    data_of(engine).buffers_2d.clear();
}

// ---------------------------------------------------------------------------------------
// Faults the paint path must not have.

TEST_F(OpenclPaint, AnUploadReadsNoSampleBeyondTheLastOneDrawn) {
    // The samples end where an inaccessible page begins: sample k at 3k, eight of them, so
    // the last one drawn is element 21 and the record's 8 × 3 = 24 elements would reach two
    // past it.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* block = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    // Any access to the second page now ends the process, so even a single element read too far
    // cannot go unnoticed.
    ASSERT_EQ(mprotect(static_cast<char*>(block) + page, page, PROT_NONE), 0);
    // 22 floats before the boundary put element 21 = 7 × 3, the last sample drawn, right at the
    // end of the readable page.
    float* samples = reinterpret_cast<float*>(static_cast<char*>(block) + page) - 22;
    // Drawn elements hold 0 to 7 and the skipped ones −99, so a wrong stride would change the
    // picture.
    for (int i = 0; i < 22; ++i)
        samples[i] = float(i % 3 == 0 ? i / 3 : -99);
    paintBuffer_1d b = backend_test::trace(samples, 8, bufferDataType::FLOAT, 1);
    b.sampleStride = 3;
    expect_rules_picture(samples, 22, b, view(8));
    // The pages are given back only now: expect_rules_picture has waited for the device, which may
    // read the samples where they lie.
    munmap(block, 2 * page);
}

TEST_F(OpenclPaint, SamplesInMemoryTheCallerMayOnlyReadArePaintedAndLeftAsTheyWere) {
    // A page of samples made read-only, as a record mapped from a file would be: a trace
    // (lines, by columns, and markers) and an image read from it where it is.
    ASSERT_TRUE(cl.unifiedMemory);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* block = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    auto* samples = static_cast<float*>(block);
    for (int i = 0; i < 22; ++i)
        samples[i] = float(i % 7) - 3.0f;
    // The page is locked after it has been filled. From here on a write to the samples ends the
    // process, which is how the test would notice one.
    ASSERT_EQ(mprotect(block, page, PROT_READ), 0);
    for (const int32_t style : {plot_style::lines, plot_style::markers}) {
        paintBuffer_1d b = backend_test::trace(samples, 22, bufferDataType::FLOAT, 1);
        b.plotStyle = style;
        expect_rules_picture(samples, 22, b, view(22));
    }
    data_of(engine).buffers_2d.assign(1, backend_test::image(samples, 2, 11, bufferDataType::FLOAT));
    view_of(engine).config_2d = backend_test::config_2d(-3, 3, colormapId::MAGMA);
    view_of(engine).config_2d.gridRefreshMode = refresh_mode::never;
    engine.paintData_2d();
    // The image is read from the page itself, so the device must be done before the page is
    // unmapped below.
    engine.paintSynchronize();
    const colormap_data maps;
    EXPECT_EQ(opencl_test::download<uint8_t>(cl, cl.image2d, 22 * 4),
              backend_test::expected_fill(std::vector<float>(samples, samples + 22), data_of(engine).buffers_2d.front(),
                                          view_of(engine).config_2d, maps.get_colormap(colormapId::MAGMA), 11, 2));
    data_of(engine).buffers_2d.clear();
    munmap(block, page);
}

TEST_F(OpenclPaint, AFailureAfterTheUploadWaitsForTheQueuesAndFreesTheSamplesBeforeItLeaves) {
    // Without its channel-update kernel (a trace of lines updates its channel in the pixel
    // pass by rows) the paint fails after its upload was enqueued.
    opencl_config& config = cl;
    // With the handle gone, the paint breaks off when it sets this kernel's first argument, by
    // which time the samples are already on their way to the device.
    config.kernels[size_t(cl_kernel::traceRowsIntoFrame)].release();
    std::vector<trace_spec> traces{flat(2, 3)};
    const std::string error = opencl_test::error_of([&] { frame(traces, view(22)); });
    // The kernel is created again before anything is checked, so the shared engine is whole for
    // the rest of this test and for the next ones.
    config.kernels[size_t(cl_kernel::traceRowsIntoFrame)].create(config.programMain,
                                                                 cl_kernel_name(cl_kernel::traceRowsIntoFrame));
    // rfind with position 0 tests for a prefix. The error code that follows is left open.
    EXPECT_EQ(error.rfind("Error: clSetKernelArg(kernel, arg_index, arg_size, arg_value) failed with ", 0), 0u)
        << error;
    // No polling here, unlike after a normal paint: the failing call has waited for the queues
    // itself, so the samples must be free as soon as the error arrives.
    EXPECT_TRUE(engine.is_data_consumed(traces[0].values.data())) << "the caller may reuse its samples at once";
    EXPECT_TRUE(engine.queued_paints().empty());
    // And the engine paints on.
    frame(traces, view(22));
    engine.paintSynchronize();
    EXPECT_TRUE(engine.is_data_consumed(traces[0].values.data()));
}

TEST_F(OpenclPaint, AColourTableNeverLoadedIsOnTheDeviceBeforeTheImageIsFilled) {
    // Erased so that this paint has to load the table itself, even when another test used it
    // before.
    cl.colormaps.erase(int32_t(colormapId::PLASMA));
    std::vector<float> data{0, 1, 2, 3, 4, 5};
    const paintBuffer_2d b = backend_test::image(data.data(), 2, 3, bufferDataType::FLOAT);
    data_of(engine).buffers_2d.assign(1, b);
    view_of(engine).config_2d = backend_test::config_2d(0, 5, colormapId::PLASMA);
    view_of(engine).config_2d.gridRefreshMode = refresh_mode::never;
    engine.paintData_2d();
    engine.paintSynchronize();
    const colormap_data maps;
    // Six pixels of four bytes, 3 wide and 2 high. A fill that ran ahead of its table's upload
    // would not give these colours.
    EXPECT_EQ(opencl_test::download<uint8_t>(cl, cl.image2d, 6 * 4),
              backend_test::expected_fill(data, b, view_of(engine).config_2d, maps.get_colormap(colormapId::PLASMA), 3,
                                          2));
    data_of(engine).buffers_2d.clear();
}
