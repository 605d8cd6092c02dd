#pragma once
// What the graph tests share: a graph widget whose display calls are recorded, frames of
// one emulated-layout system built from bytes or from a record file, and a fixture that gives
// every test a home folder of its own (the reference files live under it) and the CPU display
// back end.

#include "display/backend.h"
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "graphs/buffer_1d_graph_widget.h"
#include "model/notifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QProgressDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace graph_test {

// A graph widget that records what it hands to the display, and whose display consumption the
// test may hold back.
class recorded_graph : public Buffer_1d_graph_widget {
  public:
    recorded_graph(Graph_type type, channel_configs_t& configs, uint64_t window_id = 0, QWidget* parent = nullptr)
        : Buffer_1d_graph_widget(window_id, type, rendererBackend::CPU, 0, configs, parent) {}

    struct handed_t {
        paintBuffer_1d trace;
        std::string label;
        std::vector<double> volts; // every drawn sample, in display units
    };
    std::vector<handed_t> handed;
    std::vector<std::pair<uint8_t, int32_t>> colormaps;
    std::vector<std::array<double, 3>> slider_spans;
    // While set, the display still paints from every buffer.
    std::atomic<bool> hold_consumption{false};
    std::atomic<uint64_t> consumption_queries{0};
    // Hand-overs so far (also counted while the replot task runs), the replot's paints, and the
    // hand-over (counted from 0) that throws instead, -1 for none.
    std::atomic<size_t> handed_count{0};
    std::atomic<int> presented{0};
    std::atomic<int64_t> throw_at_hand_over{-1};
    // While block_present is set, the replot's next paint waits (present_blocked tells it does).
    std::atomic<bool> block_present{false};
    std::atomic<bool> present_blocked{false};

    const handed_t& last() const { return handed.back(); }
    using Buffer_1d_graph_widget::show_full_res;
    // The widget's own state, for the tests to inspect and prepare.
    using Buffer_1d_graph_widget::m_channel_count;
    using Buffer_1d_graph_widget::m_copy_worker;
    using Buffer_1d_graph_widget::m_data_updated;
    using Buffer_1d_graph_widget::m_display_all_records;
    using Buffer_1d_graph_widget::m_display_buffers;
    using Buffer_1d_graph_widget::m_full_scale;
    using Buffer_1d_graph_widget::m_high_res;
    using Buffer_1d_graph_widget::m_high_res_frame;
    using Buffer_1d_graph_widget::m_high_res_group_limit;
    using Buffer_1d_graph_widget::m_high_res_groups;
    using Buffer_1d_graph_widget::m_high_res_poll;
    using Buffer_1d_graph_widget::m_high_res_progress;
    using Buffer_1d_graph_widget::m_high_res_task;
    using Buffer_1d_graph_widget::m_horizontal_units;
    using Buffer_1d_graph_widget::m_output_styles;
    using Buffer_1d_graph_widget::m_pending_plots;
    using Buffer_1d_graph_widget::m_progress_dialog;
    using Buffer_1d_graph_widget::m_record_span;
    using Buffer_1d_graph_widget::m_reference_armed;
    using Buffer_1d_graph_widget::m_reference_buffer_id;
    using Buffer_1d_graph_widget::m_reference_dir;
    using Buffer_1d_graph_widget::m_reference_scales;
    using Buffer_1d_graph_widget::m_references;
    using Buffer_1d_graph_widget::m_samples_axis;
    using Buffer_1d_graph_widget::m_saturations;
    using Buffer_1d_graph_widget::m_vertical_units;
    using Buffer_1d_graph_widget::m_whole_record;
    using QKDWindow::m_high_res_available;
    using QKDWindow::m_high_res_running;

  protected:
    void hand_over(const paintBuffer_1d& trace) override {
        if (int64_t(handed_count) == throw_at_hand_over)
            throw std::runtime_error("injected hand-over failure");
        handed.push_back({trace, trace.label, volts_of(trace)});
        ++handed_count;
        Buffer_1d_graph_widget::hand_over(trace);
    }
    void present_pass() override {
        ++presented;
        if (block_present) {
            present_blocked = true;
            while (block_present)
                std::this_thread::yield();
        }
        Buffer_1d_graph_widget::present_pass();
    }
    bool data_consumed(void* data) override {
        ++consumption_queries;
        return !hold_consumption && Buffer_1d_graph_widget::data_consumed(data);
    }
    void apply_colormap(uint8_t id, int32_t map) override {
        colormaps.emplace_back(id, map);
        Buffer_1d_graph_widget::apply_colormap(id, map);
    }
    void set_slider_span(double position, double per_unit, double samples) override {
        slider_spans.push_back({position, per_unit, samples});
        Buffer_1d_graph_widget::set_slider_span(position, per_unit, samples);
    }

  private:
    static std::vector<double> volts_of(const paintBuffer_1d& t) {
        std::vector<double> v;
        v.reserve(size_t(t.sampleCount));
        for (int32_t i = 0; i < t.sampleCount; ++i)
            v.push_back(raw(t, size_t(i) * size_t(t.sampleStride)) * t.verticalDisplayUnitsPerRawUnit +
                        t.verticalOffset_displayUnits);
        return v;
    }
    static double raw(const paintBuffer_1d& t, size_t k) {
        switch (t.dataType) {
        case bufferDataType::U8: return double(static_cast<const uint8_t*>(t.data)[k]);
        case bufferDataType::U16: return double(static_cast<const uint16_t*>(t.data)[k]);
        case bufferDataType::U32: return double(static_cast<const uint32_t*>(t.data)[k]);
        case bufferDataType::U64: return double(static_cast<const uint64_t*>(t.data)[k]);
        case bufferDataType::S8: return double(static_cast<const int8_t*>(t.data)[k]);
        case bufferDataType::S16: return double(static_cast<const int16_t*>(t.data)[k]);
        case bufferDataType::S32: return double(static_cast<const int32_t*>(t.data)[k]);
        case bufferDataType::S64: return double(static_cast<const int64_t*>(t.data)[k]);
        case bufferDataType::FLOAT: return double(static_cast<const float*>(t.data)[k]);
        case bufferDataType::DOUBLE: return static_cast<const double*>(t.data)[k];
        }
        return 0;
    }
};

// One system of one board with channel A enabled (and B when asked), time-domain layouts.
struct td_system_t {
    layout_data_type_t type = layout_data_type_t::s16;
    int32_t spr = 16;
    uint32_t records_per_buffer = 1;
    uint32_t pre_trigger = 0;
    int32_t clock_type = 1;
    uint64_t internal_hz = 1'000'000'000;
    uint64_t external_hz = 0;
    bool dual_edge = false;
    uint32_t range = 10; // "+/-1V"
    double probe = 1;
    bool parallel_dma = false;
    Acquisition_mode mode = Acquisition_mode::time_domain;
    // Outputs of the layout: channel A's time-domain output first, then `extra_outputs` more.
    int32_t extra_outputs = 0;
    layout_interleave_t interleave = layout_interleave_t::none;
    // Records of an output in one buffer; 0 takes records_per_buffer.
    int32_t output_records = 0;
    bool channel_b = false;
    int32_t kind = 56; // board kind; 49 delivers two outputs per channel
};

inline int32_t bits_of(layout_data_type_t t) {
    return layout_bits_per_sample(t);
}

inline SystemNode config_of(const td_system_t& s) {
    SystemNode config;
    config.clock.clock_type = qvx::clock_source_t(s.clock_type);
    config.clock.internal_clock_freq_hz = s.internal_hz;
    config.clock.external_clock_freq_hz = s.external_hz;
    config.clock.dual_edge_sampling = s.dual_edge;
    config.acquire.mode = s.mode;
    config.acquire.records_per_buffer = s.records_per_buffer;
    config.acquire.pre_trigger_samples = s.pre_trigger;
    config.acquire.parallel_dma = s.parallel_dma;
    auto& a = config.boards[1].channels[1];
    a.enable = true;
    a.range = qvx::input_range_t(s.range);
    a.probe_attenuation = s.probe;
    if (s.channel_b) {
        auto& b = config.boards[1].channels[2];
        b.enable = true;
        b.range = qvx::input_range_t(s.range);
        b.probe_attenuation = s.probe;
    }
    return config;
}

inline data_layout_t layout_of(const td_system_t& s) {
    std::vector<layout_output_t> outputs;
    for (int32_t i = 0; i <= s.extra_outputs; ++i) {
        layout_output_t o;
        o.samples_per_record = s.spr;
        o.raw_samples = s.spr;
        o.records = s.output_records ? s.output_records : int32_t(s.records_per_buffer);
        o.data_type = s.type;
        o.selector = i == 0 ? output_selector_t(raw_output_t{1}) : output_selector_t(raw_output_t{2 << i});
        outputs.push_back(o);
    }
    if (s.channel_b && s.extra_outputs == 0) {
        layout_output_t o = outputs.front();
        o.selector = raw_output_t{2};
        outputs.push_back(o);
    }
    return data_layout_t(outputs, s.interleave, std::nullopt);
}

// A frame of `buffers` buffers holding `bytes` each (padded with zeros to the layout's size).
inline Frame frame_with(const SystemNode& config, const data_layout_t& layout, const Board& board,
                        const std::vector<std::vector<uint8_t>>& buffers) {
    std::vector<std::shared_ptr<Buffer>> list;
    for (const auto& bytes : buffers) {
        std::vector<uint8_t> padded = bytes;
        padded.resize(std::max<size_t>(padded.size(), layout.buffer_bytes()));
        list.push_back(Buffer::from_bytes(padded.data(), padded.size(), config, layout, board, 1));
    }
    return Frame(list);
}

inline Board board_of(const td_system_t& s, std::optional<qvx::version_t> datapath = std::nullopt) {
    Board board = Board::simulated(qvx::board_type_t(s.kind), datapath);
    board.board_id = 1;
    board.system_id = 1;
    return board;
}

inline Frame frame_of(const td_system_t& s, const std::vector<std::vector<uint8_t>>& buffers) {
    return frame_with(config_of(s), layout_of(s), board_of(s), buffers);
}

// The frame of a record file of `buffers` buffers written from the bytes.
inline Frame mapped_frame_with(const SystemNode& config, const data_layout_t& layout, const Board& board,
                               const std::filesystem::path& file, const std::vector<std::vector<uint8_t>>& buffers) {
    const uint64_t size = layout.buffer_bytes();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (auto bytes : buffers) {
            bytes.resize(size);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
    boost::iostreams::mapped_file_params params(file.string());
    params.flags = boost::iostreams::mapped_file::readonly;
    auto first = Buffer::from_file(params, 0, config, layout, board, 1);
    std::vector<std::shared_ptr<Buffer>> list{first};
    for (size_t i = 1; i < buffers.size(); ++i)
        list.push_back(Buffer::from_mapped_file(first->mapped_file, i * size, config, layout, board, 1));
    return Frame(list);
}

inline Frame mapped_frame_of(const td_system_t& s, const std::filesystem::path& file,
                             const std::vector<std::vector<uint8_t>>& buffers) {
    return mapped_frame_with(config_of(s), layout_of(s), board_of(s), file, buffers);
}

// Little-endian bytes of the values as T.
template <typename T> std::vector<uint8_t> bytes_of(const std::vector<T>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Every test: a home folder of its own (reference files), the CPU back end, an empty hub.
class graph_fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", home.path().toLocal8Bit());
        QCoreApplication::setApplicationName("graphs_tests");
        set_device_probes({[] { return 0; }, [](uint32_t) { return false; }});
        register_cpu_display_backend([] { return std::make_unique<device_frame_renderer>(); });
    }
    void TearDown() override {
        notifier::instance().clear();
        register_display_backend(rendererBackend::CPU, {});
        set_device_probes({});
    }
    // The settings folder the graphs keep their reference files in.
    std::filesystem::path settings_folder() const {
        return std::filesystem::path(home.path().toStdString()) / "Documents" / "DedezuZuvo" / "graphs_tests";
    }

    QTemporaryDir home;
    channel_configs_t configs;
};

} // namespace graph_test
