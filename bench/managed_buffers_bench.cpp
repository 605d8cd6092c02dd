// The managed-buffers benchmark's board transfer run against the acquisition read loop over the
// same geometry, in the same run, printed as a ratio.
//
// One emulated board of kind 56 in free pace, channel A, NPT records of 1 MiB, one record a
// buffer. The ceiling is what the program's own read loop (the acquisition manager on its own
// thread, every frame handed back at once) moves per second; the benchmark's figure is the
// average rate the managed-buffers run reports over 2 000 transfers. The two are measured three
// times in turn, so that a change in the machine's load reaches both alike, and their medians
// compared. Goal: at least 0.8 x the read loop, so that the benchmark never under-reports what
// the board path delivers.
#include "acquisition/acquisition_manager.h"
#include "acquisition/hud_widget.h"
#include "bench/read_loop_config.h"
#include "model/board.h"
#include "wizards/benchmarks/board_transfer_run.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t bench_record_length = 524288; // 1 MiB of 16-bit samples
constexpr int32_t bench_transfers = 2000;
constexpr double bench_loop_seconds = 1.5;
constexpr int bench_rounds = 3;

// Bytes per second the read loop moves, measured after half a second of warm-up.
double read_loop_rate(QApplication& app) {
    const auto hud = std::make_shared<Hud_widget>();
    QThread thread;
    auto* manager = bench::start_manager_thread(thread, hud);
    QObject display;
    QObject::connect(manager, &AcquisitionManager::frameAcquired, &display,
                     [manager](std::vector<std::shared_ptr<Buffer>> frame, bool) {
                         QMetaObject::invokeMethod(
                             manager, [manager, frame] { manager->onDisplayFrameConsumed(frame); },
                             Qt::QueuedConnection);
                     });
    RETURN_CODE stop_code = 0;
    QObject::connect(manager, &AcquisitionManager::acquisitionStopped, &display, [&](QString, RETURN_CODE code) {
        stop_code = code;
        app.quit();
    });
    const auto config = bench::read_loop_config(Acquisition_mode::time_domain, bench_record_length, 1);
    const auto systems = read_board_systems();
    QMetaObject::invokeMethod(manager, [manager, systems, config] { manager->onStart(systems, config); });
    uint64_t first = 0, buffers = 0;
    std::chrono::steady_clock::time_point start;
    double seconds = 0;
    QTimer::singleShot(500, &display, [&] {
        first = manager->buffers_acquired();
        start = std::chrono::steady_clock::now();
        QTimer::singleShot(int(bench_loop_seconds * 1000), &display, [&] {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            buffers = manager->buffers_acquired() - first;
            QMetaObject::invokeMethod(manager, [manager] { manager->onStopRequest(); });
        });
    });
    app.exec();
    bench::end_manager_thread(manager, thread);
    if (stop_code != 512 || buffers == 0 || seconds <= 0)
        return -1;
    return double(buffers) * bench_record_length * 2 / seconds;
}

double managed_run_rate() {
    benchmark_state_t state;
    benchmark_settings_t s;
    s.boards[1] = qvx::get_board_by_system_id(1, 1);
    s.transfer_bytes = int32_t(bench_record_length * 2);
    s.transfer_count = bench_transfers;
    s.adma_mode = benchmark_mode::npt;
    s.adma_flags = {benchmark_flag::always, benchmark_flag::alloc_buffers};
    s.channels = {1};
    s.record_length = int32_t(bench_record_length);
    s.records_per_buffer = 1;
    s.records_per_acquisition = bench_transfers;
    run_board_transfers(state, s);
    if (state.abort) {
        std::fprintf(stderr, "managed_buffers_bench: the run failed: %s\n", state.error().c_str());
        return -1;
    }
    return state.average_rate;
}

} // namespace

int main(int argc, char** argv) {
    bench::use_one_free_paced_board();
    QApplication app(argc, argv);
    std::vector<double> loops, runs;
    for (int i = 0; i < bench_rounds; ++i) {
        loops.push_back(read_loop_rate(app));
        runs.push_back(managed_run_rate());
        if (loops.back() <= 0 || runs.back() <= 0) {
            std::fprintf(stderr, "managed_buffers_bench: the read loop or the run failed\n");
            return 1;
        }
    }
    std::sort(loops.begin(), loops.end());
    std::sort(runs.begin(), runs.end());
    const double loop = loops[loops.size() / 2], managed = runs[runs.size() / 2];
    std::printf("read loop, 1 MiB NPT buffers: %.2f GB/s\n", loop / 1e9);
    std::printf("managed-buffers run, 2000 x 1 MiB: %.2f GB/s\n", managed / 1e9);
    std::printf("managed-buffers run / read loop: %.2fx (goal: at least 0.80x)\n", managed / loop);
    return 0;
}
