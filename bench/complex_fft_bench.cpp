// The host's complex FFT against FFTW (FFTW_ESTIMATE plan made outside the timing, in place,
// complex double) at 2^10 to 2^20 points, as a throughput ratio; and, when built with the
// graphs library, the per-call cost of a CPU FFT plot at 16384 points against the bare
// transform (see cpu_fft_plot_cost below).
#include "bench/bench_timing.h"
#include "graphs/complex_fft.h"

#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#ifdef PELORIN_BENCH_CPU_FFT_PLOT
double cpu_fft_plot_seconds(int n, int runs); // complex_fft_plot_bench.cpp
#endif

int main() {
    std::printf("complex FFT against FFTW (ESTIMATE), in place, complex double\n");
    std::printf("%8s %14s %14s %10s\n", "N", "ours ns/call", "FFTW ns/call", "ratio");
    std::mt19937_64 g(1);
    std::uniform_real_distribution<double> d(-1, 1);
    for (int bits = 10; bits <= 20; ++bits) {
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
        // timing; the inputs are refreshed every few calls by the scaling below).
        const int calls = std::max(1, (1 << 22) / n);
        const int runs = 7;
        const double ours =
            bench::median_seconds(runs,
                                  [&] {
                                      for (int c = 0; c < calls; ++c) {
                                          complex_fft(2 * n, c & 1 ? 1 : -1, a.data(), ip.data(), w.data());
                                          if (c & 1)
                                              for (double& v : a)
                                                  v *= 1.0 / n;
                                      }
                                  }) /
            calls;
        const double theirs = bench::median_seconds(runs,
                                                    [&] {
                                                        for (int c = 0; c < calls; ++c) {
                                                            fftw_execute(plan);
                                                            if (c & 1)
                                                                for (int i = 0; i < n; ++i)
                                                                    buffer[i][0] *= 1.0 / n, buffer[i][1] *= 1.0 / n;
                                                        }
                                                    }) /
                              calls;
        std::printf("%8d %14.0f %14.0f %9.2fx\n", n, ours * 1e9, theirs * 1e9, theirs / ours);
        fftw_destroy_plan(plan);
        fftw_free(buffer);
    }
#ifdef PELORIN_BENCH_CPU_FFT_PLOT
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
#endif
    return 0;
}
