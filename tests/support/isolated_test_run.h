#pragma once
// Running the current test again in a child process started from a copy of this test executable
// placed in a folder of its own, for tests of what the program does when the libraries it loads
// are not beside it: the loader looks beside the executable, where the build puts every stand-in.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace isolated_test_run {

// This test executable in the folder: a hard link when the file system allows one, else a copy.
inline std::filesystem::path place_self(const std::filesystem::path& folder) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path exe = folder / self.filename();
    std::error_code linked;
    std::filesystem::create_hard_link(self, exe, linked);
    if (linked)
        std::filesystem::copy_file(self, exe);
    return exe;
}

// Runs the tests that `filter` (a --gtest_filter pattern) chooses in a child started from `exe`,
// with this process's environment less the variables named in `drop` and with the "NAME=value"
// entries of `add`; its standard output and standard error both go to `output`. Returns the
// child's wait status, or -1 when it could not be started.
inline int run_tests(const std::filesystem::path& exe, const std::string& filter, const std::vector<std::string>& drop,
                     const std::vector<std::string>& add, const std::filesystem::path& output) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        bool dropped = false;
        for (const std::string& name : drop)
            dropped = dropped || entry.rfind(name + "=", 0) == 0;
        if (!dropped)
            environment.emplace_back(*e);
    }
    environment.insert(environment.end(), add.begin(), add.end());
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string program = exe.string();
    std::string filter_option = "--gtest_filter=" + filter;
    char* argv[] = {program.data(), filter_option.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return status;
}

// Runs the current test in a child started from `exe`, with this process's environment less the
// variables named in `drop` and with the "NAME=value" entries of `add`; its output goes to
// `output`. Expects the child to end well, having passed exactly that one test.
inline void run_current_test(const std::filesystem::path& exe, const std::vector<std::string>& drop,
                             const std::vector<std::string>& add, const std::filesystem::path& output) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const int status =
        run_tests(exe, std::string(info->test_suite_name()) + "." + info->name(), drop, add, output);
    ASSERT_NE(status, -1) << "cannot start " << exe;
    std::ifstream in(output, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test failed in its own folder:\n" << text.str();
    EXPECT_NE(text.str().find("[  PASSED  ] 1 test"), std::string::npos) << text.str();
}

} // namespace isolated_test_run
