// The systems page.

#include "config/system_conf_widget.h"

#include "config/custom_tree_widget.h"
#include "config/identify_board_widget.h"
#include "config/system_board_data.h"
#include "platform/ui/dialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <stdexcept>

namespace {

// The ids of an item are kept with it, so that its text is only for the user and ids of 10
// and more are read as they are. System items carry their system id; board items the id of
// the system they are listed under and their own.
constexpr int system_item_id_role = Qt::UserRole + 1;
constexpr int board_item_id_role = Qt::UserRole + 2;
// The board data text (system_board_data.h) stays with a board wherever it is dragged.
constexpr int board_item_data_role = Qt::WhatsThisRole;

constexpr int system_led_period_ms = 1000;
constexpr int system_poll_period_ms = 6000;

QString system_item_text(uint32_t id) {
    return QStringLiteral("System ") + QString::number(id);
}

uint32_t system_item_id(const QTreeWidgetItem* item) {
    return item->data(0, system_item_id_role).toUInt();
}

// The fields of a board item, read from its data text; empty for a text that does not read back
// (a kind without a name), which then counts for no kind and no serial number.
std::optional<system_board_data_t> system_board_of(const QTreeWidgetItem* board) {
    return parse_board_data_text(board->data(0, board_item_data_role).toString().toStdString());
}

QPushButton* system_page_button(QWidget* parent, const char* name, const QString& text, int width) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedWidth(width);
    return button;
}

// A tree of the page, of a fixed size.
CustomTreeWidget* system_page_tree(const char* name, int section_size, QSize size) {
    auto* tree = new CustomTreeWidget;
    tree->setObjectName(QString::fromLatin1(name));
    tree->header()->setDefaultSectionSize(section_size);
    tree->setFixedSize(size);
    return tree;
}

// A row of buttons from the right, 3 pixels apart, with the spacer at the left.
QHBoxLayout* system_page_button_row(std::initializer_list<QPushButton*> from_the_right, QSpacerItem* spacer) {
    auto* row = new QHBoxLayout;
    row->setDirection(QBoxLayout::RightToLeft);
    row->setSpacing(3);
    for (QPushButton* button : from_the_right)
        row->addWidget(button);
    row->addItem(spacer);
    return row;
}

void system_page_message(const QString& text) {
    ui::message(nullptr, ui::message_kind::information,
                QCoreApplication::translate("QVXsyncInfoMsgBox", "QVX Sync Connection Wizard"), text);
}

} // namespace

SystemConfWidget::SystemConfWidget(QWidget* parent) : ConfigurationSectionWidget(parent) {
    build_form();
    identify_widget = new IdentifyBoardWidget(this);
    led_timer = new QTimer(this);
    connect(systemsTree, &QTreeWidget::itemSelectionChanged, this, &SystemConfWidget::onItemSelectionChanged);
    connect(systemsTree, &QTreeWidget::itemChanged, this, &SystemConfWidget::onTreeTopLevelItemChanged);
    connect(qvxSyncTree, &QTreeWidget::itemChanged, this, &SystemConfWidget::onTreeTopLevelItemChanged);
    connect(identify_widget, &IdentifyBoardWidget::startBoardLED, this, &SystemConfWidget::on_startBoardLED);
    connect(identify_widget, &IdentifyBoardWidget::stopBoardLED, this, &SystemConfWidget::on_stopBoardLED);
    connect(led_timer, &QTimer::timeout, this, &SystemConfWidget::blinkBoardLED);
    connect(
        systemsTree, &CustomTreeWidget::addSystem, this, [this](uint32_t id) { add_system_item(id, false); },
        Qt::QueuedConnection);
    connect(systemsTree, &CustomTreeWidget::addBoard, this, &SystemConfWidget::add_board_item, Qt::QueuedConnection);
    connect(systemsTree, &CustomTreeWidget::sortSystems, this, &SystemConfWidget::on_sortSystems, Qt::QueuedConnection);
    hide_sync_section();
    // The sync section polls for sync devices; while it is not there, there is nothing to poll.
    poll_timer = new QTimer(this);
    poll_timer->setInterval(system_poll_period_ms);
}

SystemConfWidget::SystemConfWidget(const systems_map_t& systems, QWidget* parent, std::set<uint32_t> sync_systems)
    : SystemConfWidget(parent) {
    m_sync_systems = std::move(sync_systems);
    for (const auto& [system_id, boards] : systems) {
        add_system_item(system_id, true);
        for (const auto& [board_id, board] : boards)
            add_board_item(system_id, board_id, board.kind, board.serial_number);
    }
}

// The dialog goes first, while the page can still switch the identified board's LED off.
SystemConfWidget::~SystemConfWidget() {
    delete identify_widget;
    identify_widget = nullptr;
}

void SystemConfWidget::build_form() {
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SystemConfWidget"));
    resize(285, 319);
    setWindowTitle(tr("Configure System"));

    auto* group = new QGroupBox(this);
    group->setFlat(true);
    auto* columns = new QHBoxLayout(group);

    auto* systems_column = new QVBoxLayout;
    systems_column->addWidget(new QLabel(tr("Select board"), group));
    systemsTree = system_page_tree("systemsTree", 210, {210, 140});
    systemsTree->setHeaderHidden(true);
    systems_column->addWidget(systemsTree);
    boardPropertiesButton = system_page_button(group, "boardPropertiesButton", tr("Properties..."), 85);
    identifyButton = system_page_button(group, "identifyButton", tr("Identify..."), 85);
    boardPropertiesButton->setEnabled(false);
    identifyButton->setEnabled(false);
    auto* board_row = system_page_button_row({boardPropertiesButton, identifyButton},
                                             new QSpacerItem(40, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    systems_column->addLayout(board_row);
    columns->addLayout(systems_column);

    auto* arrow_column = new QVBoxLayout;
    upperArrowSpacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    arrow_column->addItem(upperArrowSpacer);
    arrowRightButton = new QPushButton(style()->standardIcon(QStyle::SP_ArrowRight), QString(), group);
    arrowLeftButton = new QPushButton(style()->standardIcon(QStyle::SP_ArrowLeft), QString(), group);
    arrowRightButton->setFixedWidth(40);
    arrowLeftButton->setFixedWidth(40);
    arrow_column->addWidget(arrowRightButton);
    arrow_column->addWidget(arrowLeftButton);
    lowerArrowSpacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    arrow_column->addItem(lowerArrowSpacer);
    columns->addLayout(arrow_column);

    auto* sync_column = new QVBoxLayout;
    syncLabel = new QLabel(group);
    sync_column->addWidget(syncLabel);
    qvxSyncTree = system_page_tree("qvxSyncTree", 225, {263, 140});
    qvxSyncTree->setColumnCount(2);
    qvxSyncTree->setHeaderLabels({QStringLiteral("Systems"), QStringLiteral("Test")});
    qvxSyncTree->header()->setDefaultAlignment(Qt::AlignCenter);
    qvxSyncTree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    qvxSyncTree->header()->resizeSection(1, 30);
    sync_column->addWidget(qvxSyncTree);
    releaseSystemButton = system_page_button(group, "releaseSystemButton", tr("Release"), 52);
    testSystemButton = system_page_button(group, "testSystemButton", tr("Test"), 40);
    createSystemButton = system_page_button(group, "createSystemButton", tr("Create System"), 85);
    syncRowSpacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto* sync_row = system_page_button_row({releaseSystemButton, testSystemButton, createSystemButton}, syncRowSpacer);
    sync_column->addLayout(sync_row);
    columns->addLayout(sync_column);

    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->addWidget(group);
    outer->addLayout(buttonsLayout);

    connect(boardPropertiesButton, &QPushButton::clicked, this, &SystemConfWidget::on_boardPropertiesButton_clicked);
    connect(identifyButton, &QPushButton::clicked, this, &SystemConfWidget::on_identifyButton_clicked);
}

// Without a sync device: no arrows, no sync tree, and boards are not dragged.
void SystemConfWidget::hide_sync_section() {
    for (QSpacerItem* spacer : {upperArrowSpacer, lowerArrowSpacer, syncRowSpacer})
        spacer->changeSize(0, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{arrowRightButton, arrowLeftButton, syncLabel, qvxSyncTree,
                                                      createSystemButton, testSystemButton, releaseSystemButton})
        w->hide();
    systemsTree->setAcceptDrops(false);
    systemsTree->setDragEnabled(false);
    systemsTree->setDropIndicatorShown(false);
}

QTreeWidgetItem* SystemConfWidget::system_item(uint32_t system_id) const {
    for (int i = 0; i < systemsTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = systemsTree->topLevelItem(i);
        if (system_item_id(item) == system_id)
            return item;
    }
    return nullptr;
}

void SystemConfWidget::add_system_item(uint32_t system_id, bool tick_first) {
    const QSignalBlocker blocker(systemsTree);
    auto* item = new QTreeWidgetItem(systemsTree);
    const bool ticked = system_id == 1 && tick_first;
    item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    // The system ticked at start-up is the applied one: leaving the page at once is no change.
    if (ticked)
        m_applied = system_id;
    item->setText(0, system_item_text(system_id));
    item->setData(0, system_item_id_role, system_id);
    item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
    item->setExpanded(true);
}

void SystemConfWidget::add_board_item(uint32_t system_id, uint32_t board_id, qvx::board_type_t kind,
                                      std::string serial_number) {
    QTreeWidgetItem* system = system_item(system_id);
    if (!system)
        return;
    const std::string kind_name = qvx::name_or_number(kind);
    auto* board = new QTreeWidgetItem(system);
    board->setText(0, tr("Board ") + QString::number(board_id) + QStringLiteral(" : ") +
                          QString::fromStdString(kind_name + "-" + serial_number));
    board->setData(0, system_item_id_role, system_id);
    board->setData(0, board_item_id_role, board_id);
    board->setData(0, board_item_data_role,
                   QString::fromStdString(board_data_text({system_id, kind, std::move(serial_number)})));
    board->setExpanded(true);
    system->setExpanded(true);
}

std::optional<uint32_t> SystemConfWidget::selected_system() const {
    for (const CustomTreeWidget* tree : {systemsTree, qvxSyncTree}) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = tree->topLevelItem(i);
            if (item->checkState(0) == Qt::Checked)
                return system_item_id(item);
        }
    }
    return std::nullopt;
}

System_identity SystemConfWidget::get_config() const {
    System_identity identity;
    if (!selected_system())
        return identity;
    for (int i = 0; i < systemsTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* system = systemsTree->topLevelItem(i);
        const uint32_t id = system_item_id(system);
        const bool ticked = system->checkState(0) == Qt::Checked;
        if (ticked)
            identity.system_id = id;
        for (int b = 0; b < system->childCount(); ++b) {
            const auto board = system_board_of(system->child(b));
            if (!board)
                continue;
            if (ticked)
                identity.serial_numbers.push_back(board->serial_number);
            identity.board_types[id] = int32_t(board->kind);
        }
    }
    // The sync tree: the device, or the sync system created from it (which has an id).
    for (int i = 0; i < qvxSyncTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* device = qvxSyncTree->topLevelItem(i);
        const uint32_t id = system_item_id(device);
        const bool ticked = device->checkState(0) == Qt::Checked;
        if (ticked) {
            identity.system_id = id;
            identity.syncbox_index = 0;
        }
        for (int b = 0; b < device->childCount(); ++b) {
            const auto board = system_board_of(device->child(b));
            if (!board)
                continue;
            if (ticked)
                identity.serial_numbers.push_back(board->serial_number);
            if (id != 0)
                identity.board_types[id] = int32_t(board->kind);
            identity.board_types[board->system_id] = int32_t(board->kind);
        }
    }
    if (m_sync_systems.count(identity.system_id))
        identity.syncbox_index = 0;
    return identity;
}

// A shown identity is the applied selection from then on (the window shows the applied tree).
void SystemConfWidget::set_config(System_identity identity) {
    if (identity.system_id != chosen_system_id) {
        QTreeWidgetItem* item = system_item(identity.system_id);
        if (!item)
            return;
        item->setCheckState(0, Qt::Checked); // the tick rule unticks the previous system
    }
    if (selected_system() == identity.system_id)
        m_applied = identity.system_id;
}

// Exactly one system stays ticked: ticking one unticks the chosen one, and the chosen one cannot
// be unticked, only replaced.
void SystemConfWidget::onTreeTopLevelItemChanged(QTreeWidgetItem* item, int column) {
    if (!item || item->parent() || column != 0)
        return;
    QTreeWidget* tree = item->treeWidget();
    if (tree == qvxSyncTree && system_item_id(item) == 0) {
        // The device item before a system was created from it.
        {
            const QSignalBlocker blocker(qvxSyncTree);
            item->setCheckState(0, Qt::Unchecked);
        }
        system_page_message(tr("Please create an QVX Sync system \nto be able to use it."));
        return;
    }
    const uint32_t id = system_item_id(item);
    {
        const QSignalBlocker systems_blocker(systemsTree);
        const QSignalBlocker sync_blocker(qvxSyncTree);
        if (item->checkState(0) == Qt::Checked) {
            for (CustomTreeWidget* t : {systemsTree, qvxSyncTree}) {
                for (int i = 0; i < t->topLevelItemCount(); ++i) {
                    QTreeWidgetItem* other = t->topLevelItem(i);
                    if (other != item && system_item_id(other) == chosen_system_id)
                        other->setCheckState(0, Qt::Unchecked);
                }
            }
            chosen_system_id = id;
        } else if (id == chosen_system_id) {
            item->setCheckState(0, Qt::Checked);
        }
    }
    onConfigChanged();
}

void SystemConfWidget::onItemSelectionChanged() {
    const QList<QTreeWidgetItem*> selected = systemsTree->selectedItems();
    const QTreeWidgetItem* last = selected.isEmpty() ? nullptr : selected.back();
    const bool board = last && last->parent();
    if (board) {
        selected_system_id = last->data(0, system_item_id_role).toUInt();
        selected_board_id = last->data(0, board_item_id_role).toUInt();
    }
    identifyButton->setEnabled(board);
    boardPropertiesButton->setEnabled(board);
}

void SystemConfWidget::on_boardPropertiesButton_clicked() {
    emit displayBoardProperties(selected_system_id, selected_board_id);
}

void SystemConfWidget::on_sortSystems() {
    const QSignalBlocker blocker(systemsTree);
    QList<QTreeWidgetItem*> items;
    while (systemsTree->topLevelItemCount() > 0)
        items.push_back(systemsTree->takeTopLevelItem(0));
    std::stable_sort(items.begin(), items.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return system_item_id(a) < system_item_id(b);
    });
    systemsTree->addTopLevelItems(items);
    systemsTree->expandAll();
}

void SystemConfWidget::on_identifyButton_clicked() {
    identify_board_handle = qvx::get_board_by_system_id(selected_system_id, selected_board_id);
    identify_widget->show_ids(selected_system_id, selected_board_id);
    identify_widget->show();
}

void SystemConfWidget::on_startBoardLED() {
    led_timer->start(system_led_period_ms);
}

void SystemConfWidget::on_stopBoardLED() {
    const bool was_blinking = led_timer->isActive();
    led_timer->stop();
    led_state = 0;
    // After a failure the timer is already stopped and the failure told.
    if (!identify_board_handle || !was_blinking)
        return;
    try {
        qvx::set_led(*identify_board_handle, qvx::led_state_t::off);
    } catch (const std::exception& e) {
        report_led_failure(e.what());
    }
}

void SystemConfWidget::blinkBoardLED() {
    led_state = led_state == 0 ? 1 : 0;
    try {
        if (!identify_board_handle)
            throw std::runtime_error("No board to identify");
        qvx::set_led(*identify_board_handle, qvx::led_state_t(led_state));
    } catch (const std::exception& e) {
        // Told once: the blinking stops here.
        led_timer->stop();
        led_state = 0;
        report_led_failure(e.what());
    }
}

void SystemConfWidget::report_led_failure(const std::string& text) {
    ui::message(this, ui::message_kind::critical, tr("Identify"),
                tr("The board's LED could not be switched: %1").arg(QString::fromStdString(text)));
}

// The sync tree's first item, the sync device's: made here when the device was not listed yet
// (the main window restores a sync-device system it has just created through the device).
QTreeWidgetItem* SystemConfWidget::sync_device_item() {
    if (qvxSyncTree->topLevelItemCount() == 0) {
        const QSignalBlocker blocker(qvxSyncTree);
        auto* device = new QTreeWidgetItem(qvxSyncTree);
        device->setText(0, QStringLiteral("QVX Sync"));
        device->setData(0, system_item_id_role, 0u);
        device->setFlags(device->flags() & ~Qt::ItemIsDragEnabled);
        device->setCheckState(0, Qt::Unchecked);
        device->setExpanded(true);
    }
    return qvxSyncTree->topLevelItem(0);
}

void SystemConfWidget::restore_sync_system(const std::vector<uint32_t>& system_ids, uint32_t sync_system_id) {
    if (sync_system_id != uint32_t(systemsTree->topLevelItemCount()) + 1)
        throw std::runtime_error("New system ID does not match expected system ID.");
    // The boards are read first: a board that cannot be read changes nothing.
    std::vector<Board> tied;
    for (uint32_t board_id = 1; board_id <= system_ids.size(); ++board_id)
        tied.emplace_back(sync_system_id, board_id);
    QTreeWidgetItem* device = sync_device_item();
    {
        const QSignalBlocker systems_blocker(systemsTree);
        const QSignalBlocker sync_blocker(qvxSyncTree);
        for (size_t i = 0; i < system_ids.size(); ++i) {
            const uint32_t id = system_ids[i];
            const Board& board = tied[i];
            delete system_item(id);
            const std::string kind_name = qvx::name_or_number(board.kind);
            auto* item = new QTreeWidgetItem(device);
            item->setData(0, system_item_id_role, id);
            item->setData(0, board_item_data_role,
                          QString::fromStdString(board_data_text({id, board.kind, board.serial_number})));
            item->setText(0, QString::fromStdString(kind_name + " - " + board.serial_number));
            item->setData(0, Qt::StatusTipRole, QStringLiteral("Passed"));
        }
        // The boards of a sync-device system count in the order of their own systems.
        QList<QTreeWidgetItem*> boards = device->takeChildren();
        std::stable_sort(boards.begin(), boards.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
            return system_item_id(a) < system_item_id(b);
        });
        for (int j = 0; j < boards.size(); ++j) {
            boards[j]->setText(0, tr("Board ") + QString::number(j + 1) + QStringLiteral(" : ") + boards[j]->text(0));
            boards[j]->setFlags(boards[j]->flags() & ~Qt::ItemIsDragEnabled);
        }
        device->addChildren(boards);
        device->setText(0, system_item_text(sync_system_id) + QStringLiteral(" : ") + device->text(0));
        device->setData(0, system_item_id_role, sync_system_id);
        device->setExpanded(true);
    }
    m_sync_systems.insert(sync_system_id);
    // Ticked with the signals on, so that the previous system is unticked and this one is chosen.
    device->setCheckState(0, Qt::Checked);
    config_changed = true;
}

void SystemConfWidget::release_first_sync_system() {
    if (qvxSyncTree->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem* device = qvxSyncTree->topLevelItem(0);
    const uint32_t id = system_item_id(device);
    const QString prefix = system_item_text(id) + QStringLiteral(" : ");
    if (id == 0 || !device->text(0).startsWith(prefix))
        return;
    {
        const QSignalBlocker blocker(qvxSyncTree);
        device->setText(0, device->text(0).mid(prefix.size()));
        device->setData(0, system_item_id_role, 0u);
        device->setCheckState(0, Qt::Unchecked);
        // Every board goes back into its own system.
        while (device->childCount() > 0) {
            QTreeWidgetItem* board = device->takeChild(0);
            const auto data = system_board_of(board);
            delete board;
            if (!data)
                continue;
            add_system_item(data->system_id, false);
            add_board_item(data->system_id, 1, data->kind, data->serial_number);
        }
    }
    m_sync_systems.erase(id);
    // The first system of the systems tree becomes the chosen one.
    if (systemsTree->topLevelItemCount() > 0)
        systemsTree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    on_sortSystems();
    config_changed = true;
}

void SystemConfWidget::enable_create_system_button() {
    createSystemButton->setEnabled(sync_device_count != 0);
}

bool SystemConfWidget::refuse_without_selection() {
    if (selected_system())
        return false;
    system_page_message(tr("Please select a system to acquire data on."));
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
    config_changed = false;
}

bool SystemConfWidget::refuse_unapplied_change() {
    if (!config_changed && selected_system() == m_applied)
        return false;
    system_page_message(tr("The systems configuration has changed. Please select Ok or Apply."));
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

void SystemConfWidget::showEvent(QShowEvent* event) {
    config_changed = false;
    ConfigurationSectionWidget::showEvent(event);
}
