// The sidebar's scale lists show the scales the graphs draw at after every layout the window
// applies, as a user brings them: another system ticked on Configure > System..., Configure >
// LoadDefault, and a sync-device system (loaded with Configure > LoadConfig) released by ticking a
// single-board system. Before, the lists followed only the views the graphs publish on a zoom or
// an autoscale, and kept showing the previous system's scales.
#include "config/custom_tree_widget.h"
#include "config/system_conf_widget.h"
#include "display_manager/scale_lists.h"
#include "model/config_tree.h"
#include "shell/channel_vertical_div_tab.h"
#include "shell/graph_1d_signal_tab.h"
#include "tests/shell/assembled_window.h"
#include "tests/shell/sidebar_scales_check.h"
#include "tests/support/emulated_boards.h"
#include "tests/wizards/systems/sync_test_support.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sidebar_scales::sidebar_scales_against_graphs;

// Configure > System..., the system ticked as the keyboard does, Ok; the switch runs to its end.
void sidebar_pick_system(assembled_window::window_t& w, uint32_t system_id) {
    ASSERT_TRUE(assembled_window::pick_system(*w, system_id, 60000)) << system_id;
}

} // namespace

TEST(WindowSidebarScales, ShowTheScalesOfEveryAppliedLayout) {
    sync_support::one_sync_device();
    EMULATE_BOARDS("56;56;29");
    assembled_window::window_t w("sidebar-scales");
    // Load Default asks first: yes.
    ui::set_answerer([&](const ui::message_t& m) {
        w.messages.shown.push_back(m);
        return m.kind == ui::message_kind::question ? QMessageBox::Yes : QMessageBox::Ok;
    });
    ASSERT_EQ(sidebar_scales_against_graphs(*w), "") << "at the start";
    ASSERT_EQ(w->board_map().at(3).at(1).kind, qvx::board_type_t(29));

    // Each step, and the system it leaves the window on.
    struct step_t {
        const char* what;
        std::function<void()> act;
        uint32_t system;
    };
    const auto sync_file = w.scratch.root / "sync-system.json";
    const std::vector<step_t> steps = {
        {"the QX29 system ticked", [&] { sidebar_pick_system(w, 3); }, 3},
        {"the first system ticked again", [&] { sidebar_pick_system(w, 1); }, 1},
        {"the QX29 system, then Load Default",
         [&] {
             sidebar_pick_system(w, 3);
             assembled_window::choose(*w, "Configure", "LoadDefault");
             ASSERT_TRUE(shell_dialogs::wait_until(
                 [&] { return w->current_system_id() == 1 && !w->system_change_pending(); }, 60000));
         },
         1},
        {"a sync-device system of the first two loaded",
         [&] {
             // A sync-device system of systems 1 and 2, as a window on it saves it.
             HostNode<Config_types> tree = w->applied_configuration();
             SystemNode sync = tree.systems.at(1);
             sync.boards[2] = tree.systems.at(2).boards.at(1);
             sync.clock.clock_type = qvx::clock_source_t::external_10mhz_ref;
             tree.systems[4] = sync;
             tree.system_config.system_id = 4;
             tree.system_config.syncbox_index = 0;
             tree.system_config.serial_numbers = {w->board_map().at(1).at(1).serial_number,
                                                  w->board_map().at(2).at(1).serial_number};
             tree.system_config.board_types[4] = int32_t(w->board_map().at(1).at(1).kind);
             save_configuration_file(sync_file, tree);
             ui::set_open_file_chooser(
                 [&](const ui::save_file_request_t&) { return QString::fromStdString(sync_file.string()); });
             assembled_window::choose(*w, "Configure", "LoadConfig");
             ASSERT_TRUE(shell_dialogs::wait_until(
                 [&] { return w->current_system_id() == 4 && !w->system_change_pending(); }, 60000));
         },
         4},
        {"the sync-device system released by ticking the QX29 system", [&] { sidebar_pick_system(w, 3); }, 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ASSERT_EQ(w->current_system_id(), step.system);
        EXPECT_EQ(sidebar_scales_against_graphs(*w), "");
    }
    EXPECT_FALSE(w->sync_system_present());
    for (const auto& m : w.messages.shown)
        if (m.kind != ui::message_kind::question)
            ADD_FAILURE() << "unexpected box " << m.title.toStdString() << ": " << m.text.toStdString();
}

// The large systems the boards make: a board of sixteen channels, a system of eight such boards
// (128 channels), one of eight-channel boards, and back to a two-channel board. After each switch
// every shown channel's list reads the scale its graph draws.
TEST(WindowSidebarScales, ShowTheScalesOfLargeSystems) {
    EMULATE_BOARDS("56;30;30,30,30,30,30,30,30,30;31,31,31,31");
    assembled_window::window_t w("sidebar-large-systems");
    ASSERT_EQ(sidebar_scales_against_graphs(*w), "") << "at the start";
    struct step_t {
        uint32_t system;
        uint32_t channels;
    };
    for (const step_t step : {step_t{2, 16}, step_t{3, 128}, step_t{4, 32}, step_t{1, 2}, step_t{3, 128}}) {
        SCOPED_TRACE("system " + std::to_string(step.system));
        sidebar_pick_system(w, step.system);
        uint32_t channels = 0;
        for (const auto& [board_id, board] : w->board_map().at(step.system))
            channels += board.channel_count;
        ASSERT_EQ(channels, step.channels);
        EXPECT_EQ(w->main_menu()->time_domain_tab()->channel_tabs()->count(), int(step.channels));
        const std::string mismatches = sidebar_scales_against_graphs(*w);
        EXPECT_EQ(mismatches.substr(0, mismatches.find('\n', 400)), "");
        assembled_window::keep_picture(w.window.get(), "sidebar-system-" + std::to_string(step.system) + ".png");
    }
    EXPECT_TRUE(w.boxes().empty()) << w.boxes().front();
}
