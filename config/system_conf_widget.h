#pragma once
// The systems page "Configure System": the board systems of this computer as a tree, one
// checkable item "System <id>" per system with its boards "Board <id> : <kind>-<serial>"
// beneath, of which the user ticks the one to acquire on. From a selected board the user opens
// its properties (displayBoardProperties) or identifies it: a small dialog blinks an LED, and the
// board's own LED blinks with it, once a second, until the dialog is closed.
//
// The page's record is the ticked system's identity (id, serial numbers of its boards, the board
// kinds by system, the sync device index of a sync-device system). The page never creates or
// releases systems: the main window makes the board API follow the identity it applies.
//
// The sync column (a second tree with the sync device and the systems tied together by it) shows
// while a sync device is connected; the page looks for one when it is built, each time it is
// shown and every 6 s while it is visible. The user drags the boards of single-board systems
// onto the device and back; "Create System" opens the sync connection wizard, which tests the
// cables and, when they all pass, makes the device's item a sync system "System <N+1> : ..."
// that the user ticks and applies like any other. The wizard belongs to a higher layer: the
// main window installs the function that makes it (set_connect_wizard_factory).

#include "board/board_kinds.h"
#include "board/typed_calls.h"
#include "config/configuration_section_widget.h"
#include "model/board.h"
#include "model/config_tree.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CustomTreeWidget;
class IdentifyBoardWidget;
class QLabel;
class QPushButton;
class QSpacerItem;
class QTimer;
class QTreeWidgetItem;
class QWizard;
class SyncConnectWizard;

class SystemConfWidget : public ConfigurationSectionWidget {
    Q_OBJECT

  public:
    // An empty page; the main window adds its systems and boards.
    explicit SystemConfWidget(QWidget* parent = nullptr);
    // The page of the board systems found at start-up, the first system ticked. `sync_systems`
    // are the ids of the systems tied together by the sync device (index 0).
    SystemConfWidget(const systems_map_t& systems, QWidget* parent, std::set<uint32_t> sync_systems = {});
    ~SystemConfWidget() override;

    // Makes the sync connection wizard with the page as parent (config/sync_connect_wizard.h:
    // QVXsyncSystemCreated is emitted once when every cable of the selection passed).
    using connect_wizard_factory_t = std::function<SyncConnectWizard*(QWidget* parent)>;
    // Installs the factory for the pages made from now on (process-wide).
    static void set_connect_wizard_factory(connect_wizard_factory_t factory);

    // Adds the item of a system at the end; with `tick_first` the item of system 1 is ticked
    // (without a change being reported).
    void add_system_item(uint32_t system_id, bool tick_first);
    // Adds a board under the item of its system; nothing without that item.
    void add_board_item(uint32_t system_id, uint32_t board_id, qvx::board_type_t kind, std::string serial_number);

    // The ticked system's identity; an empty identity when none is ticked.
    System_identity get_config() const;
    // Ticks the item of the identity's system when it is another than the ticked one; shows
    // nothing else of the record. An id without an item leaves the page as it is.
    void set_config(System_identity identity);

    // The ticked system, if any.
    std::optional<uint32_t> selected_system() const;
    // The system acquisitions run on: the last one ticked.
    uint32_t chosen_system() const { return chosen_system_id; }
    // The number of sync devices last seen: 0 or 1.
    size_t sync_devices() const { return sync_device_count; }

    // The grouping of the boards changed and is not yet applied: Cancel and the title bar's close
    // are refused until Ok or Apply. Set by the sync section; cleared by Apply and by every showing.
    void mark_config_changed() { config_changed = true; }
    bool has_unapplied_changes() const { return config_changed; }

    // A sync-device system the main window created again from a loaded configuration, of the
    // boards of the listed single-board systems (in the order of the configuration's serial
    // numbers): their items leave the systems tree, the boards (read through the board API as
    // boards of the new system) go under the sync device's item, which becomes "System <id> : ..."
    // and is ticked. std::runtime_error "New system ID does not match expected system ID." before
    // anything changes when the id is not the number of systems in the systems tree + 1.
    void restore_sync_system(const std::vector<uint32_t>& system_ids, uint32_t sync_system_id);
    // After the main window released its sync-device system: the sync device's item, when it is a
    // created system, goes back to the device and its boards into their own systems; the first
    // system is ticked.
    void release_first_sync_system();
    void enable_create_system_button();

    // The test status of the sync-tree board with exactly that serial number: "Passed", "Failed"
    // or "Untested"; std::runtime_error "Invalid test status for QVX Sync connection to board."
    // for any other text, before anything changes. No board with the serial number: nothing.
    void set_board_test_status(const QString& status, const QString& serial_number);
    // The sync connection wizard, once a sync device was found.
    QWizard* sync_connect_wizard() const;

  signals:
    void displayBoardProperties(uint32_t systemId, uint32_t boardId);
    void removeBoardQVXsyncSystem(uint32_t systemId, uint32_t boardId);
    void stop_acquisition();
    // Release made a regrouping: the window applies it, and only it.
    void regroupApply();

  public slots:
    void on_identifyButton_clicked();
    void on_startBoardLED();
    void on_stopBoardLED();
    void blinkBoardLED();
    void on_boardPropertiesButton_clicked();
    void onItemSelectionChanged();
    void onTreeTopLevelItemChanged(QTreeWidgetItem* item, int column);
    void on_detectQVXsyncDevices();
    void on_QVXsyncDevicesChanged(size_t device_count);
    void updateSlot();
    void on_sortSystems();
    void on_createSystemButton_clicked();
    void on_testSystemButton_clicked();
    void on_releaseSystemButton_clicked();
    // set_board_test_status for the status the tree or the wizard reports; a refused status is
    // written to the standard error (a slot throws nothing).
    void onBoardTestsStatusUpdated(QString status, QString serialNumber);
    // The wizard's tests passed: the device's item becomes the sync system of its boards, ticked.
    void onQVXsyncSystemCreated();
    // Refused with "Please select a system to acquire data on." when no system is ticked.
    void onOkConfig() override;
    void onApplyConfig() override;
    // Refused with "The systems configuration has changed. Please select Ok or Apply." while a
    // regrouping (a sync system created, released or rebuilt) is not applied; otherwise the boards
    // left on the sync device go back into their systems and the page closes.
    void onCancelConfig() override;

  protected:
    // A title-bar close is a Cancel, refused in the same way.
    void closeEvent(QCloseEvent* event) override;
    // Escape only hides the page, without a Cancel: a regrouping waiting to be applied, and the
    // boards left on the sync device, are there when the page is shown again.
    void reject() override;
    void showEvent(QShowEvent* event) override;

  private:
    // The trees' first width, the sync tree's first column's; the trees widen to fit their names.
    static constexpr int system_tree_width = 210;
    static constexpr int sync_tree_width = 263;
    static constexpr int sync_tree_column = 225;
    // Fits both trees to their names (system_page_fit_names).
    void fit_names();
    int system_tree_others() const;
    void build_form();
    void hide_sync_section();
    void show_sync_section();
    void add_sync_device_item(const QString& device_text);
    void make_connect_wizard();
    // The device's item, when it is a created sync system.
    QTreeWidgetItem* created_sync_system() const;
    // The created system of the item goes back to the device, and its boards into their systems.
    void release_sync_item(QTreeWidgetItem* item);
    // Every board of the item goes back into its own system; then the first system whose text
    // begins with `tick_text` is ticked, the systems sorted and the wizard told (0, 0).
    void return_sync_boards(QTreeWidgetItem* item, const QString& tick_text);
    // Ok and Cancel: boards not tied into a created system go back into their systems.
    void discard_pending_sync_boards();
    void put_board_back(QTreeWidgetItem* board);
    QTreeWidgetItem* find_system_item(const QString& text) const;
    QTreeWidgetItem* system_item(uint32_t system_id) const;
    QTreeWidgetItem* sync_device_item();
    bool refuse_without_selection();
    bool refuse_unapplied_change();
    void report_led_failure(const std::string& text);

    IdentifyBoardWidget* identify_widget = nullptr;
    uint32_t chosen_system_id = 1;
    uint32_t selected_system_id = 0;
    uint32_t selected_board_id = 0;
    std::optional<qvx::board_handle_t> identify_board_handle;
    int led_state = 0;
    QTimer* led_timer = nullptr;
    size_t sync_device_count = 0;
    QTimer* poll_timer = nullptr;
    SyncConnectWizard* connect_wizard = nullptr;
    bool config_changed = false;

    std::set<uint32_t> m_sync_systems;

    // The form.
    CustomTreeWidget* systemsTree = nullptr;
    CustomTreeWidget* qvxSyncTree = nullptr;
    QPushButton* boardPropertiesButton = nullptr;
    QPushButton* identifyButton = nullptr;
    QPushButton* createSystemButton = nullptr;
    QPushButton* testSystemButton = nullptr;
    QPushButton* releaseSystemButton = nullptr;
    QPushButton* arrowRightButton = nullptr;
    QPushButton* arrowLeftButton = nullptr;
    QLabel* syncLabel = nullptr;
    QSpacerItem* upperArrowSpacer = nullptr;
    QSpacerItem* lowerArrowSpacer = nullptr;
    QSpacerItem* syncRowSpacer = nullptr;
};
