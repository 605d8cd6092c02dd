/*
 * Declares the option, intro, running and conclusion pages of a benchmark wizard, plus the wizard
 * class itself. The option page holds nearly all the declared state: pointers to its input
 * widgets, a channel count and the facts of the first board. It adds its own validation and
 * summary to the base page and exposes its widgets through accessors. The running and conclusion
 * pages add no members and take their behaviour from their base classes.
 */
#pragma once
// The managed-buffers benchmark: the board API manages the DMA buffers (AutoDMA flag 0x20) and
// the user chooses the AutoDMA mode, the record geometry, the channels and the DMA options.

#include "wizards/benchmarks/benchmark_wizard.h"
#include "wizards/benchmarks/first_board_facts.h"

#include <vector>

// Forward declarations are enough here, because the header holds these widgets only as pointers.
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSpinBox;

class ManagedBuffersBenchmarkWizard : public BenchmarkWizard {
    Q_OBJECT
  public:
    ManagedBuffersBenchmarkWizard(int32_t system_id, QWidget* parent);
};

class ManagedBuffersBenchmarkIntroPage : public BenchmarkIntroPage {
    Q_OBJECT
  public:
    explicit ManagedBuffersBenchmarkIntroPage(QWidget* parent);
};

class ManagedBuffersBenchmarkOptionPage : public BenchmarkOptionPage {
    Q_OBJECT
  public:
    ManagedBuffersBenchmarkOptionPage(benchmark_state_t* state, QWidget* parent);
    bool validatePage() override;
    void updateSummary() override;

    // The channel rule: at least one channel, two for parallel DMA and interleaved samples.
    void checkChannelSelection();
    // The options each AutoDMA mode allows.
    void onAdmaModeChanged();

    // The accessors are const but return pointers to mutable widgets, so a caller can change the
    // page's input through a const page.
    QComboBox* mode_box() const { return m_mode; }
    QSpinBox* record_length_box() const { return m_record_length; }
    QSpinBox* records_per_buffer_box() const { return m_records_per_buffer; }
    QSpinBox* transfers_box() const { return m_transfers; }
    QLabel* summary_label() const { return m_summary; }
    QGroupBox* channel_group() const { return m_channel_group; }
    const std::vector<QCheckBox*>& channel_boxes() const { return m_channels; }
    QCheckBox* alloc_buffers_box() const { return m_alloc_buffers; }
    QCheckBox* record_headers_box() const { return m_record_headers; }
    QCheckBox* interleave_box() const { return m_interleave; }
    QCheckBox* fifo_only_box() const { return m_fifo_only; }
    QCheckBox* processed_data_box() const { return m_processed_data; }
    QCheckBox* record_footers_box() const { return m_record_footers; }
    QCheckBox* parallel_dma_box() const { return m_parallel_dma; }
    QCheckBox* save_data_box() const { return m_save_data; }

  private:
    int32_t checked_channel_count() const;
    bool parallel_required() const;
    void enable_by_kind_for_channels();

    // Held by value, so its full definition has to be included above, unlike those of the widgets.
    first_board_facts_t m_facts;
    int32_t m_channel_count = 0;
    // This pointer and the next four have no initializer, so the constructor must set them before
    // anything reads them; the later widget pointers start as null.
    QComboBox* m_mode;
    QSpinBox* m_record_length;
    QSpinBox* m_records_per_buffer;
    QSpinBox* m_transfers;
    QLabel* m_summary;
    QGroupBox* m_channel_group = nullptr;
    std::vector<QCheckBox*> m_channels;
    QCheckBox* m_alloc_buffers = nullptr;
    QCheckBox* m_record_headers = nullptr;
    QCheckBox* m_interleave = nullptr;
    QCheckBox* m_fifo_only = nullptr;
    QCheckBox* m_processed_data = nullptr;
    QCheckBox* m_record_footers = nullptr;
    QCheckBox* m_parallel_dma = nullptr;
    QCheckBox* m_save_data = nullptr;
};

// Inherits the base constructors; Q_OBJECT still gives the class its own meta-object and
// translation context.
class ManagedBuffersBenchmarkRunningPage : public BenchmarkRunningPage {
    Q_OBJECT
  public:
    using BenchmarkRunningPage::BenchmarkRunningPage;
};

class ManagedBuffersBenchmarkConclusionPage : public BenchmarkConclusionPage {
    Q_OBJECT
  public:
    using BenchmarkConclusionPage::BenchmarkConclusionPage;
};
