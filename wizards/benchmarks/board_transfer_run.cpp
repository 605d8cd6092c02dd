// The board transfer run of the bus and managed-buffers benchmarks.
#include "wizards/benchmarks/board_transfer_run.h"

#include "board/capabilities.h"
#include "board/typed_calls.h"

#include <QDir>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using transfer_clock = std::chrono::steady_clock;

// Limits the memory held per board: 10 blocks get 10 buffers, 1000 blocks get 32, which are then
// used in turn.
constexpr int32_t max_buffers_per_board = 32;

// What the run holds of one board.
struct transfer_board_t {
    int32_t id = 0;
    qvx::board_handle_t handle = nullptr;
    std::vector<uint8_t*> buffers; // null where no buffer was allocated
    std::string data_file;
    // The registers changed, with the values read before, in the order of the changes.
    std::vector<std::pair<uint32_t, uint32_t>> saved_registers;
    size_t next = 0; // the buffer the board completes next
};

// The run ends as a failure without a text: the conclusion reports a cancel.
struct benchmark_cancelled {};

double microseconds_between(transfer_clock::time_point from, transfer_clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// Bits are only added: a register read as 0x3 and changed by 0x400 is written as 0x403, and 0x3 is
// kept for clean_up to write back.
void change_registers(transfer_board_t& board) {
    const qvx::board_type_t kind = qvx::get_board_kind(board.handle);
    const qvx::version_t fpga = qvx::get_fpga_version(board.handle);
    const register_changes_t changes = benchmark_register_changes(qvu::requires_parallel_dma(kind, fpga));
    for (const register_change_t& change : {changes.first, changes.second}) {
        const uint32_t value = qvx::read_register(board.handle, change.offset);
        qvx::write_register(board.handle, change.offset, value | change.bits);
        board.saved_registers.emplace_back(change.offset, value);
    }
}

std::set<qvx::channel_t> channel_set(const std::set<int32_t>& channels) {
    std::set<qvx::channel_t> set;
    for (const int32_t c : channels)
        set.insert(qvx::channel_t(uint32_t(c)));
    return set;
}

std::set<qvx::adma_flag_t> flag_set(const std::set<int32_t>& flags) {
    std::set<qvx::adma_flag_t> set;
    for (const int32_t f : flags)
        set.insert(qvx::adma_flag_t(uint32_t(f)));
    return set;
}

void set_up_board(transfer_board_t& board, const benchmark_settings_t& s, const std::string& temporary_folder,
                  int32_t buffer_count, bool managed) {
    board.data_file = benchmark_data_file(temporary_folder, board.id);
    // All entries start as null so that clean_up can tell what to free: if the third allocation
    // fails, the first two are freed and the rest skipped.
    board.buffers.assign(size_t(buffer_count), nullptr);
    for (auto& buffer : board.buffers) {
        buffer = qvx::alloc_buffer_u8_ex(board.handle, uint64_t(s.transfer_bytes));
        if (!buffer)
            throw std::runtime_error(
                fmt::format("Failed to allocate a DMA buffer of {} bytes on board {}", s.transfer_bytes, board.id));
    }
    if (s.adma_mode == benchmark_mode::npt)
        qvx::set_record_size(board.handle, 0, uint32_t(s.record_length));
    qvx::before_async_read(board.handle, channel_set(s.channels), 0, uint32_t(s.record_length),
                           uint32_t(s.records_per_buffer), uint32_t(s.records_per_acquisition),
                           qvx::adma_mode_t(uint32_t(s.adma_mode)), flag_set(s.adma_flags));
    if (s.save_data)
        qvx::create_stream_file(board.handle, board.data_file);
    // In managed mode the buffers allocated above only receive copies, so they are not posted.
    // Otherwise they are posted in index order, the order in which transfer_one waits for them.
    if (!managed)
        for (uint8_t* buffer : board.buffers)
            qvx::post_async_buffer(board.handle, buffer, uint32_t(s.transfer_bytes));
    change_registers(board);
}

// One step of one board: the next buffer waited for (and posted again), or the next transfer
// copied.
void transfer_one(transfer_board_t& board, const benchmark_settings_t& s, bool managed) {
    uint8_t* buffer = board.buffers[board.next];
    if (managed) {
        qvx::wait_next_async_buffer_complete(board.handle, buffer, uint32_t(s.transfer_bytes), s.wait_timeout_ms);
        board.next = (board.next + 1) % board.buffers.size();
        return;
    }
    if (qvx::wait_async_buffer_complete(board.handle, buffer, s.wait_timeout_ms))
        return; // timed out: the board still holds the buffer, and completes it first
    // The buffer goes to the end of the queue. With three buffers queued as 0, 1, 2, posting 0
    // again gives 1, 2, 0, and next moves to 1, the oldest one posted.
    qvx::post_async_buffer(board.handle, buffer, uint32_t(s.transfer_bytes));
    board.next = (board.next + 1) % board.buffers.size();
}

void check_abort(const benchmark_state_t& state) {
    if (state.abort)
        throw benchmark_cancelled{};
}

// Runs one clean-up step; its failure is kept as the first one unless one is kept already.
template <class Step> void clean_up_step(std::optional<std::string>& failure, Step step) {
    try {
        step();
    } catch (const std::exception& error) {
        if (!failure)
            failure = error.what();
    } catch (...) {
        if (!failure)
            failure = "unknown error";
    }
}

// Transfers are aborted on all boards before any buffer is freed, since a board could still write
// into its buffers. Each step is caught on its own, so one failure does not keep the later
// buffers, registers and files from their turn.
void clean_up(std::vector<transfer_board_t>& boards, bool save_data, std::optional<std::string>& failure) {
    for (transfer_board_t& board : boards)
        clean_up_step(failure, [&] { qvx::abort_async_read(board.handle); });
    for (transfer_board_t& board : boards) {
        for (uint8_t* buffer : board.buffers)
            if (buffer)
                clean_up_step(failure, [&] { qvx::free_buffer_u8(board.handle, buffer); });
        for (const auto& saved : board.saved_registers)
            clean_up_step(failure, [&] { qvx::write_register(board.handle, saved.first, saved.second); });
        if (save_data && !board.data_file.empty())
            clean_up_step(failure, [&] {
                std::error_code ec;
                std::filesystem::remove(board.data_file, ec);
                // Removing a file that does not exist sets no error, so a set-up that failed
                // before creating the file adds no failure here.
                if (ec)
                    throw std::runtime_error(fmt::format("Could not remove {}: {}", board.data_file, ec.message()));
            });
    }
}

} // namespace

// Both pairs set 0x400 in register 5. The two offsets of a pair differ, so neither saved value
// already contains the other change.
register_changes_t benchmark_register_changes(bool requires_parallel_dma) {
    if (requires_parallel_dma)
        return {{68, 0x2}, {5, 0x400}};
    return {{5, 0x400}, {6, 0xC0000000u}};
}

// The number of passes over all boards between two rate readings, chosen to cover about 100
// transfers: 1 board gives 100, 4 give 25, 3 give 33 (99 transfers). The case of 0 avoids a
// division by zero, and from 100 boards on the result is 1.
int32_t measurement_interval(size_t boards) {
    if (boards == 0)
        return 100;
    return std::max<int32_t>(1, int32_t(100 / std::min<size_t>(boards, 100)));
}

// 1,000,000 bytes in 1000 microseconds give 1e9 bytes per second. A span of zero gives 0 rather
// than an infinite rate.
double transfer_rate(double bytes, double microseconds) {
    return microseconds > 0 ? bytes * 1e6 / microseconds : 0.0;
}

// The id keeps the files of boards in the same run apart: /tmp and board 2 give /tmp/data2.bin.
std::string benchmark_data_file(const std::string& temporary_folder, int32_t board_id) {
    return temporary_folder + fmt::format("/data{}.bin", board_id);
}

// Settings come from s alone; state carries the abort flag in and the progress and rates out.
// Failures and cancels end in finish_run instead of leaving as exceptions.
void run_board_transfers(benchmark_state_t& state, const benchmark_settings_t& s) {
    const bool managed = s.adma_flags.count(benchmark_flag::alloc_buffers) != 0;
    std::vector<transfer_board_t> boards;
    for (const auto& [id, handle] : s.boards)
        boards.push_back({id, handle, {}, {}, {}, 0});
    std::optional<std::string> failure;
    bool cancelled = false;
    try {
        if (s.transfer_count <= 0 || s.transfer_bytes <= 0)
            throw std::runtime_error("Nothing to transfer");
        const int32_t buffer_count = std::min(s.transfer_count, max_buffers_per_board);
        const std::string temporary_folder = QDir::tempPath().toStdString();
        if (temporary_folder.empty())
            throw std::runtime_error("The temporary folder is not known");
        for (transfer_board_t& board : boards)
            set_up_board(board, s, temporary_folder, buffer_count, managed);
        // No board starts before all are set up, so a failed set-up ends the run with no capture
        // started, and the set-up time stays out of the rates.
        for (transfer_board_t& board : boards)
            qvx::start_capture(board.handle);

        const int32_t interval = measurement_interval(boards.size());
        const auto start = transfer_clock::now();
        auto last = start;
        auto now = start;
        for (int32_t i = 0; i < s.transfer_count; ++i) {
            for (transfer_board_t& board : boards) {
                transfer_one(board, s, managed);
                check_abort(state); // a cancel does not wait for the other boards' buffers
            }
            // With 4 boards the interval is 25, so the rate is taken at i = 24, 49, 74 and so on,
            // over 25 * 4 = 100 blocks. A run shorter than one interval leaves current_rate at 0.
            if (i % interval == interval - 1) {
                now = transfer_clock::now();
                state.current_rate = transfer_rate(double(s.transfer_bytes) * 100.0, microseconds_between(last, now));
                last = now;
            }
            // With no boards the inner loop makes no check, and this one alone sees a cancel. A
            // cancelled pass is not counted as done.
            check_abort(state);
            ++state.transfers_done;
        }
        now = transfer_clock::now();
        // transfer_count is per board: 2 boards with 1000 blocks of 1,000,000 bytes in 2 s give
        // 2e9 bytes, so 1e9 bytes per second. A failure or cancel skips this and leaves the
        // average at 0.
        state.average_rate = transfer_rate(double(s.transfer_bytes) * double(s.transfer_count) * double(boards.size()),
                                           microseconds_between(start, now));
    } catch (const benchmark_cancelled&) {
        cancelled = true;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    // Reached after success, failure and cancel alike, and before finish_run, so that a failing
    // clean-up turns even a complete run into a failed one.
    clean_up(boards, s.save_data, failure);
    state.finish_run(failure, cancelled);
}
