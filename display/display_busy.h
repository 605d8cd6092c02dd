#pragma once
// Long steps of the display library that keep the calling thread busy (building the OpenCL
// programs when there are no stored binaries for them), told to whoever shows it: a window
// listens while it makes its display and shows a busy cursor for the time.

#include <functional>

namespace display_busy {

using listener = std::function<void(bool busy)>;

// Listens on this thread while it lives: tell() calls `on_busy`, then the listener that was
// there before (so listeners nest). The one before is back when it goes.
class listen {
  public:
    explicit listen(listener on_busy);
    ~listen();
    listen(const listen&) = delete;
    listen& operator=(const listen&) = delete;

  private:
    listener m_previous;
};

// A long step starts (true) or has ended (false) on this thread.
void tell(bool busy);

// Tells true at once and false when it goes, on every path.
class step {
  public:
    step() { tell(true); }
    ~step() { tell(false); }
    step(const step&) = delete;
    step& operator=(const step&) = delete;
};

} // namespace display_busy
