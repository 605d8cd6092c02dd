#pragma once
// Tests that write files a user would open keep a copy of them in the folder named by
// PELORIN_TEST_KEEP_FILES, so that what landed can be checked from outside with other tools.

#include <cstdlib>
#include <filesystem>
#include <system_error>

// The folder named by PELORIN_TEST_KEEP_FILES, or an empty path when it is not set.
inline std::filesystem::path pelorin_test_keep_dir() {
    const char* dir = std::getenv("PELORIN_TEST_KEEP_FILES");
    return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path();
}

// Copies a written file into that folder under its own name (replacing an older copy); does
// nothing when the folder is not set.
inline void keep_test_file(const std::filesystem::path& file) {
    const auto dir = pelorin_test_keep_dir();
    if (dir.empty())
        return;
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    std::filesystem::copy_file(file, dir / file.filename(), std::filesystem::copy_options::overwrite_existing, ignored);
}
