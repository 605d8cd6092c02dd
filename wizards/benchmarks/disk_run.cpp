// The disk benchmark's run.
#include "wizards/benchmarks/disk_run.h"

#include "model/number_format.h"
#include "wizards/benchmarks/board_transfer_run.h"

#include <QCoreApplication>
#include <QDateTime>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

namespace fs = std::filesystem;
using disk_clock = std::chrono::steady_clock;

// A run of fewer than four blocks never sets the current rate, only the average.
constexpr int32_t disk_blocks_per_measurement = 4;

// Looks the text up under the running page's translation context, since a free function has no
// tr() of its own.
std::string disk_tr(const char* text) {
    return QCoreApplication::translate("DiskBenchmarkRunningPage", text).toStdString();
}

// The run ends as a failure without a text: the conclusion reports a cancel.
struct disk_run_cancelled {};

double disk_microseconds(disk_clock::time_point from, disk_clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// The topmost of `folder` and its parents that does not exist yet; empty when the folder exists.
fs::path first_missing(const fs::path& folder) {
    // With only /data present, the folder /data/a/b gives first /data/a/b, then /data/a, and stops
    // at /data; the result is /data/a.
    fs::path missing;
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        std::error_code ec;
        if (fs::exists(p, ec))
            break;
        missing = p;
        // A root path is its own parent, so without this test a root that does not exist would
        // keep the loop going for ever.
        if (p == p.parent_path())
            break;
    }
    return missing;
}

} // namespace

std::string disk_benchmark_folder_name() {
    return QDateTime::currentDateTime().toString("yyyy.MM.dd_hh.mm.ss").toStdString();
}

// Failures and a cancel are caught and kept until the clean-up is done; only then does finish_run
// report the end, so whoever sees the run finished does not meet a half-removed folder.
void run_disk_benchmark(benchmark_state_t& state, const benchmark_settings_t& s, const std::string& folder_name,
                        const std::function<void(const std::filesystem::path&)>& written) {
    std::optional<std::string> failure;
    bool cancelled = false;
    fs::path created; // what the run made and removes whole
    fs::path file;
    try {
        // Negative settings count as 0, since the cast to unsigned would make them huge. The space
        // check comes before anything is created, so a refusal here leaves nothing to remove.
        const uint64_t required = uint64_t(std::max(s.transfer_bytes, 0)) * uint64_t(std::max(s.transfer_count, 0));
        if (required > uint64_t(std::max<int64_t>(s.drive_available_bytes, 0)))
            throw std::runtime_error(disk_tr("insufficient disk space.\n\n") + byte_size_text(required) +
                                     disk_tr(" required.\n") + byte_size_text(uint64_t(s.drive_available_bytes)) +
                                     disk_tr(" available."));
        const fs::path folder = fs::u8path(s.drive_root) / fs::u8path(folder_name);
        file = folder / disk_benchmark_file_name;
        // This must be asked before the folders are created; afterwards nothing would be missing
        // and the clean-up could not tell which parents are the run's own.
        const fs::path missing = first_missing(folder);
        std::error_code ec;
        const bool made = fs::create_directories(folder, ec);
        if (ec)
            throw std::runtime_error(ec.message());
        // create_directories returns false without an error when the folder was there already.
        // `created` then stays empty and the clean-up removes the file alone.
        if (made)
            created = missing;
        if (!made && !fs::is_directory(folder, ec))
            throw std::runtime_error(disk_tr("Failed to create temporary directory for writing"));
        if (s.transfer_bytes <= 0)
            throw std::runtime_error("No block to write");
        // One block serves for every write, so memory use does not grow with the file. It is built
        // before the clock starts.
        const std::vector<char> block(size_t(s.transfer_bytes), 0);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error(QCoreApplication::translate("QObject", "Invalid file name.").toStdString());

        const auto start = disk_clock::now();
        auto last = start;
        for (int32_t i = 0; i < s.transfer_count; ++i) {
            if (!out.write(block.data(), std::streamsize(block.size())))
                throw std::runtime_error(fmt::format("Failed to write block {} of {}", i + 1, file.string()));
            // True for i = 3, 7, 11 and so on. Of ten blocks, the last two count only in the
            // average.
            if (i % disk_blocks_per_measurement == disk_blocks_per_measurement - 1) {
                const auto now = disk_clock::now();
                state.current_rate = transfer_rate(double(s.transfer_bytes) * disk_blocks_per_measurement,
                                                   disk_microseconds(last, now));
                last = now;
            }
            if (state.abort)
                throw disk_run_cancelled{};
            ++state.transfers_done;
        }
        // Flushing before the end time keeps the bytes still in the stream's buffer inside the
        // measured span.
        if (!out.flush())
            throw std::runtime_error(fmt::format("Failed to write {}", file.string()));
        const auto end = disk_clock::now();
        state.average_rate = transfer_rate(double(required), disk_microseconds(start, end));
        // Closing can fail too, so the stream is tested once more. When an exception leaves the
        // block, the stream's destructor closes the file, so it is closed before the clean-up in
        // either case.
        out.close();
        if (!out)
            throw std::runtime_error(fmt::format("Failed to close {}", file.string()));
        if (written)
            written(file);
    } catch (const disk_run_cancelled&) {
        cancelled = true;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    // Clean-up: what the run created, or only its file in a folder that was there before.
    std::error_code ec;
    if (!created.empty())
        fs::remove_all(created, ec);
    else if (!file.empty())
        fs::remove(file, ec);
    // An earlier failure is kept, as it tells more than the removal that failed after it.
    if (ec && !failure)
        failure = fmt::format("Could not remove {}: {}", (created.empty() ? file : created).string(), ec.message());
    state.finish_run(failure, cancelled);
}
