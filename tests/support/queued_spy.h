#pragma once
// Records a signal that another thread emits (the acquisition manager's, on its own thread) on
// the thread that made the recorder: every emission reaches an object of this thread through a
// queued connection, and is appended there. The test then reads what it recorded without racing
// the emitting thread (QSignalSpy appends on the emitting thread, without a lock).
//
//   queued_spy stopped(manager, &AcquisitionManager::acquisitionStopped);
//   ...
//   if (stopped.isEmpty()) stopped.wait();
//   std::get<1>(stopped.front())

#include "tests/support/hang_bound.h"

#include <QObject>
#include <QTest>

#include <tuple>
#include <type_traits>
#include <vector>

template <class... Args> class queued_spy {
  public:
    using call_t = std::tuple<Args...>;

    template <class Sender, class Signal> queued_spy(const Sender* sender, Signal signal) {
        QObject::connect(
            sender, signal, &m_context, [this](const Args&... args) { m_calls.emplace_back(args...); },
            Qt::QueuedConnection);
    }
    queued_spy(const queued_spy&) = delete;
    queued_spy& operator=(const queued_spy&) = delete;

    int count() const { return int(m_calls.size()); }
    bool isEmpty() const { return m_calls.empty(); }
    const call_t& front() const { return m_calls.front(); }
    const call_t& back() const { return m_calls.back(); }
    const call_t& operator[](size_t i) const { return m_calls.at(i); }
    void clear() { m_calls.clear(); }
    // Runs the event loop until one more emission is recorded, or the time that ends a hang is up.
    bool wait(int ms = hang_bound::ms) {
        const size_t before = m_calls.size();
        return QTest::qWaitFor([&] { return m_calls.size() > before; }, ms);
    }

  private:
    QObject m_context;
    std::vector<call_t> m_calls;
};

template <class Sender, class Owner, class... Args>
queued_spy(const Sender*, void (Owner::*)(Args...)) -> queued_spy<std::decay_t<Args>...>;
