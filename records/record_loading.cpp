// Loading raw record data and QVF files into Buffers.
#include "model/json_archive.h"

#include "records/record_loading.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <QObject>
#include <QString>

#include "model/checked_map.h"
#include "model/number_format.h"
#include "model/output_layouts.h"
#include "platform/api/board_parameters.h"
#include "platform/os/mapped_file_guard.h"
#include "platform/os/physical_memory.h"
#include "platform/os/regular_file_stream.h"

namespace {

namespace fs = std::filesystem;

// Turns a JSON description of raw records, or an already parsed QVF request, into a list of
// Buffers. raw_load_request opens the description, reads it into a request and then derives the
// transfer flags from it. load_records measures the data file, fixes the layout and offset of each
// buffer, and only then copies or maps the data. record_load_job_t runs load_records on a detached
// thread; job and thread share two atomic flags, and the result travels through a promise.
std::string loading_tr(const char* text) { return QObject::tr(text).toStdString(); }

// Marked noreturn because callers such as the default branch of raw_buffer_layout end here without
// a return value.
[[noreturn]] void loading_refuse(const std::string& text) { throw std::runtime_error(text); }

// The raw data file's name must stay in the description's folder: a plain name, no separator,
// not "." or "..".
void check_data_file_name(const std::string& name) {
    // An empty name would make the joined path the folder itself.
    if (name.empty())
        loading_refuse(loading_tr("The description names an empty raw data file (\"binary_data_file\")."));
    // Both separators are refused on every platform. An embedded NUL is refused because a system
    // call would end the path there: the name checked and the file opened would differ.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." ||
        name == ".." || name.find('\0') != std::string::npos)
        loading_refuse(loading_tr("The raw data file must lie in the description's folder; the description names:\n") +
                       name);
}

// An absent datapath stays nullopt rather than becoming version 0.0, so Board::simulated can tell
// the two apart.
std::optional<qvx::version_t> loading_datapath(const frame_config& frame) {
    if (!frame.dsp_fft_datapath)
        return std::nullopt;
    return qvx::version_t{uint32_t(frame.dsp_fft_datapath->major), uint32_t(frame.dsp_fft_datapath->minor)};
}

sqvx::option_set_t loading_options(const std::set<int>& flags) { return {flags.begin(), flags.end()}; }

} // namespace

// Only the last extension counts: "run.old.json" is a description, while "run.JSON" is unknown. A
// file called just ".json" is unknown too, as std::filesystem takes a leading dot as part of the
// stem.
record_file_kind_t record_file_kind(const std::string& file_name) {
    const std::string extension = fs::path(file_name).extension().string();
    if (extension == ".json")
        return record_file_kind_t::raw_description;
    if (extension == ".qvf")
        return record_file_kind_t::qvf;
    return record_file_kind_t::unknown;
}

// The flags stay separate members of the set instead of being or-ed into one mask, because
// raw_buffer_layout looks for a single flag with count(). The base flag is present whatever the
// configuration says.
std::set<int> record_adma_flags(const frame_config& frame) {
    std::set<int> flags{int(qvxapi::transfer_flag::base)};
    if (frame.config.acquire.npt_footers)
        flags.insert(int(qvxapi::transfer_flag::record_footers));
    if (frame.config.acquire.parallel_dma)
        flags.insert(int(qvxapi::transfer_flag::parallel_dma));
    return flags;
}

void read_raw_description(std::istream& in, record_load_request_t& request) {
    const std::string text = json_archive::stream_text(in);
    const std::string description = request.description_path.string();
    // Filled locally and moved into the request only after the last check, so a refused
    // description leaves the request as it was.
    frame_config frame;
    json_archive::read_fault_t fault;
    try {
        std::istringstream checked(json_archive::checked_text(text));
        cereal::JSONInputArchive archive(checked);
        json_archive::set_fault_list_key({});
        try {
            archive(cereal::make_nvp("frame_config", frame));
        } catch (const std::exception& e) {
            fault = json_archive::read_fault(archive, e); // while the archive stands where it failed
            // Goes on to the outer handler, which words the refusal; this inner one exists only to
            // question the archive while it is still alive.
            throw;
        }
    } catch (const std::exception& e) { // cereal's faults, and the records' own (an unknown FFT format)
        // Still empty when the failure came before the inner try, for example from checked_text or
        // the archive's constructor. Then the exception alone has to describe the fault.
        if (fault.problem.empty())
            fault = json_archive::read_fault(e);
        loading_refuse(loading_tr("The description cannot be read:\n") +
                       json_archive::read_fault_text(description, fault, e));
    }
    // The description's own faults name it: the user sees which file to mend.
    const auto refuse_description = [&](const char* text) { loading_refuse(loading_tr(text) + "\n" + description); };
    // Must come before the name check below, which dereferences the optional.
    if (!frame.binary_data_file)
        refuse_description(
            QT_TRANSLATE_NOOP("QObject", "The description names no raw data file (\"binary_data_file\" is missing):"));
    try {
        check_data_file_name(*frame.binary_data_file);
    } catch (const std::runtime_error& e) {
        // check_data_file_name knows only the data file's name, so the description's path is added
        // to its text here.
        loading_refuse(e.what() + ("\n" + loading_tr("in the description:\n") + description));
    }
    // The board count is the divisor that assigns buffers to boards, both in raw_buffer_layout and
    // in load_records.
    if (frame.boards_in_system == 0)
        refuse_description(QT_TRANSLATE_NOOP(
            "QObject", "The description counts no boards in the system (\"boards_in_system\" is 0):"));
    if (frame.buffer_count == 0)
        refuse_description(QT_TRANSLATE_NOOP("QObject", "The description holds no records (\"buffer_count\" is 0):"));

    const std::string data_path = request.description_path.parent_path().string() + "/" + *frame.binary_data_file;
    std::error_code error;
    // The error_code overload does not throw for a path it cannot examine, so the user gets the
    // text below instead of a filesystem_error. Symbolic links are followed: a link to a regular
    // file passes.
    const auto status = fs::status(data_path, error);
    if (error || !fs::exists(status))
        loading_refuse(loading_tr("Invalid binary data file:\n") + data_path);
    if (!fs::is_regular_file(status))
        loading_refuse(loading_tr("The raw data file is not a regular file:\n") + data_path);
    request.frame = std::move(frame);
    request.data_path = data_path;
}

// Only a raw description takes the first branch; any other kind, unknown included, is opened as a
// stream on the file itself. The caller owns the returned stream.
std::unique_ptr<std::istream> open_record_file(const std::filesystem::path& path, record_file_kind_t kind) {
    if (kind == record_file_kind_t::raw_description) {
        os::small_file_t file = os::read_small_file(path, os::file_kind_t::record_description);
        if (!file.read())
            throw record_file_unopened(loading_tr("The description cannot be opened:\n") + path.string() + ": " +
                                           file.why,
                                       file.status == os::small_file_t::status_t::absent);
        // The text is already in memory, so later changes to the file on disk do not affect the
        // parsing.
        return std::make_unique<std::istringstream>(std::move(file.text));
    }
    auto stream = std::make_unique<os::regular_file_stream_t>(path);
    if (!stream->is_open())
        throw record_file_unopened(loading_tr("The file cannot be opened:\n") + path.string() + ": " + stream->why(),
                                   !stream->refused());
    return stream;
}

// Leaves `map` at false, so the load copies the data; a caller who wants a mapping sets it
// afterwards.
record_load_request_t raw_load_request(const std::filesystem::path& description) {
    record_load_request_t request;
    request.description_path = description;
    request.file_name = description.string();
    const auto in = open_record_file(description, record_file_kind_t::raw_description);
    read_raw_description(*in, request);
    // Has to follow read_raw_description, since the flags are derived from the frame it fills.
    request.adma_flags = record_adma_flags(request.frame);
    return request;
}

data_layout_t raw_buffer_layout(const record_load_request_t& request, uint64_t buffer_index) {
    const frame_config& frame = request.frame;
    // Checked here as well because a request need not have come through read_raw_description, and
    // the modulo below must not divide by zero.
    if (frame.boards_in_system == 0)
        loading_refuse(loading_tr("The description counts no boards in the system (\"boards_in_system\" is 0)."));
    // Buffers go round the boards in turn and board ids start at 1: with 2 boards, buffers 0, 1,
    // 2, 3 belong to boards 1, 2, 1, 2.
    const auto board_id = uint32_t(buffer_index % frame.boards_in_system) + 1;
    const SystemNode& node = frame.config;
    const Acquisition_configuration& acquire = node.acquire;
    const auto kind = qvx::board_type_t(frame.board_type);
    // Switches on the plain integer, so a mode outside the three handled values reaches the
    // default branch and is refused.
    switch (static_cast<int32_t>(acquire.mode)) {
    case 0: {
        // With parallel DMA the layout is built for one channel, always A, whichever channels the
        // board has enabled. The request's flags decide this, not the configuration, so they must
        // be set before the layout is asked for.
        const sqvx::channel_set_t channels = request.adma_flags.count(int(qvxapi::transfer_flag::parallel_dma))
                                                 ? sqvx::channel_set_t{qvx::channel_t::A}
                                                 : enabled_channels(node, board_id);
        return sqvx::td_layout(channels, acquire.record_length, acquire.records_per_buffer, acquire.adma_mode, kind,
                               loading_options(request.adma_flags), acquire.pack_mode);
    }
    case 1: {
        // Only the first FFT entry shapes the layout. With none, the length and the format code
        // are passed as 0.
        const Fft_configuration* fft = node.ffts.empty() ? nullptr : &node.ffts.begin()->second;
        sqvx::option_set_t options;
        if (fft && fft->raw_plus_fft)
            options.insert(int32_t(qvxapi::transfer_flag::raw_plus_fft));
        // The layout takes half the transform length: 2048 samples give 1024. The options hold at
        // most raw_plus_fft; the request's flags are not used in this mode, and footers are passed
        // as an argument of their own.
        return sqvx::fpga_fft_layout(enabled_channels(node, board_id), fft ? fft->length_samples / 2 : 0,
                                     acquire.records_per_buffer, fft ? uint32_t(fft->format.code) : 0, kind, options,
                                     acquire.record_length, acquire.npt_footers);
    }
    case 2:
        // Half the transform length again, but unlike the FPGA branch this one passes on the
        // request's flags.
        return sqvx::gpu_layout(enabled_channels(node, board_id), node.gpu.length_samples / 2,
                                acquire.records_per_buffer, kind, node.gpu.oct_outputs, node.gpu.psoct_outputs,
                                acquire.pack_mode, loading_options(request.adma_flags), acquire.record_length);
    default: loading_refuse(loading_tr("invalid acquisition mode"));
    }
}

std::string record_map_question(uint64_t bytes) {
    // The unit is the mapping threshold, 2^30 bytes, and the result is rounded to hundredths:
    // 3000000000 bytes give 2.79. The 'g' format then drops trailing zeros, so exactly twice the
    // threshold reads "2".
    const double gigabytes = std::round(double(bytes) / double(record_map_threshold_bytes) * 100.0) / 100.0;
    return QObject::tr("File size is ").toStdString() + QString::number(gigabytes, 'g', 6).toStdString() +
           " GB\n\nDo you want to load as memory mapped file?";
}

namespace {

// Where one buffer lies in the data and how it is read.
struct loading_piece_t {
    // Shared because all buffers of one board, or all of a QVF file, use the same layout.
    std::shared_ptr<data_layout_t> layout;
    // A QVF header is not included; the reader adds its length separately.
    uint64_t offset = 0; // from the start of the data
    uint64_t bytes = 0;
};

// Reads the pieces into buffers of their own on a few threads, each with its own stream, so that
// the pages of the buffers are taken and filled in parallel.
std::vector<std::shared_ptr<Buffer>> loading_read_copies(const record_load_request_t& request,
                                                         const std::string& path, uint64_t start,
                                                         const std::vector<loading_piece_t>& pieces,
                                                         const Board& board, const std::atomic<bool>* abandoned) {
    // Sized in advance so that each worker writes only its own slots and needs no lock. A slot
    // stays null until its buffer is complete.
    std::vector<std::shared_ptr<Buffer>> buffers(pieces.size());
    // Each next++ gives an index to exactly one worker, so faster threads simply take more pieces.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex error_mutex;
    const auto worker = [&] {
        try {
            // Seeking and reading move a stream's position, so a stream shared between workers
            // would mix up their places.
            os::regular_file_stream_t in(path);
            if (!in.is_open())
                loading_refuse(loading_tr(request.data_path.empty() ? "Invalid QVF data file:\n"
                                                                     : "Invalid binary data file:\n") +
                               path);
            // After a failure the other workers finish the piece they are on and take no more.
            for (size_t i = next++; i < pieces.size() && !failed; i = next++) {
                if (abandoned && abandoned->load())
                    return;
                const loading_piece_t& piece = pieces[i];
                buffers[i] = Buffer::from_filler(
                    piece.bytes, request.frame.config, *piece.layout, board, int32_t(request.frame.boards_in_system),
                    [&](uint8_t* memory, uint64_t size) {
                        // Offsets count from the first sample byte: with a start of 1000, a piece
                        // at 4096 is read from byte 5096.
                        in.seekg(std::streamoff(start + piece.offset));
                        // The sizes were checked earlier, but the file can have been cut short
                        // since; a partial read is refused.
                        if (!in.read(reinterpret_cast<char*>(memory), std::streamsize(size)))
                            loading_refuse(loading_tr("Invalid size for binary data file:\n") + path);
                    });
            }
        } catch (...) {
            // An exception leaving a thread function would end the program, so it is stored for
            // the calling thread. The first one wins; later ones are dropped.
            const std::lock_guard lock(error_mutex);
            if (!error)
                error = std::current_exception();
            failed = true;
        }
    };
    // At most four threads and no more than there are pieces: 3 pieces on 16 cores use 3.
    // hardware_concurrency may return 0 for unknown, which is raised to 1.
    const size_t threads = std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), pieces.size()});
    std::vector<std::thread> helpers;
    // Starts at 1 because the calling thread does a share of the work itself.
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(worker);
    worker();
    // Every helper must be joined before `error` and `buffers` are read below, which happens
    // without the lock.
    for (auto& helper : helpers)
        helper.join();
    if (error)
        std::rethrow_exception(error);
    // Workers finish out of order, so an abandoned load can have gaps. Everything from the first
    // empty slot is dropped: with slots 0, 1 and 3 filled, 0 and 1 are returned. If all were
    // filled, nothing is erased.
    if (abandoned && abandoned->load())
        buffers.erase(std::find(buffers.begin(), buffers.end(), nullptr), buffers.end());
    return buffers;
}

// The layout of buffer i of raw data; a configuration that cannot be laid out is refused with
// the description, the member at fault and the layout's own text.
data_layout_t loading_layout_of(const record_load_request_t& request, uint64_t buffer_index) {
    const frame_config& frame = request.frame;
    try {
        return raw_buffer_layout(request, buffer_index);
    } catch (const std::exception& e) {
        std::string why;
        // The error being handled may be the refusal of zero boards, so the divisor is raised to
        // at least 1 here.
        const auto board_id = uint32_t(buffer_index % std::max<uint32_t>(frame.boards_in_system, 1)) + 1;
        const std::string_view what = e.what();
        // Tested first, as a missing board explains the failure better than the text of whatever
        // it led to.
        if (!frame.config.boards.count(board_id))
            why =
                QObject::tr("the configuration (\"config\") has no board %1 of the %2 that \"boards_in_system\" counts")
                    .arg(board_id)
                    .arg(frame.boards_in_system)
                    .toStdString();
        else if (what.substr(0, 26) == "Invalid board type in qvu:")
            why = QObject::tr("\"board_type\" %1 is no board kind this program knows")
                      .arg(frame.board_type)
                      .toStdString();
        else
            why = loading_tr("its configuration (\"config\") describes no records this program can read");
        loading_refuse(request.file_name + ": " + why + (what.empty() ? std::string() : ": " + std::string(what)));
    }
}

// The mapping of a data file and its watch, which goes first: no page of the range is replaced
// once the mapping is gone. The buffers hold the mapping through an aliasing pointer.
struct loading_mapped_file_t {
    boost::iostreams::mapped_file mapping;
    // Members are destroyed in reverse order of declaration, so this one has to stay below
    // `mapping`.
    std::optional<os::watched_mapping_t> watch;
};

// Maps the first `bytes` bytes of the data file read-only, watched: a file cut short later costs
// the records it lost (refused in words where they are shown), never the program.
std::shared_ptr<boost::iostreams::mapped_file> loading_map_watched(const std::string& path, uint64_t bytes) {
    auto held = std::make_shared<loading_mapped_file_t>();
    held->watch.emplace(path); // opened before the mapping: watch() checks that both are one file
    boost::iostreams::mapped_file_params params(path);
    params.flags = boost::iostreams::mapped_file::readonly;
    params.offset = 0;
    params.length = size_t(bytes);
    held->mapping.open(params);
    held->watch->watch(held->mapping.const_data(), bytes);
    // The pointer addresses the mapping but owns the whole struct, so the watch lives as long as
    // the last buffer that uses the mapping.
    return {held, &held->mapping};
}

// A load whose buffers the memory cannot hold: said with what it needs and what is free, as the
// allocation's own error has no text.
[[noreturn]] void loading_out_of_memory(const record_load_request_t& request, uint64_t needed) {
    // Measured in the caller's catch handler, after unwinding has dropped the buffers already
    // read, so the figure is not the amount that was free when the allocation failed.
    const uint64_t free = os::available_physical_memory();
    loading_refuse(QObject::tr("The records of %1 do not fit in memory: they need %2 bytes (%3), and %4 bytes (%5) of "
                               "physical memory are free.")
                       .arg(QString::fromStdString(request.file_name))
                       .arg(qulonglong(needed))
                       .arg(QString::fromStdString(byte_size_text(needed)))
                       .arg(qulonglong(free))
                       .arg(QString::fromStdString(byte_size_text(free)))
                       .toStdString());
}

} // namespace

std::vector<std::shared_ptr<Buffer>> load_records(const record_load_request_t& request,
                                                  std::shared_ptr<data_layout_t> layout,
                                                  const std::atomic<bool>* abandoned) {
    // An empty data path is what marks a QVF request; its samples lie in the chosen file itself.
    const bool qvf = request.data_path.empty();
    const std::string& path = qvf ? request.file_name : request.data_path;
    // Stays negative if the position cannot be told, which is refused below before the conversion
    // to unsigned.
    std::streamoff length = -1;
    {
        os::regular_file_stream_t data(path);
        if (!data.is_open())
            loading_refuse(loading_tr(qvf ? "Invalid QVF data file:\n" : "Invalid binary data file:\n") + path + ": " +
                           data.why());
        data.seekg(0, std::ios::end);
        length = data.tellg();
    }
    if (length < 0)
        loading_refuse(loading_tr(qvf ? "Invalid QVF data file:\n" : "Invalid binary data file:\n") + path);
    uint64_t data_size = uint64_t(length);
    const uint64_t start = qvf ? uint64_t(std::max<int32_t>(request.data_offset, 0)) : 0;
    // Without the second test the subtraction below would wrap to a huge size and defeat the
    // bounds check on each buffer.
    if (qvf && (!layout || start > data_size))
        loading_refuse(loading_tr("Invalid QVF data file:\n") + path);
    data_size -= start;
    if (request.frame.buffer_count == 0)
        loading_refuse(loading_tr("The file holds no records (its buffer count is 0)."));

    // Every buffer's layout and place first, summed in 64 bits: nothing is allocated for data
    // that the file does not hold.
    std::vector<loading_piece_t> pieces;
    // One layout per board, built at its first buffer: 1000 buffers on 2 boards need two layouts.
    // This relies on a layout depending on the index only through the board.
    std::map<uint32_t, std::shared_ptr<data_layout_t>> board_layouts;
    uint64_t consumed = 0;
    for (uint64_t i = 0; i < request.frame.buffer_count; ++i) {
        if (abandoned && abandoned->load())
            return {};
        std::shared_ptr<data_layout_t> piece_layout = layout;
        if (!qvf) {
            const auto board_index = uint32_t(i % request.frame.boards_in_system);
            auto& cached = board_layouts[board_index];
            if (!cached)
                cached = std::make_shared<data_layout_t>(loading_layout_of(request, i));
            piece_layout = cached;
        }
        const uint64_t n = piece_layout->buffer_bytes();
        // A buffer of no bytes would be made as often as the count says, without bound.
        if (n == 0)
            loading_refuse(loading_tr("The records hold no data (no channel enabled or no records per buffer):\n") +
                           path);
        // Written as a subtraction because consumed + n could overflow, while consumed never
        // exceeds data_size. With 10000 bytes and buffers of 4096, the third finds 1808 left and
        // is refused. Bytes after the last buffer are accepted and ignored.
        if (n > data_size - consumed)
            loading_refuse(loading_tr("Invalid size for binary data file:\n") + path);
        pieces.push_back({piece_layout, consumed, n});
        consumed += n;
    }

    const Board board = Board::simulated(qvx::board_type_t(request.frame.board_type), loading_datapath(request.frame));
    // Only raw data can be mapped; for a QVF file the flag has no effect.
    if (!request.map || qvf) {
        try {
            return loading_read_copies(request, path, start, pieces, board, abandoned);
        } catch (const AllocationError&) {
            loading_out_of_memory(request, consumed);
        } catch (const std::bad_alloc&) {
            loading_out_of_memory(request, consumed);
        }
    }

    const auto boards = int32_t(request.frame.boards_in_system);
    // Covers the whole file, not just the bytes consumed. Raw data starts at 0, so piece offsets
    // are also offsets into the mapping.
    const auto mapping = loading_map_watched(request.data_path, data_size);
    std::vector<std::shared_ptr<Buffer>> buffers;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (abandoned && abandoned->load())
            return buffers;
        buffers.push_back(Buffer::from_mapped_file(mapping, pieces[i].offset, request.frame.config,
                                                   *pieces[i].layout, board, boards));
    }
    return buffers;
}

// The job.

struct record_load_job_t::state_t {
    // Set by the job and polled by the loading threads between buffers.
    std::atomic<bool> abandoned{false};
    std::atomic<bool> done{false};
};

record_load_job_t::record_load_job_t(std::shared_ptr<state_t> state) : m_state(std::move(state)) {}

record_load_job_t::~record_load_job_t() { abandon(); }

std::shared_ptr<record_load_job_t> record_load_job_t::start(record_load_request_t request,
                                                            std::shared_ptr<data_layout_t> layout) {
    // Owned jointly, since the detached thread can outlive the job object and still reads and
    // writes these flags.
    auto state = std::make_shared<state_t>();
    std::promise<std::vector<std::shared_ptr<Buffer>>> promise;
    // make_shared cannot reach the private constructor, hence the plain new.
    std::shared_ptr<record_load_job_t> job(new record_load_job_t(state));
    // The future must be fetched before the promise is moved into the thread.
    job->m_result = promise.get_future();
    // Detached: the caller never waits for the thread. It holds only the shared state and its
    // own request; what it read is handed over through the promise or dropped with it.
    std::thread([state, promise = std::move(promise), request = std::move(request),
                 layout = std::move(layout)]() mutable {
        try {
            promise.set_value(load_records(request, std::move(layout), &state->abandoned));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
        // The promise (and with it any buffers nobody will take) goes before `done` is told.
        { auto gone = std::move(promise); }
        state->done = true;
    }).detach();
    return job;
}

bool record_load_job_t::wait_for(std::chrono::milliseconds timeout) const {
    // After take() the future is no longer valid and waiting on it would be undefined, so the
    // answer is then false at once.
    return m_result.valid() && m_result.wait_for(timeout) == std::future_status::ready;
}

// Blocks if the load is still running, so callers poll wait_for first. get() moves the list out
// and leaves the future invalid.
std::vector<std::shared_ptr<Buffer>> record_load_job_t::take() { return m_result.get(); }

void record_load_job_t::abandon() { m_state->abandoned = true; }

bool record_load_job_t::thread_done() const { return m_state->done; }
