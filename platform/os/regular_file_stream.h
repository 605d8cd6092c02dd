#pragma once
// A file read in pieces through a stream (the raw data of a record, a QVF file's header and
// records): opened only when it is a regular file, never waiting on a FIFO's open, as the files
// read whole are (small_file.h). A stream that is not open is failed from the start and says why.

#include "platform/os/small_file.h"

#include <ext/stdio_filebuf.h>

#include <filesystem>
#include <istream>
#include <memory>
#include <string>

namespace os {

class regular_file_stream_t : public std::istream {
  public:
    explicit regular_file_stream_t(const std::filesystem::path& file) : std::istream(nullptr) {
        const int fd = open_regular_file(file, m_why, &m_refused);
        if (fd < 0) {
            setstate(std::ios::failbit);
            return;
        }
        // The buffer owns the descriptor and closes it.
        m_buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in | std::ios::binary);
        rdbuf(m_buffer.get());
    }
    regular_file_stream_t(const regular_file_stream_t&) = delete;
    regular_file_stream_t& operator=(const regular_file_stream_t&) = delete;

    bool is_open() const { return m_buffer != nullptr; }
    // Why it is not open: "it is a FIFO, not a regular file", or the system's words.
    const std::string& why() const { return m_why; }
    // Opened, but not a regular file.
    bool refused() const { return m_refused; }

  private:
    std::string m_why;
    bool m_refused = false;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> m_buffer;
};

} // namespace os
