// Script runs in the background against a chip on the emulated board's registers, and the record
// queue that carries their messages to the GUI thread: runs queued one behind the other without
// the caller waiting, what a run that throws reports, the read-back after a run, and the queue's
// order, pace and idle state.
#include "chips_editor/scripts/script_runs.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "tests/chips_editor/scripts/fpga_devices.h"

namespace script_runs_test {
namespace {

struct runs_rig {
    chips_editor::board_device_t board;
    chips_editor::device_map devices;
    std::mutex mutex;
    std::vector<std::string> texts; // every record's text, in the order the runs made them
    std::vector<int32_t> kinds;

    runs_rig() : board(fpga_devices::emulated_board()) {
        devices["fpga"] = fpga_devices::eight_bit_fpga(board, "fpga");
    }
    chips_editor::log_callback log() {
        return [this](log_t r) {
            std::lock_guard lock(mutex);
            texts.push_back(r.text);
            kinds.push_back(r.kind);
        };
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return texts;
    }
};

TEST(ScriptRuns, ASecondRunIsQueuedBehindTheFirstWithoutWaiting) {
    runs_rig rig;
    qvx::write_register(rig.board.handle, 5, 0);
    chips_editor::script_run_queue runs;
    runs.start({"a", "wait fpga 0x05 0 1 1 20000\n"}, rig.board, rig.devices, rig.log(), {}, {});
    // The first run waits for bit 0 of register 5, which only this thread sets: starting the
    // second run must return while the first one is still waiting.
    runs.start({"b", "read fpga 0x05\n"}, rig.board, rig.devices, rig.log(), {}, {});
    EXPECT_TRUE(runs.busy());
    for (int i = 0; i < 5000 && rig.seen().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // room for b to start, were it free to
    const auto before = rig.seen();
    EXPECT_EQ(before, (std::vector<std::string>{"\n>>> Running a\n"}));
    EXPECT_TRUE(std::find(before.begin(), before.end(), "\n>>> Running b\n") == before.end())
        << "the second run starts only after the first";
    qvx::write_register(rig.board.handle, 5, 1);
    runs.wait();
    EXPECT_FALSE(runs.busy());
    const auto texts = rig.seen();
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], "\n>>> Running a\n");
    EXPECT_EQ(texts[2], "\n>>> End of a\n");
    EXPECT_EQ(texts[3], "\n>>> Running b\n");
    EXPECT_NE(texts[4].find("[0x01]"), std::string::npos) << texts[4];
    EXPECT_EQ(texts[5], "\n>>> End of b\n");
}

TEST(ScriptRuns, WhatARunThrowsIsReportedWithTheEndOfTheRun) {
    runs_rig rig;
    chips_editor::script_run_queue runs;
    std::atomic<int> calls{0};
    // A console that fails on the run's first record: the run ends there, and says so.
    const chips_editor::log_callback failing = [&](log_t r) {
        if (calls++ == 0)
            throw std::runtime_error("console gone");
        rig.log()(std::move(r));
    };
    bool done = false;
    runs.start({"x", "read fpga 0x05\n"}, rig.board, rig.devices, failing, {},
               [&](chips_editor::read_back_map) { done = true; });
    runs.wait();
    ASSERT_EQ(rig.seen(), (std::vector<std::string>{"Error:  console gone", "\n>>> End of x\n"}));
    EXPECT_EQ(rig.kinds[0], chips_editor::log_kind::run_error);
    EXPECT_TRUE(done) << "the views still hear of the run's end";
}

TEST(ScriptRuns, TheDevicesAreReadBackAfterTheRun) {
    runs_rig rig;
    qvx::write_register(rig.board.handle, 6, 0);
    Register r6;
    r6.address = 6;
    Register r7;
    r7.address = 7;
    qvx::write_register(rig.board.handle, 7, 0x33);
    chips_editor::read_back_map lists{{"fpga", {rig.devices["fpga"], {r6, r7}}}, {"gone", {nullptr, {r6}}}};
    chips_editor::read_back_map got;
    chips_editor::script_run_queue runs;
    runs.start({"x", "write fpga 6 0x5A\n"}, rig.board, rig.devices, rig.log(), lists,
               [&](chips_editor::read_back_map values) { got = std::move(values); });
    runs.wait();
    ASSERT_EQ(got.at("fpga").registers.size(), 2u);
    EXPECT_EQ(got.at("fpga").registers[0].value, 0x5Au);
    EXPECT_EQ(got.at("fpga").registers[1].value, 0x33u);
    EXPECT_TRUE(got.at("gone").registers.empty());
}

// Stopping the queue ends the run going (a delay of 49 days cut short) and the run queued behind
// it, neither reading anything back; a run started afterwards goes on as usual.
TEST(ScriptRuns, StopEndsTheRunGoingAndTheRunsQueuedBehindIt) {
    runs_rig rig;
    qvx::write_register(rig.board.handle, 6, 0);
    Register r6;
    r6.address = 6;
    const chips_editor::read_back_map lists{{"fpga", {rig.devices["fpga"], {r6}}}};
    chips_editor::script_run_queue runs;
    std::mutex done_mutex;
    std::vector<chips_editor::read_back_map> done;
    const auto on_done = [&](chips_editor::read_back_map values) {
        std::lock_guard lock(done_mutex);
        done.push_back(std::move(values));
    };
    runs.start({"long", "delay 0xFFFFFFFF\n"}, rig.board, rig.devices, rig.log(), lists, on_done);
    runs.start({"next", "write fpga 6 0x5A\n"}, rig.board, rig.devices, rig.log(), lists, on_done);
    for (int i = 0; i < 10000 && rig.seen().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(rig.seen(), (std::vector<std::string>{"\n>>> Running long\n"}));
    runs.stop();
    runs.wait(); // hangs for 49 days unless the delay is cut short
    EXPECT_FALSE(runs.busy());
    EXPECT_EQ(rig.seen(), (std::vector<std::string>{"\n>>> Running long\n", "\n>>> Interrupted long\n",
                                                    "\n>>> Running next\n", "\n>>> Interrupted next\n"}));
    EXPECT_EQ(qvx::read_register(rig.board.handle, 6), 0u) << "the queued run touched the chip";
    ASSERT_EQ(done.size(), 2u) << "the views still hear of each run's end";
    for (const auto& values : done)
        EXPECT_TRUE(values.at("fpga").registers.empty()) << "nothing is read back after a stop";

    runs.start({"after", "write fpga 6 0x5A\n"}, rig.board, rig.devices, rig.log(), lists, on_done);
    runs.wait();
    EXPECT_EQ(rig.seen().back(), "\n>>> End of after\n");
    EXPECT_EQ(qvx::read_register(rig.board.handle, 6), 0x5Au);
    ASSERT_EQ(done.size(), 3u);
    ASSERT_EQ(done.back().at("fpga").registers.size(), 1u);
    EXPECT_EQ(done.back().at("fpga").registers[0].value, 0x5Au);
}

// The queue going away (the window closed for good, the program ending) ends a run in a long
// delay rather than waiting for it.
TEST(ScriptRuns, TheQueueGoingAwayEndsALongRun) {
    runs_rig rig;
    {
        chips_editor::script_run_queue runs;
        runs.start({"long", "delay 0xFFFFFFFF\n"}, rig.board, rig.devices, rig.log(), {}, {});
        for (int i = 0; i < 10000 && rig.seen().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(rig.seen().empty());
    }
    EXPECT_EQ(rig.seen(), (std::vector<std::string>{"\n>>> Running long\n", "\n>>> Interrupted long\n"}));
}

TEST(RecordQueue, RecordsComeOutInOrderOnePerPassAndTheDrainStopsWhenEmpty) {
    std::vector<std::string> shown;
    chips_editor::record_queue queue([&](const log_t& r) { shown.push_back(r.text); });
    EXPECT_FALSE(queue.draining());
    std::thread producer([&] {
        for (int i = 0; i < 50; ++i)
            queue.push({1, 0, std::to_string(i)});
    });
    producer.join();
    EXPECT_EQ(queue.size(), 50u);
    int passes = 0;
    while (shown.size() < 50 && passes < 500) {
        const size_t before = shown.size();
        QCoreApplication::processEvents();
        ++passes;
        EXPECT_LE(shown.size(), before + 1);
    }
    ASSERT_EQ(shown.size(), 50u);
    EXPECT_GE(passes, 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(shown[size_t(i)], std::to_string(i));
    QCoreApplication::processEvents();
    EXPECT_FALSE(queue.draining()) << "an empty queue keeps no timer running";
    EXPECT_FALSE(queue.drain_one());

    // A record pushed on the GUI thread is drained as well.
    queue.push({1, 0, "later"});
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(shown.back(), "later");
    EXPECT_FALSE(queue.draining());
}

} // namespace
} // namespace script_runs_test
