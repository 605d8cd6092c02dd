/*
 * Shows the settings of the FFT computed on a board's FPGA and converts them to and from an
 * Fft_configuration. The constructor builds the widgets, fills them from the FFTDomain and only
 * then connects the change reports. Length, window length, padding and trigger rate depend on each
 * other and are brought into line by clamp_window_length and its two update helpers. A reported
 * change runs onConfigChanged, which reads the page with get_config, picks the formula picture,
 * may restore the default scaling and emits configChanged. While set_config shows a stored record,
 * m_showing_record holds those defaults back.
 */
#include "config/fft_conf_widget.h"

#include "config/fft_page_helpers.h"
#include "model/number_format.h"
#include "model/text_aliases.h"
#include "model/typed_hub.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Sample types and components of Fft_output_format.
constexpr int32_t type_u8 = 1;
constexpr int32_t type_u16 = 2;
constexpr int32_t type_float = 9;
constexpr int32_t component_real = 1;
constexpr int32_t component_imag = 2;
constexpr int32_t component_log = 3;
constexpr int32_t component_amp2 = 4;
constexpr int32_t component_amp = 6;

// Upper end of the window length box. Board and record lengths are unsigned 32-bit values, so they
// are capped with this before the cast to int.
constexpr int largest_window = 100000;

// Free functions have no tr(), so the translation context is named here. The error is returned,
// and the caller throws it.
std::runtime_error page_error(const char* text) {
    return std::runtime_error(QCoreApplication::translate("FftConfWidget", text).toStdString());
}

QString version_text(const std::optional<qvx::version_t>& version) {
    if (!version)
        return QStringLiteral("N/A");
    return QStringLiteral("%1.%2").arg(version->major).arg(version->minor);
}

// The default file chooser. A cancelled dialog gives an empty string.
QString open_file(QWidget* parent, const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

// Paths pass through to_display on their way into a field and through to_key in stored_path on
// their way out, so a record never takes the field's text as it stands.
QString shown_path(const std::string& path) {
    return QString::fromStdString(text_aliases::to_display(path));
}

std::string stored_path(const QLineEdit* edit) {
    return text_aliases::to_key(edit->text().toStdString());
}

QDoubleSpinBox* seven_decimals(QWidget* parent, double minimum) {
    auto* box = new QDoubleSpinBox(parent);
    // The decimals come before the range, because the box rounds its limits and values to them.
    // With the default of two, a scale of 4.3429446 would be kept as 4.34.
    box->setDecimals(7);
    box->setRange(minimum, 100000);
    return box;
}

} // namespace

// Names the formula picture for a datapath, component and sample type, and throws where there is
// none; onConfigChanged catches that. For datapath 1 the type matters only for log and amp2: log
// with float gives "dp1_log_float", and log with another type gives "dp1_log".
std::string fft_formula_image_name(uint32_t datapath, int32_t component, int32_t type) {
    if (datapath == 1) {
        switch (component) {
        case component_real: return "dp1_real";
        case component_imag: return "dp1_imag";
        case component_log: return type == type_float ? "dp1_log_float" : "dp1_log";
        case component_amp2: return type == type_float ? "dp1_amp2_float" : "dp1_amp2";
        default: throw page_error("Unsupported FFT output type");
        }
    }
    if (datapath == 3) {
        // The amplitude picture serves every sample type, so the type is not looked at.
        if (component == component_amp)
            return "dp3_amp";
        if (component != component_log)
            throw page_error("Unsupported FFT output type");
        // Log output has pictures for U8 and U16 only here; float log on this datapath ends in the
        // throw below.
        if (type == type_u8)
            return "dp3_log_u8";
        if (type == type_u16)
            return "dp3_log_u16";
        throw page_error("Unsupported FFT data type");
    }
    throw page_error("Unsupported datapath type");
}

// The pictures live in this static library; nothing else references its resource initializer,
// so the linker would drop it without this call.
static void init_formula_pictures() {
    static const bool done = [] {
        // This macro cannot be used inside a namespace, which is why the function is static
        // instead of sitting in the unnamed namespace above. The static local makes it run once.
        Q_INIT_RESOURCE(fft_formulas);
        return true;
    }();
    (void)done;
}

QPixmap fft_formula_pixmap(const std::string& name) {
    init_formula_pictures();
    QPixmap pixmap(QString::fromStdString(fmt::format(":/res/{}.png", name)));
    // A picture that cannot be loaded is returned as a null pixmap, so the caller can show its
    // name instead.
    if (pixmap.isNull())
        return pixmap;
    // The picture is fitted into 300 x 60 without distortion: one of 600 x 60 becomes 300 x 30.
    return pixmap.scaled(300, 60, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Returns a reference to one chooser shared by all pages. Assigning to it replaces the file dialog
// for each of them, including pages already open.
FftConfWidget::file_chooser_t& FftConfWidget::file_chooser() {
    static file_chooser_t chooser = open_file;
    return chooser;
}

FftConfWidget::FftConfWidget(FFTDomain domain, QWidget* parent, uint64_t window_id)
    : ConfigurationSectionWidget(parent), m_domain(std::move(domain)) {
    build_form();
    // Before the boards' values are shown and the change reports connected: the length's slot
    // runs on the first items already, and each of these runs first on its signal.
    connect(lenSamplesComboBox, &QComboBox::currentIndexChanged, this,
            &FftConfWidget::on_lenSamplesComboBox_currentIndexChanged);
    connect(windowLenSpinBox, &QSpinBox::editingFinished, this, &FftConfWidget::on_windowLenSpinBox_editingFinished);
    connect(dispComFuncFilePushButton, &QPushButton::pressed, this,
            &FftConfWidget::on_dispComFuncFilePushButton_pressed);
    connect(backgroundSubtractionFilePushButton, &QPushButton::pressed, this,
            &FftConfWidget::on_backgroundSubtractionFilePushButton_pressed);

    // Limited to this board's system and this window, so another system's record length does not
    // move this page's values.
    hub::subscribe<notification_t::record_length_changed>(this, &FftConfWidget::on_record_length_changed,
                                                          m_domain.system_id, window_id);

    // Throws for a datapath the page does not support, and the constructor then fails with it.
    init_from_board();
    connect_changes();
    // Filling the page reported nothing, so one call by hand shows the first formula picture and
    // the scaling defaults of the selected format.
    onConfigChanged();
}

FftConfWidget::~FftConfWidget() = default;

void FftConfWidget::build_form() {
    setWindowTitle(tr("Configure On-FPGA FFT"));
    auto* top = new QVBoxLayout(this);
    top->setSizeConstraint(QLayout::SetFixedSize);
    auto* form = new QFormLayout;
    top->addLayout(form);
    // Returns the widget with its own type, so creating, naming and storing it fit in one
    // expression.
    auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };

    lenSamplesComboBox = named(new QComboBox(this), "lenSamplesComboBox");
    form->addRow(tr("Length"), lenSamplesComboBox);
    formatComboBox = named(new QComboBox(this), "formatComboBox");
    auto* info = named(new QPushButton(this), "pushButton");
    info->setIcon(QIcon(QStringLiteral("res/info.png")));
    auto* format_row = new QHBoxLayout;
    format_row->addWidget(formatComboBox);
    format_row->addWidget(info);
    form->addRow(tr("Output Format"), format_row);
    rawPlusFftCheckBox = named(new QCheckBox(tr("Raw + FFT"), this), "rawPlusFftCheckBox");
    form->addRow(rawPlusFftCheckBox);
    windowsComboBox = named(new QComboBox(this), "windowsComboBox");
    form->addRow(tr("Window Type"), windowsComboBox);
    windowLenSpinBox = named(new QSpinBox(this), "windowLenSpinBox");
    windowLenSpinBox->setRange(0, largest_window);
    form->addRow(tr("Window Length"), windowLenSpinBox);
    paddingLenLineEdit = named(new QLineEdit(this), "paddingLenLineEdit");
    // The padding is worked out from length and window, never typed.
    paddingLenLineEdit->setEnabled(false);
    form->addRow(tr("Padding Length"), paddingLenLineEdit);

    // Builds a checkable group with a path field and a browse button, and hands the three back
    // through the reference parameters, which are the page's members. While the group is
    // unchecked, Qt disables what is inside it.
    auto file_group = [&](const QString& title, const char* group_name, const char* edit_name, const char* button_name,
                          QGroupBox*& group, QLineEdit*& edit, QPushButton*& button) {
        group = named(new QGroupBox(title, this), group_name);
        group->setCheckable(true);
        group->setChecked(false);
        auto* row = new QHBoxLayout(group);
        row->addWidget(new QLabel(tr("Select file"), group));
        edit = named(new QLineEdit(group), edit_name);
        row->addWidget(edit);
        button = named(new QPushButton(QStringLiteral("..."), group), button_name);
        row->addWidget(button);
        top->addWidget(group);
    };
    file_group(tr("Dispersion Compensation function"), "dispComFuncGroupBox", "dispComFuncFileLineEdit",
               "dispComFuncFilePushButton", dispComFuncGroupBox, dispComFuncFileLineEdit, dispComFuncFilePushButton);
    file_group(tr("Background Subtraction function"), "", "", "backgroundSubtractionFilePushButton", backgroundGroupBox,
               backgroundLineEdit, backgroundSubtractionFilePushButton);

    customScaleGroupBox = named(new QGroupBox(tr("Custom Scaling FFT"), this), "customScaleGroupBox");
    customScaleGroupBox->setCheckable(true);
    customScaleGroupBox->setChecked(false);
    // Stays disabled until init_from_board finds datapath 1.
    customScaleGroupBox->setEnabled(false);
    auto* scale_form = new QFormLayout(customScaleGroupBox);
    customSliceSpinBox = named(new QSpinBox(customScaleGroupBox), "customSliceSpinBox");
    customSliceSpinBox->setRange(0, 51);
    auto* slice_row = new QHBoxLayout;
    slice_row->addWidget(customSliceSpinBox);
    slice_row->addWidget(named(new QPushButton(tr("Default"), customScaleGroupBox), "defaultSlicePushButton"));
    scale_form->addRow(tr("Slice"), slice_row);
    customScaleDoubleSpinBox = named(seven_decimals(customScaleGroupBox, -100000), "customScaleDoubleSpinBox");
    auto* scale_row = new QHBoxLayout;
    scale_row->addWidget(customScaleDoubleSpinBox);
    scale_row->addWidget(named(new QPushButton(tr("Default"), customScaleGroupBox), "defaultScalePushButton"));
    scale_form->addRow(tr("Scale"), scale_row);
    top->addWidget(customScaleGroupBox);

    customGainGroupBox = named(new QGroupBox(tr("Custom Gain and Offset FFT"), this), "customGainGroupBox");
    customGainGroupBox->setCheckable(true);
    customGainGroupBox->setChecked(false);
    customGainGroupBox->setEnabled(false);
    auto* gain_form = new QFormLayout(customGainGroupBox);
    // The gain cannot go below 0, while the offset and the scale may be negative.
    customGainDoubleSpinBox = named(seven_decimals(customGainGroupBox, 0), "customGainDoubleSpinBox");
    gain_form->addRow(tr("Gain"), customGainDoubleSpinBox);
    customOffsetDoubleSpinBox = named(seven_decimals(customGainGroupBox, -100000), "customOffsetDoubleSpinBox");
    gain_form->addRow(tr("Offset"), customOffsetDoubleSpinBox);
    top->addWidget(customGainGroupBox);

    auto* formula_group = named(new QGroupBox(tr("Output Formula"), this), "groupBox");
    auto* formula_row = new QHBoxLayout(formula_group);
    formula_row->addStretch();
    outputFormulaLabel = named(new QLabel(tr("Output Formula"), formula_group), "outputFormulaLabel");
    formula_row->addWidget(outputFormulaLabel);
    formula_row->addStretch();
    outputFormulaHelpButton = named(new QPushButton(QStringLiteral("?"), formula_group), "outputFormulaHelpButton");
    outputFormulaHelpButton->setFixedWidth(20);
    formula_row->addWidget(outputFormulaHelpButton);
    top->addWidget(formula_group);

    auto* facts = new QFormLayout;
    onFpgaFftVerLineEdit = named(new QLineEdit(this), "onFpgaFftVerLineEdit");
    maxTriggerRateLineEdit = named(new QLineEdit(this), "maxTriggerRateLineEdit");
    datapathVerLineEdit = named(new QLineEdit(this), "datapathVerLineEdit");
    for (QLineEdit* edit : {onFpgaFftVerLineEdit, maxTriggerRateLineEdit, datapathVerLineEdit})
        edit->setEnabled(false);
    facts->addRow(tr("On FPGA FFT version"), onFpgaFftVerLineEdit);
    facts->addRow(tr("Max Trigger rate (Hz)"), maxTriggerRateLineEdit);
    facts->addRow(tr("Datapath version"), datapathVerLineEdit);
    top->addLayout(facts);
    top->addLayout(buttonsLayout);
}

// Fills the lists and starting values from the domain. It has to run after the length slot is
// connected and before connect_changes.
void FftConfWidget::init_from_board() {
    for (const Fft_output_format& format : m_domain.output_formats())
        formatComboBox->addItem(format.name);
    fill_window_types(windowsComboBox);
    rawPlusFftCheckBox->setChecked(true);
    // The first item added becomes the current one and already runs the length slot, while the
    // window length is still 0.
    for (uint32_t length : m_domain.fft_lengths())
        lenSamplesComboBox->addItem(QString::number(length));
    const uint32_t largest = m_domain.max_fft_length.value_or(0);
    // Set before the length is selected, so the slot's clamp compares the new window with the new
    // length. A missing maximum counts as 0.
    windowLenSpinBox->setValue(static_cast<int>(std::min<uint32_t>(largest, largest_window)));
    // Written outright because selecting a length that is already current sends no signal and so
    // would not compute it.
    paddingLenLineEdit->setText(QStringLiteral("0"));
    select_window_type(windowsComboBox, 4);
    select_text(lenSamplesComboBox, QString::number(largest));
    dispComFuncGroupBox->setChecked(false);
    dispComFuncFileLineEdit->clear();
    backgroundGroupBox->setChecked(false);
    backgroundLineEdit->clear();
    select_text(formatComboBox, QStringLiteral("Float Log"));

    // Only datapath 1 has the custom scaling, and datapath 3 hides it. The two starting values
    // last only until the constructor's call of onConfigChanged, which puts in the defaults for
    // the selected format as long as the group is unchecked.
    switch (m_domain.datapath_major()) {
    case 1:
        customScaleGroupBox->show();
        customScaleGroupBox->setEnabled(true);
        customSliceSpinBox->setValue(38);
        customScaleDoubleSpinBox->setValue(4.3429446);
        break;
    case 3: customScaleGroupBox->hide(); break;
    case 2: throw page_error("FFT Datapath 2 is deprecated");
    default: throw page_error("Unknown FFT Datapath");
    }
    // A board that does not give the flag is treated as one without custom gain.
    if (m_domain.dsp_flag_2.value_or(false)) {
        customGainGroupBox->show();
        customGainGroupBox->setEnabled(true);
        customGainDoubleSpinBox->setValue(1);
        customOffsetDoubleSpinBox->setValue(0);
    } else {
        customGainGroupBox->hide();
    }
    onFpgaFftVerLineEdit->setText(version_text(m_domain.fft_module_version));
    datapathVerLineEdit->setText(version_text(m_domain.fft_datapath));
}

// Routes the editable widgets to onConfigChanged. It comes after init_from_board, so filling the
// page does not count as a change.
void FftConfWidget::connect_changes() {
    for (QComboBox* box : {lenSamplesComboBox, formatComboBox, windowsComboBox})
        connect(box, &QComboBox::currentIndexChanged, this, &FftConfWidget::onConfigChanged);
    connect(rawPlusFftCheckBox, &QCheckBox::toggled, this, &FftConfWidget::onConfigChanged);
    for (QGroupBox* group : {dispComFuncGroupBox, backgroundGroupBox, customScaleGroupBox, customGainGroupBox})
        connect(group, &QGroupBox::toggled, this, &FftConfWidget::onConfigChanged);
    // This runs after the report connected just above. Checking one group while the other is on
    // therefore reports twice: first with both checked, then again when the other has been
    // unchecked. The last report holds the settled state.
    connect(customScaleGroupBox, &QGroupBox::toggled, this, &FftConfWidget::on_custom_scale_enable_changed);
    connect(customGainGroupBox, &QGroupBox::toggled, this, &FftConfWidget::on_custom_gain_enable_changed);
    for (QSpinBox* box : {windowLenSpinBox, customSliceSpinBox})
        connect(box, &QSpinBox::valueChanged, this, &FftConfWidget::onConfigChanged);
    for (QDoubleSpinBox* box : {customScaleDoubleSpinBox, customGainDoubleSpinBox, customOffsetDoubleSpinBox})
        connect(box, &QDoubleSpinBox::valueChanged, this, &FftConfWidget::onConfigChanged);
    // The padding is included although the user cannot edit it, so a recomputed value is reported
    // too.
    for (QLineEdit* edit : {paddingLenLineEdit, dispComFuncFileLineEdit, backgroundLineEdit})
        connect(edit, &QLineEdit::textChanged, this, &FftConfWidget::onConfigChanged);
    connect(outputFormulaHelpButton, &QPushButton::clicked, this, &FftConfWidget::show_formula_help);
}

// An empty list has empty text, which reads as 0.
uint32_t FftConfWidget::selected_length() const {
    return lenSamplesComboBox->currentText().toUInt();
}

// Keeps the window no longer than the FFT and refreshes what depends on both. Length 1024 with
// window 2048 becomes window 1024 and padding 0; with window 800 the window stays and the padding
// is 224. The window is only shortened, never lengthened.
void FftConfWidget::clamp_window_length() {
    const uint32_t length = selected_length();
    if (length < static_cast<uint32_t>(windowLenSpinBox->value()))
        windowLenSpinBox->setValue(static_cast<int>(length));
    update_padding();
    update_max_trigger_rate();
}

void FftConfWidget::update_padding() {
    const uint32_t length = selected_length();
    const auto window = static_cast<uint32_t>(windowLenSpinBox->value());
    // The comparison guards the unsigned subtraction: a window longer than the FFT would wrap to a
    // huge number, so it gives 0.
    paddingLenLineEdit->setText(QString::number(window < length ? length - window : 0));
}

void FftConfWidget::update_max_trigger_rate() {
    const double rate = m_domain.fft_max_trigger_repeat_rate(selected_length());
    // A rate of 0 is shown as "N/A". Six significant digits turn 1234567 into 1.23457e+06.
    maxTriggerRateLineEdit->setText(rate != 0 ? QString::number(rate, 'g', 6)
                                              : QCoreApplication::translate("QObject", "N/A"));
}

void FftConfWidget::on_lenSamplesComboBox_currentIndexChanged(int) {
    clamp_window_length();
}

// Clamping waits for the end of editing, so a number is not cut short while it is still being
// typed.
void FftConfWidget::on_windowLenSpinBox_editingFinished() {
    clamp_window_length();
}

// The two custom groups exclude each other. Unchecking the other one calls its slot with false,
// which does nothing, so the pair cannot loop.
void FftConfWidget::on_custom_scale_enable_changed(bool checked) {
    if (checked)
        customGainGroupBox->setChecked(false);
}

void FftConfWidget::on_custom_gain_enable_changed(bool checked) {
    if (checked)
        customScaleGroupBox->setChecked(false);
}

void FftConfWidget::on_dispComFuncFilePushButton_pressed() {
    // The dialog is reached through file_chooser(), so a replacement is used here as well. The new
    // text reports the change through textChanged; the group's check box is left as it is.
    dispComFuncFileLineEdit->setText(file_chooser()(this, tr("Open File"), tr("(*.bin *.txt)")));
}

void FftConfWidget::on_backgroundSubtractionFilePushButton_pressed() {
    backgroundLineEdit->setText(file_chooser()(this, tr("Open File"), tr("(*.bin *.txt)")));
}

// Fits the FFT to a new record length. With length 1024 and record 3000 the length doubles to 2048
// and then 4096, the window becomes 3000 and the padding 1096.
void FftConfWidget::on_record_length_changed(uint32_t record_length) {
    const uint32_t record = record_length;
    // An empty length list reads as 0, which no doubling would lift; the 64-bit doubling ends
    // above any 32-bit record length instead of wrapping to 0.
    uint64_t length = selected_length();
    // The length only grows here. A record of 1000 under a length of 4096 keeps the length and
    // gets a padding of 3096.
    if (length != 0 && length < record) {
        while (length < record)
            length *= 2;
        select_text(lenSamplesComboBox, QString::number(length));
    }
    // setValue does not send editingFinished, so no clamp follows, and the padding and trigger
    // rate are refreshed by the calls below.
    windowLenSpinBox->setValue(static_cast<int>(std::min<uint32_t>(record, largest_window)));
    update_padding();
    update_max_trigger_rate();
}

// Runs on each reported change. A failure to find a picture is caught and logged, so the scaling
// defaults and the signal at the end still follow.
void FftConfWidget::onConfigChanged() {
    const Fft_configuration config = get_config();
    const uint32_t datapath = m_domain.datapath_major();
    const int32_t component = config.format.component_1;
    const int32_t type = config.format.type_1;
    try {
        const std::string image = fft_formula_image_name(datapath, component, type);
        const QPixmap pixmap = fft_formula_pixmap(image);
        // Keeps the picture's name readable on the label even when the label shows a pixmap.
        outputFormulaLabel->setProperty("formulaImage", QString::fromStdString(image));
        if (pixmap.isNull())
            outputFormulaLabel->setText(QString::fromStdString(image));
        else
            outputFormulaLabel->setPixmap(pixmap);
    } catch (const std::runtime_error& error) {
        // Every offered format has a picture; a format without one leaves the last picture.
        spdlog::warn("FFT settings: no formula picture for datapath {}, component {}, type {}: {}", datapath, component,
                     type, error.what());
    }
    // With custom scaling off, slice and scale follow the selected format. While a record is being
    // shown they must not: storing its slice triggers this method, which would replace the stored
    // value at once.
    if (datapath == 1 && !customScaleGroupBox->isChecked() && !m_showing_record) {
        const fft_log_scaling_t defaults = fft_log_scaling(component, type);
        // Changing a value here calls this method again through valueChanged. The nested call
        // finds the defaults in place and changes nothing more, so it ends, though configChanged
        // may be emitted more than once.
        customSliceSpinBox->setValue(defaults.slice);
        customScaleDoubleSpinBox->setValue(defaults.scale);
    }
    emit configChanged();
}

// Shows a stored record. Signals stay on, so the dependent slots run and configChanged can be
// emitted along the way.
void FftConfWidget::set_config(const Fft_configuration& config) {
    m_showing_record = true;
    select_text(lenSamplesComboBox, QString::number(config.length_samples));
    // Comes after the length, whose slot clamps whatever window is on the page at that moment.
    windowLenSpinBox->setValue(static_cast<int>(std::min<uint32_t>(config.window_length_samples, largest_window)));
    // Shown only until the clamp at the end: a stored length of 1024 with window 2048 and padding
    // 7 ends as 1024, 1024 and 0.
    paddingLenLineEdit->setText(QString::number(config.padding_length_samples));
    select_text(formatComboBox, config.format.name);
    rawPlusFftCheckBox->setChecked(config.raw_plus_fft);
    select_window_type(windowsComboBox, config.window);
    dispComFuncGroupBox->setChecked(config.disp_comp_enabled);
    dispComFuncFileLineEdit->setText(shown_path(config.disp_comp_file));
    backgroundGroupBox->setChecked(config.background_subtraction_enabled);
    backgroundLineEdit->setText(shown_path(config.background_subtraction_file));
    customScaleGroupBox->setChecked(config.dp1_custom_scale_enable);
    customSliceSpinBox->setValue(config.dp1_custom_slice);
    customScaleDoubleSpinBox->setValue(config.dp1_custom_scale);
    // If a record enables both custom groups, the gain wins, because it is checked after the
    // scaling and its slot unchecks that.
    customGainGroupBox->setChecked(config.custom_gain_enable);
    customGainDoubleSpinBox->setValue(config.custom_gain);
    customOffsetDoubleSpinBox->setValue(config.custom_offset);
    onFpgaFftVerLineEdit->setEnabled(false);
    // A stored window longer than the shown length, or a padding that does not fit the two,
    // would reach the board as it stands; the page shows the consistent triple instead.
    clamp_window_length();
    // Lowered only after the last value is in. From the next change on, an unchecked custom
    // scaling group takes the format's defaults again.
    m_showing_record = false;
}

// Reads the widgets as they stand, without clamping. It runs on each change, so it can also see a
// window that is still being typed and is longer than the FFT.
Fft_configuration FftConfWidget::get_config() const {
    Fft_configuration config;
    config.length_samples = selected_length();
    config.window_length_samples = static_cast<uint32_t>(windowLenSpinBox->value());
    // Text that is not a number reads as 0.
    config.padding_length_samples = paddingLenLineEdit->text().toUInt();
    config.format = Fft_output_format::from_name(formatComboBox->currentText());
    config.raw_plus_fft = rawPlusFftCheckBox->isChecked();
    config.window = from_display_text<qvx::dsp_window_t>(windowsComboBox->currentText());
    config.disp_comp_enabled = dispComFuncGroupBox->isChecked();
    // Both paths are stored even when their group is unchecked, so switching a function off does
    // not lose its file.
    config.disp_comp_file = stored_path(dispComFuncFileLineEdit);
    config.background_subtraction_enabled = backgroundGroupBox->isChecked();
    config.background_subtraction_file = stored_path(backgroundLineEdit);
    config.dp1_custom_scale_enable = customScaleGroupBox->isChecked();
    config.dp1_custom_slice = customSliceSpinBox->value();
    // The box holds a double and the record a float, so the value is narrowed here, as are gain
    // and offset below.
    config.dp1_custom_scale = static_cast<float>(customScaleDoubleSpinBox->value());
    config.custom_gain_enable = customGainGroupBox->isChecked();
    config.custom_gain = static_cast<float>(customGainDoubleSpinBox->value());
    config.custom_offset = static_cast<float>(customOffsetDoubleSpinBox->value());
    return config;
}

void FftConfWidget::show_formula_help() {
    // The box is modal: the call returns once the user has closed it.
    QMessageBox::about(
        this, tr("FFT Output Formula"),
        tr("\n<p>The output formula describes the computation performed by on the on-FPGA FFT\nengine to go from the "
           "FFT "
           "output to the values sent back to the user.</p>\n\n\n<ul>\n  <li>O<sub>i</sub> is the output data sent "
           "back "
           "by the on-FPGA FFT for bin i</li>\n  <li>R<sub>i</sub> is the real part of the FFT output for bin i</li>\n "
           " "
           "<li>I<sub>i</sub> is the imaginary part of the FFT output for bin i</li>\n  <li>A<sub>i</sub> is the "
           "amplitude of the FFT output for bin i</li>\n  <li>A<sub>i</sub> is the amplitude of the FFT output for bin "
           "i</li>\n  <li><tt>slice</tt> is the slice factor. Applies to datapath 1 only</li>\n  <li><tt>scale</tt> is "
           "the scale factor. Applies to datapath 1 only</li>\n  <li>w is the output word's bit with (e.g. 16 for a "
           "U16 "
           "data type)</li>\n</ul>"));
}

#include "moc_fft_conf_widget.cpp"
