// The main window's systems on the emulated boards: fitting a configuration read from a file to
// the present systems, switching systems while acquiring, and the sync-device systems the window
// creates and releases through the emulated board API.
#include "shell/main_window.h"

#include "board/qvxapi_wrappers.h"
#include "board/qvxsync_binding.h"
#include "config/configuration_pages.h"
#include "config/configuration_section_widget.h"
#include "config/page_tree.h"
#include "config/system_conf_widget.h"
#include "display_manager/display_manager_widget.h"
#include "model/buffer.h"
#include "model/notifier.h"
#include "platform/qvxapi/sync_test_api.h"
#include "platform/qvxsync/qvxsync_emulator.h"
#include "shell/graph_1d_signal_tab.h"
#include "shell/main_menu_widget.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/emulated_sync.h"
#include "tests/support/hub_recorder.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A main window on a settings folder of its own, on the emulated boards and one emulated sync
// device; its start and stop requests do not reach the acquisition manager, so that the test
// plays the manager's part.
struct systems_window_t {
    shell_dialogs::scratch_t scratch;
    std::unique_ptr<Orvane> window;
    explicit systems_window_t(const std::string& name, bool make_scratch = true) {
        shell_dialogs::identity();
        notifier::instance().clear();
        if (make_scratch)
            scratch = shell_dialogs::scratch(name);
    }
    Orvane& open(const window_settings_t& settings) {
        window = std::make_unique<Orvane>(nullptr, settings);
        QObject::disconnect(window.get(), &Orvane::acquisitionStart, window->acquisition_manager(), nullptr);
        QObject::disconnect(window.get(), &Orvane::acquisitionStop, window->acquisition_manager(), nullptr);
        // What the construction left for the next turns (the first autoscale) is done first.
        QCoreApplication::processEvents();
        return *window;
    }
    Orvane& open() { return open(scratch.settings); }
};

void systems_sync_device() { setenv("QVXSYNC_EMULATED_DEVICES", "1", 1); }

void* systems_sync_export(const char* name) {
    return emulated_sync::sync_export(name);
}

// The entries of the last sync-system creation, as the board API received them.
std::vector<std::string> systems_last_create_entries() {
    return emulated_sync::last_create_entries();
}

void systems_choose_id(uint32_t id) {
    const auto choose = reinterpret_cast<qvxemu_choose_sync_system_id_t>(
        emulated_boards::emulator_export("qvxemu_choose_sync_system_id"));
    if (choose)
        choose(id);
}

// Runs the event loop until the window's system switch is over; the turns it took.
int systems_finish_switch(Orvane& window) {
    int turns = 0;
    while (window.system_change_pending() && turns < 50) {
        QCoreApplication::processEvents();
        ++turns;
    }
    return turns;
}

// Ticks a system on the systems page and applies; the switch runs to its end.
void systems_apply(Orvane& window, const std::function<void(SystemConfWidget&)>& tick) {
    tick(*window.configuration_pages()->pages().system);
    window.onConfigApply();
    systems_finish_switch(window);
}

void systems_tick(SystemConfWidget& page, uint32_t system_id) {
    System_identity identity;
    identity.system_id = system_id;
    page.set_config(identity);
}

// The page's sync-device item (a created system or the device).
QTreeWidgetItem* systems_sync_item(Orvane& window) {
    auto* tree = window.configuration_pages()->pages().system->findChild<QTreeWidget*>("qvxSyncTree");
    return tree && tree->topLevelItemCount() > 0 ? tree->topLevelItem(0) : nullptr;
}

// How many receivers a signal of a page has.
struct systems_receivers_t : QObject {
    static int of(const QObject* object, const char* signal) {
        return (object->*(&systems_receivers_t::receivers))(signal);
    }
};

size_t systems_page_count(Orvane& window) {
    return size_t(window.findChildren<ConfigurationSectionWidget*>(Qt::FindDirectChildrenOnly).size());
}

// The window's applied tree as the configuration of a sync-device system `sync_id` of the boards
// of the listed single-board systems (their nodes' boards, in order).
HostNode<Config_types> systems_sync_tree(const Orvane& window, const std::vector<uint32_t>& singles,
                                         uint32_t sync_id) {
    HostNode<Config_types> tree = window.applied_configuration();
    SystemNode sync = tree.systems.at(singles.front());
    auto& identity = tree.system_config;
    identity.serial_numbers.clear();
    uint32_t b = 1;
    for (const uint32_t id : singles) {
        sync.boards[b++] = tree.systems.at(id).boards.at(1);
        identity.serial_numbers.push_back(window.board_map().at(id).at(1).serial_number);
    }
    tree.systems[sync_id] = sync;
    identity.system_id = sync_id;
    identity.syncbox_index = 0;
    identity.board_types[sync_id] = int32_t(window.board_map().at(singles.front()).at(1).kind);
    return tree;
}

bool systems_fits(Orvane& window, HostNode<Config_types>& tree) {
    try {
        window.show_configuration(tree);
        return true;
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "") << "a tree that does not fit fails with an empty text";
        return false;
    }
}

} // namespace

// The fit of a read tree to the present systems, by counts, kinds, ids, a sync-device system
// made again from its serial numbers, a serial number no system has, and the board API's id 0.
TEST(SystemsFit, ShowConfigurationTable) {
    EMULATE_BOARDS("29;56;56");
    systems_sync_device();
    systems_window_t fixture("systems-fit");
    Orvane& window = fixture.open();
    const HostNode<Config_types> own = window.applied_configuration();
    ASSERT_EQ(own.systems.size(), 3u);
    // Each loaded system is marked by its record length, to see where it lands.
    const auto marked = [&](std::map<uint32_t, uint32_t> ids_to_kind_of) {
        HostNode<Config_types> tree = own;
        tree.systems.clear();
        tree.system_config.board_types.clear();
        for (const auto& [id, from] : ids_to_kind_of) {
            tree.systems[id] = own.systems.at(from);
            tree.systems[id].acquire.record_length = 1000 + id;
            tree.system_config.board_types[id] = int32_t(window.board_map().at(from).at(1).kind);
        }
        return tree;
    };
    const std::string s2 = window.board_map().at(2).at(1).serial_number;
    const std::string s3 = window.board_map().at(3).at(1).serial_number;

    struct row_t {
        const char* what;
        std::function<HostNode<Config_types>()> tree;
        std::function<void()> before;
        bool fits;
        std::map<uint32_t, uint32_t> record_lengths; // present id to the loaded mark it gets
        uint64_t creations;                          // calls of the board API's creation
    };
    const std::vector<row_t> rows = {
        {"the window's own tree", [&] { return own; }, {}, true, {}, 0},
        {"one system too few", [&] { return marked({{1, 1}, {2, 2}}); }, {}, false, {}, 0},
        {"one system too many", [&] { return marked({{1, 1}, {2, 2}, {3, 3}, {4, 3}}); }, {}, false, {}, 0},
        {"other board kinds", [&] { return marked({{1, 2}, {2, 2}, {3, 3}}); }, {}, false, {}, 0},
        {"mapped by kind in ascending ids",
         [&] {
             auto tree = marked({{1, 2}, {2, 1}, {3, 3}});
             tree.system_config.system_id = 2;
             return tree;
         },
         {}, true, {{1, 1002}, {2, 1001}, {3, 1003}}, 0},
        {"other ids", [&] { return marked({{5, 1}, {7, 2}, {9, 3}}); }, {}, true, {{1, 1005}, {2, 1007}, {3, 1009}}, 0},
        {"a sync-device system made again", [&] { return systems_sync_tree(window, {2, 3}, 4); }, {}, true, {}, 1},
        {"a serial number no single-board system has",
         [&] {
             auto tree = systems_sync_tree(window, {2, 3}, 4);
             tree.system_config.serial_numbers[1] = "S000000";
             return tree;
         },
         {}, false, {}, 0},
        {"four systems without a sync device",
         [&] {
             auto tree = systems_sync_tree(window, {2, 3}, 4);
             tree.system_config.syncbox_index.reset();
             return tree;
         },
         {}, false, {}, 0},
        {"the board API answers 0",
         [&] { return systems_sync_tree(window, {2, 3}, 4); },
         [] { emulated_boards::set_fault("KorvelCreateQVXsyncSystemBySerialNumber", 513); }, false, {}, 1},
        {"the board API answers another id",
         [&] { return systems_sync_tree(window, {2, 3}, 4); },
         [] {
             emulated_boards::set_fault("KorvelCreateQVXsyncSystemBySerialNumber", 0);
             systems_choose_id(9);
         },
         false, {}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.before)
            row.before();
        const uint64_t creations = emulated_boards::call_count("KorvelCreateQVXsyncSystemBySerialNumber");
        HostNode<Config_types> tree = row.tree();
        const uint32_t wanted = tree.system_config.system_id;
        EXPECT_EQ(systems_fits(window, tree), row.fits);
        EXPECT_EQ(emulated_boards::call_count("KorvelCreateQVXsyncSystemBySerialNumber") - creations, row.creations);
        for (const auto& [id, length] : row.record_lengths)
            EXPECT_EQ(tree.systems.at(id).acquire.record_length, length) << "system " << id;
        if (!row.record_lengths.empty() && wanted == 2) {
            EXPECT_EQ(tree.system_config.system_id, 1u) << "the tree is for the system its own was fitted to";
        }
        if (row.fits && row.creations == 1) {
            ASSERT_EQ(tree.systems.size(), 4u);
            EXPECT_EQ(tree.systems.at(4).boards.size(), 2u);
            EXPECT_TRUE(window.sync_system_present());
            EXPECT_EQ(KorvelNumOfSystems(), 4u);
            ASSERT_EQ(window.board_map().count(4), 1u);
            EXPECT_EQ(window.board_map().at(4).at(1).serial_number, s2);
            EXPECT_EQ(window.board_map().at(4).at(2).serial_number, s3);
            EXPECT_EQ(systems_last_create_entries(), (std::vector<std::string>{s2, s3})) << "no marker on a load";
            const auto args = emulated_boards::last_call_args("KorvelCreateQVXsyncSystemBySerialNumber");
            ASSERT_EQ(args.size(), 4u);
            EXPECT_NE(args[0].bits, 0u) << "the handle of sync device 0";
            EXPECT_EQ(args[2].bits, 2u);
            EXPECT_EQ(window.configuration_pages()->pages().system->get_config().system_id, 4u)
                << "the systems page ticks the restored system";
            // Released again for the next rows, as a Load does first.
            KorvelReleaseQVXsyncSystem(4);
            window.onQVXsyncSystemReleased(4);
            window.configuration_pages()->pages().system->release_first_sync_system();
        }
        EXPECT_FALSE(window.sync_system_present());
        const SystemConfWidget& page = *window.configuration_pages()->pages().system;
        EXPECT_EQ(page.get_config().system_id, 1u) << "the systems page is as it was";
        EXPECT_EQ(page.findChild<QTreeWidget*>("systemsTree")->topLevelItemCount(), 3);
        EXPECT_EQ(window.board_map().size(), 3u) << "no system is left over";
        EXPECT_EQ(KorvelNumOfSystems(), 3u) << "no sync-device system is left in the board API";
    }
    EXPECT_EQ(emulated_boards::call_count("KorvelReleaseQVXsyncSystem"), 2u)
        << "the made-again system, and the one made under another id";
    EXPECT_EQ(emulated_boards::last_call_args("KorvelReleaseQVXsyncSystem").at(0).bits, 9u);
}

// A device that does not open is asked again the next time, and one that opened is kept.
TEST(SystemsFit, ASyncDeviceThatDidNotOpenIsOpenedLater) {
    EMULATE_BOARDS("56;56;56");
    systems_sync_device();
    systems_window_t fixture("systems-open");
    Orvane& window = fixture.open();
    const auto fault = reinterpret_cast<qvxsync_emulated_open_fault_t>(
        systems_sync_export(qvxsync_emulated_open_fault_name));
    const auto opens = reinterpret_cast<qvxsync_emulated_open_calls_t>(
        systems_sync_export(qvxsync_emulated_open_calls_name));
    ASSERT_TRUE(fault && opens);
    const auto make_and_release = [&] {
        HostNode<Config_types> tree = systems_sync_tree(window, {2, 3}, 4);
        EXPECT_TRUE(systems_fits(window, tree));
        const uint64_t handle = emulated_boards::last_call_args("KorvelCreateQVXsyncSystemBySerialNumber").at(0).bits;
        KorvelReleaseQVXsyncSystem(4);
        window.onQVXsyncSystemReleased(4);
        window.configuration_pages()->pages().system->release_first_sync_system();
        return handle;
    };
    fault(-5);
    EXPECT_EQ(make_and_release(), 0u) << "a device that does not open passes no handle";
    const uint64_t failed_opens = opens();
    EXPECT_GE(failed_opens, 1u);
    fault(0);
    sb_device_handle device = nullptr;
    ASSERT_EQ(sb_device_open(0, &device), 0);
    EXPECT_EQ(make_and_release(), uint64_t(reinterpret_cast<uintptr_t>(device))) << "asked again, it opens";
    const uint64_t opened = opens();
    EXPECT_EQ(make_and_release(), uint64_t(reinterpret_cast<uintptr_t>(device)));
    EXPECT_EQ(opens(), opened) << "an opened device is not opened again";
}

// Another system while acquiring: the acquisition stops as the user's stop, the progress dialog
// shows for one turn of the event loop, and the displays are cleared; while idle the held frame
// goes at once.
TEST(SystemsSwitch, WhileAcquiringStopsWithoutRestartAndClearsTheDisplays) {
    EMULATE_BOARDS("56,56;29");
    systems_window_t fixture("systems-switch");
    Orvane& window = fixture.open();
    QSignalSpy starts(&window, &Orvane::acquisitionStart);
    QSignalSpy stops(&window, &Orvane::acquisitionStop);
    QSignalSpy applied(&window, &Orvane::configApplied);
    hub_recorder autoscale(notification_t::autoscale_requested, 0);
    DisplayManagerWidget* display = window.display_manager();
    window.main_menu()->loop_button()->click();
    ASSERT_EQ(starts.count(), 1);
    ASSERT_TRUE(window.acquisition_running());
    display->held_frame.buffers = {std::make_shared<Buffer>(64, window.applied_configuration(),
                                                            window.board_map().at(1).at(1), data_layout_t{})};

    systems_tick(*window.configuration_pages()->pages().system, 2);
    window.onConfigApply();
    EXPECT_EQ(stops.count(), 1);
    EXPECT_TRUE(window.user_stop_pending()) << "the stop is the user's: it does not restart";
    EXPECT_TRUE(window.system_change_pending());
    ASSERT_NE(window.progress_dialog(), nullptr);
    EXPECT_TRUE(window.progress_dialog()->isVisible());
    EXPECT_EQ(window.progress_dialog()->labelText(), "Changing acquisition system...");
    EXPECT_EQ(window.current_system_id(), 1u) << "the first turn only stops and tells";
    EXPECT_EQ(applied.count(), 0);

    EXPECT_EQ(systems_finish_switch(window), 1) << "one turn of the event loop";
    EXPECT_EQ(stops.count(), 2) << "asked again, as the acquisition may still be stopping";
    EXPECT_EQ(window.current_system_id(), 2u);
    EXPECT_FALSE(window.progress_dialog()->isVisible());
    EXPECT_EQ(window.applied_configuration().system_config.system_id, 2u);
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(window.windowTitle(), window.make_system_title(2));
    EXPECT_TRUE(display->display_suspended);
    EXPECT_TRUE(window.clear_display_at_stop());
    QCoreApplication::processEvents();
    ASSERT_EQ(autoscale.size(), 1u) << "the frequency-domain graphs autoscale on the next turn";
    EXPECT_EQ(autoscale.at<autoscale_channel_t>(0).graph, 1);
    EXPECT_EQ(autoscale.at<autoscale_channel_t>(0).channel, -1);

    window.onAcquisitionStopped("stopped", RETURN_CODE(512));
    EXPECT_EQ(starts.count(), 1) << "no restart, although loop is on";
    EXPECT_FALSE(display->has_frame()) << "the previous system's frame is gone";
    EXPECT_FALSE(window.acquisition_running());

    // Idle: the held frame goes with the switch.
    const auto stops_before = stops.count();
    display->held_frame.buffers = {std::make_shared<Buffer>(64, window.applied_configuration(),
                                                            window.board_map().at(2).at(1), data_layout_t{})};
    systems_apply(window, [](SystemConfWidget& page) { systems_tick(page, 1); });
    EXPECT_EQ(window.current_system_id(), 1u);
    EXPECT_FALSE(display->has_frame());
    EXPECT_EQ(stops.count(), stops_before) << "nothing to stop";
    EXPECT_EQ(starts.count(), 1);
}

namespace {

// A window on three single-board systems that has made system 4 of the boards of systems 2 and 3
// from a loaded tree and applied it.
struct systems_sync_fixture_t {
    systems_window_t fixture{"systems-sync"};
    Orvane* window = nullptr;
    size_t pages_before = 0;
    size_t tabs_before = 0;
    explicit systems_sync_fixture_t() {
        systems_sync_device();
        window = &fixture.open();
        pages_before = systems_page_count(*window);
        tabs_before = window->main_menu()->time_domain_tab()->board_tabs(2, 1).size();
        HostNode<Config_types> tree = systems_sync_tree(*window, {2, 3}, 4);
        EXPECT_TRUE(systems_fits(*window, tree));
        window->configuration_pages()->pages().set_config(tree);
        window->onConfigApply();
        systems_finish_switch(*window);
    }
};

} // namespace

// A sync-device system made from a loaded tree, applied, released by switching away, and made
// again from the systems page through the board API's stand-in.
TEST(SyncSystems, CreatedAppliedReleasedAndCreatedAgain) {
    EMULATE_BOARDS("56;56;56");
    systems_sync_fixture_t sync;
    Orvane& window = *sync.window;
    ASSERT_EQ(emulated_boards::call_count("KorvelCreateQVXsyncSystemBySerialNumber"), 1u);
    EXPECT_EQ(window.current_system_id(), 4u);
    EXPECT_EQ(window.sync_system_id(), 4u);
    EXPECT_EQ(window.applied_configuration().system_config.system_id, 4u);
    EXPECT_EQ(window.configuration_pages()->pages().systems.count(4), 1u);
    EXPECT_GT(systems_page_count(window), sync.pages_before);
    EXPECT_FALSE(window.main_menu()->time_domain_tab()->board_tabs(4, 2).empty()) << "the second board's tabs";
    EXPECT_EQ(window.board_map().at(4).size(), 2u);
    const std::string s2 = window.board_map().at(2).at(1).serial_number;
    const std::string s3 = window.board_map().at(3).at(1).serial_number;
    EXPECT_TRUE(window.windowTitle().startsWith("QVXsync 4R3W - SB4-10001 [2.1.0 1.4.2 3.0.7] - 2x "))
        << window.windowTitle().toStdString();
    EXPECT_EQ(window.current_system_id(), window.configuration_pages()->pages().system->get_config().system_id);

    // The hub entries of system 4 go with it, those of system 2 stay.
    hub_recorder on_4(notification_t::autoscale_requested, 0, 4);
    hub_recorder on_2(notification_t::autoscale_requested, 0, 2);
    systems_apply(window, [](SystemConfWidget& page) { systems_tick(page, 1); });
    EXPECT_EQ(window.current_system_id(), 1u);
    EXPECT_EQ(emulated_boards::call_count("KorvelReleaseQVXsyncSystem"), 1u);
    EXPECT_EQ(emulated_boards::last_call_args("KorvelReleaseQVXsyncSystem").at(0).bits, 4u);
    EXPECT_FALSE(window.sync_system_present());
    EXPECT_EQ(KorvelNumOfSystems(), 3u);
    EXPECT_EQ(window.board_map().count(4), 0u);
    EXPECT_EQ(window.configuration_pages()->pages().systems.count(4), 0u);
    EXPECT_EQ(window.system_titles().count(4), 0u);
    EXPECT_EQ(systems_page_count(window), sync.pages_before) << "exactly its pages went";
    EXPECT_TRUE(window.main_menu()->time_domain_tab()->board_tabs(4, 1).empty());
    EXPECT_EQ(window.main_menu()->time_domain_tab()->board_tabs(2, 1).size(), sync.tabs_before);
    notifier::instance().notify(notification_t::autoscale_requested, QVariant::fromValue(autoscale_channel_t{1, -1}),
                                4, 0);
    notifier::instance().notify(notification_t::autoscale_requested, QVariant::fromValue(autoscale_channel_t{1, -1}),
                                2, 0);
    EXPECT_EQ(on_4.size(), 0u);
    EXPECT_EQ(on_2.size(), 1u);

    // The page still offers the sync-device system: ticking it makes it again, with the marker.
    QTreeWidgetItem* item = systems_sync_item(window);
    ASSERT_NE(item, nullptr);
    systems_apply(window, [&](SystemConfWidget&) { item->setCheckState(0, Qt::Checked); });
    EXPECT_EQ(window.current_system_id(), 4u);
    EXPECT_EQ(emulated_boards::call_count("KorvelCreateQVXsyncSystemBySerialNumber"), 2u);
    EXPECT_EQ(systems_last_create_entries(), (std::vector<std::string>{"JeGpfv", s2, s3}));
    const auto args = emulated_boards::last_call_args("KorvelCreateQVXsyncSystemBySerialNumber");
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0].bits, 0u) << "no device handle on an apply";
    EXPECT_EQ(args[2].bits, 3u);
    EXPECT_EQ(window.board_map().at(4).size(), 2u);
}

// The pages of a sync-device system added while the window runs answer to the window alone, once,
// as every other page: an Apply of any page reaches the window's apply exactly once, and each of
// Ok, Apply and Cancel has that one receiver.
TEST(SyncSystems, EveryPageAnswersTheWindowOnceAfterTheSystemsPagesAreAdded) {
    EMULATE_BOARDS("56;56;56");
    systems_sync_fixture_t sync;
    Orvane& window = *sync.window;
    const auto pages = window.findChildren<ConfigurationSectionWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_GT(size_t(pages.size()), sync.pages_before);
    QSignalSpy applied(&window, &Orvane::configApplied);
    for (ConfigurationSectionWidget* page : pages) {
        applied.clear();
        emit page->configApply();
        QCoreApplication::processEvents();
        EXPECT_EQ(applied.size(), 1) << page->objectName().toStdString();
        for (const char* signal : {SIGNAL(configOk()), SIGNAL(configApply()), SIGNAL(configCancel())})
            EXPECT_EQ(systems_receivers_t::of(page, signal), 1)
                << page->metaObject()->className() << " " << signal << " answers one receiver";
    }
}

// A creation that fails leaves the window on the previous system, which exists, and the pages
// showing it; a system the board API made under another id is released again.
TEST(SyncSystems, AFailedCreationKeepsThePreviousSystem) {
    EMULATE_BOARDS("56;56;56");
    systems_sync_fixture_t sync;
    Orvane& window = *sync.window;
    shell_dialogs::messages_t messages;
    systems_apply(window, [](SystemConfWidget& page) { systems_tick(page, 1); });
    ASSERT_EQ(window.current_system_id(), 1u);
    const QString title_1 = window.windowTitle();

    struct row_t {
        const char* what;
        std::function<void()> fault;
        uint64_t releases; // of the board API, by this attempt
    };
    const std::vector<row_t> rows = {
        {"the board API answers 0",
         [] { emulated_boards::set_fault("KorvelCreateQVXsyncSystemBySerialNumber", 513); }, 0},
        {"the board API answers another id",
         [] {
             emulated_boards::set_fault("KorvelCreateQVXsyncSystemBySerialNumber", 0);
             systems_choose_id(9);
         },
         1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.fault();
        messages.shown.clear();
        const uint64_t releases = emulated_boards::call_count("KorvelReleaseQVXsyncSystem");
        QTreeWidgetItem* item = systems_sync_item(window);
        ASSERT_NE(item, nullptr);
        systems_apply(window, [&](SystemConfWidget&) { item->setCheckState(0, Qt::Checked); });
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, "Failed to Create QVX Sync system.");
        EXPECT_EQ(window.current_system_id(), 1u);
        EXPECT_EQ(window.windowTitle(), title_1);
        EXPECT_EQ(window.applied_configuration().system_config.system_id, 1u);
        EXPECT_EQ(window.configuration_pages()->pages().system->get_config().system_id, 1u)
            << "the systems page shows the system in force again";
        EXPECT_FALSE(window.sync_system_present());
        EXPECT_EQ(window.board_map().size(), 3u);
        EXPECT_EQ(KorvelNumOfSystems(), 3u) << "nothing is left tied in the board API";
        EXPECT_EQ(emulated_boards::call_count("KorvelReleaseQVXsyncSystem") - releases, row.releases);
        EXPECT_FALSE(window.progress_dialog()->isVisible());
        EXPECT_FALSE(window.system_change_pending());
    }
}

// The stored configuration of a window on a sync-device system makes it again at the next start.
TEST(SyncSystems, TheStoredConfigurationMakesTheSyncSystemAgain) {
    EMULATE_BOARDS("56;56;56");
    window_settings_t settings;
    {
        systems_sync_fixture_t sync;
        ASSERT_EQ(sync.window->current_system_id(), 4u);
        settings = sync.fixture.scratch.settings;
        sync.fixture.window.reset();
    }
    // The board API forgets its sync-device systems when the program ends.
    KorvelReleaseQVXsyncSystem(4);
    ASSERT_EQ(KorvelNumOfSystems(), 3u);
    systems_window_t fixture("systems-stored", false);
    Orvane& window = fixture.open(settings);
    EXPECT_FALSE(window.configuration_rejected());
    EXPECT_EQ(window.current_system_id(), 4u);
    EXPECT_TRUE(window.sync_system_present());
    EXPECT_EQ(emulated_boards::call_count("KorvelCreateQVXsyncSystemBySerialNumber"), 2u);
    EXPECT_EQ(window.applied_configuration().system_config.system_id, 4u);
    EXPECT_EQ(window.board_map().at(4).size(), 2u);
}
