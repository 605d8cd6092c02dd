// Time-domain plotting of the 1-D graph widget.
//
// 1. The whole-frame copy: a live frame of 16 records of 1 M 16-bit samples shown with every
//    record (record -1), copied record by record through the widget's copy thread, against one
//    memcpy of the same bytes in the same run, printed as a ratio (goal: at least 0.5x).
// 2. The thinned plot of a record file of 10^4 records of 10^5 16-bit samples (a sparse file of
//    2 GB, so that it costs no disk), shown whole, in ms per plot: cold (the first plot after
//    the file was mapped) and warm. No goal; printed for comparison between runs.
#include "bench/bench_timing.h"
#include "display/backend.h"
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "graphs/buffer_1d_graph_widget.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

SystemNode system_of(uint32_t records_per_buffer) {
    SystemNode config;
    config.clock.clock_type = qvx::clock_source_t::internal;
    config.clock.internal_clock_freq_hz = 1'000'000'000;
    config.acquire.records_per_buffer = records_per_buffer;
    auto& a = config.boards[1].channels[1];
    a.enable = true;
    a.range = qvx::input_range_t(10); // +/-1V
    a.probe_attenuation = 1;
    return config;
}

data_layout_t layout_of(int32_t spr, int32_t records) {
    layout_output_t o;
    o.samples_per_record = spr;
    o.raw_samples = spr;
    o.records = records;
    o.data_type = layout_data_type_t::s16;
    o.selector = raw_output_t{1};
    return data_layout_t({o}, layout_interleave_t::none, std::nullopt);
}

Board board() {
    Board b = Board::simulated(qvx::board_type_t(56), std::nullopt);
    b.board_id = 1;
    b.system_id = 1;
    return b;
}

// A graph that counts its hand-overs, so that a skipped pass is noticed.
struct counting_graph : Buffer_1d_graph_widget {
    counting_graph(channel_configs_t& configs)
        : Buffer_1d_graph_widget(0, Graph_type::time_domain, rendererBackend::CPU, 0, configs, nullptr) {}
    int handed = 0;

  protected:
    void hand_over(const paintBuffer_1d& trace) override {
        ++handed;
        Buffer_1d_graph_widget::hand_over(trace);
    }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    set_device_probes({[] { return 0; }, [](uint32_t) { return false; }});
    register_cpu_display_backend([] { return std::make_unique<device_frame_renderer>(); });
    channel_configs_t configs;

    {
        constexpr int32_t records = 16, spr = 1 << 20;
        const size_t bytes = size_t(records) * spr * sizeof(int16_t);
        std::vector<uint8_t> samples(bytes);
        for (size_t i = 0; i < bytes; ++i)
            samples[i] = uint8_t(i * 131);
        const Frame frame(
            {Buffer::from_bytes(samples.data(), bytes, system_of(records), layout_of(spr, records), board(), 1)});
        counting_graph graph(configs);
        graph.display_buffer(frame, 1, 1, -1, plot_kind::time_domain, 1, "1", false); // pool and copy thread up
        std::vector<uint8_t> target(bytes);
        const double copy = bench::median_seconds(15, [&] { std::memcpy(target.data(), samples.data(), bytes); });
        const double plot = bench::median_seconds(
            15, [&] { graph.display_buffer(frame, 1, 1, -1, plot_kind::time_domain, 1, "1", false); });
        std::printf("whole-frame copy of 16 x 1 M S16 samples: %.2f ms, memcpy %.2f ms, ratio %.2fx (goal 0.5x)%s\n",
                    plot * 1e3, copy * 1e3, copy / plot, graph.handed == 16 ? "" : " (a pass was skipped)");
    }

    {
        constexpr int32_t records = 10000, spr = 100000;
        const std::filesystem::path file = std::filesystem::temp_directory_path() / "pelorin_thinning_bench.bin";
        const uint64_t record_bytes = uint64_t(spr) * sizeof(int16_t);
        { std::ofstream out(file, std::ios::binary | std::ios::trunc); }
        std::filesystem::resize_file(file, record_bytes * records); // sparse: reads back zeros
        boost::iostreams::mapped_file_params params(file.string());
        params.flags = boost::iostreams::mapped_file::readonly;
        const auto first = Buffer::from_file(params, 0, system_of(1), layout_of(spr, 1), board(), 1);
        std::vector<std::shared_ptr<Buffer>> list{first};
        for (int32_t r = 1; r < records; ++r)
            list.push_back(Buffer::from_mapped_file(first->mapped_file, uint64_t(r) * record_bytes, system_of(1),
                                                    layout_of(spr, 1), board(), 1));
        const Frame frame(list);
        counting_graph graph(configs);
        plot_request_t whole;
        whole.whole_record = true; // the view is ignored: every record is thinned into the trace
        graph.set_request(whole);
        const auto once = [&] {
            const auto start = std::chrono::steady_clock::now();
            graph.display_buffer(frame, 1, 1, -1, plot_kind::time_domain, 1, "1", false);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        const double cold = once();
        const double warm = bench::median_seconds(15, [&] { once(); });
        std::printf("thinned plot of a 10^4 x 10^5 sample file shown whole: cold %.2f ms, warm %.2f ms per plot\n",
                    cold * 1e3, warm * 1e3);
        std::filesystem::remove(file);
    }
    return 0;
}
