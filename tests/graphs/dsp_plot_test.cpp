// Spectra computed by the board or the GPU on the frequency-domain graph: the frequency axis,
// the full-scale offsets (with an injected full-scale power), whole frames, record files, the
// skipped pass, the reference capture and the full-resolution start.
#include "tests/graphs/fft_test_support.h"

#include <QSignalSpy>

#include <cmath>
#include <numeric>

namespace {

using namespace graph_test;

class DspPlot : public graph_fixture {
  protected:
    void plot(recorded_graph& g, const Frame& f, int32_t record, uint32_t output = 1, uint8_t id = 1) {
        g.display_dsp<int16_t>(f, 1, output, record, int32_t(bufferDataType::S16), id, "A");
    }
};

TEST_F(DspPlot, FrequencyAxisFromTheSampleRateOrBins) {
    struct row {
        int32_t clock_type;
        uint64_t internal, external;
        bool dual, bins_axis;
        // Bins per horizontal unit, and the units one record covers. For 4096 bins of an
        // 8192-point FFT at 1 GHz: 8192 / 1e9 = 8.192e-6 bins per hertz, and 4096 / 8.192e-6 = 5e8
        // Hz. Dual edge doubles the rate and so halves the first number.
        double per_unit, span;
    };
    // An external clock of 0 Hz counts as a rate of 1, so the axis shows fractions of the sample
    // rate: 4096 / 8192 = 0.5. On the bins axis the clock has no influence.
    const std::vector<row> rows{
        {1, 1'000'000'000, 0, false, false, 8.192e-6, 5e8},
        {1, 1'000'000'000, 0, true, false, 4.096e-6, 1e9},
        {2, 1'000'000'000, 0, false, false, 8192.0, 0.5},
        {2, 1'000'000'000, 0, true, false, 4096.0, 1.0},
        {2, 1'000'000'000, 250'000'000, false, false, 8192.0 / 2.5e8, 1.25e8},
        {1, 1'000'000'000, 0, false, true, 1.0, 4096.0},
    };
    for (const row& r : rows) {
        fft_system_t s;
        s.td.clock_type = r.clock_type;
        s.td.internal_hz = r.internal;
        s.td.external_hz = r.external;
        s.td.dual_edge = r.dual;
        recorded_graph g(Graph_type::frequency_domain, configs);
        g.m_samples_axis = r.bins_axis;
        s.inject(g, 1e12);
        plot(g, s.frame(counting_buffers(1, 1, 4096)), 0);
        ASSERT_EQ(g.handed.size(), 1u);
        EXPECT_DOUBLE_EQ(g.last().trace.samplesPerHorizontalDisplayUnit, r.per_unit) << r.clock_type << r.dual;
        EXPECT_DOUBLE_EQ(g.record_span(), r.span);
        EXPECT_EQ(g.last().trace.sampleCount, 4096);
        EXPECT_EQ(g.last().trace.verticalDisplayUnitsPerRawUnit, 1.0);
        EXPECT_TRUE(g.slider_spans.empty()) << "a single live record moves no slider";
    }
}

TEST_F(DspPlot, FullScaleOffsetsOfGpuAndBoardSpectra) {
    struct row {
        Acquisition_mode mode;
        int32_t type; // first sample type of the board's format
        int32_t component;
        std::optional<qvx::version_t> datapath;
        double power, offset;
    };
    // The GPU row is -10 * log10(1e12) = -120. For the board, sample type 2 carries 256 times the
    // offset of type 6: 52.1153 * 256 = 13341.526. Datapath 1.2 divides the power by 256 first:
    // 1111.7938 * ln(2^40 / 256) = 1111.7938 * 32 * ln 2 = 24660.376.
    const std::vector<row> rows{
        {Acquisition_mode::gpu, 6, 3, std::nullopt, 1e12, -120.0},
        {Acquisition_mode::fpga_fft, 6, 3, qvx::version_t{3, 0}, 1e12, -52.11533546447754},
        {Acquisition_mode::fpga_fft, 2, 3, qvx::version_t{3, 0}, 1e12, -13341.52587890625},
        {Acquisition_mode::fpga_fft, 2, 3, qvx::version_t{1, 2}, std::ldexp(1.0, 40), -24660.376126217103},
        {Acquisition_mode::fpga_fft, 2, 3, std::nullopt, 1e12, -13341.52587890625},
    };
    for (const row& r : rows) {
        fft_system_t s;
        s.td.mode = r.mode;
        s.fft.format.type_1 = r.type;
        s.fft.format.component_1 = r.component;
        s.datapath = r.datapath;
        recorded_graph g(Graph_type::frequency_domain, configs);
        s.inject(g, r.power);
        std::vector<int16_t> bins(4096, 0);
        bins[7] = 100;
        plot(g, s.frame({bytes_of(bins)}), 0);
        ASSERT_EQ(g.handed.size(), 1u);
        EXPECT_DOUBLE_EQ(g.last().trace.verticalOffset_displayUnits, r.offset) << r.type;
        // The raw bin is not altered; the offset is added on top, so the GPU row shows 100 - 120 =
        // -20.
        EXPECT_DOUBLE_EQ(g.last().volts[7], 100 + r.offset);
        EXPECT_EQ(g.m_full_scale.power, r.power) << "the injected power stays cached";
    }
}

TEST_F(DspPlot, TheFullScalePowerIsComputedOnceAndAgainForANewWindow) {
    fft_system_t s;
    recorded_graph g(Graph_type::frequency_domain, configs);
    s.inject(g, 1e12);
    const Frame f = s.frame(counting_buffers(1, 1, 4096));
    plot(g, f, 0);
    plot(g, f, 0);
    // Still -120 on the second pass: a recomputed power would have replaced the injected one.
    EXPECT_DOUBLE_EQ(g.handed[1].trace.verticalOffset_displayUnits, -120.0);
    // The cached power is tied to the window, so a new window forces a computation. Its result is
    // not known here beforehand, hence the checks against the cache itself.
    s.gpu.window = 2; // Hamming
    plot(g, s.frame(counting_buffers(1, 1, 4096)), 0);
    ASSERT_EQ(g.handed.size(), 3u);
    EXPECT_EQ(g.m_full_scale.window, 2);
    EXPECT_NE(g.m_full_scale.power, 1e12);
    EXPECT_DOUBLE_EQ(g.last().trace.verticalOffset_displayUnits, -10 * std::log10(g.m_full_scale.power));
    // A mode-1 frame whose configuration holds no on-board FFT is refused, not read.
    fft_system_t none;
    none.td.mode = Acquisition_mode::fpga_fft;
    SystemNode config = none.config();
    config.ffts.clear();
    // Layout and board still come from the complete system, so the absent FFT configuration is the
    // only reason for the refusal.
    const Frame bare = frame_with(config, none.layout(), none.board(), counting_buffers(1, 1, 4096));
    EXPECT_THROW(plot(g, bare, 0), std::runtime_error);
    // Through display_buffer the same frame raises nothing: the failure ends in the removal of the
    // trace that the earlier passes had drawn.
    g.display_buffer(bare, 1, 1, 0, plot_kind::fft_output, 1, "A", false);
    EXPECT_FALSE(g.is_buffer_displayed(1));
}

TEST_F(DspPlot, EveryRecordOfALiveFrameIsOneTraceOfRecordsSideBySide) {
    fft_system_t s;
    s.td.records_per_buffer = 8;
    recorded_graph g(Graph_type::frequency_domain, configs);
    s.inject(g, 1e12);
    const auto buffers = counting_buffers(1, 8, 4096);
    plot(g, s.frame(buffers), -1);
    ASSERT_EQ(g.handed.size(), 1u);
    EXPECT_EQ(g.last().trace.sampleCount, 32768);
    // The scale is that of a single record, so the eight lie next to each other at 5e8 Hz apiece:
    // 32768 / 8.192e-6 = 4e9 Hz in total.
    EXPECT_DOUBLE_EQ(g.last().trace.samplesPerHorizontalDisplayUnit, 8.192e-6);
    const auto* shown = static_cast<const int16_t*>(g.last().trace.data);
    EXPECT_EQ(std::memcmp(shown, buffers[0].data(), buffers[0].size()), 0) << "eight records, each copied";
    EXPECT_TRUE(g.slider_spans.empty());
}

TEST_F(DspPlot, ARecordFileShownWholeSpansTheSliderOverEveryRecord) {
    fft_system_t s;
    recorded_graph g(Graph_type::frequency_domain, configs);
    s.inject(g, 1e12);
    DisplayConfig_1d view = g.getDisplayConfig_1d();
    view.horizontalRange_displayUnits = 5e10; // every record of the file
    view.horizontalCenter_displayUnits = 2.5e10;
    g.setDisplayConfig(view);
    const Frame f = s.file(home.filePath("spectra.bin").toStdString(), counting_buffers(100, 1, 4096));
    plot(g, f, -1);
    ASSERT_EQ(g.handed.size(), 1u);
    ASSERT_EQ(g.slider_spans.size(), 1u);
    EXPECT_EQ(g.slider_spans[0][0], 0.0);
    EXPECT_DOUBLE_EQ(g.slider_spans[0][1], 8.192e-6);
    EXPECT_EQ(g.slider_spans[0][2], 409600.0);
    // Thinned: at most 8192 points, every factor-th bin of the file.
    const paintBuffer_1d& t = g.last().trace;
    EXPECT_LE(t.sampleCount, 8192);
    // A thinned trace has fewer points per hertz, so the ratio of the two scales is the step
    // between shown bins. For 409600 bins and at most 8192 points it is at least 50.
    const double factor = 8.192e-6 / t.samplesPerHorizontalDisplayUnit;
    ASSERT_GE(factor, 1.0);
    const auto* shown = static_cast<const int16_t*>(t.data);
    for (int32_t i = 0; i < t.sampleCount; i += 997) {
        // The quotient may miss the integer by a rounding error, so it is rounded. The expected
        // value is 10 per record plus the bin number, modulo 30000: p = 8195 is bin 3 of record 2
        // and holds 2 * 10 + 3 = 23.
        const uint64_t p = uint64_t(std::llround(factor)) * uint64_t(i);
        EXPECT_EQ(shown[i], int16_t(((p / 4096) * 10 + p % 4096) % 30000)) << i;
    }
}

TEST_F(DspPlot, TwoOutputsOfAChannelUseTheLastDescriptorAndOutputTwoReadsFurtherOn) {
    fft_system_t s;
    s.td.kind = 49; // two outputs per channel
    s.td.records_per_buffer = 2;
    s.td.output_records = 4; // both outputs' records in each buffer
    s.outputs = 2;
    s.bins = 64;
    recorded_graph g(Graph_type::frequency_domain, configs);
    s.inject(g, 1e12);
    // The last descriptor's records: 4 of 64 bins, value 1000 r + k.
    const data_layout_t layout = s.layout();
    // Zeros remain outside the records written below, so a read from elsewhere in the buffer would
    // show up as a wrong value.
    std::vector<uint8_t> bytes(layout.buffer_bytes(), 0);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t k = 0; k < 64; ++k) {
            // Record and bin can be read off the value: 3005 is bin 5 of record 3. The largest,
            // 3063, fits int16_t.
            const int16_t value = int16_t(1000 * r + k);
            std::memcpy(layout.sample_ptr<int16_t>(bytes.data(), k, r, fft_output_t{1}), &value, sizeof value);
        }
    const Frame f = s.frame({bytes});
    // Both calls ask for record 1. Output 1 reads stored record 1; output 2 starts after the first
    // output's 2 records and reads 1 + 2 = 3.
    plot(g, f, 1, 1);
    plot(g, f, 1, 2);
    ASSERT_EQ(g.handed.size(), 2u);
    for (const auto& h : g.handed)
        EXPECT_EQ(h.trace.sampleCount, 64) << "the last descriptor's bins";
    EXPECT_EQ(static_cast<const int16_t*>(g.handed[0].trace.data)[5], 1005);
    EXPECT_EQ(static_cast<const int16_t*>(g.handed[1].trace.data)[5], 3005) << "record 1 + 2 records per buffer";
}

TEST_F(DspPlot, ABusyPoolSkipsThePassAndKeepsTheCaptureArmed) {
    fft_system_t s;
    recorded_graph g(Graph_type::frequency_domain, configs);
    s.inject(g, 1e12);
    const Frame f = s.file(home.filePath("busy.bin").toStdString(), counting_buffers(4, 1, 4096));
    plot(g, f, -1);
    // Counts from before the held pass: a skipped pass must add no trace, move no slider, write no
    // file and leave the capture armed.
    const size_t handed = g.handed.size(), spans = g.slider_spans.size();
    g.set_reference(1, 2);
    g.hold_consumption = true;
    plot(g, f, -1);
    EXPECT_EQ(g.handed.size(), handed);
    EXPECT_EQ(g.slider_spans.size(), spans);
    EXPECT_FALSE(g.data_updated());
    EXPECT_TRUE(g.m_reference_armed);
    EXPECT_FALSE(std::filesystem::exists(g.m_reference_dir + "2_dsp.json"));
    g.hold_consumption = false;
    plot(g, f, -1);
    EXPECT_TRUE(g.data_updated());
    EXPECT_FALSE(g.m_reference_armed);
}

TEST_F(DspPlot, ACaptureStoresTheTraceInDecibelsAndIsAnnouncedOnlyFromAViewer) {
    // Window id 0 stores the reference silently; the non-zero id also announces it.
    for (const uint64_t window_id : {0u, 2u}) {
        fft_system_t s;
        s.td.clock_type = 2; // external: the scale still follows the internal setting
        s.td.external_hz = 123;
        recorded_graph g(Graph_type::frequency_domain, configs, window_id);
        s.inject(g, 1e12);
        std::vector<notify_reference_t> events;
        notifier::instance().subscribe(
            notification_t::reference_received, [&](QVariant v) { events.push_back(v.value<notify_reference_t>()); }, 0,
            0);
        std::vector<int16_t> bins(4096, 0);
        bins[3] = -1000;
        g.set_reference(1, 3);
        plot(g, s.frame({bytes_of(bins)}), 0);
        ASSERT_FALSE(g.m_reference_armed);
        ASSERT_EQ(g.m_references[3].size(), 4096u);
        // Stored values include the offset of -120: the raw -1000 becomes -1120 and a bin of 0
        // becomes -120.
        EXPECT_EQ(g.m_references[3][3], -1120.0);
        EXPECT_EQ(g.m_references[3][0], -120.0);
        // FFT length over the internal rate, 2 * 4096 / 1e9; the external 123 Hz does not enter.
        EXPECT_DOUBLE_EQ(g.m_reference_scales[3], 2.0 * 4096 / 1e9);
        // m_reference_dir is a path prefix that already ends in the word reference, so the slot
        // number is appended without a separator.
        const std::filesystem::path file = g.m_reference_dir + "3_dsp.json";
        EXPECT_EQ(file.filename(), "reference3_dsp.json");
        EXPECT_TRUE(std::filesystem::exists(file));
        if (window_id == 0) {
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].graph_type, 1);
            EXPECT_EQ(events[0].slot, 3);
        }
        // The subscriber refers to events, which ends with this round, so it has to go before the
        // next capture. Removing the file keeps the next round's existence check from passing on
        // an old one.
        notifier::instance().clear();
        std::filesystem::remove(file);
    }
}

TEST_F(DspPlot, AFullResolutionStartDrawsTheLeftGroupAndLeavesTheRest) {
    struct row {
        bool two_buffers_per_group;
        // Counted in buffers up to the end of the drawn group: group 2 is the third, so 3 * 1 = 3
        // or 3 * 2 = 6.
        uint32_t progress_after;
    };
    for (const row r : {row{false, 3}, row{true, 6}}) {
        fft_system_t s;
        s.td.channel_b = r.two_buffers_per_group;
        s.td.parallel_dma = r.two_buffers_per_group;
        // Channels in buffers of their own outside GPU mode: two buffers per record group.
        s.td.mode = r.two_buffers_per_group ? Acquisition_mode::fpga_fft : Acquisition_mode::gpu;
        const size_t group = r.two_buffers_per_group ? 2 : 1;
        recorded_graph g(Graph_type::frequency_domain, configs);
        s.inject(g, 1e12);
        // One group spans 5e8 Hz; the view shows groups 2.5 to 4.5.
        DisplayConfig_1d view = g.getDisplayConfig_1d();
        // The view runs from 1.25e9 to 2.25e9 Hz. Divided by 5e8 that is 2.5 to 4.5, so drawing
        // starts with group 2, and the limit, one past the last visible group, is 5.
        view.horizontalRange_displayUnits = 1e9;
        view.horizontalCenter_displayUnits = 3.5 * 5e8;
        g.setDisplayConfig(view);
        g.m_high_res = true;
        const Frame f = s.file(home.filePath("groups.bin").toStdString(), counting_buffers(10 * group, 1, 4096));
        plot(g, f, -1);
        EXPECT_EQ(g.m_high_res_groups, 10u);
        EXPECT_EQ(g.m_high_res_group_limit, 5u);
        EXPECT_EQ(g.m_high_res_progress[1], r.progress_after);
        EXPECT_TRUE(g.m_display_all_records);
        ASSERT_EQ(g.handed.size(), 1u);
        EXPECT_DOUBLE_EQ(g.last().trace.horizontalOffset_displayUnits, 2 * 5e8) << "group 2 at its own start";
        EXPECT_EQ(g.last().trace.sampleCount, 4096);
        // Bin 1 of the first buffer of group 2: 10 per preceding buffer plus the bin number gives
        // 21 or 41.
        EXPECT_EQ(static_cast<const int16_t*>(g.last().trace.data)[1], int16_t(2 * group * 10 + 1));
        // Groups 3 and 4 are still to be drawn, so the plot stays pending.
        ASSERT_TRUE(g.m_pending_plots.contains(1));
        EXPECT_EQ(g.m_pending_plots[1].plot_kind, plot_kind::fft_output);
        ASSERT_FALSE(g.slider_spans.empty());
        // The slider covers the 10 groups of the file, not just the visible ones.
        EXPECT_EQ(g.slider_spans.back()[2], 4096.0 * 10);
        std::filesystem::remove(home.filePath("groups.bin").toStdString());
    }
}

TEST_F(DspPlot, ZeroBinsAreRefusedAndTheTraceCleared) {
    fft_system_t s;
    recorded_graph g(Graph_type::frequency_domain, configs);
    s.inject(g, 1e12);
    plot(g, s.frame(counting_buffers(1, 1, 4096)), 0);
    ASSERT_TRUE(g.is_buffer_displayed(1));
    fft_system_t empty = s;
    empty.bins = 0;
    // The pool of the earlier trace stays (a size of 0 does not resize it): the display
    // library refuses the trace of zero points.
    EXPECT_THROW(plot(g, empty.frame({std::vector<uint8_t>(16)}), 0), std::runtime_error);
    // This call also drops the pool along with the trace, which puts the identical call after it
    // on the other refusal path.
    g.display_buffer(empty.frame({std::vector<uint8_t>(16)}), 1, 1, 0, plot_kind::fft_output, 1, "A", false);
    EXPECT_FALSE(g.is_buffer_displayed(1));
    // With no pool at all the plot refuses before any display call.
    g.display_buffer(empty.frame({std::vector<uint8_t>(16)}), 1, 1, 0, plot_kind::fft_output, 1, "A", false);
    EXPECT_FALSE(g.is_buffer_displayed(1));
}

} // namespace
