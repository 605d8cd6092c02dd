// The acquisition read loop with the display manager attached against the same loop with every
// frame handed back at once, in the same run, printed as a ratio of buffers per second.
//
// The acquisition manager runs on its own thread against one emulated board in free pace. In the
// baseline a stand-in on the GUI thread hands each frame straight back; with the display attached
// the frames go to a DisplayManagerWidget whose graphs paint on the CPU display back end (display
// all records off, so one step per frame), and a busy display hands frames back at once instead
// of holding the acquisition up. The two set-ups run in turn in short blocks, so that the load of
// a shared machine weighs on both alike. Goal: the loop with the display at 0.9 x the baseline
// or better. BENCH_HIDDEN=1 leaves the window unshown: the graphs then draw no picture.
#include "acquisition/acquisition_manager.h"
#include "acquisition/hud_widget.h"
#include "bench/read_loop_config.h"
#include "display/backend.h"
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "display_manager/display_manager_widget.h"
#include "model/board.h"
#include "model/channel_configs.h"

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t bench_record_length = 262144; // 512 KiB of 16-bit samples
constexpr uint32_t bench_records_per_buffer = 8;
constexpr int block_ms = 1500;
constexpr int rounds = 3;

// Runs the event loop for the time, sleeping while there is nothing to do.
void run_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    bench::use_one_free_paced_board();
    QApplication app(argc, argv);
    set_device_probes({[] { return 0; }, [](uint32_t) { return false; }});
    register_cpu_display_backend([] { return std::make_unique<device_frame_renderer>(); });

    auto hud = std::make_shared<Hud_widget>();
    auto* manager = new AcquisitionManager(hud);
    QThread thread;
    manager->moveToThread(&thread);
    thread.start();
    thread.setPriority(QThread::HighestPriority);

    // The window with the display manager's docks, shown so that the graphs paint.
    channel_configs_t colours;
    QMainWindow window;
    Display_configuration conf;
    conf.data.plot_channels = {{1, true}};
    conf.td.show_output = true;
    conf.td.config_1d.saturation = 1;
    conf.td.config_1d.output_style = plot_style::lines; // the start-up style
    conf.td.config_1d.graph_view.horizontal_scaling = 1e-4;
    auto* display = new DisplayManagerWidget(0, conf, rendererBackend::CPU, 0, hud, colours, &window);
    window.addDockWidget(Qt::BottomDockWidgetArea, display->td_dock);
    window.resize(900, 500);
    if (!qEnvironmentVariableIsSet("BENCH_HIDDEN"))
        window.show();

    // Which set-up takes the frames: the stand-in hands them back at once.
    bool attached = false;
    QObject stand_in;
    QObject::connect(manager, &AcquisitionManager::frameAcquired, &stand_in,
                     [&](std::vector<std::shared_ptr<Buffer>> frame, bool must) {
                         if (attached) {
                             display->onFrameAcquired(std::move(frame), must);
                             return;
                         }
                         QMetaObject::invokeMethod(
                             manager, [manager, frame] { manager->onDisplayFrameConsumed(frame); },
                             Qt::QueuedConnection);
                     });
    QObject::connect(display, &DisplayManagerWidget::frameConsumed, manager,
                     &AcquisitionManager::onDisplayFrameConsumed, Qt::QueuedConnection);
    RETURN_CODE stop_code = 0;
    bool stopped = false;
    QObject::connect(manager, &AcquisitionManager::acquisitionStopped, &stand_in, [&](QString, RETURN_CODE code) {
        stop_code = code;
        stopped = true;
    });
    uint64_t drawn_steps = 0;
    QObject::connect(display, &DisplayManagerWidget::setRecordMaxIdx, &stand_in, [&](uint32_t) { ++drawn_steps; });

    const auto tree =
        bench::read_loop_config(Acquisition_mode::time_domain, bench_record_length, bench_records_per_buffer);
    const auto systems = read_board_systems();
    QMetaObject::invokeMethod(manager, [manager, systems, tree] { manager->onStart(systems, tree); });
    run_for(500); // warm-up, handed back at once

    double seconds[2] = {0, 0};
    uint64_t buffers[2] = {0, 0};
    for (int round = 0; round < rounds; ++round)
        for (const bool with_display : {false, true}) {
            attached = with_display;
            run_for(100); // the frames of the other set-up settle
            const uint64_t first = manager->buffers_acquired();
            QElapsedTimer timer;
            timer.start();
            run_for(block_ms);
            buffers[with_display] += manager->buffers_acquired() - first;
            seconds[with_display] += double(timer.nsecsElapsed()) / 1e9;
        }
    attached = false;
    QMetaObject::invokeMethod(manager, [manager] { manager->onStopRequest(); });
    QElapsedTimer timer;
    timer.start();
    while (!stopped && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    bench::end_manager_thread(manager, thread);

    if (!stopped || stop_code != 512 || buffers[0] == 0 || buffers[1] == 0) {
        std::fprintf(stderr, "display_read_loop_bench: the acquisition failed (%u)\n", stop_code);
        return 1;
    }
    const double base_rate = double(buffers[0]) / seconds[0];
    const double display_rate = double(buffers[1]) / seconds[1];
    std::printf("frames handed back at once: %.0f buffers/s over %llu buffers\n", base_rate,
                static_cast<unsigned long long>(buffers[0]));
    std::printf("display manager attached (CPU back end): %.0f buffers/s over %llu buffers, %llu frames drawn\n",
                display_rate, static_cast<unsigned long long>(buffers[1]),
                static_cast<unsigned long long>(drawn_steps));
    std::printf("with display / handed back at once: %.2fx (goal: at least 0.90x)\n", display_rate / base_rate);
    return 0;
}
