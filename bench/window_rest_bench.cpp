// The main window at rest and while it acquires, under a real X server.
//
// 1. At rest: the assembled main window (the real Orvane on the emulated board, no acquisition)
//    shown at its default size and at 1900 x 1040, and a bare Qt window of the same size shown
//    alone in the same process just before it; for each, the process's processor time (utime +
//    stime of /proc/self/stat) over 10 s after 3 s of settling, as a share of one core (goal for
//    the window: at most 2 %), and the window's figure as a ratio to the bare window's.
// 2. Acquiring: the window at its default size and at 1900 x 1040 while an endless acquisition
//    of 4 records of 16,384 samples loops (the emulated inputs carrying 6 mV of noise), over 10 s
//    after 3 s of settling: frames shown (presents that changed what a display window shows) and,
//    per frame shown, the process's processor time, the emulated board's buffer fills within it
//    (the hardware's work, counted by the emulated library), the program's own time (the rest)
//    and the GUI thread's share of that. The same with the software Direct3D 11 device's
//    texel-row copy turned off (every draw through its general path). And the baseline in the same
//    run: bare_loop's stream, a bare Qt program that makes the program's set-up through the same
//    emulated library's entry points, takes every buffer the board delivers at the board's pace
//    and posts it again, and at every tick reduces the newest record to its columns' extremes,
//    draws it with QPainter into an image of the graph's size repainting only the rows the traces
//    touch, and shows it (its whole process counted over 300 frames shown; its fills set apart as
//    the window's are). The window and the baseline take turns: each side's count is cut into
//    slices (three, or PELORIN_BENCH_SLICES), the window's acquisition started again for each of
//    its slices, and each side's slices are summed.
//    The program's own time per frame shown is printed as "<ratio>x the baseline" (goal: at most
//    2x at both sizes, the GUI thread at most half of it); the last line says whether both sizes
//    meet the goal. The loop a user runs is user_loop_bench's.
// Every wait runs the window's event loop as the program's own runs it (bench/event_loop.h): the
// window takes its events as they come, each frame the acquisition hands over among them.
//
// PELORIN_BENCH_ONLY_ACQUIRING=1 leaves out the figures at rest; PELORIN_BENCH_PERF_CONTROL (see
// bench/bench_timing.h) profiles the window's measurement while it acquires, at the default size
// or, with PELORIN_BENCH_PERF_SIZE set, at 1900 x 1040. Run from bin/ (the emulated board
// library lies there). Without DISPLAY it starts itself again
// under xvfb-run with a 1920 x 1080 screen. HOME, XDG_CONFIG_HOME and TMPDIR point into a fresh
// folder, as for a first start.
#include "acquisition/acquisition_manager.h"
#include "bench/bare_setup.h"
#include "bench/bench_timing.h"
#include "bench/child_process.h"
#include "bench/display_windows.h"
#include "bench/event_loop.h"
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "platform/d3d11/faults.h"
#include "platform/os/library_loader.h"
#include "platform/qvxapi/dma_test_api.h"
#include "shell/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The processor time (utime + stime) of a /proc stat text, in seconds.
double rest_bench_stat_seconds(const std::string& text) {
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

std::string rest_bench_read(const std::filesystem::path& path) {
    std::ifstream stat(path);
    return std::string((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
}

// The process's processor time so far, in seconds.
double rest_bench_cpu_seconds() {
    return rest_bench_stat_seconds(rest_bench_read("/proc/self/stat"));
}

// The share of one core the process took over `seconds`, the event loop running.
double rest_bench_share(int seconds) {
    const double start = rest_bench_cpu_seconds();
    bench::run_event_loop_for(seconds * 1000);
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
constexpr int rest_bench_resettle_ms = 1000; // after a restart of the acquisition in the same window
constexpr int rest_bench_seconds = 10;
constexpr int rest_bench_baseline_frames = 300;

// Processor times of the process's threads so far, in seconds: the whole process, the GUI
// thread, and every other thread by its name (threads of one name added together).
struct rest_bench_thread_times {
    double process = 0, gui = 0;
    std::map<std::string, double> by_name;
};

rest_bench_thread_times rest_bench_threads() {
    rest_bench_thread_times times;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string text = rest_bench_read(entry.path() / "stat");
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue; // the thread ended meanwhile
        const double seconds = rest_bench_stat_seconds(text);
        times.process += seconds;
        const bool gui = entry.path().filename() == self;
        if (gui)
            times.gui += seconds;
        // Threads that never named themselves (the CPU back end's paint workers) carry the
        // process's name.
        times.by_name[gui ? std::string("(GUI thread)") : text.substr(open + 1, close - open - 1)] += seconds;
    }
    return times;
}

// The processor time the emulated boards' fills took so far, in seconds (the library counts it).
double rest_bench_fill_seconds(const systems_map_t& boards) {
    static const auto entry = reinterpret_cast<qvxemu_dma_fill_seconds_t>(
        os::find_entry(os::load_module("QVXApi.dll"), "qvxemu_dma_fill_seconds"));
    double total = 0;
    for (const auto& [system, members] : boards)
        for (const auto& [id, board] : members) {
            double seconds = 0;
            if (entry && entry(system, id, &seconds) == 0)
                total += seconds;
        }
    return total;
}

// Counts the paint events of every widget by class and object name (PELORIN_BENCH_PAINTS=1),
// to see which widgets repaint while the window acquires.
class rest_bench_paint_counter : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            ++counts[std::string(watched->metaObject()->className()) + " " + watched->objectName().toStdString()];
        return false;
    }
    std::map<std::string, uint64_t> counts;
};

// One measurement while an acquisition runs.
struct rest_bench_acquiring {
    uint64_t frames = 0; // frames shown
    double seconds = 0;  // wall time
    double process = 0, fill = 0, gui = 0;
    std::map<std::string, double> threads;        // less the fill on the threads that did it: not split
    uint64_t restricted = 0, restricted_rows = 0; // frames drawn in the rows their traces changed, and those rows
    uint64_t painted = 0;                         // frames the CPU back end painted
    uint64_t buffers = 0;                         // buffers taken from the board
    uint64_t handed = 0;                          // frames handed to the display (the window's)
    double own() const { return process - fill; }
    double own_per_frame() const { return frames ? own() / double(frames) : 0; }
    double gui_share() const { return own() > 0 ? gui / own() : 0; }
};

// A slice's figures added to its side's.
void rest_bench_add(rest_bench_acquiring& side, const rest_bench_acquiring& slice) {
    side.frames += slice.frames;
    side.seconds += slice.seconds;
    side.process += slice.process;
    side.fill += slice.fill;
    side.gui += slice.gui;
    for (const auto& [name, seconds] : slice.threads)
        side.threads[name] += seconds;
    side.restricted += slice.restricted;
    side.restricted_rows += slice.restricted_rows;
    side.painted += slice.painted;
    side.buffers += slice.buffers;
    side.handed += slice.handed;
}

// Measures over `ms`; `frames_shown` counts the frames shown so far.
rest_bench_acquiring rest_bench_measure(const systems_map_t& boards, const std::function<uint64_t()>& frames_shown,
                                        int ms) {
    const auto threads = rest_bench_threads();
    const double fill = rest_bench_fill_seconds(boards);
    const uint64_t frames = frames_shown();
    const uint64_t restricted = displayRenderer::restricted_presents();
    const uint64_t restricted_rows = displayRenderer::restricted_present_rows();
    const uint64_t painted = displayEngine_cpu::frames_painted();
    QElapsedTimer clock;
    clock.start();
    bench::run_event_loop_for(ms);
    const auto threads_after = rest_bench_threads();
    rest_bench_acquiring f;
    f.frames = frames_shown() - frames;
    f.restricted = displayRenderer::restricted_presents() - restricted;
    f.restricted_rows = displayRenderer::restricted_present_rows() - restricted_rows;
    f.painted = displayEngine_cpu::frames_painted() - painted;
    f.seconds = double(clock.elapsed()) / 1e3;
    f.fill = rest_bench_fill_seconds(boards) - fill;
    f.process = threads_after.process - threads.process;
    f.gui = threads_after.gui - threads.gui;
    for (const auto& [name, seconds] : threads_after.by_name) {
        const auto before = threads.by_name.find(name);
        f.threads[name] = seconds - (before == threads.by_name.end() ? 0.0 : before->second);
    }
    return f;
}

void rest_bench_print(const std::string& size, const std::string& what, const rest_bench_acquiring& f) {
    const double frames = double(std::max<uint64_t>(f.frames, 1));
    std::printf("%-10s %-28s %9.1f %11.2f %9.2f %9.2f %9.0f%% %11.1f\n", size.c_str(), what.c_str(),
                double(f.frames) / f.seconds, f.process / frames * 1e3, f.fill / frames * 1e3, f.own() / frames * 1e3,
                f.gui_share() * 100, double(f.buffers) / frames);
}

// The acquisition the bench runs: the window's own set-up with 4 records of 16,384 samples a
// buffer, endless.
HostNode<Config_types> rest_bench_acquiring_configuration(HostNode<Config_types> config) {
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
    return config;
}

// The baseline: bare_loop's stream (bench/bare_loop.cpp), a bare Qt program in a process of its
// own that makes the program's set-up (`setup`, read from the board's calls and the window's
// first frame) through the same emulated library's entry points, once, runs one endless
// acquisition of the same geometry, takes every buffer the board delivers at the board's pace and
// posts it again, and at the same 33 ms tick reduces the newest record the graph shows of each
// channel (the first of the buffer) to its columns' extremes, draws them into an image of the
// graph's size repainting only the rows the traces touch, and shows it. Its figures are those of
// its whole process (every thread) over `frames` frames shown, and its fills as the emulated
// library counts them.
rest_bench_acquiring rest_bench_baseline_run(const HostNode<Config_types>& config, QSize graph, QRect area,
                                             const std::vector<std::string>& setup, int frames) {
    const SystemNode& system = config.systems.at(1);
    const uint32_t mask = bench::enabled_channel_mask(system);
    const std::string bare =
        (std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "bare_loop").string();
    std::vector<std::string> command = {bare,
                                        std::to_string(graph.width()),
                                        std::to_string(graph.height()),
                                        std::to_string(frames),
                                        std::to_string(system.acquire.record_length),
                                        std::to_string(system.acquire.records_per_buffer),
                                        std::to_string(mask),
                                        std::to_string(area.x()),
                                        std::to_string(area.y()),
                                        std::to_string(area.width()),
                                        std::to_string(area.height()),
                                        "stream=1"};
    command.insert(command.end(), setup.begin(), setup.end());
    const auto child = bench::run_child(command);
    rest_bench_acquiring figures;
    figures.frames = uint64_t(child.value("frames"));
    figures.seconds = child.value("seconds");
    figures.process = child.value("cpu");
    figures.fill = child.value("fill");
    figures.buffers = uint64_t(child.value("buffers"));
    return figures;
}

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
        if (std::getenv("PELORIN_BENCH_ONLY_ACQUIRING"))
            break; // the figures while it acquires alone
        double bare = 0;
        {
            QWidget plain;
            plain.resize(size);
            plain.show();
            if (!QTest::qWaitForWindowExposed(&plain))
                return 3;
            bench::run_event_loop_for(rest_bench_settle_ms);
            bare = rest_bench_share(rest_bench_seconds);
        }
        double window_share = 0;
        {
            Orvane window(nullptr);
            window.resize(size);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window))
                return 3;
            bench::run_event_loop_for(rest_bench_settle_ms);
            window_share = rest_bench_share(rest_bench_seconds);
        }
        const std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
        std::printf("%-12s %11.2f%% %11.2f%% %9.2fx\n", name.c_str(), bare * 100, window_share * 100,
                    bare > 0 ? window_share / bare : 0.0);
        std::fflush(stdout);
    }

    std::printf("\nacquiring 4 x 16384 (endless), per frame shown: the process's processor time, the emulated "
                "board's fill (the hardware's work), and the program's own time (the rest); goals: the own time "
                "at most 2x the baseline's, the GUI thread at most half of it\n");
    std::printf("%-10s %-28s %9s %11s %9s %9s %10s %11s\n", "size", "", "frames/s", "process ms", "fill ms", "own ms",
                "GUI share", "buffers/fr");
    std::vector<std::pair<std::string, double>> ratios;
    bool gui_within = true;
    for (const QSize size : {default_size, QSize(1900, 1040)}) {
        const std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
        systems_map_t boards;
        HostNode<Config_types> config;
        QSize graph;
        QRect area;
        std::vector<std::string> setup; // the program's set-up, for the baseline
        rest_bench_acquiring window_figures, general_figures, baseline;
        const int slices = bench::slices();
        for (const bool texel_copy : {true, false}) {
            d3d11::testing::use_texel_copy(texel_copy);
            Orvane window(nullptr);
            window.resize(size);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window))
                return 3;
            bench::run_event_loop_for(1000);
            boards = window.board_map();
            config = rest_bench_acquiring_configuration(window.applied_configuration());
            // The first frame the display is handed says where the records lie. Its call is
            // queued once: a call for every frame would wake the window's thread at each of them.
            QObject first_frame;
            uint64_t sample_rate = 0;
            QObject::connect(
                window.acquisition_manager(), &AcquisitionManager::setAcquisitionParameters, &first_frame,
                [&sample_rate](uint64_t rate, uint32_t, Acquisition_mode, qvx::adma_mode_t, qvx::clock_source_t) {
                    sample_rate = rate;
                },
                Qt::QueuedConnection);
            if (texel_copy)
                QObject::connect(
                    window.acquisition_manager(), &AcquisitionManager::frameAcquired, &first_frame,
                    [&](std::vector<std::shared_ptr<Buffer>> frame, bool) {
                        if (setup.empty())
                            setup = bench::bare_setup_words(frame, config.display.data.buffers_per_frame,
                                                            bench::enabled_channel_keys(config.systems.at(1)));
                    },
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
            // The window and the baseline in turn, a slice of the time and of the frames each, so
            // that a change of the machine's pace reaches both alike; each of the window's slices
            // starts the acquisition again and lets it settle. The general path is measured in one
            // piece, without a baseline of its own.
            const int pieces = texel_copy ? slices : 1;
            // A profile (PELORIN_BENCH_PERF_CONTROL) covers the window's measurement at the size
            // PELORIN_BENCH_PERF_SIZE names ("large": 1900 x 1040; the default size otherwise).
            const bool profiled =
                texel_copy && (std::getenv("PELORIN_BENCH_PERF_SIZE") != nullptr) == (size != default_size);
            auto& figures = texel_copy ? window_figures : general_figures;
            for (int slice = 0; slice < pieces; ++slice) {
                emit window.acquisitionStart(boards, config);
                bench::run_event_loop_for(slice == 0 ? rest_bench_settle_ms : rest_bench_resettle_ms);
                rest_bench_paint_counter paints;
                if (std::getenv("PELORIN_BENCH_PAINTS") && texel_copy)
                    qApp->installEventFilter(&paints);
                const uint64_t acquired = window.acquisition_manager()->buffers_acquired();
                // The frames the acquisition hands to the display (each one the display takes, or
                // hands back at once when it is busy).
                std::atomic<uint64_t> handed{0};
                const auto handing = QObject::connect(
                    window.acquisition_manager(), &AcquisitionManager::frameAcquired, window.acquisition_manager(),
                    [&handed] { ++handed; }, Qt::DirectConnection);
                if (profiled)
                    bench::perf_control("enable\n");
                auto part = rest_bench_measure(boards, rest_bench_frames_shown, rest_bench_seconds * 1000 / pieces);
                if (profiled)
                    bench::perf_control("disable\n");
                part.buffers = window.acquisition_manager()->buffers_acquired() - acquired;
                QObject::disconnect(handing);
                part.handed = handed;
                rest_bench_add(figures, part);
                if (texel_copy && slice == 0) {
                    if (!setup.empty())
                        setup.push_back(
                            bench::bare_view_word(window.applied_configuration().display.td.config_1d.graph_view,
                                                  sample_rate, window.horizontal_units_samples()));
                    QWindow* display = bench::busiest_display_window();
                    graph = display ? display->size() : QSize();
                    area = bench::data_area_of(display);
                }
                qApp->removeEventFilter(&paints);
                for (const auto& [widget, count] : paints.counts)
                    std::printf("  %6llu paints of %s\n", (unsigned long long)count, widget.c_str());
                if (const char* picture = std::getenv("PELORIN_BENCH_PICTURE"); picture && texel_copy && slice == 0)
                    QGuiApplication::primaryScreen()->grabWindow(0).save(
                        QString(picture).arg(QString::fromStdString(name)));
                emit window.acquisitionStop();
                bench::run_event_loop_for(500);
                if (!texel_copy)
                    continue;
                if (setup.empty()) {
                    std::printf("the window's set-up could not be read: no baseline\n");
                    return 1;
                }
                rest_bench_add(
                    baseline, rest_bench_baseline_run(config, graph, area, setup, rest_bench_baseline_frames / pieces));
            }
        }
        d3d11::testing::use_texel_copy(true);
        rest_bench_print(name, "main window", window_figures);
        rest_bench_print(name, "main window, general path", general_figures);
        rest_bench_print(name, "bare widget, " + std::to_string(graph.width()) + "x" + std::to_string(graph.height()),
                         baseline);
        const double ratio =
            baseline.own_per_frame() > 0 ? window_figures.own_per_frame() / baseline.own_per_frame() : 0;
        std::printf("%s: the program's own processor time per frame shown is %.2fx the baseline (goal: at most 2x); "
                    "the GUI thread takes %.0f %% of it (goal: at most 50 %%)\n",
                    name.c_str(), ratio, window_figures.gui_share() * 100);
        ratios.emplace_back(name, ratio);
        gui_within = gui_within && window_figures.gui_share() <= 0.5;
        if (std::getenv("PELORIN_BENCH_VERBOSE"))
            std::printf("  window: %llu frames handed to the display, %llu painted, %llu shown, %llu drawn in the rows "
                        "their traces changed, %.0f rows each\n",
                        (unsigned long long)window_figures.handed, (unsigned long long)window_figures.painted,
                        (unsigned long long)window_figures.frames, (unsigned long long)window_figures.restricted,
                        window_figures.restricted
                            ? double(window_figures.restricted_rows) / double(window_figures.restricted)
                            : 0.0);
        if (std::getenv("PELORIN_BENCH_VERBOSE"))
            for (const rest_bench_acquiring* f : {&std::as_const(window_figures), &std::as_const(baseline)})
                for (const auto& [thread, seconds] : f->threads)
                    std::printf("  %s thread %-16s %6.2f ms a frame shown\n", f == &baseline ? "baseline" : "window",
                                thread.c_str(), f->frames ? seconds / double(f->frames) * 1e3 : 0.0);
        std::fflush(stdout);
    }
    std::system(("rm -rf " + root).c_str());
    std::string figures;
    bool within = true;
    for (const auto& [name, ratio] : ratios) {
        char text[64];
        std::snprintf(text, sizeof text, "%s%s %.2fx", figures.empty() ? "" : ", ", name.c_str(), ratio);
        figures += text;
        within = within && ratio > 0 && ratio <= 2.0;
    }
    std::printf("the streamed case %s its goal: the program's own processor time per frame shown is %s the fair "
                "baseline's (goal: at most 2x)%s\n",
                within ? "meets" : "MISSES", figures.c_str(),
                gui_within ? "" : "; the GUI thread takes more than half of it at one size at least");
    return 0;
}
