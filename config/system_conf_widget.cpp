// The systems page.

#include "config/system_conf_widget.h"

#include "config/form_parts.h"
#include "platform/ui/dialogs.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The item's system id is kept with the item, so that its text is only for the user.
constexpr int system_id_role = Qt::UserRole + 1;

QString system_item_text(uint32_t id) {
    return SystemConfWidget::tr("System ") + QString::number(id);
}

} // namespace

SystemConfWidget::SystemConfWidget(systems_map_t systems, QWidget* parent, std::set<uint32_t> sync_systems)
    : ConfigurationSectionWidget(parent), m_systems(std::move(systems)), m_sync_systems(std::move(sync_systems)) {
    build_form();
    if (!m_systems.empty())
        m_applied = m_systems.begin()->first;
    m_updating = true;
    for (int i = 0; i < systemsTreeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = systemsTreeWidget->topLevelItem(i);
        item->setCheckState(0, i == 0 ? Qt::Checked : Qt::Unchecked);
    }
    m_updating = false;
    connect(systemsTreeWidget, &QTreeWidget::itemChanged, this, &SystemConfWidget::on_item_changed);
}

SystemConfWidget::~SystemConfWidget() = default;

void SystemConfWidget::build_form() {
    setObjectName(QStringLiteral("SystemConfWidget"));
    setWindowTitle(tr("Configure Systems"));
    auto* top = new QVBoxLayout(this);
    systemsTreeWidget = named(new QTreeWidget(this), "systemsTreeWidget");
    systemsTreeWidget->setHeaderLabels({tr("System"), tr("Serial number")});
    for (const auto& [system_id, boards] : m_systems) {
        auto* item = new QTreeWidgetItem(systemsTreeWidget, {system_item_text(system_id)});
        item->setData(0, system_id_role, system_id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        for (const auto& [board_id, board] : boards) {
            auto* child = new QTreeWidgetItem(
                item, {tr("Board ") + QString::number(board_id), QString::fromStdString(board.serial_number)});
            child->setFlags(child->flags() & ~Qt::ItemIsUserCheckable);
        }
    }
    systemsTreeWidget->expandAll();
    // Wide enough for "System <id>" beside its check box, whatever the style's indentation.
    systemsTreeWidget->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    top->addWidget(systemsTreeWidget);
    top->addLayout(buttonsLayout);
}

std::optional<uint32_t> SystemConfWidget::selected_system() const {
    for (int i = 0; i < systemsTreeWidget->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = systemsTreeWidget->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            return item->data(0, system_id_role).toUInt();
    }
    return std::nullopt;
}

System_identity SystemConfWidget::get_config() const {
    System_identity identity;
    const auto selected = selected_system();
    if (!selected)
        return identity;
    identity.system_id = *selected;
    if (m_sync_systems.count(*selected))
        identity.syncbox_index = 0;
    const auto found = m_systems.find(*selected);
    if (found == m_systems.end())
        return identity;
    for (const auto& [board_id, board] : found->second) {
        identity.serial_numbers.push_back(board.serial_number);
        identity.board_types[board_id] = static_cast<int32_t>(board.kind);
    }
    return identity;
}

// A shown identity is the applied selection from then on (the window shows the applied tree).
void SystemConfWidget::set_config(const System_identity& identity) {
    if (selected_system() == identity.system_id) {
        m_applied = identity.system_id;
        return;
    }
    for (int i = 0; i < systemsTreeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = systemsTreeWidget->topLevelItem(i);
        if (item->data(0, system_id_role).toUInt() == identity.system_id) {
            check_only(item);
            m_applied = identity.system_id;
            return;
        }
    }
}

// One system at a time: checking one unchecks the others.
void SystemConfWidget::check_only(QTreeWidgetItem* checked) {
    m_updating = true;
    for (int i = 0; i < systemsTreeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = systemsTreeWidget->topLevelItem(i);
        item->setCheckState(0, item == checked ? Qt::Checked : Qt::Unchecked);
    }
    m_updating = false;
}

void SystemConfWidget::on_item_changed(QTreeWidgetItem* item, int column) {
    if (m_updating || column != 0 || item->parent())
        return;
    if (item->checkState(0) == Qt::Checked)
        check_only(item);
    onConfigChanged();
}

bool SystemConfWidget::refuse_without_selection() {
    if (selected_system())
        return false;
    ui::message(this, ui::message_kind::warning, windowTitle(), tr("Please select a system to acquire data on."));
    return true;
}

void SystemConfWidget::onOkConfig() {
    if (refuse_without_selection())
        return;
    m_applied = selected_system();
    ConfigurationSectionWidget::onOkConfig();
}

void SystemConfWidget::onApplyConfig() {
    if (refuse_without_selection())
        return;
    m_applied = selected_system();
    ConfigurationSectionWidget::onApplyConfig();
}

bool SystemConfWidget::refuse_unapplied_change() {
    if (selected_system() == m_applied)
        return false;
    ui::message(this, ui::message_kind::warning, windowTitle(),
                tr("The systems configuration has changed. Please select Ok or Apply."));
    return true;
}

void SystemConfWidget::onCancelConfig() {
    if (refuse_unapplied_change())
        return;
    ConfigurationSectionWidget::onCancelConfig();
}

void SystemConfWidget::closeEvent(QCloseEvent* event) {
    if (event->spontaneous() && refuse_unapplied_change()) {
        event->ignore();
        return;
    }
    ConfigurationSectionWidget::closeEvent(event);
}

void SystemConfWidget::reject() {
    if (refuse_unapplied_change())
        return;
    ConfigurationSectionWidget::reject();
}
