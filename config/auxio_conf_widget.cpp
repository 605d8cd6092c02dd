// The AUX I/O page.

#include "config/auxio_conf_widget.h"

#include "config/form_parts.h"
#include "model/text_aliases.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// One radio button of the page. The mode number is also the button's index in `options`, and the
// text is translated only when the button is built. A row that is not selectable still gets a
// button, greyed out: set_config can check it to show a stored mode, and get_config then returns
// that mode unchanged.
struct mode_row {
    int mode;
    const char* name;
    const char* text;
    bool selectable;
};

// Outputs are the even modes, inputs the odd ones; the order is the order on the page.
constexpr mode_row output_modes[] = {
    {0, "outTriggerRadioButton", QT_TRANSLATE_NOOP("AuxioConfWidget", "Trigger"), true},
    {2, "outPacerRadioButton", QT_TRANSLATE_NOOP("AuxioConfWidget", "Pacer"), true},
    {4, "outBusyRadioButton", QT_TRANSLATE_NOOP("AuxioConfWidget", "Busy"), false},
    {6, "outClockDiv32RadioButton", QT_TRANSLATE_NOOP("AuxioConfWidget", "Sample clock divided by 32"), false},
    {10, "outCaptureAlmostDoneRadioButton", QT_TRANSLATE_NOOP("AuxioConfWidget", "Capture almost done"), false},
    {12, "outAuxOutRadioButton", QT_TRANSLATE_NOOP("AuxioConfWidget", "Auxiliary output"), false},
    {14, "outSerialOutRadioButton", QT_TRANSLATE_NOOP("AuxioConfWidget", "Serial data out"), true},
};
constexpr mode_row input_modes[] = {
    {1, "inTrigEnableRadioButton", QT_TRANSLATE_NOOP("AuxioConfWidget", "Trigger enable"), true},
    {3, "inDigitalTriggerRadioButton", QT_TRANSLATE_NOOP("AuxioConfWidget", "Digital trigger"), false},
    {5, "inGateRadioButton", QT_TRANSLATE_NOOP("AuxioConfWidget", "Gate"), false},
    {7, "inCaptureOnDemandRadioButton", QT_TRANSLATE_NOOP("AuxioConfWidget", "Capture on demand"), false},
    {9, "inResetTimestampRadioButton", QT_TRANSLATE_NOOP("AuxioConfWidget", "Reset timestamp"), false},
    {11, "inSlowExtClockRadioButton", QT_TRANSLATE_NOOP("AuxioConfWidget", "Slow external clock"), false},
    {13, "inAuxInRadioButton", QT_TRANSLATE_NOOP("AuxioConfWidget", "Auxiliary input"), true},
    {15, "inSerialInRadioButton", QT_TRANSLATE_NOOP("AuxioConfWidget", "Serial data in"), false},
};

// The two modes whose configuration carries a parameter: a slope for trigger enable, a divider for
// pacer. Both also serve as indexes into `options`, so they must agree with the tables above.
constexpr int mode_trigger_enable = 1;
constexpr int mode_pacer = 2;
constexpr int min_divider = 2;
constexpr int max_divider = 1000;

} // namespace

// The form comes first because the connections need its buttons. The connections come before the
// starting values so that these take effect through them: checking trigger enable below is what
// unlocks the slope list.
AuxioConfWidget::AuxioConfWidget(AcquireDomain domain, QWidget* parent)
    : ConfigurationSectionWidget(parent), board(std::move(domain.board)) {
    build_form();
    QRadioButton* trig_enable = options[mode_trigger_enable];
    connect(trig_enable, &QRadioButton::toggled, inTrigEnableEdgeComboBox, &QComboBox::setEnabled);
    connect(options[mode_pacer], &QRadioButton::toggled, outPacerDividerSpinBox, &QSpinBox::setEnabled);
    connect(options[4], &QRadioButton::toggled, disableResetCheckBox, &QCheckBox::setEnabled);
    // The trigger-enable group depends on three things: this option, the software trigger box and
    // the direction. The first two are wired here, the direction reaches it through
    // show_direction.
    connect(trig_enable, &QRadioButton::toggled, this, &AuxioConfWidget::update_trigEnableGroupBox);
    connect(softwareTriggerEnableCheckBox, &QCheckBox::toggled, this, &AuxioConfWidget::update_trigEnableGroupBox);
    // The click is passed on as the page's own signal; the page itself forces nothing.
    connect(forceButton, &QPushButton::clicked, this, &AuxioConfWidget::force_trigger_enable);
    // clicked answers the user only, not setChecked, so code that changes the direction has to
    // call show_direction itself, as set_config does.
    connect(outputRadioButton, &QRadioButton::clicked, this, &AuxioConfWidget::on_outputRadioButton_clicked);
    connect(inputRadioButton, &QRadioButton::clicked, this, &AuxioConfWidget::on_inputRadioButton_clicked);

    outPacerDividerSpinBox->setValue(1); // held at the minimum
    // The order is part of the stored value: position 0 is slope 1 (positive) and position 1 is
    // slope 2 (negative). set_config subtracts one and get_config adds it back.
    for (qvx::trigger_slope_t slope : {qvx::trigger_slope_t::positive, qvx::trigger_slope_t::negative})
        inTrigEnableEdgeComboBox->addItem(to_display_text(slope));
    outputRadioButton->setChecked(true);
    // Each signal group is a separate box, and radio buttons exclude each other only within their
    // parent. So one output and one input stay checked side by side, and the direction decides
    // which of them counts.
    options[0]->setChecked(true);
    trig_enable->setChecked(true);
    softwareTriggerEnableCheckBox->setChecked(false);
    buffersPerTriggerEnableSpinBox->setValue(1);
    buffersPerTriggerEnableSpinBox->setEnabled(board.supports_aux_in_parameter);
    update_trigEnableGroupBox();
}

AuxioConfWidget::~AuxioConfWidget() = default;

// Creates the widgets and fills `options`, but connects nothing. The enabled states set here match
// the output direction that the constructor checks afterwards.
void AuxioConfWidget::build_form() {
    setObjectName("AuxioConfWidget");
    setWindowTitle(tr("Configure AUX I/O"));
    auto* top = named(new QVBoxLayout(this), "verticalLayout_3");
    top->setSizeConstraint(QLayout::SetFixedSize);

    auto* direction = named(new QGroupBox(tr("Direction"), this), "directionGroupBox");
    direction->setFlat(true);
    auto* direction_layout = new QHBoxLayout(direction);
    outputRadioButton = named(new QRadioButton(tr("Output")), "outputRadioButton");
    inputRadioButton = named(new QRadioButton(tr("Input")), "inputRadioButton");
    direction_layout->addWidget(outputRadioButton);
    direction_layout->addWidget(inputRadioButton);

    // Builds one signal box from a mode table and returns its grid, so that extra fields can be
    // placed beside the options. A table position becomes the grid row: Pacer, second in its
    // table, lands in row 1.
    const auto signal_group = [this](const QString& title, const char* name, const auto& modes) {
        auto* box = named(new QGroupBox(title, this), name);
        box->setFlat(true);
        auto* grid = new QGridLayout(box);
        int row = 0;
        for (const mode_row& m : modes) {
            auto* option = named(new QRadioButton(tr(m.text)), m.name);
            option->setEnabled(m.selectable);
            options[static_cast<size_t>(m.mode)] = option;
            grid->addWidget(option, row++, 0);
        }
        return std::pair{box, grid};
    };
    auto [out_box, out_grid] = signal_group(tr("Output Signal"), "outputSignalGroupBox", output_modes);
    outputSignalGroupBox = out_box;
    outPacerDividerSpinBox = named(new QSpinBox, "outPacerDividerSpinBox");
    outPacerDividerSpinBox->setRange(min_divider, max_divider);
    outPacerDividerSpinBox->setEnabled(false);
    auto* pacer = new QHBoxLayout;
    pacer->addWidget(named(new QLabel(tr("Sample clock divider")), "label"));
    pacer->addWidget(outPacerDividerSpinBox);
    // Row 1 is the Pacer option's row and row 2 below is Busy's. Reordering output_modes means
    // changing these numbers too.
    out_grid->addLayout(pacer, 1, 1);
    disableResetCheckBox = named(new QCheckBox(tr("Disable reset")), "disableResetCheckBox");
    disableResetCheckBox->setEnabled(false);
    out_grid->addWidget(disableResetCheckBox, 2, 1);
    softwareTriggerEnableCheckBox =
        named(new QCheckBox(QObject::tr("Software trigger enable")), "softwareTriggerEnableCheckBox");
    // rowCount() is the first row after the options, 7 with the present table, so this box stays
    // below them when a mode is added.
    out_grid->addWidget(softwareTriggerEnableCheckBox, out_grid->rowCount(), 0, 1, 2);

    auto [in_box, in_grid] = signal_group(tr("Input Signal"), "inputSignalGroupBox", input_modes);
    inputSignalGroupBox = in_box;
    inputSignalGroupBox->setEnabled(false);
    inTrigEnableEdgeComboBox = named(new QComboBox, "inTrigEnableEdgeComboBox");
    inTrigEnableEdgeComboBox->setEnabled(false);
    auto* slope = new QHBoxLayout;
    slope->addWidget(named(new QLabel(tr("Slope")), "label_2"));
    slope->addWidget(inTrigEnableEdgeComboBox);
    in_grid->addLayout(slope, 0, 1);

    trigEnableGroupBox = named(new QGroupBox(QObject::tr("Trigger enable"), this), "trigEnableGroupBox");
    trigEnableGroupBox->setFlat(true);
    auto* trig = new QHBoxLayout(trigEnableGroupBox);
    buffersPerTriggerEnableSpinBox = named(new QSpinBox, "buffersPerTriggerEnableSpinBox");
    // set_config relies on this upper limit to cut larger stored values down to 9999.
    buffersPerTriggerEnableSpinBox->setRange(0, 9999);
    forceButton = named(new QPushButton(QObject::tr("Force")), "forceButton");
    trig->addWidget(new QLabel(QObject::tr("Buffers per trigger enable")));
    trig->addWidget(buffersPerTriggerEnableSpinBox);
    trig->addWidget(forceButton);

    problemLabel = problem_label(this);
    for (QWidget* w : std::initializer_list<QWidget*>{direction, outputSignalGroupBox, inputSignalGroupBox,
                                                      trigEnableGroupBox, problemLabel})
        top->addWidget(w);
    top->addStretch();
    top->addLayout(buttonsLayout);
}

// With output chosen, the group follows the software trigger box; with input chosen, it follows
// the trigger enable option. For example, output with the box ticked enables the group, and
// switching to input while Auxiliary input is checked disables it again.
void AuxioConfWidget::update_trigEnableGroupBox() {
    trigEnableGroupBox->setEnabled(outputRadioButton->isChecked() ? softwareTriggerEnableCheckBox->isChecked()
                                                                  : options[mode_trigger_enable]->isChecked());
}

// The direction button has to be checked first, because update_trigEnableGroupBox reads it to
// choose its rule.
void AuxioConfWidget::show_direction(bool output) {
    (output ? outputRadioButton : inputRadioButton)->setChecked(true);
    outputSignalGroupBox->setEnabled(output);
    inputSignalGroupBox->setEnabled(!output);
    update_trigEnableGroupBox();
}

void AuxioConfWidget::on_outputRadioButton_clicked() {
    show_direction(true);
}

void AuxioConfWidget::on_inputRadioButton_clicked() {
    show_direction(false);
}

// Shows a stored configuration and collects a message for each value the page cannot show as it
// is, instead of stopping at the first.
void AuxioConfWidget::set_config(const Auxio_configuration& c) {
    QStringList problems;
    const int mode = static_cast<int>(c.mode);
    // The range is tested before the array is indexed. Mode 8 passes that test but finds a null
    // entry, so it is reported just as 16 or -1 would be.
    QRadioButton* option = mode >= 0 && mode < 16 ? options[static_cast<size_t>(mode)] : nullptr;
    if (option)
        option->setChecked(true);
    else
        problems << tr("AUX I/O mode %1 has no option on this page.").arg(mode);
    if (mode == mode_trigger_enable) {
        // Any other slope leaves the list where it stood and is reported.
        if (c.parameter == 1 || c.parameter == 2)
            inTrigEnableEdgeComboBox->setCurrentIndex(static_cast<int>(c.parameter) - 1);
        else
            problems << tr("Trigger enable slope %1 is neither positive (1) nor negative (2).").arg(c.parameter);
    }
    if (mode == mode_pacer) {
        // The value is capped while still unsigned, since a huge one could turn negative as an int
        // and end up at the minimum. A stored 5000 becomes 1001, which the spin box holds at 1000;
        // a stored 1 is shown as 2.
        outPacerDividerSpinBox->setValue(static_cast<int>(std::min<uint32_t>(c.parameter, max_divider + 1)));
        if (c.parameter < min_divider || c.parameter > max_divider)
            problems << tr("Pacer divider %1 is shown as %2.").arg(c.parameter).arg(outPacerDividerSpinBox->value());
    }
    const bool output = option && mode % 2 == 0;
    show_direction(output);
    // For an input mode the box keeps its earlier state, which does no harm because get_config
    // reads it only for outputs.
    if (output)
        softwareTriggerEnableCheckBox->setChecked(c.software_trigger_enable);
    // Without board support the stored count is ignored: the disabled field keeps the 1 from the
    // constructor, and get_config returns that.
    if (board.supports_aux_in_parameter) {
        buffersPerTriggerEnableSpinBox->setValue(
            static_cast<int>(std::min<uint32_t>(c.buffers_per_trigger_enable, 10000)));
        if (c.buffers_per_trigger_enable > 9999)
            problems << tr("Buffers per trigger enable %1 is shown as 9999.").arg(c.buffers_per_trigger_enable);
    }
    show_problem(problemLabel, problems.join('\n'));
}

// Starts from a default configuration and fills in only what applies to the direction and mode
// shown; the buffer count is written in either case.
Auxio_configuration AuxioConfWidget::get_config() const {
    Auxio_configuration c;
    const bool output = outputRadioButton->isChecked();
    for (size_t mode = 0; mode < options.size(); ++mode) {
        // Both groups have a checked button, so parity has to match the direction. With Pacer (2)
        // and Trigger enable (1) both checked, output yields 2 and input yields 1. The null test
        // skips mode 8.
        if (options[mode] && options[mode]->isChecked() && (mode % 2 == 0) == output)
            c.mode = static_cast<qvx::aux_io_mode_t>(mode);
    }
    if (output) {
        if (static_cast<int>(c.mode) == mode_pacer)
            c.parameter = static_cast<uint32_t>(outPacerDividerSpinBox->value());
        c.software_trigger_enable = softwareTriggerEnableCheckBox->isChecked();
    } else if (static_cast<int>(c.mode) == mode_trigger_enable) {
        // The list's position is the slope, whatever text a translation or an alias gives it.
        c.parameter = static_cast<uint32_t>(inTrigEnableEdgeComboBox->currentIndex() + 1);
    }
    c.buffers_per_trigger_enable = static_cast<uint32_t>(buffersPerTriggerEnableSpinBox->value());
    return c;
}

#include "moc_auxio_conf_widget.cpp"
