#pragma once
// Acquire to file: the writer that streams every buffer of one acquisition to a raw data file
// and, when the acquisition ends, writes the file's description beside it.
//
// The writer is created on the GUI thread, handed to the acquisition manager by a queued signal
// and from then on used by the acquisition thread only. It is always held by std::shared_ptr;
// releasing the last reference completes the files. The pair D/N.bin and D/N.json always agree:
// the description counts exactly the whole buffers the data file holds.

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
    // Creates D/N.bin (emptied when it exists) and an empty D/N.json. When either cannot be
    // created throws std::runtime_error "Invalid file name." (a data file that did open stays,
    // empty).
    acquire_to_file_manager_t(std::string directory, std::string file_name);
    // Completes the files (finish); a failure is logged, never thrown.
    ~acquire_to_file_manager_t();
    acquire_to_file_manager_t(const acquire_to_file_manager_t&) = delete;
    acquire_to_file_manager_t& operator=(const acquire_to_file_manager_t&) = delete;

    // Appends the buffer's bytes to the data file. The first buffer makes the description (its
    // configuration, board kind, FFT datapath and boards in the system, and the data file's
    // name). A buffer whose write fails is not counted, and nothing is written after it, so that
    // the description never counts bytes the file lacks.
    void write_buffer(const std::shared_ptr<Buffer>& buffer);

    // Closes the data file and, when a buffer arrived, writes the description as JSON through a
    // temporary file renamed over D/N.json (with no buffer both files stay empty). Runs once;
    // later calls do nothing. Throws std::runtime_error when the description cannot be written.
    void finish();

    std::filesystem::path data_path() const;
    std::filesystem::path description_path() const;
    // False once a write failed.
    bool writing() const { return !m_write_failed; }

    std::string file_name; // N, without extension
    std::string directory; // D
    std::ofstream data_stream;
    std::optional<frame_config> description;

  private:
    bool m_write_failed = false;
    bool m_finished = false;
};

// The bytes of a buffer the acquisition posts and writes: the memory it was allocated with.
uint64_t buffer_bytes_of(const Buffer& buffer);

Q_DECLARE_METATYPE(std::shared_ptr<acquire_to_file_manager_t>)
