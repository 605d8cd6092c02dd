#pragma once
// What a benchmark wizard's pages and its worker share: the options page writes the settings,
// the worker the progress, the rates and the error, the running and conclusion pages read them.
//
// The progress fields cross threads as atomics. The settings are written on the GUI thread by
// the options page only; each run works from its own copy of them (benchmark_settings_t), taken
// on the GUI thread when the run starts, so that a cancelled worker still ending never reads
// settings written for the next run. The error text is written by the worker and read by the
// conclusion page, possibly while a cancelled worker still runs: it sits behind a mutex.

#include "board/enums.h"
#include "board/typed_calls.h"
#include "platform/api/board_parameters.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

// The settings of one run.
struct benchmark_settings_t {
    std::map<int32_t, qvx::board_handle_t> boards; // board id (from 1) to handle
    bool save_data = false;
    int32_t transfer_bytes = 0; // disk: bytes per block
    int32_t transfer_count = 0; // disk: blocks per file
    int32_t adma_mode = 0;
    std::set<int32_t> adma_flags;
    std::set<int32_t> channels;
    int32_t record_length = 0;
    int32_t records_per_buffer = 0;
    int32_t records_per_acquisition = 0;
    std::string drive_root;
    int64_t drive_total_bytes = 0;
    int64_t drive_available_bytes = 0;
    std::string drive_file_system;
    // How long a board transfer waits for one buffer; the benchmarks use 5 s.
    uint32_t wait_timeout_ms = 5000;
};

// The AutoDMA flags the benchmarks name, as the signed words the benchmarks keep.
namespace benchmark_flag {
inline constexpr int32_t always = int32_t(qvxapi::transfer_flag::base);
inline constexpr int32_t record_headers = int32_t(qvxapi::transfer_flag::record_headers);
inline constexpr int32_t alloc_buffers = int32_t(qvxapi::transfer_flag::allocate_buffers);
inline constexpr int32_t fifo_only_streaming = int32_t(qvxapi::transfer_flag::fifo_only_streaming);
inline constexpr int32_t interleave_samples = int32_t(qvxapi::transfer_flag::sample_interleave);
inline constexpr int32_t get_processed_data = int32_t(qvxapi::transfer_flag::get_processed_data);
inline constexpr int32_t record_footers = int32_t(qvxapi::transfer_flag::record_footers);
inline constexpr int32_t parallel_dma = int32_t(qvxapi::transfer_flag::parallel_dma);
} // namespace benchmark_flag

namespace benchmark_mode {
inline constexpr int32_t traditional = int32_t(qvx::adma_mode_t::traditional);
inline constexpr int32_t continuous = int32_t(qvx::adma_mode_t::continuous);
inline constexpr int32_t npt = int32_t(qvx::adma_mode_t::npt);
inline constexpr int32_t triggered_streaming = int32_t(qvx::adma_mode_t::triggered_streaming);
} // namespace benchmark_mode

inline constexpr int32_t endless_records = 0x7fffffff;

struct benchmark_state_t {
    std::map<int32_t, qvx::board_handle_t> boards;
    std::atomic<bool> save_data{false};
    std::atomic<int32_t> transfer_bytes{0};
    std::atomic<int32_t> transfer_count{0};
    std::atomic<int32_t> transfers_done{0};
    std::atomic<bool> abort{false};
    std::atomic<double> current_rate{0.0};
    std::atomic<double> average_rate{0.0};
    std::atomic<int32_t> adma_mode{0};
    std::set<int32_t> adma_flags;
    std::set<int32_t> channels;
    std::atomic<int32_t> record_length{0};
    std::atomic<int32_t> records_per_buffer{0};
    std::atomic<int32_t> records_per_acquisition{0};
    std::string drive_root;
    int64_t drive_total_bytes = 0;
    int64_t drive_available_bytes = 0;
    std::string drive_file_system;

    // The failure that ended the last run; empty after a success or a cancel.
    std::string error() const {
        std::lock_guard lock(error_mutex_);
        return error_;
    }
    void set_error(std::string text) {
        std::lock_guard lock(error_mutex_);
        error_ = std::move(text);
    }

    // The settings as they stand now (GUI thread).
    benchmark_settings_t settings() const {
        benchmark_settings_t s;
        s.boards = boards;
        s.save_data = save_data;
        s.transfer_bytes = transfer_bytes;
        s.transfer_count = transfer_count;
        s.adma_mode = adma_mode;
        s.adma_flags = adma_flags;
        s.channels = channels;
        s.record_length = record_length;
        s.records_per_buffer = records_per_buffer;
        s.records_per_acquisition = records_per_acquisition;
        s.drive_root = drive_root;
        s.drive_total_bytes = drive_total_bytes;
        s.drive_available_bytes = drive_available_bytes;
        s.drive_file_system = drive_file_system;
        return s;
    }

    // The end of a run: a failure sets the error and the abort flag, a cancel the flag alone.
    void finish_run(const std::optional<std::string>& failure, bool cancelled) {
        if (failure)
            set_error(*failure);
        if (failure || cancelled)
            abort = true;
    }

    // The start of every run: no progress, no rates, no error.
    void reset_progress() {
        abort = false;
        transfers_done = 0;
        current_rate = 0.0;
        average_rate = 0.0;
        set_error({});
    }

  private:
    mutable std::mutex error_mutex_;
    std::string error_;
};
