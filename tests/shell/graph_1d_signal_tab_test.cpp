// The sidebar's scale panels: the horizontal lists and their units, the views shown without
// publishing, the channel pages of a system in tab order, the channels switched off in the
// input-channel pages, the reference pages, the painted tab bars and the colour and label menu.
#include "shell/graph_1d_signal_tab.h"

#include "display_manager/scale_lists.h"
#include "graphs/channel_colors.h"
#include "shell/channel_vertical_div_tab.h"
#include "shell/main_menu_widget.h"
#include "tests/shell/sidebar_test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Puts the real tab bar dialogs back after each test. The replacements capture locals of the test
// body by reference, so one left in place would reach into a finished test.
class SignalTab : public sidebar_test {
  protected:
    void TearDown() override {
        set_tab_bar_dialogs({});
        sidebar_test::TearDown();
    }
};

std::vector<std::string> signal_tab_titles(const QTabWidget* tabs) {
    std::vector<std::string> titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles.push_back(tabs->tabText(i).toStdString());
    return titles;
}

// Gives null when the position holds no page or a widget of another type. The callers use the
// result directly, so they must ask for a position that exists.
ChannelVerticalDivTab* signal_tab_page(const QTabWidget* tabs, int position) {
    return qobject_cast<ChannelVerticalDivTab*>(tabs->widget(position));
}

// Builds a view update wrapped as it would travel through the hub. The map goes from page id to
// full vertical span, not to the scale per division, and the offsets are zero.
QVariant signal_tab_view(int32_t graph, double horizontal, std::map<uint8_t, double> vertical) {
    update_graph_view_t update;
    update.graph_type = graph;
    update.view.horizontal_scaling = horizontal;
    for (const auto& [id, scaling] : vertical)
        update.view.vertical[id] = {scaling, 0};
    return QVariant::fromValue(update);
}

} // namespace

// The lists step 1, 2, 5 through each decade, which gives the counts: 1 ns to 50 s is 11 decades,
// so 33 entries; 1 to 500 M is 9 decades, so 27; 1 Hz to 5 GHz is 10 decades, so 30.
TEST_F(SignalTab, HorizontalListsForEachKindAndUnit) {
    struct row_t {
        Graph_type kind;
        bool samples;
        int count;
        const char* first;
        const char* last;
        double first_published; // ten divisions of the first entry
    };
    const row_t rows[] = {
        {Graph_type::time_domain, false, 33, "1 ns", "50 s", 1e-8},
        {Graph_type::time_domain, true, 27, "1 samples", "500 Msamples", 10},
        {Graph_type::frequency_domain, false, 30, "1 Hz", "5 GHz", 10},
        {Graph_type::frequency_domain, true, 27, "1 bins", "500 Mbins", 10},
    };
    for (const auto& row : rows) {
        notifier::instance().clear();
        // Created before the tab, because the tab already publishes its first entry while it is
        // being constructed.
        hub_recorder requests(notification_t::display_scaling_changed, 0);
        Graph1DSignalTab tab(0, row.kind, row.samples, configs, nullptr);
        auto* list = tab.horizontal_scale();
        ASSERT_EQ(list->count(), row.count) << row.first;
        EXPECT_EQ(list->itemText(0).toStdString(), row.first);
        EXPECT_EQ(list->itemText(list->count() - 1).toStdString(), row.last);
        EXPECT_EQ(list->currentIndex(), 0);
        // Filling the list selects its first entry, and that is published once.
        ASSERT_EQ(requests.size(), 1u) << row.first;
        const auto r = requests.at<update_display_scaling_t>(0);
        EXPECT_EQ(r.operation, 5);
        EXPECT_EQ(r.channel, 0);
        EXPECT_EQ(r.graph_type, int32_t(row.kind));
        EXPECT_DOUBLE_EQ(r.value, row.first_published);
    }
    // Index 8 ends the third decade, 1, 2, 5, 10 up to 500 ns, and index 11 is the third entry of
    // the microseconds. The item data is text with a line end, so code that reads it must accept
    // the trailing newline.
    Graph1DSignalTab tab(0, Graph_type::time_domain, false, configs, nullptr);
    EXPECT_EQ(tab.horizontal_scale()->itemText(8).toStdString(), "500 ns");
    EXPECT_EQ(tab.horizontal_scale()->itemData(8).toString(), "5e-07\n");
    EXPECT_EQ(tab.horizontal_scale()->itemText(11).toStdString(), "5 µs");
}

// Starts in one unit, announces that same unit and then the other. Each switch selects a fixed
// entry of the new list, not the first one, and publishes ten times its value: 1 Ksamples gives 10
// x 1000 = 1e4, and 1 µs gives 1e-5.
TEST_F(SignalTab, UnitSwitchRebuildsTheListAndPublishesItsNewEntry) {
    struct row_t {
        Graph_type kind;
        bool from;
        const char* current;
        double published;
        int count;
    };
    const row_t rows[] = {
        {Graph_type::time_domain, false, "1 Ksamples", 1e4, 27},
        {Graph_type::time_domain, true, "1 µs", 1e-5, 33},
        {Graph_type::frequency_domain, true, "1 MHz", 1e7, 30},
        {Graph_type::frequency_domain, false, "1 Kbins", 1e4, 27},
    };
    for (const auto& row : rows) {
        notifier::instance().clear();
        Graph1DSignalTab tab(0, row.kind, row.from, configs, nullptr);
        // Created after the tab, so the entry published during construction is not counted and the
        // zero below is about the notification alone.
        hub_recorder requests(notification_t::display_scaling_changed, 0);
        notifier::instance().notify(notification_t::horizontal_units_changed, QVariant(row.from), 0, 0);
        EXPECT_EQ(requests.size(), 0u) << "the unit already shown changes nothing";
        notifier::instance().notify(notification_t::horizontal_units_changed, QVariant(!row.from), 0, 0);
        EXPECT_EQ(tab.sample_units(), !row.from);
        EXPECT_EQ(tab.horizontal_scale()->count(), row.count);
        EXPECT_EQ(tab.horizontal_scale()->currentText().toStdString(), row.current);
        ASSERT_EQ(requests.size(), 1u) << row.current;
        EXPECT_EQ(requests.at<update_display_scaling_t>(0).operation, 5);
        EXPECT_DOUBLE_EQ(requests.at<update_display_scaling_t>(0).value, row.published) << row.current;
    }
}

TEST_F(SignalTab, ZoomAndClockButtons) {
    hub_recorder requests(notification_t::display_scaling_changed, 0);
    hub_recorder commands(notification_t::main_menu_signal, 0);
    Graph1DSignalTab tab(0, Graph_type::frequency_domain, false, configs, nullptr);
    // Drops the request published by the construction, so the two clicks are at indexes 0 and 1.
    requests.clear();
    tab.horizontal_zoom_out_button()->click();
    tab.horizontal_zoom_in_button()->click();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests.at<update_display_scaling_t>(0).operation, 4) << "sinefast.png doubles the span";
    EXPECT_EQ(requests.at<update_display_scaling_t>(1).operation, 3) << "sine.png halves it";
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(requests.at<update_display_scaling_t>(i).channel, 0);
        EXPECT_EQ(requests.at<update_display_scaling_t>(i).graph_type, 1);
    }
    ASSERT_NE(tab.clock_settings_button(), nullptr);
    tab.clock_settings_button()->click();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands.at<main_menu_signal_t>(0).command, 5);
    EXPECT_FALSE(commands.at<main_menu_signal_t>(0).flag);

    // The same panel under window id 4 gets no clock button, so code that uses the button has to
    // check the pointer first.
    Graph1DSignalTab viewer(4, Graph_type::time_domain, false, configs, nullptr);
    EXPECT_EQ(viewer.clock_settings_button(), nullptr) << "a record viewer has no clock page";
}

// Feeds views in and expects the lists to follow with no request going out. A panel that published
// what it was just shown would send the view back to the graph it came from.
TEST_F(SignalTab, ViewsAreShownWithoutPublishing) {
    MainMenuWidget menu(0, false, configs, nullptr);
    menu.add_system_tabs({{1, {{1, sidebar_board(1, 1, 56, 2)}}}});
    menu.select_system(1);
    Graph1DSignalTab& td = *menu.time_domain_tab();
    // Created once the pages exist, so what they publish while being built is not counted and any
    // request seen later comes from a view.
    hub_recorder requests(notification_t::display_scaling_changed, 0);

    // A horizontal span covers ten divisions and a vertical one eight: 1e-5 / 10 is 1 µs, 8 / 8 is
    // 1 V, 0.4 / 8 is 50 mV and 40 / 8 is 5 V.
    td.update_graph_view(signal_tab_view(0, 1e-5, {{1, 8}, {2, 0.4}, {249, 40}}).value<update_graph_view_t>().view);
    EXPECT_EQ(td.horizontal_scale()->currentText().toStdString(), "1 µs");
    EXPECT_EQ(signal_tab_page(td.channel_tabs(), 0)->vertical_scale()->currentText().toStdString(), "1 V")
        << "8 V over eight divisions";
    EXPECT_EQ(signal_tab_page(td.channel_tabs(), 1)->vertical_scale()->currentText().toStdString(), "50 mV");
    EXPECT_EQ(td.reference_list()[1]->vertical_scale()->currentText().toStdString(), "5 V")
        << "reference 2 (id 249) follows the view though it is not shown";
    EXPECT_DOUBLE_EQ(td.graph_view().horizontal_scaling, 1e-5);

    // Spans that match no entry are treated differently by the two lists: 3e-5 / 10 is 3 µs and
    // clears the horizontal selection, while 3 / 8 is 375 mV and leaves the vertical one at 1 V.
    td.update_graph_view(signal_tab_view(0, 3e-5, {{1, 3}}).value<update_graph_view_t>().view);
    EXPECT_EQ(td.horizontal_scale()->currentIndex(), -1) << "no entry for 3 µs";
    EXPECT_EQ(signal_tab_page(td.channel_tabs(), 0)->vertical_scale()->currentText().toStdString(), "1 V")
        << "no entry for 375 mV: unchanged";
    EXPECT_EQ(requests.size(), 0u);

    // Through the menu: graph kind 1 reaches the FFT panel, kind 2 nobody.
    menu.update_graph_view(signal_tab_view(1, 1e7, {{3, 400}}).value<update_graph_view_t>());
    // Here 1e7 / 10 is 1 MHz and 400 / 8 is 50 dB. With two channels the pages with ids 1 and 2
    // come first, so id 3 is at position 2.
    EXPECT_EQ(menu.fft_tab()->horizontal_scale()->currentText().toStdString(), "1 MHz");
    EXPECT_EQ(signal_tab_page(menu.fft_tab()->channel_tabs(), 2)->vertical_scale()->currentText().toStdString(),
              "50 dB")
        << "the CPU FFT page of channel 1 has id 3";
    const QString before = menu.fft_tab()->horizontal_scale()->currentText();
    // The horizontal list of neither panel may move: the FFT one keeps its entry and the
    // time-domain one keeps its empty selection from the view before.
    menu.update_graph_view(signal_tab_view(2, 1e-5, {}).value<update_graph_view_t>());
    EXPECT_EQ(menu.fft_tab()->horizontal_scale()->currentText(), before);
    EXPECT_EQ(td.horizontal_scale()->currentIndex(), -1);
    EXPECT_EQ(requests.size(), 0u);
}

// Every horizontal entry of every list, both ways: the span it asks for reads back as itself.
TEST_F(SignalTab, EveryHorizontalEntryReadsBackAsItself) {
    hub_recorder requests(notification_t::display_scaling_changed, 0);
    for (const auto kind : {Graph_type::time_domain, Graph_type::frequency_domain})
        for (const bool samples : {false, true}) {
            Graph1DSignalTab tab(0, kind, samples, configs, nullptr);
            auto* list = tab.horizontal_scale();
            for (int i = 0; i < list->count(); ++i) {
                requests.clear();
                // Moves away first, because a combo box reports a change only when the index
                // really changes. Entry 0 is approached from entry 1, the others from entry 0.
                list->setCurrentIndex(i == 0 ? 1 : 0);
                list->setCurrentIndex(i);
                // The last request belongs to entry i; the one before it came from stepping aside.
                const double span = requests.values().back().value<update_display_scaling_t>().value;
                graph_view_t view;
                view.horizontal_scaling = span;
                requests.clear();
                // The span is a floating-point product, so finding its entry again must tolerate
                // rounding. A miss would leave the list without a selection, and publishing here
                // would start a loop.
                tab.update_graph_view(view);
                EXPECT_EQ(list->currentIndex(), i) << list->itemText(i).toStdString();
                EXPECT_EQ(requests.size(), 0u);
            }
        }
}

// Channel numbers run on across the boards: with four channels each, number 6 is the second
// channel of board 2. The labels are stored under these numbers, and the FFT panel shows each one
// twice, the second time with an apostrophe.
TEST_F(SignalTab, TwoBoardsInTabOrderWithTheUsersLabels) {
    configs.channels_label[2] = "Abc";
    configs.channels_label[6] = "Z";
    MainMenuWidget menu(0, false, configs, nullptr);
    menu.add_system_tabs({{1, {{1, sidebar_board(1, 1, 16, 4)}, {2, sidebar_board(1, 2, 16, 4)}}}});
    menu.select_system(1);
    const std::vector<std::string> td = {"1", "Abc", "3", "4", "5", "Z", "7", "8"};
    EXPECT_EQ(signal_tab_titles(menu.time_domain_tab()->channel_tabs()), td);
    const std::vector<std::string> fft = {"1",  "Abc",  "3",  "4",  "5",  "Z",  "7",  "8",
                                          "1'", "Abc'", "3'", "4'", "5'", "Z'", "7'", "8'"};
    EXPECT_EQ(signal_tab_titles(menu.fft_tab()->channel_tabs()), fft);
    // Page ids start at 1 and follow the tab order through both halves, so the CPU pages take ids
    // 9 to 16.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(signal_tab_page(menu.fft_tab()->channel_tabs(), i)->tab_id(), i + 1) << i;

    // A change to channel 6 (board 2's second) reaches its tabs: position 5 of both panels and
    // its CPU twin at 5 + 8.
    configs.channels_color[6] = {0, 0, 1};
    configs.channels_label[6] = "Y";
    // The argument is the position counted from 0, while the colour and label maps are keyed by
    // the channel number counted from 1: 5 here stands for key 6.
    menu.on_channel_config_changed(5);
    EXPECT_EQ(menu.time_domain_tab()->channel_tabs()->custom_tab_bar()->m_colours.at(5), (rgb_color_t{0, 0, 1}));
    EXPECT_EQ(menu.fft_tab()->channel_tabs()->custom_tab_bar()->m_colours.at(13), (rgb_color_t{0, 0, 1}));
    EXPECT_EQ(menu.fft_tab()->channel_tabs()->tabText(13), "Y'");
    EXPECT_EQ(menu.fft_tab()->channel_tabs()->tabText(5), "Y");
    // A CPU page has its own tab id but reports the number of the channel it belongs to, so both
    // pages find the same stored colour and label.
    EXPECT_EQ(signal_tab_page(menu.fft_tab()->channel_tabs(), 13)->identity().channel_number, 6u);

    menu.select_system(5);
    EXPECT_EQ(menu.time_domain_tab()->channel_tabs()->count(), 0) << "an absent system shows no pages";
    EXPECT_EQ(menu.fft_tab()->channel_tabs()->count(), 0);
}

// Boards with different numbers of outputs in one system (two-output kind 49 with 2 channels,
// then a 2-channel board): the pages are numbered by their place in the system, so labels and
// colours of the second board are its own, not the first board's.
TEST_F(SignalTab, BoardsOfDifferentSizesAreNumberedWithoutOverlap) {
    // The first board gives two outputs for each of its two channels and so takes numbers 1 to 4;
    // the second board starts at 5. The default titles count input channels instead, which is why
    // number 6 is titled "4".
    configs.channels_label[5] = "B2a";
    configs.channels_color[6] = {0, 0, 1};
    MainMenuWidget menu(0, false, configs, nullptr);
    menu.add_system_tabs({{1, {{1, sidebar_board(1, 1, 49, 2)}, {2, sidebar_board(1, 2, 29, 2)}}}});
    menu.select_system(1);
    auto* td = menu.time_domain_tab()->channel_tabs();
    const std::vector<std::string> td_titles = {"1.0", "1.1", "2.0", "2.1", "B2a", "4"};
    EXPECT_EQ(signal_tab_titles(td), td_titles);
    auto* fft = menu.fft_tab()->channel_tabs();
    const std::vector<std::string> fft_titles = {"1.0",  "1.1",  "2.0",  "2.1",  "B2a",  "4",
                                                 "1.0'", "1.1'", "2.0'", "2.1'", "B2a'", "4'"};
    EXPECT_EQ(signal_tab_titles(fft), fft_titles);
    const auto& td_bar = menu.time_domain_tab()->channel_tabs()->custom_tab_bar()->m_colours;
    EXPECT_EQ(td_bar.at(5), (rgb_color_t{0, 0, 1}));
    // Position 3 is number 4, the last output of the first board, and must still have its default
    // colour. Overlapping numbers would show here first.
    EXPECT_EQ(td_bar.at(3), get_channel_color(channel_maps_t{}, 4, std::nullopt));
    const auto& fft_bar = fft->custom_tab_bar()->m_colours;
    EXPECT_EQ(fft_bar.at(5), (rgb_color_t{0, 0, 1}));
    EXPECT_EQ(fft_bar.at(11), (rgb_color_t{0, 0, 1})) << "the CPU twin takes its channel's colour";
}

// Sends notices that channels were switched off and reads back which pages ticked their box. The
// notice names a channel by a bit within its board, 1 for A, 2 for B, 4 for C, so it has to be
// turned into page positions using the board's outputs.
TEST_F(SignalTab, ChannelsSwitchedOffInThePages) {
    MainMenuWidget menu(0, false, configs, nullptr);
    menu.add_system_tabs({{1, {{1, sidebar_board(1, 1, 16, 4)}, {2, sidebar_board(1, 2, 16, 4)}}},
                          {2, {{1, sidebar_board(2, 1, 49, 2)}, {2, sidebar_board(2, 2, 16, 4)}}}});
    menu.select_system(1);
    hub_recorder menu_disabled(notification_t::menu_channel_disabled, 0);
    auto publish = [](qvx::channel_t channel, bool disabled, uint32_t system, uint32_t board) {
        disable_channel_t notice;
        notice.channel = channel;
        notice.disabled = disabled;
        notice.system_id = system;
        notice.board_id = board;
        notifier::instance().notify(notification_t::config_channel_disabled, QVariant::fromValue(notice), 0, 0);
    };
    // Positions are counted within the list passed in, here the pages of one board, and not along
    // the whole tab bar.
    auto checked = [](const std::vector<ChannelVerticalDivTab*>& tabs) {
        std::vector<int> positions;
        for (size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i]->disable_box()->isChecked())
                positions.push_back(int(i));
        return positions;
    };

    // Channel C of board 2: the third page of board 2 and, in the FFT panel, its CPU twin.
    publish(qvx::channel_t{4}, true, 1, 2);
    EXPECT_EQ(checked(menu.time_domain_tab()->board_tabs(1, 2)), (std::vector<int>{2}));
    // The board has four pages and then their four twins, so channel C is at 2 and at 2 + 4 = 6.
    EXPECT_EQ(checked(menu.fft_tab()->board_tabs(1, 2)), (std::vector<int>{2, 6}));
    EXPECT_TRUE(checked(menu.time_domain_tab()->board_tabs(1, 1)).empty());
    // Along the whole bar the same page comes after the four of board 1, at 4 + 2 = 6. Its scale
    // is locked while the channel is off.
    EXPECT_FALSE(signal_tab_page(menu.time_domain_tab()->channel_tabs(), 6)->vertical_scale()->isEnabled());
    // One time-domain page and two FFT pages changed, hence three notices. They carry the
    // channel's number in the system, 4 + 3 = 7, and not the bit that came in.
    ASSERT_EQ(menu_disabled.size(), 3u) << "each page that changed tells the pages back";
    EXPECT_EQ(static_cast<uint32_t>(menu_disabled.at<disable_channel_t>(0).channel), 7u);

    publish(qvx::channel_t{4}, false, 1, 2);
    EXPECT_TRUE(checked(menu.fft_tab()->board_tabs(1, 2)).empty());

    // A two-output board: channel B switches off both its outputs (and their twins).
    publish(qvx::channel_t{2}, true, 2, 1);
    EXPECT_EQ(checked(menu.time_domain_tab()->board_tabs(2, 1)), (std::vector<int>{2, 3}));
    EXPECT_EQ(checked(menu.fft_tab()->board_tabs(2, 1)), (std::vector<int>{2, 3, 6, 7}));
    // Beside it, channel A of the 4-channel board 2 of that system.
    publish(qvx::channel_t{1}, true, 2, 2);
    EXPECT_EQ(checked(menu.time_domain_tab()->board_tabs(2, 2)), (std::vector<int>{0}));

    // Each of the four notices fits no page: two bits at once, a channel beyond the board's size,
    // an unknown board and an unknown system. They must be dropped without ticking a box or
    // sending a notice back.
    menu_disabled.clear();
    publish(qvx::channel_t{3}, true, 1, 1);  // no single channel
    publish(qvx::channel_t{16}, true, 1, 1); // channel E: board 1 has four
    publish(qvx::channel_t{1}, true, 1, 9);  // no such board
    publish(qvx::channel_t{1}, true, 7, 1);  // no such system
    EXPECT_EQ(menu_disabled.size(), 0u);
    EXPECT_TRUE(checked(menu.time_domain_tab()->board_tabs(1, 1)).empty());
}

// The first list is for the time domain and the second for the spectrum, each pairing a reference
// number with whether it is shown. Tabs hold the shown ones in order, and a label stored for one
// graph kind does not appear in the other.
TEST_F(SignalTab, ReferencesShownAndTheirLabels) {
    configs.refs_dsp_label[4] = "R4";
    MainMenuWidget menu(0, false, configs, nullptr);
    menu.update_references({{2, true}, {4, true}, {1, false}}, {{4, true}});
    auto* td_refs = menu.time_domain_tab()->reference_tabs();
    EXPECT_EQ(signal_tab_titles(td_refs), (std::vector<std::string>{"Ref2", "Ref4"}));
    // Reference ids start above the channel ids: number 2 has id 247 + 2 = 249 and number 4 has
    // 251.
    EXPECT_EQ(signal_tab_page(td_refs, 0)->tab_id(), 249);
    EXPECT_EQ(signal_tab_page(td_refs, 1)->tab_id(), 251);
    // Asks relative to the menu, because the menu itself is never shown in this test and a plain
    // visibility check would be false in either case.
    EXPECT_TRUE(td_refs->isVisibleTo(&menu));
    EXPECT_EQ(signal_tab_titles(menu.fft_tab()->reference_tabs()), (std::vector<std::string>{"R4"}));
    EXPECT_EQ(signal_tab_page(td_refs, 0)->title()->text(), "Reference 2");
    EXPECT_EQ(signal_tab_page(td_refs, 0)->disable_box(), nullptr);
    menu.update_references({}, {});
    EXPECT_FALSE(td_refs->isVisibleTo(&menu));
    EXPECT_EQ(td_refs->count(), 0);
}

// Positions 2 and 6 are the two pages of channel 3 on a four-channel board. Setting the kind may
// rename the first and must leave the second alone.
TEST_F(SignalTab, OnBoardFftPagesTakeTheKindInTheirTitle) {
    MainMenuWidget menu(0, false, configs, nullptr);
    menu.add_system_tabs({{1, {{1, sidebar_board(1, 1, 16, 4)}}}});
    menu.select_system(1);
    menu.set_fft_kind("GPU FFT");
    auto* fft = menu.fft_tab()->channel_tabs();
    EXPECT_EQ(signal_tab_page(fft, 2)->title()->text(), "Ch 3 - GPU FFT");
    EXPECT_EQ(signal_tab_page(fft, 6)->title()->text(), "Ch 3 - CPU FFT") << "the CPU pages keep theirs";
    EXPECT_EQ(fft->tabText(2), "3") << "the tab bar keeps its texts";
}

TEST_F(SignalTab, TabBarsArePaintedInTheChannelsColours) {
    // Fusion draws its tabs itself and does not take them from the desktop's theme, so the sampled
    // pixels do not depend on the platform the test runs on.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    configs.channels_color[2] = {0, 0, 1};
    MainMenuWidget menu(0, false, configs, nullptr);
    menu.add_system_tabs({{1, {{1, sidebar_board(1, 1, 16, 2)}}}});
    menu.select_system(1);
    menu.resize(300, 600);
    menu.show();
    // Lets the pending layout and paint events run, so the tab rectangles and the grabbed picture
    // belong to the size set above.
    QApplication::processEvents();
    CustomTabBar* bar = menu.time_domain_tab()->channel_tabs()->custom_tab_bar();
    const QImage image = bar->grab().toImage();
    // Away from the text, near the bottom edge of each tab: mostly the tab's colour.
    auto dominant = [&](int tab) {
        // Counts the colours along one row of pixels 3 above the tab's bottom edge, leaving out 2
        // pixels at each side, and takes the most frequent one, so that a few pixels of border do
        // not decide.
        const QRect r = bar->tabRect(tab);
        std::map<QRgb, int> counts;
        for (int x = r.left() + 2; x < r.right() - 2; ++x)
            counts[image.pixel(x, r.bottom() - 3)]++;
        return std::max_element(counts.begin(), counts.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
    };
    // The style shades the tab, so its colour is compared by hue.
    auto near = [](QRgb pixel, QColor expected) {
        // Hue is an angle, so the shorter way round counts: 355 and 5 differ by 350 one way and by
        // 10 the other, which passes. The saturation limit rejects greys, whose hue says nothing.
        const QColor seen(pixel);
        const int difference = std::abs(seen.hsvHue() - expected.hsvHue());
        return seen.hsvSaturation() > 80 && std::min(difference, 360 - difference) < 12;
    };
    const rgb_color_t first = get_channel_color(channel_maps_t{}, 1, std::nullopt);
    EXPECT_TRUE(near(dominant(0), QColor(int(first.r * 255), int(first.g * 255), int(first.b * 255))))
        << std::hex << dominant(0);
    EXPECT_TRUE(near(dominant(1), QColor(0, 0, 255))) << std::hex << dominant(1);
    set_tab_colour(menu.time_domain_tab()->channel_tabs(), 1, {0, 1, 0});
    bar->repaint();
    const QImage green = bar->grab().toImage();
    EXPECT_NE(green, image);
    // A position without a colour is black, and stored so.
    bar->m_colours.erase(1);
    // Repaints at once and not through the event loop, so the entry that painting puts into the
    // map is there for the checks that follow.
    bar->repaint();
    EXPECT_TRUE(bar->m_colours.count(1));
    EXPECT_EQ(bar->m_colours.at(1), (rgb_color_t{0, 0, 0}));
}

namespace {

// Answers the tab bar's menu with the action of the text.
QAction* signal_tab_choose(QMenu& menu, const char* text) {
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    ADD_FAILURE() << "no action " << text;
    return nullptr;
}

} // namespace

// Goes through the menu with scripted dialogs: first cancelled, then accepted, then on a reference
// tab. A colour is stored under the number of the channel or reference, never under the tab
// position, and each accepted change emits one signal.
TEST_F(SignalTab, ChangeColourThroughTheMenu) {
    MainMenuWidget menu(0, false, configs, nullptr);
    menu.add_system_tabs({{1, {{1, sidebar_board(1, 1, 16, 4)}}}});
    menu.select_system(1);
    QSignalSpy changed(&menu, &MainMenuWidget::notify_channel_configs_changed);
    QStringList menu_texts;
    QColor offered, custom;
    bool accept = false;
    // The three functions stand in for the menu, the colour dialog and the label dialog, in that
    // order. The last is left empty because this test never chooses the label entry.
    set_tab_bar_dialogs({[&](QMenu& m, QPoint) {
                             menu_texts.clear();
                             for (QAction* a : m.actions())
                                 menu_texts << a->text();
                             return signal_tab_choose(m, "Change Color");
                         },
                         [&](QColorDialog& dialog) {
                             offered = dialog.currentColor();
                             custom = QColorDialog::customColor(0);
                             // Green is picked even when the dialog is about to be cancelled, so
                             // the first round proves that the result of the dialog decides and
                             // not the colour left in it.
                             dialog.setCurrentColor(QColor(0, 255, 0));
                             return accept;
                         },
                         {}});
    auto* fft = menu.fft_tab()->channel_tabs();
    // The CPU page of channel 3 (position 6 of 8) stands for channel 3.
    accept = false;
    fft->showTabBarMenu(fft->tabBar()->tabRect(6).center());
    EXPECT_EQ(menu_texts, (QStringList{"Change Color", "Change Label"}));
    const rgb_color_t three = get_channel_color(channel_maps_t{}, 3, std::nullopt);
    const QColor expected(int(three.r * 255), int(three.g * 255), int(three.b * 255));
    EXPECT_EQ(offered, expected);
    EXPECT_EQ(custom, expected) << "the first custom colour is the default one";
    EXPECT_TRUE(configs.channels_color.empty()) << "cancelled: nothing stored";
    EXPECT_EQ(changed.count(), 0);

    accept = true;
    // The click lands on the CPU page at position 6, yet the colour is stored for channel 3 and
    // reaches its three tabs: position 2 in the time domain, and positions 2 and 6 in the FFT
    // panel.
    fft->showTabBarMenu(fft->tabBar()->tabRect(6).center());
    ASSERT_TRUE(configs.channels_color.count(3));
    EXPECT_EQ(configs.channels_color.at(3), (rgb_color_t{0, 1, 0}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(menu.time_domain_tab()->channel_tabs()->custom_tab_bar()->m_colours.at(2), (rgb_color_t{0, 1, 0}));
    EXPECT_EQ(fft->custom_tab_bar()->m_colours.at(2), (rgb_color_t{0, 1, 0}));
    EXPECT_EQ(fft->custom_tab_bar()->m_colours.at(6), (rgb_color_t{0, 1, 0}));
    // Selecting the system fills the tab bar again, so a colour that had only been painted and not
    // stored would be lost at this point.
    menu.select_system(1);
    EXPECT_EQ(fft->custom_tab_bar()->m_colours.at(6), (rgb_color_t{0, 1, 0}))
        << "showing the system again keeps the user's colour";

    // A reference tab: the reference it shows.
    menu.update_references({}, {{2, true}, {4, true}});
    auto* refs = menu.fft_tab()->reference_tabs();
    fft->showTabBarMenu(QPoint(-50, -50)); // no tab there: nothing
    EXPECT_EQ(changed.count(), 1);
    // Only references 2 and 4 are shown, so position 1 is reference 4. The colour goes into the
    // spectrum's map and the time-domain map stays empty.
    refs->showTabBarMenu(refs->tabBar()->tabRect(1).center());
    ASSERT_TRUE(configs.refs_dsp_color.count(4));
    EXPECT_TRUE(configs.refs_td_color.empty());
    EXPECT_EQ(refs->custom_tab_bar()->m_colours.at(1), (rgb_color_t{0, 1, 0}));
    EXPECT_EQ(changed.count(), 2);
}

// Types into the real line edit of the label dialog and checks what is stored and shown. Setting
// the text directly would pass by the validator, so the keys are sent one at a time.
TEST_F(SignalTab, ChangeLabelTakesAtMostThreeAsciiCharacters) {
    MainMenuWidget menu(0, false, configs, nullptr);
    menu.add_system_tabs({{1, {{1, sidebar_board(1, 1, 16, 4)}}}});
    menu.select_system(1);
    QString typed;
    set_tab_bar_dialogs({[](QMenu& m, QPoint) { return signal_tab_choose(m, "Change Label"); },
                         {},
                         [&](QInputDialog& dialog) {
                             EXPECT_EQ(dialog.labelText(), "Enter a label:");
                             EXPECT_EQ(dialog.inputMode(), QInputDialog::TextInput);
                             auto* edit = dialog.findChild<QLineEdit*>();
                             EXPECT_NE(edit, nullptr);
                             // The expectation above only records the failure and goes on, so this
                             // return is needed to keep the loop from sending keys to a null
                             // widget.
                             if (!edit)
                                 return false;
                             // Typed key by key, as a keyboard would, so that the line
                             // edit's length limit and validator have their say.
                             for (const QChar c : typed) {
                                 QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                                 QApplication::sendEvent(edit, &press);
                             }
                             return true;
                         }});
    struct row_t {
        const char* typed;
        const char* stored;
    };
    const row_t rows[] = {
        {"abcd", "abc"},      // a fourth character is refused
        {"x\xC3\xA9y", "xy"}, // é is not ASCII
        {"Q1", "Q1"},
    };
    auto* td = menu.time_domain_tab()->channel_tabs();
    // Every row relabels channel 2 over the label left by the row before. What is typed has to
    // replace the old text: "Q1" after "xy" is stored as "Q1" and not as a mix of both.
    for (const auto& row : rows) {
        typed = QString::fromUtf8(row.typed);
        td->showTabBarMenu(td->tabBar()->tabRect(1).center());
        ASSERT_TRUE(configs.channels_label.count(2)) << row.typed;
        EXPECT_EQ(configs.channels_label.at(2), row.stored) << row.typed;
        EXPECT_EQ(td->tabText(1).toStdString(), row.stored);
        EXPECT_EQ(menu.fft_tab()->channel_tabs()->tabText(1).toStdString(), row.stored);
        // The twin of position 1 is at 1 + 4 = 5. Its apostrophe is added for display and is not
        // part of the stored label, so it does not use up one of the three characters.
        EXPECT_EQ(menu.fft_tab()->channel_tabs()->tabText(5).toStdString(), std::string(row.stored) + "'");
    }
    // References keep their own labels, per graph kind.
    menu.update_references({{1, true}}, {});
    typed = "T1";
    auto* refs = menu.time_domain_tab()->reference_tabs();
    refs->showTabBarMenu(refs->tabBar()->tabRect(0).center());
    // Stored under reference number 1 in the time-domain map, although channel labels also use
    // small numbers; the maps are separate, so the two cannot collide.
    EXPECT_EQ(configs.refs_td_label.at(1), "T1");
    EXPECT_TRUE(configs.refs_dsp_label.empty());
    EXPECT_EQ(refs->tabText(0), "T1");
}

// Covers the choice of map and the fallback. Without a graph kind the number is a channel, with
// one it is a reference of that kind. A trailing apostrophe in the default title is carried over
// to the stored label, and with no label stored the default comes back unchanged.
TEST(ChannelTabTitle, StoredLabelOrDefault) {
    channel_maps_t configs;
    configs.channels_label[3] = "Mic";
    configs.refs_td_label[2] = "Old";
    EXPECT_EQ(channel_tab_title("3", configs, 3, std::nullopt), "Mic");
    EXPECT_EQ(channel_tab_title("3'", configs, 3, std::nullopt), "Mic'");
    EXPECT_EQ(channel_tab_title("4", configs, 4, std::nullopt), "4");
    EXPECT_EQ(channel_tab_title("Ref2", configs, 2, Graph_type::time_domain), "Old");
    EXPECT_EQ(channel_tab_title("Ref2", configs, 2, Graph_type::frequency_domain), "Ref2");
}
