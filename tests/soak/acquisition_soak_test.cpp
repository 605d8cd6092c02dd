// The acquisition soak: the acquisition manager on two emulated boards of one system ("56,56",
// free pace) with a display manager consuming the frames, first for a long run of buffers, then
// through many start/stop cycles (stopped at once, after the first buffer or after a random
// while, some with a changed configuration started straight after the stop as the main window
// applies one while acquiring).
//
// Counted from the emulator's call log and the manager, it expects every posted buffer completed
// or aborted (posts = buffers read + buffers aborted, and nothing posted after a stop), every
// frame the display took handed back or released, every buffer of a run freed once its run
// stopped, no frame at the display after a stop, and open file descriptors and resident memory
// flat after the first cycles (printed per cycle with their growth).
//
// Short by default; full size on demand:
//   PELORIN_SOAK=full                 10^5 buffers and 1000 cycles
//   PELORIN_SOAK_BUFFERS, PELORIN_SOAK_CYCLES  either count alone
// It also prints buffers per second and the read loop's rate with the display attached against
// the rate with every frame handed back at once.
#include "acquisition/acquisition_manager.h"
#include "acquisition/hud_widget.h"
#include "bench/read_loop_config.h"
#include "display/backend.h"
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "display_manager/display_manager_widget.h"
#include "model/board.h"
#include "model/channel_configs.h"
#include "platform/qvxapi/dma_test_api.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

constexpr uint32_t soak_boards = 2;

uint64_t soak_setting(const char* name, uint64_t short_value, uint64_t full_value) {
    if (const char* text = std::getenv(name); text && *text)
        return std::strtoull(text, nullptr, 10);
    const char* size = std::getenv("PELORIN_SOAK");
    return size && std::string(size) == "full" ? full_value : short_value;
}

uint64_t soak_resident_kib() {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * uint64_t(::sysconf(_SC_PAGESIZE)) / 1024;
}

int soak_open_fds() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Writes into every buffer posted to the board, as its DMA engine may at any moment: memory
// freed while still posted is then reported by the address sanitizer (or crashes) here.
void soak_touch_posted() {
    const auto touch =
        reinterpret_cast<qvxemu_dma_write_posted_t>(emulated_boards::emulator_export("qvxemu_dma_write_posted"));
    for (uint32_t b = 1; touch && b <= soak_boards; ++b)
        touch(1, b);
}

int32_t soak_posted(uint32_t board_id) {
    const auto posted =
        reinterpret_cast<qvxemu_dma_posted_count_t>(emulated_boards::emulator_export("qvxemu_dma_posted_count"));
    return posted ? posted(1, board_id) : -1;
}

// The benchmarks' acquisition with both boards: channel A of each, records of `record_length`,
// frames of `buffers_per_frame` buffers of each board.
HostNode<Config_types> soak_config(uint32_t record_length, uint32_t records_per_buffer, uint32_t buffers_per_frame) {
    auto tree = bench::read_loop_config(Acquisition_mode::time_domain, record_length, records_per_buffer);
    auto& system = tree.systems[1];
    system.boards[2] = system.boards[1];
    tree.display.data.buffers_per_frame = buffers_per_frame;
    return tree;
}

bool soak_sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// The manager on its thread, the display manager in a window, and the counts of what crossed.
struct soak_rig_t {
    std::shared_ptr<Hud_widget> hud = std::make_shared<Hud_widget>();
    QThread thread;
    AcquisitionManager* manager = nullptr;
    channel_configs_t colours;
    QMainWindow window;
    DisplayManagerWidget* display = nullptr;
    QObject context;

    bool attached = true; // false: every frame is handed straight back
    bool running = false;
    bool stopped = false;
    RETURN_CODE stop_code = 0;
    QString stop_text;
    uint64_t frames_in = 0, frames_back = 0, frames_released = 0, frames_after_stop = 0;
    uint64_t buffers_in = 0, buffers_back = 0;
    // Every buffer of the current run, to see that it is freed once the run stopped.
    std::map<const Buffer*, std::weak_ptr<Buffer>> run_buffers;
    // Started as soon as the running acquisition stops, as the main window applies a changed
    // configuration while acquiring.
    std::optional<HostNode<Config_types>> restart_with;
    uint64_t restarts = 0;
    // The buffers read by every run that stopped (the manager counts each run from its start).
    uint64_t read_total = 0;

    soak_rig_t() {
        manager = bench::start_manager_thread(thread, hud);
        Display_configuration conf;
        conf.data.plot_channels = {{1, true}, {2, true}};
        conf.td.show_output = true;
        conf.td.config_1d.saturation = 1;
        conf.td.config_1d.output_style = plot_style::lines;
        conf.td.config_1d.graph_view.horizontal_scaling = 1e-4;
        display = new DisplayManagerWidget(0, conf, rendererBackend::CPU, 0, hud, colours, &window);
        window.addDockWidget(Qt::BottomDockWidgetArea, display->td_dock);
        window.resize(700, 400);
        window.show();
        QObject::connect(manager, &AcquisitionManager::frameAcquired, &context,
                         [this](std::vector<std::shared_ptr<Buffer>> frame, bool must) {
                             if (!running) {
                                 ++frames_after_stop;
                                 hand_back(std::move(frame));
                                 return;
                             }
                             ++frames_in;
                             buffers_in += frame.size();
                             for (const auto& buffer : frame)
                                 run_buffers.emplace(buffer.get(), buffer);
                             if (attached) {
                                 display->onFrameAcquired(std::move(frame), must);
                                 return;
                             }
                             ++frames_back;
                             buffers_back += frame.size();
                             hand_back(std::move(frame));
                         });
        QObject::connect(display, &DisplayManagerWidget::frameConsumed, &context,
                         [this](std::vector<std::shared_ptr<Buffer>> frame) {
                             ++frames_back;
                             buffers_back += frame.size();
                             hand_back(std::move(frame));
                         });
        QObject::connect(manager, &AcquisitionManager::acquisitionStopped, &context,
                         [this](QString text, RETURN_CODE code) {
                             read_total += manager->buffers_acquired();
                             display->acquisition_running = false;
                             if (restart_with && code == 512) {
                                 ++restarts;
                                 auto config = std::move(*restart_with);
                                 restart_with.reset();
                                 if (display->has_frame()) {
                                     ++frames_released;
                                     display->release_frame();
                                 }
                                 start(config);
                                 return;
                             }
                             stop_text = text;
                             stop_code = code;
                             stopped = true;
                             running = false;
                             display->acquisition_running = false;
                         });
    }
    // The manager back on this thread; the timers Qt restarts after the move are posted here and
    // delivered before the manager goes (else their list is left behind, a leak at exit).
    ~soak_rig_t() {
        QMetaObject::invokeMethod(
            manager, [m = manager, gui = QCoreApplication::instance()->thread()] { m->moveToThread(gui); },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        QCoreApplication::sendPostedEvents();
        delete manager;
    }

    void hand_back(std::vector<std::shared_ptr<Buffer>> frame) {
        QMetaObject::invokeMethod(
            manager, [m = manager, frame = std::move(frame)] { m->onDisplayFrameConsumed(frame); },
            Qt::QueuedConnection);
    }

    void start(const HostNode<Config_types>& config) {
        stopped = false;
        running = true;
        display->acquisition_running = true;
        const auto systems = read_board_systems();
        QMetaObject::invokeMethod(manager, [m = manager, systems, config] { m->onStart(systems, config); });
    }
    void request_stop() {
        QMetaObject::invokeMethod(manager, [m = manager] { m->onStopRequest(); });
    }
    // Waits for the stop; then releases the frame the display holds, as the window does.
    bool wait_stopped(int ms = hang_bound::ms) {
        QElapsedTimer timer;
        timer.start();
        while (!stopped && timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!stopped)
            return false;
        if (display->has_frame()) {
            ++frames_released;
            display->release_frame();
        }
        return true;
    }
    // The buffers of the stopped run that are still alive (a short wait for queued hand-backs).
    size_t live_run_buffers() {
        size_t live = 0;
        for (int i = 0; i < 200; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            live = 0;
            for (const auto& [raw, weak] : run_buffers)
                live += weak.expired() ? 0 : 1;
            if (live == 0)
                break;
            QThread::msleep(2);
        }
        run_buffers.clear();
        return live;
    }
    void run_for(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
};

struct soak_posts_t {
    uint64_t posts = 0, read = 0, aborts = 0;
};

soak_posts_t soak_posts_now(const soak_rig_t& rig) {
    soak_posts_t p;
    for (uint32_t b = 1; b <= soak_boards; ++b) {
        p.posts += emulated_boards::board_call_count("KorvelPostAsyncBuffer", 1, b);
        p.aborts += emulated_boards::board_call_count("KorvelAbortAsyncRead", 1, b);
    }
    p.read = rig.read_total;
    return p;
}

} // namespace

TEST(AcquisitionSoak, BuffersThenStartStopCycles) {
    setenv("QVXAPI_EMULATED_PACE", "free", 1);
    EMULATE_BOARDS("56,56");
    register_cpu_display_backend([] { return std::make_unique<device_frame_renderer>(); });
    set_device_probes({[] { return 0; }, [](uint32_t) { return false; }});
    const uint64_t target_buffers = soak_setting("PELORIN_SOAK_BUFFERS", 4000, 100000);
    const uint64_t cycles = soak_setting("PELORIN_SOAK_CYCLES", 60, 1000);
    const uint64_t warm_cycles = std::min<uint64_t>(100, cycles / 3);
    std::printf("soak: %llu buffers, then %llu start/stop cycles (growth measured after cycle %llu)\n",
                (unsigned long long)target_buffers, (unsigned long long)cycles, (unsigned long long)warm_cycles);

    soak_rig_t rig;
    const auto config_long = soak_config(4096, 8, 1);
    const auto config_a = soak_config(4096, 8, 3);
    const auto config_b = soak_config(2048, 4, 1);

    // The long run, one step per frame, in blocks that alternate the display attached and frames
    // handed back at once.
    {
        const soak_posts_t first = soak_posts_now(rig);
        rig.start(config_long);
        rig.run_for(200);
        double seconds[2] = {0, 0};
        uint64_t buffers[2] = {0, 0};
        while (buffers[0] + buffers[1] < target_buffers && !rig.stopped) {
            for (const bool with_display : {false, true}) {
                rig.attached = with_display;
                rig.run_for(50);
                const uint64_t from = rig.manager->buffers_acquired();
                QElapsedTimer timer;
                timer.start();
                rig.run_for(400);
                buffers[with_display] += rig.manager->buffers_acquired() - from;
                seconds[with_display] += double(timer.nsecsElapsed()) / 1e9;
            }
        }
        rig.attached = true;
        rig.request_stop();
        ASSERT_TRUE(rig.wait_stopped());
        ASSERT_EQ(rig.stop_code, 512u) << rig.stop_text.toStdString();
        const soak_posts_t last = soak_posts_now(rig);
        const uint64_t read = last.read - first.read;
        EXPECT_GE(read, target_buffers);
        EXPECT_GE(last.posts - first.posts, read) << "every buffer read was posted";
        EXPECT_LE(last.posts - first.posts - read, 64u * soak_boards) << "what was not read was aborted";
        EXPECT_EQ(last.aborts - first.aborts, soak_boards);
        for (uint32_t b = 1; b <= soak_boards; ++b)
            EXPECT_EQ(soak_posted(b), 0) << "nothing posted to board " << b << " after the stop";
        EXPECT_EQ(rig.live_run_buffers(), 0u) << "every buffer of the run is freed after its stop";
        EXPECT_EQ(rig.frames_in, rig.frames_back + rig.frames_released) << "every frame came back";
        const double base = buffers[0] / seconds[0], shown = buffers[1] / seconds[1];
        std::printf("long run: %llu buffers read, %.0f buffers/s handed back at once, %.0f buffers/s with the "
                    "display attached: %.2fx (goal: at least 0.90x)\n",
                    (unsigned long long)read, base, shown, shown / base);
    }

    // The cycles.
    std::mt19937 random(54);
    uint64_t mid_frame = 0, changed = 0, rss_warm = 0;
    int fds_warm = 0;
    const uint64_t rss_start = soak_resident_kib();
    const int fds_start = soak_open_fds();
    for (uint64_t cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE(cycle);
        const soak_posts_t first = soak_posts_now(rig);
        const uint64_t frames_before = rig.frames_in, after_stop_before = rig.frames_after_stop;
        // Every fifth cycle changes the configuration while acquiring: once the first frame is
        // read the run stops and the other configuration starts at once.
        const bool change = cycle % 5 == 4;
        const auto& config = changed % 2 == 0 ? config_a : config_b;
        rig.start(config);
        if (change) {
            ++changed;
            for (int i = 0; i < 2000 && rig.frames_in == frames_before && !rig.stopped; ++i)
                rig.run_for(1);
            rig.restart_with = changed % 2 == 0 ? config_a : config_b;
            const uint64_t restarts = rig.restarts;
            rig.request_stop();
            for (int i = 0; i < 5000 && rig.restarts == restarts && !rig.stopped; ++i)
                rig.run_for(1);
            ASSERT_EQ(rig.restarts, restarts + 1) << rig.stop_text.toStdString();
        }
        switch (cycle % 3) {
        case 0: break; // stopped at once, while starting
        case 1:
            for (int i = 0; i < 2000 && rig.frames_in == frames_before && !rig.stopped; ++i)
                rig.run_for(1);
            break;
        default: rig.run_for(int(random() % 20)); break;
        }
        soak_touch_posted();
        rig.request_stop();
        ASSERT_TRUE(rig.wait_stopped()) << "the stop ends";
        ASSERT_EQ(rig.stop_code, 512u) << rig.stop_text.toStdString();
        const soak_posts_t last = soak_posts_now(rig);
        const uint64_t read = last.read - first.read, posts = last.posts - first.posts;
        mid_frame += read % (soak_boards * config.display.data.buffers_per_frame) != 0;
        EXPECT_GE(posts, read);
        EXPECT_LE(posts - read, 64u * soak_boards);
        EXPECT_LE(last.aborts - first.aborts, soak_boards * (change ? 2 : 1));
        for (uint32_t b = 1; b <= soak_boards; ++b)
            EXPECT_EQ(soak_posted(b), 0) << "board " << b;
        EXPECT_EQ(rig.live_run_buffers(), 0u) << "every buffer of the run is freed after its stop";
        // Frames that arrive now would come after the stop.
        rig.run_for(5);
        EXPECT_EQ(rig.frames_after_stop, after_stop_before) << "no frame after a stop";
        EXPECT_EQ(rig.frames_in, rig.frames_back + rig.frames_released);
        const uint64_t rss = soak_resident_kib();
        const int fds = soak_open_fds();
        if (cycle + 1 == warm_cycles) {
            rss_warm = rss;
            fds_warm = fds;
        }
        std::printf("cycle %4llu: %5llu buffers, %3llu frames, RSS %7llu KiB (%+lld since the first), fds %d (%+d)\n",
                    (unsigned long long)cycle, (unsigned long long)read,
                    (unsigned long long)(rig.frames_in - frames_before), (unsigned long long)rss,
                    (long long)rss - (long long)rss_start, fds, fds - fds_start);
        if (testing::Test::HasFailure())
            return;
    }
    const uint64_t measured = cycles - warm_cycles;
    const long long rss_growth = (long long)soak_resident_kib() - (long long)rss_warm;
    const int fds_growth = soak_open_fds() - fds_warm;
    std::printf("after cycle %llu: RSS %+lld KiB (%.1f KiB per cycle), fds %+d over %llu cycles; %llu stopped "
                "mid-frame, %llu with the configuration applied while acquiring\n",
                (unsigned long long)warm_cycles, rss_growth, measured ? double(rss_growth) / double(measured) : 0.0,
                fds_growth, (unsigned long long)measured, (unsigned long long)mid_frame, (unsigned long long)changed);
    EXPECT_EQ(fds_growth, 0) << "open file descriptors stay flat";
    // The address sanitizer's quarantine holds freed memory back: resident memory means nothing
    // there (its leak check at exit does the work instead).
    if (!soak_sanitized()) {
        EXPECT_LT(rss_growth, 4096 + 16 * (long long)measured) << "resident memory stays flat";
    }
}
