#pragma once
// Shared pieces of the GPU acquisition tests: a valid mode-2 configuration, the GPU stand-in's
// test exports, and what a buffer's outputs must hold, computed here from the signal model, the
// window definition, the dispersion pairs and the linearisation values with FFTW in double
// precision (never with the program's layout, window or FFT code, nor the stand-in's).

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <fftw3.h>

#include "platform/qvxgpu/gpu_test_api.h"
#include "tests/acquisition/fpga_test_support.h"

namespace gpu_test {

using namespace fpga_test;

// Mode 2 on the kinds: `enabled` channels, records of `record_length` samples (4 per buffer), an
// FFT of `length` points over a Hann window of the record's length, |X|^2 only.
inline HostNode<Config_types> gpu_config(const std::vector<uint32_t>& kinds, uint32_t enabled = 1,
                                         uint32_t record_length = 1024, uint32_t length = 1024) {
    auto tree = valid_config(kinds, enabled);
    auto& system = tree.systems[1];
    system.acquire.mode = Acquisition_mode::gpu;
    system.acquire.record_length = record_length;
    system.acquire.records_per_buffer = 4;
    auto& gpu = system.gpu;
    gpu.length_samples = length;
    gpu.window_length_samples = record_length;
    gpu.padding_length_samples = 0;
    gpu.window = 1; // Hann
    gpu.oct_outputs = {2};
    gpu.device_index = 0;
    return tree;
}

// The window the back end must send, as the on-board FFT's window of the same settings.
inline std::vector<std::complex<float>> gpu_expected_window(const Gpu_configuration& gpu,
                                                            const std::vector<float>* pairs) {
    Fft_configuration fft;
    fft.window = gpu.window;
    fft.window_length_samples = gpu.window_length_samples;
    fft.padding_length_samples = gpu.padding_length_samples;
    return expected_window(fft, pairs);
}

// An export of a loaded GPU stand-in library (loaded here when it is not yet).
template <class T> T gpu_export(const char* name, const char* library = "QVX_GPU.dll") {
    os::module_handle module = os::loaded_module(library);
    if (!module)
        module = os::load_module(library);
    void* address = module ? os::find_entry(module, name) : nullptr;
    EXPECT_NE(address, nullptr) << library << " has no " << name;
    return reinterpret_cast<T>(address);
}

// What the stand-in decoded for a board; empty when it was never set up for it.
struct decoded_pipeline_t {
    qvx_gpu_decoded_t record{};
    std::vector<float> real, imag, linearization;
};

inline std::optional<decoded_pipeline_t> decoded(HANDLE board) {
    const auto get = gpu_export<qvx_gpu_decoded_pipeline_t>("qvx_gpu_decoded_pipeline");
    decoded_pipeline_t d;
    if (!get || get(board, &d.record, nullptr, nullptr, 0, nullptr, 0) != 0)
        return std::nullopt;
    d.real.resize(d.record.window_length);
    d.imag.resize(d.record.window_length);
    d.linearization.resize(d.record.linearization_count);
    get(board, &d.record, d.real.data(), d.imag.data(), d.record.window_length, d.linearization.data(),
        d.record.linearization_count);
    return d;
}

inline void set_gpu_fault(const char* entry, uint32_t code, const char* library = "QVX_GPU.dll") {
    const auto set = gpu_export<qvx_gpu_set_fault_t>("qvx_gpu_set_fault", library);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set(entry, code), 0) << entry;
}

// The bits per sample of the emulated board, as its own board API reports them.
inline uint32_t board_bits(HANDLE board) {
    using info_t = RETURN_CODE (*)(HANDLE, uint32_t*, uint8_t*);
    const auto info = reinterpret_cast<info_t>(emulated_boards::emulator_export("KorvelGetChannelInfo"));
    uint32_t memory = 0;
    uint8_t bits = 0;
    EXPECT_EQ(info(board, &memory, &bits), 512u);
    return bits;
}

// The samples a board of `bits` bits stores for the first `count` samples of a record, in its
// sample format (16-bit words, bytes or 12-bit values): in a triggered mode every record starts
// at stream index `triggered_start` (where the trigger puts it, signal_model.h);
// `streamed_record` numbers the record of a streaming mode.
inline std::vector<uint16_t>
stored_record(uint32_t board_id, uint32_t channel_index, uint32_t range_id, uint32_t bits, uint32_t count,
              uint32_t samples_per_record, std::optional<uint64_t> streamed_record = std::nullopt,
              qvxemu::signal_model::sample_format format = qvxemu::signal_model::sample_format::native,
              uint32_t triggered_start = 0) {
    namespace sm = qvxemu::signal_model;
    const auto signal = sm::signal_of(1, board_id, channel_index);
    const auto range = *sm::range_of(range_id);
    std::vector<uint16_t> words(count);
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t k = streamed_record ? sm::streaming_index(*streamed_record, samples_per_record, n)
                                           : (triggered_start + n) % sm::period_samples;
        words[n] = uint16_t(sm::stored_sample(sm::adc_code(sm::millivolts(signal, k), range, bits), bits, format));
    }
    return words;
}

// Linear interpolation at a fractional position; outside the record its first or last value.
inline double value_at(const std::vector<double>& x, double position) {
    if (!(position > 0))
        return x.front();
    if (position >= double(x.size() - 1))
        return x.back();
    const auto i = size_t(position);
    const double f = position - double(i);
    return x[i] + f * (x[i + 1] - x[i]);
}

// The zero crossings (both ways) of a record less its mean.
inline std::vector<double> crossings_of(const std::vector<double>& x) {
    double mean = 0;
    for (const double v : x)
        mean += v;
    mean /= double(x.size());
    std::vector<double> positions;
    for (size_t n = 0; n + 1 < x.size(); ++n) {
        const double a = x[n] - mean, b = x[n + 1] - mean;
        if ((a < 0) != (b < 0))
            positions.push_back(double(n) + a / (a - b));
    }
    return positions;
}

// Bins 0 ... N/2 - 1 of the record resampled at `positions` (all samples when null), times the
// window (0 beyond it), zero-padded to N.
inline std::vector<std::complex<double>> record_spectrum(const std::vector<uint16_t>& words,
                                                         const std::vector<double>* positions,
                                                         const std::vector<std::complex<float>>& window, uint32_t N) {
    std::vector<double> x(words.begin(), words.end());
    std::vector<double> y = x;
    if (positions) {
        y.clear();
        for (const double p : *positions)
            y.push_back(value_at(x, p));
    }
    if (y.size() > N)
        y.resize(N);
    return windowed_spectrum(y, window, N);
}

// The value of an OCT form of a bin: 8 real, 16 imaginary, 1 dB of the power, 2 power, 512
// magnitude, 4 phase.
inline double oct_form_value(int form, std::complex<double> X) {
    switch (form) {
    case 8: return X.real();
    case 16: return X.imag();
    case 1: return 10.0 * std::log10(std::norm(X));
    case 2: return std::norm(X);
    case 512: return std::abs(X);
    case 4: return std::arg(X);
    }
    return 0;
}

// Whether a computed form value agrees with the oracle's, given the spectrum's peak magnitude:
// within float rounding of the transform (a relative 1e-5 of the peak, squared for the power);
// the dB and the phase only where the bin stands out of the rounding.
inline bool form_agrees(int form, double got, std::complex<double> X, double peak) {
    const double expected = oct_form_value(form, X);
    const double eps = 2e-5 * peak;
    switch (form) {
    case 8:
    case 16:
    case 512: return std::abs(got - expected) <= eps;
    case 2: return std::abs(got - expected) <= 2 * eps * peak;
    case 1: return std::abs(X) < 1e-2 * peak || std::abs(got - expected) <= 1e-2;
    case 4: {
        if (std::abs(X) < 1e-2 * peak)
            return true;
        const double d = std::remainder(got - expected, 2 * 3.141592653589793);
        return std::abs(d) <= 1e-2;
    }
    }
    return false;
}

inline double peak_of(const std::vector<std::complex<double>>& bins) {
    double peak = 0;
    for (const auto& b : bins)
        peak = std::max(peak, std::abs(b));
    return peak;
}

} // namespace gpu_test
