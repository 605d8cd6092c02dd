// The blinking LED of the cabling page.
#include "wizards/systems/blinking_led_button.h"

#include <QTimer>

// Shows an LED's state by swapping style sheets on a small button. startBlinking() runs a timer
// whose ticks call toggleLed(), and dim_next carries the phase from one tick to the next;
// stopBlinking() ends on dark green whatever the phase was.
const char* const BlinkingLedButton::fresh_style = "border-radius: 7px; background-color: #7CFC00;";
const char* const BlinkingLedButton::steady_style = "border-radius: 7px; background-color: darkgreen;";
const char* const BlinkingLedButton::dim_style = "border-radius: 7px; background-color: #798f63;";

BlinkingLedButton::BlinkingLedButton(QWidget* parent) : QPushButton(parent) {
    setFixedSize(15, 15);
    setStyleSheet(QString::fromLatin1(fresh_style));
    toggle_timer = new QTimer(this);
    connect(toggle_timer, &QTimer::timeout, this, &BlinkingLedButton::toggleLed);
}

void BlinkingLedButton::startBlinking() {
    // Reset so that the direct toggleLed() call below shows dark green now, not after the first
    // 500 ms.
    dim_next = false;
    toggle_timer->start(500);
    toggleLed();
}

void BlinkingLedButton::stopBlinking() {
    toggle_timer->stop();
    setStyleSheet(QString::fromLatin1(steady_style));
}

bool BlinkingLedButton::blinking() const {
    return toggle_timer->isActive();
}

void BlinkingLedButton::toggleLed() {
    setStyleSheet(QString::fromLatin1(dim_next ? dim_style : steady_style));
    dim_next = !dim_next;
}

#include "moc_blinking_led_button.cpp"
