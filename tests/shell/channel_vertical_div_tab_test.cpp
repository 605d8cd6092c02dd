// The sidebar's vertical-division pages: titles, the scale lists, what each control publishes,
// the silent selection of a scale read back from a graph, and the compact button.
#include "shell/channel_vertical_div_tab.h"

#include "display_manager/scale_lists.h"
#include "tests/support/hub_recorder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds the sidebar's vertical-division page for different windows, graph kinds and labels, works
// its controls, and checks both what the widgets show and what reaches the hub. Each recorder is
// bound to one notification and one window id, and is created before the page, so it also catches
// whatever the constructor publishes. Scale choices and zoom clicks come back as display scaling
// requests carrying the page's tab id, while the disable box and the settings button report the
// channel's own number. The other direction, select_scale, takes a text key and must move the list
// without publishing anything.
class VerticalDivTab : public clean_hub_test {};

// The tab id defaults to 3 so that it differs from the identity's channel number 7; a test that
// expects 7 would notice if the tab id were sent in its place.
std::unique_ptr<ChannelVerticalDivTab> div_tab(uint64_t window, Graph_type kind, const std::string& label,
                                               bool is_channel, uint8_t tab_id = 3) {
    // System 1, board 2, channel 7, the same for every page whatever its label; the disable test
    // expects these numbers back.
    const channel_identity_t identity{1, 2, 7, is_channel};
    return std::make_unique<ChannelVerticalDivTab>(window, kind, label, tab_id, rgb_color_t{1, 0, 0}, identity,
                                                   nullptr);
}

// Keeps the list's own order, so comparing the result with an expected vector checks the position
// of each entry as well as its text.
std::vector<std::string> div_tab_texts(const QComboBox* list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list->count(); ++i)
        texts.push_back(list->itemText(i).toStdString());
    return texts;
}

} // namespace

TEST_F(VerticalDivTab, Titles) {
    struct row_t {
        Graph_type kind;
        const char* label;
        bool is_channel;
        const char* title;
        const char* tool_tip;
    };
    // The title follows the label, not the identity, whose channel is 7 in each row. A digit after
    // "Ref" becomes "Reference 2", while "Re", which is too short to hold one, is shown whole. In
    // the frequency domain a trailing apostrophe selects the CPU FFT title, the one case here with
    // a tool tip, and is itself dropped from the title.
    const row_t rows[] = {
        {Graph_type::time_domain, "Ref2", false, "Reference 2", ""},
        {Graph_type::frequency_domain, "Ref4", false, "Reference 4", ""},
        {Graph_type::time_domain, "Re", false, "Reference Re", ""},
        {Graph_type::time_domain, "3", true, "Input Ch 3", ""},
        {Graph_type::time_domain, "3.1", true, "Input Ch 3.1", ""},
        {Graph_type::frequency_domain, "3'", true, "Ch 3 - CPU FFT", "Calculated with FFTW algorithm"},
        {Graph_type::frequency_domain, "3", true, "Ch 3 - FFT", ""},
    };
    for (const auto& row : rows) {
        const auto tab = div_tab(0, row.kind, row.label, row.is_channel);
        EXPECT_EQ(tab->title()->text().toStdString(), row.title) << row.label;
        EXPECT_EQ(tab->title()->toolTip().toStdString(), row.tool_tip) << row.label;
        EXPECT_FALSE(tab->isVisible()) << "built hidden";
    }
}

TEST_F(VerticalDivTab, ScaleListsAndNothingPublishedWhileBuilding) {
    // Has to exist before the two pages: filling an empty combo box moves its index from -1 to 0,
    // and a request sent by that change would be counted at the end of the test.
    hub_recorder requests(notification_t::display_scaling_changed, 0);
    const auto volts = div_tab(0, Graph_type::time_domain, "1", true);
    const auto decibels = div_tab(0, Graph_type::frequency_domain, "1", true);
    const std::vector<std::string> volt_texts = {"500 µV", "1 mV",  "2 mV",   "5 mV",   "10 mV",
                                                 "20 mV",  "50 mV", "100 mV", "200 mV", "500 mV",
                                                 "1 V",    "2 V",   "5 V",    "10 V",   "20 V"};
    const std::vector<std::string> db_texts = {"5 dB",   "10 dB",  "20 dB",  "50 dB",   "100 dB",
                                               "200 dB", "500 dB", "1 KdB",  "2 KdB",   "5 KdB",
                                               "10 KdB", "20 KdB", "50 KdB", "100 KdB", "200 KdB"};
    EXPECT_EQ(div_tab_texts(volts->vertical_scale()), volt_texts);
    EXPECT_EQ(div_tab_texts(decibels->vertical_scale()), db_texts);
    // Each item's data is its scale as a key: one digit, a two-digit exponent and a line feed. 500
    // µV is 0.0005 V, hence 5e-04, and the last decibel entry, 200 KdB, is 2e+05.
    EXPECT_EQ(volts->vertical_scale()->itemData(0).toString(), "5e-04\n");
    EXPECT_EQ(volts->vertical_scale()->itemData(10).toString(), "1e+00\n");
    EXPECT_EQ(decibels->vertical_scale()->itemData(14).toString(), "2e+05\n");
    EXPECT_EQ(volts->vertical_scale()->currentIndex(), 0);
    EXPECT_EQ(decibels->vertical_scale()->currentIndex(), 0);
    EXPECT_EQ(requests.size(), 0u);
}

TEST_F(VerticalDivTab, ChoosingAScaleAsksForEightDivisionsOfIt) {
    hub_recorder requests(notification_t::display_scaling_changed, 0);
    const auto tab = div_tab(0, Graph_type::time_domain, "3", true, 5);
    auto* list = tab->vertical_scale();
    // The list starts on entry 0 and 1 V is entry 10, so this is a real change of index and gives
    // exactly one request.
    list->setCurrentIndex(list->findText("1 V"));
    ASSERT_EQ(requests.size(), 1u);
    const auto r = requests.at<update_display_scaling_t>(0);
    EXPECT_EQ(r.window_id, 0u);
    EXPECT_EQ(r.graph_type, 0);
    // The page's tab id, passed as 5 above, and neither the label's 3 nor the identity's 7.
    EXPECT_EQ(r.channel, 5);
    EXPECT_EQ(r.operation, 2);
    EXPECT_DOUBLE_EQ(r.value, 8.0) << "the graticule is eight divisions high";
}

// Every entry, both ways: the span it asks for is shown as that entry again when the graph
// reports it back, for both graph kinds.
TEST_F(VerticalDivTab, EveryEntryReadsBackAsItself) {
    hub_recorder requests(notification_t::display_scaling_changed, 0);
    for (const auto kind : {Graph_type::time_domain, Graph_type::frequency_domain}) {
        const auto tab = div_tab(0, kind, "1", true);
        auto* list = tab->vertical_scale();
        for (int i = 0; i < list->count(); ++i) {
            requests.clear();
            // Setting the index a combo box already has signals nothing, so the list first moves
            // to another entry: entry 1 when entry 0 is under test, entry 0 otherwise. Both moves
            // may publish, which is why the last request is the one read below.
            list->setCurrentIndex(i == 0 ? 1 : 0);
            list->setCurrentIndex(i);
            ASSERT_FALSE(requests.values().empty());
            const double span = requests.values().back().value<update_display_scaling_t>().value;
            // Moves away again so that select_scale has to bring the entry back itself. The
            // request caused by this move is then cleared, leaving the final count to select_scale
            // alone.
            list->setCurrentIndex(i == 0 ? 1 : 0);
            requests.clear();
            // Turns the span back into one division's key. For 500 µV the request asks for 0.004,
            // and 0.004 / 8 = 0.0005 gives the key 5e-04 with its line feed.
            tab->select_scale(scale_key(span / graticule_vertical_divisions).toStdString());
            EXPECT_EQ(list->currentIndex(), i) << list->itemText(i).toStdString() << " asked for " << span;
            EXPECT_EQ(requests.size(), 0u);
        }
    }
}

TEST_F(VerticalDivTab, ZoomButtons) {
    // Listens on window 9, the id given to the page below; the requests must carry that id.
    hub_recorder requests(notification_t::display_scaling_changed, 9);
    const auto tab = div_tab(9, Graph_type::frequency_domain, "2", true, 12);
    tab->zoom_in_button()->click();
    tab->zoom_out_button()->click();
    ASSERT_EQ(requests.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto r = requests.at<update_display_scaling_t>(i);
        EXPECT_EQ(r.window_id, 9u);
        EXPECT_EQ(r.graph_type, 1);
        EXPECT_EQ(r.channel, 12);
    }
    EXPECT_EQ(requests.at<update_display_scaling_t>(0).operation, 0) << "sine.png halves the span";
    EXPECT_EQ(requests.at<update_display_scaling_t>(1).operation, 1) << "sinesmall.png doubles it";
}

TEST_F(VerticalDivTab, DisableGreysTheControlsAndTellsThePages) {
    hub_recorder disabled(notification_t::menu_channel_disabled, 0);
    const auto tab = div_tab(0, Graph_type::time_domain, "7", true);
    // A fatal check, because the box is null on pages of other windows and of references, and the
    // lines below dereference it.
    ASSERT_NE(tab->disable_box(), nullptr);
    EXPECT_EQ(tab->disable_box()->text(), "Disable");
    tab->disable_box()->setChecked(true);
    EXPECT_FALSE(tab->vertical_scale()->isEnabled());
    EXPECT_FALSE(tab->zoom_in_button()->isEnabled());
    EXPECT_FALSE(tab->zoom_out_button()->isEnabled());
    tab->disable_box()->setChecked(false);
    EXPECT_TRUE(tab->vertical_scale()->isEnabled());
    EXPECT_TRUE(tab->zoom_in_button()->isEnabled());
    EXPECT_TRUE(tab->zoom_out_button()->isEnabled());
    // One notification for each toggle, in order: the first disables the channel, the second
    // enables it again.
    ASSERT_EQ(disabled.size(), 2u);
    const auto on = disabled.at<disable_channel_t>(0);
    EXPECT_EQ(static_cast<uint32_t>(on.channel), 7u) << "the channel's number in its system";
    EXPECT_TRUE(on.disabled);
    EXPECT_EQ(on.system_id, 1u);
    EXPECT_EQ(on.board_id, 2u);
    EXPECT_FALSE(disabled.at<disable_channel_t>(1).disabled);
}

TEST_F(VerticalDivTab, SettingsButtonAsksForTheChannelPage) {
    hub_recorder commands(notification_t::main_menu_signal, 0);
    const auto tab = div_tab(0, Graph_type::time_domain, "7", true);
    ASSERT_NE(tab->settings_button(), nullptr);
    EXPECT_EQ(tab->settings_button()->text(), "...");
    tab->settings_button()->click();
    ASSERT_EQ(commands.size(), 1u);
    const auto c = commands.at<main_menu_signal_t>(0);
    EXPECT_EQ(c.command, 6);
    // The channel's number, as in the disable notification, not the default tab id 3.
    EXPECT_EQ(c.channel, 7);
    EXPECT_TRUE(c.flag);
}

TEST_F(VerticalDivTab, OnlyLiveChannelsHaveDisableAndSettings) {
    struct row_t {
        uint64_t window;
        bool is_channel;
        bool controls;
    };
    // The four combinations of window 0 or another window with a channel or a reference. Both
    // conditions are needed: a channel in window 3 lacks the two controls just as a reference in
    // window 0 does.
    for (const row_t row :
         {row_t{0, true, true}, row_t{0, false, false}, row_t{3, true, false}, row_t{3, false, false}}) {
        const auto tab = div_tab(row.window, Graph_type::time_domain, row.is_channel ? "1" : "Ref1", row.is_channel);
        EXPECT_EQ(tab->disable_box() != nullptr, row.controls) << row.window << " " << row.is_channel;
        EXPECT_EQ(tab->settings_button() != nullptr, row.controls) << row.window << " " << row.is_channel;
    }
}

TEST_F(VerticalDivTab, SelectScaleIsSilentAndExact) {
    hub_recorder requests(notification_t::display_scaling_changed, 0);
    const auto tab = div_tab(0, Graph_type::time_domain, "1", true);
    tab->select_scale("2e-03\n");
    EXPECT_EQ(tab->vertical_scale()->currentText(), "2 mV");
    // 3 is not a step of the 1-2-5 series, so no item is added for it and the previous choice
    // stays.
    tab->select_scale("3e-03\n");
    EXPECT_EQ(tab->vertical_scale()->currentText(), "2 mV") << "no such entry: unchanged";
    tab->select_scale("2e-03");
    EXPECT_EQ(tab->vertical_scale()->currentText(), "2 mV") << "without the line feed nothing matches";
    tab->select_scale("1e+00\n");
    EXPECT_EQ(tab->vertical_scale()->currentText(), "1 V");
    EXPECT_EQ(requests.size(), 0u);
}

// A scale the graphs draw beyond the list's ends (1, 2 or 5 times a power of ten) gets its item in
// its place and is shown, still silently; any other value changes nothing.
TEST_F(VerticalDivTab, AScaleOfTheSeriesBeyondTheListIsShownInItsPlace) {
    hub_recorder requests(notification_t::display_scaling_changed, 0);
    const auto tab = div_tab(0, Graph_type::time_domain, "1", true);
    auto* list = tab->vertical_scale();
    // Taken before anything is added: the old count is the index a new last item gets, and the
    // base for the total checked further down.
    const int items = list->count();
    tab->select_scale("5e+01\n");
    EXPECT_EQ(list->currentText(), "50 V");
    EXPECT_EQ(list->currentIndex(), items) << "after 20 V";
    tab->select_scale("5e+01\n");
    EXPECT_EQ(list->count(), items + 1) << "once";
    // Smaller than 500 µV, so it is inserted at the front and moves every other entry up by one.
    tab->select_scale("2e-04\n");
    EXPECT_EQ(list->currentText(), QString::fromUtf8("200 µV"));
    EXPECT_EQ(list->currentIndex(), 0);
    // Goes straight after 50 V; the steps between them, such as 100 V, are not filled in.
    tab->select_scale("1e+03\n");
    EXPECT_EQ(list->currentText(), "1 KV");
    // A digit outside the series, zero, a negative value, and a key without its line feed. The
    // last would otherwise match the 50 V item added above, so staying on 1 KV shows that the key
    // is compared whole.
    for (const char* other : {"3e+01\n", "0e+00\n", "-5e+01\n", "5e+01"}) {
        tab->select_scale(other);
        EXPECT_EQ(list->currentText(), "1 KV") << other;
    }
    EXPECT_EQ(list->count(), items + 3);
    // Strictly increasing, so this rules out duplicates as well as a wrong place for any of the
    // three added items.
    for (int i = 1; i < list->count(); ++i)
        EXPECT_LT(scale_value(list->itemData(i - 1).toString()), scale_value(list->itemData(i).toString())) << i;
    EXPECT_EQ(requests.size(), 0u);

    const auto fft = div_tab(0, Graph_type::frequency_domain, "1", true);
    fft->select_scale("2e+06\n");
    EXPECT_EQ(fft->vertical_scale()->currentText(), "2 MdB");
}

TEST_F(VerticalDivTab, CustomButtonIsAsWideAsItsText) {
    for (const char* text : {"...", "Force"}) {
        CustomButton button(text);
        QPushButton plain(text);
        // Measured with the button's own font, so the expected width holds whichever font the
        // platform gives it. The height stays that of a plain button with the same text.
        EXPECT_EQ(button.sizeHint().width(), QFontMetrics(button.font()).horizontalAdvance(text) + 10) << text;
        EXPECT_EQ(button.sizeHint().height(), plain.sizeHint().height()) << text;
        EXPECT_LT(button.sizeHint().width(), plain.sizeHint().width()) << text << ": narrower than the style's";
    }
}
