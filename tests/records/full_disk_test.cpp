// A save on a disk that fills up: the files of one save are kept all together or not at all, and
// the files of an earlier save of the same names stay exactly as they were. Once through the
// writers' budget (a disk that fills after so many bytes, cut short with ENOSPC as a real one),
// and once on a real small file system where one can be mounted.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <map>

#include "records/save_records_manager.h"
#include "tests/records/records_test_support.h"

namespace {

using namespace records_test;

// Every file of the folder with its bytes.
std::map<std::string, std::string> full_disk_snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& name : files_in(folder))
        files[name] = file_text(folder / name);
    return files;
}

uint64_t full_disk_bytes(const std::map<std::string, std::string>& files) {
    uint64_t bytes = 0;
    for (const auto& [name, text] : files)
        bytes += text.size();
    return bytes;
}

// 2 buffers of 5 records of channels A and B with 64 samples; `seed` makes each save's bytes its own.
std::vector<std::shared_ptr<Buffer>> full_disk_frame(int seed) {
    std::vector<std::shared_ptr<Buffer>> frame;
    for (int b = 0; b < 2; ++b)
        frame.push_back(typed_buffer<uint16_t>(
            plain_layout({raw_output_t{1}, raw_output_t{2}}, 64, 5), system_node(5),
            [=](size_t o, int r, int s) { return uint16_t(seed * 1000 + 100 * b + 10 * r + s + 7 * o); }));
    return frame;
}

struct full_disk_format_t {
    const char* name;
    Save_records_format format;
    bool merged;
};

const full_disk_format_t full_disk_formats[] = {
    {"txt", Save_records_format::txt, true},
    {"bin", Save_records_format::bin, true},
    {"csv, separate channels", Save_records_format::csv_volts, false},
    {"csv, merged channels", Save_records_format::csv_samples, true},
    {"mat, separate channels", Save_records_format::mat_samples, false},
    {"mat, merged channels", Save_records_format::mat_volts, true},
    {"raw pair", Save_records_format::json, true},
};

Save_selection full_disk_selection(const full_disk_format_t& f) {
    Save_selection s;
    s.format = f.format;
    s.merged_channels = f.merged;
    return s;
}

struct full_disk_budget_t {
    explicit full_disk_budget_t(uint64_t bytes) { set_record_write_budget(bytes); }
    ~full_disk_budget_t() { set_record_write_budget(std::nullopt); }
};

TEST(FullDisk, ASaveThatRunsOutOfSpaceKeepsNoneOfItsFilesAndLeavesTheEarlierOnes) {
    for (const auto& f : full_disk_formats) {
        SCOPED_TRACE(f.name);
        QTemporaryDir dir;
        const fs::path folder = dir.path().toStdString();
        save_progress_t progress;
        const auto first = save_records(folder.string(), "run", full_disk_selection(f), full_disk_frame(1), progress);
        ASSERT_TRUE(first.errors.empty()) << first.errors.front();
        const auto earlier = full_disk_snapshot(folder);
        ASSERT_EQ(earlier.size(), first.files_written);
        ASSERT_GE(earlier.size(), f.format == Save_records_format::mat_volts ? 1u : 2u) << "a set of files";
        const uint64_t bytes = full_disk_bytes(earlier);

        // The disk fills at a quarter, a half and just before the last byte of the new set.
        for (const uint64_t budget : {bytes / 4, bytes / 2, bytes - 1}) {
            SCOPED_TRACE(budget);
            save_report_t report;
            {
                full_disk_budget_t disk(budget);
                report = save_records(folder.string(), "run", full_disk_selection(f), full_disk_frame(2), progress);
            }
            ASSERT_FALSE(report.errors.empty());
            EXPECT_NE(report.errors.front().find("No space left on device"), std::string::npos)
                << report.errors.front();
            EXPECT_EQ(report.files_written, 0u);
            EXPECT_TRUE(full_disk_snapshot(folder) == earlier) << "the earlier save is whole, nothing else is left";
        }
        if (f.format != Save_records_format::json && earlier.size() > 1) {
            // Only the first failure is told, and that nothing was kept.
            full_disk_budget_t disk(bytes / 2);
            const auto report =
                save_records(folder.string(), "run", full_disk_selection(f), full_disk_frame(2), progress);
            ASSERT_EQ(report.errors.size(), 2u) << report.errors.back();
            EXPECT_NE(report.errors[1].find("files of the same names from an earlier save are as they were"),
                      std::string::npos)
                << report.errors[1];
        }

        // With room, the new set replaces the earlier one whole.
        const auto again = save_records(folder.string(), "run", full_disk_selection(f), full_disk_frame(2), progress);
        ASSERT_TRUE(again.errors.empty()) << again.errors.front();
        const auto now = full_disk_snapshot(folder);
        ASSERT_EQ(now.size(), earlier.size());
        for (const auto& [name, text] : now) {
            ASSERT_TRUE(earlier.count(name)) << name;
            if (name != "run.json") { // the pair's description is alike for like frames
                EXPECT_NE(text, earlier.at(name)) << name << " is the new save's";
            }
        }
    }
}

// A tmpfs of a few hundred KiB, mounted for the test's life (root, as the test machines run).
struct full_disk_mount_t {
    fs::path folder;
    bool mounted = false;
    full_disk_mount_t(const fs::path& at, const char* size) : folder(at) {
        fs::create_directories(folder);
        mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~full_disk_mount_t() {
        if (mounted)
            ::umount2(folder.c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

TEST(FullDisk, ARealFullFileSystemKeepsTheEarlierSave) {
    QTemporaryDir dir;
    full_disk_mount_t disk(fs::path(dir.path().toStdString()) / "small", "512k");
    if (!disk.mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here (not root, or no right to mount)";
    // Files of 2 x 40 records of 4000 samples, megabytes, far more than the disk holds; the
    // first save, of one record per channel, fits.
    const auto frame_of = [](int seed, int records) {
        std::vector<std::shared_ptr<Buffer>> frame;
        frame.push_back(typed_buffer<uint16_t>(
            plain_layout({raw_output_t{1}, raw_output_t{2}}, 4000, records), system_node(uint32_t(records)),
            [=](size_t o, int r, int s) { return uint16_t(seed * 10000 + r * 100 + s % 97 + o); }));
        return frame;
    };
    for (const Save_records_format format : {Save_records_format::txt, Save_records_format::csv_samples}) {
        SCOPED_TRACE(int(format));
        for (const auto& name : files_in(disk.folder))
            fs::remove(disk.folder / name);
        Save_selection selection;
        selection.format = format;
        selection.merged_channels = false;
        save_progress_t progress;
        const auto first = save_records(disk.folder.string(), "run", selection, frame_of(1, 1), progress);
        ASSERT_TRUE(first.errors.empty()) << first.errors.front();
        const auto earlier = full_disk_snapshot(disk.folder);
        ASSERT_EQ(earlier.size(), 2u);

        const auto report = save_records(disk.folder.string(), "run", selection, frame_of(2, 40), progress);
        ASSERT_FALSE(report.errors.empty());
        EXPECT_NE(report.errors.front().find("No space left on device"), std::string::npos) << report.errors.front();
        EXPECT_TRUE(full_disk_snapshot(disk.folder) == earlier) << "the earlier save is whole, nothing else is left";
    }
}

} // namespace
