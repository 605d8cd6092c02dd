#pragma once
// The tab of one chip: the table of its registers with a context menu that reads the selected
// registers from the chip or writes them to it, and in developer mode, beside it, the table of the
// bit fields of one register. The two tables stay in step: an edit in either shows in the other.

#include <memory>
#include <vector>

#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include "chips_editor/devices/chip_device.h"
#include "chips_editor/views/register_map_model.h"

class QMenu;

class RegisterMapTableItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit RegisterMapTableItemDelegate(uint64_t data_size, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), data_size(data_size) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // The text the delegate draws in the cell; null when Qt's own painting applies.
    QString cell_text(const QModelIndex& index) const;

    uint64_t data_size;
    int32_t margin = 5;
};

class RegisterBreakdownTableItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit RegisterBreakdownTableItemDelegate(uint64_t data_size, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), data_size(data_size) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    QString cell_text(const QModelIndex& index) const;

    uint64_t data_size; // the register's width, not the field's
    int32_t value_column = RegisterBreakdownModel::value_column;
    int32_t margin = 5;
};

class RegisterBreakdownWidget : public QTableView {
  public:
    RegisterBreakdownWidget(uint64_t data_size, QWidget* parent = nullptr);

    RegisterBreakdownModel& breakdown_model() { return model_; }

  private:
    RegisterBreakdownModel model_;
    RegisterBreakdownTableItemDelegate delegate_;
};

class RegisterMapWidget : public QWidget {
    Q_OBJECT
  public:
    RegisterMapWidget(std::vector<Register> registers, std::shared_ptr<chip_device> device, bool developer,
                      QWidget* parent = nullptr);

    // The registers of the selected cells, one per address, in ascending address order.
    std::vector<Register> selected_registers() const;

    // The context menu as it would be shown (its first action reads, its second writes).
    std::unique_ptr<QMenu> make_context_menu();
    // The context menu's two commands; a failure is shown in a warning box.
    void read_selected_registers();
    void write_selected_registers();

    RegisterMapModel& model() { return model_; }
    QTableView& table() { return *table_; }
    RegisterBreakdownWidget* breakdown() { return breakdown_; } // null outside developer mode
    const std::shared_ptr<chip_device>& device() const { return device_; }

  public slots:
    void RegisterMapContextMenu(const QPoint& pos);

  private:
    void report_failure(const std::exception& e);

    std::shared_ptr<chip_device> device_;
    RegisterMapModel model_;
    QTableView* table_;
    RegisterMapTableItemDelegate delegate_;
    RegisterBreakdownWidget* breakdown_ = nullptr;
};
