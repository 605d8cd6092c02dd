// The whole acquisition read loop against the emulator's fill alone in the same layout, in
// the same run, printed as a ratio.
//
// The acquisition manager runs on its own thread against one emulated board in free pace (each
// buffer is filled as fast as the host can), the display stand-in hands every frame back at
// once, and the loop's figure is the bytes of the buffers read per second. The loop's thread
// does the emulator's fill itself (the wait for a buffer fills it), so the ceiling is not
// memcpy but that fill: the baseline posts and waits for the same buffers in the same layout
// on one thread through the board API, with nothing else. Goal: the loop at 0.9 x the fill
// alone or better.
#include "acquisition/acquisition_manager.h"
#include "acquisition/hud_widget.h"
#include "bench/emulator_api.h"
#include "bench/read_loop_config.h"
#include "board/capabilities.h"
#include "board/sample_rates.h"
#include "board/supported_settings.h"
#include "model/board.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t record_length = 262144; // 512 KiB of 16-bit samples
constexpr uint32_t records_per_buffer = 8; // 4 MiB buffers
constexpr double warm_up_seconds = 0.3;
constexpr double measure_seconds = 0.6;
constexpr int rounds = 5;

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    bench::use_one_free_paced_board();
    QApplication app(argc, argv);

    const auto hud = std::make_shared<Hud_widget>();
    QThread thread;
    auto* manager = bench::start_manager_thread(thread, hud);

    // The display stand-in: every frame goes straight back. It keeps the distinct buffers it
    // saw, for the baseline.
    std::vector<std::shared_ptr<Buffer>> seen;
    QObject display;
    QObject::connect(
        manager, &AcquisitionManager::frameAcquired, &display, [&](std::vector<std::shared_ptr<Buffer>> frame, bool) {
            for (const auto& buffer : frame)
                if (std::find(seen.begin(), seen.end(), buffer) == seen.end())
                    seen.push_back(buffer);
            QMetaObject::invokeMethod(
                manager, [manager, frame] { manager->onDisplayFrameConsumed(frame); }, Qt::QueuedConnection);
        });
    QString stop_text;
    RETURN_CODE stop_code = 0;
    bool stopped = false;
    QObject::connect(manager, &AcquisitionManager::acquisitionStopped, &display,
                     [&](QString description, RETURN_CODE code) {
                         stop_text = description;
                         stop_code = code;
                         stopped = true;
                         app.quit();
                     });

    const auto config = bench::read_loop_config(Acquisition_mode::time_domain, record_length, records_per_buffer);
    const auto systems = read_board_systems();

    // Rounds of the loop and of the baseline in turn, so that a change in the machine's load
    // reaches both alike; the figure is the median of the rounds' ratios.
    std::vector<double> ratios, loop_rates, fill_rates;
    uint64_t buffer_bytes = 0;
    size_t distinct = 0;
    for (int round = 0; round < rounds; ++round) {
        seen.clear();
        stopped = false;
        QMetaObject::invokeMethod(manager, [manager, systems, config] { manager->onStart(systems, config); });

        // Warm up, then count the buffers read over the measured time.
        uint64_t first_count = 0;
        clock_type::time_point measure_start;
        double loop_seconds = 0;
        uint64_t loop_buffers = 0;
        QTimer::singleShot(int(warm_up_seconds * 1000), &display, [&] {
            first_count = manager->buffers_acquired();
            measure_start = clock_type::now();
            QTimer::singleShot(int(measure_seconds * 1000), &display, [&] {
                loop_seconds = seconds_since(measure_start);
                loop_buffers = manager->buffers_acquired() - first_count;
                QMetaObject::invokeMethod(manager, [manager] { manager->onStopRequest(); });
            });
        });
        app.exec();

        if (!stopped || stop_code != 512 || seen.empty() || loop_buffers == 0) {
            bench::end_manager_thread(manager, thread);
            std::fprintf(stderr, "read_loop_bench: the acquisition failed: %s (%u)\n", qPrintable(stop_text),
                         stop_code);
            return 1;
        }
        buffer_bytes = buffer_bytes_of(*seen.front());
        distinct = seen.size();
        const double loop_rate = double(loop_buffers * buffer_bytes) / loop_seconds;

        // The baseline: the emulator's fill alone, the same buffers in the same layout (channel
        // A, NPT records, one flag always set), on this thread.
        const bench::emulator_setup layout{1, 0x1, 0x200 | 0x1, 0, record_length, records_per_buffer};
        std::vector<uint8_t*> buffers;
        for (const auto& b : seen)
            buffers.push_back(b->data());
        constexpr int per_round = 64;
        const double fill = bench::emulator_fill_seconds(layout, buffers, uint32_t(buffer_bytes), per_round, 15);
        if (fill < 0) {
            bench::end_manager_thread(manager, thread);
            std::fprintf(stderr, "read_loop_bench: the emulator's fill alone failed\n");
            return 1;
        }
        const double fill_rate = double(per_round) * double(buffer_bytes) / fill;
        std::printf("round %d: read loop %.2f GB/s over %llu buffers, fill alone %.2f GB/s: %.2fx\n", round + 1,
                    loop_rate / 1e9, static_cast<unsigned long long>(loop_buffers), fill_rate / 1e9,
                    loop_rate / fill_rate);
        ratios.push_back(loop_rate / fill_rate);
        loop_rates.push_back(loop_rate);
        fill_rates.push_back(fill_rate);
    }
    bench::end_manager_thread(manager, thread);

    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("read loop: %.2f GB/s (median of %d rounds), buffers of %llu bytes (%zu distinct)\n",
                median(loop_rates) / 1e9, rounds, static_cast<unsigned long long>(buffer_bytes), distinct);
    std::printf("the emulator's fill alone, same buffers and layout: %.2f GB/s\n", median(fill_rates) / 1e9);
    std::printf("read loop / fill alone: %.2fx, the median of the rounds' ratios (goal: at least 0.90x)\n",
                median(ratios));
    return 0;
}
