#pragma once
// Where a test puts a file a user would open (settings, a saved trace, a record file, a picture):
// the folder named by PELORIN_TEST_KEEP_FILES when it is set, so that the file outlives the run and
// independent readers can check it; otherwise the test's own temporary folder. A test either writes
// straight into `path_for(name, temp)` or writes where it must and hands the file to `keep`.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace keep_files {

// The folder named by PELORIN_TEST_KEEP_FILES (created when missing), or nothing when unset.
inline std::optional<std::filesystem::path> folder() {
    const char* dir = std::getenv("PELORIN_TEST_KEEP_FILES");
    if (!dir || !*dir)
        return std::nullopt;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return std::filesystem::path(dir);
}

// `name` in the kept-files folder when there is one, else in `fallback`.
inline std::filesystem::path path_for(const std::string& name, const std::filesystem::path& fallback) {
    const auto kept = folder();
    return (kept ? *kept : fallback) / name;
}

// Copies a written file into the kept-files folder under its own name, when the folder is set.
inline void keep(const std::filesystem::path& path) {
    const auto kept = folder();
    if (!kept)
        return;
    std::error_code ec;
    std::filesystem::copy_file(path, *kept / path.filename(), std::filesystem::copy_options::overwrite_existing, ec);
}

} // namespace keep_files
