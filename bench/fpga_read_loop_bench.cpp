// The acquisition read loop in acquire mode 1 (spectra of the board's FFT module) against the
// time-domain read loop with the same buffer bytes, in the same run, printed as a ratio.
//
// The manager runs on its own thread against one emulated board of kind 56 in free pace, the
// display stand-in hands every frame back at once, and each loop's figure is the bytes of the
// buffers read per second. The spectra are FFTs of the largest length the kind has (16384 points,
// 8192 Float bins: 32 KiB per record), the time-domain records 16384 16-bit samples (32 KiB).
// Goal: mode 1 at 0.7 x the time-domain loop or better, so that the emulated FFT module never
// limits the read loop.
#include "acquisition/acquisition_manager.h"
#include "acquisition/hud_widget.h"
#include "bench/read_loop_config.h"
#include "board/capabilities.h"
#include "board/sample_rates.h"
#include "board/supported_settings.h"
#include "model/board.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr uint32_t record_length = 16384;
constexpr uint32_t records_per_buffer = 8;
constexpr double warm_up_seconds = 0.5;
constexpr double measure_seconds = 3.0;

using clock_type = std::chrono::steady_clock;

HostNode<Config_types> bench_config(Acquisition_mode mode) {
    HostNode<Config_types> tree = bench::read_loop_config(mode, record_length, records_per_buffer);
    SystemNode& system = tree.systems[1];
    auto& fft = system.ffts[0];
    fft.length_samples = record_length;
    fft.window_length_samples = record_length;
    fft.window = 1;
    fft.format = Fft_output_format(9, 1); // Float Real
    return tree;
}

struct result_t {
    double bytes_per_second = 0;
    uint64_t buffer_bytes = 0;
    bool ok = false;
};

result_t run_loop(QApplication& app, AcquisitionManager* manager, const HostNode<Config_types>& config) {
    result_t result;
    QObject display;
    QObject::connect(
        manager, &AcquisitionManager::frameAcquired, &display, [&](std::vector<std::shared_ptr<Buffer>> frame, bool) {
            if (!frame.empty())
                result.buffer_bytes = buffer_bytes_of(*frame.front());
            QMetaObject::invokeMethod(
                manager, [manager, frame] { manager->onDisplayFrameConsumed(frame); }, Qt::QueuedConnection);
        });
    QObject::connect(manager, &AcquisitionManager::acquisitionStopped, &display,
                     [&](QString description, RETURN_CODE code) {
                         result.ok = code == 512;
                         if (!result.ok)
                             std::fprintf(stderr, "fpga_read_loop_bench: %s (%u)\n", qPrintable(description), code);
                         app.quit();
                     });
    const auto systems = read_board_systems();
    QMetaObject::invokeMethod(manager, [manager, systems, config] { manager->onStart(systems, config); });
    uint64_t first_count = 0;
    clock_type::time_point start;
    QTimer::singleShot(int(warm_up_seconds * 1000), &display, [&] {
        first_count = manager->buffers_acquired();
        start = clock_type::now();
        QTimer::singleShot(int(measure_seconds * 1000), &display, [&] {
            const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
            result.bytes_per_second =
                double(manager->buffers_acquired() - first_count) * double(result.buffer_bytes) / seconds;
            QMetaObject::invokeMethod(manager, [manager] { manager->onStopRequest(); });
        });
    });
    app.exec();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    bench::use_one_free_paced_board();
    QApplication app(argc, argv);

    auto hud = std::make_shared<Hud_widget>();
    auto* manager = new AcquisitionManager(hud);
    QThread thread;
    manager->moveToThread(&thread);
    thread.start();

    const result_t td = run_loop(app, manager, bench_config(Acquisition_mode::time_domain));
    const result_t fpga = run_loop(app, manager, bench_config(Acquisition_mode::fpga_fft));

    bench::end_manager_thread(manager, thread);

    if (!td.ok || !fpga.ok || td.bytes_per_second <= 0 || td.buffer_bytes != fpga.buffer_bytes) {
        std::fprintf(stderr, "fpga_read_loop_bench: a loop failed or the buffers differ (%llu, %llu bytes)\n",
                     (unsigned long long)td.buffer_bytes, (unsigned long long)fpga.buffer_bytes);
        return 1;
    }
    std::printf("read loop, mode 1 (on-board FFT, %u-point spectra) / time domain, %llu-byte buffers: %.2f x "
                "(%.0f MB/s / %.0f MB/s; goal 0.70 x)\n",
                record_length, (unsigned long long)td.buffer_bytes, fpga.bytes_per_second / td.bytes_per_second,
                fpga.bytes_per_second / 1e6, td.bytes_per_second / 1e6);
    return 0;
}
