// The leak check at a test process's end with a dynamic thread-local block whose start lies 16
// bytes past a 4 KiB boundary. The sanitizer's run-time library takes such a block for one
// with a header in front, as C libraries of old made them, and reads the block's bounds from
// the 16 bytes before it: with this C library those are the allocator's own bookkeeping, and
// the leak check then scanned from a low address and crashed ("Tracer caught signal 11"),
// now and then, as the OpenCL runtime's blocks fell there. The test places such a block on
// purpose, in a child process, and expects the leak check to complete.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* dtls_child_variable = "PELORIN_TEST_DTLS_CHILD";
constexpr const char* dtls_placed_line = "dynamic block placed 16 bytes past a page start";

// Only the sanitized build runs the check, and only it builds these.
#if defined(__SANITIZE_ADDRESS__)
std::filesystem::path dtls_own_folder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// In the child: loads the module, makes the heap hand the module's block of this thread the
// place wanted, touches it and runs the leak check. Returns the exit status.
int dtls_child_run() {
    void* module = dlopen((dtls_own_folder() / "dynamic_tls_probe.so").c_str(), RTLD_NOW);
    if (!module)
        return 3;
    using block_fn = void* (*)();
    auto block = reinterpret_cast<block_fn>(dlsym(module, "dynamic_tls_probe_block"));
    if (!block)
        return 3;
    // The block is 16 bytes, taken from the heap at the first access. With no quarantine the
    // 16-byte block freed last is the next one handed out: free the place wanted and keep the
    // others until the block is made.
    std::vector<void*> kept;
    kept.reserve(1 << 16);
    void* wanted = nullptr;
    while (!wanted && kept.size() < kept.capacity()) {
        void* p = std::malloc(16);
        if (reinterpret_cast<std::uintptr_t>(p) % 4096 == 16)
            wanted = p;
        else
            kept.push_back(p);
    }
    if (!wanted)
        return 3;
    std::free(wanted);
    if (block() != wanted)
        return 4;
    for (void* p : kept)
        std::free(p);
    std::printf("%s\n", dtls_placed_line);
    std::fflush(stdout);
    __lsan_do_leak_check();
    return 0;
}
#endif

} // namespace

TEST(LeakCheck, CompletesWithADynamicThreadLocalBlockJustPastAPageStart) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only the sanitized build checks for leaks";
#else
    if (std::getenv(dtls_child_variable))
        std::_Exit(dtls_child_run());
    const std::string program = (dtls_own_folder() / "display_opencl_kernel_tests").string();
    const std::string filter = "--gtest_filter=LeakCheck.CompletesWithADynamicThreadLocalBlockJustPastAPageStart";
    std::vector<std::string> environment;
    std::string asan = "ASAN_OPTIONS=";
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
            asan = entry + ":";
        else
            environment.push_back(entry);
    }
    environment.push_back(asan + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    environment.push_back(std::string(dtls_child_variable) + "=1");
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::filesystem::path output =
        std::filesystem::temp_directory_path() / ("dtls_child_" + std::to_string(getpid()) + ".txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program_arg = program, filter_arg = filter;
    char* argv[] = {program_arg.data(), filter_arg.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::ostringstream text;
    text << std::ifstream(output).rdbuf();
    std::filesystem::remove(output);
    ASSERT_TRUE(WIFEXITED(status)) << text.str();
    ASSERT_NE(WEXITSTATUS(status), 3) << "the module or a 16-byte block past a page start was not found";
    ASSERT_NE(WEXITSTATUS(status), 4) << "the module's block was not placed where wanted";
    EXPECT_EQ(WEXITSTATUS(status), 0) << text.str();
    EXPECT_NE(text.str().find(dtls_placed_line), std::string::npos) << text.str();
#endif
}
