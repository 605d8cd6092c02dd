// The configuration controller of a live window, built on the emulated boards without the rest of
// the window: the one answer to every page's Ok, Apply and Cancel (each page connected once, also
// after pages were added), what an apply asks of the window's other roles, the configuration
// files the user loads and saves (damaged ones included), the defaults, and the stored file read
// at start-up and written at the exit.

#include "shell/configuration_controller.h"

#include "config/acquire_conf_widget.h"
#include "config/configuration_pages.h"
#include "config/configuration_section_widget.h"
#include "config/page_tree.h"
#include "config/system_conf_widget.h"
#include "platform/ui/dialogs.h"
#include "tests/config/page_tree_support.h"
#include "tests/shell/shell_dialog_support.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/hub_recorder.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

class ConfigurationControl : public clean_hub_test {};

// A window of the emulated systems with its pages and their controller, started as the live
// window starts it: the pages built, the stored file (when a folder is given) shown, the units of
// what they show taken, every page connected, the first apply. What the controller asks of the other roles is counted.
struct control_window_t {
    QWidget window;
    uint64_t window_id = 0;
    systems_map_t systems = read_board_systems();
    uint32_t current = 1;
    int display_applies = 0; // the display side of an applied tree
    int restarts = 0;
    int invalidations = 0;
    bool running = false;
    std::optional<ConfigurationController::stored_t> stored;
    std::unique_ptr<ConfigurationController> controller;

    explicit control_window_t(const std::function<void(ConfigurationController::calls_t&)>& more = {},
                              const std::optional<std::filesystem::path>& folder = std::nullopt) {
        ConfigurationController::calls_t calls;
        calls.applied = [this](const HostNode<Config_types>&) { ++display_applies; };
        calls.acquisition_running = [this] { return running; };
        calls.restart_acquisition = [this] { ++restarts; };
        calls.invalidate_displays = [this] { ++invalidations; };
        if (more)
            more(calls);
        controller = std::make_unique<ConfigurationController>(&window, window_id, systems, current, calls);
        controller->build_pages(host_info_t(uint32_t(systems.size()), "3.1.3"));
        if (folder) {
            stored = controller->load_stored_configuration(folder->string());
            if (stored == ConfigurationController::stored_t::rejected)
                return; // the window goes without applying anything
        }
        controller->take_units_of_shown();
        controller->connect_pages();
        controller->onConfigApply();
    }
    const HostPages& tree() const { return controller->pages()->pages(); }
};

// How many receivers a signal of a page has.
struct control_receivers_t : QObject {
    static int of(const QObject* object, const char* signal) {
        return (object->*(&control_receivers_t::receivers))(signal);
    }
};

QPushButton* control_button(QWidget* page, const char* name) {
    auto* button = page->findChild<QPushButton*>(name);
    EXPECT_NE(button, nullptr) << name;
    return button;
}

// The program's own file for the fresh pages, and the text with every match of the pattern
// replaced.
std::string control_spoilt(const std::string& text, const std::string& pattern, const std::string& replacement) {
    return std::regex_replace(text, std::regex(pattern), replacement);
}

// The names of the members whose values in the text are integers (no fraction, no exponent).
std::set<std::string> control_integer_keys(const std::string& text) {
    std::set<std::string> keys;
    const std::regex member("\"([A-Za-z0-9_]+)\": (-?[0-9]+)(,?)\n");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), member); it != std::sregex_iterator(); ++it)
        keys.insert((*it)[1]);
    return keys;
}

} // namespace

// The pages' own buttons reach the controller, queued: Apply and Ok apply what the pages show
// when it differs from the applied tree (an unchanged apply ends without applying anything), and
// Cancel shows the applied tree again.
TEST_F(ConfigurationControl, ThePagesButtonsApplyOkAndCancel) {
    EMULATE_BOARDS("56");
    control_window_t w;
    ASSERT_EQ(w.display_applies, 1) << "the first apply";
    expect_same_tree(w.controller->applied(), w.tree().get_config());
    QSignalSpy done(w.controller.get(), &ConfigurationController::configApplied);
    auto* acquire = w.tree().systems.at(1).acquire;
    acquire->show();
    QPushButton* apply = control_button(acquire, "applyButton");
    QPushButton* cancel = control_button(acquire, "cancelButton");
    QPushButton* ok = control_button(acquire, "okButton");
    ASSERT_TRUE(apply && cancel && ok);

    QTest::mouseClick(apply, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(done.count(), 1) << "an unchanged apply ends too";
    EXPECT_EQ(w.display_applies, 1) << "but applies nothing";

    HostNode<Config_types> edited = w.tree().get_config();
    edited.systems.at(1).acquire.records_per_buffer = 7;
    w.tree().set_config(edited);
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_EQ(done.count(), 1) << "queued: answered on a later turn of the event loop";
    QCoreApplication::processEvents();
    ASSERT_EQ(done.count(), 2);
    EXPECT_EQ(w.display_applies, 2);
    EXPECT_EQ(w.controller->applied().systems.at(1).acquire.records_per_buffer, 7u);

    edited.systems.at(1).acquire.records_per_buffer = 9;
    w.tree().set_config(edited);
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(done.count(), 2);
    EXPECT_FALSE(acquire->isVisible());
    EXPECT_EQ(w.tree().get_config().systems.at(1).acquire.records_per_buffer, 7u);
    EXPECT_EQ(w.controller->applied().systems.at(1).acquire.records_per_buffer, 7u);

    acquire->show();
    edited.systems.at(1).acquire.records_per_buffer = 11;
    w.tree().set_config(edited);
    QTest::mouseClick(ok, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(done.count(), 3);
    EXPECT_FALSE(acquire->isVisible());
    EXPECT_EQ(w.controller->applied().systems.at(1).acquire.records_per_buffer, 11u);
}

// Every page of the window answers the controller alone, once for each of Ok, Apply and Cancel,
// also after a system's pages were built again and the pages connected again.
TEST_F(ConfigurationControl, EveryPageAnswersOnceAlsoAfterPagesWereAdded) {
    EMULATE_BOARDS("56,56;29");
    control_window_t w;
    const auto before = w.window.findChildren<ConfigurationSectionWidget*>(Qt::FindDirectChildrenOnly);
    w.controller->pages()->add_system(2, w.systems.at(2), false);
    w.controller->connect_pages();
    w.controller->connect_pages();
    const auto pages = w.window.findChildren<ConfigurationSectionWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(pages.size(), before.size()) << "system 2's pages were replaced";
    QSignalSpy done(w.controller.get(), &ConfigurationController::configApplied);
    for (ConfigurationSectionWidget* page : pages) {
        SCOPED_TRACE(page->metaObject()->className());
        EXPECT_EQ(control_receivers_t::of(page, SIGNAL(configOk())), 1);
        EXPECT_EQ(control_receivers_t::of(page, SIGNAL(configApply())), 1);
        EXPECT_EQ(control_receivers_t::of(page, SIGNAL(configCancel())), 1);
        done.clear();
        emit page->configApply();
        emit page->configOk();
        EXPECT_EQ(done.count(), 0) << "queued";
        QCoreApplication::processEvents();
        EXPECT_EQ(done.count(), 2);
    }
}

// While acquiring, an apply that changes the tree (the acquisition's settings or only the
// display's) restarts the acquisition; an unchanged one, or one while idle, does not.
TEST_F(ConfigurationControl, AnApplyRestartsTheAcquisitionOnlyOnAChange) {
    EMULATE_BOARDS("56");
    struct row_t {
        const char* name;
        std::function<void(HostNode<Config_types>&)> change;
        bool running;
        int restarts;
    };
    const std::vector<row_t> rows = {
        {"unchanged", [](HostNode<Config_types>&) {}, true, 0},
        {"record length", [](HostNode<Config_types>& t) { t.systems.at(1).acquire.record_length *= 2; }, true, 1},
        {"display only",
         [](HostNode<Config_types>& t) { t.display.data.display_all_records = !t.display.data.display_all_records; },
         true, 1},
        {"record length while idle", [](HostNode<Config_types>& t) { t.systems.at(1).acquire.record_length *= 2; },
         false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        control_window_t w;
        w.running = row.running;
        HostNode<Config_types> tree = w.controller->applied();
        row.change(tree);
        w.controller->set_and_apply_config(tree);
        EXPECT_EQ(w.restarts, row.restarts);
        expect_same_tree(w.controller->applied(), w.tree().get_config());
        EXPECT_EQ(w.invalidations, 0) << "the same system and units";
    }
}

// Pages that name another system go through the systems' switch first: while it puts the apply
// off nothing is applied and nothing ends; once it lets the apply go on (the other system is then
// current), the new tree is applied and the displays are invalid.
TEST_F(ConfigurationControl, AnotherSystemGoesThroughTheSwitchFirst) {
    EMULATE_BOARDS("56;29");
    int asked = 0;
    bool let_go = false;
    control_window_t* self = nullptr;
    control_window_t w([&](ConfigurationController::calls_t& calls) {
        calls.switch_system = [&](HostNode<Config_types>& shown) {
            ++asked;
            if (!let_go)
                return false;
            self->current = shown.system_config.system_id;
            return true;
        };
    });
    self = &w;
    ASSERT_EQ(asked, 0) << "the first apply is for the current system";
    const HostNode<Config_types> before = w.controller->applied();
    QSignalSpy done(w.controller.get(), &ConfigurationController::configApplied);
    SystemConfWidget* page = w.tree().system;
    System_identity other = page->get_config();
    other.system_id = 2;
    page->set_config(other);
    ASSERT_EQ(page->get_config().system_id, 2u);
    page->show();
    QPushButton* apply = control_button(page, "applyButton");
    ASSERT_NE(apply, nullptr);

    QTest::mouseClick(apply, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(done.count(), 0) << "put off: not ended";
    expect_same_tree(w.controller->applied(), before);
    EXPECT_EQ(w.invalidations, 0);
    EXPECT_EQ(w.display_applies, 1);

    let_go = true;
    QTest::mouseClick(apply, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(w.current, 2u);
    EXPECT_EQ(w.controller->applied().system_config.system_id, 2u);
    EXPECT_EQ(w.invalidations, 1);
    EXPECT_EQ(w.display_applies, 2);
}

// A damaged file is refused with a message and leaves every page as it was, or it is shown; a
// tree shown from it then collects and shows back unchanged. Never a crash or undefined behaviour
// (this test also runs in a build with the undefined-behaviour sanitizer).
TEST_F(ConfigurationControl, DamagedFilesAreRefusedOrShownNeverHalfApplied) {
    EMULATE_BOARDS("56,56;29");
    control_window_t w;
    const std::string good = tree_text(w.tree().get_config());
    struct damage_t {
        std::string name;
        std::string text;
        std::string key = {}; // the member that no integer field can read, named in the refusal
    };
    std::vector<damage_t> damages{
        {"probe 0", control_spoilt(good, "\"probe_attenuation\": [-0-9.e+]+", "\"probe_attenuation\": 0.0")},
        {"NaN in every real field", control_spoilt(good, ": -?[0-9]+\\.[0-9]+(e[-+]?[0-9]+)?", ": NaN")},
        {"infinity in every real field", control_spoilt(good, ": -?[0-9]+\\.[0-9]+(e[-+]?[0-9]+)?", ": -Infinity")},
        {"1e30 in every integer field", control_spoilt(good, ": -?[0-9]+(,?)\n", ": 1e30$1\n")},
    };
    for (const std::string& key : control_integer_keys(good)) {
        damages.push_back(
            {key + " 1e30", control_spoilt(good, "\"" + key + "\": -?[0-9]+", "\"" + key + "\": 1e30"), key});
        damages.push_back({key + " 999", control_spoilt(good, "\"" + key + "\": -?[0-9]+", "\"" + key + "\": 999")});
        damages.push_back({key + " -1", control_spoilt(good, "\"" + key + "\": -?[0-9]+", "\"" + key + "\": -1")});
    }
    const HostNode<Config_types> before = w.tree().get_config();
    int refused = 0, shown = 0;
    for (const damage_t& damage : damages) {
        SCOPED_TRACE(damage.name);
        ASSERT_NE(damage.text, good);
        const auto file = tree_file("configuration_controller_damaged.json");
        write_text_file(file, damage.text);
        shell_dialogs::messages_t messages;
        const HostNode<Config_types> applied_before = w.controller->applied();
        if (w.controller->load_configuration(file.string())) {
            ++shown;
            EXPECT_TRUE(messages.shown.empty());
            const HostNode<Config_types> collected = w.tree().get_config();
            EXPECT_EQ(tree_text(w.controller->applied()), tree_text(collected)) << "shown and applied";
            ASSERT_NO_THROW(w.tree().set_config(collected));
            // By text: a NaN the display pages keep (a view) is never == itself in a system node.
            EXPECT_EQ(tree_text(w.tree().get_config()), tree_text(collected));
            ASSERT_NO_THROW(w.tree().set_config(before));
        } else {
            ++refused;
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_TRUE(messages.shown[0].text.startsWith(
                "Error while opening configuration file. Please make sure that configuration file is valid.\n\n" +
                QString::fromStdString(file.string()) + ": "))
                << messages.shown[0].text.toStdString();
            if (!damage.key.empty()) {
                EXPECT_TRUE(messages.shown[0].text.contains(
                    QString::fromStdString("\"" + damage.key + "\" must be a whole number from ")))
                    << messages.shown[0].text.toStdString();
            }
            expect_same_tree(w.tree().get_config(), before);
            EXPECT_EQ(tree_text(w.controller->applied()), tree_text(applied_before)) << "the applied tree stays";
        }
    }
    // Both outcomes occur: the table is not all of one kind by accident.
    EXPECT_GT(refused, 0);
    EXPECT_GT(shown, 0);
}

// Loading: a file that does not open, is not JSON, or does not fit the systems is told to the user
// and changes neither the pages nor the applied tree; a good one is shown and applied, and saved
// again it is the same bytes. Saving writes the applied tree, and a folder that cannot be written
// is told. The defaults only when the user says yes.
TEST_F(ConfigurationControl, LoadSaveAndLoadDefault) {
    EMULATE_BOARDS("56,56;29");
    control_window_t w;
    QSignalSpy done(w.controller.get(), &ConfigurationController::configApplied);
    const HostNode<Config_types> fresh = w.tree().get_config();
    expect_same_tree(w.controller->default_configuration(), fresh);

    {
        shell_dialogs::messages_t messages;
        EXPECT_FALSE(w.controller->load_configuration(tree_file("configuration_controller_no_such_file.json").string() +
                                                      ".missing"));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].title.toStdString(), "Error opening file");
        EXPECT_EQ(messages.shown[0].text.toStdString(),
                  "Configuration file cannot be opened. Please make sure that no other process is using it.");
    }
    HostNode<Config_types> other = fresh;
    other.systems.at(2).acquire.records_per_buffer = 5;
    HostNode<Config_types> misfit = other;
    misfit.systems.at(2).boards[2] = {};
    const std::string text = tree_text(other);
    const std::string cases[] = {"not json", text.substr(0, text.size() / 2), tree_text(misfit)};
    for (const std::string& bad : cases) {
        const auto file = tree_file("configuration_controller_bad_load.json");
        write_text_file(file, bad);
        shell_dialogs::messages_t messages;
        EXPECT_FALSE(w.controller->load_configuration(file.string()));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].title.toStdString(), "Load configuration");
        expect_same_tree(w.tree().get_config(), fresh);
        expect_same_tree(w.controller->applied(), fresh);
    }
    EXPECT_EQ(done.count(), 0);

    const auto good = tree_file("configuration_controller_good_load.json");
    write_text_file(good, text);
    {
        shell_dialogs::messages_t messages;
        EXPECT_TRUE(w.controller->load_configuration(good.string()));
        EXPECT_TRUE(messages.shown.empty());
    }
    EXPECT_EQ(done.count(), 1);
    expect_same_tree(w.controller->applied(), other);

    const auto saved = tree_file("configuration_controller_saved.json");
    ASSERT_TRUE(w.controller->save_configuration(saved.string()));
    EXPECT_EQ(read_text_file(saved), text);
    {
        shell_dialogs::messages_t messages;
        EXPECT_FALSE(w.controller->save_configuration("/proc/no_such_folder/configuration.json"));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].title.toStdString(), "Error opening file");
        EXPECT_EQ(messages.shown[0].text.toStdString(), "File cannot be opened.");
    }

    {
        shell_dialogs::messages_t messages(QMessageBox::No);
        w.controller->load_default();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].title.toStdString(), "Load default configuration");
        EXPECT_EQ(messages.shown[0].text.toStdString(),
                  "You are about to reset all configuration to the default values.\nDo you want to continue?");
        EXPECT_EQ(messages.shown[0].default_button, QMessageBox::No);
        expect_same_tree(w.controller->applied(), other);
        EXPECT_EQ(done.count(), 1);
    }
    {
        shell_dialogs::messages_t messages(QMessageBox::Yes);
        w.controller->load_default();
        EXPECT_EQ(done.count(), 2);
        expect_same_tree(w.controller->applied(), fresh);
        expect_same_tree(w.tree().get_config(), fresh);
    }
}

// The stored configuration at start-up: a good one is shown and applied, and the exit writes the
// applied tree back; a refused one is kept aside, told once, and the exit writes nothing over it.
TEST_F(ConfigurationControl, TheStoredConfigurationAndTheExitSave) {
    EMULATE_BOARDS("56");
    const auto folder = std::filesystem::temp_directory_path() / "pelorin_configuration_controller_stored";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto stored = folder / "configuration.json";

    HostNode<Config_types> other;
    {
        control_window_t fresh;
        other = fresh.tree().get_config();
    }
    other.systems.at(1).acquire.records_per_buffer = 3;
    write_text_file(stored, tree_text(other));
    {
        control_window_t w({}, folder);
        EXPECT_EQ(w.stored, ConfigurationController::stored_t::shown);
        EXPECT_FALSE(w.controller->configuration_rejected());
        EXPECT_EQ(w.controller->configuration_file(), stored.string());
        expect_same_tree(w.controller->applied(), other);
        HostNode<Config_types> edited = other;
        edited.systems.at(1).acquire.records_per_buffer = 4;
        w.controller->set_and_apply_config(edited);
        EXPECT_TRUE(w.controller->save_on_exit());
        EXPECT_EQ(read_text_file(stored), tree_text(edited));
    }

    HostNode<Config_types> misfit = other;
    misfit.systems[2] = misfit.systems.at(1);
    write_text_file(stored, tree_text(misfit));
    {
        control_window_t w({}, folder);
        EXPECT_EQ(w.stored, ConfigurationController::stored_t::rejected);
        EXPECT_TRUE(w.controller->configuration_rejected());
        EXPECT_FALSE(std::filesystem::exists(stored));
        shell_dialogs::messages_t messages;
        w.controller->tell_stored_rejection();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].title.toStdString(), "Configuration");
        EXPECT_TRUE(messages.shown[0].text.startsWith("The stored configuration does not fit this computer's boards: " +
                                                      QString::fromStdString(stored.string()) + ": "))
            << messages.shown[0].text.toStdString();
        EXPECT_TRUE(messages.shown[0].text.endsWith(
            "It was kept as " + QString::fromStdString((folder / "configuration.json.rejected").string()) +
            " and the default configuration is used."))
            << messages.shown[0].text.toStdString();
        EXPECT_FALSE(w.controller->save_on_exit());
        EXPECT_FALSE(std::filesystem::exists(stored));
    }

    // No stored file: the defaults, and the exit writes them.
    {
        control_window_t w({}, folder);
        EXPECT_EQ(w.stored, ConfigurationController::stored_t::absent);
        EXPECT_TRUE(w.controller->save_on_exit());
        EXPECT_EQ(read_text_file(stored), tree_text(w.controller->applied()));
    }
}
