#pragma once
// QKDWindow_DX11: the concrete display window.
//
// It creates the window's display in its constructor (the display's renderer draws into the
// window's native surface), hands over everything the base window kept until then, keeps the
// display's size in device pixels equal to the window's, and drives painting with a 33 ms
// timer: it asks the display for a new paint only when something changed (or a time-based
// persistence is fading the traces) and the display has finished the previous paint, and
// presents on every tick. Hidden within a shown window it rests (QKDWindow::resting). The graph widgets derive from it;
// take_screenshot_() stays for them to provide.

#include "display/qkd_window.h"

class QPaintEvent;
class QResizeEvent;

class QKDWindow_DX11 : public QKDWindow {
    Q_OBJECT

  public:
    QKDWindow_DX11(uint64_t windowId, rendererBackend backend, unsigned deviceIndex, QWidget* parent);
    // The window's destruction hides it: that is no rest to follow any more.
    ~QKDWindow_DX11() override;

    void set_current() override;
    // The display's screenshot; null without a display.
    const char* grab_screenshot(int* width, int* height) override;
    // The paint decision of every tick (and of Qt's paint requests), then a present.
    void paintEvent(QPaintEvent* event) override;

  private slots:
    void paintSlot();

  private:
    // Rests while hidden_in_shown_window(): the tick stops (a picture owed is no longer waited
    // for), and starts again with a paint once the window shows.
    void follow_visibility() override;
    void resizeEvent(QResizeEvent* event) override;
    // Creates the display (replacing one that existed) and hands the kept state over.
    void initialize();
    // Hands a size in device-independent pixels to the display, in device pixels, unless it
    // is the size handed last.
    void resizeWdw(float width, float height);
};
