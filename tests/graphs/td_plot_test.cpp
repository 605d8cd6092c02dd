// Time-domain plotting: volts of every sample type, the time axis and its trigger at 0, where
// the records of a frame are read, whole live frames through the copy thread, skipped passes,
// the slider of a record file and the start of a full-resolution replot.
#include "tests/graphs/display_manager_harness.h"
#include "tests/graphs/graph_test_support.h"

#include "graphs/record_copy.h"

#include <cmath>
#include <limits>

namespace {

using namespace graph_test;

class TdPlot : public graph_fixture {
  protected:
    // Plots one record of samples of type T and returns the trace handed over.
    template <typename T>
    recorded_graph::handed_t plot_codes(td_system_t s, const std::vector<T>& codes, int32_t record = 0) {
        s.spr = int32_t(codes.size());
        graph = std::make_unique<recorded_graph>(Graph_type::time_domain, configs);
        graph->display_buffer(frame_of(s, {bytes_of(codes)}), 1, 1, record, plot_kind::time_domain, 1, "1", false);
        EXPECT_EQ(graph->handed.size(), 1u);
        return graph->handed.empty() ? recorded_graph::handed_t{} : graph->last();
    }
    std::unique_ptr<recorded_graph> graph;
};

// Volts of the extreme and middle codes of each integer type, from the input range's span R and
// centre O: the smallest code shows O - R/2, the largest O + R/2.
TEST_F(TdPlot, CodesOfEverySampleTypeShowTheirVolts) {
    td_system_t s; // "+/-1V", probe 1
    {
        s.type = layout_data_type_t::s16;
        const auto t = plot_codes<int16_t>(s, {-32768, 0, 32767});
        EXPECT_NEAR(t.trace.verticalDisplayUnitsPerRawUnit, 2.0 / 65535, 1e-18);
        EXPECT_NEAR(t.trace.verticalOffset_displayUnits, 2.0 / 131070, 1e-18);
        EXPECT_NEAR(t.volts[0], -1.0, 1e-12);
        EXPECT_NEAR(t.volts[1], 15.26e-6, 0.01e-6);
        EXPECT_NEAR(t.volts[2], 1.0, 1e-12);
    }
    {
        s.type = layout_data_type_t::u16;
        const auto t = plot_codes<uint16_t>(s, {0, 65535});
        EXPECT_NEAR(t.volts[0], -1.0, 1e-12);
        EXPECT_NEAR(t.volts[1], 1.0, 1e-12);
    }
    {
        // Two 12-bit samples 4095 and 0 packed in three bytes: the first arrives as 65520.
        s.type = layout_data_type_t::u12_packed;
        s.spr = 2;
        graph = std::make_unique<recorded_graph>(Graph_type::time_domain, configs);
        graph->display_buffer(frame_of(s, {{0xFF, 0x0F, 0x00}}), 1, 1, 0, plot_kind::time_domain, 1, "1", false);
        ASSERT_EQ(graph->handed.size(), 1u);
        EXPECT_EQ(static_cast<const uint16_t*>(graph->last().trace.data)[0], 65520);
        EXPECT_NEAR(graph->last().volts[0], 0.99954, 0.000005);
        EXPECT_NEAR(graph->last().volts[1], -1.0, 1e-12);
    }
    {
        td_system_t u8 = s;
        u8.type = layout_data_type_t::u8;
        u8.range = 49; // "0 to 40mV"
        u8.probe = 10;
        const auto t = plot_codes<uint8_t>(u8, {0, 255});
        EXPECT_NEAR(t.volts[0], 0.0, 1e-12);
        EXPECT_NEAR(t.volts[1], 0.4, 1e-12);
    }
    const auto check_ends = [&]<typename T>(layout_data_type_t type, T) {
        SCOPED_TRACE(int(type));
        td_system_t i = s;
        i.type = type;
        i.range = 49; // R 0.04, O 0.02
        const auto t = plot_codes<T>(i, {std::numeric_limits<T>::min(), std::numeric_limits<T>::max()});
        EXPECT_NEAR(t.volts[0], 0.0, 1e-9);
        EXPECT_NEAR(t.volts[1], 0.04, 1e-9);
    };
    check_ends(layout_data_type_t::s8, int8_t{});
    check_ends(layout_data_type_t::s32, int32_t{});
    check_ends(layout_data_type_t::u32, uint32_t{});
    {
        td_system_t w = s;
        w.range = 49;
        w.type = layout_data_type_t::s64;
        const auto t = plot_codes<int64_t>(w, {0});
        EXPECT_EQ(t.trace.verticalOffset_displayUnits, 0.02) << "S64: O";
        EXPECT_DOUBLE_EQ(t.trace.verticalDisplayUnitsPerRawUnit, 0.04 / 18446744073709551616.0);
        w.type = layout_data_type_t::u64;
        const auto u = plot_codes<uint64_t>(w, {0});
        EXPECT_DOUBLE_EQ(u.trace.verticalOffset_displayUnits, 0.0) << "U64: O - R/2";
    }
    // Floating-point samples are fractions of full scale: -1 and 1 are the ends of the range.
    for (const auto type : {layout_data_type_t::float32, layout_data_type_t::float64}) {
        td_system_t f = s;
        f.type = type;
        f.range = 49;
        const auto t = type == layout_data_type_t::float32 ? plot_codes<float>(f, {-1.0f, 0.0f, 1.0f})
                                                           : plot_codes<double>(f, {-1.0, 0.0, 1.0});
        EXPECT_GT(t.trace.verticalDisplayUnitsPerRawUnit, 0);
        EXPECT_NEAR(t.volts[0], 0.0, 1e-12);
        EXPECT_NEAR(t.volts[1], 0.02, 1e-12);
        EXPECT_NEAR(t.volts[2], 0.04, 1e-12);
    }
}

TEST_F(TdPlot, TheTriggerLiesAtZeroOnEitherAxis) {
    td_system_t s;
    s.pre_trigger = 100;
    const auto t = plot_codes<int16_t>(s, std::vector<int16_t>(200, 0));
    EXPECT_DOUBLE_EQ(t.trace.horizontalOffset_displayUnits, -1e-7);
    EXPECT_EQ(t.trace.samplesPerHorizontalDisplayUnit, 1e9);
    EXPECT_DOUBLE_EQ(graph->record_span(), 200 / 1e9);

    graph = std::make_unique<recorded_graph>(Graph_type::time_domain, configs);
    graph->on_horizontal_units_changed(true);
    s.spr = 200;
    graph->display_buffer(frame_of(s, {std::vector<uint8_t>(400, 0)}), 1, 1, 0, plot_kind::time_domain, 1, "1", false);
    ASSERT_EQ(graph->handed.size(), 1u);
    EXPECT_EQ(graph->last().trace.horizontalOffset_displayUnits, -100);
    EXPECT_EQ(graph->last().trace.samplesPerHorizontalDisplayUnit, 1);
}

TEST_F(TdPlot, SampleRateOfTheAxisFollowsTheClock) {
    struct case_t {
        const char* name;
        int32_t clock_type;
        uint64_t internal, external;
        bool dual;
        double rate;
    };
    for (const case_t c :
         {case_t{"dual edge", 1, 500'000'000, 7, true, 1e9}, case_t{"external 0", 2, 500'000'000, 0, false, 1},
          case_t{"external", 2, 500'000'000, 10'000'000, false, 1e7},
          case_t{"external, dual edge", 3, 1, 10'000'000, true, 2e7}}) {
        SCOPED_TRACE(c.name);
        td_system_t s;
        s.clock_type = c.clock_type;
        s.internal_hz = c.internal;
        s.external_hz = c.external;
        s.dual_edge = c.dual;
        EXPECT_EQ(plot_codes<int16_t>(s, {0, 1}).trace.samplesPerHorizontalDisplayUnit, c.rate);
    }
}

// Record q of output 2 lies behind output 1's records_per_buffer records of the same buffer,
// unless every channel has buffers of its own.
TEST_F(TdPlot, RecordsOfTheSecondOutputAreFoundBehindTheFirst) {
    for (const bool gpu_mode : {false, true}) {
        SCOPED_TRACE(gpu_mode ? "GPU mode" : "parallel DMA off");
        td_system_t s;
        s.kind = 49;
        s.records_per_buffer = 8;
        s.output_records = 16;
        s.spr = 4;
        s.parallel_dma = gpu_mode;
        s.mode = gpu_mode ? Acquisition_mode::gpu : Acquisition_mode::time_domain;
        std::vector<int16_t> codes(16 * 4);
        for (size_t i = 0; i < codes.size(); ++i)
            codes[i] = int16_t(i / 4); // every sample holds its record's number
        recorded_graph g(Graph_type::time_domain, configs);
        g.display_buffer(frame_of(s, {bytes_of(codes)}), 1, 2, 3, plot_kind::time_domain, 2, "1.2", false);
        ASSERT_EQ(g.handed.size(), 1u);
        EXPECT_EQ(static_cast<const int16_t*>(g.last().trace.data)[0], 11);
    }
}

// A channel's copy takes its own samples only, one after another, however the outputs share the
// buffer: a single record and a live frame shown whole, outputs interleaved sample by sample (2, 4
// and 8 of them), record by record, or one after the other, in samples of 1, 2, 4 and 8 bytes.
// Each record is one copy of spr samples, counted where it is made.
TEST_F(TdPlot, ACopyTakesTheChannelsOwnSamplesAlone) {
    struct case_t {
        const char* name;
        layout_interleave_t interleave;
        int32_t outputs;
        int32_t record; // -1: the live frame whole
    };
    const case_t cases[] = {
        {"sample, 2 outputs, one record", layout_interleave_t::sample, 2, 1},
        {"sample, 4 outputs, one record", layout_interleave_t::sample, 4, 0},
        {"sample, 8 outputs, one record", layout_interleave_t::sample, 8, 1},
        {"sample, 8 outputs, whole frame", layout_interleave_t::sample, 8, -1},
        {"sample, 3 outputs, whole frame", layout_interleave_t::sample, 3, -1},
        {"record, 2 outputs, one record", layout_interleave_t::record, 2, 1},
        {"record, 2 outputs, whole frame", layout_interleave_t::record, 2, -1},
        {"none, 2 outputs, one record", layout_interleave_t::none, 2, 1},
    };
    const auto check = [&]<typename T>(const case_t& c, layout_data_type_t type, T) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(sizeof(T)) + " bytes");
        td_system_t s;
        s.type = type;
        s.extra_outputs = c.outputs - 1;
        s.interleave = c.interleave;
        s.records_per_buffer = 2;
        s.spr = 37;
        const data_layout_t layout = layout_of(s);
        // Channel A's sample i of record r holds 10 r + i % 10; every other output's samples hold 99.
        std::vector<std::vector<uint8_t>> buffers;
        for (int b = 0; b < 2; ++b) {
            std::vector<uint8_t> bytes(layout.buffer_bytes(), 0);
            for (size_t g = 0; g < layout.outputs.size(); ++g)
                for (int32_t r = 0; r < 2; ++r)
                    for (int32_t i = 0; i < s.spr; ++i)
                        *layout.sample_ptr<T>(bytes.data(), i, r, layout.outputs[g].selector) =
                            g == 0 ? T(10 * (2 * b + r) + i % 10) : T(99);
            buffers.push_back(std::move(bytes));
        }
        const Frame frame = frame_of(s, c.record < 0 ? buffers : std::vector<std::vector<uint8_t>>{buffers.front()});
        recorded_graph g(Graph_type::time_domain, configs);
        const record_copy::tally_t before = record_copy::tally();
        g.display_buffer(frame, 1, 1, c.record, plot_kind::time_domain, 1, "1", false);
        const record_copy::tally_t after = record_copy::tally();
        ASSERT_EQ(g.handed.size(), 1u);
        const paintBuffer_1d& t = g.last().trace;
        const int32_t records = c.record < 0 ? 4 : 1;
        EXPECT_EQ(t.sampleStride, 1);
        ASSERT_EQ(t.sampleCount, records * s.spr);
        EXPECT_EQ(g.m_display_buffers.at(1).size, uint64_t(records) * uint64_t(s.spr) * sizeof(T))
            << "the display buffer holds this channel's samples and no other's";
        const auto* copied = static_cast<const T*>(t.data);
        for (int32_t q = 0; q < records; ++q)
            for (int32_t i = 0; i < s.spr; ++i) {
                const int32_t record = c.record < 0 ? q : c.record;
                ASSERT_EQ(copied[q * s.spr + i], T(10 * record + i % 10)) << "record " << record << ", sample " << i;
            }
        EXPECT_EQ(after.copies - before.copies, uint64_t(records)) << "one copy a record";
        EXPECT_EQ(after.bytes - before.bytes, uint64_t(records) * uint64_t(s.spr) * sizeof(T));
        const uint64_t stride = c.interleave == layout_interleave_t::sample ? uint64_t(c.outputs) : 1;
        EXPECT_EQ(after.spanned - before.spanned, uint64_t(records) * ((uint64_t(s.spr) - 1) * stride + 1) * sizeof(T))
            << "the record's span walked once";
    };
    for (const case_t& c : cases) {
        check(c, layout_data_type_t::u8, uint8_t{});
        check(c, layout_data_type_t::s16, int16_t{});
        check(c, layout_data_type_t::u32, uint32_t{});
        check(c, layout_data_type_t::float64, double{});
    }
}

// Two channels of one buffer, their samples interleaved: once a pass has plotted both, the next
// pass reads each record in one sweep that fills both display buffers (two copies a record, the
// record's span walked once), and every trace shows its own channel's samples of the frame of
// its pass: a single record, and a live frame of two buffers of two records shown whole (through
// the copy thread).
TEST_F(TdPlot, OneSweepOverAnInterleavedRecordFillsEveryChannelOfThePass) {
    struct case_t {
        const char* name;
        int32_t record; // -1: the live frame whole
        uint32_t records_per_buffer;
        int buffers;
    };
    for (const case_t c : {case_t{"one record", 0, 1, 1}, case_t{"the live frame whole", -1, 2, 2}}) {
        SCOPED_TRACE(c.name);
        td_system_t s;
        s.channel_b = true;
        s.interleave = layout_interleave_t::sample;
        s.spr = 3000;
        s.records_per_buffer = c.records_per_buffer;
        const data_layout_t layout = layout_of(s);
        const int32_t records = c.record < 0 ? c.buffers * int32_t(c.records_per_buffer) : 1;
        // Frame record q's sample i holds base + 100 q + i % 100 in channel A, its negative in B.
        const auto code = [](int16_t base, int32_t q, int32_t i) { return int16_t(base + 100 * q + i % 100); };
        const auto frame_with_codes = [&](int16_t base) {
            std::vector<std::vector<uint8_t>> buffers;
            for (int b = 0; b < c.buffers; ++b) {
                std::vector<uint8_t> bytes(layout.buffer_bytes(), 0);
                for (int32_t r = 0; r < int32_t(c.records_per_buffer); ++r)
                    for (int32_t i = 0; i < s.spr; ++i) {
                        const int16_t v = code(base, b * int32_t(c.records_per_buffer) + r, i);
                        *layout.sample_ptr<int16_t>(bytes.data(), i, r, layout.outputs[0].selector) = v;
                        *layout.sample_ptr<int16_t>(bytes.data(), i, r, layout.outputs[1].selector) = int16_t(-v);
                    }
                buffers.push_back(std::move(bytes));
            }
            return frame_of(s, buffers);
        };
        recorded_graph g(Graph_type::time_domain, configs);
        plot_request_t request;
        struct pass_t {
            int16_t base;
            uint64_t spanned; // of the board's buffers, in bytes
        };
        // The first pass learns the traces (one gather each); the next ones sweep.
        const uint64_t gathered = uint64_t(records) * 2 * ((3000 - 1) * 2 + 1) * 2;
        const uint64_t swept = uint64_t(records) * ((3000 - 1) * 2 + 2) * 2;
        for (const pass_t pass : {pass_t{1000, gathered}, pass_t{2000, swept}, pass_t{3000, swept}}) {
            SCOPED_TRACE(pass.base);
            const Frame frame = frame_with_codes(pass.base);
            g.start_pass(request);
            const size_t handed = g.handed.size();
            const record_copy::tally_t before = record_copy::tally();
            g.display_buffer(frame, 1, 1, c.record, plot_kind::time_domain, 1, "1", false);
            g.display_buffer(frame, 2, 1, c.record, plot_kind::time_domain, 2, "2", false);
            const record_copy::tally_t after = record_copy::tally();
            ASSERT_EQ(g.handed.size(), handed + 2);
            EXPECT_EQ(after.copies - before.copies, 2u * uint64_t(records));
            EXPECT_EQ(after.bytes - before.bytes, 2u * uint64_t(records) * 3000 * 2);
            EXPECT_EQ(after.spanned - before.spanned, pass.spanned);
            for (size_t k = 0; k < 2; ++k) {
                const paintBuffer_1d& t = g.handed[handed + k].trace;
                ASSERT_EQ(t.sampleCount, records * 3000);
                EXPECT_EQ(t.sampleStride, 1);
                const auto* copied = static_cast<const int16_t*>(t.data);
                const int16_t sign = k == 0 ? 1 : -1;
                for (int32_t q = 0; q < records; ++q)
                    for (int32_t i = 0; i < 3000; ++i)
                        ASSERT_EQ(copied[q * 3000 + i], int16_t(sign * code(pass.base, c.record < 0 ? q : c.record, i)))
                            << "channel " << k + 1 << ", record " << q << ", sample " << i;
            }
        }
        if (c.record < 0) {
            EXPECT_TRUE(g.m_copy_worker.started) << "a live frame shown whole is copied through the copy thread";
        }
    }
}

TEST_F(TdPlot, ALiveFrameShownWholeLaysItsRecordsEndToEnd) {
    td_system_t s;
    s.records_per_buffer = 5;
    s.spr = 1000;
    s.pre_trigger = 10;
    std::vector<std::vector<uint8_t>> buffers;
    for (int b = 0; b < 2; ++b) {
        std::vector<int16_t> codes(5 * 1000);
        for (size_t i = 0; i < codes.size(); ++i)
            codes[i] = int16_t(b * 5000 + int(i));
        buffers.push_back(bytes_of(codes));
    }
    recorded_graph g(Graph_type::time_domain, configs);
    g.display_buffer(frame_of(s, buffers), 1, 1, -1, plot_kind::time_domain, 1, "1", false);
    ASSERT_EQ(g.handed.size(), 1u);
    const paintBuffer_1d& t = g.last().trace;
    ASSERT_EQ(t.sampleCount, 10000);
    const auto* copied = static_cast<const int16_t*>(t.data);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(copied[i], i) << i;
    EXPECT_DOUBLE_EQ(t.horizontalOffset_displayUnits, -10 / 1e9) << "record k starts at k x 1000 / rate - pre-trigger";
    EXPECT_TRUE(g.m_copy_worker.started) << "copied through the copy thread";
    EXPECT_TRUE(g.slider_spans.empty()) << "no slider span for live data";
}

TEST_F(TdPlot, APassWhoseBufferIsStillPaintedIsSkipped) {
    td_system_t s;
    s.spr = 4;
    const Frame frame = frame_of(s, {bytes_of(std::vector<int16_t>{1, 2, 3, 4})});
    display_manager_harness dm(configs);
    dm.data.plot_channels = {{1, true}};
    dm.apply_settings();
    dm.display_pass(frame, 0);
    ASSERT_EQ(dm.td->handed.size(), 1u);
    EXPECT_TRUE(dm.td->data_updated());
    dm.td->set_reference(1, 2);
    dm.td->hold_consumption = true;
    dm.display_pass(frame, 0);
    EXPECT_EQ(dm.td->handed.size(), 1u) << "no setBuffer";
    EXPECT_FALSE(dm.td->data_updated());
    EXPECT_TRUE(dm.td->m_reference_armed) << "an armed reference stays armed";
    dm.td->hold_consumption = false;
    dm.display_pass(frame, 0);
    EXPECT_EQ(dm.td->handed.size(), 2u);
    EXPECT_FALSE(dm.td->m_reference_armed);
}

TEST_F(TdPlot, AWholeRecordFileSetsTheSliderSpan) {
    td_system_t s;
    s.records_per_buffer = 4;
    s.spr = 100;
    s.pre_trigger = 20;
    s.internal_hz = 1'000'000;
    const Frame file = mapped_frame_of(s, std::filesystem::path(home.path().toStdString()) / "f.bin",
                                       {std::vector<uint8_t>(800, 1), std::vector<uint8_t>(800, 2)});
    recorded_graph g(Graph_type::time_domain, configs);
    g.display_buffer(file, 1, 1, -1, plot_kind::time_domain, 1, "1", false);
    ASSERT_EQ(g.slider_spans.size(), 1u);
    EXPECT_DOUBLE_EQ(g.slider_spans[0][0], -20 / 1e6);
    EXPECT_EQ(g.slider_spans[0][1], 1e6);
    EXPECT_EQ(g.slider_spans[0][2], 800) << "spr x records";
}

// Ten record groups, the view ending 3.2 group durations in: the replot covers four groups and
// starts with the one under the left edge, which is drawn at once.
TEST_F(TdPlot, AFullResolutionStartDrawsTheGroupUnderTheLeftEdge) {
    td_system_t s;
    s.records_per_buffer = 2;
    s.spr = 50;
    s.internal_hz = 1000; // a group lasts 0.1 s
    std::vector<std::vector<uint8_t>> buffers;
    for (int16_t b = 0; b < 10; ++b)
        buffers.push_back(bytes_of(std::vector<int16_t>(100, b)));
    const Frame file = mapped_frame_of(s, std::filesystem::path(home.path().toStdString()) / "g.bin", buffers);

    QWidget parent;
    recorded_graph g(Graph_type::time_domain, configs, 0, &parent);
    DisplayConfig_1d view = g.getDisplayConfig_1d();
    view.horizontalRange_displayUnits = 0.1;
    view.horizontalCenter_displayUnits = 0.27; // 0.22 s to 0.32 s
    g.setDisplayConfig(view);
    g.m_high_res = true;
    g.display_buffer(file, 1, 1, -1, plot_kind::time_domain, 1, "1", false);

    EXPECT_EQ(g.m_high_res_groups, 10u);
    EXPECT_EQ(g.m_high_res_group_limit, 4u);
    EXPECT_EQ(g.m_high_res_frame.buffers.size(), 10u);
    EXPECT_TRUE(g.m_display_all_records);
    ASSERT_EQ(g.handed.size(), 1u);
    const paintBuffer_1d& t = g.last().trace;
    EXPECT_EQ(t.sampleCount, 100) << "one group, unthinned";
    EXPECT_EQ(static_cast<const int16_t*>(t.data)[0], 2) << "group 2 holds the left edge";
    EXPECT_DOUBLE_EQ(t.horizontalOffset_displayUnits, 0.2);
    EXPECT_EQ(g.m_high_res_progress.at(1), 3u) << "the next group to plot";
    ASSERT_TRUE(g.m_pending_plots.contains(1));
    EXPECT_EQ(g.m_pending_plots.at(1).plot_kind, plot_kind::time_domain);
    EXPECT_EQ(g.m_pending_plots.at(1).data_type, int32_t(bufferDataType::S16));
    ASSERT_NE(g.m_progress_dialog, nullptr);
    EXPECT_TRUE(g.m_progress_dialog->isVisible());
    EXPECT_EQ(g.m_progress_dialog->labelText(), "Plotting data...");

    // A view past the end of the file starts at the last group instead of reading beyond it.
    recorded_graph late(Graph_type::time_domain, configs, 0, &parent);
    view.horizontalCenter_displayUnits = 5.0;
    late.setDisplayConfig(view);
    late.m_high_res = true;
    late.display_buffer(file, 1, 1, -1, plot_kind::time_domain, 1, "1", false);
    ASSERT_EQ(late.handed.size(), 1u);
    EXPECT_EQ(static_cast<const int16_t*>(late.last().trace.data)[0], 9);
    EXPECT_EQ(late.m_high_res_group_limit, 10u);
}

} // namespace
