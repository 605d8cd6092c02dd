#pragma once
// What the stream-to-memory wizard needs of the main window, beyond what every wizard does: the
// window implements it, and the tests stand in for it.

#include "config/main_window_services.h"

class StreamToMemoryMainWindow : public MainWindowServices {
  public:
    // Gives the keyboard focus to the display section's buffers-per-frame box; the wizard calls
    // it right before it opens the display section.
    virtual void focus_display_buffers_per_frame() = 0;
};
