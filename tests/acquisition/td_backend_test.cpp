// The time-domain back end against an emulated board: what it arms the board's DMA with, and
// the layout it describes.
#include <gtest/gtest.h>

#include "acquisition/acquisition.h"
#include "board/capabilities.h"
#include "tests/acquisition/acquisition_test_support.h"

namespace td_backend_test {

namespace {

using namespace acquisition_test;
using emulated_boards::last_call_args;

constexpr uint32_t A = 0x1, B = 0x2;

// The arguments of the last KorvelBeforeAsyncRead, by name.
struct armed_t {
    uint32_t channel_mask;
    int32_t transfer_offset;
    uint32_t samples_per_record;
    uint32_t records_per_buffer;
    uint32_t records_per_acquisition;
    uint32_t mode_and_flags;
};

// Reads the seven arguments the emulator recorded for the last arming and drops the first. The
// count is checked with EXPECT plus a plain return, because ASSERT can't be used in a function
// that returns a value. With no recorded call the test fails here and gets an all-zero armed_t, so
// no missing argument is indexed.
armed_t last_arming() {
    const auto args = last_call_args("KorvelBeforeAsyncRead");
    EXPECT_EQ(args.size(), 7u);
    if (args.size() != 7)
        return {};
    // The offset is cut to 32 bits first and then read as signed, so 0x80000001 comes back as
    // -2147483647.
    return {uint32_t(args[1].bits), int32_t(uint32_t(args[2].bits)), uint32_t(args[3].bits),
            uint32_t(args[4].bits), uint32_t(args[5].bits),          uint32_t(args[6].bits)};
}

// Rows are filled by position, so a field added or moved here must be moved in td_cases as well.
// The fields up to enabled are the input; the rest are what configure must produce.
struct td_case {
    const char* name;
    uint32_t kind;
    qvx::adma_mode_t mode;
    uint32_t records_per_buffer;
    bool sync;
    bool infinite;
    bool parallel;
    uint32_t enabled; // channels from A
    // expected
    uint32_t samples_armed;
    // Continuous rows merge the buffer into one record: 4 records of 1024 samples are armed as 1
    // record of 4096.
    uint32_t records_armed;
    // Finite rows expect records per buffer times 10 buffers, so 4 gives 40. Infinite rows expect
    // the fixed count 0x7FFFFFFF.
    uint32_t records_per_acquisition;
    // One word holds the mode and its flags. The npt rows expect 0x201, and parallel DMA adds
    // 0x20000 to give 0x20201. A sync stream turns the continuous 0x101 into 0x401 but leaves npt
    // alone.
    uint32_t mode_and_flags;
    uint32_t channel_mask;
    // Parallel DMA describes one output even though two channels are in the armed mask.
    size_t layout_outputs;
};
PRINT_CASE_BY_NAME(td_case)

// Records of 1024 samples, 10 buffers per acquisition.
const td_case td_cases[] = {
    {"npt_unchanged", 56, qvx::adma_mode_t::npt, 4, false, false, false, 1, 1024, 4, 40, 0x201, A, 1},
    {"continuous_one_long_record", 56, qvx::adma_mode_t::continuous, 4, false, true, false, 1, 4096, 1, 0x7FFFFFFF,
     0x101, A, 1},
    {"continuous_with_sync_streams_on_trigger", 56, qvx::adma_mode_t::continuous, 4, true, true, false, 1, 4096, 1,
     0x7FFFFFFF, 0x401, A, 1},
    {"triggered_streaming_single_record", 56, qvx::adma_mode_t::triggered_streaming, 1, false, false, false, 1, 1024, 1,
     10, 0x401, A, 1},
    {"npt_keeps_npt_with_sync", 56, qvx::adma_mode_t::npt, 2, true, false, false, 2, 1024, 2, 20, 0x201, A | B, 2},
    {"parallel_dma_layout_of_one_channel", 49, qvx::adma_mode_t::npt, 2, false, false, true, 2, 1024, 2, 20, 0x20201,
     A | B, 1},
};

// Only TEST_P uses this fixture. The plain TESTs below share the suite name but take no parameter,
// and the table cases run under the Cases/ prefix.
class TdConfigure : public testing::TestWithParam<td_case> {};

TEST_P(TdConfigure, ArmsTheBoardAndDescribesTheRecords) {
    const td_case& c = GetParam();
    const std::string kind = std::to_string(c.kind);
    EMULATE_FREE_BOARDS(kind.c_str());
    auto tree = valid_config({c.kind}, c.enabled);
    // This must stay a reference: the assignments below have to reach the tree that configure
    // receives.
    auto& acquire = tree.systems[1].acquire;
    acquire.adma_mode = c.mode;
    acquire.records_per_buffer = c.records_per_buffer;
    acquire.infinite_acquisition = c.infinite;
    acquire.parallel_dma = c.parallel;
    acquire.buffers_per_acquisition = 10;

    Acquisition_TD td;
    const Board board(1, 1);
    // A sync value of 0 is still a present value. Only nullopt means no sync stream, so the code
    // under test must check presence and not compare with zero.
    const std::optional<uint64_t> sync = c.sync ? std::optional<uint64_t>(0) : std::nullopt;
    const data_layout_t layout = td.configure(board, tree.systems[1], sync, false);

    const armed_t armed = last_arming();
    EXPECT_EQ(armed.channel_mask, c.channel_mask);
    EXPECT_EQ(armed.transfer_offset, 0);
    EXPECT_EQ(armed.samples_per_record, c.samples_armed);
    EXPECT_EQ(armed.records_per_buffer, c.records_armed);
    EXPECT_EQ(armed.records_per_acquisition, c.records_per_acquisition);
    EXPECT_EQ(armed.mode_and_flags, c.mode_and_flags);

    // The layout describes the configured records whatever the board was armed with: the
    // same bytes. Kinds 56 and 49 store their 12- and 14-bit samples in 16 bits.
    ASSERT_EQ(layout.outputs.size(), c.layout_outputs);
    for (const auto& output : layout.outputs) {
        EXPECT_EQ(output.samples_per_record, 1024);
        EXPECT_EQ(output.records, int32_t(c.records_per_buffer));
    }
    // The factor 2 is the bytes per stored sample. For npt_unchanged this is 1024 * 4 * 2 * 1 =
    // 8192 bytes, the same as the one 4096-sample record of the continuous rows.
    EXPECT_EQ(layout.buffer_bytes(), uint64_t(1024) * c.records_per_buffer * 2 * c.layout_outputs);
}

// GoogleTest accepts only unique names made of letters, digits and underscores here, so the name
// of a new row must follow that.
INSTANTIATE_TEST_SUITE_P(Cases, TdConfigure, testing::ValuesIn(td_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TdConfigure, FlagsFollowTheOptions) {
    EMULATE_FREE_BOARDS("56");
    auto tree = valid_config({56});
    auto& acquire = tree.systems[1].acquire;
    acquire.npt_footers = true;
    acquire.sample_interleave = true;
    acquire.fifo_only_streaming = true;
    Acquisition_TD td;
    try {
        td.configure(Board(1, 1), tree.systems[1], std::nullopt, true);
    } catch (const std::exception&) {
        // The layout may refuse the combination; the board was armed before.
    }
    // The expected word is 0x11A01: the 0x201 of the npt rows plus three more bits. If configure
    // had thrown before arming, last_arming would fail on its argument count, so the swallowed
    // exception can't hide that.
    EXPECT_EQ(last_arming().mode_and_flags, 0x200u | 0x1 | 0x10000 | 0x1000 | 0x800);
}

TEST(TdConfigure, PackModeGoesToItsParameter) {
    EMULATE_FREE_BOARDS("56");
    auto tree = valid_config({56});
    tree.systems[1].acquire.pack_mode = qvx::pack_mode_t::pack_12_bits;
    Acquisition_TD td;
    try {
        td.configure(Board(1, 1), tree.systems[1], std::nullopt, false);
    } catch (const std::exception&) {
    }
    // The value is read back from the emulated board. Whether configure finishes afterwards
    // doesn't matter to this test.
    EXPECT_EQ(emulated_boards::board_setting(1, 1, "parameter", 0x10000072), 2);
}

TEST(TdConfigure, PreTriggerMustFitASigned32BitCount) {
    EMULATE_FREE_BOARDS("56");
    auto tree = valid_config({56});
    Acquisition_TD td;

    // 2147483648 is 2^31, one more than a signed 32-bit integer can hold.
    tree.systems[1].acquire.pre_trigger_samples = 2147483648u;
    try {
        td.configure(Board(1, 1), tree.systems[1], std::nullopt, false);
        FAIL() << "accepted a pre-trigger count above 2^31 - 1";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Type int cannot be used to fit value 2147483648");
    }
    // This check has to come before the second configure call, which does arm the board and would
    // leave recorded arguments.
    EXPECT_TRUE(last_call_args("KorvelBeforeAsyncRead").empty()) << "armed despite the refusal";

    tree.systems[1].acquire.pre_trigger_samples = 2147483647u;
    try {
        td.configure(Board(1, 1), tree.systems[1], std::nullopt, false);
    } catch (const std::exception&) {
        // The board may refuse so long a pre-trigger; the offset sent is what is checked.
    }
    // The pre-trigger count is sent negated, so the largest accepted count, 2147483647, arrives as
    // -2147483647.
    EXPECT_EQ(last_arming().transfer_offset, -2147483647);
}

TEST(TdConfigure, RecordCountsThatWouldWrapAreRefused) {
    EMULATE_FREE_BOARDS("56");
    auto tree = valid_config({56});
    // The product of the two counts below matters only for a finite acquisition; infinite ones arm
    // a fixed count.
    tree.systems[1].acquire.infinite_acquisition = false;
    tree.systems[1].acquire.records_per_buffer = 65536;
    // 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits.
    tree.systems[1].acquire.buffers_per_acquisition = 65536;
    Acquisition_TD td;
    EXPECT_THROW(td.configure(Board(1, 1), tree.systems[1], std::nullopt, false), std::runtime_error);
    EXPECT_TRUE(last_call_args("KorvelBeforeAsyncRead").empty());
}

TEST(TdConfigure, MissingBoardEntryIsAMapError) {
    EMULATE_FREE_BOARDS("56");
    auto tree = valid_config({56});
    // The emulated board still exists; only its configuration entry is gone, so the error must
    // come from the lookup in the tree.
    tree.systems[1].boards.clear();
    Acquisition_TD td;
    try {
        td.configure(Board(1, 1), tree.systems[1], std::nullopt, false);
        FAIL();
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid map<K, T> key");
    }
}

TEST(TdGetBuffer, ReportsATimeOutWithANullStream) {
    EMULATE_FREE_BOARDS("56");
    emulated_boards::set_fault("KorvelWaitAsyncBufferComplete", 579);
    Acquisition_TD td;
    int dummy = 0;
    // The pointer starts non-null so that the nullptr check below proves getBuffer wrote to it.
    void* stream = &dummy;
    std::vector<uint8_t> memory(64);
    EXPECT_EQ(td.getBuffer(qvx::get_board_by_system_id(1, 1), memory.data(), 100, &stream), buffer_wait_timed_out);
    EXPECT_EQ(stream, nullptr);
    // Any other answer is a failure of the board call.
    emulated_boards::set_fault("KorvelWaitAsyncBufferComplete", 513);
    EXPECT_THROW(td.getBuffer(qvx::get_board_by_system_id(1, 1), memory.data(), 100, &stream), qvx::qvx_error);
}

} // namespace

} // namespace td_backend_test
