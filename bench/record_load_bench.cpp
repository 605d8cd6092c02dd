// Record loading against dd, in the same run, on the same file.
//
// A raw pair of 64 buffers of 16 MiB (1 GiB; PELORIN_BENCH_BUFFERS changes the count) is written
// into a folder under TMPDIR. The copy path (every buffer read into its own memory) is timed
// against `dd if=<data file> of=/dev/null bs=16M` reading the same file, both from the page
// cache (the file was just written, and each is run three times, the best counting), and printed
// as a ratio (goal: at least 0.5x dd, which reads into one buffer it reuses while every loaded
// buffer is fresh memory). Beside it, the mapped path's time from the description to
// a viewer holding its frame, for the whole file and for a file of 4 buffers (goal: the same
// time, not growing with the file's size).
//
// A third figure shows what bounds the copy path: the same file read buffer by buffer into
// freshly committed pages (the memory every copied buffer needs), as a plain loop; dd reads
// into one buffer it reuses, whose pages are already there. Committed buffers ask for large
// pages: faulting fresh memory in 4 KiB pages held the copy load at 0.10x dd.
#include "display/backend.h"
#include "display/backends/display_engine_cpu.h"
#include "display/device_frame_renderer.h"
#include "display_manager/display_manager_widget.h"
#include "model/frame_description.h"
#include "model/output_layouts.h"
#include "platform/os/dma_memory.h"
#include "records/record_loading.h"
#include "shell/main_window.h"
#include "shell/settings_files.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr uint32_t load_bench_record_length = 1048576; // 2 MiB of U16 per record
constexpr uint32_t load_bench_records = 8;             // 16 MiB buffers, one channel

double load_bench_seconds(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

SystemNode load_bench_node() {
    SystemNode node;
    node.clock.clock_type = qvx::clock_source_t::internal;
    node.clock.internal_clock_freq_hz = 1000000000;
    node.acquire.mode = Acquisition_mode::time_domain;
    node.acquire.adma_mode = qvx::adma_mode_t::npt;
    node.acquire.record_length = load_bench_record_length;
    node.acquire.records_per_buffer = load_bench_records;
    Channel_configuration channel;
    channel.enable = true;
    channel.range = qvx::input_range_t{7};
    channel.probe_attenuation = 1;
    node.boards[1].channels[1] = channel;
    return node;
}

// Writes name.json and name.bin of `buffers` buffers; returns the description's path.
std::string write_load_bench_pair(const std::string& folder, const std::string& name, uint32_t buffers) {
    const SystemNode node = load_bench_node();
    const data_layout_t layout = sqvx::td_layout({qvx::channel_t::A}, load_bench_record_length, load_bench_records,
                                                 node.acquire.adma_mode, qvx::board_type_t{56}, {1}, {});
    frame_config frame;
    frame.config = node;
    frame.buffer_count = buffers;
    frame.board_type = 56;
    frame.boards_in_system = 1;
    frame.binary_data_file = name + ".bin";
    std::ofstream(folder + "/" + name + ".json", std::ios::binary) << frame_description_text(frame);
    std::vector<char> bytes(layout.buffer_bytes());
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7) & 0xFF);
    std::ofstream data(folder + "/" + name + ".bin", std::ios::binary);
    for (uint32_t b = 0; b < buffers; ++b)
        data.write(bytes.data(), std::streamsize(bytes.size()));
    return folder + "/" + name + ".json";
}

record_load_request_t load_bench_request(const std::string& description, bool map) {
    record_load_request_t request = raw_load_request(description);
    request.map = map;
    return request;
}

// From the description to a viewer whose display manager holds the mapped frame.
double mapped_viewer_seconds(QApplication& app, const std::string& description, const window_settings_t& settings) {
    const auto start = clock_type::now();
    auto buffers = load_records(load_bench_request(description, true), nullptr);
    auto* viewer = new Orvane(std::move(buffers), description, nullptr, settings);
    viewer->show();
    while (!viewer->display_manager()->has_frame())
        app.processEvents();
    const double seconds = load_bench_seconds(start);
    delete viewer;
    return seconds;
}

// The file read in 16 MiB pieces, each into pages committed for it (released afterwards).
double fresh_pages_seconds(const std::string& path) {
    const uint64_t piece = uint64_t(16) << 20;
    std::ifstream in(path, std::ios::binary);
    std::vector<void*> pages;
    const auto start = clock_type::now();
    for (;;) {
        void* memory = os::commit_memory(piece);
        pages.push_back(memory);
        if (!memory || !in.read(static_cast<char*>(memory), std::streamsize(piece)))
            break;
    }
    const double seconds = load_bench_seconds(start);
    for (void* memory : pages)
        os::release_memory(memory, piece);
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    register_cpu_display_backend([] { return std::make_unique<device_frame_renderer>(); });
    const char* count_text = std::getenv("PELORIN_BENCH_BUFFERS");
    const uint32_t buffers = count_text ? uint32_t(std::strtoul(count_text, nullptr, 10)) : 64;

    QTemporaryDir dir(QDir::tempPath() + "/record_load_bench-XXXXXX");
    const std::string folder = dir.path().toStdString();
    const std::string large = write_load_bench_pair(folder, "large", buffers);
    const std::string small = write_load_bench_pair(folder, "small", std::min<uint32_t>(4, buffers));
    const uint64_t total = std::filesystem::file_size(folder + "/large.bin");

    double dd_best = 1e30;
    double copy_best = 1e30;
    double fresh_best = 1e30;
    const std::string dd = "dd if=" + folder + "/large.bin of=/dev/null bs=16M status=none";
    for (int round = 0; round < 3; ++round) {
        auto start = clock_type::now();
        if (std::system(dd.c_str()) != 0) {
            std::fprintf(stderr, "record_load_bench: dd failed\n");
            return 1;
        }
        dd_best = std::min(dd_best, load_bench_seconds(start));
        fresh_best = std::min(fresh_best, fresh_pages_seconds(folder + "/large.bin"));
        start = clock_type::now();
        const auto loaded = load_records(load_bench_request(large, false), nullptr);
        copy_best = std::min(copy_best, load_bench_seconds(start));
        if (loaded.size() != buffers) {
            std::fprintf(stderr, "record_load_bench: %zu buffers loaded, not %u\n", loaded.size(), buffers);
            return 1;
        }
    }

    const window_settings_t settings{folder, folder + "/channel_configs.json", folder + "/DisplayEngine.json"};
    write_display_engine_file(settings.display_engine_file, {rendererBackend::CPU, 0});
    mapped_viewer_seconds(app, small, settings); // the first viewer also loads the display's resources
    double mapped_large = 1e30;
    double mapped_small = 1e30;
    for (int round = 0; round < 3; ++round) {
        mapped_large = std::min(mapped_large, mapped_viewer_seconds(app, large, settings));
        mapped_small = std::min(mapped_small, mapped_viewer_seconds(app, small, settings));
    }

    std::printf("raw pair: %u buffers of 16 MiB (%.0f MiB) in %s\n", buffers, double(total) / 1048576.0,
                folder.c_str());
    std::printf("dd bs=16M (one reused 16 MiB buffer): %.0f MB/s\n", double(total) / dd_best / 1e6);
    std::printf("copy load: %.0f MB/s, %.2fx dd into a reused buffer (goal: at least 0.50x)\n",
                double(total) / copy_best / 1e6, dd_best / copy_best);
    std::printf("read into fresh pages: %.0f MB/s, %.2fx dd; copy load %.2fx of it\n", double(total) / fresh_best / 1e6,
                dd_best / fresh_best, fresh_best / copy_best);
    std::printf("mapped load to an open viewer: %.1f ms for %u buffers, %.1f ms for %u buffers, ratio %.2f "
                "(goal: about 1, not growing with the file)\n",
                mapped_large * 1e3, buffers, mapped_small * 1e3, std::min<uint32_t>(4, buffers),
                mapped_large / mapped_small);
    return 0;
}
