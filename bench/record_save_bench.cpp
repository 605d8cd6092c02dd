// Record saving against dd, in the same run, on the same file system.
//
// One frame of 64 buffers of 16 MiB (PELORIN_BENCH_BUFFERS changes the count) is acquired from
// one emulated board in free pace and saved into a folder under TMPDIR: the raw data pair
// (format json) against dd writing the same number of bytes in the same block size to the same
// folder, both flushed to the disk (dd with conv=fsync, the raw pair with its own fsync), and
// printed as a ratio (goal: at least 0.9 x dd); MAT-files in samples mode against the same dd
// figure (goal: at least 0.7 x); CSV in megabytes of samples per second, over the first two
// buffers only, as a figure for the record (no goal).
#include "acquisition/acquisition_manager.h"
#include "acquisition/hud_widget.h"
#include "bench/read_loop_config.h"
#include "model/board.h"
#include "records/record_common.h"
#include "records/save_records_manager.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t record_length = 1048576; // 2 MiB of 16-bit samples
constexpr uint32_t records_per_buffer = 8;  // 16 MiB buffers

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

HostNode<Config_types> bench_config(uint32_t buffers) {
    HostNode<Config_types> tree =
        bench::read_loop_config(Acquisition_mode::time_domain, record_length, records_per_buffer);
    SystemNode& system = tree.systems[1];
    system.acquire.infinite_acquisition = false;
    system.acquire.buffers_per_acquisition = buffers;
    for (auto& [id, channel] : system.boards[1].channels)
        channel.probe_attenuation = 1;
    tree.display.data.buffers_per_frame = buffers; // the whole acquisition is one frame
    return tree;
}

// The frame of one finite acquisition.
std::vector<std::shared_ptr<Buffer>> acquire_frame(QApplication& app, uint32_t buffers) {
    auto hud = std::make_shared<Hud_widget>();
    auto* manager = new AcquisitionManager(hud);
    QThread thread;
    manager->moveToThread(&thread);
    thread.start();
    std::vector<std::shared_ptr<Buffer>> frame;
    QObject display;
    QObject::connect(manager, &AcquisitionManager::frameAcquired, &display,
                     [&](std::vector<std::shared_ptr<Buffer>> f, bool) { frame = std::move(f); });
    QObject::connect(manager, &AcquisitionManager::acquisitionStopped, &display,
                     [&](QString description, RETURN_CODE code) {
                         if (code != 512)
                             std::fprintf(stderr, "record_save_bench: the acquisition failed: %s (%u)\n",
                                          qPrintable(description), code);
                         app.quit();
                     });
    const auto config = bench_config(buffers);
    const auto systems = read_board_systems();
    QMetaObject::invokeMethod(manager, [manager, systems, config] { manager->onStart(systems, config); });
    app.exec();
    bench::end_manager_thread(manager, thread);
    return frame;
}

double save_seconds(const std::string& folder, const std::string& name, Save_records_format format,
                    const std::vector<std::shared_ptr<Buffer>>& frame) {
    Save_selection selection;
    selection.format = format;
    selection.merged_channels = true;
    save_progress_t progress;
    const auto start = clock_type::now();
    const auto report = save_records(folder, name, selection, frame, progress);
    const double seconds = seconds_since(start);
    for (const auto& error : report.errors)
        std::fprintf(stderr, "record_save_bench: %s\n", error.c_str());
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    bench::use_one_free_paced_board();
    QApplication app(argc, argv);
    const char* count_text = std::getenv("PELORIN_BENCH_BUFFERS");
    const uint32_t buffers = count_text ? uint32_t(std::strtoul(count_text, nullptr, 10)) : 64;

    const auto frame = acquire_frame(app, buffers);
    if (frame.size() != buffers) {
        std::fprintf(stderr, "record_save_bench: the frame holds %zu buffers, not %u\n", frame.size(), buffers);
        return 1;
    }
    const uint64_t buffer_bytes = buffer_data_bytes(*frame.front());
    const uint64_t total = buffer_bytes * frame.size();

    QTemporaryDir dir(QDir::tempPath() + "/record_save_bench-XXXXXX");
    const std::string folder = dir.path().toStdString();

    // dd: the same bytes in the same block size into the same folder, flushed.
    const std::string dd = "dd if=/dev/zero of=" + folder + "/dd.bin bs=" + std::to_string(buffer_bytes) +
                           " count=" + std::to_string(frame.size()) + " conv=fsync status=none";
    const auto dd_start = clock_type::now();
    if (std::system(dd.c_str()) != 0) {
        std::fprintf(stderr, "record_save_bench: dd failed\n");
        return 1;
    }
    const double dd_seconds = seconds_since(dd_start);
    std::filesystem::remove(folder + "/dd.bin");
    const double dd_rate = double(total) / dd_seconds;

    const double raw_rate = double(total) / save_seconds(folder, "raw", Save_records_format::json, frame);
    std::filesystem::remove(folder + "/raw.bin");
    const double mat_rate = double(total) / save_seconds(folder, "mat", Save_records_format::mat_samples, frame);
    std::filesystem::remove(folder + "/mat_samples.mat");
    const std::vector<std::shared_ptr<Buffer>> two(frame.begin(), frame.begin() + std::min<size_t>(2, frame.size()));
    const double csv_rate =
        double(buffer_bytes * two.size()) / save_seconds(folder, "csv", Save_records_format::csv_samples, two);

    std::printf("frame: %zu buffers of %llu bytes into %s\n", frame.size(),
                static_cast<unsigned long long>(buffer_bytes), folder.c_str());
    std::printf("dd (conv=fsync): %.0f MB/s\n", dd_rate / 1e6);
    std::printf("raw pair: %.0f MB/s, %.2fx dd (goal: at least 0.90x)\n", raw_rate / 1e6, raw_rate / dd_rate);
    std::printf("MAT samples: %.0f MB/s, %.2fx dd (goal: at least 0.70x)\n", mat_rate / 1e6, mat_rate / dd_rate);
    std::printf("CSV samples: %.1f MB of samples per second\n", csv_rate / 1e6);
    return 0;
}
