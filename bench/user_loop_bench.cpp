// The loop a user runs, against a bare program that shows the same records, over a series of
// boards and record depths.
//
// The window side: the program as `main` starts it (the real start-up and main window on the
// emulated board of the row, the inputs carrying 6 mV of noise as scripts/run sets), under a real X
// server, at its default size; the row's channels and record length are applied as a loaded
// configuration is, the loop button is clicked as a user clicks it, and once the displays showed
// their first frames, the bench counts a fixed number of frames shown (presents that put a new
// picture into a display window). The baseline, in the same run: bare_loop (bench/bare_loop.cpp),
// a bare Qt program that makes the program's set-up (read from the board's calls and the window's
// first frame) through the same emulated library's entry points alone and draws the same records
// into an image of the graph's size at the same 33 ms tick, one step a tick.
//
// The rows: kind 56 with 1 and 2 channels (the default) of 16 k, kind 46 with 4 channels of 16 k,
// kind 40 with 8 channels of 16 k, kind 56 with 2 channels of 256 k, kind 40 with 8 channels of
// 256 k and of 1 M, and the default at 1900 x 1040.
//
// Each side runs as a process of its own, so that each counts all of its process's time: every
// thread's, the emulated library's included (the user's machine pays it). Each reports its resource
// usage (getrusage) at the first and the last frame it counts. The two sides run in turn, a slice
// of the frames each (three slices by default), so that a change of the machine's pace during a run
// (a shared machine's pace may halve from one half-minute to the next) weighs on both alike; the
// parent sums each side's slices and prints the difference per frame shown, the ratio "<ratio>x the
// bare loop" (goal: at most 3x on every row, and at 8 x 1 M the bare program's frames a second,
// within 10 %), the records acquired per frame shown and the set-ups a second, and the copies of
// the records into the display per buffer acquired (record_copy's counter); then min-median-max per
// row over the runs, and a last line that names the rows that miss a goal in any run. The parent
// also reads each child's whole usage when it ends (wait4), start-up and tear-down included.
//
// Usage: user_loop_bench [runs] (3 by default). Run from bin/ (the emulated board library and
// bare_loop lie there). Without DISPLAY it starts itself again under xvfb-run with a 1920 x 1080
// screen. Every child gets a fresh HOME, XDG_CONFIG_HOME and TMPDIR, as for a first start.
// PELORIN_BENCH_FRAMES sets the frames counted (300 by default), PELORIN_BENCH_SLICES the slices they
// are counted in (3), PELORIN_BENCH_ROWS the rows run (their numbers, from 1, comma-separated; all
// by default).
//
// user_loop_bench --soak <seconds> [<channels> <record length>] runs the loop button's loop on
// the board QVXAPI_EMULATED_SYSTEMS names (its own set-up, or the channels and record length
// given) for that long and prints, every 30 s, the process's resident memory, its share of a core,
// the frames shown a second and the buffers the acquisition allocated and keeps; its last line
// says whether memory and processor time stayed flat.
#include "acquisition/acquisition_manager.h"
#include "bench/bare_setup.h"
#include "bench/bench_timing.h"
#include "bench/child_process.h"
#include "bench/display_windows.h"
#include "bench/event_loop.h"
#include "display/backends/display_engine_cl.h"
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "graphs/record_copy.h"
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
#include <fstream>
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

// Runs the event loop as the program's own does (see bench/event_loop.h) until the condition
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

// The row's channels (the first ones of board 1) and record length, applied as a loaded
// configuration is; nothing when the window's own set-up has them already. False when the board
// has fewer channels.
bool loop_bench_apply_row(Orvane& window, uint32_t channels, uint32_t record_length) {
    HostNode<Config_types> config = window.applied_configuration();
    SystemNode& system = config.systems.at(1);
    auto& board = system.boards.at(1);
    if (board.channels.size() < channels)
        return false;
    bool changed = system.acquire.record_length != record_length;
    system.acquire.record_length = record_length;
    uint32_t ordinal = 0;
    for (auto& [key, channel] : board.channels) {
        const bool enable = ordinal++ < channels;
        changed = changed || channel.enable != enable;
        channel.enable = enable;
    }
    if (changed)
        window.set_and_apply_config(config);
    const SystemNode& applied = window.applied_configuration().systems.at(1);
    return applied.acquire.record_length == record_length && bench::enabled_channel_keys(applied).size() == channels;
}

// The window's side, in a child process: the row applied, the loop button clicked, the frames
// counted.
int loop_bench_window_loop(QMainWindow& main_window, QSize size, int frames, uint32_t channels,
                           uint32_t record_length) {
    auto* window = qobject_cast<Orvane*>(&main_window);
    if (!window)
        return 2;
    if (size.isValid())
        window->resize(size);
    window->show();
    if (!QTest::qWaitForWindowExposed(window, loop_bench_hang_ms))
        return 3;
    if (!loop_bench_apply_row(*window, channels, record_length)) {
        std::printf("the board has no %u channels of %u samples\n", channels, record_length);
        return 7;
    }
    bench::run_event_loop_for(1000); // the window settles at rest

    // Counted where they happen, at the cost of an atomic increment.
    std::atomic<uint64_t> steps{0};
    uint64_t starts = 0;
    AcquisitionManager* manager = window->acquisition_manager();
    QObject::connect(
        manager, &AcquisitionManager::bufferReady, manager, [&steps] { ++steps; }, Qt::DirectConnection);
    QObject::connect(
        window, &Orvane::acquisitionStart, window, [&starts] { ++starts; }, Qt::DirectConnection);

    // The first frame the display is handed says where the records lie, for the baseline. Its
    // call is queued once: a call for every frame would wake the window's thread at each of them.
    std::vector<std::string> setup;
    QObject first_frame;
    const SystemNode& acquiring = window->applied_configuration().systems.at(1);
    const uint32_t buffers_per_frame = window->applied_configuration().display.data.buffers_per_frame;
    const std::vector<int32_t> keys = bench::enabled_channel_keys(acquiring);
    QObject::connect(
        manager, &AcquisitionManager::frameAcquired, &first_frame,
        [&](std::vector<std::shared_ptr<Buffer>> frame, bool) {
            setup = bench::bare_setup_words(frame, buffers_per_frame, keys);
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));

    uint64_t sample_rate = 0; // as the acquisition reports it, for the graph's view
    QObject::connect(
        manager, &AcquisitionManager::setAcquisitionParameters, &first_frame,
        [&sample_rate](uint64_t rate, uint32_t, Acquisition_mode, qvx::adma_mode_t, qvx::clock_source_t) {
            sample_rate = rate;
        },
        Qt::QueuedConnection);

    QPushButton* loop = window->main_menu()->loop_button();
    QTest::mouseClick(loop, Qt::LeftButton);
    if (!loop_bench_run_until([] { return loop_bench_frames_shown() >= uint64_t(loop_bench_settle_frames); },
                              loop_bench_hang_ms))
        return 4;

    const uint64_t frames_before = loop_bench_frames_shown();
    const uint64_t steps_before = steps, starts_before = starts;
    const record_copy::tally_t copies_before = record_copy::tally();
    bench::perf_control("enable\n"); // the profile covers the frames counted alone
    const double cpu_before = loop_bench_self_seconds();
    QElapsedTimer clock;
    clock.start();
    if (!loop_bench_run_until([&] { return loop_bench_frames_shown() >= frames_before + uint64_t(frames); },
                              loop_bench_hang_ms))
        return 5;
    const double cpu = loop_bench_self_seconds() - cpu_before;
    bench::perf_control("disable\n");
    const record_copy::tally_t copies_after = record_copy::tally();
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
    std::string words;
    for (const std::string& word : setup)
        words += " " + word;
    words += " " + bench::bare_view_word(window->applied_configuration().display.td.config_1d.graph_view, sample_rate,
                                         window->horizontal_units_samples());
    std::printf("bare_setup%s\n", words.c_str());
    std::printf("window %d %d graph %d %d frames %llu seconds %.4f cpu %.4f records %llu setups %llu "
                "record_length %u records_per_buffer %u mask %u area_x %d area_y %d area_w %d area_h %d "
                "copies %llu copied_bytes %llu read_bytes %llu\n",
                window->width(), window->height(), graph.width(), graph.height(), (unsigned long long)shown, seconds,
                cpu, (unsigned long long)records, (unsigned long long)started, system.acquire.record_length,
                system.acquire.records_per_buffer, mask, area.x(), area.y(), area.width(), area.height(),
                (unsigned long long)(copies_after.copies - copies_before.copies),
                (unsigned long long)(copies_after.bytes - copies_before.bytes),
                (unsigned long long)(copies_after.spanned - copies_before.spanned));
    std::fflush(stdout);
    if (const char* picture = std::getenv("PELORIN_BENCH_PICTURE"))
        window->screen()->grabWindow(0).save(QString(picture).arg("window"));

    QTest::mouseClick(window->main_menu()->stop_button(), Qt::LeftButton);
    if (!QTest::qWaitFor([window] { return !window->acquisition_running(); }, loop_bench_hang_ms))
        return 6;
    return 0;
}

// The process's resident memory, in MiB.
double loop_bench_rss_mib() {
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The soak, in a child process: the loop button clicked on the board's own set-up (or the row's
// channels and record length, when given), for `seconds`; every 30 s the resident memory, the
// share of a core the process took since the last look, the frames shown and the buffers the
// manager allocated and keeps. The last line says whether memory and processor time stayed flat
// from the first minute's end on: the resident memory within 10 % (and 16 MiB), the share within
// 20 % (and 2 points).
int loop_bench_window_soak(QMainWindow& main_window, int seconds, uint32_t channels, uint32_t record_length) {
    auto* window = qobject_cast<Orvane*>(&main_window);
    if (!window)
        return 2;
    window->show();
    if (!QTest::qWaitForWindowExposed(window, loop_bench_hang_ms))
        return 3;
    if (channels > 0 && !loop_bench_apply_row(*window, channels, record_length)) {
        std::printf("the board has no %u channels of %u samples\n", channels, record_length);
        return 7;
    }
    bench::run_event_loop_for(1000);
    AcquisitionManager* manager = window->acquisition_manager();
    const auto manager_counts = [manager] {
        std::pair<uint64_t, size_t> counts;
        QMetaObject::invokeMethod(
            manager,
            [&] {
                counts = {manager->buffers_allocated(), manager->kept_buffer_count(1)};
            },
            Qt::BlockingQueuedConnection);
        return counts;
    };
    const SystemNode& system = window->applied_configuration().systems.at(1);
    std::printf("soak: %s, %u channels of %u samples, %d s of the loop button's loop\n",
                std::getenv("QVXAPI_EMULATED_SYSTEMS") ? std::getenv("QVXAPI_EMULATED_SYSTEMS") : "?",
                unsigned(bench::enabled_channel_keys(system).size()), system.acquire.record_length, seconds);
    std::printf("%8s %10s %10s %12s %10s %8s\n", "seconds", "RSS MiB", "core %", "frames/s", "allocated", "kept");
    QTest::mouseClick(window->main_menu()->loop_button(), Qt::LeftButton);
    constexpr int period_s = 30;
    QElapsedTimer clock;
    clock.start();
    double cpu = loop_bench_self_seconds();
    uint64_t frames = loop_bench_frames_shown();
    std::vector<double> rss, share;
    for (int at = period_s; at <= seconds; at += period_s) {
        loop_bench_run_until([&] { return clock.elapsed() >= int64_t(at) * 1000; }, loop_bench_hang_ms);
        const double cpu_now = loop_bench_self_seconds();
        const uint64_t frames_now = loop_bench_frames_shown();
        const auto [allocated, kept] = manager_counts();
        rss.push_back(loop_bench_rss_mib());
        share.push_back((cpu_now - cpu) / period_s * 100);
        std::printf("%8d %10.1f %10.1f %12.1f %10llu %8zu\n", at, rss.back(), share.back(),
                    double(frames_now - frames) / period_s, (unsigned long long)allocated, kept);
        std::fflush(stdout);
        cpu = cpu_now;
        frames = frames_now;
    }
    QTest::mouseClick(window->main_menu()->stop_button(), Qt::LeftButton);
    if (!QTest::qWaitFor([window] { return !window->acquisition_running(); }, loop_bench_hang_ms))
        return 6;
    if (rss.size() < 4) {
        std::printf("the soak is too short to say (at least 120 s)\n");
        return 0;
    }
    // From the end of the first minute on; the share over the first two periods after it against
    // the last two.
    const double rss_from = rss[1], rss_to = rss.back();
    const double share_from = (share[2] + share[std::min<size_t>(3, share.size() - 1)]) / 2;
    const double share_to = (share[share.size() - 2] + share.back()) / 2;
    const bool rss_flat = rss_to <= rss_from + std::max(16.0, 0.1 * rss_from);
    const bool share_flat = share_to <= share_from + std::max(2.0, 0.2 * share_from);
    std::printf("soak %s: RSS %.1f -> %.1f MiB, processor %.1f %% -> %.1f %% of a core from the first minute's end "
                "(goal: flat)\n",
                rss_flat && share_flat ? "flat"
                : rss_flat             ? "processor time GROWS"
                                       : "memory GROWS",
                rss_from, rss_to, share_from, share_to);
    return 0;
}

// The window in a child process: the loop counted (soak_seconds 0) or the soak.
int loop_bench_window_child(int argc, char** argv, QSize size, int frames, uint32_t channels, uint32_t record_length,
                            int soak_seconds = 0) {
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
            try {
                result = soak_seconds > 0 ? loop_bench_window_soak(window, soak_seconds, channels, record_length)
                                          : loop_bench_window_loop(window, size, frames, channels, record_length);
            } catch (const std::exception& error) {
                // Told here: the start-up's own box would wait for a user.
                std::printf("the window's side failed: %s\n", error.what());
                result = 8;
            }
            return 0;
        });
    return result;
}

// ---------------------------------------------------------------------------------------------
// The parent

struct loop_bench_row_t {
    const char* name;
    const char* kind; // the emulated system
    uint32_t channels, record_length;
    QSize size;                // invalid: the window's default size
    bool at_bare_pace = false; // goal: the bare program's frames a second, within 10 %
};

const std::vector<loop_bench_row_t>& loop_bench_rows() {
    static const std::vector<loop_bench_row_t> rows = {
        {"56 1ch 16k", "56", 1, 16384, QSize()},        {"56 2ch 16k (default)", "56", 2, 16384, QSize()},
        {"46 4ch 16k", "46", 4, 16384, QSize()},        {"40 8ch 16k", "40", 8, 16384, QSize()},
        {"56 2ch 256k", "56", 2, 262144, QSize()},      {"40 8ch 256k", "40", 8, 262144, QSize()},
        {"40 8ch 1M", "40", 8, 1048576, QSize(), true}, {"56 2ch 16k 1900x1040", "56", 2, 16384, QSize(1900, 1040)},
    };
    return rows;
}

// The rows PELORIN_BENCH_ROWS names (numbers from 1), all without it.
std::vector<size_t> loop_bench_chosen_rows() {
    std::vector<size_t> chosen;
    if (const char* text = std::getenv("PELORIN_BENCH_ROWS")) {
        std::istringstream in(text);
        for (std::string item; std::getline(in, item, ',');)
            if (const int n = std::atoi(item.c_str()); n >= 1 && size_t(n) <= loop_bench_rows().size())
                chosen.push_back(size_t(n - 1));
    }
    if (chosen.empty())
        for (size_t i = 0; i < loop_bench_rows().size(); ++i)
            chosen.push_back(i);
    return chosen;
}

// The words of the window's "bare_setup" line.
std::vector<std::string> loop_bench_setup_of(const std::string& text) {
    std::istringstream lines(text);
    std::vector<std::string> words;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("bare_setup", 0) == 0) {
            std::istringstream in(line.substr(10));
            words.clear();
            for (std::string word; in >> word;)
                words.push_back(word);
        }
    return words;
}

// min-median-max
std::string loop_bench_spread(std::vector<double> values, const char* format) {
    if (values.empty())
        return "-";
    std::sort(values.begin(), values.end());
    const double median =
        values.size() % 2 ? values[values.size() / 2] : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    char text[96];
    const std::string f = std::string(format) + "-" + format + "-" + format;
    std::snprintf(text, sizeof text, f.c_str(), values.front(), median, values.back());
    return text;
}

// A slice's report added to the side's: its counts and times summed, the rest (the set-up, the
// graph's size) as the first slice told them.
void loop_bench_add(bench::child_report_t& side, const bench::child_report_t& slice) {
    static const char* const summed[] = {"frames", "seconds", "cpu",          "records",
                                         "setups", "copies",  "copied_bytes", "read_bytes"};
    if (side.values.empty()) {
        side = slice;
        return;
    }
    for (const char* name : summed)
        side.values[name] += slice.value(name);
    side.whole += slice.whole;
}

struct loop_bench_figures_t {
    std::vector<double> ratios, window_fps, bare_fps, records, setups;
    int misses = 0; // runs that missed a goal
    int failures = 0;
};

} // namespace

int main(int argc, char** argv) {
    const std::string self = std::filesystem::absolute(argv[0]).string();
    if (argc >= 6 && std::string(argv[1]) == "--window") {
        const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
        const auto channels = uint32_t(std::strtoul(argv[4], nullptr, 10));
        const auto length = uint32_t(std::strtoul(argv[5], nullptr, 10));
        int child_argc = 1;
        return loop_bench_window_child(child_argc, argv, width > 0 ? QSize(width, height) : QSize(),
                                       loop_bench_frames(), channels, length);
    }
    if (argc >= 5 && std::string(argv[1]) == "--soak-window") {
        int child_argc = 1;
        return loop_bench_window_child(child_argc, argv, QSize(), 0, uint32_t(std::strtoul(argv[3], nullptr, 10)),
                                       uint32_t(std::strtoul(argv[4], nullptr, 10)), std::atoi(argv[2]));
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
    // The soak: user_loop_bench --soak <seconds> [<channels> <record length>], on the board
    // QVXAPI_EMULATED_SYSTEMS names, with scripts/run's noise.
    if (argc >= 3 && std::string(argv[1]) == "--soak") {
        setenv("QVXAPI_EMULATED_NOISE_MV", "6", 0);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        const auto soak =
            bench::run_child({self, "--soak-window", argv[2], argc >= 5 ? argv[3] : "0", argc >= 5 ? argv[4] : "0"});
        std::fputs(soak.text.c_str(), stdout);
        return soak.text.empty() ? 1 : 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string bare = (std::filesystem::path(self).parent_path() / "bare_loop").string();
    const int slices = bench::slices();
    const int slice_frames = std::max(10, loop_bench_frames() / slices);
    // As scripts/run starts the program.
    setenv("QVXAPI_EMULATED_NOISE_MV", "6", 0);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);

    std::printf("the loop button's loop against a bare loop of the same records, %d frames shown each (%d slices "
                "of %d, the two sides in turn); processor time of the whole process per frame shown (goals: at most "
                "3x on every row; at 8 x 1M the bare loop's frames a second, within 10 %%)\n",
                slice_frames * slices, slices, slice_frames);
    std::printf("%-4s %-22s %-10s %9s %9s %11s %9s %9s %10s %9s\n", "run", "row", "graph", "frames/s", "window ms",
                "bare frames/s", "bare ms", "ratio", "records/fr", "set-ups/s");
    const std::vector<size_t> chosen = loop_bench_chosen_rows();
    std::map<size_t, loop_bench_figures_t> figures;
    for (int run = 1; run <= runs; ++run) {
        for (const size_t index : chosen) {
            const loop_bench_row_t& row = loop_bench_rows()[index];
            loop_bench_figures_t& f = figures[index];
            setenv("QVXAPI_EMULATED_SYSTEMS", row.kind, 1);
            // The two sides in turn, a slice of the frames each, so that a drift of the machine's
            // pace over the run weighs on both alike.
            setenv("PELORIN_BENCH_FRAMES", std::to_string(slice_frames).c_str(), 1);
            bench::child_report_t window, baseline;
            std::vector<std::string> setup, command;
            bool ran = true;
            for (int slice = 0; slice < slices; ++slice) {
                const auto window_slice =
                    bench::run_child({self, "--window", std::to_string(row.size.isValid() ? row.size.width() : 0),
                                      std::to_string(row.size.isValid() ? row.size.height() : 0),
                                      std::to_string(row.channels), std::to_string(row.record_length)});
                if (slice == 0)
                    setup = loop_bench_setup_of(window_slice.text);
                if (!window_slice.ok || setup.empty()) {
                    std::printf("%-4d %-22s the window's loop did not run to its end%s\n", run, row.name,
                                setup.empty() && window_slice.ok ? " (no set-up read)" : "");
                    ++f.failures;
                    ran = false;
                    break;
                }
                loop_bench_add(window, window_slice);
                if (slice == 0) {
                    // The baseline's command, from what the window's first slice told of its set-up.
                    const auto& w = window.values;
                    command = {bare,
                               std::to_string(int(w.at("graph"))),
                               std::to_string(int(w.at("graph_2"))),
                               std::to_string(slice_frames),
                               std::to_string(int(w.at("record_length"))),
                               std::to_string(int(w.at("records_per_buffer"))),
                               std::to_string(int(w.at("mask"))),
                               std::to_string(int(w.at("area_x"))),
                               std::to_string(int(w.at("area_y"))),
                               std::to_string(int(w.at("area_w"))),
                               std::to_string(int(w.at("area_h")))};
                    command.insert(command.end(), setup.begin(), setup.end());
                }
                const auto baseline_slice = bench::run_child(command);
                if (!baseline_slice.ok) {
                    std::printf("%-4d %-22s the bare loop did not run to its end\n", run, row.name);
                    ++f.failures;
                    ran = false;
                    break;
                }
                loop_bench_add(baseline, baseline_slice);
            }
            if (!ran)
                continue;
            const auto& w = window.values;
            const int graph_width = int(w.at("graph")), graph_height = int(w.at("graph_2"));
            const auto& b = baseline.values;
            const std::string graph = std::to_string(graph_width) + "x" + std::to_string(graph_height);
            const double ratio = baseline.per_frame() > 0 ? window.per_frame() / baseline.per_frame() : 0;
            const double window_fps = w.at("frames") / w.at("seconds"), bare_fps = b.at("frames") / b.at("seconds");
            f.ratios.push_back(ratio);
            f.window_fps.push_back(window_fps);
            f.bare_fps.push_back(bare_fps);
            f.records.push_back(w.at("records") / w.at("frames"));
            f.setups.push_back(w.at("setups") / w.at("seconds"));
            const bool missed = !(ratio > 0 && ratio <= 3.0) || (row.at_bare_pace && window_fps < 0.9 * bare_fps);
            f.misses += missed ? 1 : 0;
            std::printf("%-4d %-22s %-10s %9.1f %9.2f %11.1f %11.3f %8.2fx %10.2f %9.1f%s\n", run, row.name,
                        graph.c_str(), window_fps, window.per_frame() * 1e3, bare_fps, baseline.per_frame() * 1e3,
                        ratio, w.at("records") / w.at("frames"), w.at("setups") / w.at("seconds"),
                        missed ? "  (misses)" : "");
            std::printf("     whole processes (start-up and tear-down included, the slices summed): window %.2f s, "
                        "bare %.2f s\n",
                        window.whole, baseline.whole);
            // The records' copies into the display, per buffer the window acquired (a step's
            // buffers are its records over the records a buffer holds).
            const double buffers = w.at("records") / std::max(1.0, w.at("records_per_buffer"));
            if (buffers > 0)
                std::printf("     copies per buffer acquired: %.2f, %.2f MiB written, %.2f MiB of the board's buffer "
                            "read\n",
                            w.at("copies") / buffers, w.at("copied_bytes") / buffers / 1048576.0,
                            w.at("read_bytes") / buffers / 1048576.0);
            std::fflush(stdout);
        }
    }
    std::printf("\nmin-median-max over %d runs\n", runs);
    std::printf("%-22s %-22s %-20s %-20s %-16s\n", "row", "ratio (goal: <= 3x)", "frames/s", "bare frames/s",
                "records/fr");
    std::string missing;
    for (const size_t index : chosen) {
        const loop_bench_row_t& row = loop_bench_rows()[index];
        const loop_bench_figures_t& f = figures[index];
        std::printf("%-22s %-22s %-20s %-20s %-16s\n", row.name, (loop_bench_spread(f.ratios, "%.2f") + "x").c_str(),
                    loop_bench_spread(f.window_fps, "%.1f").c_str(), loop_bench_spread(f.bare_fps, "%.1f").c_str(),
                    loop_bench_spread(f.records, "%.2f").c_str());
        if (f.misses + f.failures > 0) {
            char text[160];
            std::snprintf(text, sizeof text, "%s%s (%s, %d of %d runs)", missing.empty() ? "" : "; ", row.name,
                          f.failures         ? "did not run"
                          : row.at_bare_pace ? "ratio or pace"
                                             : "ratio",
                          f.misses + f.failures, runs);
            missing += text;
        }
    }
    if (missing.empty())
        std::printf("every row meets its goals in %d runs of %d\n", runs, runs);
    else
        std::printf("rows that MISS their goals: %s\n", missing.c_str());
    return 0;
}
