// The board identification dialog and its LED.
#include "config/identify_board_widget.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Each tick flips the LED once, so a full on and off cycle takes two ticks, 2000 ms.
constexpr int identify_blink_period_ms = 1000;

QLineEdit* identify_id_edit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setFixedWidth(26);
    edit->setAlignment(Qt::AlignRight);
    return edit;
}

// The label is created without a parent; it gets one when its row joins the dialog's layout, which
// also makes the dialog delete it.
void add_identify_row(QVBoxLayout* layout, const QString& label, QLineEdit* edit) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    row->addStretch();
    row->addWidget(edit);
    layout->addLayout(row);
}

} // namespace

LedWidget::LedWidget(QWidget* parent) : QWidget(parent) {
    setFixedSize(32, 32);
}

void LedWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QBrush(Qt::gray), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QBrush(lit ? Qt::green : Qt::darkGreen, Qt::SolidPattern));
    // The 2 pixel pen is centred on the outline, so shrinking the rectangle by 1 pixel per side
    // keeps the whole ring inside the widget.
    painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
}

IdentifyBoardWidget::IdentifyBoardWidget(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("IdentifyBoardWidget"));
    setWindowTitle(QStringLiteral("Identify"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 16, 16);
    layout->setSpacing(10);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    system_id_edit = identify_id_edit(this, "systemIdEdit");
    board_id_edit = identify_id_edit(this, "boardIdEdit");
    add_identify_row(layout, QStringLiteral("System ID"), system_id_edit);
    add_identify_row(layout, QStringLiteral("Board ID"), board_id_edit);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    auto* led_row = new QHBoxLayout;
    led = new LedWidget(this);
    led->setObjectName(QStringLiteral("led"));
    led_row->addStretch();
    led_row->addWidget(led);
    led_row->addStretch();
    layout->addLayout(led_row);
    // The timer is only created here; showEvent starts it, so an unshown dialog does not blink.
    blink_timer = new QTimer(this);
    connect(blink_timer, &QTimer::timeout, this, &IdentifyBoardWidget::blink);
}

// The board's LED goes off also when the dialog goes with its page while identifying.
IdentifyBoardWidget::~IdentifyBoardWidget() {
    blink_timer->stop();
    // Sent without looking at the timer, unlike in stop_blinking, so a receiver must accept a stop
    // after an earlier stop or with no start before it.
    emit stopBoardLED();
}

void IdentifyBoardWidget::show_ids(uint32_t system_id, uint32_t board_id) {
    system_id_edit->setText(QString::number(system_id));
    board_id_edit->setText(QString::number(board_id));
}

// paintEvent reads lit when it draws, so the new phase becomes visible only through the update
// request.
void IdentifyBoardWidget::blink() {
    blink_phase = !blink_phase;
    led->lit = blink_phase;
    led->update();
}

// Starting a timer that already runs restarts its interval, so a repeated show event leaves one
// timer running but sends startBoardLED again.
void IdentifyBoardWidget::showEvent(QShowEvent* event) {
    blink_timer->start(identify_blink_period_ms);
    emit startBoardLED();
    QDialog::showEvent(event);
}

// The running timer is the record that a showing is still open, which is what limits the stop
// signal to one per showing.
void IdentifyBoardWidget::stop_blinking() {
    if (!blink_timer->isActive())
        return;
    blink_timer->stop();
    emit stopBoardLED();
}

// QDialog::closeEvent calls reject() on a visible dialog, so stop_blinking runs a second time on
// this path and returns early there.
void IdentifyBoardWidget::closeEvent(QCloseEvent* event) {
    stop_blinking();
    QDialog::closeEvent(event);
}

// Escape arrives here without a close event, so the blinking has to be stopped in this path too.
void IdentifyBoardWidget::reject() {
    stop_blinking();
    QDialog::reject();
}

#include "moc_identify_board_widget.cpp"
