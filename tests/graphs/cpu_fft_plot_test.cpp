// Spectra computed here from one time-domain record: the refusals, the display forms of
// every mode against FFTW of the windowed record, the footer rule, zero padding, 12-bit codes,
// the pool's reuse, the axis and the reference capture.
#include "board/qvx_error.h"
#include "tests/graphs/graph_test_support.h"

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace {

using namespace graph_test;
using cd = std::complex<double>;

// Periodic Hann: dividing by W, not W - 1, gives 0 at n = 0 and the peak of 1 at n = W / 2 (32 for
// W = 64). The weight is rounded to float before it multiplies a double sample.
float hann(uint32_t n, uint32_t W) {
    return float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / W));
}

// FFTW of x[i] * window[i] (i < samples, window zero from W on), zero-padded to N.
std::vector<cd> expected_spectrum(const std::vector<double>& x, uint32_t W, uint32_t n) {
    // Starts as zeros, so a record shorter than n is padded by what the loop leaves untouched: 40
    // samples with n = 64 leave 24 zeros. The loop bound cuts a longer record at n.
    std::vector<cd> X(n);
    for (size_t i = 0; i < std::min<size_t>(x.size(), n); ++i)
        X[i] = i < W ? double(hann(uint32_t(i), W)) * x[i] : 0.0;
    auto* data = reinterpret_cast<fftw_complex*>(X.data());
    // FFTW_ESTIMATE plans without overwriting the arrays; a measuring planner would destroy the
    // samples already stored in X, which is input and output at once.
    fftw_plan plan = fftw_plan_dft_1d(int(n), data, data, FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    // For real input the upper half mirrors the lower one, so bins 0 to n / 2 - 1 are kept: 32 of
    // 64, without the Nyquist bin.
    X.resize(n / 2);
    return X;
}

std::vector<int16_t> noise(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> d(-20000, 20000);
    std::vector<int16_t> v(n);
    for (auto& s : v)
        s = int16_t(d(g));
    return v;
}

std::vector<double> as_double(const std::vector<int16_t>& v) {
    return {v.begin(), v.end()};
}

// Holds the CPU, GPU and on-board FFT configurations with equal length and window, so that the
// mode a test picks decides which one counts. Tests set the fields first, because frame() reads
// them when it is called.
struct cpu_system_t {
    td_system_t td;
    Cpu_fft_configuration cpu;
    Gpu_configuration gpu;
    Fft_configuration fft;
    std::optional<int32_t> footer;
    std::optional<qvx::version_t> datapath;
    cpu_system_t() {
        td.spr = 64;
        cpu.length_samples = gpu.length_samples = fft.length_samples = 64;
        cpu.window_length_samples = gpu.window_length_samples = fft.window_length_samples = 64;
        cpu.window = gpu.window = fft.window = 1;
        cpu.oct_outputs = gpu.oct_outputs = {2};
        fft.format.component_1 = 1;
        fft.format.type_1 = 6;
    }
    Frame frame(const std::vector<std::vector<uint8_t>>& buffers) const {
        SystemNode c = config_of(td);
        c.cpufft = cpu;
        c.gpu = gpu;
        c.ffts[1] = fft;
        data_layout_t layout = layout_of(td);
        if (footer) {
            std::vector<layout_output_t> outputs = layout.outputs;
            outputs[0].footer_bytes = *footer;
            layout = data_layout_t(outputs, layout.interleave, std::nullopt);
        }
        Board b = board_of(td, datapath);
        b.bits_per_sample = 16;
        return frame_with(c, layout, b, buffers);
    }
};

class CpuFftPlot : public graph_fixture {
  protected:
    template <typename T = int16_t> void plot(recorded_graph& g, const Frame& f, int32_t record = 0, uint8_t id = 1) {
        g.display_cpu_fft<T>(f, 1, 1, record, id, "A");
    }
    // Copies the points out of the last trace, so a later pass that reuses the display buffer
    // cannot change them. The trace must hold floats, and at least one must have been handed over.
    static std::vector<float> bins_of(const recorded_graph& g) {
        const auto& t = g.last().trace;
        const auto* p = static_cast<const float*>(t.data);
        return {p, p + t.sampleCount};
    }
};

TEST_F(CpuFftPlot, EveryRecordIsRefusedAfterTheWindowIsBuilt) {
    cpu_system_t s;
    recorded_graph g(Graph_type::frequency_domain, configs);
    const Frame f = s.frame({bytes_of(noise(64, 1))});
    try {
        plot(g, f, -1);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "displaying entire frame and performing CPU FFTs is not supported");
    }
    // With the window item also invalid, the same request fails on the window instead, which shows
    // that the window is built before the whole-frame refusal is reached.
    s.cpu.window = 6;
    try {
        plot(g, s.frame({bytes_of(noise(64, 1))}), -1);
        FAIL();
    } catch (const qvx::qvx_error& e) {
        EXPECT_EQ(uint32_t(e.code), 574u);
        EXPECT_STREQ(e.what(), "[to_c] Error: invalid DSP window item 6 failed with error Invalid data");
    }
    EXPECT_TRUE(g.handed.empty());
}

TEST_F(CpuFftPlot, TheSmallestOutputCodeSelectsTheForm) {
    const auto x = noise(64, 2);
    const auto X = expected_spectrum(as_double(x), 64, 64);
    struct row {
        // An ordered set, so its first element is the smallest code: {8, 1024} must give the real
        // part of code 8, not the zeros that 1024 gives alone.
        std::set<int> codes;
        std::function<double(cd)> form;
        // Relative to the expected value, with a base of at least 1 so that bins near zero still
        // get some room. The rows that expect zeros use 0 and must match exactly.
        double tolerance;
    };
    const std::vector<row> rows{
        {{8, 1024}, [](cd v) { return v.real(); }, 1e-3},
        {{1024}, [](cd) { return 0.0; }, 0},
        {{}, [](cd) { return 0.0; }, 0},
        {{2, 4}, [](cd v) { return std::norm(v); }, 1e-6},
        {{4}, [](cd v) { return v.imag(); }, 1e-3},
        {{16}, [](cd v) { return v.imag(); }, 1e-3},
        {{512}, [](cd v) { return std::abs(v); }, 1e-6},
        {{1}, [](cd v) { return 10 * std::log10(std::norm(v)); }, 1e-4},
    };
    for (const row& r : rows) {
        for (const Acquisition_mode mode : {Acquisition_mode::time_domain, Acquisition_mode::gpu}) {
            cpu_system_t s;
            // The codes go to the configuration this mode uses while the other one keeps {2};
            // reading the wrong set would turn the real, imaginary or decibel rows into powers.
            s.td.mode = mode;
            (mode == Acquisition_mode::gpu ? s.gpu.oct_outputs : s.cpu.oct_outputs) = r.codes;
            recorded_graph g(Graph_type::frequency_domain, configs);
            plot(g, s.frame({bytes_of(x)}));
            ASSERT_EQ(g.handed.size(), 1u);
            const auto bins = bins_of(g);
            ASSERT_EQ(bins.size(), 32u);
            for (size_t k = 0; k < 32; ++k) {
                const double e = r.form(X[k]);
                ASSERT_NEAR(bins[k], e, r.tolerance * std::max(1.0, std::abs(e))) << k;
            }
            const bool db = !r.codes.empty() && *r.codes.begin() == 1;
            // In the decibel form the bins stay 10 * log10(|X|^2) and full scale is subtracted
            // through the trace's offset alone; the linear forms carry no offset.
            EXPECT_DOUBLE_EQ(g.last().trace.verticalOffset_displayUnits,
                             db ? -10 * std::log10(g.m_full_scale.power) : 0.0);
            if (db) {
                EXPECT_EQ(g.m_full_scale.fft_length, 64u);
                EXPECT_EQ(g.m_full_scale.window, 1);
            }
        }
    }
}

// Here component, sample type and datapath version choose the form, while the CPU and GPU output
// codes stay at {2} and must have no effect. The factor 1111.79 is about 256 * 10 / ln 10, so
// those rows are decibels times 256; with datapath 1.0 the power is first divided by 256.
TEST_F(CpuFftPlot, OnBoardModeTakesTheBoardsFormAndScaling) {
    const auto x = noise(64, 3);
    const auto X = expected_spectrum(as_double(x), 64, 64);
    struct row {
        int32_t component, type;
        std::optional<qvx::version_t> datapath;
        std::function<double(cd)> form;
        bool decibel;
    };
    const std::vector<row> rows{
        {1, 6, qvx::version_t{1, 0}, [](cd v) { return v.real() * 0.0625; }, false},
        {2, 6, std::nullopt, [](cd v) { return v.imag() * 0.0625; }, false},
        {3, 2, qvx::version_t{1, 0}, [](cd v) { return 1111.7938232421875 * std::log(std::norm(v) / 256); }, true},
        {3, 2, qvx::version_t{3, 0}, [](cd v) { return 1111.7938232421875 * std::log(std::norm(v)); }, true},
        {4, 6, qvx::version_t{1, 0}, [](cd v) { return std::norm(v) / 0x1p31; }, false},
        {4, 6, std::nullopt, [](cd v) { return std::norm(v); }, false},
        {5, 6, std::nullopt, [](cd v) { return v.imag(); }, false},
        {6, 6, std::nullopt, [](cd v) { return std::abs(v) / 1024; }, false},
    };
    for (const row& r : rows) {
        cpu_system_t s;
        s.td.mode = Acquisition_mode::fpga_fft;
        s.fft.format.component_1 = r.component;
        s.fft.format.type_1 = r.type;
        s.datapath = r.datapath;
        recorded_graph g(Graph_type::frequency_domain, configs);
        plot(g, s.frame({bytes_of(x)}));
        ASSERT_EQ(g.handed.size(), 1u) << r.component;
        const auto bins = bins_of(g);
        for (size_t k = 1; k < 32; ++k) {
            const double e = r.form(X[k]);
            ASSERT_NEAR(bins[k], e, 1e-5 * std::max(1.0, std::abs(e))) << r.component << " bin " << k;
        }
        // Only the presence of an offset is checked: non-zero exactly for the decibel rows.
        EXPECT_EQ(g.last().trace.verticalOffset_displayUnits == 0.0, !r.decibel) << r.component;
    }
}

TEST_F(CpuFftPlot, AFooterShortensTheWindowOutsideTheOnBoardMode) {
    const auto x = noise(64, 4);
    for (const Acquisition_mode mode :
         {Acquisition_mode::time_domain, Acquisition_mode::gpu, Acquisition_mode::fpga_fft}) {
        cpu_system_t s;
        s.td.mode = mode;
        s.footer = 16;
        s.fft.format.component_1 = 4; // Amp2, datapath none: S
        recorded_graph g(Graph_type::frequency_domain, configs);
        plot(g, s.frame({bytes_of(x)}));
        ASSERT_EQ(g.handed.size(), 1u);
        // W - F window values, then zeros up to W + P.
        const uint32_t window = mode == Acquisition_mode::fpga_fft ? 64 : 48;
        // A shorter window is a different curve, not the long one cut off: with W = 48 the peak
        // sits at n = 24 instead of 32, and samples 48 to 63 get weight 0.
        const auto X = expected_spectrum(as_double(x), window, 64);
        const auto bins = bins_of(g);
        for (size_t k = 0; k < 32; ++k)
            ASSERT_NEAR(bins[k], std::norm(X[k]), 1e-6 * std::norm(X[k]) + 1e-3) << int(mode) << " bin " << k;
    }
    cpu_system_t s;
    // 64 - 100 would make the window length negative, so the plot has to refuse.
    s.footer = 100;
    recorded_graph g(Graph_type::frequency_domain, configs);
    EXPECT_THROW(plot(g, s.frame({bytes_of(x)})), std::runtime_error) << "a footer longer than the window";
}

TEST_F(CpuFftPlot, ShortRecordsArePaddedLongOnesCutAndBadLengthsRefused) {
    // For an FFT of 64, 40 samples get 24 zeros appended and 100 lose their last 36. The window
    // keeps its 64 values in both cases, so the short record ends before the curve has come down
    // to zero.
    for (const int32_t spr : {40, 100}) {
        cpu_system_t s;
        s.td.spr = spr;
        s.cpu.window_length_samples = 64;
        const auto x = noise(size_t(spr), 5);
        recorded_graph g(Graph_type::frequency_domain, configs);
        plot(g, s.frame({bytes_of(x)}));
        const auto X = expected_spectrum(as_double(x), 64, 64);
        const auto bins = bins_of(g);
        ASSERT_EQ(bins.size(), 32u);
        for (size_t k = 0; k < 32; ++k)
            ASSERT_NEAR(bins[k], std::norm(X[k]), 1e-6 * std::norm(X[k]) + 1e-3) << spr << " bin " << k;
    }
    // 48 and 100 are not powers of two, and 0 and 1 would leave no bins after halving. The window
    // length stays at 64, so the FFT length alone causes the refusal.
    for (const uint32_t n : {0u, 1u, 48u, 100u}) {
        cpu_system_t s;
        s.cpu.length_samples = n;
        recorded_graph g(Graph_type::frequency_domain, configs);
        EXPECT_THROW(plot(g, s.frame({bytes_of(noise(64, 6))})), std::runtime_error) << n;
        EXPECT_TRUE(g.handed.empty());
    }
}

// Codes of 12 bits are lifted to the 16-bit scale by 2^(16 - 12) = 16, so 4095 becomes 65520.
// Without the factor the power bins would be 256 times smaller.
TEST_F(CpuFftPlot, TwelveBitCodesEnterSixteenTimesLarger) {
    cpu_system_t s;
    s.td.type = layout_data_type_t::u12_packed;
    const data_layout_t layout = layout_of(s.td);
    std::vector<uint8_t> bytes(layout.buffer_bytes());
    std::mt19937 gen(7);
    for (auto& b : bytes)
        b = uint8_t(gen());
    std::vector<double> codes;
    for (int32_t i = 0; i < 64; ++i)
        codes.push_back(16.0 * layout.sample<uint16_t>(bytes.data(), i, 0, raw_output_t{1}));
    recorded_graph g(Graph_type::frequency_domain, configs);
    plot<uint16_t>(g, s.frame({bytes}));
    const auto X = expected_spectrum(codes, 64, 64);
    const auto bins = bins_of(g);
    for (size_t k = 0; k < 32; ++k)
        ASSERT_NEAR(bins[k], std::norm(X[k]), 1e-6 * std::norm(X[k]) + 1e-3) << k;
}

TEST_F(CpuFftPlot, TheSameLengthKeepsThePoolANewLengthReplacesIt) {
    cpu_system_t s;
    recorded_graph g(Graph_type::frequency_domain, configs);
    plot(g, s.frame({bytes_of(noise(64, 8))}));
    const std::vector<void*> first = g.m_display_buffers.at(1).buffers;
    ASSERT_EQ(first.size(), 4u);
    plot(g, s.frame({bytes_of(noise(64, 9))}));
    std::vector<void*> now = g.m_display_buffers.at(1).buffers;
    // Both lists are sorted because the order of the buffers may change from pass to pass; equal
    // addresses mean that the pool was kept.
    std::sort(now.begin(), now.end());
    std::vector<void*> before = first;
    std::sort(before.begin(), before.end());
    EXPECT_EQ(now, before);
    s.td.spr = 128;
    s.cpu.length_samples = s.cpu.window_length_samples = 128;
    plot(g, s.frame({bytes_of(noise(128, 10))}));
    EXPECT_EQ(g.last().trace.sampleCount, 64);
    // Only the count is compared, since the allocator may hand out an old address again.
    EXPECT_EQ(g.m_display_buffers.at(1).buffers.size(), 4u);
}

TEST_F(CpuFftPlot, AxisSkippedPassAndCapture) {
    cpu_system_t s;
    s.td.clock_type = 2;
    s.td.external_hz = 1'000'000;
    s.td.dual_edge = true;
    s.cpu.oct_outputs = {1};
    recorded_graph g(Graph_type::frequency_domain, configs, 2);
    std::vector<notify_reference_t> events;
    notifier::instance().subscribe(
        notification_t::reference_received, [&](QVariant v) { events.push_back(v.value<notify_reference_t>()); }, 0, 0);
    plot(g, s.frame({bytes_of(noise(64, 11))}));
    // The external 1 MHz clock, doubled by dual edge, gives 2 MHz: 64 / 2e6 = 3.2e-5 bins per
    // hertz, so 32 bins cover 1e6 Hz.
    EXPECT_DOUBLE_EQ(g.last().trace.samplesPerHorizontalDisplayUnit, 64 / 2e6);
    EXPECT_DOUBLE_EQ(g.record_span(), 1e6);
    g.m_samples_axis = true;
    g.set_reference(1, 4);
    // With consumption held the pass is skipped: no trace is handed over and the capture stays
    // armed for the next pass that goes through.
    g.hold_consumption = true;
    plot(g, s.frame({bytes_of(noise(64, 12))}));
    EXPECT_FALSE(g.data_updated());
    EXPECT_TRUE(g.m_reference_armed);
    EXPECT_EQ(g.handed.size(), 1u);
    g.hold_consumption = false;
    plot(g, s.frame({bytes_of(noise(64, 12))}));
    EXPECT_EQ(g.last().trace.samplesPerHorizontalDisplayUnit, 1.0);
    EXPECT_EQ(g.record_span(), 32.0);
    ASSERT_FALSE(g.m_reference_armed);
    const auto bins = bins_of(g);
    ASSERT_EQ(g.m_references[4].size(), 32u);
    // The reference holds the value as displayed, bin plus offset. The comparison is exact, so the
    // sum has to be made in double.
    for (size_t k = 0; k < 32; ++k)
        EXPECT_EQ(g.m_references[4][k], double(bins[k]) + g.last().trace.verticalOffset_displayUnits);
    EXPECT_DOUBLE_EQ(g.m_reference_scales[4], 64 / 1e9) << "the internal clock setting, whatever is in use";
    EXPECT_TRUE(std::filesystem::exists(g.m_reference_dir + "4_dsp.json"));
    // One event for three passes: the first ran before the capture was armed and the second was
    // skipped.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].graph_type, 1);
    EXPECT_EQ(events[0].slot, 4);
}

} // namespace
