// The spectral metrics of a record.
//
// 1. One full computation (the record read in volts from a frame, the window, the spectrum, the
//    analysis and the metric rows) for records of 2^12 ... 2^22 16-bit samples, against FFTW's own
//    execution of one planned complex transform of the same length in the same run, printed as a
//    ratio (goal: at least 0.5x: the metrics cost at most twice one transform).
// 2. The dialog on 2^22-sample frames at the display's pace (every 33 ms for 3 s): the GUI thread's
//    longest stall (the lateness of a 1 ms timer) as a fraction of one computation's time (goal: at
//    most 0.1), after the first 0.5 s, in which the dialog's record copies first map their pages.
#include "bench/bench_timing.h"
#include "display_manager/fft_metrics_dialog.h"

#include <fftw3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<std::shared_ptr<Buffer>> frame_of(int32_t n) {
    SystemNode config;
    config.clock.clock_type = qvx::clock_source_t::internal;
    config.clock.internal_clock_freq_hz = 1'000'000'000;
    config.acquire.records_per_buffer = 1;
    auto& a = config.boards[1].channels[1];
    a.enable = true;
    a.range = qvx::input_range_t(7);
    a.probe_attenuation = 1;
    layout_output_t o;
    o.samples_per_record = n;
    o.raw_samples = n;
    o.records = 1;
    o.data_type = layout_data_type_t::s16;
    o.selector = raw_output_t{1};
    const data_layout_t layout({o}, layout_interleave_t::none, std::nullopt);
    std::vector<int16_t> samples(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        samples[size_t(i)] = int16_t(std::lround(30000 * std::sin(6.283185307179586 * 1001.3 * i / n) +
                                                 30 * std::sin(6.283185307179586 * 2002.6 * i / n)));
    Board board = Board::simulated(qvx::board_type_t(56), std::nullopt);
    board.system_id = 1;
    board.board_id = 1;
    return {Buffer::from_bytes(reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2, config, layout,
                               board, 1)};
}

double transform_seconds(int32_t n) {
    auto* in = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * size_t(n)));
    auto* out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * size_t(n)));
    fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    for (int32_t i = 0; i < n; ++i)
        in[i][0] = std::sin(0.001 * i), in[i][1] = 0;
    const double t = bench::median_seconds(9, [&] { fftw_execute(plan); });
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return t;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::printf("length    transform ms  metrics ms  ratio (transform / metrics, goal >= 0.5)\n");
    double computation_22 = 0;
    for (int e = 12; e <= 22; e += 2) {
        const int32_t n = 1 << e;
        const Frame frame(frame_of(n));
        std::unique_ptr<spectrum_plan> plan;
        spectral_record_t r; // kept from one record to the next, as the dialog keeps it
        const double metrics = bench::median_seconds(9, [&] {
            take_spectral_record_into(frame, 1, 1, 0, r);
            compute_spectral_metrics(r, {}, plan);
        });
        const double transform = transform_seconds(n);
        std::printf("2^%-6d  %12.3f  %10.3f  %.2fx\n", e, transform * 1e3, metrics * 1e3, transform / metrics);
        if (e == 22)
            computation_22 = metrics;
    }

    // The dialog, visible, fed a 2^22-sample frame every 33 ms for 2 s, while a 1 ms timer
    // measures how late the GUI thread answers.
    SpectrumInformation dialog;
    dialog.show();
    const std::vector<std::shared_ptr<Buffer>> buffers = frame_of(1 << 22);
    QElapsedTimer clock;
    clock.start();
    // The first frames also map the pages of the dialog's record copies (kept from then on):
    // their stall is printed apart from the steady one.
    constexpr qint64 warm_up_ns = 500'000'000;
    qint64 last = clock.nsecsElapsed(), worst = 0, worst_warm_up = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        qint64& w = now < warm_up_ns ? worst_warm_up : worst;
        w = std::max(w, now - last - 1'000'000);
        if (std::getenv("PELORIN_BENCH_VERBOSE") && now - last > 4'000'000)
            std::printf("\n[stall %.1f ms ending at %.1f ms]", double(now - last) / 1e6, double(now) / 1e6);
        last = now;
    });
    QTimer frames;
    int shown = 0;
    double longest_take = 0; // the GUI thread's own share: framing and copying the record
    QObject::connect(&frames, &QTimer::timeout, [&] {
        const auto start = std::chrono::steady_clock::now();
        dialog.set_frame(buffers);
        if (std::getenv("PELORIN_BENCH_VERBOSE"))
            std::printf("\n[set_frame %.1f ms at %.1f ms]",
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e3,
                        double(clock.nsecsElapsed()) / 1e6);
        if (clock.nsecsElapsed() >= warm_up_ns)
            longest_take =
                std::max(longest_take, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ++shown;
    });
    QObject::connect(&dialog, &SpectrumInformation::computation_shown, [&] {
        if (std::getenv("PELORIN_BENCH_VERBOSE"))
            std::printf("\n[shown at %.1f ms]", double(clock.nsecsElapsed()) / 1e6);
    });
    tick.start(1);
    frames.start(33);
    QTimer::singleShot(3000, &app, &QApplication::quit);
    app.exec();
    dialog.wait_computed();
    std::printf("dialog: %d frames of 2^22 samples; after the first 0.5 s the longest GUI stall is %.2f ms = %.3f "
                "of one computation (%.1f ms; goal <= 0.1), the longest set_frame %.2f ms; in the first 0.5 s "
                "the longest stall is %.2f ms\n",
                shown, double(worst) / 1e6, double(worst) / 1e9 / computation_22, computation_22 * 1e3,
                longest_take * 1e3, double(worst_warm_up) / 1e6);
    return 0;
}
