// The display engine core with a recording back end: the paint queue, display ids, the
// paint and its autoscale and persistence rules, the update loop and the display type.
#include "engine_recording_backend.h"

#include "display/cursor_store.h"

#include <gmock/gmock.h>

#include <array>
#include <thread>

using namespace engine_test;
using testing::ElementsAre;

namespace {

// Drives the display engine through its public calls and compares what reaches the back end, and
// the view state left behind, with fixed expectations. A test stores buffers and a configuration,
// calls paint() or update(), then reads the recorded slot calls; where a whole sequence is
// compared, the log is cleared just before the call under test. With hold_paints set, a painted
// address stays queued until finish() or finish_all(), so a test can look at the state between the
// start and the end of a paint. The PaintQueue tests work on the queue alone and need no engine.
class EngineCore : public logged_test {};

// The paint hand-overs among the slot calls.
std::vector<std::string> paints(const recording_engine& e) {
    // rfind with start position 0 can only match at the beginning of the line, so this is a prefix
    // test. "paintData_1d 0 id 7 ..." is kept, while "paintSynchronize" and "paint_empty" are
    // dropped.
    std::vector<std::string> lines;
    for (const auto& line : e.slot_calls())
        if (line.rfind("paintData", 0) == 0)
            lines.push_back(line);
    return lines;
}

// pop() takes the address that finished and reports whether it was queued. A plain first-in,
// first-out pop would release the wrong buffer here, and its owner could overwrite samples still
// being read.
TEST(PaintQueue, APaintThatFinishesRemovesItsOwnAddressNotTheFront) {
    paint_queue queue;
    int first = 0, second = 0;
    queue.push(&first);
    queue.push(&second);
    // The second paint finishes before the first (a 2-D paint queued behind a slow 1-D one,
    // say): the first must still count as being read.
    EXPECT_TRUE(queue.pop(&second));
    EXPECT_TRUE(queue.contains(&first));
    EXPECT_FALSE(queue.contains(&second));
    // The address has already left the queue, so a second pop finds nothing and must leave the
    // entry of the other paint alone.
    EXPECT_FALSE(queue.pop(&second));
    EXPECT_TRUE(queue.pop(&first));
    EXPECT_TRUE(queue.empty());
}

// The queue counts paints, not distinct addresses: two pushes of one address need two pops.
// Treating it as a set would report the data as free after the first paint, while the second still
// reads it.
TEST(PaintQueue, AnAddressQueuedTwiceStaysUntilBothPaintsFinish) {
    paint_queue queue;
    int data = 0;
    queue.push(&data);
    queue.push(&data);
    queue.pop(&data);
    EXPECT_TRUE(queue.contains(&data));
    EXPECT_EQ(queue.size(), 1u);
    queue.pop(&data);
    EXPECT_FALSE(queue.contains(&data));
}

// A paint queues the address of its first sample, which may lie in the middle of an allocation, so
// the owner of the memory has to ask by range.
TEST(PaintQueue, RangesFindAddressesInsideAnAllocation) {
    paint_queue queue;
    std::array<int16_t, 8> samples{};
    queue.push(&samples[3]); // a channel interleaved in a larger buffer
    EXPECT_TRUE(queue.contains_range(samples.data(), sizeof(samples)));
    // The end of the range is exclusive. With 2-byte samples, samples[3] starts at byte 6, and
    // three samples cover bytes 0 to 5, so the queued address is just outside. The next check
    // starts at byte 8 and misses it from the other side.
    EXPECT_FALSE(queue.contains_range(samples.data(), 3 * sizeof(int16_t)));
    EXPECT_FALSE(queue.contains_range(&samples[4], 4 * sizeof(int16_t)));
}

// The wait is given only a memory range and no queue, yet it must notice a paint held in this
// local queue.
TEST(PaintQueue, WaitingForMemoryEndsWhenTheBackEndFinishesItsPaints) {
    paint_queue queue;
    std::array<double, 4> samples{};
    // The queued address is one element past the start of the range, so comparing start addresses
    // alone would end the wait too early.
    queue.push(&samples[1]);
    std::atomic<bool> finished{false};
    std::thread back_end([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Set before the pop: once the pop is visible the waiting thread may go on at once, and
        // the check of the flag would fail now and then if the order were reversed.
        finished = true;
        queue.pop(&samples[1]);
    });
    wait_until_no_paint_reads(samples.data(), sizeof(samples));
    EXPECT_TRUE(finished);
    back_end.join();
}

// Ids are compared relative to the first one, because other tests in the same process may already
// have created engines.
TEST_F(EngineCore, DisplayIdsCountUpAndAreNeverReused) {
    int32_t first_id;
    {
        recording_engine first(100, 100);
        first_id = first.get_id();
        EXPECT_GE(first_id, 1);
        recording_engine second(100, 100);
        EXPECT_EQ(second.get_id(), first_id + 1);
    }
    // Both earlier engines are destroyed by now. Getting first_id + 2 shows that their ids are not
    // handed out again.
    recording_engine third(100, 100);
    EXPECT_EQ(third.get_id(), first_id + 2);
}

// Both views start with changed axes and a pending autoscale, and the layout is marked as due, so
// the first update() has to lay out and the first paint() has to scale. Tests that want neither
// switch these flags off by hand.
TEST_F(EngineCore, ANewEngineHoldsTheDefaultConfigurations) {
    recording_engine e(200, 100);
    EXPECT_EQ(e.view().display_type, displayType::NONE);
    EXPECT_TRUE(e.view().relayout);
    EXPECT_TRUE(e.view().view_1d.axes_changed && e.view().view_1d.autoscale_once);
    EXPECT_TRUE(e.view().view_2d.axes_changed && e.view().view_2d.autoscale_once);
    EXPECT_EQ(e.view().config_1d.horizontalRange_displayUnits, 1.0);
    // 255 is the largest value an 8-bit id can have, so the default must reach the last entry and
    // not just the first.
    EXPECT_EQ(e.view().config_1d.verticalScale[255].verticalRange_displayUnits, 1.0);
    EXPECT_EQ(e.view().config_1d.axisRefreshMode, 1);
    EXPECT_EQ(e.view().config_2d.colormap, colormapId::INFERNO);
    EXPECT_EQ(e.view().config_2d.upperLimit, 1.0);
    EXPECT_STREQ(e.view().config_1d.title, "");
    EXPECT_EQ(e.texts().vertical_units, "V");
    EXPECT_EQ(e.texts().horizontal_units, "s");
    EXPECT_EQ(e.cursors().buffer_flags.size(), 256u);
    EXPECT_EQ(cursors_of(e).buffer_flags[200], std::make_pair(true, false));
    EXPECT_EQ(e.cursors().t0_flags, std::make_pair(true, false));
}

TEST_F(EngineCore, PaintWithoutDisplayTypeDoesNothing) {
    recording_engine e(100, 100);
    // Clearing the log here leaves only what paint() itself records, so the empty result says
    // nothing about the constructor.
    e.calls->clear();
    e.paint();
    EXPECT_TRUE(e.slot_calls().empty());
}

// With a display type but no trace there is nothing to hand over, yet the image must still be
// cleared, or an earlier picture would stay visible.
TEST_F(EngineCore, A1dPaintWithoutBuffersClearsTheImageOnce) {
    recording_engine e(100, 100);
    e.setDisplayType(displayType::ONE_DIMENSIONAL);
    e.calls->clear();
    e.paint();
    EXPECT_EQ(e.calls->count("paint_empty"), 1u);
}

// The ids are 7 and then 2 on purpose: the hand-over follows the order of the list, not the order
// of the ids. The final buffer carries the mark "last".
TEST_F(EngineCore, PaintHandsEveryBufferOverInListOrderAndQueuesItsAddress) {
    recording_engine e(100, 100);
    e.hold_paints = true;
    std::array<float, 4> a{}, b{};
    e.setBufferData(trace(a.data(), 4, bufferDataType::FLOAT, 7));
    e.setBufferData(trace(b.data(), 4, bufferDataType::FLOAT, 2));
    // Turns off the autoscale that a new engine still owes, so that the paint goes straight to the
    // hand-over.
    view_of(e).view_1d.autoscale_once = false;
    e.calls->clear();
    e.paint();
    EXPECT_THAT(paints(e), ElementsAre("paintData_1d 0 id 7 persistence 0", "paintData_1d 1 id 2 persistence 0 last"));
    EXPECT_FALSE(e.is_data_consumed(a.data()));
    EXPECT_FALSE(e.is_data_consumed(b.data()));
    // Finishing the second buffer first checks that the engine, like the queue, releases by
    // address and not by position.
    e.finish(b.data());
    EXPECT_FALSE(e.is_data_consumed(a.data()));
    EXPECT_TRUE(e.is_data_consumed(b.data()));
}

// A buffer that is painted again before the back end is done leads to a warning, not to a refusal:
// the hand-over still happens and the address is queued a second time.
TEST_F(EngineCore, PaintingABufferStillQueuedWarnsAndPaintsItAgain) {
    recording_engine e(100, 100);
    e.hold_paints = true;
    std::array<float, 4> a{};
    e.setBufferData(trace(a.data(), 4, bufferDataType::FLOAT));
    e.paint();
    // Drops whatever the first paint logged, so that the warning can only come from the second
    // one.
    sink->clear();
    e.calls->clear();
    e.paint();
    EXPECT_THAT(warnings(),
                ElementsAre(fmt::format("ID{}. buffer[ {} ] is already is painting queue. KorvelDisplay::paint() "
                                        "calling rate may exceed backend rendering rate",
                                        e.get_id(), fmt::ptr(static_cast<const void*>(a.data())))));
    EXPECT_EQ(e.calls->count_prefix("paintData_1d 0"), 1u);
    // One entry for each of the two paints, both with the same address.
    EXPECT_EQ(e.queued_paints().size(), 2u);
    // Releases both held paints before the 2-D half of the test, whose first paint synchronises.
    e.finish_all();

    std::array<float, 4> pixels{};
    e.setBufferData(image(pixels.data(), 2, 2, bufferDataType::FLOAT));
    e.paint(); // autoscales first, which synchronises: nothing else may be in flight
    sink->clear();
    e.paint();
    EXPECT_THAT(warnings(),
                ElementsAre(fmt::format("ID{}. buffer[{}] is already is painting queue. KorvelDisplay::paint() calling "
                                        "rate may exceed backend rendering rate",
                                        e.get_id(), fmt::ptr(static_cast<const void*>(pixels.data())))));
    e.finish_all();
}

// Old frames drawn on other axes must not shine through, so a paint with changed axes runs with
// persistence 0. Only that paint is affected: the configured 0.5 stays stored and is used again by
// the next one.
TEST_F(EngineCore, WhileTheAxesChangeThePaintRunsWithoutPersistence) {
    recording_engine e(100, 100);
    std::array<float, 4> a{1, 2, 3, 4};
    DisplayConfig_1d config = e.view().config_1d;
    config.persistence = 0.5f;
    // Without automatic scaling, setDisplayConfig() is the one cause of changed axes in this test.
    config.axisRefreshMode = refresh_mode::never;
    e.setDisplayConfig(config);
    e.setBufferData(trace(a.data(), 4, bufferDataType::FLOAT));
    e.calls->clear();
    e.paint(); // the configuration changed the axes
    e.paint(); // nothing changed since
    EXPECT_THAT(paints(e),
                ElementsAre("paintData_1d 0 id 0 persistence 0 last", "paintData_1d 0 id 0 persistence 0.5 last"));
    EXPECT_EQ(e.view().config_1d.persistence, 0.5f);
    EXPECT_FALSE(e.view().view_1d.axes_changed);
    // The paint with changed axes sets the count to 3, and the second paint, which changes
    // nothing, does not count it down.
    EXPECT_EQ(e.view().view_1d.static_redraw, 3);
}

// The first paint after a configuration change works with persistence 0 for a while. If it throws
// on the way, the configured value must be back in place, or the display would lose its
// persistence for good.
TEST_F(EngineCore, AFailingPaintGivesThePersistenceBack) {
    recording_engine e(100, 100);
    std::array<float, 4> a{};
    DisplayConfig_1d config = e.view().config_1d;
    config.persistence = 0.25f;
    e.setDisplayConfig(config);
    // 12 is not an accepted sample type. setBufferData() stores the buffer all the same, and the
    // fault comes to light only when the autoscale reads the samples.
    auto bad = trace(a.data(), 4, bufferDataType(12));
    e.setBufferData(bad);
    // refresh mode 1 autoscales at the first paint, which rejects the sample type
    expect_error([&] { e.paint(); },
                 fmt::format("ID{}. Error in autoscale_1d : invalid buffer data type.", e.get_id()));
    EXPECT_EQ(e.view().config_1d.persistence, 0.25f);
}

// One row of the table: a refresh mode, whether an autoscale is asked for before the third paint,
// and how often the autoscale must then have run.
struct refresh_case {
    const char* name;
    int32_t mode;
    bool request_between;
    int expected_autoscales; // over: set, paint, set, paint, (request), paint
};

// Joins the engine fixture with the table, so each row gets a fixture and a log sink of its own.
class RefreshModes : public EngineCore, public testing::WithParamInterface<refresh_case> {};

// Mode 1 scales at the first paint only, which gives 1. Mode 2 scales once for each buffer set, so
// the two sets give 2 and the third paint, without new data, adds none. A request adds one
// autoscale even in mode 0. The unknown mode 7 behaves like mode 0.
TEST_P(RefreshModes, AutoscaleFollowsTheRefreshMode) {
    const auto& c = GetParam();
    recording_engine e(100, 100);
    DisplayConfig_1d config = e.view().config_1d;
    config.axisRefreshMode = c.mode;
    e.setDisplayConfig(config);
    std::array<int16_t, 4> a{1, 2, 3, 4};
    e.setBufferData(trace(a.data(), 4, bufferDataType::S16));
    e.paint();
    e.setBufferData(trace(a.data(), 4, bufferDataType::S16));
    e.paint();
    if (c.request_between)
        e.request_autoscale();
    e.paint();
    // The log is not cleared beforehand, so an expected 0 covers the whole life of the engine. The
    // prefix match ignores whatever follows the call's name in the recorded line.
    EXPECT_EQ(int(e.calls->count_prefix("autoscale_1d")), c.expected_autoscales) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Modes, RefreshModes,
                         testing::Values(refresh_case{"never", 0, false, 0}, refresh_case{"never, asked", 0, true, 1},
                                         refresh_case{"once", 1, false, 1}, refresh_case{"once, asked", 1, true, 2},
                                         refresh_case{"every buffer", 2, false, 2},
                                         refresh_case{"unknown mode", 7, false, 0}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so the other characters are replaced: "never,
                             // asked" becomes "never__asked". The results must stay different from
                             // one another, which matters when a row is added.
                             std::string n = info.param.name;
                             std::replace_if(
                                 n.begin(), n.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return n;
                         });

// Without a display type there is no view to scale, so the request is dropped and not kept for
// later. With one, only the view on show is marked.
TEST_F(EngineCore, AutoscaleRequestsGoToTheViewOfTheCurrentType) {
    recording_engine e(100, 100);
    e.request_autoscale();
    EXPECT_FALSE(e.view().view_1d.autoscale_requested || e.view().view_2d.autoscale_requested);
    e.setDisplayType(displayType::TWO_DIMENSIONAL);
    e.request_autoscale();
    EXPECT_TRUE(e.view().view_2d.autoscale_requested);
    EXPECT_FALSE(e.view().view_1d.autoscale_requested);
}

// The first update draws and presents the window at once, then synchronises, allocates and paints
// the image, and draws again. The texture size follows from the margins: 100 - 17 = 83 and 60 - 16
// = 44.
TEST_F(EngineCore, TheFirstUpdateLaysOutPaintsSynchronisesAndPresentsTwice) {
    // The 1-D image is the window less the margins: 3 + 14 pixels across, 14 + 2 down.
    recording_engine e(100, 60);
    e.setDisplayType(displayType::ONE_DIMENSIONAL);
    e.calls->clear();
    e.update();
    EXPECT_THAT(e.slot_calls(),
                ElementsAre("set_viewport 0 0 100 60", "bind_render_target", "update_1d", "present", "paintSynchronize",
                            "allocate_texture_1d 83x44", "paint_empty", "paintSynchronize", "set_viewport 0 0 100 60",
                            "bind_render_target", "update_1d", "present"));
    EXPECT_FALSE(e.view().relayout);
    e.calls->clear();
    // The layout is settled, so there is no second round and the frame is presented once.
    e.update();
    EXPECT_EQ(e.calls->count("present"), 1u);
}

TEST_F(EngineCore, AnUpdateWithoutDisplayTypeClearsAndPresents) {
    recording_engine e(100, 60);
    // A new engine still has its layout due. Switching that off leaves the plain frame, so the
    // exact list of three calls holds.
    view_of(e).relayout = false;
    e.calls->clear();
    e.update();
    EXPECT_THAT(e.slot_calls(), ElementsAre("bind_render_target", "clear", "present"));
}

TEST_F(EngineCore, SwitchingTo2dRemovesEvery1dBufferWithItsLabelAndCursor) {
    recording_engine e(100, 100);
    std::array<float, 4> a{}, b{}, pixels{};
    auto first = trace(a.data(), 4, bufferDataType::FLOAT, 1);
    first.label = "one";
    e.setBufferData(first);
    e.setBufferData(trace(b.data(), 4, bufferDataType::FLOAT, 2));
    paintCursor cursor{};
    cursor.verticalRange = 1;
    // The cursor holds only a pointer to its name, so this string has to live until
    // add_cursor_line() has returned. The name is what ties the cursor to trace 1.
    const std::string name = buffer_cursor_name(1);
    cursor.name = name.c_str();
    e.add_cursor_line(cursor);

    // The first image arrives while the display is 1-D: the traces stay (not drawn).
    e.setBufferData(image(pixels.data(), 2, 2, bufferDataType::FLOAT));
    EXPECT_EQ(e.data().buffers_1d.size(), 2u);
    // Any further 2-D call made while the display is 2-D drops them, each with its label and cursor.
    e.setDisplayType(displayType::TWO_DIMENSIONAL);
    EXPECT_TRUE(e.data().buffers_1d.empty());
    EXPECT_TRUE(e.texts().buffer_labels.empty());
    EXPECT_TRUE(e.cursors().records.empty());
    EXPECT_EQ(e.data().buffers_2d.size(), 1u);

    // Back to 1-D: the image goes with the next call made while the display is 1-D.
    e.setBufferData(trace(a.data(), 4, bufferDataType::FLOAT, 1));
    EXPECT_EQ(e.data().buffers_2d.size(), 1u);
    // Reset by hand, so that the flag seen at the end can only come from the removal of the image.
    view_of(e).view_2d.axes_changed = false;
    e.setBufferData(trace(a.data(), 4, bufferDataType::FLOAT, 1));
    EXPECT_TRUE(e.data().buffers_2d.empty());
    EXPECT_TRUE(e.view().view_2d.axes_changed);
}

// 100 samples at 10 per unit make a record 10 units long, from -5 to 5. The configured window,
// centre 0 and range 10, covers just that, so the slider must reach from one edge of the data area
// to the other.
TEST_F(EngineCore, TheSliderSpansTheRecordOnTheDataArea) {
    recording_engine e(200, 100);
    e.set_1d_graph_pixel_size(2);
    // The layout must be computed again after the graph pixel size has changed, since the edges
    // below are read from it.
    e.update_layout(200, 100);
    std::array<float, 100> a{};
    auto b = trace(a.data(), 100, bufferDataType::FLOAT);
    b.samplesPerHorizontalDisplayUnit = 10;
    b.horizontalOffset_displayUnits = -5;
    DisplayConfig_1d config = e.view().config_1d;
    config.horizontalRange_displayUnits = 10; // the record fills the range
    config.horizontalCenter_displayUnits = 0;
    config.axisRefreshMode = refresh_mode::never;
    e.setDisplayConfig(config);
    e.setBufferData(b);
    e.paint();
    // Window pixels become clip coordinates, which run from -1 to 1 and so are 2 wide. The image
    // width counts graph pixels and is first multiplied by their size.
    const double right_edge = e.view().view_1d.left + double(e.view().view_1d.image_width) * e.view().graph_pixel_size *
                                                          2 / e.view().view_1d.width;
    EXPECT_DOUBLE_EQ(e.slider().record_start_x, e.view().view_1d.left);
    EXPECT_DOUBLE_EQ(e.slider().record_end_x, right_edge);
    EXPECT_DOUBLE_EQ(e.slider().record_start, -5);
    EXPECT_DOUBLE_EQ(e.slider().record_end, 5);

    // The override replaces the first buffer's span until the next buffer is set.
    e.override_slider_span(0, 10, 50);
    e.paint();
    EXPECT_DOUBLE_EQ(e.slider().record_start, 0);
    EXPECT_DOUBLE_EQ(e.slider().record_end, 5);
    EXPECT_DOUBLE_EQ(e.slider().record_start_x, (e.view().view_1d.left + right_edge) / 2);
    e.setBufferData(b);
    e.paint();
    EXPECT_DOUBLE_EQ(e.slider().record_start, -5);
}

// The slider depends on where the record lies in the window, so a buffer with another offset makes
// the static parts stale even though the configuration stays the same.
TEST_F(EngineCore, AMovedSliderMarksTheAxesChanged) {
    recording_engine e(100, 100);
    std::array<float, 10> a{};
    DisplayConfig_1d config = e.view().config_1d;
    config.axisRefreshMode = refresh_mode::never;
    e.setDisplayConfig(config);
    e.setBufferData(trace(a.data(), 10, bufferDataType::FLOAT));
    e.paint();
    e.paint();
    EXPECT_EQ(e.view().view_1d.static_redraw, 3);
    // Zeroed by hand, so that a later 3 proves that a paint has set it again. The next paint, with
    // nothing moved, must leave it at 0.
    view_of(e).view_1d.static_redraw = 0;
    e.paint();
    EXPECT_EQ(e.view().view_1d.static_redraw, 0);
    auto moved = trace(a.data(), 10, bufferDataType::FLOAT);
    moved.horizontalOffset_displayUnits = 1;
    e.setBufferData(moved);
    e.paint();
    EXPECT_EQ(e.view().view_1d.static_redraw, 3);
}

// The text scale also resizes the slider and the cursor handles, in whole pixels, and therefore
// asks for a new layout. The legend setter asks for one only when its state really changes.
TEST_F(EngineCore, SettingsOfTheFrame) {
    recording_engine e(100, 100);
    view_of(e).relayout = false;
    e.set_text_scale_factor(0.5f);
    EXPECT_EQ(e.slider().bar_half_height, 2);
    EXPECT_EQ(e.slider().tick_size, 3);
    EXPECT_EQ(e.cursors().handle_size, 5);
    EXPECT_TRUE(e.view().relayout);

    view_of(e).relayout = false;
    e.legend_set_state(false); // unchanged: nothing
    EXPECT_FALSE(e.view().relayout);
    e.legend_set_state(true);
    EXPECT_TRUE(e.view().legend && e.view().view_2d.colorbar && e.view().relayout);
}

// No display type gives a width of 0, and 1-D gives the size of the image in graph pixels. In 2-D
// the data area is kept in clip units, 2 to a window side: 1.5 / 2 * 100 = 75 and 0.5 / 2 * 80 =
// 20 window pixels.
TEST_F(EngineCore, TheDisplayAreaFollowsTheDisplayType) {
    recording_engine e(100, 80);
    e.set_1d_graph_pixel_size(2);
    e.update_layout(100, 80);
    EXPECT_EQ(e.get_display_area_size().width, 0);
    e.setDisplayType(displayType::ONE_DIMENSIONAL);
    EXPECT_EQ(e.get_display_area_size().width, e.view().view_1d.image_width);
    EXPECT_EQ(e.get_display_area_size().height, e.view().view_1d.image_height);
    e.setDisplayType(displayType::TWO_DIMENSIONAL);
    view_of(e).view_2d.data_width = 1.5;
    view_of(e).view_2d.data_height = 0.5;
    EXPECT_EQ(e.get_display_area_size().width, 75);
    EXPECT_EQ(e.get_display_area_size().height, 20);
}

// The left edge is the centre less half the range. 50 - 50 = 0 has no logarithm, so the axis stays
// linear although it was asked for; 51 - 50 = 1 is positive and makes it active. The request is
// remembered, so a later configuration alone can switch the axis on.
TEST_F(EngineCore, LogarithmicAxisNeedsAPositiveLeftEdge) {
    recording_engine e(100, 100);
    e.set_log_x_axis(true);
    DisplayConfig_1d config = e.view().config_1d;
    config.horizontalCenter_displayUnits = 50;
    config.horizontalRange_displayUnits = 100;
    e.setDisplayConfig(config);
    EXPECT_FALSE(e.is_log_x_active());
    config.horizontalCenter_displayUnits = 51;
    e.setDisplayConfig(config);
    EXPECT_TRUE(e.is_log_x_active());
    e.set_log_x_axis(false);
    EXPECT_FALSE(e.is_log_x_active());
}

} // namespace
