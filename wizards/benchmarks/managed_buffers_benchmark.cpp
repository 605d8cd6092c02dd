// The managed-buffers benchmark's wizard and option page.
#include "wizards/benchmarks/managed_buffers_benchmark.h"

#include "board/capabilities.h"
#include "board/supported_settings.h"
#include "board/value_checks.h"
#include "model/number_format.h"
#include "model/text_aliases.h"
#include "platform/ui/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

#include <exception>

namespace {

// The one board kind whose triggered streaming cannot interleave samples.
constexpr uint32_t managed_kind_without_streamed_interleave = 53;

QString managed_generic_tr(const char* text) {
    return QCoreApplication::translate("QObject", text);
}

// A text that cannot be turned back into a mode counts as traditional, so the callers need no
// error path of their own.
int32_t managed_mode_of(const QString& text) {
    try {
        return from_display_text(text);
    } catch (const std::exception&) {
        return benchmark_mode::traditional;
    }
}

} // namespace

ManagedBuffersBenchmarkWizard::ManagedBuffersBenchmarkWizard(int32_t system_id, QWidget* parent)
    : BenchmarkWizard(parent) {
    setWindowTitle(tr("Managed Buffers Benchmark Wizard"));
    // The boards must be in the state before the option page is built: its constructor takes the
    // board's facts and the number of boards from there.
    fill_boards(system_id);
    auto* intro = new ManagedBuffersBenchmarkIntroPage(this);
    auto* options = new ManagedBuffersBenchmarkOptionPage(&state(), this);
    auto* running = new ManagedBuffersBenchmarkRunningPage(&state(), this);
    auto* conclusion = new ManagedBuffersBenchmarkConclusionPage(&state(), this);
    add_benchmark_pages(intro, options, running, conclusion);
}

ManagedBuffersBenchmarkIntroPage::ManagedBuffersBenchmarkIntroPage(QWidget* parent)
    : BenchmarkIntroPage(tr("Welcome to the Managed Buffers Benchmark Wizard"),
                         tr("This wizard will help you measure the average transfer rate from you DedezuZuvo digitizer "
                            "boards to host memory.\n\nTo continue, click Next."),
                         parent) {}

// Builds every control even when the facts could not be read: there are then no channel boxes, and
// the options that depend on the board kind are disabled. validatePage reports the error on Next.
ManagedBuffersBenchmarkOptionPage::ManagedBuffersBenchmarkOptionPage(benchmark_state_t* state, QWidget* parent)
    : BenchmarkOptionPage(state, parent), m_facts(read_first_board_facts(*state)), m_mode(new QComboBox),
      m_record_length(new QSpinBox), m_records_per_buffer(new QSpinBox), m_transfers(new QSpinBox),
      m_summary(new QLabel) {
    const qvx::board_type_t kind = m_facts.kind;
    const qvx::version_t fpga = m_facts.fpga_version;
    m_channel_count = m_facts.error.empty() ? qvu::channel_count(kind) : 0;

    // The combo box holds only display texts; managed_mode_of turns the selected text back into
    // the mode.
    for (const qvx::adma_mode_t mode : qvx::values<qvx::adma_mode_t>())
        m_mode->addItem(to_display_text(mode));
    m_record_length->setRange(32, 8388608);
    m_record_length->setValue(1048576);
    m_records_per_buffer->setRange(1, 10000);
    m_records_per_buffer->setValue(1);
    m_transfers->setRange(1, 1000000);
    m_transfers->setValue(10000);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("AutoDMA Mode")), 0, 0);
    grid->addWidget(m_mode, 0, 1);
    grid->addWidget(new QLabel(tr("Record Length")), 1, 0);
    grid->addWidget(m_record_length, 1, 1);
    grid->addWidget(new QLabel(tr("Records per Buffer")), 2, 0);
    grid->addWidget(m_records_per_buffer, 2, 1);
    grid->addWidget(new QLabel(tr("Transfers per acquisition")), 3, 0);
    grid->addWidget(m_transfers, 3, 1);
    grid->addWidget(new QLabel(tr("Bytes per acquisition")), 4, 0);
    grid->addWidget(m_summary, 4, 1);

    m_channel_group =
        new QGroupBox(state->boards.size() < 2 ? tr("Input Channels:") : tr("Input Channels (per board):"));
    m_channel_group->setFlat(true);
    auto* channel_grid = new QGridLayout(m_channel_group);
    for (int32_t n = 1; n <= m_channel_count; ++n) {
        auto* box = new QCheckBox("Ch " + QString::number(n));
        // The box is checked before its signal is connected. checkChannelSelection uses the
        // parallel DMA and interleave boxes, which do not exist yet at this point.
        box->setChecked(true);
        channel_grid->addWidget(box, 0, n - 1);
        connect(box, &QCheckBox::toggled, this, [this] { checkChannelSelection(); });
        m_channels.push_back(box);
    }
    grid->addWidget(m_channel_group, 5, 0, 1, -1);

    auto* options = new QGroupBox(tr("DMA Options:"));
    options->setFlat(true);
    auto* options_grid = new QGridLayout(options);
    const auto add_option = [&](const QString& text, int row, int column, bool enabled) {
        auto* box = new QCheckBox(text);
        box->setEnabled(enabled);
        options_grid->addWidget(box, row, column);
        return box;
    };
    const bool known = m_facts.error.empty();
    // This box is only a display: it is checked and cannot be changed, and validatePage sets the
    // flag without asking it.
    m_alloc_buffers = add_option(tr("Alloc Buffers"), 1, 0, false);
    m_alloc_buffers->setChecked(true);
    m_record_headers = add_option(tr("Record Headers"), 1, 1, known && qvu::supports_record_headers(kind));
    m_interleave = add_option(tr("Interleave Samples"), 1, 2,
                              known && qvu::supports_sample_interleave(kind) && qvu::supports_fifo_only_streaming(kind));
    m_fifo_only = add_option(tr("FIFO Only Streaming"), 1, 3, known && qvu::supports_fifo_only_streaming(kind));
    m_processed_data = add_option(tr("Get Processed Data"), 2, 0, true);
    m_record_footers = add_option(tr("Record Footers"), 2, 1, known && qvu::supports_npt_footers(kind, fpga));
    // On boards that require parallel DMA the box is checked and disabled, so the user cannot
    // clear it; on others it can be changed only where the kind and FPGA version support it.
    m_parallel_dma = add_option(tr("Parallel DMA"), 2, 2,
                                known && !parallel_required() && qvu::supports_parallel_dma(kind, fpga));
    m_parallel_dma->setChecked(parallel_required());
    grid->addWidget(options, 6, 0, 1, -1);
    // Record headers and interleaved samples exclude each other, so checking one clears the other.
    // Clearing emits toggled(false), which these handlers do not answer with another change, so
    // they do not call each other in a loop.
    connect(m_record_headers, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_interleave->setChecked(false);
    });
    connect(m_interleave, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_record_headers->setChecked(false);
        // Interleaving needs two channels, so the selection is checked again when this box
        // changes.
        checkChannelSelection();
    });
    connect(m_parallel_dma, &QCheckBox::toggled, this, [this] { checkChannelSelection(); });
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this] { onAdmaModeChanged(); });
    for (QSpinBox* box : {m_record_length, m_records_per_buffer, m_transfers})
        connect(box, &QSpinBox::valueChanged, this, [this] { updateSummary(); });
    // The first mode was selected before the signal was connected, so its rules are applied by
    // hand. This has to come after the option boxes are created, because the method changes them.
    onAdmaModeChanged();

    m_save_data = new QCheckBox(tr("Save Data"));
    grid->addWidget(m_save_data, 7, 0);
    updateSummary();
}

// False when the facts could not be read, so the board kind is not asked about on the strength of
// a default value.
bool ManagedBuffersBenchmarkOptionPage::parallel_required() const {
    return m_facts.error.empty() && qvu::requires_parallel_dma(m_facts.kind, m_facts.fpga_version);
}

int32_t ManagedBuffersBenchmarkOptionPage::checked_channel_count() const {
    int32_t n = 0;
    for (int32_t i = 0; i < m_channel_count && i < int32_t(m_channels.size()); ++i)
        n += m_channels[size_t(i)]->isChecked() ? 1 : 0;
    return n;
}

// Fits the options to the mode: traditional mode may have record headers, NPT mode may have record
// footers, and the others have neither and use one record per buffer. An option that does not
// apply is cleared as well as disabled, because validatePage looks only at the check marks.
void ManagedBuffersBenchmarkOptionPage::onAdmaModeChanged() {
    const int32_t mode = managed_mode_of(m_mode->currentText());
    const bool known = m_facts.error.empty();
    const auto uncheck_and_disable = [](QCheckBox* box) {
        box->setChecked(false);
        box->setEnabled(false);
    };
    switch (mode) {
    case benchmark_mode::traditional:
        m_record_headers->setEnabled(known && qvu::supports_record_headers(m_facts.kind));
        m_records_per_buffer->setEnabled(true);
        uncheck_and_disable(m_record_footers);
        break;
    case benchmark_mode::npt:
        uncheck_and_disable(m_record_headers);
        m_records_per_buffer->setEnabled(true);
        m_record_footers->setEnabled(known && qvu::supports_npt_footers(m_facts.kind, m_facts.fpga_version));
        break;
    case benchmark_mode::continuous:
    case benchmark_mode::triggered_streaming:
    default:
        uncheck_and_disable(m_record_headers);
        // A disabled spin box still has its value read by validatePage, so it is set to 1 first. A
        // former value such as 10 does not return when the mode changes back; the user has to
        // enter it again.
        m_records_per_buffer->setValue(1);
        m_records_per_buffer->setEnabled(false);
        uncheck_and_disable(m_record_footers);
        if (mode == benchmark_mode::triggered_streaming &&
            uint32_t(m_facts.kind) == managed_kind_without_streamed_interleave)
            uncheck_and_disable(m_interleave);
        break;
    }
    updateSummary();
}

// Undoes the disabling that a single checked channel causes, within what the board kind allows.
// Where parallel DMA is required, its box is left as it is.
void ManagedBuffersBenchmarkOptionPage::enable_by_kind_for_channels() {
    const bool known = m_facts.error.empty();
    if (!parallel_required())
        m_parallel_dma->setEnabled(known && qvu::supports_parallel_dma(m_facts.kind, m_facts.fpga_version));
    m_interleave->setEnabled(known && qvu::supports_sample_interleave(m_facts.kind) &&
                             qvu::supports_fifo_only_streaming(m_facts.kind));
}

// Runs when a channel, interleave or parallel DMA box changes, and keeps the last two in line with
// the number of channels. With no channel checked it only shows a message; validatePage does the
// refusing.
void ManagedBuffersBenchmarkOptionPage::checkChannelSelection() {
    const int32_t n = checked_channel_count();
    if (n == 0) {
        ui::message(nullptr, ui::message_kind::critical, managed_generic_tr("Error"),
                    managed_generic_tr("Select at least 1 channel to run benchmark"));
    } else if (n == 1) {
        if (m_parallel_dma->isChecked()) {
            if (!parallel_required())
                m_parallel_dma->setChecked(false);
            ui::message(nullptr, ui::message_kind::critical, managed_generic_tr("Error"),
                        managed_generic_tr("Select at least 2 channels for parallel DMA"));
        } else if (m_interleave->isChecked()) {
            m_interleave->setChecked(false);
            ui::message(nullptr, ui::message_kind::warning, managed_generic_tr("Warning"),
                        managed_generic_tr("Select at least 2 channels for interleaved samples"));
        }
        // With one channel both options stay locked until a second channel is checked and
        // enable_by_kind_for_channels opens them again.
        m_parallel_dma->setEnabled(false);
        m_interleave->setEnabled(false);
    } else {
        enable_by_kind_for_channels();
    }
    updateSummary();
}

// The total is for one board and counts every checked channel, with parallel DMA or without. The
// defaults with two channels of 2-byte samples give 1 * 1048576 * 10000 * 2 * 2 = 41943040000
// bytes. Without board facts the total is 0.
void ManagedBuffersBenchmarkOptionPage::updateSummary() {
    const double bytes = double(m_records_per_buffer->value()) * double(m_record_length->value()) *
                         double(m_transfers->value()) * double(m_facts.bytes_per_sample) *
                         double(checked_channel_count());
    m_summary->setText(
        QString::fromStdString(text_aliases::to_display(engineering_text(bytes, 4, false, true) + "B")));
}

// The settings are worked out and checked in local variables first, so a refused Next leaves the
// state as it was.
bool ManagedBuffersBenchmarkOptionPage::validatePage() {
    if (!m_facts.error.empty()) {
        show_benchmark_error(this, QString::fromStdString(m_facts.error));
        return false;
    }
    std::set<int32_t> channels;
    try {
        for (int32_t i = 0; i < m_channel_count && i < int32_t(m_channels.size()); ++i)
            if (m_channels[size_t(i)]->isChecked())
                channels.insert(int32_t(qvx::from_c<qvx::channel_t>(uint32_t(1) << i)));
    } catch (const std::exception& error) {
        show_benchmark_error(this, QString::fromStdString(error.what()));
        return false;
    }
    if (channels.empty()) {
        show_benchmark_error(this, managed_generic_tr("Select at least 1 channel to run benchmark"));
        return false;
    }
    const int32_t mode = managed_mode_of(m_mode->currentText());
    const int64_t records_per_buffer = m_records_per_buffer->value();
    const int64_t transfers = m_transfers->value();
    // The product is formed in 64 bits because the largest entries give 10000 * 1000000 =
    // 10000000000 records. Continuous mode does not count records; there the transfer count ends
    // the run.
    const int64_t records_per_acquisition =
        mode == benchmark_mode::continuous ? int64_t{endless_records} : records_per_buffer * transfers;
    int64_t transfer_bytes = records_per_buffer * m_facts.bytes_per_sample * int64_t(m_record_length->value());
    // With parallel DMA a transfer holds one channel, otherwise all checked channels. One record
    // of 1048576 samples at 2 bytes is 2097152 bytes; two channels without parallel DMA make it
    // 4194304.
    if (!m_parallel_dma->isChecked())
        transfer_bytes *= int64_t(channels.size());
    // Both limits are tested before the casts to 32 bits below, which would otherwise silently
    // change a value that is too large.
    if (!fits_benchmark_setting(transfer_bytes)) {
        show_benchmark_error(this, tr("A transfer of %1 bytes is more than the %2 bytes one transfer can hold.")
                                       .arg(transfer_bytes)
                                       .arg(int64_t{endless_records}));
        return false;
    }
    if (!fits_benchmark_setting(records_per_acquisition)) {
        show_benchmark_error(this, tr("%1 records per acquisition are more than the %2 the boards can count.")
                                       .arg(records_per_acquisition)
                                       .arg(int64_t{endless_records}));
        return false;
    }
    std::set<int32_t> flags{benchmark_flag::always, benchmark_flag::alloc_buffers};
    const std::pair<QCheckBox*, int32_t> flag_boxes[] = {
        {m_record_headers, benchmark_flag::record_headers}, {m_fifo_only, benchmark_flag::fifo_only_streaming},
        {m_interleave, benchmark_flag::interleave_samples}, {m_processed_data, benchmark_flag::get_processed_data},
        {m_record_footers, benchmark_flag::record_footers}, {m_parallel_dma, benchmark_flag::parallel_dma},
    };
    // Only the check mark counts, not whether the box is enabled. That is how a required parallel
    // DMA, checked but disabled, still gets its flag.
    for (const auto& [box, flag] : flag_boxes)
        if (box->isChecked())
            flags.insert(flag);

    // Nothing below can refuse any more, so the state receives the settings as one matching set.
    m_state->transfer_count = int32_t(transfers);
    m_state->record_length = m_record_length->value();
    m_state->records_per_buffer = int32_t(records_per_buffer);
    m_state->adma_mode = mode;
    m_state->channels = channels;
    m_state->adma_flags = flags;
    m_state->records_per_acquisition = int32_t(records_per_acquisition);
    m_state->transfer_bytes = int32_t(transfer_bytes);
    m_state->save_data = m_save_data->isChecked();
    return true;
}

#include "moc_managed_buffers_benchmark.cpp"
