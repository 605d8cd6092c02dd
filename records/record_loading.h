#pragma once
// Loading records back: the description of raw record data (its JSON document and the raw data
// file it names) or the header of a QVF file is read first, on the caller's thread; then a load
// job cuts the sample data into Buffers on a thread of its own while the caller polls it.
//
// Every refusal is a std::runtime_error whose text is meant for the user. Nothing a file says is
// trusted: the raw data file must lie in the description's own folder, sizes are summed in 64
// bits and checked against the data before any memory is taken, and a layout of no bytes is
// refused rather than repeated without bound.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <istream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/buffer.h"
#include "model/config_tree.h"
#include "model/data_layout.h"

// Data files of this size or more may be mapped instead of copied (the user is asked).
inline constexpr uint64_t record_map_threshold_bytes = uint64_t(1) << 30;

// What a load reads and how.
struct record_load_request_t {
    std::filesystem::path description_path; // the chosen file
    std::string data_path;                  // the raw data file of a description; empty for QVF
    std::string file_name;                  // the chosen file as UTF-8, the viewer's name for it
    int32_t data_offset = 0;                // first sample byte of a QVF file
    frame_config frame;
    std::set<int> adma_flags;
    bool map = false; // map the raw data file (read-only) instead of copying it
};

enum class record_file_kind_t { raw_description, qvf, unknown };
// By the file name's extension, compared case-sensitively: ".json" or ".qvf".
record_file_kind_t record_file_kind(const std::string& file_name);

// The chosen file opened for reading: a description (".json") read whole, no larger than a
// description can be; a QVF file (its header, then its records) as a stream of the file itself.
// Either must be a regular file: a FIFO, a device or a folder is refused (record_file_unopened)
// with the file's name and why, before anything is read, and so is a description too large.
class record_file_unopened : public std::runtime_error {
  public:
    record_file_unopened(const std::string& what, bool absent) : std::runtime_error(what), m_absent(absent) {}
    // There is no such file, or the system would not open it; otherwise it was refused.
    bool absent() const { return m_absent; }

  private:
    bool m_absent;
};
std::unique_ptr<std::istream> open_record_file(const std::filesystem::path& path, record_file_kind_t kind);

// The AutoDMA flags the buffers were acquired with: 1, 65536 with NPT footers, 131072 with
// parallel DMA.
std::set<int> record_adma_flags(const frame_config& frame);

// Reads the description document from the stream into `request.frame` and finds its raw data
// file beside the description at `request.description_path`: fills `data_path`. Refuses text
// that is not JSON, a document without "frame_config", a description without
// "binary_data_file", a name that is not a plain file name in the description's folder, a data
// file that does not exist or is not a regular file, no boards in the system and a count of no
// buffers.
void read_raw_description(std::istream& in, record_load_request_t& request);

// The request of a copied load of the description at `description`: opened, read as above, with
// its AutoDMA flags. std::runtime_error when the file cannot be opened.
record_load_request_t raw_load_request(const std::filesystem::path& description);

// Reads the header and channel records of a QVF file into a description and the one layout all
// its buffers share; returns the data offset. The stream is positioned at the file's start; its
// end bounds every read and the data offset.
int32_t read_qvf_header(std::istream& file, frame_config& frame, std::shared_ptr<data_layout_t>& layout);

// The layout of buffer i of raw data: built for board (i mod boards_in_system) + 1 by the
// acquisition mode of the description's configuration.
data_layout_t raw_buffer_layout(const record_load_request_t& request, uint64_t buffer_index);

// The text of the memory-map question for a data file of `bytes` bytes.
std::string record_map_question(uint64_t bytes);

// Reads every buffer the request describes; the body of a load job, callable on its own. Stops
// early (returning what it has) when `abandoned` turns true. `layout` is the QVF layout, or null
// for raw data.
std::vector<std::shared_ptr<Buffer>> load_records(const record_load_request_t& request,
                                                  std::shared_ptr<data_layout_t> layout,
                                                  const std::atomic<bool>* abandoned = nullptr);

// One load running on a thread of its own. The buffers it reads belong to the job until they are
// taken: the caller never shares a list with the running thread. Dropping or abandoning a job
// never waits for its thread; an abandoned job stops at its next buffer and its buffers go with
// it.
class record_load_job_t {
  public:
    static std::shared_ptr<record_load_job_t> start(record_load_request_t request,
                                                    std::shared_ptr<data_layout_t> layout);
    ~record_load_job_t();

    // Waits at most `timeout` for the end of the load; true when it has ended.
    bool wait_for(std::chrono::milliseconds timeout) const;
    // The buffers of an ended load, or the load's error rethrown. Once only.
    std::vector<std::shared_ptr<Buffer>> take();
    void abandon();
    // True once the thread has let go of everything it read (for tests and clean exits).
    bool thread_done() const;

  private:
    struct state_t;
    explicit record_load_job_t(std::shared_ptr<state_t> state);
    std::shared_ptr<state_t> m_state;
    std::future<std::vector<std::shared_ptr<Buffer>>> m_result;
};
