// Thinning of whole record files: the point counts and factors around the 8192-point cap, the
// visible records of a view, the paths that are never thinned, and the pool sizes it leaves.
#include "graphs/decimation.h"
#include "tests/graphs/graph_test_support.h"

namespace {

using namespace graph_test;

// Each row follows factor = ceil(n / 8192) and points = floor(n / factor). 16385 samples need
// factor 3, as 16385 / 2 is still over the cap, and 16385 / 3 leaves 5461 whole points. The last
// row gives ceil(122070.3) = 122071 and 8191 points.
TEST(Thinning, FactorAndPointsAroundTheCap) {
    struct case_t {
        uint64_t n;
        uint64_t factor;
        int32_t points;
    };
    for (const case_t c : {case_t{8192, 1, 8192},
                           {8193, 2, 4096},
                           {16384, 2, 8192},
                           {16385, 3, 5461},
                           {1, 1, 1},
                           {1'000'000'000, 122071, 8191}}) {
        SCOPED_TRACE(c.n);
        // One record of n samples, or 10,000 records of 100,000 for the last row.
        const bool big = c.n == 1'000'000'000;
        // The final true asks for the whole file, so the centre 0.5 and range 1.0 do not limit the
        // sample count, not even for the 10,000-record row.
        const thinning_t t = plan_thinning(big ? 10000 : 1, big ? 100000 : int32_t(c.n), 1.0, 0.5, 1.0, true);
        EXPECT_EQ(t.factor, c.factor);
        EXPECT_EQ(t.points, c.points);
    }
}

TEST(Thinning, TheViewPicksTheRecords) {
    const thinning_t t = plan_thinning(10, 100, 1.0, 3.7, 2.8, false); // records 2.3 to 5.1
    // The view runs from 3.7 - 1.4 to 3.7 + 1.4. Records cut by an edge count in full, and last is
    // one past the end, so 2 to 6 means records 2, 3, 4 and 5, which gives 400 points.
    EXPECT_EQ(t.first, 2u);
    EXPECT_EQ(t.last, 6u);
    // The offset is the start of the first chosen record, not the left edge of the view at 2.3,
    // because the points begin with that record's first sample.
    EXPECT_EQ(t.offset, 2.0);
    EXPECT_EQ(t.points, 400);
    const thinning_t whole = plan_thinning(10, 100, 1.0, 3.7, 2.8, true);
    EXPECT_EQ(whole.first, 0u);
    EXPECT_EQ(whole.last, 10u);
    EXPECT_EQ(whole.offset, 0.0);
    EXPECT_EQ(whole.points, 1000);
    // Views beside the file cross nothing and show nothing.
    for (const double centre : {-5.0, 25.0}) {
        SCOPED_TRACE(centre);
        const thinning_t outside = plan_thinning(10, 100, 1.0, centre, 2.0, false);
        // Only the emptiness of the range is fixed, not where it lies. The views are -6 to -4 and
        // 24 to 26, while the records cover 0 to 10.
        EXPECT_EQ(outside.first, outside.last);
        EXPECT_EQ(outside.points, 0);
        EXPECT_EQ(outside.factor, 1u);
    }
    // Comparisons with NaN are false and converting NaN to an integer is undefined, so a view
    // without a usable centre must still give a defined first record.
    EXPECT_EQ(plan_thinning(10, 100, 1.0, std::nan(""), 2.0, false).first, 0u);
}

// The graphs' views are oscilloscope views: a horizontal range is rounded to ten divisions of
// 1, 2 or 5 units times a power of ten, so the views below use such ranges.
class ThinnedPlot : public graph_fixture {
  protected:
    std::filesystem::path file(const char* name) const {
        return std::filesystem::path(home.path().toStdString()) / name;
    }
};

// A file of 20 records of 1000 samples, each sample holding its position in the file.
struct counting_file {
    td_system_t s;
    std::vector<std::vector<uint8_t>> buffers;
    counting_file() {
        s.type = layout_data_type_t::s32;
        s.records_per_buffer = 10;
        s.spr = 1000;
        s.internal_hz = 1000; // a record lasts 1 s
        for (int b = 0; b < 2; ++b) {
            // The 10000 must stay equal to records_per_buffer × spr. Sample i of buffer b holds b
            // * 10000 + i, so record r of the file starts with the value r * 1000, which the tests
            // below use to tell which samples were copied.
            std::vector<int32_t> codes(10000);
            for (size_t i = 0; i < codes.size(); ++i)
                codes[i] = int32_t(b * 10000 + int(i));
            buffers.push_back(bytes_of(codes));
        }
    }
};

TEST_F(ThinnedPlot, AWholeFileIsSubsampledAcrossItsVisibleRecords) {
    const counting_file c;
    const Frame frame = mapped_frame_of(c.s, file("c.bin"), c.buffers);
    recorded_graph g(Graph_type::time_domain, configs);
    DisplayConfig_1d view = g.getDisplayConfig_1d();
    view.horizontalCenter_displayUnits = 4.8;
    view.horizontalRange_displayUnits = 5; // records 2.3 to 7.3: 2 to 7
    g.setDisplayConfig(view);
    g.display_buffer(frame, 1, 1, -1, plot_kind::time_domain, 1, "1", false);
    ASSERT_EQ(g.handed.size(), 1u);
    const paintBuffer_1d& t = g.last().trace;
    EXPECT_EQ(t.sampleCount, 6000) << "6 x 1000 samples, under the cap";
    EXPECT_EQ(t.sampleStride, 1);
    // Record 2 starts at value 2000 and record 7 ends at 7999, so these two values prove that both
    // partly visible records are copied from end to end.
    EXPECT_EQ(static_cast<const int32_t*>(t.data)[0], 2000);
    EXPECT_EQ(static_cast<const int32_t*>(t.data)[5999], 7999);
    EXPECT_DOUBLE_EQ(t.horizontalOffset_displayUnits, 2.0);
    // The pool size is in bytes: 6000 points of four-byte s32 samples.
    EXPECT_EQ(g.m_display_buffers.at(1).size, 6000u * 4);

    // The whole file (an autoscale pass): 20,000 samples, every third one.
    plot_request_t autoscale;
    // The view set above still shows records 2 to 7; this flag makes the pass take all 20
    // regardless.
    autoscale.whole_record = true;
    g.set_request(autoscale);
    g.display_buffer(frame, 1, 1, -1, plot_kind::time_domain, 1, "1", false);
    const paintBuffer_1d& w = g.last().trace;
    // 20,000 / 8192 rounds up to factor 3, and 20,000 / 3 rounds down to 6666. The last point is
    // sample 19995; the incomplete group at the end is dropped.
    EXPECT_EQ(w.sampleCount, 6666);
    // The density falls by the same factor as the samples, so the thinned trace keeps its true
    // length on the time axis.
    EXPECT_EQ(w.samplesPerHorizontalDisplayUnit, 1000.0 / 3);
    EXPECT_EQ(w.horizontalOffset_displayUnits, 0.0);
    for (int i : {0, 1, 3333, 6665})
        EXPECT_EQ(static_cast<const int32_t*>(w.data)[i], 3 * i) << i;
}

TEST_F(ThinnedPlot, AViewBesideTheFileClearsTheTraceAndKeepsThePool) {
    const counting_file c;
    const Frame frame = mapped_frame_of(c.s, file("c.bin"), c.buffers);
    recorded_graph g(Graph_type::time_domain, configs);
    DisplayConfig_1d view = g.getDisplayConfig_1d();
    // The view covers 99 to 101 s, while the 20 records end at 20 s.
    view.horizontalCenter_displayUnits = 100;
    view.horizontalRange_displayUnits = 2;
    g.setDisplayConfig(view);
    // Before any pool exists: nothing drawn, nothing allocated, no failure.
    g.display_buffer(frame, 1, 1, -1, plot_kind::time_domain, 1, "1", false);
    EXPECT_TRUE(g.handed.empty());
    EXPECT_EQ(g.m_display_buffers.at(1).size, 0u);
    // Now the view covers 0 to 2 s, so this pass hands over a trace and creates the pool that the
    // last step must leave alone.
    view.horizontalCenter_displayUnits = 1;
    g.setDisplayConfig(view);
    g.display_buffer(frame, 1, 1, -1, plot_kind::time_domain, 1, "1", false);
    ASSERT_EQ(g.handed.size(), 1u);
    // A copy of the pointer list, so that a later reallocation or rotation in the pool shows up as
    // a difference.
    const std::vector<void*> buffers = g.m_display_buffers.at(1).buffers;
    view.horizontalCenter_displayUnits = -50;
    g.setDisplayConfig(view);
    g.display_buffer(frame, 1, 1, -1, plot_kind::time_domain, 1, "1", false);
    EXPECT_EQ(g.handed.size(), 1u);
    EXPECT_FALSE(g.data_updated());
    EXPECT_EQ(g.m_display_buffers.at(1).buffers, buffers) << "N = 0 leaves the pool untouched";
}

TEST_F(ThinnedPlot, SingleRecordsAndLiveFramesAreNeverThinned) {
    const counting_file c;
    const Frame file_frame = mapped_frame_of(c.s, file("c.bin"), c.buffers);
    const Frame live = frame_of(c.s, c.buffers);
    recorded_graph g(Graph_type::time_domain, configs);
    // Record 13 is the fourth record of the second buffer and starts at value 13000. The -1 used
    // in the other calls selects all records.
    g.display_buffer(file_frame, 1, 1, 13, plot_kind::time_domain, 1, "1", false);
    ASSERT_EQ(g.handed.size(), 1u);
    EXPECT_EQ(g.last().trace.sampleCount, 1000);
    EXPECT_EQ(static_cast<const int32_t*>(g.last().trace.data)[0], 13000);
    g.display_buffer(live, 1, 1, -1, plot_kind::time_domain, 1, "1", false);
    // 20,000 points are well over the cap, yet the live frame keeps them all and its density stays
    // at 1000 per second.
    EXPECT_EQ(g.last().trace.sampleCount, 20000);
    EXPECT_EQ(g.last().trace.samplesPerHorizontalDisplayUnit, 1000);
    const std::vector<void*> buffers = g.m_display_buffers.at(1).buffers;
    g.display_buffer(live, 1, 1, -1, plot_kind::time_domain, 1, "1", false);
    std::vector<void*> rotated = buffers;
    // A pass of unchanged size moves the front pointer to the back, so {a, b, c} becomes {b, c,
    // a}. Comparing with the rotated list checks that the same allocations are reused.
    std::rotate(rotated.begin(), rotated.begin() + 1, rotated.end());
    EXPECT_EQ(g.m_display_buffers.at(1).buffers, rotated) << "the same size allocates and frees nothing";
    // A full-resolution pass over one group copies it whole.
    g.m_high_res = true;
    // One buffer holds 10,000 samples, chosen to exceed the cap: thinning would use factor 2 and
    // leave 5000.
    g.display_buffer(mapped_frame_of(c.s, file("one.bin"), {c.buffers[0]}), 1, 1, -1, plot_kind::time_domain, 1, "1",
                     false);
    EXPECT_EQ(g.last().trace.sampleCount, 10000);
}

TEST_F(ThinnedPlot, FftRecordsSpanHalfTheSampleRateOrTheirBins) {
    struct probe_graph : recorded_graph {
        using recorded_graph::recorded_graph;
    };
    td_system_t s;
    s.records_per_buffer = 4;
    s.spr = 100;
    // 4 records × 100 samples × 2 bytes make 800. The samples can all be zero because only the
    // sizes and positions are checked.
    const Frame frame = mapped_frame_of(s, file("d.bin"), {std::vector<uint8_t>(800, 0)});
    layout_output_t out = layout_of(s).outputs.front();
    for (const bool bins : {false, true}) {
        SCOPED_TRACE(bins ? "bins" : "Hz");
        probe_graph g(Graph_type::frequency_domain, configs);
        g.m_samples_axis = bins;
        DisplayConfig_1d view = g.getDisplayConfig_1d();
        // The width of one record on the axis: half of the 1e9 sample rate passed below, or its
        // 100 bins.
        const double span = bins ? 100 : 5e8;
        view.horizontalCenter_displayUnits = 3.0 * span;
        view.horizontalRange_displayUnits = 1.8 * span; // records 2.1 to 3.9
        g.setDisplayConfig(view);
        int32_t records = 1, points = 0, index = -1;
        double offset = 0;
        uint64_t factor = 1;
        uint32_t first = 0;
        g.decimate_dsp<int16_t>(frame, 1, true, out, 1e9, records, points, offset, factor, first, index);
        EXPECT_EQ(first, 2u);
        EXPECT_EQ(offset, 2 * span);
        // Records 2 and 3 are visible, and for a mapped file points counts both together: 2 × 100,
        // or 400 bytes of int16_t.
        EXPECT_EQ(points, 200);
        EXPECT_EQ(g.m_display_buffers.at(1).size, 400u);
        // Live data: every record, from record 0.
        const Frame live = frame_of(s, {std::vector<uint8_t>(800, 0)});
        // Reset so that the values checked below come from the live call and not from the one
        // before.
        records = 1;
        index = -1;
        g.decimate_dsp<int16_t>(live, 1, true, out, 1e9, records, points, offset, factor, first, index);
        EXPECT_EQ(records, 4);
        EXPECT_EQ(index, 0);
        // Here points is the length of one record and records carries the count, so the pool needs
        // 4 × 100 × 2 = 800 bytes.
        EXPECT_EQ(points, 100);
        EXPECT_EQ(g.m_display_buffers.at(1).size, 800u);
    }
}

} // namespace
