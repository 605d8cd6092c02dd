// The host's complex FFT against FFTW (FFTW_ESTIMATE plan made outside the timing, in place,
// complex double) at 2^10 to 2^20 points, as a throughput ratio (goal: at least 0.5x); and the
// per-call cost of a CPU FFT plot at 16384 points (window, tables rebuilt, transform, display
// form, hand-over) against the bare transform with its table build. Run from bin/, where the
// emulated board library (the window generator) lies.
#include "bench/bench_timing.h"
#include "display/backend.h"
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "graphs/buffer_1d_graph_widget.h"
#include "graphs/complex_fft.h"

#include <QApplication>

#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Seconds per CPU FFT plot of one S16 record of n samples, Hann window, dB form.
double cpu_fft_plot_seconds(int n, int runs) {
    SystemNode config;
    config.clock.clock_type = qvx::clock_source_t::internal;
    config.clock.internal_clock_freq_hz = 1'000'000'000;
    config.acquire.records_per_buffer = 1;
    auto& a = config.boards[1].channels[1];
    a.enable = true;
    a.range = qvx::input_range_t(10);
    config.cpufft.length_samples = config.cpufft.window_length_samples = uint32_t(n);
    config.cpufft.window = 1;
    config.cpufft.oct_outputs = {1};
    layout_output_t o;
    o.samples_per_record = o.raw_samples = n;
    o.records = 1;
    o.data_type = layout_data_type_t::s16;
    o.selector = raw_output_t{1};
    Board board = Board::simulated(qvx::board_type_t(56), std::nullopt);
    board.board_id = board.system_id = 1;
    board.bits_per_sample = 16;
    std::vector<int16_t> samples(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        samples[size_t(i)] = int16_t(20000 * std::sin(0.01 * i));
    const Frame frame({Buffer::from_bytes(reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2, config,
                                          data_layout_t({o}, layout_interleave_t::none, std::nullopt), board, 1)});
    channel_configs_t configs;
    Buffer_1d_graph_widget graph(0, Graph_type::frequency_domain, rendererBackend::CPU, 0, configs, nullptr);
    graph.display_buffer(frame, 1, 1, 0, plot_kind::cpu_fft, 2, "A", false); // pool and full-scale power
    return bench::median_seconds(runs,
                                 [&] { graph.display_buffer(frame, 1, 1, 0, plot_kind::cpu_fft, 2, "A", false); });
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    set_device_probes({[] { return 0; }, [](uint32_t) { return false; }});
    register_cpu_display_backend([] { return std::make_unique<device_frame_renderer>(); });
    // "plot" as the argument: the CPU FFT plot's figure alone (for profiling it).
    const bool plot_only = argc > 1 && std::string(argv[1]) == "plot";
    if (!plot_only)
        std::printf("complex FFT against FFTW (ESTIMATE), in place, complex double\n");
    if (!plot_only)
        std::printf("%8s %14s %14s %10s\n", "N", "ours ns/call", "FFTW ns/call", "ratio");
    std::mt19937_64 g(1);
    std::uniform_real_distribution<double> d(-1, 1);
    for (int bits = 10; bits <= 20 && !plot_only; ++bits) {
        const int n = 1 << bits;
        std::vector<double> input(size_t(2 * n));
        for (double& v : input)
            v = d(g);
        std::vector<double> a(input);
        std::vector<int32_t> ip(size_t(std::ceil(std::sqrt(double(n)) + 2)));
        std::vector<double> w(size_t(n / 2));
        complex_fft(2 * n, -1, a.data(), ip.data(), w.data()); // tables built outside the timing

        fftw_complex* buffer = fftw_alloc_complex(size_t(n));
        fftw_plan plan = fftw_plan_dft_1d(n, buffer, buffer, FFTW_FORWARD, FFTW_ESTIMATE);
        for (int i = 0; i < n; ++i) {
            buffer[i][0] = input[size_t(2 * i)];
            buffer[i][1] = input[size_t(2 * i + 1)];
        }
        // In place: each call transforms the previous result (values stay bounded enough for
        // timing; the inputs are refreshed every few calls by the scaling below). Blocks of a few
        // milliseconds, ours and FFTW's in turn, so that the shared machine's load weighs on both
        // alike.
        const int calls = std::max(1, (1 << 20) / n);
        const int runs = 21;
        const bench::median_pair medians = bench::interleaved_median_seconds(
            runs,
            [&] {
                for (int c = 0; c < calls; ++c) {
                    complex_fft(2 * n, c & 1 ? 1 : -1, a.data(), ip.data(), w.data());
                    if (c & 1)
                        for (double& v : a)
                            v *= 1.0 / n;
                }
            },
            [&] {
                for (int c = 0; c < calls; ++c) {
                    fftw_execute(plan);
                    if (c & 1)
                        for (int i = 0; i < n; ++i)
                            buffer[i][0] *= 1.0 / n, buffer[i][1] *= 1.0 / n;
                }
            });
        const double ours = medians.first / calls;
        const double theirs = medians.second / calls;
        std::printf("%8d %14.0f %14.0f %9.2fx\n", n, ours * 1e9, theirs * 1e9, theirs / ours);
        fftw_destroy_plan(plan);
        fftw_free(buffer);
    }
    {
        const int n = 16384;
        std::vector<double> a(size_t(2 * n), 0.5);
        std::vector<int32_t> ip(size_t(std::ceil(std::sqrt(double(n)) + 2)));
        std::vector<double> w(size_t(n / 2));
        const double bare = bench::median_seconds(51, [&] {
            ip[0] = 0; // as the plot calls it: tables rebuilt
            complex_fft(2 * n, -1, a.data(), ip.data(), w.data());
        });
        const double plot = cpu_fft_plot_seconds(n, 51);
        std::printf("display_cpu_fft at N = %d: %.0f us per call, %.2fx the bare transform with its tables (%.0f us)\n",
                    n, plot * 1e6, plot / bare, bare * 1e6);
    }
    return 0;
}
