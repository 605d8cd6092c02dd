/*
 * Edits the settings of the FFT computed on the host, with the widgets themselves holding the
 * state. A record-length notice sets the window length and the smallest allowed FFT length, while
 * a finished user edit rounds the FFT length; both then recompute the padding from the two.
 * set_config writes a stored configuration into the widgets, and get_config parses it back out of
 * them, including the disabled text fields.
 */
#include "config/cpu_fft_conf_widget.h"

#include "config/fft_page_helpers.h"
#include "model/text_aliases.h"
#include "model/typed_hub.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Unsigned lengths are capped to this before the cast to int, so 4000000000 becomes 16777216
// rather than a negative number.
constexpr int largest_length = 1 << 24;

} // namespace

CpuFftConfWidget::CpuFftConfWidget(const Board& board, QWidget* parent, uint64_t window_id)
    : ConfigurationSectionWidget(parent), m_board(board) {
    setWindowTitle(tr("Configure CPU FFT"));
    auto* top = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("FFT"), this);
    auto* form = new QFormLayout(group);
    m_length = new QSpinBox(group);
    m_length->setRange(0, largest_length);
    m_window_length = new QLineEdit(group);
    // Disabled against typing, but still read: get_config and update_padding parse this text as a
    // number.
    m_window_length->setEnabled(false);
    m_padding = new QLineEdit(group);
    m_padding->setEnabled(false);
    m_window = new QComboBox(group);
    m_output = new QComboBox(group);
    form->addRow(tr("FFT Length"), m_length);
    form->addRow(tr("Window Length"), m_window_length);
    form->addRow(tr("Padding Length"), m_padding);
    form->addRow(tr("Window Type"), m_window);
    form->addRow(tr("Output Format"), m_output);
    top->addWidget(group);
    // Placing the row gives it a parent, which tells the base destructor not to free it itself.
    top->addLayout(buttonsLayout);

    // Subscribed only once the three length fields exist, because the handler writes to them
    // unchecked.
    hub::subscribe<notification_t::record_length_changed>(this, &CpuFftConfWidget::on_record_length_changed,
                                                          m_board.system_id, window_id);

    for (int code : gpu_oct_output_codes())
        if (code != 1024)
            m_output->addItem(QString::fromStdString(text_aliases::to_display(oct_output_key(code))));
    select_text(m_output, QString::fromStdString(text_aliases::to_display("log")));
    fill_window_types(m_window);
    select_window_type(m_window, 4);

    // Without a board maximum the page starts at length 8192, window 8192 and padding 0. The spin
    // box minimum stays 0 until the first record-length notice.
    const uint32_t length = m_board.max_fft_length ? *m_board.max_fft_length : 8192;
    m_length->setValue(static_cast<int>(std::min<uint32_t>(length, largest_length)));
    m_window_length->setText(QString::number(length));
    m_padding->setText(QStringLiteral("0"));

    // editingFinished comes on Enter or loss of focus, so a number is not rounded while it is
    // being typed, and setValue from code does not trigger it.
    connect(m_length, &QSpinBox::editingFinished, this, &CpuFftConfWidget::on_lenSamplesSpinBox_editingFinished);
    emit configChanged();
}

CpuFftConfWidget::~CpuFftConfWidget() = default;

void CpuFftConfWidget::on_record_length_changed(uint32_t record_length) {
    const uint32_t n = record_length;
    // A record of 1000 samples gives 1024 here, and so a padding of 24.
    const uint32_t b = power_of_two_at_least(n);
    // A length the spin box cannot hold (above 2^24) ends at its maximum.
    const int shown = static_cast<int>(std::min<uint32_t>(b, largest_length));
    // The minimum moves first: when records shrink from 4096 to 1024, setValue(1024) would
    // otherwise be held at the old minimum of 4096.
    m_length->setMinimum(shown);
    m_length->setValue(shown);
    m_window_length->setText(QString::number(n));
    update_padding();
}

// Typing 5000 gives 4096. The clamp keeps the rounded value within the spin box's current limits
// before it is narrowed to int.
void CpuFftConfWidget::on_lenSamplesSpinBox_editingFinished() {
    const int64_t rounded = nearest_power_of_two(m_length->value());
    m_length->setValue(static_cast<int>(std::clamp<int64_t>(rounded, m_length->minimum(), m_length->maximum())));
    update_padding();
}

// The result can be negative: length 512 with window 8192 shows -7680, which get_config stores as
// 0.
void CpuFftConfWidget::update_padding() {
    m_padding->setText(QString::number(int64_t{m_length->value()} - m_window_length->text().toLongLong()));
}

// Window and padding are shown as stored, not recomputed. The spin box still applies its minimum,
// so a shorter stored length is raised to it.
void CpuFftConfWidget::set_config(const Cpu_fft_configuration& config) {
    m_length->setValue(static_cast<int>(std::min<uint32_t>(config.length_samples, largest_length)));
    m_window_length->setText(QString::number(config.window_length_samples));
    m_padding->setText(QString::number(config.padding_length_samples));
    // The box shows one output, so when several are stored the last one with a key wins. If none
    // has a key, the selection stays as it was.
    for (int code : config.oct_outputs) {
        if (code == 1024)
            continue;
        const std::string key = oct_output_key(code);
        if (!key.empty())
            select_text(m_output, QString::fromStdString(text_aliases::to_display(key)));
    }
    select_window_type(m_window, config.window);
}

Cpu_fft_configuration CpuFftConfWidget::get_config() const {
    Cpu_fft_configuration config;
    config.length_samples = static_cast<uint32_t>(std::max(0, m_length->value()));
    config.window_length_samples = static_cast<uint32_t>(std::max<qlonglong>(0, m_window_length->text().toLongLong()));
    config.padding_length_samples = static_cast<uint32_t>(std::max<qlonglong>(0, m_padding->text().toLongLong()));
    const int code = oct_output_code(m_output->currentText().toStdString());
    // The page only offers keyed items; an unknown text keeps the first output rather than none.
    config.oct_outputs = {code != 0 ? code : 1};
    config.window = from_display_text<qvx::dsp_window_t>(m_window->currentText());
    return config;
}

#include "moc_cpu_fft_conf_widget.cpp"
