#pragma once
// The board transfer run: the worker body of the bus and managed-buffers benchmarks. It sets up
// every board of the run for an AutoDMA acquisition with the run's settings, starts the capture,
// moves `transfer_count` buffers through every board while it measures the rate, and cleans up.
//
// Without AutoDMA flag 0x20 the run posts buffers of its own (at most 32 per board) and posts
// each again after its wait; with it the board manages its buffers and the run only hands it a
// destination for each completed transfer. A wait that times out is no failure; the buffer the
// board still holds is waited for again in the next step, never posted twice.
//
// Progress, rates, abort and error go only through the state; the caller resets them before the
// run (the running page does so on the GUI thread, before the worker starts, so that a Cancel
// pressed before the worker's first step is never undone). The clean-up (abort, frees, register
// restores, data files) runs for every board in every case, each step on its own; the first
// failure of a clean-up step is reported as the run's error unless the run failed already.

#include "wizards/benchmarks/benchmark_state.h"

#include <cstdint>
#include <string>

// The registers a run changes on a board, and the bits it sets in them, in the order of the
// changes: register 68 then 5 on boards that require parallel DMA, else 5 then 6.
struct register_change_t {
    uint32_t offset;
    uint32_t bits;
};
struct register_changes_t {
    register_change_t first, second;
};
register_changes_t benchmark_register_changes(bool requires_parallel_dma);

// Measurements every `measurement_interval(boards)` steps: 100 / boards, at least 1.
int32_t measurement_interval(size_t boards);

// Bytes per second over `microseconds`; 0 when no time has passed.
double transfer_rate(double bytes, double microseconds);

// The data file of a board when the run saves data: the temporary folder and "/data<id>.bin".
std::string benchmark_data_file(const std::string& temporary_folder, int32_t board_id);

void run_board_transfers(benchmark_state_t& state, const benchmark_settings_t& settings);
