#pragma once
// The window benchmarks' waits, with the event loop running as the program's own runs it: QTest's
// waits sleep 10 ms between their rounds of events, which holds every queued hand-over back and
// lets the window's threads take their events in bursts that a user's program never sees.

#include <QEventLoop>
#include <QTimer>

namespace bench {

// Runs the calling thread's event loop for `ms` milliseconds.
inline void run_event_loop_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace bench
