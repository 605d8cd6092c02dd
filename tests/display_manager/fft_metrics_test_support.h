#pragma once
// Frames of hand-made records for the spectral-metrics tests, and test signals: sums of sines
// and white noise in volts, coded into the sample types by the volts table (not by the code
// under test).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "model/board.h"
#include "model/buffer.h"
#include "model/data_layout.h"
#include "model/frame.h"

namespace spectral_test {

constexpr double two_pi = 6.283185307179586;
constexpr uint32_t range_800mv = 7; // +-400 mV: a span of 0.8 V

// A system of `boards` boards of a kind with channels A ... of `enabled` enabled on each; one
// buffer per board and record block, `records` records of `n` samples of the type per output.
struct frame_spec_t {
    int32_t kind = 56;
    uint32_t boards = 1;
    std::vector<int32_t> channels{1}; // qvx::channel_t values enabled on every board
    int32_t n = 1024;
    int32_t records = 1;
    layout_data_type_t type = layout_data_type_t::float64;
    int32_t clock_type = 1;
    uint64_t internal_hz = 1'000'000'000;
    uint64_t external_hz = 0;
    uint32_t decimation = 0;
    bool dual_edge = false;
};

inline SystemNode system_of(const frame_spec_t& s) {
    SystemNode config;
    config.clock.clock_type = qvx::clock_source_t(s.clock_type);
    config.clock.internal_clock_freq_hz = s.internal_hz;
    config.clock.external_clock_freq_hz = s.external_hz;
    config.clock.decimation = s.decimation;
    config.clock.dual_edge_sampling = s.dual_edge;
    config.acquire.mode = Acquisition_mode::time_domain;
    config.acquire.records_per_buffer = uint32_t(s.records);
    for (uint32_t b = 1; b <= s.boards; ++b)
        for (const int32_t c : s.channels) {
            auto& channel = config.boards[b].channels[c];
            channel.enable = true;
            channel.range = qvx::input_range_t(range_800mv);
            channel.probe_attenuation = 1;
        }
    return config;
}

inline size_t width_of(layout_data_type_t t) {
    switch (t) {
    case layout_data_type_t::u8:
    case layout_data_type_t::s8: return 1;
    case layout_data_type_t::u12_packed:
    case layout_data_type_t::u16:
    case layout_data_type_t::s16: return 2;
    case layout_data_type_t::u32:
    case layout_data_type_t::s32:
    case layout_data_type_t::float32: return 4;
    default: return 8;
    }
}

// The stored sample of a value v normalised to -1 ... 1 (rounded to the nearest code).
inline void store(layout_data_type_t t, double v, uint8_t* to) {
    const auto put = [&](auto x) { std::memcpy(to, &x, sizeof x); };
    switch (t) {
    case layout_data_type_t::u8: put(uint8_t(std::lround(v * 127 + 128))); break;
    case layout_data_type_t::u16: put(uint16_t(std::lround(v * 32767 + 32768))); break;
    case layout_data_type_t::u32: put(uint32_t(std::llround(v * 2147483647.0 + 2147483648.0))); break;
    case layout_data_type_t::u64: put(uint64_t(std::ldexp(v, 63) + 9223372036854775808.0)); break;
    case layout_data_type_t::s8: put(int8_t(std::lround(v * 127))); break;
    case layout_data_type_t::s16: put(int16_t(std::lround(v * 32767))); break;
    case layout_data_type_t::s32: put(int32_t(std::lround(v * 2147483647.0))); break;
    case layout_data_type_t::s64: put(int64_t(std::ldexp(v, 63))); break;
    case layout_data_type_t::float32: put(float(v)); break;
    default: put(double(v)); break;
    }
}

// The frame: `values[buffer][channel position][record][sample]`, normalised. Boards take the
// buffers in turn (buffer i belongs to board i % boards + 1).
inline std::vector<std::shared_ptr<Buffer>>
buffers_of(const frame_spec_t& s, const std::vector<std::vector<std::vector<std::vector<double>>>>& values) {
    std::vector<layout_output_t> outputs;
    for (const int32_t c : s.channels) {
        layout_output_t o;
        o.samples_per_record = s.n;
        o.raw_samples = s.n;
        o.records = s.records;
        o.data_type = s.type;
        o.selector = raw_output_t{c};
        outputs.push_back(o);
    }
    const data_layout_t layout(outputs, layout_interleave_t::none, std::nullopt);
    const size_t w = width_of(s.type);
    std::vector<std::shared_ptr<Buffer>> list;
    for (size_t i = 0; i < values.size(); ++i) {
        std::vector<uint8_t> bytes(layout.buffer_bytes(), 0);
        for (size_t ch = 0; ch < values[i].size(); ++ch)
            for (size_t r = 0; r < values[i][ch].size(); ++r)
                for (size_t k = 0; k < values[i][ch][r].size(); ++k)
                    store(s.type, values[i][ch][r][k], bytes.data() + ((ch * s.records + r) * s.n + k) * w);
        Board board = Board::simulated(qvx::board_type_t(s.kind), std::nullopt);
        board.system_id = 1;
        board.board_id = uint32_t(i % s.boards + 1);
        list.push_back(Buffer::from_bytes(bytes.data(), bytes.size(), system_of(s), layout, board, int32_t(s.boards)));
    }
    return list;
}

// One buffer, one channel, one record.
inline std::vector<std::shared_ptr<Buffer>> single_record(const frame_spec_t& s, const std::vector<double>& v) {
    return buffers_of(s, {{{v}}});
}

struct tone_spec {
    double cycles;    // over the record
    double amplitude; // volts
    double phase = 0;
};

// Sines plus white Gaussian noise of `sigma` volts (seeded), in volts.
inline std::vector<double> signal(size_t n, const std::vector<tone_spec>& tones, double sigma = 0, uint64_t seed = 1) {
    std::vector<double> x(n, 0.0);
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> noise(0.0, sigma > 0 ? sigma : 1.0);
    for (size_t i = 0; i < n; ++i) {
        for (const tone_spec& t : tones)
            x[i] += t.amplitude * std::sin(two_pi * t.cycles * double(i) / double(n) + t.phase);
        if (sigma > 0)
            x[i] += noise(gen);
    }
    return x;
}

// Volts over the 0.8 V span to normalised values.
inline std::vector<double> normalised(std::vector<double> volts) {
    for (double& v : volts)
        v /= 0.4;
    return volts;
}

} // namespace spectral_test
