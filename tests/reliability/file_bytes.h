#pragma once
// A file's bytes, read or written whole, for the reliability tests' file tables.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace reliability {

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace reliability
