// The emulated board API library: the boards it offers from QVXAPI_EMULATED_SYSTEMS, its
// return-code texts, its answers for entries without behaviour, and faults on purpose.
#include "board/qvxapi_binding.h"
#include "platform/qvxapi/identity_test_api.h"
#include "tests/board/qvxapi_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace qvxapi_emulator_test {

namespace {

using namespace qvxapi_test;

// Tests that set QVXAPI_EMULATED_SYSTEMS or QVXAPI_EMULATED_FAULTS do so before calling this, so
// the values are in place when the library is loaded. A failed ASSERT here returns from this
// function but does not end the calling test.
void bind_default_library() {
    use_fresh_temp_folder();
    unsetenv("PELORIN_LIBRARY_DIR");
    ASSERT_EQ(RTQVXApi(), 0);
}

struct systems_case {
    const char* name;
    const char* value; // null: unset
    // Outer index is the system, inner index the board, both one less than the API's numbers.
    // Empty means that no system is offered.
    std::vector<std::vector<uint32_t>> kinds;
};

// GoogleTest finds this by the type's namespace and prints the case's name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const systems_case& c, std::ostream* out) {
    *out << c.name;
}

class QvxapiEmulatedSystems : public testing::TestWithParam<systems_case> {};

TEST_P(QvxapiEmulatedSystems, EnumerationFollowsTheEnvironment) {
    QVXAPI_TEST_NEEDS_FRESH_PROCESS();
    const auto& c = GetParam();
    if (c.value)
        setenv("QVXAPI_EMULATED_SYSTEMS", c.value, 1);
    else
        unsetenv("QVXAPI_EMULATED_SYSTEMS");
    bind_default_library();

    const uint32_t systems = uint32_t(c.kinds.size());
    EXPECT_EQ(KorvelNumOfSystems(), systems);
    uint32_t total = 0;
    std::set<HANDLE> handles;
    for (uint32_t s = 1; s <= systems; ++s) {
        // The API counts systems and boards from 1 and the vectors count from 0. For "56,56;29",
        // system 2 reads kinds[1], which is {29}, and its board 1 has kind 29.
        const auto& kinds = c.kinds[s - 1];
        ASSERT_EQ(KorvelBoardsInSystemBySystemID(s), kinds.size()) << "system " << s;
        HANDLE system = KorvelGetSystemHandle(s);
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(KorvelBoardsInSystemByHandle(system), kinds.size());
        for (uint32_t b = 1; b <= kinds.size(); ++b) {
            SCOPED_TRACE(testing::Message() << "system " << s << " board " << b);
            HANDLE board = KorvelGetBoardBySystemID(s, b);
            ASSERT_NE(board, nullptr);
            EXPECT_EQ(KorvelGetBoardBySystemID(s, b), board) << "handles are stable";
            EXPECT_EQ(KorvelGetBoardBySystemHandle(system, b), board);
            EXPECT_EQ(KorvelGetBoardKind(board), kinds[b - 1]);
            // The set lives outside both loops, so a handle shared by boards of different systems
            // is caught as well.
            EXPECT_TRUE(handles.insert(board).second) << "handles are distinct";
        }
        // The numbers just outside the range, one past the last board and 0, must give null rather
        // than a neighbouring board.
        EXPECT_EQ(KorvelGetBoardBySystemID(s, uint32_t(kinds.size() + 1)), nullptr);
        EXPECT_EQ(KorvelGetBoardBySystemID(s, 0), nullptr);
        total += uint32_t(kinds.size());
    }
    // The sum over the systems: 3 for "56,56;29".
    EXPECT_EQ(KorvelBoardsFound(), total);
    EXPECT_EQ(KorvelBoardsInSystemBySystemID(0), 0u);
    EXPECT_EQ(KorvelBoardsInSystemBySystemID(systems + 1), 0u);
    EXPECT_EQ(KorvelGetBoardBySystemID(systems + 1, 1), nullptr);
    EXPECT_EQ(KorvelGetSystemHandle(systems + 1), nullptr);
    EXPECT_EQ(KorvelGetBoardKind(nullptr), 0u);
    // A non-null address the emulator did not hand out must be answered like null, with kind 0.
    int not_a_board = 0;
    EXPECT_EQ(KorvelGetBoardKind(&not_a_board), 0u);
}

// Unset gives one system with one board of kind 56, while blanks around numbers are ignored. One
// bad item voids the whole value: "56,,29" gives no systems, not two boards. Kinds run from 1 to
// 61, so 0 and 62 lie just outside, and 4294967295 is the largest 32-bit number, which must not
// slip through as a wrapped one.
INSTANTIATE_TEST_SUITE_P(Cases, QvxapiEmulatedSystems,
                         testing::Values(systems_case{"Unset", nullptr, {{56}}}, systems_case{"None", "none", {}},
                                         systems_case{"TwoSystems", "56,56;29", {{56, 56}, {29}}},
                                         systems_case{"Blanks", " 33 , 58 ; 16 ", {{33, 58}, {16}}},
                                         systems_case{"EmptyBoard", "56,,29", {}},
                                         systems_case{"EmptySystem", "56;", {}}, systems_case{"NotANumber", "QX56", {}},
                                         systems_case{"LastKind", "61;1", {{61}, {1}}},
                                         systems_case{"KindZero", "56,0", {}},
                                         systems_case{"KindAboveTheLast", "62", {}},
                                         systems_case{"KindOfAllOnes", "4294967295", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A value the emulator refuses is reported naming what it refused, and changes nothing else.
TEST(QvxapiEmulator, RefusedEnvironmentValuesAreReportedByName) {
    QVXAPI_TEST_NEEDS_FRESH_PROCESS();
    // 56 alone would be accepted, but the refused 62 voids the value, so no system is offered
    // below.
    setenv("QVXAPI_EMULATED_SYSTEMS", "56;62", 1);
    setenv("QVXAPI_EMULATED_FAULTS", "KorvelForceTrigger:0,KorvelSetLED:600", 1);
    // Capturing starts before the library is bound and ends after a first call into it, so a
    // report written at either moment is caught.
    testing::internal::CaptureStderr();
    bind_default_library();
    EXPECT_EQ(KorvelNumOfSystems(), 0u);
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("\"62\" is not a board kind (1 to 61)"), std::string::npos) << reported;
    // Code 0 cannot be a fault, because setting 0 is how a fault is removed.
    EXPECT_NE(reported.find("\"KorvelForceTrigger:0\" (code 0 injects no fault"), std::string::npos) << reported;
    EXPECT_EQ(reported.find("KorvelSetLED"), std::string::npos) << "the good fault is not reported: " << reported;
    // The board is null, yet the answer is the fault's 600, so the fault is applied ahead of the
    // entry's own check of the handle.
    EXPECT_EQ(KorvelSetLED(nullptr, 1), 600u) << "the good fault still applies";
}

TEST(QvxapiEmulator, ErrorTextsAreTheLibrarysOwn) {
    QVXAPI_TEST_NEEDS_FRESH_PROCESS();
    bind_default_library();
    const std::pair<RETURN_CODE, const char*> rows[] = {
        {512, "Success"},
        {513, "Failed"},
        {533, "Unsupported function"},
        {574, "Invalid data"},
        {579, "Wait timeout"},
        {589, "Transfer complete"},
        {624, "Invalid firmware for QX53"},
        {628, "Galvo error"},
    };
    for (const auto& [code, text] : rows)
        EXPECT_STREQ(KorvelErrorToText(code), text) << code;
    // Codes in this range without a text of their own pass too: 523 answers "Unknown error code",
    // which is not empty.
    for (RETURN_CODE code = 512; code <= 628; ++code) {
        const char* text = KorvelErrorToText(code);
        ASSERT_NE(text, nullptr) << code;
        EXPECT_NE(*text, '\0') << code;
        // Compares the addresses, not the letters: asking again must give the same text in the
        // same place, so a caller may keep the pointer.
        EXPECT_EQ(KorvelErrorToText(code), text) << "the text lives on: " << code;
    }
    for (RETURN_CODE code : {0u, 523u, 9999u})
        EXPECT_STREQ(KorvelErrorToText(code), "Unknown error code") << code;
}

TEST(QvxapiEmulator, EntriesWithoutBehaviourAcceptValuesAndRefuseToFillIn) {
    QVXAPI_TEST_NEEDS_FRESH_PROCESS();
    bind_default_library();
    HANDLE board = KorvelGetBoardBySystemID(1, 1);
    uint32_t flash_status = 0;
    // Settings that take plain values are accepted with 512 although nothing is emulated behind
    // them.
    EXPECT_EQ(KorvelSetBurstLength(board, 64), 512u);
    EXPECT_EQ(KorvelConfigureLSB(board, 1, 0), 512u);
    // Success would promise a filled-in status, so the answer is 533. The playback call below is
    // refused in the same way, and the allocation gives null.
    EXPECT_EQ(KorvelFlashStatus(board, &flash_status), 533u);
    EXPECT_EQ(KorvelGalvoPlaybackStart(board), 533u);
    EXPECT_EQ(KorvelAllocBufferU16Ex(board, 4096), nullptr);
}

TEST(QvxapiEmulator, FaultsFromTheEnvironmentAndOnRequest) {
    QVXAPI_TEST_NEEDS_FRESH_PROCESS();
    // The blank after the comma is skipped. The item without a code and the unknown entry are
    // passed over, and the good faults before them still apply.
    setenv("QVXAPI_EMULATED_FAULTS", "KorvelStartCapture:513, KorvelSetLED:600,bogus,KorvelNoSuchEntry:5", 1);
    bind_default_library();
    HANDLE board = KorvelGetBoardBySystemID(1, 1);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(KorvelStartCapture(board), 513u);
    EXPECT_EQ(KorvelSetLED(board, 1), 600u);
    EXPECT_EQ(KorvelForceTrigger(board), 512u);

    // This entry returns a handle and cannot hand back 513, so its fault shows as null. Code 0
    // takes the fault away and the same handle comes back.
    emulator_set_fault("KorvelGetBoardBySystemID", 513);
    EXPECT_EQ(KorvelGetBoardBySystemID(1, 1), nullptr);
    emulator_set_fault("KorvelGetBoardBySystemID", 0);
    EXPECT_EQ(KorvelGetBoardBySystemID(1, 1), board);
    emulator_set_fault("KorvelErrorToText", 513);
    // For an entry that returns text, a fault shows as an empty text, even for code 512, which has
    // one.
    EXPECT_STREQ(KorvelErrorToText(512), "");

    // Called directly instead of through the helper, to see the export's own answer for a name it
    // does not know and for null.
    const auto set_fault = reinterpret_cast<qvxemu_set_fault_t>(emulator_export("qvxemu_set_fault"));
    ASSERT_NE(set_fault, nullptr);
    EXPECT_EQ(set_fault("KorvelNoSuchEntry", 513), -1);
    EXPECT_EQ(set_fault(nullptr, 513), -1);

    EXPECT_EQ(emulator_call_count("KorvelStartCapture"), 1u);
    // Calls answered by a fault count as well: the lookup at the start, the one that gave null and
    // the one after the fault was removed.
    EXPECT_EQ(emulator_call_count("KorvelGetBoardBySystemID"), 3u);
    // A null name asks for the total: 3 board lookups and one call each of StartCapture, SetLED,
    // ForceTrigger and ErrorToText make 7.
    EXPECT_EQ(emulator_call_count(nullptr), 7u);
    const auto reset = reinterpret_cast<qvxemu_reset_t>(emulator_export("qvxemu_reset"));
    ASSERT_NE(reset, nullptr);
    reset();
    EXPECT_EQ(emulator_call_count(nullptr), 0u);
    EXPECT_TRUE(emulator_last_call_args("KorvelStartCapture").empty());
    // Reset clears counts, recorded arguments and faults, including those from the environment.
    // The board handle obtained earlier is still accepted.
    EXPECT_EQ(KorvelStartCapture(board), 512u) << "reset removes the faults";
    EXPECT_EQ(KorvelSetLED(board, 1), 512u);
}

// A failed call, its own failure or a fault set on purpose, is what KorvelGetLastError describes
// until the next failure: its code and text, the call and the board. Successful calls and waits
// that time out leave the description; a text handed out stays readable after the next one.
TEST(QvxapiEmulator, AFailedCallIsTheLastErrorUntilTheNextFailure) {
    QVXAPI_TEST_NEEDS_FRESH_PROCESS();
    // Two boards, so that the description has to name the second one and cannot pass by always
    // saying board 1.
    setenv("QVXAPI_EMULATED_SYSTEMS", "56,56", 1);
    bind_default_library();
    // Returns copies, so a result compared later does not depend on the library's own text. A null
    // pointer becomes "(null)" to tell it from an empty text.
    const auto last_error = [] {
        const char* first = nullptr;
        const char* second = nullptr;
        EXPECT_EQ(KorvelGetLastError(&first, &second), 512u);
        return std::pair<std::string, std::string>(first ? first : "(null)", second ? second : "(null)");
    };
    using texts = std::pair<std::string, std::string>;
    EXPECT_EQ(last_error(), texts("No error", ""));
    HANDLE board2 = KorvelGetBoardBySystemID(1, 2);
    ASSERT_NE(board2, nullptr);
    EXPECT_EQ(KorvelForceTrigger(board2), 512u);
    EXPECT_EQ(last_error(), texts("No error", "")) << "a successful call sets nothing";

    // 579 is the timeout code, an expected end of a wait, so it is returned but not recorded. The
    // same entry with 513 below is recorded.
    emulator_set_fault("KorvelWaitAsyncBufferComplete", 579);
    EXPECT_EQ(KorvelWaitAsyncBufferComplete(board2, nullptr, 100), 579u);
    EXPECT_EQ(last_error(), texts("No error", "")) << "a wait that timed out has not failed";

    emulator_set_fault("KorvelWaitAsyncBufferComplete", 513);
    EXPECT_EQ(KorvelWaitAsyncBufferComplete(board2, nullptr, 100), 513u);
    const texts wait_failure("Error 513: Failed", "KorvelWaitAsyncBufferComplete failed on board 2 of system 1");
    EXPECT_EQ(last_error(), wait_failure);
    // Kept as raw pointers, not copies, because the check after the next failure is about the
    // library's memory staying readable.
    const char* kept_first = nullptr;
    const char* kept_second = nullptr;
    KorvelGetLastError(&kept_first, &kept_second);
    emulator_set_fault("KorvelWaitAsyncBufferComplete", 0);
    EXPECT_EQ(KorvelForceTrigger(board2), 512u);
    EXPECT_EQ(last_error(), wait_failure) << "until the next call that sets them";

    // The library's own refusal: a handle it never gave out.
    int not_a_board = 0;
    // The exact code is left open; the expected text is built from whatever came back. With no
    // known board, the second text ends after "failed".
    const RETURN_CODE refused = KorvelStartCapture(&not_a_board);
    ASSERT_NE(refused, 512u);
    EXPECT_EQ(last_error(), texts("Error " + std::to_string(refused) + ": " + KorvelErrorToText(refused),
                                  "KorvelStartCapture failed"));
    EXPECT_EQ(std::string(kept_first) + " / " + kept_second, wait_failure.first + " / " + wait_failure.second)
        << "the texts handed out before stay valid";

    emulator_set_fault("KorvelAbortAsyncRead", 520);
    EXPECT_EQ(KorvelAbortAsyncRead(board2), 520u);
    EXPECT_EQ(last_error(), texts("Error 520: DMA paused", "KorvelAbortAsyncRead failed on board 2 of system 1"));
    // The last-error call is made to fail itself. It returns 513, but the read after the fault is
    // removed must still describe the abort call.
    emulator_set_fault("KorvelGetLastError", 513);
    const char* first = nullptr;
    EXPECT_EQ(KorvelGetLastError(&first, nullptr), 513u);
    emulator_set_fault("KorvelGetLastError", 0);
    EXPECT_EQ(last_error().second, "KorvelAbortAsyncRead failed on board 2 of system 1")
        << "the last-error call itself only reads them";
}

// KorvelSetLED keeps every state with its time, per board; the "led" setting keeps the last;
// refused calls leave no entry; a short buffer still learns the whole count.
TEST(QvxapiEmulator, LedTimelineKeepsEveryStatePerBoard) {
    QVXAPI_TEST_NEEDS_FRESH_PROCESS();
    setenv("QVXAPI_EMULATED_SYSTEMS", "56,56;29", 1);
    bind_default_library();
    const auto timeline = reinterpret_cast<qvxemu_led_timeline_t>(emulator_export("qvxemu_led_timeline"));
    const auto setting = reinterpret_cast<qvxemu_board_setting_t>(emulator_export("qvxemu_board_setting"));
    ASSERT_NE(timeline, nullptr);
    ASSERT_NE(setting, nullptr);
    HANDLE board = KorvelGetBoardBySystemID(1, 2);
    ASSERT_NE(board, nullptr);
    // A null buffer with room for 0 entries is a valid way to ask for the count alone.
    EXPECT_EQ(timeline(1, 2, nullptr, 0), 0);

    EXPECT_EQ(KorvelSetLED(board, 1), 512u);
    EXPECT_EQ(KorvelSetLED(board, 0), 512u);
    EXPECT_NE(KorvelSetLED(board, 2), 512u);   // not a state
    EXPECT_NE(KorvelSetLED(nullptr, 1), 512u); // not a board
    EXPECT_EQ(KorvelSetLED(board, 1), 512u);

    qvxemu_led_entry_t entries[4] = {};
    // Five calls were made and two refused, which leaves three entries in a buffer with room for
    // four.
    ASSERT_EQ(timeline(1, 2, entries, 4), 3);
    EXPECT_EQ(entries[0].state, 1u);
    EXPECT_EQ(entries[1].state, 0u);
    EXPECT_EQ(entries[2].state, 1u);
    // Equal times are allowed, since two calls in quick succession may read the same clock value.
    EXPECT_LE(entries[0].steady_nanoseconds, entries[1].steady_nanoseconds);
    EXPECT_LE(entries[1].steady_nanoseconds, entries[2].steady_nanoseconds);
    qvxemu_led_entry_t first = {};
    // With room for one entry, the oldest is written and the full count of 3 is still returned.
    EXPECT_EQ(timeline(1, 2, &first, 1), 3);
    EXPECT_EQ(first.state, 1u);
    // 9 is not an LED state, so a value left unwritten would be noticed.
    uint64_t last = 9;
    EXPECT_EQ(setting(1, 2, "led", 0, &last), 1);
    EXPECT_EQ(last, 1u);

    EXPECT_EQ(timeline(1, 1, nullptr, 0), 0); // the other board of the system
    // -1 marks a request that cannot be answered: a system that does not exist here, and below a
    // null buffer said to hold 4 entries. A real board without entries answers 0 instead.
    EXPECT_EQ(timeline(3, 1, nullptr, 0), -1);
    EXPECT_EQ(timeline(1, 2, nullptr, 4), -1);
}

} // namespace
} // namespace qvxapi_emulator_test
