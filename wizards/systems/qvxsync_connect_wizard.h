#pragma once
// The sync connection wizard: a welcome page, a cabling page that lists one instruction per cable
// from the sync device to the boards of the selection and marks the current one with a blinking
// LED, and a testing page (qvxsync_connect_running_page.h) that tests every cable.
//
// The selection is the list of boards the user gathered under the sync device on the systems
// page, each known by the (single-board) system it comes from and its board id there (1), in the
// order they arrived; the systems page keeps it in step through addBoardToSelection and
// removeBoardFromSelection ((0, 0) takes every board away), also while the wizard is hidden.

#include "config/sync_connect_wizard.h"

#include <QWizardPage>

#include <QList>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class BlinkingLedButton;
class QPushButton;
class QTableWidget;

using sync_selection_t = std::vector<std::pair<uint32_t, uint32_t>>;

// Its signals (boardTestsStatus, QVXsyncSystemCreated, addBoardToSelection,
// removeBoardFromSelection) are those the systems page connects to (config/sync_connect_wizard.h).
class QVXsyncConnectWizard : public SyncConnectWizard {
    Q_OBJECT

  public:
    explicit QVXsyncConnectWizard(QWidget* parent = nullptr);

    const sync_selection_t& selection() const { return m_selection; }

  public slots:
    void onAddBoardToSelection(uint32_t systemId, uint32_t boardId);
    void onRemoveBoardFromSelection(uint32_t systemId, uint32_t boardId);

  private:
    void update_buttons(int id);

    sync_selection_t m_selection;
};

class QVXsyncConnectIntroPage : public QWizardPage {
    Q_OBJECT

  public:
    explicit QVXsyncConnectIntroPage(QWidget* parent = nullptr);
    bool validatePage() override { return true; }
};

class QVXsyncConnectDemoPage : public QWizardPage {
    Q_OBJECT

  public:
    explicit QVXsyncConnectDemoPage(QWidget* parent = nullptr);
    void initializePage() override;
    bool validatePage() override { return true; }

    // The instruction being carried out, an index into the LEDs of the rows.
    int step() const { return current_step; }
    const QList<BlinkingLedButton*>& leds() const { return step_leds; }

  public slots:
    void nextStep();

  private:
    QTableWidget* instructions_table = nullptr;
    QPushButton* next_step_button = nullptr;
    QList<BlinkingLedButton*> step_leds;
    int current_step = 0;
    sync_selection_t selection;
};

// The model name of a board as the cabling instructions name it: the kind's name and the model
// suffix ("QX29-D6").
QString sync_board_model_name(uint32_t system_id, uint32_t board_id);
