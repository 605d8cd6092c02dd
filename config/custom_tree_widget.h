#pragma once
// The tree class of the systems page's two trees (the board systems, and the sync device with
// the systems tied together by it): single selection, and board items dragged between them. The
// signals tell the page what a drop asks for; the page receives them queued, so that what they
// add or sort happens after the drop has returned.

#include "board/board_kinds.h"

#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <string>

class CustomTreeWidget : public QTreeWidget {
    Q_OBJECT

  public:
    // No parent: the page's layouts adopt the tree.
    CustomTreeWidget();

    // The MIME type of a dragged board item.
    const QString mime_type = QStringLiteral("application/x-qtreewidgetitem");

  signals:
    void addBoardQVXsyncSystem(uint32_t systemId, uint32_t boardId, qvx::board_type_t board_type,
                               std::string serial_number);
    void removeBoardQVXsyncSystem(uint32_t systemId, uint32_t boardId);
    void sortSystems();
    void addSystem(uint32_t systemId);
    void addBoard(uint32_t system_id, uint32_t board_id, qvx::board_type_t board_type, std::string serial_number);
    void boardTestsStatus(QString status, QString serialNumber);
};
