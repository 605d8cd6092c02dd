// The display manager's frame flow and display pass, on graphs that log what they are asked:
// frame accounting over random arrivals, the steps of a pass and their record announcements,
// the golden call log of one step, the step's errors, and the refusals while an acquisition runs.
#include "tests/display_manager/display_manager_test_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include "model/notifier.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>

namespace {

using namespace dm_test;
using graph_test::td_system_t;

Display_configuration td_settings(std::map<uint32_t, bool> channels, bool all_records, int delay_ms = 1) {
    Display_configuration c;
    c.data.plot_channels = std::move(channels);
    c.data.display_all_records = all_records;
    c.data.display_all_records_delay = delay_ms;
    c.td.show_output = true;
    return c;
}

bool run_until(const std::function<bool()>& condition, int timeout_ms = hang_bound::ms) {
    return QTest::qWaitFor(condition, timeout_ms);
}

class DisplayPass : public graph_test::graph_fixture {
  protected:
    void SetUp() override {
        graph_test::graph_fixture::SetUp();
        EMULATE_BOARDS("56");
    }
};

// Random frames (of 1 to 3 buffers of 2 records, must-display or not) arrive while the display is
// idle or in a pass of 1 ms steps. Whatever happens, every buffer offered comes back exactly once
// or is held at the end; must-display frames are all shown, in the order they came; other frames
// offered to a busy display come back in the same call with the overflow warning on, and the
// warning goes off with the next frame the display takes.
TEST_F(DisplayPass, EveryOfferedBufferComesBackExactlyOnceOrIsHeld) {
    td_system_t s;
    s.records_per_buffer = 2;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        managed_display d(configs, td_settings({{1, true}}, true));
        std::mt19937 rng(seed);
        std::vector<std::shared_ptr<Buffer>> offered;
        std::vector<const Buffer*> must_order;
        for (int i = 0; i < 30; ++i) {
            const bool must = rng() % 3 == 0;
            auto frame = buffers_of(s, 1 + rng() % 3);
            offered.insert(offered.end(), frame.begin(), frame.end());
            if (must)
                must_order.push_back(frame.front().get());
            const bool ready = d.manager->display_ready && d.manager->waiting_frame_count() == 0;
            const size_t consumed_before = d.consumed.size();
            d.manager->onFrameAcquired(frame, must);
            if (ready) {
                EXPECT_EQ(d.manager->held_frame.buffers, frame);
                EXPECT_FALSE(d.manager->overflow_warning());
            } else if (!must) {
                ASSERT_EQ(d.consumed.size(), consumed_before + 1);
                EXPECT_EQ(d.consumed.back(), frame);
                EXPECT_TRUE(d.manager->overflow_warning());
            } else {
                EXPECT_EQ(d.consumed.size(), consumed_before);
            }
            QTest::qWait(int(rng() % 6)); // pacing on purpose: frames arrive at uneven gaps
        }
        ASSERT_TRUE(run_until([&] { return d.manager->waiting_frame_count() == 0 && d.manager->display_ready; }));

        std::map<const Buffer*, int> returned;
        for (const auto& frame : d.consumed)
            for (const auto& b : frame)
                ++returned[b.get()];
        const std::set<const Buffer*> held = [&] {
            std::set<const Buffer*> h;
            for (const auto& b : d.manager->held_frame.buffers)
                h.insert(b.get());
            return h;
        }();
        for (const auto& b : offered)
            EXPECT_EQ(returned[b.get()], held.contains(b.get()) ? 0 : 1) << "a buffer of the offered frames";

        // The frames shown, in the order they were first drawn.
        std::vector<const Buffer*> shown;
        for (const Buffer* b : d.td->first_buffers)
            if (shown.empty() || shown.back() != b)
                shown.push_back(b);
        std::vector<const Buffer*> must_shown;
        for (const Buffer* b : shown)
            if (std::find(must_order.begin(), must_order.end(), b) != must_order.end())
                must_shown.push_back(b);
        EXPECT_EQ(must_shown, must_order);
    }
}

TEST_F(DisplayPass, AMustDisplayFrameIsTakenByTheFirstOfferAfterThePassEnds) {
    td_system_t s;
    s.records_per_buffer = 3;
    managed_display d(configs, td_settings({{1, true}}, true, 20));
    d.td->stamp = [&d] { return d.manager->reoffer_count(); };
    const auto first = buffers_of(s, 1);
    const auto second = buffers_of(s, 1);
    const auto third = buffers_of(s, 1);
    d.manager->onFrameAcquired(first, false);
    d.manager->onFrameAcquired(second, true);
    d.manager->onFrameAcquired(third, true);
    EXPECT_EQ(d.manager->waiting_frame_count(), 2u);
    EXPECT_TRUE(d.consumed.empty());
    // Only what stays is looked at: a ready display lasts until the next offer (5 ms), which a
    // test polling on a loaded machine can miss.
    ASSERT_TRUE(run_until([&] { return d.manager->held_frame.buffers == third && d.manager->display_ready; }));
    ASSERT_EQ(d.consumed.size(), 2u);
    EXPECT_EQ(d.consumed[0], first);
    EXPECT_EQ(d.consumed[1], second);
    // The first frame's pass ends with its last step; the waiting frame does not wait for another
    // arrival or a later event: the first offer after that step takes it, at any speed.
    const auto& drawn = d.td->first_buffers;
    const auto last_of_first = std::find(drawn.rbegin(), drawn.rend(), first.front().get());
    const auto first_of_second = std::find(drawn.begin(), drawn.end(), second.front().get());
    ASSERT_NE(last_of_first, drawn.rend());
    ASSERT_NE(first_of_second, drawn.end());
    const uint64_t offers_at_end = d.td->draw_stamps[size_t(drawn.rend() - last_of_first - 1)];
    const uint64_t offers_at_take = d.td->draw_stamps[size_t(first_of_second - drawn.begin())];
    EXPECT_EQ(offers_at_take, offers_at_end + 1) << "the waiting frame is taken by the next offer";
}

// With "display all records" a frame of n records is drawn in n steps, steps 2..n announced by
// setRecordIdx of their record; without it one step of the selected record and no timer.
TEST_F(DisplayPass, AllRecordsGiveOneAnnouncedStepPerRecord) {
    td_system_t s;
    s.records_per_buffer = 4;
    managed_display d(configs, td_settings({{1, true}}, true));
    d.manager->onFrameAcquired(buffers_of(s, 1), false);
    ASSERT_TRUE(run_until([&] { return d.manager->display_ready; }));
    std::vector<std::string> expected;
    for (int r = 0; r < 4; ++r) {
        if (r > 0)
            expected.push_back(fmt::format("setRecordIdx {}", r));
        expected.push_back(fmt::format("td display_buffer c1 o1 r{} k2 id1 \"1\"", r));
        expected.push_back("td plot_high_res");
        expected.push_back("fd plot_high_res");
    }
    EXPECT_EQ(d.log, expected);
    EXPECT_EQ(d.manager->current_record_index(), 4u);
    EXPECT_FALSE(d.manager->display_timer_active());
    // The announcements come back through the record-index section while the pass runs: they
    // start no further pass (a fixed wait on purpose: nothing may happen within it).
    QTest::qWait(50);
    EXPECT_EQ(d.log, expected);
}

TEST_F(DisplayPass, OneStepOfTheSelectedRecordWithoutAllRecords) {
    td_system_t s;
    s.records_per_buffer = 4;
    managed_display d(configs, td_settings({{1, true}}, false));
    d.manager->onRecordIdxChanged(2);
    d.manager->onFrameAcquired(buffers_of(s, 1), false);
    EXPECT_TRUE(d.manager->display_ready);
    EXPECT_FALSE(d.manager->display_timer_active());
    EXPECT_EQ(d.lines("td display"), std::vector<std::string>{"td display_buffer c1 o1 r2 k2 id1 \"1\""});
    QTest::qWait(20); // a fixed wait on purpose: no second step may come within it
    EXPECT_EQ(d.lines("td display").size(), 1u);
}

TEST_F(DisplayPass, TheWholeFrameIsRecordMinusOne) {
    td_system_t s;
    s.records_per_buffer = 4;
    auto conf = td_settings({{1, true}}, false);
    conf.data.display_entire_frame = true;
    managed_display d(configs, conf);
    d.manager->onFrameAcquired(buffers_of(s, 1), false);
    EXPECT_EQ(d.lines("td display"), std::vector<std::string>{"td display_buffer c1 o1 r-1 k2 id1 \"1\""});
}

// An autoscale request waits for the next step: the whole graph at once (channel 0) hands no
// trace an autoscale, every trace (-1) or one trace id (5) hands it to those traces only.
TEST_F(DisplayPass, AutoscaleRequestsReachTheirTraces) {
    struct case_t {
        const char* name;
        autoscale_channel_t request;
        std::vector<std::string> fd_autoscaled; // display_buffer lines of the frequency graph with autoscale
        std::vector<std::string> td_autoscaled;
    };
    const std::vector<case_t> cases = {
        {"whole time-domain graph", {0, 0}, {}, {}},
        {"every frequency-domain trace",
         {1, -1},
         {"fd display_buffer c1 o1 r0 k1 id3 \"1'\" autoscale", "fd display_buffer c2 o1 r0 k1 id4 \"2'\" autoscale"},
         {}},
        {"trace 4 only", {1, 4}, {"fd display_buffer c2 o1 r0 k1 id4 \"2'\" autoscale"}, {}},
        {"time-domain trace 2", {0, 2}, {}, {"td display_buffer c2 o1 r0 k2 id2 \"2\" autoscale"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        td_system_t s;
        s.channel_b = true;
        auto conf = td_settings({{1, true}, {2, true}}, false);
        conf.dsp1d.show_cpu_dsp_output = true;
        managed_display d(configs, conf);
        d.manager->onFrameAcquired(buffers_of(s, 1), false);
        d.log.clear();
        notifier::instance().notify(notification_t::autoscale_requested, QVariant::fromValue(c.request), 0, 0);
        std::vector<std::string> fd_auto, td_auto;
        for (const auto& l : d.log) {
            if (l.find("autoscale") == std::string::npos)
                continue;
            (l.rfind("fd", 0) == 0 ? fd_auto : td_auto).push_back(l);
        }
        EXPECT_EQ(fd_auto, c.fd_autoscaled);
        EXPECT_EQ(td_auto, c.td_autoscaled);
        EXPECT_EQ(d.lines("td display").size(), 2u) << "the held frame is drawn again at once";
        EXPECT_FALSE(d.manager->autoscale_pending(c.request.graph)) << "the step painted the graph";
        notifier::instance().clear();
    }
}

// What the manager hands each 1-D graph: the style and saturation of the graph's own settings, the
// data settings' all-records flag, the channel count (on the frequency graph, from the first
// settings change on), and for the pass that serves an autoscale of one trace or of every trace,
// whole records; after the pass the graphs' requests no longer ask for them.
TEST_F(DisplayPass, EachGraphIsHandedTheRequestOfItsSettingsAndPass) {
    td_system_t s;
    s.channel_b = true;
    auto conf = td_settings({{1, true}, {2, true}, {3, false}}, true);
    conf.td.config_1d.output_style = 2;
    conf.td.config_1d.saturation = 0.25;
    conf.dsp1d.config_1d.output_style = 1;
    conf.dsp1d.config_1d.saturation = 0.75;
    conf.dsp1d.show_cpu_dsp_output = true;
    managed_display d(configs, conf);
    const auto settings_of = [](const plot_request_t& r) {
        return std::make_tuple(r.output_style, r.saturation, r.display_all_records, r.channel_count);
    };
    EXPECT_EQ(settings_of(d.td->request()), std::make_tuple(2, 0.25, true, uint64_t(0)));
    EXPECT_EQ(settings_of(d.fd->request()), std::make_tuple(1, 0.75, true, uint64_t(0)))
        << "no channel count before the settings first change";
    conf.data.display_all_records = false;
    d.manager->onDisplayConfigChanged(conf);
    EXPECT_EQ(settings_of(d.td->request()), std::make_tuple(2, 0.25, false, uint64_t(0)));
    EXPECT_EQ(settings_of(d.fd->request()), std::make_tuple(1, 0.75, false, uint64_t(3)));
    d.manager->onFrameAcquired(buffers_of(s, 1), false);
    ASSERT_TRUE(d.failures.empty()) << d.failures.front();

    struct case_t {
        const char* name;
        autoscale_channel_t request;
        bool td_whole, fd_whole; // whole records in every call of the pass, per graph
    };
    const std::vector<case_t> cases = {
        {"no request", {-1, 0}, false, false},
        {"the whole time-domain graph at once", {0, 0}, false, false},
        {"every time-domain trace", {0, -1}, true, false},
        {"frequency-domain trace 4", {1, 4}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d.td->requests_seen.clear();
        d.fd->requests_seen.clear();
        notifier::instance().notify(notification_t::autoscale_requested, QVariant::fromValue(c.request), 0, 0);
        ASSERT_EQ(d.td->requests_seen.size(), 2u) << "the held frame is drawn again at once";
        ASSERT_EQ(d.fd->requests_seen.size(), 2u);
        for (const plot_request_t& r : d.td->requests_seen)
            EXPECT_EQ(r.whole_record, c.td_whole);
        for (const plot_request_t& r : d.fd->requests_seen)
            EXPECT_EQ(r.whole_record, c.fd_whole);
        EXPECT_FALSE(d.td->request().whole_record) << "cleared after the pass";
        EXPECT_FALSE(d.fd->request().whole_record);
        EXPECT_EQ(settings_of(d.fd->request()), std::make_tuple(1, 0.75, false, uint64_t(3)));
    }
}

// Kind 49 with parallel DMA: two outputs per channel, ids 2c - 2 + d, labels "c.d"; the CPU FFT
// traces follow at 2 x 3 entries + id, labelled with a prime.
TEST_F(DisplayPass, GoldenCallLogOfOneStepOfTwoOutputsPerChannel) {
    td_system_t s;
    s.kind = 49;
    s.parallel_dma = true;
    s.channel_b = true;
    auto conf = td_settings({{1, true}, {2, false}, {3, true}}, false);
    conf.dsp1d.show_dsp_output = true;
    conf.dsp1d.show_cpu_dsp_output = true;
    managed_display d(configs, conf);
    d.manager->onFrameAcquired(buffers_of(s, 4), false);
    ASSERT_TRUE(d.failures.empty()) << d.failures.front();
    const std::vector<std::string> expected = {
        "td display_buffer c1 o1 r0 k2 id1 \"1.1\"",
        "fd display_buffer c1 o1 r0 k0 id1 \"1.1\"",
        "fd display_buffer c1 o1 r0 k1 id7 \"1.1'\"",
        "td display_buffer c1 o2 r0 k2 id2 \"1.2\"",
        "fd display_buffer c1 o2 r0 k0 id2 \"1.2\"",
        "fd display_buffer c1 o2 r0 k1 id8 \"1.2'\"",
        "td display_buffer c3 o1 r0 k2 id5 \"3.1\"",
        "fd display_buffer c3 o1 r0 k0 id5 \"3.1\"",
        "fd display_buffer c3 o1 r0 k1 id11 \"3.1'\"",
        "td display_buffer c3 o2 r0 k2 id6 \"3.2\"",
        "fd display_buffer c3 o2 r0 k0 id6 \"3.2\"",
        "fd display_buffer c3 o2 r0 k1 id12 \"3.2'\"",
        "td plot_high_res",
        "fd plot_high_res",
    };
    EXPECT_EQ(d.log, expected);
}

TEST_F(DisplayPass, AStoredLabelReplacesTheChannelNumber) {
    td_system_t s;
    s.kind = 49;
    s.parallel_dma = true;
    s.channel_b = true;
    configs.channels_label[2] = "Ref";
    managed_display d(configs, td_settings({{1, true}}, false));
    d.manager->onFrameAcquired(buffers_of(s, 4), false);
    EXPECT_EQ(d.lines("td display"), (std::vector<std::string>{"td display_buffer c1 o1 r0 k2 id1 \"1.1\"",
                                                               "td display_buffer c1 o2 r0 k2 id2 \"Ref.2\""}));
}

// The two errors of a step end the pass with the display ready and are reported.
TEST_F(DisplayPass, StepErrorsEndThePassAndAreReported) {
    {
        td_system_t s;
        s.kind = 49;
        s.channel_b = true;
        managed_display d(configs, td_settings({{1, true}}, true));
        d.manager->onFrameAcquired(buffers_of(s, 1), false);
        EXPECT_EQ(d.failures, std::vector<std::string>{
                                  "Displaying multiple outputs per channel in non parallel DMA mode not supported."});
        EXPECT_TRUE(d.lines("td display").empty());
        EXPECT_TRUE(d.manager->display_ready);
        EXPECT_FALSE(d.manager->display_timer_active());
    }
    {
        td_system_t s;
        s.kind = 49;
        s.parallel_dma = true;
        s.channel_b = true;
        auto conf = td_settings({{1, true}}, false);
        conf.dsp2d.show_output = true;
        managed_display d(configs, conf);
        d.manager->onFrameAcquired(buffers_of(s, 4), false);
        EXPECT_EQ(d.failures, std::vector<std::string>{
                                  "Displaying 2D DSP data with multiple outputs per channel is not supported."});
        // The first plotted output's 1-D trace was handed over; nothing was replotted.
        EXPECT_EQ(d.log, std::vector<std::string>{"td display_buffer c1 o1 r0 k2 id1 \"1.1\""});
        EXPECT_TRUE(d.manager->display_ready);
        // The display takes the next frame.
        d.manager->onFrameAcquired(buffers_of(s, 4), false);
        EXPECT_EQ(d.consumed.size(), 1u);
    }
}

// Trace ids of channels and CPU FFT traces must stay below the reference ids 248 to 251.
TEST_F(DisplayPass, ALayoutWhoseIdsReachTheReferencesIsRefused) {
    td_system_t s;
    std::map<uint32_t, bool> channels;
    for (uint32_t c = 1; c <= 124; ++c)
        channels[c] = c == 1;
    auto conf = td_settings(channels, false);
    conf.dsp1d.show_cpu_dsp_output = true;
    managed_display d(configs, conf);
    d.manager->onFrameAcquired(buffers_of(s, 1), false);
    ASSERT_EQ(d.failures.size(), 1u);
    EXPECT_NE(d.failures.front().find("Too many channels"), std::string::npos) << d.failures.front();
    EXPECT_TRUE(d.lines("td display").empty());
    // 123 channels: the last CPU FFT id is 123 + 123 = 246, clear of the references.
    channels.erase(124);
    conf.data.plot_channels = channels;
    d.failures.clear();
    d.manager->onDisplayConfigChanged(conf);
    EXPECT_TRUE(d.failures.empty());
    EXPECT_EQ(d.lines("fd display").back(), "fd display_buffer c1 o1 r0 k1 id124 \"1'\"");
}

TEST_F(DisplayPass, ClearingReachesEveryTraceIdButNotTheReferences) {
    managed_display d(configs, td_settings({{1, true}}, false));
    d.manager->clear_displays();
    for (int id = 1; id <= 247; ++id) {
        EXPECT_GE(d.td->cleared[uint8_t(id)], 1) << id;
        EXPECT_GE(d.fd->cleared[uint8_t(id)], 1) << id;
    }
    const int references_before = d.td->cleared[248];
    d.manager->clear_displays();
    EXPECT_EQ(d.td->cleared[248], references_before);
}

TEST_F(DisplayPass, ClearAndReleaseRefuseWhileAnAcquisitionRuns) {
    td_system_t s;
    managed_display d(configs, td_settings({{1, true}}, false));
    const auto frame = buffers_of(s, 1);
    d.manager->onFrameAcquired(frame, false);
    d.manager->acquisition_running = true;
    QSignalSpy max_index(d.manager, &DisplayManagerWidget::setRecordMaxIdx);
    const size_t cleared_before = d.td->cleared[1];
    for (auto call : {&DisplayManagerWidget::clear_frame, &DisplayManagerWidget::release_frame}) {
        try {
            (d.manager->*call)();
            ADD_FAILURE() << "no refusal";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Error: cannot clear frame while acquisition is running");
        }
        EXPECT_EQ(d.manager->held_frame.buffers, frame);
    }
    EXPECT_EQ(size_t(d.td->cleared[1]), cleared_before);
    EXPECT_EQ(max_index.count(), 0);
    d.manager->acquisition_running = false;
    d.manager->clear_frame();
    EXPECT_FALSE(d.manager->has_frame());
    EXPECT_TRUE(d.consumed.empty()) << "a dropped frame is not handed back";
}

// Frames the display cannot read still go back to the acquisition; a frame of no records (records
// per buffer 0 is accepted by the acquire page) never starts a pass of 2^32 steps.
TEST_F(DisplayPass, ARejectedFrameIsHandedBack) {
    struct case_t {
        const char* name;
        td_system_t system;
        size_t buffers;
    };
    td_system_t two_outputs;
    two_outputs.kind = 49;
    two_outputs.parallel_dma = true;
    two_outputs.channel_b = true;
    td_system_t no_records;
    no_records.records_per_buffer = 0;
    no_records.output_records = 1; // the buffer still has bytes
    const std::vector<case_t> cases = {
        {"three buffers of blocks of four", two_outputs, 3},
        {"no records per buffer", no_records, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        managed_display d(configs, td_settings({{1, true}}, true));
        const auto buffers = buffers_of(c.system, c.buffers);
        d.manager->onFrameAcquired(buffers, false);
        ASSERT_EQ(d.consumed.size(), 1u);
        EXPECT_EQ(d.consumed.front(), buffers);
        EXPECT_FALSE(d.manager->has_frame());
        EXPECT_TRUE(d.manager->display_ready);
        EXPECT_FALSE(d.manager->display_timer_active());
        EXPECT_EQ(d.failures.size(), 1u);
    }
}

TEST_F(DisplayPass, ASuspendedDisplayHoldsAndHandsBackButDrawsNothing) {
    td_system_t s;
    managed_display d(configs, td_settings({{1, true}}, false));
    d.manager->display_suspended = true;
    const auto first = buffers_of(s, 1);
    d.manager->onFrameAcquired(first, false);
    EXPECT_TRUE(d.manager->display_ready);
    EXPECT_TRUE(d.log.empty());
    d.manager->onFrameAcquired(buffers_of(s, 1), false);
    ASSERT_EQ(d.consumed.size(), 1u);
    EXPECT_EQ(d.consumed.front(), first);
}

// Leaving the whole-frame view with the time-domain offset inside record k announces record k at
// the next pass and keeps the view at the same place within one record; a span of 0 or a
// negative offset gives record 0.
TEST_F(DisplayPass, LeavingTheWholeFrameViewKeepsTheRecord) {
    struct case_t {
        const char* name;
        double span;
        double offset;
        uint32_t record;
        double centre;
    };
    const std::vector<case_t> cases = {
        {"inside record 2", 10, 25, 2, 5},
        {"no span yet", 0, 25, 0, 25},
        {"negative offset", 10, -5, 0, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        td_system_t s;
        s.records_per_buffer = 4;
        auto conf = td_settings({{1, true}}, false);
        conf.data.display_entire_frame = true;
        managed_display d(configs, conf);
        d.td->m_record_span = c.span;
        auto next = conf;
        next.data.display_entire_frame = false;
        next.td.config_1d.graph_view.horizontal_offset = c.offset;
        d.manager->onDisplayConfigChanged(next);
        EXPECT_DOUBLE_EQ(d.manager->configuration().td.config_1d.graph_view.horizontal_offset, c.centre);
        EXPECT_DOUBLE_EQ(d.td->getDisplayConfig_1d().horizontalCenter_displayUnits, c.centre);
        d.log.clear();
        d.manager->onFrameAcquired(buffers_of(s, 1), false);
        ASSERT_FALSE(d.log.empty());
        EXPECT_EQ(d.log.front(), fmt::format("setRecordIdx {}", c.record));
    }
}

TEST_F(DisplayPass, ChangedChannelsClearTheDisplaysAnUnchangedConfigurationRedraws) {
    td_system_t s;
    const auto conf = td_settings({{1, true}}, false);
    managed_display d(configs, conf);
    d.manager->onFrameAcquired(buffers_of(s, 1), false);
    const int cleared = d.td->cleared[1];
    d.manager->onDisplayConfigChanged(conf);
    EXPECT_EQ(d.td->cleared[1], cleared);
    EXPECT_EQ(d.lines("td display").size(), 2u);
    auto other = conf;
    other.data.plot_channels[2] = false;
    d.manager->onDisplayConfigChanged(other);
    EXPECT_EQ(d.td->cleared[1], cleared + 1);
    EXPECT_EQ(d.lines("td display").size(), 3u);
}

} // namespace

namespace {

// The graphs belong to the window and may outlive the display manager.
TEST_F(DisplayPass, AGraphOutlivingTheManagerAsksNobody) {
    td_system_t s;
    managed_display d(configs, td_settings({{1, true}}, false));
    d.manager->onFrameAcquired(buffers_of(s, 1), false);
    delete d.manager;
    d.manager = nullptr;
    d.log.clear();
    emit d.td->display_frame();
    emit d.fd->display_frame();
    QTest::qWait(10); // a fixed wait on purpose: a queued call would have come within it
    EXPECT_TRUE(d.log.empty());
}

// A graph's request to be drawn again outside a pass shows the record last shown.
TEST_F(DisplayPass, AGraphsRequestRedrawsTheRecordLastShown) {
    td_system_t s;
    s.records_per_buffer = 4;
    managed_display d(configs, td_settings({{1, true}}, false));
    d.manager->onRecordIdxChanged(2);
    d.manager->onFrameAcquired(buffers_of(s, 1), false);
    d.log.clear();
    const int cleared = d.td->cleared[1];
    emit d.td->display_frame();
    EXPECT_EQ(d.td->cleared[1], cleared + 1);
    EXPECT_EQ(d.lines("td display"), std::vector<std::string>{"td display_buffer c1 o1 r2 k2 id1 \"1\""});
    EXPECT_TRUE(d.manager->display_ready);
}

} // namespace
