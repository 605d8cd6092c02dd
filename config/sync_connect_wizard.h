#pragma once
// What the systems page needs of the sync connection wizard, which belongs to a higher layer:
// the signals through which the page keeps the wizard's selection in step with the boards the
// user gathered under the sync device, and those through which the wizard answers each board's
// cable test and the created system. The wizard derives from it, so that the page connects to
// them by type.

#include <QString>
#include <QWizard>

#include <cstdint>

class SyncConnectWizard : public QWizard {
    Q_OBJECT

  public:
    using QWizard::QWizard;

  signals:
    // A board's cable test: "Passed" or "Failed", with the board's serial number.
    void boardTestsStatus(QString status, QString serialNumber);
    // Every cable of the selection passed: the device's boards make one system.
    void QVXsyncSystemCreated();
    // The selection follows the page; (0, 0) takes every board away.
    void addBoardToSelection(uint32_t systemId, uint32_t boardId);
    void removeBoardFromSelection(uint32_t systemId, uint32_t boardId);
};
