// The frame of the benchmark wizards: buttons, pages, the worker and its polls, cancel, the
// conclusion texts and the board-properties form.
#include "wizards/benchmarks/benchmark_wizard.h"

#include "board/capabilities.h"
#include "board/typed_calls.h"
#include "platform/api/board_parameters.h"
#include "wizards/benchmarks/benchmark_texts.h"
#include "wizards/benchmarks/board_transfer_run.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <chrono>
#include <exception>

namespace {

constexpr uint32_t link_speed_capability = qvxapi::capability::pcie_link_speed;
constexpr uint32_t link_width_capability = qvxapi::capability::pcie_link_width;

QString from_utf8(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

BenchmarkWizard::BenchmarkWizard(QWidget* parent) : QWizard(parent) {
    setWizardStyle(QWizard::ModernStyle);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setButtonText(QWizard::BackButton, tr("Back"));
    setButtonText(QWizard::NextButton, tr("Next"));
    setButtonText(QWizard::CommitButton, tr("Commit"));
    setButtonText(QWizard::FinishButton, tr("Finish"));
    setButtonText(QWizard::CancelButton, tr("Cancel"));
    connect(this, &QWizard::currentIdChanged, this, [this](int id) { apply_button_visibility(id); });
    // QWizard's own handling of the click was connected first, so this runs after it.
    connect(button(QWizard::BackButton), &QAbstractButton::clicked, this, [this] { skip_back_over_running_page(); });
}

// The wait has to happen here: m_state is a member and is gone before the base class deletes the
// child pages, while the worker still writes to it. Setting abort first lets a board run end after
// its current wait.
BenchmarkWizard::~BenchmarkWizard() {
    if (m_running && m_running->worker_running()) {
        m_state.abort = true;
        m_running->wait_for_worker();
    }
}

// Boards must be in the state before add_benchmark_pages, which reads them for the property rows.
// A system with no boards leaves the map empty.
void BenchmarkWizard::fill_boards(int32_t system_id) {
    for (uint32_t id = 1; id <= qvx::boards_in_system_by_system_id(uint32_t(system_id)); ++id)
        m_state.boards[int32_t(id)] = qvx::get_board_by_system_id(uint32_t(system_id), id);
}

// buildProperties is virtual, so it is called on the finished page rather than from a constructor,
// where an override would not be reached. The page ids ascend, and QWizard by default goes on to
// the next higher id.
void BenchmarkWizard::add_benchmark_pages(BenchmarkIntroPage* intro, BenchmarkOptionPage* options,
                                          BenchmarkRunningPage* running, BenchmarkConclusionPage* conclusion) {
    conclusion->buildProperties();
    m_running = running;
    setPage(intro_page, intro);
    setPage(options_page, options);
    setPage(running_page_id, running);
    setPage(conclusion_page, conclusion);
}

// During a run Cancel is the only one of these three buttons shown. An id outside the four pages,
// such as the -1 QWizard uses for no page, changes nothing.
void BenchmarkWizard::apply_button_visibility(int id) {
    struct visibility {
        bool back, next, cancel;
    };
    visibility v{true, true, true};
    switch (id) {
    case intro_page: v = {false, true, true}; break;
    case options_page: v = {true, true, true}; break;
    case running_page_id: v = {false, false, true}; break;
    case conclusion_page: v = {true, false, false}; break;
    default: return;
    }
    button(QWizard::BackButton)->setVisible(v.back);
    button(QWizard::NextButton)->setVisible(v.next);
    button(QWizard::CancelButton)->setVisible(v.cancel);
}

// Back on the conclusion first lands on the running page, the previous one in the history; the
// second back() reaches the options. QWizard calls initializePage only on the way forward, so
// passing over the running page starts no run.
void BenchmarkWizard::skip_back_over_running_page() {
    if (currentId() == running_page_id)
        back();
}

// abort must be set before next(): entering the conclusion calls its initializePage, which picks
// the result text by that flag. The worker is not waited for, so it may still be cleaning up
// behind the conclusion.
void BenchmarkWizard::reject() {
    if (currentId() == running_page_id) {
        m_state.abort = true;
        next();
        return;
    }
    QDialog::reject();
}

// The wait comes before the running page is entered. A cancelled run ends with finish_run, which
// sets abort again; if that fell after reset_progress, the new run would stop as cancelled.
bool BenchmarkWizard::validateCurrentPage() {
    if (currentId() == options_page)
        wait_for_previous_run();
    return QWizard::validateCurrentPage();
}

void BenchmarkWizard::wait_for_previous_run() {
    if (!m_running || !m_running->worker_running())
        return;
    // A cancelled worker may still wait for a board (up to its time-out per board): wait with the
    // event loop running rather than freeze the window.
    QProgressDialog progress(tr("Waiting for the cancelled benchmark to end..."), QString(), 0, 0, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(200);
    QEventLoop loop;
    QTimer timer;
    // The worker sends no signal at its end, so the GUI thread looks at the future every 10 ms.
    connect(&timer, &QTimer::timeout, &loop, [&] {
        if (!m_running->worker_running())
            loop.quit();
    });
    timer.start(10);
    if (m_running->worker_running())
        loop.exec();
    m_running->wait_for_worker();
}

BenchmarkIntroPage::BenchmarkIntroPage(const QString& title, const QString& text, QWidget* parent)
    : QWizardPage(parent) {
    setTitle(title);
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

BenchmarkOptionPage::BenchmarkOptionPage(benchmark_state_t* state, QWidget* parent)
    : QWizardPage(parent), m_state(state) {
    setTitle(tr("Select benchmark options"));
    setSubTitle(tr("Then click Next to begin the benchmark."));
}

BenchmarkRunningPage::BenchmarkRunningPage(benchmark_state_t* state, QWidget* parent)
    : QWizardPage(parent), m_state(state), m_progress(new QProgressBar), m_rate_label(new QLabel) {
    setTitle(tr("Performing benchmark"));
    setSubTitle(tr("Please wait, this may take several minutes."));
    m_progress->setMinimum(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_progress);
    layout->addWidget(m_rate_label);
}

// The worker's lambda holds this page by pointer, so the page must outlive it. Nothing is aborted
// here: a run not cancelled before is waited for to its end.
BenchmarkRunningPage::~BenchmarkRunningPage() {
    wait_for_worker();
}

// A future that was never started is not valid and counts as not running. get() is not called on
// it, so it stays valid after the worker's end and can be asked again.
bool BenchmarkRunningPage::worker_running() const {
    return m_worker.valid() && m_worker.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void BenchmarkRunningPage::wait_for_worker() {
    if (m_worker.valid())
        m_worker.wait();
}

void BenchmarkRunningPage::initializePage() {
    m_progress->setMaximum(m_state->transfer_count);
    m_progress->reset();
    // The previous worker must be over before the reset below, or its last writes to abort and the
    // error would land in the new run.
    wait_for_worker();
    benchmark_settings_t settings = m_state->settings();
    settings.wait_timeout_ms = m_wait_timeout_ms;
    // Progress, rates and error start afresh before the page is first polled.
    m_state->reset_progress();
    // std::launch::async forces a thread of its own; a deferred body would run only when waited
    // for, on the GUI thread, and the polls would not see it become ready.
    m_worker = std::async(std::launch::async, [this, settings = std::move(settings)] {
        try {
            runBenchmark(settings);
        } catch (const std::exception& error) {
            // A worker body reports its own failures; this catches what escaped it.
            m_state->abort = true;
            m_state->set_error(error.what());
        } catch (...) {
            m_state->abort = true;
            m_state->set_error("unknown error");
        }
    });
    // The number tells this run's chain of polls from an older one. If a poll of run 1 is still
    // due when run 2 starts, it arrives with 1 while m_run is 2 and is dropped; otherwise two
    // chains would poll run 2.
    const uint64_t run = ++m_run;
    QTimer::singleShot(1, this, [this, run] { poll_run(run); });
}

void BenchmarkRunningPage::runBenchmark(const benchmark_settings_t& settings) {
    run_board_transfers(*m_state, settings);
}

void BenchmarkRunningPage::poll_run(uint64_t run) {
    if (run == m_run)
        pollBenchmark();
}

void BenchmarkRunningPage::pollBenchmark() {
    poll_with_rate_text(from_utf8(board_rate_text(m_state->current_rate)) + ".");
}

// Each poll plans the next, until one finds the worker done. After a cancel the conclusion is
// already the current page, and the check of currentId keeps next() from being called on it.
void BenchmarkRunningPage::poll_with_rate_text(const QString& rate_text) {
    if (m_worker.valid() && m_worker.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) {
        if (wizard() && wizard()->currentId() == BenchmarkWizard::running_page_id)
            wizard()->next();
        return;
    }
    m_progress->setValue(m_state->transfers_done);
    m_rate_label->setText(tr("The current transfer rate is ") + rate_text);
    const uint64_t run = m_run;
    QTimer::singleShot(500, this, [this, run] { poll_run(run); });
}

BenchmarkConclusionPage::BenchmarkConclusionPage(benchmark_state_t* state, QWidget* parent)
    : QWizardPage(parent), m_state(state), m_result(new QLabel) {
    setTitle(tr("Completing the Benchmark Wizard"));
}

// The abort flag decides, not the error text, because finish_run sets it for failures and cancels
// alike. A cancelled run whose clean-up has failed by then shows that error instead of the cancel.
QString BenchmarkConclusionPage::result_text(const QString& complete_text) const {
    if (m_state->abort) {
        const std::string error = m_state->error();
        if (!error.empty())
            return tr("The benchmark failed with error: ") + from_utf8(error) + ".\n";
        return tr("The benchmark was aborted.\n");
    }
    return complete_text;
}

void BenchmarkConclusionPage::initializePage() {
    m_result->setText(result_text(tr("The average transfer rate was ") +
                                  from_utf8(board_rate_text(m_state->average_rate)) + ".\n"));
}

// Must run once, since it installs the page's layout, and with the boards already in the state.
// Without a board 1 the form stays empty.
void BenchmarkConclusionPage::buildProperties() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_result);
    layout->addWidget(new QLabel(tr("Board properties:\n")));
    m_form = new QFormLayout;
    layout->addLayout(m_form);
    const auto& boards = m_state->boards;
    const auto first = boards.find(1);
    if (first == boards.end())
        return;
    const QString indent = "    ";
    // Each value is read before its row is added, so a failed query leaves no row without a value.
    // A speed of 3 is shown as Gen3.
    const auto link_rows = [&](const QString& in, qvx::board_handle_t board) {
        m_form->addRow(in + tr("Link Width"),
                       new QLabel(QString::number(qvx::query_capability(board, qvx::capability_t{link_width_capability}))));
        m_form->addRow(in + tr("Link Speed"),
                       new QLabel("Gen" + QString::number(
                                              qvx::query_capability(board, qvx::capability_t{link_speed_capability}))));
    };
    try {
        const qvx::board_type_t kind = qvx::get_board_kind(first->second);
        m_form->addRow(indent + tr("Board Type"), new QLabel(from_utf8(fmt::format("{}", kind))));
        m_form->addRow(indent + tr("Interface Type"), new QLabel(from_utf8(fmt::format("{}", qvu::get_bus_type(kind)))));
        // Type and interface come from board 1 and appear once. With two or more boards each gets
        // a heading row, and its link rows are indented by 8 spaces instead of 4.
        if (boards.size() == 1) {
            link_rows(indent, first->second);
        } else {
            for (const auto& [id, board] : boards) {
                m_form->addRow(indent + "Board " + QString::number(id), new QLabel);
                link_rows(indent + indent, board);
            }
        }
    } catch (const std::exception& error) {
        // The facts that could be read stay; the failure takes the next row.
        m_form->addRow(new QLabel(indent + from_utf8(error.what())));
    }
}

#include "moc_benchmark_wizard.cpp"
