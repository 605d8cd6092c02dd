#pragma once
// Systems of one board whose channel A delivers FFT outputs (on the board or the GPU), for the
// frequency-domain graph tests, and buffers of counting bins.

#include "tests/graphs/graph_test_support.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace graph_test {

// One board, channel A, FFT outputs of `bins` bins (S16 unless set), `rpb` records per buffer.
struct fft_system_t {
    td_system_t td;
    int32_t bins = 4096;
    int32_t outputs = 1; // FFT outputs naming channel A, in layout order
    Fft_configuration fft;
    Gpu_configuration gpu;
    uint8_t bits = 16;
    std::optional<qvx::version_t> datapath;

    fft_system_t() {
        td.mode = Acquisition_mode::gpu;
        td.type = layout_data_type_t::s16;
        fft.length_samples = gpu.length_samples = 8192;
        fft.window = gpu.window = 1;
        fft.format.component_1 = 3;
        fft.format.type_1 = 6;
    }
    SystemNode config() const {
        SystemNode c = config_of(td);
        c.ffts[1] = fft;
        c.gpu = gpu;
        return c;
    }
    data_layout_t layout() const {
        std::vector<layout_output_t> list;
        for (int32_t i = 0; i < outputs; ++i) {
            layout_output_t o;
            // The earlier descriptors are shorter: a plot that took the first would show it.
            o.samples_per_record = o.raw_samples = i + 1 == outputs ? bins : bins / 2;
            o.records = td.output_records ? td.output_records : int32_t(td.records_per_buffer);
            o.data_type = td.type;
            // Both kinds of FFT output name the channel; the last one is an on-board output.
            o.selector = i + 1 == outputs ? output_selector_t(fft_output_t{1}) : output_selector_t(gpu_output_t{1, i});
            list.push_back(o);
        }
        return data_layout_t(list, layout_interleave_t::none, std::nullopt);
    }
    Board board() const {
        Board b = board_of(td, datapath);
        b.bits_per_sample = bits;
        return b;
    }
    Frame frame(const std::vector<std::vector<uint8_t>>& buffers) const {
        return frame_with(config(), layout(), board(), buffers);
    }
    Frame file(const std::filesystem::path& path, const std::vector<std::vector<uint8_t>>& buffers) const {
        return mapped_frame_with(config(), layout(), board(), path, buffers);
    }
    // The full-scale power the plot will find cached.
    void inject(recorded_graph& graph, double power) const {
        const bool onboard = td.mode == Acquisition_mode::fpga_fft;
        graph.m_full_scale.fft_length = onboard ? fft.length_samples : gpu.length_samples;
        graph.m_full_scale.bits = bits;
        graph.m_full_scale.window = onboard ? fft.window : gpu.window;
        graph.m_full_scale.power = power;
    }
};

// Buffers of S16 bins, value = record * 10000 + bin (mod 2^15) so records tell apart.
inline std::vector<std::vector<uint8_t>> counting_buffers(size_t buffers, size_t records, size_t bins) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t b = 0; b < buffers; ++b) {
        std::vector<int16_t> v(records * bins);
        for (size_t r = 0; r < records; ++r)
            for (size_t k = 0; k < bins; ++k)
                v[r * bins + k] = int16_t(((b * records + r) * 10 + k) % 30000);
        out.push_back(bytes_of(v));
    }
    return out;
}

} // namespace graph_test
