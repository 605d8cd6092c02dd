// The testing page of the sync connection wizard.
#include "wizards/systems/qvxsync_connect_running_page.h"

#include "board/qvxapi_wrappers.h"
#include "board/qvxsync_devices.h"
#include "model/board.h"
#include "platform/ui/dialogs.h"
#include "wizards/systems/qvxsync_connect_wizard.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>

#include <spdlog/spdlog.h>

namespace {

// Tests the clock and trigger cable of each selected board on a worker thread while the page shows
// the progress. initializePage() ends any earlier run, rebuilds the rows and starts runTests(),
// which reports through signals that the GUI thread receives queued. After a failed pass the
// worker sleeps in wait_for_answer() until showFailureBox() passes on the user's choice or
// cancel_run() wakes it. The answer flags are shared under answer_mutex; test_results belongs to
// the worker while it runs. These three words are the statuses carried by the signals.
const char* const sync_test_in_progress = "inProgress";
const char* const sync_test_passed = "Passed";
const char* const sync_test_failed = "Failed";

// Compares the text of the status, not pointers, since it arrives as a std::string. Whatever is
// neither passed nor failed gets the reload icon, which is how a running test looks.
QIcon sync_test_icon(const QStyle* style, const std::string& status) {
    if (status == sync_test_passed)
        return style->standardIcon(QStyle::SP_DialogApplyButton);
    if (status == sync_test_failed)
        return style->standardIcon(QStyle::SP_DialogCancelButton);
    return style->standardIcon(QStyle::SP_BrowserReload);
}

// The button tells its status in its tool tip too.
QPushButton* sync_test_status_button(const QIcon& icon, const QString& tip) {
    // Made without a parent: the tree takes ownership when setItemWidget() places the button in a
    // cell.
    auto* button = new QPushButton(icon, QString());
    button->setToolTip(tip);
    button->setFlat(true);
    button->setFixedWidth(60);
    return button;
}

} // namespace

// Besides being the text of a row, this is the key by which show_status() finds the row again, so
// both must build it through this function.
QString sync_test_row_text(uint32_t system_id, uint32_t board_id) {
    return QCoreApplication::translate("QVXsyncConnectRunningPage", "%1 (System %2)")
        .arg(sync_board_model_name(system_id, board_id))
        .arg(system_id);
}

QVXsyncConnectRunningPage::QVXsyncConnectRunningPage(QWidget* parent) : QWizardPage(parent) {
    // Status signals cross threads with a std::string argument, and a queued connection has to
    // know the type to copy it.
    qRegisterMetaType<std::string>();
    setTitle(tr("Testing connections"));
    boards_tree = new QTreeWidget;
    boards_tree->setObjectName(QStringLiteral("boardsTree"));
    boards_tree->setColumnCount(3);
    boards_tree->setHeaderLabels({tr("Boards"), tr("Ext. Clock"), tr("Trig IN")});
    boards_tree->header()->setDefaultAlignment(Qt::AlignCenter);
    boards_tree->header()->setDefaultSectionSize(200);
    boards_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    boards_tree->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    boards_tree->header()->resizeSection(2, 60);
    boards_tree->setFixedWidth(322);
    boards_tree->setFixedHeight(140);

    auto* layout = new QVBoxLayout(this);
    // Ties the page to its layout's size hint, so the page grows when fit_boards_tree() gives the
    // tree a larger fixed size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addItem(new QSpacerItem(5, 7, QSizePolicy::Fixed, QSizePolicy::Fixed));
    auto* row = new QHBoxLayout;
    row->addItem(new QSpacerItem(39, 5, QSizePolicy::Fixed, QSizePolicy::Fixed));
    row->addWidget(boards_tree);
    layout->addLayout(row);
    layout->addItem(new QSpacerItem(5, 45, QSizePolicy::Fixed, QSizePolicy::Expanding));

    // The task's signals arrive queued, on the GUI thread, in the order they were emitted.
    connect(this, &QVXsyncConnectRunningPage::extClockTestStatus, this, &QVXsyncConnectRunningPage::showExtClockStatus);
    connect(this, &QVXsyncConnectRunningPage::trigTestStatus, this, &QVXsyncConnectRunningPage::showTrigStatus);
    connect(this, &QVXsyncConnectRunningPage::createMsgBox, this, &QVXsyncConnectRunningPage::showFailureBox);
    connect(this, &QVXsyncConnectRunningPage::allTestsSuccess, this, &QVXsyncConnectRunningPage::showSuccessBox);
}

// The task works on this object's members and signals, so it must have ended before they are
// destroyed.
QVXsyncConnectRunningPage::~QVXsyncConnectRunningPage() {
    cancel_run();
}

void QVXsyncConnectRunningPage::cancel_run() {
    {
        // Set under the mutex so that the worker cannot test the flag, miss the notification and
        // then sleep for good.
        std::lock_guard lock(answer_mutex);
        cancel_requested = true;
    }
    answer_changed.notify_all();
    // The future is not valid before the first run. A cable test under way is not interrupted, so
    // this blocks the calling thread until that test returns and the worker sees the flag.
    if (test_task.valid())
        test_task.wait();
    // What the ended task posted and the page has not shown yet belongs to no run any more.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

bool QVXsyncConnectRunningPage::tests_running() const {
    // Waiting for zero seconds only polls the task's state. Before the first run the future is
    // invalid and may not be waited on, so valid() is asked first.
    return test_task.valid() && test_task.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

std::map<int, std::vector<bool>> QVXsyncConnectRunningPage::results() const {
    // The worker writes test_results without a lock, so the map is copied only once the task has
    // ended; until then the caller gets an empty map.
    if (tests_running())
        return {};
    return test_results;
}

void QVXsyncConnectRunningPage::initializePage() {
    // The old worker must be gone before the flags, the selection and the results it uses are
    // reset below.
    cancel_run();
    // Lets a failure box still open from an earlier run see that its answer no longer applies.
    ++run_generation;
    {
        std::lock_guard lock(answer_mutex);
        cancel_requested = false;
    }
    // An answer left over from the earlier run would otherwise settle the first failure of this
    // one without asking.
    retry_requested = false;
    exit_requested = false;

    const auto* wizard_of_page = qobject_cast<const QVXsyncConnectWizard*>(wizard());
    // Copied into the page, so that the worker reads a list that stays the same for the whole run.
    selection = wizard_of_page ? wizard_of_page->selection() : sync_selection_t{};
    boards_tree->clear();
    test_results.clear();
    const QIcon untested = style()->standardIcon(QStyle::SP_TitleBarContextHelpButton);
    for (const auto& [system_id, board_id] : selection) {
        auto* item = new QTreeWidgetItem(boards_tree);
        item->setText(0, sync_test_row_text(system_id, board_id));
        boards_tree->setItemWidget(item, 1, sync_test_status_button(untested, tr("Not tested")));
        boards_tree->setItemWidget(item, 2, sync_test_status_button(untested, tr("Not tested")));
    }
    fit_boards_tree();
    // Started last, because from here on the worker reads the selection and writes the results.
    // launch::async gives it a thread of its own; the deferred policy would run nothing until
    // somebody waited.
    test_task = std::async(std::launch::async, [this] { runTests(); });
}

// Runs on the worker thread and touches no widget: progress leaves only through signals. `clock`
// picks both the test and the signal, so column 1 or column 2 changes. With `quiet` the cable is
// tested in the same way but nothing is emitted.
bool QVXsyncConnectRunningPage::test_cable(bool clock, int system_id, int board_id, bool quiet) {
    const auto report = [&](const char* status) {
        if (quiet)
            return;
        if (clock)
            emit extClockTestStatus(status, system_id, board_id);
        else
            emit trigTestStatus(status, system_id, board_id);
    };
    HANDLE board = KorvelGetBoardBySystemID(uint32_t(system_id), uint32_t(board_id));
    report(sync_test_in_progress);
    sb_device_handle device = qvxsync_devices::handle(0);
    const uint8_t verdict =
        clock ? KorvelTestQVXsyncExtClockConnection(device, board) : KorvelTestQVXsyncTrigConnection(device, board);
    // Any non-zero verdict counts as connected.
    const bool connected = (verdict & 0xFF) != 0;
    report(connected ? sync_test_passed : sync_test_failed);
    return connected;
}

bool QVXsyncConnectRunningPage::run_passed() const {
    for (const auto& [system_id, board_id] : selection) {
        const auto it = test_results.find(int(system_id));
        // A system without an entry or with fewer than two verdicts counts as not passed, so an
        // incomplete run is never reported as a success.
        if (it == test_results.end() || it->second.size() < 2 || !it->second[0] || !it->second[1])
            return false;
    }
    return true;
}

// The cable numbers count every board of the selection, as on the cabling page.
QString QVXsyncConnectRunningPage::failure_text() const {
    QString text = tr("Tests have failed. Please follow these instructions and try again:\n");
    for (size_t i = 0; i < selection.size(); ++i) {
        const auto [system_id, board_id] = selection[i];
        // at() throws for a system without results; runTests() calls this only after a full pass,
        // which has made an entry for each system in the selection.
        const auto& verdicts = test_results.at(int(system_id));
        const QString model = sync_board_model_name(system_id, board_id);
        // Numbered from 1 by position, whether or not the boards before it failed: if only the
        // third board's clock test failed, the text names ECLK3.
        const int n = int(i) + 1;
        if (!verdicts[0])
            text += QStringLiteral("\n") +
                    tr("Connect external clock cable ECLK%1 to %2 ECLK connector.").arg(n).arg(model);
        if (!verdicts[1])
            text += QStringLiteral("\n") +
                    tr("Connect external trigger cable TRIG%1 to %2 TRIG IN connector.").arg(n).arg(model);
    }
    return text;
}

QVXsyncConnectRunningPage::answer_t QVXsyncConnectRunningPage::wait_for_answer() {
    std::unique_lock lock(answer_mutex);
    // The condition is tested before sleeping, so an answer given before the worker gets here is
    // not lost; it also guards against spurious wake-ups.
    answer_changed.wait(lock, [this] { return retry_requested || exit_requested || cancel_requested; });
    // Cancelling wins over an answer that came at the same time, since cancel_run() is waiting for
    // the worker to leave.
    if (cancel_requested)
        return answer_t::cancel;
    if (retry_requested) {
        // Used up here, so that the next failed pass asks again and does not retry on the old
        // answer.
        retry_requested = false;
        return answer_t::retry;
    }
    exit_requested = false;
    return answer_t::exit;
}

// Called on the GUI thread to wake the worker. Only retry and exit come this way; cancel has its
// own flag, which cancel_run() sets.
void QVXsyncConnectRunningPage::answer(answer_t a) {
    {
        std::lock_guard lock(answer_mutex);
        if (a == answer_t::retry)
            retry_requested = true;
        else
            exit_requested = true;
    }
    answer_changed.notify_all();
}

bool QVXsyncConnectRunningPage::run_cancelled() const {
    std::lock_guard lock(answer_mutex);
    return cancel_requested;
}

// The first pass tests every cable and shows each result; a retry tests only the failed ones
// again, quietly, so that the icons keep the first pass's results.
bool QVXsyncConnectRunningPage::test_pass(bool retry) {
    for (const auto& [system_id, board_id] : selection) {
        // Cancelling is looked at before each cable, so leaving the page waits for one test at
        // most. False means the pass was cut short, not that a cable failed.
        if (run_cancelled())
            return false;
        // Built for its serial number, which identifies the board in the signal below.
        const Board board(system_id, board_id);
        const int s = int(system_id), b = int(board_id);
        auto& verdicts = test_results[s];
        // Adds two false verdicts on the first pass and changes nothing on a retry, so a cable
        // that has passed keeps its true and is skipped below.
        verdicts.resize(2, false);
        if (!verdicts[0])
            verdicts[0] = test_cable(true, s, b, retry);
        if (run_cancelled())
            return false;
        if (!verdicts[1])
            verdicts[1] = test_cable(false, s, b, retry);
        emit boardTestsStatus(verdicts[0] && verdicts[1] ? sync_test_passed : sync_test_failed,
                              QString::fromStdString(board.serial_number));
    }
    return true;
}

void QVXsyncConnectRunningPage::runTests() {
    try {
        // A first pass that was cancelled ends the run without any box.
        if (!test_pass(false))
            return;
        // Each round shows what is still missing and waits. Exit and cancel both leave the loop by
        // returning, so the success signal below is reached only when run_passed() holds.
        while (!run_passed()) {
            if (run_cancelled())
                return;
            // The text is made here, on the worker, while the results stand still; the box itself
            // opens on the GUI thread.
            emit createMsgBox(failure_text());
            if (wait_for_answer() != answer_t::retry || !test_pass(true))
                return;
        }
        if (!run_cancelled())
            emit allTestsSuccess(true);
    } catch (const std::exception& e) {
        // Nobody calls get() on the future, so an exception that left this function would stay in
        // it unnoticed. The run ends with a log entry and without a box.
        spdlog::error("QVX Sync connection tests ended: {}", e.what());
    }
}

void QVXsyncConnectRunningPage::showExtClockStatus(std::string status, int system_id, int board_id) {
    show_status(1, status, system_id, board_id);
}

void QVXsyncConnectRunningPage::showTrigStatus(std::string status, int system_id, int board_id) {
    show_status(2, status, system_id, board_id);
}

void QVXsyncConnectRunningPage::show_status(int column, const std::string& status, int system_id, int board_id) {
    const QString row = sync_test_row_text(uint32_t(system_id), uint32_t(board_id));
    for (int i = 0; i < boards_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = boards_tree->topLevelItem(i);
        // The first matching row is updated and the search ends; a status for a board that is not
        // in the tree is dropped.
        if (item->text(0).compare(row, Qt::CaseInsensitive) == 0) {
            const QString tip = status == sync_test_passed   ? tr("Passed")
                                : status == sync_test_failed ? tr("Failed")
                                                             : tr("Testing...");
            // The new button replaces the old one in the cell, and the view deletes the one it
            // replaces.
            boards_tree->setItemWidget(item, column, sync_test_status_button(sync_test_icon(style(), status), tip));
            return;
        }
    }
}

// Sizes the tree so that its columns and rows fit without scrolling, but never below 322 x 140.
// With columns of 260, 90 and 60 and a frame of 1 on each side the width is 412; columns of 200,
// 70 and 45 give 317, so 322 is used.
void QVXsyncConnectRunningPage::fit_boards_tree() {
    constexpr int least_width = 322, least_height = 140;
    constexpr int first_column_width = 200;
    QHeaderView* header = boards_tree->header();
    const QAbstractItemView* view = boards_tree; // the size hints are public through the view
    // A long model name widens the first column beyond 200; a short one leaves it there.
    header->resizeSection(0, std::max(first_column_width, view->sizeHintForColumn(0)));
    int columns = 0;
    for (int c = 0; c < boards_tree->columnCount(); ++c) {
        // The status columns follow their contents (the buttons) and their titles.
        if (c > 0)
            header->resizeSection(c, std::max(header->sectionSizeHint(c), view->sizeHintForColumn(c)));
        columns += header->sectionSize(c);
    }
    // A row is as high as its text or its status buttons.
    int rows = 0;
    for (int i = 0; i < boards_tree->topLevelItemCount(); ++i) {
        // The row hint alone may be lower than the buttons placed in the cells, so their heights
        // are compared as well.
        int height = view->sizeHintForRow(i);
        for (int c = 1; c < boards_tree->columnCount(); ++c)
            if (const QWidget* button = boards_tree->itemWidget(boards_tree->topLevelItem(i), c))
                height = std::max(height, button->sizeHint().height());
        rows += height;
    }
    const int frame = 2 * boards_tree->frameWidth();
    // Three rows of 24 under a header of 25 with a frame of 2 come to 99, so the height stays 140;
    // eight such rows need 219.
    boards_tree->setFixedSize(std::max(least_width, columns + frame),
                              std::max(least_height, header->sizeHint().height() + rows + frame));
}

void QVXsyncConnectRunningPage::showFailureBox(QString text) {
    ui::message_t m{ui::message_kind::critical,
                    tr("QVX Sync Connection Wizard"),
                    text,
                    QMessageBox::Retry | QMessageBox::Abort,
                    QMessageBox::Retry,
                    nullptr,
                    {{QMessageBox::Retry, tr("Retry failed tests")}, {QMessageBox::Abort, tr("Exit wizard")}}};
    // The box runs its own event loop, in which the page can be deleted or entered again. The
    // guarded pointer shows the first case and the copied run number the second.
    const QPointer<QVXsyncConnectRunningPage> self(this);
    const uint64_t generation = run_generation;
    // The worker sleeps in wait_for_answer() while this box is open, so the results do not change
    // under the text shown.
    const QMessageBox::StandardButton chosen = ui::message(m);
    // The page went, or its run was replaced by a new one while the box was open.
    if (!self || run_generation != generation)
        return;
    // Escape and the title bar's close count as giving up.
    answer(chosen == QMessageBox::Retry ? answer_t::retry : answer_t::exit);
}

// The system is created while the box is still shown.
void QVXsyncConnectRunningPage::showSuccessBox(bool createSystem) {
    if (createSystem)
        emit QVXsyncSystemCreated();
    // The box has no parent, and after the signal above no member of the page is used any more.
    ui::message(nullptr, ui::message_kind::information, tr("QVX Sync Connection Wizard"),
                tr("All tests passed successfully."));
}

#include "moc_qvxsync_connect_running_page.cpp"
