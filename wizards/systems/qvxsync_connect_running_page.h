#pragma once
// The testing page of the sync connection wizard. Entering it lists the boards of the selection
// and starts one test task on a worker thread that tests, board after board, the sync device's
// external-clock cable and trigger cable to the board through the board API, and reports each
// result to the page (its icons) and each board's verdict through boardTestsStatus ("Passed" or
// "Failed", with the board's serial number). When every cable passes, QVXsyncSystemCreated is
// emitted once and the success box shown; otherwise a failure box lists the cables to reconnect
// and the task waits for the answer: "Retry failed tests" tests only the failed cables again,
// "Exit wizard" ends the run.
//
// The task never waits for the GUI in a way the GUI cannot end: its wait for the answer is a
// condition variable that leaving the page (entering it again, or destroying it) cancels, after
// which the task ends without further signals. The GUI waits for a task only once it is
// cancelled, which lasts at most the one cable test in progress. The task alone reads and writes
// the results and the selection while it runs.

#include <QString>
#include <QWizardPage>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class QTreeWidget;

class QVXsyncConnectRunningPage : public QWizardPage {
    Q_OBJECT

  public:
    explicit QVXsyncConnectRunningPage(QWidget* parent = nullptr);
    ~QVXsyncConnectRunningPage() override;

    void initializePage() override;
    bool validatePage() override { return true; }

    // A test task has been started and not yet ended.
    bool tests_running() const;
    // Per system id: the external-clock and the trigger verdict of the last run; empty while a
    // run is going on.
    std::map<int, std::vector<bool>> results() const;

  signals:
    void extClockTestStatus(std::string status, int system_id, int board_id);
    void trigTestStatus(std::string status, int system_id, int board_id);
    void boardTestsStatus(QString status, QString serialNumber);
    void createMsgBox(QString text);
    void allTestsSuccess(bool createSystem);
    void QVXsyncSystemCreated();

  private:
    enum class answer_t { none, retry, exit, cancel };

    void runTests();
    // One pass over the selection; false when the run was cancelled during it.
    bool test_pass(bool retry);
    bool run_cancelled() const;
    // Tests one cable (the clock when `clock`) of a board and emits its status unless quiet.
    bool test_cable(bool clock, int system_id, int board_id, bool quiet);
    bool run_passed() const;
    QString failure_text() const;
    // Waits for the answer to the failure box, or for the page to cancel the run.
    answer_t wait_for_answer();
    void answer(answer_t a);
    // Cancels a run that has not ended and waits for its task.
    void cancel_run();

    void showExtClockStatus(std::string status, int system_id, int board_id);
    void showTrigStatus(std::string status, int system_id, int board_id);
    void show_status(int column, const std::string& status, int system_id, int board_id);
    // The table as large as its columns and rows need (at least the form's 322 x 140), so that
    // it shows every board's row and both status columns whole, without scroll bars.
    void fit_boards_tree();
    void showFailureBox(QString text);
    void showSuccessBox(bool createSystem);

    std::atomic<bool> retry_requested{false};
    std::atomic<bool> exit_requested{false};
    std::future<void> test_task;
    QTreeWidget* boards_tree = nullptr;
    std::map<int, std::vector<bool>> test_results;
    std::vector<std::pair<uint32_t, uint32_t>> selection;

    mutable std::mutex answer_mutex;
    std::condition_variable answer_changed;
    bool cancel_requested = false;
    // Counts the runs, so that the answer to a box of an earlier run never reaches a later one.
    uint64_t run_generation = 0;
};

// The row text of a board on the testing page: its model name and its system.
QString sync_test_row_text(uint32_t system_id, uint32_t board_id);
