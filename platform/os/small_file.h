#pragma once
// Reading a small file whole, the settings files among them, without ever waiting on what is not
// a file: a FIFO named like one would block the reader until some writer came, and a link to a
// device (/dev/zero) would be read without end. Only a regular file (links followed) no larger than
// the caller's bound is read; anything else is refused before its first byte, in words.

#include <cstdint>
#include <filesystem>
#include <string>

namespace os {

struct small_file_t {
    enum class status_t {
        read,    // `text` holds the file's bytes
        absent,  // there is no such file, or it cannot be opened (`why` says which)
        refused, // not a regular file, or larger than the bound (`why` says which)
    };
    status_t status = status_t::absent;
    std::string text;
    // Why it was not read, without the file's name: "it is a FIFO, not a regular file", "it holds
    // 9663676416 bytes, more than a file of its kind can be (16777216 at most)".
    std::string why;
    bool read() const { return status == status_t::read; }
};

// The file's bytes when it is a regular file of at most `max_bytes`. It is opened without waiting
// and its kind and size are taken from the opened file, so that a file replaced by a FIFO in
// between is refused too; a file that grows past the bound while it is read is refused as well.
small_file_t read_small_file(const std::filesystem::path& file, uint64_t max_bytes);

} // namespace os
