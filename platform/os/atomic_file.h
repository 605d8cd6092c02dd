#pragma once
// Files written whole or not at all: a file is written under a temporary name beside it and
// renamed into place when complete, so that a failed write never leaves half a file; the report
// of a request says what was written and what failed. The record writers save through it, and
// so do the chips editor's documents and register files. Settings and side files are replaced
// whole through os::replace_file, which never writes through a link.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// Who may read a file replace_file writes: everyone the umask lets (a settings file), or its owner
// alone (a file that may hold a secret, as the registry does).
enum class file_access_t { shared, owner_only };

struct file_write_t {
    bool written = false;
    // The temporary file was made: what failed was writing it or renaming it into place.
    bool opened = false;
    // Why not, without the file's name: "it is a link to a character device, not a regular file".
    std::string why;
};

// Replaces `file` whole with `bytes`: they are written under a temporary name of this process's
// own beside it, then renamed onto the name itself. A link at the name is replaced, never what
// it leads to, so nothing outside the file's folder changes; a name that is a link to something
// other than a regular file, or that is itself not a regular file (a folder, a FIFO, a device), is
// refused and left as it is. A failed write leaves the file as it was.
file_write_t replace_file(const std::filesystem::path& file, std::string_view bytes,
                          file_access_t access = file_access_t::shared);

// Writes all of `bytes` to the open descriptor: at the file's own offset, or with `at` at that
// offset (the descriptor's offset then stays where it was). A write cut short goes on with the
// rest and an interrupted one is made again. False with errno set when it cannot: a write that
// writes nothing counts as a full disk (ENOSPC).
bool write_all(int fd, std::string_view bytes, std::optional<uint64_t> at = std::nullopt);

} // namespace os

// What a save request wrote and what went wrong; the user sees both.
//
// A request whose files must stand or fall together (the files of one save: one per record and
// channel, or per record, or the raw data pair) is written as a set: with `whole_set`, every
// committed file waits under its temporary name, and place_set() renames them all into place
// only when nothing failed; otherwise it removes them, and the files of an earlier save of the
// same names stay exactly as they were. Once a file of a set has failed, the files after it are
// not written at all (a full disk would refuse them one by one).
struct save_report_t {
    uint64_t files_written = 0;
    std::vector<std::string> errors;
    void failed(std::string message) { errors.push_back(std::move(message)); }

    bool whole_set = false;
    struct pending_file_t {
        std::string temporary;
        std::string path;
    };
    std::vector<pending_file_t> pending;
    void place_set();
};

// Creates (or empties) the temporary file at `path` for writing and locks it for as long as the
// descriptor stays open, so that remove_dead_temporaries() leaves it alone while its writer
// lives; -1 with errno set when it cannot be created.
int open_temporary(const std::string& path);

// Removes what dead saves left in `folder` for the record name `name`: the temporaries (".part"
// at the end) of the files a save of that name writes, whose names go on from the record name
// with "." or "_". A temporary that a live writer holds (of this program or another) stays, and
// so does anything not a regular file. Returns the count removed; a folder that cannot be read
// has none.
size_t remove_dead_temporaries(const std::string& folder, const std::string& name);

// For tests: a disk that fills up. With a budget, record files may write that many more bytes
// in all; the write that goes past it is cut short and fails with ENOSPC, as on a full disk.
// Nothing (the default) means no limit.
void set_record_write_budget(std::optional<uint64_t> bytes);

// A record file written under a temporary name beside it and renamed into place by commit, so
// that a failed save never leaves half a file, nor a file mixing older bytes with new ones.
// Writes go through a buffer of its own; a file given up (no commit) leaves nothing behind. A
// durable file is also flushed to the disk before it is renamed: the large files of a save (the
// raw data pair, MAT-files), whose loss after a crash would cost the most; the many small files
// of one record each are not, as a flush apiece would slow such saves many times over.
class record_file_t {
  public:
    explicit record_file_t(std::string path, bool durable = false);
    ~record_file_t();
    record_file_t(const record_file_t&) = delete;
    record_file_t& operator=(const record_file_t&) = delete;

    // False (and the failure reported) when the temporary file cannot be created.
    bool open(save_report_t& report);
    void write(const void* data, size_t size);
    void write(const std::string& text) { write(text.data(), text.size()); }
    // Completes the file and renames it into place; false (the failure reported, nothing left
    // behind) when any step failed.
    bool commit(save_report_t& report);
    const std::string& path() const { return m_path; }

  private:
    void flush();
    void write_through(const char* data, size_t size);
    void fail(save_report_t& report, int error);
    void discard();

    std::string m_path;
    std::string m_temporary;
    bool m_durable = false;
    int m_fd = -1;
    int m_error = 0; // errno of the first failed write
    std::string m_pending;
};
