// The CUDA back end's set-up on the fake runtime: construction and its failures, the sharing
// decision, the device scope of every slot, the buffers, and destruction.
#include "cuda_test_support.h"

#include "display/colour_maps.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace cuda_engine_test_file {

using namespace cuda_test;
using testing::EndsWith;

// Adds nothing to CudaTest; it only gives the set-up tests a suite name of their own.
class CudaEngine : public CudaTest {};

// The calling thread is on device 1 while the engine is asked for device 0. With two different
// numbers, a constructor that never switched and one that never switched back both fail here.
TEST_F(CudaEngine, ConstructionLeavesTheCallersDeviceAndDescribesTheEngine) {
    ASSERT_EQ(rt.set_device(1), cuda::success);
    // Drops the test's own cudaSetDevice, so that the switch found below is the constructor's.
    rt.clear_calls();
    make_engine(0);
    EXPECT_EQ(rt.current_device_of_this_thread(), 1);
    EXPECT_EQ(engine->renderer_backend(), rendererBackend::CUDA);
    EXPECT_FALSE(engine->device_memory_sharing());
    EXPECT_EQ(engine->engine_info(), "CUDA;Device Index: 0;Device Name: Fake CUDA Device 0;DirectX 11;NoDeviceMemorySharing");
    // Three streams and three events, all made on the engine's device.
    EXPECT_EQ(rt.live_streams(), 3u);
    EXPECT_EQ(rt.live_events(), 3u);
    const auto calls = rt.calls();
    const int switched = rt.find("cudaSetDevice");
    ASSERT_GE(switched, 0);
    // The fake keeps the requested device number in the record's bytes field, so 0 here means
    // device 0 and not a size.
    EXPECT_EQ(calls[size_t(switched)].bytes, 0u);
    // A stream belongs to the device that is current when it is made, so the switch has to come
    // before the first creation.
    EXPECT_LT(switched, rt.find("cudaStreamCreate"));
}

// Each engine is built for device 1. The lists {0, 3} and {} lack it, so sharing stays off; {0, 1}
// holds it, so sharing goes on.
TEST_F(CudaEngine, SharingNeedsTheDeviceAmongTheDirect3dDevicesCudaDevices) {
    struct sharing_case {
        const char* name;
        // False leaves the fake's list as it is. Such a case has to stand before any that sets a
        // list, because the loop never takes a list back.
        bool listed;
        std::vector<int> devices;
        bool shares;
    };
    const sharing_case cases[] = {
        {"the list cannot be had", false, {}, false},
        {"other devices only", true, {0, 3}, false},
        {"no device", true, {}, false},
        {"the engine's device", true, {0, 1}, true},
    };
    for (const auto& c : cases) {
        if (c.listed)
            rt.set_d3d11_devices(c.devices);
        engine = std::make_unique<displayEngine_cuda>(std::make_unique<backend_test::recording_renderer>(renderer_calls),
                                                      64, 48, 1);
        EXPECT_EQ(engine->device_memory_sharing(), c.shares) << c.name;
        EXPECT_THAT(engine->engine_info(), EndsWith(c.shares ? ";DeviceMemorySharing" : ";NoDeviceMemorySharing"))
            << c.name;
        // Ends this engine before the next is built. Left to the assignment above, the new engine
        // would be constructed while the old one still lived.
        engine.reset();
    }
}

// Each case stops the constructor at another step, then checks the caller's device and the counts
// of live objects.
TEST_F(CudaEngine, ConstructionFailuresReleaseWhatWasMadeAndRestoreTheDevice) {
    struct failure_case {
        const char* name;
        // The runtime call to make fail. Empty means no failure is injected: the fake itself
        // refuses device 5.
        const char* call;
        // How many calls of that name succeed first; a skip of 2 lets two streams be made and
        // fails the third.
        int skip;
        int32_t device;
        // The whole message: the call with its argument expressions, then the error's name and
        // number.
        std::string text;
    };
    const failure_case cases[] = {
        {"a device that does not exist", "", 0, 5,
         "Error: cudaSetDevice(m_kd_device_index) failed with cudaErrorInvalidDevice(101)"},
        {"the caller's device unknown", "cudaGetDevice", 0, 0,
         "Error: cudaGetDevice(&m_outside_device_index) failed with cudaErrorInsufficientDriver(35)"},
        {"the third stream", "cudaStreamCreate", 2, 0, "Error: cudaStreamCreate(&custream) failed with cudaErrorInsufficientDriver(35)"},
        {"the second event", "cudaEventCreate", 1, 0, "Error: cudaEventCreate(&cuevent) failed with cudaErrorInsufficientDriver(35)"},
        {"the device's properties", "cudaGetDeviceProperties", 0, 1,
         "Error: cudaGetDeviceProperties(&device_properties, device_index) failed with cudaErrorInsufficientDriver(35)"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(rt.set_device(1), cuda::success);
        if (*c.call)
            rt.fail(c.call, cuda::error_insufficient_driver, 1, c.skip);
        engine_test::expect_error(
            [&] {
                // A throwing constructor leaves no finished object to destroy, so whatever was
                // made before the failure has to be released while the exception unwinds.
                displayEngine_cuda e(std::make_unique<backend_test::recording_renderer>(renderer_calls), 64, 48, c.device);
            },
            c.text);
        EXPECT_EQ(rt.current_device_of_this_thread(), 1) << c.name;
        // In the third-stream case two streams exist when the failure comes, so zero shows that
        // both were given back.
        EXPECT_EQ(rt.live_streams(), 0u) << c.name;
        EXPECT_EQ(rt.live_events(), 0u) << c.name;
    }
}

// Every slot that calls the runtime, with a call inside it that can be made to fail.
struct slot_case {
    const char* name;
    // Called twice on the same engine, first to succeed and then with failing_call made to fail,
    // so it has to set up its own input each time.
    std::function<void(CudaTest&, displayEngine_cuda&)> run;
    // A call that run has to reach on its second go too; otherwise nothing throws and the case
    // fails.
    const char* failing_call;
};

TEST_F(CudaEngine, EverySlotKeepsTheCallersDeviceAlsoWhenItFails) {
    std::vector<float> samples(16, 0.5f);
    std::vector<uint16_t> image(6 * 4, 7);
    cuda::stream_t producer = nullptr;
    ASSERT_EQ(rt.stream_create(&producer), cuda::success);
    // Each run of load_colormap takes a new id, 10 and then 11. With one id, the failing run would
    // depend on whether a map already loaded is allocated again.
    int next_map = 10;
    const slot_case cases[] = {
        {"queue_next_paint", [&](CudaTest&, displayEngine_cuda& e) { e.queue_next_paint(producer); }, "cudaEventRecord"},
        {"paintSynchronize", [](CudaTest&, displayEngine_cuda& e) { e.paintSynchronize(); }, "cudaStreamSynchronize"},
        {"load_colormap", [&](CudaTest&, displayEngine_cuda& e) { e.load_colormap(colormapId(next_map++)); },
         "cudaMalloc"},
        {"paintData_1d without buffers",
         [](CudaTest&, displayEngine_cuda& e) {
             // With no traces there is nothing to draw, yet the slot still has to record its
             // event, which is the call made to fail.
             data_of(e).buffers_1d.clear();
             e.paintData_1d(0);
         },
         "cudaEventRecord"},
        {"paintData_1d", [&](CudaTest&, displayEngine_cuda& e) {
             // The trace points into samples, which is declared outside the cases and so outlives
             // the paint.
             data_of(e).buffers_1d = {backend_test::trace(samples.data(), 16, bufferDataType::FLOAT)};
             e.paintData_1d(0);
             e.paintSynchronize();
         },
         "cudaMemcpyAsync"},
        {"paintData_2d", [&](CudaTest&, displayEngine_cuda& e) {
             paintBuffer_2d p{};
             p.data = image.data();
             p.dataType = bufferDataType::U16;
             // Six lines of four samples without padding: a line stride of 4 and a sample stride
             // of 1 use exactly the 24 values of image.
             p.lineCount = 6;
             p.samplesPerLine = 4;
             p.lineStride = 4;
             p.sampleStride = 1;
             data_of(e).buffers_2d = {p};
             view_of(e).config_2d = backend_test::config_2d(0, 100, colormapId::GRAY);
             e.paintData_2d();
             e.paintSynchronize();
         },
         "cudaMemcpyAsync"},
        {"update_1d", [](CudaTest&, displayEngine_cuda& e) { e.update_1d(); }, "cudaStreamWaitEvent"},
        {"allocate_texture_1d", [](CudaTest&, displayEngine_cuda& e) { e.allocate_texture_1d(); }, "cudaHostAlloc"},
        {"allocate_texture_2d", [](CudaTest&, displayEngine_cuda& e) {
             // The slot takes no arguments, so the image size is put into the view before the
             // call.
             view_of(e).view_2d.image_width = 5;
             view_of(e).view_2d.image_height = 3;
             e.allocate_texture_2d();
         },
         "cudaHostAlloc"},
    };
    // One engine serves all the cases, so a slot that failed must leave it fit for the next one.
    make_engine(0);
    for (const auto& c : cases) {
        ASSERT_EQ(rt.set_device(1), cuda::success);
        rt.clear_calls();
        c.run(*this, *engine);
        EXPECT_EQ(rt.current_device_of_this_thread(), 1) << c.name;
        const auto switches = rt.calls_named("cudaSetDevice");
        // At least one switch to the engine's device and one back. Cases that also synchronize
        // switch more often, so only the first and the last are looked at.
        ASSERT_GE(switches.size(), 2u) << c.name;
        EXPECT_EQ(switches.front().bytes, 0u) << c.name << ": the engine's device while the slot runs";
        EXPECT_EQ(switches.back().bytes, 1u) << c.name;

        rt.fail(c.failing_call, cuda::error_memory_allocation);
        EXPECT_THROW(c.run(*this, *engine), std::runtime_error) << c.name;
        EXPECT_EQ(rt.current_device_of_this_thread(), 1) << c.name << ", failing";
        rt.clear_failures();
        // Waits for whatever the failing run had queued before it threw, and shows that the engine
        // still works once the failure is lifted.
        engine->paintSynchronize();
    }
}

TEST_F(CudaEngine, AFailingRestoreOfTheCallersDeviceIsReported) {
    make_engine(0);
    ASSERT_EQ(rt.set_device(1), cuda::success);
    // One failure after one success: the switch to the engine's device goes through and the switch
    // back fails. The test's own set_device comes earlier, so it does not use up the skip.
    rt.fail("cudaSetDevice", cuda::error_invalid_device, 1, 1);
    engine_test::expect_error([&] { engine->paintSynchronize(); },
                               "Error: cudaSetDevice(m_outside_device_index) failed with cudaErrorInvalidDevice(101)");
}

TEST_F(CudaEngine, DestructionWaitsForThePaintsAndReleasesEverything) {
    make_engine(0);
    std::vector<float> samples(16, 0.5f);
    store_trace(samples);
    cuda::stream_t producer = nullptr;
    ASSERT_EQ(rt.stream_create(&producer), cuda::success);
    // The queued paints give the engine producer events besides its own three, and destruction has
    // to release those as well.
    engine->queue_next_paint(producer);
    engine->queue_next_paint(producer);
    engine->load_colormap(colormapId::VIRIDIS);
    // Keeps the paint's host function from running, so the paint is still unfinished when
    // destruction starts.
    rt.hold_callbacks(true);
    engine->paintData_1d(0);
    engine->update_1d();
    // The paint's host function is let go while the engine is being destroyed.
    std::thread release([&] {
        // Gives the reset below time to begin waiting. The checks do not depend on the timing: if
        // the callbacks are let go early, the host function still has to come before the first
        // destroy.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rt.hold_callbacks(false);
    });
    engine.reset();
    release.join();

    const auto calls = rt.calls();
    // The last host function is overwritten at each match, while the first destroy is kept once
    // found. Should no destroy be recorded, -1 stays and the comparison below fails.
    int last_function = -1, first_destroy = -1;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].name == "host function")
            last_function = int(i);
        if (first_destroy < 0 && (calls[i].name == "cudaEventDestroy" || calls[i].name == "cudaStreamDestroy"))
            first_destroy = int(i);
    }
    ASSERT_GE(last_function, 0) << "the paint's host function ran";
    EXPECT_LT(last_function, first_destroy) << "no host function runs once the engine releases its objects";
    EXPECT_EQ(rt.live_streams(), 1u) << "only the producer's stream is left";
    EXPECT_EQ(rt.live_events(), 0u) << "producer events too";
    EXPECT_EQ(rt.live_device_allocations(), 0u);
    EXPECT_EQ(rt.live_host_allocations(), 0u);
    // Each record holds the calling thread, so an event destroyed from another thread, such as one
    // running host functions, would show up here.
    for (const auto& c : rt.calls_named("cudaEventDestroy"))
        EXPECT_EQ(c.thread, std::this_thread::get_id()) << "events are destroyed on the engine's thread";
    // The release order: events (eventPainted first), then the streams (the copy-back stream first).
    const auto destroyed_events = rt.calls_named("cudaEventDestroy");
    // A lower bound, because the producer events are destroyed too; it also guards the indexing
    // below.
    ASSERT_GE(destroyed_events.size(), 3u);
    EXPECT_EQ(destroyed_events[0].event, 3);
    EXPECT_EQ(destroyed_events[2].event, 1);
    const auto destroyed_streams = rt.calls_named("cudaStreamDestroy");
    // Exactly three, as the producer's stream belongs to the test and the engine must leave it
    // alone.
    ASSERT_EQ(destroyed_streams.size(), 3u);
    EXPECT_EQ(destroyed_streams[0].stream, 3);
    EXPECT_EQ(destroyed_streams[2].stream, 1);
}

// The buffers.

class CudaBuffers : public CudaTest {
  protected:
    // Being a member of the derived class, it is built after the CudaTest base and destroyed
    // before it, so what the base's constructor sets up is there for the stream's whole life.
    cuda_stream stream;
};

TEST_F(CudaBuffers, AnAssignLargerThanTheBufferIsRefusedAndCopiesNothing) {
    qvx_cuda_device_buffer buffer;
    buffer.allocate(16);
    std::vector<uint8_t> host(17, 9);
    rt.clear_calls();
    engine_test::expect_error([&] { buffer.assign({host.data(), host.size()}, &stream); },
                               "Error qvx_cuda_device_buffer assign failed with invalid size.");
    EXPECT_TRUE(rt.calls_named("cudaMemcpyAsync H2D").empty());
    // The fake's device memory can be read directly. Sixteen zeros are what allocate left; a copy
    // cut down to fit would have put nines there.
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(buffer.data()), static_cast<uint8_t*>(buffer.data()) + 16),
              std::vector<uint8_t>(16, 0));
    // What fits goes up; on the null stream the copy is waited for.
    buffer.assign({host.data(), 16}, nullptr);
    // The last of the 16 bytes shows that a copy of exactly the buffer's size goes up whole.
    EXPECT_EQ(static_cast<uint8_t*>(buffer.data())[15], 9);
    EXPECT_EQ(rt.calls().back().name, "cudaStreamSynchronize");
}

TEST_F(CudaBuffers, AllocatingAtThePresentSizeKeepsTheContentsAndAnyOtherSizeClears) {
    qvx_cuda_device_buffer buffer;
    buffer.allocate(64);
    std::memset(buffer.data(), 0x5A, 64);
    const void* before = buffer.data();
    buffer.allocate(64);
    EXPECT_EQ(buffer.data(), before);
    EXPECT_EQ(static_cast<uint8_t*>(buffer.data())[63], 0x5A);
    // First a shrink from 64 to 32, then growth from 32 to 128: a smaller size does not keep the
    // old block's contents either.
    for (const uint64_t size : {32u, 128u}) {
        // size() is still the old size here, so the whole old block carries the mark before it is
        // replaced.
        std::memset(buffer.data(), 0x5A, buffer.size());
        buffer.allocate(size);
        EXPECT_EQ(buffer.size(), size);
        const auto* bytes = static_cast<uint8_t*>(buffer.data());
        EXPECT_EQ(std::count(bytes, bytes + size, 0), int64_t(size)) << size << " bytes, zero-filled";
    }
    // Three blocks were allocated in turn; one left means each replaced block was freed.
    EXPECT_EQ(rt.live_device_allocations(), 1u);
}

TEST_F(CudaBuffers, PinnedHostMemoryIsClearedOnTheHost) {
    qvx_cuda_host_buffer host;
    rt.clear_calls();
    host.allocate(48);
    const auto* bytes = static_cast<uint8_t*>(host.data());
    EXPECT_EQ(std::count(bytes, bytes + 48, 0), 48);
    EXPECT_TRUE(rt.calls_named("cudaMemset").empty()) << "the runtime's memset is for device memory";
}

TEST_F(CudaBuffers, TheHostCopyOfADeviceBufferCopiesAllOfItOrRefuses) {
    qvx_cuda_device_buffer device;
    device.allocate(8);
    std::memset(device.data(), 3, 8);
    qvx_cuda_host_buffer host;
    host.allocate(4);
    // Eight bytes do not fit into four, and the copy is refused rather than cut short.
    engine_test::expect_error([&] { host.assign(device, &stream); },
                               "Error qvx_cuda_host_buffer assign failed with invalid size.");
    host.allocate(8);
    host.assign(device, &stream);
    EXPECT_EQ(static_cast<uint8_t*>(host.data())[7], 3);
    qvx_cuda_device_buffer empty;
    rt.clear_calls();
    // An empty source is no error and starts no copy, although the host buffer still holds 8
    // bytes.
    host.assign(empty, &stream);
    EXPECT_TRUE(rt.calls_named("cudaMemcpyAsync D2H").empty());
}

TEST_F(CudaBuffers, AttachBorrowsDeviceMemoryOnlyAndFreesOwnedMemoryFirst) {
    qvx_cuda_device_buffer buffer;
    buffer.allocate(32);
    void* caller = nullptr;
    // Allocated straight from the runtime, so two blocks are live until attach frees the buffer's
    // own 32 bytes.
    ASSERT_EQ(rt.malloc(&caller, 64), cuda::success);
    buffer.attach(caller, 64);
    EXPECT_EQ(buffer.data(), caller);
    EXPECT_FALSE(buffer.owner());
    EXPECT_EQ(rt.live_device_allocations(), 1u) << "the owned 32 bytes were freed";

    std::vector<float> host(4);
    engine_test::expect_error([&] { buffer.attach(host.data(), 16); },
                               "Error allocating qvx_cuda_device_buffer. Invalid data.");
    // The refused attach has also dropped the earlier loan, so the buffer ends up empty instead of
    // still pointing at the caller's block.
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), 0u);
    // Borrowed memory is never freed by the buffer.
    buffer.attach(caller, 64);
    buffer.release();
    EXPECT_TRUE(rt.is_device_memory(caller));
    EXPECT_EQ(rt.free(caller), cuda::success);
}

TEST_F(CudaBuffers, ATextureIsUnmappedBeforeItIsRegisteredAgain) {
    qvx_cuda_device_buffer image;
    image.unmap(stream); // never mapped: nothing
    EXPECT_TRUE(rt.calls_named("cudaGraphicsUnmapResources").empty());
    // Only the addresses matter: they serve as two different texture handles.
    int texture_a = 0, texture_b = 0;
    image.register_texture(&texture_a);
    image.map(stream);
    EXPECT_TRUE(image.is_texture());
    EXPECT_NE(image.surface_object(), 0u);
    rt.clear_calls();
    image.unmap(stream);
    image.register_texture(&texture_b);
    image.map(stream);
    // The surface object goes before its array is unmapped, and the first texture's registration
    // ends before the second's begins. Mapping then runs the other way: map, fetch the array, make
    // a surface on it.
    const std::vector<std::string> expected{"cudaDestroySurfaceObject", "cudaGraphicsUnmapResources",
                                            "cudaGraphicsUnregisterResource", "cudaGraphicsD3D11RegisterResource",
                                            "cudaGraphicsMapResources", "cudaGraphicsSubResourceGetMappedArray",
                                            "cudaCreateSurfaceObject"};
    std::vector<std::string> names;
    for (const auto& c : rt.calls())
        names.push_back(c.name);
    // The whole list is compared, so an extra runtime call fails the test as much as a missing or
    // misplaced one.
    EXPECT_EQ(names, expected);
}

} // namespace cuda_engine_test_file
