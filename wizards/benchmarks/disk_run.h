#pragma once
// The disk benchmark's run: one file of `transfer_count` zero blocks of `transfer_bytes` bytes,
// written into a new folder on the chosen drive, timed, then removed with the folder.
//
// The folder is drive root / `folder_name` (the run's local start time, "yyyy.MM.dd_hh.mm.ss");
// the file in it is "diskBenchmark.bin". The run removes only what it created: the folder (and
// any parents it had to make) when it made them, else the file alone; a removal that fails is
// reported as the run's error unless the run failed already. The current rate is measured every
// four blocks; the average over the whole file, before the file is closed.
//
// As for the board transfer run, the caller resets the progress before the run.

#include "wizards/benchmarks/benchmark_state.h"

#include <filesystem>
#include <functional>
#include <string>

inline constexpr const char* disk_benchmark_file_name = "diskBenchmark.bin";

// The run's folder name for a start time (local time, in the Qt date-time format
// "yyyy.MM.dd_hh.mm.ss").
std::string disk_benchmark_folder_name();

// `written`, when given, is called with the file's path once every block is written and the file
// closed, before it is removed (tests look at the file there).
void run_disk_benchmark(benchmark_state_t& state, const benchmark_settings_t& settings,
                        const std::string& folder_name,
                        const std::function<void(const std::filesystem::path&)>& written = {});
