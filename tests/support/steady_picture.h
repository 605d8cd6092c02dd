#pragma once
// Waiting for what a display window shows: its 33 ms timer draws and presents what it was handed
// a tick or two after it took it, and presents at every tick. A test that looks at the picture
// waits until the picture stays the same over a few ticks of every display window, counted in
// presents, instead of for a time that a loaded machine may overrun.

#include "display/qkd_window.h"
#include "platform/d3d11/faults.h"
#include "tests/support/hang_bound.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <functional>

namespace steady_picture {

// Whether the picture shows more than one colour (a window not drawn yet shows one).
inline bool drawn(const QImage& picture) {
    if (picture.isNull())
        return false;
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            if (picture.pixel(x, y) != first)
                return true;
    return false;
}

// The presents of every swap chain of the process so far.
inline int presents() {
    return d3d11::testing::call_count("present");
}

// The display windows of the process: each presents once a tick.
inline int display_windows() {
    const auto windows = QGuiApplication::allWindows();
    return int(std::count_if(windows.begin(), windows.end(),
                             [](QWindow* w) { return qobject_cast<QKDWindow*>(w) != nullptr; }));
}

// Grabs the picture until it is drawn and has not changed over `ticks` presents of each display
// window (the presents of the whole process, `ticks` for each display window open), and returns
// it; the last one grabbed when that does not happen within `ms`, which only ends a hang.
inline QImage wait_steady(const std::function<QImage()>& grab, int ticks = 4, int ms = hang_bound::ms) {
    QImage last = grab();
    int unchanged_since = presents();
    (void)QTest::qWaitFor(
        [&] {
            QImage now = grab();
            if (!drawn(now) || now != last) {
                last = std::move(now);
                unchanged_since = presents();
                return false;
            }
            return presents() - unchanged_since >= ticks * std::max(display_windows(), 1);
        },
        ms);
    return last;
}

} // namespace steady_picture
