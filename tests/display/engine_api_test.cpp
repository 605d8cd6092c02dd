// The exported display API over a recording back end: call lines, argument checks, the
// constructor's log, the back-end choice (with injected probes and with the machine's own
// CUDA runtime and OpenCL library), host buffers and device names.
#include "engine_recording_backend.h"

#include "display/host_buffers.h"
#include "display/korvel_display.h"
#include "display/opencl_runtime.h"

#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

using namespace engine_test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Builds every display's engine as a recording one and keeps the last.
class ApiTest : public logged_test {
  protected:
    // The hook captures this fixture, so it must not outlive it; TearDown takes it out again.
    void SetUp() override {
        logged_test::SetUp();
        // The worker flag is read when an engine is built, so a test has to set it before it
        // creates the display. Ownership goes to the display, and last stays behind as a plain
        // observing pointer.
        set_engine_constructor([this](rendererBackend effective, int32_t width, int32_t height, uint32_t) {
            auto engine = std::make_unique<recording_engine>(width, height, effective, worker);
            last = engine.get();
            ++built;
            return std::unique_ptr<displayEngine>(std::move(engine));
        });
    }
    // Runs after the test body has destroyed its displays. Both hooks are emptied here because
    // they are global and would carry over into the next test, with lambdas that refer to dead
    // objects.
    void TearDown() override {
        set_engine_constructor({});
        set_device_probes({});
        logged_test::TearDown();
    }
    // Clears the log after construction, so a test sees only the lines of its own calls. Tests
    // about the constructor's log build the display themselves.
    std::unique_ptr<KorvelDisplay> display(rendererBackend backend = rendererBackend::CPU, uint32_t device = 0) {
        auto d = std::make_unique<KorvelDisplay>(320, 200, backend, device);
        sink->clear();
        return d;
    }

    // Points into the display built most recently and dangles once that display is gone. Building
    // a second display moves it to the second engine.
    recording_engine* last = nullptr;
    int built = 0;
    bool worker = false;
};

struct call_line_case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; whatever they
    // use must be the parameter or have static storage.
    void (*call)(KorvelDisplay&);
    const char* line; // {} is the display id
};

TEST_F(ApiTest, EveryCallLogsItsLineFirst) {
    // Static for two reasons: the captureless lambdas may name it, and the display can hold its
    // address until the end of the test.
    static std::array<float, 4> samples{};
    // The cases share one display and run in order, so state carries over from one to the next.
    // Clearing id 200, which was never set, still logs its line, and the odd height 481 is logged
    // as it was passed.
    const call_line_case cases[] = {
        {"plain", [](KorvelDisplay& d) { d.paint(); }, "ID{}. KorvelDisplay::paint."},
        {"type", [](KorvelDisplay& d) { d.getDisplayType(); }, "ID{}. KorvelDisplay::getDisplayType."},
        {"config 1d", [](KorvelDisplay& d) { d.getDisplayConfig_1d(); },
         "ID{}. KorvelDisplay::getDisplayConfig_1d 1d."},
        {"set config 1d", [](KorvelDisplay& d) { d.setDisplayConfig(d.getDisplayConfig_1d()); },
         "ID{}. KorvelDisplay::setDisplayConfig 1d."},
        {"set config 2d", [](KorvelDisplay& d) { d.setDisplayConfig(d.getDisplayConfig_2d()); },
         "ID{}. KorvelDisplay::setDisplayConfig 2d."},
        {"config 2d", [](KorvelDisplay& d) { d.getDisplayConfig_2d(); },
         "ID{}. KorvelDisplay::getDisplayConfig_2d 2d."},
        {"trace", [](KorvelDisplay& d) { d.setBufferData(trace(samples.data(), 4, bufferDataType::FLOAT, 5)); },
         "ID{}. KorvelDisplay::setBufferData 1d with id : 5."},
        {"image", [](KorvelDisplay& d) { d.setBufferData(image(samples.data(), 2, 2, bufferDataType::FLOAT)); },
         "ID{}. KorvelDisplay::setBufferData 2d."},
        {"clear trace", [](KorvelDisplay& d) { d.clearBufferData(200); },
         "ID{}. KorvelDisplay::clearBufferData 1d with id : 200."},
        {"clear image", [](KorvelDisplay& d) { d.clearBufferData(); }, "ID{}. KorvelDisplay::clearBufferData 2d."},
        {"legend", [](KorvelDisplay& d) { d.legend_set_state(true); }, "ID{}. KorvelDisplay::legend_set_state(true)."},
        {"overflow", [](KorvelDisplay& d) { d.overflow_warning_set_state(false); },
         "ID{}. KorvelDisplay::overflow_warning_set_state(false)."},
        {"text scale", [](KorvelDisplay& d) { d.set_text_scale_factor(1.25f); },
         "ID{}. KorvelDisplay::set_text_scale_factor(1.25)."},
        {"resize", [](KorvelDisplay& d) { d.onResize(640, 481); }, "ID{}. KorvelDisplay::onResize(640,481)."},
        {"cursor", [](KorvelDisplay& d) { d.clear_cursor_line("x"); }, "ID{}. KorvelDisplay::clear_cursor_line."},
        {"probe", [](KorvelDisplay& d) { d.probe_display(1, 2); }, "ID{}. KorvelDisplay::probe_display."},
    };
    auto d = display();
    for (const auto& c : cases) {
        // Emptied for each case, so that the last line found below cannot stem from the case
        // before.
        sink->clear();
        c.call(*d);
        // Calls whose argument comes from another call log that one's line first.
        EXPECT_EQ(infos().back(), fmt::format(fmt::runtime(c.line), last->get_id())) << c.name;
    }
}

TEST_F(ApiTest, TheConstructorLogsTheEngineItUses) {
    // Built directly, because the display() helper would clear the very lines this test reads.
    auto cpu = std::make_unique<KorvelDisplay>(100, 100, rendererBackend::CPU, 0);
    EXPECT_THAT(infos(), testing::Contains(fmt::format("ID{}. Using CPU display engine.", last->get_id())));
    EXPECT_THAT(infos(), testing::Not(testing::Contains(HasSubstr("Resource sharing"))));

    // The first probe gives the number of CUDA devices, the second says whether an OpenCL device
    // qualifies. With 0 and true, the CUDA request below ends up on OpenCL. Choices are cached by
    // back end and device, so device 41 is used by no other test here.
    set_device_probes({[] { return 0; }, [](uint32_t) { return true; }});
    sink->clear();
    auto opencl = std::make_unique<KorvelDisplay>(100, 100, rendererBackend::CUDA, 41);
    EXPECT_EQ(last->renderer_backend(), rendererBackend::OPENCL);
    const auto lines = infos();
    const auto using_line =
        std::find(lines.begin(), lines.end(), fmt::format("ID{}. Using OPENCL display engine.", last->get_id()));
    // Both checks are fatal because the iterator after the found line is dereferenced next: the
    // sharing line must follow the engine line directly, not merely appear somewhere.
    ASSERT_NE(using_line, lines.end());
    ASSERT_NE(using_line + 1, lines.end());
    EXPECT_EQ(*(using_line + 1), fmt::format("ID{}. Resource sharing disabled.", last->get_id()));
}

TEST_F(ApiTest, DisplaysBuiltOneAfterTheOtherHaveConsecutiveIds) {
    auto first = display();
    const int32_t id = last->get_id();
    // From here on last refers to the second engine, which is why the first id was copied
    // beforehand.
    auto second = display();
    EXPECT_EQ(last->get_id(), id + 1);
    second->paint();
    EXPECT_EQ(infos().front(), fmt::format("ID{}. KorvelDisplay::paint.", id + 1));
}

TEST_F(ApiTest, TheConstructorAppliesAndWritesBackTheStoredLevel) {
    // Must be stored before the display is built, as the constructor reads it. Level 1 is WARNING,
    // so the information line of paint() is dropped.
    os::set_registry_dword(display_log_registry_key, display_log_registry_value, 1);
    auto d = display();
    d->paint();
    EXPECT_TRUE(infos().empty()); // warning level: no call lines
    EXPECT_EQ(os::registry_dword(display_log_registry_key, display_log_registry_value), 1u);
}

struct counted_engine : recording_engine {
    using recording_engine::recording_engine;
    // Counts in a static member, so the number can be read after the engine itself is gone. It
    // adds up over the whole process.
    ~counted_engine() override { ++destroyed; }
    static inline int destroyed = 0;
};

TEST_F(ApiTest, AConstructorThatFailsReleasesItsEngine) {
    // Replaces the hook of the fixture, so last stays null in this test.
    set_engine_constructor([](rendererBackend, int32_t w, int32_t h, uint32_t) {
        return std::unique_ptr<displayEngine>(std::make_unique<counted_engine>(w, h));
    });
    // The registry cannot be written: its folder is a file.
    const auto blocked = root / "not-a-folder";
    std::ofstream(blocked) << "x";
    // A folder cannot be created beneath a regular file, so storing the level fails for certain,
    // even for a user with full rights.
    setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
    // The engine already exists when the constructor throws. C++ does not run the destructor of an
    // object whose constructor failed, so the engine must be released by its owner during
    // unwinding; the count of 1 proves it happened exactly once.
    expect_error([] { KorvelDisplay d(100, 100, rendererBackend::CPU, 0); }, "unable to write registry key");
    EXPECT_EQ(counted_engine::destroyed, 1);
}

TEST_F(ApiTest, PersistenceOutsideZeroToOneIsRefusedAndTheDisplayStaysUsable) {
    auto d = display();
    // A valid value goes in first, so that the refusal of 1.5 can be shown to leave 0.5 in place.
    d->set_persistence(0.5f);
    sink->clear();
    expect_error([&] { d->set_persistence(1.5f); },
                 fmt::format("ID{}. Error in set_persistence : invalid persistence: 1.5. Must be between 0 and 1",
                             last->get_id()));
    EXPECT_EQ(infos().front(), fmt::format("ID{}. KorvelDisplay::set_persistence.", last->get_id()));
    EXPECT_EQ(last->view().config_1d.persistence, 0.5f);
    // NaN makes each ordered comparison false, so a test for below 0 or above 1 alone would let it
    // through.
    EXPECT_THROW(d->set_persistence(std::nanf("")), std::runtime_error);
    // The mutex was released on the way out: another thread gets in.
    EXPECT_EQ(std::async(std::launch::async, [&] { return d->getDisplayType(); }).get(), displayType::NONE);
    // The upper bound itself is allowed.
    d->set_persistence(1.0f);
    EXPECT_EQ(d->getDisplayConfig_1d().persistence, 1.0f);
}

TEST_F(ApiTest, PixelSizeAndTextScaleChecks) {
    auto d = display();
    const int32_t id = last->get_id();
    expect_error([&] { d->set_1d_graph_pixel_size(0); },
                 fmt::format("ID{}. Error in set_1d_graph_pixel_size : pixel size must be >= 1.", id));
    expect_error([&] { d->set_text_scale_factor(0); },
                 fmt::format("ID{}. Error in set_text_scale_factor : scale factor must be > 0.", id));
    // Infinity passes a check for greater than 0, so it needs its own refusal.
    EXPECT_THROW(d->set_text_scale_factor(std::numeric_limits<float>::infinity()), std::runtime_error);
    // Lowered by hand, so that finding it raised afterwards is due to the new scale factor.
    view_of(*last).relayout = false;
    d->set_text_scale_factor(0.5f);
    // The sizes follow the factor at once, without a paint in between.
    EXPECT_EQ(last->slider().bar_half_height, 2);
    EXPECT_EQ(last->slider().tick_size, 3);
    EXPECT_EQ(last->cursors().handle_size, 5);
    EXPECT_TRUE(last->view().relayout);
    d->set_1d_graph_pixel_size(3);
    EXPECT_EQ(last->view().graph_pixel_size, 3);
}

TEST_F(ApiTest, AutoscaleWithoutADisplayTypeOnlyLogs) {
    auto d = display();
    d->autoscale();
    // ElementsAre demands exactly this one line, so a warning at information level or a second
    // call line would fail too.
    EXPECT_THAT(infos(), ElementsAre(fmt::format("ID{}. KorvelDisplay::autoscale.", last->get_id())));
    EXPECT_FALSE(last->view().view_1d.autoscale_requested || last->view().view_2d.autoscale_requested);
}

TEST_F(ApiTest, CallsReachTheEngineAndItsBackEnd) {
    auto d = display();
    EXPECT_EQ(d->getRendererBackend(), rendererBackend::CPU);
    EXPECT_STREQ(d->getDisplayEngineInfo(), "RECORDING;test");
    // Painted buffers stay in use until finish_all(), which makes the time between paint and
    // completion observable.
    last->hold_paints = true;
    std::array<float, 4> a{};
    d->setBufferData(trace(a.data(), 4, bufferDataType::FLOAT));
    EXPECT_EQ(d->getDisplayType(), displayType::ONE_DIMENSIONAL);
    view_of(*last).view_1d.autoscale_once = false;
    d->paint();
    // While the paint is held, the caller's array still belongs to the back end and must not be
    // reused; both queries turn true only after finish_all().
    EXPECT_FALSE(d->is_paintSynchronized());
    EXPECT_FALSE(d->is_data_consumed(a.data()));
    last->finish_all();
    EXPECT_TRUE(d->is_paintSynchronized());
    EXPECT_TRUE(d->is_data_consumed(a.data()));
    // Switched off so that paintSynchronize() and update() further down need no finish_all().
    last->hold_paints = false;

    d->onResize(101, 51);
    // Odd window sizes are rounded down to even ones: 101 by 51 becomes 100 by 50. The area width
    // below is then 100 - 3 - 14 = 83.
    EXPECT_EQ(last->view().window_width, 100);
    EXPECT_EQ(last->view().window_height, 50);
    EXPECT_TRUE(last->view().relayout);
    EXPECT_EQ(d->get_display_area_size().width, 100 - 3 - 14); // less the margins

    d->set_marker_size(3);
    EXPECT_EQ(last->view().marker_size, 3);
    expect_error([&] { d->set_line_width(0); },
                 fmt::format("ID{}. Error in set_line_width : invalid line width.", last->get_id()));
    d->set_white_background(true);
    EXPECT_TRUE(last->view().white_background);
    d->show_oscilloscope_ranges(false, true);
    EXPECT_FALSE(last->view().show_horizontal_range);
    EXPECT_TRUE(last->view().show_vertical_ranges);
    d->set_units("A", "m");
    EXPECT_EQ(last->texts().vertical_units, "A");
    d->set_display_1d_oscilloscope(true);
    EXPECT_TRUE(d->is_display_1d_oscilloscope());
    d->override_slider_span(1, 2, 3);
    EXPECT_TRUE(last->slider().overridden);
    d->cursor_t0_config(false, false);
    d->cursor_buffer_config(9, false, true);
    EXPECT_EQ(cursors_of(*last).buffer_flags[9], std::make_pair(false, true));
    // The braces zero the fields that are not set here; the record has no initializers of its own.
    paintCursor cursor{};
    cursor.verticalRange = 1;
    cursor.name = "c";
    d->add_cursor_line(cursor);
    d->clear_cursor_line("c");
    EXPECT_TRUE(last->cursors().records.empty());
    d->set_buffer_colormap(0, 4);
    EXPECT_EQ(last->data().buffer_colormaps.at(0), 4);
    const double x[] = {1, 2};
    d->set_buffer_x_axis_value(0, x, 2);
    d->set_log_x_axis(true);
    EXPECT_TRUE(last->view().view_1d.log_x);
    d->overflow_warning_set_state(true);
    EXPECT_TRUE(last->view().overflow_warning);
    d->legend_set_state(true);
    EXPECT_TRUE(last->view().legend);
    // Unlike on a fresh display, the request is recorded here, because setBufferData made the
    // display one-dimensional earlier in this test.
    d->autoscale();
    EXPECT_TRUE(last->view().view_1d.autoscale_requested);
    d->queue_next_paint(nullptr);
    d->paintSynchronize();

    int32_t width = 0, height = 0;
    // The size handed back is 3 by 2 and not the 100 by 50 window, which shows that the back end's
    // answer passes through unchanged.
    EXPECT_STREQ(d->grab_screenshot(&width, &height), "c2hvdA==");
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    // Forgets the calls recorded so far, so that a present found below was caused by update().
    last->calls->clear();
    d->update();
    EXPECT_GE(last->calls->count("present"), 1u);
    EXPECT_STREQ(d->probe_display(0, 0), "");
    // Going back to no display type leaves no area to draw in, so the width drops from 83 to 0.
    d->setDisplayType(displayType::NONE);
    EXPECT_EQ(d->get_display_area_size().width, 0);
}

TEST_F(ApiTest, TheDestructorStopsTheEngineAndFlushes) {
    auto d = display();
    // Runs the destructor early, while the log sink of the fixture can still be read. The last
    // pointer is dangling from here on.
    d.reset();
    EXPECT_TRUE(errors().empty());
}

// The choice of the back end.

struct choice_case {
    const char* name;
    rendererBackend requested;
    int cuda_devices;
    bool opencl_qualifies;
    rendererBackend expected;
};

TEST(BackEndChoice, FollowsWhatTheMachineOffers) {
    // The fallbacks as a table: OpenCL that does not qualify goes to CUDA if there is a device,
    // else to the CPU; CUDA without devices goes to OpenCL if that qualifies, else to the CPU.
    // Numbers outside the enumeration take the CUDA path, so 9 with three devices gives CUDA and
    // -4 with nothing gives the CPU.
    const choice_case cases[] = {
        {"CPU stays CPU", rendererBackend::CPU, 2, true, rendererBackend::CPU},
        {"OpenCL that qualifies", rendererBackend::OPENCL, 2, true, rendererBackend::OPENCL},
        {"OpenCL without fp64, with CUDA", rendererBackend::OPENCL, 1, false, rendererBackend::CUDA},
        {"OpenCL without fp64, without CUDA", rendererBackend::OPENCL, 0, false, rendererBackend::CPU},
        {"CUDA without devices, with OpenCL", rendererBackend::CUDA, 0, true, rendererBackend::OPENCL},
        {"CUDA", rendererBackend::CUDA, 1, true, rendererBackend::CUDA},
        {"CUDA with nothing", rendererBackend::CUDA, 0, false, rendererBackend::CPU},
        {"unknown value like CUDA", rendererBackend(9), 3, true, rendererBackend::CUDA},
        {"unknown value without CUDA", rendererBackend(-4), 0, false, rendererBackend::CPU},
    };
    uint32_t device = 1000; // a pair of its own for each case
    for (const auto& c : cases) {
        int cuda_queries = 0;
        set_device_probes({[&] {
                               ++cuda_queries;
                               return c.cuda_devices;
                           },
                           [&](uint32_t) { return c.opencl_qualifies; }});
        // The increment comes first, so the nine cases use devices 1001 to 1009, and none meets a
        // choice cached for another.
        EXPECT_EQ(effective_backend(c.requested, ++device), c.expected) << c.name;
        EXPECT_EQ(cuda_queries, 1) << c.name << ": the CUDA count is asked for every new pair";
        // A cached pair is not queried again, even when the machine changed.
        set_device_probes({[&] {
                               ++cuda_queries;
                               return 5;
                           },
                           [&](uint32_t) { return !c.opencl_qualifies; }});
        // The probes now answer differently, so a fresh decision would show. In the case CUDA with
        // nothing, five devices would now give CUDA, yet the cached CPU must come back and the
        // count must stay at 1.
        EXPECT_EQ(effective_backend(c.requested, device), c.expected) << c.name;
        EXPECT_EQ(cuda_queries, 1) << c.name;
    }
    // The probes hold references to variables of the loop, and this test has no fixture to remove
    // them.
    set_device_probes({});
}

TEST(BackEndChoice, ADisplayOfACachedPairGetsTheSameBackEnd) {
    int queries = 0;
    // The comma expression counts the query and then returns the answer; both probes share one
    // counter.
    set_device_probes({[&] { return ++queries, 0; }, [&](uint32_t) { return ++queries, true; }});
    EXPECT_EQ(effective_backend(rendererBackend::OPENCL, 77), rendererBackend::OPENCL);
    // How many probes the first choice takes is left open; what matters is that the second adds
    // none.
    const int after_first = queries;
    EXPECT_EQ(effective_backend(rendererBackend::OPENCL, 77), rendererBackend::OPENCL);
    EXPECT_EQ(queries, after_first);
    set_device_probes({});
}

// This machine: no CUDA device (the runtime reports none) and OpenCL whose only device is
// a CPU device; by default only GPU devices count. Each test asks the machine itself, whatever
// the tests before it chose, and leaves no choice of its own behind.
class MachineBackEnds : public testing::Test {
  protected:
    // Choices cached by earlier tests, possibly from injected probes, would otherwise answer in
    // place of the machine.
    void SetUp() override { forget_backend_choices(); }
    void TearDown() override {
        forget_backend_choices();
        environment.restore();
    }
    // Set up with the fixture, before a test body changes the variable, so that TearDown can put
    // the old value back.
    saved_environment environment{{"PELORIN_OPENCL_DEVICE_TYPE"}};
};

TEST_F(MachineBackEnds, WithoutGpuDevicesEveryRequestGetsTheCpu) {
    // The variable may be set in the environment the tests run in, and this test is about the
    // default.
    unsetenv("PELORIN_OPENCL_DEVICE_TYPE");
    EXPECT_EQ(effective_backend(rendererBackend::CUDA, 0), rendererBackend::CPU);
    EXPECT_EQ(effective_backend(rendererBackend::OPENCL, 0), rendererBackend::CPU);
    EXPECT_EQ(effective_backend(rendererBackend::CPU, 0), rendererBackend::CPU);
    EXPECT_FALSE(ocl::opencl_device_supported(0));
}

TEST_F(MachineBackEnds, OpenClCpuDevicesCountWhenAskedFor) {
    setenv("PELORIN_OPENCL_DEVICE_TYPE", "cpu", 1);
    // Zero means the library was loaded. Without one there is nothing to ask, so the test is
    // skipped rather than failed.
    if (ocl::load_opencl_library() != 0)
        GTEST_SKIP() << "no OpenCL library here";
    EXPECT_TRUE(ocl::opencl_device_supported(0));
    // Index 5 lies beyond the single device, so the OpenCL request for it further down falls
    // through to the CPU, there being no CUDA device either.
    EXPECT_FALSE(ocl::opencl_device_supported(5));
    EXPECT_EQ(effective_backend(rendererBackend::OPENCL, 0), rendererBackend::OPENCL);
    EXPECT_EQ(effective_backend(rendererBackend::CUDA, 0), rendererBackend::OPENCL);
    EXPECT_EQ(effective_backend(rendererBackend::OPENCL, 5), rendererBackend::CPU);
    setenv("PELORIN_OPENCL_DEVICE_TYPE", "all", 1);
    // Asked directly and not through effective_backend(), whose choice for device 0 is already
    // cached under the earlier setting.
    EXPECT_TRUE(ocl::opencl_device_supported(0));
    unsetenv("PELORIN_OPENCL_DEVICE_TYPE");
}

// Device names and host buffers.

class HostBuffers : public logged_test {};

TEST_F(HostBuffers, DeviceNamesOfTheRequestedBackEnd) {
    unsetenv("PELORIN_OPENCL_DEVICE_TYPE");
    expect_error([] { getDeviceName(rendererBackend::CPU, 0); }, "Error in getDeviceName : invalid renderer.");
    // Written out by hand because only the start of the message is fixed; the error name after it
    // depends on the CUDA runtime.
    try {
        getDeviceName(rendererBackend::CUDA, 0);
        ADD_FAILURE() << "a CUDA device name without a CUDA device";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), StartsWith("Error: cudaGetDeviceProperties(&device_properties, device_index) failed with "
                                         "cudaError"));
    }
    if (ocl::load_opencl_library() != 0)
        GTEST_SKIP() << "no OpenCL library here";
    // With the variable unset only GPU devices count, so the list is empty and the index is not
    // the reason for the failure. With cpu set, index 1 is the first one past the only device and
    // gives the other message.
    expect_error([] { getDeviceName(rendererBackend::OPENCL, 0); }, "No CL devices found.");

    setenv("PELORIN_OPENCL_DEVICE_TYPE", "cpu", 1);
    expect_error([] { getDeviceName(rendererBackend::OPENCL, 1); }, "Invalid CL device index.");
    const std::string name = getDeviceName(rendererBackend::OPENCL, 0);
    // Selects the same device separately and reads its texts, so the expected name, vendor and
    // device joined by one blank, does not come from getDeviceName() itself.
    ocl::opencl_device device;
    device.select(0);
    const std::string vendor = ocl::platform_info(device.platform, ocl::platform_vendor, "size", "text");
    const std::string device_name = ocl::device_info(device.device, ocl::device_name, "size", "text");
    EXPECT_FALSE(vendor.empty());
    EXPECT_FALSE(device_name.empty());
    EXPECT_EQ(name, vendor + " " + device_name);
    unsetenv("PELORIN_OPENCL_DEVICE_TYPE");
}

TEST_F(HostBuffers, CpuBuffersComeFromTheHeap) {
    auto* memory = static_cast<uint8_t*>(allocBuffer(4096, rendererBackend::CPU, 0));
    ASSERT_NE(memory, nullptr);
    // Writes the block to its last byte, which a memory checker would report if the allocation
    // were too short.
    std::memset(memory, 0xA5, 4096);
    freeBuffer(memory, rendererBackend::CPU, 0);
    freeBuffer(nullptr, rendererBackend::CPU, 0);
    // The 3 is the number of the CPU back end. Freeing null is allowed and still logs its line.
    EXPECT_THAT(infos(), ElementsAre("allocBuffer(4096,3).", "freeBuffer(3).", "freeBuffer(3)."));
}

TEST_F(HostBuffers, OpenClBuffersAreMappedHostMemory) {
    setenv("PELORIN_OPENCL_DEVICE_TYPE", "cpu", 1);
    // The machine's answer under this device type, not one cached before it was set; and none
    // left behind for the tests after.
    forget_backend_choices();
    struct forget_after {
        // A destructor runs on each way out, also when GTEST_SKIP or a failed ASSERT returns from
        // the middle of the test.
        ~forget_after() { forget_backend_choices(); }
    } forgotten;
    if (effective_backend(rendererBackend::OPENCL, 0) != rendererBackend::OPENCL)
        GTEST_SKIP() << "no OpenCL device here";
    auto* first = static_cast<uint8_t*>(allocBuffer(1 << 16, rendererBackend::OPENCL, 0));
    auto* second = static_cast<uint8_t*>(allocBuffer(1 << 16, rendererBackend::OPENCL, 0));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Callers fill the memory.
    std::memset(first, 1, 1 << 16);
    // The two blocks get different contents, so an overlap or a mix-up between them would show in
    // the check after the frees.
    std::memset(second, 2, 1 << 16);
    freeBuffer(first, rendererBackend::OPENCL, 0);
    freeBuffer(first, rendererBackend::OPENCL, 0); // a second free is ignored
    // Freeing the first block, even twice, must leave the second one mapped and unchanged.
    EXPECT_EQ(second[12345], 2);
    second[0] = 7;
    EXPECT_EQ(second[0], 7);
    freeBuffer(second, rendererBackend::OPENCL, 0);
    EXPECT_TRUE(errors().empty());
    unsetenv("PELORIN_OPENCL_DEVICE_TYPE");
}

TEST_F(ApiTest, FreeingMemoryADisplayStillPaintsFromWaitsForThePaint) {
    auto d = display();
    last->hold_paints = true;
    auto* memory = static_cast<int16_t*>(allocBuffer(64 * sizeof(int16_t), rendererBackend::CPU, 0));
    // A channel interleaved in the buffer: its samples start inside it.
    auto b = trace(memory + 1, 32, bufferDataType::S16);
    // With a stride of 2 the 32 samples are the elements 1, 3 and so on up to 1 + 31 * 2 = 63, the
    // last of the 64 allocated.
    b.sampleStride = 2;
    d->setBufferData(b);
    view_of(*last).view_1d.autoscale_once = false;
    d->paint();
    // If the paint were already over, freeBuffer() would have nothing to wait for and the test
    // would prove nothing. It is fatal here, before the thread starts, because leaving the test
    // with an unjoined std::thread ends the process.
    ASSERT_FALSE(last->is_data_consumed(memory + 1));

    std::atomic<bool> freed{false};
    std::thread caller([&] {
        // The address freed is memory while the paint holds memory + 1, so the wait has to find
        // buffers that start inside the block, not just equal pointers.
        freeBuffer(memory, rendererBackend::CPU, 0);
        freed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The pause gives a free that does not wait the time to return. A thread that starts late
    // cannot make this check fail. It is not fatal, so the finish and the join below still run.
    EXPECT_FALSE(freed);
    // Must name the address the trace was set with. Without this call freeBuffer() would go on
    // waiting and the join would not return.
    last->finish(memory + 1); // the back end is done with it
    caller.join();
    EXPECT_TRUE(freed);
}

} // namespace
