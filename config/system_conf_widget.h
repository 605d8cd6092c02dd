#pragma once
// The systems page "Configure Systems": the board systems of this computer as a tree, one
// checkable item "System <id>" per system with its boards beneath, of which the user checks the
// one to acquire on. Its record is the selected system's identity (id, serial numbers, board
// kinds, the sync device index of a sync-device system).
//
// This is the part of the page the configuration tree needs; creating and releasing
// sync-device systems from it is built on top.

#include "config/configuration_section_widget.h"
#include "model/board.h"
#include "model/config_tree.h"

#include <cstdint>
#include <optional>
#include <set>

class QTreeWidget;
class QTreeWidgetItem;

class SystemConfWidget : public ConfigurationSectionWidget {
    Q_OBJECT

  public:
    // `sync_systems` are the ids of the systems tied together by the sync device (index 0).
    // The first system is selected at first.
    SystemConfWidget(systems_map_t systems, QWidget* parent = nullptr, std::set<uint32_t> sync_systems = {});
    ~SystemConfWidget() override;

    // The checked system's identity; system id 0 and nothing else when none is checked.
    System_identity get_config() const;
    // Checks the item of the identity's system when it is another than the checked one; shows
    // nothing else of the record. An id without an item leaves the selection as it is.
    void set_config(const System_identity& identity);

    // The checked system, if any.
    std::optional<uint32_t> selected_system() const;

  public slots:
    // Refused with "Please select a system to acquire data on." when no system is checked.
    void onOkConfig() override;
    void onApplyConfig() override;
    // Refused with "The systems configuration has changed. Please select Ok or Apply." after a
    // change of the selection that was not applied.
    void onCancelConfig() override;

  protected:
    // A title-bar close and Escape are a Cancel, refused in the same way.
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    void build_form();
    void on_item_changed(QTreeWidgetItem* item, int column);
    void check_only(QTreeWidgetItem* item);
    bool refuse_without_selection();
    bool refuse_unapplied_change();

    systems_map_t m_systems;
    std::set<uint32_t> m_sync_systems;
    QTreeWidget* systemsTreeWidget = nullptr;
    // The selection of the last Ok or Apply (or the first one); a different one is unapplied.
    std::optional<uint32_t> m_applied;
    bool m_updating = false;
};
