#pragma once
// Reading a mapped file that another writer may cut short. The pages of a shared mapping that lie
// past the end of its file raise SIGBUS when touched, and that would end the program at any read
// of the data, wherever it happens (a graph, a footer list, an analysis dialog). A watched
// mapping is registered with a process-wide SIGBUS handler: a fault inside it maps zero-filled
// pages over the rest of the range, from the faulting page on, and notes where the file's bytes
// were lost; the read then goes on and sees zeros. Faults anywhere else go to the handler that
// was there before (the default action, or a sanitizer's report).
//
// The zeros are never shown as data: a reader asks bytes_state() before it shows bytes of the
// mapping, and refuses those that the file no longer holds (its size now, from the descriptor
// kept open on the very file that is mapped, and the pages replaced so far). The handler only
// makes the race between that question and the read harmless.
//
// The handler uses only atomics and the mmap system call, which holds no lock of the C library.

#include <cstdint>
#include <optional>
#include <string>

namespace os {

class watched_mapping_t {
  public:
    // Opens the file read-only, to ask its size later; std::runtime_error with the path when it
    // cannot be opened.
    explicit watched_mapping_t(std::string path);
    // Stops watching (no page of the range is replaced once this returns) and closes the file.
    ~watched_mapping_t();
    watched_mapping_t(const watched_mapping_t&) = delete;
    watched_mapping_t& operator=(const watched_mapping_t&) = delete;

    // Watches the mapping of `bytes` bytes from its first page at `begin`, which must map this
    // file from offset 0. Refuses (std::runtime_error naming the file) a path that now names
    // another file than the one opened, and a mapping when every watch slot is taken.
    void watch(const void* begin, uint64_t bytes);

    const std::string& path() const { return m_path; }
    int descriptor() const { return m_fd; }

  private:
    std::string m_path;
    int m_fd = -1;
    int m_slot = -1;
};

// What a reader may show of `bytes` bytes at `begin`.
struct mapped_bytes_state_t {
    bool watched = false; // the bytes lie in a watched mapping
    bool present = true;  // and they are still the file's (always true when not watched)
    std::string path;     // the watched file
};
mapped_bytes_state_t bytes_state(const void* begin, uint64_t bytes);

} // namespace os
