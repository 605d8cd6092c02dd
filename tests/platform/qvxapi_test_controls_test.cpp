// The emulated board library's controls for tests: faults limited to one board or starting after
// some calls, per-board call records, stalled boards, stream files, the record of register
// writes and the counts of the library's own buffers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "tests/support/emulated_boards.h"
#include "tests/support/emulated_entries.h"

namespace qvxapi_test_controls_test {

namespace {

using namespace emulated_boards;


// Each test sets up emulated boards, drives them through the library's own entries and uses the
// test controls either to disturb those calls or to read back what was recorded. The controls name
// a board by system and board number, here always system 1, while the entries take the handle that
// the helper looks up. Return codes are compared as bare numbers, with 512 as success.
constexpr RETURN_CODE ok = 512;
constexpr uint32_t npt = 0x200, infinite = 0x7FFFFFFF;

// Looks the handle up afresh on each call. Ids count from 1, so "56,56" gives boards 1 and 2.
HANDLE board(uint32_t id) {
    return EMULATED_API(KorvelGetBoardBySystemID)(1, id);
}

} // namespace

TEST(QvxapiTestControls, AFaultForOneBoardAfterSomeCalls) {
    EMULATE_BOARDS("56,56");
    // Code 513 for system 1, board 2, after two calls let through. Board 1's four calls come first
    // on purpose: if they used up the two, board 2's first call would already fail.
    set_fault_at("KorvelStartCapture", 513, 1, 2, 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(EMULATED_API(KorvelStartCapture)(board(1)), ok) << "board 1 never fails: " << i;
    EXPECT_EQ(EMULATED_API(KorvelStartCapture)(board(2)), ok);
    EXPECT_EQ(EMULATED_API(KorvelStartCapture)(board(2)), ok);
    EXPECT_EQ(EMULATED_API(KorvelStartCapture)(board(2)), 513u) << "after two calls";
    EXPECT_EQ(EMULATED_API(KorvelStartCapture)(board(2)), 513u);
    // Failed calls are recorded too: board 2's four are two successes and two faults, and the
    // total is 4 + 4 = 8.
    EXPECT_EQ(board_call_count("KorvelStartCapture", 1, 1), 4u);
    EXPECT_EQ(board_call_count("KorvelStartCapture", 1, 2), 4u);
    EXPECT_EQ(call_count("KorvelStartCapture"), 8u);
    // Code 0 given by name alone also lifts the fault that was set for one board.
    set_fault("KorvelStartCapture", 0);
    EXPECT_EQ(EMULATED_API(KorvelStartCapture)(board(2)), ok) << "removed";
    // The export is called directly because its return value is what is checked here.
    const auto set = reinterpret_cast<qvxemu_set_fault_at_t>(emulator_export("qvxemu_set_fault_at"));
    EXPECT_EQ(set("KorvelStartCapture", 513, 1, 3, 0), -1) << "no board 3";
    EXPECT_EQ(set("NoSuchEntry", 513, 0, 0, 0), -1);

    EXPECT_EQ(EMULATED_API(KorvelSetRecordSize)(board(2), 16, 2048), ok);
    // The handle counts as an argument, so index 2 is the third one, 2048. The size is asserted
    // first because the index relies on it.
    const auto args = board_last_call_args("KorvelSetRecordSize", 1, 2);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[2].bits, 2048u);
    EXPECT_TRUE(board_last_call_args("KorvelSetRecordSize", 1, 1).empty());
}

TEST(QvxapiTestControls, AStalledBoardCompletesNothingUntilReleased) {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    EMULATE_BOARDS("56");
    HANDLE h = board(1);
    std::vector<uint8_t> buffer(4096);
    // One record of 2048 two-byte samples fills the 4096-byte buffer exactly.
    ASSERT_EQ(EMULATED_API(KorvelBeforeAsyncRead)(h, 0x1, 0, 2048, 1, infinite, npt | 1), ok);
    ASSERT_EQ(EMULATED_API(KorvelPostAsyncBuffer)(h, buffer.data(), 4096), ok);
    ASSERT_EQ(EMULATED_API(KorvelStartCapture)(h), ok);
    set_stall(1, 1, true);
    EXPECT_EQ(EMULATED_API(KorvelWaitAsyncBufferComplete)(h, buffer.data(), 20), 579u);
    EXPECT_EQ(EMULATED_API(KorvelWaitNextAsyncBufferComplete)(h, buffer.data(), 4096, 20), 579u);
    set_stall(1, 1, false);
    // The same buffer still completes, so the two timed-out waits did not use it up.
    EXPECT_EQ(EMULATED_API(KorvelWaitAsyncBufferComplete)(h, buffer.data(), 20), ok);
    EXPECT_EQ(EMULATED_API(KorvelAbortAsyncRead)(h), ok);
}

TEST(QvxapiTestControls, AStreamFileTakesEveryCompletedBufferUntilTheAbort) {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    EMULATE_BOARDS("56");
    HANDLE h = board(1);
    const auto file = std::filesystem::temp_directory_path() / "pelorin-stream-file-test.bin";
    // A file left by an earlier run would break the check that the refused call creates none.
    std::filesystem::remove(file);
    EXPECT_EQ(EMULATED_API(KorvelCreateStreamFileA)(h, file.c_str()), 615u) << "nothing set up to stream";
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_EQ(EMULATED_API(KorvelBeforeAsyncRead)(h, 0x1, 0, 2048, 1, infinite, npt | 0x20 | 1), ok);
    ASSERT_EQ(EMULATED_API(KorvelCreateStreamFileA)(h, file.c_str()), ok);
    EXPECT_TRUE(std::filesystem::exists(file)) << "made by the call";
    // The refused path leaves the first stream in place: the later size check still finds all
    // three buffers in it.
    EXPECT_EQ(EMULATED_API(KorvelCreateStreamFileA)(h, "/no/such/folder/data.bin"), 593u);
    ASSERT_EQ(EMULATED_API(KorvelStartCapture)(h), ok);
    // No buffer is posted in this test. Each wait overwrites this one, so after the loop it holds
    // the third buffer.
    std::vector<uint8_t> destination(4096);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(EMULATED_API(KorvelWaitNextAsyncBufferComplete)(h, destination.data(), 4096, 100), ok);
    EXPECT_EQ(EMULATED_API(KorvelAbortAsyncRead)(h), ok);
    EXPECT_EQ(std::filesystem::file_size(file), 3u * 4096u);
    // The file holds what the waits delivered: the last buffer is the destination's bytes.
    std::vector<uint8_t> last(4096);
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Skips the first two buffers, 8192 bytes.
    std::fseek(f, 2 * 4096, SEEK_SET);
    ASSERT_EQ(std::fread(last.data(), 1, last.size(), f), last.size());
    std::fclose(f);
    EXPECT_EQ(last, destination);
    std::filesystem::remove(file);
}

TEST(QvxapiTestControls, RegisterWritesAndBufferCounts) {
    EMULATE_BOARDS("56,56");
    ASSERT_EQ(EMULATED_API(KorvelWriteRegister)(board(1), 5, 0x400, 0x20), ok);
    ASSERT_EQ(EMULATED_API(KorvelWriteRegister)(board(2), 6, 7, 0x20), ok);
    // Writing board 1, then 2, then 1 again lets the order values be compared across boards. The
    // write of zero is recorded like the others.
    ASSERT_EQ(EMULATED_API(KorvelWriteRegister)(board(1), 5, 0, 0x20), ok);
    const auto one = register_writes(1, 1), two = register_writes(1, 2);
    ASSERT_EQ(one.size(), 2u);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(one[0].offset, 5u);
    EXPECT_EQ(one[0].value, 0x400u);
    EXPECT_EQ(one[1].value, 0u);
    EXPECT_LT(one[0].order, two[0].order);
    EXPECT_LT(two[0].order, one[1].order);

    uint8_t* a = EMULATED_API(KorvelAllocBufferU8Ex)(board(2), 4096);
    uint8_t* b = EMULATED_API(KorvelAllocBufferU8Ex)(board(2), 4096);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(EMULATED_API(KorvelFreeBufferU8Ex)(board(2), a), ok);
    auto counts = dma_buffer_counts(1, 2);
    EXPECT_EQ(counts.allocated, 2u);
    EXPECT_EQ(counts.freed, 1u);
    EXPECT_EQ(counts.live, 1);
    EXPECT_EQ(dma_buffer_counts(1, 1).allocated, 0u);
    // With no number of calls to let through, the next allocation fails. It must not raise the
    // allocated count, which stays at 2.
    set_fault_at("KorvelAllocBufferU8Ex", 513, 1, 2);
    EXPECT_EQ(EMULATED_API(KorvelAllocBufferU8Ex)(board(2), 4096), nullptr) << "a fault answers null";
    EXPECT_EQ(dma_buffer_counts(1, 2).allocated, 2u);
    EXPECT_EQ(EMULATED_API(KorvelFreeBufferU8Ex)(board(2), b), ok);
}
} // namespace qvxapi_test_controls_test
