// The sidebar and the input-channel pages switch channels off for each other through the hub:
// a page's Disable reaches the sidebar's pages of that channel, and the sidebar's Disable
// reaches the channels dialog's page.
#include "config/input_channel_conf_widget.h"
#include "shell/channel_vertical_div_tab.h"
#include "shell/graph_1d_signal_tab.h"
#include "shell/main_menu_widget.h"
#include "tests/shell/sidebar_test_support.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using SidebarAndChannelPages = sidebar_test;

Board pages_board(uint32_t board_id) {
    Board board = Board::simulated(qvx::board_type_t{16}, std::nullopt); // four channels
    board.system_id = 1;
    board.board_id = board_id;
    return board;
}

} // namespace

TEST_F(SidebarAndChannelPages, EachFollowsTheOther) {
    MainMenuWidget menu(0, false, configs, nullptr);
    menu.add_system_tabs({{1, {{1, pages_board(1)}, {2, pages_board(2)}}}});
    menu.select_system(1);

    // The pages outlive the dialog, as in the main window's page tree.
    std::vector<std::unique_ptr<InputChannelConfWidget>> owned;
    std::vector<InputChannelConfWidget*> pages;
    for (uint32_t board = 1; board <= 2; ++board)
        for (const uint32_t bit : {1u, 2u, 4u, 8u}) {
            owned.push_back(
                std::make_unique<InputChannelConfWidget>(ChannelDomain{pages_board(board), qvx::channel_t{bit}}));
            pages.push_back(owned.back().get());
        }
    auto dialog = std::make_unique<ChannelsConfWidget>();
    dialog->set_channel_pages(pages);
    for (auto* page : pages)
        page->get_config(); // the first reading reports every page's state

    // Channel C of board 2 switched off in its page.
    InputChannelConfWidget* c2 = pages[6];
    c2->set_disabled(true);
    c2->get_config();
    const auto td = menu.time_domain_tab()->board_tabs(1, 2);
    const auto fft = menu.fft_tab()->board_tabs(1, 2);
    EXPECT_TRUE(td[2]->disable_box()->isChecked());
    EXPECT_TRUE(fft[2]->disable_box()->isChecked());
    EXPECT_TRUE(fft[6]->disable_box()->isChecked());
    for (const int other : {0, 1, 3})
        EXPECT_FALSE(td[size_t(other)]->disable_box()->isChecked()) << other;

    // Channel B of board 1 switched off in the sidebar.
    menu.time_domain_tab()->board_tabs(1, 1)[1]->disable_box()->setChecked(true);
    EXPECT_TRUE(pages[1]->is_disabled());
    EXPECT_FALSE(pages[0]->is_disabled());
    EXPECT_FALSE(pages[5]->is_disabled()) << "channel B of board 2 stays";
    dialog.reset();
}
