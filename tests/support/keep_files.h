#pragma once
// Where a test puts a file a user would open (a picture, a saved trace, a record file): the
// folder named by PELORIN_TEST_KEEP_FILES when it is set, so that the file outlives the run and
// can be looked at; otherwise the test's own temporary folder.
//
//     const std::filesystem::path png = keep_files::path_for("trace.png", temp_dir);

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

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

} // namespace keep_files
