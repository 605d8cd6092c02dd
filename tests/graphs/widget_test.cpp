// The 1-D graph widget: its start-up units and ranges, the horizontal-units event, the plot
// dispatch by plot kind and sample type, channel colours and colour maps, the output lookups
// and the display-buffer pools.
#include "graphs/plot_support.h"
#include "tests/graphs/graph_test_support.h"

#include "display/host_buffers.h"

#include <QTest>

#include <atomic>
#include <limits>
#include <thread>

namespace widget_test {

namespace {

using namespace graph_test;

// Returns the message of the std::exception thrown by f, or an empty string if f returns normally.
// Other kinds of exception are not caught and fail the test.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Gives the shared fixture this suite's name and adds no state of its own.
class GraphWidget : public graph_fixture {};

TEST_F(GraphWidget, StartsWithTheUnitsAndVerticalRangeOfItsKind) {
    struct case_t {
        Graph_type type;
        const char* vertical;
        const char* horizontal;
        double range;
    };
    for (const case_t c :
         {case_t{Graph_type::frequency_domain, "dB", "Hz", 160.0}, case_t{Graph_type::time_domain, "V", "s", 0.8}}) {
        recorded_graph graph(c.type, configs);
        EXPECT_EQ(graph.m_vertical_units, c.vertical);
        EXPECT_EQ(graph.m_horizontal_units, c.horizontal);
        const DisplayConfig_1d config = graph.getDisplayConfig_1d();
        // Every vertical scale has to start with the range of the graph's kind, centred on 0, and
        // not just the first one. ASSERT stops at the first wrong scale, which the streamed id
        // names.
        for (size_t id = 0; id < vertical_scale_count; ++id) {
            ASSERT_EQ(config.verticalScale[id].verticalRange_displayUnits, c.range) << id;
            ASSERT_EQ(config.verticalScale[id].verticalCenter_displayUnits, 0.0) << id;
        }
    }
}

// Both graphs are built with 3, the value the notifications carry last, so a single event reaches
// the two of them. Each translates it for its own kind: the time-domain axis goes from s to
// samples and the frequency axis from Hz to bins, while the vertical units stay.
TEST_F(GraphWidget, HorizontalUnitsEventSwitchesToSamplesOrBinsOnly) {
    recorded_graph td(Graph_type::time_domain, configs, 3);
    recorded_graph dsp(Graph_type::frequency_domain, configs, 3);
    notifier::instance().notify(notification_t::horizontal_units_changed, QVariant(true), 0, 3);
    EXPECT_TRUE(td.m_samples_axis);
    EXPECT_EQ(td.m_horizontal_units, "samples");
    EXPECT_EQ(td.m_vertical_units, "V");
    EXPECT_EQ(dsp.m_horizontal_units, "bins");
    EXPECT_EQ(dsp.m_vertical_units, "dB");
    // Sending false has to restore the unit of each kind, not a common default.
    notifier::instance().notify(notification_t::horizontal_units_changed, QVariant(false), 0, 3);
    EXPECT_EQ(td.m_horizontal_units, "s");
    EXPECT_EQ(dsp.m_horizontal_units, "Hz");
    EXPECT_FALSE(dsp.m_samples_axis);
}

// Every layout type reaches the plot routine of its sample type with the display's code for it:
// the trace arrives with that code and the samples read back as written.
TEST_F(GraphWidget, DispatchesEveryLayoutTypeToItsSampleTypeAndCode) {
    struct case_t {
        layout_data_type_t type;
        bufferDataType code;
    };
    // The 12-bit packed type is the one entry without a display code of its own: it is unpacked
    // and shown as U16. The 8-bit to 64-bit types map one to one.
    const case_t cases[] = {
        {layout_data_type_t::u8, bufferDataType::U8},          {layout_data_type_t::u12_packed, bufferDataType::U16},
        {layout_data_type_t::u16, bufferDataType::U16},        {layout_data_type_t::u32, bufferDataType::U32},
        {layout_data_type_t::u64, bufferDataType::U64},        {layout_data_type_t::s8, bufferDataType::S8},
        {layout_data_type_t::s16, bufferDataType::S16},        {layout_data_type_t::s32, bufferDataType::S32},
        {layout_data_type_t::s64, bufferDataType::S64},        {layout_data_type_t::float32, bufferDataType::FLOAT},
        {layout_data_type_t::float64, bufferDataType::DOUBLE},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(int(c.type));
        // A new graph for each type keeps the hand-over count at exactly 1 and rules out a trace
        // left from the previous type.
        recorded_graph graph(Graph_type::time_domain, configs);
        td_system_t s;
        s.type = c.type;
        s.spr = 8;
        // 64 bytes hold 8 samples of the widest types, so one payload is long enough for every
        // type in the table.
        const Frame frame = frame_of(s, {std::vector<uint8_t>(64, 0)});
        graph.display_buffer(frame, 1, 1, 0, plot_kind::time_domain, 1, "1", false);
        ASSERT_EQ(graph.handed.size(), 1u);
        EXPECT_EQ(graph.last().trace.dataType, c.code);
        EXPECT_EQ(graph.last().trace.sampleCount, 8);
        EXPECT_TRUE(graph.is_buffer_displayed(1));
    }
}

// A plot that cannot be drawn must take down the trace already shown, without letting an exception
// reach the caller. An escaping exception would fail the test, because nothing here catches it.
TEST_F(GraphWidget, RefusedPlotsRemoveTheTraceQuietly) {
    td_system_t s;
    s.spr = 8;
    const Frame good = frame_of(s, {std::vector<uint8_t>(16, 0)});
    td_system_t packed = s;
    packed.type = layout_data_type_t::u12_packed;
    // Eight samples of 12 bits take 8 × 12 / 8 = 12 bytes, against 16 bytes for the 16-bit frame
    // above.
    const Frame twelve_bit = frame_of(packed, {std::vector<uint8_t>(12, 0)});
    struct case_t {
        const char* name;
        std::function<void(recorded_graph&)> plot;
        bool still_shown;
    };
    // The plot kind is passed as a bare number: 0 plots an FFT output, 1 a CPU FFT and 2 the time
    // domain. The first two cases share one frame and differ in the kind alone, so packed samples
    // are refused as an FFT output but accepted as a time-domain trace. Record −1 asks for every
    // record.
    const case_t cases[] = {
        {"12-bit packed FFT output",
         [&](recorded_graph& g) { g.display_buffer(twelve_bit, 1, 1, 0, 0, 1, "1", false); }, false},
        {"12-bit packed time domain",
         [&](recorded_graph& g) { g.display_buffer(twelve_bit, 1, 1, 0, 2, 1, "1", false); }, true},
        {"CPU FFT of every record", [&](recorded_graph& g) { g.display_buffer(good, 1, 1, -1, 1, 1, "1", true); },
         false},
        {"a channel the frame lacks", [&](recorded_graph& g) { g.display_buffer(good, 2, 1, 0, 2, 1, "1", false); },
         false},
        {"a record the frame lacks", [&](recorded_graph& g) { g.display_buffer(good, 1, 1, 5, 2, 1, "1", false); },
         false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        recorded_graph graph(Graph_type::time_domain, configs);
        // A good plot comes first so that there is a trace to remove; without it, a refusal that
        // did nothing would pass.
        graph.display_buffer(good, 1, 1, 0, plot_kind::time_domain, 1, "1", false);
        ASSERT_TRUE(graph.is_buffer_displayed(1));
        const size_t before = graph.handed.size();
        c.plot(graph);
        EXPECT_EQ(graph.is_buffer_displayed(1), c.still_shown);
        // An accepted plot adds one hand-over. A refused one adds none, so the removal must not
        // show up as another trace.
        EXPECT_EQ(graph.handed.size(), before + (c.still_shown ? 1 : 0));
    }
}

// The request's style and saturation reach every trace, references included; a request whose
// settings part is unchanged leaves the wait a replot's start has set, a changed one replaces it.
TEST_F(GraphWidget, TheRequestStylesEveryTraceAndItsSettingsTakeEffectWhenTheyChange) {
    td_system_t s;
    s.spr = 8;
    const Frame frame = frame_of(s, {std::vector<uint8_t>(16, 0)});
    recorded_graph graph(Graph_type::time_domain, configs);
    plot_request_t request;
    request.output_style = 2;
    request.saturation = 0.5;
    request.channel_count = 3;
    graph.set_request(request);
    graph.display_buffer(frame, 1, 1, 0, plot_kind::time_domain, 1, "1", false);
    // The reference is given its points and scale directly, so display_reference has something to
    // draw without any stored file. It comes second in `handed`, after the channel's trace.
    graph.m_references[1] = {0.1, 0.2};
    graph.m_reference_scales[1] = 1.0;
    graph.display_reference(1);
    ASSERT_EQ(graph.handed.size(), 2u);
    EXPECT_EQ(graph.handed[0].trace.plotStyle, 2);
    EXPECT_EQ(graph.handed[0].trace.saturation, 0.5);
    EXPECT_EQ(graph.handed[1].trace.bufferID, 248);
    EXPECT_EQ(graph.handed[1].trace.plotStyle, 2) << "a reference is drawn in its graph's style";
    EXPECT_EQ(graph.m_channel_count, 3u);

    // `waits` is the value expected in m_display_all_records after the step, and `whole` the one
    // expected in m_whole_record.
    struct step_t {
        const char* name;
        plot_request_t request;
        bool waits, whole;
    };
    plot_request_t whole = request;
    whole.whole_record = true;
    plot_request_t all_records = request;
    all_records.display_all_records = true;
    plot_request_t restyled = request;
    restyled.output_style = 1;
    // This starts from `restyled`, the request of the step before it, so the saturation is the
    // single change the graph sees.
    plot_request_t unsaturated = restyled;
    unsaturated.saturation = std::numeric_limits<double>::quiet_NaN();
    // The steps depend on their order, because each request is compared with the one before.
    // whole_record is not part of the settings: steps 0 and 1 toggle it and the wait stays true.
    // Steps 2 to 5 each change a setting, so the request's own value replaces the wait. The last
    // step repeats a NaN saturation, which must count as unchanged although NaN == NaN is false.
    const step_t steps[] = {
        {"the same settings for an autoscale pass", whole, true, true},
        {"the same settings after it", request, true, false},
        {"all records on", all_records, true, false},
        {"all records off again", request, false, false},
        {"the replot's wait again, then another style", restyled, false, false},
        {"a NaN saturation", unsaturated, false, false},
        {"the replot's wait again, then the NaN saturation again", unsaturated, true, false},
    };
    graph.m_display_all_records = true; // as the start of a replot sets it
    for (const step_t& step : steps) {
        SCOPED_TRACE(step.name);
        // These two steps need the wait set again beforehand, as step 3 and step 5 have left it
        // false. They are recognised by address, so the loop variable must remain a reference, and
        // the indices must move if a step is inserted before them.
        if (&step == &steps[4] || &step == &steps[6])
            graph.m_display_all_records = true;
        graph.set_request(step.request);
        EXPECT_EQ(graph.m_display_all_records, step.waits);
        EXPECT_EQ(graph.m_whole_record, step.whole);
        EXPECT_EQ(graph.request().whole_record, step.whole);
    }
    // The last step left the NaN request in force. Going back to `restyled` shows that the next
    // trace takes its style from the latest request.
    graph.set_request(restyled);
    graph.display_buffer(frame, 1, 1, 0, plot_kind::time_domain, 1, "1", false);
    EXPECT_EQ(graph.last().trace.plotStyle, 1);
}

TEST_F(GraphWidget, ALayoutWithoutTheChannelsOutputRemovesItsTrace) {
    recorded_graph graph(Graph_type::time_domain, configs);
    td_system_t s;
    s.channel_b = true;
    s.spr = 4;
    // Two channels of 4 samples at 2 bytes each fill the 16 bytes.
    const Frame frame = frame_of(s, {std::vector<uint8_t>(16, 0)});
    graph.display_buffer(frame, 2, 1, 0, plot_kind::time_domain, 2, "2", false);
    ASSERT_TRUE(graph.is_buffer_displayed(2));
    // The same channel B in a layout that holds channel A's output only.
    td_system_t a_only = s;
    a_only.channel_b = false;
    a_only.extra_outputs = 0;
    // The configuration still comes from `s`, so channel B is enabled while the layout has no
    // output for it. The frame is put together by hand because frame_of takes a single description
    // for both.
    SystemNode config = config_of(s);
    Board board = Board::simulated(qvx::board_type_t(56), std::nullopt);
    board.board_id = 1;
    // Channel A alone needs 4 samples × 2 bytes = 8 bytes.
    const std::vector<uint8_t> bytes(8, 0);
    const Frame lacking({Buffer::from_bytes(bytes.data(), bytes.size(), config, layout_of(a_only), board, 1)});
    graph.display_buffer(lacking, 2, 1, 0, plot_kind::time_domain, 2, "2", false);
    EXPECT_FALSE(graph.is_buffer_displayed(2));
}

TEST_F(GraphWidget, HighResolutionIsOfferedForAWholeRecordFileOnly) {
    td_system_t s;
    s.spr = 8;
    s.records_per_buffer = 2;
    const Frame live = frame_of(s, {std::vector<uint8_t>(32, 0)});
    // The file-backed frame has the same shape and bytes as the live one, so the source of the
    // data is the one difference between them.
    const Frame file =
        mapped_frame_of(s, std::filesystem::path(home.path().toStdString()) / "r.bin", {std::vector<uint8_t>(32, 0)});
    recorded_graph graph(Graph_type::time_domain, configs);
    graph.display_buffer(file, 1, 1, -1, plot_kind::time_domain, 1, "1", false);
    EXPECT_TRUE(graph.m_high_res_available);
    // The same file with a single record selected withdraws the offer, so being a file is not
    // enough.
    graph.display_buffer(file, 1, 1, 1, plot_kind::time_domain, 1, "1", false);
    EXPECT_FALSE(graph.m_high_res_available);
    // This plot turns the offer on again. Otherwise the false checked after the live plot could be
    // left over from the single-record one.
    graph.display_buffer(file, 1, 1, -1, plot_kind::time_domain, 1, "1", false);
    graph.display_buffer(live, 1, 1, -1, plot_kind::time_domain, 1, "1", false);
    EXPECT_FALSE(graph.m_high_res_available);
}

TEST_F(GraphWidget, ChannelAndReferenceColours) {
    // Colours are compared as exact floats, so this has to divide by 255 in float to arrive at the
    // same values as the colour tables.
    const auto rgb = [](int r, int g, int b) {
        return channel_configs_t::color_t{float(r) / 255, float(g) / 255, float(b) / 255};
    };
    EXPECT_EQ(get_channel_color(configs, 0, std::nullopt), rgb(98, 125, 255));
    EXPECT_EQ(get_channel_color(configs, 1, std::nullopt), rgb(255, 0, 222));
    // The default colours repeat every 16 channels, counted from channel 1: 17 matches 1, and 255
    // falls on row 254 % 16 = 14. Channel 0 has a colour of its own, different from that of
    // channel 16.
    EXPECT_EQ(get_channel_color(configs, 17, std::nullopt), rgb(255, 0, 222));
    EXPECT_EQ(get_channel_color(configs, 16, std::nullopt), rgb(130, 224, 228));
    EXPECT_EQ(get_channel_color(configs, 255, std::nullopt), rgb(178, 235, 100)) << "row 14";
    // Passing a graph kind asks for the colour of a reference on that kind of graph, and nullopt
    // for that of the channel itself.
    EXPECT_EQ(get_channel_color(configs, 1, Graph_type::time_domain), rgb(210, 180, 140));
    // A colour in the configuration takes precedence over the default one. References have a table
    // for each graph kind, so the entry set for reference 2 on frequency graphs leaves its
    // time-domain colour at the default.
    configs.channels_color[1] = {0.1f, 0.2f, 0.3f};
    configs.refs_dsp_color[2] = {0.4f, 0.5f, 0.6f};
    EXPECT_EQ(get_channel_color(configs, 1, std::nullopt), (channel_configs_t::color_t{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(get_channel_color(configs, 2, Graph_type::frequency_domain),
              (channel_configs_t::color_t{0.4f, 0.5f, 0.6f}));
    EXPECT_EQ(get_channel_color(configs, 2, Graph_type::time_domain), rgb(210, 180, 140)) << "the other kind's table";

    recorded_graph graph(Graph_type::time_domain, configs);
    graph.set_colormap_for_color(3, rgb(34, 167, 132));
    graph.set_colormap_for_color(4, rgb(204, 71, 120));
    // Blue is 131 where the map's colour has 132. One step off is enough to leave the trace
    // without a map, so ID 5 is missing from the expected list.
    graph.set_colormap_for_color(5, rgb(34, 167, 131));
    EXPECT_EQ(graph.colormaps, (std::vector<std::pair<uint8_t, int32_t>>{{3, 1}, {4, 4}}));
}

TEST_F(GraphWidget, APlottedTraceInAColourMapColourIsDrawnThroughTheMap) {
    configs.channels_color[1] = {34.0f / 255, 167.0f / 255, 132.0f / 255};
    recorded_graph graph(Graph_type::time_domain, configs);
    td_system_t s;
    s.spr = 4;
    // Nothing here calls set_colormap_for_color directly. Plotting has to look up the channel's
    // configured colour and pass it on, which records map 1 for trace 1.
    graph.display_buffer(frame_of(s, {std::vector<uint8_t>(8, 0)}), 1, 1, 0, plot_kind::time_domain, 1, "1", false);
    EXPECT_EQ(graph.colormaps, (std::vector<std::pair<uint8_t, int32_t>>{{1, 1}}));
}

TEST_F(GraphWidget, OutputLookupsAndFftSampleBits) {
    // The outputs differ in samples per record, so that number shows which one a lookup returned.
    const auto out = [](output_selector_t selector, int32_t spr) {
        layout_output_t o;
        o.samples_per_record = spr;
        o.records = 1;
        o.data_type = layout_data_type_t::u16;
        o.selector = selector;
        return o;
    };
    // Channel 1 has a raw, an FFT and a GPU output. The raw one is skipped and the later of the
    // other two wins, hence 30 and not 20. A channel with nothing but a raw output is reported as
    // missing, just like one that is absent altogether.
    const std::vector<layout_output_t> outputs = {out(raw_output_t{1}, 10), out(fft_output_t{1}, 20),
                                                  out(gpu_output_t{1, 3}, 30), out(fft_output_t{2}, 40)};
    EXPECT_EQ(find_channel_output(outputs, 1).samples_per_record, 30) << "the last FFT selector of the channel";
    EXPECT_EQ(find_channel_output(outputs, 2).samples_per_record, 40);
    EXPECT_EQ(error_of([&] { find_channel_output(outputs, 4); }), "selected output not in layout");
    EXPECT_EQ(error_of([&] { find_channel_output({out(raw_output_t{1}, 10)}, 1); }), "selected output not in layout");

    // The index is the type code. Code 0 is valid and has 0 bits, while the neighbours of the
    // range, −1 and 11, throw.
    const int32_t bits[] = {0, 8, 16, 32, 64, 8, 16, 32, 64, 32, 64};
    for (int32_t code = 0; code <= 10; ++code)
        EXPECT_EQ(fft_output_type_bits(code), bits[code]) << code;
    EXPECT_EQ(error_of([] { fft_output_type_bits(11); }), "Invalid data type");
    EXPECT_EQ(error_of([] { fft_output_type_bits(-1); }), "Invalid data type");
}

TEST_F(GraphWidget, PoolsKeepTheirBuffersUnlessTheSizeChanges) {
    recorded_graph graph(Graph_type::time_domain, configs); // the CPU back end's memory
    std::vector<void*> waited;
    // The pool calls this for a buffer it is about to free, so the owner can wait for the display.
    // Here it just notes the pointer.
    display_buffer_pool_t pool([&](void* b) { waited.push_back(b); });
    pool.resize(64, rendererBackend::CPU, 0);
    ASSERT_EQ(pool.buffers.size(), 4u);
    const std::vector<void*> first = pool.buffers;
    // Neither the same size nor a size of 0 may touch the pool: the pointers stay the same and no
    // wait is requested.
    pool.resize(64, rendererBackend::CPU, 0);
    pool.resize(0, rendererBackend::CPU, 0);
    EXPECT_EQ(pool.buffers, first);
    EXPECT_TRUE(waited.empty());
    pool.resize(128, rendererBackend::CPU, 0);
    EXPECT_EQ(pool.buffers.size(), 4u);
    EXPECT_EQ(pool.size, 128u);
    // The old pointers are compared by value and not read, since their memory is gone by now.
    // Equality also means one wait per buffer, in pool order.
    EXPECT_EQ(waited, first) << "every old buffer waited for before it was freed";
    pool.rotate();
    EXPECT_EQ(pool.buffers.size(), 4u);
}

// A trace removed after a failure keeps its buffers until the display has painted them.
TEST_F(GraphWidget, AFailedPlotFreesItsBuffersOnlyAfterTheirPaints) {
    recorded_graph graph(Graph_type::time_domain, configs);
    td_system_t s;
    s.spr = 8;
    const Frame frame = frame_of(s, {std::vector<uint8_t>(16, 0)});
    graph.display_buffer(frame, 1, 1, 0, plot_kind::time_domain, 1, "1", false);
    ASSERT_TRUE(graph.is_buffer_displayed(1));
    graph.hold_consumption = true;
    std::atomic<bool> returned{false};
    // It starts as true, so the test passes only if the thread has really stored false. A plain
    // bool is enough because it is read after join, which orders the two accesses.
    bool returned_before_release = true;
    // The baseline is read inside the thread, and 2000 more queries must follow before the
    // release. A widget that does not wait sets `returned`, which ends the loop and is recorded as
    // a failure.
    std::thread display([&] {
        // The display finishes its paints once the failed plot has been asking for a while.
        const uint64_t asked = graph.consumption_queries;
        while (graph.consumption_queries < asked + 2000 && !returned)
            std::this_thread::yield();
        // This must be sampled before the hold is lifted, because the plot is free to return as
        // soon as it is.
        returned_before_release = returned;
        graph.hold_consumption = false;
    });
    // The missing record makes the plot fail while the display still holds the trace's buffers.
    // The removal therefore has to keep asking until they are released, and the trace is gone once
    // the call returns.
    graph.display_buffer(frame, 1, 1, 7, plot_kind::time_domain, 1, "1", false); // no record 7
    returned = true;
    display.join();
    EXPECT_FALSE(returned_before_release) << "the buffers were freed while still painted";
    EXPECT_FALSE(graph.is_buffer_displayed(1));
}

} // namespace
} // namespace widget_test
