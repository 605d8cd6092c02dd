// The disk benchmark's run against dd writing the same bytes in the same blocks into the same
// folder on the build disk, in the same run, printed as a ratio.
//
// Both write 256 blocks of 4 MiB of zeros (1 GiB) without flushing to the disk, as the benchmark
// measures what the program can hand the drive: the benchmark's own average rate against
// `dd if=/dev/zero of=<folder>/dd.bin bs=4M count=256` timed here around the command. Each is run
// three times in turn and the medians compared. Goal: at least 0.7 x dd.
#include "wizards/benchmarks/disk_run.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int32_t disk_bench_block = 4 * 1048576;
constexpr int32_t disk_bench_blocks = 256;
constexpr int disk_bench_runs = 3;

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The build disk: a folder beside the benchmark's executable.
    const std::filesystem::path folder = std::filesystem::canonical("/proc/self/exe").parent_path() / "disk-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string dd = "dd if=/dev/zero of=" + (folder / "dd.bin").string() +
                           " bs=4M count=" + std::to_string(disk_bench_blocks) + " status=none";
    const double bytes = double(disk_bench_block) * disk_bench_blocks;
    std::vector<double> dd_rates, run_rates;
    for (int i = 0; i < disk_bench_runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(dd.c_str()) != 0) {
            std::fprintf(stderr, "disk_benchmark_bench: dd failed\n");
            return 1;
        }
        dd_rates.push_back(bytes / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::filesystem::remove(folder / "dd.bin");

        benchmark_state_t state;
        benchmark_settings_t s;
        s.transfer_bytes = disk_bench_block;
        s.transfer_count = disk_bench_blocks;
        s.drive_root = folder.string();
        s.drive_available_bytes = int64_t(1) << 50;
        run_disk_benchmark(state, s, "run");
        if (state.abort) {
            std::fprintf(stderr, "disk_benchmark_bench: the run failed: %s\n", state.error().c_str());
            return 1;
        }
        run_rates.push_back(state.average_rate);
    }
    std::filesystem::remove_all(folder);
    const double dd_rate = median_of(dd_rates), run_rate = median_of(run_rates);
    std::printf("dd bs=4M count=256: %.0f MB/s\n", dd_rate / 1e6);
    std::printf("disk benchmark run, 256 x 4 MiB: %.0f MB/s\n", run_rate / 1e6);
    std::printf("disk benchmark run / dd: %.2fx (goal: at least 0.70x)\n", run_rate / dd_rate);
    return 0;
}
