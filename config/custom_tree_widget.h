#pragma once
// The tree class of the systems page's two trees (the board systems, and the sync device with
// the systems tied together by it): single selection, and board items dragged between them. The
// signals tell the page what a drop asks for; the page receives them queued, so that what they
// add or sort happens after the drop has returned.
//
// A drag carries one QString, written with QDataStream: the board's data text
// (system_board_data.h), "-", and the object name of the tree it comes from ("systemsTree" or
// "qvxSyncTree"). Only the board of a single-board system leaves the systems tree (its system
// item goes with it), and only a board not yet tied into a created sync system leaves the sync
// tree.

#include "board/board_kinds.h"

#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <optional>
#include <string>

class CustomTreeWidget : public QTreeWidget {
    Q_OBJECT

  public:
    // No parent: the page's layouts adopt the tree.
    CustomTreeWidget();

    // The MIME type of a dragged board item.
    const QString mime_type = QStringLiteral("application/x-qtreewidgetitem");

    // The payload of a drag of the board item; empty for an item that cannot be dragged.
    std::optional<QByteArray> board_drag_payload(QTreeWidgetItem* item) const;
    // Drags the board item; returns when the drag is over.
    void start_board_drag(QTreeWidgetItem* item);
    // The end of a drag of the item from this tree: a board that was moved or copied leaves
    // the tree (from the sync tree the wizard learns it through removeBoardQVXsyncSystem; from
    // the systems tree its system item goes too, once it holds no board).
    void finish_board_drag(QTreeWidgetItem* item, Qt::DropAction result);

  signals:
    void addBoardQVXsyncSystem(uint32_t systemId, uint32_t boardId, qvx::board_type_t board_type,
                               std::string serial_number);
    void removeBoardQVXsyncSystem(uint32_t systemId, uint32_t boardId);
    void sortSystems();
    void addSystem(uint32_t systemId);
    void addBoard(uint32_t system_id, uint32_t board_id, qvx::board_type_t board_type, std::string serial_number);
    void boardTestsStatus(QString status, QString serialNumber);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
