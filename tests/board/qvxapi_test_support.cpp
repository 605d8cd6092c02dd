// Shared helpers of the board API binding tests.
#include "tests/board/qvxapi_test_support.h"

#include "tests/support/emulated_boards.h"
#include "tests/support/source_tree.h"
#include "platform/os/library_loader.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qvxapi_test {
namespace {

// Only the presence of this variable counts, not its value. run_alone_without_library sets it
// before starting the copy, which inherits it, and removes it again afterwards.
constexpr const char* isolated_marker = "QVXAPI_TEST_ALONE";
constexpr const char* bin_variable = "QVXAPI_TEST_BIN";

// Folders the tests made, removed when the process ends.
struct made_folders {
    std::vector<std::filesystem::path> folders;
    ~made_folders() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would terminate the process.
        for (const auto& f : folders)
            std::filesystem::remove_all(f, ec);
    }
};
made_folders& made() {
    static made_folders folders;
    return folders;
}

std::filesystem::path original_temp_folder() {
    // Fixed at the first call, which make_empty_folder makes before use_fresh_temp_folder changes
    // TMPDIR. Later folders therefore land beside the earlier ones and not inside them.
    static const std::filesystem::path folder = std::filesystem::temp_directory_path();
    return folder;
}

// Empty text gives no parts, and a trailing separator adds none: "a,b," gives "a" and "b". Two
// separators in a row give an empty part between them.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

} // namespace

const std::vector<expected_entry>& expected_entries() {
    static const std::vector<expected_entry> entries = [] {
        std::vector<expected_entry> rows;
        std::ifstream in(source_tree::path("tests/board/qvxapi_expected_entries.txt"));
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream fields(line);
            expected_entry row;
            std::string cls, kinds;
            // The five columns are separated by white space, so no field may contain a blank. The
            // kinds are one column, joined by commas.
            fields >> row.name >> cls >> row.wrapper >> row.missing >> kinds;
            row.required = cls == "required";
            if (kinds != "-")
                row.kinds = split(kinds, ',');
            rows.push_back(row);
        }
        return rows;
    }();
    return entries;
}

bool claim_fresh_process() {
    static bool claimed = false;
    if (claimed)
        return false;
    // Nothing resets this, so just the first caller in a process gets true.
    claimed = true;
    return true;
}

std::filesystem::path bin_folder() {
    // In the copy started by run_alone_without_library the executable's own folder is a temporary
    // one, so the variable carries the real bin folder. An empty value counts as unset.
    if (const char* bin = std::getenv(bin_variable); bin && *bin)
        return bin;
    return os::executable_folder();
}

std::filesystem::path make_empty_folder(const std::string& stem) {
    // mkdtemp needs the six trailing X and overwrites them in place, so the string must be
    // writable and afterwards holds the real folder name.
    std::string pattern = (original_temp_folder() / (stem + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        ADD_FAILURE() << "cannot create a folder from " << pattern;
    made().folders.push_back(pattern);
    return pattern;
}

std::filesystem::path use_fresh_temp_folder() {
    const auto folder = make_empty_folder("pelorin-qvxapi-tmp");
    setenv("TMPDIR", folder.c_str(), 1);
    return folder;
}

void use_library_variant(const std::string& variant) {
    const auto folder = bin_folder() / "qvxapi-variants" / variant;
    // A failed ASSERT leaves this function alone, before the variable is set; the calling test
    // goes on.
    ASSERT_TRUE(std::filesystem::exists(folder / "libQVXApi.so")) << folder;
    setenv("PELORIN_LIBRARY_DIR", folder.c_str(), 1);
}

std::vector<std::string> load_log_lines(const std::filesystem::path& temp_folder) {
    std::vector<std::string> lines;
    std::ifstream in(temp_folder / "QVXApi.log");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void* emulator_export(const char* name) {
    // This searches a module that is already loaded, so a test has to make the binding happen
    // first. After a failure the caller still receives null and must check for it.
    void* address = os::find_entry(os::loaded_module("QVXApi.dll"), name);
    EXPECT_NE(address, nullptr) << "the loaded emulated library has no " << name;
    return address;
}

uint64_t emulator_call_count(const char* name) {
    return emulated_boards::call_count(name);
}

std::vector<qvxemu_arg_t> emulator_last_call_args(const char* name) {
    return emulated_boards::last_call_args(name);
}

void emulator_set_fault(const char* name, uint32_t code) {
    const auto set = reinterpret_cast<qvxemu_set_fault_t>(emulator_export("qvxemu_set_fault"));
    if (set) {
        EXPECT_EQ(set(name, code), 0) << name;
    }
}

bool run_alone_without_library() {
    if (std::getenv(isolated_marker))
        return true;
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const auto folder = make_empty_folder("pelorin-qvxapi-alone");
    const auto copy = folder / "board_tests";
    std::error_code ec;
    // A hard link avoids copying the executable but cannot cross file systems, so a real copy is
    // the fallback; ec then holds the result of the copy.
    std::filesystem::create_hard_link(os::executable_folder() + "/board_tests", copy, ec);
    if (ec)
        std::filesystem::copy_file(os::executable_folder() + "/board_tests", copy, ec);
    if (ec) {
        ADD_FAILURE() << "cannot place a copy of the test executable in " << folder << ": " << ec.message();
        return false;
    }
    const auto empty = make_empty_folder("pelorin-qvxapi-nolib");
    // These three variables must be set before popen, since the child takes its environment from
    // this process.
    setenv(isolated_marker, "1", 1);
    setenv(bin_variable, os::executable_folder().c_str(), 1);
    setenv("PELORIN_LIBRARY_DIR", empty.c_str(), 1);
    const std::string command =
        "'" + copy.string() + "' --gtest_filter='" + test->test_suite_name() + "." + test->name() + "' 2>&1";
    std::string output;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        // The output is read to its end before pclose, so the child cannot block on a full pipe.
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        const int status = pclose(pipe);
        EXPECT_EQ(status, 0) << "the test failed in a copy of the executable without a library:\n" << output;
        // An exit status of 0 is not enough: a filter that matches nothing, or a skipped test,
        // also ends with 0. This line of the output proves that one test ran and passed.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    } else {
        ADD_FAILURE() << "cannot run " << command;
    }
    // With the marker gone, a later call in this process starts a copy again and does not take
    // itself for one.
    unsetenv(isolated_marker);
    return false;
}

} // namespace qvxapi_test
