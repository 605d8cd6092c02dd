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
constexpr double warm_up_seconds = 0.5;
constexpr double measure_seconds = 3.0;

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// One system with one board of kind 56, channel A enabled, internal clock at the kind's
// highest rate, NPT records, an infinite acquisition of one buffer per frame.
HostNode<Config_types> bench_config() {
    const qvx::board_type_t kind{56};
    HostNode<Config_types> tree;
    tree.system_config.system_id = 1;
    SystemNode& system = tree.systems[1];
    system.clock.clock_type = qvx::clock_source_t::internal;
    system.clock.internal_clock_freq_hz =
        uint64_t(*qvx::sample_rate_hz(qvu::max_internal_sample_rate(kind, std::nullopt)));
    system.acquire.mode = Acquisition_mode::time_domain;
    system.acquire.adma_mode = qvx::adma_mode_t::npt;
    system.acquire.record_length = record_length;
    system.acquire.records_per_buffer = records_per_buffer;
    system.acquire.infinite_acquisition = true;
    system.trigger.operation = qvx::trigger_operation_t::j;
    system.trigger.engines[0] = {qvx::trigger_source_t::chan_a, qvx::trigger_slope_t::positive, 128};
    system.trigger.engines[1] = {qvx::trigger_source_t::disable, qvx::trigger_slope_t::positive, 128};
    system.trigger.external_configuration = {qvx::coupling_t::dc, qvx::ext_trigger_range_t::ttl};
    bool first = true;
    for (const auto channel : qvu::supported_channels(kind)) {
        Channel_configuration& c = system.boards[1].channels[int32_t(channel)];
        c.enable = first;
        c.coupling = qvx::coupling_t::dc;
        c.impedance = qvu::supported_impedances(kind).front();
        c.range = qvu::supported_input_ranges(kind, c.impedance, false, {}).front();
        first = false;
    }
    tree.display.data.buffers_per_frame = 1;
    return tree;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    setenv("QVXAPI_EMULATED_SYSTEMS", "56", 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    auto hud = std::make_shared<Hud_widget>();
    auto* manager = new AcquisitionManager(hud);
    QThread thread;
    manager->moveToThread(&thread);
    thread.start();
    thread.setPriority(QThread::HighestPriority);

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

    const auto config = bench_config();
    const auto systems = read_board_systems();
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

    QMetaObject::invokeMethod(
        manager, [manager, gui = app.thread()] { manager->moveToThread(gui); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    delete manager;

    if (!stopped || stop_code != 512 || seen.empty() || loop_buffers == 0) {
        std::fprintf(stderr, "read_loop_bench: the acquisition failed: %s (%u)\n", qPrintable(stop_text), stop_code);
        return 1;
    }

    const uint64_t buffer_bytes = buffer_bytes_of(*seen.front());
    const double loop_rate = double(loop_buffers * buffer_bytes) / loop_seconds;

    // The baseline: the emulator's fill alone, the same buffers in the same layout (channel A,
    // NPT records, one flag always set), on this thread.
    const bench::emulator_setup layout{1, 0x1, 0x200 | 0x1, 0, record_length, records_per_buffer};
    std::vector<uint8_t*> buffers;
    for (const auto& b : seen)
        buffers.push_back(b->data());
    constexpr int per_round = 64;
    const double fill = bench::emulator_fill_seconds(layout, buffers, uint32_t(buffer_bytes), per_round, 15);
    if (fill < 0) {
        std::fprintf(stderr, "read_loop_bench: the emulator's fill alone failed\n");
        return 1;
    }
    const double fill_rate = double(per_round) * double(buffer_bytes) / fill;

    std::printf("read loop: %.2f GB/s over %llu buffers of %llu bytes (%zu distinct)\n", loop_rate / 1e9,
                static_cast<unsigned long long>(loop_buffers), static_cast<unsigned long long>(buffer_bytes),
                seen.size());
    std::printf("the emulator's fill alone, same buffers and layout: %.2f GB/s\n", fill_rate / 1e9);
    std::printf("read loop / fill alone: %.2fx (goal: at least 0.90x)\n", loop_rate / fill_rate);
    return 0;
}
