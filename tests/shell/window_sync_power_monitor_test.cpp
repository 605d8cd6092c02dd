// The power monitor of a sync-device system, reached as a user reaches it on the assembled window:
// Tools > Power monitor shows the system's dialog of its boards' monitors, and a double click on
// the heads-up display's temperature shows board 1's monitor in it; both also after a restart of
// the window (a change of language), whose stored configuration makes the system again; and when
// Load Default lets go of the system, its monitors go with it.
#include "acquisition/hud_widget.h"
#include "model/config_tree.h"
#include "shell/power_monitor.h"
#include "shell/settings_files.h"
#include "shell/startup.h"
#include "tests/shell/assembled_window.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hang_bound.h"
#include "tests/wizards/systems/sync_test_support.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The window's applied tree as the configuration of sync-device system 4 of the boards of the
// single-board systems 2 and 3, as a window on it saves it.
HostNode<Config_types> sync_monitor_tree(const Orvane& window) {
    HostNode<Config_types> tree = window.applied_configuration();
    SystemNode sync = tree.systems.at(2);
    sync.boards[2] = tree.systems.at(3).boards.at(1);
    tree.systems[4] = sync;
    auto& identity = tree.system_config;
    identity.system_id = 4;
    identity.syncbox_index = 0;
    identity.serial_numbers = {window.board_map().at(2).at(1).serial_number,
                               window.board_map().at(3).at(1).serial_number};
    identity.board_types[4] = int32_t(window.board_map().at(2).at(1).kind);
    return tree;
}

PowerMonitorMultiBoard* sync_monitor_dialog() {
    return assembled_window::shown_window<PowerMonitorMultiBoard>();
}

// What the two ways to the monitor showed on the window, on system 4.
struct monitors_seen_t {
    int tabs_from_menu = 0;
    bool board_1_from_temperature = false;
};

monitors_seen_t sync_monitor_reach(Orvane& window) {
    monitors_seen_t seen;
    EXPECT_EQ(window.current_system_id(), 4u);
    EXPECT_EQ(sync_monitor_dialog(), nullptr) << "no monitor before it is asked for";
    // The Tools menu's action (its text is translated after the restart).
    QAction* action = window.form()->actionPowerMonitor;
    EXPECT_TRUE(window.form()->menuTools->actions().contains(action));
    action->trigger();
    if (PowerMonitorMultiBoard* dialog = sync_monitor_dialog()) {
        seen.tabs_from_menu = dialog->tabs()->count();
        dialog->tabs()->setCurrentIndex(dialog->tabs()->count() - 1);
        dialog->hide();
    }
    CustomLineEdit* temperature = nullptr;
    for (auto* field : window.findChildren<CustomLineEdit*>())
        if (field->key() == "temperature" && field->isVisible())
            temperature = field;
    EXPECT_NE(temperature, nullptr) << "the heads-up display shows the temperature";
    if (!temperature)
        return seen;
    // The field's click reaches the window by way of the acquisition manager's thread.
    QTest::mouseDClick(temperature, Qt::LeftButton);
    seen.board_1_from_temperature = shell_dialogs::wait_until([&] {
        PowerMonitorMultiBoard* dialog = sync_monitor_dialog();
        return dialog && window.power_monitor(4, 1) && dialog->tabs()->currentWidget() == window.power_monitor(4, 1);
    });
    if (PowerMonitorMultiBoard* dialog = sync_monitor_dialog())
        dialog->hide();
    return seen;
}

} // namespace

TEST(WindowSyncPowerMonitor, MenuAndTemperatureShowItAlsoAfterARestart) {
    sync_support::one_sync_device();
    EMULATE_BOARDS("56;56;56");
    const auto files = shell_dialogs::scratch("sync-power-monitor", std::nullopt);
    shell_dialogs::identity();
    QLocale::setDefault(QLocale(QLocale::English));
    set_translations_folder(shell_dialogs::test_languages());
    QApplication::setQuitOnLastWindowClosed(false);
    shell_dialogs::messages_t messages;
    const auto sync_file = files.root / "sync-system.json";
    std::vector<monitors_seen_t> seen;
    bool released_monitors_gone = false;
    bool system_1_monitor_shown = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });

    const int result = run_startup(nullptr, shell_dialogs::main_window_for_startup, [&](QMainWindow& main) {
        auto& window = dynamic_cast<Orvane&>(main);
        window.resize(1100, 700);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, hang_bound::ms));
        guard.start(120000);
        if (seen.empty()) {
            // Configure > LoadConfig of a file of the sync-device system: the window makes it.
            save_configuration_file(sync_file, sync_monitor_tree(window));
            ui::set_open_file_chooser(
                [&](const ui::save_file_request_t&) { return QString::fromStdString(sync_file.string()); });
            assembled_window::choose(window, "Configure", "LoadConfig");
            EXPECT_TRUE(shell_dialogs::wait_until(
                [&] { return window.current_system_id() == 4 && !window.system_change_pending(); }, 60000));
            seen.push_back(sync_monitor_reach(window));
            // Configure > Language, the other one: the window is built again.
            shell_dialogs::when_dialog_shows([](QDialog& dialog) {
                dialog.findChild<QComboBox*>()->setCurrentIndex(1);
                dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            });
            QTimer::singleShot(0, &window, [&window] { assembled_window::choose(window, "Configure", "Language"); });
        } else {
            EXPECT_TRUE(window.sync_system_present()) << "the stored configuration makes the system again";
            seen.push_back(sync_monitor_reach(window));
            // Load Default (answered yes) lets go of the sync-device system: its monitors go with
            // it, and Tools > Power monitor shows the monitor of system 1's board.
            ui::set_answerer([&](const ui::message_t& m) {
                if (m.kind == ui::message_kind::question)
                    return QMessageBox::Yes;
                messages.shown.push_back(m);
                return QMessageBox::Ok;
            });
            window.form()->actionLoadDefault->trigger();
            EXPECT_TRUE(shell_dialogs::wait_until(
                [&] { return window.current_system_id() == 1 && !window.system_change_pending(); }, 60000));
            released_monitors_gone = !window.power_monitor_multi(4) && !window.power_monitor(4, 1);
            window.form()->actionPowerMonitor->trigger();
            auto* shown = assembled_window::shown_window<PowerMonitor>();
            system_1_monitor_shown = shown && shown == window.power_monitor(1, 1);
            QTimer::singleShot(0, &window, [] { QCoreApplication::exit(0); });
        }
        return QApplication::exec();
    });
    ui::set_open_file_chooser({});
    QLocale::setDefault(QLocale(QLocale::English));
    set_translations_folder({});

    EXPECT_EQ(result, 0);
    ASSERT_EQ(seen.size(), 2u);
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "the sync-device system loaded" : "after the restart");
        EXPECT_EQ(seen[i].tabs_from_menu, 2) << "Tools > Power monitor shows a tab per board";
        EXPECT_TRUE(seen[i].board_1_from_temperature) << "the temperature's double click shows board 1";
    }
    EXPECT_TRUE(released_monitors_gone) << "the released system's monitors went with it";
    EXPECT_TRUE(system_1_monitor_shown) << "the menu shows the monitor of the system in force";
    for (const auto& m : messages.shown)
        ADD_FAILURE() << "unexpected box " << m.title.toStdString() << ": " << m.text.toStdString();
}
