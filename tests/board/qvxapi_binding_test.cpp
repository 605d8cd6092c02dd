// The board API binder: which library it binds, what it logs, what the wrappers answer for
// missing entries, and that arguments reach the library unchanged.
#include "board/qvxapi_binding.h"
#include "platform/os/system.h"
#include "tests/board/qvxapi_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <latch>
#include <regex>
#include <thread>

namespace qvxapi_binding_test {

namespace {

using namespace qvxapi_test;

// The log's wording for one missing entry, without the time prefix, which expect_log splits off
// before it compares.
std::string log_line_for(const std::string& name) {
    return "RTQVXApi: could not load " + name + " function from library";
}

// "2026/03/07 09:05:01.042", the prefix the log gives a line, for the time now.
std::string formatted_now() {
    const auto t = os::local_time();
    char text[64];
    // The zero padding matters because expect_log compares these texts as strings: unpadded,
    // "9:05" would sort after "10:05".
    std::snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return text;
}

// Checks that the log holds exactly these missing names in this order, each line with a
// time prefix no earlier than `before` and no later than now.
void expect_log(const std::filesystem::path& temp, const std::vector<std::string>& names, const std::string& before) {
    // Taken once the calls under test have returned, so a line they wrote cannot carry a later
    // time.
    const std::string after = formatted_now();
    const auto lines = load_log_lines(temp);
    // Stops here when the counts differ, because the loop uses one index for both lists. A failed
    // ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(lines.size(), names.size());
    const std::regex line_form(R"(^(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}) (.*)$)");
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, line_form)) << lines[i];
        EXPECT_EQ(m[2].str(), log_line_for(names[i]));
        // The prefix is fixed-width, so text order is time order.
        EXPECT_LE(before, m[1].str());
        EXPECT_LE(m[1].str(), after);
    }
}

TEST(QvxapiBinding, CompleteLibraryBindsWithoutLogLines) {
    // A library that is bound stays bound for later wrapper calls, so a binding left by another
    // test in the same process would spoil the checks below.
    QVXAPI_TEST_NEEDS_FRESH_PROCESS();
    const auto temp = use_fresh_temp_folder();
    // Other tests use this variable to choose the folder the library comes from. Unset, the binder
    // has to find the complete library without it.
    unsetenv("PELORIN_LIBRARY_DIR");
    EXPECT_EQ(RTQVXApi(), 0);
    // With nothing to report the log file must not even be created, not just stay empty.
    EXPECT_FALSE(std::filesystem::exists(temp / "QVXApi.log"));
    EXPECT_EQ(KorvelNumOfSystems(), 1u);
}

TEST(QvxapiBinding, WithoutLibraryBindingFailsAndTheLogStaysUntouched) {
    // The checks below run only when the helper returns true; otherwise the test ends here.
    if (!run_alone_without_library())
        return;
    const auto temp = use_fresh_temp_folder();
    { std::ofstream(temp / "QVXApi.log") << "an earlier line\n"; }
    // The stream above is closed at the end of its block, so the earlier line is in the file
    // before the binder runs. The second call shows that failing again gives the same answer.
    EXPECT_EQ(RTQVXApi(), -1);
    EXPECT_EQ(RTQVXApi(), -1);

    // One wrapper of each missing-entry answer.
    EXPECT_EQ(KorvelStartCapture(nullptr), 513u);
    uint8_t major = 0, minor = 0, revision = 0;
    const char* text = nullptr;
    EXPECT_EQ(KorvelGetQVXApiVersion(nullptr, &major, &minor, &revision, &text), 533u);
    EXPECT_EQ(KorvelGetBoardBySystemID(1, 1), nullptr);
    // The answer is an empty text rather than null, so a caller can print it without a check.
    const char* error_text = KorvelErrorToText(512);
    ASSERT_NE(error_text, nullptr);
    EXPECT_STREQ(error_text, "");
    EXPECT_EQ(KorvelNumOfSystems(), 0u);
    EXPECT_EQ(KorvelBoardsInSystemBySystemID(1), 0u);

    // When there is no library at all, the binder must not log a line for each entry it could not
    // find, nor empty the file.
    EXPECT_EQ(load_log_lines(temp), std::vector<std::string>{"an earlier line"});
}

TEST(QvxapiBinding, LibraryInstalledLaterIsBoundByTheNextCall) {
    if (!run_alone_without_library())
        return;
    use_fresh_temp_folder();
    // This first call finds no library. Its failure must not be remembered, or the call after the
    // copy would still answer 0.
    EXPECT_EQ(KorvelNumOfSystems(), 0u);
    // The variable has to be set at this point, since a path cannot be built from a null pointer.
    // It names the folder in which the binder looks for the library.
    const std::filesystem::path library_folder = std::getenv("PELORIN_LIBRARY_DIR");
    std::filesystem::copy_file(bin_folder() / "libQVXApi.so", library_folder / "libQVXApi.so");
    EXPECT_EQ(KorvelNumOfSystems(), 1u);
    EXPECT_NE(KorvelGetBoardBySystemID(1, 1), nullptr);
}

TEST(QvxapiBinding, MissingRequiredEntryFailsTheBindingWhileTheOthersWork) {
    QVXAPI_TEST_NEEDS_FRESH_PROCESS();
    const auto temp = use_fresh_temp_folder();
    // The variant has to be chosen before the first API call, because that call binds.
    use_library_variant("lacks-memory-block-read");
    // Taken before the binding, so that it is a lower limit for the times in the log.
    const std::string before = formatted_now();
    // The result is -1 although one entry alone is missing. The single log line and the working
    // calls below show that the binder did not stop at the gap.
    EXPECT_EQ(RTQVXApi(), -1);
    expect_log(temp, {"KorvelMemoryBlockRead"}, before);

    HANDLE board = KorvelGetBoardBySystemID(1, 1);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(KorvelGetBoardKind(board), 56u);
    uint8_t data[16] = {};
    // The wrapper gives this answer itself, as there is no library entry to pass the call to.
    EXPECT_EQ(KorvelMemoryBlockRead(board, 0, 0, sizeof data, data), 533u);
    uint8_t written[16] = {};
    // The result is left unchecked on purpose of the count: what matters is that the call arrives
    // in the library, which the next line reads from the emulator.
    KorvelMemoryBlockWrite(board, 0, 0, sizeof written, written);
    EXPECT_EQ(emulator_call_count("KorvelMemoryBlockWrite"), 1u);
    // Failure codes pass through the wrappers unchanged.
    emulator_set_fault("KorvelStartCapture", 600);
    EXPECT_EQ(KorvelStartCapture(board), 600u);
    EXPECT_EQ(emulator_call_count("KorvelStartCapture"), 1u);

    // Bound is bound: the wrappers do not run the binder again.
    expect_log(temp, {"KorvelMemoryBlockRead"}, before);
}

TEST(QvxapiBinding, OnlyOptionalEntriesMissingBindsAndEveryRunLogsThem) {
    QVXAPI_TEST_NEEDS_FRESH_PROCESS();
    const auto temp = use_fresh_temp_folder();
    use_library_variant("lacks-optional");
    const std::string before = formatted_now();
    EXPECT_EQ(RTQVXApi(), 0);
    // Calling the binder by name runs it again even when the library is bound, unlike a wrapper
    // call. Two missing names in two runs give the four log lines expected below, in list order
    // within each run.
    EXPECT_EQ(RTQVXApi(), 0);
    expect_log(
        temp,
        {"KorvelGetSerialNumber", "KorvelReleaseQVXsyncSystem", "KorvelGetSerialNumber", "KorvelReleaseQVXsyncSystem"},
        before);
    char serial[64] = {};
    // The missing-entry answer differs by entry: 513 for the serial number, 533 for the release
    // call below.
    EXPECT_EQ(KorvelGetSerialNumber(KorvelGetBoardBySystemID(1, 1), serial, 63), 513u);
    EXPECT_EQ(KorvelReleaseQVXsyncSystem(2), 533u);
}

TEST(QvxapiBinding, MissingBoardCountAnswersNoBoards) {
    QVXAPI_TEST_NEEDS_FRESH_PROCESS();
    const auto temp = use_fresh_temp_folder();
    use_library_variant("lacks-board-count");
    const std::string before = formatted_now();
    EXPECT_EQ(RTQVXApi(), -1);
    expect_log(temp, {"KorvelBoardsInSystemBySystemID"}, before);
    // 513 here would read as 513 boards.
    EXPECT_EQ(KorvelBoardsInSystemBySystemID(1), 0u);
    EXPECT_EQ(KorvelNumOfSystems(), 1u);
    EXPECT_NE(KorvelGetBoardBySystemID(1, 1), nullptr);
}

TEST(QvxapiBinding, FirstWrapperCallBindsOnce) {
    QVXAPI_TEST_NEEDS_FRESH_PROCESS();
    const auto temp = use_fresh_temp_folder();
    use_library_variant("lacks-optional");
    const std::string before = formatted_now();
    // Three different wrappers are called, yet the log must hold one pair of names. A second
    // binding would have added the pair again and made four lines.
    EXPECT_EQ(KorvelNumOfSystems(), 1u);
    EXPECT_EQ(KorvelBoardsInSystemBySystemID(1), 1u);
    EXPECT_NE(KorvelGetBoardBySystemID(1, 1), nullptr);
    expect_log(temp, {"KorvelGetSerialNumber", "KorvelReleaseQVXsyncSystem"}, before);
}

TEST(QvxapiBinding, ConcurrentFirstUseBindsOnceAndSeesEveryEntry) {
    QVXAPI_TEST_NEEDS_FRESH_PROCESS();
    const auto temp = use_fresh_temp_folder();
    use_library_variant("lacks-optional");
    const std::string before = formatted_now();
    constexpr int thread_count = 16;
    // The count equals the number of threads, so none gets past the latch until all 16 have
    // arrived. That makes their first wrapper calls compete for the binding.
    std::latch start(thread_count);
    // Sized before the threads start, and each thread writes just the element with its own index,
    // so no lock is needed and nothing is moved in memory while they run.
    std::vector<HANDLE> boards(thread_count);
    std::vector<uint32_t> systems(thread_count);
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            boards[i] = KorvelGetBoardBySystemID(1, 1);
            systems[i] = KorvelNumOfSystems();
        });
    // The threads hold references to the locals above, and their results may be read only after
    // the join.
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < thread_count; ++i) {
        EXPECT_NE(boards[i], nullptr) << "thread " << i;
        EXPECT_EQ(systems[i], 1u) << "thread " << i;
    }
    // Two lines mean one binding: a second thread that also ran the binder would have logged the
    // two names again.
    expect_log(temp, {"KorvelGetSerialNumber", "KorvelReleaseQVXsyncSystem"}, before);
}

// A load log that cannot be written loses its lines and changes nothing else.
class QvxapiUnwritableLog : public testing::TestWithParam<const char*> {};

TEST_P(QvxapiUnwritableLog, BindingAndWrappersAreUnchanged) {
    QVXAPI_TEST_NEEDS_FRESH_PROCESS();
    const auto temp = make_empty_folder("pelorin-qvxapi-unwritable");
    if (std::string(GetParam()) == "missing folder") {
        setenv("TMPDIR", (temp / "no-such-folder").c_str(), 1);
    } else {
        // A folder that already has the log's name makes opening it as a file fail, although
        // TMPDIR itself is good.
        std::filesystem::create_directory(temp / "QVXApi.log");
        setenv("TMPDIR", temp.c_str(), 1);
    }
    use_library_variant("lacks-memory-block-read");
    EXPECT_EQ(RTQVXApi(), -1);
    EXPECT_EQ(KorvelNumOfSystems(), 1u);
    // The zero length and null buffer are harmless here, because the missing entry is answered
    // with 533 before any data could move.
    EXPECT_EQ(KorvelMemoryBlockRead(KorvelGetBoardBySystemID(1, 1), 0, 0, 0, nullptr), 533u);
    // The binder must not create the folder TMPDIR names in order to write its log.
    EXPECT_FALSE(std::filesystem::exists(temp / "no-such-folder"));
}

INSTANTIATE_TEST_SUITE_P(Cases, QvxapiUnwritableLog, testing::Values("missing folder", "log is a folder"),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the parameters with blanks in them are mapped to joined
                             // words.
                             return std::string(info.param) == "missing folder" ? "MissingFolder" : "LogIsAFolder";
                         });

// Each parameter kind reaches the library exactly as passed.
TEST(QvxapiBinding, ArgumentsOfEveryKindArriveUnchanged) {
    QVXAPI_TEST_NEEDS_FRESH_PROCESS();
    use_fresh_temp_folder();
    unsetenv("PELORIN_LIBRARY_DIR");
    ASSERT_EQ(RTQVXApi(), 0);
    HANDLE board = KorvelGetBoardBySystemID(1, 1);
    ASSERT_NE(board, nullptr);
    // The emulator records a pointer argument as a 64-bit integer, so the handle is turned into
    // the same form for comparison.
    const uint64_t board_bits = uint64_t(reinterpret_cast<uintptr_t>(board));
    double good = 0, bad = 0;
    uint32_t samples = 0;
    // An invented handle with bits set above the lowest 32, so a handle cut to 32 bits on the way
    // would be noticed.
    HANDLE dsp = reinterpret_cast<HANDLE>(uintptr_t(0x7f0012345678));

    KorvelSetExternalClockLevel(board, 0.1f);
    KorvelOCTIgnoreBadClock(board, 3, 1.0e-6, 2.5e-9, &good, &bad);
    // 0xA5 has its top bit set, so a sign-extended byte would show. The -7 is expected below as
    // its 32-bit pattern, 2^32 - 7 = 0xFFFFFFF9.
    KorvelSetParameter(board, 0xA5, 0x10000090, -7);
    // The highest and the lowest bit are set: cut to 32 bits, the value would arrive as 1.
    KorvelSetParameterLL(board, 0, 0x10000037, int64_t(0x8000000000000001ull));
    KorvelFFTSetup(dsp, 0xBEEF, 4096, 8192, 2, 1, 0, &samples);
    KorvelFFTSetScalingAndSlicing(dsp, 0xFE, -3.75f);
    const char* image = "image.bit";
    KorvelDownLoadFPGAlib(board, image, nullptr);

    struct expected_call {
        const char* entry;
        std::vector<std::pair<uint32_t, uint64_t>> args; // kind, bits
    };
    // Bits are held in 64-bit fields with the unused upper part zero, so a float fills the low 32
    // bits and 0xBEEF stays 0xBEEF. Pointers are compared by address, not by what they point to.
    const expected_call calls[] = {
        {"KorvelSetExternalClockLevel", {{qvxemu_int64, board_bits}, {qvxemu_float, std::bit_cast<uint32_t>(0.1f)}}},
        {"KorvelOCTIgnoreBadClock",
         {{qvxemu_int64, board_bits},
          {qvxemu_int32, 3},
          {qvxemu_double, std::bit_cast<uint64_t>(1.0e-6)},
          {qvxemu_double, std::bit_cast<uint64_t>(2.5e-9)},
          {qvxemu_int64, uint64_t(reinterpret_cast<uintptr_t>(&good))},
          {qvxemu_int64, uint64_t(reinterpret_cast<uintptr_t>(&bad))}}},
        {"KorvelSetParameter",
         {{qvxemu_int64, board_bits}, {qvxemu_int8, 0xA5}, {qvxemu_int32, 0x10000090}, {qvxemu_int32, 0xFFFFFFF9}}},
        {"KorvelSetParameterLL",
         {{qvxemu_int64, board_bits},
          {qvxemu_int8, 0},
          {qvxemu_int32, 0x10000037},
          {qvxemu_int64, 0x8000000000000001ull}}},
        {"KorvelFFTSetup",
         {{qvxemu_int64, 0x7f0012345678},
          {qvxemu_int16, 0xBEEF},
          {qvxemu_int32, 4096},
          {qvxemu_int32, 8192},
          {qvxemu_int32, 2},
          {qvxemu_int32, 1},
          {qvxemu_int32, 0},
          {qvxemu_int64, uint64_t(reinterpret_cast<uintptr_t>(&samples))}}},
        {"KorvelFFTSetScalingAndSlicing",
         {{qvxemu_int64, 0x7f0012345678}, {qvxemu_int8, 0xFE}, {qvxemu_float, std::bit_cast<uint32_t>(-3.75f)}}},
        // The program's KorvelDownLoadFPGAlib is the library's KorvelDownLoadFPGA.
        {"KorvelDownLoadFPGA",
         {{qvxemu_int64, board_bits}, {qvxemu_int64, uint64_t(reinterpret_cast<uintptr_t>(image))}, {qvxemu_int64, 0}}},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.entry);
        // One call per entry makes sure that the recorded last call is the one made above.
        EXPECT_EQ(emulator_call_count(call.entry), 1u);
        const auto args = emulator_last_call_args(call.entry);
        ASSERT_EQ(args.size(), call.args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            EXPECT_EQ(args[i].kind, call.args[i].first) << "argument " << i;
            EXPECT_EQ(args[i].bits, call.args[i].second) << "argument " << i;
        }
    }
}

} // namespace
} // namespace qvxapi_binding_test
