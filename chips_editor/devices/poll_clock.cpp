/*
 * Gives the hardware waits their clock: one atomic pointer names a replacement, and while it is
 * null the single monotonic clock below serves.
 */
#include "chips_editor/devices/poll_clock.h"

#include <atomic>
#include <thread>

namespace chips_editor {

namespace {

class monotonic_poll_clock final : public poll_clock {
  public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void pause(std::chrono::microseconds time) override { std::this_thread::sleep_for(time); }
};

monotonic_poll_clock poll_clock_monotonic;
std::atomic<poll_clock*> poll_clock_in_place{nullptr};

} // namespace

poll_clock& current_poll_clock() {
    poll_clock* clock = poll_clock_in_place.load(std::memory_order_acquire);
    return clock ? *clock : poll_clock_monotonic;
}

// The swap is one atomic step, so a caller can hand the returned pointer back later to restore the
// previous clock.
poll_clock* use_poll_clock(poll_clock* clock) {
    return poll_clock_in_place.exchange(clock, std::memory_order_acq_rel);
}

} // namespace chips_editor
