#pragma once
// The system-memory page of the stream-to-memory wizard: how large one transfer and the whole
// acquisition are, how much physical memory is free, and how many transfers fit into the share
// of it the user allows. It refuses to go on when the acquisition does not fit.

#include "wizards/stream_to_memory/stream_resources.h"
#include "wizards/stream_to_memory/stream_to_memory_page.h"

#include <cstdint>
#include <optional>

class QSpinBox;

// What the memory page computed last.
struct stream_memory_figures_t {
    uint64_t free_memory = 0;
    std::optional<uint64_t> transfer_size; // bytes; none when too large for 64 bits
    // floor(percent of the free memory / transfer size); none when the transfer size is 0.
    std::optional<double> maximum_transfers;
    uint32_t transfers_per_acquisition = 0;
    std::optional<uint64_t> acquisition_size;
    QString error; // no figures: why
};

class StreamToMemoryConfigureMemory : public StreamToMemoryPage {
    Q_OBJECT
  public:
    enum row_t {
        heading_row = 0,
        percent_row = 1,
        free_row = 2,
        maximum_row = 3,
        options_heading_row = 4,
        transfer_size_row = 5,
        transfers_row = 6,
        acquisition_size_row = 7,
        packing_row = 8,
    };

    StreamToMemoryConfigureMemory(uint32_t system_id, StreamToMemoryMainWindow* main_window,
                                  stream_to_memory_resources_t resources, QWidget* parent);

    void initializePage() override { refresh(); }
    // Refuses when fewer transfers fit than one acquisition takes, or the figures are missing.
    bool validatePage() override;
    void refresh();

    QSpinBox* percent_box() const { return m_percent; }
    const stream_memory_figures_t& figures() const { return m_figures; }

  private:
    stream_to_memory_resources_t m_resources;
    QSpinBox* m_percent;
    stream_memory_figures_t m_figures;
};
