// The board layer's exception: its message, its code, and a message that can always be built.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/qvx_error.h"

// Builds exceptions from a return code and a name text and checks what a catcher gets: the text
// "name failed with error display-name" in both what() and message, and the code itself. The
// exception must be catchable as std::runtime_error and keep text and code when copied. A code
// with no display name is written as its decimal number. The tests share no state, so their order
// does not matter.
TEST(QvxError, MessageNamesTheFailureAndTheCodeByItsDisplayName) {
    struct message_case {
        uint32_t code;
        std::string name;
        std::string message;
    };
    // An empty name still gives the rest of the sentence, with its leading space. The name "{}"
    // must come out as written, so it must not be treated as a format string.
    const std::vector<message_case> cases = {
        {513, "KorvelStartCapture", "KorvelStartCapture failed with error Failed"},
        {574, "[to_c] Error: invalid channel 3", "[to_c] Error: invalid channel 3 failed with error Invalid data"},
        {579, "KorvelWaitAsyncBufferComplete", "KorvelWaitAsyncBufferComplete failed with error Wait timeout"},
        {626, "", " failed with error Invalid firmware for QX51"},
        {628, "{}", "{} failed with error Galvo error"},
    };
    for (const auto& c : cases) {
        const qvx::qvx_error error(static_cast<qvx::return_code_t>(c.code), c.name);
        EXPECT_EQ(std::string(error.what()), c.message);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(static_cast<uint32_t>(error.code), c.code);
    }
}

TEST(QvxError, IsARuntimeErrorAndCopiesWithItsMessage) {
    try {
        throw qvx::qvx_error(qvx::return_code_t::failed, "KorvelAbortAsyncRead");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "KorvelAbortAsyncRead failed with error Failed");
        const auto* typed = dynamic_cast<const qvx::qvx_error*>(&e);
        ASSERT_NE(typed, nullptr);
        const qvx::qvx_error copy = *typed;
        EXPECT_STREQ(copy.what(), e.what());
        EXPECT_EQ(copy.code, qvx::return_code_t::failed);
    }
}

// A code without a row must not turn the error being reported into a stream failure.
TEST(QvxError, CodeWithoutARowIsWrittenAsItsNumber) {
    for (uint32_t code : {0u, 523u, 9999u}) {
        std::string message;
        EXPECT_NO_THROW(message = qvx::qvx_error(static_cast<qvx::return_code_t>(code), "KorvelStartCapture").what());
        EXPECT_EQ(message, "KorvelStartCapture failed with error " + std::to_string(code));
    }
}
