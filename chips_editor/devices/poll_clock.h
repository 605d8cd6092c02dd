#pragma once
// The clock of the chips' hardware waits (a command word's answer, a busy engine, a done bit):
// the monotonic clock, with a pause between polls. A test may put an emulated clock in its place,
// to count the polls of a wait against emulated time whatever the host's scheduling.

#include <chrono>

namespace chips_editor {

class poll_clock {
  public:
    virtual ~poll_clock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    // The pause between two polls; it may last longer than asked on a loaded host.
    virtual void pause(std::chrono::microseconds time) = 0;
};

// The clock the waits use: the monotonic clock and a sleep, unless another is in place.
poll_clock& current_poll_clock();
// Puts `clock` in place for every wait from now on (null: the monotonic clock again) and returns
// the clock in place before. The clock must outlive its use.
poll_clock* use_poll_clock(poll_clock* clock);

} // namespace chips_editor
