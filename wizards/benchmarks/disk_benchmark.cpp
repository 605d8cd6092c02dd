// The disk benchmark's wizard and pages.
#include "wizards/benchmarks/disk_benchmark.h"

#include "model/number_format.h"
#include "wizards/benchmarks/benchmark_texts.h"
#include "wizards/benchmarks/disk_run.h"
#include "wizards/benchmarks/first_board_facts.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

// No boards are filled in here; the disk run needs only the drive and the sizes that the option
// page puts into the state.
DiskBenchmarkWizard::DiskBenchmarkWizard(QWidget* parent, disk_volume_provider_t volumes) : BenchmarkWizard(parent) {
    setWindowTitle(tr("Disk Benchmark Wizard"));
    auto* intro = new DiskBenchmarkIntroPage(this);
    auto* options = new DiskBenchmarkOptionPage(&state(), volumes, this);
    auto* running = new DiskBenchmarkRunningPage(&state(), this);
    auto* conclusion = new DiskBenchmarkConclusionPage(&state(), this);
    add_benchmark_pages(intro, options, running, conclusion);
}

DiskBenchmarkIntroPage::DiskBenchmarkIntroPage(QWidget* parent)
    : BenchmarkIntroPage(tr("Welcome to the Disk Benchmark Wizard"),
                         tr("This wizard will help you measure the average write speed of your hard drives.\n\nTo "
                            "continue, click Next."),
                         parent) {}

DiskBenchmarkOptionPage::DiskBenchmarkOptionPage(benchmark_state_t* state, const disk_volume_provider_t& volumes,
                                                 QWidget* parent)
    : BenchmarkOptionPage(state, parent), m_drive(new QComboBox), m_block_size(new QSpinBox), m_blocks(new QSpinBox),
      m_file_size(new QLabel) {
    // An empty provider leaves the combo box without entries, and validatePage then refuses Next.
    if (volumes)
        for (const disk_volume_t& volume : volumes())
            if (volume.valid && volume.ready) {
                // A volume enters the list and the combo box together, so that one index names the
                // same drive in both. validatePage relies on this; adding to only one of them
                // would benchmark the wrong drive.
                m_volumes.push_back(volume);
                m_drive->addItem(QString::fromStdString(volume.root));
            }
    m_block_size->setRange(1, 65536);
    m_block_size->setValue(4096);
    m_blocks->setRange(1, 100000);
    m_blocks->setValue(1000);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Select drive to benchmark")), 0, 0);
    grid->addWidget(new QLabel(tr("   Drive")), 1, 0);
    grid->addWidget(m_drive, 1, 1);
    grid->addWidget(new QLabel(tr("Select benchmark file options")), 2, 0);
    grid->addWidget(new QLabel(tr("   Block size (kB)")), 3, 0);
    grid->addWidget(m_block_size, 3, 1);
    grid->addWidget(new QLabel(tr("   Blocks per file")), 4, 0);
    grid->addWidget(m_blocks, 4, 1);
    grid->addWidget(new QLabel(tr("   File size (bytes)")), 5, 0);
    grid->addWidget(m_file_size, 5, 1);
    connect(m_block_size, &QSpinBox::valueChanged, this, [this] { updateSummary(); });
    connect(m_blocks, &QSpinBox::valueChanged, this, [this] { updateSummary(); });
    updateSummary();
}

void DiskBenchmarkOptionPage::updateSummary() {
    // The factors are widened before they are multiplied: the defaults already give 1000 * 4096 *
    // 1024 = 4194304000 bytes, more than a signed 32-bit value holds.
    const uint64_t bytes = uint64_t(m_blocks->value()) * uint64_t(m_block_size->value()) * 1024u;
    m_file_size->setText(QString::fromStdString(byte_size_text(bytes)));
}

// Copies the chosen volume's facts into the state, where the run and the conclusion page find
// them. The free space is the figure from when the page was built, and the run checks the file
// size against that figure.
bool DiskBenchmarkOptionPage::validatePage() {
    const int index = m_drive->currentIndex();
    // Qt gives the index -1 for an empty combo box, so the sign is tested before the cast to
    // size_t.
    if (index < 0 || size_t(index) >= m_volumes.size()) {
        show_benchmark_error(this, tr("There is no drive to benchmark."));
        return false;
    }
    const disk_volume_t& volume = m_volumes[size_t(index)];
    m_state->transfer_count = m_blocks->value();
    m_state->transfer_bytes = m_block_size->value() * 1024; // at most 64 MiB
    m_state->drive_root = volume.root;
    m_state->drive_total_bytes = volume.total_bytes;
    m_state->drive_available_bytes = volume.available_bytes;
    m_state->drive_file_system = volume.file_system;
    return true;
}

// The folder is named when the run starts, not when the wizard opens, so its name carries the
// run's start time.
void DiskBenchmarkRunningPage::runBenchmark(const benchmark_settings_t& settings) {
    run_disk_benchmark(*m_state, settings, disk_benchmark_folder_name());
}

// Reads the rate that the run last stored in the state; it changes only once every four blocks, so
// several polls may show the same number.
void DiskBenchmarkRunningPage::pollBenchmark() {
    poll_with_rate_text(QString::fromStdString(disk_rate_text(m_state->current_rate)) + ".");
}

// Only lays out empty labels. initializePage fills them and uses the pointers unchecked, so this
// must have run first.
void DiskBenchmarkConclusionPage::buildProperties() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_result);
    layout->addWidget(new QLabel(tr("Disk properties:\n")));
    m_form = new QFormLayout;
    layout->addLayout(m_form);
    m_drive_name = new QLabel;
    m_file_system = new QLabel;
    m_total = new QLabel;
    m_available = new QLabel;
    m_form->addRow("    " + tr("Drive Name"), m_drive_name);
    m_form->addRow("    " + tr("File System"), m_file_system);
    m_form->addRow("    " + tr("Total bytes"), m_total);
    m_form->addRow("    " + tr("Available bytes"), m_available);
}

// Qt calls this as the page is about to be shown, so the texts come from the state as the run left
// it and not from when the wizard was built.
void DiskBenchmarkConclusionPage::initializePage() {
    m_result->setText(result_text(tr("The average transfer rate was ") +
                                  QString::fromStdString(disk_rate_text(m_state->average_rate)) + ".\n"));
    m_drive_name->setText(QString::fromStdString(m_state->drive_root));
    m_file_system->setText(QString::fromStdString(m_state->drive_file_system));
    // Qt reports a size it cannot find out as -1; without the clamp the cast to unsigned would
    // turn that into about 18 exabytes.
    m_total->setText(QString::fromStdString(byte_size_text(uint64_t(std::max<int64_t>(m_state->drive_total_bytes, 0)))));
    m_available->setText(
        QString::fromStdString(byte_size_text(uint64_t(std::max<int64_t>(m_state->drive_available_bytes, 0)))));
}

#include "moc_disk_benchmark.cpp"
