#pragma once
// Reading a file whole, every file the program reads whole among them (settings, the registry,
// reference traces, record descriptions, cached programs, the chips editor's documents, side
// files, the font), without ever waiting on what is not a file: a FIFO named like one would block
// the reader until some writer came, and a link to a device (/dev/zero) would be read without end.
// Only a regular file (links followed) no larger than the bound of its kind is read; anything else
// is refused before its first byte, in words. Files read in pieces (raw data) are opened through
// open_regular_file, with the same check of their kind.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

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
    // Refused for its size alone: a regular file larger than the bound.
    bool oversized = false;
    // Refused as a folder (some readers tell a folder as they tell a missing file).
    bool folder = false;
    bool read() const { return status == status_t::read; }
};

// The kinds of files read whole, each with the most bytes a file of that kind can hold.
enum class file_kind_t {
    settings,           // channel_configs.json, DisplayEngine.json, language.json
    configuration,      // configuration.json and the configurations loaded by the user
    registry,           // registry.ini and its rejected copy
    reference_trace,    // reference<n>_td.json, reference<n>_dsp.json
    record_description, // the ".json" description of a raw-data record
    program_cache,      // a compiled OpenCL program
    chips_document,     // the chips editor's settings, boards and devices documents
    register_file,      // the chips editor's register files
    script,             // a script imported into the chips editor
    font,               // the font the display draws its text with
    log,                // the board call log shown in its viewer
    system_table,       // /proc/meminfo
    side_file,          // a file an FFT page names (a linearization function)
};

struct file_kind_bound_t {
    file_kind_t kind;
    uint64_t max_bytes;
    const char* reason;
};

inline constexpr std::array<file_kind_bound_t, 13> file_kind_bounds{{
    {file_kind_t::settings, 1ull << 20,
     "a few lines each; channel_configs.json a colour and a label per channel and reference trace"},
    {file_kind_t::configuration, 16ull << 20,
     "about 90 KB for two single-board systems and some 20 KB for each further one: several hundred systems, "
     "more boards than any computer carries, read and parsed in about a second"},
    {file_kind_t::registry, 1ull << 20, "a few values of some keys"},
    {file_kind_t::reference_trace, 1ull << 30,
     "the longest record a graph shows (64 Mi samples) as Base64 doubles, with room to spare"},
    {file_kind_t::record_description, 16ull << 20, "a configuration and the frame's few members"},
    {file_kind_t::program_cache, 64ull << 20, "a device's binary of the display's kernels"},
    {file_kind_t::chips_document, 16ull << 20, "the registers and fields of a board's or a device's chips"},
    {file_kind_t::register_file, 16ull << 20, "a value per register of a board's devices"},
    {file_kind_t::script, 4ull << 20, "a script's text"},
    {file_kind_t::font, 64ull << 20, "the largest outline fonts with every script's glyphs"},
    {file_kind_t::log, 64ull << 20, "as much of the board call log as its viewer shows"},
    {file_kind_t::system_table, 1ull << 20, "a table of the kernel's of a few hundred lines"},
    {file_kind_t::side_file, 256ull << 20, "a float for each sample of the longest transform (64 Mi samples)"},
}};

constexpr uint64_t file_kind_bound(file_kind_t kind) {
    for (const auto& row : file_kind_bounds)
        if (row.kind == kind)
            return row.max_bytes;
    return 0;
}

// The file's bytes when it is a regular file of at most `max_bytes`. It is opened without waiting
// and its kind and size are taken from the opened file, so that a file replaced by a FIFO in
// between is refused too; a file that grows past the bound while it is read is refused as well.
small_file_t read_small_file(const std::filesystem::path& file, uint64_t max_bytes);
// The same with the bound of the file's kind.
inline small_file_t read_small_file(const std::filesystem::path& file, file_kind_t kind) {
    return read_small_file(file, file_kind_bound(kind));
}

// A regular file (links followed) opened for reading in pieces, never waiting on its open: the
// descriptor, or -1 with `why` ("it is a FIFO, not a regular file", or the system's words when it
// cannot be opened; `refused`, when given, then tells which). The caller closes the descriptor.
int open_regular_file(const std::filesystem::path& file, std::string& why, bool* refused = nullptr);

// A log appended to: opened without following a link at its name (O_NOFOLLOW) and without
// waiting, created owner-only when missing, and kept only when it is a regular file. The
// descriptor, or -1 with `why`.
int open_append_log(const std::filesystem::path& file, std::string& why);

// "it is a FIFO, not a regular file" for the kind of a `stat` mode that is no regular file.
std::string not_regular_words(unsigned mode);

} // namespace os
