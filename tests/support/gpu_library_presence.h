#pragma once
// Running a test with only some of the GPU processing libraries installed.
//
// The loader looks for a library in PELORIN_LIBRARY_DIR, then beside the executable, then on the
// system's search path; the build puts every stand-in beside the test executables, so a library
// left out of PELORIN_LIBRARY_DIR would still be found there. A test of "this library is
// missing" therefore runs again in a child process whose executable (a hard link to this test
// executable, or a copy) sits in a folder of its own, holding links to the chosen stand-ins only:
//
//     TEST_P(GpuModes, Offered) {
//         if (!gpu_library_presence::in_chosen_folder())
//             return gpu_library_presence::run_current_test_with({"QVX_CUDA_OCT"});
//         ... the loaders now find libQVX_CUDA_OCT.so and nothing else ...
//     }
//
// QVX_GPU_EMULATED_DEVICES, when given, sets the stand-ins' device count in the child; it says
// nothing about which libraries are there.

#include "platform/os/library_loader.h"
#include "tests/support/isolated_test_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gpu_library_presence {

inline constexpr const char* child_variable = "PELORIN_GPU_PRESENCE_CHILD";

// The five libraries by their Windows names' stems, as the loader asks for them.
inline const std::vector<std::string>& all_libraries() {
    static const std::vector<std::string> names{"QVX_GPU", "QVX_CUDA", "QVX_CUDA_OCT", "QVX_GPU_NUFFT",
                                                "QVX_CUDA_NUFFT"};
    return names;
}

// True in the child that runs the test's checks.
inline bool in_chosen_folder() {
    return std::getenv(child_variable) != nullptr;
}

// Runs the current test again in a child process beside links to the chosen libraries only (names
// from all_libraries()), and expects it to pass. The folder is removed afterwards.
inline void run_current_test_with(const std::vector<std::string>& libraries,
                                  std::optional<int> emulated_devices = std::nullopt) {
    namespace fs = std::filesystem;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const fs::path self = fs::read_symlink("/proc/self/exe");
    std::string folder_name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : folder_name)
        if (c == '/')
            c = '_';
    // Beside the executable, so that a hard link is possible (same file system).
    const fs::path folder = self.parent_path() / "gpu-presence" / folder_name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path exe = isolated_test_run::place_self(folder);
    for (const std::string& library : libraries) {
        const std::string file = os::linux_library_name(library + ".dll");
        ASSERT_TRUE(fs::exists(self.parent_path() / file)) << "no stand-in " << file << " beside the tests";
        fs::create_symlink(self.parent_path() / file, folder / file);
    }

    std::vector<std::string> add{std::string(child_variable) + "=1"};
    if (emulated_devices)
        add.push_back("QVX_GPU_EMULATED_DEVICES=" + std::to_string(*emulated_devices));
    isolated_test_run::run_current_test(exe, {"PELORIN_LIBRARY_DIR", "QVX_GPU_EMULATED_DEVICES"}, add,
                                        folder / "output.txt");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace gpu_library_presence
