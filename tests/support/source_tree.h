#pragma once
// The source tree the tests were built from, for the files they read from it (expected files,
// scripts, the fuzzing corpus). Its path is compiled into this one small unit of the test support
// library: compiled into each test folder's unit, it made the unit differ from clone to clone and
// the compiler cache missed it in every new clone.
#include <filesystem>
#include <string>

namespace source_tree {

// The tree's root folder.
const std::filesystem::path& root();

// A path below the root, for example path("tests/model/expected").
inline std::filesystem::path path(const std::string& below) {
    return root() / below;
}

} // namespace source_tree
