// The heads-up display container, its line edits and the acquisition manager's section.
#include "acquisition/hud_widget.h"

#include <bit>
#include <cmath>
#include <locale>
#include <sstream>

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "board/qvx_error.h"
#include "model/number_format.h"
#include "model/text_aliases.h"
#include "model/typed_hub.h"
#include "platform/api/board_parameters.h"

// ---------------------------------------------------------------------------------------------
// Hud_widget

Hud_widget::Hud_widget(QWidget* parent) : QWidget(parent) {
    if (objectName().isEmpty())
        setObjectName("Hud_widget");
    resize(650, 128);
    setContentsMargins(0, 0, 0, 0);
    setWindowTitle(tr("Form"));

    m_outer = new QVBoxLayout(this);
    m_outer->setSpacing(0);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_row = new QHBoxLayout();
    m_row->setObjectName("horizontalLayout");
    m_row->setContentsMargins(0, 0, 0, 0);
    m_central = new QGridLayout();
    m_central->setObjectName("centralLayout");
    m_central->setContentsMargins(0, 0, 2, 0);
    m_left = new QGridLayout();
    m_left->setObjectName("leftLayout");
    m_right = new QGridLayout();
    m_right->setObjectName("rightLayout");
    m_right->setContentsMargins(0, 0, 0, 0);

    // The spacers push the left grid to the left edge and the right grid to the right edge, and
    // keep the central grid in the middle.
    m_row->addLayout(m_left);
    m_row->addItem(new QSpacerItem(40, 1, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_row->addLayout(m_central);
    m_row->addItem(new QSpacerItem(40, 1, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_row->addLayout(m_right);
    m_outer->addLayout(m_row);
    m_row->setAlignment(Qt::AlignTop);
}

Hud_widget::~Hud_widget() = default;

void Hud_widget::add_left_widget(QWidget* widget, int column) {
    m_left->addWidget(widget, 0, column, Qt::AlignVCenter);
}

void Hud_widget::add_central_widget(QWidget* widget, int column) {
    m_central->addWidget(widget, 0, column, Qt::AlignVCenter);
}

void Hud_widget::add_right_widget(QWidget* widget, int column) {
    m_right->addWidget(widget, 0, column, Qt::AlignVCenter);
}

// ---------------------------------------------------------------------------------------------
// CustomLineEdit

CustomLineEdit::CustomLineEdit(QWidget* parent) : QLineEdit(parent) {
    // Every field of a section relays its key through the section's signal of the same name.
    if (auto* section = qobject_cast<Acquisition_manager_hud_section*>(parent))
        connect(this, &CustomLineEdit::hudLineEditClicked, section,
                &Acquisition_manager_hud_section::hudLineEditClicked);
}

void CustomLineEdit::setObjectName(const QString& name) {
    if (name == "recordLengthLineEdit")
        m_key = "record_length";
    else if (name == "modeLineEdit" || name == "admaModeLineEdit")
        m_key = "acquire";
    else if (name == "temperatureLineEdit")
        m_key = "temperature";
    else if (name == "clockTypeLineEdit" || name == "sampleRateLineEdit")
        m_key = "clock";
    QLineEdit::setObjectName(name);
}

void CustomLineEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    emit hudLineEditClicked(m_key);
    QLineEdit::mouseDoubleClickEvent(event);
}

void CustomLineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    deselect();
}

// ---------------------------------------------------------------------------------------------
// Number texts

namespace hud_text {

std::string general(double value, int digits) {
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os.precision(digits);
    os << value;
    return std::move(os).str();
}

QString rate(float value, const QString (&suffixes)[4]) {
    const auto scaled = [&](double scale) { return float(double(value) / scale); };
    if (value >= 1e9f)
        return QString::fromStdString(general(scaled(1e9), 3)) + suffixes[0];
    if (value >= 1e6f)
        return QString::fromStdString(general(scaled(1e6), 3)) + suffixes[1];
    if (value >= 1000.0f)
        return QString::fromStdString(general(scaled(1e3), 3)) + suffixes[2];
    return QString::fromStdString(general(value, 3)) + suffixes[3];
}

std::string temperature(double celsius) {
    if (!std::isfinite(celsius))
        return {};
    // A zero with its sign bit set is no temperature below zero.
    if (celsius == 0.0)
        return "0";
    // 99.5 and more round to whole degrees, up to four of them; a reading beyond (no board's
    // temperature: a parameter that holds other bits) keeps its two digits and exponent, so that
    // it neither wraps around nor fills the strip.
    if (const double size = std::fabs(celsius); size >= 99.5 && size < 9999.5)
        return std::to_string(std::lround(celsius));
    return general(celsius, 2);
}

} // namespace hud_text

// ---------------------------------------------------------------------------------------------
// Acquisition_manager_hud_section

namespace {

constexpr uint32_t invalid_handle_code = 572;

// The board layer's display name of the value through the display-text aliases; the number
// when the value has no name.
template <class T> QString display_name_of(T value) {
    try {
        return to_display_text(value);
    } catch (const std::exception&) {
        return QString::number(static_cast<uint32_t>(value));
    }
}

// A field's own room around its text, as QLineEdit lays it out: two pixels left and right and one
// above and below the text, inside the text and contents margins.
constexpr int hud_fit_horizontal_margin = 2;
constexpr int hud_fit_vertical_margin = 1;

// The text with every digit written as the font's widest digit: in a font whose digits differ
// in width, the widest number of that shape.
QString hud_fit_widest_digits(const QString& text, const QFontMetrics& metrics) {
    QChar widest = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit)
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(digit);
    QString out = text;
    for (QChar& c : out)
        if (c.isDigit())
            c = widest;
    return out;
}

// The width the field needs to show every one of the texts whole in its own font and style.
int hud_fit_width(const QLineEdit* field, const QStringList& texts) {
    const QFontMetrics metrics = field->fontMetrics();
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(hud_fit_widest_digits(text, metrics)));
    const QMargins text = field->textMargins();
    const QMargins contents = field->contentsMargins();
    const QSize inner(widest + 2 * hud_fit_horizontal_margin + text.left() + text.right() + contents.left() +
                          contents.right(),
                      metrics.height() + 2 * hud_fit_vertical_margin + text.top() + text.bottom() + contents.top() +
                          contents.bottom());
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = QRect(QPoint(), inner);
    option.lineWidth =
        field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (field->isReadOnly())
        option.state |= QStyle::State_ReadOnly;
    return field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, inner, field).width();
}

// The longest texts of a rate, in the program's words: three digits of every scale, from one
// FFT (or byte) in a thousand seconds to 999 G a second.
QStringList hud_fit_rate_texts(const QString (&suffixes)[4]) {
    QStringList texts;
    for (const float rate : {0.00888f, 888.0f, 888e3f, 888e6f, 888e9f})
        texts << hud_text::rate(rate, suffixes);
    return texts;
}

} // namespace

Acquisition_manager_hud_section::Acquisition_manager_hud_section(QWidget* parent) : QWidget(parent) {
    setObjectName("Acquisition_manager_hud_section");
    resize(149, 84);
    setBaseSize(94, 20);
    setWindowTitle(tr("Form"));
    setFont(QApplication::font());
    setStyleSheet("color:white;");

    m_fft_per_second = new QLineEdit(this);
    m_fft_per_second->setObjectName("fftPerSecondLineEdit");
    m_sample_rate = make_field("sampleRateLineEdit");
    m_record_length = make_field("recordLengthLineEdit");
    m_mode = make_field("modeLineEdit");
    m_adma_mode = make_field("admaModeLineEdit");
    m_clock_type = make_field("clockTypeLineEdit");
    m_temperature = make_field("temperatureLineEdit");

    for (QLineEdit* field : std::initializer_list<QLineEdit*>{m_fft_per_second, m_sample_rate, m_record_length, m_mode,
                                                              m_adma_mode, m_clock_type, m_temperature}) {
        QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        policy.setHorizontalStretch(0);
        policy.setVerticalStretch(0);
        policy.setHeightForWidth(field->sizePolicy().hasHeightForWidth());
        field->setSizePolicy(policy);
        field->setBaseSize(65, 18);
        field->setCursor(Qt::SizeHorCursor);
        field->setStyleSheet("QToolTip { color: black; }\nQLineEdit { border: none; color: #6BFFFF; }");
        field->setReadOnly(true);
    }

    m_fft_per_second->setAlignment(Qt::AlignRight);
    m_sample_rate->setFrame(false);
    m_sample_rate->setToolTip(tr("Sample rate"));
    m_record_length->setAlignment(Qt::AlignRight);
    m_record_length->setToolTip(tr("Record length"));
    m_mode->setAlignment(Qt::AlignCenter);
    m_adma_mode->setAlignment(Qt::AlignCenter);
    m_clock_type->setFrame(false);
    m_temperature->setContentsMargins(0, 0, 0, 0);
    m_temperature->setAlignment(Qt::AlignCenter);
    m_temperature->setText(QString::fromUtf8("--°C"));

    fit_fields();

    m_mode_tool_tip = tr("Acquisition mode");
    m_adma_tool_tip = tr("AutoDMA mode");
    m_clock_tool_tip = tr("Sample clock source");

    hub::subscribe<notification_t::system_selection_changed>(
        this, &Acquisition_manager_hud_section::on_system_selection_changed, 0, 0);
}

Acquisition_manager_hud_section::~Acquisition_manager_hud_section() = default;

// The usual width of each field: the form's width, or more where the font needs more room for the
// longest of the texts the field usually shows. A rarer, longer text widens its field while it is
// shown (show_text), so that no number ever loses a digit, and the strip stays as narrow as the
// usual texts let it be.
void Acquisition_manager_hud_section::fit_fields() {
    // Only the width follows the texts: the strip keeps its height, and a field lower than the
    // font's line still shows its digits and letters whole (it clips only the line's leading).
    const auto hud_fit_field = [this](QLineEdit* field, QSize least, const QStringList& texts) {
        const int usual = std::max(least.width(), hud_fit_width(field, texts));
        m_usual_widths[field] = usual;
        field->setFixedSize(usual, least.height());
    };
    const QString fft_suffixes[4] = {tr("G FFT/s"), tr("M FFT/s"), tr("k FFT/s"), tr(" FFT/s")};
    const QString byte_suffixes[4] = {tr(" GB/s"), tr(" MB/s"), tr(" kB/s"), tr(" B/s")};
    hud_fit_field(m_fft_per_second, {70, 15}, hud_fit_rate_texts(fft_suffixes) + hud_fit_rate_texts(byte_suffixes));

    // Every prefix a 64-bit rate in hertz can take, with one, two and three digits before the point.
    QStringList rates;
    for (int power = 0; power <= 18; ++power)
        rates << QString::fromStdString(engineering_text(1.11 * std::pow(10.0, power), 3, false, true)) + tr("S/s");
    hud_fit_field(m_sample_rate, {60, 15}, rates);

    QStringList lengths;
    for (const double length : {256.0, 8192.0, 8192e3, 4294967295.0})
        lengths << QString::fromStdString(engineering_text(length, 4, false, true)) + tr("S");
    hud_fit_field(m_record_length, {60, 15}, lengths);

    hud_fit_field(m_mode, {40, 15}, {"TD", "FPGA", "GPU"});
    hud_fit_field(m_adma_mode, {30, 15}, {tr("TR"), tr("CS"), tr("NPT"), tr("TS")});
    hud_fit_field(m_clock_type, {24, 15}, {tr("Int"), tr("Ext")});

    // A board's temperatures, from the coldest to the hottest, and those just below zero. (Within
    // a tenth of a degree of zero, two significant digits write more figures, "-0.012°C": rare
    // enough to widen the field only while it is shown.)
    QStringList temperatures{QString::fromUtf8("--°C")};
    for (const double celsius : {-273.15, -45.0, -9.5, -0.5, 125.0})
        temperatures << QString::fromStdString(hud_text::temperature(celsius)) + QObject::tr("°C");
    hud_fit_field(m_temperature, {43, 18}, temperatures);
}

void Acquisition_manager_hud_section::show_text(QLineEdit* field, const QString& text) {
    field->setText(text);
    const auto usual = m_usual_widths.find(field);
    if (usual == m_usual_widths.end())
        return;
    const int width = text.isEmpty() ? usual->second : std::max(usual->second, hud_fit_width(field, {text}));
    if (width != field->minimumWidth())
        field->setFixedWidth(width);
}

CustomLineEdit* Acquisition_manager_hud_section::make_field(const char* name) {
    auto* field = new CustomLineEdit(this);
    field->setObjectName(name);
    return field;
}

void Acquisition_manager_hud_section::show_rate(float rate, const QString (&suffixes)[4], const QString& tool_tip) {
    show_text(m_fft_per_second, hud_text::rate(rate, suffixes));
    if (m_fft_per_second->toolTip() != tool_tip)
        m_fft_per_second->setToolTip(tool_tip);
}

void Acquisition_manager_hud_section::onSetFftPerSecond(float fft_per_sec) {
    const QString suffixes[4] = {tr("G FFT/s"), tr("M FFT/s"), tr("k FFT/s"), tr(" FFT/s")};
    show_rate(fft_per_sec, suffixes, tr("FFTs per second"));
}

// The same field shows whichever rate the running acquisition mode reports.
void Acquisition_manager_hud_section::onSetThroughput(float throughput) {
    const QString suffixes[4] = {tr(" GB/s"), tr(" MB/s"), tr(" kB/s"), tr(" B/s")};
    show_rate(throughput, suffixes, tr("Data throughput"));
}

// Nothing has arrived for a while (a trigger that waits): no rate is the rate of what arrives.
void Acquisition_manager_hud_section::onWaitBuffer() {
    show_text(m_fft_per_second, {});
}

void Acquisition_manager_hud_section::onSetAcquisitionParameters(uint64_t sample_rate, uint32_t samples_per_record,
                                                                 Acquisition_mode acq_mode, qvx::adma_mode_t adma_mode,
                                                                 qvx::clock_source_t clock_type) {
    using qvx::clock_source_t;
    // The rate shown was the previous acquisition's: this one reports its own once data arrives.
    show_text(m_fft_per_second, {});
    const QString separator = QObject::tr(": ");

    // The sample rate is known for the internal clock and the 10 MHz references only.
    const bool rate_known = clock_type == clock_source_t::internal ||
                            clock_type == clock_source_t::external_10mhz_ref ||
                            clock_type == clock_source_t::internal_10mhz_ref;
    if (rate_known && sample_rate != 0)
        show_text(m_sample_rate,
                  QString::fromStdString(engineering_text(double(sample_rate), 3, false, true)) + tr("S/s"));
    else
        show_text(m_sample_rate, {});

    show_text(m_record_length,
              QString::fromStdString(engineering_text(double(samples_per_record), 4, false, true)) + tr("S"));

    const char* mode_name = nullptr;
    switch (acq_mode) {
    case Acquisition_mode::time_domain:
        show_text(m_mode, "TD");
        mode_name = QT_TRANSLATE_NOOP("AcquireConfWidget", "Time domain");
        break;
    case Acquisition_mode::fpga_fft:
        show_text(m_mode, "FPGA");
        mode_name = QT_TRANSLATE_NOOP("AcquireConfWidget", "On-FPGA FFT");
        break;
    case Acquisition_mode::gpu:
        show_text(m_mode, "GPU");
        mode_name = QT_TRANSLATE_NOOP("AcquireConfWidget", "QVX-GPU");
        break;
    }
    if (mode_name)
        m_mode->setToolTip(m_mode_tool_tip + separator + QCoreApplication::translate("AcquireConfWidget", mode_name));

    switch (adma_mode) {
    case qvx::adma_mode_t::traditional: show_text(m_adma_mode, tr("TR")); break;
    case qvx::adma_mode_t::continuous: show_text(m_adma_mode, tr("CS")); break;
    case qvx::adma_mode_t::npt: show_text(m_adma_mode, tr("NPT")); break;
    case qvx::adma_mode_t::triggered_streaming: show_text(m_adma_mode, tr("TS")); break;
    }
    m_adma_mode->setToolTip(m_adma_tool_tip + separator + display_name_of(adma_mode));

    const bool internal = clock_type == clock_source_t::internal || clock_type == clock_source_t::internal_10mhz_ref ||
                          clock_type == clock_source_t::internal_div_4 ||
                          clock_type == clock_source_t::internal_div_5 ||
                          clock_type == clock_source_t::internal_set_vco;
    show_text(m_clock_type, internal ? tr("Int") : tr("Ext"));
    m_clock_type->setToolTip(m_clock_tool_tip + separator + display_name_of(clock_type));
}

void Acquisition_manager_hud_section::onSetMaxTemperature() {
    qvx::board_handle_t handle = nullptr;
    try {
        handle = qvx::get_board_by_system_id(m_selected_system, 1);
        const int32_t bits = qvx::get_parameter(handle, qvx::parameter_t{qvxapi::parameter::temperature});
        const float celsius = std::bit_cast<float>(bits);
        const std::string degrees = hud_text::temperature(celsius);
        if (!degrees.empty())
            show_text(m_temperature, QString::fromStdString(degrees) + QObject::tr("°C"));
        return;
    } catch (const qvx::qvx_error& error) {
        if (static_cast<uint32_t>(error.code) == invalid_handle_code)
            return;
    } catch (const std::exception& error) {
        spdlog::debug("HUD: the temperature parameter of system {} could not be read: {}", m_selected_system,
                      error.what());
    }

    // The board has no temperature parameter: its first FPGA temperature channel, in whole degrees.
    try {
        m_power_monitor_channels = qvx::get_power_monitor_channels(handle);
        for (const auto& channel : m_power_monitor_channels) {
            const std::string name(channel.name.c_str()); // the name ends at its first NUL
            if (channel.unit == qvx::power_unit_t::millidegrees_celsius && name.find("FPGA") != std::string::npos) {
                show_text(m_temperature, QString::number(channel.reading / 1000) + QString::fromUtf8("°C"));
                return;
            }
        }
    } catch (const std::exception& error) {
        spdlog::debug("HUD: the power monitor channels of system {} could not be read: {}", m_selected_system,
                      error.what());
    }
}

void Acquisition_manager_hud_section::clear_acquisition_fields() {
    for (QLineEdit* field : std::initializer_list<QLineEdit*>{m_fft_per_second, m_sample_rate, m_record_length, m_mode,
                                                              m_adma_mode, m_clock_type})
        show_text(field, {});
}

void Acquisition_manager_hud_section::on_system_selection_changed(uint32_t system_id) {
    m_selected_system = system_id;
    clear_acquisition_fields();
    onSetMaxTemperature();
}

#include "moc_hud_widget.cpp"
