#pragma once
// Shared helpers of the board API binding tests. The binding is process-wide, so every test
// that binds runs in a process of its own (ctest runs each TEST alone) and first claims the
// process with QVXAPI_TEST_NEEDS_FRESH_PROCESS().

#include "platform/qvxapi/qvxemu_test_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qvxapi_test {

// One row of qvxapi_expected_entries.txt.
struct expected_entry {
    std::string name;
    bool required;
    std::string wrapper;            // "-" for none
    std::string missing;            // "513", "533", "0" or "\"\""
    std::vector<std::string> kinds; // empty for none; {"?"} where not fixed
};
const std::vector<expected_entry>& expected_entries();

// False when another binding test already ran in this process.
bool claim_fresh_process();
#define QVXAPI_TEST_NEEDS_FRESH_PROCESS()                                                                              \
    do {                                                                                                               \
        if (!qvxapi_test::claim_fresh_process())                                                                       \
            GTEST_SKIP() << "the board API binding is process-wide: this test needs a process of its own";             \
    } while (0)

// The build's bin folder (where the emulated library and its variants are).
std::filesystem::path bin_folder();
// Makes a new empty folder under the original temporary folder.
std::filesystem::path make_empty_folder(const std::string& stem);
// Points TMPDIR at a new empty folder and returns it; the load log goes there.
std::filesystem::path use_fresh_temp_folder();
// Makes the binder find the named variant of the emulated library first.
void use_library_variant(const std::string& variant);
// The load log's lines in the given temporary folder (none when there is no log).
std::vector<std::string> load_log_lines(const std::filesystem::path& temp_folder);

// An extra export of the loaded emulated library (qvxemu_test_api.h); fails the test when
// the library or the export is not there.
void* emulator_export(const char* name);
uint64_t emulator_call_count(const char* name);
std::vector<qvxemu_arg_t> emulator_last_call_args(const char* name);
void emulator_set_fault(const char* name, uint32_t code);

// For tests of a program that finds no library at all: the test body runs again in a copy of
// this executable placed alone in an empty folder, with PELORIN_LIBRARY_DIR at an empty
// folder. Returns true inside that copy (run the checks), false in the original (after it
// has run the copy and reported its failures).
bool run_alone_without_library();

} // namespace qvxapi_test
