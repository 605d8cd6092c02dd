#pragma once
// The acquisition page of the stream-to-memory wizard: the AutoDMA mode, the record or transfer
// geometry, the transfers per acquisition and what they add up to. Entering it asks the acquire
// section for a finite acquisition of that many buffers, through the hub.

#include "wizards/stream_to_memory/stream_to_memory_page.h"

class StreamToMemoryConfigureAcquisition : public StreamToMemoryPage {
    Q_OBJECT
  public:
    enum row_t { mode_row = 0, geometry_row = 1, records_row = 2, transfers_row = 3, total_row = 4 };

    StreamToMemoryConfigureAcquisition(uint32_t system_id, StreamToMemoryMainWindow* main_window, QWidget* parent);

    // Publishes the finite-acquisition request for the page's system, then the transfers per
    // acquisition for every system, then refreshes.
    void initializePage() override;
    // Refuses an infinite acquisition.
    bool validatePage() override;
    void refresh();
};
