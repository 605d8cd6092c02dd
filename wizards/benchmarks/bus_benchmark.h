#pragma once
// The bus benchmark: buffers of the program's own, posted to every board of the system and
// filled in continuous AutoDMA mode from channel A (all channels on boards that require
// parallel DMA); the option page asks only for the transfer size and count.

#include "wizards/benchmarks/benchmark_wizard.h"
#include "wizards/benchmarks/first_board_facts.h"

class QComboBox;
class QLabel;
class QSpinBox;

class BusBenchmarkWizard : public BenchmarkWizard {
    Q_OBJECT
  public:
    BusBenchmarkWizard(int32_t system_id, QWidget* parent);
};

class BusBenchmarkIntroPage : public BenchmarkIntroPage {
    Q_OBJECT
  public:
    explicit BusBenchmarkIntroPage(QWidget* parent);
};

class BusBenchmarkOptionPage : public BenchmarkOptionPage {
    Q_OBJECT
  public:
    BusBenchmarkOptionPage(benchmark_state_t* state, QWidget* parent);
    bool validatePage() override;
    void updateSummary() override;

    QSpinBox* size_box() const { return m_size; }
    QComboBox* unit_box() const { return m_unit; }
    QSpinBox* transfers_box() const { return m_transfers; }
    QLabel* summary_label() const { return m_summary; }

  private:
    int64_t unit_bytes() const;
    void on_unit_changed();

    first_board_facts_t m_facts;
    QSpinBox* m_size;
    QComboBox* m_unit;
    QSpinBox* m_transfers;
    QLabel* m_summary;
};

class BusBenchmarkRunningPage : public BenchmarkRunningPage {
    Q_OBJECT
  public:
    using BenchmarkRunningPage::BenchmarkRunningPage;
};

class BusBenchmarkConclusionPage : public BenchmarkConclusionPage {
    Q_OBJECT
  public:
    using BenchmarkConclusionPage::BenchmarkConclusionPage;
};
