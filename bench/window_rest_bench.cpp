// The main window at rest and while it acquires, under a real X server.
//
// 1. At rest: the assembled main window (the real Orvane on the emulated board, no acquisition)
//    shown at its default size and at 1900 x 1040, and a bare Qt window of the same size shown
//    alone in the same process just before it; for each, the process's processor time (utime +
//    stime of /proc/self/stat) over 10 s after 3 s of settling, as a share of one core (goal for
//    the window: at most 2 %), and the window's figure as a ratio to the bare window's.
// 2. Acquiring: the window at its default size while an endless acquisition of 4 records of
//    16,384 samples loops (the emulated inputs carrying 6 mV of noise): processor time per
//    displayed frame (a present that changed what a display window shows) over 10 s, in ms and as
//    a share of the 33 ms display tick.
//
// Run from bin/ (the emulated board library lies there). Without DISPLAY it starts itself again
// under xvfb-run with a 1920 x 1080 screen. HOME, XDG_CONFIG_HOME and TMPDIR point into a fresh
// folder, as for a first start.
#include "acquisition/acquisition_manager.h"
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "platform/d3d11/faults.h"
#include "shell/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The process's processor time so far, in seconds.
double rest_bench_cpu_seconds() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which ends with the last ')': state is field 3, utime 14.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The share of one core the process took over `seconds`, the event loop running.
double rest_bench_share(int seconds) {
    const double start = rest_bench_cpu_seconds();
    QTest::qWait(seconds * 1000);
    return (rest_bench_cpu_seconds() - start) / seconds;
}

// Flushes into every display window so far: the frames the displays showed.
uint64_t rest_bench_frames_shown() {
    uint64_t frames = 0;
    for (QWindow* w : QGuiApplication::allWindows()) {
        frames += d3d11::testing::flushes_of(w).flushes;
        if (std::getenv("PELORIN_BENCH_VERBOSE"))
            std::printf("  window %s %dx%d: %llu flushes\n", w->metaObject()->className(), w->width(), w->height(),
                        (unsigned long long)d3d11::testing::flushes_of(w).flushes);
    }
    return frames;
}

constexpr int rest_bench_settle_ms = 3000;
constexpr int rest_bench_seconds = 10;

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("PELORIN_REST_BENCH_CHILD")) {
        setenv("PELORIN_REST_BENCH_CHILD", "1", 1);
        execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", argv[0], nullptr);
        std::perror("xvfb-run");
        return 1;
    }
    char scratch[] = "/tmp/pelorin-rest-bench.XXXXXX";
    if (!mkdtemp(scratch))
        return 1;
    const std::string root = scratch;
    for (const char* sub : {"/home", "/config", "/tmp"})
        std::system(("mkdir -p " + root + sub).c_str());
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // As scripts/run starts the program: the inputs carry a little noise, so that every frame of
    // the acquisition differs from the one before (a frame equal to the last reaches no window).
    setenv("QVXAPI_EMULATED_NOISE_MV", "6", 0);

    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    QCoreApplication::setApplicationName("Pelorin");
    QCoreApplication::setApplicationVersion("3.1.3");
    QCoreApplication::setOrganizationName("Korvel Technologies Inc.");
    QCoreApplication::setOrganizationDomain("korvel.example");
    QApplication::setQuitOnLastWindowClosed(false);
    register_cpu_display_backend([] { return std::make_unique<device_frame_renderer>(); });

    std::printf("processor time at rest over %d s, as a share of one core (window goal: at most 2 %%)\n",
                rest_bench_seconds);
    std::printf("%-12s %12s %12s %10s\n", "size", "bare window", "main window", "ratio");
    QSize default_size;
    for (const bool large : {false, true}) {
        QSize size(1900, 1040);
        if (!large) {
            Orvane probe(nullptr);
            default_size = probe.size();
            size = default_size;
        }
        double bare = 0;
        {
            QWidget plain;
            plain.resize(size);
            plain.show();
            QTest::qWaitForWindowExposed(&plain);
            QTest::qWait(rest_bench_settle_ms);
            bare = rest_bench_share(rest_bench_seconds);
        }
        double window_share = 0;
        {
            Orvane window(nullptr);
            window.resize(size);
            window.show();
            QTest::qWaitForWindowExposed(&window);
            QTest::qWait(rest_bench_settle_ms);
            window_share = rest_bench_share(rest_bench_seconds);
        }
        const std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
        std::printf("%-12s %11.2f%% %11.2f%% %9.2fx\n", name.c_str(), bare * 100, window_share * 100,
                    bare > 0 ? window_share / bare : 0.0);
        std::fflush(stdout);
    }

    {
        Orvane window(nullptr);
        window.resize(default_size);
        window.show();
        QTest::qWaitForWindowExposed(&window);
        QTest::qWait(1000);
        HostNode<Config_types> config = window.applied_configuration();
        if (std::getenv("PELORIN_BENCH_VERBOSE"))
            for (auto& [id, system] : config.systems)
                std::printf("  system %u: %u records of %u samples, infinite %d, buffers %u\n", id,
                            system.acquire.records_per_buffer, system.acquire.record_length,
                            int(system.acquire.infinite_acquisition), system.acquire.buffers_per_acquisition);
        for (auto& [id, system] : config.systems) {
            system.acquire.records_per_buffer = 4;
            system.acquire.record_length = 16384;
            system.acquire.infinite_acquisition = true;
        }
        emit window.acquisitionStart(window.board_map(), config);
        QTest::qWait(rest_bench_settle_ms);
        const uint64_t frames = rest_bench_frames_shown();
        QElapsedTimer clock;
        clock.start();
        const double cpu = rest_bench_share(rest_bench_seconds) * rest_bench_seconds;
        const uint64_t shown = rest_bench_frames_shown() - frames;
        const double elapsed = double(clock.elapsed()) / 1e3;
        if (const char* picture = std::getenv("PELORIN_BENCH_PICTURE"))
            QGuiApplication::primaryScreen()->grabWindow(0).save(picture);
        emit window.acquisitionStop();
        QTest::qWait(500);
        const double per_frame = shown ? cpu / double(shown) : 0.0;
        std::printf("acquiring 4 x 16384 at %s: %llu frames shown in %.1f s (%.1f a second), %.2f ms of processor "
                    "time per frame shown = %.3f of the 33 ms display tick; %.1f %% of a core\n",
                    (std::to_string(default_size.width()) + "x" + std::to_string(default_size.height())).c_str(),
                    (unsigned long long)shown, elapsed, double(shown) / elapsed, per_frame * 1e3, per_frame / 0.033,
                    cpu / elapsed * 100);
    }
    std::system(("rm -rf " + root).c_str());
    return 0;
}
