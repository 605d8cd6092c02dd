// The CUDA back end's paint protocol on the fake runtime: producer events, uploads and
// borrowed device memory, refusals, completion callbacks, the empty display, the copies back,
// colour tables and the marker and line settings.
#include "cuda_test_support.h"

#include "display/colour_maps.h"

#include <gmock/gmock.h>

#include <cstring>
#include <thread>

namespace cuda_paint_test_file {

using namespace cuda_test;

// Gives a test an engine on device 0 and a separate stream for a producer's events. A test drives
// the engine and then reads the calls the fake runtime logged; clear_calls just before the step
// under test keeps earlier calls out of the counts.
class CudaPaint : public CudaTest {
  protected:
    void SetUp() override {
        CudaTest::SetUp();
        make_engine(0);
        producer = nullptr;
        ASSERT_EQ(rt.stream_create(&producer), cuda::success);
    }
    cuda_resources& r() { return engine->resources(); }
    cuda::stream_t producer = nullptr;
};

// Two producer events are queued and one paint is made, with the callbacks held so that the state
// between the paint and its completion can be read. The paint takes the older event, which moves
// from the next list to the used list.
TEST_F(CudaPaint, EachPaintWaitsForOneProducerEventAndRetiresItWhenDone) {
    std::vector<float> samples(20, 0.25f);
    store_trace(samples);
    engine->queue_next_paint(producer);
    engine->queue_next_paint(producer);
    ASSERT_EQ(engine->next_paint_events().size(), 2u);
    const auto recorded = rt.calls_named("cudaEventRecord");
    ASSERT_GE(recorded.size(), 2u);
    // Counted from the end, because earlier records may be in the log: with five records the older
    // of the two queued here is at index 3 and the newer at 4.
    const int first_event = recorded[recorded.size() - 2].event;
    EXPECT_EQ(recorded.back().stream, rt.stream_number(producer)) << "recorded on the producer's stream";

    rt.hold_callbacks(true);
    rt.clear_calls();
    engine->paintData_1d(0);
    EXPECT_EQ(engine->next_paint_events().size(), 1u) << "the other event is left for the next paint";
    EXPECT_EQ(engine->used_paint_events().size(), 1u);
    // The upload waits for the oldest producer event before it copies.
    const int wait = rt.find("cudaStreamWaitEvent");
    // Stays -1 when no wait names the older event. The loop matches the event number, since the
    // upload stream also waits for events of the engine's own.
    int producer_wait = -1;
    for (const auto& c : rt.calls_named("cudaStreamWaitEvent"))
        if (c.event == first_event)
            producer_wait = c.stream;
    EXPECT_GE(wait, 0);
    EXPECT_EQ(producer_wait, stream_of(r().stream_host_to_device));
    rt.hold_callbacks(false);
    engine->paintSynchronize();
    EXPECT_TRUE(engine->used_paint_events().empty());
    // The retired event is destroyed by the engine's thread at its next slot, not in the
    // callback.
    engine->paintSynchronize();
    const auto destroyed = rt.calls_named("cudaEventDestroy");
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed.front().event, first_event);
    EXPECT_EQ(destroyed.front().thread, std::this_thread::get_id());
    EXPECT_EQ(rt.live_events(), 4u) << "three of the engine's own and the one left";
}

// With samples already on the device there is no upload to hold back, so the wait for the producer
// goes on the stream that runs the passes. The input buffer then points straight at the caller's
// memory and does not own it.
TEST_F(CudaPaint, ADeviceResidentPaintWaitsOnTheProcessingStream) {
    void* device = nullptr;
    ASSERT_EQ(rt.malloc(&device, 20 * sizeof(float)), cuda::success);
    paintBuffer_1d& b = store_trace({});
    b.data = device;
    b.sampleCount = 20;
    b.dataLocation = data_location::cuda_device;
    engine->queue_next_paint(producer);
    const int event = rt.calls_named("cudaEventRecord").back().event;
    rt.clear_calls();
    engine->paintData_1d(0);
    bool processing_waits = false;
    for (const auto& c : rt.calls_named("cudaStreamWaitEvent"))
        processing_waits |= c.event == event && c.stream == stream_of(r().stream_processing);
    EXPECT_TRUE(processing_waits);
    EXPECT_TRUE(rt.calls_named("cudaMemcpyAsync H2D").empty()) << "device memory is not copied";
    EXPECT_EQ(r().inputBuffer.data(), device);
    EXPECT_FALSE(r().inputBuffer.owner());
    engine->paintSynchronize();
    EXPECT_TRUE(engine->is_data_consumed(device));
    EXPECT_EQ(rt.free(device), cuda::success);
}

// The samples lie in an ordinary vector while the location claims device memory. The paint must
// throw before a kernel could take the host address for a device one.
TEST_F(CudaPaint, ADeviceLocationWithAHostPointerIsRefusedAndLeavesTheBufferEmpty) {
    std::vector<float> samples(8, 1.0f);
    paintBuffer_1d& b = store_trace(samples);
    b.dataLocation = data_location::cuda_device;
    engine_test::expect_error([&] { engine->paintData_1d(0); }, "Error allocating qvx_cuda_device_buffer. Invalid data.");
    EXPECT_EQ(r().inputBuffer.data(), nullptr);
    EXPECT_TRUE(engine->is_data_consumed(samples.data())) << "nothing waits for a paint that never ran";
    EXPECT_EQ(rt.current_device_of_this_thread(), 0);
}

// Both paints need 64 bytes, so size alone gives no reason to allocate again. The second must
// still drop the borrowed pointer and get memory of its own, or its upload would overwrite the
// caller's samples.
TEST_F(CudaPaint, AHostPaintAfterADevicePaintUploadsIntoItsOwnMemory) {
    void* device = nullptr;
    ASSERT_EQ(rt.malloc(&device, 16 * sizeof(float)), cuda::success);
    // A pattern the second paint cannot produce: the bytes of 2.0f are 00, 00, 00 and 40 in
    // hexadecimal, so an upload into this memory would lower the count of 0x11 taken below.
    std::memset(device, 0x11, 16 * sizeof(float));
    paintBuffer_1d& b = store_trace({});
    b.data = device;
    b.sampleCount = 16;
    b.dataLocation = data_location::cuda_device;
    engine->paintData_1d(0);
    ASSERT_EQ(r().inputBuffer.data(), device);

    std::vector<float> samples(16, 2.0f);
    store_trace(samples);
    rt.clear_calls();
    engine->paintData_1d(0);
    engine->paintSynchronize();
    EXPECT_NE(r().inputBuffer.data(), device);
    EXPECT_TRUE(r().inputBuffer.owner());
    const auto copies = rt.calls_named("cudaMemcpyAsync H2D");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.front().pointer, r().inputBuffer.data());
    EXPECT_EQ(copies.front().bytes, 16 * sizeof(float));
    const auto* caller = static_cast<const uint8_t*>(device);
    EXPECT_EQ(std::count(caller, caller + 16 * sizeof(float), 0x11), int64_t(16 * sizeof(float)))
        << "the caller's device memory is never written";
    EXPECT_TRUE(rt.is_device_memory(device));
    EXPECT_EQ(rt.free(device), cuda::success);
}

// Ten samples at stride 3 end at index 9 × 3 = 27, so 28 values or 56 bytes go up. Ten whole
// strides would be 30 values and would read two past the end of the vector.
TEST_F(CudaPaint, AnUploadCarriesWhatTheStridesReachAndNoMore) {
    std::vector<uint16_t> samples(3 * 9 + 1, 5);
    paintBuffer_1d& b = store_trace({});
    b = backend_test::trace(samples.data(), 10, bufferDataType::U16);
    b.sampleStride = 3;
    rt.clear_calls();
    engine->paintData_1d(0);
    const auto copies = rt.calls_named("cudaMemcpyAsync H2D");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.front().bytes, samples.size() * sizeof(uint16_t));
}

// The lines are interleaved, so their number times the line stride, 3 × 1, says nothing about the
// extent. The upload must take all 12 values, 24 bytes, or the last samples would be missing on
// the device.
TEST_F(CudaPaint, AnImageWhoseLinesReachPastTheirStrideUploadsUpToItsLastSample) {
    // Stored column by column: line l, sample s at s × 3 + l, 3 lines of 4 samples; the last
    // sample is (3 − 1) × 1 + (4 − 1) × 3 = 11.
    std::vector<uint16_t> image(3 * 4, 1);
    paintBuffer_2d& by_column = store_image(image, 3, 4);
    by_column.lineStride = 1;
    by_column.sampleStride = 3;
    rt.clear_calls();
    engine->paintData_2d();
    engine->paintSynchronize();
    // The samples' copy (the colour tables go up beside it).
    const auto copies = rt.calls_named("cudaMemcpyAsync H2D");
    const auto samples = std::find_if(copies.begin(), copies.end(),
                                      [&](const auto& c) { return c.pointer == r().inputBuffer.data(); });
    ASSERT_NE(samples, copies.end());
    EXPECT_EQ(samples->bytes, image.size() * sizeof(uint16_t));
}

// A bad location or type must be found before the paint is listed as queued, since an entry made
// for a paint that then throws would have no callback to release it.
TEST_F(CudaPaint, UnknownLocationsAndTypesAreRefusedBeforeAnythingIsQueued) {
    std::vector<float> samples(8, 1.0f);
    std::vector<uint16_t> image(4 * 3, 1);
    struct refusal_case {
        const char* name;
        bool two_d;
        int32_t location;
        int32_t type;
    };
    const refusal_case cases[] = {
        {"1-D location 2", false, 2, int32_t(bufferDataType::FLOAT)},
        {"1-D location -1", false, -1, int32_t(bufferDataType::FLOAT)},
        {"1-D type 10", false, data_location::host, 10},
        {"1-D type -1", false, data_location::host, -1},
        {"2-D location 2", true, 2, int32_t(bufferDataType::U16)},
        {"2-D type 10", true, data_location::host, 10},
    };
    for (const auto& c : cases) {
        rt.clear_calls();
        if (c.two_d) {
            paintBuffer_2d& p = store_image(image, 3, 4);
            p.dataLocation = c.location;
            p.dataType = bufferDataType(c.type);
            engine_test::expect_error([&] { engine->paintData_2d(); },
                                      error_text("paintData_2d", "invalid buffer data type."));
        } else {
            paintBuffer_1d& b = store_trace(samples);
            b.dataLocation = c.location;
            b.dataType = bufferDataType(c.type);
            engine_test::expect_error([&] { engine->paintData_1d(0); },
                                      error_text("paintData_1d", "invalid buffer data type."));
        }
        EXPECT_TRUE(engine->queued_paints().empty()) << c.name;
        EXPECT_TRUE(rt.calls_named("cudaMemcpyAsync H2D").empty()) << c.name;
        EXPECT_TRUE(rt.calls_named("cudaPointerGetAttributes").empty()) << c.name;
        EXPECT_EQ(rt.current_device_of_this_thread(), 0) << c.name;
    }
}

// With nothing to draw, the paint still has to wipe the previous picture: it launches one
// scalarMultiply on the float frame and one on the 8-bit image, then records eventPainted for an
// update to wait on.
TEST_F(CudaPaint, AnEmptyListClearsTheImagesAndRecordsThePaintOnly) {
    data_of(*engine).buffers_1d.clear();
    // The engine works on device 0. Putting the caller on device 1 lets the last check show that
    // the paint gives the thread its own device back.
    ASSERT_EQ(rt.set_device(1), cuda::success);
    rt.clear_calls();
    std::vector<std::pair<cuda::kernel, int32_t>> launches;
    // A launch passes an array of pointers to its arguments; the second is the element count, and
    // its value is copied because the pointers need not outlive the launch.
    rt.on_launch = [&](cuda::kernel k, void** args) { launches.emplace_back(k, *static_cast<int32_t*>(args[1])); };
    engine->paintData_1d(0);
    rt.on_launch = nullptr;
    const int processing = stream_of(r().stream_processing);
    const auto kernels = rt.calls_named("cudaLaunchKernel");
    ASSERT_EQ(kernels.size(), 2u);
    EXPECT_EQ(kernels[0].kernel, "scalarMultiply<float>");
    EXPECT_EQ(kernels[1].kernel, "scalarMultiply<char>");
    for (const auto& k : kernels)
        EXPECT_EQ(k.stream, processing);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].second, image_w * image_h * 4) << "the float frame's components";
    EXPECT_EQ(launches[1].second, image_w * image_h * 4) << "the 8-bit image's bytes";
    const auto recorded = rt.calls_named("cudaEventRecord");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded.front().event, event_of(r().eventPainted));
    EXPECT_EQ(recorded.front().stream, processing);
    EXPECT_TRUE(rt.calls_named("cudaLaunchHostFunc").empty());
    EXPECT_TRUE(engine->queued_paints().empty());
    EXPECT_EQ(r().bufferImage.size(), uint64_t(image_w) * image_h * 16);
    EXPECT_EQ(rt.current_device_of_this_thread(), 1);
}

// The callback is what gives the samples back to the caller. Until it has run the memory counts as
// in use, even if the work on the device is finished.
TEST_F(CudaPaint, ABufferIsConsumedOnlyOnceItsCallbackHasRun) {
    std::vector<float> samples(12, 0.5f);
    store_trace(samples);
    rt.hold_callbacks(true);
    engine->paintData_1d(0);
    EXPECT_FALSE(engine->is_data_consumed(samples.data()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(engine->is_data_consumed(samples.data())) << "the copy and the passes are done; the callback is not";
    const auto functions = rt.calls_named("cudaLaunchHostFunc");
    ASSERT_EQ(functions.size(), 1u);
    EXPECT_EQ(functions.front().stream, stream_of(r().stream_processing));
    rt.hold_callbacks(false);
    engine->paintSynchronize();
    EXPECT_TRUE(engine->is_data_consumed(samples.data()));
}

// The callback is what would release the entry, and here it cannot be queued. The paint must
// remove its own entry before the exception leaves, or the caller would wait for the samples for
// ever.
TEST_F(CudaPaint, AFailureAfterTheUploadRemovesTheEntryBeforeItLeaves) {
    std::vector<float> samples(12, 0.5f);
    store_trace(samples);
    rt.fail("cudaLaunchHostFunc", cuda::error_invalid_value);
    engine_test::expect_error(
        [&] { engine->paintData_1d(0); },
        "Error: cudaLaunchHostFunc(rcuda.stream_processing.stream(), paint_completed, this) failed with "
        "cudaErrorInvalidValue(1)");
    EXPECT_TRUE(engine->is_data_consumed(samples.data()));
    engine->paintData_1d(0);
    engine->paintSynchronize();
    EXPECT_TRUE(engine->is_data_consumed(samples.data()));
}

// Without a shared texture an update copies the device image to the host. It waits for the copy
// queued before, then queues a wait for eventPainted and a new copy behind it.
TEST_F(CudaPaint, EachUpdateWithoutSharingQueuesOneCopyAfterTheLatestPaint) {
    std::vector<float> samples(12, 0.5f);
    std::vector<uint16_t> image(4 * 3, 9);
    struct update_case {
        const char* name;
        std::function<void()> paint, update;
        std::function<qvx_cuda_device_buffer&()> device_image;
        std::function<qvx_cuda_host_buffer&()> host_image;
    };
    // The accessors spell out a reference as their return type; left to deduction the lambdas
    // would return a copy, and the std::function would hand out a dangling reference.
    const update_case cases[] = {
        {"1-D", [&] { store_trace(samples); engine->paintData_1d(0); }, [&] { engine->update_1d(); },
         [&]() -> qvx_cuda_device_buffer& { return r().image1d; },
         [&]() -> qvx_cuda_host_buffer& { return r().hostImage1d; }},
        {"2-D", [&] { store_image(image, 3, 4); engine->paintData_2d(); }, [&] { engine->update_2d(); },
         [&]() -> qvx_cuda_device_buffer& { return r().image2d; },
         [&]() -> qvx_cuda_host_buffer& { return r().hostImage2d; }},
    };
    for (const auto& c : cases) {
        c.paint();
        engine->paintSynchronize();
        // Marked by hand after the paint has finished, so no kernel can overwrite the pattern
        // before it is copied.
        std::memset(c.device_image().data(), 0x42, c.device_image().size());
        // Two rounds, because the copy queued by the first is sure to be in the host image only
        // after the second has waited for it; the check for 0x42 comes after both.
        for (int update = 0; update < 2; ++update) {
            rt.clear_calls();
            c.update();
            const int d2h = stream_of(r().stream_device_to_host);
            // The frame reads the host image only once the copy the previous update queued is in.
            const int waited = rt.find("cudaStreamSynchronize");
            ASSERT_GE(waited, 0) << c.name;
            EXPECT_EQ(rt.calls()[size_t(waited)].stream, d2h) << c.name;
            const auto copies = on_stream("cudaMemcpyAsync D2H", d2h);
            ASSERT_EQ(copies.size(), 1u) << c.name;
            EXPECT_EQ(copies.front().bytes, c.device_image().size()) << c.name;
            const int wait = rt.find("cudaStreamWaitEvent");
            ASSERT_GE(wait, 0) << c.name;
            EXPECT_EQ(rt.calls()[size_t(wait)].stream, d2h) << c.name;
            EXPECT_EQ(rt.calls()[size_t(wait)].event, event_of(r().eventPainted)) << c.name;
            EXPECT_LT(wait, rt.find("cudaMemcpyAsync D2H")) << c.name;
        }
        EXPECT_EQ(static_cast<uint8_t*>(c.host_image().data())[0], 0x42) << c.name;
    }
}

// Loading the same id again finds its entry and uploads nothing, while two ids get separate
// entries even if their bytes agree, as 3 and 7 do with INFERNO.
TEST_F(CudaPaint, AColourTableIsUploadedOncePerId) {
    rt.clear_calls();
    engine->load_colormap(colormapId::VIRIDIS);
    engine->load_colormap(colormapId::VIRIDIS);
    EXPECT_EQ(rt.calls_named("cudaMemcpyAsync H2D").size(), 1u);
    EXPECT_EQ(on_stream("cudaMemcpyAsync H2D", stream_of(r().stream_host_to_device)).size(), 1u);

    engine->load_colormap(colormapId(3));
    engine->load_colormap(colormapId(7));
    ASSERT_EQ(r().colormaps.count(3), 1u);
    ASSERT_EQ(r().colormaps.count(7), 1u);
    const auto& three = r().colormaps.at(3);
    const auto& seven = r().colormaps.at(7);
    ASSERT_NE(three.data(), seven.data());
    ASSERT_EQ(three.size(), 6144u);
    ASSERT_EQ(seven.size(), 6144u);
    EXPECT_EQ(std::memcmp(three.data(), engine->get_colormap(colormapId::INFERNO), 6144), 0);
    EXPECT_EQ(std::memcmp(seven.data(), engine->get_colormap(colormapId::INFERNO), 6144), 0);
}

// The entry must not survive the failed allocation. If it did, the next load would take the table
// for present and skip the upload, leaving the id without its colours.
TEST_F(CudaPaint, AColourTableThatCouldNotBeMadeIsTriedAgain) {
    rt.fail("cudaMalloc", cuda::error_memory_allocation);
    EXPECT_THROW(engine->load_colormap(colormapId::MAGMA), std::runtime_error);
    EXPECT_EQ(r().colormaps.count(int32_t(colormapId::MAGMA)), 0u);
    engine->load_colormap(colormapId::MAGMA);
    EXPECT_EQ(std::memcmp(r().colormaps.at(2).data(), engine->get_colormap(colormapId::MAGMA), 6144), 0);
}

// The values 0 and -1 are refused by exception and the setting of 1 stays. An accepted marker size
// reaches both the resources and the engine's view.
TEST_F(CudaPaint, MarkerSizeAndLineWidthRefuseValuesOfZeroOrLess) {
    engine_test::expect_error([&] { engine->set_marker_size(0); }, error_text("set_marker_size", "invalid marker size."));
    engine_test::expect_error([&] { engine->set_line_width(-1); }, error_text("set_line_width", "invalid line width."));
    EXPECT_EQ(r().markerSize, 1);
    EXPECT_EQ(r().lineWidth, 1);
    engine->set_marker_size(3);
    EXPECT_EQ(r().markerSize, 3);
    EXPECT_EQ(engine->view().marker_size, 3);
    engine->set_line_width(2);
    EXPECT_EQ(r().lineWidth, 2);
}

// Two points of failure: the event cannot be created, or it is created and then cannot be
// recorded. The second needs a clean-up, as the new event would otherwise belong to no list and
// stay alive.
TEST_F(CudaPaint, ProducerEventsThatCannotBeMadeAreReported) {
    engine_test::expect_error(
        [&] {
            rt.fail("cudaEventCreate", cuda::error_memory_allocation);
            engine->queue_next_paint(producer);
        },
        "Error: cudaEventCreate(&cuevent) failed with cudaErrorMemoryAllocation(2)");
    const size_t events = rt.live_events();
    rt.fail("cudaEventRecord", cuda::error_invalid_value);
    engine_test::expect_error([&] { engine->queue_next_paint(producer); },
                              "Error: cudaEventRecord(cuevent, stream) failed with cudaErrorInvalidValue(1)");
    EXPECT_EQ(rt.live_events(), events) << "the event that could not be recorded is destroyed";
    EXPECT_TRUE(engine->next_paint_events().empty());
}

// The traces' texture takes the image size; the render texture is scaled by graph_pixel_size, 20 ×
// 2 by 10 × 2. Device and host images hold four bytes a pixel: 20 × 10 × 4 = 800.
TEST_F(CudaPaint, TheTexturesFollowTheImageSizes) {
    renderer_calls->lines.clear();
    view_of(*engine).view_1d.image_width = 20;
    view_of(*engine).view_1d.image_height = 10;
    view_of(*engine).graph_pixel_size = 2;
    engine->allocate_texture_1d();
    EXPECT_EQ(renderer_calls->all(), (std::vector<std::string>{"texture_1d 20x10", "render_texture_1d 40x20"}));
    EXPECT_EQ(r().image1d.size(), 800u);
    EXPECT_EQ(r().hostImage1d.size(), 800u);
    EXPECT_EQ(rt.calls_named("cudaStreamSynchronize").size() >= 2, true) << "the streams are waited for first";
}

} // namespace cuda_paint_test_file

namespace cuda_paint_test_file {

// A renderer that hands out a texture to share, as the Direct3D 11 renderer of a device
// with interop would.
class sharing_renderer : public backend_test::recording_renderer {
  public:
    using recording_renderer::recording_renderer;
    // Hands out four addresses in turn, with a counter shared with the 2-D function, so a
    // reallocation gets a different texture from the one it replaces: calls one to five give 0, 1,
    // 2, 3, 0.
    void* create_shared_texture_1d(uint32_t, uint32_t) override { return &textures[next++ % 4]; }
    void* create_shared_texture_2d(uint32_t, uint32_t) override { return &textures[next++ % 4]; }
    int textures[4] = {};
    int next = 0;
};

// Fixture whose engine draws into the renderer's textures instead of copying images back. It
// builds its own engine, since the renderer is given at construction, and fills in the view's size
// and ranges by hand.
class CudaSharing : public CudaTest {
  protected:
    void SetUp() override {
        CudaTest::SetUp();
        rt.set_d3d11_devices({0});
        engine = std::make_unique<displayEngine_cuda>(std::make_unique<sharing_renderer>(renderer_calls), 120, 90, 0);
        auto& view = view_of(*engine);
        view.view_1d.image_width = image_w;
        view.view_1d.image_height = image_h;
        view.config_1d = backend_test::config_1d(10, 10);
        view.texture_1d_stale = false;
    }
};

// Allocation maps the texture and gives it a surface object for the kernels to write through; with
// that, the host image is not needed and stays null.
TEST_F(CudaSharing, TheKernelsWriteTheMappedTextureAndNothingIsCopiedBack) {
    ASSERT_TRUE(engine->device_memory_sharing());
    cuda_resources& r = engine->resources();
    engine->allocate_texture_1d();
    EXPECT_TRUE(r.image1d.is_texture());
    EXPECT_NE(r.image1d.surface_object(), 0u);
    EXPECT_EQ(r.hostImage1d.data(), nullptr);
    EXPECT_EQ(on_stream("cudaGraphicsMapResources", stream_of(r.stream_device_to_host)).size(), 1u);

    // A reallocation unmaps the old texture before the new one is registered.
    rt.clear_calls();
    engine->allocate_texture_1d();
    const int unmapped = rt.find("cudaGraphicsUnmapResources");
    ASSERT_GE(unmapped, 0);
    // The surface object refers to the mapped texture, so it goes first, then the mapping, and
    // after that a new texture is registered.
    EXPECT_LT(rt.find("cudaDestroySurfaceObject"), unmapped);
    EXPECT_LT(unmapped, rt.find("cudaGraphicsD3D11RegisterResource"));

    // The empty display clears the texture through its surface.
    data_of(*engine).buffers_1d.clear();
    rt.clear_calls();
    engine->paintData_1d(0);
    const auto kernels = rt.calls_named("cudaLaunchKernel");
    ASSERT_EQ(kernels.size(), 2u);
    // The other launch clears the float frame, which is ordinary memory; the texture has to be
    // written through its surface, hence another kernel than scalarMultiply<char>.
    EXPECT_EQ(kernels[1].kernel, "scalarMultiply_surfaceObject_uchar");

    // Updates neither wait nor copy.
    std::vector<float> samples(10, 0.5f);
    store_trace(samples);
    engine->paintData_1d(0);
    engine->paintSynchronize();
    rt.clear_calls();
    engine->update_1d();
    EXPECT_TRUE(rt.calls_named("cudaMemcpyAsync D2H").empty());
    EXPECT_TRUE(rt.calls_named("cudaStreamWaitEvent").empty());
    EXPECT_EQ(r.hostImage1d.data(), nullptr);
}

} // namespace cuda_paint_test_file
