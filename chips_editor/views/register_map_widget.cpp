// The register tab: tables, delegates, the link between the two tables and the context menu.
#include "chips_editor/views/register_map_widget.h"

#include <cstdio>
#include <map>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSplitter>

#include <fmt/format.h>

#include "platform/ui/dialogs.h"

namespace {

// Draws a text as the register tables do: filled background, a margin on the left, centred
// vertically.
void register_table_draw_text(QPainter* painter, const QStyleOptionViewItem& option, const QString& text, int margin) {
    // The painter is shared by the cells of the table, so the font and pen set below are put back
    // at the end; without the save and restore they would carry over into the next cell drawn.
    painter->save();
    painter->setFont(option.font);
    const bool selected = option.state & QStyle::State_Selected;
    // This drawing replaces Qt's own for the cell, so the background has to be filled here, before
    // the text; it is also what shows the selection.
    painter->fillRect(option.rect,
                      option.palette.brush(QPalette::Current, selected ? QPalette::Highlight : QPalette::Base));
    painter->setPen(option.palette.color(QPalette::Current, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(option.rect.adjusted(margin, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

// The margin counts on both sides in both directions: a text of 40 by 12 pixels with margin 5 asks
// for 50 by 22.
QSize register_table_text_size(const QStyleOptionViewItem& option, const QString& text, int margin) {
    const QSize size = QFontMetrics(option.font).size(Qt::TextSingleLine, text);
    return {size.width() + 2 * margin, size.height() + 2 * margin};
}

// Hands the line edit's text to the model as a number.
void register_table_set_model_data(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) {
    // An editor that is not a line edit gives null here, and the model then keeps its value.
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line)
        return;
    model->setData(index, uint(chips_editor::typed_register_value(line->text())), Qt::EditRole);
}

// One register per address, first met wins, ascending.
std::vector<Register> register_table_rows(const RegisterMapModel& model, const QModelIndexList& cells) {
    // Selecting a whole row yields several cells of one register. The map keeps the first entry
    // for an address and ignores the rest, and it sorts by address: cells at 0x10, 0x10 and 0x04
    // give the registers 0x04, 0x10.
    std::map<uint32_t, Register> by_address;
    // The row is checked against the model because register_at throws for a row outside the list.
    for (const auto& cell : cells)
        if (cell.isValid() && cell.row() < model.rowCount())
            by_address.emplace(model.register_at(cell.row()).address, model.register_at(cell.row()));
    std::vector<Register> out;
    // The map is local and ends with this function, so its registers can be moved out instead of
    // copied.
    for (auto& [address, r] : by_address)
        out.push_back(std::move(r));
    return out;
}

// Paint and size hint of both delegates: their own text where they have one, Qt's otherwise.
template <class delegate>
void register_table_paint(const delegate& d, QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) {
    // A null text, not merely an empty one, hands the cell to Qt. The base class is named in the
    // call below because a plain d.paint would come back here through the delegate's override and
    // never end.
    const QString text = d.cell_text(index);
    if (text.isNull())
        d.QStyledItemDelegate::paint(painter, option, index);
    else
        register_table_draw_text(painter, option, text, d.margin);
}

// Uses the same cell_text as the painting, so the space asked for fits the text that is drawn.
template <class delegate>
QSize register_table_size_hint(const delegate& d, const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QString text = d.cell_text(index);
    return text.isNull() ? d.QStyledItemDelegate::sizeHint(option, index)
                         : register_table_text_size(option, text, d.margin);
}

} // namespace

QString RegisterMapTableItemDelegate::cell_text(const QModelIndex& index) const {
    if (!index.isValid())
        return {};
    // The display value carries a type, and the type decides the text: a Register shows its name,
    // a uint shows hexadecimal padded to data_size, so 255 in a 16-bit register reads 0x00FF.
    // Anything else returns null.
    const QVariant d = index.data(Qt::DisplayRole);
    if (d.canConvert<Register>() && d.metaType() == QMetaType::fromType<Register>())
        return QString::fromStdString(d.value<Register>().name);
    if (d.metaType() == QMetaType::fromType<uint>())
        return chips_editor::register_hex_text(d.toUInt(), data_size);
    return {};
}

void RegisterMapTableItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    if (index.isValid())
        register_table_paint(*this, painter, option, index);
}

QSize RegisterMapTableItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return register_table_size_hint(*this, option, index);
}

void RegisterMapTableItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                const QModelIndex& index) const {
    register_table_set_model_data(editor, model, index);
}

QString RegisterBreakdownTableItemDelegate::cell_text(const QModelIndex& index) const {
    if (!index.isValid())
        return {};
    const QVariant d = index.data(Qt::DisplayRole);
    if (d.metaType() == QMetaType::fromType<Register_field>())
        return QString::fromStdString(d.value<Register_field>().name);
    // The column is tested as well as the type, so a uint in the offset or size column is left to
    // Qt's painting and does not turn into hexadecimal.
    if (index.column() == value_column && d.metaType() == QMetaType::fromType<uint>())
        return chips_editor::register_hex_text(d.toUInt(), data_size);
    return {};
}

void RegisterBreakdownTableItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const {
    register_table_paint(*this, painter, option, index);
}

QSize RegisterBreakdownTableItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return register_table_size_hint(*this, option, index);
}

void RegisterBreakdownTableItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                      const QModelIndex& index) const {
    register_table_set_model_data(editor, model, index);
}

RegisterBreakdownWidget::RegisterBreakdownWidget(uint64_t data_size, QWidget* parent)
    : QTableView(parent), delegate_(data_size) {
    // The view takes ownership of neither the model nor the delegate; both are members of this
    // widget.
    setModel(&model_);
    setItemDelegate(&delegate_);
    verticalHeader()->hide();
    setFont(QFont("consolas", 10));
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Sizing to contents asks the delegate's sizeHint, so the columns follow the hexadecimal texts
    // and names with their margins.
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

// The initialisers read device_ and not the parameter, which has been moved from by then. This
// relies on device_ being declared before model_ and delegate_, and on the caller passing a device
// that is not null.
RegisterMapWidget::RegisterMapWidget(std::vector<Register> registers, std::shared_ptr<chip_device> device,
                                     bool developer, QWidget* parent)
    : QWidget(parent), device_(std::move(device)),
      model_(std::move(registers), device_->config().access.addr_size, device_->config().access.data_size),
      table_(new QTableView(this)), delegate_(device_->config().access.data_size) {
    auto* layout = new QHBoxLayout(this);
    table_->setFont(QFont("consolas", 10));
    table_->setModel(&model_);
    table_->setItemDelegate(&delegate_);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The table emits customContextMenuRequested only under this policy.
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QTableView::customContextMenuRequested, this, &RegisterMapWidget::RegisterMapContextMenu);
    // Outside developer mode breakdown_ stays null and none of the links between the two tables
    // below are made.
    if (!developer) {
        layout->addWidget(table_);
        return;
    }
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);
    splitter->addWidget(table_);
    breakdown_ = new RegisterBreakdownWidget(model_.data_size(), splitter);
    splitter->addWidget(breakdown_);
    // The lambdas below keep this reference; it stays valid as long as breakdown_, whose member
    // the model is.
    auto& fields = breakdown_->breakdown_model();
    if (!model_.registers().empty())
        fields.set_register(model_.register_at(0));
    // Each side passes its change to the other; the exchange stops because a model emits nothing
    // for a value it already holds.
    connect(&model_, &QAbstractItemModel::dataChanged, this, [this, &fields](const QModelIndex& top_left) {
        if (top_left.isValid() && top_left.row() < model_.rowCount())
            fields.set_register(model_.register_at(top_left.row()));
    });
    // The edited register goes back whole and finds its row by address, so it does not matter
    // which row is selected at that moment.
    connect(&fields, &QAbstractItemModel::dataChanged, this, [this, &fields] {
        try {
            model_.update_register(fields.shown_register());
        } catch (const std::exception&) {
            // @ignored: the field table shows no register of this list: nothing to pass on.
        }
    });
    // Has to come after setModel, which gives the table a new selection model; a connection made
    // earlier would listen to the wrong one.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, &fields](const QItemSelection& selected) {
                // The signal brings only the newly selected cells. With 0x04 selected and 0x08
                // added, the field table moves to 0x08; when several registers are added at once
                // it stays as it is.
                const auto regs = register_table_rows(model_, selected.indexes());
                if (regs.size() == 1)
                    fields.set_register(regs.front());
            });
}

std::vector<Register> RegisterMapWidget::selected_registers() const {
    return register_table_rows(model_, table_->selectionModel()->selectedIndexes());
}

std::unique_ptr<QMenu> RegisterMapWidget::make_context_menu() {
    // The menu has both a parent and a unique_ptr. That does not delete it twice, since a QObject
    // deleted early removes itself from its parent.
    auto menu = std::make_unique<QMenu>(tr("Context menu"), this);
    QAction* read = menu->addAction("Read Selected Registers");
    read->setEnabled(!device_->config().access.write_only);
    connect(read, &QAction::triggered, this, &RegisterMapWidget::read_selected_registers);
    QAction* write = menu->addAction("Write Selected Registers");
    connect(write, &QAction::triggered, this, &RegisterMapWidget::write_selected_registers);
    return menu;
}

void RegisterMapWidget::RegisterMapContextMenu(const QPoint& pos) {
    const auto menu = make_context_menu();
    // The position counts from the viewport, not from the table with its headers. exec returns
    // only when the menu has closed, so the menu outlives its use.
    menu->exec(table_->viewport()->mapToGlobal(pos));
}

void RegisterMapWidget::read_selected_registers() {
    // Both commands run as slots, and an exception must not escape into Qt's event loop; hence the
    // catch around the whole body.
    try {
        const auto read = device_->read_registers(selected_registers(), false);
        // Each update changes the model, and through its dataChanged signal the field table
        // follows. If the device read throws, no row has been touched.
        for (const auto& r : read)
            model_.update_register(r);
    } catch (const std::exception& e) {
        report_failure(e);
    }
}

void RegisterMapWidget::write_selected_registers() {
    try {
        // These are copies of the model's rows, so the values written are the edited ones on
        // display.
        const auto regs = selected_registers();
        std::string trace = fmt::format("Write device {}", device_->config().name);
        for (const auto& r : regs)
            trace += fmt::format(" 0x{:04x}", r.address);
        // The line, such as one ending in 0x0010 0x0014 for addresses 16 and 20, is printed and
        // flushed before the device is called, so it is there even when the write fails.
        std::fputs((trace + "\n").c_str(), stdout);
        std::fflush(stdout);
        device_->write_registers(regs);
    } catch (const std::exception& e) {
        report_failure(e);
    }
}

void RegisterMapWidget::report_failure(const std::exception& e) {
    ui::message(this, ui::message_kind::warning,
                QString::fromStdString(fmt::format("Device {}\n", device_->config().name)),
                QString::fromUtf8(e.what()));
}

#include "moc_register_map_widget.cpp"
