// A synchronous burst acquisition on the calling thread.
#include "model/sync_acquisition.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "board/capabilities.h"
#include "model/output_layouts.h"
#include "model/posted_memory.h"
#include "platform/os/dma_memory.h"

namespace sqvx {
namespace {

// Runs one finite burst from request to filled memory. The object built from a request fixes the
// board system, then programs the boards, posts slices of one host block to them, starts the
// capture and waits for each slice in turn. No configuration is stored: each step derives it again
// from request_ and the board facts, so the steps agree only while both stay the same. The queues
// in to_get_ tie post() to wait_for_buffer(), and state_ admits one start followed by one stop.
constexpr uint64_t buffer_spacing = 4096;
constexpr uint32_t record_header_bytes = 16;

// Aborts every board, whatever each abort answers: on a failure path every board must stop
// writing before the memory posted to it goes. A board whose abort fails keeps the buffer alive.
void abort_every_board(const std::vector<qvx::board_handle_t>& boards, const host_buffer& buffer) noexcept {
    // Each abort has its own try block, so a board that throws does not keep the boards after it
    // from being aborted. Nothing may escape anyway: the function is noexcept and runs inside a
    // catch block, where an escaping exception would end the program.
    for (const qvx::board_handle_t board : boards) {
        try {
            abort_keeping_posted_memory(board, [board] { qvx::abort_async_read(board); }, {buffer.shared()});
        } catch (const std::exception& error) {
            spdlog::warn("Synchronised acquisition: the abort of board {} failed: {}", fmt::ptr(board), error.what());
        } catch (...) {
            spdlog::warn("Synchronised acquisition: the abort of board {} failed", fmt::ptr(board));
        }
    }
}

} // namespace

// Commits the memory first and hands it to memory_ last. The raw pointer in data owns nothing; the
// block lives as long as memory_ or a copy taken through shared().
host_buffer::host_buffer(uint64_t bytes) {
    if (bytes == 0)
        throw sqvx_exception(buffer_failed_code, "Buffer allocation of size 0 failed");
    data = static_cast<uint8_t*>(os::commit_memory(bytes));
    if (!data)
        throw sqvx_exception(buffer_failed_code,
                             fmt::format("Buffer allocation of size {} failed with error {}", bytes, errno));
    size = bytes;
    // The deleter captures the byte count because release_memory needs it and a shared copy may
    // outlive this object. If the shared_ptr cannot allocate its own bookkeeping, it still calls
    // the deleter, so the block does not leak.
    memory_ = std::shared_ptr<uint8_t>(data, [bytes](uint8_t* memory) { os::release_memory(memory, bytes); });
}

// Only ownership moves, not the memory, so addresses already posted to a board stay valid. The
// source is left with a null pointer and size 0, matching its empty memory_.
host_buffer::host_buffer(host_buffer&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)),
      elapsed_seconds(other.elapsed_seconds), memory_(std::move(other.memory_)) {}

host_buffer& host_buffer::operator=(host_buffer&& other) noexcept {
    if (this != &other) {
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        elapsed_seconds = other.elapsed_seconds;
        // Drops this holder's share of its former block, which is released here unless a copy from
        // shared() still holds it.
        memory_ = std::move(other.memory_);
    }
    return *this;
}

// Multiplies the records in a buffer by the bytes of one record. For 2 channels, 100 records per
// buffer and 1001 samples packed to 12 bits with headers, a record takes (1001 x 3 + 1) / 2 = 1502
// bytes plus 16, and the buffer 200 x 1518 = 303600 bytes.
uint64_t bytes_per_buffer(const board_configuration_t& cfg, qvx::board_type_t kind) {
    // A board's buffers hold its own channels only (one with parallel DMA).
    uint64_t channels = 1;
    // The largest channel count of any board is used because every board is given buffers of the
    // same size: boards with 2 channels and 1 channel both get room for 2.
    if (!cfg.adma_flags.count(flag::parallel_dma))
        for (const uint32_t board : cfg.board_ids())
            channels = std::max<uint64_t>(channels, cfg.channels_of(board).size());
    const uint64_t records = channels * cfg.records_per_buffer;
    uint64_t record_bytes = 0;
    switch (cfg.pack_mode) {
    case qvx::pack_mode_t::pack_8_bits: record_bytes = cfg.samples_per_record; break;
    case qvx::pack_mode_t::pack_12_bits: record_bytes = (uint64_t(cfg.samples_per_record) * 3 + 1) / 2; break;
    default: record_bytes = uint64_t(cfg.samples_per_record) * uint32_t(qvu::bytes_per_sample(kind)); break;
    }
    if (cfg.adma_flags.count(flag::record_headers))
        record_bytes += record_header_bytes;
    return records * record_bytes;
}

// Divides rounding up, so a partly filled last buffer is counted: 1000 records at 300 per buffer
// give 1299 / 300 = 4 buffers, the last needing only 100 records. records_per_buffer must not be
// 0.
std::optional<uint64_t> buffers_per_acquisition(const board_configuration_t& cfg) {
    if (cfg.records_per_acquisition == infinite_records || cfg.post_trigger_samples == -1)
        return std::nullopt;
    // Each buffer holds records_per_buffer of the records the board delivers (a requested record
    // longer than a buffer counts as buffers_per_record of them).
    return (cfg.records_per_acquisition + cfg.records_per_buffer - 1) / cfg.records_per_buffer;
}

synchronous_acquisition::synchronous_acquisition(acquisition_request_t request) : request_(std::move(request)) {
    // The candidates are computed in full before assign_channels writes the chosen board ids into
    // request_. Later steps rely on those ids: board_handles() reads them with std::get<uint32_t>,
    // which throws for an entry without one.
    system_id_ = assign_channels(resolve_channels(request_), request_);
    if (system_id_ == 0)
        throw sqvx_exception(failed_code, "Bad channel configuration");
}

board_configuration_t synchronous_acquisition::configuration() const {
    // The facts of board 1 stand for every board of the system.
    return board_configuration(request_, read_board_facts(system_id_));
}

uint64_t synchronous_acquisition::bytes_per_buffer() const {
    return sqvx::bytes_per_buffer(configuration(), read_board_facts(system_id_).kind);
}

std::optional<uint64_t> synchronous_acquisition::buffers_per_acquisition() const {
    return sqvx::buffers_per_acquisition(configuration());
}

void synchronous_acquisition::configure_boards() const {
    sqvx::configure_boards(system_id_, configuration());
}

void synchronous_acquisition::setup_autodma() const {
    setup_autodma_boards(system_id_, configuration());
}

std::vector<qvx::board_handle_t> synchronous_acquisition::board_handles() const {
    std::vector<qvx::board_handle_t> handles;
    for (const acquisition_board_t& entry : request_.boards) {
        const qvx::board_handle_t h = qvx::get_board_by_system_id(system_id_, std::get<uint32_t>(entry.board));
        // A linear search keeps the handles in entry order; a sorted set would order them by
        // handle value. Several entries may name channels of one board, which must be posted to
        // and aborted once.
        if (std::find(handles.begin(), handles.end(), h) == handles.end())
            handles.push_back(h);
    }
    return handles;
}

void synchronous_acquisition::post(qvx::board_handle_t board, uint8_t* data, uint64_t length) {
    // The buffer is queued only after the board call has returned, so a post that throws leaves no
    // entry to wait for.
    qvx::post_async_buffer(board, data, uint32_t(length));
    to_get_[board].emplace_back(data, length);
}

void synchronous_acquisition::start() {
    if (state_ != state_t::ready)
        throw sqvx_exception(wrong_state_code, "Cannot start the acquisition. State is not 'ready'");
    // The state changes after the call, so a capture that fails to start leaves the object ready.
    qvx::start_capture(qvx::get_board_by_system_id(system_id_, 1));
    state_ = state_t::running;
}

void synchronous_acquisition::wait_for_buffer(qvx::board_handle_t board, uint8_t* data, uint64_t length,
                                              int32_t timeout) {
    // A board that was never posted to gets an empty queue here and is refused by the next check.
    auto& list = to_get_[board];
    if (list.empty())
        throw sqvx_exception(buffer_failed_code, "No posted buffer available to get");
    if (list.front() != std::pair{data, length})
        throw sqvx_exception(buffer_failed_code, "Buffer to get is not the first in the buffers to get list");
    // A true result means the buffer did not complete. A negative time-out is held to 0, since the
    // unsigned cast would turn -1 into a very long wait. The entry leaves the queue only after
    // success, so the same buffer can be waited for again.
    if (qvx::wait_async_buffer_complete(board, data, uint32_t(std::max(timeout, 0))))
        throw sqvx_exception(wait_failed_code, "error waiting for buffer");
    list.pop_front();
}

void synchronous_acquisition::stop() {
    if (state_ != state_t::running)
        throw sqvx_exception(wrong_state_code, "Cannot stop the acquisition. State is not 'running'");
    // Collected before any abort: if looking up a handle throws, the state is still running.
    const auto handles = board_handles();
    // Every board is aborted even when one abort fails; the first failure is passed on.
    std::exception_ptr failure;
    for (const qvx::board_handle_t board : handles) {
        try {
            qvx::abort_async_read(board);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    // State and queues are settled before the failure is passed on, so the object counts as
    // stopped even when an abort threw.
    state_ = state_t::stopped;
    to_get_.clear();
    if (failure)
        std::rethrow_exception(failure);
}

host_buffer synchronous_acquisition::run(acquisition_request_t request) {
    synchronous_acquisition acquisition(std::move(request));
    const int32_t timeout = acquisition.request_.wait_timeout.value_or(default_wait_timeout);
    // Refused before any board is programmed: either would otherwise surface as a host buffer of
    // 0 bytes that cannot be had.
    const auto& parameters = acquisition.request_.parameters;
    if (parameters.record_length() == 0u)
        throw sqvx_exception(invalid_data_code, "Cannot run an acquisition of records of 0 samples (record length 0)");
    if (parameters.records_per_acquisition() == 0u)
        throw sqvx_exception(invalid_data_code, "Cannot run an acquisition of 0 records (records per acquisition 0)");
    // Stands outside the try block because no buffer has been posted yet, so a failure here leaves
    // nothing to abort.
    acquisition.configure_boards();
    const auto n = acquisition.buffers_per_acquisition();
    if (!acquisition.request_.parameters.records_per_acquisition() || !n)
        throw sqvx_exception(invalid_data_code, "Cannot run infinite acquisition synchronously");
    const uint64_t b = acquisition.bytes_per_buffer();
    // With several buffers per board each slot is rounded up to a multiple of 4096, so that every
    // buffer starts on a page: b = 5000 gives s = 8192. The boards are still told the length b,
    // and the rest of the slot is padding.
    const uint64_t s = *n > 1 ? (b + buffer_spacing - 1) / buffer_spacing * buffer_spacing : b;
    const std::vector<qvx::board_handle_t> boards = acquisition.board_handles();
    host_buffer buffer(*n * boards.size() * s);
    // Board k owns n consecutive slots. With n = 3, buffer 2 of board 1 is slot 2 + 3 x 1 = 5, at
    // byte 5 x s.
    const auto at = [&](size_t k, uint64_t i) { return buffer.data + s * (i + *n * k); };

    try {
        acquisition.setup_autodma();
        // A board holds at most 16 posted buffers; the rest are posted as buffers complete.
        for (size_t k = 0; k < boards.size(); ++k)
            for (uint64_t i = 0; i < std::min<uint64_t>(*n, max_posted_buffers); ++i)
                acquisition.post(boards[k], at(k, i), b);
        acquisition.start();
        const auto start = std::chrono::steady_clock::now();
        for (size_t k = 0; k < boards.size(); ++k)
            for (uint64_t i = 0; i < *n; ++i) {
                acquisition.wait_for_buffer(boards[k], at(k, i), b, timeout);
                // Each completed buffer frees a place for the one 16 further on. With n = 20,
                // buffers 0 to 15 are posted before the start, waiting for 0 to 3 posts 16 to 19,
                // and later waits post nothing.
                if (i + max_posted_buffers < *n)
                    acquisition.post(boards[k], at(k, i + max_posted_buffers), b);
            }
        acquisition.stop();
        // The time runs from just after the capture started and includes the aborts made by
        // stop().
        buffer.elapsed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } catch (...) {
        // The boards stop before the buffer they were given is released on the way out; one that
        // does not stop keeps it alive.
        abort_every_board(boards, buffer);
        // The state is still running when a wait or a later post failed, but not when stop()
        // itself rethrew an abort's failure.
        if (acquisition.state_ == state_t::running)
            acquisition.state_ = state_t::stopped;
        throw;
    }
    return buffer;
}

data_layout_t synchronous_acquisition::layout(const acquisition_request_t& request, qvx::board_type_t kind,
                                              qvx::version_t fpga_version, qvx::version_t board_revision,
                                              qvx::version_t cpld_version, bool alternate_ranges) {
    // Works on a copy whose entries all get board id 0, which satisfies the need of
    // board_configuration for a board id without looking for boards. The channel map is then keyed
    // by (0, channel), and only the channel part is used below.
    acquisition_request_t unopened = request;
    for (acquisition_board_t& entry : unopened.boards)
        entry.board = uint32_t{0};
    const board_configuration_t cfg =
        board_configuration(unopened, kind, fpga_version, board_revision, cpld_version, alternate_ranges);
    channel_set_t channels;
    for (const auto& [key, channel] : cfg.channels)
        channels.insert(key.second);
    const option_set_t options(cfg.adma_flags.begin(), cfg.adma_flags.end());
    // One buffer holds samples_per_record samples of each record: the whole record, or its share
    // when a record is split over several buffers.
    data_layout_t layout = td_layout(channels, cfg.samples_per_record, cfg.records_per_buffer, cfg.adma_mode, kind,
                                     options, cfg.pack_mode);
    // Where the board kind delivers several records per trigger, each output's record count is
    // scaled: 100 records at 2 per trigger become 200.
    if (const int32_t per_trigger = qvu::records_per_trigger(kind); per_trigger > 1) {
        for (layout_output_t& output : layout.outputs)
            output.records *= per_trigger;
        layout = data_layout_t(layout.outputs, layout.interleave, layout.footer);
    }
    return layout;
}

} // namespace sqvx
