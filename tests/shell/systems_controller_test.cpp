// The systems controller of a live window, built on the emulated boards with the configuration
// pages but without the rest of the window: the titles of the systems, a selection and what it
// tells, the switch to another system in two turns of the event loop, and a sync-device system
// created from its boards' serial numbers and released again through the emulated board API.

#include "shell/systems_controller.h"

#include "board/qvxapi_wrappers.h"
#include "config/configuration_pages.h"
#include "config/configuration_section_widget.h"
#include "config/page_tree.h"
#include "config/system_conf_widget.h"
#include "model/notifier.h"
#include "tests/support/emulated_boards.h"
#include "tests/support/emulated_sync.h"
#include "tests/support/hub_recorder.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <vector>

namespace {

class SystemsControl : public clean_hub_test {};

// The systems of the emulated boards with their pages, and what the controller asks of the
// window's other roles, recorded.
struct systems_control_t {
    QWidget window;
    uint64_t window_id = 0;
    std::unique_ptr<ConfigurationPages> pages;
    HostNode<Config_types> applied;
    bool running = false;
    int applies = 0, stops = 0, shown = 0, hidden = 0, invalidations = 0, pages_added = 0;
    std::vector<QString> progress;
    std::vector<std::pair<uint32_t, QString>> selections;
    std::vector<uint32_t> tabs_added, tabs_removed;
    std::unique_ptr<SystemsController> systems;

    systems_control_t() {
        SystemsController::calls_t calls;
        calls.pages = [this] { return pages.get(); };
        calls.applied = [this]() -> const HostNode<Config_types>& { return applied; };
        // The configuration's apply: it asks for the switch while the pages name another system.
        calls.apply = [this] {
            ++applies;
            HostNode<Config_types> shown_tree = pages->pages().get_config();
            if (shown_tree.system_config.system_id != systems->current_system_id())
                systems->apply_system_switch(shown_tree);
        };
        calls.acquisition_running = [this] { return running; };
        calls.stop_acquisition = [this] { ++stops; };
        calls.show_progress = [this](const QString& text) { progress.push_back(text); };
        calls.hide_progress = [this] { ++hidden; };
        calls.invalidate_displays = [this] { ++invalidations; };
        calls.pages_added = [this] { ++pages_added; };
        calls.add_system_tabs = [this](const systems_map_t& added) {
            for (const auto& [id, boards] : added)
                tabs_added.push_back(id);
        };
        calls.remove_system_tabs = [this](uint32_t id) { tabs_removed.push_back(id); };
        calls.selected = [this](uint32_t id, const QString& title) { selections.emplace_back(id, title); };
        systems = std::make_unique<SystemsController>(&window, window_id, std::move(calls));
        systems->set_systems(read_board_systems());
        pages = std::make_unique<ConfigurationPages>(systems->board_map(), &window, window_id,
                                                     host_info_t(uint32_t(systems->board_map().size()), "3.1.3"));
        applied = pages->pages().get_config();
    }
};

QString systems_control_suffix() {
    return "- " + QCoreApplication::applicationName() + QString::fromUtf8("®") + " " +
           QCoreApplication::applicationVersion();
}

} // namespace

// One board: kind, serial number, API, driver and FPGA versions; several: their count, kind,
// driver and API. Each system has its title from the start.
TEST_F(SystemsControl, TitlesOfOneAndOfSeveralBoards) {
    EMULATE_BOARDS("56,56;29");
    systems_control_t s;
    const std::string api = qvx::get_api_version().text;
    const Board& pair = s.systems->board_map().at(1).at(1);
    const Board& single = s.systems->board_map().at(2).at(1);
    const QString expected_pair =
        QString::fromStdString(fmt::format("2x {} [ {} {}] ", fmt::format("{}", pair.kind), pair.driver_version, api)) +
        systems_control_suffix();
    const QString expected_single =
        QString::fromStdString(fmt::format("{} - {} - [ {} {} {:d}.{:02d} ] ", fmt::format("{}", single.kind),
                                           single.serial_number, api, single.driver_version, single.fpga_version.major,
                                           single.fpga_version.minor)) +
        systems_control_suffix();
    ASSERT_EQ(s.systems->system_titles().size(), 2u);
    EXPECT_EQ(s.systems->system_titles().at(1), expected_pair);
    EXPECT_EQ(s.systems->system_titles().at(2), expected_single);
    EXPECT_TRUE(s.systems->make_system_title(7).isEmpty()) << "no such system";
}

// A selection tells the display pages (event 18 with the id), hands the channels page the
// system's channel pages and gives the window the system and its title.
TEST_F(SystemsControl, ASelectionTellsThePagesAndTheWindow) {
    EMULATE_BOARDS("56;29");
    systems_control_t s;
    hub_recorder selected(notification_t::system_selection_changed, 0);
    s.systems->current_system_ref() = 2;
    s.systems->select_system();
    ASSERT_GE(selected.size(), 1u);
    for (size_t i = 0; i < selected.size(); ++i)
        EXPECT_EQ(selected.at<uint32_t>(i), 2u);
    EXPECT_EQ(s.pages->selected_system(), 2u);
    ASSERT_EQ(s.selections.size(), 1u);
    EXPECT_EQ(s.selections[0].first, 2u);
    EXPECT_EQ(s.selections[0].second, s.systems->system_titles().at(2));
}

// Pages that name another system: the first turn stops a running acquisition (as the user's
// stop), shows the progress text and applies nothing; on the next turn the apply comes again, the
// other system becomes current and selected, its pages show it with the default layout, the
// displays are invalid and the progress ends; on the turn after that the graphs are autoscaled.
TEST_F(SystemsControl, TheSwitchTakesTwoTurns) {
    EMULATE_BOARDS("56;29");
    systems_control_t s;
    s.running = true;
    hub_recorder autoscale(notification_t::autoscale_requested, 0);
    System_identity other;
    other.system_id = 2;
    s.pages->pages().system->set_config(other);
    HostNode<Config_types> shown = s.pages->pages().get_config();
    ASSERT_EQ(shown.system_config.system_id, 2u);

    EXPECT_FALSE(s.systems->apply_system_switch(shown));
    EXPECT_TRUE(s.systems->system_change_pending());
    EXPECT_EQ(s.systems->current_system_id(), 1u);
    EXPECT_EQ(s.stops, 1);
    ASSERT_EQ(s.progress.size(), 1u);
    EXPECT_EQ(s.progress[0], "Changing acquisition system...");
    EXPECT_EQ(s.applies, 0) << "on the next turn";
    EXPECT_TRUE(s.selections.empty());

    QCoreApplication::processEvents();
    EXPECT_EQ(s.applies, 1);
    EXPECT_FALSE(s.systems->system_change_pending());
    EXPECT_EQ(s.systems->current_system_id(), 2u);
    EXPECT_EQ(s.stops, 2) << "asked again on the second turn";
    ASSERT_EQ(s.selections.size(), 1u);
    EXPECT_EQ(s.selections[0].first, 2u);
    EXPECT_EQ(s.pages->selected_system(), 2u);
    EXPECT_EQ(s.pages->pages().get_config().system_config.system_id, 2u);
    EXPECT_EQ(s.invalidations, 1);
    EXPECT_EQ(s.hidden, 1);
    EXPECT_EQ(autoscale.size(), 0u);
    QCoreApplication::processEvents();
    ASSERT_EQ(autoscale.size(), 1u);
    EXPECT_EQ(autoscale.at<autoscale_channel_t>(0).graph, 1);
    EXPECT_EQ(autoscale.at<autoscale_channel_t>(0).channel, -1);
}

// The pages naming the current system again before the second turn: nothing is switched, and
// the progress ends.
TEST_F(SystemsControl, ASwitchNoLongerAskedForEndsItsProgress) {
    EMULATE_BOARDS("56;29");
    systems_control_t s;
    System_identity other;
    other.system_id = 2;
    s.pages->pages().system->set_config(other);
    HostNode<Config_types> shown = s.pages->pages().get_config();
    EXPECT_FALSE(s.systems->apply_system_switch(shown));
    EXPECT_EQ(s.stops, 0) << "nothing was acquiring";
    System_identity back;
    back.system_id = 1;
    s.pages->pages().system->set_config(back);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.applies, 1);
    EXPECT_FALSE(s.systems->system_change_pending());
    EXPECT_EQ(s.systems->current_system_id(), 1u);
    EXPECT_TRUE(s.selections.empty());
    EXPECT_EQ(s.hidden, 1);
    EXPECT_EQ(s.invalidations, 0);
}

// A sync-device system of two single-board systems: made through the board API with the marker
// and the boards' serial numbers, it gets its pages, boards, title and sidebar tabs, and its pages
// answer as the others; released, all of it goes again.
TEST_F(SystemsControl, ASyncDeviceSystemIsCreatedAndReleased) {
    setenv("QVXSYNC_EMULATED_DEVICES", "1", 1);
    EMULATE_BOARDS("56;56;56");
    systems_control_t s;
    const size_t pages_before =
        size_t(s.window.findChildren<ConfigurationSectionWidget*>(Qt::FindDirectChildrenOnly).size());
    System_identity identity;
    identity.system_id = 4;
    identity.syncbox_index = 0;
    identity.serial_numbers = {s.systems->board_map().at(2).at(1).serial_number,
                               s.systems->board_map().at(3).at(1).serial_number};
    ASSERT_TRUE(s.systems->create_sync_system(identity));
    EXPECT_EQ(emulated_sync::last_create_entries(),
              (std::vector<std::string>{"JeGpfv", identity.serial_numbers[0], identity.serial_numbers[1]}));
    EXPECT_TRUE(s.systems->sync_system_present());
    EXPECT_EQ(s.systems->sync_system_id(), 4u);
    ASSERT_EQ(s.systems->board_map().count(4), 1u);
    EXPECT_EQ(s.systems->board_map().at(4).size(), 2u);
    EXPECT_EQ(s.pages->pages().systems.count(4), 1u);
    EXPECT_GT(size_t(s.window.findChildren<ConfigurationSectionWidget*>(Qt::FindDirectChildrenOnly).size()),
              pages_before);
    EXPECT_TRUE(s.systems->system_titles().at(4).startsWith("QVXsync "))
        << s.systems->system_titles().at(4).toStdString();
    EXPECT_EQ(s.tabs_added, std::vector<uint32_t>{4});
    EXPECT_EQ(s.pages_added, 1);

    ASSERT_TRUE(s.systems->release_sync_system());
    EXPECT_EQ(emulated_boards::last_call_args("KorvelReleaseQVXsyncSystem").at(0).bits, 4u);
    EXPECT_FALSE(s.systems->sync_system_present());
    EXPECT_EQ(s.systems->sync_system_id(), 0u);
    EXPECT_EQ(s.systems->board_map().count(4), 0u);
    EXPECT_EQ(s.pages->pages().systems.count(4), 0u);
    EXPECT_EQ(s.systems->system_titles().count(4), 0u);
    EXPECT_EQ(size_t(s.window.findChildren<ConfigurationSectionWidget*>(Qt::FindDirectChildrenOnly).size()),
              pages_before);
    EXPECT_EQ(s.tabs_removed, std::vector<uint32_t>{4});
    EXPECT_TRUE(s.systems->release_sync_system()) << "nothing held: nothing to release";
    unsetenv("QVXSYNC_EMULATED_DEVICES");
}
