/*
 * Builds the GPU FFT settings form in code and carries a Gpu_configuration into and out of its
 * controls. The constructor creates the controls, connects the handlers that adjust dependent
 * controls, loads defaults, and only then connects the change reports. From there the controls
 * themselves hold the settings: set_config writes a record into them and get_config reads one
 * back. Device queries and library checks go through a replaceable table of function pointers. A
 * new record length sets FFT length, window and padding together, so that window plus padding
 * equals the length.
 */
#include "config/gpu_conf_widget.h"

#include "board/gpu_bindings.h"
#include "config/fft_page_helpers.h"
#include "model/text_aliases.h"
#include "model/typed_hub.h"
#include "platform/api/return_codes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <filesystem>

namespace {

constexpr int32_t success = qvxapi::code::success;
constexpr int largest_gpu_length = 1 << 24;
constexpr int32_t raw_code = 1024;

// The wrappers give the library calls plain integer and bool signatures, so that they fit the
// function pointers of gpu_libraries_t.
int32_t query_count(uint32_t* count) {
    return static_cast<int32_t>(QVX_GPU_QueryCUDADeviceCount(count));
}
int32_t query_name(int32_t index, char* name, int32_t size) {
    return static_cast<int32_t>(QVX_GPU_QueryCUDADeviceName(index, name, size));
}
// The call reports availability as 0, so the comparison turns it into true for present.
bool cuda_nufft() {
    return RTQVX_CUDA_NUFFT() == 0;
}
bool gpu_nufft() {
    return RTQVX_GPU_NUFFT() == 0;
}

QString requires_nufft() {
    return QCoreApplication::translate("QObject", "Requires QVX-GPU-NUFFT");
}

// Maps a key to its display text. get_config reverses this with to_key for the output format, so
// list items must be made through this function to be found again.
QString shown(const std::string& text) {
    return QString::fromStdString(text_aliases::to_display(text));
}

} // namespace

// The table is one function-local static shared by all widgets and returned by reference, so
// replacing an entry takes effect at the next call through it, also in widgets that already exist.
// reset_libraries puts the real calls back.
GpuConfWidget::gpu_libraries_t& GpuConfWidget::libraries() {
    static gpu_libraries_t libraries{query_count, query_name, cuda_nufft, gpu_nufft};
    return libraries;
}

void GpuConfWidget::reset_libraries() {
    libraries() = {query_count, query_name, cuda_nufft, gpu_nufft};
}

GpuConfWidget::GpuConfWidget(const Board& domain, QWidget* parent, uint64_t window_id)
    : ConfigurationSectionWidget(parent), m_board(domain) {
    build_form();
    // Before the change reports below, so that each of these runs first on its signal.
    connect(lenSamplesSpinBox, &QSpinBox::editingFinished, this, &GpuConfWidget::on_lenSamplesSpinBox_editingFinished);
    connect(kclockGroupBox, &QGroupBox::toggled, this, &GpuConfWidget::on_kclockGroupBox_toggled);
    connect(linFuncGroupBox, &QGroupBox::toggled, this, &GpuConfWidget::on_linFuncGroupBox_toggled);
    connect(dispComFuncFilePushButton, &QPushButton::pressed, this,
            &GpuConfWidget::on_dispComFuncFilePushButton_pressed);
    connect(getLinpushButton, &QPushButton::pressed, this, &GpuConfWidget::on_getLinpushButton_pressed);
    connect(linFuncFilePushButton, &QPushButton::pressed, this, &GpuConfWidget::on_linFuncFilePushButton_pressed);

    hub::subscribe<notification_t::record_length_changed>(this, &GpuConfWidget::on_record_length_changed,
                                                          m_board.system_id, window_id);

    // Filling the lists and setting defaults changes many controls. Doing it before the
    // connections below keeps those steps from reporting half-filled settings; the emit at the end
    // reports once.
    init_from_board();

    // valueChanged also fires for setValue, so lengths set by code are reported as well as typed
    // ones.
    connect(lenSamplesSpinBox, &QSpinBox::valueChanged, this, &GpuConfWidget::onConfigChanged);
    for (QComboBox* box : {formatComboBox, windowsComboBox, deviceComboBox})
        connect(box, &QComboBox::currentIndexChanged, this, &GpuConfWidget::onConfigChanged);
    // The window and padding lines are disabled for typing, but textChanged still fires when code
    // sets them.
    for (QLineEdit* edit : {windowLenLineEdit, paddingLenLineEdit, dispComFuncFileLineEdit, linFuncFileLineEdit})
        connect(edit, &QLineEdit::textChanged, this, &GpuConfWidget::onConfigChanged);
    connect(rawPlusFftCheckBox, &QCheckBox::toggled, this, &GpuConfWidget::onConfigChanged);
    for (QGroupBox* group : {dispComFuncGroupBox, nufftGroupBox, kclockGroupBox, linFuncGroupBox})
        connect(group, &QGroupBox::toggled, this, &GpuConfWidget::onConfigChanged);
    // The file handlers were connected to the same signal earlier and return only after their
    // dialog closes, so this report already sees the chosen file.
    for (QPushButton* button : {dispComFuncFilePushButton, linFuncFilePushButton})
        connect(button, &QPushButton::pressed, this, &GpuConfWidget::onConfigChanged);

    (void)get_config();
    emit configChanged();
}

GpuConfWidget::~GpuConfWidget() = default;

// Creates every control with a parent, so Qt deletes them with the page and the member pointers
// stay plain. The object names are set here as well. Lists stay empty until init_from_board fills
// them.
void GpuConfWidget::build_form() {
    setWindowTitle(tr("Configure QVX-GPU"));
    auto* top = new QVBoxLayout(this);
    // Keeps the page at the layout's size hint, so the user cannot resize it.
    top->setSizeConstraint(QLayout::SetFixedSize);
    auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    auto* device_form = new QFormLayout;
    deviceComboBox = new QComboBox(this);
    device_form->addRow(QCoreApplication::translate("QObject", "Compute device"), deviceComboBox);
    top->addLayout(device_form);

    auto* fft = named(new QGroupBox(tr("FFT"), this), "fftGroupBox");
    fft->setFlat(true);
    auto* fft_layout = new QVBoxLayout(fft);
    auto* form = new QFormLayout;
    fft_layout->addLayout(form);
    lenSamplesSpinBox = named(new QSpinBox(fft), "lenSamplesSpinBox");
    // A spin box stops at 99 by default, so the range must be set before any length is. The upper
    // end is 2^24, or 16777216.
    lenSamplesSpinBox->setRange(0, largest_gpu_length);
    form->addRow(tr("Length"), lenSamplesSpinBox);
    windowLenLineEdit = named(new QLineEdit(fft), "windowLenLineEdit");
    // Window and padding follow from the record and FFT lengths, so they are shown but cannot be
    // typed.
    windowLenLineEdit->setEnabled(false);
    form->addRow(tr("Window Length"), windowLenLineEdit);
    paddingLenLineEdit = named(new QLineEdit(fft), "paddingLenLineEdit");
    paddingLenLineEdit->setEnabled(false);
    form->addRow(tr("Padding Length"), paddingLenLineEdit);
    windowsComboBox = named(new QComboBox(fft), "windowsComboBox");
    form->addRow(tr("Window Type"), windowsComboBox);
    formatComboBox = named(new QComboBox(fft), "formatComboBox");
    auto* info = named(new QPushButton(fft), "pushButton");
    info->setIcon(QIcon(QStringLiteral("res/info.png")));
    auto* format_row = new QHBoxLayout;
    format_row->addWidget(formatComboBox);
    format_row->addWidget(info);
    form->addRow(tr("Output Format"), format_row);
    rawPlusFftCheckBox = named(new QCheckBox(tr("Raw + FFT"), fft), "rawPlusFftCheckBox");
    form->addRow(rawPlusFftCheckBox);

    // Takes the member pointers by reference and fills them in, so one lambda builds both file
    // rows. The returned row has no parent until the caller adds it to a layout.
    auto file_row = [&](QWidget* parent, QLineEdit*& edit, QPushButton*& button, const char* label_name,
                        const char* edit_name, const char* button_name) {
        auto* row = new QHBoxLayout;
        row->addWidget(named(new QLabel(tr("Select file"), parent), label_name));
        edit = named(new QLineEdit(parent), edit_name);
        row->addWidget(edit);
        button = named(new QPushButton(QStringLiteral("..."), parent), button_name);
        row->addWidget(button);
        return row;
    };
    dispComFuncGroupBox = named(new QGroupBox(tr("Dispersion Compensation function"), fft), "dispComFuncGroupBox");
    dispComFuncGroupBox->setCheckable(true);
    // Making a group box checkable also checks it, so the off state has to be set explicitly.
    dispComFuncGroupBox->setChecked(false);
    new QVBoxLayout(dispComFuncGroupBox);
    // layout() returns the base type. The cast holds because the line above has just installed a
    // QVBoxLayout.
    static_cast<QVBoxLayout*>(dispComFuncGroupBox->layout())
        ->addLayout(file_row(dispComFuncGroupBox, dispComFuncFileLineEdit, dispComFuncFilePushButton, "label_6",
                             "dispComFuncFileLineEdit", "dispComFuncFilePushButton"));
    fft_layout->addWidget(dispComFuncGroupBox);

    nufftGroupBox = named(new QGroupBox(tr("NUFFT"), fft), "nufftGroupBox");
    nufftGroupBox->setCheckable(true);
    nufftGroupBox->setChecked(false);
    auto* nufft_layout = new QVBoxLayout(nufftGroupBox);
    // Both linearization boxes are children of the NUFFT box, so Qt disables them while NUFFT is
    // unchecked.
    kclockGroupBox = named(new QGroupBox(tr("Linearization from K-clock"), nufftGroupBox), "kclockGroupBox");
    kclockGroupBox->setCheckable(true);
    kclockGroupBox->setChecked(false);
    auto* kclock_form = new QFormLayout(kclockGroupBox);
    kclockChannelComboBox = named(new QComboBox(kclockGroupBox), "kclockChannelComboBox");
    kclock_form->addRow(named(new QLabel(tr("K-clock source"), kclockGroupBox), "label_1"), kclockChannelComboBox);
    nufft_layout->addWidget(kclockGroupBox);
    linFuncGroupBox = named(new QGroupBox(tr("Linearization function"), nufftGroupBox), "linFuncGroupBox");
    linFuncGroupBox->setCheckable(true);
    linFuncGroupBox->setChecked(false);
    auto* lin_layout = new QVBoxLayout(linFuncGroupBox);
    lin_layout->addLayout(file_row(linFuncGroupBox, linFuncFileLineEdit, linFuncFilePushButton, "label_61",
                                   "linFuncFileLineEdit", "linFuncFilePushButton"));
    getLinpushButton = named(new QPushButton(tr("Generate linearization\nfunction from K-clock"), linFuncGroupBox),
                             "getLinpushButton");
    lin_layout->addWidget(getLinpushButton);
    nufft_layout->addWidget(linFuncGroupBox);
    fft_layout->addWidget(nufftGroupBox);
    top->addWidget(fft);
    top->addLayout(buttonsLayout);
}

// Adds items in device order, so an item's position is the device index that set_config and
// get_config use. Skipping a device would shift the indices of those after it.
void GpuConfWidget::fill_devices() {
    uint32_t count = 0;
    if (libraries().device_count(&count) != success)
        count = 0; // no library, no entry or no device: an empty list, nothing reported
    for (uint32_t d = 0; d < count; ++d) {
        std::array<char, 256> name{};
        QString text;
        // A failing name after a good count names the device by a placeholder: the page (and
        // with it the program's start-up) stays usable, the device stays selectable by index.
        if (libraries().device_name(static_cast<int32_t>(d), name.data(), static_cast<int32_t>(name.size())) ==
            success) {
            name.back() = '\0'; // a library that filled all 256 bytes ends here, not beyond
            text = QString::fromStdString(std::string(name.data()));
        } else {
            text = QCoreApplication::translate("QObject", "unnamed device");
        }
        // Device 0 is listed as "0 - " and its name, so two cards of the same name stay
        // distinguishable.
        deviceComboBox->addItem(shown(QStringLiteral("%1 - %2").arg(d).arg(text).toStdString()));
    }
    // With no devices the index is -1, and get_config passes that on as device_index.
    deviceComboBox->setCurrentIndex(deviceComboBox->count() > 0 ? 0 : -1);
}

// Loads lists and defaults. Each list is filled before its selection, because selecting a text
// that is not yet in the list does nothing.
void GpuConfWidget::init_from_board() {
    // Raw output has its own check box and can accompany a format, so it is left out of the list.
    for (int code : gpu_oct_output_codes())
        if (code != raw_code)
            formatComboBox->addItem(shown(oct_output_key(code)));
    fill_devices();
    fill_window_types(windowsComboBox);
    select_text(formatComboBox, shown("log"));
    rawPlusFftCheckBox->setChecked(true);
    // A board without a largest FFT length starts at 8192. The window starts at the same length,
    // hence the padding of 0.
    const uint32_t length = m_board.max_fft_length ? *m_board.max_fft_length : 8192;
    lenSamplesSpinBox->setValue(static_cast<int>(std::min<uint32_t>(length, largest_gpu_length)));
    windowLenLineEdit->setText(QString::number(length));
    paddingLenLineEdit->setText(QStringLiteral("0"));
    select_window_type(windowsComboBox, 4);
    kclockChannelComboBox->addItem(QCoreApplication::translate("QObject", "Channel A"));
}

// Padding is FFT length minus window: 8192 with a window of 5000 gives 3192. The 64-bit
// subtraction can go negative when the window is longer than the FFT; the line then shows the
// negative number.
void GpuConfWidget::update_padding() {
    paddingLenLineEdit->setText(
        QString::number(int64_t{lenSamplesSpinBox->value()} - windowLenLineEdit->text().toLongLong()));
}

// Runs when editing ends rather than on each keystroke, so a half-typed number is not rewritten.
// Typing 3000 gives 4096, since its log2 of about 11.55 rounds to 12.
void GpuConfWidget::on_lenSamplesSpinBox_editingFinished() {
    const int64_t rounded = nearest_power_of_two(lenSamplesSpinBox->value());
    lenSamplesSpinBox->setValue(
        static_cast<int>(std::clamp<int64_t>(rounded, lenSamplesSpinBox->minimum(), lenSamplesSpinBox->maximum())));
    update_padding();
}

// Fits the FFT to a new record: 5000 samples give length 8192, window 5000 and padding 3192.
// Records above 2^24 keep the length at 2^24, so the padding turns negative.
void GpuConfWidget::on_record_length_changed(uint32_t record_length) {
    const uint32_t record = record_length;
    const int p = static_cast<int>(std::min<uint32_t>(power_of_two_at_least(record), largest_gpu_length));
    // The minimum moves first. After a shorter record, setValue would otherwise be held at the
    // old, larger minimum. It also stops the user from later choosing an FFT shorter than this
    // length.
    lenSamplesSpinBox->setMinimum(p);
    lenSamplesSpinBox->setValue(p);
    windowLenLineEdit->setText(QString::number(record));
    update_padding();
}

// Explains the requirement only while the function box is checked and the library is absent; in
// the other cases the empty text clears an earlier tip.
void GpuConfWidget::update_generate_tool_tip() {
    getLinpushButton->setToolTip(!libraries().gpu_nufft_available() && linFuncGroupBox->isChecked() ? requires_nufft()
                                                                                                    : QString());
}

// Keeps the two linearization sources exclusive together with on_linFuncGroupBox_toggled. Checking
// one unchecks the other, and unchecking one checks the other. The mutual calls end because
// setChecked emits nothing when the state is already right. Both boxes start unchecked, so exactly
// one is checked only from the first toggle on.
void GpuConfWidget::on_kclockGroupBox_toggled(bool) {
    linFuncGroupBox->setChecked(!kclockGroupBox->isChecked());
    update_generate_tool_tip();
}

void GpuConfWidget::on_linFuncGroupBox_toggled(bool) {
    kclockGroupBox->setChecked(!linFuncGroupBox->isChecked());
    update_generate_tool_tip();
}

void GpuConfWidget::on_dispComFuncFilePushButton_pressed() {
    dispComFuncFileLineEdit->setText(
        QFileDialog::getOpenFileName(this, tr("Open File"), QString(), tr("(*.bin *.txt)")));
}

void GpuConfWidget::on_linFuncFilePushButton_pressed() {
    linFuncFileLineEdit->setText(QFileDialog::getOpenFileName(this, tr("Open File"), QString(), tr("(*.bin *.txt)")));
}

// Only passes the request on as a signal; the generating is left to whoever is connected.
void GpuConfWidget::on_getLinpushButton_pressed() {
    emit generate_linearization_function();
}

// The path is built from the working directory at the time of the call. Setting the text also
// reports a change once the constructor has connected the line.
void GpuConfWidget::set_linearization_file_default() {
    const std::filesystem::path path = std::filesystem::current_path() / "Linearization.bin";
    linFuncFileLineEdit->setText(shown(path.string()));
}

// Target of all the change signals. Their differing arguments are dropped by Qt, so one slot
// serves spin box, lists, lines and boxes.
void GpuConfWidget::onConfigChanged() {
    (void)get_config();
    emit configChanged();
}

// Signals stay connected while a record is shown, so each control that changes emits
// configChanged, and a listener calling get_config then reads a mix of old and new values.
void GpuConfWidget::set_config(const Gpu_configuration& config) {
    // The spin box also holds the value to its minimum, which on_record_length_changed may have
    // raised.
    lenSamplesSpinBox->setValue(static_cast<int>(std::min<uint32_t>(config.length_samples, largest_gpu_length)));
    windowLenLineEdit->setText(QString::number(config.window_length_samples));
    paddingLenLineEdit->setText(QString::number(config.padding_length_samples));
    // The list shows one format, so with several known codes the last one visited stays selected.
    // Codes without a key are passed over, and with no usable code the earlier selection remains.
    for (int code : config.oct_outputs) {
        const std::string key = oct_output_key(code);
        if (code != raw_code && !key.empty())
            select_text(formatComboBox, shown(key));
    }
    rawPlusFftCheckBox->setChecked(config.oct_outputs.contains(raw_code));
    const int devices = deviceComboBox->count();
    // An index outside the list, such as 3 with two devices, falls back to device 0. With an empty
    // list there is nothing to select.
    if (devices > 0)
        deviceComboBox->setCurrentIndex(config.device_index >= 0 && config.device_index < devices ? config.device_index
                                                                                                  : 0);
    select_window_type(windowsComboBox, config.window);
    dispComFuncFileLineEdit->setText(shown(config.disp_comp_file));
    dispComFuncGroupBox->setChecked(config.disp_comp_enabled);
    // Without the CUDA library NUFFT is forced off and locked, whatever the record says, and
    // get_config then returns nufft_enabled as false.
    if (!libraries().cuda_nufft_available()) {
        nufftGroupBox->setChecked(false);
        nufftGroupBox->setEnabled(false);
        nufftGroupBox->setToolTip(requires_nufft());
    } else {
        nufftGroupBox->setChecked(config.nufft_enabled);
    }
    // 2 selects the K-clock and 1 the function file; the toggle handlers clear the other box. Any
    // other value leaves both boxes as they were.
    if (config.linearization == 2)
        kclockGroupBox->setChecked(true);
    if (config.linearization == 1)
        linFuncGroupBox->setChecked(true);
    linFuncFileLineEdit->setText(shown(config.linearization_file));
    if (!libraries().gpu_nufft_available())
        getLinpushButton->setEnabled(false);
}

// Reads everything from the controls at the time of the call. Numbers are held at 0 or above
// before the cast to unsigned, and text that is not a number counts as 0.
Gpu_configuration GpuConfWidget::get_config() const {
    Gpu_configuration config;
    config.length_samples = static_cast<uint32_t>(std::max(0, lenSamplesSpinBox->value()));
    config.window_length_samples =
        static_cast<uint32_t>(std::max<qlonglong>(0, windowLenLineEdit->text().toLongLong()));
    // A negative padding (an FFT shorter than the window) is stored as 0, not wrapped.
    config.padding_length_samples =
        static_cast<uint32_t>(std::max<qlonglong>(0, paddingLenLineEdit->text().toLongLong()));
    config.device_index = deviceComboBox->currentIndex();
    config.window = from_display_text<qvx::dsp_window_t>(windowsComboBox->currentText());
    // The shown text goes back to its key and then to its code. An empty or unknown text gives 0
    // and adds no format. "log" with the raw box checked gives the codes 1 and 1024.
    const int code = oct_output_code(text_aliases::to_key(formatComboBox->currentText().toStdString()));
    if (code != 0)
        config.oct_outputs.insert(code);
    if (rawPlusFftCheckBox->isChecked())
        config.oct_outputs.insert(raw_code);
    config.disp_comp_enabled = dispComFuncGroupBox->isChecked();
    config.disp_comp_file = dispComFuncFileLineEdit->text().toStdString();
    config.nufft_enabled = nufftGroupBox->isChecked();
    // Writes 1 whenever the K-clock box is unchecked, also when neither box is checked or NUFFT is
    // off.
    config.linearization = kclockGroupBox->isChecked() ? 2 : 1;
    config.linearization_file = linFuncFileLineEdit->text().toStdString();
    return config;
}

#include "moc_gpu_conf_widget.cpp"
