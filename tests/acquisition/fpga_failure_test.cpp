// The failure paths of an on-board FFT start: each call of the FFT path made to fail in turn ends
// the start with the call's text and the board's code, and every board's capture is aborted before
// the memory posted to it is released. Also built with the address sanitizer (scripts/test).
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/qvxapi/dma_test_api.h"
#include "tests/acquisition/fpga_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
// What this test looks for is memory written after it was freed. Qt leaves a few small
// allocations of pending events behind at exit, which leak detection would report instead.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

namespace {

using namespace fpga_test;
using emulated_boards::call_count;

struct fault_case {
    const char* name;
    const char* entry;
    uint32_t code;
    const char* code_name; // the board API's text of the code
};
PRINT_CASE_BY_NAME(fault_case)

const fault_case fault_cases[] = {
    {"dsp_get_modules", "KorvelDSPGetModules", 513, "Failed"},
    {"dsp_get_info", "KorvelDSPGetInfo", 513, "Failed"},
    {"generate_window", "KorvelDSPGenerateWindowFunction", 574, "Invalid data"},
    {"set_window", "KorvelFFTSetWindowFunction", 574, "Invalid data"},
    {"background_record", "KorvelFFTBackgroundSubtractionSetRecordS16", 536, "Invalid size"},
    {"background_enable", "KorvelFFTBackgroundSubtractionSetEnabled", 513, "Failed"},
    {"fft_setup", "KorvelFFTSetup", 608, "FFT size too large"},
    {"scaling", "KorvelFFTSetScalingAndSlicing", 574, "Invalid data"},
    {"gain", "KorvelFFTSetGainAndOffset", 574, "Invalid data"},
    {"before_async_read", "KorvelBeforeAsyncRead", 574, "Invalid data"},
    {"post_buffer", "KorvelPostAsyncBuffer", 513, "Failed"},
    {"start_capture", "KorvelStartCapture", 513, "Failed"},
    {"get_buffer", "KorvelDSPGetBuffer", 513, "Failed"},
};

class FpgaFailure : public testing::TestWithParam<fault_case> {};

TEST_P(FpgaFailure, EndsTheStartAndAbortsEveryBoard) {
    const fault_case& c = GetParam();
    EMULATE_FREE_BOARDS("56,56");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path dir = folder.path().toStdString();
    auto tree = fpga_config({56, 56}, 2);
    auto& fft = tree.systems[1].ffts[0];
    fft.dp1_custom_scale_enable = true;
    fft.dp1_custom_scale = 1000.0f;
    fft.dp1_custom_slice = 7;
    fft.custom_gain_enable = true;
    fft.custom_gain = 1.0f;
    const auto background = background_samples(1024);
    fft.background_subtraction_enabled = true;
    fft.background_subtraction_file = write_file(dir / "background.bin", background.data(), 2048).string();

    // The board records are read before the fault is set: reading them asks the DSP modules too.
    const auto systems = read_board_systems();
    emulated_boards::set_fault(c.entry, c.code);
    Acquisition_run run;
    run.start(systems, tree);
    ASSERT_TRUE(run.wait_stopped());
    EXPECT_EQ(run.stops[0].description.toStdString(), std::string(c.entry) + " failed with error " + c.code_name);
    EXPECT_EQ(run.stops[0].code, c.code);

    // Every board that was armed is aborted, and nothing stays posted to any board: the memory
    // the manager has released is never written by a board again.
    const auto posted = reinterpret_cast<qvxemu_dma_posted_count_t>(
        emulated_boards::emulator_export("qvxemu_dma_posted_count"));
    const auto write_posted = reinterpret_cast<qvxemu_dma_write_posted_t>(
        emulated_boards::emulator_export("qvxemu_dma_write_posted"));
    for (uint32_t board = 1; board <= 2; ++board) {
        EXPECT_EQ(posted(1, board), 0) << "board " << board;
        EXPECT_EQ(write_posted(1, board), 0) << "board " << board;
    }
    if (call_count("KorvelBeforeAsyncRead") > 0) {
        EXPECT_EQ(call_count("KorvelDSPAbortCapture"), 2u);
    }
    EXPECT_EQ(call_count("KorvelAbortAsyncRead"), 0u) << "the FFT transfer is aborted by its own call";
}

INSTANTIATE_TEST_SUITE_P(Cases, FpgaFailure, testing::ValuesIn(fault_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// An abort that fails keeps the posted memory alive until a later abort succeeds: the stop
// reports the failure and nothing posted is freed under the board.
TEST(FpgaFailure, AFailedAbortKeepsThePostedMemory) {
    EMULATE_FREE_BOARDS("56");
    const auto systems = read_board_systems();
    emulated_boards::set_fault("KorvelDSPGetBuffer", 513);
    emulated_boards::set_fault("KorvelDSPAbortCapture", 513);
    {
        Acquisition_run run;
        run.start(systems, fpga_config({56}));
        ASSERT_TRUE(run.wait_stopped());
        EXPECT_EQ(run.stops[0].code, 513u);
    }
    const auto write_posted = reinterpret_cast<qvxemu_dma_write_posted_t>(
        emulated_boards::emulator_export("qvxemu_dma_write_posted"));
    EXPECT_GT(write_posted(1, 1), 0); // still posted, still alive
}

} // namespace
