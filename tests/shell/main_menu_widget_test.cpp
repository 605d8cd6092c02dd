// The sidebar: the commands its buttons publish, the trigger mode and "Force", the channel
// pages it builds from the systems' boards or from a loaded record, and what it shows of the
// display settings.
#include "shell/main_menu_widget.h"

#include "graphs/channel_colors.h"
#include "shell/channel_vertical_div_tab.h"
#include "shell/graph_1d_signal_tab.h"
#include "tests/shell/sidebar_test_support.h"
#include "tests/support/keep_files.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

using MainMenu = sidebar_test;

// (system, board, channel number, label, tab id) of each page, board by board in filing order.
using main_menu_page_t = std::tuple<uint32_t, uint32_t, uint32_t, std::string, int>;

// Flattens the pages into tuples, boards in the order given and pages in the order board_tabs
// returns, so one vector comparison checks order as well as content. The ids come from each page's
// own identity and not from the arguments, so a page filed under the wrong board shows up as a
// difference.
std::vector<main_menu_page_t> main_menu_pages(const Graph1DSignalTab* tab, uint32_t system,
                                              std::initializer_list<uint32_t> boards) {
    std::vector<main_menu_page_t> pages;
    for (const uint32_t board : boards)
        for (const ChannelVerticalDivTab* page : tab->board_tabs(system, board)) {
            const auto& id = page->identity();
            pages.emplace_back(id.system_id, id.board_id, id.channel_number, page->label(), page->tab_id());
        }
    return pages;
}

} // namespace

TEST_F(MainMenu, ButtonsPublishCommands) {
    // Recording starts before the menu exists, so the later check for zero commands also covers
    // anything its construction would publish.
    hub_recorder commands(notification_t::main_menu_signal, 0);
    MainMenuWidget menu(0, false, configs, nullptr);
    EXPECT_EQ(menu.acquire_group()->title(), "Acquire");
    EXPECT_EQ(menu.trigger_group()->title(), "Trigger");
    EXPECT_EQ(menu.signal_tabs()->tabText(0), "Time Domain");
    EXPECT_EQ(menu.signal_tabs()->tabText(1), "FFT");
    EXPECT_EQ(menu.trigger_mode()->itemText(0), "Automatic");
    EXPECT_EQ(menu.trigger_mode()->itemText(1), "Normal");
    EXPECT_EQ(menu.force_button()->text(), "Force");
    EXPECT_EQ(commands.size(), 0u);

    menu.loop_button()->click();
    EXPECT_TRUE(menu.loop_checked());
    // Puts the sidebar back to idle, which also unchecks the loop button; the single click that
    // follows therefore starts from a state with neither start button checked.
    menu.acquisition_stopped();
    menu.single_button()->click();
    EXPECT_FALSE(menu.loop_checked()) << "the single button starts once";
    menu.acquire_settings_button()->click();
    menu.trigger_settings_button()->click();
    // Stop and Force are disabled while idle, and Qt ignores click() on a disabled button. The
    // non-zero mode enables Force as well as Stop; without this call the last two commands would
    // be missing.
    menu.acquisition_started(1);
    menu.stop_button()->click();
    menu.force_button()->click();
    // In click order: loop 0, single 0, acquire settings 3, trigger settings 4, stop 1, force 2.
    // Loop and single publish the same command, so a receiver has to ask loop_checked() to tell
    // them apart.
    const std::vector<int> expected = {0, 0, 3, 4, 1, 2};
    // Must be fatal: the loop below indexes the recorded commands by the expected count.
    ASSERT_EQ(commands.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto c = commands.at<main_menu_signal_t>(i);
        EXPECT_EQ(c.command, expected[i]) << i;
        EXPECT_EQ(c.channel, 0);
        EXPECT_FALSE(c.flag);
    }
}

TEST_F(MainMenu, StartAndStopButtonStates) {
    MainMenuWidget menu(0, false, configs, nullptr);
    EXPECT_TRUE(menu.loop_button()->isEnabled());
    EXPECT_TRUE(menu.single_button()->isEnabled());
    EXPECT_FALSE(menu.stop_button()->isEnabled());
    EXPECT_FALSE(menu.force_button()->isEnabled());
    EXPECT_TRUE(menu.loop_button()->isCheckable());
    EXPECT_TRUE(menu.single_button()->isCheckable());

    // setChecked() does not emit clicked(), so the checked state is set here without going through
    // a user's click.
    menu.single_button()->setChecked(true);
    menu.acquisition_started(0);
    EXPECT_FALSE(menu.loop_button()->isEnabled());
    EXPECT_FALSE(menu.single_button()->isEnabled());
    EXPECT_TRUE(menu.single_button()->isChecked()) << "left as the user set it";
    EXPECT_TRUE(menu.stop_button()->isEnabled());

    // The end of an acquisition unchecks both start buttons, though the start left the checked one
    // alone. A loop that is to go on must therefore be noted before this call.
    menu.acquisition_stopped();
    EXPECT_TRUE(menu.loop_button()->isEnabled());
    EXPECT_TRUE(menu.single_button()->isEnabled());
    EXPECT_FALSE(menu.single_button()->isChecked());
    EXPECT_FALSE(menu.loop_button()->isChecked());
    EXPECT_FALSE(menu.stop_button()->isEnabled());
    EXPECT_FALSE(menu.force_button()->isEnabled());
}

// "Force" is offered only while an acquisition runs in Normal mode, and follows the mode list.
TEST_F(MainMenu, ForceFollowsRunningAndTheTriggerMode) {
    struct row_t {
        const char* name;
        bool running;
        int started_mode;                        // the applied mode the acquisition started with
        // Applied in order to one menu, so each step also tests the change from the mode before
        // it. The last step of the idle row ends in Normal with Force still off, which shows that
        // the mode alone is not enough.
        std::vector<std::pair<int, bool>> steps; // mode chosen, Force enabled after it
    };
    const row_t rows[] = {
        {"idle", false, 0, {{1, false}, {0, false}, {1, false}}},
        {"running automatic", true, 0, {{1, true}, {0, false}, {1, true}}},
        {"running normal", true, 1, {{0, false}, {1, true}}},
    };
    for (const auto& row : rows) {
        // A new menu for each row keeps the running state and the mode of one row out of the next.
        MainMenuWidget menu(0, false, configs, nullptr);
        // The list shows the applied mode, as the trigger page reported it.
        menu.trigger_mode()->setCurrentIndex(row.started_mode);
        // For "running normal" the list already stands at 1 here, so this also checks that Normal
        // does not enable Force before the start.
        EXPECT_FALSE(menu.force_button()->isEnabled()) << row.name << ": not while idle";
        if (row.running) {
            menu.acquisition_started(row.started_mode);
            // Force must be right at the start itself, before the mode list changes again: mode 1
            // gives enabled, mode 0 disabled.
            EXPECT_EQ(menu.force_button()->isEnabled(), row.started_mode != 0) << row.name;
        }
        for (const auto& [mode, enabled] : row.steps) {
            menu.trigger_mode()->setCurrentIndex(mode);
            EXPECT_EQ(menu.force_button()->isEnabled(), enabled) << row.name << " mode " << mode;
        }
    }
}

TEST_F(MainMenu, TriggerModeGoesToTheSelectedSystemsPage) {
    // One recorder per system: the change made after select_system(2) has to reach the recorder
    // for 2 and leave the one for 1 empty.
    hub_recorder system_2(notification_t::trigger_mode_changed, 0, 2);
    hub_recorder system_1(notification_t::trigger_mode_changed, 0, 1);
    MainMenuWidget menu(0, false, configs, nullptr);
    menu.select_system(2);
    EXPECT_EQ(menu.system_id(), 2u);
    menu.trigger_mode()->setCurrentIndex(1);
    ASSERT_EQ(system_2.size(), 1u);
    EXPECT_EQ(system_2.at<trig_mode_t>(0), trig_mode_t::normal);
    EXPECT_EQ(system_1.size(), 0u);
}

TEST_F(MainMenu, TriggerPageEventsForTheSelectedSystemOnly) {
    MainMenuWidget menu(0, false, configs, nullptr);
    menu.select_system(1);
    hub_recorder published(notification_t::trigger_mode_changed, 0, 1);
    // The system travels inside trig_conf_t while the notification's own address stays 0, 0 for
    // every call. The menu therefore gets the events of other systems too and has to compare the
    // system in the payload.
    auto page_says = [](uint32_t system, trig_mode_t mode) {
        notifier::instance().notify(notification_t::trigger_configuration_changed,
                                    QVariant::fromValue(trig_conf_t{system, mode}), 0, 0);
    };
    page_says(1, trig_mode_t::automatic);
    EXPECT_EQ(published.size(), 0u) << "the mode already shown: nothing";
    page_says(2, trig_mode_t::normal);
    EXPECT_EQ(menu.trigger_mode()->currentIndex(), 0) << "another system's page: ignored";
    EXPECT_EQ(published.size(), 0u);
    // An accepted event moves the list and is published once as trigger_mode_changed. A count
    // above one would mean that the menu answers its own change.
    page_says(1, trig_mode_t::normal);
    EXPECT_EQ(menu.trigger_mode()->currentIndex(), 1);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.at<trig_mode_t>(0), trig_mode_t::normal);
    // Values on both sides of the list's 0 and 1. QComboBox takes index -1 as "no selection", so
    // passing the mode on unchecked would blank the list instead of keeping Normal.
    for (const int unknown : {2, -1, 7}) {
        page_says(1, trig_mode_t(unknown));
        EXPECT_EQ(menu.trigger_mode()->currentIndex(), 1) << unknown << ": a mode the list has not";
    }
    // Still the one publication from the change to Normal: the unknown modes neither moved the
    // list nor went out.
    EXPECT_EQ(published.size(), 1u);
}

TEST_F(MainMenu, TwoBoardsOfFourChannels) {
    MainMenuWidget menu(0, false, configs, nullptr);
    menu.add_system_tabs({{3, {{1, sidebar_board(3, 1, 16, 4)}, {2, sidebar_board(3, 2, 16, 4)}}}});
    std::vector<main_menu_page_t> td;
    // Channel numbers and tab ids run on over the system's boards and do not restart: board 2
    // begins with channel 5, label "5", id 5.
    for (uint32_t c = 1; c <= 8; ++c)
        td.emplace_back(3, c <= 4 ? 1 : 2, c, std::to_string(c), int(c));
    EXPECT_EQ(main_menu_pages(menu.time_domain_tab(), 3, {1, 2}), td);
    // FFT: per board the on-board outputs (ids 1 to 8 over the system), then their CPU twins
    // (ids 9 to 16).
    std::vector<main_menu_page_t> fft;
    // The range 4b-3 to 4b gives channels 1 to 4 for board 1 and 5 to 8 for board 2.
    for (uint32_t b = 1; b <= 2; ++b) {
        for (uint32_t c = 4 * b - 3; c <= 4 * b; ++c)
            fft.emplace_back(3, b, c, std::to_string(c), int(c));
        // A twin keeps its channel number and adds the system's 8 outputs to the id, so channel 5
        // on board 2 becomes "5'" with id 13. The offset is the system's count, not the board's 4;
        // otherwise the twins of board 1 would collide with the outputs of board 2.
        for (uint32_t c = 4 * b - 3; c <= 4 * b; ++c)
            fft.emplace_back(3, b, c, std::to_string(c) + "'", int(c + 8));
    }
    EXPECT_EQ(main_menu_pages(menu.fft_tab(), 3, {1, 2}), fft);
    // Board 2 is the telling case: its first page must take the colour of id 5, not that of its
    // position on the board.
    for (const auto* page : menu.time_domain_tab()->board_tabs(3, 2))
        EXPECT_EQ(page->colour(), get_channel_color(configs, page->tab_id(), std::nullopt));
}

TEST_F(MainMenu, TwoOutputKind) {
    MainMenuWidget menu(0, false, configs, nullptr);
    menu.add_system_tabs({{1, {{1, sidebar_board(1, 1, 49, 2)}}}});
    // With two outputs per channel the id counts outputs, not channels: channel 2 has ids 3 and 4,
    // while its channel number stays 2 on both pages.
    const std::vector<main_menu_page_t> td = {
        {1, 1, 1, "1.0", 1}, {1, 1, 1, "1.1", 2}, {1, 1, 2, "2.0", 3}, {1, 1, 2, "2.1", 4}};
    EXPECT_EQ(main_menu_pages(menu.time_domain_tab(), 1, {1}), td);
    const auto pages = menu.time_domain_tab()->board_tabs(1, 1);
    // Ids start at 1, hence i + 1. The two outputs of one channel are looked up under different
    // ids and so can differ in colour.
    for (size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(pages[i]->colour(), get_channel_color(configs, uint8_t(i + 1), std::nullopt)) << i;
    // The twins follow the 4 outputs: "1.0'" has id 1 + 4 = 5 and "2.1'" has 4 + 4 = 8.
    const std::vector<main_menu_page_t> fft = {{1, 1, 1, "1.0", 1},  {1, 1, 1, "1.1", 2},  {1, 1, 2, "2.0", 3},
                                               {1, 1, 2, "2.1", 4},  {1, 1, 1, "1.0'", 5}, {1, 1, 1, "1.1'", 6},
                                               {1, 1, 2, "2.0'", 7}, {1, 1, 2, "2.1'", 8}};
    EXPECT_EQ(main_menu_pages(menu.fft_tab(), 1, {1}), fft);
}

TEST_F(MainMenu, RecordTabs) {
    struct row_t {
        uint32_t channels;
        uint32_t outputs;
        std::vector<main_menu_page_t> td;
    };
    const row_t rows[] = {
        {3, 1, {{0, 1, 1, "1", 1}, {0, 1, 2, "2", 2}, {0, 1, 3, "3", 3}}},
        {2, 2, {{0, 1, 1, "1.0", 1}, {0, 1, 1, "1.1", 2}, {0, 1, 2, "2.0", 3}, {0, 1, 2, "2.1", 4}}},
    };
    for (const auto& row : rows) {
        notifier::instance().clear();
        MainMenuWidget viewer(5, false, configs, nullptr);
        // A record has no boards of its own here: its pages are filed under system 0, board 1, and
        // select_system(0) then shows them, which the count of channel tabs below relies on.
        viewer.add_record_tabs(row.channels, row.outputs);
        viewer.select_system(0);
        EXPECT_EQ(main_menu_pages(viewer.time_domain_tab(), 0, {1}), row.td);
        const auto fft = main_menu_pages(viewer.fft_tab(), 0, {1});
        // Fatal because back() on an empty vector is undefined. Three channels with one output
        // give 6 FFT pages, the last "3'" with id 6; two channels with two outputs give 8, the
        // last "2.1'" with id 8.
        ASSERT_EQ(fft.size(), 2 * row.td.size());
        EXPECT_EQ(std::get<3>(fft.back()), std::get<3>(row.td.back()) + "'");
        EXPECT_EQ(std::get<4>(fft.back()), int(fft.size()));
        EXPECT_EQ(viewer.time_domain_tab()->channel_tabs()->count(), int(row.td.size()));
        for (const auto* page : viewer.time_domain_tab()->board_tabs(0, 1)) {
            EXPECT_EQ(page->disable_box(), nullptr) << "a viewer's pages switch nothing off";
            EXPECT_EQ(page->settings_button(), nullptr);
        }
    }
}

TEST_F(MainMenu, RemovingASystemDeletesItsPagesOnly) {
    MainMenuWidget menu(0, false, configs, nullptr);
    // Both systems have a board 1, so removing by board number alone would take the wrong pages as
    // well.
    menu.add_system_tabs({{1, {{1, sidebar_board(1, 1, 16, 4)}}}, {2, {{1, sidebar_board(2, 1, 29, 2)}}}});
    menu.select_system(2);
    // The tab widget holds the selected system's pages only: 2 here, not the 6 of both systems.
    EXPECT_EQ(menu.time_domain_tab()->channel_tabs()->count(), 2);
    menu.remove_system_tabs(2);
    // Removing the selected system leaves the panel empty; the other system's pages appear only
    // after the next select_system.
    EXPECT_EQ(menu.time_domain_tab()->channel_tabs()->count(), 0);
    EXPECT_TRUE(menu.fft_tab()->board_tabs(2, 1).empty());
    menu.select_system(1);
    EXPECT_EQ(menu.time_domain_tab()->channel_tabs()->count(), 4);
    // Four on-board outputs and their four CPU twins.
    EXPECT_EQ(menu.fft_tab()->channel_tabs()->count(), 8);
}

TEST_F(MainMenu, OutputVisibilityKeepsTheCurrentTab) {
    MainMenuWidget menu(0, false, configs, nullptr);
    menu.add_system_tabs({{1, {{1, sidebar_board(1, 1, 16, 2)}}}});
    menu.select_system(1);
    // One configuration is changed step by step and passed whole each time, so every check depends
    // on the switches set before it.
    Display_configuration display;
    display.td.show_output = true;
    display.dsp1d.show_dsp_output = true;
    display.dsp1d.show_cpu_dsp_output = true;
    QTabWidget* tabs = menu.signal_tabs();

    tabs->setCurrentIndex(1);
    display.td.show_output = false;
    menu.update_output_visibility(display);
    EXPECT_EQ(tabs->currentIndex(), 1) << "FFT stays current";
    EXPECT_FALSE(tabs->isTabVisible(0));

    display.td.show_output = true;
    menu.update_output_visibility(display);
    // Makes the time domain current first, since only hiding the current tab forces a change of
    // tab.
    tabs->setCurrentIndex(0);
    display.td.show_output = false;
    menu.update_output_visibility(display);
    EXPECT_EQ(tabs->currentIndex(), 1) << "the time domain went: the remaining tab";
    display.td.show_output = true;
    menu.update_output_visibility(display);
    EXPECT_EQ(tabs->currentIndex(), 1) << "showing it again does not switch back";
    EXPECT_TRUE(tabs->isTabVisible(0));

    // The FFT panel's halves: on-board pages 0 and 1, CPU pages 2 and 3.
    auto* fft = menu.fft_tab()->channel_tabs();
    // Two channels give four FFT pages. The last CPU page is made current, so hiding the on-board
    // half must not move the selection.
    fft->setCurrentIndex(3);
    display.dsp1d.show_dsp_output = false;
    menu.update_output_visibility(display);
    EXPECT_FALSE(fft->isTabVisible(0));
    EXPECT_FALSE(fft->isTabVisible(1));
    EXPECT_TRUE(fft->isTabVisible(2));
    EXPECT_EQ(fft->currentIndex(), 3);
    // With the on-board half already off, this empties the FFT panel. Either half alone is enough
    // to bring the tab back, as the next step shows.
    display.dsp1d.show_cpu_dsp_output = false;
    menu.update_output_visibility(display);
    EXPECT_FALSE(tabs->isTabVisible(1)) << "neither FFT output: no FFT tab";
    display.dsp1d.show_dsp_output = true;
    menu.update_output_visibility(display);
    EXPECT_TRUE(tabs->isTabVisible(1));
    EXPECT_TRUE(fft->isTabVisible(0));
    // The FFT tab returns with the on-board pages only; the CPU half keeps its own switch.
    EXPECT_FALSE(fft->isTabVisible(3));
}

TEST(SidebarSampleUnits, ExternalClocksCountSamples) {
    using qvx::clock_source_t;
    // The names do not decide it: external_10mhz_ref belongs here, with the clocks not shown in
    // samples, while internal_div_4 and internal_set_vco below are shown in samples.
    for (const auto clock :
         {clock_source_t::internal, clock_source_t::external_10mhz_ref, clock_source_t::internal_10mhz_ref})
        EXPECT_FALSE(sidebar_sample_units(clock)) << int(clock);
    for (const auto clock : {clock_source_t::external, clock_source_t::internal_div_4, clock_source_t::master,
                             clock_source_t::internal_set_vco})
        EXPECT_TRUE(sidebar_sample_units(clock)) << int(clock);
}

// A picture of the sidebar for two boards of different kinds, with a user's colour and label and
// two references shown, kept in PELORIN_TEST_KEEP_FILES when set (sidebar.png).
TEST_F(MainMenu, Picture) {
    // Set before the menu builds its pages. No check reads this colour or label, so only the saved
    // picture shows them.
    configs.channels_color[5] = {0.2f, 0.4f, 1.0f};
    configs.channels_label[5] = "Mic";
    MainMenuWidget menu(0, false, configs, nullptr);
    menu.add_system_tabs({{1, {{1, sidebar_board(1, 1, 49, 2)}, {2, sidebar_board(1, 2, 16, 4)}}}});
    menu.select_system(1);
    menu.update_references({{2, true}, {3, true}}, {});
    menu.resize(240, 520);
    menu.show();
    // Lets Qt handle the events that show() and resize() left before the picture is taken.
    QApplication::processEvents();
    EXPECT_FALSE(menu.loop_button()->icon().isNull()) << "the program's images are compiled in";
    EXPECT_FALSE(menu.time_domain_tab()->horizontal_zoom_in_button()->icon().isNull());
    const QImage picture = menu.grab().toImage();
    // grab() returns device pixels, so at a ratio of 2 the 240 by 520 sidebar gives a picture of
    // 480 by 1040.
    EXPECT_EQ(picture.size(), menu.size() * menu.devicePixelRatio());
    const auto file = keep_files::path_for("sidebar.png", std::filesystem::temp_directory_path());
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));
}
