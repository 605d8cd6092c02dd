#pragma once
// A 15 x 15 round LED drawn with a style sheet: fresh green when made, steady dark green when
// stopped, and blinking between dark green and a dim green every 500 ms.

#include <QPushButton>

class QTimer;

class BlinkingLedButton : public QPushButton {
    Q_OBJECT

  public:
    explicit BlinkingLedButton(QWidget* parent = nullptr);

    // Shows dark green at once and changes colour every 500 ms.
    void startBlinking();
    // Steady dark green.
    void stopBlinking();
    bool blinking() const;

    static const char* const fresh_style;
    static const char* const steady_style;
    static const char* const dim_style;

  public slots:
    void toggleLed();

  private:
    QTimer* toggle_timer = nullptr;
    bool dim_next = false;
};
