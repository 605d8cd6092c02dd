#pragma once
// Acquire to file: the writer that streams every buffer of one acquisition to a raw data file
// beside its description.
//
// The writer is created on the GUI thread, handed to the acquisition manager by a queued signal
// and from then on used by the acquisition thread only. It is always held by std::shared_ptr;
// releasing the last reference completes the files.
//
// The pair D/N.bin and D/N.json is a recording that loads at every moment, whatever happens to
// the program or the disk: the description is written before the first buffer's bytes, and the
// count it holds is brought up to date in place after each buffer reaches the data file, so it
// never counts bytes the file lacks (a buffer cut short by a full disk or a kill is not counted,
// and the loader ignores bytes past the counted buffers). Until the end the count is written in
// a field of fixed width (the number, then blanks: still JSON for every reader); at the end the
// description is written again in its plain form.
//
// A recording replaces an earlier one of its name by new files, never by shortening the old
// ones: a record viewer that maps the earlier data file keeps its data.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <QMetaType>

#include "model/buffer.h"
#include "model/config_tree.h"
#include "model/frame_description.h"

class acquire_to_file_manager_t {
  public:
    // Puts a new, empty D/N.bin and D/N.json in place of any files of those names (first removing
    // the temporaries that a dead save of the name left). When they cannot be made (no folder, no
    // right to write) throws std::runtime_error "Invalid file name." and leaves the earlier files
    // as they were.
    acquire_to_file_manager_t(std::string directory, std::string file_name);
    // Completes the files (finish); a failure is logged, never thrown.
    ~acquire_to_file_manager_t();
    acquire_to_file_manager_t(const acquire_to_file_manager_t&) = delete;
    acquire_to_file_manager_t& operator=(const acquire_to_file_manager_t&) = delete;

    // Appends the buffer's bytes to the data file. The first buffer makes the description (its
    // configuration, board kind, FFT datapath and boards in the system, and the data file's
    // name), which is written before its bytes. A buffer whose write fails is not counted, and
    // nothing is written after it (writing() turns false and failure() says why).
    void write_buffer(const std::shared_ptr<Buffer>& buffer);

    // Closes the data file and, when a buffer arrived, writes the description in its plain form
    // through a temporary file renamed over D/N.json; when that cannot be written (a full disk)
    // the description written during the acquisition stays, counting the same buffers (with no
    // buffer both files stay empty). Runs once; later calls do nothing.
    void finish();

    std::filesystem::path data_path() const;
    std::filesystem::path description_path() const;
    // False once a write failed.
    bool writing() const { return !m_write_failed; }
    // Why the writing stopped, for the user: the file, the system's reason and the buffers the
    // recording keeps. Empty while writing.
    const std::string& failure() const { return m_failure; }

    std::string file_name; // N, without extension
    std::string directory; // D
    std::ofstream data_stream;
    std::optional<frame_config> description;

  private:
    bool write_first_description();
    bool write_count();
    void fail(const std::filesystem::path& file, int error);

    bool m_write_failed = false;
    bool m_finished = false;
    int m_description_fd = -1;   // the description written at the first buffer, for its count
    uint64_t m_count_offset = 0; // where the count's field lies in it
    std::string m_failure;
};

// The bytes of a buffer the acquisition posts and writes: the memory it was allocated with.
uint64_t buffer_bytes_of(const Buffer& buffer);

// The file of the recording D/N that is there already (its description, else its data file), so
// that the user is asked before it is written over; nothing when neither is there.
std::optional<std::string> acquire_to_file_existing(const std::string& directory, const std::string& file_name);

Q_DECLARE_METATYPE(std::shared_ptr<acquire_to_file_manager_t>)
