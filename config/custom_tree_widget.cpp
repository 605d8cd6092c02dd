// The systems page's tree class.
#include "config/custom_tree_widget.h"

#include "board/name_tables.h"
#include "config/system_board_data.h"

#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>

namespace {

// The object name decides which role a tree plays: the drag, drag-end and drop code all compare
// objectName() with these two, so a tree under another name neither starts a drag nor takes a
// drop. Neither name may contain "-", because dropEvent cuts the payload at the last one.
const QString custom_tree_systems_name = QStringLiteral("systemsTree");
const QString custom_tree_sync_name = QStringLiteral("qvxSyncTree");

} // namespace

CustomTreeWidget::CustomTreeWidget() : QTreeWidget(nullptr) {
    // Board kinds and serial numbers travel through queued connections.
    qRegisterMetaType<qvx::board_type_t>();
    qRegisterMetaType<std::string>();
    setDragDropMode(QAbstractItemView::DragDrop);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

// Top-level items are refused because a board sits below a system or device item. Data "A-7"
// dragged from the systems tree gives the text "A-7-systemsTree".
std::optional<QByteArray> CustomTreeWidget::board_drag_payload(QTreeWidgetItem* item) const {
    if (!item || !(item->flags() & Qt::ItemIsDragEnabled) || !item->parent())
        return std::nullopt;
    if (objectName() != custom_tree_systems_name && objectName() != custom_tree_sync_name)
        return std::nullopt;
    // A board of a system of several boards stays where it is: the system would lose a board.
    if (objectName() == custom_tree_systems_name && item->parent()->childCount() != 1)
        return std::nullopt;
    const QString data = item->data(0, board_item_data_role).toString();
    if (data.isEmpty())
        return std::nullopt;
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream << data + QStringLiteral("-") + objectName();
    return payload;
}

// The drag runs inside the press, before the base class sees the event. By then finish_board_drag
// may have deleted the item, so nothing after start_board_drag may use that pointer.
void CustomTreeWidget::mousePressEvent(QMouseEvent* event) {
    if (dragEnabled() && event->button() == Qt::LeftButton) {
        if (QTreeWidgetItem* item = itemAt(event->position().toPoint()); item && (item->flags() & Qt::ItemIsDragEnabled))
            start_board_drag(item);
    }
    QTreeWidget::mousePressEvent(event);
}

void CustomTreeWidget::start_board_drag(QTreeWidgetItem* item) {
    const auto payload = board_drag_payload(item);
    if (!payload)
        return;
    auto* mime = new QMimeData;
    mime->setData(mime_type, *payload);
    // QDrag takes ownership of the mime data, and Qt disposes of the drag object once it has
    // ended, so neither is deleted here.
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setHotSpot(QPoint(0, 0));
    // exec returns only after the drop, so the receiving tree has already handled the payload when
    // this tree removes its item.
    finish_board_drag(item, drag->exec(Qt::MoveAction));
}

void CustomTreeWidget::finish_board_drag(QTreeWidgetItem* item, Qt::DropAction result) {
    // A refused or cancelled drag ends here and leaves the item where it was.
    if (result != Qt::MoveAction && result != Qt::CopyAction)
        return;
    // The board text and the parent are read before the delete, since the item can give neither
    // afterwards.
    const auto board = parse_board_data_text(item->data(0, board_item_data_role).toString().toStdString());
    QTreeWidgetItem* system = item->parent();
    if (objectName() == custom_tree_sync_name) {
        // Without a readable board text the item still goes, but no signal is sent.
        if (board)
            emit removeBoardQVXsyncSystem(board->system_id, 1);
        delete item;
    } else if (objectName() == custom_tree_systems_name) {
        const QSignalBlocker blocker(this);
        // The item's destructor detaches it from its parent, so the child count below no longer
        // includes it. The blocker keeps this tree's own signals quiet meanwhile.
        delete item;
        // Never a system item that still holds boards.
        if (system && system->childCount() == 0)
            delete system;
    }
}

void CustomTreeWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(mime_type))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CustomTreeWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(mime_type))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CustomTreeWidget::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasFormat(mime_type)) {
        event->ignore();
        return;
    }
    QByteArray payload = event->mimeData()->data(mime_type);
    QDataStream stream(&payload, QIODevice::ReadOnly);
    QString text;
    stream >> text;
    // The tree's name follows the last "-": a serial number may hold "-" itself.
    const qsizetype cut = text.lastIndexOf(QLatin1Char('-'));
    // "A-7-systemsTree" is cut at index 3 into "A-7" and "systemsTree". Text without "-" leaves
    // the source empty, which matches neither tree below.
    const QString source = cut < 0 ? QString() : text.mid(cut + 1);
    const QString data = cut < 0 ? QString() : text.left(cut);
    const auto board = parse_board_data_text(data.toStdString());
    if (!board) {
        event->ignore();
        return;
    }
    const QString serial = QString::fromStdString(board->serial_number);
    if (source == custom_tree_systems_name && objectName() == custom_tree_sync_name) {
        QTreeWidgetItem* device = nullptr;
        // A single device takes the drop wherever it lands; otherwise the pointer must be over a
        // top-level item that carries the device text.
        if (topLevelItemCount() == 1) {
            device = topLevelItem(0);
        } else if (QTreeWidgetItem* under = itemAt(event->position().toPoint());
                   under && !under->parent() && under->data(0, sync_device_text_role).isValid()) {
            device = under;
        }
        if (!device) {
            event->ignore();
            return;
        }
        auto* item = new QTreeWidgetItem(device);
        item->setData(0, system_item_id_role, board->system_id);
        item->setData(0, board_item_id_role, 1u);
        item->setData(0, board_item_data_role, data);
        item->setText(0, QString::fromStdString(qvx::name_or_number(board->kind)) + QStringLiteral(" - ") + serial);
        device->setExpanded(true);
        emit boardTestsStatus(QStringLiteral("Untested"), serial);
        emit addBoardQVXsyncSystem(board->system_id, 1, board->kind, board->serial_number);
        event->acceptProposedAction();
    } else if (source == custom_tree_sync_name && objectName() == custom_tree_systems_name) {
        // No item is made here; the signals ask for it. The system is announced before its board,
        // and sorting comes last.
        emit addSystem(board->system_id);
        emit addBoard(board->system_id, 1, board->kind, board->serial_number);
        emit sortSystems();
        event->acceptProposedAction();
    } else {
        // This also catches a drop on the tree the board came from, so the board stays in place.
        event->ignore();
    }
}

#include "moc_custom_tree_widget.cpp"
