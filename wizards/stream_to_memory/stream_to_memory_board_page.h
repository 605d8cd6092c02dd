#pragma once
// The board page of the stream-to-memory wizard: the sample rate, the time one record (or the
// whole streamed acquisition) spans, the trigger position, the enabled channels and the trigger
// system, each with the section that changes it.
//
// A sample rate of 0 (an external clock of 0 Hz) or a record length of 0 gives no time and no
// trigger position: the rows say why, and the page refuses to go on.

#include "wizards/stream_to_memory/stream_to_memory_page.h"

class StreamToMemoryConfigureBoard : public StreamToMemoryPage {
    Q_OBJECT
  public:
    enum row_t {
        heading_row = 0,
        sample_rate_row = 1,
        time_row = 2,
        trigger_position_row = 3,
        channels_heading_row = 4,
        channels_row = 5,
        trigger_system_row = 6,
    };

    StreamToMemoryConfigureBoard(uint32_t system_id, StreamToMemoryMainWindow* main_window, QWidget* parent);

    void initializePage() override { refresh(); }
    // Refuses an infinite acquisition, a sample rate of 0 and a record length of 0.
    bool validatePage() override;
    void refresh();
};
