// The systems page.

#include "config/system_conf_widget.h"

#include "board/qvxsync_devices.h"
#include "config/custom_tree_widget.h"
#include "config/identify_board_widget.h"
#include "config/sync_connect_wizard.h"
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
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QVBoxLayout>
#include <QWizard>

#include <algorithm>
#include <exception>
#include <functional>
#include <initializer_list>
#include <stdexcept>

#include <spdlog/spdlog.h>

namespace {

// The LED flips once per period, so a full on and off cycle takes two periods, 2 seconds. The poll
// period only sets how soon a sync device is noticed while the page stays open; showing the page
// looks for one at once.
constexpr int system_led_period_ms = 1000;
constexpr int system_poll_period_ms = 6000;

// This wording is searched for as well as shown: return_sync_boards finds the system to tick by
// the start of its text. A change here must also be made in the plain "System" that callers pass
// there.
QString system_item_text(uint32_t id) {
    return QStringLiteral("System ") + QString::number(id);
}

// An item without a stored id gives 0. The sync device stores 0 until a system is created from it,
// so 0 means "no system" throughout the page and no real system may use it.
uint32_t system_item_id(const QTreeWidgetItem* item) {
    return item->data(0, system_item_id_role).toUInt();
}

// The fields of a board item, read from its data text; empty for a text that does not read back
// (a kind without a name), which then counts for no kind and no serial number.
std::optional<system_board_data_t> system_board_of(const QTreeWidgetItem* board) {
    return parse_board_data_text(board->data(0, board_item_data_role).toString().toStdString());
}

// A button of the form's fixed width, widened when its text needs more room in the font and style
// the page is drawn with (or in a longer translation): the form's 85 pixels cut "Create System"
// off in the common sans-serif fonts of Linux desktops.
QPushButton* system_page_button(QWidget* parent, const char* name, const QString& text, int width) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    option.rect = QRect(0, 0, width, button->sizeHint().height());
    QStyle* style = button->style();
    // The room is what the current style leaves for the label inside a button of the form's width,
    // so frame and padding are counted as this style draws them. Only when the text is wider than
    // that is the style asked for a full button size around it, and the form's width remains the
    // minimum.
    const int room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    const int needed = button->fontMetrics().horizontalAdvance(text);
    if (needed > room)
        width = std::max(
            width,
            style->sizeFromContents(QStyle::CT_PushButton, &option, QSize(needed, option.fontMetrics.height()), button)
                .width());
    button->setFixedWidth(width);
    return button;
}

// A tree of the page, of a fixed size.
CustomTreeWidget* system_page_tree(const char* name, int section_size, QSize size) {
    auto* tree = new CustomTreeWidget;
    tree->setObjectName(QString::fromLatin1(name));
    tree->header()->setDefaultSectionSize(section_size);
    // Only the width changes after this: system_page_fit_names sets a new fixed width, and the
    // height stays as given.
    tree->setFixedSize(size);
    return tree;
}

// The widest a tree of the page grows to fit its names; beyond it a name is cut, and its item
// shows the whole name as a tip.
constexpr int system_tree_widest = 520;

// The width the name of the item at `index` needs in the first column, its indentation, check
// box and margins included (what the tree itself measures for the column).
int system_page_name_width(const QTreeWidget* tree, const QModelIndex& index, int depth) {
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.font = tree->font();
    option.fontMetrics = tree->fontMetrics();
    // A tree that decorates its root items indents even those by one step. With a step of 20
    // pixels, a board at depth 1 then starts 40 pixels in, and in an undecorated tree 20.
    const int indentation = (depth + (tree->rootIsDecorated() ? 1 : 0)) * tree->indentation();
    return tree->itemDelegateForIndex(index)->sizeHint(option, index).width() + indentation;
}

// Calls `visit` with every item's index of the first column and its depth.
void system_page_each_name(const QAbstractItemModel* model, const QModelIndex& parent, int depth,
                           const std::function<void(const QModelIndex&, int)>& visit) {
    // Parents are visited before their children, systems at depth 0 and boards at depth 1. The
    // visitor may change an item's data, as the tips are, but must not add or remove rows, since
    // the walk goes by row number.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        visit(index, depth);
        system_page_each_name(model, index, depth + 1, visit);
    }
}

// Widens the tree's first column from `base_column` (the tree `base_width` wide) to fit its
// longest name, up to system_tree_widest for the whole tree: the window grows beside it. Each
// name that is still cut gets the whole name as its tip, the others none.
void system_page_fit_names(QTreeWidget* tree, int base_width, int base_column) {
    QAbstractItemModel* model = tree->model();
    int needed = 0;
    system_page_each_name(model, {}, 0, [&](const QModelIndex& index, int depth) {
        needed = std::max(needed, system_page_name_width(tree, index, depth));
    });
    // Everything beside the first column (frame, scroll bar room, status column) keeps its width;
    // only the first column grows.
    const int others = base_width - base_column;
    // With a base width of 200 and a base column of 180, the others take 20: a name needing 400
    // gives a column of 400 and a tree of 420, and one needing 900 is held at 500 and 520. The
    // inner max keeps the upper bound from falling below the lower one, which std::clamp does not
    // allow.
    const int column = std::clamp(needed, base_column, std::max(base_column, system_tree_widest - others));
    // In a tree with a single column the header stretches that column to the tree's width, so
    // setting the width below is enough.
    if (tree->columnCount() > 1)
        tree->header()->resizeSection(0, column);
    tree->setFixedWidth(column + others);
    system_page_each_name(model, {}, 0, [&](const QModelIndex& index, int depth) {
        const bool cut = system_page_name_width(tree, index, depth) > column;
        const QVariant tip = cut ? index.data(Qt::DisplayRole) : QVariant();
        // The tip is written only when it differs. Each write makes the model signal dataChanged,
        // which queues another fit_names; written every time, the fitting would call itself
        // without end. An empty QVariant takes an old tip away once the name fits again.
        if (index.data(Qt::ToolTipRole) != tip)
            model->setData(index, tip, Qt::ToolTipRole);
    });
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

// A static inside the function is made on first use, so the factory can be set before any page
// exists, and all pages share it. Until it is set it is empty, and make_connect_wizard then makes
// no wizard.
SystemConfWidget::connect_wizard_factory_t& system_page_wizard_factory() {
    static SystemConfWidget::connect_wizard_factory_t factory;
    return factory;
}

// These three are keys rather than display texts: they are compared with the status the wizard
// sends and stored under board_item_status_role. Translating them would break both comparisons.
const QString system_sync_untested = QStringLiteral("Untested");
const QString system_sync_passed = QStringLiteral("Passed");
const QString system_sync_failed = QStringLiteral("Failed");

// The status button of a sync-tree board.
QPushButton* system_sync_status_button(const QStyle* style, const QString& status) {
    // Any status other than passed or failed gets the question mark icon. set_board_test_status
    // refuses unknown texts beforehand, so there it stands for an untested board.
    const QStyle::StandardPixmap icon = status == system_sync_passed   ? QStyle::SP_DialogApplyButton
                                        : status == system_sync_failed ? QStyle::SP_DialogCancelButton
                                                                       : QStyle::SP_TitleBarContextHelpButton;
    auto* button = new QPushButton(style->standardIcon(icon), QString());
    button->setFlat(true);
    button->setFixedWidth(27);
    return button;
}

// A free function has no tr() of the page, so the title names its translation context itself.
// Translations are looked up under that name, and renaming it would lose them.
void system_page_message(const QString& text) {
    ui::message(nullptr, ui::message_kind::information,
                QCoreApplication::translate("QVXsyncInfoMsgBox", "QVX Sync Connection Wizard"), text);
}

} // namespace

// The order matters: the form makes the trees and buttons the connections need, and the sync
// section is hidden before the first detection, which shows it again when a device is already
// there. Systems are not listed here; the other constructor adds them after this one has finished.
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
    // The tree's requests are queued, so items are added and sorted only after the tree's own
    // handler has returned to the event loop. They still run in the order they were emitted, which
    // matters: add_board_item drops a board whose system item does not exist yet.
    connect(
        systemsTree, &CustomTreeWidget::addSystem, this, [this](uint32_t id) { add_system_item(id, false); },
        Qt::QueuedConnection);
    connect(systemsTree, &CustomTreeWidget::addBoard, this, &SystemConfWidget::add_board_item, Qt::QueuedConnection);
    connect(systemsTree, &CustomTreeWidget::sortSystems, this, &SystemConfWidget::on_sortSystems, Qt::QueuedConnection);
    connect(qvxSyncTree, &CustomTreeWidget::boardTestsStatus, this, &SystemConfWidget::onBoardTestsStatusUpdated,
            Qt::QueuedConnection);
    hide_sync_section();
    // A first look at once, so that a connected device does not have to wait for the first
    // 6-second poll.
    on_detectQVXsyncDevices();
    poll_timer = new QTimer(this);
    connect(poll_timer, &QTimer::timeout, this, &SystemConfWidget::updateSlot);
    poll_timer->start(system_poll_period_ms);
    // The trees follow their names, after the change that made them (queued: an item's text is
    // set after the item is inserted).
    for (QTreeWidget* tree : {static_cast<QTreeWidget*>(systemsTree), static_cast<QTreeWidget*>(qvxSyncTree)}) {
        QAbstractItemModel* model = tree->model();
        connect(model, &QAbstractItemModel::rowsInserted, this, &SystemConfWidget::fit_names, Qt::QueuedConnection);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &SystemConfWidget::fit_names, Qt::QueuedConnection);
        connect(model, &QAbstractItemModel::dataChanged, this, &SystemConfWidget::fit_names, Qt::QueuedConnection);
    }
}

// Both trees are measured again from their form widths, not from their present ones, so they also
// shrink back when a long name goes. The systems tree has one column, whose base is the form width
// less the frame and scroll bar; the sync tree's base column is fixed and leaves room for the
// status column.
void SystemConfWidget::fit_names() {
    system_page_fit_names(systemsTree, system_tree_width, system_tree_width - system_tree_others());
    system_page_fit_names(qvxSyncTree, sync_tree_width, sync_tree_column);
}

int SystemConfWidget::system_tree_others() const {
    // The frame on both sides and the room of a vertical scroll bar, should one show.
    return 2 * systemsTree->frameWidth() + systemsTree->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// The factory is shared by all pages and is asked when a page finds a device or the user presses
// Create System. A page that already has its wizard keeps it, so a factory set later only reaches
// pages without one.
void SystemConfWidget::set_connect_wizard_factory(connect_wizard_factory_t factory) {
    system_page_wizard_factory() = std::move(factory);
}

SystemConfWidget::SystemConfWidget(const systems_map_t& systems, QWidget* parent, std::set<uint32_t> sync_systems)
    : SystemConfWidget(parent) {
    // The delegated constructor has built the trees and already looked for a device, so the
    // systems can simply be listed now. These ids let get_config report the sync box for systems
    // that are listed in the left tree rather than under the device.
    m_sync_systems = std::move(sync_systems);
    for (const auto& [system_id, boards] : systems) {
        add_system_item(system_id, true);
        for (const auto& [board_id, board] : boards)
            add_board_item(system_id, board_id, board.kind, board.serial_number);
    }
}

// The dialog goes first, while the page can still switch the identified board's LED off.
SystemConfWidget::~SystemConfWidget() {
    // Left to Qt's parenting, the dialog would be deleted by the QObject base destructor, after
    // the timer state and board handle that on_stopBoardLED uses have been destroyed with the
    // page's members.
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
    systemsTree = system_page_tree("systemsTree", system_tree_width, {system_tree_width, 140});
    systemsTree->setHeaderHidden(true);
    systems_column->addWidget(systemsTree);
    boardPropertiesButton = system_page_button(group, "boardPropertiesButton", tr("Properties..."), 85);
    identifyButton = system_page_button(group, "identifyButton", tr("Identify..."), 85);
    // Both buttons act on the last selected board, so they stay off until onItemSelectionChanged
    // sees one.
    boardPropertiesButton->setEnabled(false);
    identifyButton->setEnabled(false);
    auto* board_row = system_page_button_row({boardPropertiesButton, identifyButton},
                                             new QSpacerItem(40, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    systems_column->addLayout(board_row);
    columns->addLayout(systems_column);

    auto* arrow_column = new QVBoxLayout;
    // The page keeps the three spacers because, unlike the widgets beside them, they cannot be
    // hidden: hide_sync_section and show_sync_section change their sizes instead. Here they start
    // with no size.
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
    qvxSyncTree = system_page_tree("qvxSyncTree", sync_tree_column, {sync_tree_width, 140});
    qvxSyncTree->setColumnCount(2);
    qvxSyncTree->setHeaderLabels({QStringLiteral("Systems"), QStringLiteral("Test")});
    qvxSyncTree->header()->setDefaultAlignment(Qt::AlignCenter);
    qvxSyncTree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    qvxSyncTree->header()->resizeSection(1, 30);
    // The texts take the tree's width; the status column stays as narrow as its buttons.
    qvxSyncTree->header()->setStretchLastSection(false);
    qvxSyncTree->header()->resizeSection(0, sync_tree_column);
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
    // The window always takes the size its content asks for. That is what makes it grow and shrink
    // when a tree is widened or the sync section comes and goes, and the user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->addWidget(group);
    outer->addLayout(buttonsLayout);

    connect(boardPropertiesButton, &QPushButton::clicked, this, &SystemConfWidget::on_boardPropertiesButton_clicked);
    connect(identifyButton, &QPushButton::clicked, this, &SystemConfWidget::on_identifyButton_clicked);
    connect(createSystemButton, &QPushButton::clicked, this, &SystemConfWidget::on_createSystemButton_clicked);
    connect(testSystemButton, &QPushButton::clicked, this, &SystemConfWidget::on_testSystemButton_clicked);
    connect(releaseSystemButton, &QPushButton::clicked, this, &SystemConfWidget::on_releaseSystemButton_clicked);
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
    // Changing a spacer's size does not tell the layout, which would go on using the sizes it has
    // cached.
    if (layout())
        layout()->invalidate();
}

// The exact counterpart of hide_sync_section: a widget or spacer added to the section belongs in
// both functions, or it stays visible without a device or never comes back with one.
void SystemConfWidget::show_sync_section() {
    upperArrowSpacer->changeSize(4, 70, QSizePolicy::Fixed, QSizePolicy::Fixed);
    lowerArrowSpacer->changeSize(4, 30, QSizePolicy::Fixed, QSizePolicy::Expanding);
    syncRowSpacer->changeSize(40, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    for (QWidget* w : std::initializer_list<QWidget*>{arrowRightButton, arrowLeftButton, syncLabel, qvxSyncTree,
                                                      createSystemButton, testSystemButton, releaseSystemButton})
        w->show();
    systemsTree->setAcceptDrops(true);
    systemsTree->setDragEnabled(true);
    systemsTree->setDropIndicatorShown(true);
    if (layout())
        layout()->invalidate();
}

// Only the systems tree is searched. A system whose board lies under the sync device, or one
// created from the device, gives null, and callers have to handle that.
QTreeWidgetItem* SystemConfWidget::system_item(uint32_t system_id) const {
    for (int i = 0; i < systemsTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = systemsTree->topLevelItem(i);
        if (system_item_id(item) == system_id)
            return item;
    }
    return nullptr;
}

void SystemConfWidget::add_system_item(uint32_t system_id, bool tick_first) {
    // Blocked because the tick is set before the id: the tick rule would otherwise run for an item
    // that still reads as system 0 and make 0 the chosen system. The tree's model is an object of
    // its own and still signals, so fit_names follows the new row all the same.
    const QSignalBlocker blocker(systemsTree);
    auto* item = new QTreeWidgetItem(systemsTree);
    // Only system 1 can start ticked, and only while the page is first filled. Systems that come
    // back later start unticked, and return_sync_boards decides where the tick goes.
    const bool ticked = system_id == 1 && tick_first;
    item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    item->setText(0, system_item_text(system_id));
    item->setData(0, system_item_id_role, system_id);
    // Boards are what the user drags; a system item stays where it is.
    item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
    item->setExpanded(true);
}

void SystemConfWidget::add_board_item(uint32_t system_id, uint32_t board_id, qvx::board_type_t kind,
                                      std::string serial_number) {
    // A board without a listed system is dropped silently, so the system item must be added first,
    // as every caller here does.
    QTreeWidgetItem* system = system_item(system_id);
    if (!system)
        return;
    const std::string kind_name = qvx::name_or_number(kind);
    auto* board = new QTreeWidgetItem(system);
    board->setText(0, tr("Board ") + QString::number(board_id) + QStringLiteral(" : ") +
                          QString::fromStdString(kind_name + "-" + serial_number));
    // No signals are blocked here: the tick rule ignores items that have a parent, and the board
    // is put under its system from the start.
    board->setData(0, system_item_id_role, system_id);
    board->setData(0, board_item_id_role, board_id);
    // The serial number is moved away in this call, so the visible text above has to be built
    // before it.
    board->setData(0, board_item_data_role,
                   QString::fromStdString(board_data_text({system_id, kind, std::move(serial_number)})));
    board->setExpanded(true);
    system->setExpanded(true);
}

// The answer comes from the ticks themselves, not from chosen_system_id: the systems tree first,
// then the sync tree. It is empty when nothing is ticked, which refuse_without_selection turns
// into a message.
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

// Collects the ticked system's id and serial numbers, and a board type for every listed system,
// ticked or not. Without a tick the default identity comes back, with no types either. Board texts
// that do not read back are passed over.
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
            // One type is kept per system, so with several boards the last readable one decides.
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
            // A created sync system has its type under its own id, while the bare device, with id
            // 0, gets none. The boards' own systems are entered below in both cases, since they
            // are no longer in the systems tree. A system 5 made of the boards of systems 1 and 2
            // thus fills in 5, 1 and 2.
            if (id != 0)
                identity.board_types[id] = int32_t(board->kind);
            identity.board_types[board->system_id] = int32_t(board->kind);
        }
    }
    // A sync system may also be listed in the systems tree, where the loop above did not mark it.
    // The set of known sync systems settles that case.
    if (m_sync_systems.count(identity.system_id))
        identity.syncbox_index = 0;
    return identity;
}

// A shown identity is the applied selection from then on (the window shows the applied tree).
void SystemConfWidget::set_config(System_identity identity) {
    // Only the system id of the identity is used; the boards shown stay as they are. An id that is
    // not in the systems tree changes nothing, and the present tick stays.
    if (identity.system_id != chosen_system_id) {
        QTreeWidgetItem* item = system_item(identity.system_id);
        if (!item)
            return;
        item->setCheckState(0, Qt::Checked); // the tick rule unticks the previous system
    }
}

// Exactly one system stays ticked: ticking one unticks the chosen one, and the chosen one cannot
// be unticked, only replaced.
void SystemConfWidget::onTreeTopLevelItemChanged(QTreeWidgetItem* item, int column) {
    // Changes to boards and to the status column do not touch the choice of a system. Any other
    // change of a top-level item arrives here, not only its tick, so the code below must also cope
    // with an unchanged tick.
    if (!item || item->parent() || column != 0)
        return;
    QTreeWidget* tree = item->treeWidget();
    // A device with id 0 is not a system yet, so its tick is taken back and explained. The blocker
    // keeps that correction from coming straight back here.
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
        // Both trees are blocked because the ticks set below would each call this method again, in
        // the middle of the exchange.
        const QSignalBlocker systems_blocker(systemsTree);
        const QSignalBlocker sync_blocker(qvxSyncTree);
        // With system 1 chosen and system 3 just ticked, the loop finds the item with id 1,
        // unticks it, and 3 becomes the chosen one. If the user then unticks 3, its id equals the
        // chosen one and the tick is put back.
        if (item->checkState(0) == Qt::Checked) {
            for (CustomTreeWidget* t : {systemsTree, qvxSyncTree}) {
                for (int i = 0; i < t->topLevelItemCount(); ++i) {
                    QTreeWidgetItem* other = t->topLevelItem(i);
                    // The item itself is left out because it may already be the chosen one, for
                    // instance when only its text changed; it would otherwise lose its tick.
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

// Only a board, an item with a parent, turns the buttons on. The ids of the last board are kept
// when the selection moves to a system or is cleared; the disabled buttons are what keeps them
// from being used then.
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
    // Items taken out belong to no tree until addTopLevelItems below, so an early return in
    // between would lose them along with their boards.
    while (systemsTree->topLevelItemCount() > 0)
        items.push_back(systemsTree->takeTopLevelItem(0));
    std::stable_sort(items.begin(), items.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return system_item_id(a) < system_item_id(b);
    });
    systemsTree->addTopLevelItems(items);
    // Whether an item is expanded is kept by the view and is lost when the item is taken out, so
    // it has to be set again.
    systemsTree->expandAll();
}

void SystemConfWidget::on_identifyButton_clicked() {
    // The handle is fetched at the click and kept, so the blinking stays with this board even when
    // the user selects another one while the dialog is open.
    identify_board_handle = qvx::get_board_by_system_id(selected_system_id, selected_board_id);
    identify_widget->show_ids(selected_system_id, selected_board_id);
    identify_widget->show();
}

void SystemConfWidget::on_startBoardLED() {
    // The LED is first switched after one full period, and then on, because led_state starts from
    // 0.
    led_timer->start(system_led_period_ms);
}

void SystemConfWidget::on_stopBoardLED() {
    // Read before the timer is stopped, since stopping it makes isActive() false.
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
        // A missing handle is thrown into the handler below, so that it ends the blinking and is
        // told in the same way as a failed call to the board.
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
    if (qvxSyncTree->topLevelItemCount() == 0)
        add_sync_device_item(QStringLiteral("QVX Sync"));
    return qvxSyncTree->topLevelItem(0);
}

// One device is served: a device found later gives the existing item its text.
void SystemConfWidget::add_sync_device_item(const QString& device_text) {
    // Without the blocker, ticking or naming an item whose id is 0 would reach the tick rule and
    // bring up the message asking the user to create a system.
    const QSignalBlocker blocker(qvxSyncTree);
    QTreeWidgetItem* device = qvxSyncTree->topLevelItem(0);
    if (!device) {
        device = new QTreeWidgetItem(qvxSyncTree);
        device->setData(0, system_item_id_role, 0u);
        device->setFlags(device->flags() & ~Qt::ItemIsDragEnabled);
        device->setCheckState(0, Qt::Unchecked);
    }
    const uint32_t id = system_item_id(device);
    // The device's own text is kept apart from the visible one, because a created system shows
    // "System 5 : QVX Sync 4R3W" and release_sync_item needs the plain device text again.
    device->setData(0, sync_device_text_role, device_text);
    device->setText(0, id == 0 ? device_text : system_item_text(id) + QStringLiteral(" : ") + device_text);
    device->setExpanded(true);
}

// A non-zero id on the device item is the only mark of a created system; the number of boards
// under it says nothing about that. Null means that there is no device or that no system was made
// from it.
QTreeWidgetItem* SystemConfWidget::created_sync_system() const {
    QTreeWidgetItem* device = qvxSyncTree->topLevelItem(0);
    return device && system_item_id(device) != 0 ? device : nullptr;
}

// Matching only the start of the text lets "System" stand for the first system listed, and lets a
// created sync system be found by its number although the device's text follows it. The systems
// tree is searched first.
QTreeWidgetItem* SystemConfWidget::find_system_item(const QString& text) const {
    for (const CustomTreeWidget* tree : {systemsTree, qvxSyncTree})
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0).startsWith(text))
                return tree->topLevelItem(i);
    return nullptr;
}

void SystemConfWidget::on_detectQVXsyncDevices() {
    // Several devices count as one, so a second device plugged in changes nothing.
    const size_t count = std::min<size_t>(qvxsync_devices::count(), 1);
    if (count != sync_device_count)
        on_QVXsyncDevicesChanged(count);
    // Stored last, because the handler compares the new count with the old one to tell an arrival
    // from a removal.
    sync_device_count = count;
}

void SystemConfWidget::updateSlot() {
    // A hidden page is not polled; showEvent looks for the device when the page comes back.
    if (isVisible())
        on_detectQVXsyncDevices();
}

void SystemConfWidget::on_QVXsyncDevicesChanged(size_t device_count) {
    if (device_count > sync_device_count) {
        const auto digit = qvxsync_devices::model_digit(qvxsync_devices::handle(0));
        // A serial number that cannot be read gives no digit rather than whatever a buffer held.
        add_sync_device_item(QStringLiteral("QVX Sync ") +
                             (digit ? QString(QLatin1Char(*digit)) : QStringLiteral("?")) + QStringLiteral("R3W"));
        if (sync_device_count == 0)
            show_sync_section();
        // The wizard is needed as soon as boards can be dragged, since it follows the selection
        // from the tree's signals. A wizard made for an earlier device is kept.
        make_connect_wizard();
        return;
    }
    if (device_count == 0) {
        // The boards under the device go back into their own systems: they are still there.
        hide_sync_section();
        if (QTreeWidgetItem* device = qvxSyncTree->topLevelItem(0)) {
            // Both facts are read before the boards are returned, because returning them empties
            // the item and may move the chosen system.
            const bool had_boards = device->childCount() > 0;
            const bool chosen = system_item_id(device) != 0 && system_item_id(device) == chosen_system_id;
            if (system_item_id(device) != 0)
                m_sync_systems.erase(system_item_id(device));
            // When the chosen system was the one made from this device, it goes with it and the
            // first listed system is ticked instead. Otherwise the system chosen so far keeps its
            // tick.
            return_sync_boards(device, chosen ? QStringLiteral("System") : system_item_text(chosen_system_id));
            if (had_boards)
                config_changed = true;
        }
        const QSignalBlocker blocker(qvxSyncTree);
        // Clearing deletes the device item with everything below it, so it has to come after the
        // boards have gone back.
        qvxSyncTree->clear();
    }
}

// Makes the wizard at most once per page and wires it both ways: board changes in the sync tree
// and the page's own removals go to the wizard, test results and the created system come back.
// Without a factory, or when it returns null, connect_wizard stays null and its users check for
// that.
void SystemConfWidget::make_connect_wizard() {
    if (connect_wizard || !system_page_wizard_factory())
        return;
    connect_wizard = system_page_wizard_factory()(this);
    if (!connect_wizard)
        return;
    connect(connect_wizard, &SyncConnectWizard::boardTestsStatus, this, &SystemConfWidget::onBoardTestsStatusUpdated);
    connect(qvxSyncTree, &CustomTreeWidget::addBoardQVXsyncSystem, connect_wizard,
            &SyncConnectWizard::addBoardToSelection);
    connect(qvxSyncTree, &CustomTreeWidget::removeBoardQVXsyncSystem, connect_wizard,
            &SyncConnectWizard::removeBoardFromSelection);
    connect(connect_wizard, &SyncConnectWizard::QVXsyncSystemCreated, this, &SystemConfWidget::onQVXsyncSystemCreated);
    connect(this, &SystemConfWidget::removeBoardQVXsyncSystem, connect_wizard,
            &SyncConnectWizard::removeBoardFromSelection);
}

QWizard* SystemConfWidget::sync_connect_wizard() const {
    return connect_wizard;
}

void SystemConfWidget::set_board_test_status(const QString& status, const QString& serial_number) {
    if (status != system_sync_passed && status != system_sync_failed && status != system_sync_untested)
        throw std::runtime_error("Invalid test status for QVX Sync connection to board.");
    const std::string serial = serial_number.toStdString();
    for (int i = 0; i < qvxSyncTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* device = qvxSyncTree->topLevelItem(i);
        for (int b = 0; b < device->childCount(); ++b) {
            QTreeWidgetItem* board = device->child(b);
            const auto data = system_board_of(board);
            // The serial number matches whole: "12" is not "123".
            if (!data || data->serial_number != serial)
                continue;
            // The tree takes ownership of the button and deletes the one it replaces, so a new
            // button is made for every status.
            qvxSyncTree->setItemWidget(board, 1, system_sync_status_button(style(), status));
            const QSignalBlocker blocker(qvxSyncTree);
            board->setData(0, board_item_status_role, status);
            return;
        }
    }
}

// Runs as a slot, where an exception must not escape into Qt's event handling. A status that
// cannot be shown is therefore only logged.
void SystemConfWidget::onBoardTestsStatusUpdated(QString status, QString serialNumber) {
    try {
        set_board_test_status(status, serialNumber);
    } catch (const std::exception& e) {
        spdlog::error("The sync board test status of {} could not be shown: {}", serialNumber.toStdString(), e.what());
    }
}

void SystemConfWidget::on_createSystemButton_clicked() {
    QTreeWidgetItem* device = qvxSyncTree->topLevelItem(0);
    // Creation needs at least two boards and no system made from the device yet. When it is
    // refused, too few boards are reported first, and only with two or more is the existing system
    // the reason given.
    if (device && !created_sync_system() && device->childCount() >= 2) {
        emit stop_acquisition();
        make_connect_wizard();
        if (connect_wizard) {
            // A wizard used before would otherwise reopen at the page where it was left.
            connect_wizard->restart();
            connect_wizard->show();
        }
        return;
    }
    if (!device || device->childCount() < 2)
        system_page_message(
            tr("Please add at least 2 boards to the QVX Sync section\nbefore attempting to create a system."));
    else
        system_page_message(
            tr("An QVX Sync system already exists. Please release it\n before attempting to create a new system."));
}

void SystemConfWidget::onQVXsyncSystemCreated() {
    QTreeWidgetItem* device = qvxSyncTree->topLevelItem(0);
    if (!device || created_sync_system())
        return;
    // Each board under the device left a system of its own, so those count as well as the systems
    // still listed. With two systems in the left tree and two boards on the device, four are known
    // and the new one gets 5, the number restore_sync_system also expects.
    int known = systemsTree->topLevelItemCount();
    for (int i = 0; i < qvxSyncTree->topLevelItemCount(); ++i)
        known += qvxSyncTree->topLevelItem(i)->childCount();
    const uint32_t id = uint32_t(known) + 1;
    {
        // The id has to be set before the tick below: with id 0 the tick rule would refuse the
        // tick and ask the user to create a system.
        const QSignalBlocker blocker(qvxSyncTree);
        device->setData(0, system_item_id_role, id);
        device->setText(0, system_item_text(id) + QStringLiteral(" : ") +
                               device->data(0, sync_device_text_role).toString());
    }
    m_sync_systems.insert(id);
    // Ticked with the signals on, so that the previous system is unticked and this one is chosen.
    device->setCheckState(0, Qt::Checked);
    {
        const QSignalBlocker blocker(qvxSyncTree);
        // The boards of a sync-device system count in the order of their own systems.
        QList<QTreeWidgetItem*> boards = device->takeChildren();
        std::stable_sort(boards.begin(), boards.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
            return system_item_id(a) < system_item_id(b);
        });
        device->addChildren(boards);
        // The boards are numbered by position after sorting: with boards from systems 3 and 1, the
        // one from system 1 becomes "Board 1" and the one from system 3 "Board 2". Only the
        // visible text changes; the data text keeps the board's own system for put_board_back.
        for (int j = 0; j < boards.size(); ++j) {
            QTreeWidgetItem* board = boards[j];
            board->setText(0, tr("Board ") + QString::number(j + 1) + QStringLiteral(" : ") + board->text(0));
            board->setData(0, board_item_status_role, system_sync_passed);
            // A created system is taken apart only by releasing it. Release makes new items for
            // the boards, so this flag does not have to be set again.
            board->setFlags(board->flags() & ~Qt::ItemIsDragEnabled);
            // Taking the boards out for sorting removed their status buttons from the tree, so
            // each one gets a new button.
            qvxSyncTree->setItemWidget(board, 1, system_sync_status_button(style(), system_sync_passed));
        }
        device->setExpanded(true);
    }
    // From here on the page cannot be cancelled until Ok or Apply takes the new grouping.
    config_changed = true;
}

void SystemConfWidget::on_testSystemButton_clicked() {
    if (created_sync_system()) {
        emit stop_acquisition();
        return;
    }
    system_page_message(
        tr("There is no QVXsync system to test.\n Please create a system before attempting to test it."));
}

void SystemConfWidget::on_releaseSystemButton_clicked() {
    QTreeWidgetItem* device = created_sync_system();
    if (!device) {
        system_page_message(
            tr("There is no QVXsync system to release.\n Please create a system before attempting to release it."));
        return;
    }
    // Read before the release, which sets the item's id back to 0; the question of stopping the
    // acquisition and the message both need the old number.
    const uint32_t id = system_item_id(device);
    if (id == chosen_system_id)
        emit stop_acquisition();
    release_sync_item(device);
    system_page_message(tr("QVXsync System %1 successfully released.").arg(id));
    // Set before the check for a ticked system: if that check refuses, the release stays pending
    // and the page will not close on Cancel. It is cleared only after the regrouping has been sent
    // out.
    config_changed = true;
    // The button stays off until enable_create_system_button is called.
    createSystemButton->setEnabled(false);
    // The released system is gone for the user at once: the window applies the grouping the page
    // now shows (the board API releases the system, and the window shows and acquires on the
    // system the page ticks). What other pages show unapplied stays unapplied.
    if (refuse_without_selection())
        return;
    emit regroupApply();
    config_changed = false;
}

void SystemConfWidget::release_sync_item(QTreeWidgetItem* device) {
    const uint32_t id = system_item_id(device);
    {
        // The item passes through half-changed states here, and with signals on the untick could
        // reach the tick rule with id 0 and bring up its message.
        const QSignalBlocker blocker(qvxSyncTree);
        device->setText(0, device->data(0, sync_device_text_role).toString());
        device->setData(0, system_item_id_role, 0u);
        device->setCheckState(0, Qt::Unchecked);
    }
    m_sync_systems.erase(id);
    // The first listed system gets the tick, whichever was chosen before. When the released system
    // was the chosen one, the tick rule finds no item with its id any more and simply moves on to
    // the new choice.
    return_sync_boards(device, QStringLiteral("System"));
}

void SystemConfWidget::put_board_back(QTreeWidgetItem* board) {
    // The fields are copied out before the item is deleted, because the data text lives in the
    // item.
    const auto data = system_board_of(board);
    delete board;
    if (!data)
        return;
    add_system_item(data->system_id, false);
    // The board returns as the only one of its own system, hence board id 1. A board with the text
    // "02-QX56-P560001" comes back as "System 2" with "Board 1 : QX56-P560001" below it.
    add_board_item(data->system_id, 1, data->kind, data->serial_number);
}

void SystemConfWidget::return_sync_boards(QTreeWidgetItem* item, const QString& tick_text) {
    {
        const QSignalBlocker blocker(qvxSyncTree);
        // put_board_back deletes the item, which takes it out of its parent, so the next board
        // moves up to position 0 and the loop ends.
        while (item->childCount() > 0)
            put_board_back(item->child(0));
    }
    // The tick goes with the signals on, so that the tick rule makes it the chosen system.
    if (QTreeWidgetItem* tick = find_system_item(tick_text); tick && tick->checkState(0) != Qt::Checked)
        tick->setCheckState(0, Qt::Checked);
    // Returned systems are added at the end of the tree, so they have to be sorted back in by id.
    on_sortSystems();
    emit removeBoardQVXsyncSystem(0, 0);
}

// Run before Ok, Cancel and the title bar's close. If no system was created, all boards on the
// device go home and the chosen system keeps its tick; with a created system only the boards still
// marked untested go, and the system itself stays.
void SystemConfWidget::discard_pending_sync_boards() {
    QTreeWidgetItem* device = qvxSyncTree->topLevelItem(0);
    if (sync_device_count == 0 || !device || device->childCount() == 0)
        return;
    if (!created_sync_system()) {
        return_sync_boards(device, system_item_text(chosen_system_id));
        return;
    }
    {
        const QSignalBlocker blocker(qvxSyncTree);
        // Backwards, because each board put back shortens the list and would shift the ones after
        // it.
        for (int b = device->childCount() - 1; b >= 0; --b)
            if (device->child(b)->data(0, board_item_status_role).toString() == system_sync_untested)
                put_board_back(device->child(b));
    }
    emit removeBoardQVXsyncSystem(0, 0);
}

void SystemConfWidget::restore_sync_system(const std::vector<uint32_t>& system_ids, uint32_t sync_system_id) {
    // The sync system must take the next free number while all its boards are still systems of
    // their own: with four systems listed only 5 is accepted. onQVXsyncSystemCreated works out the
    // same number after the boards have moved.
    if (sync_system_id != uint32_t(systemsTree->topLevelItemCount()) + 1)
        throw std::runtime_error("New system ID does not match expected system ID.");
    // The boards are read first: a board that cannot be read changes nothing.
    std::vector<Board> tied;
    for (uint32_t board_id = 1; board_id <= system_ids.size(); ++board_id)
        tied.emplace_back(sync_system_id, board_id);
    QTreeWidgetItem* device = sync_device_item();
    // An earlier sync system is taken apart first, which puts its boards back in the systems tree,
    // where the loop below can find them by id.
    if (created_sync_system())
        release_sync_item(device);
    {
        const QSignalBlocker systems_blocker(systemsTree);
        const QSignalBlocker sync_blocker(qvxSyncTree);
        for (size_t i = 0; i < system_ids.size(); ++i) {
            const uint32_t id = system_ids[i];
            const Board& board = tied[i];
            // The board moves under the device, so its own system item goes, with its child. If
            // that system is not listed the pointer is null, and deleting null does nothing.
            delete system_item(id);
            const std::string kind_name = qvx::name_or_number(board.kind);
            auto* item = new QTreeWidgetItem(device);
            item->setData(0, system_item_id_role, id);
            item->setData(0, board_item_id_role, 1u);
            // The text carries the board's own system id, not the sync system's, so that a later
            // release returns the board to where it came from.
            item->setData(0, board_item_data_role,
                          QString::fromStdString(board_data_text({id, board.kind, board.serial_number})));
            item->setText(0, QString::fromStdString(kind_name + " - " + board.serial_number));
        }
    }
    for (const Board& board : tied)
        set_board_test_status(system_sync_passed, QString::fromStdString(board.serial_number));
    // From here the restore takes the same way as a creation by the wizard: it gives the device
    // its id, ticks it, and sorts and renames the boards.
    onQVXsyncSystemCreated();
}

// Unlike the Release button, this shows no message, does not stop the acquisition and emits no
// regroupApply; the change is only marked as pending. Without a created system it does nothing.
void SystemConfWidget::release_first_sync_system() {
    if (QTreeWidgetItem* device = created_sync_system()) {
        release_sync_item(device);
        config_changed = true;
    }
}

void SystemConfWidget::enable_create_system_button() {
    createSystemButton->setEnabled(true);
}

// True means that the user has been told and the caller must stop there.
bool SystemConfWidget::refuse_without_selection() {
    if (selected_system())
        return false;
    system_page_message(tr("Please select a system to acquire data on."));
    return true;
}

void SystemConfWidget::onOkConfig() {
    if (refuse_without_selection())
        return;
    // Boards still waiting on the device go back before the section's own Ok runs, so that it
    // meets the systems in their final grouping.
    discard_pending_sync_boards();
    ConfigurationSectionWidget::onOkConfig();
}

void SystemConfWidget::onApplyConfig() {
    if (refuse_without_selection())
        return;
    // Unlike Ok, Apply leaves waiting boards on the device, so the user can go on to create a
    // system. The pending mark is cleared only after the section's Apply has returned; an
    // exception leaves it set.
    ConfigurationSectionWidget::onApplyConfig();
    config_changed = false;
}

bool SystemConfWidget::refuse_unapplied_change() {
    // Only a regrouping (a sync system created, released or rebuilt) must be applied before the
    // page goes: another ticked system or boards left on the device are simply given back.
    if (!config_changed)
        return false;
    system_page_message(tr("The systems configuration has changed. Please select Ok or Apply."));
    return true;
}

void SystemConfWidget::onCancelConfig() {
    if (refuse_unapplied_change())
        return;
    // Reached only when no regrouping is pending, so returning the boards undoes nothing that
    // still has to be applied.
    discard_pending_sync_boards();
    ConfigurationSectionWidget::onCancelConfig();
}

void SystemConfWidget::closeEvent(QCloseEvent* event) {
    // Only a close that comes from the window system is spontaneous. One made by the program, or
    // one after the dialog was accepted, goes straight on without the checks for a Cancel.
    if (result() == QDialog::Accepted || !event->spontaneous()) {
        ConfigurationSectionWidget::closeEvent(event);
        return;
    }
    // The title bar's close is a Cancel: refused in the same way, else the Cancel closes the page.
    if (refuse_unapplied_change()) {
        // An ignored close event keeps the window open, with the pending change still in it.
        event->ignore();
        return;
    }
    discard_pending_sync_boards();
    ConfigurationSectionWidget::closeEvent(event);
}

void SystemConfWidget::reject() {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): Escape hides the page without the section's Cancel (see the header)
    QDialog::reject();
}

void SystemConfWidget::showEvent(QShowEvent* event) {
    // Changes count from the moment the page is shown. The mark is cleared before the detection,
    // which may set it again when a device that held boards has gone while the page was hidden.
    config_changed = false;
    on_detectQVXsyncDevices();
    fit_names(); // measured in the fonts the page is shown with
    ConfigurationSectionWidget::showEvent(event);
}

#include "moc_system_conf_widget.cpp"
