// The sync connection wizard, its welcome page and its cabling page.
#include "wizards/systems/qvxsync_connect_wizard.h"

#include "board/name_tables.h"
#include "model/board.h"
#include "wizards/systems/blinking_led_button.h"
#include "wizards/systems/qvxsync_connect_running_page.h"

#include <QAbstractButton>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

// Builds a Board from the ids on each call, so the name is looked up afresh and nothing is cached
// between visits to the cabling page.
QString sync_board_model_name(uint32_t system_id, uint32_t board_id) {
    const Board board(system_id, board_id);
    return QString::fromStdString(qvx::name_or_number(board.kind) + board.model_suffix);
}

QVXsyncConnectWizard::QVXsyncConnectWizard(QWidget* parent) : SyncConnectWizard(parent) {
    resize(420, 350);
    setWizardStyle(QWizard::ModernStyle);
    setWindowTitle(tr("QVX Sync Connection Wizard"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setButtonText(QWizard::BackButton, tr("Back"));
    setButtonText(QWizard::NextButton, tr("Next"));
    setButtonText(QWizard::CommitButton, tr("Commit"));
    setButtonText(QWizard::FinishButton, tr("Finish"));
    setButtonText(QWizard::CancelButton, tr("Cancel"));

    // The pages are created without a parent; setPage below makes the wizard their owner. QWizard
    // by default moves on to the next higher id, so the ids 0, 1 and 2 fix the page order, and
    // update_buttons relies on the same numbers.
    auto* intro = new QVXsyncConnectIntroPage;
    auto* demo = new QVXsyncConnectDemoPage;
    auto* running = new QVXsyncConnectRunningPage;
    // The wizard listens to its own signals: whoever emits them edits m_selection, whether or not
    // a page is showing.
    connect(this, &QVXsyncConnectWizard::addBoardToSelection, this, &QVXsyncConnectWizard::onAddBoardToSelection);
    connect(this, &QVXsyncConnectWizard::removeBoardFromSelection, this,
            &QVXsyncConnectWizard::onRemoveBoardFromSelection);
    // Signal to signal: the testing page's reports leave through the wizard, so a receiver need
    // not know the page.
    connect(running, &QVXsyncConnectRunningPage::boardTestsStatus, this, &QVXsyncConnectWizard::boardTestsStatus);
    connect(running, &QVXsyncConnectRunningPage::QVXsyncSystemCreated, this,
            &QVXsyncConnectWizard::QVXsyncSystemCreated);
    setPage(0, intro);
    setPage(1, demo);
    setPage(2, running);
    connect(this, &QWizard::currentIdChanged, this, &QVXsyncConnectWizard::update_buttons);
}

// Appends without looking for duplicates. The position in the list decides the cable number the
// cabling page gives the board.
void QVXsyncConnectWizard::onAddBoardToSelection(uint32_t systemId, uint32_t boardId) {
    m_selection.emplace_back(systemId, boardId);
}

void QVXsyncConnectWizard::onRemoveBoardFromSelection(uint32_t systemId, uint32_t boardId) {
    if (systemId == 0 && boardId == 0) {
        m_selection.clear();
        return;
    }
    // Takes out the first equal entry only, and a pair that is not listed changes nothing. The
    // rest keep their order, so boards behind the removed one get a cable number one lower when
    // the cabling page is next filled.
    const auto it = std::find(m_selection.begin(), m_selection.end(), std::pair{systemId, boardId});
    if (it != m_selection.end())
        m_selection.erase(it);
}

// The welcome page shows Next and Cancel, the cabling page Back, "Skip" and Cancel, the testing
// page (the last) Cancel and Finish: a test run cannot be gone back into.
void QVXsyncConnectWizard::update_buttons(int id) {
    button(QWizard::CancelButton)->setVisible(id < 3);
    button(QWizard::NextButton)->setVisible(id < 2);
    button(QWizard::BackButton)->setVisible(id != 0 && id != 2);
}

QVXsyncConnectIntroPage::QVXsyncConnectIntroPage(QWidget* parent) : QWizardPage(parent) {
    setTitle(tr("Welcome to the QVX Sync Connection Wizard"));
    auto* label = new QLabel(tr("This wizard will guide you through the process of connecting the external clock "
                                "and external trigger signals from your QVX Sync to your QVX digitizer boards.  It "
                                "will also test these connections."));
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

QVXsyncConnectDemoPage::QVXsyncConnectDemoPage(QWidget* parent) : QWizardPage(parent) {
    setTitle(tr("How to connect QVX Sync Cables"));
    // Set on the page, this text replaces the wizard's "Next" only while this page is current.
    setButtonText(QWizard::NextButton, tr("Skip"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("Please connect the QVX Sync cables to your QVX Sync and QVX digitizer boards as "
                                "shown in the table below."));
    label->setWordWrap(true);
    layout->addWidget(label);

    // Starts without rows; initializePage makes them, since the selection can differ at each
    // visit.
    instructions_table = new QTableWidget(0, 2);
    instructions_table->setObjectName(QStringLiteral("instructionsTable"));
    instructions_table->setHorizontalHeaderLabels({tr("Connect boards"), tr("Status")});
    instructions_table->setWindowTitle(tr("Board Status"));
    instructions_table->verticalHeader()->hide();
    QFont bold = instructions_table->horizontalHeader()->font();
    bold.setWeight(QFont::Bold);
    instructions_table->horizontalHeader()->setFont(bold);
    instructions_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    instructions_table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    layout->addWidget(instructions_table);

    auto* button_row = new QHBoxLayout;
    button_row->setAlignment(Qt::AlignRight);
    next_step_button = new QPushButton(tr("Next Step"));
    next_step_button->setObjectName(QStringLiteral("nextStepButton"));
    button_row->addWidget(next_step_button);
    layout->addLayout(button_row);
    layout->addItem(new QSpacerItem(15, 15, QSizePolicy::Fixed, QSizePolicy::Fixed));
    connect(next_step_button, &QPushButton::clicked, this, &QVXsyncConnectDemoPage::nextStep);
}

// Rebuilds the table from a copy of the wizard's selection, so a board added or removed while the
// page is showing does not shift the rows under the LEDs.
void QVXsyncConnectDemoPage::initializePage() {
    const auto* wizard_of_page = qobject_cast<const QVXsyncConnectWizard*>(wizard());
    // The cast gives null when the page is not inside a QVXsyncConnectWizard; the page then
    // behaves as for an empty selection.
    selection = wizard_of_page ? wizard_of_page->selection() : sync_selection_t{};
    // The LEDs of an earlier pass go with their cells.
    for (BlinkingLedButton* led : step_leds)
        led->stopBlinking();
    // Emptied before the cells are dropped, so that nextStep cannot reach an LED that is gone.
    step_leds.clear();
    instructions_table->clearContents();
    // Two rows per board, clock then trigger: three boards give six rows.
    instructions_table->setRowCount(int(2 * selection.size()));

    for (size_t i = 0; i < selection.size(); ++i) {
        const auto [system_id, board_id] = selection[i];
        const QString model = sync_board_model_name(system_id, board_id);
        const int n = int(i) + 1;
        // For the second board i is 1, so n is 2 and its cables ECLK2 and TRIG2 stand in rows 2
        // and 3.
        const int row = 2 * int(i);
        instructions_table->setItem(
            row, 0, new QTableWidgetItem(tr("Connect external clock cable ECLK%1 to %2 ECLK connector.").arg(n).arg(model)));
        instructions_table->setItem(
            row + 1, 0,
            new QTableWidgetItem(tr("Connect external trigger cable TRIG%1 to %2 TRIG IN connector.").arg(n).arg(model)));
        // LEDs are appended in row order, which makes an index into step_leds equal to the row
        // number; current_step depends on that.
        for (int r : {row, row + 1}) {
            auto* cell = new QWidget;
            auto* cell_layout = new QHBoxLayout(cell);
            cell_layout->setContentsMargins(0, 0, 0, 0);
            auto* led = new BlinkingLedButton;
            cell_layout->addStretch();
            cell_layout->addWidget(led);
            cell_layout->addStretch();
            led->stopBlinking();
            step_leds.push_back(led);
            // The table takes ownership of the cell, and the LED belongs to the cell through its
            // layout.
            instructions_table->setCellWidget(r, 1, cell);
        }
    }

    // An empty selection has no instruction to mark.
    current_step = 0;
    // Also enables the button again after an earlier pass went through every step and disabled it.
    next_step_button->setEnabled(!step_leds.isEmpty());
    if (!step_leds.isEmpty())
        step_leds.front()->startBlinking();

    // Computed after filling, because the column widths follow the texts. All rows are taken to be
    // as tall as row 0: with a header of 25 and four rows of 30 the height is 25 + 2 + 120 = 147.
    int height = instructions_table->horizontalHeader()->height() + 2;
    if (instructions_table->rowCount() > 0)
        height += instructions_table->rowHeight(0) * instructions_table->rowCount();
    instructions_table->setFixedSize(instructions_table->columnWidth(1) + instructions_table->columnWidth(0) + 2, height);
}

// Moves the blinking mark one row down; it does not check the cable. With two boards there are
// four LEDs, and the fourth call brings current_step to 4, stops the last LED and disables the
// button.
void QVXsyncConnectDemoPage::nextStep() {
    // As a public slot this can be called without the button, so a finished or empty list has to
    // be caught here before indexing.
    if (current_step >= step_leds.size())
        return;
    step_leds[current_step]->stopBlinking();
    ++current_step;
    if (current_step < step_leds.size())
        step_leds[current_step]->startBlinking();
    else
        next_step_button->setEnabled(false);
}

#include "moc_qvxsync_connect_wizard.cpp"
