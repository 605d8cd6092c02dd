#pragma once
// Tests that write files a user would open (settings, records, pictures) keep a copy of each in
// the folder named by PELORIN_TEST_KEEP_FILES when it is set, to be looked at after the run.

#include <cstdlib>
#include <filesystem>
#include <system_error>

// The folder named by PELORIN_TEST_KEEP_FILES, created when missing; empty when it is not set.
inline std::filesystem::path pelorin_test_keep_dir() {
    const char* dir = std::getenv("PELORIN_TEST_KEEP_FILES");
    if (!dir || !*dir)
        return {};
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    return dir;
}

// Copies the written file into the keep folder under its own name, when the folder is set.
inline void keep_test_file(const std::filesystem::path& path) {
    const std::filesystem::path dir = pelorin_test_keep_dir();
    if (dir.empty())
        return;
    std::error_code error;
    std::filesystem::copy_file(path, dir / path.filename(), std::filesystem::copy_options::overwrite_existing, error);
}
