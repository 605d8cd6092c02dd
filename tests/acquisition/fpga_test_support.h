#pragma once
// Shared pieces of the on-board FFT tests: a valid mode-1 configuration, side files written by
// the test, the emulator's FFT module read back, and the spectrum a channel's record must give,
// computed here with FFTW from the signal model and the window definitions.

#include <complex>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <vector>

#include <fftw3.h>

#include "platform/qvxapi/fft_test_api.h"
#include "platform/qvxapi/signal_model.h"
#include "tests/acquisition/acquisition_test_support.h"

namespace fpga_test {

using namespace acquisition_test;

// Output-format sample types and components, by their numbers.
inline constexpr int32_t u16 = 2, s32 = 7, f32 = 9;
inline constexpr int32_t real = 1, log_component = 3, amp2 = 4;

// Mode 1 on the kinds: records of `record_length` samples (2 per buffer), an FFT of `length`
// points over a Hann window of the record's length, output Float Real.
inline HostNode<Config_types> fpga_config(const std::vector<uint32_t>& kinds, uint32_t enabled = 1,
                                          uint32_t record_length = 1024, uint32_t length = 1024) {
    auto tree = valid_config(kinds, enabled);
    auto& system = tree.systems[1];
    system.acquire.mode = Acquisition_mode::fpga_fft;
    system.acquire.record_length = record_length;
    auto& fft = system.ffts[0];
    fft.length_samples = length;
    fft.window_length_samples = record_length;
    fft.padding_length_samples = 0;
    fft.window = 1; // Hann
    fft.format = Fft_output_format(f32, real);
    return tree;
}

inline std::filesystem::path write_file(const std::filesystem::path& path, const void* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), std::streamsize(size));
    return path;
}

// A dispersion compensation of `count` pairs near (1, 0), as float pairs.
inline std::vector<float> dispersion_pairs(size_t count) {
    std::vector<float> pairs(2 * count);
    for (size_t j = 0; j < count; ++j) {
        const double phase = 0.3 * std::sin(2 * std::numbers::pi * double(j) / double(count));
        pairs[2 * j] = float(std::cos(phase));
        pairs[2 * j + 1] = float(std::sin(phase));
    }
    return pairs;
}

// A background record of `count` samples.
inline std::vector<int16_t> background_samples(size_t count) {
    std::vector<int16_t> record(count);
    for (size_t n = 0; n < count; ++n)
        record[n] = int16_t(int(n % 97) * 13 - 600);
    return record;
}

// The periodic window of its definition: 1 Hann (the other codes are not used here), 0 none.
inline float window_value(int32_t code, uint32_t n, uint32_t length) {
    if (code == 0)
        return 1.0f;
    return float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(n) / double(length)));
}

// What the module must hold as its window: W values then P zeros, each times the dispersion pair.
inline std::vector<std::complex<float>> expected_window(const Fft_configuration& fft,
                                                        const std::vector<float>* pairs) {
    const uint32_t W = fft.window_length_samples, count = W + fft.padding_length_samples;
    std::vector<std::complex<float>> window(count);
    for (uint32_t j = 0; j < count; ++j) {
        const float w = j < W ? window_value(fft.window, j, W) : 0.0f;
        window[j] = pairs ? std::complex<float>((*pairs)[2 * j] * w, (*pairs)[2 * j + 1] * w)
                          : std::complex<float>(w, 0.0f);
    }
    return window;
}

// The window the emulated board's module holds, through its own read-back entry.
inline std::vector<std::complex<float>> module_window(qvx::dsp_handle_t module, uint32_t count) {
    using get_t = RETURN_CODE (*)(HANDLE, uint32_t, float*, float*);
    const auto get = reinterpret_cast<get_t>(emulated_boards::emulator_export("KorvelFFTGetWindowFunction"));
    std::vector<float> re(count), im(count);
    EXPECT_EQ(get(module, count, re.data(), im.data()), 512u);
    std::vector<std::complex<float>> window(count);
    for (uint32_t j = 0; j < count; ++j)
        window[j] = {re[j], im[j]};
    return window;
}

inline std::vector<int16_t> module_background(qvx::dsp_handle_t module, uint32_t count) {
    using get_t = RETURN_CODE (*)(HANDLE, int16_t*, uint32_t);
    const auto get =
        reinterpret_cast<get_t>(emulated_boards::emulator_export("KorvelFFTBackgroundSubtractionGetRecordS16"));
    std::vector<int16_t> record(count);
    EXPECT_EQ(get(module, record.data(), count), 512u);
    return record;
}

inline qvxemu_fft_state_t module_state(uint32_t system_id, uint32_t board_id) {
    const auto get = reinterpret_cast<qvxemu_fft_module_state_t>(emulated_boards::emulator_export("qvxemu_fft_module_state"));
    qvxemu_fft_state_t state{};
    EXPECT_EQ(get ? get(system_id, board_id, &state) : -1, 0);
    return state;
}

// The value the board transforms for sample n: its ADC code of a 12-bit board left-aligned in 16
// bits, less 32768 (signal_model.h, on a 12-bit board).
// `streamed_record`: the record's number in a streaming mode, where the records of a channel follow
// each other without a gap; empty in the triggered modes, where sample 0 of a record lies at stream
// index `triggered_start` (as the trigger places it, signal_model.h).
inline std::vector<int32_t> record_values(uint32_t system_id, uint32_t board_id, uint32_t channel_index,
                                          uint32_t range_id, uint32_t record_length,
                                          std::optional<uint64_t> streamed_record = std::nullopt,
                                          uint32_t triggered_start = 0) {
    namespace sm = qvxemu::signal_model;
    const auto signal = sm::signal_of(system_id, board_id, channel_index);
    const auto range = *sm::range_of(range_id);
    std::vector<int32_t> values(record_length);
    for (uint32_t n = 0; n < record_length; ++n) {
        const uint32_t k = streamed_record ? sm::streaming_index(*streamed_record, record_length, n)
                                           : (triggered_start + n) % sm::period_samples;
        values[n] = int32_t(sm::adc_code(sm::millivolts(signal, k), range, 12) << 4) - 32768;
    }
    return values;
}

// Bins 0 ... N/2 - 1 of the values times the window (0 beyond either), zero-padded to N.
inline std::vector<std::complex<double>> windowed_spectrum(const std::vector<double>& x,
                                                           const std::vector<std::complex<float>>& window,
                                                           uint32_t N) {
    fftw_complex* in = fftw_alloc_complex(N);
    fftw_complex* out = fftw_alloc_complex(N);
    fftw_plan plan = fftw_plan_dft_1d(int(N), in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    for (uint32_t n = 0; n < N; ++n) {
        const std::complex<double> v =
            n < x.size() && n < window.size() ? std::complex<double>(window[n]) * x[n] : 0.0;
        in[n][0] = v.real();
        in[n][1] = v.imag();
    }
    fftw_execute(plan);
    std::vector<std::complex<double>> bins(N / 2);
    for (uint32_t k = 0; k < N / 2; ++k)
        bins[k] = {out[k][0], out[k][1]};
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return bins;
}

// Bins 0 ... N/2 - 1 of the record less the background, times the window, zero-padded to N.
inline std::vector<std::complex<double>> spectrum(const std::vector<int32_t>& values,
                                                  const std::vector<int16_t>* background,
                                                  const std::vector<std::complex<float>>& window, uint32_t N) {
    std::vector<double> x(values.begin(), values.end());
    if (background)
        for (size_t n = 0; n < x.size() && n < background->size(); ++n)
            x[n] -= (*background)[n];
    return windowed_spectrum(x, window, N);
}

} // namespace fpga_test
