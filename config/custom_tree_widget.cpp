// The systems page's tree class.
#include "config/custom_tree_widget.h"

CustomTreeWidget::CustomTreeWidget() : QTreeWidget(nullptr) {
    // Board kinds and serial numbers travel through queued connections.
    qRegisterMetaType<qvx::board_type_t>();
    qRegisterMetaType<std::string>();
    setDragDropMode(QAbstractItemView::DragDrop);
    setSelectionMode(QAbstractItemView::SingleSelection);
}
