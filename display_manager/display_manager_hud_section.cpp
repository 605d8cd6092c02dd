// The record-index section of the heads-up display.

#include "display_manager/display_manager_hud_section.h"

#include <QApplication>
#include <QGridLayout>
#include <QIcon>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>

#include <algorithm>
#include <limits>

namespace {

// The range of the spin box before the display manager announces the first frame's size.
constexpr int first_maximum = 50000;

// White frames and #6BFFFF digits on the dark strip, the arrows drawn by the two 7 x 5 images.
const char* const spin_box_style = R"(QToolTip { color: black; }
QSpinBox {
    border: 1px solid white;
    border-radius: 3px;
    color: #6BFFFF;
}
QSpinBox:hover, QSpinBox:focus, QSpinBox:disabled {
    border: 1px solid white;
    border-radius: 3px;
}
QSpinBox::up-button {
    subcontrol-origin: border;
    subcontrol-position: top right;
    border-left: 1px solid white;
    border-bottom: 1px solid white;
}
QSpinBox::down-button {
    subcontrol-origin: border;
    subcontrol-position: bottom right;
    border-left: 1px solid white;
}
QSpinBox::up-arrow {
    image: url(:/res/up_arrow.png);
    width: 7px;
    height: 5px;
}
QSpinBox::down-arrow {
    image: url(:/res/down_arrow.png);
    width: 7px;
    height: 5px;
})";

// A record number as the spin box can hold it: the largest frames count more records than an
// int holds, and such a frame shows its last records as the largest number the box can show.
int spin_value(uint64_t number) {
    return int(std::min<uint64_t>(number, uint64_t(std::numeric_limits<int>::max())));
}

} // namespace

Display_manager_hud_section::Display_manager_hud_section(QWidget* parent) : QWidget(parent) {
    if (objectName().isEmpty())
        setObjectName("Display_manager_hud_section");
    setWindowTitle(tr("Form"));

    m_grid = new QGridLayout(this);
    m_grid->setObjectName("gridLayout");
    m_grid->setSpacing(0);
    m_grid->setContentsMargins(0, 0, 0, 0);

    m_spin_box = new QSpinBox(this);
    m_spin_box->setObjectName("recordIndexSpinBox");
    m_spin_box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spin_box->setMinimumSize(82, 18);
    m_spin_box->setMaximumSize(82, 18);
    m_spin_box->setBaseSize(82, 18);
    m_spin_box->setContentsMargins(0, 0, 0, 0);
    m_spin_box->setRange(1, first_maximum);
    m_spin_box->setToolTip(tr("Record number"));
    m_spin_box->setStyleSheet(spin_box_style);

    m_timestamp_button = new QPushButton(this);
    m_timestamp_button->setEnabled(true);
    m_timestamp_button->setFixedSize(26, 18);
    m_timestamp_button->setIcon(QIcon(":/res/Stamp-04.png"));
    m_timestamp_button->setContentsMargins(0, 0, 0, 0);

    m_grid->addItem(new QSpacerItem(5, 1, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 0);
    m_grid->addWidget(m_spin_box, 0, 1);
    m_grid->addItem(new QSpacerItem(5, 1, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 2);
    m_grid->addWidget(m_timestamp_button, 0, 3);
    m_grid->addItem(new QSpacerItem(5, 1, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 4);

    connect(m_spin_box, &QSpinBox::valueChanged, this,
            &Display_manager_hud_section::on_recordIndexSpinBox_valueChanged);
    setFont(QApplication::font());
    connect(m_timestamp_button, &QPushButton::clicked, this, &Display_manager_hud_section::timestampButtonClicked);
}

Display_manager_hud_section::~Display_manager_hud_section() = default;

// Both come with every frame: the box is set (and so repainted, with what lies under it) only
// when what it shows changes.
void Display_manager_hud_section::onSetRecordIdx(uint32_t record_idx) {
    if (const int value = spin_value(uint64_t(record_idx) + 1); value != m_spin_box->value())
        m_spin_box->setValue(value);
}

void Display_manager_hud_section::onSetRecordMaxIdx(uint32_t record_max_idx) {
    // Counted in 64 bits: 0xFFFFFFFF more records than the last index would wrap to 0 in 32.
    const uint64_t records = uint64_t(record_max_idx) + 1;
    if (records == m_records)
        return;
    m_records = records;
    if (const int maximum = spin_value(records); maximum != m_spin_box->maximum())
        m_spin_box->setMaximum(maximum);
    if (const QString suffix = QStringLiteral("/%1").arg(records); suffix != m_spin_box->suffix())
        m_spin_box->setSuffix(suffix);
}

void Display_manager_hud_section::on_recordIndexSpinBox_valueChanged(int record_number) {
    m_spin_box->setValue(record_number);
    // The index of what the box shows: a number outside its range is shown clamped, and the
    // index announced is that of the record shown, never one below the first.
    emit recordIdxChanged(uint32_t(m_spin_box->value() - 1));
}

#include "moc_display_manager_hud_section.cpp"
