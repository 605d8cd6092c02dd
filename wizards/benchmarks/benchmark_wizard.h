#pragma once
// The frame of the three benchmark wizards: a wizard of four pages (introduction, options,
// running, conclusion) over one shared benchmark_state_t.
//
// The options page writes the settings on Next; entering the running page starts a run on a
// worker thread (each run works from its own copy of the settings), which the page polls, 1 ms
// after the start and then every 500 ms, waiting at most 1 ms each time. Cancel on the running
// page sets the abort flag and shows the conclusion at once; the worker stops at the end of its
// current step. Back on the conclusion page returns to the options page, and Next there runs
// again. A cancelled worker that has not ended yet when Next is pressed on the options page is
// waited for first, with the event loop running, so that two runs never overlap.

#include "wizards/benchmarks/benchmark_state.h"

#include <QWizard>
#include <QWizardPage>

#include <cstdint>
#include <future>

class QFormLayout;
class QLabel;
class QProgressBar;

class BenchmarkIntroPage;
class BenchmarkOptionPage;
class BenchmarkRunningPage;
class BenchmarkConclusionPage;

class BenchmarkWizard : public QWizard {
    Q_OBJECT
  public:
    enum page_id { intro_page = 0, options_page = 1, running_page_id = 2, conclusion_page = 3 };

    explicit BenchmarkWizard(QWidget* parent);
    // Stops and waits for a worker still running: it uses the state this wizard holds.
    ~BenchmarkWizard() override;

    benchmark_state_t& state() { return m_state; }
    BenchmarkRunningPage* running_page() const { return m_running; }

    // Cancel: on the running page it aborts the run and shows the conclusion, elsewhere it closes.
    void reject() override;
    bool validateCurrentPage() override;

  protected:
    // The boards of the system, ids from 1 while the board API counts that many.
    void fill_boards(int32_t system_id);
    // Adds the four pages in their order; the conclusion page builds its properties first.
    void add_benchmark_pages(BenchmarkIntroPage* intro, BenchmarkOptionPage* options, BenchmarkRunningPage* running,
                             BenchmarkConclusionPage* conclusion);

  private:
    void apply_button_visibility(int id);
    void skip_back_over_running_page();
    void wait_for_previous_run();

    benchmark_state_t m_state;
    BenchmarkRunningPage* m_running = nullptr;
};

class BenchmarkIntroPage : public QWizardPage {
    Q_OBJECT
  public:
    BenchmarkIntroPage(const QString& title, const QString& text, QWidget* parent);
};

class BenchmarkOptionPage : public QWizardPage {
    Q_OBJECT
  public:
    BenchmarkOptionPage(benchmark_state_t* state, QWidget* parent);
    bool validatePage() override = 0;
    // Recomputes the summary label from the page's inputs.
    virtual void updateSummary() = 0;

  protected:
    benchmark_state_t* m_state;
};

class BenchmarkRunningPage : public QWizardPage {
    Q_OBJECT
  public:
    BenchmarkRunningPage(benchmark_state_t* state, QWidget* parent);
    // Waits for the worker's end.
    ~BenchmarkRunningPage() override;

    void initializePage() override;
    bool validatePage() override { return true; }
    // The worker body; the board transfer run unless a benchmark has its own.
    virtual void runBenchmark(const benchmark_settings_t& settings);
    virtual void pollBenchmark();

    bool worker_running() const;
    void wait_for_worker();
    // How long the board transfer run waits for one buffer (5 s unless a test says otherwise).
    void set_wait_timeout_ms(uint32_t ms) { m_wait_timeout_ms = ms; }

    QProgressBar* progress_bar() const { return m_progress; }
    QLabel* rate_label() const { return m_rate_label; }

  protected:
    // One poll with the given label text for the current rate.
    void poll_with_rate_text(const QString& rate_text);

    benchmark_state_t* m_state;
    QProgressBar* m_progress;
    QLabel* m_rate_label;

  private:
    void poll_run(uint64_t run);

    std::future<void> m_worker;
    uint64_t m_run = 0; // counts the runs, so that a poll of an earlier run stops
    uint32_t m_wait_timeout_ms = 5000;
};

class BenchmarkConclusionPage : public QWizardPage {
    Q_OBJECT
  public:
    BenchmarkConclusionPage(benchmark_state_t* state, QWidget* parent);

    void initializePage() override;
    // Lays the page out: the result label, "Board properties:" and a form of the boards' facts.
    virtual void buildProperties();

    QLabel* result_label() const { return m_result; }
    QFormLayout* properties_form() const { return m_form; }

  protected:
    // The result for a failed or cancelled run, or, for a complete one, `complete_text`.
    QString result_text(const QString& complete_text) const;

    benchmark_state_t* m_state;
    QLabel* m_result;
    QFormLayout* m_form = nullptr;
};
