#pragma once
// Waiting for what a display window shows: its 33 ms timer draws and presents what it was handed
// a tick or two after it took it. A test that looks at the picture waits until the picture stays
// the same over a few ticks, instead of for a fixed time that a loaded machine may overrun.

#include "tests/support/hang_bound.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTest>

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

// Grabs the picture until it is drawn and has not changed for `steady_ms`, and returns it; the
// last one grabbed when that does not happen within `ms`, which only ends a hang. The quiet time
// is a fixed wait on purpose: no change may come within it.
inline QImage wait_steady(const std::function<QImage()>& grab, int steady_ms = 150, int ms = hang_bound::ms) {
    QImage last = grab();
    QElapsedTimer unchanged;
    unchanged.start();
    (void)QTest::qWaitFor(
        [&] {
            QImage now = grab();
            if (!drawn(now) || now != last) {
                last = std::move(now);
                unchanged.restart();
                return false;
            }
            return unchanged.elapsed() >= steady_ms;
        },
        ms);
    return last;
}

} // namespace steady_picture
