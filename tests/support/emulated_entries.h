#pragma once
// The emulated board library's entries by their own names and prototypes, for tests that call
// the library directly rather than through the program's board layer:
//
//     EXPECT_EQ(EMULATED_API(KorvelStartCapture)(board), 512u);

#include "platform/api/qvxapi_entries.h"
#include "tests/support/emulated_boards.h"

namespace emulated_entries {
#define EMULATED_ENTRY_TYPE(NAME, CLASS, WRAPPER, RESULT, MISSING, ...)                                                \
    using NAME##_t = RESULT (*)(QVXAPI_PARAMETERS(__VA_ARGS__));
QVXAPI_ENTRIES(EMULATED_ENTRY_TYPE)
#undef EMULATED_ENTRY_TYPE
} // namespace emulated_entries

#define EMULATED_API(NAME) (reinterpret_cast<emulated_entries::NAME##_t>(emulated_boards::emulator_export(#NAME)))
