#pragma once
// Helpers of the GPU and sync-device binding tests: a fresh temporary folder per test, the
// library folders, log lines, and running a test where no stand-in library can be found.
//
// The loader looks for a library in PELORIN_LIBRARY_DIR, then in the executable's own folder,
// where the build puts every stand-in. A test of "no library installed" therefore cannot run
// from there: it runs again in a child process started from a link to (or a copy of) this test
// executable in a folder of its own, with PELORIN_LIBRARY_DIR unset, so that the real library
// names are looked up and none is found.

#include "platform/os/library_loader.h"
#include "tests/support/isolated_test_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace binding_test {

namespace fs = std::filesystem;

inline constexpr const char* isolated_child_variable = "PELORIN_BINDING_TEST_ISOLATED";

// A new empty folder, made the process's temporary folder (TMPDIR) so that the logs of this test
// go there. Call it before anything asks for the temporary folder.
inline fs::path use_fresh_temp_folder() {
    static const std::string base = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp");
    }();
    std::string pattern = base + "/pelorin-binding-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr) << "cannot create a folder under " << base;
    setenv("TMPDIR", pattern.c_str(), 1);
    return pattern;
}

// Makes the loader look in bin/<subfolder> first (for the variants of a library).
inline void use_library_folder(const std::string& subfolder) {
    setenv("PELORIN_LIBRARY_DIR", (os::executable_folder() + "/" + subfolder).c_str(), 1);
}

inline std::vector<std::string> read_lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool in_isolated_child() {
    return std::getenv(isolated_child_variable) != nullptr;
}

// Runs the current test again in a child process whose executable sits alone in a fresh folder,
// and expects it to pass. The test's body runs only in the child (see in_isolated_child).
inline void run_current_test_isolated() {
    const fs::path folder = use_fresh_temp_folder() / "isolated";
    fs::create_directories(folder);
    const fs::path exe = isolated_test_run::place_self(folder);
    isolated_test_run::run_current_test(exe, {"PELORIN_LIBRARY_DIR"}, {std::string(isolated_child_variable) + "=1"},
                                        folder / "output.txt");
}

// The names a shared object or executable exports (defined dynamic symbols).
inline std::vector<std::string> exported_names(const fs::path& file) {
    std::vector<std::string> names;
    const std::string command = "nm -D --defined-only --format=posix '" + file.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string_view text(line);
        names.emplace_back(text.substr(0, text.find(' ')));
    }
    pclose(pipe);
    return names;
}

} // namespace binding_test
