// The board transfer run of the bus and managed-buffers benchmarks on the emulated boards: what
// each board is told, the buffers, posts and waits, the register changes and their restores, the
// measured rate against the emulator's pacing, failures on one board, null allocations, stalled
// boards and clean-up steps that fail.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QSpinBox>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/support/emulated_boards.h"
#include "tests/support/emulated_entries.h"
#include "wizards/benchmarks/board_transfer_run.h"
#include "wizards/benchmarks/bus_benchmark.h"
#include "wizards/benchmarks/managed_buffers_benchmark.h"

namespace {

using namespace emulated_boards;


constexpr uint32_t access_32 = 0x20;
constexpr uint32_t one_mhz_id = 20; // the internal clock's 1 MHz rate
constexpr uint32_t internal_clock = 1;

// Boards are numbered from 1 within system 1, so handle(2) is the second board of the emulated
// list.
HANDLE handle(uint32_t board) {
    return EMULATED_API(KorvelGetBoardBySystemID)(1, board);
}

// The tests that use this call it before EMULATE_BOARDS. The two that leave it out set a 1 MHz
// clock on their boards instead.
void free_pace() {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
}

// The bus page's settings for `kib` KiB transfers, `count` of them.
void choose_bus(BusBenchmarkWizard& wizard, int kib, int count) {
    // The cast is unchecked and holds because page 1 of this wizard is its options page. The
    // wizard is never shown, so validatePage() is called by hand to write the choices into the
    // state; with "K" and 4 a transfer is 4096 bytes.
    auto* page = static_cast<BusBenchmarkOptionPage*>(wizard.page(1));
    page->unit_box()->setCurrentText("K");
    page->size_box()->setValue(kib);
    page->transfers_box()->setValue(count);
    ASSERT_TRUE(page->validatePage());
}

// Only the returned copy gets the time-out; the wizard's own state keeps its value. Tests with
// stalled boards pass a short one, so that each timed-out wait costs 30 or 100 ms and not five
// seconds.
benchmark_settings_t settings_of(BenchmarkWizard& wizard, uint32_t timeout_ms = 5000) {
    benchmark_settings_t s = wizard.state().settings();
    s.wait_timeout_ms = timeout_ms;
    return s;
}

// An argument that was not recorded gives a value no test expects, so a short list fails the
// comparison instead of being read past its end. Index 0 is the first argument of the call, and
// the value is cut to its low 32 bits.
uint32_t arg(const std::vector<qvxemu_arg_t>& args, size_t i) {
    return i < args.size() ? uint32_t(args[i].bits) : 0xDEADBEEF;
}

// Offset and value alone, so that a whole sequence can be compared with a literal list. The order
// across boards is left out and has to be read from register_writes.
struct write_t {
    uint32_t offset, value;
    friend bool operator==(const write_t&, const write_t&) = default;
};
std::ostream& operator<<(std::ostream& os, const write_t& w) {
    // Switches back to decimal after the value, as the stream would otherwise print later offsets
    // in hex.
    return os << "(" << w.offset << ", 0x" << std::hex << w.value << std::dec << ")";
}

// Includes the writes a test makes itself through preset_register, which is why some expected
// lists begin with the presets.
std::vector<write_t> writes_of(uint32_t board) {
    std::vector<write_t> writes;
    for (const auto& w : register_writes(1, board))
        writes.push_back({w.offset, w.value});
    return writes;
}

// Runs the transfers on a thread of their own; `watch` is called until it returns false or the
// run has ended, then the run is waited for.
void run_while(benchmark_state_t& state, const benchmark_settings_t& settings, const std::function<bool()>& watch) {
    std::atomic<bool> ended{false};
    // The run needs its own thread so that the watcher can release a stall or cancel while
    // transfers go on. State and settings are captured by reference and stay valid because the
    // join comes before the return.
    std::thread run([&] {
        run_board_transfers(state, settings);
        ended = true;
    });
    // A watcher that returns false ends only the watching; the run goes on until it finishes by
    // itself. A very short run may end before the watcher is called at all.
    while (!ended && watch())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    run.join();
}

void preset_register(uint32_t board, uint32_t offset, uint32_t value) {
    // 512 is the return code these tests expect from a call that succeeds; 513 is the one they
    // inject as a failure.
    ASSERT_EQ(EMULATED_API(KorvelWriteRegister)(handle(board), offset, value, access_32), 512u);
}

} // namespace

TEST(BoardTransferRun, BusBenchmarkOnTwoBoardsInRealTime) {
    EMULATE_BOARDS("56,56");
    for (uint32_t b : {1u, 2u}) {
        ASSERT_EQ(EMULATED_API(KorvelSetCaptureClock)(handle(b), internal_clock, one_mhz_id, 0, 0), 512u);
        preset_register(b, 5, 0x11);
        // The boards get different values, 0x23 and 0x24, so restoring one board with the other's
        // saved value would be noticed.
        preset_register(b, 6, 0x22 + b);
    }
    BusBenchmarkWizard wizard(1, nullptr);
    choose_bus(wizard, 4, 200);
    benchmark_state_t& state = wizard.state();
    run_board_transfers(state, settings_of(wizard));
    EXPECT_FALSE(state.abort) << state.error();
    EXPECT_EQ(state.error(), "");
    // A step covers one transfer on every board, so two boards with 200 waits each still count 200
    // and not 400.
    EXPECT_EQ(state.transfers_done, 200);

    for (uint32_t b : {1u, 2u}) {
        SCOPED_TRACE(b);
        const auto setup = board_last_call_args("KorvelBeforeAsyncRead", 1, b);
        ASSERT_EQ(setup.size(), 7u);
        EXPECT_EQ(arg(setup, 1), 0x1u) << "channel A";
        EXPECT_EQ(arg(setup, 2), 0u) << "transfer offset";
        EXPECT_EQ(arg(setup, 3), 4096u / 2) << "4 KiB of 2-byte samples";
        EXPECT_EQ(arg(setup, 4), 1u);
        EXPECT_EQ(arg(setup, 5), 0x7fffffffu);
        EXPECT_EQ(arg(setup, 6), 0x100u | 0x1u) << "continuous, flag 0x1";
        const auto counts = dma_buffer_counts(1, b);
        EXPECT_EQ(counts.allocated, 32u);
        EXPECT_EQ(counts.freed, 32u);
        EXPECT_EQ(counts.live, 0);
        // All 32 buffers are posted before the start, and each of the 200 completed ones is posted
        // again, which makes 232.
        EXPECT_EQ(board_call_count("KorvelPostAsyncBuffer", 1, b), 32u + 200u);
        EXPECT_EQ(board_call_count("KorvelWaitAsyncBufferComplete", 1, b), 200u);
        EXPECT_EQ(board_call_count("KorvelSetRecordSize", 1, b), 0u) << "not NPT";
        const uint32_t six = 0x22 + b;
        // Two presets, two changes, two restores. The changes only add bits to what was there: on
        // board 1 register 5 goes 0x11, 0x411, 0x11 and register 6 goes 0x23, 0xC0000023, 0x23.
        EXPECT_EQ(writes_of(b), (std::vector<write_t>{{5, 0x11}, {6, six}, {5, 0x11 | 0x400}, {6, six | 0xC0000000},
                                                      {5, 0x11}, {6, six}}));
    }
    // Both boards changed before either was restored.
    const auto one = register_writes(1, 1), two = register_writes(1, 2);
    ASSERT_EQ(one.size(), 6u);
    ASSERT_EQ(two.size(), 6u);
    // Index 3 is board 2's last change and index 4 is board 1's first restore. The order value is
    // comparable across boards, and the size checks above keep both indexes in range.
    EXPECT_LT(two[3].order, one[4].order);

    // The emulator paces continuous streaming at one record of 2048 samples per buffer at the
    // programmed 1 MHz: each board delivers 4096 bytes every 2.048 ms.
    const double paced = 2 * 4096.0 / (2048 / 1e6);
    EXPECT_NEAR(state.average_rate, paced, 0.2 * paced);

    auto* conclusion = static_cast<BenchmarkConclusionPage*>(wizard.page(3));
    // The wizard was never shown, so the page has to be filled by hand before its label is read.
    conclusion->initializePage();
    const QString text = conclusion->result_label()->text();
    EXPECT_TRUE(text.startsWith("The average transfer rate was ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(" MB/s.\n")) << text.toStdString();
}

TEST(BoardTransferRun, AKindThatRequiresParallelDmaMovesEveryChannel) {
    free_pace();
    EMULATE_BOARDS("46");
    preset_register(1, 68, 0x100);
    preset_register(1, 5, 0x7);
    BusBenchmarkWizard wizard(1, nullptr);
    choose_bus(wizard, 4, 50);
    run_board_transfers(wizard.state(), settings_of(wizard));
    EXPECT_FALSE(wizard.state().abort) << wizard.state().error();
    const auto setup = board_last_call_args("KorvelBeforeAsyncRead", 1, 1);
    EXPECT_EQ(arg(setup, 1), 0xFu) << "all four channels";
    EXPECT_EQ(arg(setup, 6), 0x20000u | 0x100u | 0x1u);
    // This kind changes register 68 where the other test's boards change register 6. The presets
    // show that bits are added and then taken back: 0x100 becomes 0x102, and 0x7 becomes 0x407.
    EXPECT_EQ(writes_of(1),
              (std::vector<write_t>{{68, 0x100}, {5, 0x7}, {68, 0x102}, {5, 0x407}, {68, 0x100}, {5, 0x7}}));
}

TEST(BoardTransferRun, ManagedBuffersInNptWithSavedData) {
    EMULATE_BOARDS("56,56");
    for (uint32_t b : {1u, 2u})
        ASSERT_EQ(EMULATED_API(KorvelSetCaptureClock)(handle(b), internal_clock, one_mhz_id, 0, 0), 512u);
    ManagedBuffersBenchmarkWizard wizard(1, nullptr);
    auto* page = static_cast<ManagedBuffersBenchmarkOptionPage*>(wizard.page(1));
    page->mode_box()->setCurrentIndex(2); // NPT
    page->record_length_box()->setValue(2048);
    page->transfers_box()->setValue(200);
    // Leaves one channel selected, so a buffer holds 2048 samples of 2 bytes, the 4096 bytes
    // checked below.
    page->channel_boxes()[1]->setChecked(false);
    page->save_data_box()->setChecked(true);
    ASSERT_TRUE(page->validatePage());
    benchmark_state_t& state = wizard.state();
    ASSERT_EQ(state.adma_mode, 0x200);
    ASSERT_EQ(state.transfer_bytes, 4096);

    const std::filesystem::path temporary = QDir::tempPath().toStdString();
    // The data files are gone once the run has ended, so only the watcher can see them. It must
    // find both at the same moment, after at least one transfer.
    bool seen_during_run = false;
    run_while(state, settings_of(wizard), [&] {
        if (state.transfers_done > 0 && std::filesystem::exists(temporary / "data1.bin") &&
            std::filesystem::exists(temporary / "data2.bin"))
            seen_during_run = true;
        // Looks on until 150 of the 200 transfers are done; if the files have not both appeared by
        // then, the test fails.
        return state.transfers_done < 150;
    });
    EXPECT_FALSE(state.abort) << state.error();
    EXPECT_TRUE(seen_during_run) << "the boards stream into their data files while the run lasts";
    EXPECT_FALSE(std::filesystem::exists(temporary / "data1.bin"));
    EXPECT_FALSE(std::filesystem::exists(temporary / "data2.bin"));
    for (uint32_t b : {1u, 2u}) {
        SCOPED_TRACE(b);
        EXPECT_EQ(board_call_count("KorvelSetRecordSize", 1, b), 1u);
        const auto size = board_last_call_args("KorvelSetRecordSize", 1, b);
        EXPECT_EQ(arg(size, 1), 0u);
        EXPECT_EQ(arg(size, 2), 2048u);
        const auto setup = board_last_call_args("KorvelBeforeAsyncRead", 1, b);
        EXPECT_EQ(arg(setup, 5), 200u) << "one record a buffer, 200 transfers";
        // 0x200 is the mode checked in the state above; the other two flags are added to it, 0x221
        // in all.
        EXPECT_EQ(arg(setup, 6), 0x200u | 0x20u | 0x1u);
        // With managed buffers the run posts nothing itself and waits through a different call,
        // once for each of the 200 transfers.
        EXPECT_EQ(board_call_count("KorvelPostAsyncBuffer", 1, b), 0u);
        EXPECT_EQ(board_call_count("KorvelWaitNextAsyncBufferComplete", 1, b), 200u);
        EXPECT_EQ(board_call_count("KorvelCreateStreamFileA", 1, b), 1u);
        EXPECT_EQ(dma_buffer_counts(1, b).live, 0);
    }
}

TEST(BoardTransferRun, TheRecordSizeIsSetBeforeTheSetUp) {
    free_pace();
    EMULATE_BOARDS("56");
    ManagedBuffersBenchmarkWizard wizard(1, nullptr);
    auto* page = static_cast<ManagedBuffersBenchmarkOptionPage*>(wizard.page(1));
    page->mode_box()->setCurrentIndex(2);
    page->record_length_box()->setValue(1024);
    page->transfers_box()->setValue(5);
    ASSERT_TRUE(page->validatePage());
    // Fails the step that should come first. If the set-up came before it, the count of
    // KorvelBeforeAsyncRead calls below would not be 0.
    set_fault("KorvelSetRecordSize", 513);
    run_board_transfers(wizard.state(), settings_of(wizard));
    EXPECT_TRUE(wizard.state().abort);
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // text is left open.
    EXPECT_EQ(wizard.state().error().rfind("KorvelSetRecordSize failed with error", 0), 0u) << wizard.state().error();
    EXPECT_EQ(board_call_count("KorvelBeforeAsyncRead", 1, 1), 0u);
    EXPECT_EQ(dma_buffer_counts(1, 1).live, 0);
}

TEST(BoardTransferRun, AFailureOnTheSecondBoardsSetUpFreesBothAndRestoresOnlyTheFirst) {
    free_pace();
    EMULATE_BOARDS("56,56");
    BusBenchmarkWizard wizard(1, nullptr);
    choose_bus(wizard, 4, 200);
    // The last two arguments pick system 1, board 2, so board 1 gets through its set-up and only
    // the second board fails.
    set_fault_at("KorvelBeforeAsyncRead", 513, 1, 2);
    run_board_transfers(wizard.state(), settings_of(wizard));
    benchmark_state_t& state = wizard.state();
    EXPECT_TRUE(state.abort);
    EXPECT_EQ(state.error().rfind("KorvelBeforeAsyncRead failed with error", 0), 0u) << state.error();
    EXPECT_EQ(state.transfers_done, 0);
    for (uint32_t b : {1u, 2u}) {
        const auto counts = dma_buffer_counts(1, b);
        EXPECT_EQ(counts.allocated, 32u) << b;
        EXPECT_EQ(counts.freed, 32u) << b;
    }
    // Nothing was preset, so the registers start at 0 and must return to 0. Board 1 is already
    // changed when board 2's set-up fails, which shows that each board is set up and then changed
    // before the next one's turn.
    EXPECT_EQ(writes_of(1), (std::vector<write_t>{{5, 0x400}, {6, 0xC0000000}, {5, 0}, {6, 0}}));
    EXPECT_TRUE(writes_of(2).empty()) << "board 2 was never changed";
    EXPECT_EQ(board_call_count("KorvelStartCapture", 1, 1), 0u);

    auto* conclusion = static_cast<BenchmarkConclusionPage*>(wizard.page(3));
    conclusion->initializePage();
    EXPECT_EQ(conclusion->result_label()->text().toStdString(),
              "The benchmark failed with error: " + state.error() + ".\n");
}

TEST(BoardTransferRun, ANullAllocationEndsTheRunWithATextAndLeaksNothing) {
    free_pace();
    EMULATE_BOARDS("56");
    BusBenchmarkWizard wizard(1, nullptr);
    choose_bus(wizard, 4, 200);
    set_fault_at("KorvelAllocBufferU8Ex", 513, 1, 1, 5); // the sixth allocation answers null
    run_board_transfers(wizard.state(), settings_of(wizard));
    EXPECT_TRUE(wizard.state().abort);
    EXPECT_EQ(wizard.state().error(), "Failed to allocate a DMA buffer of 4096 bytes on board 1");
    const auto counts = dma_buffer_counts(1, 1);
    // The last argument of the fault lets five allocations through. Only those five may be freed;
    // the null sixth counts neither as allocated nor as freed.
    EXPECT_EQ(counts.allocated, 5u);
    EXPECT_EQ(counts.freed, 5u);
    EXPECT_EQ(board_call_count("KorvelBeforeAsyncRead", 1, 1), 0u);
}

TEST(BoardTransferRun, AStalledBoardCostsOneTimeOutPerStepAndKeepsItsBuffer) {
    free_pace();
    EMULATE_BOARDS("56,56");
    BusBenchmarkWizard wizard(1, nullptr);
    // A single transfer, so only one buffer per board is posted at the start and the count of 1
    // below shows that none was posted again.
    choose_bus(wizard, 4, 1);
    set_stall(1, 1, true);
    set_stall(1, 2, true);
    const auto start = std::chrono::steady_clock::now();
    run_board_transfers(wizard.state(), settings_of(wizard, 100));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(wizard.state().abort) << "a time-out is no failure: " << wizard.state().error();
    EXPECT_EQ(wizard.state().transfers_done, 1);
    // The boards are waited for one after the other, so their 100 ms time-outs add up. The step
    // still counts as done although no data came.
    EXPECT_GE(elapsed, std::chrono::milliseconds(200)) << "one time-out for each of the two boards";
    for (uint32_t b : {1u, 2u}) {
        EXPECT_EQ(board_call_count("KorvelWaitAsyncBufferComplete", 1, b), 1u);
        EXPECT_EQ(board_call_count("KorvelPostAsyncBuffer", 1, b), 1u) << "the held buffer is not posted twice";
        EXPECT_EQ(dma_buffer_counts(1, b).live, 0);
    }
}

TEST(BoardTransferRun, AfterATimeOutTheHeldBufferIsWaitedForAgain) {
    free_pace();
    EMULATE_BOARDS("56");
    BusBenchmarkWizard wizard(1, nullptr);
    choose_bus(wizard, 4, 40);
    set_stall(1, 1, true);
    benchmark_state_t& state = wizard.state();
    run_while(state, settings_of(wizard, 30), [&] {
        // While the board is stalled a step can end only by a time-out, so a count of 2 means two
        // waits of 30 ms have expired. The stall is then lifted and the run goes on alone.
        if (state.transfers_done < 2)
            return true;
        set_stall(1, 1, false);
        return false;
    });
    // The board completes its buffers oldest first: a run that moved on to the next buffer after a
    // time-out would be refused (583).
    EXPECT_FALSE(state.abort) << state.error();
    EXPECT_EQ(state.transfers_done, 40);
    // Timed-out waits use up steps as well, so the total stays at 40 and is not raised by repeated
    // waits.
    EXPECT_EQ(board_call_count("KorvelWaitAsyncBufferComplete", 1, 1), 40u);
    // Every completed buffer went back to the board once; the (at least two) timed-out steps
    // posted nothing.
    EXPECT_LE(board_call_count("KorvelPostAsyncBuffer", 1, 1), 32u + 40u - 2u);
}

TEST(BoardTransferRun, AFailingAbortSkipsNoOtherCleanUpStep) {
    free_pace();
    EMULATE_BOARDS("56,56");
    ManagedBuffersBenchmarkWizard wizard(1, nullptr);
    auto* page = static_cast<ManagedBuffersBenchmarkOptionPage*>(wizard.page(1));
    page->mode_box()->setCurrentIndex(1); // continuous
    page->record_length_box()->setValue(1024);
    page->transfers_box()->setValue(20);
    ASSERT_TRUE(page->validatePage());
    // Only board 1's abort fails. The checks below want board 2 aborted all the same, both boards'
    // buffers gone and both boards' registers restored.
    set_fault_at("KorvelAbortAsyncRead", 513, 1, 1);
    run_board_transfers(wizard.state(), settings_of(wizard));
    // The failure comes after the transfers, in the clean-up, and still has to mark the run as
    // failed.
    EXPECT_TRUE(wizard.state().abort);
    EXPECT_EQ(wizard.state().error().rfind("KorvelAbortAsyncRead failed with error", 0), 0u)
        << "a failed clean-up is reported: " << wizard.state().error();
    for (uint32_t b : {1u, 2u}) {
        EXPECT_EQ(dma_buffer_counts(1, b).live, 0) << b;
        // Nothing was preset here, so the four writes are two changes and two restores.
        EXPECT_EQ(writes_of(b).size(), 4u) << "changed and restored: " << b;
    }
    EXPECT_EQ(board_call_count("KorvelAbortAsyncRead", 1, 2), 1u);
}

TEST(BoardTransferRun, ACancelEndsTheRunAfterTheCurrentStepAndCleansUp) {
    free_pace();
    EMULATE_BOARDS("56");
    BusBenchmarkWizard wizard(1, nullptr);
    // Far more transfers than can finish before the watcher sees the tenth, so the cancel meets a
    // run still in progress.
    choose_bus(wizard, 4, 1000000);
    benchmark_state_t& state = wizard.state();
    run_while(state, settings_of(wizard), [&] {
        if (state.transfers_done < 10)
            return true;
        // Sets the flag and no error text, which is how the conclusion tells a cancel from a
        // failure.
        state.abort = true;
        return false;
    });
    EXPECT_TRUE(state.abort);
    EXPECT_EQ(state.error(), "") << "a cancel has no text";
    EXPECT_LT(state.transfers_done, 1000000);
    EXPECT_EQ(dma_buffer_counts(1, 1).live, 0);
    EXPECT_EQ(writes_of(1).size(), 4u);
}

TEST(BoardTransferRun, MeasurementIntervalAndRates) {
    struct row {
        size_t boards;
        int32_t interval;
    };
    // The interval is 100 divided by the number of boards, rounded down and at least 1: three
    // boards give 33, and 101 boards would give 0 but are raised to 1. No boards at all gives 100
    // and no division by zero.
    for (const row& r : {row{1, 100}, row{2, 50}, row{3, 33}, row{100, 1}, row{101, 1}, row{250, 1}, row{0, 100}})
        EXPECT_EQ(measurement_interval(r.boards), r.interval) << r.boards;
    EXPECT_EQ(transfer_rate(4096, 0), 0.0) << "no time, no rate, no division by zero";
    // The time is in microseconds: 4096 bytes in 1000 of them is 4,096,000 bytes per second.
    EXPECT_DOUBLE_EQ(transfer_rate(4096, 1000), 4096000.0);
    EXPECT_EQ(benchmark_data_file("/tmp", 2), "/tmp/data2.bin");
}
