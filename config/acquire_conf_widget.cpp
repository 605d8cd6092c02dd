// The acquire page.

#include "config/acquire_conf_widget.h"

#include "board/capabilities.h"
#include "board/gpu_bindings.h"
#include "board/name_tables.h"
#include "config/form_parts.h"
#include "config/hub_subscription.h"
#include "model/text_aliases.h"
#include "model/typed_hub.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>
#include <exception>
#include <limits>

namespace {

// Without an on-board FFT the record length may reach 2^24 samples.
constexpr int max_time_domain_record = 16777216;
// A position in the AutoDMA combo box, not an enum value: it holds only while setup_capabilities
// fills the box in the order of qvx::values.
constexpr int npt_index = 2;

// Swaps the check mark of the Advanced box for a plus while it is closed and a minus while it is
// open.
const char* advanced_style = "QGroupBox::indicator {    width: 10px;    height: 10px;}QGroupBox::indicator:unchecked {"
                             "    image: url(:/res/plus.png);}QGroupBox::indicator:checked {    image: "
                             "url(:/res/minus.png);}QGroupBox { border: 0px; }QGroupBox { font: italic; }";

QGroupBox* flat_group(const QString& title, const char* name, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(name);
    box->setFlat(true);
    return box;
}

// A board that states no FFT length gives 0. The cap is there because spin boxes hold an int:
// 3000000000 becomes 2147483647 instead of turning negative.
int fft_max(const Board& board) {
    return static_cast<int>(std::min<uint32_t>(board.max_fft_length.value_or(0), INT_MAX));
}

} // namespace

// A probe that returns 0 counts as present. The base library needs both of its probes to succeed,
// and the second is not called when the first fails.
gpu_libraries_t gpu_libraries_t::installed() {
    gpu_libraries_t gpu;
    gpu.base = RTQVX_GPU() == 0 && RTQVX_CUDA() == 0;
    gpu.oct = RTQVX_CUDA_OCT() == 0;
    gpu.nufft = RTQVX_CUDA_NUFFT() == 0;
    return gpu;
}

AcquireConfWidget::AcquireConfWidget(AcquireDomain domain, QWidget* parent, std::optional<gpu_libraries_t> gpu)
    : ConfigurationSectionWidget(parent), board(std::move(domain.board)) {
    // A caller that passes gpu decides what counts as installed; the libraries are probed only
    // without it.
    m_gpu = gpu ? *gpu : gpu_libraries_t::installed();
    build_form();

    // The connections need the widgets from build_form. The finite button is already checked
    // there, before this connection exists, which fits because a spin box starts enabled.
    connect(numBufsRadioButton, &QRadioButton::toggled, numBuffsSpinBox, &QSpinBox::setEnabled);
    connect(recordLengthSpinBox, &QSpinBox::editingFinished, this,
            &AcquireConfWidget::on_recordLengthSpinBox_editingFinished);
    connect(preTriggerSamplesSpinBox, &QSpinBox::editingFinished, this,
            &AcquireConfWidget::on_preTriggerSamplesSpinBox_editingFinished);
    connect(fpgaFftRadioButton, &QRadioButton::toggled, this, &AcquireConfWidget::on_fpgaRadioButton_toggled);
    connect(timeDomainRadioButton, &QRadioButton::toggled, this, &AcquireConfWidget::on_timeDomainRadioButton_toggled);
    connect(numBuffsSpinBox, &QSpinBox::editingFinished, this, &AcquireConfWidget::on_numBuffsSpinBox_changed);
    connect(advancedOptionsGroupBox, &QGroupBox::clicked, this, &AcquireConfWidget::on_advancedOptionsGroupBox_clicked);
    connect(pack8BitsCheckBox, &QCheckBox::toggled, this, &AcquireConfWidget::on_pack8BitsCheckBox_toggled);
    connect(pack12BitsCheckBox, &QCheckBox::toggled, this, &AcquireConfWidget::on_pack12BitsCheckBox_toggled);

    const uint32_t system = board.system_id;
    hub::subscribe<notification_t::buffers_per_frame_changed>(this, &AcquireConfWidget::on_buffers_per_frame_changed,
                                                              system, 0);
    hub::subscribe<event_channel_disabled>(this, &AcquireConfWidget::on_channel_disabled, system, 0);
    hub::subscribe<event_channel_enabled>(this, &AcquireConfWidget::on_channel_enabled, system, 0);
    hub::subscribe<notification_t::finite_acquisition_requested>(
        this, &AcquireConfWidget::on_finite_acquisition_requested, system, 0);

    // Comes last so that the buttons and boxes it changes already run the slots connected above,
    // for instance the one that locks or frees the AutoDMA mode.
    setup_capabilities();
}

AcquireConfWidget::~AcquireConfWidget() = default;

void AcquireConfWidget::build_form() {
    setObjectName("AcquireConfWidget");
    setWindowTitle(tr("Configure Acquire"));
    auto* top = new QGridLayout(this);
    // With a fixed size constraint the page follows its size hint, so it grows when the advanced
    // options are shown and shrinks again when they are hidden.
    top->setSizeConstraint(QLayout::SetFixedSize);

    auto* mode_box = flat_group(tr("Mode"), "groupBox", this);
    auto* mode_layout = new QVBoxLayout(mode_box);
    // The three buttons share mode_box as parent, which makes them exclusive: checking one
    // unchecks the others. The mode handling in setup_capabilities, set_config and get_config
    // counts on this.
    timeDomainRadioButton = named(new QRadioButton(tr("Time domain"), mode_box), "timeDomainRadioButton");
    fpgaFftRadioButton = named(new QRadioButton(tr("On-FPGA FFT"), mode_box), "fpgaFftRadioButton");
    gpuRadioButton = named(new QRadioButton(tr("QVX-GPU"), mode_box), "gpuRadioButton");
    timeDomainRadioButton->setChecked(true);
    for (QRadioButton* b : {timeDomainRadioButton, fpgaFftRadioButton, gpuRadioButton})
        mode_layout->addWidget(b);

    auto* points_box = flat_group(tr("Sample points"), "groupBox_2", this);
    auto* points = named(new QFormLayout(points_box), "formLayout_12");
    recordLengthSpinBox = named(new QSpinBox(points_box), "recordLengthSpinBox");
    // Range and value are provisional; setup_capabilities replaces the maximum and the length
    // according to the board.
    recordLengthSpinBox->setRange(0, 9999);
    recordLengthSpinBox->setValue(1393);
    preTriggerSamplesSpinBox = named(new QSpinBox(points_box), "preTriggerSamplesSpinBox");
    preTriggerSamplesSpinBox->setRange(0, 9999);
    recordPerBufferSpinBox = named(new QSpinBox(points_box), "recordPerBufferSpinBox");
    recordPerBufferSpinBox->setRange(0, 10000);
    recordPerBufferSpinBox->setValue(16);
    autodmaModeComboBox = named(new QComboBox(points_box), "autodmaModeComboBox");
    points->addRow(named(new QLabel(tr("Record Length"), points_box), "label"), recordLengthSpinBox);
    points->addRow(named(new QLabel(tr("Pre-trigger samples"), points_box), "label_2"), preTriggerSamplesSpinBox);
    points->addRow(named(new QLabel(tr("Record per Buffer"), points_box), "label_5"), recordPerBufferSpinBox);
    points->addRow(named(new QLabel(tr("AutoDMA mode"), points_box), "label_8"), autodmaModeComboBox);

    auto* buffers_box = flat_group(tr("Buffers per acquisition"), "groupBox_4", this);
    auto* buffers = new QHBoxLayout(buffers_box);
    infiniteNumBufsRadioButton = named(new QRadioButton(tr("Infinite"), buffers_box), "infiniteNumBufsRadioButton");
    numBufsRadioButton = named(new QRadioButton(tr("Finite:"), buffers_box), "numBufsRadioButton");
    numBufsRadioButton->setChecked(true);
    numBuffsSpinBox = named(new QSpinBox(buffers_box), "numBuffsSpinBox");
    // The minimum of 1 holds until apply_buffer_step raises it to the current step.
    numBuffsSpinBox->setRange(1, INT_MAX);
    buffers->addWidget(infiniteNumBufsRadioButton);
    buffers->addWidget(numBufsRadioButton);
    buffers->addWidget(numBuffsSpinBox);

    auto* options_box = flat_group(tr("Options"), "groupBox_3", this);
    auto* options = new QGridLayout(options_box);
    nptFootersCheckBox = named(new QCheckBox(tr("NPT Footers"), options_box), "nptFootersCheckBox");
    pack12BitsCheckBox = named(new QCheckBox(tr("12 bit packing"), options_box), "pack12BitsCheckBox");
    pack8BitsCheckBox = named(new QCheckBox(tr("8 bit packing"), options_box), "pack8BitsCheckBox");
    advancedOptionsGroupBox = named(new QGroupBox(QObject::tr("Advanced"), options_box), "advancedOptionsGroupBox");
    advancedOptionsGroupBox->setFlat(true);
    advancedOptionsGroupBox->setCheckable(true);
    advancedOptionsGroupBox->setChecked(false);
    advancedOptionsGroupBox->setStyleSheet(advanced_style);
    options->addWidget(nptFootersCheckBox, 0, 0);
    options->addWidget(pack12BitsCheckBox, 1, 0);
    options->addWidget(pack8BitsCheckBox, 1, 1);
    options->addItem(new QSpacerItem(0, 2), 2, 0);
    options->addWidget(advancedOptionsGroupBox, 3, 0, 1, 2);

    auto* advanced_layout = new QVBoxLayout(advancedOptionsGroupBox);
    advancedOptionsWidget = named(new QWidget(advancedOptionsGroupBox), "advancedOptionsWidget");
    advanced_layout->addWidget(advancedOptionsWidget);
    auto* advanced = new QGridLayout(advancedOptionsWidget);
    sampleInterleaveCheckBox =
        named(new QCheckBox(tr("Sample interleave"), advancedOptionsWidget), "sampleInterleaveCheckBox");
    parallelDMACheckBox = named(new QCheckBox(tr("Parallel DMA"), advancedOptionsWidget), "parallelDMACheckBox");
    fifoOnlyStreamingCheckBox =
        named(new QCheckBox(tr("FIFO only streaming"), advancedOptionsWidget), "fifoOnlyStreamingCheckBox");
    advanced->addWidget(sampleInterleaveCheckBox, 0, 0);
    advanced->addWidget(parallelDMACheckBox, 0, 1);
    advanced->addWidget(fifoOnlyStreamingCheckBox, 1, 0);
    // Hidden to match the unchecked group box above; from here on only a click on that box changes
    // the visibility. The options inside keep their state while hidden, and get_config reads them
    // all the same.
    advancedOptionsWidget->hide();

    // This box gets no parent and no place in the layout here, so the unique_ptr has to delete it.
    // It holds the setting that set_config stores and get_config reads back.
    allocBuffersCheckBox = std::make_unique<QCheckBox>(tr("Alloc buffers"));
    allocBuffersCheckBox->setObjectName("allocBuffersCheckBox");

    problemLabel = problem_label(this);

    top->addWidget(mode_box, 0, 0);
    top->addWidget(points_box, 1, 0);
    top->addWidget(buffers_box, 2, 0);
    top->addWidget(options_box, 3, 0);
    top->addWidget(problemLabel, 4, 0);
    top->addLayout(buttonsLayout, 5, 0);
}

void AcquireConfWidget::setup_capabilities() {
    if (!board.fft_datapath) {
        // Qt refuses to uncheck the checked button of an exclusive group, so another button must
        // be checked first; otherwise the setChecked(false) below would do nothing and a disabled
        // mode would stay selected.
        if (fpgaFftRadioButton->isChecked())
            timeDomainRadioButton->setChecked(true);
        fpgaFftRadioButton->setChecked(false);
        fpgaFftRadioButton->setEnabled(false);
        fpgaFftRadioButton->setToolTip(tr("Requires a digitizer board that supports onFPGA-FFT."));
    }

    // GPU mode needs the base and the OCT library together. NUFFT does not count for this and only
    // adds a line to the tool tip.
    if (!m_gpu.base || !m_gpu.oct) {
        if (gpuRadioButton->isChecked())
            timeDomainRadioButton->setChecked(true);
        gpuRadioButton->setChecked(false);
        gpuRadioButton->setEnabled(false);
        // At most one of the two additions below applies, since this branch is not reached with
        // both libraries present; with neither, the first sentence stands alone.
        QString tip = tr("Requires QVX-GPU-BASE and QVX-GPU-OCT.");
        if (m_gpu.base)
            tip += tr("\nOnly QVX-GPU-BASE is installed.");
        if (m_gpu.oct)
            tip += tr("\nOnly QVX-GPU-OCT is installed.");
        gpuRadioButton->setToolTip(tip);
    } else {
        QString tip = tr("Following QVX-GPU libraries are installed:");
        tip += "\n - " + tr("QVX-GPU-BASE");
        tip += "\n - " + tr("QVX-GPU-OCT");
        if (m_gpu.nufft)
            tip += "\n - " + tr("QVX-GPU-NUFFT");
        gpuRadioButton->setToolTip(tip);
    }

    // Has to precede the setValue further down: under the provisional maximum of 9999 a longer FFT
    // length, such as 16384, would be cut to 9999.
    recordLengthSpinBox->setMaximum(fpgaFftRadioButton->isChecked() ? fft_max(board) : max_time_domain_record);

    // The entries are the display texts of the modes; set_config finds a mode again by this text,
    // and get_config turns the text back into the mode.
    for (qvx::adma_mode_t mode : qvx::values<qvx::adma_mode_t>())
        autodmaModeComboBox->addItem(to_display_text(mode));
    autodmaModeComboBox->setCurrentIndex(npt_index);

    recordLengthSpinBox->setValue(board.fft_module_version ? fft_max(board) : 8192);
    // A setValue from code does not emit editingFinished, so the starting length has to be
    // published by hand.
    publish_record_length();
    recordPerBufferSpinBox->setValue(1);

    // Only takes options away: an unsupported box is cleared and locked, a supported one keeps the
    // state it has.
    const auto offer = [](QCheckBox* box, bool supported) {
        if (!supported) {
            box->setChecked(false);
            box->setEnabled(false);
        }
    };
    offer(nptFootersCheckBox, board.supports_npt_footers);
    offer(fifoOnlyStreamingCheckBox, board.supports_fifo_only_streaming);
    offer(sampleInterleaveCheckBox, board.supports_sample_interleave);
    offer(pack8BitsCheckBox, board.supports_8bit_packing);
    offer(pack12BitsCheckBox, board.supports_12bit_packing);
    // Three outcomes: without support the box is off and locked, on a kind that requires parallel
    // DMA it is on and locked, otherwise it starts off and is free to change.
    if (!board.supports_parallel_dma) {
        parallelDMACheckBox->setChecked(false);
        parallelDMACheckBox->setEnabled(false);
    } else {
        try {
            // If this throws, m_requires_parallel_dma keeps its earlier value, the message goes to
            // the problem label and the set-up carries on.
            m_requires_parallel_dma = qvu::requires_parallel_dma(board.kind, board.fpga_version);
        } catch (const std::exception& e) {
            report(QString::fromStdString(e.what()));
        }
        parallelDMACheckBox->setChecked(m_requires_parallel_dma);
        parallelDMACheckBox->setEnabled(!m_requires_parallel_dma);
    }
}

void AcquireConfWidget::report(const QString& text) {
    show_problem(problemLabel, text);
}

void AcquireConfWidget::publish_record_length() {
    const auto length = static_cast<uint32_t>(recordLengthSpinBox->value());
    // Kept so that finish_record_length_edit can tell whether the box has changed since the last
    // publish.
    m_published_record_length = length;
    hub::publish<notification_t::record_length_changed>(length, board.system_id, 0);
}

// While a number is being typed the box already holds the new value, but editingFinished comes
// only with Enter or the loss of focus. This completes such an open edit, and does nothing when
// the published length is still the one shown.
void AcquireConfWidget::finish_record_length_edit() {
    if (m_published_record_length != static_cast<uint32_t>(recordLengthSpinBox->value()))
        on_recordLengthSpinBox_editingFinished();
}

// The step is records per trigger times buffers per frame times channels. With 2 records per
// trigger, 10 buffers per frame and 3 enabled channels under parallel DMA it is 60; without
// parallel DMA, or with no channel enabled, the channels count as 1 and it is 20.
void AcquireConfWidget::apply_buffer_step() {
    uint64_t channels = 1;
    if (parallelDMACheckBox->isChecked() && !enabled_channels.empty())
        channels = enabled_channels.size();
    // A kind that records several times per trigger moves that many buffers for every buffer the
    // display counts.
    const auto factor = static_cast<uint64_t>(qvu::records_per_trigger(board.kind));
    // buffers_per_frame is at least 1, so the step is never 0; a product beyond the spin box's
    // range is held at its largest value.
    const int step =
        static_cast<int>(std::min<uint64_t>(factor * static_cast<uint64_t>(buffers_per_frame) * channels, INT_MAX));
    numBuffsSpinBox->setSingleStep(step);
    // Raising the minimum lifts a smaller count to the step by itself, so the snapping afterwards
    // starts from a value of at least one step.
    numBuffsSpinBox->setMinimum(step);
    snap_buffer_count(step);
}

// Moves the buffer count to the nearest multiple of the step (a tie goes down), never beyond the
// spin box's maximum.
void AcquireConfWidget::snap_buffer_count(int step) {
    // Keeps the remainder below from dividing by zero.
    if (step <= 0)
        return;
    // Computed in 64 bits because rounding up near the top of the int range would overflow an int.
    const int64_t value = numBuffsSpinBox->value();
    const int64_t d = value % step;
    if (d == 0)
        return;
    // With a step of 10, 26 has remainder 6 and goes up to 30, while 25 is a tie and goes down to
    // 20.
    int64_t snapped = (step - d < d) ? value + (step - d) : value - d;
    // With a step of 1000, the count 2147483647 would round up to 2147484000, beyond the box's
    // maximum, so it goes down to 2147483000 instead.
    if (snapped > numBuffsSpinBox->maximum())
        snapped = value - d;
    // Rounding down must not end at 0: with a step of 10, a value of 4 would give 0 and is lifted
    // to 10.
    if (snapped < step)
        snapped = step;
    numBuffsSpinBox->setValue(static_cast<int>(snapped));
}

void AcquireConfWidget::on_numBuffsSpinBox_changed() {
    // The spin box's own single step serves as the store of the last step computed. Until
    // apply_buffer_step has run it is Qt's default of 1, which leaves every count as typed.
    snap_buffer_count(numBuffsSpinBox->singleStep());
}

void AcquireConfWidget::on_recordLengthSpinBox_editingFinished() {
    try {
        const auto value = static_cast<uint32_t>(recordLengthSpinBox->value());
        const uint32_t aligned = board.align_record_length(value);
        // The box is written only when alignment changes the number. It may still clamp the result
        // to its own range, which is why publish_record_length reads the box again instead of
        // taking the aligned value.
        if (aligned != value)
            recordLengthSpinBox->setValue(static_cast<int>(std::min<uint32_t>(aligned, INT_MAX)));
        report({});
    } catch (const std::exception& e) {
        report(QString::fromStdString(e.what()));
    }
    // Stands outside the try, so a length is published even when the alignment throws; it is then
    // the length as typed, with the error in the problem label.
    publish_record_length();
}

void AcquireConfWidget::on_preTriggerSamplesSpinBox_editingFinished() {
    try {
        const auto value = static_cast<uint32_t>(preTriggerSamplesSpinBox->value());
        uint32_t aligned = board.align_pre_trigger(value);
        // Capped after the alignment, so that the outcome is at most the record length: an aligned
        // 4096 with a record of 2048 becomes 2048.
        aligned = std::min(aligned, static_cast<uint32_t>(recordLengthSpinBox->value()));
        if (aligned != value)
            preTriggerSamplesSpinBox->setValue(static_cast<int>(std::min<uint32_t>(aligned, INT_MAX)));
        report({});
    } catch (const std::exception& e) {
        report(QString::fromStdString(e.what()));
    }
}

void AcquireConfWidget::on_fpgaRadioButton_toggled(bool checked) {
    if (checked) {
        // A longer length is cut to the new maximum without an editingFinished signal, so the cut
        // length is not published here; finish_record_length_edit finds the difference later.
        recordLengthSpinBox->setMaximum(fft_max(board));
        // On-board FFT goes with one AutoDMA mode: it is selected and the box locked. Leaving FFT
        // mode unlocks the box but keeps the selection.
        autodmaModeComboBox->setCurrentIndex(npt_index);
        autodmaModeComboBox->setEnabled(false);
    } else {
        recordLengthSpinBox->setMaximum(max_time_domain_record);
        autodmaModeComboBox->setEnabled(true);
    }
}

void AcquireConfWidget::on_timeDomainRadioButton_toggled(bool checked) {
    // The setting belongs to time domain mode. Leaving that mode clears it, and coming back only
    // enables the box again without restoring the tick.
    allocBuffersCheckBox->setEnabled(checked);
    if (!checked)
        allocBuffersCheckBox->setChecked(false);
}

void AcquireConfWidget::on_advancedOptionsGroupBox_clicked() {
    advancedOptionsWidget->setVisible(advancedOptionsGroupBox->isChecked());
}

void AcquireConfWidget::on_pack8BitsCheckBox_toggled(bool checked) {
    // The two packing boxes exclude each other but may both be off, which radio buttons would not
    // allow. Clearing the other box calls its slot with false, and that does nothing, so the two
    // slots do not chase each other.
    if (checked)
        pack12BitsCheckBox->setChecked(false);
}

void AcquireConfWidget::on_pack12BitsCheckBox_toggled(bool checked) {
    if (checked)
        pack8BitsCheckBox->setChecked(false);
}

void AcquireConfWidget::on_buffers_per_frame_changed(uint32_t value) {
    // A count of 0 would make every buffer count a multiple of nothing. The display page sends
    // its count as an int, so a negative one arrives here past the largest int: it counts as 1
    // too, as it always has.
    buffers_per_frame = value == 0 || value > uint32_t(std::numeric_limits<int>::max()) ? 1 : int(value);
    apply_buffer_step();
    // Starts the count afresh from the new frame size, after the step is in place. The minimum
    // still applies: with 10 buffers per frame and a step of 60, the box shows 60.
    numBuffsSpinBox->setValue(buffers_per_frame);
}

void AcquireConfWidget::on_channel_enabled(uint32_t channel_number) {
    enabled_channels.insert(channel_number);
    // Under parallel DMA the step follows the number of channels. Going from one channel to two
    // with 10 buffers per frame and one record per trigger moves it from 10 to 20, and a count of
    // 30, a tie, becomes 20.
    apply_buffer_step();
}

void AcquireConfWidget::on_channel_disabled(uint32_t channel_number) {
    enabled_channels.erase(channel_number);
    // When the last channel goes, the step is computed as for one channel, so it does not drop to
    // 0.
    apply_buffer_step();
}

void AcquireConfWidget::on_finite_acquisition_requested(bool finite) {
    // Both buttons are set because the checked one of an exclusive pair cannot be unchecked
    // directly: for an infinite run this call has no effect on a checked button, and the next one
    // makes the switch.
    numBufsRadioButton->setChecked(finite);
    infiniteNumBufsRadioButton->setChecked(!finite);
    onApplyConfig();
}

void AcquireConfWidget::set_config(const Acquisition_configuration& c) {
    // What the board or the page cannot show as recorded is replaced by something it can, and the
    // differences are gathered here for one message at the end.
    QStringList problems;
    switch (c.mode) {
    case Acquisition_mode::fpga_fft:
        (board.fft_datapath ? fpgaFftRadioButton : timeDomainRadioButton)->setChecked(true);
        if (!board.fft_datapath)
            problems << tr("This board has no on-FPGA FFT: time domain is shown.");
        break;
    case Acquisition_mode::gpu:
        (m_gpu.base && m_gpu.oct ? gpuRadioButton : timeDomainRadioButton)->setChecked(true);
        if (!(m_gpu.base && m_gpu.oct))
            problems << tr("The QVX-GPU libraries are not installed: time domain is shown.");
        break;
    default: timeDomainRadioButton->setChecked(true); break;
    }

    // Set again here because the toggled slot does not run when the mode stays the same. It has to
    // come before the length is shown, or the length would be cut at an outdated limit.
    recordLengthSpinBox->setMaximum(fpgaFftRadioButton->isChecked() ? fft_max(board) : max_time_domain_record);
    // Reads the box back after setting it, which reveals a clamped value: the pre-trigger box ends
    // at 9999, so a record with 20000 is shown as 9999 and reported.
    const auto show = [&problems](QSpinBox* box, uint32_t value, const QString& what) {
        box->setValue(static_cast<int>(std::min<uint32_t>(value, INT_MAX)));
        if (static_cast<uint32_t>(box->value()) != value)
            problems << tr("%1 %2 is shown as %3.").arg(what).arg(value).arg(box->value());
    };
    show(recordLengthSpinBox, c.record_length, tr("Record length"));
    show(preTriggerSamplesSpinBox, c.pre_trigger_samples, tr("Pre-trigger samples"));
    show(recordPerBufferSpinBox, c.records_per_buffer, tr("Records per buffer"));

    autodmaModeComboBox->setEnabled(!fpgaFftRadioButton->isChecked());
    infiniteNumBufsRadioButton->setChecked(c.infinite_acquisition);
    numBufsRadioButton->setChecked(!c.infinite_acquisition);
    numBuffsSpinBox->setEnabled(!c.infinite_acquisition);
    // The box's minimum is the current step, so a smaller count is raised and reported. A count
    // that is no multiple of the step stays as it is until the next snap, at the latest in
    // get_config.
    show(numBuffsSpinBox, c.buffers_per_acquisition, tr("Buffers per acquisition"));

    // A mode without a name raises the stream failure to the caller, before any option changes.
    const int adma = autodmaModeComboBox->findText(to_display_text(c.adma_mode));
    // A text that is not in the box gives -1, and the mode selected before is kept.
    if (adma >= 0)
        autodmaModeComboBox->setCurrentIndex(adma);

    // Options without board support are skipped from here on, because setChecked would tick even a
    // disabled box and get_config would then return the option as set.
    if (board.supports_npt_footers)
        nptFootersCheckBox->setChecked(c.npt_footers);
    if (board.supports_parallel_dma) {
        // A kind that requires parallel DMA acquires with it whatever the record says.
        parallelDMACheckBox->setChecked(c.parallel_dma || m_requires_parallel_dma);
        if (m_requires_parallel_dma && !c.parallel_dma)
            problems << tr("This board always uses parallel DMA.");
    }
    if (board.supports_fifo_only_streaming)
        fifoOnlyStreamingCheckBox->setChecked(c.fifo_only_streaming);
    if (board.supports_sample_interleave)
        sampleInterleaveCheckBox->setChecked(c.sample_interleave);
    // The slots clear the opposite box on a tick, which suits this order: for 12-bit packing the
    // first box is cleared and the second ticked, and for any other mode both end up clear.
    if (board.supports_8bit_packing)
        pack8BitsCheckBox->setChecked(c.pack_mode == qvx::pack_mode_t::pack_8_bits);
    if (board.supports_12bit_packing)
        pack12BitsCheckBox->setChecked(c.pack_mode == qvx::pack_mode_t::pack_12_bits);
    // Tests the button rather than the recorded mode, so a GPU record shown as time domain for
    // lack of libraries keeps its setting. The test is needed because a disabled box can still be
    // ticked from code.
    allocBuffersCheckBox->setChecked(timeDomainRadioButton->isChecked() && c.alloc_buffers);
    report(problems.join('\n'));
}

Acquisition_configuration AcquireConfWidget::get_config() {
    // Ticking parallel DMA has no slot here that updates the step, so it is brought up to date
    // before the count is read. This can change the count on display: 25 becomes 20 under a step
    // of 10.
    apply_buffer_step();
    Acquisition_configuration c;
    // FFT mode is the remaining case; it is taken whenever neither of the other two buttons is
    // checked.
    c.mode = timeDomainRadioButton->isChecked() ? Acquisition_mode::time_domain
             : gpuRadioButton->isChecked()      ? Acquisition_mode::gpu
                                                : Acquisition_mode::fpga_fft;
    c.record_length = static_cast<uint32_t>(recordLengthSpinBox->value());
    c.pre_trigger_samples = static_cast<uint32_t>(preTriggerSamplesSpinBox->value());
    c.records_per_buffer = static_cast<uint32_t>(recordPerBufferSpinBox->value());
    c.infinite_acquisition = infiniteNumBufsRadioButton->isChecked();
    c.buffers_per_acquisition = static_cast<uint32_t>(numBuffsSpinBox->value());
    // A text that names no mode, such as that of a box with nothing selected, gives the
    // traditional mode instead of failing the whole read.
    try {
        c.adma_mode =
            static_cast<qvx::adma_mode_t>(from_display_text<qvx::adma_mode_t>(autodmaModeComboBox->currentText()));
    } catch (const std::exception&) {
        c.adma_mode = qvx::adma_mode_t::traditional;
    }
    c.npt_footers = nptFootersCheckBox->isChecked();
    c.parallel_dma = parallelDMACheckBox->isChecked();
    c.sample_interleave = sampleInterleaveCheckBox->isChecked();
    c.fifo_only_streaming = fifoOnlyStreamingCheckBox->isChecked();
    c.alloc_buffers = allocBuffersCheckBox->isChecked();
    // The default stays when neither box is ticked. Should both be ticked, 12 bits would win as
    // the later test, but the toggled slots keep that from arising.
    c.pack_mode = qvx::pack_mode_t::pack_default;
    if (pack8BitsCheckBox->isChecked())
        c.pack_mode = qvx::pack_mode_t::pack_8_bits;
    if (pack12BitsCheckBox->isChecked())
        c.pack_mode = qvx::pack_mode_t::pack_12_bits;
    return c;
}

void AcquireConfWidget::focus_record_length() {
    recordLengthSpinBox->setFocus(Qt::OtherFocusReason);
}

#include "moc_acquire_conf_widget.cpp"
