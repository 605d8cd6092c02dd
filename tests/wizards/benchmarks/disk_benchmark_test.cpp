// The disk benchmark in a temporary folder standing in for a drive: the file it writes, the
// folder it removes, the space check, a cancel, short runs, a folder that was there before, and
// the wizard from its options to its conclusion.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/ui/dialogs.h"
#include "tests/support/hang_bound.h"
#include "wizards/benchmarks/disk_benchmark.h"
#include "wizards/benchmarks/disk_run.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder acting as the drive's root.
struct drive_folder {
    // The folder is named after the running test, so an instance has to be created inside a TEST
    // body: outside one, current_test_info() returns null.
    drive_folder() {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() / (std::string("pelorin-disk-benchmark-") + test->name());
        // A run that was killed never reaches the destructor; clearing its remains first lets the
        // later empty() checks speak for this run alone.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~drive_folder() { fs::remove_all(root); }
    bool empty() const { return fs::is_empty(root); }
    fs::path root;
};

// The drive's numbers are invented, 2 TiB in total and 1 TiB free by default, so the space check
// depends on the argument and not on the real disk.
benchmark_settings_t disk_settings(const drive_folder& drive, int32_t block_bytes, int32_t blocks,
                                   int64_t available = int64_t(1) << 40) {
    benchmark_settings_t s;
    s.transfer_bytes = block_bytes;
    s.transfer_count = blocks;
    s.drive_root = drive.root.string();
    s.drive_total_bytes = int64_t(1) << 41;
    s.drive_available_bytes = available;
    s.drive_file_system = "ext4";
    return s;
}

} // namespace

TEST(DiskBenchmark, WritesTheWholeFileAndRemovesItsFolder) {
    drive_folder drive;
    benchmark_state_t state;
    uintmax_t size = 0;
    fs::path file;
    // The callback sees the file while it still exists. Its size has to be taken here, because the
    // folder is gone by the time the run returns.
    run_disk_benchmark(state, disk_settings(drive, 4096, 64), "2026.12.17_09.30.00", [&](const fs::path& f) {
        file = f;
        size = fs::file_size(f);
    });
    EXPECT_FALSE(state.abort) << state.error();
    EXPECT_EQ(file, drive.root / "2026.12.17_09.30.00" / "diskBenchmark.bin");
    EXPECT_EQ(size, 64u * 4096u);
    EXPECT_EQ(state.transfers_done, 64);
    EXPECT_GT(state.average_rate, 0.0);
    EXPECT_TRUE(std::isfinite(state.average_rate));
    EXPECT_GT(state.current_rate, 0.0) << "measured every four blocks";
    EXPECT_TRUE(drive.empty()) << "the folder is gone";
}

TEST(DiskBenchmark, TheSpaceCheckPassesAtExactlyTheAvailableBytes) {
    drive_folder drive;
    const int64_t required = 64 * 4096;
    benchmark_state_t fits;
    run_disk_benchmark(fits, disk_settings(drive, 4096, 64, required), "exact");
    EXPECT_FALSE(fits.abort) << fits.error();

    benchmark_state_t short_by_one;
    bool written = false;
    run_disk_benchmark(short_by_one, disk_settings(drive, 4096, 64, required - 1), "short",
                       [&](const fs::path&) { written = true; });
    EXPECT_TRUE(short_by_one.abort);
    // The sizes print in units of 1024 bytes with one decimal: 262144 bytes required and 262143
    // available both round to 256.0, so the two lines look equal although the check failed by one
    // byte.
    EXPECT_EQ(short_by_one.error(),
              "insufficient disk space.\n\n256.0  kB required.\n256.0  kB available.");
    EXPECT_FALSE(written);
    EXPECT_EQ(short_by_one.transfers_done, 0);
    EXPECT_TRUE(drive.empty()) << "nothing was created";
}

TEST(DiskBenchmark, ACancelStopsAfterTheBlockAndRemovesTheFolder) {
    drive_folder drive;
    benchmark_state_t state;
    // The flag is set before the run starts, so this also requires that the run does not reset it
    // on entry; a reset would lose an early cancel.
    state.abort = true; // as Cancel leaves it before the worker's first block ends
    run_disk_benchmark(state, disk_settings(drive, 4096, 64), "cancelled");
    EXPECT_TRUE(state.abort);
    // A cancel and a failure both leave abort set; the empty error text is what tells them apart.
    EXPECT_EQ(state.error(), "");
    EXPECT_EQ(state.transfers_done, 0);
    EXPECT_TRUE(drive.empty());
}

TEST(DiskBenchmark, FewerThanFourBlocksMeasureNoCurrentRateButAFiniteAverage) {
    drive_folder drive;
    benchmark_state_t state;
    run_disk_benchmark(state, disk_settings(drive, 4096, 3), "short-run");
    EXPECT_FALSE(state.abort) << state.error();
    // The current rate is first measured at the fourth block, so three blocks leave it at zero.
    EXPECT_EQ(state.current_rate, 0.0);
    // A tiny run may take almost no measurable time; a plain division by zero seconds would give
    // infinity, which this catches.
    EXPECT_TRUE(std::isfinite(state.average_rate));
    EXPECT_GE(state.average_rate, 0.0);
}

TEST(DiskBenchmark, AFolderThatWasThereBeforeKeepsWhatItHeld) {
    drive_folder drive;
    const fs::path folder = drive.root / "2026.12.17_09.30.00";
    fs::create_directories(folder);
    // The temporary stream is destroyed at the end of the statement, so the note is flushed and
    // closed before the run begins.
    std::ofstream(folder / "notes.txt") << "mine";
    benchmark_state_t state;
    run_disk_benchmark(state, disk_settings(drive, 4096, 8), "2026.12.17_09.30.00");
    EXPECT_FALSE(state.abort) << state.error();
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_FALSE(fs::exists(folder / "diskBenchmark.bin"));
}

TEST(DiskBenchmark, AFolderThatCannotBeMadeFailsTheRun) {
    drive_folder drive;
    // A regular file already holds the name, so no directory can be created there, whatever rights
    // the test runs with.
    std::ofstream(drive.root / "taken") << "a file, not a folder";
    benchmark_state_t state;
    run_disk_benchmark(state, disk_settings(drive, 4096, 8), "taken");
    EXPECT_TRUE(state.abort);
    EXPECT_FALSE(state.error().empty());
    EXPECT_TRUE(fs::exists(drive.root / "taken")) << "not the run's to remove";
}

TEST(DiskBenchmark, TheFolderNameIsTheLocalStartTime) {
    const std::string name = disk_benchmark_folder_name();
    // The time itself varies, so the layout is checked: 4+2+2+2+2+2 digits and five separators
    // make 19 characters. The assertion stops the test before the indexing below could pass the
    // end.
    ASSERT_EQ(name.size(), 19u) << name;
    EXPECT_EQ(name[4], '.');
    EXPECT_EQ(name[10], '_');
    EXPECT_EQ(name[13], '.');
}

TEST(DiskBenchmark, TheWizardOffersReadyDrivesAndReportsTheRun) {
    drive_folder drive;
    // The last two flags must both be true for a volume to be offered. The first entry lacks one
    // and the third lacks the other, which leaves the middle one. The lambda refers to drive, so
    // drive is declared before the wizard.
    const disk_volume_provider_t volumes = [&] {
        return std::vector<disk_volume_t>{
            {"/not-ready", 100, 100, "nfs", true, false},
            {drive.root.string(), int64_t(3) << 30, int64_t(1) << 30, "ext4", true, true},
            {"/invalid", 100, 100, "", false, true},
        };
    };
    DiskBenchmarkWizard wizard(nullptr, volumes);
    EXPECT_EQ(wizard.windowTitle(), "Disk Benchmark Wizard");
    auto* options = static_cast<DiskBenchmarkOptionPage*>(wizard.page(1));
    ASSERT_EQ(options->drive_box()->count(), 1);
    EXPECT_EQ(options->drive_box()->itemText(0).toStdString(), drive.root.string());
    // 1000 x 4096 kB is 4096000 kB; divided by 1024 twice that is 3.90625, shown with three
    // decimals.
    EXPECT_EQ(options->file_size_label()->text(), "3.906  GB") << "1000 blocks of 4096 kB";
    options->block_size_box()->setValue(4);
    options->blocks_box()->setValue(64);
    EXPECT_EQ(options->file_size_label()->text(), "256.0  kB");

    wizard.show();
    wizard.next();
    wizard.next();
    // The macro processes events while it polls, which lets the wizard reach page 3 without a
    // further next(); the bound keeps a stuck run from hanging the suite.
    QTRY_COMPARE_WITH_TIMEOUT(wizard.currentId(), 3, hang_bound::ms);
    auto* conclusion = static_cast<DiskBenchmarkConclusionPage*>(wizard.page(3));
    const QString result = conclusion->result_label()->text();
    // The measured rate differs between runs, so the fixed start and end are compared; "B/s"
    // matches with any unit prefix before it.
    EXPECT_TRUE(result.startsWith("The average transfer rate was ")) << result.toStdString();
    EXPECT_TRUE(result.endsWith("B/s.\n")) << result.toStdString();
    EXPECT_EQ(conclusion->drive_name_label()->text().toStdString(), drive.root.string());
    EXPECT_EQ(conclusion->file_system_label()->text(), "ext4");
    // These figures come from the provider above, 3 x 2^30 and 1 x 2^30 bytes, not from the file
    // system that really holds the folder.
    EXPECT_EQ(conclusion->total_bytes_label()->text(), "3.000  GB");
    EXPECT_EQ(conclusion->available_bytes_label()->text(), "1.000  GB");
    // The box counts in kB and the state in bytes: 4 becomes 4096.
    EXPECT_EQ(wizard.state().transfer_bytes, 4096);
    EXPECT_TRUE(drive.empty());
}

TEST(DiskBenchmark, NoDriveRefusesNext) {
    DiskBenchmarkWizard wizard(nullptr, [] { return std::vector<disk_volume_t>{}; });
    auto* options = static_cast<DiskBenchmarkOptionPage*>(wizard.page(1));
    QStringList shown;
    // The answerer replies in place of a modal box, which would otherwise wait for a user.
    ui::set_answerer([&](const ui::message_t& m) {
        shown << m.text;
        return QMessageBox::Ok;
    });
    EXPECT_FALSE(options->validatePage());
    // The answerer refers to the local list, so it is removed before that list goes out of scope
    // and before another test can trigger it.
    ui::set_answerer({});
    EXPECT_EQ(shown, QStringList{"There is no drive to benchmark."});
}
