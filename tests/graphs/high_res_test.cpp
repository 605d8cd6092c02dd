// The full-resolution replot of a record file shown whole: which record groups the task draws
// for which view, that each is drawn once per buffer id with one paint per pass, the state it
// leaves, cutting it short by hiding the dialog, a failing plot, stale buffer ids, and that every
// visible sample reaches the time-domain and the FFT-output graph.
#include "display/display_log.h"
#include "tests/graphs/display_manager_harness.h"
#include "tests/graphs/fft_test_support.h"
#include "tests/support/hang_bound.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWidget>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <map>
#include <numeric>

namespace {

using namespace graph_test;

// A time-domain record file of 10 buffers (one record group each) of 4 records of 5000 S16
// samples at 8 kHz, channels A and B: a group lasts 2.5 s. Every sample of buffer b holds b.
constexpr int groups_in_file = 10;
constexpr double td_group_seconds = 2.5;

td_system_t td_system() {
    td_system_t s;
    s.records_per_buffer = 4;
    s.spr = 5000;
    s.internal_hz = 8000;
    s.channel_b = true;
    return s;
}

Frame td_file(const td_system_t& s, const std::filesystem::path& path) {
    std::vector<std::vector<uint8_t>> buffers;
    for (int16_t b = 0; b < groups_in_file; ++b)
        buffers.push_back(bytes_of(std::vector<int16_t>(size_t(2 * s.records_per_buffer * s.spr), b)));
    return mapped_frame_of(s, path, buffers);
}

// The oscilloscope view: ten divisions of 1, 2 or 5 units, so `range` is such a value.
void set_view(recorded_graph& g, double centre, double range) {
    DisplayConfig_1d view = g.getDisplayConfig_1d();
    view.horizontalCenter_displayUnits = centre;
    view.horizontalRange_displayUnits = range;
    g.setDisplayConfig(view);
}

// The record groups of the traces handed over from `from` on, per buffer id, in order; a
// group is told by where its trace starts.
std::map<uint8_t, std::vector<int>> groups_drawn(const recorded_graph& g, size_t from, double group_span) {
    std::map<uint8_t, std::vector<int>> out;
    for (size_t i = from; i < g.handed.size(); ++i) {
        const paintBuffer_1d& t = g.handed[i].trace;
        out[t.bufferID].push_back(int(std::lround(t.horizontalOffset_displayUnits / group_span)));
    }
    return out;
}

class HighRes : public graph_fixture {
  protected:
    void SetUp() override {
        graph_fixture::SetUp();
        parent = std::make_unique<QWidget>();
    }
    void TearDown() override {
        parent.reset();
        graph_fixture::TearDown();
    }
    std::filesystem::path file(const char* name) const {
        return std::filesystem::path(home.path().toStdString()) / name;
    }
    // A harness whose time-domain graph shows channels A and B of the file, thinned.
    std::unique_ptr<display_manager_harness> td_harness(const Frame& frame, double centre, double range,
                                                        std::map<uint32_t, bool> channels = {{1, true}, {2, true}}) {
        auto dm = std::make_unique<display_manager_harness>(configs, 0, parent.get());
        dm->data.plot_channels = std::move(channels);
        dm->apply_settings();
        set_view(*dm->td, centre, range);
        dm->display_pass(frame, -1);
        return dm;
    }
    // Asks for the replot and waits until the poll has hidden the dialog.
    static void replot(recorded_graph& g) {
        QSignalSpy finished(&g, &Buffer_1d_graph_widget::high_res_finished);
        g.show_full_res();
        ASSERT_TRUE(finished.wait(hang_bound::ms));
    }
    static void expect_finished(recorded_graph& g) {
        EXPECT_FALSE(g.m_high_res);
        EXPECT_FALSE(g.m_high_res_running) << "the window paints again";
        EXPECT_TRUE(g.m_high_res_frame.buffers.empty());
        EXPECT_FALSE(g.m_copy_worker.thread.joinable()) << "the copy thread is stopped";
        EXPECT_FALSE(g.high_res_running());
        ASSERT_NE(g.m_progress_dialog, nullptr);
        EXPECT_FALSE(g.m_progress_dialog->isVisible());
    }

    std::unique_ptr<QWidget> parent;
};

TEST_F(HighRes, AnEmptyFrameStartsNoTaskAndNoTimer) {
    recorded_graph g(Graph_type::time_domain, configs, 0, parent.get());
    g.plot_high_res();
    EXPECT_FALSE(g.m_high_res_task.valid());
    EXPECT_FALSE(g.m_high_res_poll.isActive());
    EXPECT_FALSE(g.m_high_res_running);
}

// Each view's groups: the one under the left edge (never before the first nor after the last),
// up to the one under the right edge; one paint per pass of the task.
TEST_F(HighRes, TheViewPicksTheGroupsAndEachIsDrawnOncePerBufferId) {
    struct row {
        const char* name;
        double centre; // seconds; the range is 5 s, two groups
        std::vector<int> groups;
        int passes;
    };
    const std::vector<row> rows{
        {"groups 2.5 to 4.5", 3.5 * td_group_seconds, {2, 3, 4}, 2},
        {"from before the first record", 0.5 * td_group_seconds, {0, 1}, 1},
        {"past the last group", 12 * td_group_seconds, {9}, 1},
    };
    const td_system_t s = td_system();
    const Frame frame = td_file(s, file("groups.bin"));
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto dm = td_harness(frame, r.centre, 5.0);
        recorded_graph& g = *dm->td;
        const size_t before = g.handed.size();
        replot(g);
        expect_finished(g);
        const auto drawn = groups_drawn(g, before, td_group_seconds);
        const std::map<uint8_t, std::vector<int>> expected{{1, r.groups}, {2, r.groups}};
        EXPECT_EQ(drawn, expected);
        EXPECT_EQ(g.presented, r.passes) << "one paint per pass, at the largest id";
        for (size_t i = before; i < g.handed.size(); ++i) {
            const paintBuffer_1d& t = g.handed[i].trace;
            EXPECT_EQ(static_cast<const int16_t*>(t.data)[0],
                      int16_t(std::lround(t.horizontalOffset_displayUnits / td_group_seconds)))
                << "the samples of the group the trace is placed at";
        }
    }
}

// Every sample of the visible groups, against at most 8192 points of the thinned view.
TEST_F(HighRes, EveryVisibleSampleIsDrawnOnBothGraphKinds) {
    {
        SCOPED_TRACE("time domain");
        const td_system_t s = td_system();
        const Frame frame = td_file(s, file("td.bin"));
        auto dm = td_harness(frame, 3.5 * td_group_seconds, 5.0, {{1, true}});
        recorded_graph& g = *dm->td;
        ASSERT_EQ(g.handed.size(), 1u);
        EXPECT_LE(g.last().trace.sampleCount, 8192) << "thinned";
        replot(g);
        int64_t points = 0;
        for (size_t i = 1; i < g.handed.size(); ++i)
            points += g.handed[i].trace.sampleCount;
        EXPECT_EQ(points, 3 * 4 * 5000) << "groups x records x samples";
    }
    {
        SCOPED_TRACE("FFT output");
        fft_system_t s;
        s.td.records_per_buffer = 2; // a group spans 2 x 5e8 Hz
        auto dm = std::make_unique<display_manager_harness>(configs, 0, parent.get());
        dm->data.plot_channels = {{1, true}};
        dm->plot_td = false;
        dm->dsp_kind = plot_kind::fft_output;
        dm->apply_settings();
        recorded_graph& g = *dm->dsp;
        s.inject(g, 1e12);
        set_view(g, 3.5e9, 2e9); // groups 2.5 to 4.5
        const Frame frame = s.file(file("dsp.bin"), counting_buffers(groups_in_file, 2, 4096));
        dm->display_pass(frame, -1);
        ASSERT_EQ(g.handed.size(), 1u);
        EXPECT_LE(g.last().trace.sampleCount, 8192) << "thinned";
        replot(g);
        expect_finished(g);
        const auto drawn = groups_drawn(g, 1, 1e9);
        EXPECT_EQ(drawn, (std::map<uint8_t, std::vector<int>>{{1, {2, 3, 4}}}));
        int64_t points = 0;
        for (size_t i = 1; i < g.handed.size(); ++i) {
            points += g.handed[i].trace.sampleCount;
            // counting_buffers: bin 0 of the group's first record holds 20 x the group.
            const paintBuffer_1d& t = g.handed[i].trace;
            EXPECT_EQ(static_cast<const int16_t*>(t.data)[0], 20 * std::lround(t.horizontalOffset_displayUnits / 1e9));
        }
        EXPECT_EQ(points, 3 * 2 * 4096) << "groups x records x bins";
    }
}

// Hiding the dialog cuts the replot short after the pass it is in; meanwhile the GUI thread
// plots nothing on the widget and the window only presents.
TEST_F(HighRes, HidingTheDialogEndsTheReplotAfterItsPass) {
    const td_system_t s = td_system();
    const Frame frame = td_file(s, file("hide.bin"));
    auto dm = td_harness(frame, 3.5 * td_group_seconds, 5.0);
    recorded_graph& g = *dm->td;
    const size_t before = g.handed.size();
    QSignalSpy finished(&g, &Buffer_1d_graph_widget::high_res_finished);
    g.block_present = true;
    g.show_full_res();
    ASSERT_TRUE(g.high_res_running());
    while (!g.present_blocked)
        QCoreApplication::processEvents();
    EXPECT_TRUE(g.m_high_res_running) << "the paint timer only presents";
    const size_t handed = g.handed_count;
    dm->display_pass(frame, 3);
    EXPECT_EQ(g.handed_count, handed) << "the GUI thread plots nothing while the task runs";

    g.m_progress_dialog->hide();
    g.block_present = false;
    ASSERT_TRUE(finished.wait(hang_bound::ms));
    expect_finished(g);
    EXPECT_EQ(groups_drawn(g, before, td_group_seconds),
              (std::map<uint8_t, std::vector<int>>{{1, {2, 3}}, {2, {2, 3}}}))
        << "group 4 is never drawn";
    EXPECT_EQ(g.presented, 1);
}

TEST_F(HighRes, ASingleRecordPassLeavesTheRequestStanding) {
    const td_system_t s = td_system();
    const Frame frame = td_file(s, file("single.bin"));
    auto dm = std::make_unique<display_manager_harness>(configs, 0, parent.get());
    dm->data.plot_channels = {{1, true}};
    dm->apply_settings();
    dm->display_pass(frame, 3);
    recorded_graph& g = *dm->td;
    g.show_full_res();
    EXPECT_TRUE(g.m_high_res);
    EXPECT_FALSE(g.m_high_res_task.valid());
    EXPECT_FALSE(g.m_high_res_poll.isActive());
    EXPECT_TRUE(g.m_high_res_frame.buffers.empty());
    EXPECT_EQ(static_cast<const int16_t*>(g.last().trace.data)[0], 0) << "record 3 lies in buffer 0";
}

// A plot that throws inside the task: the same clean-up as a normal end, the dialog hidden, the
// failure in the display log.
TEST_F(HighRes, AFailingPlotCleansUpAndIsLogged) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    spdlog::drop(display_logger_name);
    spdlog::register_logger(std::make_shared<spdlog::logger>(display_logger_name, sink));
    ensure_display_logger();

    const td_system_t s = td_system();
    const Frame frame = td_file(s, file("throw.bin"));
    auto dm = td_harness(frame, 3.5 * td_group_seconds, 5.0, {{1, true}});
    recorded_graph& g = *dm->td;
    // The preparation's hand-over is the next one; the task's first one throws.
    g.throw_at_hand_over = int64_t(g.handed_count) + 1;
    replot(g);
    expect_finished(g);
    EXPECT_EQ(g.presented, 0);
    bool logged = false;
    for (const std::string& line : sink->last_formatted())
        logged =
            logged || line.find("high-resolution plot ended early: injected hand-over failure") != std::string::npos;
    EXPECT_TRUE(logged);
    spdlog::drop(display_logger_name);

    // The widget replots again afterwards.
    g.throw_at_hand_over = -1;
    const size_t before = g.handed.size();
    replot(g);
    EXPECT_EQ(groups_drawn(g, before, td_group_seconds), (std::map<uint8_t, std::vector<int>>{{1, {2, 3, 4}}}));
}

// A buffer id that an earlier replot prepared but this one did not is not replotted.
TEST_F(HighRes, OnlyTheIdsThisReplotPreparedAreReplotted) {
    const td_system_t s = td_system();
    const Frame frame = td_file(s, file("stale.bin"));
    auto dm = td_harness(frame, 3.5 * td_group_seconds, 5.0);
    recorded_graph& g = *dm->td;
    replot(g);
    ASSERT_EQ(g.m_pending_plots.size(), 2u);
    dm->data.plot_channels = {{1, true}};
    dm->display_pass(frame, -1);
    const size_t before = g.handed.size();
    replot(g);
    EXPECT_EQ(groups_drawn(g, before, td_group_seconds), (std::map<uint8_t, std::vector<int>>{{1, {2, 3, 4}}}));
}

} // namespace
