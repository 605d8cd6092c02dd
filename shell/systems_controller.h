#pragma once
// The board systems of a live window: the systems of this computer (the board map) and their
// titles, the current system and its selection, the switch an apply makes when the pages name
// another system, the sync-device systems the window creates and releases through the board
// API, and fitting a configuration read from a file to the systems present.
//
// A switch takes two turns of the event loop: the first stops a running acquisition (as the
// user's stop, so that it does not restart) and shows "Changing acquisition system..."; the
// second releases the window's sync-device system, creates the one asked for, makes the new
// system current and lets the apply go on with the new system's pages. A creation that fails
// leaves the window on a system that exists: the previous one when it is still there, else the
// first system of this computer.

#include "model/board.h"
#include "model/config_tree.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>

class ConfigurationPages;
class QWidget;

class SystemsController : public QObject {
  public:
    // What the systems ask of the window's other roles.
    struct calls_t {
        // The window's configuration pages (none in a window without them) and its applied tree.
        std::function<ConfigurationPages*()> pages;
        std::function<const HostNode<Config_types>&()> applied;
        // The configuration's apply, run again for the second turn of a switch.
        std::function<void()> apply;
        // Acquisition: whether one runs, and its stop as the user's (it does not restart).
        std::function<bool()> acquisition_running;
        std::function<void()> stop_acquisition;
        // The progress dialog of a switch.
        std::function<void(const QString& text)> show_progress;
        std::function<void()> hide_progress;
        // What the displays hold belongs to the previous system.
        std::function<void()> invalidate_displays;
        // A sync-device system's pages were added: they answer the window as the others do.
        std::function<void()> pages_added;
        // A sync-device system is in the board map (its tools, the power monitors, are made), and
        // one is about to leave it.
        std::function<void(uint32_t system_id)> system_added;
        std::function<void(uint32_t system_id)> system_going;
        // The sidebar's tabs of systems added and of one removed.
        std::function<void(const systems_map_t& systems)> add_system_tabs;
        std::function<void(uint32_t system_id)> remove_system_tabs;
        // The window's part of a selection: its menus, sidebar and title follow the system.
        std::function<void(uint32_t system_id, const QString& title)> selected;
    };

    // `window` is the dialogs' parent; the window id is read when a notification is sent.
    SystemsController(QWidget* window, const uint64_t& window_id, calls_t calls);

    // This computer's systems, with their titles.
    void set_systems(systems_map_t systems);

    const systems_map_t& board_map() const { return m_board_map; }
    uint32_t current_system_id() const { return m_current_system_id; }
    // The window's part of the state the names of its members give (a record viewer has system 0).
    uint32_t& current_system_ref() { return m_current_system_id; }
    std::map<uint32_t, QString>& titles_ref() { return m_system_titles; }
    const std::map<uint32_t, QString>& system_titles() const { return m_system_titles; }
    bool sync_system_present() const { return m_sync_system_present; }
    uint32_t sync_system_id() const { return m_sync_system_id; }
    bool system_change_pending() const { return m_system_change_pending; }
    // The state under the window's member names.
    const bool& sync_present_ref() const { return m_sync_system_present; }
    const uint32_t& sync_id_ref() const { return m_sync_system_id; }
    const bool& change_pending_ref() const { return m_system_change_pending; }

    // The title of a system: "QX56 - <serial> - [ <api> <driver> <fpga> ] - Pelorin® 3.1.3" for
    // one board, "2x QX56 [ <driver> <api>] - Pelorin® 3.1.3" for several.
    QString make_system_title(uint32_t system_id) const;
    QString make_sync_system_title(uint32_t system_id) const;

    // Makes the system current as the window shows it: hub event 18, the pages of the system, the
    // window's menus, sidebar and title.
    void select_system();
    // The switch an apply makes first when the pages name another system (false: the apply waits
    // for the next turn, or the switch failed).
    bool apply_system_switch(HostNode<Config_types>& shown);

    // The window's part of a sync-device system the board API created, and of one released.
    void onQVXsyncSystemCreated(uint32_t system_id);
    void onQVXsyncSystemReleased(uint32_t system_id);
    bool create_sync_system(const System_identity& identity);
    // The window's sync-device system, released through the board API; false when it refused.
    bool release_sync_system();
    // Before a configuration replaces it: released, and the systems page lets go of it; false
    // (and logged) when the board API refused, the system and its pages then stay.
    bool release_sync_system_for_load();
    // Before the defaults are shown: released, or let go of by the window even when the board API
    // refused.
    void drop_sync_system();
    // Before the program starts again with other settings.
    void release_sync_system_for_restart() const;

    // Fits a tree read from a file to this computer's systems: its systems are mapped onto the
    // present ones (ascending id, by board count and the kind of board 1), and a sync-device system
    // it holds is created again from its boards' serial numbers (or kept, when the window holds
    // that one already). std::runtime_error with an empty text when it does not fit; a sync-device
    // system created on the way is released again then.
    void show_configuration(HostNode<Config_types>& tree);

  private:
    void report_sync_creation_failure();
    ConfigurationPages* pages() const;

    QWidget* m_window = nullptr;
    const uint64_t& m_window_id;
    calls_t m_calls;

    systems_map_t m_board_map;
    uint32_t m_current_system_id = 1;
    bool m_sync_system_present = false; // the window created a sync-device system
    uint32_t m_sync_system_id = 0;      // the sync-device system the window created, while it exists
    bool m_system_change_pending = false;
    std::map<uint32_t, QString> m_system_titles;
};
