// Trace drawing on the CPU back end against QPainter::drawPolyline of the same samples into
// a QImage of the same size, in the same run, printed as a ratio; and the 2-D image fill in
// Mpixel/s against a plain one-thread loop of the same arithmetic.
//
// Frames: 4 traces of 1 M samples and 1 trace of 10 M samples into 1920 × 1080, line width
// 1 and 3; each frame is painted whole (clear, every trace, conversion into bytes). The
// traces are 16-bit samples of a sine with noise, as a digitiser delivers them. The run is
// repeated on two cores (the process held to two processors, the passes planning with two
// threads), where the goal is 30 frames per second for 4 × 1 M samples at width 1.
#include "bench/bench_timing.h"
#include "display/backends/cpu_painter.h"
#include "display/backends/cpu_parallel.h"
#include "display/colour_maps.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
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

double painter_frame_seconds(const trace_set& set, int line_width, int runs) {
    cpu_painter painter;
    painter.set_line_width(line_width);
    std::vector<uint8_t> bytes(size_t(image_width) * image_height * 4);
    return median_seconds(runs, [&] {
        for (size_t t = 0; t < set.buffers.size(); ++t)
            painter.paint_trace<int16_t>(bytes, set.samples[t], image_width, image_height, set.config, set.buffers[t],
                                         t == 0, t + 1 == set.buffers.size(), nullptr);
    });
}

double qpainter_frame_seconds(const trace_set& set, int line_width, int runs) {
    // The same points the back end draws, mapped before the timing starts.
    std::vector<std::vector<QPointF>> polylines;
    for (const auto& samples : set.samples) {
        std::vector<QPointF> points(samples.size());
        const double x_scale = double(image_width) / double(samples.size());
        const double y_scale = double(image_height) / 65536.0;
        for (size_t k = 0; k < samples.size(); ++k)
            points[k] = QPointF(double(k) * x_scale, image_height / 2.0 - samples[k] * y_scale);
        polylines.push_back(std::move(points));
    }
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

void compare_traces(const char* title, int traces, size_t samples_each, int runs) {
    const trace_set set = make_traces(traces, samples_each);
    for (const int width : {1, 3}) {
        const double ours = painter_frame_seconds(set, width, runs);
        // QPainter takes seconds per frame for wide pens: three runs give its median.
        const double theirs = qpainter_frame_seconds(set, width, 3);
        std::printf("  %-16s line width %d: %8.2f ms per frame (%6.1f frames/s), QPainter %8.2f ms: %5.1fx faster\n",
                    title, width, ours * 1e3, 1 / ours, theirs * 1e3, theirs / ours);
    }
}

// The fill's arithmetic in a plain loop on one thread: the baseline of the fill.
double plain_fill_seconds(const std::vector<uint16_t>& data, int side, const DisplayConfig_2d& c, const double* map,
                          std::vector<uint8_t>& out, int runs) {
    return median_seconds(runs, [&] {
        for (int64_t n = 0; n < int64_t(side) * side; ++n) {
            const int64_t row = n / side, col = n % side;
            double v = (double(data[size_t(row * side + col)]) - c.colormapMinLimit) /
                       (c.colormapMaxLimit - c.colormapMinLimit);
            if (!(v < 1))
                v = 1;
            v = std::max(v, 0.0);
            const int k = int(v * 255);
            uint8_t* p = &out[size_t(n) * 4];
            for (int i = 0; i < 3; ++i)
                p[i] = uint8_t(int(255 * map[3 * k + i]));
            p[3] = 255;
        }
    });
}

void fill_images(int runs) {
    constexpr int side = 4096;
    const colormap_data maps;
    const double* map = maps.get_colormap(colormapId::VIRIDIS);
    std::vector<uint16_t> u16(size_t(side) * side);
    std::vector<float> f32(u16.size());
    for (size_t i = 0; i < u16.size(); ++i) {
        u16[i] = uint16_t((i * 2654435761u) >> 16);
        f32[i] = float(u16[i]);
    }
    paintBuffer_2d b{};
    b.lineCount = b.samplesPerLine = b.lineStride = side;
    b.sampleStride = 1;
    b.pixelHeight = b.pixelWidth = 1;
    DisplayConfig_2d c{};
    c.colormap = colormapId::VIRIDIS;
    c.colormapMinLimit = 1000;
    c.colormapMaxLimit = 60000;
    std::vector<uint8_t> out(size_t(side) * side * 4);
    const double pixels = double(side) * side;
    const double plain = plain_fill_seconds(u16, side, c, map, out, runs);
    std::printf("  2-D fill %dx%d, plain one-thread loop: %8.1f Mpixel/s\n", side, side, pixels / plain / 1e6);
    for (const int orientation : {0, 1}) {
        c.orientation = orientation;
        b.data = u16.data();
        const double t16 =
            median_seconds(runs, [&] { fill_image_2d<uint16_t>(out, side, side, c, b, map, u16.data()); });
        b.data = f32.data();
        const double t32 = median_seconds(runs, [&] { fill_image_2d<float>(out, side, side, c, b, map, f32.data()); });
        std::printf("  2-D fill %dx%d, orientation %d: U16 %8.1f Mpixel/s (%5.1fx), float %8.1f Mpixel/s (%5.1fx)\n",
                    side, side, orientation, pixels / t16 / 1e6, plain / t16, pixels / t32 / 1e6, plain / t32);
    }
}

void run(int runs) {
    compare_traces("4 x 1 M samples", 4, 1000000, runs);
    compare_traces("1 x 10 M samples", 1, 10000000, std::max(runs / 2, 3));
    fill_images(runs);
}

} // namespace

// Holds this process to the first two processors it may use; false when it has fewer.
bool hold_to_two_cores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return false;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    return sched_setaffinity(0, sizeof(two), &two) == 0;
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int runs = 7;

    // The two-core run goes first, in a child held to two processors before any thread
    // of it exists (threads keep the processors of the thread that made them).
    std::fflush(stdout);
    if (const pid_t child = fork(); child == 0) {
        if (hold_to_two_cores()) {
            cpu_parallel::set_hardware_threads(2);
            QGuiApplication app(argc, argv);
            std::printf("Trace drawing on two cores (goal: 30 frames/s for 4 x 1 M at width 1):\n");
            run(runs);
        }
        std::fflush(stdout);
        _exit(0);
    } else if (child > 0) {
        waitpid(child, nullptr, 0);
    }

    QGuiApplication app(argc, argv);
    std::printf("Trace drawing, %u hardware threads:\n", cpu_parallel::hardware_threads());
    run(runs);
    return 0;
}
