// End to end: the emulated board's channels A and B are acquired through the acquisition
// manager and drawn on a time-domain graph by the display-manager stand-in, on the CPU back end,
// drawing for real. The picture's sine of channel A must span the amplitude the signal model
// gives, mapped through the input range and the graph's vertical range, and cross zero at the
// signal's period.
//
// With PELORIN_TEST_KEEP_FILES set the picture is kept there as td-trace.png; under a real X
// server (xvfb-run ... env QT_QPA_PLATFORM=xcb) it is what the screen shows.
#include "platform/d3d11/window.h"
#include "platform/qvxapi/signal_model.h"
#include "tests/acquisition/acquisition_test_support.h"
#include "tests/graphs/display_manager_harness.h"
#include "tests/graphs/graph_test_support.h"
#include "tests/support/hang_bound.h"
#include "tests/support/keep_files.h"
#include "tests/support/steady_picture.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

using namespace graph_test;
using namespace acquisition_test;
namespace model = qvxemu::signal_model;

bool magenta(QColor c) { // channel 1's colour (255, 0, 222)
    return c.red() > 150 && c.green() < 110 && c.blue() > 120;
}
bool light_grey(QColor c) {
    return c.red() > 90 && std::abs(c.red() - c.green()) < 14 && std::abs(c.green() - c.blue()) < 14;
}

// The largest 1, 2 or 5 times a power of ten not above x: a range the oscilloscope view keeps.
double nice_at_most(double x) {
    const double decade = std::pow(10.0, std::floor(std::log10(x)));
    for (const double m : {5.0, 2.0, 1.0})
        if (m * decade <= x)
            return m * decade;
    return decade;
}

// The data area of a graph's picture: inside the light frame around it. Its left edge is the
// first column that is light over half the picture's height (the grid is dotted); its top and
// bottom the ends of the longest light run in that column (the slider below is apart from it).
struct data_area_t {
    int left = -1, right = -1, top = -1, bottom = -1;
};
data_area_t data_area_of(const QImage& picture) {
    data_area_t a;
    for (int x = 0; x < picture.width(); ++x) {
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            n += light_grey(picture.pixelColor(x, y));
        if (n > picture.height() / 2) {
            if (a.left < 0)
                a.left = x;
            a.right = x;
        }
    }
    if (a.left < 0)
        return a;
    for (int y = 0, run_start = -1; y <= picture.height(); ++y) {
        const bool light = y < picture.height() && light_grey(picture.pixelColor(a.left, y));
        if (light && run_start < 0)
            run_start = y;
        if (!light && run_start >= 0) {
            if (y - 1 - run_start > a.bottom - a.top)
                a.top = run_start, a.bottom = y - 1;
            run_start = -1;
        }
    }
    return a;
}

// Shows the graph in `tab`, waits until the display has painted the traces, and returns the
// picture of the graph's client area (kept as `name`; under xcb also the X server's picture).
QImage picture_of(QWidget& tab, recorded_graph& graph, const std::string& name, const std::string& home) {
    tab.resize(900, 500);
    tab.show();
    // The 33 ms timer paints and presents; the CPU back end paints on its own thread.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            bool consumed = true;
            for (const auto& h : graph.handed)
                consumed = consumed && graph.is_data_consumed(const_cast<void*>(h.trace.data));
            return consumed;
        },
        hang_bound::ms));
    const QImage picture =
        steady_picture::wait_steady([&] { return d3d11::capture_client_area(&graph); }).convertToFormat(QImage::Format_RGB32);
    const std::filesystem::path kept = keep_files::path_for(name + ".png", home);
    EXPECT_TRUE(picture.save(QString::fromStdString(kept.string()), "PNG"));
    if (QGuiApplication::platformName() == "xcb") {
        const QImage screen = tab.screen()->grabWindow(tab.winId()).toImage();
        EXPECT_TRUE(screen.save(QString::fromStdString((kept.parent_path() / (name + "-screen.png")).string()), "PNG"));
    }
    return picture;
}

class EndToEnd : public graph_fixture {};

TEST_F(EndToEnd, AnAcquiredSineIsDrawnAtItsAmplitudeAndPeriod) {
    EMULATE_FREE_BOARDS("56");
    constexpr uint32_t samples = 4096;
    auto tree = valid_config({56}, 2); // channels A and B
    SystemNode& system = tree.systems[1];
    system.acquire.record_length = samples;
    system.acquire.records_per_buffer = 1;
    const double rate = double(system.clock.internal_clock_freq_hz);
    const uint32_t range_id = uint32_t(system.boards[1].channels[int32_t(qvx::channel_t::A)].range);

    Acquisition_run run;
    run.start(tree);
    ASSERT_TRUE(wait_until([&] { return !run.held.empty(); }));
    // The acquisition goes on meanwhile; the held frame's buffers stay ours until given back.
    const Frame frame(run.held.front());
    struct stop_at_end {
        Acquisition_run& run;
        ~stop_at_end() {
            run.return_all();
            run.stop();
            EXPECT_TRUE(run.wait_stopped());
        }
    } stop{run};

    QWidget tab;
    tab.setWindowTitle("Pelorin time-domain graph");
    auto* layout = new QHBoxLayout(&tab);
    layout->setContentsMargins(0, 0, 0, 0);
    display_manager_harness dm(configs, 0, &tab);
    dm.data.plot_channels = {{1, true}, {2, true}};
    dm.td_conf.config_1d.saturation = 1;
    dm.td_conf.config_1d.output_style = plot_style::lines;
    dm.apply_settings();
    recorded_graph& graph = *dm.td;
    layout->addWidget(QWidget::createWindowContainer(&graph, &tab));

    const double vertical_range = 0.8; // the graph's start-up range, about 0 V
    const double view = nice_at_most(samples / rate);
    DisplayConfig_1d config = graph.getDisplayConfig_1d();
    config.horizontalRange_displayUnits = view;
    config.horizontalCenter_displayUnits = view / 2; // the trigger at the left edge
    graph.setDisplayConfig(config);

    dm.display_pass(frame, 0);
    ASSERT_EQ(graph.handed.size(), 2u);
    const QImage picture = picture_of(tab, graph, "td-trace", home.path().toStdString());
    ASSERT_FALSE(picture.isNull());

    const data_area_t area = data_area_of(picture);
    ASSERT_GT(area.bottom - area.top, 200);
    ASSERT_GT(area.right - area.left, 400);
    const int left = area.left, right = area.right, top = area.top, bottom = area.bottom;
    // The data image covers the frame's rows too: `rows` pixel rows, counted from the bottom, of
    // which row k holds the volts from k / rows to (k + 1) / rows of the vertical range.
    const int rows = bottom - top + 1;
    const auto row_of = [&](double volts) { return top + rows - 1 - (volts / vertical_range + 0.5) * rows; };

    // What channel A carries, cut to its input range.
    const model::channel_signal sine = model::signal_of(1, 1, 0);
    const auto input = model::range_of(range_id);
    ASSERT_TRUE(input.has_value());
    const double high = std::min(sine.offset_mv + sine.amplitude_mv, input->offset_mv + input->span_mv / 2) / 1000;
    const double low = std::max(sine.offset_mv - sine.amplitude_mv, input->offset_mv - input->span_mv / 2) / 1000;

    // The sine's rows: per column the middle of its pixels, whose extremes are the trace's peaks
    // (a 1-pixel line covers two rows where it runs flat).
    double highest = picture.height(), lowest = -1;
    std::vector<double> middle(size_t(picture.width()), std::nan(""));
    for (int x = left + 2; x < right - 1; ++x) {
        int first = -1, last = -1;
        for (int y = top + 1; y < bottom; ++y)
            if (magenta(picture.pixelColor(x, y))) {
                if (first < 0)
                    first = y;
                last = y;
            }
        if (first < 0)
            continue;
        middle[size_t(x)] = (first + last) / 2.0;
        highest = std::min(highest, middle[size_t(x)]);
        lowest = std::max(lowest, middle[size_t(x)]);
    }
    ASSERT_GE(lowest, 0) << "no trace of channel A in the picture";
    std::cout << "data area " << left << ".." << right << " x " << top << ".." << bottom << ", sine rows " << highest
              << ".." << lowest << ", expected " << row_of(high) << ".." << row_of(low) << "\n";
    EXPECT_NEAR(lowest - highest, row_of(low) - row_of(high), 1.0) << "the sine's amplitude in rows";
    EXPECT_NEAR(highest, row_of(high), 1.0);

    // Rising zero crossings (the row falls through the 0 V row) lie at whole periods.
    const double period_s = double(model::period_samples) / sine.cycles / rate;
    const double zero = row_of(0);
    std::vector<double> crossings; // seconds
    double previous = std::nan("");
    for (int x = left + 2; x < right - 1; ++x) {
        const double m = middle[size_t(x)];
        if (std::isnan(m))
            continue;
        if (!std::isnan(previous) && previous > zero && m <= zero)
            crossings.push_back((x - left) / double(right - left) * view);
        previous = m;
    }
    ASSERT_GE(crossings.size(), 2u) << "at least two periods in view";
    const double seconds_per_column = view / (right - left);
    for (const double t : crossings) {
        const double periods = t / period_s;
        EXPECT_NEAR(periods, std::round(periods), 2.5 * seconds_per_column / period_s) << t;
    }
    for (size_t i = 1; i < crossings.size(); ++i)
        EXPECT_NEAR(crossings[i] - crossings[i - 1], period_s, 2.5 * seconds_per_column);
}

} // namespace

namespace {

// A CPU FFT of channel A's acquired record on the frequency-domain graph: the peak lies at the
// sine's bin and frequency, at the level of its code amplitude against full scale.
TEST_F(EndToEnd, ACpuFftOfAnAcquiredSinePeaksAtItsFrequencyAndLevel) {
    EMULATE_FREE_BOARDS("56");
    constexpr uint32_t samples = 4096;
    auto tree = valid_config({56}, 1);
    SystemNode& system = tree.systems[1];
    system.acquire.record_length = samples;
    system.acquire.records_per_buffer = 1;
    system.cpufft.length_samples = samples;
    system.cpufft.window_length_samples = samples;
    system.cpufft.padding_length_samples = 0;
    system.cpufft.window = 1; // Hann
    system.cpufft.oct_outputs = {1};
    const double rate = double(system.clock.internal_clock_freq_hz);
    const uint32_t range_id = uint32_t(system.boards[1].channels[int32_t(qvx::channel_t::A)].range);

    Acquisition_run run;
    run.start(tree);
    ASSERT_TRUE(wait_until([&] { return !run.held.empty(); }));
    const Frame frame(run.held.front());
    struct stop_at_end {
        Acquisition_run& run;
        ~stop_at_end() {
            run.return_all();
            run.stop();
            EXPECT_TRUE(run.wait_stopped());
        }
    } stop{run};

    QWidget tab;
    tab.setWindowTitle("Pelorin frequency-domain graph");
    auto* layout = new QHBoxLayout(&tab);
    layout->setContentsMargins(0, 0, 0, 0);
    display_manager_harness dm(configs, 0, &tab);
    dm.data.plot_channels = {{1, true}};
    dm.dsp_conf.config_1d.saturation = 1;
    dm.dsp_conf.config_1d.output_style = plot_style::lines;
    dm.apply_settings();
    recorded_graph& graph = *dm.dsp;
    layout->addWidget(QWidget::createWindowContainer(&graph, &tab));
    // The lowest 1/20 of the spectrum: the sine's peak a quarter of the way in.
    const model::channel_signal sine = model::signal_of(1, 1, 0);
    const double frequency = rate * sine.cycles / model::period_samples;
    const double view = nice_at_most(4 * frequency);
    DisplayConfig_1d config = graph.getDisplayConfig_1d();
    config.horizontalRange_displayUnits = view;
    config.horizontalCenter_displayUnits = view / 2; // 0 Hz at the left edge
    graph.setDisplayConfig(config);

    // The CPU FFT traces follow the channels' traces: id = channel + channel count.
    graph.display_buffer(frame, 1, 1, 0, plot_kind::cpu_fft, 2, "A FFT", false);
    ASSERT_EQ(graph.handed.size(), 1u);
    graph.paint();
    const paintBuffer_1d& trace = graph.last().trace;
    ASSERT_EQ(trace.sampleCount, int32_t(samples / 2));

    // The peak bin: the sine's cycles per period, scaled to the record. The unsigned codes'
    // mid-scale is the record's mean, in bins 0 and 1 (the window's main lobe): the search
    // starts above them.
    const double peak_bin = double(samples) * sine.cycles / model::period_samples;
    const std::vector<double>& db = graph.last().volts;
    const size_t peak = size_t(std::max_element(db.begin() + 2, db.end()) - db.begin());
    EXPECT_EQ(double(peak), peak_bin);
    EXPECT_DOUBLE_EQ(double(peak) / trace.samplesPerHorizontalDisplayUnit, frequency);

    // Its level: the sine's code amplitude against the full-scale sine's, both in the 16-bit
    // words the board stores.
    const auto input = model::range_of(range_id);
    ASSERT_TRUE(input.has_value());
    const uint32_t bits = frame.board(1).bits_per_sample;
    const double amplitude_codes = sine.amplitude_mv / input->span_mv * 65536.0;
    const double full_scale_codes =
        (std::ldexp(1.0, int(bits) - 1) - 1) * std::ldexp(1.0, int(8 * ((bits + 7) / 8) - bits));
    const double expected_db = 20 * std::log10(amplitude_codes / full_scale_codes);
    std::cout << "peak bin " << peak << " at " << db[peak] << " dBFS, expected " << expected_db << "\n";
    EXPECT_NEAR(db[peak], expected_db, 0.1);

    const QImage picture = picture_of(tab, graph, "cpu-fft-trace", home.path().toStdString());
    ASSERT_FALSE(picture.isNull());
    const data_area_t area = data_area_of(picture);
    ASSERT_GT(area.right - area.left, 400);
    // The highest magenta pixel of the trace above bin 2 is the peak; its column is the sine's
    // frequency.
    const double hz_per_column = view / (area.right - area.left);
    int best_x = -1, best_y = picture.height();
    for (int x = area.left + int(std::ceil(2.5 * rate / samples / hz_per_column)); x < area.right - 1; ++x)
        for (int y = area.top + 1; y < area.bottom; ++y)
            if (magenta(picture.pixelColor(x, y))) {
                if (y < best_y)
                    best_y = y, best_x = x;
                break;
            }
    ASSERT_GE(best_x, 0) << "no spectrum in the picture";
    const double expected_x = area.left + frequency / view * (area.right - area.left);
    std::cout << "peak drawn at column " << best_x << ", expected " << expected_x << "\n";
    EXPECT_NEAR(best_x, expected_x, 3.0);
}

} // namespace
