// The main of every test executable: one QApplication (offscreen unless a platform is
// chosen) for the tests that need Qt, then GoogleTest.
//
// ctest runs a suite's cases in one process. Some cases need a fresh process (the emulated boards
// and the loaded libraries are chosen once per process): such a case skips itself with the words
// "needs a process of its own" when another case came first, and is then run again here, alone,
// in a child started from this executable with the environment and folder this process started
// with. Its result is the child's; a case that skips so in a child of its own fails.
#include <QApplication>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* own_process_marker = "needs a process of its own";
constexpr const char* own_process_variable = "PELORIN_TEST_OWN_PROCESS";

bool skipped_for_own_process(const testing::TestResult& result) {
    if (!result.Skipped())
        return false;
    for (int i = 0; i < result.total_part_count(); ++i) {
        const auto& part = result.GetTestPartResult(i);
        if (part.skipped() && std::string(part.message()).find(own_process_marker) != std::string::npos)
            return true;
    }
    return false;
}

std::vector<std::string> cases_needing_own_process() {
    std::vector<std::string> names;
    const auto* unit = testing::UnitTest::GetInstance();
    for (int s = 0; s < unit->total_test_suite_count(); ++s) {
        const auto* suite = unit->GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t) {
            const auto* info = suite->GetTestInfo(t);
            if (info->should_run() && skipped_for_own_process(*info->result()))
                names.push_back(std::string(suite->name()) + "." + info->name());
        }
    }
    return names;
}

// The process as it started, before any test changed its environment or folder.
struct start_state {
    std::vector<std::string> environment;
    std::string folder;
};

start_state read_start_state() {
    start_state state;
    for (char** e = environ; *e; ++e)
        state.environment.emplace_back(*e);
    state.environment.push_back(std::string(own_process_variable) + "=1");
    state.folder = std::filesystem::current_path().string();
    return state;
}

// Runs one case in a child of its own; true when it passed.
bool run_in_own_process(const start_state& state, const std::string& name) {
    std::printf("[ OWN PROC ] %s\n", name.c_str());
    std::fflush(stdout);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + name;
    char* argv[] = {program.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    for (const auto& entry : state.environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, state.folder.c_str());
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    const bool passed = spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                        WEXITSTATUS(status) == 0;
    std::printf("[ OWN PROC ] %s %s\n", name.c_str(), passed ? "passed" : "FAILED");
    std::fflush(stdout);
    return passed;
}

// The leak check runs at the end of main, while every thread (the OpenCL runtime's workers among
// them) rests in its wait, rather than at exit, where exit handlers stop threads while the checker
// scans them: under load the checker crashed scanning a thread's thread-local storage ("Tracer
// caught signal 11" in its range scan, an address below 64 KiB). What main's locals and the
// globals hold is as reachable here as at exit; the check at exit then does nothing.
int checked_for_leaks(int status) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const start_state state = read_start_state();
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    const auto pending = cases_needing_own_process();
    if (std::getenv(own_process_variable)) {
        for (const auto& name : pending)
            std::printf("%s skipped itself in a process of its own\n", name.c_str());
        return checked_for_leaks(pending.empty() ? status : 1);
    }
    std::vector<std::string> failed;
    for (const auto& name : pending)
        if (!run_in_own_process(state, name))
            failed.push_back(name);
    if (!pending.empty())
        std::printf("[ OWN PROC ] %zu of %zu cases run alone failed\n", failed.size(), pending.size());
    for (const auto& name : failed)
        std::printf("[ OWN PROC ] FAILED %s\n", name.c_str());
    return checked_for_leaks(failed.empty() ? status : 1);
}
