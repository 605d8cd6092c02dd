// Acquisitions started again and again, as the loop button does (one buffer per acquisition): a
// restart with the configuration unchanged posts the buffers of the run before once the display
// let go of them, never one the display still holds, and keeps no buffer of a run older than the
// one before; a changed configuration gets buffers of its own; the records are right in every run;
// the kept buffers go a while after the last run; equal requests share one start.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "tests/acquisition/acquisition_test_support.h"

namespace {

using namespace acquisition_test;
namespace sm = qvxemu::signal_model;

// One buffer per acquisition of one record of channel A, as the window's default set-up.
HostNode<Config_types> restart_config(uint32_t record_length = 1024) {
    auto tree = valid_config({56});
    auto& acquire = tree.systems[1].acquire;
    acquire.record_length = record_length;
    acquire.records_per_buffer = 1;
    acquire.infinite_acquisition = false;
    acquire.buffers_per_acquisition = 1;
    return tree;
}

// The samples the emulated board delivers for channel A of board 1 (every record of the NPT mode
// starts alike).
std::vector<uint16_t> restart_expected_record(const HostNode<Config_types>& tree, const Board& board) {
    const SystemNode& system = tree.systems.at(1);
    const uint32_t start = emulated_record_start(system);
    const auto range = sm::range_of(uint32_t(system.boards.at(1).channels.at(1).range));
    EXPECT_TRUE(range.has_value());
    std::vector<uint16_t> samples(system.acquire.record_length);
    const auto signal = sm::signal_of(1, 1, 0);
    for (uint32_t n = 0; n < samples.size(); ++n)
        samples[n] = uint16_t(
            sm::stored_sample(sm::adc_code(sm::millivolts(signal, uint64_t(start) + n), *range, board.bits_per_sample),
                              board.bits_per_sample, sm::sample_format::native));
    return samples;
}

// The frame's one buffer carries the tree's record of channel A and describes it as the tree does.
void restart_expect_records_right(const AcquisitionManager::frame_t& frame, const HostNode<Config_types>& tree) {
    ASSERT_EQ(frame.size(), 1u);
    const Buffer& buffer = *frame.front();
    EXPECT_EQ(buffer.config, tree.systems.at(1));
    const uint32_t length = tree.systems.at(1).acquire.record_length;
    ASSERT_EQ(buffer_bytes_of(buffer), uint64_t(length) * sizeof(uint16_t));
    const auto expected = restart_expected_record(tree, buffer.board);
    std::vector<uint16_t> got(length);
    std::memcpy(got.data(), buffer.data(), got.size() * sizeof(uint16_t));
    EXPECT_EQ(got, expected);
}

// The manager keeps the buffers of a stopped run for the next one as long as the test runs, as
// the main window keeps them for its loop.
void restart_keep_buffers(Acquisition_run& run) {
    run.call([](AcquisitionManager& m) { m.setKeptBuffersLinger(hang_bound::ms); });
}

// How the restart is asked for: the start slot with copies (as a test or a bench asks), or the
// window's request (shared when unchanged).
struct restart_way_t {
    const char* name;
    bool requested;
};
PRINT_CASE_BY_NAME(restart_way_t)

class RestartWays : public testing::TestWithParam<restart_way_t> {
  protected:
    void start(Acquisition_run& run, const HostNode<Config_types>& tree) {
        if (!GetParam().requested) {
            run.start(tree);
            return;
        }
        // The window asks on its own thread, the test's.
        run.manager->requestStart(read_board_systems(), tree);
    }
    // One acquisition to its end; the frame it left with the display.
    AcquisitionManager::frame_t acquire_once(Acquisition_run& run, const HostNode<Config_types>& tree) {
        const size_t stops = run.stops.size();
        start(run, tree);
        EXPECT_TRUE(run.wait_stopped(stops + 1));
        EXPECT_EQ(run.stops.back().code, 512u) << run.stops.back().description.toStdString();
        EXPECT_FALSE(run.held.empty());
        return run.held.empty() ? AcquisitionManager::frame_t{} : run.held.back();
    }
};

TEST_P(RestartWays, AnUnchangedConfigurationPostsTheBufferOfTheRunBefore) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    restart_keep_buffers(run);
    const auto tree = restart_config();
    std::weak_ptr<Buffer> kept;
    {
        const auto first = acquire_once(run, tree);
        ASSERT_FALSE(first.empty());
        restart_expect_records_right(first, tree);
        kept = first.front();
    }
    for (int restart = 1; restart <= 3; ++restart) {
        SCOPED_TRACE(restart);
        // The display lets go of its frame before the loop starts again.
        run.held.clear();
        const auto frame = acquire_once(run, tree);
        ASSERT_FALSE(frame.empty());
        EXPECT_EQ(frame.front(), kept.lock()) << "the buffer of the run before is posted again";
        restart_expect_records_right(frame, tree);
    }
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.buffers_allocated(); }), 1u);
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.kept_buffer_count(1); }), 1u);
}

// A buffer the display still shows is never posted again: the next run gets one of its own,
// the shown one keeps its bytes, and once both are free the runs take turns with them.
TEST_P(RestartWays, ABufferTheDisplayHoldsIsNotPostedAgain) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    restart_keep_buffers(run);
    const auto tree = restart_config();
    std::set<const Buffer*> used;
    {
        const auto shown = acquire_once(run, tree);
        ASSERT_FALSE(shown.empty());
        // Something else in the shown buffer's place, so that a board writing into it would show.
        const std::vector<uint8_t> marked(buffer_bytes_of(*shown.front()), 0x5A);
        std::memcpy(shown.front()->data(), marked.data(), marked.size());

        const auto next = acquire_once(run, tree);
        ASSERT_FALSE(next.empty());
        EXPECT_NE(next.front(), shown.front());
        restart_expect_records_right(next, tree);
        EXPECT_EQ(std::memcmp(shown.front()->data(), marked.data(), marked.size()), 0)
            << "the shown buffer was written";
        used = {shown.front().get(), next.front().get()};
    }
    for (int restart = 0; restart < 3; ++restart) {
        run.held.clear();
        const auto frame = acquire_once(run, tree);
        ASSERT_FALSE(frame.empty());
        EXPECT_TRUE(used.contains(frame.front().get())) << "a kept buffer is posted";
        restart_expect_records_right(frame, tree);
    }
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.buffers_allocated(); }), 2u);
}

// A restart keeps the buffers it posts and those of the run before, no older ones: a buffer the
// display held through two restarts is no longer kept, and goes once the display lets go of it.
TEST_P(RestartWays, ABufferHeldThroughTwoRestartsIsNoLongerKept) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    restart_keep_buffers(run);
    const auto tree = restart_config();
    auto shown = acquire_once(run, tree); // held by the display from here on
    ASSERT_FALSE(shown.empty());
    const std::weak_ptr<Buffer> old = shown.front();
    std::weak_ptr<Buffer> second;
    {
        const auto next = acquire_once(run, tree);
        ASSERT_FALSE(next.empty());
        EXPECT_NE(next.front(), shown.front());
        second = next.front();
    }
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.kept_buffer_count(1); }), 2u)
        << "the run's buffer and the one of the run before the display holds";
    run.held.clear(); // the second run's frame goes back; the first one's stays shown

    const auto third = acquire_once(run, tree);
    ASSERT_FALSE(third.empty());
    EXPECT_EQ(third.front(), second.lock()) << "the free buffer of the run before is posted again";
    restart_expect_records_right(third, tree);
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.kept_buffer_count(1); }), 1u)
        << "the buffer of two runs before is no longer kept";
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.buffers_allocated(); }), 2u);
    shown.clear();
    EXPECT_TRUE(old.expired()) << "the display let go of it, and nothing else keeps it";
}

INSTANTIATE_TEST_SUITE_P(Ways, RestartWays,
                         testing::Values(restart_way_t{"start_slot", false}, restart_way_t{"window_request", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A changed configuration (a buffer of another size, the same size with records that start
// elsewhere, a display setting) gets buffers made for it: its records and their description are
// its own, and the buffers of the old one are not kept beside them.
struct restart_change_t {
    const char* name;
    void (*change)(HostNode<Config_types>&);
};
PRINT_CASE_BY_NAME(restart_change_t)

class RestartChanges : public testing::TestWithParam<restart_change_t> {};

TEST_P(RestartChanges, AChangedConfigurationGetsBuffersOfItsOwn) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    restart_keep_buffers(run);
    const auto before = restart_config();
    run.start(before);
    ASSERT_TRUE(run.wait_stopped(1));
    ASSERT_EQ(run.held.size(), 1u);
    restart_expect_records_right(run.held.back(), before);
    const std::weak_ptr<Buffer> old = run.held.back().front();
    run.held.clear();

    auto after = before;
    GetParam().change(after);
    run.start(after);
    ASSERT_TRUE(run.wait_stopped(2));
    EXPECT_EQ(run.stops.back().code, 512u);
    ASSERT_EQ(run.held.size(), 1u);
    restart_expect_records_right(run.held.back(), after);
    EXPECT_TRUE(old.expired()) << "the buffer made for the old configuration is gone";
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.kept_buffer_count(1); }), 1u);

    // And the changed one is kept from then on.
    const std::weak_ptr<Buffer> made = run.held.back().front();
    run.held.clear();
    run.start(after);
    ASSERT_TRUE(run.wait_stopped(3));
    ASSERT_EQ(run.held.size(), 1u);
    EXPECT_EQ(run.held.back().front(), made.lock());
    restart_expect_records_right(run.held.back(), after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestartChanges,
    testing::Values(
        restart_change_t{"record_length", [](HostNode<Config_types>& t) { t.systems[1].acquire.record_length = 2048; }},
        restart_change_t{"trigger_level",
                         [](HostNode<Config_types>& t) { t.systems[1].trigger.engines[0].level = 160; }},
        restart_change_t{"display_setting",
                         [](HostNode<Config_types>& t) { t.display.data.display_all_records_delay += 10; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a linger (a manager of its own, as the benches and the soak run it) a run's buffers go
// with its stop, but for the one the display still shows, which goes when the display lets go.
TEST(Restart, WithoutALingerTheBuffersGoWithTheStop) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    run.start(restart_config());
    ASSERT_TRUE(run.wait_stopped(1));
    ASSERT_EQ(run.held.size(), 1u);
    EXPECT_EQ(run.query([](AcquisitionManager& m) { return m.kept_buffer_count(1); }), 0u);
    const std::weak_ptr<Buffer> shown = run.held.back().front();
    EXPECT_FALSE(shown.expired());
    run.held.clear();
    EXPECT_TRUE(shown.expired());
}

// After an acquisition that is not followed by another, the kept buffers go after the linger (the
// one the display still shows when the display lets go of it).
TEST(Restart, TheKeptBuffersGoAWhileAfterTheLastRun) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    run.call([](AcquisitionManager& m) { m.setKeptBuffersLinger(1); });
    run.start(restart_config());
    ASSERT_TRUE(run.wait_stopped(1));
    ASSERT_EQ(run.held.size(), 1u);
    const std::weak_ptr<Buffer> shown = run.held.back().front();
    ASSERT_TRUE(
        wait_until([&] { return run.query([](AcquisitionManager& m) { return m.kept_buffer_count(1); }) == 0; }));
    EXPECT_FALSE(shown.expired()) << "the display's frame stays as long as it is shown";
    run.held.clear();
    EXPECT_TRUE(shown.expired());
}

// Requests equal in all an acquisition reads share one start; a change of anything it reads
// makes a start of its own. The graphs' views are not read by an acquisition.
TEST(Restart, EqualRequestsShareOneStart) {
    EMULATE_FREE_BOARDS("56");
    Acquisition_run run;
    restart_keep_buffers(run);
    const auto systems = read_board_systems();
    struct round_t {
        const char* name;
        void (*change)(HostNode<Config_types>&);
        bool shared;
    };
    const round_t rounds[] = {
        {"unchanged", [](HostNode<Config_types>&) {}, true},
        {"a graph's view", [](HostNode<Config_types>& t) { t.display.td.config_1d.graph_view.horizontal_offset += 1; },
         true},
        {"the frame's shape", [](HostNode<Config_types>& t) { t.display.data.buffers_per_frame = 2; }, false},
        {"the record length", [](HostNode<Config_types>& t) { t.systems[1].acquire.record_length = 2048; }, false},
    };
    auto tree = restart_config();
    run.manager->requestStart(systems, tree);
    ASSERT_TRUE(run.wait_stopped(1));
    size_t stops = 1;
    for (const round_t& round : rounds) {
        SCOPED_TRACE(round.name);
        const auto before = run.query([](AcquisitionManager& m) { return m.start_in_force(); });
        run.held.clear();
        round.change(tree);
        run.manager->requestStart(systems, tree);
        ASSERT_TRUE(run.wait_stopped(++stops));
        EXPECT_EQ(run.stops.back().code, 512u);
        const auto after = run.query([](AcquisitionManager& m) { return m.start_in_force(); });
        EXPECT_EQ(after == before, round.shared);
    }
}

} // namespace
