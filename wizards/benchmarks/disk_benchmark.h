/*
 * Lets the user pick a drive, a block size and a block count, writes a file of that size there and
 * shows the average rate. The option page turns the choice into settings in the benchmark state,
 * the running page hands the settings to the disk run and polls the current rate, and the
 * conclusion page reads the average rate and the drive's facts back. These three pages pass data
 * only through that state, so each depends on the one before it having filled its part.
 */
#pragma once
// The disk benchmark: how fast one file of equal blocks is written to a chosen drive.

#include "wizards/benchmarks/benchmark_wizard.h"
#include "wizards/benchmarks/disk_volumes.h"

#include <vector>

class QComboBox;
class QLabel;
class QSpinBox;

class DiskBenchmarkWizard : public BenchmarkWizard {
    Q_OBJECT
  public:
    // The drives come from `volumes`, asked once when the option page is built.
    explicit DiskBenchmarkWizard(QWidget* parent, disk_volume_provider_t volumes = mounted_disk_volumes);
};

class DiskBenchmarkIntroPage : public BenchmarkIntroPage {
    Q_OBJECT
  public:
    explicit DiskBenchmarkIntroPage(QWidget* parent);
};

class DiskBenchmarkOptionPage : public BenchmarkOptionPage {
    Q_OBJECT
  public:
    // `volumes` is called during construction and not kept; a drive mounted later does not appear.
    DiskBenchmarkOptionPage(benchmark_state_t* state, const disk_volume_provider_t& volumes, QWidget* parent);
    bool validatePage() override;
    void updateSummary() override;

    QComboBox* drive_box() const { return m_drive; }
    QSpinBox* block_size_box() const { return m_block_size; }
    QSpinBox* blocks_box() const { return m_blocks; }
    QLabel* file_size_label() const { return m_file_size; }

  private:
    std::vector<disk_volume_t> m_volumes; // the valid and ready ones, in the combo box's order
    QComboBox* m_drive;
    QSpinBox* m_block_size;
    QSpinBox* m_blocks;
    QLabel* m_file_size;
};

class DiskBenchmarkRunningPage : public BenchmarkRunningPage {
    Q_OBJECT
  public:
    using BenchmarkRunningPage::BenchmarkRunningPage;
    void runBenchmark(const benchmark_settings_t& settings) override;
    void pollBenchmark() override;
};

class DiskBenchmarkConclusionPage : public BenchmarkConclusionPage {
    Q_OBJECT
  public:
    using BenchmarkConclusionPage::BenchmarkConclusionPage;
    void initializePage() override;
    void buildProperties() override;

    QLabel* drive_name_label() const { return m_drive_name; }
    QLabel* file_system_label() const { return m_file_system; }
    QLabel* total_bytes_label() const { return m_total; }
    QLabel* available_bytes_label() const { return m_available; }

  private:
    // The labels are null until buildProperties creates them.
    QLabel* m_drive_name = nullptr;
    QLabel* m_file_system = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_available = nullptr;
};
