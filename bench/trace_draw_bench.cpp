// Trace drawing on the CPU back end against two baselines in the same run, printed as
// ratios, and the 2-D image fill against a plain lookup loop.
//
// Frames: 4 traces of 1 M samples and 1 trace of 10 M samples into 1920 × 1080, line width
// 1 and 3, and 4 traces of 4,000 samples; each frame is painted whole (clear, every trace,
// conversion into bytes). The traces are 16-bit samples of a sine with noise, as a digitiser
// delivers them. Baselines, into a QImage of the same size:
// - fair: on one thread, each trace reduced per pixel column to its first, lowest, highest
//   and last sample, then QPainter::drawPolyline of the reduced points;
// - polyline: QPainter::drawPolyline of every sample. It takes seconds a frame for wide
//   pens, so it is timed on the first 1/N of each trace and scaled by N (its cost grows with
//   the segments drawn).
// The back end runs on one thread and on every processor of the process's affinity mask:
// run the benchmark under `taskset -c 0,1` for the two-core figures. Goals: faster than the
// fair baseline on one thread; 60 frames/s for 4 × 1 M and under 3 ms a frame of 4 × 4,000
// on two cores.
//
// 2-D fill, 4096², every sample type and orientation, on one thread and on all, against a
// one-thread loop through a 65,536-entry table of 16-bit samples written plainly here, timed in
// turn with each fill; on a processor with AVX-512 each case through AVX-512 and through AVX2,
// the path the fill takes marked.
// Goals: 1x on one thread, 1.7x on two cores. PELORIN_BENCH_VECTOR_PATH=avx2 (or plain)
// switches the wider vector paths off, to show how a processor without them fares.
//
// The OpenCL back end ("opencl"): the same large frames painted by the OpenCL engine on the
// device PELORIN_OPENCL_DEVICE_TYPE names ("cpu" when unset: the runtime's CPU device), each
// frame from the first upload to the finished 8-bit image, and the 4096² 2-D fill end to end
// (upload, kernels, read-back into pinned memory; on a device in the host's memory the samples
// read where they are and the image mapped), as ratios to the CPU back end on every processor
// in the same run. Goals on the runtime's CPU device and two cores: 0.3x for the traces, 0.5x
// for the 2-D fill. "first": the first OpenCL frame of a start with an empty cache folder
// against a later start's, which loads the programs stored by the first.
#include "bench/bench_timing.h"
#include "display/backends/cpu_column_extremes.h"
#include "display/backends/cpu_painter.h"
#include "display/backends/cpu_parallel.h"
#include "display/backends/display_engine_cl.h"
#include "display/colour_maps.h"
#include "display/engine_access.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr int image_width = 1920, image_height = 1080;

using bench::median_seconds;

std::vector<int16_t> digitiser_trace(size_t count, double periods, double phase, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 300);
    std::vector<int16_t> samples(count);
    for (size_t k = 0; k < count; ++k) {
        const double v = 12000 * std::sin(phase + 6.283185307179586 * periods * double(k) / double(count)) + noise(rng);
        samples[k] = int16_t(std::clamp(v, -32768.0, 32767.0));
    }
    return samples;
}

struct trace_set {
    std::vector<std::vector<int16_t>> samples;
    std::vector<paintBuffer_1d> buffers;
    DisplayConfig_1d config{};
};

// Each trace spans the whole width; 65536 raw units span the height.
trace_set make_traces(int count, size_t samples_each) {
    trace_set set;
    set.config.title = set.config.horizontalAxisLabel = set.config.verticalAxisLabel = "";
    for (auto& s : set.config.verticalScale)
        s = {65536.0, 0.0};
    set.config.horizontalRange_displayUnits = double(samples_each);
    set.config.horizontalCenter_displayUnits = double(samples_each) / 2;
    set.config.persistence = 0;
    const float colours[4][3] = {{1, 0.8f, 0}, {0, 1, 0.5f}, {0.3f, 0.6f, 1}, {1, 0.3f, 0.7f}};
    for (int t = 0; t < count; ++t) {
        set.samples.push_back(digitiser_trace(samples_each, 5 + t, t * 0.7, unsigned(t + 1)));
        paintBuffer_1d b{};
        b.data = set.samples.back().data();
        b.sampleCount = int32_t(samples_each);
        b.dataType = bufferDataType::S16;
        b.sampleStride = 1;
        b.verticalDisplayUnitsPerRawUnit = 1;
        b.samplesPerHorizontalDisplayUnit = 1;
        b.saturation = 1;
        b.red = colours[t % 4][0];
        b.green = colours[t % 4][1];
        b.blue = colours[t % 4][2];
        b.plotStyle = plot_style::lines;
        b.bufferID = uint8_t(t);
        b.label = "";
        set.buffers.push_back(b);
    }
    return set;
}

// The median frame; `times`, when given, takes every frame's time.
double painter_frame_seconds(const trace_set& set, int line_width, int runs, unsigned threads,
                             std::vector<double>* times = nullptr) {
    cpu_parallel::set_hardware_threads(threads);
    cpu_painter painter;
    painter.set_line_width(line_width);
    painter.set_output_kept(true); // as the engine paints, into three canvases in turn
    std::vector<uint8_t> canvases[3];
    for (auto& c : canvases)
        c.resize(size_t(image_width) * image_height * 4);
    int turn = 0;
    auto frame = [&] {
        std::vector<uint8_t>& bytes = canvases[turn++ % 3];
        for (size_t t = 0; t < set.buffers.size(); ++t)
            painter.paint_trace<int16_t>(bytes, set.samples[t], image_width, image_height, set.config, set.buffers[t],
                                         t == 0, t + 1 == set.buffers.size(), nullptr);
    };
    // A live display paints frame after frame: the first frame into each canvas converts it
    // whole, so one frame per canvas comes before the timing (with three runs, every timed
    // frame would otherwise be such a first one).
    for (int canvas = 0; canvas < 3; ++canvas)
        frame();
    const double seconds = median_seconds(runs, [&] {
        const auto start = std::chrono::steady_clock::now();
        frame();
        if (times)
            times->push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    });
    cpu_parallel::set_hardware_threads(0);
    return seconds;
}

// Sample k of a trace of `count` as a point of the image.
QPointF point_of(int16_t sample, size_t k, size_t count) {
    const double x_scale = double(image_width) / double(count);
    const double y_scale = double(image_height) / 65536.0;
    return QPointF(double(k) * x_scale, image_height / 2.0 - sample * y_scale);
}

double polylines_seconds(const trace_set& set, const std::vector<std::vector<QPointF>>& polylines, int line_width,
                         int runs) {
    QImage picture(image_width, image_height, QImage::Format_ARGB32_Premultiplied);
    return median_seconds(runs, [&] {
        picture.fill(Qt::black);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (size_t t = 0; t < polylines.size(); ++t) {
            const paintBuffer_1d& b = set.buffers[t];
            painter.setPen(QPen(QColor::fromRgbF(b.red, b.green, b.blue), line_width));
            painter.drawPolyline(polylines[t].data(), int(polylines[t].size()));
        }
    });
}

// Every sample drawn, timed on the first 1/`part` of each trace and scaled.
double polyline_frame_seconds(const trace_set& set, int line_width, size_t part, int runs) {
    std::vector<std::vector<QPointF>> polylines;
    for (const auto& samples : set.samples) {
        const size_t n = std::max<size_t>(samples.size() / part, 2);
        std::vector<QPointF> points(n);
        for (size_t k = 0; k < n; ++k)
            points[k] = point_of(samples[k], k, samples.size());
        polylines.push_back(std::move(points));
    }
    return polylines_seconds(set, polylines, line_width, runs) * double(part);
}

// The fair baseline: the reduction per column and the polyline of what is left, both timed.
double fair_frame_seconds(const trace_set& set, int line_width, int runs) {
    std::vector<std::vector<QPointF>> polylines(set.samples.size());
    QImage picture(image_width, image_height, QImage::Format_ARGB32_Premultiplied);
    return median_seconds(runs, [&] {
        for (size_t t = 0; t < set.samples.size(); ++t) {
            const std::vector<int16_t>& s = set.samples[t];
            std::vector<QPointF>& points = polylines[t];
            points.clear();
            const size_t count = s.size();
            for (size_t first = 0, column = 0; first < count; ++column) {
                const size_t end = std::min(count, (column + 1) * count / image_width);
                if (end <= first)
                    continue;
                int16_t low = s[first], high = s[first];
                size_t at_low = first, at_high = first;
                for (size_t k = first + 1; k < end; ++k) {
                    if (s[k] < low)
                        low = s[k], at_low = k;
                    if (s[k] > high)
                        high = s[k], at_high = k;
                }
                // First, then the extremes in the order they come, then last.
                points.push_back(point_of(s[first], first, count));
                const size_t a = std::min(at_low, at_high), b = std::max(at_low, at_high);
                points.push_back(point_of(s[a], a, count));
                points.push_back(point_of(s[b], b, count));
                points.push_back(point_of(s[end - 1], end - 1, count));
                first = end;
            }
        }
        picture.fill(Qt::black);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (size_t t = 0; t < polylines.size(); ++t) {
            const paintBuffer_1d& b = set.buffers[t];
            painter.setPen(QPen(QColor::fromRgbF(b.red, b.green, b.blue), line_width));
            painter.drawPolyline(polylines[t].data(), int(polylines[t].size()));
        }
    });
}

void compare_traces(const char* title, int traces, size_t samples_each, int runs) {
    const trace_set set = make_traces(traces, samples_each);
    const unsigned all = cpu_parallel::usable_processors();
    for (const int width : {1, 3}) {
        const double one = painter_frame_seconds(set, width, runs, 1);
        const double many = painter_frame_seconds(set, width, runs, all);
        const double fair = fair_frame_seconds(set, width, runs);
        // drawPolyline of every sample: large traces on a tenth of their samples for thin
        // pens and a thousandth for wide ones (a few hundred milliseconds either way), small
        // ones whole.
        const size_t total = samples_each * size_t(traces);
        const size_t part = total < 100000 ? 1 : width == 1 ? 10 : 1000;
        const double polyline = polyline_frame_seconds(set, width, part, 3);
        std::printf("  %-16s width %d: 1 thread %7.2f ms (%5.2fx fair, %7.1fx polyline); %u threads %7.2f ms "
                    "(%6.1f frames/s, %5.2fx fair); fair %6.2f ms, polyline %9.1f ms\n",
                    title, width, one * 1e3, fair / one, polyline / one, all, many * 1e3, 1 / many, fair / many,
                    fair * 1e3, polyline * 1e3);
    }
}

// The baseline of the fill: a plain one-thread loop through a table of every 16-bit value.
double lookup_seconds(const std::vector<uint16_t>& data, const std::vector<uint32_t>& table, std::vector<uint8_t>& out,
                      int runs) {
    return median_seconds(runs, [&] {
        for (size_t i = 0; i < data.size(); ++i) {
            const uint32_t colour = table[data[i]];
            std::memcpy(&out[i * 4], &colour, 4);
        }
    });
}

template <typename T> std::vector<T> image_samples(size_t count) {
    std::vector<T> v(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t x = uint32_t(i * 2654435761u) >> 16;
        v[i] = T(sizeof(T) == 1 ? x >> 8 : x);
    }
    return v;
}

// A side × side image of contiguous lines, and the fill's colour map and limits.
paintBuffer_2d square_image(int side) {
    paintBuffer_2d b{};
    b.lineCount = b.samplesPerLine = b.lineStride = side;
    b.sampleStride = 1;
    b.pixelHeight = b.pixelWidth = 1;
    return b;
}

DisplayConfig_2d fill_config() {
    DisplayConfig_2d c{};
    c.colormap = colormapId::VIRIDIS;
    c.colormapMinLimit = 1000;
    c.colormapMaxLimit = 60000;
    return c;
}

void fill_images(int runs) {
    constexpr int side = 4096;
    const colormap_data maps;
    const double* map = maps.get_colormap(colormapId::VIRIDIS);
    const size_t pixels = size_t(side) * side;
    std::vector<uint8_t> out(pixels * 4);
    const std::vector<uint16_t> u16 = image_samples<uint16_t>(pixels);
    std::vector<uint32_t> table(65536);
    for (size_t v = 0; v < table.size(); ++v) {
        const int k = int(std::clamp((double(v) - 1000) / 59000, 0.0, 1.0) * 255);
        const uint8_t rgba[4] = {uint8_t(255 * map[3 * k]), uint8_t(255 * map[3 * k + 1]),
                                 uint8_t(255 * map[3 * k + 2]), 255};
        std::memcpy(&table[v], rgba, 4);
    }
    const double lookup = lookup_seconds(u16, table, out, runs);
    const unsigned all = cpu_parallel::usable_processors();
    std::printf("  2-D fill %dx%d, 65,536-entry lookup on one thread: %7.1f Mpixel/s; fill on 1 and %u threads "
                "as ratios to it, on each vector path the processor has (* the path the fill takes):\n",
                side, side, double(pixels) / lookup / 1e6, all);
    paintBuffer_2d b = square_image(side);
    DisplayConfig_2d c = fill_config();
    using cpu_extremes::vector_path;
    const bool had_avx512 = cpu_extremes::allowed(vector_path::avx512);
    const bool had_narrow = cpu_fill::narrow_turned_avx512();
    // Each path in every case: AVX-512 with the turned blocks of narrow samples on it too, and
    // AVX2 with AVX-512 switched off. The fill itself takes AVX2 for those blocks.
    auto type_row = [&](const char* name, auto sample, vector_path path) {
        using T = decltype(sample);
        const std::vector<T> data = image_samples<T>(pixels);
        b.data = data.data();
        cpu_extremes::set_allowed(vector_path::avx512, path == vector_path::avx512);
        cpu_fill::set_narrow_turned_avx512(path == vector_path::avx512);
        const vector_path active = cpu_extremes::active_path();
        std::printf("    %-8s %-6s",
                    active == vector_path::avx512 ? "AVX-512"
                    : active == vector_path::avx2 ? "AVX2"
                                                  : "plain",
                    name);
        for (const int orientation : {0, 1, 2, 3}) {
            c.orientation = orientation;
            double ratio[2];
            for (const int i : {0, 1}) {
                cpu_parallel::set_hardware_threads(i == 0 ? 1 : all);
                // The lookup timed in turn with the fill, so that the shared machine's load (its
                // memory traffic above all) weighs on both alike.
                const bench::median_pair medians = bench::interleaved_median_seconds(
                    runs, [&] { lookup_seconds(u16, table, out, 1); },
                    [&] { fill_image_2d<T>(out, side, side, c, b, map, data.data()); });
                ratio[i] = medians.first / medians.second;
            }
            // The path the fill takes here: AVX2 for the turned blocks of narrow samples.
            const bool narrow_turned = sizeof(T) <= 2 && std::is_integral_v<T> && orientation % 2 == 1;
            const vector_path taken = had_avx512 && !narrow_turned ? vector_path::avx512 : vector_path::avx2;
            std::printf("  %d:%c%5.2fx %5.2fx", orientation, path == taken ? '*' : ' ', ratio[0], ratio[1]);
        }
        std::printf("\n");
        cpu_parallel::set_hardware_threads(0);
    };
    std::vector<vector_path> paths{vector_path::avx2};
    if (had_avx512)
        paths.insert(paths.begin(), vector_path::avx512);
    auto type_rows = [&](const char* name, auto sample) {
        for (const vector_path path : paths)
            type_row(name, sample, path);
    };
    type_rows("U8", uint8_t());
    type_rows("U16", uint16_t());
    type_rows("U32", uint32_t());
    type_rows("U64", uint64_t());
    type_rows("S8", int8_t());
    type_rows("S16", int16_t());
    type_rows("S32", int32_t());
    type_rows("S64", int64_t());
    type_rows("float", float());
    type_rows("double", double());
    cpu_extremes::set_allowed(vector_path::avx512, had_avx512);
    cpu_fill::set_narrow_turned_avx512(had_narrow);
}

// A renderer that draws nothing, for the OpenCL engine.
class quiet_renderer : public frame_renderer {
  public:
    void set_viewport(int32_t, int32_t, int32_t, int32_t) override {}
    void bind_render_target() override {}
    void clear() override {}
    void present() override {}
    const char* grab_screenshot(int32_t* width, int32_t* height) override {
        *width = *height = 0;
        return "";
    }
};

// One frame of the traces on the OpenCL engine: every buffer's upload and kernels, waited for.
double opencl_frame_seconds(displayEngine_cl& engine, const trace_set& set, int line_width, int runs) {
    engine.set_line_width(line_width);
    data_of(engine).buffers_1d = set.buffers;
    view_of(engine).config_1d = set.config;
    return median_seconds(runs, [&] {
        for (size_t t = 0; t < set.buffers.size(); ++t)
            engine.paintData_1d(uint8_t(t));
        engine.paintSynchronize();
    });
}

void compare_opencl(int runs) {
    if (!getenv("PELORIN_OPENCL_DEVICE_TYPE"))
        setenv("PELORIN_OPENCL_DEVICE_TYPE", "cpu", 1);
    std::unique_ptr<displayEngine_cl> engine;
    try {
        engine = std::make_unique<displayEngine_cl>(std::make_unique<quiet_renderer>(), 1920, 1080, 0);
    } catch (const std::exception& e) {
        std::printf("  OpenCL: no engine (%s)\n", e.what());
        return;
    }
    std::printf("  OpenCL on %s (device type %s), as ratios to the CPU back end on %u threads (>1: OpenCL faster):\n",
                engine->engine_info().c_str(), getenv("PELORIN_OPENCL_DEVICE_TYPE"), cpu_parallel::usable_processors());
    view_of(*engine).view_1d.image_width = image_width;
    view_of(*engine).view_1d.image_height = image_height;
    view_of(*engine).texture_1d_stale = true;
    view_of(*engine).config_1d.axisRefreshMode = 0;
    const unsigned all = cpu_parallel::usable_processors();
    struct frames {
        const char* title;
        int traces;
        size_t samples;
        int runs;
    };
    for (const frames& f : {frames{"4 x 1 M samples", 4, 1000000, runs}, frames{"1 x 10 M samples", 1, 10000000, 3}}) {
        const trace_set set = make_traces(f.traces, f.samples);
        for (const int width : {1, 3}) {
            opencl_frame_seconds(*engine, set, width, 1); // the device compiles the kernels at their first use
            const double cl = opencl_frame_seconds(*engine, set, width, f.runs);
            const double cpu = painter_frame_seconds(set, width, f.runs, all);
            std::printf("    %-16s width %d: OpenCL %8.2f ms, CPU %7.2f ms: %5.2fx\n", f.title, width, cl * 1e3,
                        cpu * 1e3, cpu / cl);
        }
    }
    data_of(*engine).buffers_1d.clear();

    // The 2-D fill, end to end: upload, conversion and fill, read-back into pinned memory.
    constexpr int side = 4096;
    const colormap_data maps;
    const std::vector<uint16_t> data = image_samples<uint16_t>(size_t(side) * side);
    paintBuffer_2d b = square_image(side);
    b.data = data.data();
    b.dataType = bufferDataType::U16;
    DisplayConfig_2d c = fill_config();
    c.gridRefreshMode = 0;
    data_of(*engine).buffers_2d.assign(1, b);
    view_of(*engine).config_2d = c;
    auto fill_on_device = [&] {
        engine->paintData_2d();
        engine->update_2d();
        engine->paintSynchronize();
    };
    fill_on_device();
    const double cl = median_seconds(3, fill_on_device);
    std::vector<uint8_t> out(size_t(side) * side * 4);
    cpu_parallel::set_hardware_threads(all);
    const double cpu = median_seconds(
        3, [&] { fill_image_2d<uint16_t>(out, side, side, c, b, maps.get_colormap(c.colormap), data.data()); });
    cpu_parallel::set_hardware_threads(0);
    std::printf("    2-D fill %dx%d U16 end to end: OpenCL %8.2f ms, CPU fill %7.2f ms: %5.2fx\n", side, side, cl * 1e3,
                cpu * 1e3, cpu / cl);
    data_of(*engine).buffers_2d.clear();
}

// The first OpenCL frame of a start: the engine made and its first frame of 4 x 4,000 painted,
// with an empty cache folder (the programs built from their text, and the device's own
// compilations done for the first time) against the same in a later start, with what the
// first one stored.
void first_opencl_frame() {
    if (!getenv("PELORIN_OPENCL_DEVICE_TYPE"))
        setenv("PELORIN_OPENCL_DEVICE_TYPE", "cpu", 1);
    const char* before = getenv("XDG_CACHE_HOME");
    const std::string kept = before ? before : "";
    char folder[] = "/tmp/pelorin-first-frame-XXXXXX";
    if (!mkdtemp(folder))
        return;
    setenv("XDG_CACHE_HOME", folder, 1);
    const trace_set set = make_traces(4, 4000);
    auto start = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        auto engine = std::make_unique<displayEngine_cl>(std::make_unique<quiet_renderer>(), 1920, 1080, 0);
        const double made = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        view_of(*engine).view_1d.image_width = image_width;
        view_of(*engine).view_1d.image_height = image_height;
        view_of(*engine).texture_1d_stale = true;
        view_of(*engine).config_1d.axisRefreshMode = 0;
        opencl_frame_seconds(*engine, set, 1, 1);
        const double shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return std::pair{made, shown};
    };
    try {
        const auto first = start();
        const auto later = start();
        // A later start without the stored binaries (as before they were kept), whatever the
        // runtime keeps of its own in the same folder.
        std::filesystem::remove_all(std::string(folder) + "/pelorin");
        const auto unstored = start();
        std::printf("  First OpenCL frame of a start (engine made, frame done): empty cache folder %7.1f, %7.1f ms; "
                    "programs built again %7.1f, %7.1f ms; stored programs %7.1f, %7.1f ms: %5.1fx and %5.1fx "
                    "sooner\n",
                    first.first * 1e3, first.second * 1e3, unstored.first * 1e3, unstored.second * 1e3,
                    later.first * 1e3, later.second * 1e3, first.second / later.second, unstored.second / later.second);
    } catch (const std::exception& e) {
        std::printf("  OpenCL: no engine (%s)\n", e.what());
    }
    std::filesystem::remove_all(folder);
    if (before)
        setenv("XDG_CACHE_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
}

// Runs the parts named in `only` ("large", "small", "fill", "opencl", "first"; all when empty;
// "small-profile" alone).
void run(int runs, const std::string& only) {
    // For a profiler: 3,000 frames of 4 x 4,000 (PELORIN_BENCH_PROFILE_FRAMES: another count) and
    // nothing else, on every processor of the mask.
    // The fastest frame and the median go to the error stream, for comparing builds on a busy
    // machine (the fastest frame is the one least disturbed).
    if (only == "small-profile") {
        std::vector<double> times;
        const int frames = std::max(qEnvironmentVariableIntValue("PELORIN_BENCH_PROFILE_FRAMES"), 0);
        painter_frame_seconds(make_traces(4, 4000), 1, frames > 0 ? frames : 3000, cpu_parallel::usable_processors(),
                              &times);
        std::sort(times.begin(), times.end());
        std::fprintf(stderr, "4 x 4,000 width 1, %u threads: fastest %.3f ms, median %.3f ms\n",
                     cpu_parallel::usable_processors(), times.front() * 1e3, times[times.size() / 2] * 1e3);
        return;
    }
    if (only.empty() || only == "large") {
        compare_traces("4 x 1 M samples", 4, 1000000, runs);
        compare_traces("1 x 10 M samples", 1, 10000000, 3);
    }
    if (only.empty() || only == "small")
        compare_traces("4 x 4,000", 4, 4000, runs * 4);
    if (only.empty() || only == "fill")
        fill_images(5);
    // A CPU device takes up to seconds a frame: three runs keep the whole benchmark within a
    // minute.
    if (only.empty() || only == "opencl")
        compare_opencl(3);
    if (only.empty() || only == "first")
        first_opencl_frame();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::printf("Trace drawing, %u processors in the affinity mask (goals on two: 60 frames/s for 4 x 1 M, "
                "under 3 ms for 4 x 4,000):\n",
                cpu_parallel::usable_processors());
    const QByteArray path = qgetenv("PELORIN_BENCH_VECTOR_PATH");
    if (!path.isEmpty()) {
        cpu_extremes::set_allowed(cpu_extremes::vector_path::avx512, path == "avx512");
        cpu_extremes::set_allowed(cpu_extremes::vector_path::avx2, path != "plain");
    }
    const cpu_extremes::vector_path active = cpu_extremes::active_path();
    std::printf("Vector path: %s\n", active == cpu_extremes::vector_path::avx512 ? "AVX-512"
                                     : active == cpu_extremes::vector_path::avx2 ? "AVX2"
                                                                                 : "plain loop");
    run(7, argc > 1 ? argv[1] : "");
    return 0;
}
