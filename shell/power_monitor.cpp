// The power monitor dialog of a board and the multi-board dialog of a system.
#include "shell/power_monitor.h"

#include "platform/api/board_parameters.h"
#include "platform/ui/dialogs.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <bit>
#include <stdexcept>
#include <string>

namespace {

// The value behind this parameter is the bit pattern of a float, not a whole number; readBoard
// keeps the bits and updateTable turns them into degrees.
constexpr uint32_t power_fpga_temperature_parameter = qvxapi::parameter::temperature;
constexpr uint32_t power_link_speed_capability = qvxapi::capability::pcie_link_speed;
constexpr uint32_t power_link_width_capability = qvxapi::capability::pcie_link_width;

// Qt finds a translation by context and source text together. Changing either leaves the English
// text on screen until the translation files follow.
QString power_tr(const char* text) { return QCoreApplication::translate("PowerMonitor", text); }

// The input's name: the record's 32-character field ends at its first NUL.
std::string power_name(const qvx::power_monitor_channel_t& channel) { return std::string(channel.name.c_str()); }

// How a raw integer reading becomes a number to show: the reading divided by divisor, followed by
// unit. The temperature flag also turns on the yellow band in cellBrush and the finer ideal value
// in the tool tip.
struct power_scale_t {
    double divisor;
    const char* unit;
    bool temperature;
};

// Units 0 to 2 count in thousandths and 3 to 5 in millionths of V, °C and A, so 3300 in unit 0 and
// 3300000 in unit 3 are both 3.3 V. An unknown unit gives no scale, and the callers then leave
// text and tool tip empty.
std::optional<power_scale_t> power_scale(qvx::power_unit_t unit) {
    switch (static_cast<int32_t>(unit)) {
    case 0: return power_scale_t{1000.0, "V", false};
    case 1: return power_scale_t{1000.0, "°C", true};
    case 2: return power_scale_t{1000.0, "A", false};
    case 3: return power_scale_t{1000000.0, "V", false};
    case 4: return power_scale_t{1000000.0, "°C", true};
    case 5: return power_scale_t{1000000.0, "A", false};
    default: return std::nullopt;
    }
}

// The board's kind as the board layer names it ("QX56").
QString power_kind_name(qvx::board_type_t kind) { return QString::fromStdString(fmt::format("{}", kind)); }

} // namespace

bool QTableWidgetCustom::viewportEvent(QEvent* event) {
    // Only tool tip requests are filtered, so that a tip appears over the painted badge and not
    // over the empty margin of its cell. Returning true below swallows the request; passing it to
    // the base class shows the item's tip.
    if (event->type() != QEvent::ToolTip)
        return QTableWidget::viewportEvent(event);
    // The event's position is the viewport's; the badge rectangles are counted from the table's
    // corner, past the headers.
    const auto* help = static_cast<QHelpEvent*>(event);
    const QPoint in_table = viewport()->mapTo(this, help->pos());
    const QPoint position(in_table.x() - verticalHeader()->width(), in_table.y() - horizontalHeader()->height());
    const QTableWidgetItem* found = itemAt(position);
    if (!found)
        return true;
    // The same 8, 5, 54 and 22 as in CellDelegate::paint; change them together. Column 0 and row 0
    // stand for the others, so cells must be equal in size: with 70 x 32 cells, column 1 and row 2
    // give a badge at 78, 69.
    const QRect badge(found->column() * columnWidth(0) + 8, found->row() * rowHeight(0) + 5, 54, 22);
    if (!badge.contains(position))
        return true;
    return QTableWidget::viewportEvent(event);
}

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    // The copy gets the item's own font and palette from initStyleOption. Its rectangle lies 2
    // pixels inside the badge on each side, which leaves the text 50 x 18.
    QStyleOptionViewItem inner = option;
    initStyleOption(&inner, index);
    inner.rect = QRect(option.rect.topLeft() + QPoint(10, 7), QSize(50, 18));
    // updateTable stores the colour of the reading as the item's background. It fills only the
    // badge here, since the base class's paint, which would colour the whole cell, is not called.
    const QBrush brush = index.data(Qt::BackgroundRole).value<QBrush>();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(brush);
    painter->setPen(QPen(brush.color().darker(200), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawRoundedRect(QRect(option.rect.topLeft() + QPoint(8, 5), QSize(54, 22)), 4, 4);
    // The text, centred in the badge's inner rectangle without the style's text margins; a
    // reading wider than it is drawn in a smaller font rather than cut short.
    QFont font = inner.font;
    const QString text = index.data(Qt::DisplayRole).toString();
    // Half a point goes per step, ten steps at most, and none once the size is 5 or less: a
    // 9-point font can shrink to 5. A font sized in pixels reports -1 here and is left as it is.
    for (int step = 0; step < 10 && font.pointSizeF() > 5 &&
                       QFontMetrics(font).horizontalAdvance(text) > inner.rect.width();
         ++step)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    painter->setFont(font);
    painter->setPen(inner.palette.color(QPalette::Text));
    painter->drawText(inner.rect, Qt::AlignCenter, text);
    painter->restore();
}

// Room for the badge with equal margins: 8 + 54 + 8 across and 5 + 22 + 5 down. It has to follow
// any change of the badge's size in paint.
QSize CellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {70, 32}; }

// An input without a name or with an unknown unit shows no text. Otherwise the reading is scaled:
// 12034 in unit 0 gives "12.03 V", and 45678 in unit 1 gives "45.7 °C".
QString PowerMonitor::cellText(const qvx::power_monitor_channel_t& channel) {
    if (power_name(channel).empty())
        return {};
    const auto scale = power_scale(channel.unit);
    if (!scale)
        return {};
    const double value = channel.reading / scale->divisor;
    const bool one_decimal = static_cast<int32_t>(channel.unit) == 1;
    return QString::fromStdString(one_decimal ? fmt::format("{:.1f} {}", value, scale->unit)
                                              : fmt::format("{:.2f} {}", value, scale->unit));
}

// The tests run from strongest to weakest: grey for an input without a name, red outside the
// limits, yellow for a temperature close to one, green for the rest. A reading equal to a limit is
// not red.
QBrush PowerMonitor::cellBrush(const qvx::power_monitor_channel_t& channel) {
    if (power_name(channel).empty())
        return QBrush(QColor(192, 192, 192));
    if (channel.reading < channel.lower_limit || channel.reading > channel.upper_limit)
        return QBrush(Qt::red);
    const auto scale = power_scale(channel.unit);
    if (scale && scale->temperature) {
        const double value = channel.reading;
        const double ideal = channel.nominal;
        // Yellow begins after nine tenths of the way from the ideal value to either limit. With an
        // ideal of 50000 and limits of 0 and 100000, that is below 5000 or above 95000. Raw values
        // are compared, since all of them share one scale.
        if (value < ideal - 0.9 * (ideal - channel.lower_limit) || value > ideal + 0.9 * (channel.upper_limit - ideal))
            return QBrush(Qt::yellow);
    }
    return QBrush(Qt::green);
}

QString PowerMonitor::cellToolTip(const qvx::power_monitor_channel_t& channel) {
    const std::string name = power_name(channel);
    const auto scale = power_scale(channel.unit);
    if (name.empty() || !scale)
        return {};
    // Six significant digits or three: 12345 in thousandths reads 12.345 or 12.3. Only the ideal
    // value of a temperature gets six.
    const auto number = [&](int32_t value, bool six_digits) {
        const double scaled = value / scale->divisor;
        return six_digits ? fmt::format(" {:g} {}", scaled, scale->unit) : fmt::format(" {:.3g} {}", scaled, scale->unit);
    };
    std::string text = name + "\n";
    text += power_tr("Ideal:").toStdString() + number(channel.nominal, scale->temperature) + "\n";
    text += power_tr("Limit low:").toStdString() + number(channel.lower_limit, false) + "\n";
    text += power_tr("Limit high:").toStdString() + number(channel.upper_limit, false);
    return QString::fromStdString(text);
}

// The form is built before the board is looked up, so a dialog without a board still has its frame
// and labels. It then stays inactive, with no table and no timer, and m_inactive keeps showEvent
// and the button away from the null board.
PowerMonitor::PowerMonitor(int system_id, int board_id, QWidget* parent) : QDialog(parent) {
    build_form();
    m_board = qvx::get_board_by_system_id(uint32_t(system_id), uint32_t(board_id));
    if (!m_board) {
        m_inactive = true;
        return;
    }
    m_kind = qvx::get_board_kind(m_board);
    // The order matters: the number of channels read fixes the table's columns, and updateTable
    // writes into the items that buildTable creates.
    readBoard();
    buildTable();
    updateTable();

    const qvx::software_version_t api = qvx::get_api_version();
    const qvx::software_version_t driver = qvx::get_driver_version_ex(m_board);
    const qvx::version_t fpga = qvx::get_fpga_version(m_board);
    const int64_t speed = qvx::query_capability(m_board, qvx::capability_t{power_link_speed_capability});
    const int64_t width = qvx::query_capability(m_board, qvx::capability_t{power_link_width_capability});
    // Set once, as these values are not read again. The FPGA's minor version is padded to two
    // digits, so 3 and 7 appear as 3.07.
    m_identification->setTitle(QString::fromStdString(
        fmt::format("{} - {} - [{} {} {:d}.{:02d}] [Gen{} x{}] - Orvane {}", m_kind, qvx::get_serial_number(m_board),
                    api.text, driver.text, fpga.major, fpga.minor, speed, width,
                    QCoreApplication::applicationVersion().toStdString())));

    // Runs for as long as the dialog exists, hidden or not; updateSlot decides whether a tick
    // reads the board.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &PowerMonitor::updateSlot);
    m_timer->start(refresh_ms);
}

// A view does not take ownership of its item delegate, and buildTable creates this one without a
// parent, so it has to be deleted here.
PowerMonitor::~PowerMonitor() { delete m_delegate; }

void PowerMonitor::build_form() {
    setObjectName("PowerMonitorWidget");
    setStyleSheet("QToolTip {background-color: white}");
    setWindowTitle(QCoreApplication::translate("PowerMonitorWidget", "Power Monitor"));
    auto* layout = new QVBoxLayout(this);
    // Ties the dialog to its layout's size hint: it grows when buildTable adds the table, and the
    // user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_identification = new QGroupBox(this);
    m_identification->setFlat(true);
    auto* grid = new QGridLayout(m_identification);
    m_fpga_value = new QLabel(m_identification);
    m_adc_value = new QLabel(m_identification);
    m_power_value = new QLabel(m_identification);
    grid->addWidget(new QLabel(QObject::tr("FPGA Temperature:"), m_identification), 0, 0);
    grid->addWidget(m_fpga_value, 0, 1);
    grid->addWidget(new QLabel(QObject::tr("Power Consumption:"), m_identification), 0, 2);
    grid->addWidget(m_power_value, 0, 3);
    grid->addWidget(new QLabel(QObject::tr("ADC Temperature:"), m_identification), 1, 0);
    grid->addWidget(m_adc_value, 1, 1);
    layout->addWidget(m_identification);

    auto* power_box = new QGroupBox(this);
    power_box->setObjectName("powerGroupBox");
    power_box->setFlat(true);
    // Left empty here; buildTable adds the table once the channels are known.
    m_power_layout = new QVBoxLayout(power_box);
    layout->addWidget(power_box);

    auto* options = new QGroupBox(QCoreApplication::translate("PowerMonitorWidget", "Options"), this);
    options->setObjectName("optionsGroupBox");
    options->setFlat(true);
    auto* row = new QHBoxLayout(options);
    m_clear_button = new QPushButton(QCoreApplication::translate("PowerMonitorWidget", "Clear Int."), options);
    m_clear_button->setObjectName("clearIntButton");
    m_clear_button->setFixedWidth(90);
    row->addWidget(m_clear_button);
    row->addItem(new QSpacerItem(150, 20, QSizePolicy::Expanding, QSizePolicy::Expanding));
    layout->addWidget(options);
    // Connected by hand. The slot's name also fits Qt's automatic pattern for clearIntButton, so
    // adding connectSlotsByName would make each click run it twice.
    connect(m_clear_button, &QPushButton::clicked, this, &PowerMonitor::on_clearIntButton_clicked);
}

// An error from the channel list passes to the caller before anything is replaced, so the old
// readings stay. The temperature is optional: it is cleared first, so that a failed read shows as
// missing and not as the last value, and the failure is only logged.
void PowerMonitor::readBoard() {
    m_channels = qvx::get_power_monitor_channels(m_board);
    m_fpga_temperature.reset();
    try {
        // The bits are kept unchanged, as a conversion by value would destroy them: 0x42280000
        // stands for 42.0 °C, not for 1109917696.
        m_fpga_temperature =
            std::bit_cast<uint32_t>(qvx::get_parameter(m_board, qvx::parameter_t{power_fpga_temperature_parameter}));
    } catch (const std::runtime_error& error) {
        spdlog::debug("Power monitor: the FPGA temperature parameter {} could not be read: {}",
                      power_fpga_temperature_parameter, error.what());
    }
}

void PowerMonitor::buildTable() {
    // Whole columns only: with ten rows, 23 channels make two columns. The later searches through
    // m_channels still see the whole list.
    m_columns = int(m_channels.size() / rows);
    m_table = new QTableWidgetCustom(rows, m_columns, this);
    m_delegate = new CellDelegate;
    m_table->setItemDelegate(m_delegate);
    m_table->setVerticalHeaderLabels(
        {"Vdd", "Int.Temp", "AIN1/Ext.Temp", "AIN2", "AIN3", "AIN4", "AIN5", "AIN6", "AIN7", "AIN8"});
    const QString device = power_tr("Device");
    const QStringList suffixes = {"1", "2", "3", "4 ", "5"};
    // There are five names; further columns keep Qt's own header numbers.
    for (int c = 0; c < m_columns && c < suffixes.size(); ++c)
        m_table->setHorizontalHeaderItem(c, new QTableWidgetItem(device + suffixes[c]));
    for (QHeaderView* header : {m_table->horizontalHeader(), m_table->verticalHeader()}) {
        header->setDefaultAlignment(Qt::AlignCenter);
        // Fixed stops the user from dragging the sections, which would break the equal cells
        // viewportEvent counts on. Resizing from code still works.
        header->setSectionResizeMode(QHeaderView::Fixed);
        QFont font = header->font();
        font.setPointSize(font.pointSize() + 1);
        header->setFont(font);
    }
    m_table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setShowGrid(false);
    for (int c = 0; c < m_columns; ++c)
        for (int r = 0; r < rows; ++r) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            // Set once from the first reading: updateTable renews text and colour but not the
            // ideal value and limits shown here.
            item->setToolTip(cellToolTip(m_channels[size_t(channel_index(r, c))]));
            m_table->setItem(r, c, item);
        }
    // Comes after the delegate, the header fonts and the items are in place, because the sizes are
    // worked out from them.
    m_table->resizeRowsToContents();
    m_table->resizeColumnsToContents();
    m_power_layout->addWidget(m_table);
}

void PowerMonitor::updateTable() {
    // The table's shape is the first list's: a later, shorter list leaves the cells past its end
    // empty and grey.
    for (int c = 0; c < m_columns; ++c)
        for (int r = 0; r < rows; ++r) {
            QTableWidgetItem* item = m_table->item(r, c);
            const auto i = size_t(channel_index(r, c));
            if (i < m_channels.size()) {
                item->setText(cellText(m_channels[i]));
                item->setBackground(cellBrush(m_channels[i]));
            } else {
                item->setText({});
                item->setBackground(cellBrush({}));
            }
        }

    const QString kind = power_kind_name(m_kind);
    if (m_fpga_temperature) {
        m_fpga_value->setText(
            QString::fromStdString(fmt::format("{:.1f} °C", std::bit_cast<float>(*m_fpga_temperature))));
        m_fpga_value->setToolTip({});
    } else {
        m_fpga_value->setText("--°C");
        m_fpga_value->setToolTip(kind + power_tr(" does not report FPGA temperature."));
    }

    std::optional<float> adc;
    float current_12 = 0;
    float current_3_3 = 0;
    for (const auto& channel : m_channels) {
        const std::string name = power_name(channel);
        const auto unit = static_cast<int32_t>(channel.unit);
        // rfind with position 0 tests for a prefix, so "ADC Temp" must begin the name. If several
        // inputs match, the last one counts.
        if (unit == 1 && name.rfind("ADC Temp", 0) == 0)
            adc = float(channel.reading) / 1000.0f;
        // The supply is recognised by its voltage anywhere in the name, among inputs in unit 2
        // only; dividing by 1000 gives amperes.
        if (unit == 2 && name.find("12") != std::string::npos)
            current_12 = float(channel.reading) / 1000.0f;
        if (unit == 2 && name.find("3.3") != std::string::npos)
            current_3_3 = float(channel.reading) / 1000.0f;
    }
    if (adc) {
        m_adc_value->setText(QString::fromStdString(fmt::format("{:.1f} °C", *adc)));
        m_adc_value->setToolTip({});
    } else {
        m_adc_value->setText("--°C");
        m_adc_value->setToolTip(kind + power_tr(" does not report ADC temperature."));
    }
    // Current times nominal voltage, summed over both supplies: 2 A at 12 V and 1 A at 3.3 V make
    // 27.3 W. A supply that was not found adds 0, and a total of exactly 0 is shown as not
    // reported.
    const float power = 3.3f * current_3_3 + 12.0f * current_12;
    if (power != 0.0f) {
        m_power_value->setText(QString::fromStdString(fmt::format("{:.1f} W", power)));
        m_power_value->setToolTip({});
    } else {
        m_power_value->setText("--W");
        m_power_value->setToolTip(kind + power_tr(" does not report power consumption."));
    }
}

// If the reading fails, updateTable is skipped and the table keeps its last values behind the
// warning. The catch also keeps the exception from leaving the timer's slot.
void PowerMonitor::refresh() {
    try {
        readBoard();
        updateTable();
    } catch (const std::exception& error) {
        ui::message(this, ui::message_kind::warning, power_tr("Power Monitor"),
                    power_tr("The power monitor could not be read:\n%1").arg(QString::fromUtf8(error.what())));
    }
}

void PowerMonitor::showEvent(QShowEvent* event) {
    // Reads at once, so that the dialog does not open on values from before it was hidden. An
    // inactive monitor has neither a board nor a table to update.
    if (!m_inactive)
        refresh();
    QDialog::showEvent(event);
}

void PowerMonitor::updateSlot() {
    // A hidden dialog leaves the board alone. That includes a monitor on a tab other than the
    // current one, as the tab widget hides its page.
    if (isVisible())
        refresh();
}

void PowerMonitor::on_clearIntButton_clicked(bool) {
    if (m_inactive)
        return;
    uint32_t mask = 0;
    try {
        mask = qvx::get_power_monitor_interrupts(m_board);
    } catch (const std::exception& error) {
        ui::message(nullptr, ui::message_kind::warning, "Orvane",
                    power_tr("The interrupts could not be read:\n%1").arg(QString::fromUtf8(error.what())));
        return;
    }
    QString lines;
    // Bit i belongs to m_channels[i]: a mask of 5 names inputs 0 and 2, and the loop ends at 3
    // with no bits left. The limit of 32 keeps the shift defined, and the last test covers a list
    // shorter than the mask.
    for (size_t i = 0; i < 32 && (mask >> i) != 0 && i < m_channels.size(); ++i)
        if (mask & (1u << i))
            lines += "\n" + QString::fromStdString(power_name(m_channels[i])) + power_tr(" value exceeds limits.");
    ui::message(nullptr, ui::message_kind::warning, "Orvane",
                lines.isEmpty() ? power_tr("No interrupts detected.")
                                : power_tr("The following interrupts were cleared:\n") + lines,
                QMessageBox::Ok);
}

PowerMonitorMultiBoard::PowerMonitorMultiBoard(std::vector<PowerMonitor*> monitors) : QDialog(nullptr) {
    // The monitors it holds as tabs have this title of their own.
    setWindowTitle(QCoreApplication::translate("PowerMonitorWidget", "Power Monitor"));
    m_layout = new QVBoxLayout;
    m_tabs = new QTabWidget;
    m_layout->addWidget(m_tabs);
    setLayout(m_layout);
    int position = 1;
    // addTab makes the tab widget the monitor's owner, so the caller must not delete it
    // afterwards. Each pointer must be valid, since its board kind is read for the title, as in "1
    // - QX56".
    for (PowerMonitor* monitor : monitors)
        m_tabs->addTab(monitor, QString::number(position++) + " - " + power_kind_name(monitor->board_kind()));
}

// clear only takes the pages out of the tabs and deletes none of them.
PowerMonitorMultiBoard::~PowerMonitorMultiBoard() {
    // The pages go with the tab widget, a child of this dialog.
    m_tabs->clear();
}

#include "moc_power_monitor.cpp"
