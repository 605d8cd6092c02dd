// The loop a user runs, against a bare program that shows the same records.
//
// The window side: the program as `main` starts it (the real start-up and main window on the
// default emulated board, the inputs carrying 6 mV of noise as scripts/run sets), under a real X
// server, at its default size and at 1900 x 1040; the loop button is clicked as a user clicks
// it, and once the displays showed their first frames, the bench counts a fixed number of
// frames shown (presents that put a new picture into a display window). The baseline, in the
// same run: bare_loop (bench/bare_loop.cpp), a bare Qt program that gets the same records from
// the same emulated library through its entry points alone and draws them into an image of the
// graph's size at the same 33 ms tick.
//
// Each side runs as a process of its own, so that each counts all of its process's time: every
// thread's, the emulated library's included (the user's machine pays it). Each reports its
// resource usage (getrusage) at the first and the last frame it counts; the parent prints the
// difference per frame shown, the ratio "<ratio>x the bare loop" (goal: at most 3x at both
// sizes), the records acquired per frame shown and the set-ups a second. The parent also reads
// each child's whole usage when it ends (wait4), start-up and tear-down included.
//
// Usage: user_loop_bench [runs] (3 by default; each run measures both sizes). Run from bin/ (the
// emulated board library and bare_loop lie there). Without DISPLAY it starts itself again under
// xvfb-run with a 1920 x 1080 screen. Every child gets a fresh HOME, XDG_CONFIG_HOME and TMPDIR,
// as for a first start. PELORIN_BENCH_FRAMES sets the frames counted (300 by default).
#include "acquisition/acquisition_manager.h"
#include "bench/child_process.h"
#include "bench/display_windows.h"
#include "display/backends/display_engine_cl.h"
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "platform/d3d11/faults.h"
#include "shell/main_menu_widget.h"
#include "shell/main_window.h"
#include "shell/settings_files.h"
#include "shell/startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int loop_bench_default_frames = 300;
constexpr int loop_bench_settle_frames = 30;
constexpr int loop_bench_hang_ms = 600'000;
// How often the counting loop looks at the frames shown: seldom, since every look wakes the
// window's thread (the frames counted are those shown up to the look that ends the count).
constexpr int loop_bench_check_ms = 100;

double loop_bench_self_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return bench::rusage_seconds(usage);
}

int loop_bench_frames() {
    if (const char* text = std::getenv("PELORIN_BENCH_FRAMES"))
        return std::max(10, std::atoi(text));
    return loop_bench_default_frames;
}

// Presents into every display window so far: the frames whose picture reached a window.
uint64_t loop_bench_frames_shown() {
    uint64_t frames = 0;
    for (QWindow* w : QGuiApplication::allWindows())
        frames += d3d11::testing::flushes_of(w).flushes;
    return frames;
}

// With PELORIN_BENCH_PERF_CONTROL naming perf record's control fifo (--control fifo:<path>,
// started with -D -1), the profile covers the frames counted alone.
void loop_bench_perf(const char* command) {
    if (const char* fifo = std::getenv("PELORIN_BENCH_PERF_CONTROL"))
        if (FILE* control = std::fopen(fifo, "w")) {
            std::fputs(command, control);
            std::fclose(control);
        }
}

// Runs the event loop as the program's own does (QTest's waits sleep 10 ms between their rounds
// of events, which would hold every queued hand-over and restart back) until the condition
// holds, looking at it every tenth of a second; false when the hang bound ends the wait first.
template <class Condition> bool loop_bench_run_until(Condition condition, int bound_ms) {
    if (condition())
        return true;
    QEventLoop loop;
    QTimer check;
    bool met = false;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        met = condition();
        if (met)
            loop.quit();
    });
    QTimer::singleShot(bound_ms, &loop, &QEventLoop::quit);
    check.start(loop_bench_check_ms);
    loop.exec();
    return met;
}

// The window's side, in a child process: the loop button clicked, the frames counted.
int loop_bench_window_loop(QMainWindow& main_window, QSize size, int frames) {
    auto* window = qobject_cast<Orvane*>(&main_window);
    if (!window)
        return 2;
    if (size.isValid())
        window->resize(size);
    window->show();
    if (!QTest::qWaitForWindowExposed(window, loop_bench_hang_ms))
        return 3;
    QTest::qWait(1000); // the window settles at rest

    // Counted where they happen, at the cost of an atomic increment.
    std::atomic<uint64_t> steps{0};
    uint64_t starts = 0;
    AcquisitionManager* manager = window->acquisition_manager();
    QObject::connect(
        manager, &AcquisitionManager::bufferReady, manager, [&steps] { ++steps; }, Qt::DirectConnection);
    QObject::connect(
        window, &Orvane::acquisitionStart, window, [&starts] { ++starts; }, Qt::DirectConnection);

    QPushButton* loop = window->main_menu()->loop_button();
    QTest::mouseClick(loop, Qt::LeftButton);
    if (!loop_bench_run_until([] { return loop_bench_frames_shown() >= uint64_t(loop_bench_settle_frames); },
                              loop_bench_hang_ms))
        return 4;

    const uint64_t frames_before = loop_bench_frames_shown();
    const uint64_t steps_before = steps, starts_before = starts;
    loop_bench_perf("enable\n");
    const double cpu_before = loop_bench_self_seconds();
    QElapsedTimer clock;
    clock.start();
    if (!loop_bench_run_until([&] { return loop_bench_frames_shown() >= frames_before + uint64_t(frames); },
                              loop_bench_hang_ms))
        return 5;
    const double cpu = loop_bench_self_seconds() - cpu_before;
    loop_bench_perf("disable\n");
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const uint64_t shown = loop_bench_frames_shown() - frames_before;
    const uint64_t stepped = steps - steps_before;
    const uint64_t started = starts - starts_before;

    QWindow* display = bench::busiest_display_window();
    const QSize graph = display ? display->size() : QSize();
    const QRect area = bench::data_area_of(display);
    const SystemNode& system = window->applied_configuration().systems.at(1);
    const uint32_t mask = bench::enabled_channel_mask(system);
    // A step is one buffer of every board without parallel DMA, as the default set-up is.
    const uint64_t records = stepped * system.acquire.records_per_buffer;
    std::printf("window %d %d graph %d %d frames %llu seconds %.4f cpu %.4f records %llu setups %llu "
                "record_length %u records_per_buffer %u mask %u area_x %d area_y %d area_w %d area_h %d\n",
                window->width(), window->height(), graph.width(), graph.height(), (unsigned long long)shown, seconds,
                cpu, (unsigned long long)records, (unsigned long long)started, system.acquire.record_length,
                system.acquire.records_per_buffer, mask, area.x(), area.y(), area.width(), area.height());
    std::fflush(stdout);
    if (const char* picture = std::getenv("PELORIN_BENCH_PICTURE"))
        window->screen()->grabWindow(0).save(QString(picture).arg("window"));

    QTest::mouseClick(window->main_menu()->stop_button(), Qt::LeftButton);
    if (!QTest::qWaitFor([window] { return !window->acquisition_running(); }, loop_bench_hang_ms))
        return 6;
    return 0;
}

int loop_bench_window_child(int argc, char** argv, QSize size, int frames) {
    catch_end_signals();
    guarded_application app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QCoreApplication::setApplicationName(QString::fromStdString(application_name));
    QCoreApplication::setApplicationVersion("3.1.3");
    QCoreApplication::setOrganizationName("Korvel Technologies Inc.");
    QCoreApplication::setOrganizationDomain("korvel.example");
    app.setStyleSheet("QToolTip { background-color: #F6F6F6; }");
    const auto renderer = [] { return std::make_unique<device_frame_renderer>(); };
    register_cpu_display_backend(renderer);
    register_opencl_display_backend(renderer);
    int result = 1;
    run_startup(
        nullptr, [] { return orvane_startup_window(); },
        [&](QMainWindow& window) {
            result = loop_bench_window_loop(window, size, frames);
            return 0;
        });
    return result;
}

// ---------------------------------------------------------------------------------------------
// The parent
} // namespace

int main(int argc, char** argv) {
    const std::string self = std::filesystem::absolute(argv[0]).string();
    if (argc >= 4 && std::string(argv[1]) == "--window") {
        const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
        int child_argc = 1;
        return loop_bench_window_child(child_argc, argv, width > 0 ? QSize(width, height) : QSize(),
                                       loop_bench_frames());
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("PELORIN_LOOP_BENCH_CHILD")) {
        setenv("PELORIN_LOOP_BENCH_CHILD", "1", 1);
        std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                   const_cast<char*>("-screen 0 1920x1080x24")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::perror("xvfb-run");
        return 1;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string bare = (std::filesystem::path(self).parent_path() / "bare_loop").string();
    const std::string frames = std::to_string(loop_bench_frames());
    // As scripts/run starts the program.
    setenv("QVXAPI_EMULATED_NOISE_MV", "6", 0);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);

    std::printf("the loop button's loop on the default board against a bare loop of the same records, %s frames "
                "shown each; processor time of the whole process per frame shown (goal: at most 3x)\n",
                frames.c_str());
    std::printf("%-4s %-10s %-10s %9s %9s %11s %11s %9s %10s %9s\n", "run", "size", "graph", "frames/s", "window ms",
                "bare frames/s", "bare ms", "ratio", "records/fr", "set-ups/s");
    std::map<std::string, std::vector<double>> ratios, records, setups;
    for (int run = 1; run <= runs; ++run) {
        for (const bool large : {false, true}) {
            const auto window = bench::run_child({self, "--window", large ? "1900" : "0", large ? "1040" : "0"});
            if (!window.ok)
                return 1;
            const auto& w = window.values;
            const int graph_width = int(w.at("graph")), graph_height = int(w.at("graph_2"));
            const auto baseline =
                bench::run_child({bare, std::to_string(graph_width), std::to_string(graph_height), frames,
                                  std::to_string(int(w.at("record_length"))),
                                  std::to_string(int(w.at("records_per_buffer"))), std::to_string(int(w.at("mask"))),
                                  std::to_string(int(w.at("area_x"))), std::to_string(int(w.at("area_y"))),
                                  std::to_string(int(w.at("area_w"))), std::to_string(int(w.at("area_h")))});
            if (!baseline.ok)
                return 1;
            const auto& b = baseline.values;
            const std::string size = std::to_string(int(w.at("window"))) + "x" + std::to_string(int(w.at("window_2")));
            const std::string graph = std::to_string(graph_width) + "x" + std::to_string(graph_height);
            const double ratio = baseline.per_frame() > 0 ? window.per_frame() / baseline.per_frame() : 0;
            const std::string key = large ? "1900x1040" : "default (" + size + ")";
            ratios[key].push_back(ratio);
            records[key].push_back(w.at("records") / w.at("frames"));
            setups[key].push_back(w.at("setups") / w.at("seconds"));
            std::printf("%-4d %-10s %-10s %9.1f %9.2f %11.1f %11.3f %8.2fx %10.2f %9.1f\n", run, size.c_str(),
                        graph.c_str(), w.at("frames") / w.at("seconds"), window.per_frame() * 1e3,
                        b.at("frames") / b.at("seconds"), baseline.per_frame() * 1e3, ratio,
                        w.at("records") / w.at("frames"), w.at("setups") / w.at("seconds"));
            std::printf("     whole processes (start-up and tear-down included): window %.2f s, bare %.2f s\n",
                        window.whole, baseline.whole);
            std::fflush(stdout);
        }
    }
    const auto range = [](const std::vector<double>& values) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return std::pair(*low, *high);
    };
    for (const auto& [size, values] : ratios) {
        const auto [low, high] = range(values);
        const auto [records_low, records_high] = range(records[size]);
        const auto [setups_low, setups_high] = range(setups[size]);
        std::printf("%s: %.2f-%.2fx the bare loop (goal: at most 3x); %.2f-%.2f records acquired per frame shown, "
                    "%.0f-%.0f set-ups a second\n",
                    size.c_str(), low, high, records_low, records_high, setups_low, setups_high);
    }
    return 0;
}
