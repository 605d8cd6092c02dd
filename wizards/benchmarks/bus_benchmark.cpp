// The bus benchmark's wizard and option page.
#include "wizards/benchmarks/bus_benchmark.h"

#include "board/capabilities.h"
#include "board/supported_settings.h"
#include "model/number_format.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

namespace {

// Both unit sizes are 64-bit, so that a product with the transfer size is formed in 64 bits before
// it is narrowed.
constexpr int64_t bus_kib = 1024;
constexpr int64_t bus_mib = 1048576;

} // namespace

// The boards go into the state before the pages are built, because the option page reads the first
// board's facts from that state in its constructor.
BusBenchmarkWizard::BusBenchmarkWizard(int32_t system_id, QWidget* parent) : BenchmarkWizard(parent) {
    setWindowTitle(tr("Bus Benchmark Wizard"));
    fill_boards(system_id);
    auto* intro = new BusBenchmarkIntroPage(this);
    auto* options = new BusBenchmarkOptionPage(&state(), this);
    auto* running = new BusBenchmarkRunningPage(&state(), this);
    auto* conclusion = new BusBenchmarkConclusionPage(&state(), this);
    add_benchmark_pages(intro, options, running, conclusion);
}

BusBenchmarkIntroPage::BusBenchmarkIntroPage(QWidget* parent)
    : BenchmarkIntroPage(tr("Welcome to the Bus Benchmark Wizard"),
                         tr("This wizard will help you measure the average transfer rate from you DedezuZuvo digitizer "
                            "boards to host memory.\n\nTo continue, click Next."),
                         parent) {}

// A failure to read the facts does not stop the page from being built; the text stays in `m_facts`
// and validatePage refuses Next with it.
BusBenchmarkOptionPage::BusBenchmarkOptionPage(benchmark_state_t* state, QWidget* parent)
    : BenchmarkOptionPage(state, parent), m_facts(read_first_board_facts(*state)), m_size(new QSpinBox),
      m_unit(new QComboBox), m_transfers(new QSpinBox), m_summary(new QLabel) {
    auto* grid = new QGridLayout(this);
    m_unit->addItems({"K", "M"});
    m_unit->setCurrentIndex(1);
    // This range belongs to the unit M selected above; no signal is connected yet, so
    // on_unit_changed does not set it here.
    m_size->setRange(1, 32);
    m_size->setValue(4);
    m_transfers->setRange(1, 1000000);
    m_transfers->setValue(10000);
    grid->addWidget(new QLabel(tr("Transfer size (bytes)")), 0, 0);
    grid->addWidget(m_size, 0, 1);
    grid->addWidget(m_unit, 0, 2);
    grid->addWidget(new QLabel(tr("Transfers per acquisition")), 1, 0);
    grid->addWidget(m_transfers, 1, 1);
    grid->addWidget(new QLabel(tr("Bytes per acquisition")), 2, 0);
    grid->addWidget(m_summary, 2, 1);
    connect(m_unit, &QComboBox::currentIndexChanged, this, [this] { on_unit_changed(); });
    connect(m_size, &QSpinBox::valueChanged, this, [this] { updateSummary(); });
    connect(m_transfers, &QSpinBox::valueChanged, this, [this] { updateSummary(); });
    updateSummary();
}

int64_t BusBenchmarkOptionPage::unit_bytes() const {
    return m_unit->currentText() == "K" ? bus_kib : bus_mib;
}

void BusBenchmarkOptionPage::on_unit_changed() {
    // The number stays; only its range follows the unit (the spin box clamps it).
    m_size->setMaximum(m_unit->currentText() == "K" ? 1024 : 32);
    updateSummary();
}

void BusBenchmarkOptionPage::updateSummary() {
    // The total is for one board. The defaults give 4 * 1048576 * 10000 = 41943040000 bytes, too
    // much for 32 bits, hence the doubles.
    const double bytes = double(m_size->value()) * double(unit_bytes()) * double(m_transfers->value());
    m_summary->setText(QString::fromStdString(engineering_text(bytes, 4, false, true) + "B"));
}

bool BusBenchmarkOptionPage::validatePage() {
    if (!m_facts.error.empty()) {
        show_benchmark_error(this, QString::fromStdString(m_facts.error));
        return false;
    }
    const int64_t transfer_bytes = int64_t(m_size->value()) * unit_bytes();
    m_state->transfer_count = m_transfers->value();
    m_state->transfer_bytes = int32_t(transfer_bytes); // at most 32 MiB
    // The division needs a width above 0, which the empty error text guarantees. With 2 bytes per
    // sample, 4 MiB make a record of 2097152 samples.
    m_state->record_length = int32_t(transfer_bytes / m_facts.bytes_per_sample);
    m_state->records_per_buffer = 1;
    m_state->records_per_acquisition = endless_records;
    m_state->channels = {int32_t(qvx::channel_t::A)};
    m_state->adma_mode = benchmark_mode::continuous;
    // The flag for board-allocated buffers is left out, so the run posts buffers of its own.
    m_state->adma_flags = {benchmark_flag::always};
    if (qvu::requires_parallel_dma(m_facts.kind, m_facts.fpga_version)) {
        // Channel A is dropped first, so that the set holds exactly the channels the board kind
        // supports.
        m_state->channels.clear();
        for (const qvx::channel_t channel : qvu::supported_channels(m_facts.kind))
            m_state->channels.insert(int32_t(channel));
        m_state->adma_flags.insert(benchmark_flag::parallel_dma);
    }
    m_state->save_data = false;
    return true;
}

#include "moc_bus_benchmark.cpp"
